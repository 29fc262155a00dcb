#include "platform/host/audio/SdlCapture.h"

#include <SDL.h>

#include <cstdlib>
#include <vector>

namespace host {

namespace {

// The audio subsystem, held while a device is open.
class AudioSubsystem {
 public:
  AudioSubsystem() : ok_(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {}
  ~AudioSubsystem() {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  AudioSubsystem(const AudioSubsystem&) = delete;
  AudioSubsystem& operator=(const AudioSubsystem&) = delete;
  bool Ok() const { return ok_; }

 private:
  bool ok_;
};

class SdlCaptureDevice final : public CaptureDevice {
 public:
  SdlCaptureDevice(std::string name, pc::HostClock& clock, bool monitor)
      : name_(std::move(name)), clock_(clock), monitor_(monitor) {}
  ~SdlCaptureDevice() override { Close(); }

  bool Open(std::string& reason) { return OpenNamed(name_, reason); }

  bool OpenNamed(const std::string& name, std::string& reason) {
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    // Small buffers: PulseAudio then hands each one over as soon as it is
    // full. SDL asks for fragments of its buffer's size, which come a few
    // frames short, so large buffers come later and later by up to a buffer,
    // a thousandth slow, for a thousand buffers, and then on time again; the
    // clock finds the true rate only once it has seen that twice (34 s at
    // 2048 frames, 85 s at 4096). Each fragment costs a wake-up of the audio
    // thread, 2.2 % of a core with a window at 256 frames: where a PulseAudio
    // server answers, the host reads it with libpulse instead.
    want.samples = 256;
    want.callback = &SdlCaptureDevice::Callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have_,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
      reason = SDL_GetError();
      return false;
    }
    return true;
  }

  double Rate() const override { return have_.freq; }
  bool Monitor() const override { return monitor_; }

  pc::Nanos ReportedLatency() const override {
    // SDL hands over a buffer at a time, and the server behind it may hold
    // another; PulseAudio says how much more when it is asked to.
    pc::Nanos latency = 2 * pc::Nanos{have_.samples} * pc::kSecond / have_.freq;
    if (const char* pulse = std::getenv("PULSE_LATENCY_MSEC"))
      latency += std::atol(pulse) * pc::kMillisecond;
    return latency;
  }

  void Start(std::shared_ptr<CaptureSink> sink) override {
    sink_ = std::move(sink);
    started_ = true;
    SDL_PauseAudioDevice(device_, 0);
  }

  void Close() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    started_ = false;
  }

  bool Lost() const override {
    return started_ && (device_ == 0 || SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED);
  }

  bool Reopen() override {
    Close();
    std::string reason;
    if (Open(reason) || name_.empty()) return device_ != 0;
    // SDL lists a device that came back while it still remembers the one that
    // went as "NAME (2)"; that is the same device.
    std::vector<std::string> names;
    ListSdlCaptureDevices(names, reason);
    for (const std::string& listed : names)
      if (listed.rfind(name_ + " (", 0) == 0 && listed.back() == ')' && OpenNamed(listed, reason))
        return true;
    return false;
  }

 private:
  // SDL's audio thread.
  static void Callback(void* self, Uint8* stream, int bytes) {
    auto& device = *static_cast<SdlCaptureDevice*>(self);
    device.sink_->Deliver(reinterpret_cast<const float*>(stream),
                          static_cast<std::size_t>(bytes) / sizeof(float), device.clock_.Now());
  }

  AudioSubsystem audio_;
  std::string name_;
  pc::HostClock& clock_;
  bool monitor_;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec have_{};
  std::shared_ptr<CaptureSink> sink_;
  bool started_ = false;
};

}  // namespace

bool ListSdlCaptureDevices(std::vector<std::string>& names, std::string& reason) {
  AudioSubsystem audio;
  if (!audio.Ok()) {
    reason = SDL_GetError();
    return false;
  }
  const int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
  return true;
}

std::unique_ptr<CaptureDevice> OpenSdlCaptureDevice(const std::string& name, pc::HostClock& clock,
                                                    std::string& reason, bool monitor) {
  auto device = std::make_unique<SdlCaptureDevice>(name, clock, monitor);
  if (device->Open(reason)) return device;
  return nullptr;
}

}  // namespace host
