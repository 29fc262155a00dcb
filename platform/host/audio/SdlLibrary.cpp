// SDL2 is loaded when the machine first needs it (a window, a capture device,
// the speaker), not when the program starts: with its video and audio back
// ends it brings most of the libraries the program would load before main,
// and a run with no window and a recording needs none of it. Every SDL
// function the host (and its tests) call is defined here and goes on to the
// library's own.
#include <SDL.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/audio/LoadedLibrary.h"

namespace {

// SDL2, and the hints given before it was loaded: they are read when a
// subsystem starts.
class Library {
 public:
  static Library& Get() {
    static Library library;
    return library;
  }

  void Hint(const char* name, const char* value) {
    std::lock_guard lock(mutex_);
    if (library_.Loaded())
      Real<decltype(&SDL_SetHint)>("SDL_SetHint")(name, value);
    else
      hints_.emplace_back(name, value);
  }

  // False, with the reason, when there is no SDL on this system.
  bool Load() {
    std::lock_guard lock(mutex_);
    return library_.Load([this] {
      for (const auto& [name, value] : hints_)
        Real<decltype(&SDL_SetHint)>("SDL_SetHint")(name.c_str(), value.c_str());
      hints_.clear();
    });
  }
  const std::string& Reason() const { return library_.Reason(); }

  // Only after a subsystem has started, so the library is there.
  template <typename Function>
  Function Real(const char* name) {
    return library_.Real<Function>(name);
  }

 private:
  host::LoadedLibrary library_{"libSDL2-2.0.so.0"};
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> hints_;
};

}  // namespace

// The library's own function of the same name, looked up once.
#define SKYRX_REAL(name)                                                \
  static const auto real = Library::Get().Real<decltype(&name)>(#name); \
  return real

extern "C" {

SDL_bool SDL_SetHint(const char* name, const char* value) {
  Library::Get().Hint(name, value);
  return SDL_TRUE;
}

int SDL_InitSubSystem(Uint32 flags) {
  if (!Library::Get().Load()) return -1;
  SKYRX_REAL(SDL_InitSubSystem)(flags);
}

const char* SDL_GetError(void) {
  if (!Library::Get().Load()) return Library::Get().Reason().c_str();
  SKYRX_REAL(SDL_GetError)();
}

void SDL_QuitSubSystem(Uint32 flags) {
  SKYRX_REAL(SDL_QuitSubSystem)(flags);
}

char* SDL_getenv(const char* name) {
  SKYRX_REAL(SDL_getenv)(name);
}

const char* SDL_GetCurrentVideoDriver(void) {
  SKYRX_REAL(SDL_GetCurrentVideoDriver)();
}

int SDL_GetDisplayUsableBounds(int display, SDL_Rect* rect) {
  SKYRX_REAL(SDL_GetDisplayUsableBounds)(display, rect);
}

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
  SKYRX_REAL(SDL_CreateWindow)(title, x, y, w, h, flags);
}

void SDL_DestroyWindow(SDL_Window* window) {
  SKYRX_REAL(SDL_DestroyWindow)(window);
}

void SDL_SetWindowTitle(SDL_Window* window, const char* title) {
  SKYRX_REAL(SDL_SetWindowTitle)(window, title);
}

SDL_Surface* SDL_GetWindowSurface(SDL_Window* window) {
  SKYRX_REAL(SDL_GetWindowSurface)(window);
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
  SKYRX_REAL(SDL_UpdateWindowSurfaceRects)(window, rects, count);
}

int SDL_LockSurface(SDL_Surface* surface) {
  SKYRX_REAL(SDL_LockSurface)(surface);
}

void SDL_UnlockSurface(SDL_Surface* surface) {
  SKYRX_REAL(SDL_UnlockSurface)(surface);
}

Uint32 SDL_MapRGB(const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b) {
  SKYRX_REAL(SDL_MapRGB)(format, r, g, b);
}

int SDL_PollEvent(SDL_Event* event) {
  SKYRX_REAL(SDL_PollEvent)(event);
}

int SDL_WaitEventTimeout(SDL_Event* event, int timeout) {
  SKYRX_REAL(SDL_WaitEventTimeout)(event, timeout);
}

int SDL_PushEvent(SDL_Event* event) {
  SKYRX_REAL(SDL_PushEvent)(event);
}

void SDL_StartTextInput(void) {
  SKYRX_REAL(SDL_StartTextInput)();
}

void SDL_StopTextInput(void) {
  SKYRX_REAL(SDL_StopTextInput)();
}

int SDL_GetNumAudioDevices(int iscapture) {
  SKYRX_REAL(SDL_GetNumAudioDevices)(iscapture);
}

const char* SDL_GetAudioDeviceName(int index, int iscapture) {
  SKYRX_REAL(SDL_GetAudioDeviceName)(index, iscapture);
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                      const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                      int allowed_changes) {
  SKYRX_REAL(SDL_OpenAudioDevice)(device, iscapture, desired, obtained, allowed_changes);
}

void SDL_PauseAudioDevice(SDL_AudioDeviceID device, int pause_on) {
  SKYRX_REAL(SDL_PauseAudioDevice)(device, pause_on);
}

SDL_AudioStatus SDL_GetAudioDeviceStatus(SDL_AudioDeviceID device) {
  SKYRX_REAL(SDL_GetAudioDeviceStatus)(device);
}

void SDL_CloseAudioDevice(SDL_AudioDeviceID device) {
  SKYRX_REAL(SDL_CloseAudioDevice)(device);
}

}  // extern "C"
