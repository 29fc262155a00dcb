// The PC speaker: a square wave through the host's audio output, opened when the
// first tone is played. A machine without an audio output simply has a silent
// speaker, and says nothing about it.
#include <SDL.h>

#include <atomic>
#include <memory>

#include "platform/host/Window.h"

namespace host {
namespace {

class AudioSpeaker : public pc::Speaker {
 public:
  AudioSpeaker() = default;
  ~AudioSpeaker() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  AudioSpeaker(const AudioSpeaker&) = delete;
  AudioSpeaker& operator=(const AudioSpeaker&) = delete;

  void Tone(unsigned hertz) override {
    if (!tried_) Open();
    hertz_.store(hertz);
  }
  void Silence() override { hertz_.store(0); }

 private:
  void Open() {
    tried_ = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    initialised_ = true;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &AudioSpeaker::Fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) return;
    rate_ = have.freq;
    SDL_PauseAudioDevice(device_, 0);
  }

  // Runs on SDL's audio thread: the only datum it shares is the frequency.
  static void Fill(void* self, Uint8* stream, int length) {
    auto& speaker = *static_cast<AudioSpeaker*>(self);
    auto* samples = reinterpret_cast<Sint16*>(stream);
    const int count = length / static_cast<int>(sizeof(Sint16));
    const unsigned hertz = speaker.hertz_.load();
    constexpr Sint16 kLoudness = 6000;
    for (int i = 0; i < count; ++i) {
      if (hertz == 0 || hertz * 2 > static_cast<unsigned>(speaker.rate_)) {
        samples[i] = 0;
        continue;
      }
      speaker.phase_ += static_cast<double>(hertz) / speaker.rate_;
      if (speaker.phase_ >= 1.0) speaker.phase_ -= 1.0;
      samples[i] = speaker.phase_ < 0.5 ? kLoudness : static_cast<Sint16>(-kLoudness);
    }
  }

  bool tried_ = false;
  bool initialised_ = false;
  SDL_AudioDeviceID device_ = 0;
  int rate_ = 44100;
  std::atomic<unsigned> hertz_{0};
  double phase_ = 0;  // audio thread only
};

}  // namespace

std::unique_ptr<pc::Speaker> InstallSpeaker(pc::Machine& machine) {
  auto speaker = std::make_unique<AudioSpeaker>();
  machine.SetSpeaker(speaker.get());
  return speaker;
}

}  // namespace host
