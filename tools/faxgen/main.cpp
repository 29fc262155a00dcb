// faxgen: turns a picture into a recording of the weather-fax tone.
#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/faxgen/options.h"
#include "tools/faxgen/picture.h"
#include "tools/faxgen/signal.h"
#include "tools/faxgen/testcard.h"

namespace {

using faxgen::OutputFormat;

// Returns 1 so that main can report the message and end with a failing exit status in one
// statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "faxgen: %s\n", message.c_str());
  return 1;
}

// Joins a libsndfile container with a sample encoding: Vorbis for Ogg, 16-bit PCM for the others.
// WAV leaves the switch by break, so a new enumerator without its own case would also be written
// as WAV.
int SndfileFormat(OutputFormat format) {
  switch (format) {
    case OutputFormat::kFlac:
      return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case OutputFormat::kOgg:
      return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case OutputFormat::kAiff:
      return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    case OutputFormat::kAu:
      return SF_FORMAT_AU | SF_FORMAT_PCM_16;
    case OutputFormat::kCaf:
      return SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    case OutputFormat::kW64:
      return SF_FORMAT_W64 | SF_FORMAT_PCM_16;
    case OutputFormat::kWav:
      break;
  }
  return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

// Fills picture only on success; each false return has set error first. The reader sees bytes
// alone, so the path is put in front of its message here.
bool LoadPicture(const std::string& path, faxgen::LevelPicture& picture, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  if (file.bad()) {
    error = "cannot read " + path;
    return false;
  }
  faxgen::PgmResult result = faxgen::ReadPgm(bytes);
  if (!result.error.empty()) {
    error = path + ": " + result.error;
    return false;
  }
  picture = std::move(result.picture);
  return true;
}

// Streams the whole signal into the file; false (with the file removed) when writing fails.
bool WriteRecording(const faxgen::CommandLine& command, faxgen::FaxSignal& signal,
                    std::string& error) {
  SF_INFO info{};
  info.samplerate = command.signal.sample_rate;
  info.channels = 1;
  info.format = SndfileFormat(command.format);
  // Codec support depends on how libsndfile was built, so the format is tested before sf_open can
  // create a file.
  if (!sf_format_check(&info)) {
    error = "this libsndfile cannot write " + command.output;
    return false;
  }
  SNDFILE* file = sf_open(command.output.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    // No handle exists after a failed open; a null argument asks libsndfile for the error of that
    // open.
    error = "cannot write " + command.output + ": " + sf_strerror(nullptr);
    return false;
  }
  // 65536 samples, about 5.9 s at 11025 Hz, so memory use does not grow with the length of the
  // recording.
  std::vector<float> block(1 << 16);
  bool ok = true;
  // Render returns 0 once the signal is used up, which ends the loop. The last block is usually
  // short, so count is written, not the block's size; with one channel a frame is one float.
  while (std::size_t count = signal.Render(block)) {
    if (sf_writef_float(file, block.data(), static_cast<sf_count_t>(count)) !=
        static_cast<sf_count_t>(count)) {
      error = "writing " + command.output + " failed: " + sf_strerror(file);
      ok = false;
      break;
    }
  }
  // Closing can still write buffered data and the header, so its failure also spoils the
  // recording. The call stands left of && so that it runs even after a failed write, whose message
  // is then kept.
  if (sf_close(file) != 0 && ok) {
    error = "writing " + command.output + " failed";
    ok = false;
  }
  if (!ok) std::remove(command.output.c_str());
  return ok;
}

// Needs a signal that has been set up, not one already rendered. With the defaults, 480 rows sent
// twice give 960 lines at 120 lpm, which prints as 480.00 s. Most extras appear only when they
// differ from the defaults.
void PrintSummary(const faxgen::CommandLine& command, const faxgen::FaxSignal& signal, int rows) {
  const faxgen::SignalOptions& options = command.signal;
  char noise[64] = "no noise";
  if (options.snr_db)
    std::snprintf(noise, sizeof noise, "SNR %.1f dB seed %llu", *options.snr_db,
                  static_cast<unsigned long long>(options.seed));
  // Each piece brings its own leading comma, so the text can follow the repeat count directly and
  // may be empty.
  std::string extras;
  if (options.phasing_lines > 0)
    extras += ", " + std::to_string(options.phasing_lines) + " phasing";
  const std::string form = options.plain_tones ? ", plain " : ", ";
  if (options.start_tone)
    extras += options.start_tone_hz == faxgen::kStartToneHz
                  ? form + "start tone"
                  : form + "start tone " + std::to_string(options.start_tone_hz) + " Hz";
  if (options.stop_tone) extras += form + "stop tone";
  if (options.phasing_lines > 0 && options.pulse_at != faxgen::PulseAt::kLeading)
    extras += options.pulse_at == faxgen::PulseAt::kCentre ? ", pulse centred" : ", pulse trailing";
  if (options.broadcast) extras += ", black at the low tone";
  // std::to_string writes the minus itself; only a positive offset needs a sign added, as in +100
  // ppm.
  if (options.line_ppm != 0)
    extras += ", " + std::string(options.line_ppm > 0 ? "+" : "") +
              std::to_string(options.line_ppm) + " ppm";
  if (options.level_dbfs) {
    char level[32];
    std::snprintf(level, sizeof level, ", peak %.1f dBFS", *options.level_dbfs);
    extras += level;
  }
  std::printf(
      "faxgen: wrote %s: %lld lines at %d lpm (%d rows x %d%s), %.2f s, %d Hz, %d-%d Hz, %s\n",
      command.output.c_str(), static_cast<long long>(signal.lines()), options.lines_per_minute,
      rows, options.repeat, extras.c_str(),
      static_cast<double>(signal.total_samples()) / options.sample_rate, options.sample_rate,
      options.lower_hz, options.upper_hz, noise);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const faxgen::ParseResult parsed = faxgen::ParseCommandLine(args);
  // The error is tested before help and version, so --help followed by an unknown option still
  // fails.
  if (!parsed.error.empty()) return Fail(parsed.error + " (see faxgen --help)");
  const faxgen::CommandLine& command = parsed.command;
  if (command.help) {
    std::fwrite(faxgen::UsageText().data(), 1, faxgen::UsageText().size(), stdout);
    return 0;
  }
  if (command.version) {
    std::printf("faxgen %s\n", SKYRX_VERSION);
    return 0;
  }

  faxgen::LevelPicture picture;
  std::string error;
  if (command.input.empty()) {
    picture = faxgen::MakeTestCard();
  } else if (!LoadPicture(command.input, picture, error)) {
    return Fail(error);
  }
  // Read the height now: the next statement moves the picture into the signal.
  const int rows = picture.height;
  faxgen::FaxSignal signal(std::move(picture), command.signal);
  if (!WriteRecording(command, signal, error)) return Fail(error);
  PrintSummary(command, signal, rows);
  // The count grows while Render runs, so it is complete only after WriteRecording. Clipping is a
  // warning and leaves the exit status at 0, since --level above 0 asks for it.
  if (signal.clipped_samples() > 0)
    std::fprintf(stderr, "faxgen: %lld samples clipped at full scale\n",
                 static_cast<long long>(signal.clipped_samples()));
  return 0;
}
