// The SDR as the station's radio and the card's input. I/Q frames come from a
// SoapySDR device or a raw stream; each frequency the station is to hear, of
// those within the SDR's span, becomes a channel (see Channel) demodulated as
// upper sideband. The card hears one of them, the first the tuning lists;
// every channel's audio goes to whoever listens (the station's full-resolution
// demodulators), with the machine time it belongs to. The timetable tunes the
// SDR as it tunes a rig; a tunable device is itself tuned to cover what the
// tuning lists.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/Settings.h"
#include "platform/host/audio/InputSource.h"
#include "platform/host/card/InputStage.h"
#include "platform/host/sdr/Channel.h"
#include "platform/host/station/Rig.h"
#include "platform/pc/Clock.h"

namespace host {

class IqInput;
class ChannelBank;

// A channel as the page and the records show it.
struct SdrChannelStatus {
  std::int64_t FrequencyHz = 0;  // as listed: the tones' centre
  bool OnScreen = false;         // the card hears it (all of them, combined)
  ChannelReadout Readout;
  double StrongestShare = 0;     // of the time, the strongest of the channels
};

// A piece of one channel's audio, at Channel::kAudioRate.
struct ChannelAudio {
  std::size_t Channel = 0;  // its place among the tuning's channels
  std::int64_t FrequencyHz = 0;
  const float* Samples = nullptr;
  std::size_t Count = 0;
  pc::Nanos MachineTime = 0;  // of the first sample
};
// Told when the tuning makes a new set of channels (the old ones are done:
// whatever they were hearing is over), and for each piece of audio.
struct ChannelListener {
  std::function<void(const std::vector<std::int64_t>& frequencies_hz)> Channels;
  std::function<void(const ChannelAudio&)> Audio;
};

class SdrRadio final : public Tuner {
 public:
  // Opens what SKYRX_SDR names; nullptr and a one-line error when it cannot.
  // first: the frequencies to hear until the first tuning (SKYRX_SDR_TUNE,
  // or the timetable's first entry).
  static std::unique_ptr<SdrRadio> Open(const MachineSettings& settings,
                                        std::vector<std::int64_t> first, std::string& error);
  ~SdrRadio() override;
  SdrRadio(const SdrRadio&) = delete;
  SdrRadio& operator=(const SdrRadio&) = delete;

  // From the machine's thread; the reading thread takes it up before its next frames.
  void Tune(const Tuning& tuning) override;
  void Listen(ChannelListener listener);

  // The card's input, its channels measured for the card's band: on the fast clock read as the card asks (the same
  // samples every run), on the real clock as a live capture device. Once.
  std::unique_ptr<InputSource> CardInput(const MachineSettings& settings, const pc::Clock& clock,
                                         const InputStageSettings& stage);

  // Any thread.
  std::vector<SdrChannelStatus> Channels() const;
  double Rate() const;

  // What the reading thread does, one block at a time (the sources' part).
  struct Reading;

 private:
  SdrRadio() = default;
  std::shared_ptr<Reading> reading_;
};

// The frequencies of a tuning in kHz, for the lines: "3855, 7880 and 13882.5 kHz".
std::string KilohertzList(const std::vector<std::int64_t>& hz);

}  // namespace host
