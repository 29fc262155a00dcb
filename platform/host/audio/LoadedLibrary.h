// A shared library opened when the program first needs it, and its functions
// looked up by name. The host loads SDL2 and libpulse this way: a run with no
// window and a recording needs neither, and a host without one of them still
// runs what does not need it.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace host {

class LoadedLibrary {
 public:
  explicit LoadedLibrary(const char* file) : file_(file) {}
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // False, with the reason, when the library is not on this system. The first
  // load runs then (with the lock held) before any of its functions.
  template <typename Then>
  bool Load(Then then) {
    std::lock_guard lock(mutex_);
    if (handle_) return true;
    if (!reason_.empty()) return false;
    handle_ = dlopen(file_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = dlerror();
      reason_ = std::string("cannot load ") + file_ + ": " + (why ? why : "unknown error");
      return false;
    }
    then();
    return true;
  }
  bool Load() {
    return Load([] {});
  }
  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Reason() const { return reason_; }

  // Only once the library is loaded. A library without a function the host
  // calls is not the one it was built for: the program ends with a message.
  template <typename Function>
  Function Real(const char* name) {
    void* found = handle_ ? dlsym(handle_, name) : nullptr;
    if (!found) {
      std::fprintf(stderr, "skyrx: %s has no %s\n", file_, name);
      std::exit(70);
    }
    return reinterpret_cast<Function>(found);
  }

 private:
  const char* file_;
  std::mutex mutex_;
  void* handle_ = nullptr;
  std::string reason_;
};

}  // namespace host
