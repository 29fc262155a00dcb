// The whole receiver, in this process, on a live input: a capture device that delivers late, in
// chunks of its own size, with a crystal of its own, that stands still, stalls
// or is unplugged for a while, on a simulated host clock. A band of the test
// card is sent; the grab must show it whole (a row per line pair, none lost),
// upright (the line start the same at its top and its bottom) and as clean
// as a recording gives it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/host/Boot.h"
#include "platform/host/audio/SoundFile.h"
#include "receiver/StartUp.h"
#include "tests/live/ChartMatch.h"
#include "tests/live/DeviceDouble.h"
#include "tests/live/SimulatedClock.h"
#include "tests/support/RunCaptured.h"
#include "tools/faxgen/testcard.h"

namespace {

namespace fs = std::filesystem;
using live_test::DeviceScript;

constexpr double kSignalRate = 48000;
// After the device opens. The band then starts a few pixels left of the screen's edge, as a
// phased chart stands, so the match sees whole rows of it.
constexpr pc::Nanos kSignalDelay = 3608800 * pc::kMicrosecond;
// The band of the card that is sent: grey steps, ramps and the top of the
// checkerboards and rings, with edges upright and across.
constexpr int kBandTop = 100, kBandRows = 120;
constexpr double kSignalSeconds = kBandRows * 2 * 0.5;

struct Sent {
  faxgen::LevelPicture Picture;
  std::vector<float> Signal;
};

const Sent& SentBand() {
  static const Sent sent = [] {
    Sent made;
    made.Picture = live_test::Rows(faxgen::MakeTestCard(), kBandTop, kBandRows);
    const fs::path pgm = fs::temp_directory_path() / ("skyrx-live-" + std::to_string(getpid()));
    {
      std::ofstream out(pgm.string() + ".pgm", std::ios::binary);
      out << "P5\n" << made.Picture.width << " " << made.Picture.height << "\n255\n";
      for (std::uint8_t level : made.Picture.levels) out.put(static_cast<char>(255 - level * 17));
    }
    const std::string faxgen = std::string(SKYRX_BINARY_DIR) + "/faxgen --rate 48000 -o " +
                               pgm.string() + ".wav " + pgm.string() + ".pgm >/dev/null";
    if (std::system(faxgen.c_str()) != 0) ADD_FAILURE() << "faxgen failed";
    host::SoundFile file;
    std::string reason;
    if (!file.Open(pgm.string() + ".wav", reason)) ADD_FAILURE() << reason;
    std::vector<float> piece;
    while (file.Read(65536, piece) > 0)
      made.Signal.insert(made.Signal.end(), piece.begin(), piece.end());
    fs::remove(pgm.string() + ".pgm");
    fs::remove(pgm.string() + ".wav");
    return made;
  }();
  return sent;
}

struct Case {
  const char* Name;
  DeviceScript Script;
  double Silence = 0;  // s the receiver says the card heard in place of audio
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.Name;
}

DeviceScript Script(pc::Nanos latency_ms, int chunk_min, int chunk_max, pc::Nanos jitter_ms,
                    double ppm) {
  DeviceScript script;
  script.Latency = latency_ms * pc::kMillisecond;
  script.ChunkMin = chunk_min;
  script.ChunkMax = chunk_max;
  script.Jitter = jitter_ms * pc::kMillisecond;
  script.PpmOff = ppm;
  return script;
}

DeviceScript With(DeviceScript script, pc::Nanos DeviceScript::*at, pc::Nanos DeviceScript::*span,
                  double at_seconds, double span_seconds) {
  script.*at = static_cast<pc::Nanos>(at_seconds * 1e9);
  script.*span = static_cast<pc::Nanos>(span_seconds * 1e9);
  return script;
}

template <typename Change>
DeviceScript And(DeviceScript script, Change change) {
  change(script);
  return script;
}

constexpr pc::Nanos kSecond = pc::kSecond, kMs = pc::kMillisecond;

const Case kCases[] = {
    {"Latency5Chunks64", Script(5, 64, 64, 1, 0)},
    {"Latency50Chunks1024Jitter", Script(50, 256, 1024, 20, 0)},
    {"Latency300Chunks8192", Script(300, 4096, 8192, 5, 0)},
    {"Crystal1000PpmSlow", Script(50, 480, 1024, 10, -1000)},
    {"Crystal500PpmFast", Script(50, 480, 1024, 10, 500)},
    {"StandsStill3s",
     With(Script(50, 1024, 1024, 5, 200), &DeviceScript::StillAt, &DeviceScript::StillFor, 40, 3),
     3},
    // Held back, and then delivered at once: what comes later than the budget
    // allows (371 ms, less the 50 ms a delivery takes and the resampler's 30)
    // is silence, and so is what the ring had no room for.
    {"StallsThenCatchesUp",
     With(Script(50, 1024, 1024, 5, 0), &DeviceScript::StallAt, &DeviceScript::StallFor, 40, 1),
     0.71},
    {"StallsTooLongForTheRing",
     With(Script(50, 1024, 1024, 5, 0), &DeviceScript::StallAt, &DeviceScript::StallFor, 40, 8),
     8.08},
    // Gone for 5 s; the frames it takes before the next try to open it (every 0.1 s) are lost
    // as well.
    {"UnpluggedAndBack",
     With(Script(50, 1024, 1024, 5, 0), &DeviceScript::GoneAt, &DeviceScript::GoneFor, 40, 5),
     5.1},
    // Comes back from the unplug at another rate, and is followed at it.
    {"BackAtAnotherRate",
     And(With(Script(50, 1024, 1024, 5, 0), &DeviceScript::GoneAt, &DeviceScript::GoneFor, 40, 5),
         [](DeviceScript& s) { s.RateAfterReturn = 44100; }),
     5.1},
    // Back from the unplug, its first tenth of a second of frames comes 80 ms
    // late (a server that hands a new client its first frames late): the
    // picture after the return stays where it was.
    {"BackLateAtFirst",
     And(With(Script(50, 1024, 1024, 5, 0), &DeviceScript::GoneAt, &DeviceScript::GoneFor, 40, 5),
         [](DeviceScript& s) {
           s.LateAfterReturn = 80 * kMs;
           s.LateAfterReturnFor = 100 * kMs;
         }),
     5.1},
    // The server says it never took half a second of frames.
    {"LeavesAHole",
     With(Script(50, 1024, 1024, 5, 0), &DeviceScript::HoleAt, &DeviceScript::HoleFor, 40, 0.5),
     0.5},
    // Another client starts on the server: from then on every delivery comes
    // 8 ms sooner, or later.
    {"DeliversSoonerFromMidChart", And(Script(50, 960, 960, 2, 0),
                                       [](DeviceScript& s) {
                                         s.SoonerAt = 60 * kSecond;
                                         s.Sooner = 8 * kMs;
                                       })},
    {"DeliversLaterFromEarlyOn", And(Script(50, 960, 960, 2, 0),
                                     [](DeviceScript& s) {
                                       s.SoonerAt = 20 * kSecond;
                                       s.Sooner = -8 * kMs;
                                     })},
    // A sink's monitor: later and later by 20 ms over 20 s, then on time again.
    {"MonitorLateAndLater", And(Script(2, 2400, 2400, 1, 0),
                                [](DeviceScript& s) {
                                  s.Monitor = true;
                                  s.DriftPeriod = 20 * kSecond;
                                  s.Drift = 20 * kMs;
                                })},
};

struct Reception {
  testing_support::Outcome Run;
  std::vector<std::uint8_t> Grab;
  std::string Errors;
};

// With early_grab, a grab is also typed that many seconds in; with an
// archive, the charts are filed into a folder of that name, whose records
// come back in the order they were filed.
Reception Receive(const DeviceScript& script, double early_grab = 0, const char* archive = nullptr,
                  std::vector<std::string>* records = nullptr) {
  const Sent& sent = SentBand();
  testing_support::ScratchDirectory directory;
  fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", "skyrx.cfg");
  const double grab_at = static_cast<double>(kSignalDelay) / 1e9 + kSignalSeconds + 3;
  Reception reception;
  reception.Run = testing_support::RunCaptured([&] {
    std::freopen("errors.log", "w", stderr);
    setenv("SKYRX_DISPLAY", "none", 1);
    setenv("SKYRX_TIME", "2026-12-22T12:00:00", 1);
    if (archive) setenv("SKYRX_ARCHIVE", archive, 1);
    std::string keys = std::to_string(grab_at) + ":G " + std::to_string(grab_at + 1) + ":Esc";
    if (early_grab > 0) keys = std::to_string(early_grab) + ":G " + keys;
    setenv("SKYRX_KEYS", keys.c_str(), 1);
    static live_test::SimulatedClock clock;
    clock.AddMember();  // this thread, the machine's
    host::UseHostParts({&clock, [&] {
                          return std::make_unique<live_test::DeviceDouble>(
                              clock, script, sent.Signal, kSignalRate, kSignalDelay);
                        }});
    char name[] = "skyrx";
    char* argv[] = {name, nullptr};
    host::BootMachine(1, argv);
    StartReceiver(1, argv);
  });
  std::ifstream grab("grab0.raw", std::ios::binary);
  reception.Grab = {std::istreambuf_iterator<char>(grab), {}};
  std::ifstream errors("errors.log");
  reception.Errors = {std::istreambuf_iterator<char>(errors), {}};
  if (archive && records) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(archive))
      if (entry.path().extension() == ".json") files.push_back(entry.path());
    for (const fs::path& file : files) {
      std::ifstream in(file);
      records->emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto grabbed = [](const std::string& record) {
      return nlohmann::json::parse(record).value("grabbed", "");
    };
    std::sort(records->begin(), records->end(),
              [&](const std::string& a, const std::string& b) { return grabbed(a) < grabbed(b); });
  }
  return reception;
}

class LiveReceptionTest : public ::testing::TestWithParam<Case> {};

TEST_P(LiveReceptionTest, TheBandComesBackWholeUprightAndClean) {
  const Reception reception = Receive(GetParam().Script);
  ASSERT_EQ(reception.Run.Status, 0) << reception.Run.Output << reception.Errors;
  EXPECT_EQ(reception.Run.Output.find("No interrupt"), std::string::npos);
  ASSERT_EQ(reception.Grab.size(), 640u * 480u);
  const faxgen::LevelPicture& band = SentBand().Picture;
  const live_test::Placement whole = live_test::FindPicture(reception.Grab, band);
  // Upright: the line start at the top of the band and at its bottom.
  constexpr int kEdge = 25;
  const live_test::Placement top = live_test::MatchAtRow(reception.Grab, band, whole.Row, 0, kEdge,
                                                         whole.Offset - 40, whole.Offset + 40);
  const live_test::Placement bottom =
      live_test::MatchAtRow(reception.Grab, band, whole.Row, kBandRows - kEdge, kEdge,
                            whole.Offset - 40, whole.Offset + 40);
  // Whole: the bottom of the band stands where the top says it should, no row
  // lost. When the first line of the signal fell on the second line of a
  // pair, every row shows two neighbouring rows of the band and either may
  // match best: one row either way is two lines of the 240.
  live_test::Placement bottom_row = bottom;
  for (int row = whole.Row - 5; row <= whole.Row + 5; ++row) {
    const live_test::Placement at = live_test::MatchAtRow(
        reception.Grab, band, row, kBandRows - kEdge, kEdge, bottom.Offset - 8, bottom.Offset + 8);
    if (at.Exact > bottom_row.Exact) bottom_row = at;
  }
  const double slant_pixels = (bottom.Offset - top.Offset) / 8.0;
  // Nothing moves it: every row's line start within a pixel of the row above.
  const std::vector<std::optional<double>> starts =
      live_test::RowStarts(reception.Grab, band, whole);
  const live_test::Step step = live_test::WorstStep(starts);
  int known = 0;
  for (const auto& start : starts) known += start.has_value();
  if (std::getenv("SKYRX_ROW_STARTS"))
    for (std::size_t r = 0; r < starts.size(); ++r)
      if (starts[r]) std::printf("  row %zu: %.1f\n", r, *starts[r]);
  if (std::getenv("SKYRX_KEEP_GRABS")) {
    std::ofstream(fs::path(SKYRX_BINARY_DIR) / (std::string(GetParam().Name) + ".raw"),
                  std::ios::binary)
        .write(reinterpret_cast<const char*>(reception.Grab.data()),
               static_cast<std::streamsize>(reception.Grab.size()));
    for (int from = 0; from + 10 <= kBandRows; from += 10) {
      live_test::Placement best;
      for (int row = whole.Row - 10; row <= whole.Row + 10; ++row) {
        const live_test::Placement at = live_test::MatchAtRow(reception.Grab, band, row, from, 10,
                                                              whole.Offset - 60, whole.Offset + 60);
        if (at.Exact > best.Exact) best = at;
      }
      std::printf("  rows %3d..: row %d offset %d, %.1f %%\n", from, best.Row, best.Offset,
                  100 * best.Exact);
    }
  }
  std::printf(
      "%s: %.1f %% exact, %.1f %% within one; row %d, offset %d; slant %.2f px over %d "
      "rows; bottom at row %d; worst step %.2f px at row %d (of %d rows told)\n%s",
      GetParam().Name, 100 * whole.Exact, 100 * whole.WithinOne, whole.Row, whole.Offset,
      slant_pixels, kBandRows - kEdge, bottom_row.Row, step.Samples / 8, step.Row, known,
      reception.Errors.c_str());
  EXPECT_GE(whole.Exact, 0.90);
  EXPECT_GE(whole.WithinOne, 0.95);
  EXPECT_LE(std::abs(slant_pixels), 1.0);
  EXPECT_LE(std::abs(bottom_row.Row - whole.Row), 1);
  EXPECT_GE(known, kBandRows * 3 / 4);  // the rest have no edges along them, or moved away
  EXPECT_LE(step.Samples, 8) << "at picture row " << step.Row;
  // Upright from its first rows: the first 30 within 2 pixels.
  double least = 1e9, most = -1e9;
  for (int r = 0; r < 30; ++r)
    if (const auto& start = starts[static_cast<std::size_t>(r)]) {
      least = std::min(least, *start);
      most = std::max(most, *start);
    }
  EXPECT_LE(most - least, 16) << "the first 30 rows";
  // The silence it reports is the audio that never came.
  double silence = 0;
  for (std::size_t at = reception.Errors.find("no audio from the input for ");
       at != std::string::npos; at = reception.Errors.find("no audio from the input for ", at + 1))
    silence += std::stod(reception.Errors.substr(at + 27));
  EXPECT_NEAR(silence, GetParam().Silence, 0.15);
}

// The silence a chart's record tells is that chart's own, in seconds: the
// chart grabbed after the input left a hole of half a second tells the half
// second, the one grabbed after that none, not the run's.
TEST(LiveArchiveTest, EachChartsRecordTellsItsOwnSilenceInSeconds) {
  DeviceScript script =
      With(Script(50, 1024, 1024, 5, 0), &DeviceScript::HoleAt, &DeviceScript::HoleFor, 15, 0.5);
  std::vector<std::string> records;
  const Reception reception = Receive(script, 40, "charts", &records);
  ASSERT_EQ(reception.Run.Status, 0) << reception.Run.Output << reception.Errors;
  ASSERT_EQ(records.size(), 2u) << reception.Errors;
  const auto silence = [](const std::string& record) {
    return nlohmann::json::parse(record).at("silence_seconds").get<double>();
  };
  EXPECT_NEAR(silence(records[0]), 0.5, 0.1) << records[0];
  EXPECT_NEAR(silence(records[1]), 0, 0.02) << records[1];
}

INSTANTIATE_TEST_SUITE_P(Devices, LiveReceptionTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
