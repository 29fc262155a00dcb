// The graphics library: a 16-colour drawing library on the VGA, with a display
// driver and fonts that the program carries and registers, as it did on the PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pc/Memory.h"

namespace graphics {

inline constexpr int kDriverVga = 9;
inline constexpr int kModeVgaHi = 2;  // 640 x 480, 16 colours

inline constexpr int kDefaultFont = 0;  // the 8 x 8 bitmap font
inline constexpr int kTriplexFont = 1;  // the stroked font, once registered
inline constexpr int kHorizontalDirection = 0;

inline constexpr int kLeftText = 0;
inline constexpr int kCenterText = 1;
inline constexpr int kRightText = 2;
inline constexpr int kBottomText = 0;
inline constexpr int kTopText = 2;

inline constexpr int kEmptyFill = 0;
inline constexpr int kSolidFill = 1;

inline constexpr int kCopyPut = 0;
inline constexpr int kXorPut = 1;
inline constexpr int kOrPut = 2;
inline constexpr int kAndPut = 3;
inline constexpr int kNotPut = 4;

// Result codes of the library. 0 is success, every failure is negative.
enum Result : int {
  kOk = 0,
  kNotInitialised = -1,  // an operation needs graphics open
  kNotDetected = -2,     // no display can be had (no window could be opened)
  kDriverNotFound = -3,  // the driver asked for was not registered
  kInvalidDriver = -4,   // a driver image failed its check
  kInvalidMode = -10,    // a mode the driver does not have
  kFontNotFound = -8,
  kInvalidFont = -13,  // a font image failed its check
  kInvalidFontNumber = -14,
};

}  // namespace graphics

// Registration checks the image (header, version, length, checksum, and that
// every table in it stays inside it) and keeps a copy. It returns the driver
// number (9) or the font number (1), or kInvalidDriver / kInvalidFont for a
// damaged image; the same code is then the graphics result.
int RegisterDriver(const std::uint8_t* image, std::size_t size);
int RegisterFont(const std::uint8_t* image, std::size_t size);
// Opens graphics: every pixel 0, the EGA palette and colours, drawing colour 15,
// solid fill in 15, the 8 x 8 font at size 1, text at its left and top. The
// path is where an unregistered driver would be looked for; nothing is loaded
// from disk, so it is not used. The graphics result tells the outcome:
//   kOk              open (in memory only when the machine has no display)
//   kDriverNotFound  the driver is not 9, or driver 9 was not registered
//   kInvalidMode     a mode the driver does not have (it has only mode 2)
//   kNotDetected     the machine's display (its window) could not be opened
void OpenGraphics(int driver, int mode, const char* path);
int GraphicsResult();  // the result of the last operation that sets one; reading clears it
void CloseGraphics();  // closes the display; drawing is refused until graphics open again
bool GraphicsOpen();

// Drawing while graphics are closed does nothing and sets kNotInitialised.
void ClearScreen();  // every pixel to index 0, the background
// Palette register 0 takes the EGA palette value of the colour (0 for colour 0).
void SetBackgroundColour(int colour);
void SetDrawingColour(int colour);
// Font 0 or a registered font 1; an unregistered font 1 sets kFontNotFound and
// falls back to font 0, any other number kInvalidFontNumber. Size 1..10 scales:
// the 8 x 8 font takes 8 x size pixels a character, the stroked font's capitals
// stand 6.3 x size pixels high. Text is drawn horizontally whatever the direction.
void SetTextStyle(int font, int direction, int size);
void SetTextJustification(int horizontal, int vertical);
// kEmptyFill fills with the background (index 0); every other pattern fills solid.
void SetFillStyle(int pattern, int colour);
void SetDacRegister(int reg, int red, int green, int blue);

void DrawText(int x, int y, std::string_view text);  // in the drawing colour
int TextWidth(std::string_view text);
int TextHeight(std::string_view text);
void FillBar(int left, int top, int right, int bottom);  // both corners included, no outline
void PlotPixel(int x, int y, int colour);
int ReadPixel(int x, int y);
int MaxY();

// Saving and restoring a rectangle of the screen through a buffer in machine
// memory: 4 bytes of width and height, then each row with two pixels a byte
// (453 x 101 takes 22931 bytes). Pixels outside the screen are saved as 0 and
// not put back.
std::uint32_t ImageSize(int left, int top, int right, int bottom);
void SaveRectangle(int left, int top, int right, int bottom, pc::FarPointer buffer);
void RestoreRectangle(int left, int top, pc::FarPointer buffer, int mode);
