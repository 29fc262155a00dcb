// Reading a file of the host's that someone else may have put in its place.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace host {

// The whole of a plain file of at most `most` bytes, never through a link;
// none when it is anything else, larger, or cannot be read to its end.
std::optional<std::string> ReadPlainFile(const std::filesystem::path& path, std::size_t most);

}  // namespace host
