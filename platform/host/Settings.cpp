/*
 * Turns environment variables into one MachineSettings record, or into a single line of error
 * text. SettingsTable pairs each variable with its help text and a reader; ReadMachineSettings
 * walks the table, hands each variable that is set to its reader, and then checks the combinations
 * no reader can judge alone. Readers are closures made by small factories such as Number and Word,
 * or functions that write their field directly. The convention throughout is that a failure fills
 * error and returns false or an empty optional, and the walk stops at the first one.
 */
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

// The cast to unsigned char is required: toupper is undefined for a negative char, which a byte
// above 127 can be. The length does not change, so offsets found in the result also hold in the
// original text.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A whole number in the given base, nothing else in the text.
std::optional<long> WholeNumber(const std::string& text, int base) {
  // strtol on an empty text would stop at the terminating zero and look like a clean parse of 0.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // strtol reports overflow only through errno and does not clear it on success, so a value left
  // by an earlier call has to be wiped first.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, base);
  // The first character must be a hex digit because strtol itself skips blanks and takes a sign,
  // so " 5", "+5" and "-5" are refused here. In base 10 a text such as "a5" passes that test but
  // leaves end at the "a", which refuses it. In base 16 a 0x prefix is accepted, as strtol does.
  if (errno != 0 || *end != '\0' || !std::isxdigit(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  return value;
}

// Key times beyond this are refused: machine time counts nanoseconds, and a
// time that does not fit would wrap round and fire at once.
constexpr double kLongestKeyTime = 1e6;  // seconds, about eleven and a half days

std::optional<double> Seconds(const std::string& text) {
  // As in WholeNumber, an empty text would otherwise read as zero.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Testing the first character keeps out the signs, blanks, "inf" and "nan" that strtod accepts.
  // Exponents pass, so "1e3" is 1000 seconds, while "1e7" is beyond the limit and refused.
  if (*end != '\0' || !std::isfinite(value) || value < 0 || value > kLongestKeyTime ||
      !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
    return std::nullopt;
  return value;
}

// A day the calendar does not have (30 February) is refused like month 13.
bool CalendarHas(int year, int month, int day) {
  // The unsigned casts rely on the caller having checked the ranges first. For example 2024-02-29
  // is ok and 2023-02-29 is not.
  return std::chrono::year_month_day{std::chrono::year{year},
                                     std::chrono::month{static_cast<unsigned>(month)},
                                     std::chrono::day{static_cast<unsigned>(day)}}
      .ok();
}

pc::Nanos ToNanos(double seconds) {
  // Rounds to the nearest nanosecond, since a decimal fraction is seldom exact in binary and
  // truncating could lose one. 12.5 becomes 12500000000.
  return std::llround(seconds * 1e9);
}

}  // namespace

// Items may come in any order and in either case, each at most once. An item left out keeps the
// value CardSettings starts with, so an empty text gives the default card and "i7" changes the
// interrupt line alone.
std::optional<CardSettings> ParseCard(const std::string& text, std::string& error) {
  CardSettings card;
  bool seen_a = false, seen_i = false, seen_d = false;
  std::istringstream words(text);
  std::string word;
  // Fills the message and returns nullopt, so a caller can refuse with a single return statement.
  auto bad = [&](const std::string& why) {
    error = "SKYRX_CARD: " + why + " in \"" + text + "\" (expected for example A220 I5 D1)";
    return std::nullopt;
  };
  while (words >> word) {
    // Extraction with >> does not yield an empty word, so word[0] exists. A letter on its own
    // leaves rest empty, which WholeNumber refuses.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    const std::string rest = word.substr(1);
    if (letter == 'A' && !seen_a) {
      auto value = WholeNumber(rest, 16);
      // The port is read as hex, so A220 gives 0x220. With a base of at most FFF0, offsets up to
      // 15 still fit in a 16-bit port number.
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
      // A repeated letter also ends up here, because its branch is closed once the seen flag is
      // set: in "A220 A240" the second item is refused and does not override the first.
      return bad("unknown or repeated item \"" + word + "\"");
    }
  }
  return card;
}

// The flag in a KeyStroke tells the two kinds of code apart: false goes with a character code,
// true with the scan code of a key that has no character, such as Home with 71.
std::optional<KeyStroke> ParseKeyName(const std::string& name) {
  // A single character stands for itself and keeps its case, so "g" and "G" are different keys and
  // "5" is the digit. This comes before the names, so a lone "F" is the letter and not an
  // unfinished function key.
  if (name.size() == 1) {
    const auto c = static_cast<unsigned char>(name[0]);
    if (c < 32 || c > 126) return std::nullopt;
    return KeyStroke{false, c};
  }
  // Names are stored in upper case to match the folded text. SPACE needs a name because ParseKeys
  // splits its items at blanks. F11 and F12 stand here because their codes do not follow on from
  // F10.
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
    // F1 to F10 have consecutive scan codes from 59 to 68, so F5 gives 58 + 5 = 63. F0 and F13
    // fall through to the refusal below.
    if (number && *number >= 1 && *number <= 10)
      return KeyStroke{true, static_cast<std::uint8_t>(58 + *number)};
  }
  return std::nullopt;
}

// Keys stay in the order written; they are not sorted by time. An empty text succeeds with an
// empty list, which differs from the variable being unset: ReadMachineSettings then adds no Esc of
// its own. One bad item refuses the whole list.
std::optional<std::vector<ScriptedKey>> ParseKeys(const std::string& text, std::string& error) {
  std::vector<ScriptedKey> keys;
  std::istringstream items(text);
  std::string item;
  while (items >> item) {
    // Splitting at the first colon lets the colon itself be a key: in "3::" the time is "3" and
    // the key is ":".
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
    // Both forms of end must be tested before the plain number, since Seconds would refuse them as
    // a bad time.
    if (upper_when == "END") {
      scripted.AtEnd = true;
    } else if (upper_when.rfind("END+", 0) == 0) {
      // Skips the four characters of "END+"; the offset found in the upper-case copy fits the
      // original text. "end+2.5" gives 2500000000 ns counted from the recording's end, and "end+"
      // with nothing behind it is refused as an empty time.
      auto seconds = Seconds(when.substr(4));
      if (!seconds) return bad("bad time after the end");
      scripted.AtEnd = true;
      scripted.At = ToNanos(*seconds);
    } else {
      auto seconds = Seconds(when);
      if (!seconds) return bad("bad time");
      // Without AtEnd the time counts from the machine's start, not from the key before it.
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
  // Starts at zero because the range test below reads every field even when extraction stopped
  // early; a text that fails at once leaves year 0, which is out of range.
  LocalDateTime t{};
  char sep1 = 0, sep2 = 0, tee = 0, colon1 = 0, colon2 = 0;
  std::istringstream in(text);
  in >> t.Year >> sep1 >> t.Month >> sep2 >> t.Day >> tee >> t.Hour >> colon1 >> t.Minute >>
      colon2 >> t.Second;
  // The stream state is tested before peek, since peek at the end of the text sets the fail bit
  // itself. The length of 19 enforces the two-digit fields that extraction alone would not:
  // "2024-3-5T1:2:3" has the right separators but only 14 characters.
  const bool shaped = in && in.peek() == EOF && sep1 == '-' && sep2 == '-' && tee == 'T' &&
                      colon1 == ':' && colon2 == ':' && text.size() == 19;
  // The && order matters: month and day are known to be in range before CalendarHas casts them to
  // unsigned. Second 60 is refused, so a leap second cannot be given.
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
  // The words are matched exactly and in lower case; "Auto" goes on to the number test and is
  // refused there.
  if (text == "auto") return GainSetting{GainMode::kAuto, 0};
  if (text == "off") return GainSetting{GainMode::kOff, 0};
  // A whole or decimal number of dB with an optional sign, as a mixer shows it.
  char* end = nullptr;
  const double db = std::strtod(text.c_str(), &end);
  // The test for an empty text is needed because strtod leaves end on the terminating zero then,
  // as after a good parse. The first character rules out leading blanks and a bare "inf" or "nan",
  // and isfinite catches "+inf". A lone "+" converts nothing, so end stays on it and the text is
  // refused.
  const bool number = !text.empty() && *end == '\0' && std::isfinite(db) &&
                      (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '+' ||
                       text[0] == '-' || text[0] == '.');
  // The limits themselves are allowed. The message spells them out as text, so it has to be
  // changed together with kLowestGainDb and kHighestGainDb.
  if (!number || db < kLowestGainDb || db > kHighestGainDb) {
    error = "SKYRX_GAIN: \"" + text + "\" is neither auto, off nor a gain in dB from -40 to 60";
    return std::nullopt;
  }
  return GainSetting{GainMode::kFixed, db};
}

// Exact lower-case words, like ParseGain; an empty text is an error and does not mean auto.
std::optional<FilterMode> ParseFilter(const std::string& text, std::string& error) {
  if (text == "auto") return FilterMode::kAuto;
  if (text == "on") return FilterMode::kOn;
  if (text == "off") return FilterMode::kOff;
  error = "SKYRX_FILTER: \"" + text + "\" is neither auto, on nor off";
  return std::nullopt;
}

namespace {

using Reader = SettingRow::Reader;

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// A whole number in digits, with a minus only where the range goes below zero;
// no plus sign and no blanks, as the manual page says.
Reader Number(auto MachineSettings::*field, long least, long most, const char* what) {
  // Captures by value, because the closure is kept in the static settings table long after this
  // call has returned. The same holds for the other reader factories below.
  return [=](const std::string& name, const std::string& text, MachineSettings& settings,
             std::string& error) {
    // The minus is taken off only when the range allows negative values. Otherwise it stays in
    // digits and fails the digit test, so "-1" for a range of 0 to 5000 is refused as not a
    // number, and so is "-0".
    const bool negative = least < 0 && !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    std::optional<long> number;
    // At most nine digits are taken, so the value is no more than 999999999 and stol can neither
    // overflow nor throw. Leading zeros count towards the nine.
    if (!digits.empty() && digits.size() <= 9 &&
        std::all_of(digits.begin(), digits.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      number = std::stol(digits) * (negative ? -1 : 1);
    // Text that is no number and a number out of range share one message, which names the range.
    // The field is written only after this test, so a refusal leaves it as it was.
    if (!number || *number < least || *number > most) {
      error = name + ": " + Quoted(text) + " is not " + what + " from " + std::to_string(least) +
              " to " + std::to_string(most);
      return false;
    }
    // Casts to whatever type the member has, which lets one factory serve fields of different
    // types. The range passed to Number must fit that type, as the cast does not check it.
    settings.*field = static_cast<std::remove_reference_t<decltype(settings.*field)>>(*number);
    return true;
  };
}

// One of a few words, each setting the field to its value.
template <typename Value>
Reader Word(Value MachineSettings::*field, std::vector<std::pair<const char*, Value>> words) {
  return [=](const std::string& name, const std::string& text, MachineSettings& settings,
             std::string& error) {
    // The comparison is exact, so "Fast" and "fast " do not match "fast".
    for (const auto& [word, value] : words) {
      if (text == word) {
        settings.*field = value;
        return true;
      }
    }
    std::string listed;
    // Joins the words for the message: the first without a separator, the last after "nor", those
    // between after a comma. Two words give "real nor fast", three would give "a, b nor c".
    for (std::size_t i = 0; i < words.size(); ++i)
      listed += std::string(i == 0 ? "" : i + 1 == words.size() ? " nor " : ", ") + words[i].first;
    error = name + ": " + Quoted(text) + " is neither " + listed;
    return false;
  };
}

// A setting with a parser of its own (which names the variable in its message).
template <typename Field, typename Parser>
Reader Parsed(Field MachineSettings::*field, Parser parse) {
  return [=](const std::string&, const std::string& text, MachineSettings& settings,
             std::string& error) {
    // The field is assigned only from a successful parse. The variable's name is ignored here
    // because the parsers wrapped this way write it into their messages themselves.
    auto parsed = parse(text, error);
    if (!parsed) return false;
    settings.*field = *parsed;
    return true;
  };
}

// A path or a program: anything but empty.
Reader Path(std::optional<std::string> MachineSettings::*field, const char* what) {
  return [=](const std::string& name, const std::string& text, MachineSettings& settings,
             std::string& error) {
    // Only emptiness is checked; whether the path exists or can be opened is not looked at here.
    if (text.empty()) {
      error = name + ": empty (expected " + what + ")";
      return false;
    }
    settings.*field = text;
    return true;
  };
}

// A folder, or off.
Reader FolderOrOff(std::optional<std::string> MachineSettings::*field) {
  return [=](const std::string& name, const std::string& text, MachineSettings& settings,
             std::string& error) {
    // The word wins over a folder of the same name; such a folder has to be given as "./off".
    if (text == "off") {
      settings.*field = std::nullopt;
      return true;
    }
    // Builds a Path reader and runs it at once, so the refusal of an empty text is worded in one
    // place.
    return Path(field, "a folder or off")(name, text, settings, error);
  };
}

// Tries the fixed words and prefixes first and takes what is left as the path of a recording. A
// recording whose file name is one of the words, such as "list", therefore needs a path like
// "./list".
bool ReadAudio(const std::string&, const std::string& audio, MachineSettings& settings,
               std::string& error) {
  if (audio == "default") {
    settings.Audio = AudioKind::kDefaultDevice;
  } else if (audio == "list") {
    settings.Audio = AudioKind::kList;
  } else if (audio == "stdin") {
    settings.Audio = AudioKind::kStdin;
  } else if (audio.rfind("stdin:", 0) == 0) {
    // Six is the length of "stdin:", so "stdin:48000" yields 48000. With nothing behind the colon
    // WholeNumber gets an empty text and the setting is refused.
    auto rate = WholeNumber(audio.substr(6), 10);
    if (!rate || *rate < 1000 || *rate > 384000) {
      error = "SKYRX_AUDIO: " + Quoted(audio) +
              " is not stdin:RATE with a rate from 1000 to 384000 samples a second";
      return false;
    }
    settings.Audio = AudioKind::kStdin;
    // Set only for the form with a rate; plain "stdin" has the same Kind and leaves StreamRate at
    // its starting value, which is what tells the two apart in the settings.
    settings.StreamRate = static_cast<int>(*rate);
  } else if (audio.rfind("device:", 0) == 0) {
    settings.Audio = AudioKind::kDevice;
    // The name is kept exactly as given after the seven characters of "device:"; no device is
    // looked up at this point.
    settings.AudioName = audio.substr(7);
  } else if (audio.empty()) {
    error =
        "SKYRX_AUDIO: empty (expected default, device:NAME, list, stdin, stdin:RATE or the path "
        "of a recording)";
    return false;
  } else {
    // Any other text lands here, so a misspelt word such as "defualt" is accepted as a file name
    // and not reported by this reader.
    settings.Audio = AudioKind::kRecording;
    settings.AudioName = audio;
  }
  return true;
}

bool ReadToken(const std::string& name, const std::string& text, MachineSettings& settings,
               std::string& error) {
  // The message never shows the token: it is a secret.
  const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
    // Accepts the codes 33 to 126, which leaves out the blank, control characters, DEL and every
    // byte of a non-ASCII character. The cast keeps bytes above 127 from comparing as negative
    // numbers.
    return static_cast<unsigned char>(c) > 32 && static_cast<unsigned char>(c) < 127;
  });
  // The length test also refuses an empty token, for which all_of is true.
  if (text.size() < 8 || !printable) {
    error = name + ": the token must be 8 or more printable characters without blanks";
    return false;
  }
  settings.WebToken = text;
  return true;
}

bool ReadSdrCentre(const std::string& name, const std::string& text, MachineSettings& settings,
                   std::string& error) {
  // Uses the list parser for its exact conversion to Hz and its message, then insists on one
  // entry: "7870" gives 7870000, while "7870,7880" parses well and is refused below.
  auto list = ParseKilohertzList(name, text, error);
  if (!list) return false;
  if (list->size() != 1) {
    error = name + ": \"" + text + "\" is not one frequency in kHz (for example 7870)";
    return false;
  }
  settings.SdrCentreHz = list->front();
  return true;
}

bool ReadSdrTune(const std::string& name, const std::string& text, MachineSettings& settings,
                 std::string& error) {
  auto list = ParseKilohertzList(name, text, error);
  if (!list) return false;
  // The list has at least one entry here, because ParseKilohertzList refuses an empty text.
  // ReadMachineSettings can therefore take an empty SdrTuneHz to mean that the variable was not
  // set.
  settings.SdrTuneHz = std::move(*list);
  return true;
}

bool ReadSdrGain(const std::string& name, const std::string& text, MachineSettings& settings,
                 std::string& error) {
  char* end = nullptr;
  const double db = std::strtod(text.c_str(), &end);
  // isfinite is needed for "nan", which both range comparisons would let through because any
  // comparison with it is false.
  if (text.empty() || *end != '\0' || !std::isfinite(db) || db < -20 || db > 100) {
    error = name + ": \"" + text + "\" is not a gain in dB from -20 to 100";
    return false;
  }
  settings.SdrGainDb = db;
  return true;
}

}  // namespace

// For "off" the result is a WebSetting as constructed. A port alone, such as "8080", keeps the
// address WebSetting starts with.
std::optional<WebSetting> ParseWeb(const std::string& text, std::string& error) {
  WebSetting web;
  if (text == "off") return web;
  std::string port = text;
  // Searches from the right because an IPv6 address has colons of its own: "[::1]:8080" splits
  // into "[::1]" and "8080", and the address is then stored as "::1".
  const auto colon = text.rfind(':');
  if (colon != std::string::npos) {
    web.Address = text.substr(0, colon);
    port = text.substr(colon + 1);
    // An IPv6 address is written in brackets, as in a URL.
    if (web.Address.size() >= 2 && web.Address.front() == '[' && web.Address.back() == ']')
      web.Address = web.Address.substr(1, web.Address.size() - 2);
  }
  const auto number = WholeNumber(port, 10);
  // Runs after a matching pair of brackets has been removed, so a bracket still present means an
  // unbalanced one, as in "[::1:8080". A text like ":8080" leaves the address empty and is
  // refused, not read as every address.
  const bool address_ok =
      !web.Address.empty() && web.Address.find_first_of(" \t[]") == std::string::npos;
  if (!number || *number < 1 || *number > 65535 || !address_ok) {
    error = "SKYRX_WEB: " + Quoted(text) +
            " is neither off nor [ADDRESS:]PORT with a port from 1 to 65535";
    return std::nullopt;
  }
  web.Port = static_cast<int>(*number);
  return web;
}

// Splits the text at commas and lets the first part decide how the others are read. Parts left out
// keep the values RigSetting starts with.
std::optional<RigSetting> ParseRig(const std::string& text, std::string& error) {
  RigSetting rig;
  if (text == "off") return rig;
  std::vector<std::string> parts;
  std::stringstream items(text);
  for (std::string part; std::getline(items, part, ',');) parts.push_back(part);
  // getline reports no empty part after a final comma, so it is added by hand. Without it
  // "rigctld," would pass as plain "rigctld"; with it the empty address is refused.
  if (!text.empty() && text.back() == ',') parts.push_back("");
  auto bad = [&](const std::string& why) {
    error = "SKYRX_RIG: " + why + " in " + Quoted(text) +
            " (expected off, MODEL[,DEVICE[,BAUD]] or rigctld[,HOST:PORT])";
    return std::nullopt;
  };
  // An empty text gives no parts at all, and a text that starts with a comma gives an empty first
  // one; parts[0] may be read only after the first test.
  if (parts.empty() || parts[0].empty()) return bad("no model");
  // This exact word selects the network form before anything is taken as a model.
  if (parts[0] == "rigctld") {
    rig.Kind = RigKind::kRigctld;
    if (parts.size() > 2) return bad("more than an address");
    if (parts.size() == 2) {
      // The last colon separates the port, and a colon in first place means the host is missing.
      // "localhost:4532" gives host "localhost" and port 4532. Brackets are not removed here,
      // unlike in ParseWeb.
      const auto colon = parts[1].rfind(':');
      if (colon == std::string::npos || colon == 0) return bad("no HOST:PORT");
      const auto port = WholeNumber(parts[1].substr(colon + 1), 10);
      if (!port || *port < 1 || *port > 65535) return bad("a bad port");
      rig.Host = parts[1].substr(0, colon);
      rig.Port = static_cast<int>(*port);
    }
    return rig;
  }
  rig.Kind = RigKind::kModel;
  if (parts.size() > 3) return bad("more than a model, a device and a baud rate");
  // Kept as text, since it may be a number or a name; whether hamlib has such a model is not
  // checked here.
  rig.Model = parts[0];
  if (parts.size() >= 2) {
    // An empty device is an error and not a way to skip it, so a baud rate can be given only
    // together with a device.
    if (parts[1].empty()) return bad("an empty device");
    rig.Device = parts[1];
  }
  if (parts.size() == 3) {
    const auto baud = WholeNumber(parts[2], 10);
    if (!baud || *baud < 50 || *baud > 4000000) return bad("a bad baud rate");
    rig.Baud = static_cast<int>(*baud);
  }
  return rig;
}

std::optional<SdrSetting> ParseSdr(const std::string& text, std::string& error) {
  SdrSetting sdr;
  if (text == "off") return sdr;
  // A prefix match at position 0, with the colon after the format included, so "stdin:cf32"
  // without a rate matches neither and is refused further down.
  const bool cf32 = text.rfind("stdin:cf32:", 0) == 0, cu8 = text.rfind("stdin:cu8:", 0) == 0;
  if (cf32 || cu8) {
    // The offsets are the lengths of the two prefixes, 11 for "stdin:cf32:" and 10 for
    // "stdin:cu8:". They must change if the prefixes do; "stdin:cu8:2400000" leaves "2400000".
    const auto rate = WholeNumber(text.substr(cf32 ? 11 : 10), 10);
    if (!rate || *rate < 12000 || *rate > 64000000) {
      error = "SKYRX_SDR: \"" + text +
              "\" is not stdin:cf32:RATE or stdin:cu8:RATE with a rate from 12000 to 64000000 "
              "frames a second";
      return std::nullopt;
    }
    sdr.Kind = cf32 ? SdrKind::kStdinCf32 : SdrKind::kStdinCu8;
    sdr.StreamRate = static_cast<int>(*rate);
    return sdr;
  }
  // Anything else beginning with "stdin" is refused here, so a mistyped stream format such as
  // "stdin:cs16:48000" does not pass as arguments for a device.
  if (text.empty() || text.rfind("stdin", 0) == 0) {
    error = "SKYRX_SDR: \"" + text +
            "\" is not SoapySDR's device arguments (for example driver=rtlsdr), stdin:cf32:RATE, "
            "stdin:cu8:RATE nor off";
    return std::nullopt;
  }
  sdr.Kind = SdrKind::kDevice;
  // The text goes on unparsed, commas and equals signs included; a mistake in it cannot be noticed
  // here.
  sdr.Args = text;
  return sdr;
}

namespace {
// kHz in digits, with a point and up to three decimals: exactly the Hz.
std::optional<std::int64_t> KilohertzToHz(const std::string& text) {
  // Requires at least one character, because all_of alone is true for an empty text.
  const auto digits = [](const std::string& part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c));
    });
  };
  const auto point = text.find('.');
  // Without a point, find gives npos and substr takes the whole text.
  const std::string whole = text.substr(0, point);
  const std::string decimals = point == std::string::npos ? "" : text.substr(point + 1);
  // Eight digits at most keep stoll from throwing and the product below 10^11, well within 64
  // bits. The tighter limit on the frequency is applied by ParseKilohertzList.
  if (!digits(whole) || whole.size() > 8) return std::nullopt;
  // A point must be followed by one to three digits, so "3855." and "3855.1234" are both refused
  // and no digit is dropped in silence.
  if (point != std::string::npos && (decimals.size() > 3 || !digits(decimals)))
    return std::nullopt;
  std::int64_t hz = std::stoll(whole) * 1000;
  std::int64_t scale = 100;
  // Works in integers so that no rounding enters. "13882.5" gives 13882000 + 5 * 100 = 13882500,
  // and "7880.25" gives 7880000 + 200 + 50 = 7880250.
  for (char c : decimals) hz += (c - '0') * scale, scale /= 10;
  return hz;
}
}  // namespace

std::optional<std::vector<std::int64_t>> ParseKilohertzList(const std::string& name,
                                                            const std::string& text,
                                                            std::string& error) {
  std::vector<std::int64_t> list;
  // The loop runs while from is at most the size, not below it, so that an empty last item is
  // still seen. For "3855," the second turn starts at 5, the end of the text, finds nothing and
  // refuses it. An empty text gets one turn and is refused the same way, so a returned list has at
  // least one entry.
  for (std::size_t from = 0; from <= text.size();) {
    std::size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    const auto hz = KilohertzToHz(text.substr(from, comma - from));
    // The limit is in Hz: 10000000000 is the 10000000 kHz of the message. Blanks after a comma are
    // refused too, since an item may hold only digits and a point.
    if (!hz || *hz > 10000000000LL) {
      error = name + ": \"" + text +
              "\" is not kHz up to 10000000 with at most three decimals, several with commas "
              "(for example 3855,7880,13882.5)";
      return std::nullopt;
    }
    // Order and duplicates are kept as written, and the order carries meaning: the settings text
    // has the screen follow the first frequency listed.
    list.push_back(*hz);
    from = comma + 1;
  }
  return list;
}


const std::vector<SettingRow>& SettingsTable() {
  using Range = std::pair<long, long>;
  using Switch = std::vector<std::pair<const char*, bool>>;
  // Built once, on the first call. The default in the third column is only text; the value really
  // used when a variable is unset is the one MachineSettings starts with, so the two must be kept
  // in step. The same goes for a row's Range and the limits given to Number, of which the reader
  // enforces only the latter. Row order is also reading order and decides which of several bad
  // values is reported.
  static const std::vector<SettingRow> kTable = {
      {"SKYRX_AUDIO",
       "SOURCE",
       "default",
       "where the sound comes from",
       {{"default", "the system's default capture device"},
        {"device:NAME", "a capture device, named as list prints it"},
        {"list",
         "print the capture devices, one a line (monitors of outputs marked, with the name "
         "that opens them), and exit; with none to list, say so and exit with status 1"},
        {"stdin",
         "a stream on standard input that libsndfile reads (WAV, AU, ...), for example "
         "from an SDR program"},
        {"stdin:RATE", "raw signed 16-bit little-endian mono samples at RATE Hz on standard input"},
        {"FILE", "a recording in any format libsndfile reads"}},
       "A capture device may also be named, from a PulseAudio server, by the server's own name "
       "for a source, a monitor's included (pactl list short sources). Where a PulseAudio server "
       "answers (PipeWire's too) skyrx reads it directly; otherwise, or when SDL_AUDIODRIVER "
       "chooses one of SDL's drivers, it captures through SDL. The source is opened when the "
       "receiver first listens.",
       std::nullopt,
       ReadAudio},
      {"SKYRX_CLOCK",
       "real|fast",
       "real",
       "fast decodes a recording (or a stream read to its end) as fast as it can, the same way "
       "every run",
       {},
       "",
       std::nullopt,
       Word(&MachineSettings::Clock,
            std::vector<std::pair<const char*, pc::ClockKind>>{{"real", pc::ClockKind::kReal},
                                                               {"fast", pc::ClockKind::kFast}})},
      {"SKYRX_LATENCY",
       "MS",
       "what the device reports, plus 300",
       "how far machine time stays behind a live input, in milliseconds",
       {},
       "",
       Range{0, 5000},
       Number(&MachineSettings::LatencyMs, 0, 5000, "a number of milliseconds")},
      {"SKYRX_DISPLAY",
       "window|none",
       "window",
       "show the screen in a window, or nowhere (grabs work the same)",
       {},
       "",
       std::nullopt,
       Word(&MachineSettings::Window, Switch{{"window", true}, {"none", false}})},
      {"SKYRX_SCALE",
       "1..16",
       "fits the desktop",
       "whole-number scale of the window",
       {},
       "",
       Range{1, 16},
       Number(&MachineSettings::Scale, 1, 16, "a whole number")},
      {"SKYRX_CARD",
       "\"A220 I5 D1\"",
       "A220 I5 D1",
       "the sound card's base port (hex), interrupt line and DMA channel",
       {},
       "A card at another base port than the configuration's does not answer, as on the PC.",
       std::nullopt,
       Parsed(&MachineSettings::Card, ParseCard)},
      {"SKYRX_KEYS",
       "\"WHEN:KEY ...\"",
       "none; with no window end:Esc",
       "keys to type, in the order given",
       {{"WHEN",
         "seconds of machine time since start (12.5), end, or end+SECONDS after the "
         "recording has run out"},
        {"KEY",
         "one character, or Esc, Backspace, Enter, Space, Home, End, Up, Down, Left, "
         "Right, PgUp, PgDn, Ins, Del, F1..F12"}},
       "Keys typed at one moment land in the keyboard buffer together.",
       std::nullopt,
       Parsed(&MachineSettings::Keys, ParseKeys)},
      {"SKYRX_TIME",
       "YYYY-MM-DDTHH:MM:SS",
       "the host's local time",
       "the local date and time the machine's clock starts at",
       {},
       "",
       std::nullopt,
       Parsed(&MachineSettings::Time, ParseTime)},
      {"SKYRX_MEMORY",
       "BYTES",
       "what skyrx asks for, 200000",
       "conventional memory free for the program's heap",
       {},
       "",
       Range{0, 655360},
       Number(&MachineSettings::Memory, 0, 655360, "a number of bytes")},
      {"SKYRX_GAIN",
       "auto|off|DB",
       "auto",
       "the card's input gain: automatic and slow, none, or fixed in dB from -40 to 60 "
       "(+3 and -6.5 as well as 3)",
       {},
       "A fixed gain may clip.",
       std::nullopt,
       Parsed(&MachineSettings::Gain, ParseGain)},
      {"SKYRX_FILTER",
       "auto|on|off",
       "auto",
       "the card's fax-band filter; auto engages it only while noise shows outside the band",
       {},
       "The filter is made for the bounds of the receiver's configuration.",
       std::nullopt,
       Parsed(&MachineSettings::Filter, ParseFilter)},
      {"SKYRX_OPERATOR",
       "on|off",
       "off",
       "unattended reception: the start tone clears, the phasing aligns the picture, the stop "
       "tone grabs",
       {},
       "The start tone clears the screen, the phasing lines bring the line start to the left "
       "edge and put the chart on the top row, the stop tone grabs, once; a start tone that comes "
       "before a chart's stop tone grabs that chart before it clears the screen. The tones may "
       "alternate "
       "between black and white (the stations) or be plain tones (fldigi), at 300 or 675 Hz to "
       "start and 450 Hz to stop, each at least 3 s; the sender's line start may lie on the "
       "phasing pulse's leading edge, its centre or its trailing edge; phasing may last as few as "
       "8 lines. When the chart begins before the line start is there, the operator says so and "
       "where it stands. Each act is one line on standard error with the time of day, and shows "
       "in the window's title. A chart without tones is never cleared or grabbed, unless the "
       "timetable says so. A timetable (SKYRX_TIMETABLE) switches the operator on, and cannot go "
       "with off.",
       std::nullopt,
       Word(&MachineSettings::Operator, Switch{{"on", true}, {"off", false}})},
      {"SKYRX_ARCHIVE",
       "DIR|off",
       "off",
       "file every grab also as a PNG picture with a JSON record in DIR",
       {},
       "Each chart is filed as NAME.png (the grab as the screen showed it), NAME-chart.png (the "
       "whole chart, however long), NAME-full.png (the whole chart at the broadcast's own "
       "resolution: 1809 pixels a line at index 576, 904 at 288, every line, 8-bit grey), NAME.raw "
       "(the grab's bytes) and NAME.json, NAME being the UTC time the chart began.",
       std::nullopt,
       FolderOrOff(&MachineSettings::Archive)},
      {"SKYRX_FULL_AFC",
       "on|off",
       "on",
       "the full chart's frequency control: follows a sender or a dial up to 100 Hz off",
       {},
       "The offset is judged only on lines that show both black and white, so a steady tone "
       "or a blank stretch does not move it. Off, the fax band is taken as the configuration "
       "gives it.",
       std::nullopt,
       Word(&MachineSettings::FullAfc, Switch{{"on", true}, {"off", false}})},
      {"SKYRX_KEEP_DAYS",
       "N",
       "keep every chart",
       "delete the archive's own files older than N days",
       {},
       "",
       Range{1, 36500},
       Number(&MachineSettings::KeepDays, 1, 36500, "a number of days")},
      {"SKYRX_ON_CHART",
       "PROGRAM",
       "none",
       "run PROGRAM with the paths of each filed chart's PNG and record",
       {},
       "The PNG is the whole chart: NAME-full.png where there is one, else NAME.png. The program "
       "is started directly, not through a shell, and not waited for.",
       std::nullopt,
       Path(&MachineSettings::OnChart, "a program")},
      {"SKYRX_WEB",
       "[ADDR:]PORT|off",
       "off",
       "serve the screen, the keys and the archive to a browser at ADDR:PORT (127.0.0.1 without "
       "ADDR)",
       {},
       "Beyond the loopback address, typing keys needs SKYRX_WEB_TOKEN.",
       std::nullopt,
       Parsed(&MachineSettings::Web, ParseWeb)},
      {"SKYRX_WEB_TOKEN",
       "TOKEN",
       "none: view only beyond the loopback",
       "the secret a browser must give to type keys on the web view, on every address, the "
       "loopback included",
       {},
       "At least 8 printable characters without blanks. It is never printed.",
       std::nullopt,
       ReadToken},
      {"SKYRX_TIMETABLE",
       "FILE",
       "none",
       "the stations' timetable to follow: tune, receive, file",
       {},
       "One chart a line, the same every day: the start as UTC HH:MM, the minutes, the kHz the "
       "station lists (several with commas, 3855,7880, where it sends the chart on all at once: "
       "an SDR hears those in its span, a rig the first), the station, the title, and notones "
       "where the station sends no tones. "
       "The TIMETABLE section says what is done with it.",
       std::nullopt,
       Path(&MachineSettings::Timetable, "a file")},
      {"SKYRX_TUNE_LEAD",
       "SECONDS",
       "60",
       "tune the rig this long before a chart's start",
       {},
       "Time for the radio to settle and for the operator to hear the start tone from its "
       "beginning.",
       Range{0, 3600},
       Number(&MachineSettings::TuneLeadSeconds, 0, 3600, "a number of seconds")},
      {"SKYRX_OVERRUN",
       "SECONDS",
       "120",
       "grab a chart whose stop tone has not come this long after its slot's end",
       {},
       "The record then says timetable ended it. A chart that was not heard at all is grabbed "
       "the same way, or at its end when the next chart wants the rig.",
       Range{0, 3600},
       Number(&MachineSettings::OverrunSeconds, 0, 3600, "a number of seconds")},
      {"SKYRX_RIG",
       "off|MODEL[,DEVICE[,BAUD]]|rigctld[,HOST:PORT]",
       "off",
       "the radio the timetable tunes, through hamlib",
       {{"MODEL", "hamlib's model number or name (rigctl -l), on DEVICE at BAUD"},
        {"rigctld",
         "hamlib's network rig, or a program that speaks its protocol, at HOST:PORT "
         "(127.0.0.1:4532)"}},
       "Tuning sets upper sideband, the dial at the listed frequency and SKYRX_RIG_OFFSET, and a "
       "passband of 2400 Hz, and reads them back: a rig that has something else is one line on "
       "standard error. A rig that cannot be opened, or stops answering, is one line, and is "
       "tried again for the next chart; reception goes on with the radio as it is. A model "
       "hamlib does not have is refused at start.",
       std::nullopt,
       Parsed(&MachineSettings::Rig, ParseRig)},
      {"SKYRX_RIG_OFFSET",
       "HZ",
       "-1900",
       "the dial against the listed frequency, in upper sideband",
       {},
       "",
       Range{-20000, 20000},
       Number(&MachineSettings::RigOffsetHz, -20000, 20000, "a number of Hz")},
      {"SKYRX_RIG_DEBUG",
       "on|off",
       "off",
       "let hamlib print its own debug output",
       {},
       "",
       std::nullopt,
       Word(&MachineSettings::RigDebug, Switch{{"on", true}, {"off", false}})},
      {"SKYRX_SDR",
       "ARGS|stdin:cf32:RATE|stdin:cu8:RATE|off",
       "off",
       "an SDR as the radio and the card's input: I/Q through SoapySDR, or raw on standard input",
       {{"ARGS",
         "SoapySDR's device arguments, for example driver=rtlsdr, driver=remote,remote=HOST:PORT "
         "or driver=audio,chan=stereo_iq (SoapySDRUtil lists the devices with its find option)"},
        {"stdin:cf32:RATE", "32-bit float I/Q pairs on standard input at RATE frames a second"},
        {"stdin:cu8:RATE", "unsigned 8-bit I/Q pairs (rtl_sdr's) on standard input"}},
       "Each frequency to hear within the SDR's span becomes a channel, demodulated as upper "
       "sideband with the tones' centre 1.9 kHz above the dial; the screen follows the first "
       "listed, and the archive files each chart once, made from every copy heard. The SDR is "
       "the rig: the timetable tunes it, and SKYRX_RIG stays off; SKYRX_AUDIO is not used. A "
       "device that goes away is tried again, its gap heard as silence.",
       std::nullopt,
       Parsed(&MachineSettings::Sdr, ParseSdr)},
      {"SKYRX_SDR_RATE",
       "FRAMES",
       "the device's own",
       "the SDR device's sample rate, in frames a second",
       {},
       "A rate the device refuses is one line on standard error, and it runs at its own.",
       Range{12000, 64000000},
       Number(&MachineSettings::SdrRate, 12000, 64000000, "a number of frames a second")},
      {"SKYRX_SDR_GAIN",
       "DB",
       "the device's automatic gain",
       "the SDR device's gain in dB",
       {},
       "",
       std::nullopt,
       ReadSdrGain},
      {"SKYRX_SDR_CENTRE",
       "KHZ",
       "none: a tunable device is tuned by skyrx",
       "the frequency at the I/Q stream's 0 Hz, for a raw stream or a device that cannot be tuned",
       {},
       "Given for a tunable device, the device is left where it is.",
       std::nullopt,
       ReadSdrCentre},
      {"SKYRX_SDR_TUNE",
       "KHZ[,KHZ...]",
       "none",
       "without a timetable, the frequencies the SDR hears, as a station lists them",
       {},
       "The tones' centre, 1.9 kHz above an upper-sideband dial; several send the same chart.",
       std::nullopt,
       ReadSdrTune},
  };
  return kTable;
}

std::optional<MachineSettings> ReadMachineSettings(std::string& error, EnvironmentGetter get) {
  // An empty getter means the process environment. Passing another one lets a caller supply values
  // without changing that environment.
  if (!get) get = [](const char* name) -> const char* { return std::getenv(name); };
  MachineSettings settings;
  for (const SettingRow& row : SettingsTable()) {
    const char* text = get(row.Name);
    // A variable that is set but empty is not null and still goes to its reader; most readers
    // refuse it, while SKYRX_KEYS and SKYRX_CARD accept it. An unset one leaves its field
    // untouched.
    if (text && !row.Read(row.Name, text, settings, error)) return std::nullopt;
  }
  // These checks come after the whole table has been read, so they do not depend on the order of
  // its rows.
  if (settings.Sdr.Kind != SdrKind::kOff) {
    // Asks whether the variable is set and not what it holds, because settings.Audio cannot show
    // whether the default was asked for. Even SKYRX_AUDIO=default is refused beside an SDR.
    // SKYRX_RIG=off, by contrast, passes the next check, which looks at the value.
    if (get("SKYRX_AUDIO")) {
      error = "SKYRX_AUDIO: cannot go with SKYRX_SDR, which is the card's input";
      return std::nullopt;
    }
    if (settings.Rig.Kind != RigKind::kOff) {
      error = "SKYRX_RIG: cannot go with SKYRX_SDR, which is the rig the timetable tunes";
      return std::nullopt;
    }
    // A raw stream carries samples but no frequency, so the channels could not be placed in it
    // without the centre. For a device the centre stays optional.
    if (settings.Sdr.Kind != SdrKind::kDevice && !settings.SdrCentreHz) {
      error = "SKYRX_SDR_CENTRE: a raw I/Q stream needs the frequency at its 0 Hz";
      return std::nullopt;
    }
    // Either source of frequencies will do, and both may be given.
    if (!settings.Timetable && settings.SdrTuneHz.empty()) {
      error = "SKYRX_SDR_TUNE: the SDR needs the frequencies to hear, or a timetable";
      return std::nullopt;
    }
    if (settings.Clock == pc::ClockKind::kFast && settings.Sdr.Kind == SdrKind::kDevice) {
      error = "SKYRX_CLOCK: fast needs a raw I/Q stream in SKYRX_SDR; a device runs real only";
      return std::nullopt;
    }
  }
  // Applies only without an SDR, whose own clock rule is above. The list kind is let through
  // because it prints the devices and exits, so the clock does not matter to it.
  if (settings.Clock == pc::ClockKind::kFast && settings.Sdr.Kind == SdrKind::kOff &&
      settings.Audio != AudioKind::kRecording &&
      settings.Audio != AudioKind::kStdin && settings.Audio != AudioKind::kList) {
    error =
        "SKYRX_CLOCK: fast needs a recording or a stream in SKYRX_AUDIO; a capture device runs "
        "real only";
    return std::nullopt;
  }
  if (settings.Timetable) {
    // The timetable hears a chart begin and end through the operator.
    if (get("SKYRX_OPERATOR") && !settings.Operator) {
      error = "SKYRX_OPERATOR: off cannot go with SKYRX_TIMETABLE, which needs the operator";
      return std::nullopt;
    }
    settings.Operator = true;
  }
  // Tests the variable and not whether Keys is empty, so SKYRX_KEYS set to an empty text really
  // types nothing, even without a window.
  if (!get("SKYRX_KEYS") && !settings.Window) {
    // Nobody can type into a machine without a window: end when the recording does.
    settings.Keys = {ScriptedKey{true, 0, KeyStroke{false, 27}}};
  }
  // Caps the figure without a message: a value above kProgramHeapRequest, though within the 655360
  // its reader allows, is lowered to it, and a smaller one stays as given.
  settings.Memory = std::min(settings.Memory, static_cast<std::uint32_t>(kProgramHeapRequest));
  return settings;
}

}  // namespace host
