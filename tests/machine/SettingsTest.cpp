// The machine's settings from the environment, and the typist that uses them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/host/KeyScript.h"
#include "platform/host/Settings.h"

namespace {

std::map<std::string, std::string> Environment;

// Keeps unset apart from set-but-empty: a missing name gives nullptr, while a name mapped to ""
// gives a pointer to an empty string, which several cases below expect to be refused. The pointer
// leads into the map's own string, so it holds only until that entry is changed or erased.
const char* Lookup(const char* name) {
  auto found = Environment.find(name);
  return found == Environment.end() ? nullptr : found->second.c_str();
}

// One setting and a value for it that must be refused although the rest of the environment is
// good.
struct BadCase {
  const char* Variable;
  const char* Value;
};

TEST(SettingsTest, RefusesEveryBadValueNamingTheVariable) {
  const BadCase cases[] = {
      {"SKYRX_CLOCK", "slow"},
      {"SKYRX_DISPLAY", "tv"},
      {"SKYRX_SCALE", "0"},
      {"SKYRX_SCALE", "2x"},
      {"SKYRX_CARD", "A220 I5 D9"},
      {"SKYRX_CARD", "B220"},
      {"SKYRX_KEYS", "5"},
      {"SKYRX_KEYS", "x:G"},
      {"SKYRX_KEYS", "1:Tab"},
      {"SKYRX_KEYS", "end+:G"},
      {"SKYRX_TIME", "2026-13-01T00:00:00"},
      {"SKYRX_TIME", "yesterday"},
      {"SKYRX_MEMORY", "-5"},
      {"SKYRX_AUDIO", ""},
      {"SKYRX_AUDIO", "stdin:fast"},
      {"SKYRX_AUDIO", "stdin:500"},
      {"SKYRX_LATENCY", "5001"},
      {"SKYRX_LATENCY", "-1"},
      {"SKYRX_LATENCY", "0.3"},
      {"SKYRX_GAIN", "loud"},
      {"SKYRX_GAIN", "61"},
      {"SKYRX_GAIN", "12dB"},
      {"SKYRX_GAIN", "nan"},
      {"SKYRX_GAIN", ""},
      {"SKYRX_FILTER", "yes"},
      {"SKYRX_FILTER", "AUTO"},
      {"SKYRX_OPERATOR", "yes"},
      {"SKYRX_OPERATOR", "ON"},
      {"SKYRX_ARCHIVE", ""},
      {"SKYRX_WEB", "on"},
      {"SKYRX_WEB", "0"},
      {"SKYRX_WEB", "65536"},
      {"SKYRX_WEB", "localhost:"},
      {"SKYRX_WEB", ":8073"},
      {"SKYRX_WEB_TOKEN", "short"},
      {"SKYRX_WEB_TOKEN", "has a blank"},
      {"SKYRX_TIMETABLE", ""},
      {"SKYRX_RIG", ""},
      {"SKYRX_RIG", "2,"},
      {"SKYRX_RIG", "1,/dev/ttyUSB0,fast"},
      {"SKYRX_RIG", "1,/dev/ttyUSB0,9600,8N1"},
      {"SKYRX_RIG", "rigctld,localhost"},
      {"SKYRX_RIG", "rigctld,localhost:0"},
      {"SKYRX_RIG", "rigctld,localhost:4532,x"},
      {"SKYRX_RIG_OFFSET", "1.9k"},
      {"SKYRX_RIG_DEBUG", "yes"},
  };
  for (const BadCase& c : cases) {
    // A recording is a good source, so the variable under test is the sole thing wrong. The cases
    // for SKYRX_AUDIO itself overwrite this entry on the next line: "stdin:500" replaces
    // "tape.wav".
    Environment = {{"SKYRX_AUDIO", "tape.wav"}};
    Environment[c.Variable] = c.Value;
    std::string error;
    EXPECT_FALSE(host::ReadMachineSettings(error, Lookup)) << c.Variable << "=" << c.Value;
    // Searching backwards from position 0 can match at position 0 alone, so this asks whether the
    // message starts with the variable's name and a colon. A name further along in the text would
    // give npos and fail.
    EXPECT_EQ(error.rfind(std::string(c.Variable) + ":", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  Environment = {{"SKYRX_CLOCK", "fast"}};  // the microphone cannot run fast
  std::string error;
  // SKYRX_AUDIO is absent here, so it is the default source that clashes with the fast clock; the
  // next test takes the same clock with a recording.
  EXPECT_FALSE(host::ReadMachineSettings(error, Lookup));
}

TEST(SettingsTest, ReadsGoodValuesAndDefaults) {
  // These values are read together, so a setting that spoils another shows up as well. The card is
  // given in lower case on purpose, where the refused ones above are in capitals.
  Environment = {{"SKYRX_AUDIO", "tape.flac"},
                 {"SKYRX_CLOCK", "fast"},
                 {"SKYRX_DISPLAY", "none"},
                 {"SKYRX_CARD", "a240 i7 d3"},
                 {"SKYRX_TIME", "2026-12-22T09:05:00"},
                 {"SKYRX_MEMORY", "600000"}};
  std::string error;
  auto settings = host::ReadMachineSettings(error, Lookup);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->Audio, host::AudioKind::kRecording);
  // The digits after the port's letter are hexadecimal: "a240" is 0x240, which is 576 and not 240.
  EXPECT_EQ(settings->Card.BasePort, 0x240);
  EXPECT_EQ(settings->Card.Irq, 7);
  EXPECT_EQ(settings->Card.Dma, 3);
  EXPECT_EQ(settings->Time->Minute, 5);
  EXPECT_EQ(settings->Memory, host::kProgramHeapRequest);  // never more than the program asks for
  ASSERT_EQ(settings->Keys.size(), 1u);  // no window: the end of the recording types Esc
  EXPECT_TRUE(settings->Keys[0].AtEnd);
  EXPECT_EQ(settings->Keys[0].Key.Code, 27);
  EXPECT_FALSE(settings->Operator);  // nobody types what the tones call for unless asked
  for (const char* value : {"on", "off"}) {
    // The rest of the environment stays as set at the top of the test; just this entry changes
    // from turn to turn.
    Environment["SKYRX_OPERATOR"] = value;
    // The second letter tells the two words apart: 'n' in "on" expects true, 'f' in "off" expects
    // false.
    EXPECT_EQ(host::ReadMachineSettings(error, Lookup)->Operator, value[1] == 'n') << value;
  }
}

// Every whole-number setting takes the top and the bottom of its range and
// nothing beyond; it is written in digits alone, a minus only where the range
// goes below zero, as the manual page says.
TEST(SettingsTest, EveryNumberTakesItsWholeRangeInDigitsAlone) {
  // Counts the rows that were really tried, for the check after the loop.
  int ranged = 0;
  for (const host::SettingRow& row : host::SettingsTable()) {
    if (!row.Range) continue;
    ++ranged;
    const auto [least, most] = *row.Range;
    // Reads one value of this row over a fresh environment and says whether it was taken. A
    // refusal must also start with the row's name, so a value turned down on account of some other
    // setting does not pass for a range check.
    const auto read = [&](const std::string& value) {
      Environment = {{"SKYRX_AUDIO", "tape.wav"}, {row.Name, value}};
      std::string error;
      const bool taken = host::ReadMachineSettings(error, Lookup).has_value();
      if (!taken) {
        EXPECT_EQ(error.rfind(std::string(row.Name) + ": ", 0), 0u) << error;
      }
      return taken;
    };
    SCOPED_TRACE(row.Name);
    EXPECT_TRUE(read(std::to_string(least)));
    EXPECT_TRUE(read(std::to_string(most)));
    // For a range that starts at 0 this is "-1", so the same line also covers the minus sign where
    // none is allowed.
    EXPECT_FALSE(read(std::to_string(least - 1)));
    EXPECT_FALSE(read(std::to_string(most + 1)));
    // The top of the range was taken just above, so in these three it can only be the sign or the
    // blank that is refused. A parser that skips leading blanks or accepts a plus, as strtol does,
    // would fail here.
    EXPECT_FALSE(read("+" + std::to_string(most)));
    EXPECT_FALSE(read(" " + std::to_string(most)));
    EXPECT_FALSE(read(std::to_string(most) + " "));
    EXPECT_FALSE(read(""));
  }
  // Without this the test would pass with nothing tried if the table lost its ranges, since rows
  // without one are skipped.
  EXPECT_GE(ranged, 7);
}

TEST(SettingsTest, TheStationsSettings) {
  Environment = {{"SKYRX_AUDIO", "tape.wav"},          {"SKYRX_ARCHIVE", "charts"},
                 {"SKYRX_WEB", "0.0.0.0:8080"},        {"SKYRX_WEB_TOKEN", "s3cret-token"},
                 {"SKYRX_RIG", "1,/dev/ttyUSB0,4800"}, {"SKYRX_RIG_OFFSET", "-1900"}};
  std::string error;
  auto settings = host::ReadMachineSettings(error, Lookup);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->Archive, "charts");
  EXPECT_EQ(settings->Web.Address, "0.0.0.0");
  EXPECT_EQ(settings->Web.Port, 8080);
  EXPECT_EQ(settings->Rig.Kind, host::RigKind::kModel);
  EXPECT_EQ(settings->Rig.Device, "/dev/ttyUSB0");
  EXPECT_EQ(settings->Rig.Baud, 4800);
  EXPECT_EQ(settings->RigOffsetHz, -1900);
  // A port alone means the loopback address, so the page is not offered to the network unless an
  // address is written. An IPv6 address has colons of its own, so brackets mark where it ends:
  // "[::1]:80" gives "::1" and 80, with the brackets dropped.
  for (const auto& [text, address, port] :
       {std::tuple{"8073", "127.0.0.1", 8073}, std::tuple{"[::1]:80", "::1", 80},
        std::tuple{"localhost:9000", "localhost", 9000}}) {
    EXPECT_EQ(host::ParseWeb(text, error)->Address, address) << text;
    EXPECT_EQ(host::ParseWeb(text, error)->Port, port) << text;
  }
  const auto rigctld = host::ParseRig("rigctld,192.168.1.5:7356", error);
  ASSERT_TRUE(rigctld) << error;
  EXPECT_EQ(rigctld->Kind, host::RigKind::kRigctld);
  EXPECT_EQ(rigctld->Host, "192.168.1.5");
  EXPECT_EQ(rigctld->Port, 7356);
  // With no host or port written, the port falls back to rigctld's usual 4532.
  EXPECT_EQ(host::ParseRig("rigctld", error)->Port, 4532);
  // A token is a secret: a refused one is not shown.
  Environment["SKYRX_WEB_TOKEN"] = "a b c d e f";
  EXPECT_FALSE(host::ReadMachineSettings(error, Lookup));
  // Looks for a piece of the token and not the whole, so a message that quotes just its beginning
  // is caught too.
  EXPECT_EQ(error.find("a b c"), std::string::npos) << error;
}

TEST(SettingsTest, TheSdrsSettings) {
  Environment = {{"SKYRX_SDR", "driver=remote,remote=10.0.0.2:55132"},
                 {"SKYRX_SDR_RATE", "2400000"},
                 {"SKYRX_SDR_GAIN", "-3.5"},
                 {"SKYRX_SDR_TUNE", "3855,7880,13882.5"}};
  std::string error;
  auto settings = host::ReadMachineSettings(error, Lookup);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->Sdr.Kind, host::SdrKind::kDevice);
  EXPECT_EQ(settings->Sdr.Args, "driver=remote,remote=10.0.0.2:55132");
  EXPECT_EQ(settings->SdrRate, 2400000);
  EXPECT_EQ(settings->SdrGainDb, -3.5);
  // Frequencies are written in kilohertz and kept in whole hertz, in the order given: 13882.5
  // becomes 13882500. Below, "7880.1234" is refused; it would be 7880123.4 Hz, which is no whole
  // number.
  EXPECT_EQ(settings->SdrTuneHz, (std::vector<std::int64_t>{3855000, 7880000, 13882500}));
  // A centre that was not given stays unset instead of being filled in from the tuned frequencies.
  EXPECT_FALSE(settings->SdrCentreHz);
  const auto raw = host::ParseSdr("stdin:cu8:2048000", error);
  ASSERT_TRUE(raw) << error;
  EXPECT_EQ(raw->Kind, host::SdrKind::kStdinCu8);
  EXPECT_EQ(raw->StreamRate, 2048000);

  // Each bad value, and each setting that cannot go with another, is one line naming it.
  const std::map<std::string, std::string> raw_stream = {
      {"SKYRX_SDR", "stdin:cf32:48000"}, {"SKYRX_SDR_CENTRE", "7870"}, {"SKYRX_SDR_TUNE", "7880"}};
  // Each case is a change to the good raw stream above and the variable the refusal must name. The
  // named one need not be the one changed: a fast clock with a live device is blamed on
  // SKYRX_CLOCK.
  const struct {
    std::map<std::string, std::string> Changed;
    const char* Named;
  } cases[] = {
      {{{"SKYRX_SDR", "stdin:cf32:8000"}}, "SKYRX_SDR"},
      {{{"SKYRX_SDR", "stdin:s16:48000"}}, "SKYRX_SDR"},
      {{{"SKYRX_SDR", ""}}, "SKYRX_SDR"},
      {{{"SKYRX_SDR_TUNE", "7880,"}}, "SKYRX_SDR_TUNE"},
      {{{"SKYRX_SDR_TUNE", "7880.1234"}}, "SKYRX_SDR_TUNE"},
      {{{"SKYRX_SDR_TUNE", "-7880"}}, "SKYRX_SDR_TUNE"},
      {{{"SKYRX_SDR_CENTRE", "7870,7880"}}, "SKYRX_SDR_CENTRE"},
      {{{"SKYRX_SDR_GAIN", "loud"}}, "SKYRX_SDR_GAIN"},
      {{{"SKYRX_SDR_RATE", "1000"}}, "SKYRX_SDR_RATE"},
      {{{"SKYRX_AUDIO", "tape.wav"}}, "SKYRX_AUDIO"},
      {{{"SKYRX_RIG", "rigctld"}}, "SKYRX_RIG"},
      {{{"SKYRX_SDR_CENTRE", ""}}, "SKYRX_SDR_CENTRE"},
      {{{"SKYRX_SDR_TUNE", ""}}, "SKYRX_SDR_TUNE"},
      {{{"SKYRX_SDR", "driver=rtlsdr"}, {"SKYRX_CLOCK", "fast"}}, "SKYRX_CLOCK"},
  };
  for (const auto& c : cases) {
    // Starts again from the good stream, so one case's changes do not reach the next.
    Environment = raw_stream;
    for (const auto& [name, value] : c.Changed) {
      // An empty value in a case means "take this variable away", which is how a missing centre or
      // missing frequencies are tried. SKYRX_SDR is the exception: there the empty string is
      // itself the bad value and has to be set.
      if (value.empty() && name != "SKYRX_SDR") Environment.erase(name);
      else Environment[name] = value;
    }
    EXPECT_FALSE(host::ReadMachineSettings(error, Lookup)) << c.Named;
    EXPECT_EQ(error.rfind(std::string(c.Named) + ":", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  // A raw stream runs on the fast clock; a timetable stands in for the frequencies.
  Environment = raw_stream;
  Environment["SKYRX_CLOCK"] = "fast";
  Environment.erase("SKYRX_SDR_TUNE");
  Environment["SKYRX_TIMETABLE"] = "day.txt";
  EXPECT_TRUE(host::ReadMachineSettings(error, Lookup)) << error;
}

TEST(SettingsTest, ATimetableSwitchesTheOperatorOnAndCannotGoWithoutIt) {
  Environment = {{"SKYRX_AUDIO", "tape.wav"}, {"SKYRX_TIMETABLE", "day.txt"}};
  std::string error;
  auto settings = host::ReadMachineSettings(error, Lookup);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->Timetable, "day.txt");
  // SKYRX_OPERATOR is not set at this point, and without a timetable the default is off, so the
  // timetable alone has switched it on.
  EXPECT_TRUE(settings->Operator);
  Environment["SKYRX_OPERATOR"] = "on";
  EXPECT_TRUE(host::ReadMachineSettings(error, Lookup)->Operator);
  Environment["SKYRX_OPERATOR"] = "off";
  EXPECT_FALSE(host::ReadMachineSettings(error, Lookup));
  EXPECT_EQ(error, "SKYRX_OPERATOR: off cannot go with SKYRX_TIMETABLE, which needs the operator");
  // SKYRX_OPERATOR is still "off" here. That it is now accepted shows that the pair was refused,
  // not the value.
  Environment.erase("SKYRX_TIMETABLE");
  EXPECT_FALSE(host::ReadMachineSettings(error, Lookup)->Operator);
}

TEST(SettingsTest, LiveSourcesAndTheirLatency) {
  // What one SKYRX_AUDIO value must turn into. StreamRate is 0 where no rate was written, and Name
  // is empty unless a device was named.
  struct Case {
    const char* Audio;
    host::AudioKind Kind;
    int StreamRate;
    const char* Name;
  };
  // A device's name is all that follows "device:", blanks included. A bare "stdin" keeps a rate of
  // 0, so no rate is made up for it here.
  for (const Case& c :
       {Case{"default", host::AudioKind::kDefaultDevice, 0, ""},
        Case{"device:Monitor of Null Output", host::AudioKind::kDevice, 0,
             "Monitor of Null Output"},
        Case{"list", host::AudioKind::kList, 0, ""}, Case{"stdin", host::AudioKind::kStdin, 0, ""},
        Case{"stdin:48000", host::AudioKind::kStdin, 48000, ""}}) {
    Environment = {{"SKYRX_AUDIO", c.Audio}, {"SKYRX_LATENCY", "300"}};
    std::string error;
    auto settings = host::ReadMachineSettings(error, Lookup);
    ASSERT_TRUE(settings) << c.Audio << ": " << error;
    EXPECT_EQ(settings->Audio, c.Kind) << c.Audio;
    EXPECT_EQ(settings->StreamRate, c.StreamRate) << c.Audio;
    EXPECT_EQ(settings->AudioName, c.Name) << c.Audio;
    EXPECT_EQ(settings->LatencyMs, 300);
  }
  // A stream read to its end can run fast, like a recording.
  Environment = {{"SKYRX_AUDIO", "stdin:11025"}, {"SKYRX_CLOCK", "fast"}};
  std::string error;
  EXPECT_TRUE(host::ReadMachineSettings(error, Lookup)) << error;
}

TEST(SettingsTest, TheCardsInputStageIsAutomaticUnlessSet) {
  // The two variables as written and the modes they must give. Db is 0 unless the gain is fixed.
  struct Case {
    const char* Gain;  // nullptr: not set
    const char* Filter;
    host::GainMode Mode;
    double Db;
    host::FilterMode Filtering;
  };
  const Case cases[] = {
      {nullptr, nullptr, host::GainMode::kAuto, 0, host::FilterMode::kAuto},
      {"auto", "auto", host::GainMode::kAuto, 0, host::FilterMode::kAuto},
      {"off", "off", host::GainMode::kOff, 0, host::FilterMode::kOff},
      {"-6.5", "on", host::GainMode::kFixed, -6.5, host::FilterMode::kOn},
      {"+20", "on", host::GainMode::kFixed, 20, host::FilterMode::kOn},
      {"60", "off", host::GainMode::kFixed, 60, host::FilterMode::kOff},
  };
  for (const Case& c : cases) {
    Environment = {{"SKYRX_AUDIO", "tape.wav"}};
    // An unset variable has to stay out of the map: Lookup must answer nullptr for it, and a
    // std::string cannot be assigned from a null pointer.
    if (c.Gain) Environment["SKYRX_GAIN"] = c.Gain;
    if (c.Filter) Environment["SKYRX_FILTER"] = c.Filter;
    std::string error;
    auto settings = host::ReadMachineSettings(error, Lookup);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->Gain.Mode, c.Mode) << (c.Gain ? c.Gain : "unset");
    // An exact comparison of doubles is sound here, since -6.5, 20 and 60 have exact binary forms.
    // A leading plus is good for a gain, unlike for the whole-number settings.
    EXPECT_EQ(settings->Gain.Db, c.Db) << (c.Gain ? c.Gain : "unset");
    EXPECT_EQ(settings->Filter, c.Filtering) << (c.Filter ? c.Filter : "unset");
  }
}

TEST(SettingsTest, KeysHaveTimesAndNames) {
  std::string error;
  // Entries are parted by blanks, and the first colon of each parts the time from the key, so
  // "end+2::" types a colon two seconds after the end. The last entry has the earliest time, yet
  // it stays last: the list keeps the written order and is not sorted.
  auto keys = host::ParseKeys("12.5:G 13:Up 13:F9 end:Esc end+2:: 0:Space", error);
  ASSERT_TRUE(keys) << error;
  ASSERT_EQ(keys->size(), 6u);
  EXPECT_EQ((*keys)[0].At, 12'500'000'000);
  EXPECT_EQ((*keys)[0].Key.Code, 'G');
  EXPECT_TRUE((*keys)[1].Key.Extended);
  // A key without a character is known by its PC scan code together with the Extended flag; 72
  // without the flag would be the letter 'H'.
  EXPECT_EQ((*keys)[1].Key.Code, 72);
  EXPECT_EQ((*keys)[2].Key.Code, 67);
  EXPECT_TRUE((*keys)[3].AtEnd);
  // For a key counted from the end, At is the distance from the end of the recording and not a
  // time on the clock.
  EXPECT_EQ((*keys)[4].At, 2 * pc::kSecond);
  EXPECT_EQ((*keys)[4].Key.Code, ':');
  EXPECT_EQ((*keys)[5].Key.Code, ' ');
  // F1 to F10 have the codes 59 to 68 in a row, but F11 and F12 do not follow on from them, so
  // counting up from F9's 67 would give a wrong 70 here.
  EXPECT_EQ(host::ParseKeyName("F12")->Code, 134);
  EXPECT_EQ(host::ParseKeyName("Backspace")->Code, 8);
}

// One key's time, with either the start of the message that refuses it or the nanoseconds it must
// come to.
struct KeyTimeCase {
  const char* Keys;
  const char* Error;  // empty: accepted
  pc::Nanos At;       // of the one key, when accepted
};

// Times past the ceiling of a million seconds would not fit the nanosecond
// count: they would wrap round and type at once, or never.
TEST(SettingsTest, KeyTimesAboveAMillionSecondsAreBadTimes) {
  const std::string expected = " (expected WHEN:KEY, e.g. 12.5:G or end:Esc)";
  // The ceiling itself is still good: 1000000 seconds is 10^15 nanoseconds. A signed 64-bit count
  // of nanoseconds ends near 9.22e9 seconds, so 9.3e9 would overflow it while 1e9 would fit, and
  // both are refused alike.
  const KeyTimeCase cases[] = {
      {"1000000:g", "", 1'000'000 * pc::kSecond},
      {"999999.5:g", "", 999'999'500'000'000},
      {"end+1000000:Esc", "", 1'000'000 * pc::kSecond},
      {"1e10:g", "SKYRX_KEYS: bad time in \"1e10:g\"", 0},
      {"1000000.001:g", "SKYRX_KEYS: bad time in \"1000000.001:g\"", 0},
      {"1e300:g", "SKYRX_KEYS: bad time in \"1e300:g\"", 0},
      {"end+1e9:Esc", "SKYRX_KEYS: bad time after the end in \"end+1e9:Esc\"", 0},
      {"end+9.3e9:Esc", "SKYRX_KEYS: bad time after the end in \"end+9.3e9:Esc\"", 0},
  };
  for (const KeyTimeCase& c : cases) {
    SCOPED_TRACE(c.Keys);
    Environment = {{"SKYRX_AUDIO", "tape.wav"}, {"SKYRX_KEYS", c.Keys}};
    std::string error;
    const auto settings = host::ReadMachineSettings(error, Lookup);
    if (*c.Error == '\0') {
      ASSERT_TRUE(settings) << error;
      ASSERT_EQ(settings->Keys.size(), 1u);
      EXPECT_EQ(settings->Keys[0].At, c.At);
    } else {
      EXPECT_FALSE(settings);
      // The whole message is compared, since the wording differs between a plain time and one
      // after the end; the hint at its tail is common to both.
      EXPECT_EQ(error, c.Error + expected);
    }
  }
}

struct DateCase {
  const char* Time;
  bool Accepted;
};

// A date the calendar does not have is refused as month 13 is, not moved on.
TEST(SettingsTest, DatesTheCalendarDoesNotHaveAreRefused) {
  // The leap years are the fine point: 2000 has a 29th of February because it divides by 400, and
  // 2025 has none. Days 30 and 31 are tried in months that lack them, and months 0 and 13 lie just
  // outside the year.
  const DateCase cases[] = {
      {"2024-02-29T12:00:00", true},  {"2000-02-29T00:00:00", true},
      {"2026-04-30T23:59:59", true},  {"2026-12-31T23:59:59", true},
      {"2026-02-30T12:00:00", false}, {"2025-02-29T12:00:00", false},
      {"2026-04-31T12:00:00", false}, {"2026-06-31T12:00:00", false},
      {"2026-13-01T12:00:00", false}, {"2026-00-10T12:00:00", false},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.Time);
    Environment = {{"SKYRX_AUDIO", "tape.wav"}, {"SKYRX_TIME", c.Time}};
    std::string error;
    const auto settings = host::ReadMachineSettings(error, Lookup);
    // An optional turns into bool only when asked to explicitly, hence the cast.
    EXPECT_EQ(static_cast<bool>(settings), c.Accepted) << error;
    if (!c.Accepted) {
      EXPECT_EQ(error, std::string("SKYRX_TIME: \"") + c.Time +
                           "\" is not a date and time YYYY-MM-DDTHH:MM:SS (1980..2099)");
    }
  }
}

// Drives the typist by hand, as the machine would: ask for its next time, then run it up to that
// time. The count of keystrokes shows what has reached the keyboard.
TEST(KeyScriptTest, TypesAtItsTimesAndWhenTheRecordingEnds) {
  pc::Machine machine(pc::ClockKind::kFast, 200000);
  std::string error;
  auto keys = host::ParseKeys("1:a 1:b end+1:Esc", error);
  host::KeyScript typist(machine, *keys, true);
  EXPECT_EQ(typist.NextEventTime(), pc::kSecond);
  typist.RunUntil(pc::kSecond);
  EXPECT_EQ(machine.keyboard().Keystrokes(), 2u);  // typed together
  EXPECT_EQ(typist.NextEventTime(), pc::kNever);   // waits for the end
  // The script says end+1, so an end at 5 seconds puts Esc at 6. Until the end is known there is
  // no such time to give, which is why the typist answered kNever just before.
  machine.SetRecordingEnd(5 * pc::kSecond);
  EXPECT_EQ(typist.NextEventTime(), 6 * pc::kSecond);
  typist.RunUntil(6 * pc::kSecond);
  EXPECT_EQ(machine.keyboard().Keystrokes(), 3u);
  // Nobody at the keyboard: Esc again, until the program listens.
  EXPECT_EQ(typist.NextEventTime(), 6 * pc::kSecond + host::KeyScript::kAskAgain);
}

}  // namespace
