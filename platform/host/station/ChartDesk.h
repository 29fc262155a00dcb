// The archive as the station's other parts see it: the timetable names the
// chart being received and says when it asked for a grab; the operator says
// when a stop tone asked for one; the web view lists what was filed and serves
// those files, and nothing else.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/station/Chart.h"

namespace host {

// One chart the archive filed.
struct FiledChart {
  std::string Name;                // NAME: the files are NAME.png, NAME-chart.png, NAME.json
  std::string Began, Grabbed;      // UTC, "2026-12-25T04:30:00Z"
  std::string Station, Title;      // empty without a timetable entry
  std::string Ended;               // "key", "stop tone", "timetable" or "exit"
  std::vector<std::string> Files;  // the file names it wrote, the raw grab's included
  // An SDR's chart made of copies heard on several frequencies: their kHz.
  std::vector<double> CopiesKhz = {};
};

class ChartDesk {
 public:
  virtual ~ChartDesk() = default;
  // The timetable entry the chart now being received belongs to, or none.
  virtual void Label(std::optional<ChartLabel> label) = 0;
  // The next grab was asked for by this (the operator's stop tone, the timetable).
  virtual void Expect(ChartEnd end) = 0;
  // The entry's start has come and no start tone has cleared the screen: a
  // chart sent without it begins here, named by the entry, and what was
  // painted since the last grab was nobody's.
  virtual void Due(ChartLabel /*label*/) {}

  // Newest first. May be called from any thread.
  virtual std::vector<FiledChart> Charts() const = 0;
  // The path of a file the archive wrote, by its name alone; none for any
  // other name. May be called from any thread.
  virtual std::optional<std::filesystem::path> File(const std::string& name) const = 0;
  // Called on the archive's own thread for each chart once it is filed.
  virtual void WhenFiled(std::function<void(const FiledChart&)> filed) = 0;
};

}  // namespace host
