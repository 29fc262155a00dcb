#include "tools/faxgen/levels.h"

namespace faxgen {

int LevelFromGrey(int value, int maxval) {
  // round((maxval - value) * 15 / maxval) in integers; the quotient is never a half.
  const int darkness = maxval - value;
  return (2 * darkness * (kLevelCount - 1) + maxval) / (2 * maxval);
}

double LevelFrequency(int level, double lower_hz, double upper_hz) {
  return lower_hz + level * (upper_hz - lower_hz) / kLevelCount;
}

}  // namespace faxgen
