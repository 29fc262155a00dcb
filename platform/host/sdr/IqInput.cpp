/*
 * Delivers raw I/Q frames from standard input as complex floats. Read blocks until it has the
 * bytes for the asked count or the stream ends, and converts the whole frames. Clean then zeroes
 * and counts those that cannot be signal.
 */
#include "platform/host/sdr/IqInput.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace host {

namespace {
// A frame beyond this is no SDR's: a stream of something else.
constexpr float kGarbageLevel = 1e4f;

class RawIqStream final : public IqInput {
 public:
  RawIqStream(RawIqFormat format, double rate) : format_(format) { rate_ = rate; }

  std::size_t Read(std::size_t count, std::vector<std::complex<float>>& out) override {
    out.clear();
    if (ended_) return 0;
    const std::size_t frame = format_ == RawIqFormat::kCf32 ? 8 : 2;
    bytes_.resize(kept_ + count * frame);
    // Reads the whole count, as a recording gives it, unless the stream ends.
    std::size_t have = kept_;
    while (have < bytes_.size()) {
      const ssize_t got = ::read(STDIN_FILENO, bytes_.data() + have, bytes_.size() - have);
      if (got < 0 && errno == EINTR) continue;
      // A read error other than an interruption ends the stream just as end of file does. Frames
      // gathered before it are still returned, so Ended() can be true alongside a nonzero count.
      if (got <= 0) {
        ended_ = true;
        break;
      }
      have += static_cast<std::size_t>(got);
    }
    // A partial last frame is left out: 20 bytes at 8 a frame give 2 frames.
    const std::size_t frames = have / frame;
    kept_ = have - frames * frame;
    out.resize(frames);
    if (format_ == RawIqFormat::kCf32) {
      std::memcpy(out.data(), bytes_.data(), frames * frame);
    } else {
      // rtl_sdr's bytes: 127.5 is 0.
      for (std::size_t n = 0; n < frames; ++n)
        out[n] = {(static_cast<float>(bytes_[2 * n]) - 127.5f) / 127.5f,
                  (static_cast<float>(bytes_[2 * n + 1]) - 127.5f) / 127.5f};
    }
    std::memmove(bytes_.data(), bytes_.data() + frames * frame, kept_);
    Clean(out.data(), out.size());
    return frames;
  }
  bool Ended() const override { return ended_; }

 private:
  RawIqFormat format_;
  std::vector<std::uint8_t> bytes_;
  std::size_t kept_ = 0;  // bytes of a frame not yet whole
  bool ended_ = false;
};
}  // namespace

void IqInput::Clean(std::complex<float>* frames, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) {
    const float i = frames[n].real(), q = frames[n].imag();
    // Either part failing silences the whole frame; a NaN let through would lodge in a channel's
    // gain loop.
    if (std::isfinite(i) && std::isfinite(q) && std::fabs(i) < kGarbageLevel &&
        std::fabs(q) < kGarbageLevel)
      continue;
    frames[n] = 0;
    ++garbled_;
  }
}

std::unique_ptr<IqInput> OpenRawIqStream(RawIqFormat format, double rate) {
  return std::make_unique<RawIqStream>(format, rate);
}

}  // namespace host
