// A filed chart's record, NAME.json: what the chart is, what ended it, and
// what the station knew of its reception. The archive reads back its own
// records (from earlier runs too) to list and to clear out what it filed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/audio/InputSource.h"
#include "platform/host/station/ChartDesk.h"

namespace host {

// The slant of the chart's upright features, as grabslant measures it.
struct SlantFinding {
  bool Found = false;
  std::string Why;  // when not found
  double Ppm = 0, PixelsPerRow = 0;
  long SweepDelay = 0;  // that would make it upright
  int Rows = 0;         // measured
};

// The full chart, as the record tells it.
struct FullFacts {
  std::string File;
  int Index = 576, Width = 0, Lines = 0;
  std::string Began;  // UTC, where its first line began
  double SlantPpm = 0, SlantPixelsALine = 0;
  bool SlantMeasured = false;
  bool Phased = false;  // its left edge at the line start the phasing showed
  double AfcHz = 0;
};

struct ActAt {
  std::int64_t Utc = 0;
  std::string What;
};

struct ChartFacts {
  FiledChart Chart;          // its name, times, label, end and files
  std::string GrabFile;      // the receiver's own grab file; empty for a chart filed at exit
  std::int64_t SlotUtc = 0;  // the timetable entry's start, with a label
  bool Late = false;         // and tuned after that start
  std::optional<TuningFacts> Tuning;  // with a label: how the radio was tuned for it
  std::size_t Rows = 0, RowsDropped = 0;
  unsigned SweepDelay = 0;
  InputReport Input;
  std::vector<ActAt> Acts;
  std::optional<double> LineStartPx;  // where the operator left the line start
  SlantFinding Slant;
  std::optional<FullFacts> Full;  // none when the station's demodulator heard nothing
};

std::string RecordText(const ChartFacts& facts);

// A record this archive wrote, called `name`: its chart, and when it was
// grabbed. None for anything else (another program's JSON, a damaged record,
// one that names files not its own).
struct ShelvedChart {
  FiledChart Chart;
  std::int64_t GrabbedUtc = 0;
};
std::optional<ShelvedChart> ReadRecord(const std::string& text, const std::string& name);

// "2026-12-25T04:30:00Z" back to seconds since 1970.
std::optional<std::int64_t> ParseIsoUtc(const std::string& text);

// Where the operator's acts say the line start was left: the last "line start
// N px" one of them tells.
std::optional<double> LineStartOf(const std::vector<ActAt>& acts);

}  // namespace host
