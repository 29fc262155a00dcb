// Output names as grabpcx makes them, with .png: only the last part of a path
// counts, so a dot in a folder's name never cuts or completes the name.
#pragma once

#include <string>

namespace grabpng {

// The input up to the first dot of its last part, then ".png": grab7.raw gives
// grab7.png, a.b.raw gives a.png, ../grab7.raw gives ../grab7.png.
std::string DefaultOutputName(const std::string& input);

// A given name whose last part has no dot gets ".png"; any other stays as it is.
std::string CompleteOutputName(const std::string& given);

// Both names exist and are one file, however they are spelled or linked.
bool SameFile(const std::string& first, const std::string& second);

}  // namespace grabpng
