// A recorded day through the built skyrx on the fast clock, with a timetable,
// the archive and hamlib's dummy rig served by rigctld: a broadcast with its
// tones, one whose stop tone is cut off and one sent without tones, silence
// between; each filed under the timetable's name, its record saying what
// ended it. The
// day is fed to skyrx's standard input a piece at a time, so that the machine
// cannot run past a point of the day until the test has looked at the rig:
// just before each entry's lead the rig still holds the last entry's dial, and
// just after it the entry's. Two runs give the same files. And what is refused
// at start, and a rig that is not there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/station/DummyRig.h"
#include "tests/support/RunCaptured.h"
#include "tests/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using station_test::DummyRig;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using Lines = std::vector<std::string>;

constexpr int kRate = 11025;  // the recording's, as faxgen writes it
constexpr int kDaySeconds = 752;
const std::string kSkyrx = std::string(SKYRX_BINARY_DIR) + "/skyrx";

// The day starts at 04:00 UTC; each chart starts on its minute.
constexpr const char* kTimetable =
    "# UTC   minutes  kHz      station  title\n"
    "04:02   2        7880     DWD      Surface pressure analysis\n"
    "04:06   2        3855     DWD      Sea state forecast 24 h\n"
    "04:10   2        10100.8  DWD      Wind forecast   notones\n";

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A 60-row picture (a minute of chart) with a ramp and a frame; then the
// broadcasts padded to their minutes, as raw 16-bit samples. The day ends a
// moment after the last grab, so that no chart is left to file at the end.
void MakeDay(const fs::path& folder) {
  {
    std::ofstream picture(folder / "chart.pgm", std::ios::binary);
    picture << "P5\n640 60\n255\n";
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 640; ++x)
        picture.put(static_cast<char>(x < 8 || y < 2 || y > 57 ? 0 : x * 255 / 640));
  }
  const std::string faxgen = std::string(SKYRX_BINARY_DIR) + "/faxgen";
  const std::string make =
      "cd '" + folder.string() + "' && " + faxgen +
      " -o toned.wav --start-tone --phasing 60 --stop-tone chart.pgm >/dev/null && " + faxgen +
      " -o cut.wav --start-tone --phasing 60 chart.pgm >/dev/null && " + faxgen +
      " -o plain.wav chart.pgm >/dev/null && "
      // 04:02 (100 s), 04:06 (95 s, no stop tone), 04:10 (60 s), to 04:12:32.
      "sox toned.wav 1.wav pad 120 140 && sox cut.wav 2.wav pad 0 145 && "
      "sox plain.wav 3.wav pad 0 92 && sox 1.wav 2.wav 3.wav -t raw -e signed -b 16 -L day.raw";
  ASSERT_EQ(Shell(make), 0) << make;
  ASSERT_EQ(fs::file_size(folder / "day.raw"), std::uintmax_t{kDaySeconds} * kRate * 2);
}

std::vector<std::string> Environment(int rig_port, const std::string& extra = "") {
  std::vector<std::string> environment = {
      "TZ=UTC",
      "SKYRX_TIME=2026-12-22T04:00:00",
      "SKYRX_AUDIO=stdin:11025",
      "SKYRX_CLOCK=fast",
      "SKYRX_DISPLAY=none",
      "SKYRX_TIMETABLE=day.txt",
      "SKYRX_OVERRUN=30",
      "SKYRX_ARCHIVE=charts",
      "SKYRX_RIG=rigctld,127.0.0.1:" + std::to_string(rig_port)};
  if (!extra.empty()) environment.push_back(extra);
  return environment;
}

// Every file skyrx wrote in the folder, by name, with its bytes.
std::map<std::string, std::string> Written(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), folder).string();
    if (name == "day.txt" || name == "skyrx.cfg") continue;
    files[name] = Slurp(entry.path());
  }
  return files;
}

// A folder for one run: the configuration and the timetable.
fs::path RunFolder(const fs::path& under, const std::string& name) {
  const fs::path folder = under / name;
  fs::create_directories(folder);
  fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", folder / "skyrx.cfg");
  std::ofstream(folder / "day.txt") << kTimetable;
  return folder;
}

class StationDayTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeDay(scratch_.Path()); }
  fs::path Day() const { return fs::path(scratch_.Path()) / "day.raw"; }
  testing_support::ScratchDirectory scratch_;
};

TEST_F(StationDayTest, TheDayIsFollowedTheRigTunedBeforeEachChartAndTwoRunsGiveTheSameFiles) {
  NEED_HAMLIB_PROGRAMS();
  DummyRig rig;
  ASSERT_TRUE(rig.Running());
  const fs::path first = RunFolder(scratch_.Path(), "first");
  const std::string fifo = (fs::path(scratch_.Path()) / "day.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ProgramOptions options;
  options.Directory = first.string();
  options.Environment = Environment(rig.Port());
  options.Input = fifo;
  const auto running = testing_support::StartProgram(kSkyrx, {}, options);
  std::ifstream day(Day(), std::ios::binary);
  std::ofstream feed(fifo, std::ios::binary);  // skyrx has it open once this returns
  double fed = 0;
  auto feed_to = [&](double seconds) {
    std::vector<char> samples(static_cast<std::size_t>((seconds - fed) * kRate) * 2);
    day.read(samples.data(), static_cast<std::streamsize>(samples.size()));
    feed.write(samples.data(), day.gcount());
    feed.flush();
    fed = seconds;
  };
  // The machine stays behind what it has been fed: the day starts a second
  // into the machine's time, and each entry is tuned 60 s before its start,
  // at 01:00, 05:00 and 09:00 of the day.
  struct Checkpoint {
    double Before, After;
    const char* Dial;
  };
  Lines last = {"145000000", "FM", "15000"};  // the dummy rig as it starts
  for (const Checkpoint point : {Checkpoint{45, 75, "7878100"}, Checkpoint{285, 315, "3853100"},
                                 Checkpoint{525, 555, "10098900"}}) {
    feed_to(point.Before);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rig.Read(), last) << "before the lead at " << point.Before << " s";
    feed_to(point.After);
    last = {point.Dial, "USB", "2400"};
    EXPECT_EQ(rig.ReadOnceItHolds(last, 10), last) << "after the lead at " << point.After << " s";
  }
  feed_to(kDaySeconds);
  feed.close();
  const ProgramRun run = testing_support::FinishProgram(running);
  EXPECT_EQ(run.Status, 0) << run.Err;
  std::printf("%s", run.Err.c_str());

  // What ended each chart, in the timetable's and the operator's lines.
  EXPECT_EQ(Count(run.Err, "rig: "), 0) << run.Err;
  EXPECT_NE(run.Err.find("stop tone heard (450 Hz, 3.0 s), grab0.raw written"), std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("timetable at 04:08:30 UTC: DWD Sea state forecast 24 h (04:06 UTC, 2 "
                         "min, 3855 kHz): no stop tone by 04:08:30, grab typed\n"
                         "timetable at 04:08:30 UTC: grab1.raw written\n"),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("timetable at 04:10:00 UTC: DWD Wind forecast (04:10 UTC, 2 min, "
                         "10100.8 kHz) sends no tones: screen cleared at its start\n"),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("timetable at 04:12:30 UTC: grab2.raw written\n"), std::string::npos)
      << run.Err;
  const auto files = Written(first);
  EXPECT_EQ(files.count("grab0.raw") + files.count("grab1.raw") + files.count("grab2.raw"), 3u);
  EXPECT_EQ(files.count("grab3.raw"), 0u);

  // Three charts in the archive, under the timetable's names.
  struct Filed {
    const char* Name;
    const char* Title;
    const char* Began;
    const char* Ended;
    const char* GrabFile;
  };
  const Filed filed[] = {
      {"20261222T0402Z_DWD_Surface-pressure-analysis", "Surface pressure analysis",
       "2026-12-22T04:02:06Z", "stop tone", "grab0.raw"},
      {"20261222T0406Z_DWD_Sea-state-forecast-24-h", "Sea state forecast 24 h",
       "2026-12-22T04:06:06Z", "timetable", "grab1.raw"},
      {"20261222T0410Z_DWD_Wind-forecast", "Wind forecast", "2026-12-22T04:10:00Z", "timetable",
       "grab2.raw"},
  };
  int charts = 0;
  for (const auto& [name, bytes] : files) charts += name.rfind("charts/", 0) == 0;
  EXPECT_EQ(charts, 15) << "five files a chart, three charts";
  for (const Filed& chart : filed) {
    const std::string record_name = std::string("charts/") + chart.Name + ".json";
    ASSERT_TRUE(files.count(record_name)) << record_name;
    for (const char* ending : {".png", "-chart.png", "-full.png", ".raw"})
      EXPECT_TRUE(files.count(std::string("charts/") + chart.Name + ending))
          << chart.Name << ending;
    const auto record = nlohmann::json::parse(files.at(record_name));
    std::printf("%s: began %s, grabbed %s, ended %s, slot %s, late %s\n", chart.Name,
                record["began"].dump().c_str(), record["grabbed"].dump().c_str(),
                record["ended"].dump().c_str(), record["slot"].dump().c_str(),
                record["late"].dump().c_str());
    EXPECT_EQ(record["station"], "DWD") << chart.Name;
    EXPECT_EQ(record["title"], chart.Title) << chart.Name;
    EXPECT_EQ(record["began"], chart.Began) << chart.Name;
    EXPECT_EQ(record["ended"], chart.Ended) << chart.Name;
    EXPECT_EQ(record["grab_file"], chart.GrabFile) << chart.Name;
    EXPECT_EQ(record["late"], false) << chart.Name;
    EXPECT_EQ(record["tuning"]["rig_answered"], true) << chart.Name;
    EXPECT_EQ(files.at(std::string("charts/") + chart.Name + ".raw"), files.at(chart.GrabFile));
  }

  // The same day again, read straight from the file: the same files.
  const fs::path second = RunFolder(scratch_.Path(), "second");
  options.Directory = second.string();
  options.Input = Day().string();
  const ProgramRun again = testing_support::RunProgram(kSkyrx, {}, options);
  EXPECT_EQ(again.Status, 0) << again.Err;
  const auto files_again = Written(second);
  EXPECT_EQ(files_again.size(), files.size());
  for (const auto& [name, bytes] : files)
    EXPECT_TRUE(files_again.count(name) && files_again.at(name) == bytes) << name;
}

TEST_F(StationDayTest, ARigThatIsNotThereIsOneLineAndReceptionGoesOn) {
  NEED_HAMLIB_PROGRAMS();
  const int port = station_test::FreePort();
  const fs::path folder = RunFolder(scratch_.Path(), "norig");
  std::ofstream(folder / "day.txt") << "04:02 2 7880 DWD Surface pressure analysis\n";
  ProgramOptions options;
  options.Directory = folder.string();
  options.Environment = Environment(port);
  options.Input = Day().string();
  const ProgramRun run = testing_support::RunProgram(kSkyrx, {}, options);
  EXPECT_EQ(run.Status, 0) << run.Err;
  // One line, once the rig could not be reached, and nothing of a tuning before.
  EXPECT_EQ(Count(run.Err, "rig to "), 1) << run.Err;
  EXPECT_EQ(Count(run.Err, "rig: "), 0) << run.Err;
  EXPECT_NE(run.Err.find("timetable at 04:01:00 UTC: DWD Surface pressure analysis (04:02 UTC, 2 "
                         "min, 7880 kHz): rig to 7878.1 kHz USB failed: cannot open rigctld at "
                         "127.0.0.1:" +
                         std::to_string(port) + ": IO error; tried again at the next entry\n"),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("grab0.raw written"), std::string::npos) << run.Err;
  EXPECT_TRUE(fs::exists(folder / "grab0.raw"));
  // The record keeps the dial asked for, and that the rig did not answer.
  const auto record = nlohmann::json::parse(
      Slurp(folder / "charts" / "20261222T0402Z_DWD_Surface-pressure-analysis.json"), nullptr,
      false);
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["tuning"]["dial_hz"], 7878100);
  EXPECT_EQ(record["tuning"]["rig"], true);
  EXPECT_EQ(record["tuning"]["rig_answered"], false);
}

struct Refusal {
  const char* Setting;  // NAME=VALUE besides the timetable
  const char* Timetable;
  const char* Error;
};

TEST(StationStartTest, ABadTimetableOrRigIsRefusedAtStartBeforeAnythingElse) {
  const Refusal cases[] = {
      {"", "04:02 2 7880 DWD Surface pressure analysis\n04:3O 2 3855 DWD Sea state\n",
       "SKYRX_TIMETABLE: day.txt line 2: the time \"04:3O\" is not UTC HH:MM (for example 04:30)"},
      {"", "# nothing\n04:02 2 7880 DWD\n",
       "SKYRX_TIMETABLE: day.txt line 2: no title after the station"},
      {"", "23:50 20 7880 DWD A\n00:05 5 3855 DWD B\n",
       "SKYRX_TIMETABLE: day.txt line 2: 00:05 for 5 minutes overlaps line 1 (23:50 for 20 "
       "minutes)"},
      {"", "", "SKYRX_TIMETABLE: day.txt lists no chart"},
      {"SKYRX_RIG=Rig of dreams", "04:02 2 7880 DWD A\n",
       "SKYRX_RIG: hamlib has no rig model named \"Rig of dreams\" (rigctl -l lists them)"},
      {"SKYRX_OPERATOR=off", "04:02 2 7880 DWD A\n",
       "SKYRX_OPERATOR: off cannot go with SKYRX_TIMETABLE, which needs the operator"},
  };
  for (const Refusal& c : cases) {
    testing_support::ScratchDirectory folder;
    folder.Write("day.txt", c.Timetable);
    fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", "skyrx.cfg");
    ProgramOptions options;
    options.Directory = folder.Path();
    options.Environment = {"SKYRX_AUDIO=none.wav", "SKYRX_CLOCK=fast", "SKYRX_DISPLAY=none",
                           "SKYRX_TIMETABLE=day.txt"};
    if (*c.Setting) options.Environment.push_back(c.Setting);
    const ProgramRun run = testing_support::RunProgram(kSkyrx, {}, options);
    EXPECT_EQ(run.Status, 1) << c.Error;
    EXPECT_EQ(run.Err, std::string(c.Error) + "\n");
    EXPECT_EQ(run.Out, "") << c.Error;  // the receiver never started
  }
}

}  // namespace
