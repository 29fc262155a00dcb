// SKYRX_ON_CHART: the user's program, started for each chart filed with the
// paths of its picture and its record, directly (no shell reads them) and
// not waited for. Its end is collected later, so that it leaves no zombie,
// and a failure is one line on standard error.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace host {

class ChartProgram {
 public:
  explicit ChartProgram(std::string program) : program_(std::move(program)) {}
  ChartProgram(const ChartProgram&) = delete;
  ChartProgram& operator=(const ChartProgram&) = delete;

  // Starts the program with these arguments; false (and one line on standard
  // error) when it cannot be started.
  bool Start(const std::string& picture, const std::string& record);
  // Collects the programs that have ended, without waiting for the others;
  // each failure is one line on standard error.
  void Collect();
  bool Running() const { return !running_.empty(); }

 private:
  struct Run {
    pid_t Pid;
    std::string Picture;
  };
  std::string program_;
  std::vector<Run> running_;
};

}  // namespace host
