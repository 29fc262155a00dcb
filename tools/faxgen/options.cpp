/*
 * Turns the program's arguments into a CommandLine and chooses the recording's format from the
 * output name. A Parser walks the arguments with one index, which the option handling shares with
 * the code that fetches values, so an option can consume the argument after it. Each value is
 * checked as it is read, while rules that tie several options together wait until all are known,
 * so options may come in any order. The first failure stops the walk and is returned as text
 * beside a command that may be half filled, so callers must look at the error first.
 */
#include "tools/faxgen/options.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace faxgen {
namespace {

// Defaults and ranges are repeated here by hand: change them together with SignalOptions and the
// limits in Parser::Argument.
constexpr std::string_view kUsage =
    R"(Usage: faxgen [options] [picture.pgm]
Turns a picture into a recording of the weather-fax tone that skyrx receives: the tone's
frequency carries the grey level along each line, one line per half second by default.
Without a picture it sends a built-in 640x480 test card.

  -o, --output FILE  recording to write (default faxgen.wav); the extension picks the format:
                     .wav .flac .ogg .aiff .au .caf .w64 (no extension: WAV)
  --lpm N            lines per minute: 60, 90, 120 or 240 (default 120, the rate skyrx takes)
  --repeat N         send each picture row N times, 1..8 (default 2: skyrx paints one screen
                     row from two received lines, so a 480-row picture fills its 480 rows;
                     use 1 for a receiver that paints every line)
  --low HZ           tone of grey level 0, white (default 1500)
  --high HZ          top of the scale (default 2300); level L of 0..15 is sent at
                     low + L/16 x (high - low), the middle of the band skyrx reads as L;
                     move both by N Hz to send as a sender tuned N Hz off
  --broadcast        send as the stations do, black at the low tone and white at the high
                     (level L at the tone of 15 - L): received with skyrx-broadcast.cfg the
                     chart shows as the picture is; without it white is at the low tone, as
                     skyrx.cfg shows it
  --rate HZ          sample rate of the recording, 1000..192000 (default 11025)
  --start-tone[=HZ]  begin with 5 s of the start tone: the tone alternating between black
                     and white at 300 Hz (the default, index of cooperation 576) or 675 Hz
                     (index 288)
  --phasing N        send N phasing lines before the picture, 0..1000 (white, with a black
                     pulse over a twentieth of the line; stations send 60, fldigi 20)
  --pulse WHERE      where the line start lies on the phasing pulse: leading (the default,
                     the pulse opens the line), centre (as fldigi sends it) or trailing
  --stop-tone        end with 5 s of the stop tone: black and white alternating at 450 Hz
  --plain-tones      send the start and stop tones as plain sine tones at 300, 675 and
                     450 Hz instead, as fldigi does
  --snr DB           add white noise: tone power over noise power in the whole band, in dB
  --seed N           seed of the noise (default 1); the same seed gives the same recording
  --level DBFS       peak of the tone in dB of full scale, -100..40 (default -1.9, or lower
                     with noise); above 0 the tone is clipped at full scale, as overdriven
                     input is
  --ppm N            send the line period off by N parts per million, -10000..10000: each line
                     lasts 60 / lpm x (1 + N / 1e6) s, as a sender whose clock is off (the
                     picture then slants on a receiver that keeps time)
  -h, --help         show this text
  --version          show the version

The picture is a binary PGM (P5, maxval up to 255, maxval = white); each sample becomes the
nearest of 16 grey levels. The width of the picture spans the whole line.

Play the recording through a speaker or cable into the receiver's audio input to test the whole
audio chain, or hand the file to skyrx directly with SKYRX_AUDIO=FILE.
)";

struct FormatName {
  std::string_view extension;
  OutputFormat format;
};

// Extensions are in lower case and without the dot, the form FormatFromPath compares. Several may
// share one format, as aiff and aif do.
constexpr FormatName kFormats[] = {
    {"wav", OutputFormat::kWav}, {"flac", OutputFormat::kFlac}, {"ogg", OutputFormat::kOgg},
    {"oga", OutputFormat::kOgg}, {"aiff", OutputFormat::kAiff}, {"aif", OutputFormat::kAiff},
    {"au", OutputFormat::kAu},   {"snd", OutputFormat::kAu},    {"caf", OutputFormat::kCaf},
    {"w64", OutputFormat::kW64},
};

// A leading "+" is taken as people write offsets: +100.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  // std::from_chars accepts no plus sign, so one is dropped. For "+-5" it stays, which makes the
  // parse fail instead of yielding -5.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be used: "120x" stops before the x and fails, as does "2.5" for an
  // integer. A number too large for T comes back as an error in ec.
  return ec == std::errc() && ptr == end && !text.empty();
}

// Good for one Run: the index, the result and the error are not reset.
class Parser {
 public:
  explicit Parser(std::span<const std::string_view> args) : args_(args) {}

  ParseResult Run() {
    while (error_.empty() && index_ < args_.size()) Argument(args_[index_++]);
    // With --help or --version the combined checks are skipped, so --help --low 3000 shows the
    // help although 3000 is above the default upper tone.
    if (error_.empty() && !result_.command.help && !result_.command.version) Check();
    result_.error = error_;
    return result_;
  }

 private:
  // Handles one argument, which Run has already stepped past; a value taken through Value advances
  // the index once more.
  void Argument(std::string_view arg) {
    CommandLine& command = result_.command;
    SignalOptions& signal = command.signal;
    // A lone "-" counts as a picture name, like anything that does not begin with a dash.
    if (arg.size() < 2 || arg[0] != '-') {
      if (!command.input.empty()) return Fail("more than one picture given");
      command.input = arg;
      return;
    }
    std::string_view name = arg;
    // Optional, so that "--output=" (an empty value) differs from "--output" (the value is the
    // next argument).
    std::optional<std::string_view> inline_value;
    // Splits at the first equals sign, so --output=a=b.wav names a=b.wav. Short options are not
    // split: "-o=x" ends up as an unknown option.
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    // Returns true even after Fail; the recorded error then keeps the command from being used.
    auto flag = [&] {
      if (inline_value) Fail(std::string(name) + " takes no value");
      return true;
    };
    if (name == "-h" || name == "--help") {
      command.help = flag();
    } else if (name == "--version") {
      command.version = flag();
    } else if (name == "--start-tone") {
      signal.start_tone = true;
      // The value is optional and so must be attached: in "--start-tone 675" the 675 would be
      // taken as the picture.
      if (inline_value) {
        int hz = 0;
        if (!ParseNumber(*inline_value, hz) || (hz != kStartToneHz && hz != kStartTone288Hz))
          return Fail("--start-tone must be 300 or 675 Hz");
        signal.start_tone_hz = hz;
      }
    } else if (name == "--stop-tone") {
      signal.stop_tone = flag();
    } else if (name == "--plain-tones") {
      signal.plain_tones = flag();
    } else if (name == "--broadcast") {
      signal.broadcast = flag();
    } else if (name == "--pulse") {
      if (auto value = Value(name, inline_value)) {
        if (*value == "leading")
          signal.pulse_at = PulseAt::kLeading;
        else if (*value == "centre" || *value == "center")
          signal.pulse_at = PulseAt::kCentre;
        else if (*value == "trailing")
          signal.pulse_at = PulseAt::kTrailing;
        else
          Fail("--pulse must be leading, centre or trailing");
      }
    } else if (name == "-o" || name == "--output") {
      if (auto value = Value(name, inline_value)) command.output = *value;
    } else if (name == "--lpm") {
      Integer(name, inline_value, 60, 240, signal.lines_per_minute);
      // The range alone lets 100 through, so the rate is compared with the four allowed ones. If
      // Integer has failed, the old rate is still here and the first error stands.
      const int lpm = signal.lines_per_minute;
      if (lpm != 60 && lpm != 90 && lpm != 120 && lpm != 240)
        Fail("--lpm must be 60, 90, 120 or 240");
    } else if (name == "--repeat") {
      Integer(name, inline_value, 1, 8, signal.repeat);
    } else if (name == "--low") {
      Integer(name, inline_value, 1, 65535, signal.lower_hz);
    } else if (name == "--high") {
      Integer(name, inline_value, 1, 65535, signal.upper_hz);
    } else if (name == "--rate") {
      Integer(name, inline_value, 1000, 192000, signal.sample_rate);
    } else if (name == "--phasing") {
      Integer(name, inline_value, 0, 1000, signal.phasing_lines);
    } else if (name == "--snr") {
      Decibels(name, inline_value, -30, 120, signal.snr_db);
    } else if (name == "--level") {
      Decibels(name, inline_value, -100, 40, signal.level_dbfs);
    } else if (name == "--ppm") {
      Integer(name, inline_value, -kMaxLinePpm, kMaxLinePpm, signal.line_ppm);
    } else if (name == "--seed") {
      // Parsed directly because a seed may use the full 64-bit unsigned range, beyond the int
      // limits of Integer. A minus sign is refused for an unsigned type.
      if (auto value = Value(name, inline_value))
        if (!ParseNumber(*value, signal.seed)) Fail("--seed needs a whole number");
    } else {
      Fail("unknown option " + std::string(name));
    }
  }

  // Prefers the attached value and otherwise consumes the next argument, whatever it looks like.
  // That lets "--snr -5" work, but "--output --lpm" makes --lpm the file name.
  std::optional<std::string_view> Value(std::string_view name,
                                        std::optional<std::string_view> inline_value) {
    if (inline_value) return inline_value;
    if (index_ >= args_.size()) {
      Fail(std::string(name) + " needs a value");
      return std::nullopt;
    }
    return args_[index_++];
  }

  // Writes target only when the number parses and lies in low..high, both included; otherwise the
  // earlier value stays and an error is recorded.
  void Integer(std::string_view name, std::optional<std::string_view> inline_value, int low,
               int high, int& target) {
    auto value = Value(name, inline_value);
    if (!value) return;
    int number = 0;
    if (!ParseNumber(*value, number) || number < low || number > high)
      return Fail(std::string(name) + " needs a whole number in " + std::to_string(low) + ".." +
                  std::to_string(high));
    target = number;
  }

  void Decibels(std::string_view name, std::optional<std::string_view> inline_value, int low,
                int high, std::optional<double>& target) {
    auto value = Value(name, inline_value);
    if (!value) return;
    double db = 0.0;
    // std::from_chars reads "nan", which compares false with both bounds and would pass the range
    // test without isfinite.
    if (!ParseNumber(*value, db) || !std::isfinite(db) || db < low || db > high)
      return Fail(std::string(name) + " needs a number of dB in " + std::to_string(low) + ".." +
                  std::to_string(high));
    target = db;
  }

  // Runs after all arguments are read, since each rule may involve a default or an option given
  // later. It also sets the format, which no option chooses directly.
  void Check() {
    const CommandLine& command = result_.command;
    const SignalOptions& signal = command.signal;
    if (signal.upper_hz <= signal.lower_hz)
      return Fail("--high must be above --low (--broadcast sends black at the low tone)");
    // A tone must stay under half the sample rate to be represented: with the top at 2300 Hz, a
    // rate of 4600 is refused and 4601 passes.
    if (2 * signal.upper_hz >= signal.sample_rate)
      return Fail("--high must be below half the sample rate (" +
                  std::to_string(signal.sample_rate / 2) + " Hz)");
    if (command.output.empty()) return Fail("--output needs a file name");
    // The output is known to be non-empty here, so an empty input, meaning the test card, cannot
    // match it.
    if (command.output == command.input) return Fail("the recording would overwrite the picture");
    if (auto format = FormatFromPath(command.output)) {
      result_.command.format = *format;
    } else {
      Fail("unknown output format of " + command.output +
           " (use .wav .flac .ogg .aiff .au .caf .w64)");
    }
  }

  // Keeps the first message only, so code that carries on after a failure cannot replace the cause
  // with a later one.
  void Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
  }

  // Views of the caller's arguments, which must outlive the parser; file names are copied into the
  // result's strings.
  std::span<const std::string_view> args_;
  // The next argument not yet consumed, advanced by both Run and Value.
  std::size_t index_ = 0;
  ParseResult result_;
  std::string error_;
};

}  // namespace

ParseResult ParseCommandLine(std::span<const std::string_view> args) {
  return Parser(args).Run();
}

std::optional<OutputFormat> FormatFromPath(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  // The directory is cut off first, so the dot in "v1.2/chart" is not taken for an extension and
  // the result is WAV.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // A name whose only dot comes first, such as ".flac", has no extension and so means WAV.
  // "chart." has an empty one, which matches no entry and gives nullopt.
  if (dot == std::string_view::npos || dot == 0) return OutputFormat::kWav;
  std::string extension(name.substr(dot + 1));
  // Lowers ASCII letters only, whatever the locale, so "chart.FLAC" finds the flac entry.
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const FormatName& entry : kFormats)
    if (entry.extension == extension) return entry.format;
  return std::nullopt;
}

// The view refers to a constant that lasts for the whole program, so callers may keep it.
std::string_view UsageText() {
  return kUsage;
}

}  // namespace faxgen
