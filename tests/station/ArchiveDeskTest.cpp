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

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ArchiveDeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  // Rows as the receiver paints them, one a second from row 1 on.
  void Paint(Archive& archive, int rows) {
    for (int i = 0; i < rows; ++i) {
      const int y = i % 479 + 1;
      for (int x = 0; x < 621; ++x) Machine().vga().SetPixel(x, y, static_cast<std::uint8_t>(i));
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
  std::deque<host::OperatorAct> acts_;
  std::mutex mutex_;
  std::vector<std::string> told_;
};

TEST_F(ArchiveDeskTest, TheEndIsWhoeverAskedForTheGrabAndKeyOtherwise) {
  auto archive = Open();
  At(60);
  archive->ScreenCleared();
  Paint(*archive, 500);
  At(660);
  archive->Expect(ChartEnd::kTimetable);
  archive->Written("grab0.raw");
  Paint(*archive, 3);
  archive->Written("notes.txt");  // not a grab
  archive->Written("GRAB1.RAW");
  archive->Settle();
  EXPECT_EQ(Told(),
            (std::vector<std::string>{"20261225T040100Z timetable", "20261225T040100Z-2 key"}));
  const std::vector<host::FiledChart> charts = archive->Charts();
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(charts[0].Name, "20261225T040100Z-2");
  EXPECT_EQ(charts[1].Began, "2026-12-25T04:01:00Z");
  EXPECT_EQ(charts[1].Grabbed, "2026-12-25T04:11:00Z");
  EXPECT_EQ(Record("20261225T040100Z")["rows"], 500);
  EXPECT_EQ(Record("20261225T040100Z-2")["rows"], 503);
  EXPECT_EQ(Record("20261225T040100Z-2")["sweep_delay"], 59700);
}

TEST_F(ArchiveDeskTest, ATimetableEntryNamesTheChartAndItsActsAreThoseSinceItsClear) {
  auto archive = Open();
  acts_.push_back({pc::Nanos{10} * pc::kSecond, "stop tone heard, grab0.raw written"});
  acts_.push_back({pc::Nanos{1799} * pc::kSecond + 500 * pc::kMillisecond,
                   "start tone heard (300 Hz, 5.0 s), screen cleared"});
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
  EXPECT_EQ(record["line_start_px"], 0.4);
  EXPECT_EQ(archive->File(name + ".png"), fs::path("charts") / (name + ".png"));
  EXPECT_EQ(archive->File(name + ".raw"), fs::path("charts") / (name + ".raw"));
  EXPECT_FALSE(archive->File("../" + name + ".png"));
  EXPECT_FALSE(archive->File(name + ".txt"));
}

TEST_F(ArchiveDeskTest, WhatWasPaintedSinceTheLastGrabIsFiledAtTheEndAndFoundAgainNextRun) {
  {
    auto archive = Open();
    archive->ScreenCleared();
    Paint(*archive, 30);
    archive->Written("grab0.raw");
    Paint(*archive, Archive::kLeastRowsAtExit - 1);
  }
  EXPECT_EQ(Told().size(), 1u) << "a few rows after a grab are not filed again";
  {
    auto archive = Open();
    archive->Settle();
    EXPECT_EQ(archive->Charts().size(), 1u) << "the chart of the run before";
    archive->ScreenCleared();
    Paint(*archive, Archive::kLeastRowsAtExit);
  }
  const std::vector<std::string> told = Told();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], "20261225T040000Z-2 exit");
  const nlohmann::json record = Record("20261225T040000Z-2");
  EXPECT_TRUE(record["grab_file"].is_null());
  EXPECT_EQ(record["rows"], Archive::kLeastRowsAtExit);
  auto archive = Open();
  archive->Settle();
  EXPECT_EQ(archive->Charts().size(), 2u);
  EXPECT_EQ(archive->Charts()[0].Ended, "exit");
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
