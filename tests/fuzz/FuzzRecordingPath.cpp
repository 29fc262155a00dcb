// The recording path on any bytes: libsndfile reads them as a recording (by
// its header, or as raw 16-bit samples at a rate the first byte picks), the
// resampler and the card's input stage take what it gives, and the card
// fetches 8-bit samples to the recording's end. Every fetch must give all the
// samples asked for, and the end must come.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/audio/RecordingSource.h"
#include "platform/host/audio/SoundFile.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    auto made =
        std::filesystem::temp_directory_path() / ("fuzz-recording-" + std::to_string(getpid()));
    std::filesystem::create_directories(made);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Folder(), ignored);
    });
    return made;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Bits 0-1: the filter (auto, on, off); bit 2: the gain off; bits 4-7: raw
  // samples at one of these rates, or 0 for a file with a header.
  const std::uint8_t choice = data[0];
  static const int kRawRates[] = {0, 8000, 11025, 12000, 22050, 44100, 48000, 96000, 1000};
  const int raw_rate = kRawRates[(choice >> 4) % std::size(kRawRates)];
  const std::filesystem::path path = Folder() / "input";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));

  auto file = std::make_unique<host::SoundFile>();
  std::string reason;
  if (raw_rate > 0) {
    // Raw samples come as SKYRX_AUDIO=stdin:RATE takes them: on standard input.
    const int input = open(path.c_str(), O_RDONLY);
    Require(input >= 0 && dup2(input, STDIN_FILENO) == STDIN_FILENO);
    close(input);
    if (!file->OpenStandardInput(raw_rate, reason)) return 0;
  } else if (!file->Open(path.string(), reason)) {
    return 0;
  }
  host::InputStageSettings stage;
  stage.Filter = static_cast<host::FilterMode>((choice & 3) % 3);
  if (choice & 4) stage.Gain.Mode = host::GainMode::kOff;
  host::RecordingSource source(std::move(file), stage);
  source.Start(10000, 0);
  std::vector<std::uint8_t> block(4972);
  // Ten minutes of the card at the most: a header may claim far more frames than there are.
  for (std::uint64_t first = 0; first < 6'000'000; first += 5000) {
    Require(source.Fetch(first, block.size(), block.data()) == block.size());
    if (source.End() && first > *source.End()) break;
  }
  return 0;
}
