// What the SDR's channels cost: the CPU time of a minute of I/Q (noise, with a
// tone in each channel) cut into one channel and into three, 20 kHz apart, at
// 48 kS/s (a sound card's I/Q) and 2.4 MS/s (an RTL-SDR), and the copies of
// three combined; as a share of one core in real time.
#include <time.h>

#include <complex>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "platform/host/sdr/Channel.h"
#include "platform/host/sdr/Combiner.h"

namespace {

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Seconds of CPU for `seconds` of I/Q at `rate` through `channels` channels.
double Cost(double rate, int channels, bool combined, double seconds) {
  constexpr std::size_t kBlock = 4800;
  std::vector<std::complex<float>> block(kBlock);
  std::mt19937 random(1);
  std::normal_distribution<float> noise(0, 0.05f);
  for (auto& frame : block) frame = {noise(random), noise(random)};
  std::vector<std::unique_ptr<host::Channel>> bank;
  for (int c = 0; c < channels; ++c)
    bank.push_back(std::make_unique<host::Channel>(rate, -20000.0 + 20000.0 * c, host::FaxBand{}));
  host::Combiner combiner(static_cast<std::size_t>(channels), host::Channel::kAudioRate,
                          host::Channel::kToneCentreHz, host::Channel::kAudioLevel);
  std::vector<std::vector<float>> audio(static_cast<std::size_t>(channels));
  std::vector<const std::vector<std::complex<float>>*> basebands;
  std::vector<float> out;
  const auto blocks = static_cast<long>(seconds * rate / kBlock);
  const double start = CpuSeconds();
  for (long b = 0; b < blocks; ++b) {
    basebands.clear();
    for (int c = 0; c < channels; ++c) {
      audio[static_cast<std::size_t>(c)].clear();
      bank[static_cast<std::size_t>(c)]->Feed(block.data(), block.size(),
                                              audio[static_cast<std::size_t>(c)]);
      basebands.push_back(&bank[static_cast<std::size_t>(c)]->Baseband());
    }
    if (combined) {
      out.clear();
      combiner.Feed(basebands, out);
    }
  }
  return CpuSeconds() - start;
}

}  // namespace

int main() {
  std::printf("%-34s %12s %14s\n", "I/Q", "CPU ms a s", "share of a core");
  struct Row {
    const char* What;
    double Rate;
    int Channels;
    bool Combined;
    double Seconds;
  };
  const Row rows[] = {
      {"48 kS/s, one channel", 48000, 1, false, 60},
      {"48 kS/s, three channels", 48000, 3, false, 60},
      {"48 kS/s, three channels combined", 48000, 3, true, 60},
      {"2.4 MS/s, one channel", 2.4e6, 1, false, 10},
      {"2.4 MS/s, three channels combined", 2.4e6, 3, true, 10},
  };
  for (const Row& row : rows) {
    const double cpu = Cost(row.Rate, row.Channels, row.Combined, row.Seconds);
    std::printf("%-34s %12.2f %13.2f %%\n", row.What, cpu / row.Seconds * 1e3,
                100 * cpu / row.Seconds);
  }
}
