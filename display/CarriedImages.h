// The display driver and the Triplex stroked font that the receiver carries and
// registers with the graphics library; made at build time (CarriedImages.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

extern std::uint8_t VgaDriverImage[];
extern const std::size_t VgaDriverImageSize;
extern std::uint8_t TriplexFontImage[];
extern const std::size_t TriplexFontImageSize;
