// Runs a piece of the program in a child process and hands back what it wrote
// on standard output and how it ended: for procedures that end the program.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

struct Outcome {
  std::string Output;
  int Status = -1;  // exit status; -1 when the child died of a signal
};

Outcome RunCaptured(const std::function<void()>& body);

// A temporary directory that is the current directory while the object lives.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::string& Path() const { return path_; }
  void Write(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace testing_support
