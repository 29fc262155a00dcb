/*
 * Turns timetable text into checked entries, or into one error line that names the source and, for
 * a bad line, its number. ReadTimetable loads the bytes up to a size limit and hands them to
 * ParseTimetable, which cuts out each line, checks its characters, drops the comment, splits the
 * rest into words and has ReadLine fill an entry from them. An entry is kept only when it overlaps
 * none kept before it. The first fault ends the work, so a caller gets the whole timetable or
 * nothing.
 */
#include "platform/host/station/TimetableFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace host {

namespace {

// The frequencies a listed chart may have: from the long waves up to where
// hamlib's radios end; the dial 1.9 kHz below must stay above 0.
constexpr std::int64_t kLowestHz = 100'000, kHighestHz = 1'000'000'000;

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

bool Digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Well-formed UTF-8 with no control characters but the blanks: the titles go
// into file names, records and the window's title.
bool CleanText(const std::string& line) {
  for (std::size_t i = 0; i < line.size();) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
      ++i;
      continue;
    }
    // The count of bytes that must follow the lead byte. Stray continuation bytes, 0xc0, 0xc1 and
    // anything above 0xf4 start no valid character and are refused.
    std::size_t more = 0;
    if (c >= 0xc2 && c <= 0xdf)
      more = 1;
    else if (c >= 0xe0 && c <= 0xef)
      more = 2;
    else if (c >= 0xf0 && c <= 0xf4)
      more = 3;
    else
      return false;
    // A character cut off by the line's end is refused before its second byte is read below.
    if (i + more >= line.size()) return false;
    const auto second = static_cast<unsigned char>(line[i + 1]);
    // No overlong forms, no surrogates, nothing above U+10FFFF.
    if ((c == 0xe0 && second < 0xa0) || (c == 0xed && second > 0x9f) ||
        (c == 0xf0 && second < 0x90) || (c == 0xf4 && second > 0x8f))
      return false;
    for (std::size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(line[i + k]) & 0xc0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// Runs of blanks give no empty words, so a blank line gives an empty list. ParseTimetable skips
// that, which is why ReadLine may use words[0] unchecked.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && Blank(line[at])) ++at;
    std::size_t end = at;
    while (end < line.size() && !Blank(line[end])) ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

std::optional<int> MinuteOfDay(const std::string& text) {
  // The length is tested first so that text[2] exists, and the digits before std::stoi, which
  // would throw on other text. 04:30 gives 270; 4:30 and 24:00 are refused.
  if (text.size() != 5 || text[2] != ':' || !Digits(text.substr(0, 2)) ||
      !Digits(text.substr(3, 2)))
    return std::nullopt;
  const int hours = std::stoi(text.substr(0, 2)), minutes = std::stoi(text.substr(3, 2));
  if (hours > 23 || minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

// kHz in digits, with a point and up to three decimals: exactly the Hz.
std::optional<std::int64_t> Hertz(const std::string& text) {
  const auto point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string decimals = point == std::string::npos ? "" : text.substr(point + 1);
  // Seven digits are enough for the highest frequency, 1000000 kHz, and keep std::stoll far from
  // overflow.
  if (!Digits(whole) || whole.size() > 7) return std::nullopt;
  if (point != std::string::npos && (decimals.empty() || decimals.size() > 3 || !Digits(decimals)))
    return std::nullopt;
  std::int64_t hz = std::stoll(whole) * 1000;
  // Whole numbers throughout, so nothing is rounded: 13882.5 is 13882000 plus 5 * 100, that is
  // 13882500 Hz.
  std::int64_t scale = 100;
  for (char c : decimals) hz += (c - '0') * scale, scale /= 10;
  if (hz < kLowestHz || hz > kHighestHz) return std::nullopt;
  return hz;
}

bool OneWord(const std::string& station) {
  for (char c : station)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
      return false;
  return true;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// What is wrong with the line, or nothing; `entry` is filled in as it is read.
std::string ReadLine(const std::vector<std::string>& words, TimetableEntry& entry) {
  const auto minute = MinuteOfDay(words[0]);
  if (!minute) return "the time " + Quoted(words[0]) + " is not UTC HH:MM (for example 04:30)";
  entry.StartMinute = *minute;
  if (words.size() < 2) return "no minutes after the time";
  // Digits and length are checked before std::stoi, so it can neither throw nor overflow. An entry
  // must be shorter than a day, or it would run into itself the next day.
  if (!Digits(words[1]) || words[1].size() > 4 || std::stoi(words[1]) < 1 ||
      std::stoi(words[1]) >= kMinutesADay)
    return "the minutes " + Quoted(words[1]) + " are not a whole number from 1 to 1439";
  entry.Minutes = std::stoi(words[1]);
  if (words.size() < 3) return "no frequency after the minutes";
  // One frequency, or several the same chart is sent on: 3855,7880,13882.5
  std::string listed = words[2];
  // With <= a trailing comma still yields a last, empty piece, which Hertz refuses: in "3855," the
  // second piece starts at 5, the size. Without one, from ends at size + 1 and the loop stops.
  for (std::size_t from = 0; from <= listed.size();) {
    std::size_t comma = listed.find(',', from);
    if (comma == std::string::npos) comma = listed.size();
    const std::string one = listed.substr(from, comma - from);
    const auto hz = Hertz(one);
    if (!hz)
      return "the frequency " + Quoted(one) +
             " is not kHz from 100 to 1000000 with at most three decimals (for example 7880 or "
             "13882.5, several with commas: 3855,7880)";
    // Compared in Hz, not as text, so 7880 and 7880.0 count as the same frequency.
    for (std::int64_t seen : entry.FrequenciesHz)
      if (seen == *hz) return "the frequency " + Quoted(one) + " is listed twice";
    entry.FrequenciesHz.push_back(*hz);
    from = comma + 1;
  }
  entry.FrequencyHz = entry.FrequenciesHz.front();
  if (words.size() < 4) return "no station after the frequency";
  if (!OneWord(words[3]))
    return "the station " + Quoted(words[3]) + " is not one word of letters, digits and -";
  entry.Station = words[3];
  std::size_t last = words.size();
  // The word counts as the mark only in last place after the station; anywhere else it is part of
  // the title.
  entry.NoTones = last > 4 && words[last - 1] == "notones";
  if (entry.NoTones) --last;
  for (std::size_t i = 4; i < last; ++i) entry.Title += (i > 4 ? " " : "") + words[i];
  if (entry.Title.empty())
    return entry.NoTones ? "no title before notones" : "no title after the station";
  return "";
}

// Entries repeat every day, so two overlap when either starts within the other,
// counted round the clock.
bool Overlap(const TimetableEntry& a, const TimetableEntry& b) {
  // Minutes from a's start to b's next start, 0 to 1439. The day is added because % keeps a
  // negative sign: for 23:50 and 00:05, 5 - 1430 = -1425 becomes 15, which is under 20 minutes and
  // so overlaps. A start exactly at the other's end does not.
  const int from_a = ((b.StartMinute - a.StartMinute) % kMinutesADay + kMinutesADay) % kMinutesADay;
  const int from_b = ((a.StartMinute - b.StartMinute) % kMinutesADay + kMinutesADay) % kMinutesADay;
  return from_a < a.Minutes || from_b < b.Minutes;
}

std::string Slot(const TimetableEntry& entry) {
  return ClockText(entry.StartMinute) + " for " + std::to_string(entry.Minutes) +
         (entry.Minutes == 1 ? " minute" : " minutes");
}

}  // namespace

std::string ClockText(int minute_of_day) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", minute_of_day / 60 % 24, minute_of_day % 60);
  return text;
}

std::string KilohertzText(std::int64_t hz) {
  // The sign is kept apart because the division would lose it for small values: -500 must give
  // -0.5.
  const bool negative = hz < 0;
  const std::int64_t magnitude = negative ? -hz : hz;
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 1000);
  // Padding to three digits keeps the places right: 7878050 gives .050, then .05. Zeros are
  // trimmed only here, where a nonzero digit stops the loop, so 7880 keeps its own 0.
  if (std::int64_t rest = magnitude % 1000) {
    char decimals[8];
    std::snprintf(decimals, sizeof decimals, ".%03lld", static_cast<long long>(rest));
    text += decimals;
    while (text.back() == '0') text.pop_back();
  }
  return text;
}

std::optional<std::vector<TimetableEntry>> ParseTimetable(const std::string& text,
                                                          const std::string& name,
                                                          std::string& error) {
  std::vector<TimetableEntry> entries;
  std::size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;  // a byte-order mark an editor left
  // Blank and comment lines are counted too, so the number matches the one an editor shows.
  for (int number = 1; at <= text.size(); ++number) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto bad = [&](const std::string& why) {
      error = "SKYRX_TIMETABLE: " + name + " line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    // Done before the comment is cut off, so a comment must be well-formed text as well.
    if (!CleanText(line)) return bad("a control character or bytes that are not UTF-8 text");
    if (const auto comment = line.find('#'); comment != std::string::npos) line.resize(comment);
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    TimetableEntry entry;
    entry.Line = number;
    if (const std::string why = ReadLine(words, entry); !why.empty()) return bad(why);
    // Testing against the entries already kept covers each pair once, in whatever order the lines
    // are written.
    for (const TimetableEntry& earlier : entries)
      if (Overlap(earlier, entry))
        return bad(Slot(entry) + " overlaps line " + std::to_string(earlier.Line) + " (" +
                   Slot(earlier) + ")");
    entries.push_back(entry);
  }
  if (entries.empty()) {
    error = "SKYRX_TIMETABLE: " + name + " lists no chart";
    return std::nullopt;
  }
  return entries;
}

std::optional<std::vector<TimetableEntry>> ReadTimetable(const std::string& path,
                                                         std::string& error) {
  std::error_code failure;
  const auto status = std::filesystem::status(path, failure);
  if (failure) {
    error = "SKYRX_TIMETABLE: cannot read " + path + ": " + failure.message();
    return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = "SKYRX_TIMETABLE: " + path + " is not a file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "SKYRX_TIMETABLE: cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  // The last read usually fails for want of a full buffer but still delivers bytes, which gcount
  // keeps: 5000 bytes come as 4096 and 904. Testing the size inside the loop bounds the memory
  // used.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLongestTimetable) {
      error = "SKYRX_TIMETABLE: " + path + " is longer than 1 MiB, too long for a timetable";
      return std::nullopt;
    }
  }
  // Reaching the end of the file also ends the loop; only bad() tells a real read error from it.
  if (in.bad()) {
    error = "SKYRX_TIMETABLE: cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return ParseTimetable(text, path, error);
}

}  // namespace host
