// The stations' timetable as a person writes it: one chart a line, the same
// every day, for example
//   # UTC   minutes  kHz      station  title
//   04:30   12       7880     DWD      Surface pressure analysis
//   05:12   20       3855     DWD      Sea state forecast 24 h   notones
// A line that is not of this form, or a chart that overlaps another (on any
// day: one at 23:50 for 20 minutes overlaps one at 00:05), is refused with
// its line number and what is wrong with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct TimetableEntry {
  int Line = 0;                  // in the file
  int StartMinute = 0;           // UTC, minutes since midnight
  int Minutes = 0;               // how long the chart lasts
  std::int64_t FrequencyHz = 0;  // as the station lists it: the carrier the tones sit around
  // The frequencies the station sends the same chart on at once, FrequencyHz
  // first: an SDR hears all of those within its span.
  std::vector<std::int64_t> FrequenciesHz;
  std::string Station;           // one word of letters, digits and -
  std::string Title;             // the rest of the line, its blanks made single spaces
  bool NoTones = false;          // the station sends no start or stop tone
};

inline constexpr int kMinutesADay = 24 * 60;
// A timetable is a short text a person edits; anything much larger is not one.
inline constexpr std::size_t kLongestTimetable = 1 << 20;

// The entries of `text` in the order written, or nullopt and a one-line error
// naming SKYRX_TIMETABLE, `name` and the line.
std::optional<std::vector<TimetableEntry>> ParseTimetable(const std::string& text,
                                                          const std::string& name,
                                                          std::string& error);
// The same for the file at `path`.
std::optional<std::vector<TimetableEntry>> ReadTimetable(const std::string& path,
                                                         std::string& error);

// "04:30"
std::string ClockText(int minute_of_day);
// "7880", "13882.5", "7878.1"
std::string KilohertzText(std::int64_t hz);

}  // namespace host
