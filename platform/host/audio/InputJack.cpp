/*
 * Forwards the card's calls to a source that the first Start opens; until then reads give silence,
 * no end is reported and idle calls do nothing.
 */
#include "platform/host/audio/InputJack.h"

#include <cstring>

namespace host {

void InputJack::Start(double sample_rate, pc::Nanos now) {
  // A later Start keeps the open source and only starts it again, so the band is read once and
  // hook_ stays valid.
  if (!source_) {
    source_ = open_(band_ ? band_() : FaxBand{});
    hook_ = source_->Hook();
  }
  source_->Start(sample_rate, now);
}

std::size_t InputJack::Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) {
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
