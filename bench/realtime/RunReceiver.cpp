/*
 * Gives the benchmarks a throwaway working directory, a generated recording and a timed run of
 * skyrx as a child process. Both functions work in the current directory, so a Scratch built first
 * keeps their files together until its destructor deletes them.
 */
#include "bench/realtime/RunReceiver.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace bench {

namespace fs = std::filesystem;

Scratch::Scratch() {
  previous_ = fs::current_path().string();
  char pattern[] = "/tmp/skyrx-bench-XXXXXX";
  path_ = mkdtemp(pattern);
  fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", fs::path(path_) / "skyrx.cfg");
  fs::current_path(path_);
}

Scratch::~Scratch() {
  // Steps out before deleting; the error_code overload keeps a failed removal from throwing out of
  // the destructor.
  fs::current_path(previous_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string MakeRecording(const std::string& name, int seconds) {
  const std::string command = "sox -q -n -r 11025 -b 16 -c 1 " + name + " synth " +
                              std::to_string(seconds) + " sine 1500-2300 vol 0.5";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "sox could not make %s\n", name.c_str());
    std::exit(1);
  }
  return name;
}

RunFigures RunReceiver(const std::map<std::string, std::string>& environment) {
  RunFigures figures;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    const int log = open("receiver.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, STDOUT_FILENO);
    const std::string program = std::string(SKYRX_BINARY_DIR) + "/skyrx";
    execl(program.c_str(), "skyrx", static_cast<char*>(nullptr));
    // Reached only when execl fails: _exit skips the exit handlers and stdio buffers copied from
    // the parent, which sees Status 127.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // Usage comes from this child alone, so the time sox took earlier stays out.
  wait4(child, &status, 0, &usage);
  figures.WallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A child killed by a signal has no exit status and gives -1.
  figures.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  figures.UserSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
  figures.SystemSeconds = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  return figures;
}

}  // namespace bench
