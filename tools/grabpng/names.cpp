/*
 * Builds output names by plain string work on the last part of a path; only the comparison of two
 * names asks the file system.
 */
#include "tools/grabpng/names.h"

#include <filesystem>
#include <system_error>

namespace grabpng {
namespace {

constexpr const char* kExtension = ".png";

std::size_t LastPartStart(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string DefaultOutputName(const std::string& input) {
  // Without a dot, npos makes substr take everything: grab7 gives grab7.png.
  const std::size_t dot = input.find('.', LastPartStart(input));
  return input.substr(0, dot) + kExtension;
}

std::string CompleteOutputName(const std::string& given) {
  if (given.find('.', LastPartStart(given)) != std::string::npos) return given;
  return given + kExtension;
}

bool SameFile(const std::string& first, const std::string& second) {
  // The error_code form does not throw, so names that cannot be compared count as different files.
  std::error_code error;
  return std::filesystem::equivalent(first, second, error) && !error;
}

}  // namespace grabpng
