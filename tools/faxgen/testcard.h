// The built-in 640 x 480 test card, drawn in whole grey levels.
#pragma once

#include "tools/faxgen/picture.h"

namespace faxgen {

inline constexpr int kCardWidth = 640;
inline constexpr int kCardHeight = 480;

// Where the card's parts lie, so that a check can find them.
inline constexpr int kCardStepsTop = 40, kCardStepsBottom = 119, kCardStepWidth = 40;
inline constexpr int kCardRampTop = 128, kCardRampBottom = 171;
inline constexpr int kCardLowerTop = 180, kCardLowerBottom = 439;

// Title, 16 grey steps, a horizontal and a vertical ramp, two checkerboards, concentric rings
// and a line of letters, inside a black frame.
LevelPicture MakeTestCard();

}  // namespace faxgen
