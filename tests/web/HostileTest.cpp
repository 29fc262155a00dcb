// The built skyrx's web view under attack, on the loopback: each row of the
// table is one attack on a receiver of its own (bound to 127.0.0.1 with a
// token set, an archive with one chart filed), checked for its answer, and
// for the receiver's memory (its resident size, from /proc) growing by no
// more than a few MB. The attackers talk plain sockets; the sockets of many
// clients come from addresses of their own in 127.0.0.0/8, as clients on a
// network would.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FreePort.h"
#include "tests/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "correct-horse-battery";
constexpr long kMostGrowthKib = 4 * 1024;

using testing_support::FreePort;

// A connection to the web view from `from` (an address of 127.0.0.0/8); -1 when refused.
int Connect(int port, const char* from = "127.0.0.1") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool Send(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// What the server sends until it closes, or until `wait` passes.
std::string ReadAll(int fd, std::chrono::milliseconds wait) {
  std::string text;
  const auto until = Clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Whether the server has closed the connection (or closes it within `wait`).
bool Closed(int fd, std::chrono::milliseconds wait) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

int StatusOf(const std::string& answer) {
  return answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12 ? std::stoi(answer.substr(9, 3))
                                                                : 0;
}

// The receiver's resident memory now (VmRSS), or the most it has had (VmHWM).
long ResidentKib(int pid, const char* field = "VmRSS:") {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

class Station {
 public:
  Station() {
    folder_ = fs::temp_directory_path() / ("skyrx-hostile-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", folder_ / "skyrx.cfg");
    {
      // A minute of rows: the receiver paints all the while.
      std::ofstream pgm(folder_ / "band.pgm", std::ios::binary);
      pgm << "P5\n640 120\n255\n";
      for (int i = 0; i < 640 * 120; ++i) pgm.put(static_cast<char>((i / 7 + i / 640) % 256));
    }
    const std::string faxgen = std::string(SKYRX_BINARY_DIR) + "/faxgen -o " +
                               (folder_ / "band.wav").string() + " " +
                               (folder_ / "band.pgm").string() + " >/dev/null";
    if (std::system(faxgen.c_str()) != 0) ADD_FAILURE() << "faxgen failed";
    port_ = FreePort();
    testing_support::ProgramOptions options;
    options.Directory = folder_.string();
    options.Environment = {"SKYRX_AUDIO=band.wav",
                           "SKYRX_CLOCK=real",
                           "SKYRX_DISPLAY=none",
                           "SKYRX_TIME=2026-12-25T04:30:00",
                           "SKYRX_ARCHIVE=charts",
                           "SKYRX_KEYS=1:g",
                           std::string("SKYRX_WEB_TOKEN=") + kToken,
                           "SKYRX_WEB=127.0.0.1:" + std::to_string(port_)};
    running_ = testing_support::StartProgram(std::string(SKYRX_BINARY_DIR) + "/skyrx", {}, options);
    // Up, and the chart grabbed at 1 s filed.
    for (int wait = 0; wait < 100 && ChartName().empty(); ++wait) std::this_thread::sleep_for(100ms);
  }
  ~Station() {
    if (!ended_) End();
    fs::remove_all(folder_);
  }
  int Port() const { return port_; }
  int Pid() const { return running_.Pid; }
  // The name of the chart filed, once it is.
  std::string ChartName() {
    httplib::Client client("127.0.0.1", port_);
    auto charts = client.Get("/charts");
    if (!charts || charts->status != 200) return "";
    const auto at = charts->body.find("\"name\":\"");
    return at == std::string::npos ? "" : charts->body.substr(at + 8, 16);
  }
  testing_support::ProgramRun End() {
    ended_ = true;
    ::kill(running_.Pid, SIGTERM);
    return testing_support::FinishProgram(running_, 20);
  }

 private:
  fs::path folder_;
  int port_ = 0;
  testing_support::RunningProgram running_;
  bool ended_ = false;
};

// The requests anyone may make answer within a second.
void AnswersAtOnce(int port, const std::string& what) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2, 0);
  client.set_read_timeout(2, 0);
  for (const char* path : {"/", "/status"}) {
    const auto began = Clock::now();
    auto answer = client.Get(path);
    const auto took = Clock::now() - began;
    ASSERT_TRUE(answer) << path << " " << what;
    EXPECT_EQ(answer->status, 200) << path << " " << what;
    EXPECT_LT(took, 1s) << path << " " << what;
  }
  const auto began = Clock::now();
  auto typed = client.Post("/keys", {{"Authorization", std::string("Bearer ") + kToken}}, "Space",
                           "text/plain");
  ASSERT_TRUE(typed) << what;
  EXPECT_EQ(typed->status, 204) << what;
  EXPECT_LT(Clock::now() - began, 1s) << "/keys " << what;
}

struct Attack {
  const char* Name;
  std::function<void(Station&)> Try;
};

void PrintTo(const Attack& attack, std::ostream* out) {
  *out << attack.Name;
}

class HostileTest : public ::testing::TestWithParam<Attack> {};

TEST_P(HostileTest, IsAnsweredAndCostsTheReceiverNoMoreThanAFewMegabytes) {
  Station station;
  ASSERT_FALSE(station.ChartName().empty()) << "the station did not come up with its chart";
  std::this_thread::sleep_for(500ms);
  const long before = ResidentKib(station.Pid()), peak_before = ResidentKib(station.Pid(), "VmHWM:");
  GetParam().Try(station);
  std::this_thread::sleep_for(300ms);
  const long after = ResidentKib(station.Pid()), peak_after = ResidentKib(station.Pid(), "VmHWM:");
  std::printf("%s: resident %ld -> %ld KiB, at most %ld -> %ld KiB\n", GetParam().Name, before,
              after, peak_before, peak_after);
  // Neither kept, nor taken for a moment.
  EXPECT_LT(after - before, kMostGrowthKib);
  EXPECT_LT(peak_after - peak_before, kMostGrowthKib);
  AnswersAtOnce(station.Port(), "after the attack");
}

// A request line, then `count` header lines (10^6 is 8 MB), sent as fast as
// the server takes them; the server's answer, read as it comes.
std::string ManyHeaders(int port, long count) {
  const int fd = Connect(port);
  EXPECT_GE(fd, 0);
  std::string block = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  std::string answer;
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "X-A: b\r\n";
  bool sending = Send(fd, block);
  for (long sent = 0; sending && sent < count && answer.empty(); sent += 1000) {
    sending = Send(fd, lines);
    answer += ReadAll(fd, 0ms);
  }
  if (sending) Send(fd, "\r\n");
  answer += ReadAll(fd, 3000ms);
  ::close(fd);
  return answer;
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, HostileTest,
    ::testing::Values(
        Attack{"AMillionHeaders",
               [](Station& station) {
                 const std::string answer = ManyHeaders(station.Port(), 1'000'000);
                 EXPECT_EQ(StatusOf(answer), 431) << answer.substr(0, 200);
               }},
        Attack{"AHundredAndOneHeaderLines",
               [](Station& station) {
                 const int fd = Connect(station.Port());
                 std::string request = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
                 for (int i = 0; i < 100; ++i) request += "X-A: b\r\n";
                 ASSERT_TRUE(Send(fd, request + "\r\n"));
                 EXPECT_EQ(StatusOf(ReadAll(fd, 2000ms)), 431);
                 ::close(fd);
               }},
        Attack{"AManyPartRangeOnTheRawGrab",
               [](Station& station) {
                 const std::string raw = "/charts/" + station.ChartName() + ".raw";
                 std::string range = "bytes=0-307199";
                 for (int i = 0; i < 879; ++i) range += ",0-307199";
                 // Eight at once, none of them reading.
                 std::vector<int> readers;
                 for (int i = 0; i < 8; ++i) {
                   readers.push_back(Connect(station.Port()));
                   Send(readers.back(), "GET " + raw + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " +
                                            range + "\r\n\r\n");
                 }
                 std::this_thread::sleep_for(500ms);
                 for (const int fd : readers) {
                   const std::string answer = ReadAll(fd, 2000ms);
                   EXPECT_EQ(StatusOf(answer), 416) << answer.substr(0, 200);
                   EXPECT_LT(answer.size(), 4096u);
                   ::close(fd);
                 }
                 // One part is served, and the whole file without a Range.
                 httplib::Client client("127.0.0.1", station.Port());
                 auto part = client.Get(raw, {{"Range", "bytes=100-199"}});
                 ASSERT_TRUE(part);
                 EXPECT_EQ(part->status, 206);
                 EXPECT_EQ(part->body.size(), 100u);
                 EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 100-199/307200");
                 auto whole = client.Get(raw);
                 ASSERT_TRUE(whole);
                 EXPECT_EQ(whole->status, 200);
                 EXPECT_EQ(whole->body.size(), 307200u);
               }},
        Attack{"SixtySlowClientsWhileThePageAnswers",
               [](Station& station) {
                 // Each from an address of its own, each dripping its request
                 // a byte at a time.
                 std::vector<int> slow;
                 for (int i = 0; i < 60; ++i) {
                   const std::string from = "127.0.1." + std::to_string(i + 1);
                   slow.push_back(Connect(station.Port(), from.c_str()));
                   ASSERT_GE(slow.back(), 0) << from;
                 }
                 const std::string request = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
                 const auto began = Clock::now();
                 for (std::size_t byte = 0; Clock::now() - began < 3500ms; ++byte) {
                   for (const int fd : slow) Send(fd, request.substr(byte % request.size(), 1));
                   if (byte % 3 == 0) AnswersAtOnce(station.Port(), "while 60 clients drip");
                   std::this_thread::sleep_for(100ms);
                 }
                 // None sent a whole request within 3 s: all dropped.
                 int dropped = 0;
                 for (const int fd : slow) {
                   dropped += Closed(fd, 1000ms);
                   ::close(fd);
                 }
                 EXPECT_EQ(dropped, 60);
               }},
        Attack{"FortyHalfOpenConnectionsFromOneAddress",
               [](Station& station) {
                 std::vector<int> idle;
                 for (int i = 0; i < 40; ++i) idle.push_back(Connect(station.Port(), "127.0.2.1"));
                 std::this_thread::sleep_for(300ms);
                 int refused = 0;
                 for (const int fd : idle) refused += fd < 0 || Closed(fd, 0ms);
                 // A few may wait; the rest are closed at once, and others still answered.
                 EXPECT_GE(refused, 30);
                 AnswersAtOnce(station.Port(), "while one address holds its few");
                 for (const int fd : idle)
                   if (fd >= 0) ::close(fd);
               }},
        Attack{"AMegabyteOfKeys",
               [](Station& station) {
                 // Said in advance (answered before the body), and 64 kB sent in
                 // chunks with no length said (answered at its end).
                 const std::string head = std::string("POST /keys HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
                                          "Authorization: Bearer " + kToken + "\r\n";
                 const std::string chunk = "1000\r\n" + std::string(4096, 'g') + "\r\n";
                 for (const bool chunked : {false, true}) {
                   const int fd = Connect(station.Port());
                   std::string answer;
                   bool sending = Send(fd, head + (chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                                                           : "Content-Length: 1048576\r\n\r\n"));
                   for (int i = 0; sending && i < (chunked ? 16 : 256) && answer.empty(); ++i) {
                     sending = Send(fd, chunked ? chunk : std::string(4096, 'g'));
                     answer += ReadAll(fd, 0ms);
                   }
                   if (chunked && sending) Send(fd, "0\r\n\r\n");
                   answer += ReadAll(fd, 2000ms);
                   EXPECT_EQ(StatusOf(answer), 413) << (chunked ? "chunked: " : "") << answer;
                   ::close(fd);
                 }
               }},
        Attack{"ASetTokenOnALoopbackBind",
               [](Station& station) {
                 httplib::Client client("127.0.0.1", station.Port());
                 auto status = client.Get("/status");
                 ASSERT_TRUE(status);
                 EXPECT_NE(status->body.find("\"typing\":\"token\""), std::string::npos)
                     << status->body;
                 for (const char* authorization : {"", "Bearer wrong-token-here"}) {
                   httplib::Headers headers;
                   if (*authorization) headers.emplace("Authorization", authorization);
                   auto answer = client.Post("/keys", headers, "Space", "text/plain");
                   ASSERT_TRUE(answer);
                   EXPECT_EQ(answer->status, 401) << "with \"" << authorization << "\"";
                 }
               }}),
    [](const auto& info) { return std::string(info.param.Name); });

// Wrong tokens from one address are answered later each time, and the
// receiver says how many it refused and from where.
TEST(HostileTokenTest, RepeatedWrongTokensAreSlowedAndTold) {
  Station station;
  ASSERT_FALSE(station.ChartName().empty());
  httplib::Client client("127.0.0.1", station.Port());
  client.set_read_timeout(15, 0);
  std::vector<double> took;
  for (int guess = 0; guess < 5; ++guess) {
    const auto began = Clock::now();
    auto answer = client.Post("/keys", {{"Authorization", "Bearer guess-" + std::to_string(guess)}},
                              "Esc", "text/plain");
    took.push_back(std::chrono::duration<double>(Clock::now() - began).count());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);
  }
  // Each waited at least the delay it was given: 50 ms, doubled for each one more.
  for (std::size_t i = 0; i < took.size(); ++i)
    EXPECT_GE(took[i], 0.05 * (1 << i)) << "guess " << i + 1;
  // The right token is answered at once, and forgives the address.
  AnswersAtOnce(station.Port(), "after the guesses");
  const testing_support::ProgramRun run = station.End();
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Err.find("skyrx: the web view refused 5 wrong tokens in the last minute, from "
                         "127.0.0.1 (5)\n"),
            std::string::npos)
      << run.Err;
}

}  // namespace
