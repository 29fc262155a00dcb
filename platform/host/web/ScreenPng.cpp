#include "platform/host/web/ScreenPng.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <vector>

namespace host {

namespace {

void OnPngError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

void Append(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), size);
}
void Flush(png_structp) {}

// Only plain data lives in this frame across setjmp, so libpng's longjmp
// skips no destructor.
bool Encode(std::string* out, png_bytep* rows, const png_color* colours) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, Append, Flush);
  png_set_IHDR(png, info, ScreenSnapshot::kWidth, ScreenSnapshot::kHeight, 4,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 16);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  png_set_packing(png);  // one level a byte in, two a byte in the file
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<std::string> ScreenPng(const ScreenSnapshot::Levels& levels,
                                     const ShownPalette& palette) {
  std::vector<png_bytep> rows(ScreenSnapshot::kHeight);
  for (int y = 0; y < ScreenSnapshot::kHeight; ++y)
    rows[y] = const_cast<png_bytep>(levels.data() + std::size_t{ScreenSnapshot::kWidth} * y);
  std::array<png_color, 16> colours{};
  for (int i = 0; i < 16; ++i) colours[i] = {palette[i].Red, palette[i].Green, palette[i].Blue};
  std::string out;
  if (!Encode(&out, rows.data(), colours.data())) return std::nullopt;
  return out;
}

}  // namespace host
