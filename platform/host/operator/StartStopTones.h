// The start and stop tones of a broadcast, in either of the forms senders use:
// the picture tone alternating between black and white at 300 Hz (start,
// index of cooperation 576), 675 Hz (start, 288) or 450 Hz (stop), or a plain
// sine tone at the same rate (fldigi sends these). Each window of 50 ms of
// what the card hears is judged on its own. It holds an alternation when the
// alternation at that rate carries most of the swing of the tone's place in
// the band, about the band's middle, or, where a fade has shrunk the swing,
// when a weaker swing keeps the phase it had in the window before; it holds a
// plain tone when the tone carries most of the samples' power, or, where the
// card's fax-band filter has taken most of it away, when the tone stands well
// above the frequencies beside it and keeps a steady phase from window to
// window. A tone is heard
// once windows have held it for 3 s with no more than short lapses, and it
// has ended when none holds it for a while.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

namespace host {

inline constexpr std::array<int, 3> kStartStopHz = {300, 675, 450};
inline constexpr int kStopHz = 450;
// Beside the tones, between and around them, for the level a plain tone stands out of.
inline constexpr std::array<int, 4> kBesideHz = {225, 375, 560, 790};

class StartStopTones {
 public:
  static constexpr double kWindowSeconds = 0.05;
  // A tone 3 s long fills this much of whole windows wherever it starts.
  static constexpr double kHeldSeconds = 3 - kWindowSeconds;
  // A lapse this long ends a tone once the band shows a steady tone of the
  // picture (the phasing lines or the chart have begun); shorter ones (a burst
  // of noise) are bridged. With nothing steady in the band (a fade: noise, or
  // the tone torn by the paths) a lapse up to kFadeSeconds is bridged.
  static constexpr double kLapseSeconds = 0.3;
  static constexpr double kFadeSeconds = 1.2;
  // Of the windows since the tone began, this share must hold it.
  static constexpr double kHoldingShare = 0.5;
  // Windows on end of another tone that end a tone.
  static constexpr int kOtherWindows = 3;
  // A steady stretch in the band: this many samples, nearly all on one side of
  // its middle (the 300 Hz alternation swings every 17 samples at 10 kHz).
  static constexpr int kSteadySamples = 48;

  struct Event {
    enum Kind { kHeld, kEnded } What;
    int Hz;
    bool Plain;                 // a plain sine tone, not the alternation
    std::uint64_t Began, Last;  // sample indices: the tone's first window, and its last
  };

  explicit StartStopTones(double sample_rate);

  // One sample of the card (silence at 128) and its place in the band (NaN
  // for none), at its index in the input.
  std::optional<Event> Take(std::uint64_t index, std::uint8_t sample, float place);

  // The tone being heard now, if any has been held.
  std::optional<int> Heard() const;

 private:
  static constexpr std::size_t kTones = kStartStopHz.size();
  static constexpr std::size_t kBeside = kBesideHz.size();
  struct Window {
    int Samples = 0;
    double Sum = 0, Squares = 0;        // of the places
    double RawSum = 0, RawSquares = 0;  // of the samples
    std::array<std::complex<double>, kTones> Spectrum{}, Raw{}, Ones{};
    std::array<std::complex<double>, kBeside> Beside{};  // of the samples
  };
  struct Run {
    int Hz = 0;
    bool Plain = false;
    std::uint64_t Began = 0, LastHit = 0;
    int Windows = 0, Hits = 0;
    bool Held = false;
    int Others = 0;  // windows on end that held another tone
  };
  struct Judgement {
    int Hz;
    bool Plain;
    int Windows;  // that held the tone, this one the last
  };

  std::optional<Judgement> Judge(const Window& window);
  std::optional<Judgement> JudgeAlternation(const Window& window);
  std::optional<Judgement> JudgePlain(const Window& window);
  std::optional<Event> EndWindow(std::uint64_t end);

  // The turn of a tone at sample n, by (Hz * n) mod rate, for a whole-number
  // rate: the very values the sum would compute, without a sine a sample.
  // Sample by sample each remainder steps on by Hz.
  void TurnsAt(std::uint64_t index);
  std::complex<double> Turn(int hz, std::uint64_t index) const;

  double rate_;
  // One turn for each (Hz * n) mod rate; none when the rate is not a whole
  // number, or too high for a table.
  std::vector<std::complex<double>> turns_;
  static constexpr std::size_t kFrequencies = kTones + kBeside;
  std::array<std::uint64_t, kFrequencies> remainders_{};
  std::array<std::complex<double>, kFrequencies> turn_{};
  std::uint64_t next_turn_index_ = 0;
  bool turns_known_ = false;
  std::uint64_t window_samples_;
  std::uint64_t window_start_ = 0;
  bool window_open_ = false;
  Window window_;
  // Each tone's phase in the last windows and the step between them, for the
  // steadiness of a plain tone; cleared by a window too thin to tell.
  std::array<std::optional<double>, kTones> last_phase_{}, last_step_{};
  std::array<int, kTones> standing_{};  // windows on end each tone stood out in
  // Each tone's amplitude in the window before and the one before that.
  std::array<std::array<double, 2>, kTones> earlier_amplitudes_{};
  // The swing of the alternation in the last window, where one showed.
  std::array<std::optional<std::complex<double>>, kTones> last_swing_{};
  void ForgetPhases();
  std::optional<Run> run_;
  // The last kSteadySamples places, by their side of the band's middle
  // (+1, -1, 0 outside the band), and how many lie on each side; whether a
  // steady stretch has shown since the run's last hit.
  void Steadiness(float place);
  std::vector<signed char> sides_;
  std::size_t next_side_ = 0;
  int upper_ = 0, lower_ = 0;
  bool steady_since_hit_ = false;
};

}  // namespace host
