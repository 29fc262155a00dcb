// Prints how long the archive takes to file a chart of 700 rows (1400 lines)
// from the grab to its record (pictures, slant, the raw grab, the record, each
// written to the disk), and how long the grab holds the machine thread.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

#include "platform/host/station/Archive.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  // The process id in the name keeps two runs at the same time out of each other's files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("skyrx-bench-archive-" + std::to_string(getpid()));
  pc::InstallMachine(std::make_unique<pc::Machine>(pc::ClockKind::kFast, 200000));
  pc::Machine& machine = pc::TheMachine();
  std::mutex mutex;
  std::condition_variable filed_cv;
  int filed = 0;
  std::vector<double> taking, filing;
  {
    // The archive lives only in this block, so it is destroyed before its folder is measured and
    // removed.
    host::Archive archive(machine, host::StationClock(machine.clock(), {2026, 12, 25, 4, 0, 0}),
                          {folder, std::nullopt, std::nullopt}, {});
    // The count is raised under the same mutex that the wait below holds while testing it, so a
    // filing that finishes early is still seen.
    archive.WhenFiled([&](const host::FiledChart&) {
      const std::lock_guard lock(mutex);
      ++filed;
      filed_cv.notify_all();
    });
    archive.Settle();
    // A chart with the texture of a received one: bands of levels with noise.
    std::mt19937 random(5);
    for (int round = 0; round < rounds; ++round) {
      archive.ScreenCleared();
      for (int i = 0; i < 700; ++i) {
        // The screen row runs from 1 to 479 and then wraps: i = 478 gives 479, i = 479 gives 1,
        // and the last row, i = 699, lands on 221. Row 0 is not plotted.
        const int y = i % 479 + 1;
        for (int x = 0; x < 621; ++x) {
          // Integer division makes bands 37 pixels wide that step every 23 rows. At x = 40, i = 23
          // the sum is 2, giving 14 plus a noise bit, so levels stay within 0 to 15.
          const int level = ((x / 37 + i / 23) % 3) * 7 + static_cast<int>(random() % 2);
          machine.vga().SetPixel(x, y, static_cast<std::uint8_t>(level));
        }
        // The row is reported only once its 621 pixels are set.
        archive.RowPlotted(y, 621);
      }
      const Clock::time_point grab = Clock::now();
      archive.Written("grab" + std::to_string(round) + ".raw");
      const Clock::time_point handed = Clock::now();
      std::unique_lock lock(mutex);
      // Waiting for this round's chart keeps the next one from overlapping it and distorting its
      // times.
      filed_cv.wait(lock, [&] { return filed == round + 1; });
      const Clock::time_point done = Clock::now();
      taking.push_back(Milliseconds(handed - grab));
      filing.push_back(Milliseconds(done - grab));
    }
    archive.WhenFiled({});
  }
  std::uintmax_t bytes = 0;
  // The prefix is the start time given to the station clock above, so files with a later stamp are
  // not counted.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("20261225T040000Z.") ||
        entry.path().filename().string().starts_with("20261225T040000Z-chart"))
      bytes += entry.file_size();
  std::filesystem::remove_all(folder);
  std::sort(taking.begin(), taking.end());
  std::sort(filing.begin(), filing.end());
  std::printf("a chart of 700 rows, %d rounds\n", rounds);
  // With ten rounds the index is 5, the upper of the two middle values.
  std::printf("  the grab on the machine thread   median %7.2f ms  worst %7.2f ms\n",
              taking[taking.size() / 2], taking.back());
  std::printf("  from the grab to the record      median %7.2f ms  worst %7.2f ms\n",
              filing[filing.size() / 2], filing.back());
  std::printf("  the first chart's four files     %7.1f KiB\n", static_cast<double>(bytes) / 1024);
  return 0;
}
