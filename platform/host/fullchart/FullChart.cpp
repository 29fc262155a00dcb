#include "platform/host/fullchart/FullChart.h"

#include <algorithm>
#include <cmath>

#include "platform/host/fullchart/Baseband.h"
#include "platform/host/fullchart/HeardChart.h"
#include "platform/host/fullchart/PixelSampler.h"

namespace host {

namespace {

// The baseband keeps this much on either side of the band's middle beyond
// half the band: the picture's sharp edges swing the tone past its bounds.
constexpr double kBasebandMarginHz = 1200;
constexpr double kTransitionHz = 1500;
// Noisy lines are made of a baseband no wider than the band, falling off
// gently beyond it.
constexpr double kNarrowMarginHz = 0;
constexpr double kNarrowTransitionHz = 800;
// A gap longer than this between blocks starts the pixels afresh rather than
// filling it with silence.
constexpr double kLongestGapSeconds = 10;
// The turns are kept at most this many a second (one an input sample at the
// card's rate): the picture is cut from them once its grid is known, so its
// pixels fall where the sender's do.
constexpr double kKeptRate = 10000;
// Lines kept before the start tone's end or the chart's beginning.
constexpr double kLinesBefore = 2;
// A chart's beginning told later than this many lines after the start tone is
// a chart of its own, not the one the phasing led to: phasing lasts 30 s at
// the stations, some send a minute of it.
constexpr double kMostPhasingLines = 130;
// The pixels are trimmed in steps of this many lines, not on every block.
constexpr std::size_t kTrimLines = 64;

}  // namespace

int PixelsALine(int index) {
  return static_cast<int>(std::floor(index * M_PI));
}

std::uint16_t KeptPixels::PlaceCode(double place) {
  return static_cast<std::uint16_t>(std::clamp(std::lround((place + 0.5) * 32768), 0L, 65535L));
}

std::uint8_t KeptPixels::StrengthCode(double strength) {
  const double db = 10 * std::log10(std::max(strength, 1e-13));
  return static_cast<std::uint8_t>(std::clamp(std::lround((db + 120) * 2), 0L, 255L));
}

double KeptPixels::Strength(std::uint8_t code) {
  return std::pow(10.0, (code / 2.0 - 120) / 10);
}

void KeepFrom(FullPicture& picture, pc::Nanos when) {
  if (when <= picture.Began || picture.LineNanos <= 0 || picture.Lines == 0) return;
  const int dropped = std::min(
      picture.Lines,
      static_cast<int>(std::ceil(static_cast<double>(when - picture.Began) / picture.LineNanos - 1e-6)));
  picture.Levels.erase(picture.Levels.begin(),
                       picture.Levels.begin() + static_cast<std::ptrdiff_t>(dropped) * picture.Width);
  picture.Lines -= dropped;
  picture.Began += static_cast<pc::Nanos>(std::llround(dropped * picture.LineNanos));
}

std::vector<std::uint8_t> PositiveGrey(const FullPicture& picture, bool low_tone_white) {
  std::vector<std::uint8_t> grey(picture.Levels);
  if (low_tone_white)
    for (std::uint8_t& value : grey) value = static_cast<std::uint8_t>(255 - value);
  return grey;
}

struct FullChart::Chain {
  explicit Chain(const FullChartSettings& settings)
      : Settings(settings),
        Index(settings.Index),
        Pitch(std::max(1.0, settings.SampleRate / kKeptRate)),
        Line(settings.SampleRate * settings.LineSeconds / Pitch),
        Band(settings.SampleRate, (settings.LowHz + settings.HighHz) / 2,
             (settings.HighHz - settings.LowHz) / 2 + kBasebandMarginHz, kTransitionHz),
        Sampler(std::make_unique<PixelSampler>(settings.SampleRate, Pitch, Band.Delay())),
        Narrow(settings.SampleRate, (settings.LowHz + settings.HighHz) / 2,
               (settings.HighHz - settings.LowHz) / 2 + kNarrowMarginHz, kNarrowTransitionHz),
        NarrowSampler(std::make_unique<PixelSampler>(settings.SampleRate, Pitch, Narrow.Delay())) {}

  void Feed(const float* samples, std::size_t count, pc::Nanos first);
  void Run(const float* samples, std::size_t count);
  void Keep(const std::vector<TonePixel>& wide, const std::vector<TonePixel>& narrow,
            std::size_t count);
  void Restart(pc::Nanos first);
  // Machine time to the pixels' scale (pixels since the first fed), and back.
  double PixelAt(pc::Nanos when) const {
    return static_cast<double>(when - first_time) * 1e-9 * Settings.SampleRate / Pitch;
  }
  void Trim();
  double Kept(double pixel) const { return pixel - static_cast<double>(base); }

  FullChartSettings Settings;
  int Index;
  double Pitch;  // input samples a kept turn
  double Line;   // kept turns a nominal line
  Baseband Band;
  std::unique_ptr<PixelSampler> Sampler;
  // The same through a baseband no wider than the band: what a noisy line is made of.
  Baseband Narrow;
  std::unique_ptr<PixelSampler> NarrowSampler;
  std::vector<std::complex<float>> baseband;

  bool started = false;
  pc::Nanos first_time = 0;  // of input sample 0
  std::uint64_t next_sample = 0;
  std::vector<float> silence;

  KeptPixels pixels;
  std::uint64_t base = 0;  // the pixel number of pixels[0]
  // The broadcast, on the pixels' scale.
  std::optional<double> tone_end, chart_began, stopped;
  std::vector<double> line_starts;
};

void FullChart::Chain::Restart(pc::Nanos first) {
  Sampler = std::make_unique<PixelSampler>(Settings.SampleRate, Pitch, Band.Delay());
  NarrowSampler = std::make_unique<PixelSampler>(Settings.SampleRate, Pitch, Narrow.Delay());
  pixels.NarrowPlaces.clear();
  started = true;
  first_time = first;
  next_sample = 0;
  pixels.Places.clear();
  pixels.Strengths.clear();
  base = 0;
  tone_end.reset();
  // Until told otherwise, the chart begins with the first sample heard.
  chart_began = 0.0;
  stopped.reset();
  line_starts.clear();
}

void FullChart::Chain::Feed(const float* samples, std::size_t count, pc::Nanos first) {
  if (!started) Restart(first);
  const double at = static_cast<double>(first - first_time) * 1e-9 * Settings.SampleRate;
  const long long index = std::llround(at);
  const long long next = static_cast<long long>(next_sample);
  if (index > next) {
    if (static_cast<double>(index - next) > kLongestGapSeconds * Settings.SampleRate) {
      Restart(first);
    } else {
      // What was not heard is silence, so that the lines after stay in place.
      silence.assign(static_cast<std::size_t>(index - next), 0.0f);
      Run(silence.data(), silence.size());
    }
  }
  const auto skip =
      static_cast<std::size_t>(std::clamp(next - index, 0LL, static_cast<long long>(count)));
  Run(samples + skip, count - skip);
}

void FullChart::Chain::Run(const float* samples, std::size_t count) {
  if (count == 0) return;
  Band.Process(samples, count, baseband);
  Sampler->Take(baseband.data(), baseband.size());
  Narrow.Process(samples, count, baseband);
  NarrowSampler->Take(baseband.data(), baseband.size());
  // The samplers' delays differ: what one has done ahead of the other waits.
  std::vector<TonePixel>& wide = Sampler->Done();
  std::vector<TonePixel>& narrow = NarrowSampler->Done();
  const std::size_t both = std::min(wide.size(), narrow.size());
  Keep(wide, narrow, both);
  wide.erase(wide.begin(), wide.begin() + static_cast<long>(both));
  narrow.erase(narrow.begin(), narrow.begin() + static_cast<long>(both));
  next_sample += count;
  Trim();
}

void FullChart::Chain::Keep(const std::vector<TonePixel>& wide,
                            const std::vector<TonePixel>& narrow, std::size_t count) {
  const double middle = (Settings.LowHz + Settings.HighHz) / 2;
  const double span = Settings.HighHz - Settings.LowHz;
  const auto place = [&](const TonePixel& pixel) {
    return KeptPixels::PlaceCode((pixel.Hz + middle - Settings.LowHz) / span);
  };
  // Both samplers complete a pixel for each input sample; the narrow one's
  // strength, less swayed by noise, is each pixel's.
  for (std::size_t i = 0; i < count; ++i) {
    pixels.Places.push_back(place(wide[i]));
    pixels.NarrowPlaces.push_back(place(narrow[i]));
    pixels.Strengths.push_back(KeptPixels::StrengthCode(narrow[i].Strength));
  }
}

void FullChart::Chain::Trim() {
  const double line = Line;
  // Keep from a little before what the chart may need: its start tone's end,
  // or its beginning; and never more than the most lines.
  double keep_from =
      static_cast<double>(base + pixels.Size()) - (kMostLines + 2 * kTrimLines) * line;
  std::optional<double> from = tone_end;
  if (chart_began && (!from || *chart_began < *from)) from = chart_began;
  if (from)
    keep_from = std::max(keep_from, *from - kLinesBefore * line);
  else
    keep_from =
        std::max(keep_from, static_cast<double>(base + pixels.Size()) - (kLinesBefore + 1) * line);
  if (keep_from <= static_cast<double>(base) + kTrimLines * line) return;
  const auto drop = static_cast<std::size_t>(keep_from - static_cast<double>(base));
  pixels.Places.erase(pixels.Places.begin(), pixels.Places.begin() + static_cast<long>(drop));
  pixels.NarrowPlaces.erase(pixels.NarrowPlaces.begin(),
                            pixels.NarrowPlaces.begin() + static_cast<long>(drop));
  pixels.Strengths.erase(pixels.Strengths.begin(),
                         pixels.Strengths.begin() + static_cast<long>(drop));
  base += drop;
}

FullChart::FullChart(const FullChartSettings& settings)
    : chain_(std::make_unique<Chain>(settings)) {}

FullChart::~FullChart() = default;

void FullChart::Feed(const float* samples, std::size_t count, pc::Nanos first) {
  chain_->Feed(samples, count, first);
}

void FullChart::StartTone(pc::Nanos when, int index) {
  Chain& c = *chain_;
  if (!c.started) return;
  c.tone_end = c.PixelAt(when);
  c.line_starts.clear();
  c.chart_began.reset();
  c.stopped.reset();
  if (index == kIndex576 || index == kIndex288) c.Index = index;
}

void FullChart::LineStart(pc::Nanos when) {
  Chain& c = *chain_;
  if (c.started && c.tone_end) c.line_starts.push_back(c.PixelAt(when));
}

void FullChart::ChartBegins(pc::Nanos when) {
  Chain& c = *chain_;
  if (!c.started) return;
  c.chart_began = c.PixelAt(when);
  c.stopped.reset();
  // A chart begun before the start tone's end has none of its own, nor one
  // begun later than any phasing lasts (the screen cleared by hand).
  if (c.tone_end &&
      (*c.chart_began < *c.tone_end || *c.chart_began > *c.tone_end + kMostPhasingLines * c.Line)) {
    c.tone_end.reset();
    c.line_starts.clear();
  }
}

void FullChart::SetIndex(int index) {
  if (index == kIndex576 || index == kIndex288) chain_->Index = index;
}

void FullChart::StopTone(pc::Nanos when) {
  Chain& c = *chain_;
  if (c.started) c.stopped = c.PixelAt(when);
}

std::function<std::optional<FullPicture>()> FullChart::Take() const {
  const Chain& c = *chain_;
  if (!c.started || c.pixels.Size() == 0) return [] { return std::optional<FullPicture>(); };
  auto heard = std::make_shared<HeardChart>();
  heard->Settings = c.Settings;
  heard->Index = c.Index;
  heard->NominalLine = c.Line;
  heard->NanosAPixel = c.Pitch / c.Settings.SampleRate * 1e9;
  heard->FirstPixelAt =
      c.first_time +
      static_cast<pc::Nanos>(std::llround(static_cast<double>(c.base) * heard->NanosAPixel));
  // From the start tone's end or the chart's beginning on, a line before it kept.
  std::optional<double> from = c.tone_end;
  if (c.chart_began && (!from || *c.chart_began < *from)) from = c.chart_began;
  std::size_t first = 0;
  if (from)
    first = static_cast<std::size_t>(
        std::clamp(c.Kept(*from) - heard->NominalLine, 0.0, static_cast<double>(c.pixels.Size())));
  heard->Pixels.Places.assign(c.pixels.Places.begin() + static_cast<long>(first),
                              c.pixels.Places.end());
  heard->Pixels.NarrowPlaces.assign(c.pixels.NarrowPlaces.begin() + static_cast<long>(first),
                                    c.pixels.NarrowPlaces.end());
  heard->Pixels.Strengths.assign(c.pixels.Strengths.begin() + static_cast<long>(first),
                                 c.pixels.Strengths.end());
  const double shift = static_cast<double>(c.base + first);
  heard->FirstPixelAt =
      c.first_time + static_cast<pc::Nanos>(std::llround(shift * heard->NanosAPixel));
  const auto on_kept = [shift](std::optional<double> at) -> std::optional<double> {
    if (!at) return std::nullopt;
    return *at - shift;
  };
  heard->ToneEnd = on_kept(c.tone_end);
  heard->ChartBegan = on_kept(c.chart_began);
  heard->Stopped = on_kept(c.stopped);
  for (double start : c.line_starts) heard->LineStarts.push_back(start - shift);
  return [heard]() -> std::optional<FullPicture> {
    FullPicture picture = AssembleFullChart(*heard);
    if (picture.Lines == 0) return std::nullopt;
    return picture;
  };
}

std::optional<FullPicture> FullChart::Chart() const {
  return Take()();
}

std::size_t FullChart::BytesKept() const {
  return (chain_->pixels.Places.capacity() + chain_->pixels.NarrowPlaces.capacity()) *
             sizeof(std::uint16_t) +
         chain_->pixels.Strengths.capacity();
}

}  // namespace host
