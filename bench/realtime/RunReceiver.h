// Runs the built skyrx in a scratch directory with machine settings in its
// environment, and measures the run.
#pragma once

#include <map>
#include <string>

namespace bench {

struct RunFigures {
  int Status = -1;
  double WallSeconds = 0;
  double UserSeconds = 0;
  double SystemSeconds = 0;
};

// The receiver's output goes to receiver.log in the scratch directory.
RunFigures RunReceiver(const std::map<std::string, std::string>& environment);

// A recording made by sox when none is given: a sweep through the grey scale.
std::string MakeRecording(const std::string& name, int seconds);

// A scratch directory with the shipped skyrx.cfg, the current one while it lives.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  const std::string& Path() const { return path_; }

 private:
  std::string path_, previous_;
};

}  // namespace bench
