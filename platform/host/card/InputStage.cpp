/*
 * Carries float samples in place through peak metering, the band filter, the gain and the tone
 * meter, and words the results as text. Process cuts its input into runs that stop at span ends;
 * ProcessRun gathers peak, clipping and power for the span, and EndSpan books them and lets the
 * switch decide, so the filter goes in or out only between spans. Recent and Whole fill readouts
 * from the same counters for the two Format functions. CutSamples keeps its own state and takes no
 * part in the stage.
 */
#include "platform/host/card/InputStage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/host/card/SampleBlocks.h"

namespace host {

namespace {

constexpr double kHighestEdge = 0.45;  // of the rate
constexpr double kLowestEdgeHz = 50;
constexpr double kQuietestDb = -120, kLoudestDb = 20;  // the run's level, a tenth of a dB a bin
constexpr double kOnTuneHz = 2.5;
constexpr double kScaleShare = 0.25;  // of the band: tones closer together are no picture

double Dbfs(double peak) {
  // The floor also keeps log10 away from 0; a peak of 0.5 gives about -6.0.
  return peak > 0 ? std::max(20 * std::log10(peak), kQuietestDb) : kQuietestDb;
}

std::string Printed(const char* format, double value) {
  // The format must take exactly one double; longer text is cut to 47 characters.
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Tones(const InputReadout& readout) {
  if (!readout.Tones.Known) return "tones not measured";
  const long offset = std::lround(readout.ToneOffsetHz);
  const long low = std::lround(readout.Tones.LowHz), high = std::lround(readout.Tones.HighHz);
  if (!readout.OffsetKnown)
    return low == high ? "tone " + std::to_string(low) + " Hz"
                       : "tones " + std::to_string(low) + "-" + std::to_string(high) + " Hz";
  const std::string range = "tones " + std::to_string(low) + "-" + std::to_string(high) + " Hz, ";
  // The unrounded offset decides, so past here the rounded one is at least 3 Hz and "0 Hz low"
  // cannot appear.
  if (std::fabs(readout.ToneOffsetHz) < kOnTuneHz) return range + "on tune";
  return range + std::to_string(std::labs(offset)) + " Hz " + (offset > 0 ? "high" : "low");
}

std::string Level(const InputReadout& readout) {
  if (!readout.Heard || readout.PeakDbfs <= kQuietestDb) return "silent";
  return Printed("%.1f dBFS", readout.PeakDbfs);
}

// The band-pass 200 Hz outside the bounds, and the high-pass and low-pass where
// the noise is measured; none when the band does not fit below the highest edge.
std::optional<FaxBandFilters> MakeFilters(const InputStageSettings& settings) {
  const double highest = kHighestEdge * settings.SampleRate;
  const std::optional<BandPassFilter> band_pass = ButterworthBandPass(
      settings.SampleRate, std::max(settings.Band.Lower - InputStage::kBandMarginHz, kLowestEdgeHz),
      std::min(settings.Band.Upper + InputStage::kBandMarginHz, highest));
  if (!band_pass) return std::nullopt;
  const double above = settings.Band.Upper + InputStage::kAboveBandHz;
  const double below = settings.Band.Lower - InputStage::kBelowBandHz;
  // For a band of 1500-2300 Hz at 10000 samples a second: band-pass 1300-2500 Hz, high-pass from
  // 3800 Hz (under the 4500 limit), low-pass up to 800 Hz (over the 350 limit).
  return FaxBandFilters(
      *band_pass, above < highest ? ButterworthHighPass(settings.SampleRate, above) : std::nullopt,
      below >= InputStage::kLowestBelowHz ? ButterworthBelowBand(settings.SampleRate, below)
                                          : std::nullopt);
}

std::string Percent(double share) {
  // These would round to "0 %" and read as none at all.
  if (share > 0 && share < 0.005) return "under 1 %";
  return std::to_string(std::lround(100 * share)) + " %";
}

}  // namespace

std::size_t CutSamples::Take(const float* samples, std::size_t count) {
  std::size_t cut = 0;
  for (std::size_t n = 0; n < count; ++n) {
    const float sample = samples[n];
    // The run carries over between calls, so a flat top split across two blocks still counts. Four
    // samples of 1.0 in a row make two cut ones.
    run_ = sample == last_ && std::fabs(sample) >= kFullScale ? run_ + 1 : 1;
    cut += run_ >= 3;
    last_ = sample;
  }
  return cut;
}

void FilterSwitch::EndSpan(double power_beside, double power_in_band) {
  if (mode_ != FilterMode::kAuto) return;
  // A ring of the last eight spans. Silent spans enter it too, before the return below, and pull
  // the mean down.
  in_band_[spans_++ % kSpansWeighed] = power_in_band;
  double in_band = 0;
  for (int k = 0; k < std::min(spans_, kSpansWeighed); ++k) in_band += in_band_[k];
  in_band /= std::min(spans_, kSpansWeighed);
  // Without power in the band there is no ratio to judge, so the switch stays as it is.
  if (in_band <= 0 || power_in_band <= 0) return;
  // A tone beside the band shows against this span's own power in it.
  if (power_beside > kToneRatio * power_in_band) {
    engaged_ = false;
    return;
  }
  // Between the two ratios nothing changes: 5e-3 keeps an engaged filter in and a released one
  // out.
  const double ratio = power_beside / in_band;
  if (!engaged_ && ratio > kEngageRatio) engaged_ = true;
  if (engaged_ && ratio < kReleaseRatio) engaged_ = false;
}

// The switch is built from filters_, so filters_ must stay declared before it. Without filters the
// mode becomes off, which is why ProcessRun may use filters_ unchecked. The histogram has 1401
// bins, -120 to +20 dB with both ends.
InputStage::InputStage(const InputStageSettings& settings)
    : settings_(settings),
      filters_(MakeFilters(settings)),
      switch_(filters_ ? settings.Filter : FilterMode::kOff, filters_ && filters_->HasBeside()),
      gain_(settings.Gain),
      tones_(settings.SampleRate, settings.Band),
      peaks_by_tenth_db_(static_cast<std::size_t>((kLoudestDb - kQuietestDb) * 10) + 1, 0) {}

void InputStage::Process(float* samples, std::size_t count) {
  while (count > 0) {
    // With 4800 samples in the span, a call of 700 runs as 200, then EndSpan, then 500.
    const std::size_t run = std::min({count, kSpanSamples - in_span_, kRunSamples});
    ProcessRun(samples, run);
    samples += run;
    count -= run;
    in_span_ += run;
    if (in_span_ == kSpanSamples) EndSpan();
  }
}

// A run within one span, stage by stage.
void InputStage::ProcessRun(float* samples, std::size_t count) {
  // Taken before filter and gain change the samples in place, so the readout shows the input's own
  // level.
  span_.Peak = PeakSize(samples, count, span_.Peak);
  if (switch_.Measures())
    filters_->Measure(samples, count, switch_.Engaged(), power_in_band_, power_beside_);
  else if (switch_.Engaged())
    filters_->BandPass(samples, count);
  gain_.Apply(samples, count);
  // Or-ed in, so a mark set by SourceCut or an earlier run of the span survives.
  span_.Clipped |= PeakSize(samples, count) > 1.0f;  // the 8-bit conversion cuts these
  tones_.Take(samples, count);
}

void InputStage::EndSpan() {
  ++spans_;
  // Must come before switch_.EndSpan, which may change the state: this counts what the span was
  // filtered with.
  engaged_spans_ += switch_.Engaged();
  clipped_spans_ += span_.Clipped;
  // A peak of 0.5 is -6.02 dB, so bin 1140, which Whole reads back as -6.0. The floor in Dbfs
  // keeps the bin from going negative, and peaks over +20 dB share the last one.
  const double tenths = std::round((Dbfs(span_.Peak) - kQuietestDb) * 10);
  ++peaks_by_tenth_db_[std::min(static_cast<std::size_t>(tenths), peaks_by_tenth_db_.size() - 1)];
  switch_.EndSpan(power_beside_, power_in_band_);
  tones_.EndSpan();
  power_beside_ = power_in_band_ = 0;
  // Kept so that Recent still has a full span to show just after a new one begins.
  last_span_ = span_;
  span_ = {};
  in_span_ = 0;
}

InputReadout InputStage::Common() const {
  InputReadout readout;
  readout.Heard = spans_ > 0 || in_span_ > 0;
  readout.GainDb = gain_.GainDb();
  readout.FilterEngaged = switch_.Engaged();
  if (spans_ > 0) {
    // Finished spans only; the one under way is not in the shares.
    readout.FilterShare = static_cast<double>(engaged_spans_) / static_cast<double>(spans_);
    readout.ClippingShare = static_cast<double>(clipped_spans_) / static_cast<double>(spans_);
  }
  return readout;
}

InputReadout InputStage::Recent() const {
  InputReadout readout = Common();
  readout.PeakDbfs = Dbfs(std::max(span_.Peak, last_span_.Peak));
  readout.Clipping = span_.Clipped || last_span_.Clipped;
  SetTones(readout, tones_.Recent());
  return readout;
}

InputReadout InputStage::Whole() const {
  InputReadout readout = Common();
  // The typical peak of a line: a single crackle does not make the level.
  readout.PeakDbfs = Dbfs(span_.Peak);
  std::uint64_t below = 0;
  for (std::size_t bin = 0; bin < peaks_by_tenth_db_.size() && spans_ > 0; ++bin) {
    below += peaks_by_tenth_db_[bin];
    // The median bin, the lower one for an even count: with 5 spans it is reached at the
    // third-lowest peak, as 2 * 3 >= 5. Before the first span ends, the running peak above stands.
    if (2 * below >= spans_) {
      readout.PeakDbfs = kQuietestDb + static_cast<double>(bin) / 10;
      break;
    }
  }
  readout.Clipping = clipped_spans_ > 0 || span_.Clipped;
  SetTones(readout, tones_.Whole());
  return readout;
}

void InputStage::SetTones(InputReadout& readout, const ToneRange& tones) const {
  readout.Tones = tones;
  const double span = settings_.Band.Upper - settings_.Band.Lower;
  // In a band 800 Hz wide the tones must lie at least 200 Hz apart. A low tone of 1530 Hz against
  // a bound of 1500 then gives +30, "30 Hz high".
  readout.OffsetKnown = tones.Known && tones.HighHz - tones.LowHz >= kScaleShare * span;
  if (readout.OffsetKnown) readout.ToneOffsetHz = tones.LowHz - settings_.Band.Lower;
}

std::string FormatTitleReadout(const InputReadout& readout) {
  return "input " + Level(readout) + (readout.Clipping ? " clipping" : "") +
         Printed(", gain %+.1f dB", readout.GainDb) + ", filter " +
         (readout.FilterEngaged ? "on" : "off") + ", " + Tones(readout);
}

std::string FormatExitSummary(const InputReadout& readout) {
  std::string line = "input: peak " + Level(readout);
  if (readout.Clipping) line += ", clipping on " + Percent(readout.ClippingShare) + " of lines";
  return line + Printed(", gain %+.1f dB", readout.GainDb) + ", filter on " +
         Percent(readout.FilterShare) + " of lines, " + Tones(readout);
}

}  // namespace host
