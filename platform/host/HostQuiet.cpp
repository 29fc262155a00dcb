#include "platform/host/HostQuiet.h"

#include <SDL.h>
#include <dlfcn.h>

namespace host {

namespace {

// ALSA's error handler has this shape; it is called for every complaint, for
// example about a sound card that is not there, which SDL probes for.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);

void DropAlsaLine(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void QuietHostLibraries() {
  // Ctrl+C and SIGTERM are the machine's: they act as Esc.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL loads ALSA itself when it looks for audio; the handler set here is the
  // one that library uses. A host without ALSA has nothing to quiet.
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (!alsa) return;
  using SetHandler = int (*)(AlsaErrorHandler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(&DropAlsaLine);
  // The library stays loaded for the rest of the run, with the handler in it.
}

}  // namespace host
