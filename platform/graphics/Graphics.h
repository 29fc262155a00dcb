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

// Registration returns the driver or font number, or a negative result.
int RegisterDriver(const std::uint8_t* image, std::size_t size);
int RegisterFont(const std::uint8_t* image, std::size_t size);
void OpenGraphics(int driver, int mode, const char* path);
int GraphicsResult();  // the result of the last operation that sets one; reading clears it
void CloseGraphics();

void ClearScreen();
void SetBackgroundColour(int colour);
void SetDrawingColour(int colour);
void SetTextStyle(int font, int direction, int size);
void SetTextJustification(int horizontal, int vertical);
void SetFillStyle(int pattern, int colour);
void SetDacRegister(int reg, int red, int green, int blue);

void DrawText(int x, int y, std::string_view text);
void FillBar(int left, int top, int right, int bottom);  // both corners included, no outline
void PlotPixel(int x, int y, int colour);
int ReadPixel(int x, int y);
int MaxX();
int MaxY();

// Saving and restoring a rectangle of the screen through a buffer in machine memory.
std::uint32_t ImageSize(int left, int top, int right, int bottom);
void SaveRectangle(int left, int top, int right, int bottom, pc::FarPointer buffer);
void RestoreRectangle(int left, int top, pc::FarPointer buffer, int mode);
