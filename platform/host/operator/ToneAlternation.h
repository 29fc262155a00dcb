// The start and stop tones of a broadcast: the picture tone alternating
// between black and white at 300 Hz (start, index of cooperation 576), 675 Hz
// (start, 288) or 450 Hz (stop). Each window of 50 ms of what the card hears is
// judged on its own: it holds a tone when the alternation at that rate carries
// most of the swing of the tone's place in the band, about the band's middle.
// A tone is heard once windows have held it for 3 s with no more than short
// lapses, and it has ended when none holds it for a while.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

namespace host {

inline constexpr std::array<int, 3> kAlternationHz = {300, 675, 450};
inline constexpr int kStopAlternationHz = 450;

class ToneAlternation {
 public:
  static constexpr double kWindowSeconds = 0.05;
  static constexpr double kHeldSeconds = 3;
  // A lapse this long ends a tone; shorter ones (a burst of noise) are bridged.
  static constexpr double kLapseSeconds = 0.3;
  // Of the windows since the tone began, this share must hold it.
  static constexpr double kHoldingShare = 0.8;

  struct Event {
    enum Kind { kHeld, kEnded } What;
    int Hz;
    std::uint64_t Began, Last;  // sample indices: the tone's first window, and its last
  };

  explicit ToneAlternation(double sample_rate);

  // One sample's place in the band (NaN for none), at its index in the input.
  std::optional<Event> Take(std::uint64_t index, float place);

  // The tone being heard now, if any has been held.
  std::optional<int> Heard() const;

 private:
  struct Window {
    int Samples = 0;
    double Sum = 0, Squares = 0;
    std::array<std::complex<double>, kAlternationHz.size()> Spectrum{}, Ones{};
  };
  struct Run {
    int Hz = 0;
    std::uint64_t Began = 0, LastHit = 0;
    int Windows = 0, Hits = 0;
    bool Held = false;
  };

  std::optional<int> Judge(const Window& window) const;
  std::optional<Event> EndWindow(std::uint64_t end);

  // The turn of a tone at sample n, by (Hz * n) mod rate, for a whole-number
  // rate: the very values the sum would compute, without a sine a sample.
  std::complex<double> Turn(int hz, std::uint64_t index) const;

  double rate_;
  // One turn for each (Hz * n) mod rate; none when the rate is not a whole
  // number, or too high for a table.
  std::vector<std::complex<double>> turns_;
  std::uint64_t window_samples_;
  std::uint64_t window_start_ = 0;
  bool window_open_ = false;
  Window window_;
  std::optional<Run> run_;
};

}  // namespace host
