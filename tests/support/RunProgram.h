// Runs a built program in a folder of the test's choosing, the way a user's
// shell would: its own arguments and environment, standard output and standard
// error kept apart, and how it ended.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
  int Status = -1;  // exit status; -1 when the program died of a signal
  std::string Out;
  std::string Err;
};

struct ProgramOptions {
  std::string Directory = ".";           // where it runs
  std::vector<std::string> Environment;  // NAME=VALUE items added to the test's own
  long FileSizeLimit = -1;               // bytes any file may grow to; -1: no limit
};

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const ProgramOptions& options = {});

}  // namespace testing_support
