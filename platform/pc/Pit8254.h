// Channel 0 of the 8254 timer: it counts the 1193182 Hz input clock down from
// its divisor and raises interrupt line 0 once per divisor input clocks. The
// tick count is worked out from the time the divisor was written, never by
// stepping through ticks, so any divisor (1, or 0 for 65536) costs the same.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/pc/PortBus.h"
#include "platform/pc/Time.h"

namespace pc {

class Pit8254 : public TimedDevice {
 public:
  static constexpr std::uint16_t kChannel0Port = 0x40;
  static constexpr std::uint16_t kCommandPort = 0x43;
  static constexpr std::int64_t kInputHertz = 1193182;
  // The handler of the tick interrupt is not asked to run more often than this;
  // faster ticks are counted and handed over together. A PC of the time could
  // not take the timer interrupt much more often either.
  static constexpr Nanos kShortestInterruptSpacing = 100 * kMicrosecond;

  // Starts at the standard rate (divisor 0 = 65536) at machine time `now`.
  explicit Pit8254(Nanos now = 0);

  void Claim(PortBus& bus);
  // The output line to the interrupt controller.
  void ConnectOutput(std::function<void()> raise) { raise_ = std::move(raise); }

  Nanos NextEventTime() const override;
  void RunUntil(Nanos now) override;

  void WriteCommand(std::uint8_t value);
  void WriteCounter(std::uint8_t value);
  std::uint8_t ReadCounter();

  // Ticks since the last call: the timer handler counts them in one go.
  std::uint64_t TakeTicks();
  // Ticks since the machine started, as of the last RunUntil.
  std::uint64_t TotalTicks() const { return TicksAt(now_); }
  std::uint32_t Divisor() const { return divisor_; }  // 1..65536

 private:
  std::uint64_t TicksAt(Nanos t) const;
  Nanos TickTime(std::uint64_t tick) const;  // machine time of tick number `tick`
  void LoadDivisor(std::uint32_t divisor);

  Nanos now_;
  // The divisor in force since segment_start_; ticks before it are in segment_base_.
  std::uint32_t divisor_ = 65536;
  Nanos segment_start_;
  std::uint64_t segment_base_ = 0;
  bool counting_ = true;  // a control word stops the count until the new divisor is in
  std::uint64_t taken_ = 0;
  std::uint64_t raised_ = 0;
  Nanos last_raise_ = 0;

  // Control word state of channel 0.
  std::uint8_t access_ = 3;  // 1 low byte, 2 high byte, 3 low then high
  bool high_next_ = false;
  std::uint8_t low_byte_ = 0;
  bool latched_ = false;
  std::uint16_t latch_ = 0;
  bool latch_high_next_ = false;
  bool warned_ = false;

  std::function<void()> raise_;
};

}  // namespace pc
