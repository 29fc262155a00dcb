#include "platform/pc/Pit8254.h"

#include <algorithm>
#include <cstdio>

namespace pc {

namespace {
using Wide = unsigned __int128;  // a day of nanoseconds times the input clock overflows 64 bits
}  // namespace

Pit8254::Pit8254(Nanos now) : now_(now), segment_start_(now), last_raise_(now) {}

void Pit8254::Claim(PortBus& bus) {
  bus.Claim(
      kChannel0Port, kCommandPort,
      [this](std::uint16_t port) -> std::uint8_t {
        return port == kChannel0Port ? ReadCounter() : 0xFF;
      },
      [this](std::uint16_t port, std::uint8_t value) {
        if (port == kChannel0Port) {
          WriteCounter(value);
        } else if (port == kCommandPort) {
          WriteCommand(value);
        } else if (!warned_) {
          // Channels 1 (memory refresh) and 2 (speaker) are not the program's business.
          std::fprintf(stderr, "8254: write to channel %d ignored\n", port - kChannel0Port);
          warned_ = true;
        }
      });
}

std::uint64_t Pit8254::TicksAt(Nanos t) const {
  if (!counting_ || t <= segment_start_) return segment_base_;
  const Wide clocks = Wide(static_cast<std::uint64_t>(t - segment_start_)) * kInputHertz /
                      static_cast<std::uint64_t>(kSecond);
  return segment_base_ + static_cast<std::uint64_t>(clocks / divisor_);
}

Nanos Pit8254::TickTime(std::uint64_t tick) const {
  // The first instant at which `tick` input-clock periods of the divisor are complete.
  const Wide clocks = Wide(tick - segment_base_) * divisor_;
  const Wide nanos = (clocks * static_cast<std::uint64_t>(kSecond) + kInputHertz - 1) / kInputHertz;
  return segment_start_ + static_cast<Nanos>(nanos);
}

Nanos Pit8254::NextEventTime() const {
  if (!counting_) return kNever;
  const std::uint64_t done = TicksAt(now_);
  // A tick already counted but not yet signalled is due at once.
  if (done > raised_) return std::max(now_, last_raise_ + kShortestInterruptSpacing);
  return std::max(TickTime(done + 1), last_raise_ + kShortestInterruptSpacing);
}

void Pit8254::RunUntil(Nanos now) {
  if (now < now_) return;
  now_ = now;
  const std::uint64_t total = TicksAt(now_);
  if (total > raised_ && now_ >= last_raise_ + kShortestInterruptSpacing) {
    raised_ = total;
    last_raise_ = now_;
    if (raise_) raise_();
  }
}

std::uint64_t Pit8254::TakeTicks() {
  const std::uint64_t total = TicksAt(now_);
  const std::uint64_t ticks = total - taken_;
  taken_ = total;
  raised_ = std::max(raised_, total);
  return ticks;
}

void Pit8254::LoadDivisor(std::uint32_t divisor) {
  // A new count starts a new period at once; the part period of the old one is lost.
  segment_base_ = TicksAt(now_);
  segment_start_ = now_;
  divisor_ = divisor == 0 ? 65536 : divisor;
  counting_ = true;
}

void Pit8254::WriteCommand(std::uint8_t value) {
  const int channel = value >> 6;
  if (channel != 0) {
    if (!warned_)
      std::fprintf(stderr, "8254: control word %02Xh for another channel ignored\n", value);
    warned_ = true;
    return;
  }
  const std::uint8_t access = (value >> 4) & 3;
  if (access == 0) {
    // Counter latch: the count as it is now, read low byte then high byte.
    const Wide clocks = counting_ && now_ > segment_start_
                            ? Wide(static_cast<std::uint64_t>(now_ - segment_start_)) *
                                  kInputHertz / static_cast<std::uint64_t>(kSecond)
                            : 0;
    latch_ = static_cast<std::uint16_t>(divisor_ - static_cast<std::uint32_t>(clocks % divisor_));
    latched_ = true;
    latch_high_next_ = false;
    return;
  }
  const int mode = (value >> 1) & 7;
  if ((mode != 2 && mode != 3 && mode != 6 && mode != 7) || (value & 1)) {
    // Only the periodic modes (2 rate generator, 3 square wave) in binary are modelled.
    if (!warned_)
      std::fprintf(stderr, "8254: mode %d%s taken as periodic\n", mode, (value & 1) ? " BCD" : "");
    warned_ = true;
  }
  // Writing the control word stops the count until the new divisor is complete.
  segment_base_ = TicksAt(now_);
  segment_start_ = now_;
  counting_ = false;
  access_ = access;
  high_next_ = false;
}

void Pit8254::WriteCounter(std::uint8_t value) {
  switch (access_) {
    case 1:
      LoadDivisor(value);
      break;
    case 2:
      LoadDivisor(std::uint32_t{value} << 8);
      break;
    default:
      if (!high_next_) {
        low_byte_ = value;
        high_next_ = true;
      } else {
        high_next_ = false;
        LoadDivisor(low_byte_ | (std::uint32_t{value} << 8));
      }
      break;
  }
}

std::uint8_t Pit8254::ReadCounter() {
  if (!latched_) return 0xFF;
  if (!latch_high_next_) {
    latch_high_next_ = true;
    return latch_ & 0xFF;
  }
  latched_ = false;
  return latch_ >> 8;
}

}  // namespace pc
