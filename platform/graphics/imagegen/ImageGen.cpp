// Build-time maker of the images the graphics library registers, and of its
// 8 x 8 bitmap font: reads the fonts of Debian's data packages and writes C++
// arrays. Nothing it reads is committed; every build makes the arrays anew.
//
//   ImageGen OUT.cpp [--mutable] ITEM...
//   ITEM: driver NAME | stroked FONT.jhf NUMBER NAME | bitmap FONT.psf NAME
//
// NAME may be qualified ("graphics::kBitmapFont"); --mutable makes the arrays
// that follow writable (images the program registers at run time).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/ImageFormat.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace image = graphics::image;

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "ImageGen: " << message << "\n";
  std::exit(1);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void Put16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}
void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

Bytes WithHeader(const char (&magic)[4], unsigned number, const Bytes& payload) {
  Bytes out(magic, magic + 4);
  Put16(out, image::kVersion);
  Put16(out, number);
  Put32(out, static_cast<std::uint32_t>(payload.size()));
  Put32(out, image::Adler32(payload.data(), payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The driver this program carries: the VGA with its one 640 x 480 16-colour mode.
Bytes DriverImage() {
  Bytes payload;
  Put16(payload, 1);
  for (unsigned field : {2u, 640u, 480u, 16u}) Put16(payload, field);
  return WithHeader(image::kDriverMagic, 9, payload);
}

struct Glyph {
  int Left = 0, Right = 0;
  std::vector<std::pair<int, int>> Vertices;  // kPenUp pairs lift the pen
};

// Hershey .jhf: a 5-digit glyph number, a 3-digit vertex count, then pairs of
// characters offset from 'R'; the first pair is the left and right bound and
// " R" lifts the pen. A long glyph may go on over several lines.
std::vector<Glyph> ReadHershey(const std::string& path) {
  std::string text;
  for (char c : ReadFile(path))
    if (c != '\n' && c != '\r') text += c;
  std::vector<Glyph> glyphs;
  std::size_t at = 0;
  while (at + 8 <= text.size()) {
    const int count = std::stoi(text.substr(at + 5, 3));
    at += 8;
    if (count < 1 || at + 2 * static_cast<std::size_t>(count) > text.size())
      Fail(path + ": truncated glyph");
    Glyph glyph;
    glyph.Left = text[at] - 'R';
    glyph.Right = text[at + 1] - 'R';
    for (int i = 1; i < count; ++i) {
      const char x = text[at + 2 * i], y = text[at + 2 * i + 1];
      if (x == ' ' && y == 'R')
        glyph.Vertices.emplace_back(image::kPenUp, image::kPenUp);
      else
        glyph.Vertices.emplace_back(x - 'R', y - 'R');
    }
    at += 2 * static_cast<std::size_t>(count);
    glyphs.push_back(std::move(glyph));
  }
  if (glyphs.size() != 96) Fail(path + ": expected the 96 printable ASCII glyphs");
  return glyphs;
}

Bytes StrokedFontImage(const std::string& path, unsigned number) {
  const std::vector<Glyph> glyphs = ReadHershey(path);
  // The capital H stands from the cap line to the baseline; the lowest
  // descender of any glyph sets the bottom.
  int top = 127, baseline = -127, bottom = -127;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    for (const auto& [x, y] : glyphs[i].Vertices) {
      if (x == image::kPenUp) continue;
      if (i + 32 == 'H') {
        top = std::min(top, y);
        baseline = std::max(baseline, y);
      }
      bottom = std::max(bottom, y);
    }
  }
  Bytes payload;
  Put16(payload, 32);
  Put16(payload, static_cast<unsigned>(glyphs.size()));
  for (int metric : {top, baseline, bottom, 0})
    payload.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(metric)));
  Bytes strokes;
  for (const Glyph& glyph : glyphs) {
    Put16(payload, static_cast<unsigned>(strokes.size() / 2));
    Put16(payload, static_cast<unsigned>(glyph.Vertices.size()));
    payload.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(glyph.Left)));
    payload.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(glyph.Right)));
    for (const auto& [x, y] : glyph.Vertices) {
      strokes.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(x)));
      strokes.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(y)));
    }
  }
  if (strokes.size() / 2 > 0xFFFF) Fail(path + ": too many vertices");
  payload.insert(payload.end(), strokes.begin(), strokes.end());
  return WithHeader(image::kFontMagic, number, payload);
}

// PSF version 1: magic 36 04, mode, bytes per glyph; 256 glyphs follow (512
// with mode bit 0, of which the first 256 are the code page's characters).
Bytes BitmapFont(const std::string& path) {
  const std::string psf = ReadFile(path);
  if (psf.size() < 4 || static_cast<unsigned char>(psf[0]) != 0x36 ||
      static_cast<unsigned char>(psf[1]) != 0x04)
    Fail(path + ": not a PSF1 font");
  if (psf[3] != 8) Fail(path + ": glyphs are not 8 rows high");
  if (psf.size() < 4 + 256 * 8) Fail(path + ": truncated");
  return Bytes(psf.begin() + 4, psf.begin() + 4 + 256 * 8);
}

void WriteArray(std::ostream& out, const std::string& qualified, const Bytes& bytes,
                bool writable) {
  std::string space, name = qualified;
  if (const auto split = qualified.rfind("::"); split != std::string::npos) {
    space = qualified.substr(0, split);
    name = qualified.substr(split + 2);
  }
  if (!space.empty()) out << "namespace " << space << " {\n";
  const char* constness = writable ? "" : "const ";
  out << "extern " << constness << "std::uint8_t " << name << "[" << bytes.size() << "];\n";
  out << constness << "std::uint8_t " << name << "[" << bytes.size() << "] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(bytes[i]) << ",";
  out << "\n};\n";
  out << "extern const std::size_t " << name << "Size;\n";
  out << "const std::size_t " << name << "Size = " << bytes.size() << ";\n";
  if (!space.empty()) out << "}  // namespace " << space << "\n";
  out << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Fail("usage: ImageGen OUT.cpp [--mutable] ITEM...");
  std::ostringstream out;
  out << "// Made by ImageGen at build time; do not edit.\n"
         "#include <cstddef>\n#include <cstdint>\n\n";
  bool writable = false;
  for (int i = 2; i < argc;) {
    const std::string kind = argv[i];
    auto argument = [&](int k) -> std::string {
      if (i + k >= argc) Fail("missing argument of " + kind);
      return argv[i + k];
    };
    if (kind == "--mutable") {
      writable = true;
      i += 1;
    } else if (kind == "driver") {
      WriteArray(out, argument(1), DriverImage(), writable);
      i += 2;
    } else if (kind == "stroked") {
      WriteArray(out, argument(3), StrokedFontImage(argument(1), std::stoi(argument(2))), writable);
      i += 4;
    } else if (kind == "bitmap") {
      WriteArray(out, argument(2), BitmapFont(argument(1)), writable);
      i += 3;
    } else {
      Fail("unknown item " + kind);
    }
  }
  std::ofstream file(argv[1], std::ios::binary);
  file << out.str();
  if (!file) Fail(std::string("cannot write ") + argv[1]);
  return 0;
}
