#include "tools/grabpng/png_writer.h"

#include <png.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/grabpng/grab.h"

namespace grabpng {
namespace {

// Where libpng writes and reports; the message is kept for the one line we print.
struct Output {
  std::FILE* file = nullptr;
  char message[256] = "";
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* output = static_cast<Output*>(png_get_error_ptr(png));
  if (output->message[0] == '\0')
    std::snprintf(output->message, sizeof output->message, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng's own writer says only "Write Error"; the system's reason is better.
void WriteData(png_structp png, png_bytep data, png_size_t size) {
  auto* output = static_cast<Output*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, size, output->file) != size) {
    std::snprintf(output->message, sizeof output->message, "%s", std::strerror(errno));
    png_error(png, output->message);
  }
}

void FlushData(png_structp png) {
  auto* output = static_cast<Output*>(png_get_io_ptr(png));
  if (std::fflush(output->file) != 0) {
    std::snprintf(output->message, sizeof output->message, "%s", std::strerror(errno));
    png_error(png, output->message);
  }
}

constexpr std::array<png_color, kLevels> GreyPalette() {
  std::array<png_color, kLevels> palette{};
  for (int level = 0; level < kLevels; ++level) {
    const std::uint8_t grey = GreyOfLevel(level);
    palette[level] = {grey, grey, grey};
  }
  return palette;
}

constexpr std::array<png_color, kLevels> kPalette = GreyPalette();

// Only plain data lives in this frame across setjmp, so libpng's longjmp skips
// no destructor.
bool Encode(Output& output, png_bytep* rows) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(output.message, sizeof output.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(output.message, sizeof output.message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &output, WriteData, FlushData);
  png_set_IHDR(png, info, kWidth, kHeight, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, kPalette.data(), kLevels);
  // Filters rarely help an indexed picture; without them deflate does the work.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  png_set_packing(png);  // rows hold one level a byte; the file two a byte
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, std::span<const std::uint8_t> levels,
                     std::string& error) {
  if (levels.size() != kGrabBytes) {
    error = "internal error: a picture of " + std::to_string(levels.size()) + " pixels";
    return false;
  }
  std::vector<png_bytep> rows(kHeight);
  for (int y = 0; y < kHeight; ++y)
    rows[y] = const_cast<png_bytep>(levels.data() + std::size_t{kWidth} * y);

  Output output;
  output.file = std::fopen(path.c_str(), "wb");
  if (output.file == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // Only a file of our own making is removed on failure, never a device.
  struct stat info {};
  const bool regular = ::fstat(::fileno(output.file), &info) == 0 && S_ISREG(info.st_mode);
  bool written = Encode(output, rows.data());
  if (!written) error = "cannot write " + path + ": " + output.message;
  if (std::fclose(output.file) != 0 && written) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    written = false;
  }
  if (!written && regular) std::remove(path.c_str());
  return written;
}

}  // namespace grabpng
