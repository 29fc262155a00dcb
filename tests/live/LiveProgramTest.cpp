// The built skyrx on live inputs through the real parts: a PulseAudio server
// of the test's own with a null sink that faxgen's recording is played into in
// real time, a real pipe on standard input, and Ctrl+C.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/live/ChartMatch.h"
#include "tests/support/RunCaptured.h"
#include "tests/support/RunProgram.h"
#include "tools/faxgen/testcard.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;

const std::string kSkyrx = std::string(SKYRX_BINARY_DIR) + "/skyrx";
const std::string kFaxgen = std::string(SKYRX_BINARY_DIR) + "/faxgen";

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A band of the test card as a PGM file, sent by faxgen.
faxgen::LevelPicture MakeBand(int top, int rows, const fs::path& wav, const std::string& rate) {
  const faxgen::LevelPicture band = live_test::Rows(faxgen::MakeTestCard(), top, rows);
  const fs::path pgm = fs::path(wav).replace_extension(".pgm");
  {
    std::ofstream out(pgm, std::ios::binary);
    out << "P5\n" << band.width << " " << band.height << "\n255\n";
    for (std::uint8_t level : band.levels) out.put(static_cast<char>(255 - level * 17));
  }
  const ProgramRun made =
      testing_support::RunProgram(kFaxgen, {"--rate", rate, "-o", wav.string(), pgm.string()});
  EXPECT_EQ(made.Status, 0) << made.Out << made.Err;
  return band;
}

bool Have(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A PulseAudio server of the test's own, in a folder of its own, with a null
// sink "fax" and, on its monitor, a source "FaxIn" that SDL lists (SDL leaves
// monitors out of its list).
// The server's devices: a null sink "fax" (and so its monitor), and for
// some tests a null source "silence", which, unlike a sink's monitor, hands
// over its first frames at once to a client that connects.
enum class Devices { kNone, kFax, kFaxAndSilence };

class PulseServer {
 public:
  explicit PulseServer(Devices devices = Devices::kFax) : devices_(devices) {
    root_ = (fs::temp_directory_path() / ("skyrx-pulse-" + std::to_string(getpid()))).string();
    fs::create_directories(root_ + "/run");
    fs::create_directories(root_ + "/home");
    chmod((root_ + "/run").c_str(), 0700);
    // Whatever the caller's own PulseAudio settings are: the server and its
    // clients here look for each other only in root_.
    environment_ = {"XDG_RUNTIME_DIR=" + root_ + "/run", "HOME=" + root_ + "/home",
                    "PULSE_RUNTIME_PATH=" + root_ + "/run/pulse",
                    "PULSE_SERVER=unix:" + root_ + "/run/pulse/native"};
    Start();
    if (Ready() && devices != Devices::kNone) PlugIn();
  }
  // The source FaxIn comes and goes as a device that is plugged in and out.
  void PlugIn() {
    const ProgramRun loaded =
        Pactl({"load-module", "module-remap-source", "master=fax.monitor", "source_name=faxin",
               "source_properties=device.description=FaxIn"});
    source_module_ = loaded.Out.substr(0, loaded.Out.find('\n'));
  }
  void Unplug() { Pactl({"unload-module", source_module_}); }
  // The server dies at once, as a crash would end it.
  void Kill() {
    kill(server_.Pid, SIGKILL);
    testing_support::FinishProgram(server_);
  }
  // Started (again): back once it answers with the null sink's monitor.
  void Start() {
    ProgramOptions options;
    options.Environment = environment_;
    std::vector<std::string> arguments = {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1",
                                          "-n", "--load=module-native-protocol-unix"};
    if (devices_ != Devices::kNone)
      arguments.push_back("--load=module-null-sink sink_name=fax rate=48000 channels=1");
    if (devices_ == Devices::kFaxAndSilence)
      arguments.push_back("--load=module-null-source source_name=silence rate=48000 channels=1");
    server_ = testing_support::StartProgram("/usr/bin/env", arguments, options);
    for (int tries = 0; tries < 500 && !Serves(); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~PulseServer() {
    kill(server_.Pid, SIGTERM);
    testing_support::FinishProgram(server_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  bool Ready() const { return Pactl({"info"}).Status == 0; }
  // Answers, with every source it is made with.
  bool Serves() const {
    const ProgramRun sources = Pactl({"list", "short", "sources"});
    if (sources.Status != 0) return false;
    return (devices_ == Devices::kNone || sources.Out.find("fax.monitor") != std::string::npos) &&
           (devices_ != Devices::kFaxAndSilence ||
            sources.Out.find("\tsilence\t") != std::string::npos);
  }
  ProgramRun Pactl(std::vector<std::string> arguments) const {
    ProgramOptions options;
    options.Environment = environment_;
    arguments.insert(arguments.begin(), "pactl");
    return testing_support::RunProgram("/usr/bin/env", arguments, options);
  }
  // Another client of the server, running until it is stopped.
  testing_support::RunningProgram Client(const std::vector<std::string>& arguments) const {
    ProgramOptions options;
    options.Environment = environment_;
    return testing_support::StartProgram("/usr/bin/env", arguments, options);
  }
  const std::vector<std::string>& Environment() const { return environment_; }
  // Waits until the source delivers audio to a client of the server's own;
  // true when it did within the time given. A software sink's monitor (and
  // a source on it) that nobody has asked for short deliveries takes up to
  // two seconds to hand over its first frames to whoever asks first.
  bool AudioFlows(const std::string& source, double seconds = 5) const {
    std::string command = "timeout " + std::to_string(seconds) + " env";
    for (const std::string& setting : environment_) command += " " + setting;
    command += " parec --device=" + source +
               " --latency-msec=50 --raw --format=s16le --channels=1 2>/dev/null | head -c 2 "
               ">/dev/null";
    return std::system(command.c_str()) == 0;
  }

 private:
  Devices devices_;
  std::string root_;
  std::vector<std::string> environment_;
  testing_support::RunningProgram server_;
  std::string source_module_;
};

// Skips where no server can be had, but never in CI.
#define SKIP_WITHOUT_PULSEAUDIO(pulse)                                                \
  if (!Have("pulseaudio") || !Have("paplay") || !Have("pactl") || !(pulse).Ready()) { \
    if (std::getenv("CI")) FAIL() << "CI installs and starts PulseAudio";             \
    GTEST_SKIP() << "no PulseAudio server could be started here";                     \
  }

// The rate error skyrx's closing line says the input ran at, in ppm.
double InputPpm(const std::string& errors) {
  const std::size_t end = errors.find(" ppm from");
  const std::size_t start = errors.rfind('(', end);
  if (end == std::string::npos || start == std::string::npos) return 1e9;
  return std::stod(errors.substr(start + 1, end - start - 1));
}

// The seconds of each "no audio from the input for X s" skyrx reported.
std::vector<double> SilencesReported(const std::string& errors) {
  static const std::string kSaid = "no audio from the input for ";
  std::vector<double> seconds;
  for (std::size_t at = errors.find(kSaid); at != std::string::npos;
       at = errors.find(kSaid, at + 1))
    seconds.push_back(std::stod(errors.substr(at + kSaid.size())));
  return seconds;
}

// Options that run skyrx in the scratch directory, which gets the shipped
// skyrx.cfg, with these settings on top of the environment given.
ProgramOptions ReceiverIn(const testing_support::ScratchDirectory& directory,
                          std::vector<std::string> environment,
                          const std::vector<std::string>& settings = {}) {
  fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", fs::path(directory.Path()) / "skyrx.cfg",
                fs::copy_options::overwrite_existing);
  ProgramOptions options;
  options.Directory = directory.Path();
  options.Environment = std::move(environment);
  options.Environment.insert(options.Environment.end(), settings.begin(), settings.end());
  return options;
}

// The two ways into the server: libpulse's reader, which skyrx takes when a
// server answers, and SDL's capture, which it takes when SDL's driver is
// chosen (and on a host without a server). The unplugged device is named by
// the server's name for it where the way in knows that name.
struct WayIn {
  const char* Name;
  std::vector<std::string> Settings;
  const char* UnpluggedDevice;
  const char* Listed;  // what SKYRX_AUDIO=list prints
};

void PrintTo(const WayIn& way, std::ostream* out) {
  *out << way.Name;
}

class PulseAudioTest : public ::testing::TestWithParam<WayIn> {
 protected:
  std::vector<std::string> Environment(const PulseServer& pulse) const {
    std::vector<std::string> environment = pulse.Environment();
    environment.insert(environment.end(), GetParam().Settings.begin(), GetParam().Settings.end());
    return environment;
  }
};

INSTANTIATE_TEST_SUITE_P(
    WaysIn, PulseAudioTest,
    ::testing::Values(WayIn{"Libpulse",
                            {},
                            "faxin",
                            "Monitor of Null Output (a monitor of an output: "
                            "device:fax.monitor)\nFaxIn\n"},
                      WayIn{"Sdl", {"SDL_AUDIODRIVER=pulseaudio"}, "FaxIn", "FaxIn\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_P(PulseAudioTest, AChartPlayedIntoTheServerComesBackWhole) {
  PulseServer pulse;
  SKIP_WITHOUT_PULSEAUDIO(pulse);
  testing_support::ScratchDirectory directory;

  // The device list names the server's source and, through libpulse, the
  // null sink's monitor too, marked, with the server's name that opens it
  // (SDL lists no monitors).
  ProgramOptions options = ReceiverIn(directory, Environment(pulse), {"SKYRX_AUDIO=list"});
  const ProgramRun list = testing_support::RunProgram(kSkyrx, {}, options);
  EXPECT_EQ(list.Status, 0) << list.Err;
  EXPECT_EQ(list.Out, GetParam().Listed);
  // A name the server does not have is refused with the names it has.
  // It is opened when the card first records, after the welcome screen.
  options = ReceiverIn(directory, Environment(pulse),
                       {"SKYRX_AUDIO=device:FaxOut", "SKYRX_DISPLAY=none"});
  const ProgramRun refused = testing_support::RunProgram(kSkyrx, {}, options);
  const std::string refusal = refused.Err;
  EXPECT_EQ(refused.Status, 1);
  EXPECT_EQ(refused.Out, "");
  EXPECT_NE(refusal.find("SKYRX_AUDIO: no capture device \"FaxOut\" ("), std::string::npos)
      << refusal;
  EXPECT_NE(refusal.find("the capture devices are "), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("\"FaxIn\""), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find("the host lists none"), std::string::npos) << refusal;

  // A minute of chart, played in real time once the receiver listens.
  constexpr int kTop = 160, kRows = 60;            // edges across at the top and the bottom
  constexpr double kLeadIn = 3, kSeconds = kRows;  // a row is two half-second lines
  const faxgen::LevelPicture band =
      MakeBand(kTop, kRows, fs::path(directory.Path()) / "band.wav", "48000");
  const double grab_at = kLeadIn + kSeconds + 3;
  options = ReceiverIn(
      directory, Environment(pulse),
      {"SKYRX_AUDIO=device:FaxIn", "SKYRX_DISPLAY=none", "SKYRX_TIME=2026-12-22T12:00:00",
       "SKYRX_KEYS=" + std::to_string(grab_at) + ":G " + std::to_string(grab_at + 1) + ":Esc"});
  const auto receiver = testing_support::StartProgram(kSkyrx, {}, options);
  std::this_thread::sleep_for(std::chrono::duration<double>(kLeadIn));
  ProgramOptions player;
  player.Environment = pulse.Environment();
  const ProgramRun played = testing_support::RunProgram(
      "/usr/bin/env", {"paplay", "--device=fax", directory.Path() + "/band.wav"}, player);
  EXPECT_EQ(played.Status, 0) << played.Err;
  const ProgramRun received = testing_support::FinishProgram(receiver);
  ASSERT_EQ(received.Status, 0) << received.Out << received.Err;
  EXPECT_EQ(received.Out.find("No interrupt"), std::string::npos);

  const std::vector<std::uint8_t> grab = ReadBytes(fs::path(directory.Path()) / "grab0.raw");
  ASSERT_EQ(grab.size(), 640u * 480u);
  // The null sink's own clock paces both the player and the monitor, so the
  // chart comes back slanted by as much as that clock is off the host's:
  // exactly what the input's rate says, if the capture adds no slant of its own.
  const live_test::Placement placed = live_test::FindPicture(grab, band);
  const live_test::Slant slant = live_test::FitSlant(grab, band, placed);
  const live_test::Placement upright = live_test::MatchSlanted(grab, band, placed.Row, slant);
  const double slant_ppm = slant.PerRow * 100e-6 / 1.0 * 1e6;  // 100 us a sample, 1 s a row
  const double input_ppm = InputPpm(received.Err);
  constexpr int kEdge = 15;
  live_test::Placement bottom;
  for (int row = placed.Row - 5; row <= placed.Row + 5; ++row) {
    const int at = static_cast<int>(slant.Offset + slant.PerRow * (kRows - kEdge));
    const live_test::Placement match =
        live_test::MatchAtRow(grab, band, row, kRows - kEdge, kEdge, at - 8, at + 8);
    if (match.Exact > bottom.Exact) bottom = match;
  }
  std::printf(
      "live through PulseAudio: %.1f %% exact, %.1f %% within one (%.1f / %.1f before "
      "taking the slant out); slant %+.0f ppm, the input ran %+.0f ppm; rows %d..%d\n%s",
      100 * upright.Exact, 100 * upright.WithinOne, 100 * placed.Exact, 100 * placed.WithinOne,
      slant_ppm, input_ppm, placed.Row, bottom.Row + kRows - 1, received.Err.c_str());
  EXPECT_GE(upright.Exact, 0.90);
  EXPECT_GE(upright.WithinOne, 0.95);
  EXPECT_LE(std::abs(bottom.Row - placed.Row), 1);  // as many rows as lines / 2
  // The rate is the input's over the whole run, idle seconds included, and
  // the server delivers a little later or sooner once the player connects and
  // after it leaves: a step of 2 ms moves the fit of a 70 s run by 30 ppm.
  // Runs here stood 0 to 8 ppm apart, by either way in; 50 ppm is three
  // pixels over the minute. A capture that did not follow the input's clock would stand the
  // whole rate off, and one that lost lines far more.
  EXPECT_NEAR(slant_ppm, input_ppm, 50);
  // FaxIn mirrors the null sink, on the host's clock, by either way in: in a
  // run this short its rate is the host's, not what the fits of its
  // deliveries would make of it.
  EXPECT_LT(std::abs(input_ppm), 5);
}

// A chart through a null sink's monitor while every core is busy: the sink
// runs on the host's own clock, so the input's rate must be found as the
// host's, however late and in whatever fits its frames came. The test loads
// the cores itself, for as long as the chart.
TEST(PulseLoadTest, AMonitorOnABusyHostRunsAtTheHostsRate) {
  PulseServer pulse;
  SKIP_WITHOUT_PULSEAUDIO(pulse);
  if (!Have("stress-ng")) {
    if (std::getenv("CI")) FAIL() << "CI installs stress-ng";
    GTEST_SKIP() << "no stress-ng to load the host with";
  }
  testing_support::ScratchDirectory directory;
  constexpr int kRows = 60;
  constexpr double kLeadIn = 3;
  const faxgen::LevelPicture band =
      MakeBand(100, kRows, fs::path(directory.Path()) / "band.wav", "48000");
  const double grab_at = kLeadIn + kRows + 3;
  const ProgramOptions options = ReceiverIn(
      directory, pulse.Environment(),
      {"SKYRX_AUDIO=device:fax.monitor", "SKYRX_DISPLAY=none", "SKYRX_TIME=2026-12-22T12:00:00",
       "SKYRX_KEYS=" + std::to_string(grab_at) + ":G " + std::to_string(grab_at + 1) + ":Esc"});
  const auto load = testing_support::StartProgram(
      "/usr/bin/env",
      {"stress-ng", "--cpu", std::to_string(std::max(1u, std::thread::hardware_concurrency())),
       "--timeout", std::to_string(static_cast<int>(grab_at) + 2) + "s", "--quiet"});
  const auto receiver = testing_support::StartProgram(kSkyrx, {}, options);
  std::this_thread::sleep_for(std::chrono::duration<double>(kLeadIn));
  const ProgramRun played = testing_support::RunProgram(
      "/usr/bin/env", {"paplay", "--device=fax", directory.Path() + "/band.wav"},
      [&] {
        ProgramOptions player;
        player.Environment = pulse.Environment();
        return player;
      }());
  EXPECT_EQ(played.Status, 0) << played.Err;
  const ProgramRun received = testing_support::FinishProgram(receiver);
  testing_support::FinishProgram(load, 10);
  ASSERT_EQ(received.Status, 0) << received.Out << received.Err;

  const std::vector<std::uint8_t> grab = ReadBytes(fs::path(directory.Path()) / "grab0.raw");
  ASSERT_EQ(grab.size(), 640u * 480u);
  const live_test::Placement placed = live_test::FindPicture(grab, band);
  const live_test::Slant slant = live_test::FitSlant(grab, band, placed);
  const double slant_ppm = slant.PerRow * 100e-6 / 1.0 * 1e6;  // 100 us a sample, 1 s a row
  const double input_ppm = InputPpm(received.Err);
  // The rows themselves stand where the machine, starved of the cores, took
  // its lines: the slant is told, the input's rate is what is held to.
  std::printf("through a monitor on a busy host: %.1f %% exact; slant %+.1f ppm, the input ran "
              "%+.0f ppm\n%s",
              100 * placed.Exact, slant_ppm, input_ppm, received.Err.c_str());
  EXPECT_LT(std::abs(input_ppm), 5);
}

// A server with nothing to capture from: the list says so, and fails.
TEST(PulseListTest, NothingToListSaysSo) {
  PulseServer pulse(Devices::kNone);
  SKIP_WITHOUT_PULSEAUDIO(pulse);
  testing_support::ScratchDirectory directory;
  const ProgramRun list = testing_support::RunProgram(
      kSkyrx, {}, ReceiverIn(directory, pulse.Environment(), {"SKYRX_AUDIO=list"}));
  EXPECT_EQ(list.Status, 1);
  EXPECT_EQ(list.Err, "SKYRX_AUDIO: the host lists no capture devices\n");
  EXPECT_EQ(list.Out, "");
}

// A device unplugged while the receiver listens is tried again until it is
// back; the receiver meanwhile hears silence, of as long as the device was
// gone, and runs on, and what is played after the return reaches the picture.
TEST_P(PulseAudioTest, AnUnpluggedDeviceIsTakenBackWhenItReturns) {
  PulseServer pulse;
  SKIP_WITHOUT_PULSEAUDIO(pulse);
  testing_support::ScratchDirectory directory;
  constexpr int kRows = 12;
  const faxgen::LevelPicture band =
      MakeBand(100, kRows, fs::path(directory.Path()) / "band.wav", "48000");
  constexpr double kGrabAt = 4 + 3 + 2 + kRows * 1.0 + 2;
  const ProgramOptions options = ReceiverIn(
      directory, Environment(pulse),
      {std::string("SKYRX_AUDIO=device:") + GetParam().UnpluggedDevice, "SKYRX_DISPLAY=none",
       "SKYRX_TIME=2026-12-22T12:00:00",
       "SKYRX_KEYS=" + std::to_string(kGrabAt) + ":G " + std::to_string(kGrabAt + 1) + ":Esc"});
  const auto receiver = testing_support::StartProgram(kSkyrx, {}, options);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const auto unplugged = std::chrono::steady_clock::now();
  pulse.Unplug();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  pulse.PlugIn();
  // Gone until the source delivers again.
  EXPECT_TRUE(pulse.AudioFlows("faxin"));
  const double gone =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - unplugged).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ProgramOptions player;
  player.Environment = pulse.Environment();
  const ProgramRun played = testing_support::RunProgram(
      "/usr/bin/env", {"paplay", "--device=fax", directory.Path() + "/band.wav"}, player);
  EXPECT_EQ(played.Status, 0) << played.Err;
  const ProgramRun run = testing_support::FinishProgram(receiver);
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Err.find("skyrx: the capture device has gone"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("skyrx: the capture device is back"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out.find("No interrupt"), std::string::npos);
  const std::vector<double> silences = SilencesReported(run.Err);
  ASSERT_EQ(silences.size(), 1u) << run.Err;
  std::printf("unplugged for %.2f s; skyrx reported %.2f s of silence\n%s", gone, silences[0],
              run.Err.c_str());
  EXPECT_NEAR(silences[0], gone, 0.3) << run.Err;
  // The band played after the return is in the grab (76 to 85 % of its
  // pixels exact here, the first rows while the gain settles; a grab
  // without it matches 13 %).
  const std::vector<std::uint8_t> grab = ReadBytes(fs::path(directory.Path()) / "grab0.raw");
  ASSERT_EQ(grab.size(), 640u * 480u);
  const live_test::Placement placed = live_test::FindPicture(grab, band);
  EXPECT_GE(placed.Exact, 0.7) << "row " << placed.Row;
}

// What moves a live picture on a server others use too: another receiver
// starts reading the same source, another program starts playing into the
// sink, skyrx itself is stopped for 300 ms (a busy host). None of them costs
// a frame, so none of them moves the picture: every row's line start within
// a pixel of the row above. Read from the sink's monitor, which delivers its
// frames in fits and starts, the picture stands upright from its first rows.
TEST(PulseJogTest, NeitherAnotherClientNorAStopMovesThePicture) {
  PulseServer pulse;
  SKIP_WITHOUT_PULSEAUDIO(pulse);
  testing_support::ScratchDirectory directory;
  constexpr int kRows = 60;
  constexpr double kLeadIn = 3;
  const faxgen::LevelPicture band =
      MakeBand(100, kRows, fs::path(directory.Path()) / "band.wav", "48000");
  const double grab_at = kLeadIn + kRows + 3;
  const ProgramOptions options = ReceiverIn(
      directory, pulse.Environment(),
      {"SKYRX_AUDIO=device:fax.monitor", "SKYRX_DISPLAY=none", "SKYRX_TIME=2026-12-22T12:00:00",
       "SKYRX_KEYS=" + std::to_string(grab_at) + ":G " + std::to_string(grab_at + 1) + ":Esc"});
  const auto receiver = testing_support::StartProgram(kSkyrx, {}, options);
  std::this_thread::sleep_for(std::chrono::duration<double>(kLeadIn));
  const auto player = pulse.Client({"paplay", "--device=fax", directory.Path() + "/band.wav"});
  std::this_thread::sleep_for(std::chrono::seconds(15));
  const auto listener = pulse.Client({"parecord", "--device=fax.monitor", "/dev/null"});
  std::this_thread::sleep_for(std::chrono::seconds(15));
  const auto other_player = pulse.Client({"pacat", "--device=fax", "/dev/zero"});
  std::this_thread::sleep_for(std::chrono::seconds(15));
  kill(receiver.Pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(receiver.Pid, SIGCONT);
  EXPECT_EQ(testing_support::FinishProgram(player).Status, 0);
  kill(listener.Pid, SIGTERM);
  kill(other_player.Pid, SIGTERM);
  testing_support::FinishProgram(listener);
  testing_support::FinishProgram(other_player);
  const ProgramRun received = testing_support::FinishProgram(receiver);
  ASSERT_EQ(received.Status, 0) << received.Out << received.Err;

  const std::vector<std::uint8_t> grab = ReadBytes(fs::path(directory.Path()) / "grab0.raw");
  ASSERT_EQ(grab.size(), 640u * 480u);
  const live_test::Placement placed = live_test::FindPicture(grab, band);
  const std::vector<std::optional<double>> starts = live_test::RowStarts(grab, band, placed);
  const live_test::Step step = live_test::WorstStep(starts);
  int known = 0;
  double least = 1e9, most = -1e9;
  for (std::size_t r = 0; r < starts.size(); ++r) {
    if (!starts[r]) continue;
    ++known;
    if (r < 30) least = std::min(least, *starts[r]), most = std::max(most, *starts[r]);
  }
  double silence = 0;
  for (double seconds : SilencesReported(received.Err)) silence += seconds;
  std::printf(
      "live through PulseAudio, another receiver at row 15, another player at row 30, "
      "stopped 300 ms at row 45: %.1f %% exact; worst step %.2f px at row %d (%d rows "
      "told); the first 30 rows within %.2f px; %.2f s of silence\n%s",
      100 * placed.Exact, step.Samples / 8, step.Row, known, (most - least) / 8, silence,
      received.Err.c_str());
  EXPECT_GE(placed.Exact, 0.90);
  EXPECT_GE(known, kRows * 3 / 4);  // the rest have no edges along them, or moved away
  EXPECT_LE(step.Samples, 8) << "at row " << step.Row;
  EXPECT_LE(most - least, 16) << "the first 30 rows";
}

// A recording played on the real clock, with skyrx stopped for 2 s halfway (a
// host that did not run it meanwhile): when it runs again it catches up, line
// by line, and the rows after the stop stand where the rows before it stood.
TEST(LiveStopTest, AReceiverStoppedForTwoSecondsKeepsThePictureInPlace) {
  testing_support::ScratchDirectory directory;
  constexpr int kRows = 16;
  const faxgen::LevelPicture band =
      MakeBand(100, kRows, fs::path(directory.Path()) / "band.wav", "11025");
  const ProgramOptions options =
      ReceiverIn(directory, {},
                 {"SKYRX_AUDIO=band.wav", "SKYRX_CLOCK=real", "SKYRX_DISPLAY=none",
                  "SKYRX_TIME=2026-12-22T12:00:00", "SKYRX_KEYS=end:G end+1:Esc"});
  const auto receiver = testing_support::StartProgram(kSkyrx, {}, options);
  std::this_thread::sleep_for(std::chrono::seconds(kRows / 2));
  kill(receiver.Pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  kill(receiver.Pid, SIGCONT);
  const ProgramRun received = testing_support::FinishProgram(receiver);
  ASSERT_EQ(received.Status, 0) << received.Out << received.Err;
  EXPECT_EQ(received.Err.find("behind the host"), std::string::npos) << received.Err;

  const std::vector<std::uint8_t> grab = ReadBytes(fs::path(directory.Path()) / "grab0.raw");
  ASSERT_EQ(grab.size(), 640u * 480u);
  const live_test::Placement whole = live_test::FindPicture(grab, band);
  const live_test::Placement before = live_test::FindPicture(grab, band, 0, 5);
  const live_test::Placement after = live_test::FindPicture(grab, band, kRows - 5, 5);
  std::printf("stopped 2 s halfway: %.1f %% exact; the first rows at row %d offset %d, the last "
              "at row %d offset %d (samples)\n%s",
              100 * whole.Exact, before.Row, before.Offset, after.Row, after.Offset,
              received.Err.c_str());
  EXPECT_GE(whole.Exact, 0.90);
  EXPECT_EQ(after.Row, before.Row);
  EXPECT_LE(std::abs(after.Offset - before.Offset), 8);
}

// A server that restarts is taken back within a tenth of a second of its
// return, and the silence skyrx reports is what the picture got: the outage.
// (From a null source: a sink's monitor may take two seconds more to hand a
// client its first frames once the server is back, and that would hide a
// slow retry.)
TEST(PulseRestartTest, TheSilenceReportedIsTheOutage) {
  PulseServer pulse(Devices::kFaxAndSilence);
  SKIP_WITHOUT_PULSEAUDIO(pulse);
  testing_support::ScratchDirectory directory;
  const ProgramOptions options =
      ReceiverIn(directory, pulse.Environment(),
                 {"SKYRX_AUDIO=device:silence", "SKYRX_DISPLAY=none", "SKYRX_KEYS=12:Esc"});
  const auto receiver = testing_support::StartProgram(kSkyrx, {}, options);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const auto killed = std::chrono::steady_clock::now();
  pulse.Kill();
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  pulse.Start();
  ASSERT_TRUE(pulse.Serves());
  // The outage lasts until the server delivers audio again.
  EXPECT_TRUE(pulse.AudioFlows("silence"));
  const double outage =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  const ProgramRun run = testing_support::FinishProgram(receiver);
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Err.find("skyrx: the capture device is back"), std::string::npos) << run.Err;
  const std::vector<double> silences = SilencesReported(run.Err);
  ASSERT_EQ(silences.size(), 1u) << run.Err;
  std::printf("the server was gone for %.2f s; skyrx reported %.2f s of silence\n%s", outage,
              silences[0], run.Err.c_str());
  EXPECT_NEAR(silences[0], outage, 0.3);
}

// A recording piped on standard input decodes on the fast clock exactly as the
// file does, whether libsndfile reads its header or it comes as raw samples.
TEST(StreamTest, APipedRecordingGivesTheFilesPicture) {
  testing_support::ScratchDirectory directory;
  fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", "skyrx.cfg");
  MakeBand(100, 40, fs::path(directory.Path()) / "band.wav", "11025");
  ASSERT_EQ(std::system("sox band.wav -t raw -e signed -b 16 -L band.raw16"), 0);
  const std::string common =
      "SKYRX_CLOCK=fast SKYRX_DISPLAY=none SKYRX_TIME=2026-12-22T12:00:00 "
      "SKYRX_KEYS='end:G end+1:Esc' ";
  struct Way {
    const char* Name;
    std::string Command;
  };
  const Way ways[] = {
      {"file", common + "SKYRX_AUDIO=band.wav " + kSkyrx},
      {"wav-pipe", "cat band.wav | " + common + "SKYRX_AUDIO=stdin " + kSkyrx},
      {"raw-pipe", "cat band.raw16 | " + common + "SKYRX_AUDIO=stdin:11025 " + kSkyrx},
  };
  std::vector<std::uint8_t> first;
  for (const Way& way : ways) {
    fs::remove("grab0.raw");
    ASSERT_EQ(std::system((way.Command + " >/dev/null").c_str()), 0) << way.Name;
    const std::vector<std::uint8_t> grab = ReadBytes("grab0.raw");
    ASSERT_EQ(grab.size(), 640u * 480u) << way.Name;
    if (first.empty()) first = grab;
    EXPECT_TRUE(grab == first) << way.Name << " differs from the file's picture";
  }
}

// Silence on the receiver's standard input for as long as it reads: a live
// input that never ends, as an SDR program's pipe is.
class SilenceOnStdin {
 public:
  explicit SilenceOnStdin(const std::string& directory) : pipe_(directory + "/pipe") {
    if (mkfifo(pipe_.c_str(), 0600) != 0) return;
    // A plain descriptor, kept from the programs the test starts: a stream
    // would hold its lock through a blocked write, and a copy in another
    // program would keep the pipe open.
    writer_ = std::thread([pipe = pipe_] {
      std::signal(SIGPIPE, SIG_IGN);
      const int out = open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
      if (out < 0) return;
      const std::vector<char> silence(1600, 0);
      while (write(out, silence.data(), silence.size()) > 0) {
      }
      close(out);
    });
  }
  // After the receiver has ended: the writer meets a pipe nobody reads, or,
  // if the receiver never opened it, a reader that comes and goes.
  ~SilenceOnStdin() {
    if (!writer_.joinable()) return;
    const int reader = open(pipe_.c_str(), O_RDONLY | O_NONBLOCK);
    if (reader >= 0) close(reader);
    writer_.join();
  }
  const std::string& Pipe() const { return pipe_; }

 private:
  std::string pipe_;
  std::thread writer_;
};

// A receiver on live silence with no window, in a scratch directory of its own.
struct LiveRun {
  explicit LiveRun(const std::vector<std::string>& settings, bool terminal = false,
                   const std::string& under = "")
      : silence(directory.Path()) {
    std::vector<std::string> all{"SKYRX_AUDIO=stdin:8000", "SKYRX_DISPLAY=none"};
    all.insert(all.end(), settings.begin(), settings.end());
    ProgramOptions options = ReceiverIn(directory, {}, all);
    options.Input = silence.Pipe();
    options.Terminal = terminal;
    running = under.empty() ? testing_support::StartProgram(kSkyrx, {}, options)
                            : testing_support::StartProgram(under, {kSkyrx}, options);
    started = std::chrono::steady_clock::now();
  }
  testing_support::ScratchDirectory directory;
  SilenceOnStdin silence;
  testing_support::RunningProgram running;
  std::chrono::steady_clock::time_point started;
};

bool ShowsTheClosingLines(const ProgramRun& run) {
  return run.Out.find("Exit value for \"Sweep Delay\" = 59659") != std::string::npos;
}

const char* ReportedName(int signal) {
  return signal == SIGINT ? "Ctrl+C" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// Waits until the machine says it has taken a signal.
void AwaitTheReport(const testing_support::RunningProgram& running) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (testing_support::ErrorsSoFar(running).find(": ending the run") == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A stream on the real clock that ends before the receiver does says so at
// the end: the card heard silence after it, though nothing went missing.
TEST(StreamTest, AStreamThatEndsEarlySaysSo) {
  testing_support::ScratchDirectory directory;
  ProgramOptions options = ReceiverIn(
      directory, {}, {"SKYRX_AUDIO=stdin:8000", "SKYRX_DISPLAY=none", "SKYRX_KEYS=6:Esc"});
  directory.Write("two-seconds.raw", std::string(2 * 8000 * 2, '\0'));
  options.Input = directory.Path() + "/two-seconds.raw";
  const ProgramRun run = testing_support::RunProgram(kSkyrx, {}, options);
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  const std::string said = "; the stream ended ";
  const std::size_t at = run.Err.find(said);
  ASSERT_NE(at, std::string::npos) << run.Err;
  // Two seconds of stream; the card listens from the end of the welcome screen,
  // 1.2 s in, until six: 2.8 s, give or take the budget and the half second the
  // reader runs ahead.
  EXPECT_NEAR(std::stod(run.Err.substr(at + said.size())), 2.8, 0.6) << run.Err;
  EXPECT_NE(run.Err.find(" s before the receiver, which heard silence after it\n"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(run.Err.find("of silence stood in"), std::string::npos) << run.Err;
}

// Ctrl+C on a live run with no window ends it as Esc does, with the closing
// lines, in under 1.5 s (the rest of a line and the ending); a second signal
// within two seconds of the first ends it at once, a later one is a first
// again. A receiver that is slow to end (held here with
// SIGSTOP, once the machine has taken the first signal) gets the second
// signal while the first's Esc still waits.
TEST(InterruptTest, CtrlCActsAsEscAndASecondWithinTwoSecondsEndsAtOnce) {
  struct Case {
    const char* Name;
    int Second;    // 0: none
    double After;  // seconds from the first, which is a Ctrl+C
    bool Held;     // stopped from the first signal's report to the second
    int Status;
    bool ClosingLines;
  };
  const Case cases[] = {
      {"once", 0, 0, false, 0, true},
      // Two of a kind that come together are merged into one by the system;
      // SIGTERM counts as a second Ctrl+C.
      {"together", SIGTERM, 0, false, 130, false},
      {"again 20 ms later", SIGINT, 0.02, true, 130, false},
      {"again 1.8 s later", SIGTERM, 1.8, true, 130, false},
      {"again 2.3 s later", SIGHUP, 2.3, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LiveRun live({});
    // Early in a line (a line starts 0.945 s + n / 2 s into the run), so the
    // first signal's Esc waits a good 0.3 s for the receiver to read it.
    std::this_thread::sleep_until(live.started + std::chrono::milliseconds(4150));
    const auto first = std::chrono::steady_clock::now();
    kill(live.running.Pid, SIGINT);
    if (c.Held) {
      AwaitTheReport(live.running);
      kill(live.running.Pid, SIGSTOP);
      std::this_thread::sleep_until(first + std::chrono::duration<double>(c.After));
    }
    if (c.Second) kill(live.running.Pid, c.Second);
    const auto last = std::chrono::steady_clock::now();
    if (c.Held) kill(live.running.Pid, SIGCONT);
    const ProgramRun run = testing_support::FinishProgram(live.running, 10);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count();
    EXPECT_EQ(run.Status, c.Status) << run.Out << run.Err;
    EXPECT_EQ(ShowsTheClosingLines(run), c.ClosingLines) << run.Out;
    EXPECT_LT(took, 1.5);
  }
}

// Under nohup SIGHUP stays ignored, so a closed terminal leaves the run going;
// SIGTERM still ends it.
TEST(InterruptTest, ASignalIgnoredAtTheStartStaysIgnored) {
  LiveRun live({}, false, "/usr/bin/nohup");
  std::this_thread::sleep_until(live.started + std::chrono::milliseconds(4150));
  kill(live.running.Pid, SIGHUP);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // two lines: time enough to end
  kill(live.running.Pid, SIGTERM);
  const ProgramRun run = testing_support::FinishProgram(live.running, 10);
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_TRUE(ShowsTheClosingLines(run)) << run.Out;
  EXPECT_NE(run.Err.find("skyrx: SIGTERM: ending the run"), std::string::npos) << run.Err;
}

// The receiver acts on the last key a line brings: a signal, however close
// before a typed key, still ends the run with the closing lines. The key is
// H held down: its popup takes a key of its own, so a signal soon after it
// needs a second Esc. A closed terminal sends SIGHUP; the closing lines then
// go to a terminal that is gone, and the run's status says how it ended.
TEST(InterruptTest, ASignalCloseToATypedKeyStillEndsTheRun) {
  struct Way {
    const char* Name;
    int Signal;  // 0: the terminal is closed
  };
  const Way ways[] = {
      {"Ctrl+C", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"closed terminal", 0}};
  constexpr double kKeyAt = 4.35;  // late in a line, a few lines into the picture
  // The key held down, repeating ten times a second for eight seconds: while
  // keys keep coming, an Esc among them is never the last of a line.
  std::string held = "SKYRX_KEYS=";
  for (int repeat = 0; repeat < 80; ++repeat) {
    char key[32];
    std::snprintf(key, sizeof key, "%.2f:H ", kKeyAt + 0.1 * repeat);
    held += key;
  }
  const double befores[] = {-0.3, -0.1, 0.0, 0.1, 0.2, 0.3, 0.4, 0.5};  // in order
  for (const Way& way : ways) {
    // The runs of a way side by side, each in real time.
    std::vector<std::unique_ptr<LiveRun>> runs;
    for (std::size_t i = 0; i < std::size(befores); ++i) {
      runs.push_back(std::make_unique<LiveRun>(std::vector<std::string>{held}, way.Signal == 0));
    }
    // The runs started together, so the one whose key is the furthest off is signalled first.
    for (std::size_t i = runs.size(); i-- > 0;) {
      LiveRun& live = *runs[i];
      std::this_thread::sleep_until(live.started +
                                    std::chrono::duration<double>(kKeyAt - befores[i]));
      if (way.Signal) {
        kill(live.running.Pid, way.Signal);
      } else {
        testing_support::HangUp(live.running);
      }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      char when[64];
      std::snprintf(when, sizeof when, "%s %.1f s %s the key", way.Name, std::abs(befores[i]),
                    befores[i] < 0 ? "after" : "before");
      SCOPED_TRACE(when);
      // Ended within a few lines of the key, long before the keys stop.
      const auto deadline = runs[i]->started + std::chrono::duration<double>(kKeyAt + 3);
      const ProgramRun run = testing_support::FinishProgram(
          runs[i]->running,
          std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count());
      EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
      EXPECT_NE(run.Err.find(std::string("skyrx: ") +
                             ReportedName(way.Signal ? way.Signal : SIGHUP) + ": ending the run"),
                std::string::npos)
          << run.Err;
      if (way.Signal) {
        EXPECT_TRUE(ShowsTheClosingLines(run)) << run.Out;
      }
    }
    while (!runs.empty()) runs.pop_back();  // each scratch directory puts back the one before
  }
}

}  // namespace
