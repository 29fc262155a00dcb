// The machine's settings, read from the environment (SKYRX_*). The receiver's
// own command line and configuration file are not touched by any of this.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/Clock.h"
#include "platform/pc/Time.h"

namespace host {

struct CardSettings {
  std::uint16_t BasePort = 0x220;
  std::uint8_t Irq = 5;
  std::uint8_t Dma = 1;
};

// kList: print the capture devices and end; kStdin: a stream on standard input.
enum class AudioKind { kDefaultDevice, kDevice, kRecording, kList, kStdin };

struct KeyStroke {
  bool Extended = false;  // delivered as 0 and then Code (a scan code)
  std::uint8_t Code = 0;
};

struct ScriptedKey {
  bool AtEnd = false;  // typed when the recording has run out, After seconds later
  pc::Nanos At = 0;    // machine time, or the delay after the end
  KeyStroke Key;
};

struct LocalDateTime {
  int Year, Month, Day, Hour, Minute, Second;
};

// The card's input stage: a gain before the 8-bit conversion, and the fax-band filter.
enum class GainMode { kAuto, kOff, kFixed };
inline constexpr double kLowestGainDb = -40, kHighestGainDb = 60;
struct GainSetting {
  GainMode Mode = GainMode::kAuto;
  double Db = 0;  // kFixed only
};
enum class FilterMode { kAuto, kOn, kOff };

// SKYRX_WEB: where the web view listens; no port, no web view.
struct WebSetting {
  std::string Address = "127.0.0.1";
  int Port = 0;
};

// SKYRX_RIG: the radio hamlib drives, by model (number or name) on a device, or
// hamlib's network rig (rigctld, or a program that speaks its protocol).
enum class RigKind { kOff, kModel, kRigctld };
struct RigSetting {
  RigKind Kind = RigKind::kOff;
  std::string Model;               // kModel: hamlib's number or its name as rigctl -l lists it
  std::string Device;              // kModel: the serial port or other path, when one is given
  int Baud = 0;                    // kModel: 0 for hamlib's default
  std::string Host = "127.0.0.1";  // kRigctld
  int Port = 4532;
};

// SKYRX_SDR: an SDR through SoapySDR, or raw I/Q frames on standard input.
enum class SdrKind { kOff, kDevice, kStdinCf32, kStdinCu8 };
struct SdrSetting {
  SdrKind Kind = SdrKind::kOff;
  std::string Args;    // kDevice: SoapySDR's device arguments
  int StreamRate = 0;  // a raw stream's frames a second
};

struct MachineSettings {
  AudioKind Audio = AudioKind::kDefaultDevice;
  std::string AudioName;         // device name or recording path
  int StreamRate = 0;            // stdin:RATE, raw samples at that rate; 0: a stream with a header
  std::optional<int> LatencyMs;  // SKYRX_LATENCY; without it the budget comes from the device
  pc::ClockKind Clock = pc::ClockKind::kReal;
  bool Window = true;
  int Scale = 0;  // 0: fit the desktop
  CardSettings Card;
  std::vector<ScriptedKey> Keys;
  std::optional<LocalDateTime> Time;
  std::uint32_t Memory = 200000;  // the most the program asks the loader for
  GainSetting Gain;
  FilterMode Filter = FilterMode::kAuto;
  bool Operator = false;  // unattended reception: the machine types the keys the tones call for

  // The station: the archive, the web view, the timetable and the rig.
  std::optional<std::string> Archive;  // the folder charts are filed in
  std::optional<int> KeepDays;         // the archive's own files older than this go
  bool FullAfc = true;                 // the full chart's frequency control
  std::optional<std::string> OnChart;  // a program run for every chart filed
  WebSetting Web;
  std::optional<std::string> WebToken;  // a secret: never printed
  std::optional<std::string> Timetable;
  int TuneLeadSeconds = 60;
  int OverrunSeconds = 120;
  RigSetting Rig;
  int RigOffsetHz = -1900;  // the dial against the listed frequency
  bool RigDebug = false;

  // The SDR, which is then the rig and the card's input.
  SdrSetting Sdr;
  std::optional<int> SdrRate;             // a device's frames a second
  std::optional<double> SdrGainDb;        // a device's gain; its automatic one without
  std::optional<std::int64_t> SdrCentreHz;  // the frequency at the stream's 0 Hz
  std::vector<std::int64_t> SdrTuneHz;      // without a timetable: the frequencies to hear
};

// One setting of the machine: how the user writes it, its default and what it
// means (for --help and the manual page), and how it is read.
struct SettingRow {
  using Reader = std::function<bool(const std::string& name, const std::string& text,
                                    MachineSettings& settings, std::string& error)>;
  const char* Name;
  const char* Values;   // as written after the =, e.g. "real|fast"
  const char* Default;  // what holds without the variable
  const char* Meaning;  // one line
  // Values that need a word each, in the order shown.
  std::vector<std::pair<const char*, const char*>> Choices = {};
  const char* More = "";                       // what the manual page says further
  std::optional<std::pair<long, long>> Range;  // a whole number's least and most
  Reader Read = {};
};

// Every setting, in the order they are read and shown.
const std::vector<SettingRow>& SettingsTable();

inline constexpr std::uint32_t kProgramHeapRequest = 200000;

// Each parser returns nullopt and sets error to a one-line message naming the
// variable when the value is bad.
std::optional<CardSettings> ParseCard(const std::string& text, std::string& error);
std::optional<std::vector<ScriptedKey>> ParseKeys(const std::string& text, std::string& error);
std::optional<KeyStroke> ParseKeyName(const std::string& name);
std::optional<LocalDateTime> ParseTime(const std::string& text, std::string& error);
std::optional<GainSetting> ParseGain(const std::string& text, std::string& error);
std::optional<FilterMode> ParseFilter(const std::string& text, std::string& error);
std::optional<WebSetting> ParseWeb(const std::string& text, std::string& error);
std::optional<RigSetting> ParseRig(const std::string& text, std::string& error);
std::optional<SdrSetting> ParseSdr(const std::string& text, std::string& error);
// "3855,7880,13882.5": kHz with up to three decimals, exactly the Hz.
std::optional<std::vector<std::int64_t>> ParseKilohertzList(const std::string& name,
                                                            const std::string& text,
                                                            std::string& error);

// Reads every SKYRX_* variable; a getter stands in for getenv in tests.
using EnvironmentGetter = const char* (*)(const char* name);
std::optional<MachineSettings> ReadMachineSettings(std::string& error,
                                                   EnvironmentGetter get = nullptr);

}  // namespace host
