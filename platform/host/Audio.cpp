#include "platform/host/Audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

#include "platform/host/InputStage.h"
#include "platform/host/Resampler.h"
#include "platform/host/SoundFile.h"
#include "platform/host/SpscRing.h"

namespace host {

namespace {

// Resampled 8-bit samples by their index on the tape, from the oldest still
// wanted to the newest made.
class SampleStore {
 public:
  std::uint64_t EndIndex() const { return base_ + samples_.size(); }
  void Append(const std::vector<float>& resampled) {
    for (float sample : resampled) samples_.push_back(ToUnsigned8(sample));
  }
  void DiscardBefore(std::uint64_t first) {
    const std::uint64_t n =
        std::min<std::uint64_t>(first > base_ ? first - base_ : 0, samples_.size());
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
    base_ += n;
  }
  // The samples made from now on count from `index` (the ones between are lost).
  void SkipTo(std::uint64_t index) {
    samples_.clear();
    base_ = index;
  }
  // Copies what is there of [first, first + count); returns how many from first on.
  std::size_t Copy(std::uint64_t first, std::size_t count, std::uint8_t* out) const {
    if (first < base_ || first >= EndIndex()) return 0;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, EndIndex() - first));
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(first - base_), n, out);
    return n;
  }

 private:
  std::uint64_t base_ = 0;
  std::deque<std::uint8_t> samples_;
};

// A recording, decoded lazily in fixed pieces as the card asks for samples, so
// a long file starts at once and every run gives the same samples.
class RecordingSource final : public pc::SampleSource, public InputMeter {
 public:
  static constexpr std::size_t kPieceFrames = 4096;

  RecordingSource(std::unique_ptr<SoundFile> file, InputStageSettings stage, bool summary)
      : file_(std::move(file)), stage_settings_(stage), summary_(summary) {}
  ~RecordingSource() override {
    if (summary_ && stage_)
      std::fprintf(stderr, "%s\n", FormatExitSummary(stage_->Whole()).c_str());
  }

  void Start(double sample_rate, pc::Nanos) override {
    resampler_ = std::make_unique<Resampler>(file_->Rate(), sample_rate);
    stage_settings_.SampleRate = sample_rate;
    stage_ = std::make_unique<InputStage>(stage_settings_);
    if (auto frames = file_->Frames())
      end_ = static_cast<std::uint64_t>(
          std::llround(static_cast<double>(*frames) * sample_rate / file_->Rate()));
  }

  std::size_t Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) override {
    if (!resampler_) return 0;
    store_.DiscardBefore(first);
    while (!flushed_ && store_.EndIndex() < first + count) {
      DecodePiece();
      store_.DiscardBefore(first);
    }
    const std::size_t made = store_.Copy(first, count, out);
    std::fill(out + made, out + count, std::uint8_t{128});  // past the end: silence
    if (end_ && first + count > *end_) {
      const std::uint64_t from = std::max(first, *end_);
      std::fill(out + (from - first), out + count, std::uint8_t{128});
    }
    return count;
  }

  std::optional<std::uint64_t> End() const override { return end_; }
  bool CanRunFast() const override { return true; }
  std::string TitleReadout() const override {
    return stage_ ? FormatTitleReadout(stage_->Recent()) : "waiting for the card";
  }

 private:
  void DecodePiece() {
    resampled_.clear();
    if (file_->Read(kPieceFrames, decoded_) > 0) {
      resampler_->Process(decoded_.data(), decoded_.size(), resampled_);
    } else {
      resampler_->Flush(resampled_);
      flushed_ = true;
      if (!end_) end_ = store_.EndIndex() + resampled_.size();
    }
    stage_->Process(resampled_);
    store_.Append(resampled_);
  }

  std::unique_ptr<SoundFile> file_;
  std::unique_ptr<Resampler> resampler_;
  InputStageSettings stage_settings_;
  std::unique_ptr<InputStage> stage_;
  bool summary_;
  SampleStore store_;
  std::vector<float> decoded_, resampled_;
  std::optional<std::uint64_t> end_;
  bool flushed_ = false;
};

// The system's capture device. SDL's audio thread pushes into a ring; the
// machine drains it whenever it idles. Machine time and the device's clock
// drift apart slowly; when the device falls more than a second behind what the
// card asks for, the samples in between are given up, as a card would have
// missed them.
class CaptureDeviceSource final : public pc::SampleSource, public pc::IdleHook {
 public:
  static constexpr std::size_t kRingFrames = 1 << 18;  // several seconds at any rate
  static constexpr double kKeptSeconds = 10;

  CaptureDeviceSource() : ring_(kRingFrames) {}
  ~CaptureDeviceSource() override {
    if (device_) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool Open(const MachineSettings& settings, std::string& error) {
    const std::string what = settings.Audio == AudioKind::kDevice
                                 ? "capture device \"" + settings.AudioName + "\""
                                 : std::string("default capture device");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = "SKYRX_AUDIO: no " + what + " (" + SDL_GetError() + ")";
      return false;
    }
    subsystem_ = true;
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = &CaptureDeviceSource::Callback;
    want.userdata = this;
    const char* name = settings.Audio == AudioKind::kDevice ? settings.AudioName.c_str() : nullptr;
    device_ = SDL_OpenAudioDevice(name, 1, &want, &have_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
      error = "SKYRX_AUDIO: no " + what + " (" + SDL_GetError() + ")";
      return false;
    }
    return true;
  }

  void Start(double sample_rate, pc::Nanos) override {
    resampler_ = std::make_unique<Resampler>(have_.freq, sample_rate);
    lag_limit_ = static_cast<std::uint64_t>(sample_rate);
    kept_ = static_cast<std::uint64_t>(sample_rate * kKeptSeconds);
    SDL_PauseAudioDevice(device_, 0);
  }

  std::size_t Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) override {
    store_.DiscardBefore(first);
    if (first > store_.EndIndex() + lag_limit_) store_.SkipTo(first);
    return store_.Copy(first, count, out);
  }

  std::optional<std::uint64_t> End() const override { return std::nullopt; }
  bool CanRunFast() const override { return false; }
  pc::IdleHook* Hook() override { return this; }

  void OnIdle(pc::Nanos) override {
    if (!resampler_) return;
    float piece[1024];
    for (;;) {
      const std::size_t n = ring_.Pop(piece, std::size(piece));
      if (n == 0) break;
      resampled_.clear();
      resampler_->Process(piece, n, resampled_);
      store_.Append(resampled_);
    }
    // While no block runs (a command waits for a key) nobody takes samples; keep
    // only the last seconds, the card cannot ask for older ones.
    if (store_.EndIndex() > kept_) store_.DiscardBefore(store_.EndIndex() - kept_);
  }

 private:
  static void Callback(void* self, Uint8* stream, int bytes) {
    auto* source = static_cast<CaptureDeviceSource*>(self);
    source->ring_.Push(reinterpret_cast<const float*>(stream),
                       static_cast<std::size_t>(bytes) / sizeof(float));
  }

  SpscRing<float> ring_;
  bool subsystem_ = false;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec have_{};
  std::unique_ptr<Resampler> resampler_;
  SampleStore store_;
  std::vector<float> resampled_;
  std::uint64_t lag_limit_ = 0;
  std::uint64_t kept_ = 0;
};

}  // namespace

std::unique_ptr<pc::SampleSource> OpenAudioSource(const MachineSettings& settings,
                                                  std::string& error, const FaxBand& band) {
  if (settings.Audio == AudioKind::kRecording) {
    auto file = std::make_unique<SoundFile>();
    std::string reason;
    if (!file->Open(settings.AudioName, reason)) {
      error = "SKYRX_AUDIO: cannot read the recording \"" + settings.AudioName + "\": " + reason;
      return nullptr;
    }
    return std::make_unique<RecordingSource>(
        std::move(file), InputStageSettings{settings.Gain, settings.Filter, band},
        !settings.Window);
  }
  auto device = std::make_unique<CaptureDeviceSource>();
  if (!device->Open(settings, error)) return nullptr;
  return device;
}

}  // namespace host
