// The dark bars the slant tests draw, in pixels along the receiver's circle.
#pragma once

#include <algorithm>

namespace grabslant_test {

struct Bar {
  double From, To;
};
constexpr Bar kBars[] = {{100, 140}, {300, 309.5}, {500.25, 560}};

// How much of [from, to) the bars cover, the line taken round the circle.
inline double DarkShare(double from, double to, double circumference) {
  double dark = 0;
  for (int turn = -2; turn <= 2; ++turn)
    for (const Bar& bar : kBars) {
      const double a = std::max(from, bar.From + turn * circumference);
      const double b = std::min(to, bar.To + turn * circumference);
      if (b > a) dark += b - a;
    }
  return dark / (to - from);
}

}  // namespace grabslant_test
