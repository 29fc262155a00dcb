// One frequency cut out of the I/Q stream and turned into the audio an upper
// sideband receiver gives: mixed to 0 Hz (the tones' centre), decimated to the
// channel's audio rate, filtered to the width of a fax receiver's passband,
// brought to a steady level by an automatic gain that follows fades as a
// radio's does, and mixed up again to where the tones sit in the audio. Its
// level (before the gain) and where its tones lie are measured as it goes.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/card/FaxBand.h"
#include "platform/host/card/ToneMeter.h"

#include <array>

namespace host {

// What a channel shows of itself.
struct ChannelReadout {
  double LevelDbfs = -200;  // the last second's mean power
  double MeanLevelDbfs = -200;  // since the channel was made
  bool TonesKnown = false;  // the tones span enough of the band to be a picture's scale
  double OffsetHz = 0;      // the low tone against the lower bound: how far off tune
};

class Channel {
 public:
  static constexpr double kAudioRate = 12000;
  // The audio of the tones' centre: 1.9 kHz above an upper-sideband dial.
  static constexpr double kToneCentreHz = 1900;
  // Half the passband, about the tones' centre: 400 to 3400 Hz of audio, so
  // that a station 1 kHz off still shows both of its tones.
  static constexpr double kHalfWidthHz = 1500;
  // The audio's level: a tone of this amplitude, whatever the signal's.
  static constexpr float kAudioLevel = 0.35f;
  // The gain follows the signal over some 80 ms: a fade of HF's half a
  // second is taken up, a pixel's edge is not.
  static constexpr float kGainBandwidth = 1e-3f;

  // offset_hz: where the tones' centre lies in the stream, against its 0 Hz.
  Channel(double iq_rate, double offset_hz, FaxBand band);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Appends the audio of these frames to out.
  void Feed(const std::complex<float>* iq, std::size_t count, std::vector<float>& out);

  double OffsetHz() const { return offset_hz_; }
  // The last block's baseband at the audio rate, the tones' centre at 0 Hz,
  // before the gain.
  const std::vector<std::complex<float>>& Baseband() const { return baseband_; }
  // Audio samples per I/Q frame, and how late the audio is against the frames.
  double RateChange() const { return kAudioRate / iq_rate_; }
  double DelaySeconds() const;
  ChannelReadout Readout() const;

 private:
  void Measure(const std::complex<float>* baseband, const float* audio, std::size_t count);

  double iq_rate_, offset_hz_;
  FaxBand band_;
  void* down_ = nullptr;      // nco_crcf: the tones' centre to 0 Hz
  void* decimate_ = nullptr;  // msresamp_crcf, when the stream is faster than the audio
  void* narrow_ = nullptr;    // firfilt_crcf: the passband
  void* gain_ = nullptr;      // agc_crcf: the steady level
  void* up_ = nullptr;        // nco_crcf: the centre to the tones' place in the audio
  unsigned narrow_taps_ = 0;
  std::vector<std::complex<float>> mixed_, decimated_, baseband_, levelled_;
  // The tones are looked for about where they belong, and as far as 800 Hz
  // off on either side: each meter takes a sender up to 400 Hz off its place.
  static constexpr std::array<double, 3> kMeterShiftsHz = {-800, 0, 800};
  std::array<ToneMeter, 3> tones_;
  std::size_t in_span_ = 0;
  double power_ = 0, last_power_ = -1, whole_power_ = 0;
  std::uint64_t whole_count_ = 0;
  std::size_t power_count_ = 0;
};

}  // namespace host
