// The built skyrx with its web view on the real clock: a band of the test
// card received from a recording with no viewer, and again while one viewer
// reads every event and another never reads at all. The second viewer is
// dropped, the first is sent every row, and the chart comes back as well as
// it does with nobody watching.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/live/ChartMatch.h"
#include "tests/support/FreePort.h"
#include "tests/support/RunProgram.h"
#include "tools/faxgen/testcard.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kBandTop = 100, kBandRows = 40;

using testing_support::FreePort;

struct Sent {
  faxgen::LevelPicture Picture;
  fs::path Recording;
};

const Sent& SentBand() {
  static const Sent sent = [] {
    Sent made;
    made.Picture = live_test::Rows(faxgen::MakeTestCard(), kBandTop, kBandRows);
    const fs::path base =
        fs::temp_directory_path() / ("skyrx-web-band-" + std::to_string(getpid()));
    {
      std::ofstream out(base.string() + ".pgm", std::ios::binary);
      out << "P5\n" << made.Picture.width << " " << made.Picture.height << "\n255\n";
      for (std::uint8_t level : made.Picture.levels) out.put(static_cast<char>(255 - level * 17));
    }
    made.Recording = base.string() + ".wav";
    const std::string faxgen = std::string(SKYRX_BINARY_DIR) + "/faxgen -o " +
                               made.Recording.string() + " " + base.string() + ".pgm >/dev/null";
    if (std::system(faxgen.c_str()) != 0) ADD_FAILURE() << "faxgen failed";
    return made;
  }();
  return sent;
}

struct Received {
  std::vector<std::uint8_t> Grab;
  std::string Errors;
  int Status = -1;
  // Watched: the rows the reading viewer was sent, when the machine saw each
  // event's rows painted (host microseconds), and whether the viewer that
  // never reads was let go.
  std::set<int> RowsSeen;
  std::vector<long long> Painted;
  bool StalledDropped = false;
};

// A viewer on a socket that asks for /events and never reads a byte.
class StalledViewer {
 public:
  explicit StalledViewer(int port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    connected_ = connected_ && ::send(socket_, request.data(), request.size(), 0) ==
                                   static_cast<ssize_t>(request.size());
  }
  ~StalledViewer() { ::close(socket_); }
  bool Connected() const { return connected_; }

 private:
  int socket_ = -1;
  bool connected_ = false;
};

int Viewers(int port) {
  httplib::Client client("127.0.0.1", port);
  auto answer = client.Get("/status");
  if (!answer || answer->status != 200) return -1;
  const auto at = answer->body.find("\"viewers\":");
  return at == std::string::npos ? -1 : std::stoi(answer->body.substr(at + 10));
}

// Receives the band on the real clock, grabbing at the recording's end; with
// `watched`, a stalled viewer and a reading one look on.
Received Receive(bool watched) {
  Received received;
  const Sent& sent = SentBand();
  const fs::path folder = fs::temp_directory_path() / ("skyrx-web-run-" + std::to_string(getpid()) +
                                                       (watched ? "-watched" : "-alone"));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", folder / "skyrx.cfg");
  const int port = FreePort();
  testing_support::ProgramOptions options;
  options.Directory = folder.string();
  options.Environment = {"SKYRX_AUDIO=" + sent.Recording.string(),
                         "SKYRX_CLOCK=real",
                         "SKYRX_DISPLAY=none",
                         "SKYRX_TIME=2026-12-25T04:30:00",
                         "SKYRX_KEYS=end:g end+1:Esc",
                         "SKYRX_WEB=" + std::to_string(port)};
  const auto running =
      testing_support::StartProgram(std::string(SKYRX_BINARY_DIR) + "/skyrx", {}, options);

  std::atomic<bool> done{false};
  std::thread reader;
  std::unique_ptr<StalledViewer> stalled;
  std::mutex mutex;
  if (watched) {
    for (int wait = 0; wait < 200 && Viewers(port) < 0; ++wait) std::this_thread::sleep_for(50ms);
    stalled = std::make_unique<StalledViewer>(port);
    EXPECT_TRUE(stalled->Connected());
    reader = std::thread([&, port] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(30, 0);
      std::string text;
      client.Get("/events", [&](const char* data, std::size_t size) {
        text.append(data, size);
        // Row numbers of every rows event's lines.
        for (std::size_t end; (end = text.find('\n')) != std::string::npos;
             text.erase(0, end + 1)) {
          const std::string line = text.substr(0, end);
          if (line.rfind("data: painted ", 0) == 0) {
            const std::lock_guard lock(mutex);
            received.Painted.push_back(std::stoll(line.substr(14)));
          }
          if (line.rfind("data: ", 0) != 0 || line.rfind("data: painted", 0) == 0) continue;
          const std::string rest = line.substr(6);
          const auto blank = rest.find(' ');
          if (blank == std::string::npos || rest.size() - blank - 1 != 428) continue;
          const std::lock_guard lock(mutex);
          received.RowsSeen.insert(std::stoi(rest.substr(0, blank)));
        }
        return !done;
      });
    });
    // The stalled viewer is let go while the chart paints.
    for (int wait = 0; wait < 600 && !received.StalledDropped; ++wait) {
      received.StalledDropped = Viewers(port) == 1;
      std::this_thread::sleep_for(100ms);
    }
  }
  const testing_support::ProgramRun run = testing_support::FinishProgram(running);
  done = true;
  if (reader.joinable()) reader.join();
  received.Status = run.Status;
  received.Errors = run.Err;
  std::ifstream grab(folder / "grab0.raw", std::ios::binary);
  received.Grab.assign(std::istreambuf_iterator<char>(grab), {});
  fs::remove_all(folder);
  return received;
}

TEST(WebProgramTest, AViewerThatNeverReadsLeavesTheChartAsItComesWithNobodyWatching) {
  const Received alone = Receive(false);
  const Received watched = Receive(true);
  ASSERT_EQ(alone.Status, 0) << alone.Errors;
  ASSERT_EQ(watched.Status, 0) << watched.Errors;
  ASSERT_EQ(alone.Grab.size(), 640u * 480u);
  ASSERT_EQ(watched.Grab.size(), 640u * 480u);
  EXPECT_TRUE(watched.StalledDropped) << "the viewer that never reads was not let go";
  // The reading viewer was sent the whole screen, every row of it.
  EXPECT_EQ(watched.RowsSeen.size(), 480u);
  // The machine went on painting a row a second while the viewer that never
  // reads held its stream: it never waited for it. (A recording on the real
  // clock catches up after a pause without a mark on the chart, so the pause
  // shows only here.)
  ASSERT_GT(watched.Painted.size(), 30u);
  long long longest = 0;
  for (std::size_t i = 2; i < watched.Painted.size(); ++i)
    longest = std::max(longest, watched.Painted[i] - watched.Painted[i - 1]);
  std::printf("longest pause between rows painted: %.2f s\n", longest / 1e6);
  EXPECT_LT(longest, 3'000'000) << "the machine stood still for " << longest / 1e6 << " s";

  const faxgen::LevelPicture& sent = SentBand().Picture;
  const live_test::Placement without = live_test::FindPicture(alone.Grab, sent);
  const live_test::Placement with = live_test::FindPicture(watched.Grab, sent);
  std::printf("alone: row %d offset %d exact %.4f; watched: row %d offset %d exact %.4f\n",
              without.Row, without.Offset, without.Exact, with.Row, with.Offset, with.Exact);
  EXPECT_GT(without.Exact, 0.9);
  EXPECT_EQ(with.Row, without.Row);
  EXPECT_NEAR(with.Offset, without.Offset, 4);
  EXPECT_GT(with.Exact, without.Exact - 0.01);
}


// An Esc from the page ends the run even while the help popup is shown (it
// takes the next key to close itself): the page was told the key was typed.
TEST(WebProgramTest, AnEscFromThePageEndsTheRunWithTheHelpShown) {
  const Sent& sent = SentBand();
  const fs::path folder =
      fs::temp_directory_path() / ("skyrx-web-esc-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", folder / "skyrx.cfg");
  const int port = FreePort();
  testing_support::ProgramOptions options;
  options.Directory = folder.string();
  options.Environment = {"SKYRX_AUDIO=" + sent.Recording.string(), "SKYRX_CLOCK=real",
                         "SKYRX_DISPLAY=none", "SKYRX_KEYS=1:h",
                         "SKYRX_WEB=" + std::to_string(port)};
  const auto running =
      testing_support::StartProgram(std::string(SKYRX_BINARY_DIR) + "/skyrx", {}, options);
  for (int wait = 0; wait < 200 && Viewers(port) < 0; ++wait) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(2s);  // the help is up
  httplib::Client client("127.0.0.1", port);
  auto typed = client.Post("/keys", "Esc", "text/plain");
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->status, 204);
  // The recording lasts far longer: a run still going 8 s on is killed.
  const testing_support::ProgramRun run = testing_support::FinishProgram(running, 8);
  EXPECT_EQ(run.Status, 0) << "the run did not end: " << run.Err;
  fs::remove_all(folder);
}
}  // namespace
