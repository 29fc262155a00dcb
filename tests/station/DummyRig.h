// hamlib's own dummy rig served by rigctld on a free loopback port, started by
// the test and stopped with it; what it holds, read back with rigctl; and a
// fake of a rig that ignores the mode it is sent, in front of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FreePort.h"

namespace station_test {

// Whether rigctld and rigctl can be run here.
bool HaveHamlibPrograms();

// Skips where hamlib's programs cannot be had, but never in CI.
#define NEED_HAMLIB_PROGRAMS()                                                          \
  do {                                                                                  \
    if (!station_test::HaveHamlibPrograms()) {                                          \
      if (std::getenv("CI")) FAIL() << "CI installs libhamlib-utils (rigctld, rigctl)"; \
      GTEST_SKIP() << "rigctld and rigctl are not installed";                           \
    }                                                                                   \
  } while (false)

using testing_support::FreePort;

class DummyRig {
 public:
  // rigctld -m 1 on a free port (or on `port`), once it answers.
  explicit DummyRig(int port = 0);
  ~DummyRig();
  DummyRig(const DummyRig&) = delete;
  DummyRig& operator=(const DummyRig&) = delete;

  int Port() const { return port_; }
  bool Running() const { return pid_ > 0; }
  // rigctl -m 2 -r 127.0.0.1:PORT f m: the dial, the mode and the passband.
  std::vector<std::string> Read() const;
  // Read() once it gives `wanted`, or what it gives after `seconds`. The rig
  // is tuned on a thread of its own, the dial before the mode: a read between
  // the two holds the new dial and the old mode.
  std::vector<std::string> ReadOnceItHolds(const std::vector<std::string>& wanted,
                                           double seconds) const;
  // Ends rigctld now, as a rig that goes away.
  void Stop();

 private:
  int port_ = 0;
  int pid_ = -1;
};

// Passes hamlib's network protocol through to a rigctld, but answers every
// set_mode (M) itself, as a rig that takes the command and keeps its mode.
class ModeIgnoringRig {
 public:
  explicit ModeIgnoringRig(int upstream_port);
  ~ModeIgnoringRig();
  ModeIgnoringRig(const ModeIgnoringRig&) = delete;
  ModeIgnoringRig& operator=(const ModeIgnoringRig&) = delete;
  int Port() const { return port_; }

 private:
  void Serve();
  int upstream_port_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Standard error into a file while the object lives, so that a test can read
// what another thread wrote while it waits.
class StderrFile {
 public:
  StderrFile();
  ~StderrFile();
  StderrFile(const StderrFile&) = delete;
  StderrFile& operator=(const StderrFile&) = delete;
  std::string Text() const;
  // Waits up to `seconds` for `what` to appear.
  bool WaitFor(const std::string& what, double seconds) const;

 private:
  std::string path_;
  int saved_ = -1;
};

}  // namespace station_test
