// The screen as a PNG: the levels as the picture's indices, the colours the
// screen shows as its palette. The one place the web view encodes a picture.
#pragma once

#include <optional>
#include <string>

#include "platform/host/web/ScreenSnapshot.h"

namespace host {

// None when the encoder fails (out of memory).
std::optional<std::string> ScreenPng(const ScreenSnapshot::Levels& levels,
                                     const ShownPalette& palette);

}  // namespace host
