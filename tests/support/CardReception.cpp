#include "tests/support/CardReception.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/RunCaptured.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

constexpr int kPixels = 621;                // a received line
constexpr double kSamplesPerLine = 5000.0;  // 0.5 s at the card's 10000 samples a second
// A pixel is measured over two half-cycles: at the lowest tone, 1500 Hz, 13.3 samples.
constexpr double kPixelSpanSamples = 14;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int Shell(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

void WritePgm(const fs::path& path, const faxgen::LevelPicture& picture) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << picture.width << " " << picture.height << "\n255\n";
  for (std::uint8_t level : picture.levels) out.put(static_cast<char>(255 - level * 17));
}

// In a fresh scratch directory: the picture as card.pgm when there is one, the
// recording, the reception.
Reception Receive(const faxgen::LevelPicture* picture, const std::string& make,
                  const std::string& environment) {
  ScratchDirectory directory;
  fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", "skyrx.cfg");
  if (picture) WritePgm("card.pgm", *picture);
  Reception reception;
  reception.SenderStatus =
      Shell("FAXGEN=" + std::string(SKYRX_BINARY_DIR) + "/faxgen; " + make + " >/dev/null");
  reception.ReceiverStatus = Shell(
      "SKYRX_AUDIO=input.wav SKYRX_CLOCK=fast SKYRX_DISPLAY=none "
      "SKYRX_TIME=2026-12-22T12:00:00 SKYRX_KEYS='end:G end+1:Esc' " +
      environment + " " + SKYRX_BINARY_DIR + "/skyrx >receiver.log 2>errors.log");
  reception.Errors = ReadFile("errors.log");
  const std::string grab = ReadFile("grab0.raw");
  reception.Grab.assign(grab.begin(), grab.end());
  for (const fs::directory_entry& entry : fs::directory_iterator("."))
    reception.Grabs += entry.path().extension() == ".raw";
  return reception;
}

}  // namespace

Reception ReceiveRecording(const std::string& make, const std::string& environment) {
  return Receive(nullptr, make, environment);
}

Reception ReceiveRecording(const faxgen::LevelPicture& picture, const std::string& make,
                           const std::string& environment) {
  return Receive(&picture, make, environment);
}

Reception ReceivePicture(const faxgen::LevelPicture& picture, const std::string& faxgen_options,
                         const std::string& environment) {
  return Receive(&picture, "$FAXGEN -o input.wav " + faxgen_options + " card.pgm", environment);
}

// Pixel x is measured from sample 8x + 7 of its line on. The card's width spans
// the whole line, so a pixel stands for card column (8x + 10 + offset) x 640 /
// 5000, where offset is what the line start lags.
Quality CompareWithCard(const std::vector<std::uint8_t>& grab, const faxgen::LevelPicture& card) {
  Quality best;
  if (grab.size() != std::size_t{kGrabWidth} * kGrabHeight) return best;
  for (int offset = -40; offset <= 40; ++offset) {
    long exact = 0, within = 0, within_span = 0, total = 0;
    for (int row = 2; row <= 466; ++row) {  // clear of the wrapped first row and the status bar
      for (int x = 0; x < kPixels; ++x) {
        const double sample = 8.0 * x + 10.0 + offset;
        const int column = static_cast<int>(sample * card.width / kSamplesPerLine);
        if (column < 0 || column >= card.width) continue;
        const int expected = card.At(column, row - 1);
        const int received = grab[static_cast<std::size_t>(row) * kGrabWidth + x];
        exact += received == expected;
        within += std::abs(received - expected) <= 1;
        // Two half-cycles of the lowest tone, from the pixel's first sample on.
        int lowest = expected, highest = expected;
        for (double at = 8.0 * x + 7 + offset; at < 8.0 * x + 7 + offset + kPixelSpanSamples;
             ++at) {
          const int spanned = static_cast<int>(at * card.width / kSamplesPerLine);
          if (spanned < 0 || spanned >= card.width) continue;
          lowest = std::min<int>(lowest, card.At(spanned, row - 1));
          highest = std::max<int>(highest, card.At(spanned, row - 1));
        }
        within_span += received >= lowest - 1 && received <= highest + 1;
        ++total;
      }
    }
    const double share = static_cast<double>(exact) / total;
    if (share > best.Exact)
      best = {share, static_cast<double>(within) / total, static_cast<double>(within_span) / total,
              offset};
  }
  return best;
}

Placement PlaceOnCard(const std::vector<std::uint8_t>& grab, const faxgen::LevelPicture& card,
                      int first_row, int last_row) {
  Placement best;
  if (grab.size() != std::size_t{kGrabWidth} * kGrabHeight) return best;
  auto share = [&](int offset, int shift, int row_step) {
    long exact = 0, total = 0;
    for (int row = first_row; row <= last_row; row += row_step) {
      const int card_row = row - 1 + shift;
      if (card_row < 0 || card_row >= card.height) continue;
      for (int x = 0; x < kPixels; ++x) {
        const int sample = 8 * x + 10 + offset;
        if (sample < 0 || sample >= kSamplesPerLine) continue;
        exact += grab[static_cast<std::size_t>(row) * kGrabWidth + x] ==
                 card.At(static_cast<int>(sample * card.width / kSamplesPerLine), card_row);
        ++total;
      }
    }
    return total ? static_cast<double>(exact) / static_cast<double>(total) : 0.0;
  };
  // Coarsely over the whole line on a few rows, then finely about the best.
  const int half = static_cast<int>(kSamplesPerLine / 2);
  for (int offset = -half; offset < half; offset += 4) {
    const double exact = share(offset, 0, 8);
    if (exact > best.Exact) best = {offset, 0, exact};
  }
  const int coarse = best.OffsetSamples;
  best.Exact = 0;
  for (int offset = coarse - 4; offset <= coarse + 4; ++offset)
    for (int shift = -8; shift <= 8; ++shift) {
      const double exact = share(offset, shift, 1);
      if (exact > best.Exact) best = {offset, shift, exact};
    }
  return best;
}

}  // namespace testing_support
