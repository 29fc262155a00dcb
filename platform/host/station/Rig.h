// The radio the timetable tunes, through hamlib: any rig hamlib drives on a
// serial port or other device, or hamlib's network rig (rigctld, or an SDR
// program that speaks its protocol). hamlib's calls wait on the rig, for
// seconds when it does not answer, so the rig has a thread of its own and the
// machine only hands it the next tuning; what the rig says back comes on
// standard error whenever it comes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/Settings.h"

namespace host {

// What the rig made of a tuning.
struct TuneAnswer {
  bool Answered = false;  // it could be reached and did what it was asked
  bool Taken = false;     // and reads back the dial, the mode and the passband asked for
  std::string Said;       // one line: what it has, or why it did not answer
};

// One tuning: upper sideband, the dial at DialHz, a passband of 2400 Hz.
struct Tuning {
  std::int64_t DialHz = 0;
  std::string For;  // the timetable's entry, named in the rig's lines
  // Told on the rig's thread once the rig has answered, or could not be
  // reached, or the tuning gave way to a newer one; without it the rig says
  // on standard error what went wrong.
  std::function<void(const TuneAnswer&)> Answered = nullptr;
  // The frequencies the entry lists, as the station lists them (the tones'
  // centre): a radio that hears several at once (an SDR) takes them all.
  std::vector<std::int64_t> ListedHz = {};
};

// What the timetable asks of a rig; tests stand in for it.
class Tuner {
 public:
  virtual ~Tuner() = default;
  // Never waits for the rig.
  virtual void Tune(const Tuning& tuning) = 0;
};

// SKYRX_RIG as hamlib knows it.
struct RigModel {
  int Number = 0;        // hamlib's model
  std::string Name;      // its name as rigctl -l lists it, and where it is, for the lines
  std::string Pathname;  // the device, or HOST:PORT; empty for hamlib's default
  int Baud = 0;          // 0: hamlib's default
};

// Resolves a model's name or number (hamlib's list is read once, here, at
// start) and sets hamlib's own debug output; nullopt and a one-line error
// naming SKYRX_RIG for a model hamlib does not have; nullopt and no error
// for off.
std::optional<RigModel> ResolveRig(const RigSetting& setting, bool debug, std::string& error);

class Rig final : public Tuner {
 public:
  static constexpr int kPassbandHz = 2400;
  // A dial read back within this of the one asked for was taken (a rig
  // tunes in steps of its own).
  static constexpr std::int64_t kDialTolerance = 10;

  // The rig is opened for the first tuning, and again for the next after it
  // could not be opened or went away.
  explicit Rig(RigModel model);
  // Lets the rig finish the tuning in hand for a moment, then leaves it.
  ~Rig() override;
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // The newest tuning replaces one the thread has not begun.
  void Tune(const Tuning& tuning) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace host
