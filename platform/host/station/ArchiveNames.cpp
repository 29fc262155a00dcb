/*
 * Builds and checks the names that a chart's files share. ChartName makes the base name from a
 * time or a label, passing the label's text through NameWord; FreeName then steps past names in
 * use. IsChartFile and IsPlainName go the other way and judge names that come from outside.
 */
#include "platform/host/station/ArchiveNames.h"

#include "platform/host/station/StationClock.h"

namespace host {

namespace {

bool NameLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::string NameWord(std::string_view text, std::size_t longest) {
  std::string word;
  for (char c : text) {
    if (word.size() >= longest) break;
    if (c == ' ' || c == '\t')
      word += '-';
    else if (NameLetter(c))
      word += c;
  }
  return word;
}

std::string ChartName(std::int64_t began_utc, const std::optional<ChartLabel>& label) {
  if (!label) return StationClock::Stamp(began_utc);
  std::string name = StationClock::MinuteStamp(label->SlotStartUtc);
  // A part with no usable letters adds nothing, not even its underscore.
  for (const std::string& part : {label->Station, label->Title}) {
    const std::string word = NameWord(part);
    if (!word.empty()) name += "_" + word;
  }
  return name;
}

std::string FreeName(const std::string& name,
                     const std::function<bool(const std::string&)>& taken) {
  if (!taken(name)) return name;
  for (int suffix = 2;; ++suffix) {
    const std::string next = name + "-" + std::to_string(suffix);
    if (!taken(next)) return next;
  }
}

bool IsChartFile(const std::string& file, const std::string& name) {
  if (!IsPlainName(name) || file.size() <= name.size() || file.compare(0, name.size(), name) != 0)
    return false;
  // For the name "A", "A-2.png" leaves "-2.png", which is no known ending, so a numbered neighbour
  // is not mistaken for this chart's file.
  const std::string_view ending = std::string_view(file).substr(name.size());
  for (std::string_view known : kChartFileEndings)
    if (ending == known) return true;
  return false;
}

bool IsPlainName(std::string_view text) {
  // At 200 letters, "-chart.png" and the part file's extra 23 characters make 233, still under the
  // usual limit of 255.
  if (text.empty() || text.size() > 200 || text.front() == '-') return false;
  for (char c : text)
    if (!NameLetter(c) && c != '_') return false;
  return true;
}

}  // namespace host
