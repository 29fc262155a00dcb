// The archive as the station's other parts use it, on a machine of its own:
// who asked for a grab, the timetable's names, what is told when a chart is
// filed, what it lists and serves, the chart filed when the receiver ends, the
// charts of earlier runs, and an old chart that cannot be cleared out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/host/station/Archive.h"
#include "tests/support/RunCaptured.h"

namespace {

namespace fs = std::filesystem;
using host::Archive;
using host::ChartEnd;

// A file that cannot be opened gives an empty string, not an error.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ArchiveDeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pins local time to UTC, so results do not depend on the zone of the computer running the
    // tests; tzset makes the change take effect.
    setenv("TZ", "UTC", 1);
    tzset();
    pc::InstallMachine(std::make_unique<pc::Machine>(pc::ClockKind::kFast, 200000));
  }
  void TearDown() override { pc::RemoveMachine(); }

  pc::Machine& Machine() { return pc::TheMachine(); }
  // An archive switched on at 04:00 on the given day of December 2026.
  std::unique_ptr<Archive> Open(int date = 25, std::optional<int> keep_days = std::nullopt) {
    host::ArchiveSources sources;
    sources.SweepDelay = [] { return 59700u; };
    sources.Acts = [this] { return acts_; };
    auto archive = std::make_unique<Archive>(
        Machine(), host::StationClock(Machine().clock(), {2026, 12, date, 4, 0, 0}),
        host::ArchiveSettings{"charts", keep_days, std::nullopt}, sources);
    archive->WhenFiled([this](const host::FiledChart& chart) {
      const std::lock_guard lock(mutex_);
      told_.push_back(chart.Name + " " + chart.Ended);
    });
    return archive;
  }
  void At(int seconds) { Machine().WaitUntil(pc::Nanos{seconds} * pc::kSecond); }
  // The screen cleared, as the receiver does once as it starts and then for
  // each chart: the rows go on from the top.
  void Clear(Archive& archive) {
    archive.ScreenCleared();
    painted_ = 0;
  }
  // Rows as the receiver paints them, one after the other down the screen,
  // each of one level: the count of rows painted since the last clear.
  void Paint(Archive& archive, int rows) {
    for (int i = 0; i < rows; ++i, ++painted_) {
      const int y = painted_ % 479 + 1;
      for (int x = 0; x < 621; ++x)
        Machine().vga().SetPixel(x, y, static_cast<std::uint8_t>(painted_));
      archive.RowPlotted(y, 621);
    }
  }
  nlohmann::json Record(const std::string& name) {
    return nlohmann::json::parse(Contents("charts/" + name + ".json"), nullptr, false);
  }
  std::vector<std::string> Told() {
    const std::lock_guard lock(mutex_);
    return told_;
  }

  testing_support::ScratchDirectory scratch_;
  int painted_ = 0;
  std::deque<host::OperatorAct> acts_;
  std::mutex mutex_;
  std::vector<std::string> told_;
};

// A chart grabbed twice (the timetable's grab before it tunes for the next
// entry, then the stop tone): the second filing holds only the rows painted
// since the first, begun at that grab, so that no row is filed twice.
TEST_F(ArchiveDeskTest, TheEndIsWhoeverAskedForTheGrabAndASecondGrabHoldsOnlyTheRowsSinceTheFirst) {
  auto archive = Open();
  Clear(*archive);  // the receiver's own, as it starts
  At(60);
  Clear(*archive);
  Paint(*archive, 500);
  At(660);
  acts_.push_back({pc::Nanos{660} * pc::kSecond, "grab typed, grab0.raw written"});
  archive->Expect(ChartEnd::kTimetable);
  archive->Written("grab0.raw");
  Paint(*archive, 3);
  archive->Written("notes.txt");  // not a grab
  At(670);
  archive->Written("GRAB1.RAW");
  archive->Settle();
  EXPECT_EQ(Told(),
            (std::vector<std::string>{"20261225T040100Z timetable", "20261225T041100Z key"}));
  const std::vector<host::FiledChart> charts = archive->Charts();
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(charts[1].Began, "2026-12-25T04:01:00Z");
  EXPECT_EQ(charts[1].Grabbed, "2026-12-25T04:11:00Z");
  EXPECT_EQ(charts[0].Began, "2026-12-25T04:11:00Z");
  EXPECT_EQ(Record("20261225T040100Z")["rows"], 500);
  EXPECT_EQ(Record("20261225T041100Z")["rows"], 3);
  EXPECT_EQ(Record("20261225T040100Z")["operator"].size(), 1u);
  EXPECT_TRUE(Record("20261225T041100Z")["operator"].empty()) << "the act was the first's";
  EXPECT_EQ(Record("20261225T041100Z")["sweep_delay"], 59700);
}

TEST_F(ArchiveDeskTest, ATimetableEntryNamesTheChartAndItsActsAreThoseSinceItsClear) {
  auto archive = Open();
  // This act is long before the clear at second 1800 and is left out of the record. The next one,
  // half a second before the clear, is kept with its time cut to 04:29:59, so two acts remain.
  acts_.push_back({pc::Nanos{10} * pc::kSecond, "stop tone heard, grab0.raw written"});
  acts_.push_back({pc::Nanos{1799} * pc::kSecond + 500 * pc::kMillisecond,
                   "start tone heard (300 Hz, 5.0 s), screen cleared"});
  // The time is 04:20:00 less 600 seconds, which gives the 0410Z in the name. The name has hyphens
  // for the title's spaces, while the record keeps the title as given.
  archive->Label(host::ChartLabel{"DWD", "Surface pressure analysis", 1798172400 - 600});
  At(1800);
  archive->ScreenCleared();
  Paint(*archive, 20);
  acts_.push_back({pc::Nanos{1810} * pc::kSecond,
                   "phased by 3 px, the line start 0.4 px from the left edge; the chart starts"});
  archive->Written("grab0.raw");
  archive->Settle();
  const std::string name = "20261225T0410Z_DWD_Surface-pressure-analysis";
  ASSERT_EQ(archive->Charts().size(), 1u);
  EXPECT_EQ(archive->Charts()[0].Name, name);
  EXPECT_EQ(archive->Charts()[0].Station, "DWD");
  const nlohmann::json record = Record(name);
  EXPECT_EQ(record["title"], "Surface pressure analysis");
  EXPECT_EQ(record["slot"], "2026-12-25T04:10:00Z");
  EXPECT_EQ(record["began"], "2026-12-25T04:30:00Z");
  ASSERT_EQ(record["operator"].size(), 2u);
  EXPECT_EQ(record["operator"][0]["at"], "2026-12-25T04:29:59Z");
  // The number comes from the wording of the phasing act, the only place in this test that holds
  // it, so a change to that sentence can break this.
  EXPECT_EQ(record["line_start_px"], 0.4);
  EXPECT_EQ(archive->File(name + ".png"), fs::path("charts") / (name + ".png"));
  EXPECT_EQ(archive->File(name + ".raw"), fs::path("charts") / (name + ".raw"));
  EXPECT_FALSE(archive->File("../" + name + ".png"));
  EXPECT_FALSE(archive->File(name + ".txt"));
}

// When the receiver ends (Esc, or a signal acting as Esc), only a chart begun
// since the last grab is filed: not the rows after a grab, nor what the radio
// heard since the receiver's own clear as it started, nor a few rows.
TEST_F(ArchiveDeskTest, AtTheEndOnlyAChartBegunSinceTheLastGrabIsFiled) {
  struct Run {
    const char* Name;
    bool Grab;        // a chart cleared for and grabbed first
    bool ClearAtEnd;  // the screen cleared for another after that
    int RowsAtTheEnd;
    std::vector<std::string> Filed;
  };
  const int enough = static_cast<int>(Archive::kLeastRowsAtExit);
  const Run runs[] = {
      {"GrabThenNoise", true, false, 40, {"20261225T040000Z key"}},
      {"NoiseSinceTheStart", false, false, 40, {}},
      {"ClearedButAFewRows", false, true, enough - 1, {}},
      {"ClearedWithoutAGrab", false, true, enough, {"20261225T040010Z exit"}},
      {"GrabThenANewChart", true, true, enough, {"20261225T040000Z key", "20261225T040010Z exit"}},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.Name);
    std::filesystem::remove_all("charts");
    told_.clear();
    pc::InstallMachine(std::make_unique<pc::Machine>(pc::ClockKind::kFast, 200000));
    {
      auto archive = Open();
      Clear(*archive);
      Paint(*archive, 20);
      if (run.Grab) {
        Clear(*archive);
        Paint(*archive, 30);
        archive->Written("grab0.raw");
      }
      At(10);
      if (run.ClearAtEnd) Clear(*archive);
      Paint(*archive, run.RowsAtTheEnd);
    }
    EXPECT_EQ(Told(), run.Filed);
    if (run.ClearAtEnd && !run.Filed.empty()) {
      const nlohmann::json record = Record("20261225T040010Z");
      EXPECT_TRUE(record["grab_file"].is_null());
      EXPECT_EQ(record["rows"], enough);
    }
  }
  // The next run puts up the charts of the one before.
  auto archive = Open();
  archive->Settle();
  ASSERT_EQ(archive->Charts().size(), 2u);
  EXPECT_EQ(archive->Charts()[0].Ended, "exit");
}

// The timetable ended a chart for want of its stop tone; the next entry's
// start tone never came, its stop tone did: that chart is filed once, from
// its entry's start, with its own acts, and the silence between is nobody's.
TEST_F(ArchiveDeskTest, AChartWhoseStartToneNeverCameIsTakenFromItsEntrysStart) {
  auto archive = Open();
  Clear(*archive);
  archive->Label(host::ChartLabel{"DWD", "A", 1798171200 + 120});  // 04:02
  At(126);
  acts_.push_back({pc::Nanos{125} * pc::kSecond, "start tone heard, screen cleared"});
  Clear(*archive);
  Paint(*archive, 100);
  At(330);
  archive->Expect(ChartEnd::kTimetable);
  archive->Written("grab0.raw");
  archive->Label(std::nullopt);
  Paint(*archive, 240);  // four minutes of silence
  At(600);
  archive->Due(host::ChartLabel{"DWD", "B", 1798171200 + 600});  // 04:10
  Paint(*archive, 90);
  At(700);
  acts_.push_back({pc::Nanos{700} * pc::kSecond, "stop tone heard, grab1.raw written"});
  archive->Expect(ChartEnd::kStopTone);
  archive->Written("grab1.raw");
  archive->Settle();
  EXPECT_EQ(Told(), (std::vector<std::string>{"20261225T0402Z_DWD_A timetable",
                                              "20261225T0410Z_DWD_B stop tone"}));
  const nlohmann::json b = Record("20261225T0410Z_DWD_B");
  EXPECT_EQ(b["began"], "2026-12-25T04:10:00Z");
  EXPECT_EQ(b["rows"], 90);
  ASSERT_EQ(b["operator"].size(), 1u) << b["operator"].dump();
  EXPECT_EQ(b["operator"][0]["act"], "stop tone heard, grab1.raw written");
  EXPECT_EQ(Record("20261225T0402Z_DWD_A")["operator"].size(), 1u);
}

// A chart older than SKYRX_KEEP_DAYS whose files cannot all be removed (one
// has become a folder) stays in the list, its record kept, and one line says
// which file and why.
TEST_F(ArchiveDeskTest, AnOldChartThatCannotBeRemovedStaysWithOneLineSayingWhy) {
  {
    auto archive = Open();
    archive->ScreenCleared();
    Paint(*archive, 30);
    archive->Written("grab0.raw");
  }
  const std::string name = "20261225T040000Z";
  ASSERT_TRUE(fs::exists("charts/" + name + "-chart.png"));
  fs::remove("charts/" + name + "-chart.png");
  fs::create_directories("charts/" + name + "-chart.png/inside");

  testing::internal::CaptureStderr();
  auto archive = Open(31, 5);
  archive->Settle();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "archive: cannot remove charts/" + name + "-chart.png: Is a directory\n");
  ASSERT_EQ(archive->Charts().size(), 1u);
  EXPECT_EQ(archive->Charts()[0].Name, name);
  EXPECT_TRUE(fs::exists("charts/" + name + ".json"));
}

}  // namespace
