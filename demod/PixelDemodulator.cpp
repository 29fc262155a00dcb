// One captured block becomes one line of 621 grey levels. Each pixel times two
// successive half-cycles of the tone between three interpolated crossings of
// the middle value and maps their mean frequency onto the grey scale.
#include <cmath>
#include <cstdint>

#include "common/CaptureBuffers.h"
#include "common/ReceiverConfig.h"
#include "demod/Demod.h"
#include "platform/graphics/Graphics.h"
#include "platform/pc/Pc.h"

namespace {

constexpr std::int16_t SearchWindow = 4;
// An interval of I units of 1/255 sample is half a period at 10000 samples a
// second, so the tone is 10000 x 255 / (2 x I) Hz.
constexpr double FrequencyFactor = 1275000.0;
constexpr std::uint16_t UnitsPerSample = 255;

}  // namespace

void DemodulateLine(ReceiveState& State) {
  const std::uint8_t* Samples = FarBytes(DemodBuffer);

  for (std::int16_t SamplePosition = SamplesPerPixel; SamplePosition <= BlockSamples;
       SamplePosition += SamplesPerPixel) {
    // 1. Start the pixel.
    double FrequencySum = 0;
    std::int32_t SampleIndex = SamplePosition - 1;
    std::uint16_t HalfCycle = 1;
    bool NoCrossing = false;
    bool SecondMissing = false;
    std::uint8_t Fraction = 0;

    // 2. Measure the half-cycles. Each one ends on the crossing that starts the next.
    do {
      std::int16_t SearchLimit = static_cast<std::int16_t>(SampleIndex + SearchWindow);
      bool Found;
      do {
        ++SampleIndex;
        Found = CrossingTest(Samples[SampleIndex - 1], Samples[SampleIndex], Fraction);
      } while (!Found && SampleIndex <= SearchLimit);

      if (!Found) {
        NoCrossing = true;
      } else {
        std::uint16_t Interval = Fraction;
        SearchLimit += SearchWindow;
        do {
          Interval += UnitsPerSample;
          ++SampleIndex;
          Found = CrossingTest(Samples[SampleIndex - 1], Samples[SampleIndex], Fraction);
        } while (!Found && SampleIndex <= SearchLimit);

        if (Found) {
          Interval -= Fraction;
          FrequencySum += FrequencyFactor / Interval;
        } else {
          NoCrossing = true;
          SecondMissing = true;
        }
      }

      // Step back so the next half-cycle starts on the pair that held this crossing.
      --SampleIndex;
      ++HalfCycle;
    } while (!NoCrossing && HalfCycle <= HalfCyclesPerPixel);

    // 3. Choose the value: the measurement, else the previous pixel, else the pixel above.
    double Value;
    if (!NoCrossing && SampleIndex < BlockSamples) {
      Value = std::round((FrequencySum / HalfCyclesPerPixel - Config.LowFrequency) * 16 /
                         State.FrequencySpan);
    } else if (SecondMissing) {
      Value = State.PreviousLevel;
    } else {
      Value = ReadPixel(State.Column, State.Row - 1);
    }

    // 4. Clamp.
    if (Value > 15) Value = 15;
    if (Value < 0) Value = 0;
    State.PreviousLevel = Value;

    // 5. Store, and draw the second line of a pair combined with the first.
    if (State.LinePhase == 0) {
      State.LineA[State.Column] = static_cast<std::uint8_t>(Value);
    } else {
      State.LineB[State.Column] = static_cast<std::uint8_t>(Value);
      PlotPixel(State.Column, State.Row,
                PairTable[State.LineB[State.Column] * 16 + State.LineA[State.Column]]);
    }
    ++State.Column;

    // 6. A shift typed with a digit key lasts for one line wait only.
    State.TicksPerLine = NormalTicksPerLine;
  }
}
