// What the station's parts say to each other of a chart: where its name comes
// from, and what ended it.
#pragma once

#include <cstdint>
#include <string>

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

// A timetable entry's name for the chart being received.
struct ChartLabel {
  std::string Station;            // one word, as the timetable writes it
  std::string Title;              // the rest of the timetable's line
  std::int64_t SlotStartUtc = 0;  // the entry's start, seconds since 1970 UTC
  // Tuned after the entry's start (a chart before it was still being
  // received, or skyrx started late): the chart's beginning may be missing.
  bool Late = false;
};

}  // namespace host
