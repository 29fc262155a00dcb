// The SDR live, through the real parts: SoapySDR's audio module reading a
// PulseAudio null sink's monitor as I/Q, on a server the test starts itself,
// into which paplay plays a 48 kHz I/Q recording of one chart sent on three
// frequencies 20 kHz apart through independently faded channels (GNU Radio's
// "moderate" at 10 dB), the third listed 1 kHz below where it is sent. Three
// copies are heard, one chart is filed, and it comes back better than the
// best single copy does (each received alone from the same recording).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  const std::string text = ReadText(path);
  return {text.begin(), text.end()};
}

bool Have(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A PulseAudio server of the test's own, in a folder of its own (whatever
// the caller's environment says of another), with a two-channel null sink
// "iq" at 48 kHz, whose monitor the audio module reads.
class PulseServer {
 public:
  PulseServer() {
    root_ = (fs::temp_directory_path() / ("skyrx-sdr-pulse-" + std::to_string(getpid()))).string();
    fs::create_directories(root_ + "/run/pulse");
    fs::create_directories(root_ + "/home");
    fs::permissions(root_ + "/run", fs::perms::owner_all);
    environment_ = {"XDG_RUNTIME_DIR=" + root_ + "/run", "HOME=" + root_ + "/home",
                    "PULSE_RUNTIME_PATH=" + root_ + "/run/pulse",
                    "PULSE_SERVER=unix:" + root_ + "/run/pulse/native"};
    ProgramOptions options;
    options.Environment = environment_;
    server_ = testing_support::StartProgram(
        "/usr/bin/env",
        {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
         "--load=module-native-protocol-unix",
         "--load=module-null-sink sink_name=iq rate=48000 channels=2"},
        options);
    for (int tries = 0; tries < 500 && !Serves(); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~PulseServer() {
    kill(server_.Pid, SIGTERM);
    testing_support::FinishProgram(server_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  bool Serves() const {
    ProgramOptions options;
    options.Environment = environment_;
    const ProgramRun sources =
        testing_support::RunProgram("/usr/bin/env", {"pactl", "list", "short", "sources"}, options);
    return sources.Status == 0 && sources.Out.find("iq.monitor") != std::string::npos;
  }
  const std::vector<std::string>& Environment() const { return environment_; }

 private:
  std::string root_;
  std::vector<std::string> environment_;
  testing_support::RunningProgram server_;
};

int Shell(const std::string& command) {
  return std::system(command.c_str());
}

// Where the chart sent lies in a grab, and how well it came, its slant taken
// out: live, the card's clock follows the device's as well as it can tell it.
live_test::Placement Placed(const fs::path& grab, const faxgen::LevelPicture& band) {
  const std::vector<std::uint8_t> bytes = ReadBytes(grab);
  if (bytes.size() != 640u * 480u) return {};
  const live_test::Placement placed = live_test::FindPicture(bytes, band);
  const live_test::Slant slant = live_test::FitSlant(bytes, band, placed);
  const live_test::Placement upright = live_test::MatchSlanted(bytes, band, placed.Row, slant);
  return upright.WithinOne > placed.WithinOne ? upright : placed;
}

TEST(SdrLiveTest, ThreeFadedCopiesThroughTheAudioModuleMakeOneChartBetterThanAnyOne) {
  if (!Have("pulseaudio") || !Have("paplay") || !Have("pactl") || !Have("SoapySDRUtil") ||
      !fs::exists("/usr/bin/python3")) {
    if (std::getenv("CI")) FAIL() << "CI installs PulseAudio, SoapySDR's tools and GNU Radio";
    GTEST_SKIP() << "no PulseAudio, SoapySDR or GNU Radio here";
  }
  testing_support::ScratchDirectory scratch;
  fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", "skyrx.cfg");
  // The test card's grey steps and their numbers, with the tones and phasing of
  // a station: a minute.
  const faxgen::LevelPicture band = live_test::Rows(faxgen::MakeTestCard(), 40, 40);
  {
    std::ofstream out("band.pgm", std::ios::binary);
    out << "P5\n" << band.width << " " << band.height << "\n255\n";
    for (std::uint8_t level : band.levels) out.put(static_cast<char>(255 - level * 17));
  }
  const std::string source = SKYRX_SOURCE_DIR;
  ASSERT_EQ(Shell(std::string(SKYRX_BINARY_DIR) +
                  "/faxgen --rate 48000 --start-tone --phasing 20 --stop-tone -o band.wav "
                  "band.pgm >/dev/null"),
            0);
  ASSERT_EQ(Shell("for seed in 1 2 3; do /usr/bin/python3 " + source +
                  "/tests/hf/hf_channel.py band.wav faded$seed.wav --channel moderate --snr 10 "
                  "--seed $seed --iq & done; wait"),
            0);
  for (const char* seed : {"1", "2", "3"}) ASSERT_TRUE(fs::exists(std::string("faded") + seed + ".wav"));
  const std::string copies = " faded1.wav:-20000 faded2.wav:0 faded3.wav:20000";
  ASSERT_EQ(Shell(source + "/tests/sdr/sdr_iq.py --format wav sent.wav" + copies), 0);
  ASSERT_EQ(Shell(source + "/tests/sdr/sdr_iq.py --format cf32 sent.cf32" + copies), 0);

  // Each copy alone, from the same recording on the fast clock.
  double best_single = 0;
  for (const char* khz : {"7860", "7880", "7900"}) {
    ProgramOptions options;
    options.Directory = scratch.Path();
    options.Input = scratch.Path() + "/sent.cf32";
    options.Environment = {"SKYRX_SDR=stdin:cf32:48000", "SKYRX_SDR_CENTRE=7880",
                           std::string("SKYRX_SDR_TUNE=") + khz, "SKYRX_CLOCK=fast",
                           "SKYRX_DISPLAY=none", "SKYRX_KEYS=end:G end+1:Esc",
                           // The combining's own gain: the fax-band filter, which
                           // raises each faded copy alone, left out of both.
                           "SKYRX_FILTER=off"};
    const ProgramRun run = testing_support::RunProgram(kSkyrx, {}, options);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const live_test::Placement single = Placed("grab0.raw", band);
    std::printf("the copy on %s kHz alone: %.1f %% exact, %.1f %% within one\n", khz,
                100 * single.Exact, 100 * single.WithinOne);
    best_single = std::max(best_single, single.WithinOne);
    fs::remove("grab0.raw");
  }

  PulseServer pulse;
  ASSERT_TRUE(pulse.Serves()) << "the test's PulseAudio server did not start";
  ProgramOptions receiver;
  receiver.Directory = scratch.Path();
  receiver.Environment = pulse.Environment();
  fs::create_directory("archive");
  for (const std::string& setting : std::vector<std::string>{
           "SKYRX_SDR=driver=audio,chan=stereo_iq", "SKYRX_SDR_CENTRE=7880",
        "SKYRX_SDR_TUNE=7860,7880,7899", "SKYRX_DISPLAY=none",
        "SKYRX_ARCHIVE=" + scratch.Path() + "/archive", "SKYRX_TIME=2026-12-22T12:00:00",
        "SKYRX_KEYS=65:G 66:Esc", "SKYRX_FILTER=off"})
    receiver.Environment.push_back(setting);
  const auto running = testing_support::StartProgram(kSkyrx, {}, receiver);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ProgramOptions player;
  player.Environment = pulse.Environment();
  const ProgramRun played = testing_support::RunProgram(
      "/usr/bin/env", {"paplay", "--device=iq", scratch.Path() + "/sent.wav"}, player);
  EXPECT_EQ(played.Status, 0) << played.Err;
  const ProgramRun received = testing_support::FinishProgram(running, 30);
  ASSERT_EQ(received.Status, 0) << received.Err;

  EXPECT_NE(received.Err.find(
                "skyrx: the SDR hears 7860, 7880 and 7899 kHz, the screen all of them combined\n"),
            std::string::npos)
      << received.Err;
  EXPECT_NE(received.Err.find("skyrx: 7899 kHz: the tones sit "), std::string::npos)
      << received.Err;
  const std::size_t told = received.Err.find("skyrx: 7899 kHz: the tones sit ");
  if (told != std::string::npos) {
    const double hz = std::stod(received.Err.substr(told + 31));
    EXPECT_NEAR(hz, 1000, 150) << received.Err;
    EXPECT_NE(received.Err.find(" Hz high: the station is ", told), std::string::npos)
        << received.Err;
  }
  // One chart, from three copies.
  int records = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("archive")) {
    if (entry.path().extension() != ".json") continue;
    ++records;
    const std::string record = ReadText(entry.path());
    for (const char* khz : {"7860.0", "7880.0", "7899.0"})
      EXPECT_NE(record.find(std::string("\"frequency_khz\": ") + khz), std::string::npos)
          << record;
  }
  EXPECT_EQ(records, 1) << received.Err;
  const live_test::Placement combined = Placed("grab0.raw", band);
  std::printf("the copies combined, live: %.1f %% exact, %.1f %% within one\n%s",
              100 * combined.Exact, 100 * combined.WithinOne, received.Err.c_str());
  EXPECT_GT(combined.WithinOne, best_single);
}

// Arguments that match no device end the run at once with one line; a rate
// the device refuses is one line, and it runs at its own.
TEST(SdrLiveTest, ADeviceThatIsNotThereOrRefusesTheRateIsOneLine) {
  if (!Have("pulseaudio") || !Have("SoapySDRUtil")) {
    if (std::getenv("CI")) FAIL() << "CI installs PulseAudio and SoapySDR's tools";
    GTEST_SKIP() << "no PulseAudio or SoapySDR here";
  }
  testing_support::ScratchDirectory scratch;
  fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", "skyrx.cfg");
  PulseServer pulse;
  ASSERT_TRUE(pulse.Serves()) << "the test's PulseAudio server did not start";
  const auto run = [&](const std::string& device, const std::string& rate) {
    ProgramOptions options;
    options.Directory = scratch.Path();
    options.Environment = pulse.Environment();
    for (const std::string& setting : std::vector<std::string>{
             "SKYRX_SDR=" + device, "SKYRX_SDR_RATE=" + rate, "SKYRX_SDR_CENTRE=7880",
             "SKYRX_SDR_TUNE=7880", "SKYRX_DISPLAY=none", "SKYRX_KEYS=2:Esc"})
      options.Environment.push_back(setting);
    return testing_support::RunProgram(kSkyrx, {}, options);
  };
  const ProgramRun none = run("driver=nosuchradio", "48000");
  EXPECT_EQ(none.Status, 1);
  EXPECT_EQ(none.Err.rfind("SKYRX_SDR: no SDR matches \"driver=nosuchradio\"", 0), 0u) << none.Err;
  EXPECT_EQ(none.Err.find('\n'), none.Err.size() - 1) << none.Err;

  const ProgramRun refused = run("driver=audio,chan=stereo_iq", "1234567");
  EXPECT_EQ(refused.Status, 0) << refused.Err;
  EXPECT_NE(refused.Err.find("skyrx: SKYRX_SDR_RATE: the SDR does not take 1234567 frames a second ("),
            std::string::npos)
      << refused.Err;
  EXPECT_NE(refused.Err.find("); it runs at its own 48000\n"), std::string::npos) << refused.Err;
  EXPECT_NE(refused.Err.find("skyrx: the SDR hears 7880 kHz\n"), std::string::npos) << refused.Err;
}

}  // namespace
