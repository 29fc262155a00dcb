// The window through a real X server: an Xvfb of the test's own, the window's
// contents read back with xwd and compared with what the VGA holds, and the
// machine's wait ended by an event that travels through the server.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/Window.h"
#include "platform/pc/Machine.h"

namespace {

constexpr int kScale = 2;

// An Xvfb on a free display number, for as long as the object lives. Xvfbs
// started side by side can pick the same number; the one that loses says its
// number and then dies, so a server that is gone a moment later is started again.
class XServer {
 public:
  explicit XServer(int depth) {
    for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) {
      Start(depth);
      if (display_.empty()) {
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
        continue;
      }
      usleep(300 * 1000);
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        display_.clear();
      }
    }
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Display() const { return display_; }  // empty when Xvfb did not start

 private:
  void Start(int depth) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(pipe_ends[0]);
      const std::string fd = std::to_string(pipe_ends[1]);
      const std::string screen = "1280x1024x" + std::to_string(depth);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", screen.c_str(),
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_ends[1]);
    char number[16] = {};
    const ssize_t got = read(pipe_ends[0], number, sizeof number - 1);
    close(pipe_ends[0]);
    if (got > 0 && std::atoi(number) >= 0)
      display_.append(":").append(std::to_string(std::atoi(number)));
  }

  pid_t pid_ = -1;
  std::string display_;
};

struct Picture {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgb;
  const std::uint8_t* At(int x, int y) const { return &Rgb[3 * (y * Width + x)]; }
};

// The window's contents as the X server holds them, through xwd and netpbm.
Picture Screenshot(const std::string& display) {
  Picture picture;
  const std::string command =
      "xwd -silent -display " + display + " -name skyrx | xwdtopnm 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return picture;
  std::string data;
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) data.append(buffer, n);
  pclose(pipe);
  // P6: width, height, maxval, one whitespace, then samples of one byte, or of
  // two (most significant first) when maxval passes 255, as xwdtopnm writes.
  std::istringstream header(data);
  std::string magic;
  int maxval = 0;
  header >> magic >> picture.Width >> picture.Height >> maxval;
  const auto start = static_cast<std::size_t>(header.tellg()) + 1;
  const std::size_t bytes = maxval > 255 ? 2 : 1;
  const auto samples = static_cast<std::size_t>(3 * picture.Width * picture.Height);
  if (magic != "P6" || maxval <= 0 || data.size() < start + samples * bytes) return {};
  picture.Rgb.resize(samples);
  const auto* at = reinterpret_cast<const unsigned char*>(data.data() + start);
  for (std::size_t i = 0; i < samples; ++i, at += bytes) {
    const long value = bytes == 2 ? at[0] << 8 | at[1] : at[0];
    picture.Rgb[i] = static_cast<std::uint8_t>((value * 255 + maxval / 2) / maxval);
  }
  return picture;
}

std::uint8_t Widen(std::uint8_t six_bits) {
  return static_cast<std::uint8_t>((six_bits << 2) | (six_bits >> 4));
}

struct WindowCase {
  int Depth;
  int Tolerance;  // per component: a 16-bit visual keeps 5 or 6 bits of each
};

class WindowTest : public testing::TestWithParam<WindowCase> {
 protected:
  void SetUp() override {
    server_ = std::make_unique<XServer>(GetParam().Depth);
    ASSERT_FALSE(server_->Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server_->Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // SDL takes a DirectColor visual where the server has one; with no window
    // manager to install its colour map, xwd's dump of such a window does not
    // read back as shown. The framebuffer path is the same with TrueColor.
    setenv("SDL_VIDEO_X11_NODIRECTCOLOR", "1", 1);
    // No session bus stands beside the test's X server; D-Bus would look for
    // one through it (autolaunch) and leave a buffer behind in libdbus.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    machine_ = std::make_unique<pc::Machine>(pc::ClockKind::kReal, 200000);
    window_ = host::InstallWindowDisplay(*machine_, kScale);
    ASSERT_TRUE(machine_->display()->Open());
  }
  void TearDown() override {
    if (machine_ && machine_->display()) machine_->display()->Close();
    window_.reset();
    machine_.reset();
    server_.reset();
  }

  // Long enough for the window's next frame.
  void Settle() { machine_->WaitUntil(machine_->clock().Now() + 100 * pc::kMillisecond); }

  // Every window pixel shows its VGA pixel's colour, scaled; the first miss is reported.
  void ExpectWindowShowsVga(const char* when) {
    const Picture shot = Screenshot(server_->Display());
    ASSERT_EQ(shot.Width, pc::Vga::kWidth * kScale) << when;
    ASSERT_EQ(shot.Height, pc::Vga::kHeight * kScale) << when;
    const pc::Vga& vga = machine_->vga();
    for (int y = 0; y < shot.Height; ++y) {
      for (int x = 0; x < shot.Width; ++x) {
        const pc::DacColour colour = vga.Shown(vga.Pixel(x / kScale, y / kScale));
        const std::uint8_t expected[3] = {Widen(colour.Red), Widen(colour.Green),
                                          Widen(colour.Blue)};
        for (int c = 0; c < 3; ++c) {
          if (std::abs(shot.At(x, y)[c] - expected[c]) > GetParam().Tolerance) {
            ADD_FAILURE() << when << ": window pixel (" << x << ", " << y << ") component " << c
                          << " is " << int{shot.At(x, y)[c]} << ", VGA colour gives "
                          << int{expected[c]};
            return;
          }
        }
      }
    }
  }

  std::unique_ptr<XServer> server_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<pc::Display> window_;
};

TEST_P(WindowTest, ShowsEveryChangeOfPixelsAndColoursWithoutGl) {
  pc::Vga& vga = machine_->vga();
  for (int y = 0; y < pc::Vga::kHeight; ++y)
    for (int x = 0; x < pc::Vga::kWidth; ++x)
      vga.SetPixel(x, y, static_cast<std::uint8_t>((x / 8 + y / 4) % 16));
  vga.SetPaletteRegister(3, 40);
  vga.SetDac(40, {10, 20, 30});
  Settle();
  ExpectWindowShowsVga("whole picture");

  // A row at a time, as the receiver paints, and the last row of the screen.
  for (int x = 0; x < pc::Vga::kWidth; ++x) vga.SetPixel(x, 101, static_cast<std::uint8_t>(x % 7));
  vga.SetPixel(639, 479, 3);
  Settle();
  ExpectWindowShowsVga("two rows changed");

  vga.SetDac(40, {63, 0, 0});  // every pixel of index 3 turns red
  Settle();
  ExpectWindowShowsVga("a DAC register changed");

  std::fill_n(vga.MutablePixels() + 200 * pc::Vga::kWidth, 10 * pc::Vga::kWidth, 3);
  Settle();
  ExpectWindowShowsVga("pixels written directly");

  // The window's framebuffer is SDL's own: no GL driver is ever loaded.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    EXPECT_EQ(line.find("libGL"), std::string::npos) << line;
    EXPECT_EQ(line.find("_dri.so"), std::string::npos) << line;
    EXPECT_EQ(line.find("libLLVM"), std::string::npos) << line;
  }
}

TEST_P(WindowTest, AKeyEndsTheMachinesWaitAtOnce) {
  // A device with nothing due for a long while: only the key can end the wait early.
  struct Far : pc::TimedDevice {
    pc::Nanos At;
    pc::Nanos NextEventTime() const override { return At; }
    void RunUntil(pc::Nanos) override {}
  } far;
  far.At = machine_->clock().Now() + 60 * pc::kSecond;
  machine_->AddDevice(&far);
  Settle();  // the first frame is out; from now on the window wants no turn
  std::thread typist([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&event);  // wakes the waiting thread through the X server
  });
  while (machine_->keyboard().Keystrokes() == 0 && machine_->clock().Now() < far.At)
    machine_->Idle();
  typist.join();
  EXPECT_LT(machine_->clock().Now(), far.At);
  ASSERT_EQ(machine_->keyboard().Keystrokes(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Depths, WindowTest, testing::Values(WindowCase{24, 0}, WindowCase{16, 8}),
                         [](const testing::TestParamInfo<WindowCase>& info) {
                           return "Depth" + std::to_string(info.param.Depth);
                         });

}  // namespace
