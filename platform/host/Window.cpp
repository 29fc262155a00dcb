// The machine's display: an SDL2 window that shows the VGA as the monitor did
// (colour index -> palette register -> DAC register, 6-bit components widened
// to 8), scaled by a whole number, and the keyboard in front of it.
#include "platform/host/Window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace host {
namespace {

using HostClock = std::chrono::steady_clock;

// A monitor refresh is plenty: nobody sees more than 60 frames a second.
constexpr auto kFramePeriod = std::chrono::microseconds(1000000 / 60);
constexpr auto kTitlePeriod = std::chrono::seconds(1);
// Keys reach the keyboard buffer within this when nothing waits in SDL.
constexpr auto kEventPeriod = std::chrono::milliseconds(10);

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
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

// Writes `count` pixels of one colour value in the surface's pixel size.
void Fill(std::uint8_t* at, int bytes_per_pixel, Uint32 value, int count) {
  switch (bytes_per_pixel) {
    case 4:
      std::fill_n(reinterpret_cast<Uint32*>(at), count, value);
      break;
    case 2:
      std::fill_n(reinterpret_cast<Uint16*>(at), count, static_cast<Uint16>(value));
      break;
    case 1:
      std::memset(at, static_cast<int>(value), static_cast<std::size_t>(count));
      break;
    default: {  // three bytes, in the order SDL keeps them
      const int first = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 0 : 16;
      for (int i = 0; i < count; ++i, at += 3) {
        at[0] = static_cast<std::uint8_t>(value >> first);
        at[1] = static_cast<std::uint8_t>(value >> 8);
        at[2] = static_cast<std::uint8_t>(value >> (16 - first));
      }
      break;
    }
  }
}

// The window draws into SDL's own framebuffer of the window (shared memory
// with the X server where there is one) and never through a GPU renderer: a
// 640 x 480 picture of 16 colours that changes a row at a time needs no GL,
// and loading one costs more memory and CPU than the whole receiver.
class WindowDisplay : public pc::Display, public pc::IdleHook, public pc::HostWaiter {
 public:
  WindowDisplay(pc::Machine& machine, int scale, TitleReadout readout)
      : machine_(machine), scale_(scale), readout_(std::move(readout)) {}
  ~WindowDisplay() override { Close(); }

  bool Open() override {
    if (window_) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C in the terminal still ends the run
    // Without this SDL backs the window surface with a GL texture when it can.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return NoWindow(SDL_GetError());
    video_ = true;
    // With no display SDL falls back to drivers that show nothing; a window
    // nobody can see is no window, unless the user asked for such a driver.
    const std::string driver = SDL_GetCurrentVideoDriver();
    if ((driver == "offscreen" || driver == "dummy") && !SDL_getenv("SDL_VIDEODRIVER")) {
      Close();
      return NoWindow("no display");
    }
    shown_scale_ = scale_ > 0 ? scale_ : FittingScale();
    window_.reset(SDL_CreateWindow("skyrx", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   pc::Vga::kWidth * shown_scale_, pc::Vga::kHeight * shown_scale_,
                                   SDL_WINDOW_SHOWN));
    if (!window_ || !SDL_GetWindowSurface(window_.get())) {
      const std::string why = SDL_GetError();
      Close();
      return NoWindow(why);
    }
    SDL_StartTextInput();
    machine_.SetWaiter(this);
    redraw_all_ = true;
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
    if (window_) {
      machine_.SetWaiter(nullptr);
      SDL_StopTextInput();
    }
    window_.reset();  // the window's surface goes with it
    surface_ = nullptr;
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_ = false;
  }

  void OnIdle(pc::Nanos /*now*/) override {
    if (!window_) return;
    // A wait in SDL that ended with nothing to fetch has looked already; fetching
    // again would only ask the X server once more. Without such waits (the fast
    // clock, a poll loop that never waits) events are fetched every few ms.
    const HostClock::time_point now = HostClock::now();
    if (events_ || now - looked_ >= kEventPeriod) PumpEvents();
    if (window_ && Behind() && now >= next_frame_) Present();
    if (window_ && readout_ && now >= next_title_) {
      SDL_SetWindowTitle(window_.get(), ("skyrx - " + readout_()).c_str());
      next_title_ = now + kTitlePeriod;
    }
  }

  // A frame that is due, and the title's readout; events wake the wait by themselves.
  pc::Nanos NextWanted(pc::Nanos now) const override {
    if (!window_) return pc::kNever;
    HostClock::time_point next = HostClock::time_point::max();
    if (Behind()) next = next_frame_;
    if (readout_) next = std::min(next, next_title_);
    if (next == HostClock::time_point::max()) return pc::kNever;
    const auto until =
        std::chrono::duration_cast<std::chrono::nanoseconds>(next - HostClock::now());
    return now + std::max<pc::Nanos>(until.count(), 0);
  }

  // Sleeps in SDL's event wait, so a key or a closed window ends the wait at
  // once. SDL counts whole milliseconds: its wait ends a little early and the
  // clock's exact sleep does the rest, as the moment the machine wakes is the
  // moment a capture block starts. A host clock of a test's own passes time in
  // its own way, so the clock waits on it.
  void WaitUntil(pc::Clock& clock, pc::Nanos until) override {
    const pc::Nanos milliseconds = (until - clock.HostNow()) / pc::kMillisecond - 1;
    if (window_ && milliseconds > 0 && &clock.Host() == &pc::SteadyHostClock()) {
      events_ = SDL_WaitEventTimeout(
                    nullptr, static_cast<int>(std::min<pc::Nanos>(milliseconds, INT_MAX))) == 1;
      looked_ = HostClock::now();
      if (events_) return;
    }
    clock.WaitUntil(until);
  }

 private:
  static int FittingScale() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    return std::max(1, std::min(usable.w / pc::Vga::kWidth, usable.h / pc::Vga::kHeight));
  }

  bool Behind() const { return redraw_all_ || machine_.vga().Generation() != shown_; }

  void PumpEvents() {
    events_ = false;
    looked_ = HostClock::now();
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
          // The X server may have lost what it showed, and a new size means a new surface.
          if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
              event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            redraw_all_ = true;
          break;
        default:
          break;
      }
    }
  }

  // Converts the rows that changed (all of them when a colour did) and shows them.
  void Present() {
    pc::Vga& vga = machine_.vga();
    SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
    if (!surface) return;
    const bool all = redraw_all_ || vga.ColoursChanged() || surface != surface_;
    if (all) MapColours(vga, surface->format);
    surface_ = surface;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    std::vector<SDL_Rect>& rects = rects_;
    rects.clear();
    for (int y = 0; y < pc::Vga::kHeight; ++y) {
      if (!all && !vga.RowChanged(y)) continue;
      if (!DrawRow(vga, surface, y)) break;
      const int top = y * shown_scale_;
      if (!rects.empty() && rects.back().y + rects.back().h == top)
        rects.back().h += shown_scale_;  // one rectangle for a run of rows
      else
        rects.push_back(
            {0, top, std::min(surface->w, pc::Vga::kWidth * shown_scale_), shown_scale_});
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    for (SDL_Rect& rect : rects) rect.h = std::min(rect.h, surface->h - rect.y);
    if (!rects.empty())
      SDL_UpdateWindowSurfaceRects(window_.get(), rects.data(), static_cast<int>(rects.size()));
    vga.ForgetChanges();
    redraw_all_ = false;
    shown_ = vga.Generation();
    next_frame_ = HostClock::now() + kFramePeriod;
  }

  void MapColours(const pc::Vga& vga, const SDL_PixelFormat* format) {
    for (int index = 0; index < 16; ++index) {
      const pc::DacColour c = vga.Shown(static_cast<std::uint8_t>(index));
      colours_[index] = SDL_MapRGB(format, Widen(c.Red), Widen(c.Green), Widen(c.Blue));
    }
  }

  // One VGA row, scaled, within the surface; false below the surface's bottom.
  bool DrawRow(const pc::Vga& vga, SDL_Surface* surface, int y) {
    const int top = y * shown_scale_;
    if (top >= surface->h) return false;
    const int bytes_per_pixel = surface->format->BytesPerPixel;
    const int columns = std::min(pc::Vga::kWidth, surface->w / shown_scale_);
    auto* line = static_cast<std::uint8_t*>(surface->pixels) + top * surface->pitch;
    const std::uint8_t* pixels = vga.Pixels() + y * pc::Vga::kWidth;
    std::uint8_t* at = line;
    for (int x = 0; x < columns; ++x, at += bytes_per_pixel * shown_scale_)
      Fill(at, bytes_per_pixel, colours_[pixels[x]], shown_scale_);
    const std::size_t bytes = static_cast<std::size_t>(at - line);
    const int bottom = std::min(top + shown_scale_, surface->h);
    for (int copy = top + 1; copy < bottom; ++copy)
      std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + copy * surface->pitch, line, bytes);
    return true;
  }

  pc::Machine& machine_;
  int scale_;
  int shown_scale_ = 1;
  bool video_ = false;
  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  SDL_Surface* surface_ = nullptr;  // the window's, as last drawn into
  std::array<Uint32, 16> colours_{};
  std::vector<SDL_Rect> rects_;
  bool redraw_all_ = true;
  std::uint64_t shown_ = 0;
  HostClock::time_point next_frame_{};
  TitleReadout readout_;
  HostClock::time_point next_title_{};
  bool events_ = false;           // the last wait ended on an event
  HostClock::time_point looked_;  // when the event queue was last looked at
};

}  // namespace

std::unique_ptr<pc::Display> InstallWindowDisplay(pc::Machine& machine, int scale,
                                                  TitleReadout readout) {
  auto display = std::make_unique<WindowDisplay>(machine, scale, std::move(readout));
  machine.SetDisplay(display.get());
  machine.AddIdleHook(display.get());
  return display;
}

}  // namespace host
