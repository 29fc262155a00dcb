// The card's input stage, where the card's mixer stood: float samples at the
// DSP's rate in and out, before the conversion to 8 bits. A fax-band filter
// that engages only while noise shows beside the band, an automatic gain, and
// the meters behind the readout a person looks at.
//
// Every decision falls at a fixed sample of the stream (a span is 5000
// samples, one line), so the output depends only on the samples, never on how
// they are handed in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/Settings.h"
#include "platform/host/card/BandFilters.h"
#include "platform/host/card/FaxBand.h"
#include "platform/host/card/InputGain.h"
#include "platform/host/card/ToneMeter.h"

namespace host {

struct InputStageSettings {
  GainSetting Gain;
  FilterMode Filter = FilterMode::kAuto;
  FaxBand Band;
  double SampleRate = 10000;
};

// What the stage shows: of the last second, or of the whole run.
struct InputReadout {
  bool Heard = false;          // any samples at all
  double PeakDbfs = -200;      // the input's peak, before the gain
  bool Clipping = false;       // samples were cut: at the source, or by the 8-bit conversion
  double ClippingShare = 0;    // of the spans
  double GainDb = 0;           // now
  bool FilterEngaged = false;  // now
  double FilterShare = 0;      // of the spans
  ToneRange Tones;
  // The low tone against the lower bound, when the tones span enough of the
  // band to be a picture's scale (a steady tone is not).
  bool OffsetKnown = false;
  double ToneOffsetHz = 0;
};

// Whether the band-pass filters the signal: on, off, or in auto engaged for the
// next span when the power well beside the band (above it, and below it down
// to where a radio's filter begins) rises against the power in it, and
// released only when it has fallen clearly below again. That power is what the
// filter takes away: behind a radio's 3 kHz filter the noise lies mostly
// below the band.
class FilterSwitch {
 public:
  // Noise over a radio's 300-3300 Hz at 15 dB below the tone shows about
  // -22 dB beside the band (at 20 dB -27, at 10 dB -18), white noise over the
  // whole band at 17 dB below the tone as much: from there on down the filter
  // gains more than its smearing of edges costs; at 20 dB it does not yet. In
  // a fading channel it engages in the long fades. A clean chart stays below
  // -31 dB, its stop tone at -24; a steady tone below -60.
  static constexpr double kEngageRatio = 7e-3;     // -21.5 dB
  static constexpr double kReleaseRatio = 3.5e-3;  // -24.5 dB
  // Noise alone, white over the whole band, shows 0.8 of the power in the band
  // beside it, behind a radio's filter 0.4: a span with more than twice it
  // carries a tone there, as the plain start and stop tones at 300 to 675 Hz
  // (even 2 dB over the noise), which the filter must let through to the
  // operator.
  static constexpr double kToneRatio = 2;  // +3 dB

  FilterSwitch(FilterMode mode, bool can_measure)
      : mode_(can_measure                 ? mode
              : mode == FilterMode::kAuto ? FilterMode::kOff
                                          : mode),
        engaged_(mode_ == FilterMode::kOn) {}
  // The power beside the band is weighed against the power in it over the
  // last spans, so that a fade of a line or two at 20 dB does not switch the
  // filter, and with it the signal's delay, in and out while phasing.
  static constexpr int kSpansWeighed = 8;

  bool Engaged() const { return engaged_; }
  bool Measures() const { return mode_ == FilterMode::kAuto; }
  void EndSpan(double power_beside, double power_in_band);

 private:
  FilterMode mode_;
  bool engaged_;
  std::array<double, kSpansWeighed> in_band_{};  // of the last spans, the oldest overwritten
  int spans_ = 0;
};

class InputStage {
 public:
  static constexpr std::size_t kSpanSamples = 5000;
  static constexpr std::size_t kRunSamples = 500;  // stage by stage, this many at a time
  static constexpr double kBandMarginHz = 200;     // the filter's edges outside the bounds
  static constexpr double kAboveBandHz = 1500;  // where the noise is measured, over the upper bound
  static constexpr double kBelowBandHz = 700;   // and under the lower bound
  // The low-pass's corner at the least: a radio's filter passes little below 300 Hz.
  static constexpr double kLowestBelowHz = 350;

  explicit InputStage(const InputStageSettings& settings);

  // In place.
  void Process(float* samples, std::size_t count);
  void Process(std::vector<float>& samples) { Process(samples.data(), samples.size()); }
  // The source cut samples (see CutSamples) of those that come next.
  void SourceCut() { span_.Clipped = true; }

  InputReadout Recent() const;  // the last second, for the window's title
  InputReadout Whole() const;   // the whole run, for the line at exit

 private:
  struct SpanRecord {
    float Peak = 0;
    bool Clipped = false;
  };
  void ProcessRun(float* samples, std::size_t count);
  void EndSpan();
  InputReadout Common() const;
  void SetTones(InputReadout& readout, const ToneRange& tones) const;

  InputStageSettings settings_;
  std::optional<FaxBandFilters> filters_;
  FilterSwitch switch_;
  InputGain gain_;
  ToneMeter tones_;

  std::size_t in_span_ = 0;
  double power_beside_ = 0, power_in_band_ = 0;
  SpanRecord span_, last_span_;
  std::uint64_t spans_ = 0, engaged_spans_ = 0, clipped_spans_ = 0;
  std::vector<std::uint32_t> peaks_by_tenth_db_;  // of every span, for the run's level
};

// Samples a source cut at its full scale, as an overdriven sound card's
// converter does: the third and later of a run of equal samples up there. A
// tone that only peaks high (a float input past full scale, which the gain
// then brings down) never gives two equal samples at its top. Run on the
// source's samples, before they are resampled, which rounds the flat tops off.
class CutSamples {
 public:
  static constexpr float kFullScale = 0.99f;  // an 8-bit source's top is 127/128
  std::size_t Take(const float* samples, std::size_t count);

 private:
  float last_ = 0;
  int run_ = 0;
};

// A source whose samples pass the stage, for the window's title.
class InputMeter {
 public:
  virtual ~InputMeter() = default;
  virtual std::string TitleReadout() const = 0;
};

// "input -3.0 dBFS, gain +37.0 dB, filter on, tones 1530-2280 Hz, 30 Hz high"
std::string FormatTitleReadout(const InputReadout& readout);
// "input: peak -3.0 dBFS, gain +37.0 dB, filter on 12 % of lines, tones ..., 30 Hz high"
std::string FormatExitSummary(const InputReadout& readout);

}  // namespace host
