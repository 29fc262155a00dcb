#include "platform/host/Settings.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>

namespace host {

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A whole number in the given base, nothing else in the text.
std::optional<long> WholeNumber(const std::string& text, int base) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || !std::isxdigit(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  return value;
}

// Key times beyond this are refused: machine time counts nanoseconds, and a
// time that does not fit would wrap round and fire at once.
constexpr double kLongestKeyTime = 1e6;  // seconds, about eleven and a half days

std::optional<double> Seconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value) || value < 0 || value > kLongestKeyTime ||
      !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
    return std::nullopt;
  return value;
}

// A day the calendar does not have (30 February) is refused like month 13.
bool CalendarHas(int year, int month, int day) {
  return std::chrono::year_month_day{std::chrono::year{year},
                                     std::chrono::month{static_cast<unsigned>(month)},
                                     std::chrono::day{static_cast<unsigned>(day)}}
      .ok();
}

pc::Nanos ToNanos(double seconds) {
  return std::llround(seconds * 1e9);
}

}  // namespace

std::optional<CardSettings> ParseCard(const std::string& text, std::string& error) {
  CardSettings card;
  bool seen_a = false, seen_i = false, seen_d = false;
  std::istringstream words(text);
  std::string word;
  auto bad = [&](const std::string& why) {
    error = "SKYRX_CARD: " + why + " in \"" + text + "\" (expected for example A220 I5 D1)";
    return std::nullopt;
  };
  while (words >> word) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    const std::string rest = word.substr(1);
    if (letter == 'A' && !seen_a) {
      auto value = WholeNumber(rest, 16);
      if (!value || *value < 0 || *value > 0xFFF0) return bad("bad base port");
      card.BasePort = static_cast<std::uint16_t>(*value);
      seen_a = true;
    } else if (letter == 'I' && !seen_i) {
      auto value = WholeNumber(rest, 10);
      if (!value || *value < 0 || *value > 15) return bad("bad interrupt line");
      card.Irq = static_cast<std::uint8_t>(*value);
      seen_i = true;
    } else if (letter == 'D' && !seen_d) {
      auto value = WholeNumber(rest, 10);
      if (!value || *value < 0 || *value > 3) return bad("bad DMA channel");
      card.Dma = static_cast<std::uint8_t>(*value);
      seen_d = true;
    } else {
      return bad("unknown or repeated item \"" + word + "\"");
    }
  }
  return card;
}

std::optional<KeyStroke> ParseKeyName(const std::string& name) {
  if (name.size() == 1) {
    const auto c = static_cast<unsigned char>(name[0]);
    if (c < 32 || c > 126) return std::nullopt;
    return KeyStroke{false, c};
  }
  static const std::map<std::string, KeyStroke> kNames = {
      {"ESC", {false, 27}},   {"BACKSPACE", {false, 8}}, {"ENTER", {false, 13}},
      {"SPACE", {false, 32}}, {"HOME", {true, 71}},      {"UP", {true, 72}},
      {"PGUP", {true, 73}},   {"LEFT", {true, 75}},      {"RIGHT", {true, 77}},
      {"END", {true, 79}},    {"DOWN", {true, 80}},      {"PGDN", {true, 81}},
      {"INS", {true, 82}},    {"DEL", {true, 83}},       {"F11", {true, 133}},
      {"F12", {true, 134}},
  };
  const std::string upper = Upper(name);
  if (auto found = kNames.find(upper); found != kNames.end()) return found->second;
  if (upper.size() >= 2 && upper[0] == 'F') {
    auto number = WholeNumber(upper.substr(1), 10);
    if (number && *number >= 1 && *number <= 10)
      return KeyStroke{true, static_cast<std::uint8_t>(58 + *number)};
  }
  return std::nullopt;
}

std::optional<std::vector<ScriptedKey>> ParseKeys(const std::string& text, std::string& error) {
  std::vector<ScriptedKey> keys;
  std::istringstream items(text);
  std::string item;
  while (items >> item) {
    const auto colon = item.find(':');
    auto bad = [&](const std::string& why) {
      error =
          "SKYRX_KEYS: " + why + " in \"" + item + "\" (expected WHEN:KEY, e.g. 12.5:G or end:Esc)";
      return std::nullopt;
    };
    if (colon == std::string::npos) return bad("no colon");
    const std::string when = item.substr(0, colon);
    const std::string key = item.substr(colon + 1);
    ScriptedKey scripted;
    const std::string upper_when = Upper(when);
    if (upper_when == "END") {
      scripted.AtEnd = true;
    } else if (upper_when.rfind("END+", 0) == 0) {
      auto seconds = Seconds(when.substr(4));
      if (!seconds) return bad("bad time after the end");
      scripted.AtEnd = true;
      scripted.At = ToNanos(*seconds);
    } else {
      auto seconds = Seconds(when);
      if (!seconds) return bad("bad time");
      scripted.At = ToNanos(*seconds);
    }
    auto stroke = ParseKeyName(key);
    if (!stroke) return bad("unknown key");
    scripted.Key = *stroke;
    keys.push_back(scripted);
  }
  return keys;
}

std::optional<LocalDateTime> ParseTime(const std::string& text, std::string& error) {
  LocalDateTime t{};
  char sep1 = 0, sep2 = 0, tee = 0, colon1 = 0, colon2 = 0;
  std::istringstream in(text);
  in >> t.Year >> sep1 >> t.Month >> sep2 >> t.Day >> tee >> t.Hour >> colon1 >> t.Minute >>
      colon2 >> t.Second;
  const bool shaped = in && in.peek() == EOF && sep1 == '-' && sep2 == '-' && tee == 'T' &&
                      colon1 == ':' && colon2 == ':' && text.size() == 19;
  const bool ranged = t.Year >= 1980 && t.Year <= 2099 && t.Month >= 1 && t.Month <= 12 &&
                      t.Day >= 1 && t.Day <= 31 && CalendarHas(t.Year, t.Month, t.Day) &&
                      t.Hour >= 0 && t.Hour <= 23 && t.Minute >= 0 && t.Minute <= 59 &&
                      t.Second >= 0 && t.Second <= 59;
  if (!shaped || !ranged) {
    error = "SKYRX_TIME: \"" + text + "\" is not a date and time YYYY-MM-DDTHH:MM:SS (1980..2099)";
    return std::nullopt;
  }
  return t;
}

std::optional<GainSetting> ParseGain(const std::string& text, std::string& error) {
  if (text == "auto") return GainSetting{GainMode::kAuto, 0};
  if (text == "off") return GainSetting{GainMode::kOff, 0};
  // A whole or decimal number of dB with an optional sign, as a mixer shows it.
  char* end = nullptr;
  const double db = std::strtod(text.c_str(), &end);
  const bool number = !text.empty() && *end == '\0' && std::isfinite(db) &&
                      (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '+' ||
                       text[0] == '-' || text[0] == '.');
  if (!number || db < kLowestGainDb || db > kHighestGainDb) {
    error = "SKYRX_GAIN: \"" + text + "\" is neither auto, off nor a gain in dB from -40 to 60";
    return std::nullopt;
  }
  return GainSetting{GainMode::kFixed, db};
}

std::optional<FilterMode> ParseFilter(const std::string& text, std::string& error) {
  if (text == "auto") return FilterMode::kAuto;
  if (text == "on") return FilterMode::kOn;
  if (text == "off") return FilterMode::kOff;
  error = "SKYRX_FILTER: \"" + text + "\" is neither auto, on nor off";
  return std::nullopt;
}

std::optional<MachineSettings> ReadMachineSettings(std::string& error, EnvironmentGetter get) {
  if (!get) get = [](const char* name) -> const char* { return std::getenv(name); };
  MachineSettings settings;
  auto value = [&](const char* name) -> std::optional<std::string> {
    const char* text = get(name);
    if (!text) return std::nullopt;
    return std::string(text);
  };
  // A setting with a reader of its own: absent, the default stays; refused, false.
  auto parse_into = [&](const char* name, auto parse, auto& field) {
    auto text = value(name);
    if (!text) return true;
    auto parsed = parse(*text, error);
    if (!parsed) return false;
    field = *parsed;
    return true;
  };
  // A whole number from least to most; what it counts goes into the refusal.
  auto number_in = [&](const char* name, long least, long most, const char* what, auto& field) {
    auto text = value(name);
    if (!text) return true;
    auto number = WholeNumber(*text, 10);
    if (!number || *number < least || *number > most) {
      error = std::string(name) + ": \"" + *text + "\" is not " + what + " from " +
              std::to_string(least) + " to " + std::to_string(most);
      return false;
    }
    field = static_cast<std::remove_reference_t<decltype(field)>>(*number);
    return true;
  };

  if (auto audio = value("SKYRX_AUDIO")) {
    if (*audio == "default") {
      settings.Audio = AudioKind::kDefaultDevice;
    } else if (*audio == "list") {
      settings.Audio = AudioKind::kList;
    } else if (*audio == "stdin") {
      settings.Audio = AudioKind::kStdin;
    } else if (audio->rfind("stdin:", 0) == 0) {
      auto rate = WholeNumber(audio->substr(6), 10);
      if (!rate || *rate < 1000 || *rate > 384000) {
        error = "SKYRX_AUDIO: \"" + *audio +
                "\" is not stdin:RATE with a rate from 1000 to 384000 samples a second";
        return std::nullopt;
      }
      settings.Audio = AudioKind::kStdin;
      settings.StreamRate = static_cast<int>(*rate);
    } else if (audio->rfind("device:", 0) == 0) {
      settings.Audio = AudioKind::kDevice;
      settings.AudioName = audio->substr(7);
    } else if (audio->empty()) {
      error =
          "SKYRX_AUDIO: empty (expected default, device:NAME, list, stdin, stdin:RATE or the "
          "path of a recording)";
      return std::nullopt;
    } else {
      settings.Audio = AudioKind::kRecording;
      settings.AudioName = *audio;
    }
  }
  if (auto clock = value("SKYRX_CLOCK")) {
    if (*clock == "real") {
      settings.Clock = pc::ClockKind::kReal;
    } else if (*clock == "fast") {
      settings.Clock = pc::ClockKind::kFast;
    } else {
      error = "SKYRX_CLOCK: \"" + *clock + "\" is neither real nor fast";
      return std::nullopt;
    }
  }
  if (settings.Clock == pc::ClockKind::kFast && settings.Audio != AudioKind::kRecording &&
      settings.Audio != AudioKind::kStdin && settings.Audio != AudioKind::kList) {
    error =
        "SKYRX_CLOCK: fast needs a recording or a stream in SKYRX_AUDIO; a capture device runs "
        "real only";
    return std::nullopt;
  }
  if (!number_in("SKYRX_LATENCY", 0, 5000, "a number of milliseconds", settings.LatencyMs))
    return std::nullopt;
  if (auto display = value("SKYRX_DISPLAY")) {
    if (*display == "window") {
      settings.Window = true;
    } else if (*display == "none") {
      settings.Window = false;
    } else {
      error = "SKYRX_DISPLAY: \"" + *display + "\" is neither window nor none";
      return std::nullopt;
    }
  }
  if (!number_in("SKYRX_SCALE", 1, 16, "a whole number", settings.Scale)) return std::nullopt;
  if (!parse_into("SKYRX_CARD", ParseCard, settings.Card)) return std::nullopt;
  if (!parse_into("SKYRX_KEYS", ParseKeys, settings.Keys)) return std::nullopt;
  if (!value("SKYRX_KEYS") && !settings.Window) {
    // Nobody can type into a machine without a window: end when the recording does.
    settings.Keys = {ScriptedKey{true, 0, KeyStroke{false, 27}}};
  }
  if (!parse_into("SKYRX_TIME", ParseTime, settings.Time)) return std::nullopt;
  if (!number_in("SKYRX_MEMORY", 0, 655360, "a number of bytes", settings.Memory))
    return std::nullopt;
  settings.Memory = std::min(settings.Memory, static_cast<std::uint32_t>(kProgramHeapRequest));
  if (!parse_into("SKYRX_GAIN", ParseGain, settings.Gain)) return std::nullopt;
  if (!parse_into("SKYRX_FILTER", ParseFilter, settings.Filter)) return std::nullopt;
  if (auto unattended = value("SKYRX_OPERATOR")) {
    if (*unattended != "on" && *unattended != "off") {
      error = "SKYRX_OPERATOR: \"" + *unattended + "\" is neither on nor off";
      return std::nullopt;
    }
    settings.Operator = *unattended == "on";
  }
  return settings;
}

}  // namespace host
