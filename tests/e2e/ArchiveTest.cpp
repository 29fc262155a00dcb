// The archive through the built skyrx on the fast clock, with no window:
// a broadcast received by the operator is filed with its record; a chart of
// 1400 lines is filed whole, each row as the receiver painted it; the screen's
// colours come with the picture, so a broadcast chart is a positive; names in
// use are never taken; SKYRX_KEEP_DAYS removes only the archive's own old
// files; SKYRX_ON_CHART runs its program with the two paths; and a full disk
// or a folder that cannot be written costs the chart, not the reception.
// Pillow (python3-pil) reads every picture back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunCaptured.h"
#include "tests/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Levels = std::vector<std::uint8_t>;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::ScratchDirectory;

constexpr int kWidth = 640, kHeight = 480;
// The status bar a grab draws over its bottom rows.
constexpr int kBarTop = 468, kBarBottom = 478, kBarLeft = 56, kBarRight = 262;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Levels Bytes(const fs::path& path) {
  const std::string text = Contents(path);
  return {text.begin(), text.end()};
}

int Shell(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  if (fs::is_directory(folder))
    for (const auto& entry : fs::directory_iterator(folder))
      names.insert(entry.path().filename().string());
  return names;
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

struct Picture {
  Json Facts;  // mode, width, height, palette
  Levels Pixels;
  int Height() const { return Facts.value("height", 0); }
  const std::uint8_t* Row(int y) const { return Pixels.data() + std::size_t{kWidth} * y; }
  // The colour of index i as the file's palette gives it.
  int Grey(int index) const { return Facts["palette"][index][0].get<int>(); }
};

Picture Decode(const fs::path& png) {
  const ProgramRun run = testing_support::RunProgram(
      PYTHON3_PATH, {SKYRX_SOURCE_DIR "/tests/e2e/decode_png.py", png.string(), "levels"});
  Picture picture;
  EXPECT_EQ(run.Status, 0) << run.Err;
  picture.Facts = Json::parse(run.Out, nullptr, false);
  picture.Pixels = Bytes("levels");
  return picture;
}

// One run of skyrx in the scratch folder on input.wav, filing in charts/.
ProgramRun Receive(const std::vector<std::string>& settings, ProgramOptions options = {}) {
  options.Environment = {
      "SKYRX_AUDIO=input.wav",          "SKYRX_CLOCK=fast", "SKYRX_DISPLAY=none",
      "SKYRX_TIME=2026-12-22T12:00:00", "TZ=UTC",           "SKYRX_ARCHIVE=charts"};
  options.Environment.insert(options.Environment.end(), settings.begin(), settings.end());
  return testing_support::RunProgram(SKYRX_BINARY_DIR "/skyrx", {}, options);
}

Json Record(const std::string& name) {
  return Json::parse(Contents("charts/" + name + ".json"), nullptr, false);
}

// The names of the records in charts/, in order (NAME before NAME-2).
std::vector<std::string> RecordNames() {
  std::vector<std::string> names;
  for (const std::string& file : FilesIn("charts"))
    if (file.size() > 5 && file.ends_with(".json"))
      names.push_back(file.substr(0, file.size() - 5));
  std::sort(names.begin(), names.end());
  return names;
}

// A binary PGM of levels 0..15 (15 white), as faxgen reads it.
void WritePgm(const std::string& path, int height, int (*level)(int x, int y)) {
  std::ofstream pgm(path, std::ios::binary);
  pgm << "P5\n640 " << height << "\n15\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < kWidth; ++x) pgm.put(static_cast<char>(level(x, y)));
}

constexpr const char* kGrabAtTheEnd = "SKYRX_KEYS=end:G end+1:Esc";

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(SKYRX_SOURCE_DIR "/skyrx.cfg", "skyrx.cfg"); }
  // A shell command that writes input.wav, with $FAXGEN the built faxgen.
  void Make(const std::string& command) {
    ASSERT_EQ(Shell("FAXGEN=" SKYRX_BINARY_DIR "/faxgen; " + command + " >/dev/null"), 0);
  }
  ScratchDirectory scratch_;
};

TEST_F(ArchiveTest, ABroadcastTheOperatorGrabbedIsFiledWithItsRecord) {
  Make("$FAXGEN -o input.wav --start-tone --phasing 20 --stop-tone");
  const ProgramRun run = Receive({"SKYRX_OPERATOR=on"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Count(run.Err, "archive:"), 0) << run.Err;
  const std::vector<std::string> names = RecordNames();
  ASSERT_EQ(names.size(), 1u) << run.Err;
  const std::string name = names[0];
  const Json record = Record(name);
  ASSERT_TRUE(record.is_object());

  // Named by the time the start tone cleared the screen, UTC.
  EXPECT_EQ(record["name"], name);
  const std::string began = record["began"];
  EXPECT_EQ(name, began.substr(0, 4) + began.substr(5, 2) + began.substr(8, 5) +
                      began.substr(14, 2) + began.substr(17, 3));
  EXPECT_GE(began, "2026-12-22T12:00:04Z");
  EXPECT_LE(began, "2026-12-22T12:00:07Z");
  EXPECT_GT(record["grabbed"].get<std::string>(), began);
  EXPECT_EQ(record["grab_file"], "grab0.raw");
  EXPECT_EQ(record["ended"], "stop tone");
  EXPECT_EQ(record["files"], Json({name + ".png", name + "-chart.png", name + "-full.png",
                                   name + ".raw", name + ".json"}));
  const std::set<std::string> filed = FilesIn("charts");
  EXPECT_EQ(filed, std::set<std::string>(record["files"].begin(), record["files"].end()));
  EXPECT_EQ(record["sweep_delay"], 59659);
  const Json& input = record["input"];
  EXPECT_EQ(input["heard"], true);
  EXPECT_NEAR(input["peak_dbfs"].get<double>(), -1.9, 1.0);
  EXPECT_NEAR(input["lowest_tone_hz"].get<double>(), 1500, 30);
  EXPECT_NEAR(input["highest_tone_hz"].get<double>(), 2250, 60);
  EXPECT_NEAR(input["tuning_offset_hz"].get<double>(), 0, 20);
  EXPECT_EQ(record["rate_error_ppm"], 0);
  EXPECT_EQ(record["silence_seconds"], 0);
  ASSERT_EQ(record["operator"].size(), 3u) << record["operator"].dump();
  EXPECT_NE(record["operator"][0]["act"].get<std::string>().find("start tone heard"),
            std::string::npos);
  EXPECT_NE(record["operator"][2]["act"].get<std::string>().find("grab0.raw written"),
            std::string::npos);
  EXPECT_LE(std::abs(record["line_start_px"].get<double>()), 2.0);
  EXPECT_EQ(record["slant"]["found"], true) << record["slant"].dump();
  EXPECT_LE(std::abs(record["slant"].value("ppm", 1e9)), 50.0);

  // The picture is the grab, index for level, in the colours the screen showed.
  const Levels grab = Bytes("grab0.raw");
  ASSERT_EQ(grab.size(), std::size_t{kWidth} * kHeight);
  EXPECT_TRUE(Bytes("charts/" + name + ".raw") == grab);
  const Picture shown = Decode("charts/" + name + ".png");
  EXPECT_EQ(shown.Facts["mode"], "P");
  EXPECT_EQ(shown.Facts["width"], kWidth);
  EXPECT_EQ(shown.Height(), kHeight);
  EXPECT_TRUE(shown.Pixels == grab);
  const int configured[16] = {63, 59, 55, 50, 46, 42, 38, 34, 29, 25, 21, 17, 13, 8, 5, 0};
  for (int level = 0; level < 16; ++level)
    EXPECT_NEAR(shown.Grey(level), configured[level] * 255 / 63, 1) << level;

  // The whole chart from where it begins, on the top row as the screen has it
  // after the phasing: the card's 480 rows and the stop tone.
  const Picture chart = Decode("charts/" + name + "-chart.png");
  EXPECT_EQ(chart.Facts["mode"], "P");
  EXPECT_EQ(chart.Height(), record["rows"].get<int>());
  EXPECT_GE(chart.Height(), 480);
  EXPECT_LE(chart.Height(), 486);
  long differing = 0;
  for (int i = 10; i < 460; ++i)
    differing += !std::equal(chart.Row(i), chart.Row(i) + kWidth,
                             grab.data() + std::size_t{kWidth} * (i + 1));
  EXPECT_EQ(differing, 0) << "rows of the chart not where the screen has them";
}

// A broadcast whose stop tone was lost, and the next one's start tone: the
// operator grabs the first chart before the start tone clears it away, and
// both are filed, the first ended by the start tone.
TEST_F(ArchiveTest, AChartWhoseStopToneWasLostIsGrabbedBeforeTheNextClearsIt) {
  Make(
      "($FAXGEN -o first.wav --start-tone --phasing 20 && "
      "$FAXGEN -o second.wav --start-tone --phasing 20 --stop-tone && "
      "sox first.wav second.wav input.wav)");
  const ProgramRun run = Receive({"SKYRX_OPERATOR=on"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Err.find("start tone heard before the stop tone"), std::string::npos) << run.Err;
  const std::vector<std::string> names = RecordNames();
  ASSERT_EQ(names.size(), 2u) << run.Err;
  EXPECT_EQ(Record(names[0])["ended"], "start tone");
  EXPECT_EQ(Record(names[0])["grab_file"], "grab0.raw");
  EXPECT_EQ(Record(names[1])["ended"], "stop tone");
  EXPECT_EQ(Record(names[1])["grab_file"], "grab1.raw");
  // The first grab holds the first chart: its test card, not a cleared screen.
  const Levels first = Bytes("grab0.raw");
  ASSERT_EQ(first.size(), std::size_t{kWidth} * kHeight);
  EXPECT_GT(std::count_if(first.begin(), first.end(), [](std::uint8_t level) { return level > 0; }),
            kWidth * kHeight / 4);
}

// A picture whose rows the receiver paints over the screen one and a half
// times; grabbed by hand halfway and at the end. The first grab's chart holds
// every row painted from the start of the run, the second's every row since
// the first grab, begun then: together the whole picture, each row once, as
// the screens showed them.
TEST_F(ArchiveTest, AChartOf1400LinesIsFiledWholeRowForRowAndNoRowTwice) {
  WritePgm("chart.pgm", 700, [](int x, int y) { return (x / 40 + y / 16 + x * y / 997) % 16; });
  Make("$FAXGEN -o input.wav chart.pgm");
  const ProgramRun run = Receive({"SKYRX_KEYS=300:g end:G end+1:Esc"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::vector<std::string> names = RecordNames();
  ASSERT_EQ(names.size(), 2u) << run.Err;
  const std::string first = names[0], second = names[1];
  const Json one = Record(first), two = Record(second);
  EXPECT_EQ(two["began"], one["grabbed"]);
  EXPECT_EQ(second, "20261222T120500Z");
  EXPECT_EQ(one["grab_file"], "grab0.raw");
  EXPECT_EQ(two["grab_file"], "grab1.raw");
  EXPECT_EQ(one["ended"], "key");
  EXPECT_EQ(two["ended"], "key");

  const Levels grab0 = Bytes("grab0.raw"), grab1 = Bytes("grab1.raw");
  const Picture half = Decode("charts/" + first + "-chart.png");
  const Picture rest = Decode("charts/" + second + "-chart.png");
  ASSERT_GE(half.Height(), 280);
  ASSERT_LE(half.Height(), 320);
  EXPECT_EQ(rest.Height(), two["rows"].get<int>());
  // All 700 of the picture's rows but what went by while the receiver started.
  const int whole = half.Height() + rest.Height();
  ASSERT_GE(whole, 695);
  ASSERT_LE(whole, 702);
  const auto row_of = [&](int i) {
    return i < half.Height() ? half.Row(i) : rest.Row(i - half.Height());
  };
  // Row i was painted on screen row i % 479 + 1.
  const auto screen_row = [](const Levels& grab, int i) {
    return grab.data() + std::size_t{kWidth} * (i % 479 + 1);
  };
  long differing = 0;
  for (int i = 0; i < half.Height(); ++i)
    differing += !std::equal(row_of(i), row_of(i) + kWidth, screen_row(grab0, i));
  for (int i = whole - 479; i < whole; ++i) {
    const std::uint8_t* shown = screen_row(grab1, i);
    const int y = i % 479 + 1;
    for (int x = 0; x < kWidth; ++x) {
      const bool under_bar = y >= kBarTop && y <= kBarBottom && x >= kBarLeft && x <= kBarRight;
      if (!under_bar && row_of(i)[x] != shown[x]) {
        ++differing;
        break;
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

// The same broadcast chart received with each configuration is filed in the
// colours its screen showed: with skyrx-broadcast.cfg its white paper comes
// out white, with skyrx.cfg as dark as the window showed it.
TEST_F(ArchiveTest, ABroadcastChartIsFiledAsThePositiveTheScreenShowed) {
  // Broadcast charts send their paper at the high tone: faxgen's black.
  WritePgm("chart.pgm", 480, [](int x, int y) { return (x / 64 + y / 48) % 5 == 0 ? 15 : 0; });
  Make("$FAXGEN -o input.wav chart.pgm");
  const auto paper_share = [&](const char* configuration) {
    fs::copy_file(std::string(SKYRX_SOURCE_DIR "/") + configuration, "skyrx.cfg",
                  fs::copy_options::overwrite_existing);
    fs::remove_all("charts");
    EXPECT_EQ(Receive({kGrabAtTheEnd}).Status, 0);
    const std::vector<std::string> names = RecordNames();
    if (names.size() != 1) return -1.0;
    const Picture shown = Decode("charts/" + names[0] + ".png");
    if (shown.Height() != kHeight) return -1.0;
    // Screen rows 10..440 hold the picture.
    long bright = 0, total = 0;
    for (int y = 10; y < 440; ++y)
      for (int x = 0; x < 620; ++x, ++total) bright += shown.Grey(shown.Row(y)[x]) >= 200;
    return static_cast<double>(bright) / total;
  };
  EXPECT_NEAR(paper_share("skyrx-broadcast.cfg"), 0.8, 0.05);
  EXPECT_NEAR(paper_share("skyrx.cfg"), 0.2, 0.05);
}

// A chart being received when the receiver ends, the screen cleared for it
// (here by c, a moment in), is filed: the screen as it was, and the chart from
// the clear; no raw grab to copy.
TEST_F(ArchiveTest, TheChartBeingReceivedWhenTheReceiverEndsIsFiledToo) {
  Make("$FAXGEN -o input.wav");
  const ProgramRun run = Receive({"SKYRX_KEYS=1:c"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::vector<std::string> names = RecordNames();
  ASSERT_EQ(names.size(), 1u) << run.Err;
  const std::string name = names[0];
  const Json record = Record(name);
  EXPECT_EQ(record["ended"], "exit");
  EXPECT_TRUE(record["grab_file"].is_null());
  EXPECT_EQ(record["files"],
            Json({name + ".png", name + "-chart.png", name + "-full.png", name + ".json"}));
  EXPECT_FALSE(fs::exists("grab0.raw"));
  const Picture chart = Decode("charts/" + name + "-chart.png");
  EXPECT_GE(chart.Height(), 470);
  EXPECT_EQ(chart.Height(), record["rows"].get<int>());
  const Picture shown = Decode("charts/" + name + ".png");
  // The last row painted is the screen's, with no status bar over it.
  const int last = chart.Height() - 1;
  EXPECT_TRUE(std::equal(chart.Row(last), chart.Row(last) + kWidth, shown.Row(last % 479 + 1)));
}

// A station run ended after the operator grabbed its chart, with noise after
// it: by Esc, by SIGTERM (as systemd stops the unit), and by the unit's
// restart, SIGTERM and then a fresh start in the same archive that hears only
// noise. The chart is filed once, and nothing else: no rows of it again, no
// chart of noise alone.
TEST_F(ArchiveTest, AStationRunEndedAfterAGrabFilesNoRowTwiceNorAChartOfNoise) {
  Make(
      "$FAXGEN -o chart.wav --start-tone --phasing 20 --stop-tone && "
      "sox -n -r 11025 -c 1 -b 16 noise.wav synth 40 whitenoise vol 0.3 && "
      "sox chart.wav noise.wav input.wav");
  const auto one_chart = [](const std::string& why) {
    const std::vector<std::string> names = RecordNames();
    ASSERT_EQ(names.size(), 1u) << why;
    const Json record = Record(names[0]);
    EXPECT_EQ(record["ended"], "stop tone") << why;
    EXPECT_LE(record["rows"].get<int>(), 500) << why << ": the phasing and the card";
  };
  const ProgramRun escaped = Receive({"SKYRX_OPERATOR=on", "SKYRX_KEYS=end:Esc"});
  ASSERT_EQ(escaped.Status, 0) << escaped.Err;
  one_chart("ended by Esc");

  // The same from a stream that goes on: SIGTERM while the receiver waits
  // for more of it; it ends once the next samples come.
  const auto signalled = [&](const std::string& recording, const std::string& awaited) {
    ASSERT_EQ(::mkfifo("feed", 0600), 0);
    ProgramOptions options;
    options.Input = "feed";
    options.Environment = {"SKYRX_AUDIO=stdin",
                           "SKYRX_CLOCK=fast",
                           "SKYRX_DISPLAY=none",
                           "SKYRX_OPERATOR=on",
                           "TZ=UTC",
                           "SKYRX_ARCHIVE=charts",
                           "SKYRX_TIME=2026-12-22T12:00:00"};
    const testing_support::RunningProgram running =
        testing_support::StartProgram(SKYRX_BINARY_DIR "/skyrx", {}, options);
    std::ofstream feed("feed", std::ios::binary);
    const std::string samples = Contents(recording);
    feed.write(samples.data(), static_cast<std::streamsize>(samples.size() - 2 * 11025 * 2));
    feed.flush();
    // What was fed is received, in a few milliseconds on the fast clock,
    // before the signal.
    for (int wait = 0; wait < 100; ++wait) {
      if (testing_support::ErrorsSoFar(running).find(awaited) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(::kill(running.Pid, SIGTERM), 0);
    feed.write(samples.data() + samples.size() - 2 * 11025 * 2, 2 * 11025 * 2);
    feed.close();
    const ProgramRun run = testing_support::FinishProgram(running, 60);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Err.find("SIGTERM"), std::string::npos) << run.Err;
    fs::remove("feed");
  };
  fs::remove_all("charts");
  signalled("input.wav", "grab0.raw written");
  one_chart("ended by SIGTERM");
  signalled("noise.wav", "");
  one_chart("restarted on noise and ended by SIGTERM");
}

TEST_F(ArchiveTest, ANameInUseIsNeverTakenNorItsFileReplaced) {
  Make("$FAXGEN -o input.wav");
  ASSERT_EQ(Receive({kGrabAtTheEnd}).Status, 0);
  const std::vector<std::string> names = RecordNames();
  ASSERT_EQ(names.size(), 1u);
  const std::string name = names[0];
  // The second run finds the first one's record; the third finds only a
  // picture of that name, which is not the archive's.
  ASSERT_EQ(Receive({kGrabAtTheEnd}).Status, 0);
  for (const char* ending : {".json", "-chart.png", ".raw"}) fs::remove("charts/" + name + ending);
  std::ofstream("charts/" + name + ".png") << "not a chart";
  const ProgramRun third = Receive({kGrabAtTheEnd});
  ASSERT_EQ(third.Status, 0) << third.Err;
  EXPECT_EQ(RecordNames(), (std::vector<std::string>{name + "-2", name + "-3"}));
  EXPECT_EQ(Contents("charts/" + name + ".png"), "not a chart");
  EXPECT_EQ(Record(name + "-3")["grab_file"], "grab2.raw");
}

TEST_F(ArchiveTest, KeepDaysRemovesOnlyTheArchivesOwnOldFiles) {
  Make("$FAXGEN -o input.wav");
  const auto receive_on = [&](const std::string& day, std::vector<std::string> more = {}) {
    more.push_back("SKYRX_TIME=" + day + "T12:00:00");
    more.push_back(kGrabAtTheEnd);
    const ProgramRun run = Receive(more);
    EXPECT_EQ(run.Status, 0) << run.Err;
    return run;
  };
  receive_on("2026-12-01");
  receive_on("2026-12-20");
  const std::vector<std::string> before = RecordNames();
  ASSERT_EQ(before.size(), 2u);
  // Beside them, files of someone else's: one a record that lists another's name.
  std::ofstream("charts/notes.txt") << "mine";
  std::ofstream("charts/20261201T000000Z.png") << "mine too";
  Json foreign = Record(before[0]);
  foreign["name"] = "20261201T000001Z";
  foreign["files"] = {"notes.txt", "20261201T000000Z.png"};
  std::ofstream("charts/20261201T000001Z.json") << foreign.dump();
  fs::last_write_time("charts/notes.txt",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 60));

  const ProgramRun run = receive_on("2026-12-22", {"SKYRX_KEEP_DAYS=5"});
  EXPECT_EQ(Count(run.Err, "archive:"), 0) << run.Err;
  const std::set<std::string> left = FilesIn("charts");
  for (const std::string& file : left) EXPECT_FALSE(file.starts_with(before[0])) << file;
  for (const char* ending : {".png", "-chart.png", ".raw", ".json"})
    EXPECT_EQ(left.count(before[1] + ending), 1u) << before[1] << ending;
  for (const char* file : {"notes.txt", "20261201T000000Z.png", "20261201T000001Z.json"})
    EXPECT_EQ(left.count(file), 1u) << file;
  EXPECT_EQ(RecordNames().size(), 3u);  // the recent one, the foreign one, today's
}

TEST_F(ArchiveTest, OnChartRunsItsProgramWithThePicturesAndTheRecordsPaths) {
  // Long enough that the programs have ended, and been heard of, before the receiver does.
  Make("sox -n -r 8000 -b 16 input.wav synth 1200 sine 1900");
  // It also tells how much it could read on its standard input.
  std::ofstream("tell") << "#!/bin/sh\nread=$(head -c 4096 | wc -c)\n"
                           "[ -f \"$1\" ] && [ -f \"$2\" ] && echo \"$1|$2|$#|$read\" >> told\n";
  std::ofstream("fail") << "#!/bin/sh\nexit 3\n";
  fs::permissions("tell", fs::perms::owner_all);
  fs::permissions("fail", fs::perms::owner_all);

  const char* keys = "SKYRX_KEYS=10:g end:G end+1:Esc";
  // The recording comes on a pipe, the receiver's standard input: a program
  // that read it would take the receiver's audio.
  ProgramOptions piped;
  piped.Environment = {
      "SKYRX_CLOCK=fast",     "SKYRX_DISPLAY=none", "SKYRX_TIME=2026-12-22T12:00:00", "TZ=UTC",
      "SKYRX_ARCHIVE=charts", "SKYRX_AUDIO=stdin",  "SKYRX_ON_CHART=./tell",          keys};
  const ProgramRun told = testing_support::RunProgram(
      "/bin/sh", {"-c", "cat input.wav | exec " SKYRX_BINARY_DIR "/skyrx"}, piped);
  ASSERT_EQ(told.Status, 0) << told.Err;
  const std::vector<std::string> names = RecordNames();
  ASSERT_EQ(names.size(), 2u);
  const std::string name = names[0];
  const fs::path charts = fs::absolute("charts");
  // The program is given the whole chart, the full one.
  const std::string expected = (charts / (name + "-full.png")).string() + "|" +
                               (charts / (name + ".json")).string() + "|2|0\n";
  for (int wait = 0; Count(Contents("told"), expected) == 0 && wait < 100; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Count(Contents("told"), expected), 1) << Contents("told");
  EXPECT_EQ(Count(told.Err, "archive:"), 0) << told.Err;

  fs::remove_all("charts");
  const ProgramRun failed = Receive({"SKYRX_ON_CHART=./fail", keys});
  EXPECT_EQ(failed.Status, 0);
  // The second chart's program may not have ended before the receiver did.
  EXPECT_GE(Count(failed.Err, "archive:"), 1) << failed.Err;
  EXPECT_LE(Count(failed.Err, "archive:"), 2) << failed.Err;
  EXPECT_EQ(Count(failed.Err, "archive: ./fail ended with status 3 for " +
                                  (charts / (name + "-full.png")).string() + "\n"),
            1)
      << failed.Err;

  fs::remove_all("charts");
  const ProgramRun missing = Receive({"SKYRX_ON_CHART=./none", keys});
  EXPECT_EQ(missing.Status, 0);
  EXPECT_EQ(Count(missing.Err, "archive: cannot run ./none for " +
                                   (charts / (name + "-full.png")).string() +
                                   ": No such file or directory\n"),
            1)
      << missing.Err;
}

// The first chart's whole picture grows past what the disk takes (a limit on
// the size of a file: root is not stopped by a folder's permissions); the
// receiver goes on, and the next chart is filed.
TEST_F(ArchiveTest, AFullDiskCostsTheChartNotTheReception) {
  Make("sox -R -n -r 8000 -b 16 input.wav synth 1300 whitenoise vol 0.5");
  ProgramOptions limited;
  limited.FileSizeLimit = 330000;  // more than a grab, less than 1250 rows of noise
  const ProgramRun run = Receive({"SKYRX_KEYS=1250:g 1251:c end:G end+1:Esc"}, limited);
  EXPECT_EQ(run.Status, 0) << run.Err;
  ASSERT_EQ(Count(run.Err, "archive:"), 1) << run.Err;
  const std::string line = run.Err.substr(run.Err.find("archive:"));
  EXPECT_EQ(line.rfind("archive: cannot write charts/", 0), 0u) << line;
  EXPECT_NE(line.find("-chart.png: File too large; the chart is not filed\n"), std::string::npos)
      << line;
  const std::string failed_name = line.substr(29, line.find("-chart.png") - 29);
  for (const std::string& file : FilesIn("charts")) {
    EXPECT_FALSE(file.starts_with(failed_name + ".") || file.starts_with(failed_name + "-chart"))
        << file;
    EXPECT_FALSE(file.starts_with(".")) << file;
  }
  // Both grabs written whole by the receiver; the second chart filed.
  EXPECT_EQ(fs::file_size("grab0.raw"), std::size_t{kWidth} * kHeight);
  EXPECT_EQ(fs::file_size("grab1.raw"), std::size_t{kWidth} * kHeight);
  const std::vector<std::string> names = RecordNames();
  ASSERT_GE(names.size(), 1u);
  EXPECT_EQ(Record(names[0])["grab_file"], "grab1.raw");
}

TEST_F(ArchiveTest, AFolderThatCannotBeMadeCostsTheChartsNotTheReception) {
  Make("$FAXGEN -o input.wav");
  std::ofstream("charts") << "a file where the folder would be";
  const ProgramRun run = Receive({kGrabAtTheEnd});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Count(run.Err, "archive: cannot make the folder charts: "), 1) << run.Err;
  EXPECT_EQ(Count(run.Err, "archive: cannot write charts/"), 1) << run.Err;
  EXPECT_EQ(Count(run.Err, "\n"), 3) << run.Err;  // and the input's summary
  EXPECT_EQ(fs::file_size("grab0.raw"), std::size_t{kWidth} * kHeight);
}

}  // namespace
