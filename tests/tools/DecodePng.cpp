/*
 * Decodes an in-memory PNG with libpng into palette indices, one byte a pixel. A read callback
 * feeds libpng from the buffer, and a libpng error jumps back into the decoder, which frees its
 * structures and returns false. Bit depth and colour type come from bytes 24 and 25 of the file: 8
 * of signature, 8 of chunk length and type, then 8 of width and height lie before them.
 */
#include "tests/tools/DecodePng.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace testing_support {
namespace {

// The bytes are borrowed and must outlive the decoding; at is the offset of the next unread one.
struct Source {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};

void ReadData(png_structp png, png_bytep data, png_size_t size) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // png_error does not return, so the copy below is not reached.
  if (source->at + size > source->bytes->size()) png_error(png, "the PNG ends early");
  std::memcpy(data, source->bytes->data() + source->at, size);
  source->at += size;
}

// Plain data only across setjmp.
bool Decode(Source& source, DecodedPng& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, ReadData);
  // Packing spreads pixels of under 8 bits to a byte each, so a row has width bytes.
  png_read_png(png, info, PNG_TRANSFORM_PACKING, nullptr);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count) != 0)
    for (int i = 0; i < count; ++i)
      out.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
  png_bytepp rows = png_get_rows(png, info);
  for (int y = 0; y < out.height; ++y)
    out.indices.insert(out.indices.end(), rows[y], rows[y] + out.width);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

DecodedPng DecodePng(const std::vector<std::uint8_t>& bytes) {
  DecodedPng out;
  Source source{&bytes};
  out.ok = Decode(source, out);
  // As the file says, not as the packing transform reports them.
  if (out.ok && bytes.size() > 25) out.bit_depth = bytes[24], out.colour_type = bytes[25];
  return out;
}

DecodedPng DecodePngFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return DecodePng({std::istreambuf_iterator<char>(in), {}});
}

}  // namespace testing_support
