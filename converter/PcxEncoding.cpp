// The bytes of the PCX file: version 5, one plane of 8 bits, 640 x 480,
// run-length coded rows, 256 greys at the end.
#include "converter/Converter.h"

namespace {

constexpr std::uint8_t MaxRun = 63;       // a count byte holds 0xC0 + 1..63
constexpr std::uint8_t CountFlag = 0xC0;  // both top bits set: a count byte

constexpr std::array<std::uint8_t, 769> MakePaletteTrailer() {
  std::array<std::uint8_t, 769> trailer{};
  trailer[0] = 0x0C;  // marks the 256-colour palette after the picture data
  for (int i = 0; i < 256; ++i) {
    // Grab levels 0..15 run from white to near black; the rest is a plain ramp.
    const int grey = i < 16 ? 255 - 16 * i : (i == 16 ? 0 : i - 1);
    for (int c = 0; c < 3; ++c) trailer[1 + 3 * i + c] = static_cast<std::uint8_t>(grey);
  }
  return trailer;
}

// A run of 1..63 bytes of value v. A lone byte goes out as itself unless a
// reader would take it for a count byte.
void WritePacket(std::uint8_t value, std::uint8_t run) {
  if (run == 1 && value < CountFlag) {
    WriteOutputByte(value);
    return;
  }
  WriteOutputByte(static_cast<std::uint8_t>(CountFlag + run));
  WriteOutputByte(value);
}

}  // namespace

const std::array<std::uint8_t, 128> PcxHeader = {
    0x0A, 5, 1, 8,                       // Manufacturer, Version, Encoding, BitsPerPixel
    0, 0, 0, 0, 0x7F, 0x02, 0xDF, 0x01,  // Xmin, Ymin, Xmax 639, Ymax 479
    0, 0, 0, 0,                          // HDpi, VDpi
    // Colormap: 48 bytes that readers of an 8-bit picture ignore.
    0x00, 0x00, 0x0E, 0x00, 0x52, 0x07, 0x2C, 0x00, 0x0E, 0x00, 0x00, 0x00, 0xF8, 0x01, 0x2C, 0x00,
    0x85, 0x0F, 0x42, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6A, 0x24, 0x9B, 0x49, 0xA1, 0x5E,
    0x90, 0x5E, 0x18, 0x5E, 0x84, 0x14, 0xD9, 0x95, 0xA0, 0x14, 0x12, 0x00, 0x06, 0x00, 0x68, 0x1F,
    0,           // Reserved
    1,           // NPlanes
    0x80, 0x02,  // BytesPerLine 640
    1, 0,        // PaletteInfo
    0, 0, 0, 0,  // HscreenSize, VscreenSize
                 // Filler: the remaining 54 bytes are 0.
};

const std::array<std::uint8_t, 769> PaletteTrailer = MakePaletteTrailer();

// One pass, one byte at a time: only the current value and its run are kept.
// Every row starts a run of its own, so each row's code decodes to 640 bytes.
void EncodeRow() {
  std::uint8_t prev = ReadInputByte();
  std::uint8_t run = 1;
  for (int i = 1; i < RowWidth; ++i) {
    const std::uint8_t next = ReadInputByte();
    if (next == prev) {
      ++run;
      if (run == MaxRun + 1) {
        // The 64th byte does not fit: 63 go out, the 64th starts a new run.
        WritePacket(prev, MaxRun);
        run = 1;
      }
    } else {
      WritePacket(prev, run);
      prev = next;
      run = 1;
    }
  }
  WritePacket(prev, run);
}
