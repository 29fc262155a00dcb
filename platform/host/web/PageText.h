// The web view's one page: HTML with its style and script inline, so that it
// needs nothing from outside and works where the station has no internet.
#pragma once

#include <string_view>

namespace host {

std::string_view PageHtml();

}  // namespace host
