// Grey levels of the fax tone: 16 levels, 0 white at the lower frequency, 15 black at the top.
#pragma once

namespace faxgen {

inline constexpr int kLevelCount = 16;

// A picture sample 0..maxval, maxval being white, as the level the receiver should show.
int LevelFromGrey(int value, int maxval);

// The tone for a level: the middle of the band the receiver rounds to that level, so that
// lower + L/16 x span comes back as L.
double LevelFrequency(int level, double lower_hz, double upper_hz);

}  // namespace faxgen
