// Helpers for the DOS layer tests: a scratch current directory, and a child
// process whose standard output is captured (the console and the run-time
// report end or shape a process, so they are watched from outside).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/RunCaptured.h"

namespace dostest {

// Each test runs in a fresh empty directory that is its current directory.
class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string templ = (std::filesystem::temp_directory_path() / "dos_tests.XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    path_ = templ;
    std::filesystem::current_path(path_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  static void MakeFile(const std::string& name, const std::string& contents = "") {
    std::ofstream(name, std::ios::binary) << contents;
  }
  static std::string Contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path previous_, path_;
};

struct ChildResult {
  int ExitCode = -1;  // -1 when the child did not exit normally
  std::string Output;
};

// Runs body in a forked child with standard output on a pipe; the child exits
// with 0 when body returns.
inline ChildResult RunInChild(const std::function<void()>& body) {
  const testing_support::Outcome outcome = testing_support::RunCaptured(body);
  return {outcome.Status, outcome.Output};
}

}  // namespace dostest
