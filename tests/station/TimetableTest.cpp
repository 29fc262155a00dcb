// The timetable on machine time, with the operator, the rig and the archive
// stood in for: when it tunes, what it types, how it names each chart, and
// how an entry that comes while another's chart is being received waits; on
// a host in another time zone, and on a host that wakes the machine late.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform/host/station/ArchiveNames.h"
#include "platform/host/station/Timetable.h"
#include "platform/pc/Machine.h"

namespace {

using host::ChartEnd;
using host::ChartLabel;

constexpr pc::Nanos kTick = pc::kSecond / 2;  // the receiver takes keys once a line

// What the timetable did, one line each, with the UTC time of day.
class Log {
 public:
  Log(pc::Machine& machine, int start_seconds) : machine_(machine), start_(start_seconds) {}
  void Add(const std::string& what) { lines_.push_back(Time() + " " + what); }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::string Time() const {
    const long seconds = (start_ + machine_.clock().Now() / pc::kSecond) % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
  }
  pc::Machine& machine_;
  int start_;
  std::vector<std::string> lines_;
};

class DeskDouble final : public host::ChartDesk {
 public:
  explicit DeskDouble(Log& log) : log_(log) {}
  void Label(std::optional<ChartLabel> label) override {
    log_.Add(label ? "label " + label->Station + " " + label->Title + (label->Late ? " late" : "")
                   : "label none");
    if (label) names_.push_back(host::ChartName(0, label));
  }
  // The archive's names for the charts labelled, in order.
  const std::vector<std::string>& Names() const { return names_; }
  void Expect(ChartEnd end) override { log_.Add(std::string("expect ") + host::ChartEndName(end)); }
  void Due(ChartLabel label) override { log_.Add("due " + label.Station + " " + label.Title); }
  std::vector<host::FiledChart> Charts() const override { return {}; }
  std::optional<std::filesystem::path> File(const std::string&) const override { return {}; }
  void WhenFiled(std::function<void(const host::FiledChart&)>) override {}

 private:
  Log& log_;
  std::vector<std::string> names_;
};

class TunerDouble final : public host::Tuner {
 public:
  explicit TunerDouble(Log& log) : log_(log) {}
  void Tune(const host::Tuning& tuning) override {
    log_.Add("tune " + std::to_string(tuning.DialHz));
    if (tuning.Answered) tuning.Answered({true, true, "the rig has it"});
  }

 private:
  Log& log_;
};

// What the operator does, at UTC times of day.
enum class Act { kClears, kGrabs };
struct OperatorAct {
  const char* At;
  Act What;
};

int SecondsOfDay(const std::string& text) {
  return std::stoi(text.substr(0, 2)) * 3600 + std::stoi(text.substr(3, 2)) * 60 +
         (text.size() > 5 ? std::stoi(text.substr(6, 2)) : 0);
}

// A day from `start` (UTC, "04:00:00") to `until`, the receiver taking the
// keys each half second and writing a grab for every g.
struct Day {
  std::string Timetable;
  std::vector<OperatorAct> Acts;
  std::string Start = "04:00:00", Until = "04:20:00";
  host::TimetableTimes Times = {60, 30, -1900};
  // The host's time zone and the date: the machine starts at the local time
  // that is Start UTC on that day.
  const char* Zone = "UTC";
  int Year = 2026, Month = 12, Date = 22;
  // On the real clock, a host that wakes the machine this long after each
  // time it asked for, as a busy PC does; 0 is the fast clock.
  pc::Nanos WakesLate = 0;
};

// A host clock that stands still but for the machine's waits, each of which
// ends `late` after the time it asked for.
class LateWakingClock final : public pc::HostClock {
 public:
  explicit LateWakingClock(pc::Nanos late) : late_(late) {}
  pc::Nanos Now() const override { return now_; }
  void SleepUntil(pc::Nanos t) override { now_ = std::max(now_, t + late_); }

 private:
  pc::Nanos late_;
  pc::Nanos now_ = 1000 * pc::kSecond;
};

// The local date and time in `zone` at the UTC time of day `start` (seconds)
// on the day's date, as the host's C library gives it.
host::LocalDateTime LocalStart(const Day& day, int start) {
  std::tm utc{};
  utc.tm_year = day.Year - 1900;
  utc.tm_mon = day.Month - 1;
  utc.tm_mday = day.Date;
  utc.tm_hour = start / 3600;
  utc.tm_min = start / 60 % 60;
  utc.tm_sec = start % 60;
  const std::time_t at = timegm(&utc);
  std::tm local{};
  localtime_r(&at, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

struct Outcome {
  std::vector<std::string> Lines;  // the desk's, the rig's, the keys and the operator's arming
  std::string Errors;              // the timetable's lines on standard error
  host::TimetableNow Shown;        // at the end
  std::vector<std::string> Names;  // the archive's, of every label
};

Outcome Follow(const Day& day) {
  setenv("TZ", day.Zone, 1);
  tzset();
  LateWakingClock host_clock(day.WakesLate);
  pc::Machine machine(day.WakesLate > 0 ? pc::ClockKind::kReal : pc::ClockKind::kFast, 200000,
                      host_clock);
  const int start = SecondsOfDay(day.Start);
  Log log(machine, start);
  DeskDouble desk(log);
  TunerDouble tuner(log);
  std::uint64_t clears = 0;
  std::string error;
  auto entries = host::ParseTimetable(day.Timetable, "day.txt", error);
  EXPECT_TRUE(entries) << error;
  testing::internal::CaptureStderr();
  host::Timetable timetable(machine, *entries, LocalStart(day, start), day.Times,
                            {[&] { return clears; }, [&] { log.Add("arm"); }}, &desk, &tuner);
  machine.AddDevice(&timetable);
  int grabs = 0;
  auto grab = [&] { timetable.Written("grab" + std::to_string(grabs++) + ".raw"); };
  const pc::Nanos until =
      pc::Nanos{(SecondsOfDay(day.Until) - start + 86400) % 86400} * pc::kSecond;
  for (pc::Nanos t = 0; t <= until; t += kTick) {
    machine.WaitUntil(t);
    for (const OperatorAct& act : day.Acts) {
      const pc::Nanos at = pc::Nanos{(SecondsOfDay(act.At) - start + 86400) % 86400} * pc::kSecond;
      if (at != t) continue;
      if (act.What == Act::kClears) {
        log.Add("operator clears");
        ++clears;
      } else {
        log.Add("operator grabs");
        grab();
      }
      machine.Synchronise();
    }
    while (machine.keyboard().KeyAvailable()) {
      const char key = static_cast<char>(machine.keyboard().ReadKey());
      log.Add(std::string("key ") + key);
      if (key == 'g') grab();
      machine.Synchronise();
    }
  }
  Outcome outcome{log.Lines(), testing::internal::GetCapturedStderr(), timetable.Now(),
                  desk.Names()};
  setenv("TZ", "UTC", 1);
  tzset();
  return outcome;
}

using Lines = std::vector<std::string>;

TEST(TimetableTest, AChartWithTonesIsTunedBeforeItsStartAndNamedFromItsClearToItsStopTone) {
  const Outcome day = Follow({"04:02 2 7880 DWD Surface pressure analysis\n",
                              {{"04:02:06", Act::kClears}, {"04:03:40", Act::kGrabs}}});
  EXPECT_EQ(day.Lines,
            (Lines{"04:01:00 tune 7878100", "04:02:00 due DWD Surface pressure analysis",
                   "04:02:06 operator clears", "04:02:06 label DWD Surface pressure analysis",
                   "04:03:40 operator grabs", "04:03:40 label none"}));
  EXPECT_EQ(day.Errors,
            "timetable at 04:01:00 UTC: DWD Surface pressure analysis (04:02 UTC, 2 min, 7880 "
            "kHz): rig to 7878.1 kHz USB\n");
  // Between charts the next is shown: the same chart tomorrow.
  EXPECT_FALSE(day.Shown.Current);
  ASSERT_TRUE(day.Shown.Next);
  EXPECT_EQ(day.Shown.Next->StartUtc % 86400, 4 * 3600 + 2 * 60);
  EXPECT_EQ(day.Shown.Next->DialHz, 7878100);
}

TEST(TimetableTest, WithoutAStopToneTheTimetableGrabsAtTheEndAndTheOverrun) {
  const Outcome lost =
      Follow({"04:02 2 7880 DWD Surface pressure analysis\n", {{"04:02:06", Act::kClears}}});
  EXPECT_EQ(lost.Lines,
            (Lines{"04:01:00 tune 7878100", "04:02:00 due DWD Surface pressure analysis",
                   "04:02:06 operator clears", "04:02:06 label DWD Surface pressure analysis",
                   "04:04:30 expect timetable", "04:04:30 key g", "04:04:30 label none"}));
  EXPECT_NE(lost.Errors.find("timetable at 04:04:30 UTC: DWD Surface pressure analysis (04:02 "
                             "UTC, 2 min, 7880 kHz): no stop tone by 04:04:30, grab typed\n"
                             "timetable at 04:04:30 UTC: grab0.raw written\n"),
            std::string::npos)
      << lost.Errors;
  // Not heard at all: the screen is grabbed as the entry's all the same.
  const Outcome unheard = Follow({"04:02 2 7880 DWD Surface pressure analysis\n", {}});
  EXPECT_EQ(unheard.Lines,
            (Lines{"04:01:00 tune 7878100", "04:02:00 due DWD Surface pressure analysis",
                   "04:04:30 label DWD Surface pressure analysis", "04:04:30 expect timetable",
                   "04:04:30 key g", "04:04:30 label none"}));
  // Two entries back to back, neither heard: the first gives way at its end,
  // and the second is tuned then, on time, not after the first one's overrun.
  const Outcome back_to_back = Follow({"04:02 2 7880 DWD A\n04:04 2 3855 DWD B\n", {}});
  EXPECT_EQ(back_to_back.Lines,
            (Lines{"04:01:00 tune 7878100", "04:02:00 due DWD A", "04:04:00 label DWD A",
                   "04:04:00 expect timetable", "04:04:00 key g", "04:04:00 label none",
                   "04:04:00 tune 3853100", "04:04:00 due DWD B", "04:06:30 label DWD B",
                   "04:06:30 expect timetable", "04:06:30 key g", "04:06:30 label none"}));
  EXPECT_EQ(back_to_back.Errors.find("after its start"), std::string::npos) << back_to_back.Errors;
}

TEST(TimetableTest, AChartWithoutTonesRunsFromItsStartToItsEndAndTheOverrun) {
  const Outcome day = Follow({"04:10 2 10100.8 DWD Wind forecast notones\n", {}});
  EXPECT_EQ(day.Lines,
            (Lines{"04:09:00 tune 10098900", "04:10:00 label DWD Wind forecast", "04:10:00 key c",
                   "04:12:30 expect timetable", "04:12:30 key g", "04:12:30 label none"}));
}

TEST(TimetableTest, AnEntryWaitsWhileTheChartBeforeItIsReceivedAndIsLateOrMissed) {
  // A's stop tone comes 20 s into B's slot: B is tuned then, its screen
  // cleared, the operator armed for its stop tone, and its chart named late.
  const std::string timetable = "04:02 2 7880 DWD A\n04:04 3 3855 DWD B\n";
  const Outcome late = Follow({timetable, {{"04:02:06", Act::kClears}, {"04:04:20", Act::kGrabs}}});
  EXPECT_EQ(
      late.Lines,
      (Lines{"04:01:00 tune 7878100", "04:02:00 due DWD A", "04:02:06 operator clears",
             "04:02:06 label DWD A", "04:04:20 operator grabs", "04:04:20 label none",
             "04:04:20 tune 3853100", "04:04:20 arm", "04:04:20 label DWD B late", "04:04:20 key c",
             "04:07:30 expect timetable", "04:07:30 key g", "04:07:30 label none"}));
  EXPECT_NE(late.Errors.find("timetable at 04:03:00 UTC: DWD B (04:04 UTC, 3 min, 3855 kHz) "
                             "waits: the rig stays with DWD A (04:02 UTC, 2 min, 7880 kHz) "
                             "until its chart is grabbed\n"),
            std::string::npos)
      << late.Errors;
  EXPECT_NE(late.Errors.find("timetable at 04:04:20 UTC: DWD B (04:04 UTC, 3 min, 3855 kHz): rig "
                             "to 3853.1 kHz USB, 20 s after its start (the chart before it was "
                             "still being received)\n"),
            std::string::npos)
      << late.Errors;
  // With a long overrun, A is still being received when B's time is over.
  Day long_overrun{"04:02 2 7880 DWD A\n04:04 1 3855 DWD B\n05:00 1 4610 DWD C\n",
                   {{"04:02:06", Act::kClears}}};
  long_overrun.Until = "05:04:00";
  long_overrun.Times.OverrunSeconds = 120;
  const Outcome missed = Follow(long_overrun);
  EXPECT_EQ(missed.Lines,
            (Lines{"04:01:00 tune 7878100", "04:02:00 due DWD A", "04:02:06 operator clears",
                   "04:02:06 label DWD A", "04:06:00 expect timetable", "04:06:00 key g",
                   "04:06:00 label none", "04:59:00 tune 4608100", "05:00:00 due DWD C",
                   "05:03:00 label DWD C", "05:03:00 expect timetable", "05:03:00 key g",
                   "05:03:00 label none"}));
  EXPECT_NE(missed.Errors.find("timetable at 04:06:00 UTC: DWD B (04:04 UTC, 1 min, 3855 kHz) "
                               "missed: the chart before it was still being received\n"),
            std::string::npos)
      << missed.Errors;
}

TEST(TimetableTest, AChartTheTimetableDoesNotListIsGrabbedBeforeTheRigIsTunedAway) {
  // Between entries the operator clears for a chart of its own: it is
  // grabbed when the next entry's time comes, and the entry tuned after that
  // grab is written, on time. The stop tone of that chart, after the entry's
  // start, is not the entry's.
  const Outcome day = Follow({"04:02 2 7880 DWD A\n04:10 2 3855 DWD B\n",
                              {{"04:02:06", Act::kClears},
                               {"04:03:40", Act::kGrabs},
                               {"04:05:00", Act::kClears},
                               {"04:10:20", Act::kGrabs}}});
  EXPECT_EQ(day.Lines,
            (Lines{"04:01:00 tune 7878100", "04:02:00 due DWD A", "04:02:06 operator clears",
                   "04:02:06 label DWD A", "04:03:40 operator grabs", "04:03:40 label none",
                   "04:05:00 operator clears", "04:09:00 expect timetable", "04:09:00 key g",
                   "04:09:00 tune 3853100", "04:10:20 operator grabs", "04:12:30 label DWD B",
                   "04:12:30 expect timetable", "04:12:30 key g", "04:12:30 label none"}));
  // The end of the chart before, on the entry's frequency during its lead, is
  // not the entry's: its grab leaves the entry waiting for its own chart.
  const Outcome tail =
      Follow({"04:02 2 7880 DWD A\n",
              {{"04:01:30", Act::kGrabs}, {"04:02:06", Act::kClears}, {"04:03:40", Act::kGrabs}}});
  EXPECT_EQ(tail.Lines,
            (Lines{"04:01:00 tune 7878100", "04:01:30 operator grabs", "04:02:00 due DWD A",
                   "04:02:06 operator clears", "04:02:06 label DWD A", "04:03:40 operator grabs",
                   "04:03:40 label none"}));
}

// A's stop tone is lost and the timetable grabs it; B's start tone never
// comes, its stop tone does: that grab is B's, and the timetable does not grab
// B again at its end.
TEST(TimetableTest, AStopToneInTheSlotOfAnEntryWhoseStartToneNeverCameEndsIt) {
  const Outcome day = Follow({"04:02 2 7880 DWD A\n04:10 2 3855 DWD B\n",
                              {{"04:02:06", Act::kClears}, {"04:11:50", Act::kGrabs}}});
  EXPECT_EQ(day.Lines,
            (Lines{"04:01:00 tune 7878100", "04:02:00 due DWD A", "04:02:06 operator clears",
                   "04:02:06 label DWD A", "04:04:30 expect timetable", "04:04:30 key g",
                   "04:04:30 label none", "04:09:00 tune 3853100", "04:10:00 due DWD B",
                   "04:11:50 operator grabs", "04:11:50 label none"}));
}

TEST(TimetableTest, AStartToneAfterTheEntrysEndIsAnotherChart) {
  const Outcome day = Follow({"04:02 2 7880 DWD A\n04:10 2 3855 DWD B\n",
                              {{"04:02:06", Act::kClears}, {"04:04:10", Act::kClears}}});
  EXPECT_EQ(day.Lines,
            (Lines{"04:01:00 tune 7878100", "04:02:00 due DWD A", "04:02:06 operator clears",
                   "04:02:06 label DWD A", "04:04:10 operator clears", "04:04:10 label none",
                   "04:09:00 expect timetable", "04:09:00 key g", "04:09:00 tune 3853100",
                   "04:12:30 label DWD B", "04:12:30 expect timetable", "04:12:30 key g",
                   "04:12:30 label none"}));
  EXPECT_NE(day.Errors.find("timetable at 04:04:10 UTC: DWD A (04:02 UTC, 2 min, 7880 kHz): its "
                            "chart was cleared by a start tone after its end before it was "
                            "grabbed\n"),
            std::string::npos)
      << day.Errors;
}

// With no lead the rig is tuned at the entry's start: that is on time, on the
// fast clock and on a busy host whose waits end a few milliseconds late.
TEST(TimetableTest, WithNoLeadAChartTunedAtItsStartIsOnTime) {
  for (const pc::Nanos late : {pc::Nanos{0}, 3 * pc::kMillisecond}) {
    Day day{"04:02 2 7880 DWD A\n", {{"04:02:06", Act::kClears}, {"04:03:40", Act::kGrabs}}};
    day.Times.LeadSeconds = 0;
    day.WakesLate = late;
    const Outcome outcome = Follow(day);
    EXPECT_EQ(outcome.Lines,
              (Lines{"04:02:00 tune 7878100", "04:02:00 due DWD A", "04:02:06 operator clears",
                     "04:02:06 label DWD A", "04:03:40 operator grabs", "04:03:40 label none"}))
        << "waking " << late << " ns late";
    EXPECT_EQ(outcome.Errors,
              "timetable at 04:02:00 UTC: DWD A (04:02 UTC, 2 min, 7880 kHz): rig to 7878.1 kHz "
              "USB\n")
        << "waking " << late << " ns late";
  }
}

// The machine starts at the host's local time; the timetable and the names
// are in UTC whatever the host's zone and whether summer time holds.
TEST(TimetableTest, TheHostsTimeZoneAndSummerTimeLeaveTheDayInUtc) {
  struct Zone {
    const char* Name;
    int Month, Date;
    const char* Stamp;  // of the chart's slot
  };
  for (const Zone zone : {Zone{"Europe/Berlin", 7, 15, "20260715T0402Z"},
                          Zone{"Europe/Berlin", 12, 22, "20261222T0402Z"},
                          Zone{"America/New_York", 7, 15, "20260715T0402Z"}}) {
    Day day{"04:02 2 7880 DWD A\n", {{"04:02:06", Act::kClears}, {"04:03:40", Act::kGrabs}}};
    day.Zone = zone.Name;
    day.Month = zone.Month;
    day.Date = zone.Date;
    const Outcome outcome = Follow(day);
    const std::string where = std::string(zone.Name) + " in month " + std::to_string(zone.Month);
    EXPECT_EQ(outcome.Lines,
              (Lines{"04:01:00 tune 7878100", "04:02:00 due DWD A", "04:02:06 operator clears",
                     "04:02:06 label DWD A", "04:03:40 operator grabs", "04:03:40 label none"}))
        << where;
    EXPECT_EQ(outcome.Names, (Lines{std::string(zone.Stamp) + "_DWD_A"})) << where;
    EXPECT_NE(outcome.Errors.find("timetable at 04:01:00 UTC: "), std::string::npos) << where;
    // Next, the same entry a day later.
    ASSERT_TRUE(outcome.Shown.Next) << where;
    EXPECT_EQ(host::StationClock::MinuteStamp(outcome.Shown.Next->StartUtc - 86400), zone.Stamp)
        << where;
  }
}

TEST(TimetableTest, EntriesRunRoundMidnightAndARunThatStartsInOneIsLate) {
  Day midnight{"23:58 5 7880 DWD Night notones\n00:30 5 3855 DWD Morning\n", {}};
  midnight.Start = "23:50:00";
  midnight.Until = "00:10:00";
  EXPECT_EQ(Follow(midnight).Lines,
            (Lines{"23:57:00 tune 7878100", "23:58:00 label DWD Night", "23:58:00 key c",
                   "00:03:30 expect timetable", "00:03:30 key g", "00:03:30 label none"}));
  // Started in the middle of yesterday's last chart: tuned at once, and late.
  Day started_late{"23:58 5 7880 DWD A\n12:00 5 3855 DWD B\n", {}};
  started_late.Start = "00:01:00";
  started_late.Until = "00:02:00";
  const Outcome late = Follow(started_late);
  EXPECT_EQ(late.Lines, (Lines{"00:01:00 tune 7878100", "00:01:00 arm", "00:01:00 label DWD A late",
                               "00:01:00 key c"}));
  ASSERT_TRUE(late.Shown.Current);
  EXPECT_TRUE(late.Shown.Current->Late);
  EXPECT_EQ(late.Shown.Current->Title, "A");
}

}  // namespace
