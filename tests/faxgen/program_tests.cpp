// The faxgen program itself: its messages, exit codes and the files it writes, measured by sox.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the built faxgen program through the shell and checks its exit status, its two output
// streams and the recordings it writes. The Program fixture gives each test a scratch folder; Run
// sends standard output and standard error to files there and reads them back into an Outcome.
// Pictures come from UniformPgm, and Sox measures a finished recording with an outside tool, so
// the tone is not judged by faxgen's own code. Tests that call Sox must first skip when no sox
// path was configured.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class Program : public testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test processes that run side by side out of each other's files.
    dir_ = fs::path(testing::TempDir()) / ("faxgen_tests_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The shell splits the arguments, so they are passed as one string. Each run overwrites out.txt
  // and err.txt, which is why the texts are copied into the Outcome.
  Outcome Run(const std::string& args) {
    const std::string command = std::string(FAXGEN_BINARY) + " " + args + " >" +
                                (dir_ / "out.txt").string() + " 2>" + (dir_ / "err.txt").string();
    const int raw = std::system(command.c_str());
    Outcome outcome;
    // The exit code is only meaningful after a normal exit; otherwise -1 is kept, which matches no
    // expected status.
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = ReadFile(dir_ / "out.txt");
    outcome.err = ReadFile(dir_ / "err.txt");
    return outcome;
  }

  // A picture of one grey byte all over.
  fs::path UniformPgm(int width, int height, int grey) {
    // The name depends on the grey alone, so a second picture of the same grey replaces the first,
    // whatever its size.
    const fs::path path = dir_ / ("grey" + std::to_string(grey) + ".pgm");
    std::ofstream file(path, std::ios::binary);
    file << "P5\n"
         << width << " " << height << "\n255\n"
         << std::string(static_cast<std::size_t>(width) * height, static_cast<char>(grey));
    return path;
  }

  // sox's own reading of a recording: sample rate, length, and the tone's frequency from the
  // ratio of RMS delta to RMS amplitude (for a sine, 2 sin(pi f / rate)).
  struct SoxReading {
    double rate = 0, seconds = 0, frequency = 0;
  };
  // The frequency comes from solving that ratio for f: rate / pi * asin(ratio / 2). A 1500 Hz sine
  // at 11025 Hz has a ratio of about 0.829, which leads back to 1500.
  SoxReading Sox(const fs::path& recording) {
    const fs::path report = dir_ / "sox.txt";
    const std::string command =
        std::string(FAXGEN_SOX) + " " + recording.string() + " -n stat 2>" + report.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::istringstream lines(ReadFile(report));
    SoxReading reading;
    double rms = 0, rms_delta = 0, samples = 0;
    for (std::string line; std::getline(lines, line);) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      const double value = std::atof(line.c_str() + colon + 1);
      // The labels must match sox's report to the space, including the run of blanks after "RMS";
      // an unmatched label would leave its value at 0.
      if (line.starts_with("Samples read")) samples = value;
      if (line.starts_with("Length (seconds)")) reading.seconds = value;
      if (line.starts_with("RMS     amplitude")) rms = value;
      if (line.starts_with("RMS     delta")) rms_delta = value;
    }
    reading.rate = samples / reading.seconds;
    reading.frequency = reading.rate / M_PI * std::asin(rms_delta / (2.0 * rms));
    return reading;
  }

  fs::path dir_;
};

TEST_F(Program, HelpShowsUsageAndExitsZero) {
  const Outcome o = Run("--help");
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.out.starts_with("Usage: faxgen [options] [picture.pgm]\n"));
  EXPECT_NE(o.out.find("speaker"), std::string::npos);
  EXPECT_NE(o.out.find("--repeat"), std::string::npos);
  EXPECT_EQ(o.err, "");
}

TEST_F(Program, ErrorsAreOneLineAndExitOne) {
  const fs::path bad = dir_ / "bad.pgm";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // faxgen opens it.
  std::ofstream(bad) << "P2\n1 1\n255\n0\n";
  const std::string cases[] = {
      "--lpm 100",
      "--nonsense",
      (dir_ / "missing.pgm").string() + " -o " + (dir_ / "x.wav").string(),
      bad.string() + " -o " + (dir_ / "x.wav").string(),
      "-o " + (dir_ / "no" / "such" / "dir.wav").string(),
  };
  for (const std::string& args : cases) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 1) << args;
    EXPECT_EQ(o.out, "") << args;
    // Must stay ahead of the newline check: for an empty string size() - 1 wraps round to npos,
    // which is also what find returns, and that check would pass.
    ASSERT_FALSE(o.err.empty()) << args;
    EXPECT_TRUE(o.err.starts_with("faxgen: ")) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  }
  // Two of the cases name x.wav as output but fail on their picture, and must leave no recording
  // behind.
  EXPECT_FALSE(fs::exists(dir_ / "x.wav"));
}

struct Recording {
  int grey;
  const char* options;
  const char* file;
  double rate;
  double frequency;
};

// The whole chain: picture file in, sound file out, frequency and timing read back by sox.
TEST_F(Program, WritesTheToneOfThePictureInTheAskedFormat) {
  if (std::string(FAXGEN_SOX).empty()) GTEST_SKIP() << "sox not found";
  // A tone is low + level / 16 * (high - low). Grey 0 is level 15: 1500 + 15 * 50 = 2250 Hz. Grey
  // 119 is level 8, and with a band of 1200 to 2400 that is 1200 + 8 * 75 = 1800 Hz.
  const Recording cases[] = {
      {255, "", "white.wav", 11025, 1500.0},
      {0, "", "black.wav", 11025, 2250.0},
      {136, "", "grey7.flac", 11025, 1850.0},
      {119, "--low 1200 --high 2400 --rate 8000", "grey8.aiff", 8000, 1800.0},
      {0, "--rate 48000", "black.w64", 48000, 2250.0},
  };
  for (const Recording& c : cases) {
    const fs::path output = dir_ / c.file;
    const Outcome o =
        Run(UniformPgm(64, 8, c.grey).string() + " " + c.options + " -o " + output.string());
    ASSERT_EQ(o.status, 0) << o.err;
    const SoxReading reading = Sox(output);
    // Can be exact because 8 s is a whole number of samples at these rates, 88200 at 11025 Hz.
    EXPECT_EQ(reading.rate, c.rate) << c.file;
    EXPECT_NEAR(reading.seconds, 8.0, 0.5 / c.rate) << c.file;  // 8 rows sent twice
    EXPECT_NEAR(reading.frequency, c.frequency, 1.0) << c.file;
  }
}

TEST_F(Program, SaysWhatItWroteInOneLine) {
  const fs::path output = dir_ / "card.wav";
  Outcome o = Run("-o " + output.string() + " --snr 12 --seed 7 --phasing 20");
  ASSERT_EQ(o.status, 0) << o.err;
  // 480 rows sent twice and 20 phasing lines make 980 lines, at half a second each 490 s.
  EXPECT_EQ(o.out, "faxgen: wrote " + output.string() +
                       ": 980 lines at 120 lpm (480 rows x 2, 20 phasing), 490.00 s, 11025 Hz, "
                       "1500-2300 Hz, SNR 12.0 dB seed 7\n");

  o = Run(UniformPgm(64, 8, 0).string() + " -o " + output.string() + " --repeat 1 --lpm 240");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "faxgen: wrote " + output.string() +
                       ": 8 lines at 240 lpm (8 rows x 1), 2.00 s, 11025 Hz, 1500-2300 Hz, "
                       "no noise\n");

  o = Run(UniformPgm(64, 8, 0).string() + " -o " + output.string() +
          " --repeat 1 --lpm 240 --start-tone=675 --ppm +100 --level -40");
  ASSERT_EQ(o.status, 0) << o.err;
  // Eight lines of a quarter second and a 5 s start tone give 7.00 s; the tone is not counted as
  // lines, and 100 ppm adds too little to show in two decimals.
  EXPECT_EQ(o.out, "faxgen: wrote " + output.string() +
                       ": 8 lines at 240 lpm (8 rows x 1, start tone 675 Hz, +100 ppm, peak -40.0 "
                       "dBFS), 7.00 s, 11025 Hz, 1500-2300 Hz, no noise\n");
  EXPECT_EQ(o.err, "");

  // A peak of 20 dB over full scale is ten times too large, so samples clip. That is a notice on
  // standard error, not a failure: the status stays 0.
  o = Run(UniformPgm(64, 8, 0).string() + " -o " + output.string() + " --level 20");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.err.starts_with("faxgen: ") && o.err.ends_with(" samples clipped at full scale\n"))
      << o.err;
}

}  // namespace
