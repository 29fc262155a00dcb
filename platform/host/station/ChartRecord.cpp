/*
 * Turns what is known of a filed chart into indented JSON text, and such text back into the few
 * fields needed to list charts and clear them out. Writing runs from the facts through one helper
 * for each nested object into a single ordered object, so the keys appear in the order they are
 * assigned. Reading is strict about the kind, name, grab time and file list, and lenient about the
 * rest, which falls back to empty. No state is shared, but both directions spell the keys out
 * separately, so a key renamed on one side has to be renamed on the other.
 */
#include "platform/host/station/ChartRecord.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/host/station/ArchiveNames.h"
#include "platform/host/station/StationClock.h"

namespace host {

namespace {

using Json = nlohmann::ordered_json;

// What marks a record as the archive's own, and which layout it has.
constexpr const char* kRecordKind = "skyrx chart";
constexpr int kRecordVersion = 1;

// Readouts to a sensible number of decimals (divided by a whole power of ten,
// so that the number written is the decimal's own); a value that is not a
// number is none.
Json Rounded(double value, int decimals) {
  if (!std::isfinite(value)) return nullptr;
  // With 3 decimals the scale is 1000: 0.12345 becomes 123.45, rounds to 123 and is written as
  // 0.123.
  const double scale = std::pow(10.0, decimals);
  // At one decimal -0.04 scales to -0.4 and rounds to minus zero; adding zero turns that into
  // plain 0.0.
  return std::round(value * scale) / scale + 0.0;  // + 0.0: never "-0.0"
}

// StringField reads the null back as empty text, so an empty value survives the round trip.
Json TextOrNull(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

// Both the report and its recent readout must say something was heard. Otherwise the object holds
// "heard": false alone, with the other keys absent rather than null.
Json InputJson(const InputReport& report) {
  const InputReadout& heard = report.Recent;
  Json input = {{"heard", report.Heard && heard.Heard}};
  if (!input["heard"].get<bool>()) return input;
  input["peak_dbfs"] = Rounded(heard.PeakDbfs, 1);
  input["clipping"] = heard.Clipping;
  input["gain_db"] = Rounded(heard.GainDb, 1);
  input["filter_engaged"] = heard.FilterEngaged;
  input["filter_share"] = Rounded(heard.FilterShare, 3);
  // Tones and tuning offset have flags of their own: input can be heard while these are still
  // unknown, and then they are null, not a misleading 0.
  input["lowest_tone_hz"] = heard.Tones.Known ? Rounded(heard.Tones.LowHz, 0) : Json(nullptr);
  input["highest_tone_hz"] = heard.Tones.Known ? Rounded(heard.Tones.HighHz, 0) : Json(nullptr);
  input["tuning_offset_hz"] = heard.OffsetKnown ? Rounded(heard.ToneOffsetHz, 0) : Json(nullptr);
  return input;
}

// A reader has to look at "found" first: the reason is there only on failure, the measurements
// only on success.
Json SlantJson(const SlantFinding& slant) {
  if (!slant.Found) return {{"found", false}, {"reason", slant.Why}, {"rows", slant.Rows}};
  return {{"found", true},
          {"rows", slant.Rows},
          {"ppm", Rounded(slant.Ppm, 1)},
          {"pixels_per_row", Rounded(slant.PixelsPerRow, 4)},
          {"upright_sweep_delay", slant.SweepDelay}};
}

// The slant figures are written whether or not the slant was measured, so a 0 means something only
// together with "slant_measured".
Json FullJson(const FullFacts& full) {
  return {{"file", full.File},
          {"index", full.Index},
          {"width", full.Width},
          {"lines", full.Lines},
          {"began", full.Began},
          {"phased", full.Phased},
          {"slant_measured", full.SlantMeasured},
          {"slant_ppm", Rounded(full.SlantPpm, 2)},
          {"slant_pixels_per_line", Rounded(full.SlantPixelsALine, 4)},
          {"afc_hz", Rounded(full.AfcHz, 1)}};
}

// A missing key, a null and a value of another type all give empty text; asking the library for a
// string without the type check would throw on the last two.
std::string StringField(const Json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string RecordText(const ChartFacts& facts) {
  const FiledChart& chart = facts.Chart;
  Json record;
  record["record"] = kRecordKind;
  record["version"] = kRecordVersion;
  record["name"] = chart.Name;
  record["files"] = chart.Files;
  record["grab_file"] = TextOrNull(facts.GrabFile);
  record["began"] = chart.Began;
  record["grabbed"] = chart.Grabbed;
  record["ended"] = chart.Ended;
  record["station"] = TextOrNull(chart.Station);
  record["title"] = TextOrNull(chart.Title);
  // Either a station or a title makes a label. Without one there is no timetable start to be late
  // for, so slot and late are both null.
  const bool labelled = !chart.Station.empty() || !chart.Title.empty();
  record["slot"] = labelled ? Json(StationClock::Iso(facts.SlotUtc)) : Json(nullptr);
  record["late"] = labelled ? Json(facts.Late) : Json(nullptr);
  if (facts.Tuning) {
    const TuningFacts& tuning = *facts.Tuning;
    record["tuning"] = {{"dial_hz", tuning.DialHz},
                        {"rig", tuning.ByRig},
                        {"rig_answered", tuning.Answered ? Json(*tuning.Answered) : Json(nullptr)},
                        {"rig_said", TextOrNull(tuning.Said)}};
  } else {
    record["tuning"] = nullptr;
  }
  record["rows"] = facts.Rows;
  record["rows_dropped"] = facts.RowsDropped;
  record["sweep_delay"] = facts.SweepDelay;
  record["input"] = InputJson(facts.Input);
  record["live"] = facts.Input.Live;
  record["rate_error_ppm"] = Rounded(facts.Input.RateErrorPpm, 1);
  record["silence_seconds"] = Rounded(facts.Input.SilenceSeconds, 3);
  if (!facts.Input.Copies.empty()) {
    // An SDR's copies of the chart, heard on several frequencies and combined.
    Json copies = Json::array();
    // Hertz become kilohertz without rounding: 7880500 is written as 7880.5, and ReadRecord takes
    // that number over unchanged.
    for (const HeardCopy& copy : facts.Input.Copies)
      copies.push_back(
          {{"frequency_khz", static_cast<double>(copy.FrequencyHz) / 1000},
           {"level_dbfs", Rounded(copy.LevelDbfs, 1)},
           {"mean_level_dbfs", Rounded(copy.MeanLevelDbfs, 1)},
           {"tuning_offset_hz", copy.TonesKnown ? Rounded(copy.OffsetHz, 0) : Json(nullptr)},
           {"strongest_share", Rounded(copy.StrongestShare, 3)}});
    record["copies"] = copies;
  }
  Json acts = Json::array();
  for (const ActAt& act : facts.Acts)
    acts.push_back({{"at", StationClock::Iso(act.Utc)}, {"act", act.What}});
  record["operator"] = acts;
  record["line_start_px"] = facts.LineStartPx ? Rounded(*facts.LineStartPx, 1) : Json(nullptr);
  record["slant"] = SlantJson(facts.Slant);
  record["full"] = facts.Full ? FullJson(*facts.Full) : Json(nullptr);
  // Invalid UTF-8 in a title is replaced, never written as it came.
  return record.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<ShelvedChart> ReadRecord(const std::string& text, const std::string& name) {
  // With exceptions turned off, broken text gives a discarded value instead of a throw.
  const Json record = Json::parse(text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;
  if (StringField(record, "record") != kRecordKind || StringField(record, "name") != name)
    return std::nullopt;
  ShelvedChart shelved;
  FiledChart& chart = shelved.Chart;
  chart.Name = name;
  chart.Began = StringField(record, "began");
  chart.Grabbed = StringField(record, "grabbed");
  chart.Station = StringField(record, "station");
  chart.Title = StringField(record, "title");
  chart.Ended = StringField(record, "ended");
  // Frequencies are taken over only from a list of two or more copies; a single one leaves
  // CopiesKhz empty. Malformed elements are passed over and do not spoil the record.
  const auto copies = record.find("copies");
  if (copies != record.end() && copies->is_array() && copies->size() > 1)
    for (const Json& copy : *copies)
      if (copy.is_object() && copy.contains("frequency_khz") && copy["frequency_khz"].is_number())
        chart.CopiesKhz.push_back(copy["frequency_khz"].get<double>());
  // The grab time is required, unlike the other times, because charts are ordered and cleared out
  // by it.
  const std::optional<std::int64_t> grabbed = ParseIsoUtc(chart.Grabbed);
  const auto files = record.find("files");
  if (!grabbed || files == record.end() || !files->is_array()) return std::nullopt;
  shelved.GrabbedUtc = *grabbed;
  for (const Json& file : *files) {
    // A record that names anything but its own files is not one of ours.
    if (!file.is_string() || !IsChartFile(file.get<std::string>(), name)) return std::nullopt;
    chart.Files.push_back(file.get<std::string>());
  }
  return shelved;
}

std::optional<std::int64_t> ParseIsoUtc(const std::string& text) {
  std::tm utc{};
  char zone = 0;
  int consumed = 0;
  // %n is not counted among the seven conversions. Comparing its count with the length refuses
  // trailing text: the form with seconds and Z is 20 characters, so a 21st fails.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &utc.tm_year, &utc.tm_mon,
                  &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &zone, &consumed) != 7 ||
      zone != 'Z' || static_cast<std::size_t>(consumed) != text.size())
    return std::nullopt;
  // std::tm counts years from 1900 and months from 0: December 2026 is 126 and 11.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  // timegm takes the fields as UTC, where mktime would apply the host's time zone.
  return static_cast<std::int64_t>(timegm(&utc));
}

std::optional<double> LineStartOf(const std::vector<ActAt>& acts) {
  std::optional<double> found;
  for (const ActAt& act : acts) {
    const std::size_t at = act.What.find("line start ");
    double px = 0;
    char unit[3] = "";
    // The npos test has to come first, as it guards the pointer offset. "line start 12.5 px" gives
    // 12.5; with another unit the act is ignored and an earlier find stands.
    if (at != std::string::npos &&
        std::sscanf(act.What.c_str() + at, "line start %lf %2s", &px, unit) == 2 &&
        std::string(unit) == "px")
      found = px;
  }
  return found;
}

}  // namespace host
