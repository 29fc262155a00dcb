// The full chart made from what was heard: the sender's line period and line
// start found on the chart itself, the lines cut from the pixels there, the
// frequency control's offset taken out, and faded pixels leaning on the lines
// above and below.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numeric>

#include "platform/host/fullchart/HeardChart.h"

namespace host {

namespace {

// Line starts further off the fit than this (pixels) are strays.
constexpr double kStrayPixels = 4;  // of the 1809 a line
// Fewer line starts than this span too few lines for the period.
constexpr double kLinesForPeriod = 10;
// The slant is found where lines m apart match best, first over a wide
// search between neighbours, then finer between lines further apart.
constexpr int kWideSearch = 12;
constexpr int kFineSearch = 3;
constexpr int kFineSpans[] = {8, 32, 128};
// A line is a phasing line while it stays this close (in the band's width) to
// the phasing lines' own shape.
constexpr double kPhasingLike = 0.2;
constexpr int kLeastPhasingLines = 4;
// A line weaker than this share of the usual line has faded: it tells
// nothing of where phasing ends.
constexpr double kFadedLine = 0.3;
// The operator tells the chart's start within this many lines.
constexpr int kOperatorLines = 3;
// The phasing pulse covers a twentieth of the line; the operator's line start
// lies on it.
constexpr double kPulseShare = 0.05;
// A phasing line's edges are looked for this far (pixels) from the lines' own.
constexpr double kEdgeSearch = 8;
// The frequency control judges blocks of lines, each needing both black and
// white: a share of its pixels near each end of the band.
constexpr int kAfcBlockLines = 32;
constexpr double kAfcLeastShare = 0.01;
constexpr double kAfcSpreadLeast = 0.85, kAfcSpreadMost = 1.1;
constexpr int kAfcBins = 128;
// A pixel weaker than this share of the chart's usual strength leans on its
// neighbours above and below.
constexpr double kFadedShare = 0.25;
// The chart's usual strength from every this many of its pixels.
constexpr std::size_t kUsualEvery = 7;
// Where the stop tone is said to begin, the chart's last line may still run on
// this share of a line.
constexpr double kStopToneSlack = 0.15;
// Each line is sharpened where its pixels show little noise (the band's
// limit smooths every edge), and smoothed where they show much: the noise is
// the spread of the tone's place within the pixels, in the band's width.
constexpr double kQuietNoise = 0.03, kNoisyNoise = 0.15;
constexpr double kMostSharpening = 0.25, kMostSmoothing = 0.2;
// A line noisier than this is taken through the narrow baseband, and its
// pixels each the median of the nine about them; noisier than the second,
// twice. Noise comes in clicks a median takes out where a mean would spread them.
constexpr double kNoisyLine = 0.02, kVeryNoisyLine = 0.1;

// The kept turns, read where they lie.
class Pixels {
 public:
  explicit Pixels(const KeptPixels& kept) : kept_(kept) {
    for (int code = 0; code < 256; ++code)
      strengths_[static_cast<std::size_t>(code)] =
          KeptPixels::Strength(static_cast<std::uint8_t>(code));
  }
  long Size() const { return static_cast<long>(kept_.Size()); }
  double PlaceOf(std::size_t i) const { return KeptPixels::Place(kept_.Places[i]); }
  double NarrowPlaceOf(std::size_t i) const { return KeptPixels::Place(kept_.NarrowPlaces[i]); }
  double StrengthOf(std::size_t i) const { return strengths_[kept_.Strengths[i]]; }
  double PlaceAt(long i) const {
    return PlaceOf(static_cast<std::size_t>(std::clamp(i, 0L, Size() - 1)));
  }
  // The place at a fractional position, between the pixels' middles.
  double PlaceAt(double u) const {
    const double x = u - 0.5;
    const long i = static_cast<long>(std::floor(x));
    const double f = x - static_cast<double>(i);
    return (1 - f) * PlaceAt(i) + f * PlaceAt(i + 1);
  }

 private:
  const KeptPixels& kept_;
  std::array<double, 256> strengths_{};
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<long>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

struct Grid {
  double First;   // where line 0 starts
  double Period;  // pixels a line
  bool Phased = false;
};

// The sender's line starts the operator measured, fitted to a straight line
// with the strays left out.
std::optional<Grid> FitLineStarts(const std::vector<double>& starts, double nominal) {
  const double stray = kStrayPixels * nominal / PixelsALine(kIndex576);
  if (starts.size() < 3) return std::nullopt;
  std::vector<std::pair<double, double>> points;  // line number, start
  for (double start : starts)
    points.push_back({std::round((start - starts.front()) / nominal), start});
  double first = starts.front(), period = nominal;
  for (int pass = 0; pass < 4; ++pass) {
    std::vector<double> offsets;
    for (const auto& [n, x] : points) offsets.push_back(x - n * period);
    first = Median(offsets);
    std::vector<std::pair<double, double>> kept;
    for (const auto& point : points)
      if (std::fabs(point.second - first - point.first * period) <= stray * (pass + 1))
        kept.push_back(point);
    if (kept.size() < 3) return std::nullopt;
    const double span = kept.back().first - kept.front().first;
    if (span >= kLinesForPeriod) {
      double sn = 0, sx = 0, snn = 0, snx = 0;
      for (const auto& [n, x] : kept) sn += n, sx += x, snn += n * n, snx += n * x;
      const double count = static_cast<double>(kept.size());
      const double slope = (count * snx - sn * sx) / (count * snn - sn * sn);
      if (std::fabs(slope / nominal - 1) < 0.01) period = slope;
      first = (sx - period * sn) / count;
    }
  }
  return Grid{first, period, true};
}

// Rows of the pixels cut at a grid, each with its mean taken away.
class Rows {
 public:
  Rows(const Pixels& pixels, const Grid& grid, int count, int width)
      : pixels_(pixels), width_(width) {
    for (int k = 0; k < count; ++k) {
      const long start = std::lround(grid.First + k * grid.Period);
      starts_.push_back(start);
      double sum = 0;
      for (int x = 0; x < width; ++x) sum += pixels.PlaceAt(start + x);
      means_.push_back(sum / width);
    }
  }
  // Summed over the rows, each row against the one m rows later shifted by s.
  double Match(int m, int s, int stride) const {
    double sum = 0;
    for (std::size_t k = 0; k + static_cast<std::size_t>(m) < starts_.size();
         k += static_cast<std::size_t>(stride)) {
      const std::size_t j = k + static_cast<std::size_t>(m);
      for (int x = 0; x < width_; ++x)
        sum += (pixels_.PlaceAt(starts_[k] + x) - means_[k]) *
               (pixels_.PlaceAt(starts_[j] + x + s) - means_[j]);
    }
    return sum;
  }

 private:
  const Pixels& pixels_;
  int width_;
  std::vector<long> starts_;
  std::vector<double> means_;
};

// The shift between lines m apart, to a fraction of a pixel, searched around
// `around`; none when the best match lies at the search's edge.
std::optional<double> BestShift(const Rows& rows, int m, int around, int search, int stride) {
  std::vector<double> match;
  for (int s = around - search; s <= around + search; ++s)
    match.push_back(rows.Match(m, s, stride));
  const auto best = std::max_element(match.begin(), match.end());
  const long i = best - match.begin();
  if (i == 0 || i + 1 == static_cast<long>(match.size()) || *best <= 0) return std::nullopt;
  const double a = match[static_cast<std::size_t>(i - 1)], b = *best,
               c = match[static_cast<std::size_t>(i + 1)];
  const double denominator = a - 2 * b + c;
  const double fraction = denominator < 0 ? 0.5 * (a - c) / denominator : 0;
  return around - search + static_cast<double>(i) + fraction;
}

// The line period corrected by how far lines drift against each other.
bool MeasureSlant(const Pixels& pixels, Grid& grid, int rows_heard, int width) {
  if (rows_heard < 3) return false;
  bool measured = false;
  {
    const Rows rows(pixels, grid, rows_heard, width);
    const int stride = std::max(1, rows_heard / 200);
    const int search = static_cast<int>(std::lround(kWideSearch * width / PixelsALine(kIndex576)));
    if (auto shift = BestShift(rows, 1, 0, search, stride)) {
      grid.Period += *shift;
      measured = true;
    }
  }
  int last = 1;
  for (int span : kFineSpans) {
    const int m = std::min(span, rows_heard / 2);
    if (m <= last) break;
    last = m;
    const Rows rows(pixels, grid, rows_heard, width);
    const int search = static_cast<int>(std::lround(kFineSearch * width / PixelsALine(kIndex576)));
    if (auto shift = BestShift(rows, m, 0, search, std::max(1, rows_heard / 200))) {
      grid.Period += *shift / m;
      measured = true;
    }
  }
  return measured;
}

// A row's place at each of width pixels, along the grid's line k.
std::vector<double> Profile(const Pixels& pixels, const Grid& grid, int from, int to, int width) {
  std::vector<double> profile(static_cast<std::size_t>(width), 0);
  for (int k = from; k < to; ++k)
    for (int x = 0; x < width; ++x)
      profile[static_cast<std::size_t>(x)] +=
          pixels.PlaceAt(grid.First + k * grid.Period + x + 0.5);
  for (double& value : profile) value /= std::max(1, to - from);
  return profile;
}

// A line's strength: the mean of its pixels' strengths.
double LineStrength(const Pixels& pixels, const Grid& grid, int k, int width) {
  double sum = 0;
  const long from = std::lround(grid.First + k * grid.Period);
  for (long x = 0; x < width; x += 4)
    sum += pixels.StrengthOf(static_cast<std::size_t>(std::clamp(from + x, 0L, pixels.Size() - 1)));
  return sum / ((width + 3) / 4);
}

// The first of the lines after the phasing: the first two in a row unlike them,
// faded lines (too weak to tell) passed over.
int ChartStartAfterPhasing(const Pixels& pixels, const Grid& grid, int rows_heard, int width) {
  const int from = 1, to = std::min(rows_heard, 13);
  if (to - from < kLeastPhasingLines) return -1;
  std::vector<double> shape(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) {
    std::vector<double> values;
    for (int k = from; k < to; ++k)
      values.push_back(pixels.PlaceAt(grid.First + k * grid.Period + x + 0.5));
    shape[static_cast<std::size_t>(x)] = Median(values);
  }
  // The pulse is where the shape stands off its background; a phasing line
  // shows it there, and the background elsewhere.
  const double background = Median(shape);
  double top = background;
  for (double value : shape)
    if (std::fabs(value - background) > std::fabs(top - background)) top = value;
  const double half = (top + background) / 2;
  const bool above = top > background;
  const auto unlike = [&](int k) {
    double in_pulse = 0, outside = 0;
    int pulse_pixels = 0;
    for (int x = 0; x < width; ++x) {
      const double place = pixels.PlaceAt(grid.First + k * grid.Period + x + 0.5);
      const double value = shape[static_cast<std::size_t>(x)];
      if ((value > half) == above) {
        in_pulse += std::fabs(place - top);
        ++pulse_pixels;
      } else {
        outside += std::fabs(place - background);
      }
    }
    if (pulse_pixels == 0 || pulse_pixels == width) return true;
    return in_pulse / pulse_pixels > kPhasingLike ||
           outside / (width - pulse_pixels) > kPhasingLike;
  };
  std::vector<double> strengths;
  for (int k = 0; k < rows_heard; ++k) strengths.push_back(LineStrength(pixels, grid, k, width));
  const double usual = Median(strengths);
  const auto faded = [&](int k) {
    return strengths[static_cast<std::size_t>(k)] < kFadedLine * usual;
  };
  int phasing = 0;
  for (int k = 0; k + 1 < rows_heard; ++k) {
    if (faded(k)) continue;
    if (!unlike(k)) {
      ++phasing;
      continue;
    }
    int next = k + 1;
    while (next < rows_heard && faded(next)) ++next;
    if (phasing >= kLeastPhasingLines && next < rows_heard && unlike(next)) return k;
  }
  return -1;
}

// The phasing pulse as the lines show it: its levels, and where on it the
// sender's line start lies (near 0, where the operator put it): its leading
// edge, its middle or its trailing edge, whichever is nearest.
struct Pulse {
  double Background, Top, Leading, Trailing;
  double Past;  // the line start past the leading edge: 0, half the pulse, or all of it
};

// The crossing of half-way near `near` in a line of places (circular),
// rising into the pulse or falling out of it, on the pixels' middles.
std::optional<double> Crossing(const std::function<double(long)>& at, double near, bool rising,
                               long search) {
  const long middle = std::lround(near);
  std::optional<double> best;
  for (long x = middle - search; x <= middle + search; ++x) {
    const double a = at(x - 1), b = at(x);
    if (rising ? (a <= 0 && b > 0) : (a > 0 && b <= 0)) {
      const double crossing = static_cast<double>(x - 1) + a / (a - b) + 0.5;
      if (!best || std::fabs(crossing - near) < std::fabs(*best - near)) best = crossing;
    }
  }
  return best;
}

std::optional<Pulse> FindPulse(const std::vector<double>& profile) {
  const long width = static_cast<long>(profile.size());
  Pulse pulse;
  pulse.Background = Median(profile);
  std::size_t peak = 0;
  for (std::size_t x = 0; x < profile.size(); ++x)
    if (std::fabs(profile[x] - pulse.Background) > std::fabs(profile[peak] - pulse.Background))
      peak = x;
  pulse.Top = profile[peak];
  if (std::fabs(pulse.Top - pulse.Background) < 0.3) return std::nullopt;
  const double half = (pulse.Top + pulse.Background) / 2;
  const double sign = pulse.Top > pulse.Background ? 1 : -1;
  const auto at = [&](long x) {
    return sign * (profile[static_cast<std::size_t>(((x % width) + width) % width)] - half);
  };
  long x = static_cast<long>(peak), y = x;
  while (at(x - 1) > 0 && x > static_cast<long>(peak) - width / 4) --x;
  while (at(y + 1) > 0 && y < static_cast<long>(peak) + width / 4) ++y;
  pulse.Leading = static_cast<double>(x - 1) + at(x - 1) / (at(x - 1) - at(x)) + 0.5;
  pulse.Trailing = static_cast<double>(y) + at(y) / (at(y) - at(y + 1)) + 0.5;
  const double length = pulse.Trailing - pulse.Leading;
  if (length < kPulseShare * width / 3 || length > kPulseShare * width * 3) return std::nullopt;
  const auto near_zero = [width](double u) {
    return u - std::round(u / static_cast<double>(width)) * static_cast<double>(width);
  };
  std::optional<double> best;
  for (double past : {0.0, length / 2, length}) {
    const double offset = near_zero(pulse.Leading + past);
    if (!best || std::fabs(offset) < std::fabs(near_zero(pulse.Leading + *best))) best = past;
  }
  pulse.Past = *best;
  if (std::fabs(near_zero(pulse.Leading + pulse.Past)) > kPulseShare * width) return std::nullopt;
  // The leading edge taken near 0's side of the line.
  const double shift = near_zero(pulse.Leading + pulse.Past) - (pulse.Leading + pulse.Past);
  pulse.Leading += shift;
  pulse.Trailing += shift;
  return pulse;
}

// The sender's line start on each phasing line, from both the pulse's edges,
// fitted over the lines: the grid moved onto it, with its period.
bool FitPulses(const Pixels& pixels, const Pulse& pulse, int from, int to, int scan, Grid& grid) {
  const double search = kEdgeSearch * scan / PixelsALine(kIndex576);
  const double half = (pulse.Top + pulse.Background) / 2;
  const double sign = pulse.Top > pulse.Background ? 1 : -1;
  std::vector<std::pair<double, double>> points;  // line, line start on the grid's line
  for (int k = from; k < to; ++k) {
    const double start = grid.First + k * grid.Period;
    const std::function<double(long)> at = [&](long x) {
      return sign * (pixels.PlaceAt(start + static_cast<double>(x) + 0.5) - half);
    };
    const auto leading = Crossing(at, pulse.Leading, true, std::lround(search));
    const auto trailing = Crossing(at, pulse.Trailing, false, std::lround(search));
    if (!leading || !trailing) continue;
    const double length = pulse.Trailing - pulse.Leading;
    // Both edges tell where the leading one lies; their mean halves the noise.
    const double lead = (*leading + *trailing - length) / 2;
    points.push_back({static_cast<double>(k), lead + pulse.Past});
  }
  if (points.size() < static_cast<std::size_t>(kLeastPhasingLines)) return false;
  double first = 0, step = 0;
  for (int pass = 0; pass < 3; ++pass) {
    double sn = 0, sx = 0, snn = 0, snx = 0, count = 0;
    for (const auto& [n, x] : points) sn += n, sx += x, snn += n * n, snx += n * x, count += 1;
    const double determinant = count * snn - sn * sn;
    step = determinant > 0 ? (count * snx - sn * sx) / determinant : 0;
    first = (sx - step * sn) / count;
    std::vector<std::pair<double, double>> kept;
    for (const auto& point : points)
      if (std::fabs(point.second - first - step * point.first) <= search / (pass + 1.0))
        kept.push_back(point);
    if (kept.size() < static_cast<std::size_t>(kLeastPhasingLines)) break;
    points.swap(kept);
  }
  grid.First += first;
  grid.Period += step;
  return true;
}

// The offset of the band (in its width) in each block of lines: where the
// low tone's pixels gather, when the block shows both ends of the band.
std::vector<double> AfcOffsets(const std::vector<float>& places,
                               const std::vector<float>& strengths, int width, int lines,
                               double most) {
  std::vector<double> offsets(static_cast<std::size_t>(lines), 0);
  std::vector<std::pair<int, double>> found;  // block middle line, offset
  for (int from = 0; from < lines; from += kAfcBlockLines) {
    const int to = std::min(lines, from + kAfcBlockLines);
    const std::size_t a = static_cast<std::size_t>(from) * width,
                      b = static_cast<std::size_t>(to) * width;
    std::vector<double> strong(strengths.begin() + static_cast<long>(a),
                               strengths.begin() + static_cast<long>(b));
    const double usual = Median(strong);
    std::vector<double> bins(kAfcBins, 0);
    double counted = 0;
    for (std::size_t i = a; i < b; ++i) {
      if (strengths[i] < usual) continue;
      const int bin = static_cast<int>(std::floor((places[i] + 0.5) / 2 * kAfcBins));
      if (bin < 0 || bin >= kAfcBins) continue;
      bins[static_cast<std::size_t>(bin)] += 1;
      counted += 1;
    }
    if (counted == 0) continue;
    const auto mode = [&](int lo, int hi) -> std::optional<double> {
      int best = lo;
      for (int i = lo; i < hi; ++i)
        if (bins[static_cast<std::size_t>(i)] > bins[static_cast<std::size_t>(best)]) best = i;
      if (bins[static_cast<std::size_t>(best)] < kAfcLeastShare * counted) return std::nullopt;
      const double l = best > 0 ? bins[static_cast<std::size_t>(best - 1)] : 0;
      const double c = bins[static_cast<std::size_t>(best)];
      const double r = best + 1 < kAfcBins ? bins[static_cast<std::size_t>(best + 1)] : 0;
      const double d = l - 2 * c + r;
      const double fraction = d < 0 ? 0.5 * (l - r) / d : 0;
      return (best + 0.5 + fraction) * 2.0 / kAfcBins - 0.5;
    };
    // The low end's pixels lie below the band's middle, the high end's above.
    const auto low = mode(0, kAfcBins / 2), high = mode(kAfcBins / 2, kAfcBins);
    if (!low || !high) continue;
    const double spread = *high - *low;
    if (spread < kAfcSpreadLeast || spread > kAfcSpreadMost) continue;
    found.push_back({(from + to) / 2, std::clamp(*low, -most, most)});
  }
  if (found.empty()) return offsets;
  // Each line takes the median of the blocks about it.
  for (int k = 0; k < lines; ++k) {
    std::vector<double> near;
    for (const auto& [line, offset] : found)
      if (std::abs(line - k) <= 2 * kAfcBlockLines + kAfcBlockLines / 2) near.push_back(offset);
    if (near.empty()) {
      const auto nearest =
          std::min_element(found.begin(), found.end(), [k](const auto& x, const auto& y) {
            return std::abs(x.first - k) < std::abs(y.first - k);
          });
      near.push_back(nearest->second);
    }
    offsets[static_cast<std::size_t>(k)] = Median(near);
  }
  return offsets;
}

}  // namespace

FullPicture AssembleFullChart(const HeardChart& heard) {
  FullPicture picture;
  picture.Index = heard.Index;
  const int width = PixelsALine(heard.Index);
  picture.Width = width;
  const double nominal = heard.NominalLine;
  const int scan = static_cast<int>(nominal);
  const Pixels pixels(heard.Pixels);
  if (pixels.Size() < scan) return picture;

  // The grid of the sender's lines: from the operator's line starts on the
  // phasing, else from where the chart began at the nominal period.
  Grid grid{heard.ChartBegan ? *heard.ChartBegan : heard.ToneEnd ? *heard.ToneEnd : 0, nominal};
  if (heard.ToneEnd) {
    if (auto fitted = FitLineStarts(heard.LineStarts, nominal)) {
      grid = *fitted;
      // Line 0 is the first after the start tone.
      const double back = std::ceil((*heard.ToneEnd - nominal / 4 - grid.First) / grid.Period);
      grid.First += back * grid.Period;
    } else {
      // The operator measured too few line starts (a noisy band): the first
      // phasing line begins where the start tone ended, and the pulses say the rest.
      grid = Grid{*heard.ToneEnd, nominal, true};
    }
  }
  grid.First = std::max(grid.First, 0.0);
  // The stop tone is heard from the first of its windows, which may begin a
  // little before the tone does.
  const double end = heard.Stopped ? std::min(*heard.Stopped + kStopToneSlack * nominal,
                                              static_cast<double>(pixels.Size()))
                                   : static_cast<double>(pixels.Size());
  const auto rows_to = [&](double e) {
    return std::max(0, static_cast<int>(std::floor((e - grid.First) / grid.Period)));
  };
  int rows_heard = rows_to(end);

  // The chart's first line after the phasing, and its left edge and period
  // from the phasing pulses; without them, the period from the chart's rows.
  int first_row = 0;
  if (grid.Phased) {
    int phasing_end = ChartStartAfterPhasing(pixels, grid, rows_heard, scan);
    // The operator heard phasing through the fades and said where the chart
    // begins: lines read as unlike the phasing far from there were torn by
    // the channel, not the chart's.
    if (heard.ChartBegan && *heard.ChartBegan > grid.First) {
      const int told =
          static_cast<int>(std::lround((*heard.ChartBegan - grid.First) / grid.Period));
      if (phasing_end < 0 || std::abs(phasing_end - told) > kOperatorLines) phasing_end = told;
    }
    if (phasing_end > 1) {
      if (auto pulse = FindPulse(Profile(pixels, grid, 1, phasing_end, scan))) {
        picture.Phased = FitPulses(pixels, *pulse, 1, phasing_end, scan, grid);
        picture.SlantMeasured = picture.Phased && phasing_end > kLinesForPeriod;
      }
      first_row = std::max(phasing_end, 0);
    }
  }
  if (!picture.SlantMeasured) {
    Grid chart = grid;
    chart.First += first_row * grid.Period;
    picture.SlantMeasured = MeasureSlant(pixels, chart, rows_heard - first_row, scan);
    grid.Period = chart.Period;
    grid.First = chart.First - first_row * chart.Period;
  }
  rows_heard = rows_to(end);
  const int lines = std::clamp(rows_heard - first_row, 0, static_cast<int>(FullChart::kMostLines));
  first_row = rows_heard - lines;
  picture.Lines = lines;
  picture.SlantPpm = (grid.Period / nominal - 1) * 1e6;
  picture.SlantPixelsALine = (grid.Period - nominal) * width / nominal;
  picture.LineNanos = grid.Period * heard.NanosAPixel;
  picture.Began = heard.FirstPixelAt +
                  static_cast<pc::Nanos>(
                      std::llround((grid.First + first_row * grid.Period) * heard.NanosAPixel));
  if (lines == 0) return picture;

  // Each pixel of the picture from the kept pixels it covers, by their
  // strength: through the wide baseband and the narrow one; the spread of the
  // wide one's places within the pixels is the line's noise.
  const std::size_t size = static_cast<std::size_t>(lines) * width;
  std::vector<float> places(size), narrow(size), strengths(size);
  std::vector<double> noise(static_cast<std::size_t>(lines)),
      spreads(static_cast<std::size_t>(width));
  const double step = grid.Period / width;
  for (int k = 0; k < lines; ++k) {
    const double line_start = grid.First + (first_row + k) * grid.Period;
    for (int x = 0; x < width; ++x) {
      const double from = line_start + x * step, to = from + step;
      double sum = 0, narrow_sum = 0, squares = 0, weight = 0;
      for (long i = static_cast<long>(std::floor(from)); static_cast<double>(i) < to; ++i) {
        const double share =
            std::min(to, static_cast<double>(i + 1)) - std::max(from, static_cast<double>(i));
        if (share <= 0 || i < 0 || i >= pixels.Size()) continue;
        const std::size_t n = static_cast<std::size_t>(i);
        const double s = share * pixels.StrengthOf(n);
        const double place = pixels.PlaceOf(n);
        sum += s * place;
        narrow_sum += s * pixels.NarrowPlaceOf(n);
        squares += s * place * place;
        weight += s;
      }
      const std::size_t at = static_cast<std::size_t>(k) * width + x;
      places[at] = static_cast<float>(weight > 0 ? sum / weight : 0.5);
      narrow[at] = static_cast<float>(weight > 0 ? narrow_sum / weight : 0.5);
      strengths[at] = static_cast<float>(weight / step);
      spreads[static_cast<std::size_t>(x)] =
          weight > 0 ? std::sqrt(std::max(0.0, squares / weight - places[at] * places[at])) : 1;
    }
    noise[static_cast<std::size_t>(k)] = Median(spreads);
    // A noisy line is taken through the narrow baseband.
    if (noise[static_cast<std::size_t>(k)] >= kNoisyLine)
      std::copy_n(narrow.begin() + static_cast<long>(static_cast<std::size_t>(k) * width), width,
                  places.begin() + static_cast<long>(static_cast<std::size_t>(k) * width));
  }
  narrow.clear();
  narrow.shrink_to_fit();

  // The frequency control: the band's offset, line by line.
  const double span = heard.Settings.HighHz - heard.Settings.LowHz;
  if (heard.Settings.Afc) {
    const std::vector<double> offsets =
        AfcOffsets(places, strengths, width, lines, heard.Settings.AfcMostHz / span);
    for (int k = 0; k < lines; ++k)
      for (int x = 0; x < width; ++x)
        places[static_cast<std::size_t>(k) * width + x] -= offsets[static_cast<std::size_t>(k)];
    picture.AfcHz = offsets.back() * span;
  }

  // A faded pixel leans on the lines above and below, by their strength.
  std::vector<double> sampled;
  for (std::size_t i = 0; i < size; i += kUsualEvery) sampled.push_back(strengths[i]);
  const double usual = Median(sampled);
  std::vector<float> leaned(places);
  for (int k = 0; k < lines; ++k)
    for (int x = 0; x < width; ++x) {
      const std::size_t at = static_cast<std::size_t>(k) * width + x;
      const double lean = std::clamp(1 - strengths[at] / (kFadedShare * usual), 0.0, 1.0);
      if (lean <= 0) continue;
      double sum = strengths[at] * places[at], weight = strengths[at];
      for (int dk : {-1, 1}) {
        if (k + dk < 0 || k + dk >= lines) continue;
        const std::size_t n = at + static_cast<std::size_t>(dk * width);
        sum += lean * strengths[n] * places[n];
        weight += lean * strengths[n];
      }
      if (weight > 0) leaned[at] = sum / weight;
    }

  for (double threshold : {kNoisyLine, kVeryNoisyLine}) {
    std::vector<float> median(leaned);
    for (int k = 1; k + 1 < lines; ++k) {
      if (noise[static_cast<std::size_t>(k)] < threshold) continue;
      for (int x = 1; x + 1 < width; ++x) {
        float v[9];
        int n = 0;
        for (int dk = -1; dk <= 1; ++dk)
          for (int dx = -1; dx <= 1; ++dx)
            v[n++] = leaned[static_cast<std::size_t>(k + dk) * width + x + dx];
        std::nth_element(v, v + 4, v + 9);
        median[static_cast<std::size_t>(k) * width + x] = v[4];
      }
    }
    leaned.swap(median);
  }
  // Sharpened or smoothed along the line by its noise.
  for (int k = 0; k < lines; ++k) {
    const double quiet = std::clamp(
        (kNoisyNoise - noise[static_cast<std::size_t>(k)]) / (kNoisyNoise - kQuietNoise), 0.0, 1.0);
    // The band's limit blurs a fixed time: a pixel twice as long needs half the sharpening.
    const double a =
        quiet * kMostSharpening * width / PixelsALine(kIndex576) - (1 - quiet) * kMostSmoothing;
    const std::size_t row = static_cast<std::size_t>(k) * width;
    double before = leaned[row];
    for (int x = 1; x + 1 < width; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x);
      const double here = leaned[at];
      leaned[at] = here + a * (2 * here - before - leaned[at + 1]);
      before = here;
    }
  }

  // The receiver's grey scale: level L of 16 at L/16 of the band, 17 L in 8 bits.
  picture.Levels.resize(size);
  for (std::size_t i = 0; i < size; ++i)
    picture.Levels[i] =
        static_cast<std::uint8_t>(std::clamp(std::lround(leaned[i] * 16 * 17), 0L, 255L));
  return picture;
}

}  // namespace host
