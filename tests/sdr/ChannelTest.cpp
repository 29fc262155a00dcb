// A channel on tones placed in the I/Q stream: where they land in the audio,
// at what level, and what of the neighbours and the other sideband is left.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "platform/host/sdr/Channel.h"

namespace {

using host::Channel;

constexpr double kIqRate = 48000;

// A tone at hz in the stream, amplitude a.
std::vector<std::complex<float>> Tone(double hz, double a, std::size_t count) {
  std::vector<std::complex<float>> iq(count);
  for (std::size_t n = 0; n < count; ++n)
    iq[n] = std::polar(static_cast<float>(a),
                       static_cast<float>(2 * std::numbers::pi * hz * static_cast<double>(n) /
                                          kIqRate));
  return iq;
}

// The amplitude of the audio at hz, over its second half (the filters settled).
double AmplitudeAt(const std::vector<float>& audio, double hz) {
  std::complex<double> sum = 0;
  const std::size_t from = audio.size() / 2;
  for (std::size_t n = from; n < audio.size(); ++n)
    sum += static_cast<double>(audio[n]) *
           std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(n) / Channel::kAudioRate);
  return 2 * std::abs(sum) / static_cast<double>(audio.size() - from);
}

struct Placed {
  const char* What;
  double StreamHz;  // where the tone is, against the stream's 0 Hz
  double AudioHz;   // where it must land
  double Gain;      // its amplitude there, against a tone on tune's
  double Within = 0.02;
};

TEST(ChannelTest, CutsItsFrequencyOutAsUpperSidebandAudio) {
  constexpr double kOffset = -10000;  // the tones' centre in the stream
  // Each beside a tone on tune, 100 Hz above the centre: what the channel's
  // gain does to both, it does alike.
  constexpr double kReferenceHz = 2000;
  const Placed cases[] = {
      {"the low tone", kOffset - 400, 1500, 1},
      {"the high tone", kOffset + 400, 2300, 1},
      {"a sender 1 kHz high, near the passband's edge", kOffset + 1400, 3300, 0.9, 0.1},
      {"the lower sideband's image of the low tone", kOffset - 3400, 1500, 0},
      {"a tone 800 Hz below the passband", kOffset - 2300, 400, 0},
      {"a neighbour 20 kHz up", kOffset + 20000, 1900, 0},
      {"a neighbour 5 kHz down", kOffset - 5000, 1900, 0},
  };
  for (const Placed& placed : cases) {
    Channel channel(kIqRate, kOffset, {});
    std::vector<float> audio;
    auto iq = Tone(placed.StreamHz, 0.25, 48000);
    const auto reference = Tone(kOffset + kReferenceHz - Channel::kToneCentreHz, 0.25, 48000);
    for (std::size_t n = 0; n < iq.size(); ++n) iq[n] += reference[n];
    // Fed in uneven blocks: the audio does not depend on how they are cut.
    for (std::size_t at = 0, block = 1000; at < iq.size(); at += block, block = block * 7 % 4093 + 1)
      channel.Feed(iq.data() + at, std::min(block, iq.size() - at), audio);
    EXPECT_NEAR(static_cast<double>(audio.size()), Channel::kAudioRate, 4) << placed.What;
    const double on_tune = AmplitudeAt(audio, kReferenceHz);
    EXPECT_GT(on_tune, 0.5 * Channel::kAudioLevel) << placed.What;
    EXPECT_NEAR(AmplitudeAt(audio, placed.AudioHz) / on_tune, placed.Gain, placed.Within)
        << placed.What;
  }
}

TEST(ChannelTest, SaysItsLevelAndHowFarOffTuneItsTonesSit) {
  // Tones from 1500 to 2300 Hz a quarter second each, as a chart's black and
  // white, 1 kHz above where the channel expects them.
  constexpr double kOffset = 5000, kOff = 1000;
  Channel channel(kIqRate, kOffset, {});
  std::vector<std::complex<float>> iq;
  for (int span = 0; span < 24; ++span) {
    const auto tone = Tone(kOffset + kOff + (span % 2 ? 400 : -400), 0.1, 12000);
    iq.insert(iq.end(), tone.begin(), tone.end());
  }
  std::vector<float> audio;
  channel.Feed(iq.data(), iq.size(), audio);
  const host::ChannelReadout readout = channel.Readout();
  EXPECT_NEAR(readout.LevelDbfs, 20 * std::log10(0.1), 0.5);
  ASSERT_TRUE(readout.TonesKnown);
  EXPECT_NEAR(readout.OffsetHz, kOff, 30);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// liquid-dsp's filter design leaks a search object of its own each time.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libliquid.so\n";
}
#endif
