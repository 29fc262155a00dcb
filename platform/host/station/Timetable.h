// The station's day: the stations' timetable followed on machine time, so that
// a recorded day replayed on the fast clock gives the same charts every run.
//   - At each entry's start less the lead the rig is tuned for it.
//   - Its chart begins with the operator's clear (the start tone) or, for an
//     entry sent without tones, at its start, when the timetable types c. The
//     archive then names the chart by the entry. A toned entry whose start
//     tone has not come by its start is taken from its start all the same,
//     without a clear, so that its stop tone grabs it under its own name.
//   - It ends with a grab: the operator's at the stop tone, or, when none has
//     come by the entry's end and the overrun, the timetable's g.
//   - The rig stays with an entry until its chart is grabbed: an entry whose
//     time comes before that waits, and is late (tuned after its start: the
//     screen is cleared for it then, and the operator armed, so that its stop
//     tone grabs it though its start tone was not heard) or missed (its time
//     over).
// A chart the operator began between entries is grabbed before the rig is
// tuned for the next entry, so the listed chart is on time and the other kept.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/Settings.h"
#include "platform/host/station/ChartDesk.h"
#include "platform/host/station/Rig.h"
#include "platform/host/station/StationClock.h"
#include "platform/host/station/TimetableFile.h"
#include "platform/pc/Machine.h"

namespace host {

// An entry on its day, as the title, the page and /status show it.
struct ScheduledChart {
  std::string Station, Title;
  std::int64_t StartUtc = 0, EndUtc = 0;  // seconds since 1970
  std::int64_t FrequencyHz = 0;           // as the station lists it
  std::int64_t DialHz = 0;                // the rig's dial, upper sideband
  bool NoTones = false;
  bool Late = false;  // tuned after its start
};

struct TimetableNow {
  std::optional<ScheduledChart> Current;  // the rig is with it until its chart is grabbed
  std::optional<ScheduledChart> Next;     // the next to be tuned
};

// What the timetable asks of the operator.
struct TimetableOperator {
  std::function<std::uint64_t()> Clears;  // screens it has cleared for a start tone so far
  std::function<void()> Arm;              // its next stop tone grabs, start tone heard or not
};

struct TimetableTimes {
  int LeadSeconds = 60;      // tune this long before an entry's start
  int OverrunSeconds = 120;  // grab this long after its end when no stop tone came
  int DialOffsetHz = -1900;  // the dial against the listed frequency
};

class Timetable final : public pc::TimedDevice {
 public:
  // A grab the timetable typed that is not written within this is given up.
  static constexpr pc::Nanos kGrabWait = 5 * pc::kSecond;

  // entries: as read from the file, at least one. start: the machine's local
  // date and time at switch-on. desk and rig may be absent.
  Timetable(pc::Machine& machine, std::vector<TimetableEntry> entries, LocalDateTime start,
            TimetableTimes times, TimetableOperator listener, ChartDesk* desk, Tuner* rig);

  pc::Nanos NextEventTime() const override;
  void RunUntil(pc::Nanos now) override;
  // The program closed a file it created (DOS tells the machine): a grab.
  void Written(const std::string& name);

  // For the window's title: the entry the rig is with, or the next.
  std::string Readout() const;
  // May be called from any thread.
  TimetableNow Now() const;

 private:
  // An entry on one day.
  struct Slot {
    std::size_t Entry = 0;
    std::int64_t StartUtc = 0;
  };
  enum class Phase { kWaiting, kHeld, kGrabbing };
  struct Held {
    Slot At;
    bool Late = false;
    bool Begun = false;     // its chart is on the screen
    bool Started = false;   // its start has come
    // Its start came with no start tone before it and nothing else on the
    // screen: a grab from then on is its own.
    bool Due = false;
    bool AfterCut = false;  // tuned after grabbing a chart still being received
    std::shared_ptr<TuningNote> Tuning = nullptr;
    bool Labelled = false;  // the archive names the next grab by it
    bool Grabbed = false;   // the timetable typed its g
  };

  const TimetableEntry& EntryOf(const Slot& slot) const { return entries_[slot.Entry]; }
  std::int64_t EndUtc(const Slot& slot) const;
  Slot After(const Slot& slot) const;
  Slot FirstEndingAfter(std::int64_t utc) const;
  pc::Nanos MachineTime(std::int64_t utc) const { return station_.MachineTimeOf(utc); }
  pc::Nanos TuneTime(const Slot& slot) const;
  // When the timetable grabs the held entry's chart: its end and the overrun;
  // an entry not heard at all gives way at its end when the next one wants the rig.
  pc::Nanos GrabTime() const;

  void Step(pc::Nanos now);
  void NoticeClears(pc::Nanos now);
  void TakeNext(pc::Nanos now);
  void Begin(pc::Nanos now, const std::string& why);
  void GrabHeld(pc::Nanos now);
  void Release();
  void Press(std::uint8_t key);
  void Label(bool late);
  ChartLabel LabelOf(const Held& held) const;

  ScheduledChart Shown(const Slot& slot, bool late) const;
  std::string Named(const Slot& slot) const;
  void Report(pc::Nanos now, const std::string& what) const;
  std::string Line(pc::Nanos now, const std::string& what) const;
  void Publish();

  pc::Machine& machine_;
  std::vector<TimetableEntry> entries_;  // by start
  StationClock station_;
  TimetableTimes times_;
  TimetableOperator listener_;
  ChartDesk* desk_;
  Tuner* rig_;

  Phase phase_ = Phase::kWaiting;
  Slot next_;
  std::optional<Held> held_;
  bool wait_told_ = false;  // the next entry's wait has been reported
  pc::Nanos grab_typed_at_ = 0;
  std::optional<pc::Nanos> woken_;    // a grab was written: look again at once
  std::uint64_t clears_seen_ = 0;     // the operator's clears so far
  std::uint64_t clears_at_grab_ = 0;  // and at the last grab: more means a chart on the screen
  std::optional<std::uint8_t> waiting_key_;  // typed once the buffer is empty
  bool cut_ = false;  // a chart still being received was grabbed before tuning

  mutable std::mutex shown_mutex_;
  TimetableNow shown_;
};

}  // namespace host
