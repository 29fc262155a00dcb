// The machine's display: an SDL2 window that shows the VGA as the monitor did
// (colour index -> palette register -> DAC register, 6-bit components widened
// to 8), scaled by a whole number, and the keyboard in front of it.
#include "platform/host/Window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace host {
namespace {

using HostClock = std::chrono::steady_clock;

// A monitor refresh is plenty: nobody sees more than 60 frames a second.
constexpr auto kFramePeriod = std::chrono::microseconds(1000000 / 60);
constexpr auto kTitlePeriod = std::chrono::seconds(1);

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};

// Scan codes of the PC keyboard for the keys that have no character.
int PcScanCode(SDL_Scancode code) {
  switch (code) {
    case SDL_SCANCODE_HOME:
      return 71;
    case SDL_SCANCODE_UP:
      return 72;
    case SDL_SCANCODE_PAGEUP:
      return 73;
    case SDL_SCANCODE_LEFT:
      return 75;
    case SDL_SCANCODE_RIGHT:
      return 77;
    case SDL_SCANCODE_END:
      return 79;
    case SDL_SCANCODE_DOWN:
      return 80;
    case SDL_SCANCODE_PAGEDOWN:
      return 81;
    case SDL_SCANCODE_INSERT:
      return 82;
    case SDL_SCANCODE_DELETE:
      return 83;
    case SDL_SCANCODE_F11:
      return 133;
    case SDL_SCANCODE_F12:
      return 134;
    default:
      if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) return 59 + (code - SDL_SCANCODE_F1);
      return 0;
  }
}

// Keys whose character SDL does not send as text.
int ControlCharacter(SDL_Keycode key) {
  switch (key) {
    case SDLK_ESCAPE:
      return 27;
    case SDLK_BACKSPACE:
      return 8;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return 13;
    default:
      return 0;
  }
}

std::uint8_t Widen(std::uint8_t six_bits) {
  return static_cast<std::uint8_t>((six_bits << 2) | (six_bits >> 4));
}

class WindowDisplay : public pc::Display, public pc::IdleHook {
 public:
  WindowDisplay(pc::Machine& machine, int scale, TitleReadout readout)
      : machine_(machine), scale_(scale), readout_(std::move(readout)) {}
  ~WindowDisplay() override { Close(); }

  bool Open() override {
    if (window_) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C in the terminal still ends the run
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return NoWindow(SDL_GetError());
    video_ = true;
    // With no display SDL falls back to drivers that show nothing; a window
    // nobody can see is no window, unless the user asked for such a driver.
    const std::string driver = SDL_GetCurrentVideoDriver();
    if ((driver == "offscreen" || driver == "dummy") && !SDL_getenv("SDL_VIDEODRIVER")) {
      Close();
      return NoWindow("no display");
    }
    const int scale = scale_ > 0 ? scale_ : FittingScale();
    window_.reset(SDL_CreateWindow("skyrx", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   pc::Vga::kWidth * scale, pc::Vga::kHeight * scale,
                                   SDL_WINDOW_SHOWN));
    if (window_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (renderer_)
      texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, pc::Vga::kWidth,
                                       pc::Vga::kHeight));
    if (!texture_) {
      const std::string why = SDL_GetError();
      Close();
      return NoWindow(why);
    }
    SDL_StartTextInput();
    Present();
    return true;
  }

  // The program reports the failure itself; the host's reason goes to stderr.
  static bool NoWindow(const std::string& why) {
    std::fprintf(stderr,
                 "skyrx: no window can be opened (%s); SKYRX_DISPLAY=none runs without one\n",
                 why.c_str());
    return false;
  }

  void Close() override {
    texture_.reset();
    renderer_.reset();
    if (window_) SDL_StopTextInput();
    window_.reset();
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_ = false;
  }

  void OnIdle(pc::Nanos /*now*/) override {
    if (!window_) return;
    PumpEvents();
    if (window_ && machine_.vga().Generation() != shown_ && HostClock::now() >= next_frame_)
      Present();
    if (window_ && readout_ && HostClock::now() >= next_title_) {
      SDL_SetWindowTitle(window_.get(), ("skyrx - " + readout_()).c_str());
      next_title_ = HostClock::now() + kTitlePeriod;
    }
  }

  pc::Nanos NextWanted(pc::Nanos now) const override {
    if (!window_) return pc::kNever;
    pc::Nanos wait = 10 * pc::kMillisecond;
    if (machine_.vga().Generation() != shown_) {
      const auto until =
          std::chrono::duration_cast<std::chrono::nanoseconds>(next_frame_ - HostClock::now());
      wait = std::clamp<pc::Nanos>(until.count(), 0, wait);
    }
    return now + wait;
  }

 private:
  static int FittingScale() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    return std::max(1, std::min(usable.w / pc::Vga::kWidth, usable.h / pc::Vga::kHeight));
  }

  void PumpEvents() {
    pc::KeyboardBuffer& keyboard = machine_.keyboard();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      switch (event.type) {
        case SDL_TEXTINPUT:
          for (const char* c = event.text.text; *c; ++c) {
            const auto byte = static_cast<unsigned char>(*c);
            if (byte >= 0x20 && byte < 0x7F) keyboard.TypeCharacter(byte);
          }
          break;
        case SDL_KEYDOWN:
          if (const int character = ControlCharacter(event.key.keysym.sym))
            keyboard.TypeCharacter(static_cast<std::uint8_t>(character));
          else if (const int scan = PcScanCode(event.key.keysym.scancode))
            keyboard.TypeScanCode(static_cast<std::uint8_t>(scan));
          break;
        case SDL_WINDOWEVENT:
          // Closing the window is the way out, as Esc is.
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) keyboard.TypeCharacter(27);
          if (event.window.event == SDL_WINDOWEVENT_EXPOSED) shown_ = ~machine_.vga().Generation();
          break;
        default:
          break;
      }
    }
  }

  void Present() {
    const pc::Vga& vga = machine_.vga();
    std::array<std::uint32_t, 16> colours{};
    for (int index = 0; index < 16; ++index) {
      const pc::DacColour c = vga.Shown(static_cast<std::uint8_t>(index));
      colours[index] = 0xFF000000u | (std::uint32_t{Widen(c.Red)} << 16) |
                       (std::uint32_t{Widen(c.Green)} << 8) | Widen(c.Blue);
    }
    void* target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_.get(), nullptr, &target, &pitch) != 0) return;
    const std::uint8_t* pixels = vga.Pixels();
    for (int y = 0; y < pc::Vga::kHeight; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target) + y * pitch);
      for (int x = 0; x < pc::Vga::kWidth; ++x) row[x] = colours[pixels[y * pc::Vga::kWidth + x]];
    }
    SDL_UnlockTexture(texture_.get());
    SDL_RenderClear(renderer_.get());
    SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
    SDL_RenderPresent(renderer_.get());
    shown_ = vga.Generation();
    next_frame_ = HostClock::now() + kFramePeriod;
  }

  pc::Machine& machine_;
  int scale_;
  bool video_ = false;
  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  std::unique_ptr<SDL_Renderer, WindowDeleter> renderer_;
  std::unique_ptr<SDL_Texture, WindowDeleter> texture_;
  std::uint64_t shown_ = 0;
  HostClock::time_point next_frame_{};
  TitleReadout readout_;
  HostClock::time_point next_title_{};
};

}  // namespace

void InstallWindowDisplay(pc::Machine& machine, int scale, TitleReadout readout) {
  auto display = std::make_shared<WindowDisplay>(machine, scale, std::move(readout));
  machine.SetDisplay(display.get());
  machine.AddIdleHook(display.get());
  machine.Adopt(display);
}

}  // namespace host
