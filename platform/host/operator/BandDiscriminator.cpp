#include "platform/host/operator/BandDiscriminator.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace host {

namespace {

// Wide enough for the band's swing and the fastest alternation (675 Hz) on top
// of it, narrow enough to keep the image at twice the middle out.
constexpr double kAlternationRoomHz = 700;

LowPassFilter DesignLowPass(double sample_rate, const FaxBand& band) {
  const double corner = (band.Upper - band.Lower) / 2 + kAlternationRoomHz;
  if (auto filter = ButterworthLowPass(sample_rate, corner)) return *filter;
  return *ButterworthLowPass(sample_rate, sample_rate / 4);
}

// The filter's delay at low frequencies: the centre of its impulse response.
double CentreOfImpulse(LowPassFilter filter) {
  double sum = 0, moment = 0;
  for (int n = 0; n < 400; ++n) {
    const double h = filter.Filter(n == 0 ? 1.0 : 0.0);
    sum += h;
    moment += n * h;
  }
  return moment / sum;
}

}  // namespace

BandDiscriminator::BandDiscriminator(double sample_rate, FaxBand band)
    : cycles_to_place_(sample_rate / (2 * std::numbers::pi) / ((band.Upper - band.Lower) / 2)),
      step_(std::polar(1.0, -2 * std::numbers::pi * (band.Lower + band.Upper) / 2 / sample_rate)),
      in_phase_(DesignLowPass(sample_rate, band)),
      quadrature_(in_phase_) {
  // The phase step between two samples stands for the tone half-way between them.
  delay_ = CentreOfImpulse(in_phase_) + 0.5;
}

float BandDiscriminator::Take(std::uint8_t sample) {
  const double x = (static_cast<int>(sample) - 128) / 128.0;
  const std::complex<double> mixed = x * oscillator_;
  oscillator_ *= step_;
  if (--until_normalised_ <= 0) {
    oscillator_ /= std::abs(oscillator_);
    until_normalised_ = 1000;
  }
  const std::complex<double> baseband(in_phase_.Filter(mixed.real()),
                                      quadrature_.Filter(mixed.imag()));
  const std::complex<double> turn = baseband * std::conj(previous_);
  previous_ = baseband;
  if (settling_ > 0) {
    --settling_;
    return std::numeric_limits<float>::quiet_NaN();
  }
  return static_cast<float>(std::arg(turn) * cycles_to_place_);
}

}  // namespace host
