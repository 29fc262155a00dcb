#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Between fork and exec only calls that are safe there; a failure ends the
// child with a status no program under test uses.
[[noreturn]] void StartChild(const std::string& path, std::vector<char*>& argv,
                             const ProgramOptions& options, const std::string& out,
                             const std::string& err, const char* terminal) {
  int out_fd = -1;
  if (terminal) {
    // A session leader's first terminal becomes its controlling terminal.
    if (::setsid() < 0) ::_exit(126);
    out_fd = ::open(terminal, O_RDWR);
    if (out_fd < 0 || ::ioctl(out_fd, TIOCSCTTY, 0) != 0) ::_exit(126);
  } else {
    out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int null_fd = ::open(options.Input.c_str(), O_RDONLY);
  if (out_fd < 0 || err_fd < 0 || null_fd < 0) ::_exit(125);
  ::dup2(null_fd, STDIN_FILENO);
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  if (::chdir(options.Directory.c_str()) != 0) ::_exit(126);
  // As a user's shell starts it: what the test (or whatever runs the tests)
  // ignores is not passed on.
  for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) std::signal(signal, SIG_DFL);
  if (options.FileSizeLimit >= 0) {
    // A write past the limit then fails with EFBIG instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(options.FileSizeLimit),
                       static_cast<rlim_t>(options.FileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  ::execv(path.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

RunningProgram StartProgram(const std::string& path, const std::vector<std::string>& arguments,
                            const ProgramOptions& options) {
  RunningProgram running;
  running.Scratch = (std::filesystem::temp_directory_path() / "skyrx-run-XXXXXX").string();
  if (!::mkdtemp(running.Scratch.data())) throw std::runtime_error("mkdtemp");
  const std::string out = running.Scratch + "/out", err = running.Scratch + "/err";

  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The other side is the test's alone: a copy left in the program, or in
  // another program the test starts, would keep the terminal from hanging up.
  char terminal[64] = "";
  if (options.Terminal) {
    running.Terminal = ::open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (running.Terminal < 0 || ::grantpt(running.Terminal) != 0 ||
        ::unlockpt(running.Terminal) != 0 ||
        ::ptsname_r(running.Terminal, terminal, sizeof terminal) != 0)
      throw std::runtime_error("no pseudo-terminal");
  }

  std::fflush(nullptr);
  running.Pid = ::fork();
  if (running.Pid < 0) throw std::runtime_error("fork");
  if (running.Pid == 0) {
    for (const std::string& item : options.Environment) ::putenv(const_cast<char*>(item.c_str()));
    StartChild(path, argv, options, out, err, options.Terminal ? terminal : nullptr);
  }
  return running;
}

std::string ErrorsSoFar(const RunningProgram& running) {
  return Slurp(running.Scratch + "/err");
}

void HangUp(RunningProgram& running) {
  if (running.Terminal >= 0) ::close(running.Terminal);
  running.Terminal = -1;
}

ProgramRun FinishProgram(const RunningProgram& running, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    siginfo_t ended{};
    if (::waitid(P_PID, running.Pid, &ended, WEXITED | WNOHANG | WNOWAIT) != 0) break;
    if (ended.si_pid != 0 || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(running.Pid, SIGKILL);  // nothing happens to a program that has ended but is not reaped
  return FinishProgram(running);
}

ProgramRun FinishProgram(const RunningProgram& running) {
  int status = 0;
  ::waitpid(running.Pid, &status, 0);
  if (running.Terminal >= 0) ::close(running.Terminal);
  ProgramRun run;
  if (WIFEXITED(status)) run.Status = WEXITSTATUS(status);
  run.Out = Slurp(running.Scratch + "/out");
  run.Err = Slurp(running.Scratch + "/err");
  std::filesystem::remove_all(running.Scratch);
  return run;
}

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const ProgramOptions& options) {
  return FinishProgram(StartProgram(path, arguments, options));
}

}  // namespace testing_support
