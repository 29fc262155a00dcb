#include "display/GreyPalette.h"

// White at level 0 down to black at level 15; each level keeps the DAC
// register that the standard EGA palette shows its colour index through.
PaletteEntry GreyPalette[GreyLevels] = {
    {0, 63, 63, 63},  {1, 59, 59, 59},  {2, 55, 55, 55},  {3, 50, 50, 50},
    {4, 46, 46, 46},  {5, 42, 42, 42},  {20, 38, 38, 38}, {7, 34, 34, 34},
    {56, 29, 29, 29}, {57, 25, 25, 25}, {58, 21, 21, 21}, {59, 17, 17, 17},
    {60, 13, 13, 13}, {61, 8, 8, 8},    {62, 5, 5, 5},    {63, 0, 0, 0},
};
