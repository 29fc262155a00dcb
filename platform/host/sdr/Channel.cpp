#include "platform/host/sdr/Channel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
// liquid-dsp takes std::complex<float> for its complex type when <complex> comes first.
#include <liquid/liquid.h>

namespace host {

namespace {
constexpr float kStopbandDb = 60;
// The passband filter: its taps at the audio rate, 1500 Hz about the centre,
// falling to the stopband within some 300 Hz.
constexpr unsigned kNarrowTaps = 121;
// The tones are measured over half a second at a time; the level over a second.
constexpr std::size_t kToneSpan = 6000;
constexpr std::size_t kLevelSpan = 12000;
// A picture's scale spans at least this share of the band.
constexpr double kScaleShare = 0.5;
FaxBand Shifted(FaxBand band, double hz) {
  return {band.Lower + hz, band.Upper + hz};
}

nco_crcf Nco(void* p) {
  return static_cast<nco_crcf>(p);
}

double RadiansPerSample(double hz, double rate) {
  return 2 * std::numbers::pi * hz / rate;
}
}  // namespace

Channel::Channel(double iq_rate, double offset_hz, FaxBand band)
    : iq_rate_(iq_rate),
      offset_hz_(offset_hz),
      band_(band),
      tones_{ToneMeter(kAudioRate, Shifted(band, kMeterShiftsHz[0])),
             ToneMeter(kAudioRate, Shifted(band, kMeterShiftsHz[1])),
             ToneMeter(kAudioRate, Shifted(band, kMeterShiftsHz[2]))} {
  nco_crcf down = nco_crcf_create(LIQUID_NCO);
  // The NCO turns by a negative angle for a tone below 0 Hz: mixing down by
  // the offset, whichever side of 0 Hz it lies.
  nco_crcf_set_frequency(down, static_cast<float>(RadiansPerSample(offset_hz, iq_rate)));
  down_ = down;
  if (iq_rate > kAudioRate)
    decimate_ = msresamp_crcf_create(static_cast<float>(kAudioRate / iq_rate), kStopbandDb);
  narrow_taps_ = kNarrowTaps;
  // liquid's Kaiser design is a sinc of unit height: its taps are scaled to pass the band at 1.
  float taps[kNarrowTaps];
  liquid_firdes_kaiser(kNarrowTaps, static_cast<float>(kHalfWidthHz / kAudioRate), kStopbandDb, 0,
                       taps);
  float sum = 0;
  for (float tap : taps) sum += tap;
  for (float& tap : taps) tap /= sum;
  narrow_ = firfilt_crcf_create(taps, kNarrowTaps);
  agc_crcf gain = agc_crcf_create();
  agc_crcf_set_bandwidth(gain, kGainBandwidth);
  agc_crcf_set_scale(gain, kAudioLevel);
  gain_ = gain;
  nco_crcf up = nco_crcf_create(LIQUID_NCO);
  nco_crcf_set_frequency(up, static_cast<float>(RadiansPerSample(kToneCentreHz, kAudioRate)));
  up_ = up;
}

Channel::~Channel() {
  nco_crcf_destroy(Nco(down_));
  if (decimate_) msresamp_crcf_destroy(static_cast<msresamp_crcf>(decimate_));
  firfilt_crcf_destroy(static_cast<firfilt_crcf>(narrow_));
  agc_crcf_destroy(static_cast<agc_crcf>(gain_));
  nco_crcf_destroy(Nco(up_));
}

double Channel::DelaySeconds() const {
  double delay = static_cast<double>(narrow_taps_ - 1) / 2 / kAudioRate;
  if (decimate_)
    delay += msresamp_crcf_get_delay(static_cast<msresamp_crcf>(decimate_)) / iq_rate_;
  return delay;
}

void Channel::Feed(const std::complex<float>* iq, std::size_t count, std::vector<float>& out) {
  if (count == 0) return;
  mixed_.resize(count);
  nco_crcf_mix_block_down(Nco(down_), const_cast<std::complex<float>*>(iq), mixed_.data(),
                          static_cast<unsigned>(count));
  std::complex<float>* at_audio_rate = mixed_.data();
  std::size_t made = count;
  if (decimate_) {
    decimated_.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(count) *
                                                         RateChange())) +
                      16);
    unsigned written = 0;
    msresamp_crcf_execute(static_cast<msresamp_crcf>(decimate_), mixed_.data(),
                          static_cast<unsigned>(count), decimated_.data(), &written);
    at_audio_rate = decimated_.data();
    made = written;
  }
  baseband_.resize(made);
  firfilt_crcf_execute_block(static_cast<firfilt_crcf>(narrow_), at_audio_rate,
                             static_cast<unsigned>(made), baseband_.data());
  levelled_.resize(made);
  // The gain holds through a silence (a stream's gap, frames that were no
  // signal: nothing but exact zeros once the filters have emptied), where it
  // would run away and not come back; no signal on the air is ever exactly 0.
  const auto gain = static_cast<agc_crcf>(gain_);
  for (std::size_t n = 0; n < made; ++n) {
    if (baseband_[n] == std::complex<float>(0)) {
      levelled_[n] = 0;
      continue;
    }
    agc_crcf_execute(gain, baseband_[n], &levelled_[n]);
  }
  nco_crcf_mix_block_up(Nco(up_), levelled_.data(), levelled_.data(), static_cast<unsigned>(made));
  const std::size_t first = out.size();
  out.resize(first + made);
  // The real part is the upper sideband's audio.
  for (std::size_t n = 0; n < made; ++n) out[first + n] = levelled_[n].real();
  Measure(baseband_.data(), out.data() + first, made);
}

void Channel::Measure(const std::complex<float>* baseband, const float* audio, std::size_t count) {
  for (ToneMeter& meter : tones_) meter.Take(audio, count);
  for (std::size_t n = 0; n < count; ++n) {
    // The baseband's power is twice its real part's.
    power_ += std::norm(baseband[n]) / 2;
    if (++power_count_ == kLevelSpan) {
      last_power_ = power_ / static_cast<double>(kLevelSpan);
      whole_power_ += power_;
      whole_count_ += kLevelSpan;
      power_ = 0;
      power_count_ = 0;
    }
  }
  in_span_ += count;
  while (in_span_ >= kToneSpan) {
    in_span_ -= kToneSpan;
    for (ToneMeter& meter : tones_) meter.EndSpan();
  }
}

ChannelReadout Channel::Readout() const {
  ChannelReadout readout;
  // The real part of a tone of amplitude A has a mean power of A*A/2.
  const double power = last_power_ >= 0 ? last_power_
                       : power_count_ > 0 ? power_ / static_cast<double>(power_count_)
                                          : 0;
  const auto dbfs = [](double mean) {
    return mean > 0 ? std::max(-200.0, 10 * std::log10(2 * mean)) : -200.0;
  };
  readout.LevelDbfs = dbfs(power);
  readout.MeanLevelDbfs =
      whole_count_ > 0 ? dbfs(whole_power_ / static_cast<double>(whole_count_)) : readout.LevelDbfs;
  // Of the meters that found a picture's scale, the one it lies nearest the middle of.
  double nearest = 1e9;
  for (std::size_t m = 0; m < tones_.size(); ++m) {
    const ToneRange tones = tones_[m].Recent();
    if (!tones.Known || tones.HighHz - tones.LowHz < kScaleShare * (band_.Upper - band_.Lower))
      continue;
    const double offset = tones.LowHz - band_.Lower;
    if (std::fabs(offset - kMeterShiftsHz[m]) >= nearest) continue;
    nearest = std::fabs(offset - kMeterShiftsHz[m]);
    readout.TonesKnown = true;
    readout.OffsetHz = offset;
  }
  return readout;
}

}  // namespace host
