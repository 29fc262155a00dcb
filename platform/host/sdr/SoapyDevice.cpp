// An SDR through SoapySDR's C++ API: the user's device arguments open it (and
// are its stream's arguments too: the audio module's chan=stereo_iq is one),
// a CF32 stream on its first channel.
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Logger.hpp>

#include <cmath>
#include <cstdlib>
#include <vector>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "platform/host/sdr/IqInput.h"

namespace host {

namespace {
// A read waits this long for frames before it says none came.
constexpr long kReadWaitUs = 100000;
// Errors in a row after which the device counts as gone, and reads that
// brought nothing (kReadWaitUs each).
// A device just opened may take a few seconds to deliver its first frames.
constexpr int kErrorsToLose = 3;
constexpr int kSilentReadsToLose = 5, kSilentReadsBeforeFirst = 50;

// SoapySDR's modules say what they do on standard error in lines of their
// own; only their warnings and errors reach the user, each as one line.
void SoapyLine(const SoapySDRLogLevel level, const char* message) {
  if (level > SOAPY_SDR_WARNING) return;
  std::fprintf(stderr, "skyrx: SoapySDR: %s\n", message);
}

void QuietSoapy() {
  static std::once_flag once;
  std::call_once(once, [] {
    SoapySDR::registerLogHandler(SoapyLine);
    SoapySDR::setLogLevel(SOAPY_SDR_WARNING);
  });
}

std::string RateText(double rate) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", rate);
  return text;
}

class SoapyInput;

// The devices open now. SoapySDR's modules go with its own statics at exit,
// which were made when the first device was: whatever is still open then is
// closed first (the machine, and the input with it, goes after them).
struct OpenDevices {
  std::mutex Mutex;
  std::vector<SoapyInput*> Inputs;
};
OpenDevices& OpenInputs() {
  // Never destroyed: the inputs that go after the statics still find it.
  static OpenDevices* open = new OpenDevices;
  return *open;
}
void CloseAllAtExit();

class SoapyInput final : public IqInput {
 public:
  explicit SoapyInput(SdrDeviceSettings settings) : settings_(std::move(settings)) {
    std::lock_guard lock(OpenInputs().Mutex);
    OpenInputs().Inputs.push_back(this);
  }
  ~SoapyInput() override {
    {
      std::lock_guard lock(OpenInputs().Mutex);
      std::erase(OpenInputs().Inputs, this);
    }
    std::lock_guard lock(device_mutex_);
    Close();
  }

  // At exit: no more reading; the device is let go while its module is there.
  void Shut() {
    std::lock_guard lock(device_mutex_);
    shut_ = true;
    Close();
  }
  bool Ended() const override { return shut_; }

  // A rate the device refuses, at once or when its stream starts, gives way to its own.
  bool Open(std::string& reason, std::string& note) {
    if (OpenAt(settings_.Rate, reason, note)) return true;
    if (!settings_.Rate || !device_made_) return false;
    const std::string refused = reason;
    if (!OpenAt(std::nullopt, reason, note)) return false;
    note = "SKYRX_SDR_RATE: the SDR does not take " + RateText(*settings_.Rate) +
           " frames a second (" + refused + "); it runs at its own " + RateText(rate_);
    settings_.Rate.reset();
    return true;
  }

  bool OpenAt(std::optional<double> rate, std::string& reason, std::string& note) {
    device_made_ = false;
    const SoapySDR::Kwargs args = SoapySDR::KwargsFromString(settings_.Args);
    try {
      device_ = SoapySDR::Device::make(args);
    } catch (const std::exception& error) {
      reason = "no SDR matches \"" + settings_.Args + "\" (" + error.what() + ")";
      return false;
    }
    if (!device_) {
      reason = "no SDR matches \"" + settings_.Args + "\"";
      return false;
    }
    static std::once_flag at_exit;
    std::call_once(at_exit, [] { std::atexit(CloseAllAtExit); });
    device_made_ = true;
    try {
      if (rate) SetRate(*rate, note);
      rate_ = device_->getSampleRate(SOAPY_SDR_RX, 0);
      if (settings_.GainDb) {
        device_->setGainMode(SOAPY_SDR_RX, 0, false);
        device_->setGain(SOAPY_SDR_RX, 0, *settings_.GainDb);
      } else if (device_->hasGainMode(SOAPY_SDR_RX, 0)) {
        device_->setGainMode(SOAPY_SDR_RX, 0, true);
      }
      tunable_ = !device_->getFrequencyRange(SOAPY_SDR_RX, 0).empty();
      if (tuned_hz_) device_->setFrequency(SOAPY_SDR_RX, 0, *tuned_hz_);
      stream_ = device_->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32, {0}, args);
      if (!stream_ || device_->activateStream(stream_) != 0) {
        reason = "its stream does not start";
        Close();
        return false;
      }
    } catch (const std::exception& error) {
      reason = std::string("it cannot be set up: ") + error.what();
      Close();
      return false;
    }
    if (!(rate_ > 0)) {
      reason = "it says no sample rate";
      Close();
      return false;
    }
    lost_ = false;
    errors_ = 0;
    flowing_ = false;
    return true;
  }

  bool Tunable() const override { return tunable_; }
  bool TuneTo(double hz, std::string& reason) override {
    std::lock_guard lock(device_mutex_);
    tuned_hz_ = hz;
    if (!device_) return true;  // when it is back
    try {
      device_->setFrequency(SOAPY_SDR_RX, 0, hz);
    } catch (const std::exception& error) {
      reason = error.what();
      return false;
    }
    return true;
  }

  std::size_t Read(std::size_t count, std::vector<std::complex<float>>& out) override {
    std::lock_guard lock(device_mutex_);
    out.resize(count);
    if (!device_ || lost_ || shut_) {
      out.clear();
      return 0;
    }
    void* buffers[] = {out.data()};
    int flags = 0;
    long long time_ns = 0;
    const int got = device_->readStream(stream_, buffers, count, flags, time_ns, kReadWaitUs);
    if (got > 0) {
      errors_ = 0;
      flowing_ = true;
      out.resize(static_cast<std::size_t>(got));
      Clean(out.data(), out.size());
      return out.size();
    }
    out.clear();
    // Frames lost in an overflow are not the device going; an SDR streams
    // all the time, so one whose frames stop for a while has gone, whether
    // its driver says so or not (the audio module does not).
    if (got == SOAPY_SDR_OVERFLOW) return 0;
    const int most = got == SOAPY_SDR_TIMEOUT || got == 0
                         ? (flowing_ ? kSilentReadsToLose : kSilentReadsBeforeFirst)
                         : kErrorsToLose;
    if (++errors_ >= most) {
      lost_ = true;
      Close();  // its driver's threads stop
    }
    return 0;
  }

  bool Lost() const override { return lost_; }

  bool Reopen(std::string& reason) override {
    std::lock_guard lock(device_mutex_);
    if (shut_) return false;
    Close();
    std::string note;
    return Open(reason, note);
  }

 private:
  void SetRate(double rate, std::string& note) {
    try {
      device_->setSampleRate(SOAPY_SDR_RX, 0, rate);
    } catch (const std::exception&) {
    }
    const double taken = device_->getSampleRate(SOAPY_SDR_RX, 0);
    if (std::fabs(taken - rate) > 0.5)
      note = "SKYRX_SDR_RATE: the SDR does not take " + RateText(rate) +
             " frames a second; it runs at " + RateText(taken);
  }

  void Close() {
    if (!device_) return;
    if (stream_) {
      try {
        device_->deactivateStream(stream_);
        device_->closeStream(stream_);
      } catch (const std::exception&) {
      }
    }
    stream_ = nullptr;
    try {
      SoapySDR::Device::unmake(device_);
    } catch (const std::exception&) {
    }
    device_ = nullptr;
  }

  SdrDeviceSettings settings_;
  std::mutex device_mutex_;  // the reading thread's, the machine's and the exit's
  bool shut_ = false;
  bool device_made_ = false;  // the arguments matched a device
  SoapySDR::Device* device_ = nullptr;
  SoapySDR::Stream* stream_ = nullptr;
  bool tunable_ = false;
  std::optional<double> tuned_hz_;
  bool lost_ = false;
  int errors_ = 0;
  bool flowing_ = false;  // frames have come since it was opened
};
void CloseAllAtExit() {
  std::lock_guard lock(OpenInputs().Mutex);
  for (SoapyInput* input : OpenInputs().Inputs) input->Shut();
}
}  // namespace

std::unique_ptr<IqInput> OpenSdrDevice(const SdrDeviceSettings& settings, std::string& reason,
                                       std::string& note) {
  QuietSoapy();
  auto input = std::make_unique<SoapyInput>(settings);
  if (!input->Open(reason, note)) return nullptr;
  return input;
}

}  // namespace host
