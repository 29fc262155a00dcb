#include "platform/host/audio/InputJack.h"

#include <cmath>
#include <cstring>

namespace host {

void InputJack::Start(double sample_rate, pc::Nanos now) {
  if (!source_) {
    source_ = open_(band_ ? band_() : FaxBand{});
    hook_ = source_->Hook();
  }
  source_->Start(sample_rate, now);
  rate_ = sample_rate;
  start_ = now;
  started_ = true;
  handed_ = 0;
}

std::optional<pc::Nanos> InputJack::TimeOf(double index) const {
  if (!started_ || rate_ <= 0) return std::nullopt;
  return start_ + static_cast<pc::Nanos>(std::llround(index * 1e9 / rate_));
}

std::size_t InputJack::Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) {
  if (source_ && listener_) {
    // What the card skipped since it last asked is still there to be had.
    if (first > handed_) {
      between_.resize(static_cast<std::size_t>(first - handed_));
      const std::size_t got = source_->Fetch(handed_, between_.size(), between_.data());
      if (got > 0) listener_(handed_, between_.data(), got, rate_, start_);
      handed_ += got;
      if (handed_ < first) return 0;  // not there yet: the card asks again
    }
    const std::size_t got = source_->Fetch(first, count, out);
    if (first + got > handed_) {
      const std::size_t skip = static_cast<std::size_t>(handed_ - first);
      listener_(handed_, out + skip, got - skip, rate_, start_);
      handed_ = first + got;
    }
    return got;
  }
  if (source_) return source_->Fetch(first, count, out);
  // Nothing is plugged in before the card records: the line is silent.
  std::memset(out, 128, count);
  return count;
}

std::optional<std::uint64_t> InputJack::End() const {
  if (!source_) return std::nullopt;
  return source_->End();
}

void InputJack::OnIdle(pc::Nanos now) {
  if (hook_) hook_->OnIdle(now);
}

pc::Nanos InputJack::NextWanted(pc::Nanos now) const {
  return hook_ ? hook_->NextWanted(now) : pc::kNever;
}

}  // namespace host
