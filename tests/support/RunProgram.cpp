#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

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
                             const std::string& err) {
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int null_fd = ::open(options.Input.c_str(), O_RDONLY);
  if (out_fd < 0 || err_fd < 0 || null_fd < 0) ::_exit(125);
  ::dup2(null_fd, STDIN_FILENO);
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  if (::chdir(options.Directory.c_str()) != 0) ::_exit(126);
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

  std::fflush(nullptr);
  running.Pid = ::fork();
  if (running.Pid < 0) throw std::runtime_error("fork");
  if (running.Pid == 0) {
    for (const std::string& item : options.Environment) ::putenv(const_cast<char*>(item.c_str()));
    StartChild(path, argv, options, out, err);
  }
  return running;
}

ProgramRun FinishProgram(const RunningProgram& running) {
  int status = 0;
  ::waitpid(running.Pid, &status, 0);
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
