// What the station's eye costs: the CPU time a second of audio takes to
// demodulate (as the card's input hands it over, a block at a time), to make
// the full chart of it at the grab, and to encode that chart's PNG; and the
// memory kept a second. The broadcast is the sample chart at 1809 pixels a
// line, with its start tone and 60 phasing lines, and noise 20 dB down.
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "tests/fullchart/Broadcast.h"
#include "tools/grabpng/png_writer.h"

namespace {

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fullchart_test;
  const int lines = argc > 1 ? std::atoi(argv[1]) : 480;
  if (lines < 1 || lines > 3000) {
    std::fprintf(stderr, "usage: bench_fullchart [chart lines, 1 to 3000]\n");
    return 1;
  }
  const faxgen::LevelPicture picture = ChartPicture(1809, lines);
  faxgen::SignalOptions options;
  options.sample_rate = kRate;
  options.repeat = 1;
  options.start_tone = true;
  options.phasing_lines = 60;
  options.stop_tone = true;
  options.snr_db = 20;
  faxgen::FaxSignal signal(picture, options);
  Sent sent;
  sent.Samples = faxgen::RenderAll(signal);
  sent.ToneEnd = faxgen::kToneSeconds * kRate;
  for (int k = 0; k < 60; ++k) sent.LineStarts.push_back(sent.ToneEnd + k * sent.Line);
  sent.ChartStart = sent.ToneEnd + 60 * sent.Line;
  const double seconds = static_cast<double>(sent.Samples.size()) / kRate;

  host::FullChartSettings settings;
  settings.SampleRate = kRate;
  host::FullChart chart(settings);
  const double start = CpuSeconds();
  Receive(chart, sent, 4972 * kRate / 10000, 0);
  const double fed = CpuSeconds();
  const std::optional<host::FullPicture> full = chart.Chart();
  const double made = CpuSeconds();
  std::vector<std::uint8_t> png;
  std::string error;
  if (!full || !grabpng::EncodeGreyPng(host::PositiveGrey(*full, true), full->Width, png, error)) {
    std::fprintf(stderr, "bench_fullchart: no chart: %s\n", error.c_str());
    return 1;
  }
  const double encoded = CpuSeconds();
  const Score score = Compare(*full, picture);

  const auto per_second = [seconds](double cpu) { return cpu / seconds * 1e3; };
  std::printf("audio: %.1f s at %d samples a second, chart %d x %d lines\n", seconds, kRate,
              full->Width, full->Lines);
  std::printf("demodulation: %.3f ms of CPU a second of audio\n", per_second(fed - start));
  std::printf("full chart:   %.3f ms of CPU a second of audio\n", per_second(made - fed));
  std::printf("PNG:          %.3f ms of CPU a second of audio (%zu bytes)\n",
              per_second(encoded - made), png.size());
  std::printf("together:     %.3f ms of CPU a second of audio\n", per_second(encoded - start));
  std::printf("kept:         %.1f kB a second of audio\n",
              static_cast<double>(chart.BytesKept()) / seconds / 1e3);
  std::printf("picture:      %.4f exact, %.4f within one level (20 dB SNR)\n", score.Exact,
              score.WithinOne);
  return 0;
}
