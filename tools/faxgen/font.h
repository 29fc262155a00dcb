// Simple 5 x 7 block letters for the test card.
#pragma once

#include <string_view>

#include "tools/faxgen/picture.h"

namespace faxgen {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// Width in pixels of text drawn at scale (one blank column between letters).
int TextWidth(std::string_view text, int scale);

// Draws text with its top-left corner at (x, y); each font dot becomes scale x scale pixels.
// Characters without a glyph are drawn as blanks.
void DrawText(LevelPicture& picture, int x, int y, std::string_view text, int scale, int level);

}  // namespace faxgen
