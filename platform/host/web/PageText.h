// The web view's one page, its style and its script, all served from here,
// so that it needs nothing from outside and works where the station has no
// internet. The page carries no script or style of its own: its policy lets
// nothing inline run.
#pragma once

#include <string_view>

namespace host {

std::string_view PageHtml();
std::string_view PageStyle();
std::string_view PageScript();

}  // namespace host
