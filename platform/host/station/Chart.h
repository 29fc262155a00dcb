// What the station's parts say to each other of a chart: where its name comes
// from, and what ended it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/pc/Time.h"

namespace host {

// What ended a chart, as its record says it. kStartTone: the next chart's start
// tone came before this one's stop tone, and the operator grabbed it first.
enum class ChartEnd { kKey, kStopTone, kStartTone, kTimetable, kExit };

inline const char* ChartEndName(ChartEnd end) {
  switch (end) {
    case ChartEnd::kKey:
      return "key";
    case ChartEnd::kStopTone:
      return "stop tone";
    case ChartEnd::kStartTone:
      return "start tone";
    case ChartEnd::kTimetable:
      return "timetable";
    case ChartEnd::kExit:
      return "exit";
  }
  return "key";
}

// One act of the operator, as its line on standard error tells it, at the
// machine time it happened.
struct OperatorAct {
  pc::Nanos When = 0;  // machine time
  std::string What;
};

// How the radio was tuned for a timetable entry, as its record keeps it.
struct TuningFacts {
  std::int64_t DialHz = 0;       // the dial asked for, upper sideband
  bool ByRig = false;            // false: by hand, as the timetable's line said
  std::optional<bool> Answered;  // whether the rig answered; none while it has not yet
  std::string Said;              // what it has, or why it did not answer
};

// The tuning of one entry, answered on the rig's thread whenever the rig
// answers, read where the chart is filed.
class TuningNote {
 public:
  TuningNote(std::int64_t dial_hz, bool by_rig) {
    facts_.DialHz = dial_hz;
    facts_.ByRig = by_rig;
  }
  void Answer(bool answered, std::string said) {
    const std::lock_guard lock(mutex_);
    facts_.Answered = answered;
    facts_.Said = std::move(said);
  }
  TuningFacts Read() const {
    const std::lock_guard lock(mutex_);
    return facts_;
  }

 private:
  mutable std::mutex mutex_;
  TuningFacts facts_;
};

// A timetable entry's name for the chart being received.
struct ChartLabel {
  std::string Station;            // one word, as the timetable writes it
  std::string Title;              // the rest of the timetable's line
  std::int64_t SlotStartUtc = 0;  // the entry's start, seconds since 1970 UTC
  // Tuned after the entry's start (a chart before it was still being
  // received, or skyrx started late): the chart's beginning may be missing.
  bool Late = false;
  std::shared_ptr<const TuningNote> Tuning = nullptr;  // none before the timetable tuned for it
};

}  // namespace host
