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
  std::string Input = "/dev/null";       // what it reads on standard input
  // Runs it in a session of its own whose controlling terminal is a new
  // pseudo-terminal, on its standard output (so Out stays empty): the test
  // holds the other side, and hangs the terminal up by closing it.
  bool Terminal = false;
};

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const ProgramOptions& options = {});

// The same in two steps, for a test that acts on the program while it runs
// (signals it, plays it a sound).
struct RunningProgram {
  int Pid = -1;
  std::string Scratch;  // where its standard output and error go
  int Terminal = -1;    // the terminal's other side, with ProgramOptions::Terminal
};
RunningProgram StartProgram(const std::string& path, const std::vector<std::string>& arguments,
                            const ProgramOptions& options = {});
// What it has written on standard error so far.
std::string ErrorsSoFar(const RunningProgram& running);
// Closes the terminal's other side, as a terminal window that is closed does.
void HangUp(RunningProgram& running);
ProgramRun FinishProgram(const RunningProgram& running);
// The same, but a program still running `seconds` from now is killed first
// (SIGKILL; Status is then -1).
ProgramRun FinishProgram(const RunningProgram& running, double seconds);

}  // namespace testing_support
