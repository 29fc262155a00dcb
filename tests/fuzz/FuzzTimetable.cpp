// Any bytes as a timetable: the reader either refuses with one line naming
// SKYRX_TIMETABLE, or hands back charts within the day, on frequencies a rig
// can be tuned to, with a station that is one word, a title of clean text,
// and no two charts overlapping on any day.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host/station/TimetableFile.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto entries = host::ParseTimetable(text, "day.txt", error);
  if (!entries) {
    Require(error.rfind("SKYRX_TIMETABLE: day.txt ", 0) == 0);
    Require(error.find('\n') == std::string::npos && error.find('\r') == std::string::npos);
    return 0;
  }
  Require(!entries->empty());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const host::TimetableEntry& entry = (*entries)[i];
    Require(entry.StartMinute >= 0 && entry.StartMinute < host::kMinutesADay);
    Require(entry.Minutes >= 1 && entry.Minutes < host::kMinutesADay);
    Require(entry.FrequencyHz >= 100000 && entry.FrequencyHz <= 1000000000);
    Require(!entry.Station.empty() && !entry.Title.empty());
    for (char c : entry.Station)
      Require((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-');
    for (char c : entry.Title) Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    Require(entry.Title.front() != ' ' && entry.Title.back() != ' ' &&
            entry.Title.find("  ") == std::string::npos);
    for (std::size_t j = 0; j < i; ++j) {
      const host::TimetableEntry& other = (*entries)[j];
      const int gap =
          ((entry.StartMinute - other.StartMinute) % host::kMinutesADay + host::kMinutesADay) %
          host::kMinutesADay;
      Require(gap >= other.Minutes && host::kMinutesADay - gap >= entry.Minutes);
    }
  }
  return 0;
}
