// The built skyrx on a raw I/Q stream on standard input, on the fast clock:
// three copies of the test card side by side in one recording (one of them
// sent 1 kHz high), and a frequency beyond the span. The screen hears the
// copies combined, the one off tune told and brought back; the same recording
// gives the same grab every run; frames that are no signal and a stream that
// ends mid-chart are one line each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/live/ChartMatch.h"
#include "tests/support/CardReception.h"
#include "tests/support/RunCaptured.h"
#include "tests/support/RunProgram.h"
#include "tools/faxgen/testcard.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramRun;

constexpr int kRate = 24000;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int Shell(const std::string& command) {
  return std::system(command.c_str());
}

// The recordings, made once for the suite: the card at 7862 kHz, again 6 dB
// down at 7870, and sent 1 kHz high at 7878, about a centre of 7870 kHz.
class SdrStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new testing_support::ScratchDirectory();
    fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", "skyrx.cfg");
    const std::string faxgen = std::string(SKYRX_BINARY_DIR) + "/faxgen --rate " +
                               std::to_string(kRate);
    const std::string script = std::string(SKYRX_SOURCE_DIR) + "/tests/sdr/sdr_iq.py";
    ASSERT_EQ(Shell(faxgen + " -o card.wav >/dev/null"), 0);
    ASSERT_EQ(Shell(faxgen + " --low 2500 --high 3300 -o high.wav >/dev/null"), 0);
    ASSERT_EQ(Shell(faxgen + " --start-tone --phasing 20 --stop-tone -o toned.wav >/dev/null"), 0);
    ASSERT_EQ(Shell(script + " --format cf32 iq.cf32 card.wav:-8000 card.wav:0:-6 high.wav:8000"),
              0);
    ASSERT_EQ(Shell(script + " --format cu8 toned.cu8 toned.wav:-8000 toned.wav:0"), 0);
  }
  static void TearDownTestSuite() { delete scratch_; }

  // skyrx on the file given, with the SDR's settings and these.
  static ProgramRun Receive(const std::string& input, const std::string& format,
                            std::vector<std::string> environment) {
    testing_support::ProgramOptions options;
    options.Directory = scratch_->Path();
    options.Input = scratch_->Path() + "/" + input;
    options.Environment = {"SKYRX_SDR=stdin:" + format + ":" + std::to_string(kRate),
                           "SKYRX_SDR_CENTRE=7870", "SKYRX_CLOCK=fast", "SKYRX_DISPLAY=none",
                           "SKYRX_TIME=2026-12-22T12:00:00"};
    options.Environment.insert(options.Environment.end(), environment.begin(), environment.end());
    return testing_support::RunProgram(std::string(SKYRX_BINARY_DIR) + "/skyrx", {}, options);
  }
  static std::vector<std::uint8_t> Grab() {
    const std::string grab = ReadText(scratch_->Path() + "/grab0.raw");
    fs::remove(scratch_->Path() + "/grab0.raw");
    return {grab.begin(), grab.end()};
  }

  static testing_support::ScratchDirectory* scratch_;
};
testing_support::ScratchDirectory* SdrStreamTest::scratch_ = nullptr;

TEST_F(SdrStreamTest, TheScreenHearsTheCopiesCombinedTheSameEveryRun) {
  const std::vector<std::string> settings = {"SKYRX_SDR_TUNE=7862,7870,7878,7900",
                                             "SKYRX_KEYS=end:G end+1:Esc"};
  const ProgramRun first = Receive("iq.cf32", "cf32", settings);
  ASSERT_EQ(first.Status, 0) << first.Err;
  const std::vector<std::uint8_t> grab = Grab();
  const testing_support::Quality quality =
      testing_support::CompareWithCard(grab, faxgen::MakeTestCard());
  std::printf("through the SDR's channel: %.2f %% exact, %.2f %% within one level\n",
              100 * quality.Exact, 100 * quality.WithinOne);
  // A clean copy alone comes back as the recording does (0.93 / 0.965); the
  // copy sent 1 kHz high, its edges near the passband's, costs a little.
  EXPECT_GE(quality.Exact, 0.89);
  EXPECT_GE(quality.WithinOne, 0.93);
  EXPECT_NE(first.Err.find("skyrx: 7900 kHz lies outside the SDR's span"), std::string::npos)
      << first.Err;
  EXPECT_NE(first.Err.find("skyrx: the SDR hears 7862, 7870 and 7878 kHz, the screen all of them "
                           "combined\n"),
            std::string::npos)
      << first.Err;
  // The copy sent high is told; the others are on tune.
  EXPECT_NE(first.Err.find("skyrx: 7878 kHz: the tones sit 10"), std::string::npos) << first.Err;
  EXPECT_NE(first.Err.find("Hz high: the station is 1.0 kHz off the frequency listed"),
            std::string::npos)
      << first.Err;
  EXPECT_EQ(first.Err.find("7862 kHz: the tones sit"), std::string::npos) << first.Err;
  EXPECT_EQ(first.Err.find("7870 kHz: the tones sit"), std::string::npos) << first.Err;

  const ProgramRun second = Receive("iq.cf32", "cf32", settings);
  ASSERT_EQ(second.Status, 0) << second.Err;
  EXPECT_TRUE(Grab() == grab) << "a second run's grab differs";
}

TEST_F(SdrStreamTest, FramesThatAreNoSignalAreOneLineAndHeardAsSilence) {
  // Two seconds of the stream turned to bytes of all ones: floats that are
  // not numbers.
  fs::copy_file(scratch_->Path() + "/iq.cf32", scratch_->Path() + "/garbled.cf32",
                fs::copy_options::overwrite_existing);
  {
    std::fstream file(scratch_->Path() + "/garbled.cf32",
                      std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(std::streamoff{100} * kRate * 8);
    const std::string ones(std::size_t{2} * kRate * 8, '\xFF');
    file.write(ones.data(), static_cast<std::streamsize>(ones.size()));
  }
  const ProgramRun run = Receive("garbled.cf32", "cf32",
                                 {"SKYRX_SDR_TUNE=7862", "SKYRX_KEYS=end:G end+1:Esc"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Err.find("skyrx: the I/Q input carried 48000 frames that are no signal (2.00 s "
                         "from 100.0 s on); they were heard as silence\n"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(run.Err.find("no signal", run.Err.find("no signal") + 1), std::string::npos)
      << run.Err;
  const testing_support::Quality quality =
      testing_support::CompareWithCard(Grab(), faxgen::MakeTestCard());
  EXPECT_GE(quality.WithinOne, 0.93);  // two seconds of 480 s are lost
}

TEST_F(SdrStreamTest, AStreamThatEndsMidChartEndsTheRunAndTheChartIsFiledAsCutShort) {
  // The chart with its tones, cut off half way (and half a frame): the
  // operator has cleared for it, its stop tone never comes. The archive keeps
  // what came, its record saying the chart ended with the run, never as whole.
  const std::string cut = scratch_->Path() + "/cut.cu8";
  fs::copy_file(scratch_->Path() + "/toned.cu8", cut, fs::copy_options::overwrite_existing);
  fs::resize_file(cut, fs::file_size(cut) / 2 + 1);  // and half a frame
  fs::create_directory(scratch_->Path() + "/archive");
  const ProgramRun run =
      Receive("cut.cu8", "cu8",
              {"SKYRX_SDR_TUNE=7862,7870", "SKYRX_OPERATOR=on",
               "SKYRX_ARCHIVE=" + scratch_->Path() + "/archive"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Err.find("start tone heard"), std::string::npos) << run.Err;
  int records = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch_->Path() + "/archive")) {
    if (entry.path().extension() != ".json") continue;
    ++records;
    const std::string record = ReadText(entry.path());
    EXPECT_NE(record.find("\"ended\": \"exit\""), std::string::npos) << record;
    // Both copies, each with its quality.
    EXPECT_NE(record.find("\"frequency_khz\": 7862.0"), std::string::npos) << record;
    EXPECT_NE(record.find("\"frequency_khz\": 7870.0"), std::string::npos) << record;
  }
  EXPECT_EQ(records, 1) << run.Err;
}

// The grey steps of the test card sent on three frequencies through
// independently faded channels (GNU Radio's "moderate" at 10 dB, fixed seeds):
// the copies combined come back better than the best of them alone.
TEST_F(SdrStreamTest, FadedCopiesCombinedComeBackBetterThanTheBestOfThem) {
  const faxgen::LevelPicture band = live_test::Rows(faxgen::MakeTestCard(), 40, 40);
  {
    std::ofstream out(scratch_->Path() + "/steps.pgm", std::ios::binary);
    out << "P5\n" << band.width << " " << band.height << "\n255\n";
    for (std::uint8_t level : band.levels) out.put(static_cast<char>(255 - level * 17));
  }
  const std::string source = SKYRX_SOURCE_DIR;
  ASSERT_EQ(Shell(std::string(SKYRX_BINARY_DIR) + "/faxgen --rate " + std::to_string(kRate) +
                  " -o steps.wav steps.pgm >/dev/null"),
            0);
  ASSERT_EQ(Shell("for seed in 1 2 3; do /usr/bin/python3 " + source +
                  "/tests/hf/hf_channel.py steps.wav steps$seed.wav --channel moderate --snr 10 "
                  "--seed $seed --iq & done; wait"),
            0);
  ASSERT_EQ(Shell(source + "/tests/sdr/sdr_iq.py --format cf32 steps.cf32 steps1.wav:-8000 "
                           "steps2.wav:0 steps3.wav:8000"),
            0);
  const auto quality = [&](const std::string& tune) {
    const ProgramRun run =
        // The fax-band filter, which engages on each copy's noise, left out: the gain measured
        // is the combining's alone.
        Receive("steps.cf32", "cf32",
                {"SKYRX_SDR_TUNE=" + tune, "SKYRX_KEYS=end:G end+1:Esc", "SKYRX_FILTER=off"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    const std::vector<std::uint8_t> grab = Grab();
    if (grab.size() != 640u * 480u) return 0.0;
    const live_test::Placement placed = live_test::FindPicture(grab, band);
    std::printf("%s kHz: %.1f %% exact, %.1f %% within one\n", tune.c_str(), 100 * placed.Exact,
                100 * placed.WithinOne);
    return placed.WithinOne;
  };
  const double best = std::max({quality("7862"), quality("7870"), quality("7878")});
  EXPECT_GT(quality("7862,7870,7878"), best + 0.1);
}

}  // namespace
