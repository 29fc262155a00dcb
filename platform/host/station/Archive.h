// SKYRX_ARCHIVE: every grab file the receiver closes is also filed in the
// archive's folder as NAME.png (the grab in the colours the screen showed),
// NAME-chart.png (every row painted since the chart began, however long; a
// row is filed once, so a second grab of a chart holds the rows painted since
// the first, begun at it),
// NAME-full.png (the chart at the broadcast's own resolution, every line, as
// the station's own demodulator heard it),
// NAME.raw (the grab's own bytes, which the receiver's numbering may reuse)
// and NAME.json (the record). What the machine knows of the chart is taken
// on the machine thread at the grab; the files are written by the archive's
// own thread, so the receiver never waits for a disk.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/audio/InputSource.h"
#include "platform/host/fullchart/FullChart.h"
#include "platform/host/station/ArchiveFolder.h"
#include "platform/host/station/ArchivePictures.h"
#include "platform/host/station/Chart.h"
#include "platform/host/station/ChartDesk.h"
#include "platform/host/station/ChartProgram.h"
#include "platform/host/station/ChartShelf.h"
#include "platform/host/station/PaintedChart.h"
#include "platform/host/station/StationClock.h"
#include "platform/pc/Machine.h"

namespace host {

struct ArchiveSettings {
  std::filesystem::path Folder;
  std::optional<int> KeepDays;         // the archive's own charts grabbed longer ago go
  std::optional<std::string> OnChart;  // run with the PNG's and the record's paths
};

// Where a record's facts come from, asked on the machine thread at the grab;
// any may be empty.
struct ArchiveSources {
  std::function<unsigned()> SweepDelay;
  std::function<InputReport()> Input;
  std::function<std::deque<OperatorAct>()> Acts;  // the operator's last acts, oldest first
  // The station's own demodulator: what it heard of the chart, taken at the
  // grab, made into the full chart on the archive's thread.
  std::function<std::function<std::optional<FullPicture>()>()> Full;
  // Told when the screen was cleared: a chart begins there.
  std::function<void(pc::Nanos)> Cleared;
};

class Archive final : public ChartDesk, public pc::PlotWatch {
 public:
  // The operator types c a moment before the receiver clears: its acts from
  // this long before the chart began belong to it.
  static constexpr pc::Nanos kActsBefore = pc::kSecond;
  // The chart being received when the receiver ends is filed when the screen
  // was cleared for it after the last grab (the receiver's own clear as it
  // starts begins nothing: what follows it is whatever the radio hears), and
  // it has at least this many rows.
  static constexpr std::size_t kLeastRowsAtExit = 10;

  // Watches the machine's plotting from now on, and puts up the charts the
  // folder holds from earlier runs.
  Archive(pc::Machine& machine, StationClock clock, ArchiveSettings settings,
          ArchiveSources sources);
  // Files the chart being received (ended "exit"), if one had begun since
  // the last grab, and waits for the filing; the programs of SKYRX_ON_CHART
  // are not waited for.
  ~Archive() override;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // DOS closed a file the program created (machine thread).
  void Written(const std::string& name);

  // What the graphics library tells of the program's plotting (machine thread).
  void RowPlotted(int y, int pixels) override;
  void ScreenCleared() override;

  // Label and Expect on the machine thread; the rest from any thread.
  void Label(std::optional<ChartLabel> label) override;
  void Expect(ChartEnd end) override;
  void Due(ChartLabel label) override;
  std::vector<FiledChart> Charts() const override;
  std::optional<std::filesystem::path> File(const std::string& name) const override;
  // The call must stay good while the archive lives, or be replaced by an
  // empty one before what it reaches goes: the archive files a last chart
  // when it is switched off.
  void WhenFiled(std::function<void(const FiledChart&)> filed) override;

  // Returns once every chart handed over so far is filed (for tests).
  void Settle();

  // Whether a file the program closed is one of the receiver's grabs.
  static bool IsGrabFile(const std::string& name);

 private:
  struct ChartToFile;

  std::unique_ptr<ChartToFile> TakeChart(const std::string& grab_file, ChartEnd ended);
  void HandOver(std::unique_ptr<ChartToFile> chart);
  void Work(std::int64_t start_utc);
  void FileChart(const ChartToFile& chart);
  // Writes the chart's files under name; kTaken when one of its names is in use.
  ArchiveFolder::Placed PlaceFiles(const ChartToFile& chart, const SlantFinding& slant,
                                   const std::optional<FullPicture>& full, const std::string& name,
                                   ShelvedChart& shelved, std::string& error);
  void ClearOut(std::int64_t now_utc);

  pc::Machine& machine_;
  StationClock clock_;
  ArchiveSettings settings_;
  ArchiveSources sources_;
  ArchiveFolder folder_;
  ChartShelf shelf_;

  // The machine thread's.
  PaintedChart painted_;
  // The input's silence over the run when the chart on screen began (a
  // clear, or the filing of what came before): a chart's record tells its own.
  double silence_before_ = 0;
  std::optional<ChartLabel> label_;
  std::optional<ChartEnd> expected_;
  bool started_ = false;       // the receiver's own clear, as it starts, has come
  bool chart_begun_ = false;   // the screen was cleared for a chart since the last grab
  pc::Nanos last_filed_ = -1;  // the last grab: acts up to it were that chart's

  // The archive thread's.
  std::optional<ChartProgram> program_;

  mutable std::mutex mutex_;
  std::condition_variable wake_, settled_;
  std::deque<std::unique_ptr<ChartToFile>> waiting_;
  bool filing_ = false;
  bool stopping_ = false;
  std::function<void(const FiledChart&)> filed_;
  std::thread worker_;
};

}  // namespace host
