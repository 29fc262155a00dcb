// The fax tone for a picture: optional start tone and phasing lines, one line per picture row
// (or several), optional stop tone, optional white noise. One oscillator with continuous phase.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/faxgen/levels.h"
#include "tools/faxgen/picture.h"

namespace faxgen {

// The start and stop tones are the picture tone alternating between the two bounds (black and
// white) at these rates, as the stations send them: 300 Hz for the index of cooperation 576 (the
// usual one), 675 Hz for 288; 450 Hz to stop. Some senders (fldigi among them) send a plain sine
// tone at the same rate instead.
inline constexpr int kStartToneHz = 300;
inline constexpr int kStartTone288Hz = 675;
inline constexpr int kStopToneHz = 450;
inline constexpr int kToneSeconds = 5;
// A phasing line is white with a black pulse over a twentieth of the line.
inline constexpr int kPhasingPulseDivisor = 20;

// Where the line start lies on the phasing pulse: at its leading edge (the pulse opens the line),
// at its centre (half the pulse ends one line, half opens the next), or at its trailing edge (the
// pulse closes the line).
enum class PulseAt { kLeading, kCentre, kTrailing };
// Peak of the clean tone; with noise the tone is lowered so that the sum stays below kNoisyPeak
// up to four standard deviations of the noise.
inline constexpr double kCleanPeak = 0.8;
inline constexpr double kNoisyPeak = 0.9;
inline constexpr std::int64_t kPpmScale = 1'000'000;
inline constexpr int kMaxLinePpm = 10'000;

struct SignalOptions {
  int lines_per_minute = 120;
  int repeat = 2;  // lines sent per picture row
  int lower_hz = 1500;
  int upper_hz = 2300;
  // The stations' polarity: black at the lower tone, white at the upper. By
  // default level 0 (white) is at the lower tone, the receiver's own scale.
  bool broadcast = false;
  int sample_rate = 11025;
  bool start_tone = false;
  int start_tone_hz = kStartToneHz;
  bool plain_tones = false;  // start and stop tones as plain sine tones at their rates
  int phasing_lines = 0;
  PulseAt pulse_at = PulseAt::kLeading;
  bool stop_tone = false;
  std::optional<double> snr_db;  // signal power over noise power in the whole band
  // Peak of the tone in dB of full scale; above 0 the recording clips. Unset: a clean tone
  // peaks at kCleanPeak, a noisy one lower so that the noise rarely clips.
  std::optional<double> level_dbfs;
  // Lines last 60 / lpm x (1 + ppm / 1e6) s: a sender whose line clock is off.
  int line_ppm = 0;
  std::uint64_t seed = 1;
};

class FaxSignal {
 public:
  FaxSignal(LevelPicture picture, const SignalOptions& options);

  std::int64_t total_samples() const { return total_samples_; }
  // Lines on the line clock: phasing lines and picture lines.
  std::int64_t lines() const { return lines_; }
  double amplitude() const { return amplitude_; }
  double noise_sigma() const { return noise_sigma_; }
  std::int64_t clipped_samples() const { return clipped_; }

  // Writes the next samples (-1..1) into out; returns how many, 0 once the recording is done.
  std::size_t Render(std::span<float> out);

  // Frequency of the tone at sample n.
  double FrequencyAt(std::int64_t n) const;

 private:
  // The lower bound for the first half of each period of the alternation, the upper for the
  // second; n counts from the tone's start. With plain tones, the tone itself.
  double Alternation(std::int64_t n, int hz) const;
  // Whether a phasing line's pulse covers this much of the line (within over period).
  bool InPulse(std::int64_t within, std::int64_t period) const;
  double NextGaussian();

  LevelPicture picture_;
  SignalOptions options_;
  std::array<double, kLevelCount> level_hz_{};
  std::int64_t start_samples_ = 0;
  std::int64_t lines_ = 0;
  std::int64_t line_samples_ = 0;  // all lines together
  std::int64_t line_period_ = 0;   // one line, in steps of the line clock below
  std::int64_t total_samples_ = 0;
  double amplitude_ = kCleanPeak;
  double noise_sigma_ = 0.0;

  std::int64_t next_ = 0;
  double phase_ = 0.0;  // in cycles, 0..1
  std::uint64_t random_state_ = 0;
  std::optional<double> spare_gaussian_;
  std::int64_t clipped_ = 0;
};

// The whole recording at once, for checks.
std::vector<float> RenderAll(FaxSignal& signal);

}  // namespace faxgen
