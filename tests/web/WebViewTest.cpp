// The web view in this process, over plain HTTP (httplib's client and bare
// sockets): a machine whose VGA the test paints, and archives of the test's
// own. What it must refuse (names outside the archive, keys without the
// token, a seventeenth viewer), what a viewer is sent (the whole screen
// first, then the rows that changed, packed), and a viewer that stops
// reading is dropped while the machine publishes on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/station/ChartDesk.h"
#include "platform/host/web/RowPacking.h"
#include "platform/host/web/WebView.h"
#include "platform/pc/Machine.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kToken = "correct-horse-battery";

// An archive of files in a folder of its own. A careless archive answers any
// name with a path in its folder; a careful one only the files it lists.
class FolderDesk : public host::ChartDesk {
 public:
  FolderDesk(fs::path folder, bool careless) : folder_(std::move(folder)), careless_(careless) {}
  void Label(std::optional<host::ChartLabel>) override {}
  void Expect(host::ChartEnd) override {}
  std::vector<host::FiledChart> Charts() const override {
    return {{"20261225T043000Z",
             "2026-12-25T04:30:00Z",
             "2026-12-25T04:42:00Z",
             "",
             "",
             "stop tone",
             {"20261225T043000Z.png", "20261225T043000Z.json", "link.png", "grab0.raw"},
             {7880, 13882.5}}};
  }
  std::optional<fs::path> File(const std::string& name) const override {
    if (careless_) return folder_ / name;
    const std::vector<host::FiledChart> charts = Charts();
    for (const std::string& file : charts.front().Files)
      if (file == name) return folder_ / name;
    return std::nullopt;
  }
  void WhenFiled(std::function<void(const host::FiledChart&)> filed) override {
    filed_ = std::move(filed);
  }
  void Announce(const host::FiledChart& chart) const {
    if (filed_) filed_(chart);
  }

 private:
  fs::path folder_;
  bool careless_;
  std::function<void(const host::FiledChart&)> filed_;
};

struct Event {
  std::string Name, Data;
};

// A viewer of /events on a thread of its own, through httplib's client.
class Viewer {
 public:
  explicit Viewer(int port) : client_("127.0.0.1", port) {
    client_.set_read_timeout(60, 0);
    thread_ = std::thread([this] {
      client_.Get(
          "/events",
          [this](const httplib::Response& response) {
            const std::lock_guard lock(mutex_);
            status_ = response.status;
            arrived_.notify_all();
            return true;
          },
          [this](const char* data, std::size_t size) {
            const std::lock_guard lock(mutex_);
            text_.append(data, size);
            arrived_.notify_all();
            return true;
          });
      const std::lock_guard lock(mutex_);
      ended_ = true;
      arrived_.notify_all();
    });
  }
  ~Viewer() {
    client_.stop();
    thread_.join();
  }
  int Status() {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, 10s, [&] { return status_ != 0 || ended_; });
    return status_;
  }
  std::string Body() {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, 10s, [&] { return ended_; });
    return text_;
  }
  // The next event, comments and retry lines passed over; none within 20 s.
  std::optional<Event> Next() {
    std::unique_lock lock(mutex_);
    const auto until = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      const auto end = text_.find("\n\n", read_);
      if (end == std::string::npos) {
        if (ended_ || !arrived_.wait_until(lock, until, [&] {
              return ended_ || text_.find("\n\n", read_) != std::string::npos;
            }))
          return std::nullopt;
        continue;
      }
      const std::string block = text_.substr(read_, end - read_) + "\n";
      read_ = end + 2;
      Event event;
      for (std::size_t at = 0, line_end; (line_end = block.find('\n', at)) != std::string::npos;
           at = line_end + 1) {
        const std::string line = block.substr(at, line_end - at);
        if (line.rfind("event: ", 0) == 0) event.Name = line.substr(7);
        if (line.rfind("data: ", 0) == 0)
          event.Data += (event.Data.empty() ? "" : "\n") + line.substr(6);
      }
      if (!event.Name.empty()) return event;
    }
  }
  std::optional<Event> NextNamed(const std::string& name) {
    for (std::optional<Event> event = Next(); event; event = Next())
      if (event->Name == name) return event;
    return std::nullopt;
  }

 private:
  httplib::Client client_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  int status_ = 0;
  bool ended_ = false;
  std::string text_;
  std::size_t read_ = 0;
};

// The rows of a rows event: number -> 640 levels, unpacked with a decoder of the test's own.
std::map<int, std::vector<std::uint8_t>> RowsOf(const std::string& data) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::map<int, std::vector<std::uint8_t>> rows;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t end = data.find('\n', at);
    if (end == std::string::npos) end = data.size();
    const std::string line = data.substr(at, end - at);
    at = end + 1;
    if (line.rfind("painted ", 0) == 0) continue;
    const auto blank = line.find(' ');
    const std::string packed = line.substr(blank + 1);
    std::vector<std::uint8_t> bytes;
    unsigned bits = 0;
    int count = 0;
    for (const char c : packed) {
      if (c == '=') break;
      bits = bits << 6 | static_cast<unsigned>(kAlphabet.find(c));
      count += 6;
      if (count >= 8) {
        count -= 8;
        bytes.push_back(static_cast<std::uint8_t>(bits >> count & 0xFF));
      }
    }
    std::vector<std::uint8_t> levels;
    for (const std::uint8_t b : bytes) {
      levels.push_back(b >> 4);
      levels.push_back(b & 15);
    }
    rows[std::stoi(line.substr(0, blank))] = levels;
  }
  return rows;
}

std::vector<std::uint8_t> VgaRow(const pc::Vga& vga, int y) {
  return {vga.Pixels() + y * 640, vga.Pixels() + (y + 1) * 640};
}

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("skyrx-web-" + std::to_string(getpid()));
    fs::create_directories(folder_ / "archive");
    std::ofstream(folder_ / "archive" / "20261225T043000Z.png") << "picture bytes";
    std::ofstream(folder_ / "archive" / "20261225T043000Z.json") << "{}";
    std::ofstream(folder_ / "archive" / "grab0.raw") << "raw";
    std::ofstream(folder_ / "archive" / "not-filed.png") << "not the archive's";
    // A file still being written, under a name the archive never files.
    std::ofstream(folder_ / "archive" / ".20261225T050000Z.png") << "the secret outside";
    std::ofstream(folder_ / "secret.txt") << "the secret outside";
    fs::create_symlink(folder_ / "secret.txt", folder_ / "archive" / "link.png");
  }
  void TearDown() override {
    view_.reset();
    fs::remove_all(folder_);
  }

  void Start(const std::string& address, std::optional<std::string> token = std::nullopt,
             bool careless = false, host::NextChartSource next = {}) {
    desk_ = std::make_unique<FolderDesk>(folder_ / "archive", careless);
    host::WebSources sources;
    sources.Archive = desk_.get();
    sources.Next = std::move(next);
    address_ = address;
    view_ = std::make_unique<host::WebView>(machine_, host::WebSetting{address, 0},
                                            std::move(token), std::move(sources));
    std::string error;
    ASSERT_TRUE(view_->Listen(error)) << error;
  }
  // A client of the address listened on, or of 127.0.0.1 for any address.
  httplib::Client Client() {
    return httplib::Client(address_ == "0.0.0.0" ? "127.0.0.1" : address_, view_->Port());
  }
  // Turns of the machine, each reading what the keyboard holds as the
  // receiver does between two lines.
  std::vector<int> TypedOverTurns(int turns) {
    std::vector<int> typed;
    for (int turn = 0; turn < turns; ++turn) {
      view_->OnIdle(0);
      while (machine_.keyboard().KeyAvailable()) typed.push_back(machine_.keyboard().ReadKey());
    }
    return typed;
  }

  // Turns of the machine until what it painted is published (at most ten times a second).
  void Publish() {
    for (int turn = 0; turn < 30; ++turn) {
      view_->OnIdle(0);
      std::this_thread::sleep_for(10ms);
    }
  }
  int Viewers() {
    auto answer = Client().Get("/status");
    if (!answer) return -1;
    const auto at = answer->body.find("\"viewers\":");
    return std::stoi(answer->body.substr(at + 10));
  }

  pc::Machine machine_{pc::ClockKind::kFast, 200000};
  fs::path folder_;
  std::string address_;
  std::unique_ptr<FolderDesk> desk_;
  std::unique_ptr<host::WebView> view_;
};

// A chart an SDR made of copies on several frequencies says so to the
// gallery; /status lists the SDR's channels (none here).
TEST_F(WebViewTest, TheGalleryKnowsAChartMadeOfSeveralCopies) {
  Start("127.0.0.1");
  Publish();
  auto charts = Client().Get("/charts");
  ASSERT_TRUE(charts);
  EXPECT_NE(charts->body.find("\"copies\":[7880.000,13882.500]"), std::string::npos)
      << charts->body;
  auto status = Client().Get("/status");
  ASSERT_TRUE(status);
  EXPECT_NE(status->body.find("\"channels\":[]"), std::string::npos) << status->body;
}

// Names of the archive's files are served; every other name is not, whatever
// the archive would answer.
TEST_F(WebViewTest, ServesTheArchivesFilesAndRefusesEveryOtherPath) {
  for (const bool careless : {false, true}) {
    SCOPED_TRACE(careless ? "an archive that answers any name" : "an archive that lists its files");
    view_.reset();
    Start("127.0.0.1", std::nullopt, careless);
    auto picture = Client().Get("/charts/20261225T043000Z.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->body, "picture bytes");
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    auto record = Client().Get("/charts/20261225T043000Z.json");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->get_header_value("Content-Type"), "application/json");
    for (const char* path :
         {"/charts/..", "/charts/%2e%2e", "/charts/..%2fsecret.txt", "/charts/%2E%2E%2Fsecret.txt",
          "/charts/..%5csecret.txt", "/charts/%2fetc%2fpasswd", "/charts/link.png",
          "/charts/.%2e/secret.txt", "/charts/", "/charts/20261225T043000Z.png/",
          "/charts/20261225T043000Z.png%00.json", "/secret.txt", "/charts/../secret.txt",
          "/charts/.20261225T050000Z.png"}) {
      auto answer = Client().Get(path);
      ASSERT_TRUE(answer) << path;
      EXPECT_EQ(answer->status, 404) << path;
      EXPECT_EQ(answer->body.find("secret outside"), std::string::npos) << path;
    }
    if (!careless) {
      auto other = Client().Get("/charts/not-filed.png");
      ASSERT_TRUE(other);
      EXPECT_EQ(other->status, 404);
    }
  }
}

struct KeysCase {
  const char* Name;
  const char* Address;  // listened on
  bool TokenSet;
  const char* Authorization;  // "" for none
  const char* Host;           // "" for the address itself
  const char* Origin;         // "" for none
  const char* Body;
  int Status;
  bool Typed;
};

void PrintTo(const KeysCase& c, std::ostream* out) {
  *out << c.Name;
}

class KeysTest : public WebViewTest, public ::testing::WithParamInterface<KeysCase> {};

// The keys of a request go into the keyboard buffer whole, or not at all.
TEST_P(KeysTest, TypesOnlyWhatTheRuleLets) {
  const KeysCase c = GetParam();
  Start(c.Address, c.TokenSet ? std::optional<std::string>(kToken) : std::nullopt);
  httplib::Headers headers;
  if (*c.Authorization) headers.emplace("Authorization", c.Authorization);
  if (*c.Host) headers.emplace("Host", c.Host);
  if (*c.Origin) headers.emplace("Origin", c.Origin);
  auto answer = Client().Post("/keys", headers, c.Body, "text/plain");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, c.Status) << answer->body;
  const std::vector<int> typed = TypedOverTurns(8);
  if (c.Typed) {
    // F9 is 0 and its scan code; the Esc comes again until the run ends.
    ASSERT_GE(typed.size(), 4u);
    EXPECT_EQ(std::vector<int>(typed.begin(), typed.begin() + 4), (std::vector<int>{'g', 0, 67, 27}));
    for (std::size_t i = 4; i < typed.size(); ++i) EXPECT_EQ(typed[i], 27);
  } else {
    EXPECT_TRUE(typed.empty());
  }
  // The token is in no answer.
  for (const char* path : {"/", "/status", "/charts"}) {
    auto page = Client().Get(path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body.find(kToken), std::string::npos) << path;
  }
}

const std::string kBearer = std::string("Bearer ") + kToken;
const std::string kLowerBearer = std::string("bearer ") + kToken;
const std::string kLonger = std::string("Bearer ") + kToken + "x";
const std::string kShorter =
    std::string("Bearer ") + std::string(kToken).substr(0, std::string(kToken).size() - 1);

INSTANTIATE_TEST_SUITE_P(
    Rules, KeysTest,
    ::testing::Values(
        KeysCase{"LoopbackOpen", "127.0.0.1", false, "", "", "", "g F9 Esc", 204, true},
        KeysCase{"LoopbackSameSite", "127.0.0.1", false, "", "localhost:8073",
                 "http://localhost:8073", "g F9 Esc", 204, true},
        KeysCase{"LoopbackOtherSite", "127.0.0.1", false, "", "", "http://example.org", "g F9 Esc",
                 403, false},
        KeysCase{"LoopbackPageOfNoSite", "127.0.0.1", false, "", "", "null", "g F9 Esc", 403,
                 false},
        KeysCase{"AnotherLoopbackAddress", "127.0.0.2", false, "", "", "", "g F9 Esc", 204, true},
        KeysCase{"LoopbackTokenSetNoToken", "127.0.0.1", true, "", "", "", "g F9 Esc", 401,
                 false},
        KeysCase{"LoopbackTokenSetWrongToken", "127.0.0.1", true, "Bearer wrong-token-here", "", "",
                 "g F9 Esc", 401, false},
        KeysCase{"LoopbackTokenSetToken", "127.0.0.1", true, kBearer.c_str(), "", "", "g F9 Esc",
                 204, true},
        KeysCase{"LoopbackReboundName", "127.0.0.1", false, "", "rebound.example:8073", "",
                 "g F9 Esc", 403, false},
        KeysCase{"LoopbackBadName", "127.0.0.1", false, "", "", "", "g F9 Bogus Esc", 400, false},
        KeysCase{"LoopbackTooMany", "127.0.0.1", false, "", "", "",
                 "g g g g g g g g g g g g g g g g g g g g g g g g g g g g g g g g g", 400, false},
        KeysCase{"BeyondNoTokenSet", "0.0.0.0", false, kBearer.c_str(), "", "", "g F9 Esc", 403,
                 false},
        KeysCase{"BeyondNoToken", "0.0.0.0", true, "", "", "", "g F9 Esc", 401, false},
        KeysCase{"BeyondWrongToken", "0.0.0.0", true, "Bearer wrong-token-here", "", "", "g F9 Esc",
                 401, false},
        KeysCase{"BeyondLongerToken", "0.0.0.0", true, kLonger.c_str(), "", "", "g F9 Esc", 401,
                 false},
        KeysCase{"BeyondShorterToken", "0.0.0.0", true, kShorter.c_str(), "", "", "g F9 Esc", 401,
                 false},
        KeysCase{"BeyondBareToken", "0.0.0.0", true, kToken, "", "", "g F9 Esc", 401, false},
        KeysCase{"BeyondToken", "0.0.0.0", true, kBearer.c_str(), "", "", "g F9 Esc", 204, true},
        KeysCase{"BeyondTokenAnyCase", "0.0.0.0", true, kLowerBearer.c_str(), "", "", "g F9 Esc",
                 204, true},
        KeysCase{"BeyondTokenBadName", "0.0.0.0", true, kBearer.c_str(), "", "", "g F9 Bogus", 400,
                 false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WebViewTest, ALateViewerGetsTheWholeScreenThenOnlyTheRowsThatChange) {
  Start("127.0.0.1");
  pc::Vga& vga = machine_.vga();
  vga.SetDac(5, {63, 0, 21});  // index 5 shows palette register 5 -> DAC 5
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) vga.SetPixel(x, y, static_cast<std::uint8_t>((x * 7 + y) % 16));
  Publish();

  Viewer viewer(view_->Port());
  ASSERT_EQ(viewer.Status(), 200);
  const auto palette = viewer.NextNamed("palette");
  ASSERT_TRUE(palette);
  EXPECT_NE(palette->Data.find("\"#ff0055\""), std::string::npos) << palette->Data;
  const auto screen = viewer.NextNamed("rows");
  ASSERT_TRUE(screen);
  const auto rows = RowsOf(screen->Data);
  ASSERT_EQ(rows.size(), 480u);
  for (const auto& [y, levels] : rows) ASSERT_EQ(levels, VgaRow(vga, y)) << "row " << y;

  for (int x = 0; x < 640; ++x) {
    vga.SetPixel(x, 17, static_cast<std::uint8_t>(15 - x % 16));
    vga.SetPixel(x, 300, static_cast<std::uint8_t>(x / 40));
  }
  Publish();
  const auto changed = viewer.NextNamed("rows");
  ASSERT_TRUE(changed);
  const auto two = RowsOf(changed->Data);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two.at(17), VgaRow(vga, 17));
  EXPECT_EQ(two.at(300), VgaRow(vga, 300));

  // New colours reach a viewer already there, and no row goes again with them.
  vga.SetDac(5, {0, 63, 0});
  Publish();
  const auto colours = viewer.Next();
  ASSERT_TRUE(colours);
  EXPECT_EQ(colours->Name, "palette");
  EXPECT_NE(colours->Data.find("\"#00ff00\""), std::string::npos) << colours->Data;

  // A new archive entry reaches the viewer as it is filed.
  desk_->Announce({"20261225T050000Z",
                   "2026-12-25T05:00:00Z",
                   "2026-12-25T05:10:00Z",
                   "DWD",
                   "Surface \"analysis\"",
                   "key",
                   {},
                   {}});
  // Next is the chart: nothing sent already was sent again meanwhile.
  const auto chart = viewer.Next();
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->Name, "chart");
  EXPECT_NE(chart->Data.find("\"title\":\"Surface \\\"analysis\\\"\""), std::string::npos)
      << chart->Data;
}

TEST_F(WebViewTest, TheSeventeenthViewerIsRefusedUntilOneLeaves) {
  Start("127.0.0.1");
  std::vector<std::unique_ptr<Viewer>> viewers;
  for (int i = 0; i < host::WebView::kMostViewers; ++i) {
    viewers.push_back(std::make_unique<Viewer>(view_->Port()));
    ASSERT_EQ(viewers.back()->Status(), 200) << "viewer " << i + 1;
  }
  {
    Viewer refused(view_->Port());
    EXPECT_EQ(refused.Status(), 503);
    const std::string body = refused.Body();
    EXPECT_EQ(body, "too many viewers: at most 16 at once\n");
  }
  // The page and the rest stay open meanwhile.
  auto page = Client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);

  // One that has sat on a still screen a while leaves: its place is free
  // within a few seconds, not only when the screen next changes.
  std::this_thread::sleep_for(1500ms);
  viewers.pop_back();
  for (int wait = 0; wait < 100 && Viewers() != host::WebView::kMostViewers - 1; ++wait)
    std::this_thread::sleep_for(50ms);
  Viewer again(view_->Port());
  EXPECT_EQ(again.Status(), 200);
}

// A viewer that never reads: its socket fills, and it is dropped; the machine
// publishes on all the while, and a viewer that reads gets every change.
TEST_F(WebViewTest, AViewerThatStopsReadingIsDropped) {
  Start("127.0.0.1");
  const int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(view_->Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(stalled, request.data(), request.size(), 0),
            static_cast<ssize_t>(request.size()));
  Viewer reading(view_->Port());
  ASSERT_EQ(reading.Status(), 200);
  ASSERT_TRUE(reading.NextNamed("rows"));

  // Every row changes at every publish, for as long as it takes.
  pc::Vga& vga = machine_.vga();
  int turn = 0, changes = 0;
  bool dropped = false;
  for (const auto until = std::chrono::steady_clock::now() + 60s;
       !dropped && std::chrono::steady_clock::now() < until; ++turn) {
    std::uint8_t* pixels = vga.MutablePixels();
    for (int i = 0; i < 640 * 480; ++i) pixels[i] = static_cast<std::uint8_t>((i + turn) & 15);
    Publish();
    ++changes;
    auto rows = reading.NextNamed("rows");
    ASSERT_TRUE(rows);
    EXPECT_EQ(RowsOf(rows->Data).size(), 480u);
    dropped = Viewers() == 1;
  }
  EXPECT_TRUE(dropped) << "after " << changes << " screens";
  // The stalled viewer's socket ends after what it was sent.
  std::vector<char> buffer(1 << 16);
  timeval wait{10, 0};
  ::setsockopt(stalled, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ssize_t got = 0;
  while ((got = ::recv(stalled, buffer.data(), buffer.size(), 0)) > 0) {
  }
  EXPECT_EQ(got, 0) << "the connection was not closed";
  ::close(stalled);
}

TEST_F(WebViewTest, TheScreenPictureIsTheLevelsWithTheScreensColours) {
  Start("127.0.0.1");
  pc::Vga& vga = machine_.vga();
  vga.SetPaletteRegister(3, 9);
  vga.SetDac(9, {10, 20, 30});
  for (int x = 0; x < 640; ++x) vga.SetPixel(x, 479, 3);
  Publish();
  auto png = Client().Get("/screen.png");
  ASSERT_TRUE(png);
  ASSERT_EQ(png->status, 200);
  const std::string path = (folder_ / "screen.png").string();
  std::ofstream(path, std::ios::binary) << png->body;
  // Pillow reads it: the bottom row's index and what index 3 shows.
  const std::string command =
      std::string(WEB_PYTHON3) + " -c \"from PIL import Image; i = Image.open('" + path +
      "'); p = i.getpalette(); print(i.mode, i.size, i.getpixel((5, 479)), p[9:12])\"";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = "";
  ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
  ::pclose(pipe);
  // 6-bit components widened to 8: 10 -> 40, 20 -> 81, 30 -> 121.
  EXPECT_STREQ(line, "P (640, 480) 3 [40, 81, 121]\n");
}

// /status gives the timetable's entry: the one the rig is with while it runs,
// else the next; none without a timetable.
TEST_F(WebViewTest, TheStatusGivesTheTimetablesEntry) {
  std::optional<host::NextChart> shown;
  std::mutex mutex;
  Start("127.0.0.1", std::nullopt, false, [&]() -> std::optional<host::NextChart> {
    const std::lock_guard lock(mutex);
    return shown;
  });
  // The readout is published twice a second: turn the machine until /status
  // says what is looked for, or for two seconds.
  const auto status = [&](const std::string& wanted) {
    std::string text = "no answer";
    for (int turn = 0; turn < 7 && text.find(wanted) == std::string::npos; ++turn) {
      Publish();
      if (auto answer = Client().Get("/status")) text = answer->body;
    }
    return text;
  };
  const std::string none = status("\"next\":null");
  EXPECT_NE(none.find("\"next\":null"), std::string::npos) << none;

  const std::string entry =
      "\"start\":\"2026-12-25T05:12:00Z\",\"minutes\":20,\"khz\":3855.0,\"station\":\"DWD\","
      "\"title\":\"Sea state \\\"24 h\\\"\\u0001\\u001f\",\"notones\":true";
  for (const bool now : {false, true}) {
    {
      const std::lock_guard lock(mutex);
      shown = host::NextChart{"2026-12-25T05:12:00Z", 20,   3855.0, "DWD",
                              "Sea state \"24 h\"\x01\x1f", true, now};
    }
    const std::string wanted = "\"next\":{" + entry + ",\"now\":" + (now ? "true" : "false") + "}";
    const std::string text = status(wanted);
    EXPECT_NE(text.find(wanted), std::string::npos) << text;
  }
}


// The receiver acts on the last key a line brings, and its help popup takes
// the next key to close it: a key of the page's waits for an empty buffer,
// and its Esc, once typed, is typed again whenever the buffer is empty, with
// no other typist's key let in after it.
TEST_F(WebViewTest, APageKeyWaitsItsTurnAndItsEscIsNotLost) {
  Start("127.0.0.1");
  pc::KeyboardBuffer& keyboard = machine_.keyboard();
  keyboard.TypeCharacter('x');  // the operator's, say, not yet read
  auto answer = Client().Post("/keys", "g Esc", "text/plain");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 204);
  view_->OnIdle(0);
  EXPECT_EQ(keyboard.ReadKey(), 'x');
  EXPECT_FALSE(keyboard.KeyAvailable()) << "typed behind a key that waited";
  view_->OnIdle(0);
  EXPECT_EQ(keyboard.ReadKey(), 'g');
  view_->OnIdle(0);
  keyboard.TypeCharacter('c');  // another typist, after the Esc
  EXPECT_EQ(keyboard.ReadKey(), 27);
  EXPECT_FALSE(keyboard.KeyAvailable());
  // Read by the help popup, say: it comes again.
  for (int line = 0; line < 3; ++line) {
    view_->OnIdle(0);
    EXPECT_EQ(keyboard.ReadKey(), 27) << "line " << line;
  }
}

TEST(PageKeysTest, KeysWaitingAreCapped) {
  host::PageKeys keys;
  std::string bad;
  const auto many = host::ParseKeyNames("p p p p p p p p p p p p p p p p p p p p", bad);
  ASSERT_TRUE(many);
  for (int request = 0; request < 100; ++request) keys.Add(*many);
  EXPECT_EQ(keys.Held(), host::kMostKeysAtOnce);
}

// A name the keys refuse is told back, but nothing in it a page or a
// terminal would take for markup or a control.
TEST_F(WebViewTest, ARefusedKeyIsToldBackEscaped) {
  Start("127.0.0.1");
  auto answer = Client().Post("/keys", "g <img/src=x\x1b[2J>", "text/plain");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(answer->body, "no such key: \\x3cimg/src=x\\x1b[2J\\x3e\n");
  EXPECT_TRUE(TypedOverTurns(2).empty());
}

// The page runs only its own script, served as a file: no inline script or
// handler would run, and its script builds text as text.
TEST_F(WebViewTest, ThePageRunsNothingInline) {
  Start("127.0.0.1");
  auto page = Client().Get("/");
  ASSERT_TRUE(page);
  const std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  EXPECT_NE(page->body.find("<script src=\"/page.js\"></script>"), std::string::npos);
  // No attribute on...= (onclick, onerror) in the markup.
  for (std::size_t at = page->body.find(" on"); at != std::string::npos;
       at = page->body.find(" on", at + 1)) {
    std::size_t end = at + 3;
    while (end < page->body.size() && std::islower(static_cast<unsigned char>(page->body[end])))
      ++end;
    EXPECT_FALSE(end < page->body.size() && page->body[end] == '=')
        << "an inline handler: " << page->body.substr(at, 40);
  }
  for (const char* file : {"/page.js", "/page.css"}) {
    auto served = Client().Get(file);
    ASSERT_TRUE(served) << file;
    EXPECT_EQ(served->status, 200) << file;
  }
  auto script = Client().Get("/page.js");
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  for (const char* sink : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write"})
    EXPECT_EQ(script->body.find(sink), std::string::npos) << sink;
}


// A chart is shown whole: at full resolution where the archive filed it so,
// else as painted, else the screen; /charts and the chart event name it.
TEST_F(WebViewTest, AChartIsShownByItsWholestPicture) {
  Start("127.0.0.1");
  Viewer viewer(view_->Port());
  ASSERT_EQ(viewer.Status(), 200);
  struct Case {
    std::vector<std::string> Files;
    const char* Picture;
  };
  const std::vector<Case> cases = {
      {{"N.png", "N.json", "N.raw", "N-chart.png", "N-full.png"}, "\"picture\":\"N-full.png\""},
      {{"N.png", "N.json", "N.raw", "N-chart.png"}, "\"picture\":\"N-chart.png\""},
      {{"N.png", "N.json", "N.raw"}, "\"picture\":\"N.png\""}};
  for (const Case& c : cases) {
    desk_->Announce({"N", "2026-12-25T05:00:00Z", "2026-12-25T05:10:00Z", "", "", "key", c.Files});
    const auto chart = viewer.NextNamed("chart");
    ASSERT_TRUE(chart);
    EXPECT_NE(chart->Data.find(c.Picture), std::string::npos) << chart->Data;
  }
  auto listed = Client().Get("/charts");
  ASSERT_TRUE(listed);
  EXPECT_NE(listed->body.find("\"picture\":\"20261225T043000Z.png\""), std::string::npos)
      << listed->body;
}

}  // namespace
