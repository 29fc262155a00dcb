/*
 * Turns what the machine plots into chart files on disk. The callbacks from the machine keep track
 * of the current chart; when a grab file is written, or at destruction, TakeChart copies its state
 * into a ChartToFile and HandOver queues it in waiting_. One worker thread, Work, takes charts off
 * that queue and FileChart names, writes and shelves them, tells the listener and starts the
 * user's program. The two sides share waiting_, filing_, stopping_ and filed_ under mutex_; the
 * painted rows, the label and last_filed_ have no lock, because the worker does not touch them.
 */
#include "platform/host/station/Archive.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "platform/host/station/ArchiveNames.h"

namespace host {

namespace {

constexpr std::int64_t kSecondsADay = 86400;
// How often the archive's thread looks whether a program it started has ended.
constexpr auto kCollectEvery = std::chrono::milliseconds(200);

void Report(const std::string& line) {
  std::fprintf(stderr, "archive: %s\n", line.c_str());
}

}  // namespace

// A chart as the machine saw it when it was grabbed (or the receiver ended).
struct Archive::ChartToFile {
  std::string GrabFile;  // empty at exit
  ChartEnd Ended = ChartEnd::kKey;
  std::optional<ChartLabel> Label;
  std::int64_t BeganUtc = 0, GrabbedUtc = 0;
  std::vector<std::uint8_t> Screen;  // 640 x 480 levels
  ScreenColours Colours{};
  std::vector<std::uint8_t> Rows;  // PaintedChart::kWidth a row
  std::size_t RowsDropped = 0;
  unsigned SweepDelay = 0;
  InputReport Input;
  std::vector<ActAt> Acts;
  std::function<std::optional<FullPicture>()> Full;  // made on the archive's thread
  pc::Nanos FullFrom = -1;  // lines before it were filed with the chart's first part
};

Archive::Archive(pc::Machine& machine, StationClock clock, ArchiveSettings settings,
                 ArchiveSources sources)
    : machine_(machine),
      clock_(clock),
      settings_(std::move(settings)),
      sources_(std::move(sources)),
      folder_(settings_.Folder),
      shelf_(folder_) {
  if (settings_.OnChart) program_.emplace(*settings_.OnChart);
  std::string error;
  if (!folder_.Make(error)) Report(error);
  painted_.Cleared(machine_.clock().Now());
  // Rows and clears may be reported from here on, so painted_ is given its starting time first.
  machine_.SetPlotWatch(this);
  // Set before the thread exists, so that a Settle called at once waits until Work has loaded the
  // shelf and cleared out old charts.
  filing_ = true;  // until the shelf is up
  // The start time is read on the constructing thread and goes into the worker as a plain value.
  worker_ = std::thread([this, now = clock_.UtcSeconds()] { Work(now); });
}

// The watch is taken off first, so the rows stay as they are while the last chart is copied. That
// chart is queued before stopping_ is set, and Work returns only with an empty queue, so the join
// waits until everything handed over has been dealt with.
Archive::~Archive() {
  machine_.SetPlotWatch(nullptr);
  if (chart_begun_ && painted_.Height() >= kLeastRowsAtExit)
    HandOver(TakeChart("", ChartEnd::kExit));
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

// Takes the part after the last slash of either kind, in lower case, and wants "grab", digits and
// ".raw". The least length of 9 is 4 + 1 + 4, so at least one digit is needed: "C:\X\GRAB12.RAW"
// passes, "grab.raw" with its 8 characters does not.
bool Archive::IsGrabFile(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  // tolower is undefined for negative values other than EOF, hence the step through unsigned char.
  for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (file.size() < 9 || file.compare(0, 4, "grab") != 0 ||
      file.compare(file.size() - 4, 4, ".raw") != 0)
    return false;
  return std::all_of(file.begin() + 4, file.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

// An end announced through Expect holds for one grab and is then used up; without one the grab
// counts as kKey. Files with other names leave it waiting.
void Archive::Written(const std::string& name) {
  if (!IsGrabFile(name)) return;
  HandOver(TakeChart(name, expected_.value_or(ChartEnd::kKey)));
  expected_.reset();
}

void Archive::RowPlotted(int y, int pixels) {
  painted_.Plotted(machine_.vga(), y, pixels);
}

void Archive::ScreenCleared() {
  painted_.Cleared(machine_.clock().Now());
  if (sources_.Cleared) sources_.Cleared(machine_.clock().Now());
  // The source's silence is a running total. Its value at the clear is the base TakeChart
  // subtracts: 12 s here and 15 s at the grab give the chart 3 s.
  if (sources_.Input) silence_before_ = sources_.Input().SilenceSeconds;
  // Read before started_ is set, so the first clear of all does not begin a chart and each later
  // one does.
  chart_begun_ = started_;
  started_ = true;
}

void Archive::Due(ChartLabel label) {
  label_ = std::move(label);
  // A chart on the screen since the last grab is this one, begun early;
  // otherwise what came since was nobody's.
  if (!chart_begun_) painted_.Restart(machine_.clock().Now());
}

void Archive::Label(std::optional<ChartLabel> label) {
  label_ = std::move(label);
}

void Archive::Expect(ChartEnd end) {
  expected_ = end;
}

std::vector<FiledChart> Archive::Charts() const {
  return shelf_.Charts();
}

std::optional<std::filesystem::path> Archive::File(const std::string& name) const {
  return shelf_.File(name);
}

// The listener is called on the archive's thread with mutex_ released. It must not call Settle:
// filing_ is still true then, and only that same thread can reset it.
void Archive::WhenFiled(std::function<void(const FiledChart&)> filed) {
  const std::lock_guard lock(mutex_);
  filed_ = std::move(filed);
}

void Archive::Settle() {
  std::unique_lock lock(mutex_);
  // Both conditions are needed, since a chart leaves the queue before its files are written.
  settled_.wait(lock, [this] { return waiting_.empty() && !filing_; });
}

// Copies everything the worker will need, so the machine can go on plotting while the chart is
// filed, and then starts the account of the next chart. The label is copied and not reset: it also
// holds for later charts until Due or Label replaces it.
std::unique_ptr<Archive::ChartToFile> Archive::TakeChart(const std::string& grab_file,
                                                         ChartEnd ended) {
  auto chart = std::make_unique<ChartToFile>();
  const pc::Vga& vga = machine_.vga();
  const pc::Nanos now = machine_.clock().Now();
  chart->GrabFile = grab_file;
  chart->Ended = ended;
  chart->Label = label_;
  chart->BeganUtc = clock_.UtcSeconds(painted_.Began());
  chart->GrabbedUtc = clock_.UtcSeconds(now);
  chart->Screen.assign(vga.Pixels(), vga.Pixels() + pc::Vga::kWidth * pc::Vga::kHeight);
  // The colours shown now are kept with the pixels, as the machine may change them before the
  // pictures are encoded.
  for (int level = 0; level < 16; ++level)
    chart->Colours[static_cast<std::size_t>(level)] = vga.Shown(static_cast<std::uint8_t>(level));
  chart->Rows = painted_.Rows();
  chart->RowsDropped = painted_.Dropped();
  if (sources_.SweepDelay) chart->SweepDelay = sources_.SweepDelay();
  if (sources_.Input) {
    chart->Input = sources_.Input();
    const double run = chart->Input.SilenceSeconds;
    // A total that has fallen below the base counts as no silence.
    chart->Input.SilenceSeconds = std::max(0.0, run - silence_before_);
    silence_before_ = run;
  }
  // Acts from up to kActsBefore ahead of the chart's beginning belong to it, but none from at or
  // before the last filing, so one act does not land in two charts.
  if (sources_.Acts)
    for (const OperatorAct& act : sources_.Acts())
      if (act.When >= painted_.Began() - kActsBefore && act.When > last_filed_)
        chart->Acts.push_back({clock_.UtcSeconds(act.When), act.What});
  if (sources_.Full) chart->Full = sources_.Full();
  chart->FullFrom = last_filed_;
  painted_.Restart(now);
  chart_begun_ = false;
  // Moved on only now: the choice of acts and FullFrom above need the time of the previous filing.
  last_filed_ = now;
  return chart;
}

void Archive::HandOver(std::unique_ptr<ChartToFile> chart) {
  {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(chart));
  }
  wake_.notify_all();
}

void Archive::Work(std::int64_t start_utc) {
  shelf_.Load();
  ClearOut(start_utc);
  std::unique_lock lock(mutex_);
  filing_ = false;
  settled_.notify_all();
  for (;;) {
    const auto ready = [this] { return stopping_ || !waiting_.empty(); };
    // Nothing signals wake_ when the program ends, so while it runs the wait is cut short every
    // kCollectEvery to reach Collect below. Otherwise the thread sleeps until there is work.
    if (program_ && program_->Running())
      wake_.wait_for(lock, kCollectEvery, ready);
    else
      wake_.wait(lock, ready);
    if (!waiting_.empty()) {
      std::unique_ptr<ChartToFile> chart = std::move(waiting_.front());
      waiting_.pop_front();
      filing_ = true;
      // Encoding and writing go on without the lock, so HandOver does not hold up the machine
      // meanwhile; filing_ tells Settle that a chart is still in hand.
      lock.unlock();
      FileChart(*chart);
      lock.lock();
      filing_ = false;
    }
    // At the end, a program that has ended by now is still heard of.
    if (program_) program_->Collect();
    if (waiting_.empty()) settled_.notify_all();
    // Stopping waits for the queue: charts still in it are filed first, one a turn.
    if (stopping_ && waiting_.empty()) return;
  }
}

void Archive::FileChart(const ChartToFile& chart) {
  // A folder on a disk that was not there at the start may be there now; if
  // it still cannot be made, the first file says why.
  std::string ignored;
  folder_.Make(ignored);
  const std::string wanted = ChartName(chart.BeganUtc, chart.Label);
  // Measured once: a name found in use while writing costs only the writing.
  const SlantFinding slant = MeasureSlant(chart.Screen, chart.Rows, chart.SweepDelay);
  std::optional<FullPicture> full = chart.Full ? chart.Full() : std::nullopt;
  // A row is filed once: a chart grabbed before keeps only what came since.
  if (full) KeepFrom(*full, chart.FullFrom);
  if (full && full->Lines == 0) full.reset();
  std::set<std::string> refused;  // names found in use while writing
  // A name counts as used if a file with any of the chart endings has it, so all files of one
  // chart can share the name.
  const auto taken = [&](const std::string& name) {
    if (refused.count(name) || shelf_.Has(name)) return true;
    return std::any_of(
        kChartFileEndings.begin(), kChartFileEndings.end(),
        [&](std::string_view ending) { return folder_.Has(name + std::string(ending)); });
  };
  for (;;) {
    const std::string name = FreeName(wanted, taken);
    ShelvedChart shelved;
    std::string error;
    const ArchiveFolder::Placed placed = PlaceFiles(chart, slant, full, name, shelved, error);
    if (placed == ArchiveFolder::Placed::kTaken) {
      // Remembered so that FreeName does not offer the same name again, which makes each further
      // turn try a new one.
      refused.insert(name);
      continue;
    }
    if (placed == ArchiveFolder::Placed::kFailed) {
      Report(error + "; the chart is not filed");
      return;
    }
    // Shelved before the listener hears of it, so a listener that asks for the charts finds this
    // one.
    shelf_.Add(shelved);
    std::function<void(const FiledChart&)> filed;
    {
      const std::lock_guard lock(mutex_);
      // Copied out so that the call runs without the lock and the listener may itself call
      // WhenFiled.
      filed = filed_;
    }
    if (filed) filed(shelved.Chart);
    // The program is given the whole chart: the full one where there is one.
    const std::string picture = full ? name + "-full.png" : name + ".png";
    if (program_)
      program_->Start(std::filesystem::absolute(folder_.PathOf(picture)).string(),
                      std::filesystem::absolute(folder_.PathOf(name + ".json")).string());
    ClearOut(chart.GrabbedUtc);
    return;
  }
}

// Gathers the facts, lists the files with a function to write each, then runs the list in order.
// It stops at the first file that is not placed and takes back those before it, so the caller can
// try again under another name.
ArchiveFolder::Placed Archive::PlaceFiles(const ChartToFile& chart, const SlantFinding& slant,
                                          const std::optional<FullPicture>& full,
                                          const std::string& name, ShelvedChart& shelved,
                                          std::string& error) {
  const int height = static_cast<int>(chart.Rows.size() / PaintedChart::kWidth);
  ChartFacts facts;
  FiledChart& filed = facts.Chart;
  filed.Name = name;
  filed.Began = StationClock::Iso(chart.BeganUtc);
  filed.Grabbed = StationClock::Iso(chart.GrabbedUtc);
  if (chart.Label) {
    filed.Station = chart.Label->Station;
    filed.Title = chart.Label->Title;
    facts.SlotUtc = chart.Label->SlotStartUtc;
    facts.Late = chart.Label->Late;
    if (chart.Label->Tuning) facts.Tuning = chart.Label->Tuning->Read();
  }
  filed.Ended = ChartEndName(chart.Ended);
  // Frequencies are listed only when more than one copy was heard, turned from Hz to kHz: 4610000
  // becomes 4610.
  if (chart.Input.Copies.size() > 1)
    for (const HeardCopy& copy : chart.Input.Copies)
      filed.CopiesKhz.push_back(static_cast<double>(copy.FrequencyHz) / 1000);
  facts.GrabFile = chart.GrabFile;
  facts.Rows = static_cast<std::size_t>(height);
  facts.RowsDropped = chart.RowsDropped;
  facts.SweepDelay = chart.SweepDelay;
  facts.Input = chart.Input;
  facts.Acts = chart.Acts;
  facts.LineStartPx = LineStartOf(chart.Acts);
  facts.Slant = slant;
  if (full) {
    FullFacts& facts_full = facts.Full.emplace();
    facts_full.File = name + "-full.png";
    facts_full.Index = full->Index;
    facts_full.Width = full->Width;
    facts_full.Lines = full->Lines;
    facts_full.Began = StationClock::Iso(clock_.UtcSeconds(full->Began));
    facts_full.SlantPpm = full->SlantPpm;
    facts_full.SlantPixelsALine = full->SlantPixelsALine;
    facts_full.SlantMeasured = full->SlantMeasured;
    facts_full.Phased = full->Phased;
    facts_full.AfcHz = full->AfcHz;
  }

  // The pictures first and the record last: a record stands for a chart
  // whose files are all there.
  using Placing = std::function<ArchiveFolder::Placed(const std::string& file)>;
  std::vector<std::pair<std::string, Placing>> files;
  const auto picture = [&](std::span<const std::uint8_t> levels) {
    // The span is captured by value because it is a parameter of the outer lambda and is gone when
    // the function runs; the rest is captured by reference and lives until PlaceFiles returns.
    return [&, levels](const std::string& file) {
      std::vector<std::uint8_t> png;
      std::string why;
      if (!EncodePng(levels, chart.Colours, png, why)) {
        error = "cannot write " + folder_.PathOf(file).string() + ": " + why;
        return ArchiveFolder::Placed::kFailed;
      }
      return folder_.Place(file, png, error);
    };
  };
  files.emplace_back(name + ".png", picture(chart.Screen));
  if (height > 0) files.emplace_back(name + "-chart.png", picture(chart.Rows));
  if (full)
    files.emplace_back(name + "-full.png", [&](const std::string& file) {
      std::vector<std::uint8_t> png;
      std::string why;
      if (!EncodeFullPng(*full, chart.Colours, png, why)) {
        error = "cannot write " + folder_.PathOf(file).string() + ": " + why;
        return ArchiveFolder::Placed::kFailed;
      }
      return folder_.Place(file, png, error);
    });
  if (!chart.GrabFile.empty())
    files.emplace_back(name + ".raw", [&](const std::string& file) {
      return folder_.Place(file, chart.Screen, error);
    });
  // The record lists the chart's files, itself included, so the names must be complete before
  // RecordText makes the text.
  for (const auto& entry : files) filed.Files.push_back(entry.first);
  filed.Files.push_back(name + ".json");
  const std::string record = RecordText(facts);
  files.emplace_back(name + ".json", [&](const std::string& file) {
    return folder_.Place(
        file, {reinterpret_cast<const std::uint8_t*>(record.data()), record.size()}, error);
  });

  std::vector<std::string> placed;
  for (const auto& [file, place] : files) {
    const ArchiveFolder::Placed outcome = place(file);
    if (outcome != ArchiveFolder::Placed::kPlaced) {
      std::string ignored;
      // Only files placed by this call are removed. The one that was refused is not in the list,
      // so a file that already had that name stays.
      for (const std::string& done : placed) folder_.Remove(done, ignored);
      return outcome;
    }
    placed.push_back(file);
  }
  shelved.Chart = filed;
  shelved.GrabbedUtc = chart.GrabbedUtc;
  return ArchiveFolder::Placed::kPlaced;
}

// Without KeepDays charts are kept for good. With 30 days the limit is now_utc less 30 * 86400 =
// 2592000 seconds.
void Archive::ClearOut(std::int64_t now_utc) {
  if (!settings_.KeepDays) return;
  for (const ShelvedChart& old :
       shelf_.TakeOlderThan(now_utc - *settings_.KeepDays * kSecondsADay)) {
    std::string error;
    // The record goes last, so that a chart whose files could not all go is found again.
    std::vector<std::string> files = old.Chart.Files;
    std::stable_partition(files.begin(), files.end(),
                          [&](const std::string& f) { return f != old.Chart.Name + ".json"; });
    // Names that IsChartFile does not accept for this chart are passed over, not removed.
    for (const std::string& file : files)
      if (IsChartFile(file, old.Chart.Name) && !folder_.Remove(file, error)) {
        Report(error);
        // Back on the shelf, with the remaining files left alone, so the next clearing out tries
        // this chart again.
        shelf_.Add(old);
        break;
      }
  }
}

}  // namespace host
