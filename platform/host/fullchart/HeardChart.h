// What the station's demodulator has heard of a chart, taken whole on the
// thread that feeds it so that the picture can be made on another: the tone
// pixels from a little before the chart on, and the operator's events, all on
// the pixels' own scale (one unit a pixel at index 576, the first one kept at 0).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host/fullchart/FullChart.h"

namespace host {

// A pixel's tone as kept: its place in the band (0 the low tone, 1 the high)
// in 16 bits, its strength in half decibels.
struct KeptPixels {
  std::vector<std::uint16_t> Places;
  std::vector<std::uint16_t> NarrowPlaces;  // the same through the narrow baseband
  std::vector<std::uint8_t> Strengths;

  static std::uint16_t PlaceCode(double place);
  static double Place(std::uint16_t code) { return code / 32768.0 - 0.5; }
  static std::uint8_t StrengthCode(double strength);
  static double Strength(std::uint8_t code);
  std::size_t Size() const { return Places.size(); }
};

struct HeardChart {
  FullChartSettings Settings;
  int Index = kIndex576;
  double NominalLine = 0;  // pixels of the kept scale a nominal line: PixelsALine(576)
  double NanosAPixel = 0;
  pc::Nanos FirstPixelAt = 0;  // machine time of pixel 0's start
  KeptPixels Pixels;
  // On the pixels' scale:
  std::optional<double> ToneEnd;     // where the start tone ended: the phasing lines begin
  std::vector<double> LineStarts;    // the operator's, measured on phasing lines
  std::optional<double> ChartBegan;  // the operator's word (or the screen's clearing)
  std::optional<double> Stopped;     // where the stop tone began
};

FullPicture AssembleFullChart(const HeardChart& heard);

}  // namespace host
