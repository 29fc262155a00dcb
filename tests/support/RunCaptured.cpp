/*
 * Forks a child to run a function with its standard output sent down a pipe, which the parent
 * empties before it reaps the child; a second helper makes a temporary directory current for as
 * long as an object lives.
 */
#include "tests/support/RunCaptured.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {

Outcome RunCaptured(const std::function<void()>& body) {
  // Text still buffered here would be copied by fork and written a second time, into the pipe.
  std::fflush(stdout);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[1]);
    body();
    std::fflush(stdout);
    _exit(0);
  }
  // While the parent keeps its own write end open, the read loop gets no end of file.
  close(pipe_ends[1]);
  Outcome outcome;
  char chunk[4096];
  ssize_t count;
  while ((count = read(pipe_ends[0], chunk, sizeof chunk)) > 0) outcome.Output.append(chunk, count);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) outcome.Status = WEXITSTATUS(status);
  return outcome;
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "skyrx-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
  // Step out first, so the process is not left standing in a removed directory.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::Write(const std::string& name, const std::string& contents) const {
  std::ofstream(std::filesystem::path(path_) / name, std::ios::binary) << contents;
}

}  // namespace testing_support
