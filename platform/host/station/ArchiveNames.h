// The names the archive gives a chart's files: the UTC time the chart began,
// or a timetable entry's time, station and title, and never a name in use.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/station/Chart.h"

namespace host {

// What a chart's files are called beside its NAME.
inline constexpr std::array<std::string_view, 5> kChartFileEndings = {".png", "-chart.png",
                                                                      "-full.png", ".raw", ".json"};
// A title longer than this is cut, so that a name stays well within what a
// file system takes.
inline constexpr std::size_t kLongestTitle = 80;

// A word of a name: blanks become '-', anything but ASCII letters, digits and
// '-' is left out.
std::string NameWord(std::string_view text, std::size_t longest = kLongestTitle);

// "20261225T043000Z", or with a label "20261225T0430Z_DWD_Surface-pressure"
// from the entry's slot.
std::string ChartName(std::int64_t began_utc, const std::optional<ChartLabel>& label);

// The first of name, name-2, name-3, ... that `taken` does not claim.
std::string FreeName(const std::string& name, const std::function<bool(const std::string&)>& taken);

// Whether `file` is one of the names a chart called `name` has.
bool IsChartFile(const std::string& file, const std::string& name);

// Whether text could be a chart's NAME at all: a plain file name of the
// archive's own letters (no folder, no "..", nothing hidden).
bool IsPlainName(std::string_view text);

}  // namespace host
