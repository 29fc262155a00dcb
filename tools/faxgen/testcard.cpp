/*
 * Paints the test card into one LevelPicture that MakeTestCard creates white and hands to each
 * drawing helper in turn. The helpers write through LevelPicture::Set, directly or by way of
 * FillRect, or leave lettering to DrawText. Later drawing covers earlier drawing, so the order of
 * the calls matters where parts overlap.
 */
#include "tools/faxgen/testcard.h"

#include <cmath>
#include <string>

#include "tools/faxgen/font.h"
#include "tools/faxgen/levels.h"

namespace faxgen {
namespace {

// Level 0 is white and the highest level black, so levels count darkness, not brightness.
constexpr int kWhite = 0;
constexpr int kBlack = kLevelCount - 1;

// Both corners belong to the rectangle: x0 = 0 and x1 = 39 fill 40 columns. Set drops points
// outside the card.
void FillRect(LevelPicture& card, int x0, int y0, int x1, int y1, int level) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) card.Set(x, y, level);
}

void DrawCentredText(LevelPicture& card, int y, std::string_view text, int scale) {
  DrawText(card, (kCardWidth - TextWidth(text, scale)) / 2, y, text, scale, kBlack);
}

// Every level as a bar 40 pixels wide, white at the left, numbered in a contrasting level.
void DrawGreySteps(LevelPicture& card) {
  for (int level = 0; level < kLevelCount; ++level) {
    const int x0 = level * kCardStepWidth;
    FillRect(card, x0, kCardStepsTop, x0 + kCardStepWidth - 1, kCardStepsBottom, level);
    const std::string label = std::to_string(level);
    const int label_x = x0 + (kCardStepWidth - TextWidth(label, 2)) / 2;
    DrawText(card, label_x, kCardStepsBottom - 20, label, 2, level < 8 ? kBlack : kWhite);
  }
}

// Rising and falling ramps, 10 pixels per level.
void DrawHorizontalRamp(LevelPicture& card) {
  for (int x = 0; x < kCardWidth; ++x) {
    // Two mirrored halves of 160 pixels: u = 159 and u = 160 both give level 15, u = 319 is back
    // at 0. The pattern repeats from x = 320.
    const int u = x % 320;
    const int level = u < 160 ? u / 10 : (319 - u) / 10;
    FillRect(card, x, kCardRampTop, x, kCardRampBottom, level);
  }
}

// Multiplying before dividing spreads the 16 levels over 260 rows, which is not a whole number of
// rows per level: row 196 still gives 256 / 260 = 0, row 197 gives 1 and the last row 4144 / 260 =
// 15.
void DrawVerticalRamp(LevelPicture& card) {
  const int rows = kCardLowerBottom - kCardLowerTop + 1;
  for (int y = kCardLowerTop; y <= kCardLowerBottom; ++y)
    FillRect(card, 8, y, 151, y, (y - kCardLowerTop) * kLevelCount / rows);
}

// Cells are counted from the board's own corner, so the top left cell is black wherever the board
// lies.
void DrawCheckerboard(LevelPicture& card, int x0, int y0, int x1, int y1, int cell) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      card.Set(x, y, ((x - x0) / cell + (y - y0) / cell) % 2 ? kWhite : kBlack);
}

void DrawRings(LevelPicture& card, int cx, int cy, int radius, int band) {
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) {
      // Distance from the centre picks the band: with band 8, r = 7.9 is black and r = 8 white.
      // Points at radius or beyond keep what was there.
      const double r = std::hypot(x - cx, y - cy);
      if (r < radius) card.Set(x, y, static_cast<int>(r / band) % 2 ? kWhite : kBlack);
    }
}

void DrawFrame(LevelPicture& card) {
  FillRect(card, 0, 0, kCardWidth - 1, 1, kBlack);
  FillRect(card, 0, kCardHeight - 2, kCardWidth - 1, kCardHeight - 1, kBlack);
  FillRect(card, 0, 0, 1, kCardHeight - 1, kBlack);
  FillRect(card, kCardWidth - 2, 0, kCardWidth - 1, kCardHeight - 1, kBlack);
}

}  // namespace

LevelPicture MakeTestCard() {
  LevelPicture card(kCardWidth, kCardHeight, kWhite);
  DrawCentredText(card, 10, "SKYRX FAXGEN TEST CARD", 3);
  DrawGreySteps(card);
  DrawHorizontalRamp(card);
  DrawVerticalRamp(card);
  DrawCheckerboard(card, 160, kCardLowerTop, 319, 307, 16);
  DrawCheckerboard(card, 160, 312, 319, kCardLowerBottom, 4);
  DrawRings(card, 480, 310, 128, 8);
  DrawCentredText(card, 450, "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789", 2);
  // Comes last because the grey steps and the horizontal ramp run the full width of the card and
  // would otherwise cover the frame's sides.
  DrawFrame(card);
  return card;
}

}  // namespace faxgen
