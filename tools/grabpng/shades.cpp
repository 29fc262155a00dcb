/*
 * Turns a configuration file into a palette: the whole text is loaded first, its entries are then
 * taken in file order, and the six-bit shades they leave are widened at the end. The palette is
 * written only after every entry has passed, so a failure sets the error line and leaves the
 * caller's palette as it was.
 */
#include "tools/grabpng/shades.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/ConfigText.h"

namespace grabpng {
namespace {

constexpr int kSettingsEntries = 6;
constexpr int kColourEntries = 16;
// Far more than 22 entries with their comments; a bigger file is no configuration.
constexpr std::size_t kLargestConfiguration = 1 << 20;

bool ReadText(const std::string& path, std::string& contents, std::string& error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // Checked before the open, since opening a pipe could wait for a writer.
  if (!S_ISREG(info.st_mode)) {
    error = path + " is not a file";
    return false;
  }
  if (static_cast<std::size_t>(info.st_size) > kLargestConfiguration) {
    error = path + " is " + std::to_string(info.st_size) + " bytes: no configuration of skyrx";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  contents.assign(std::istreambuf_iterator<char>(file), {});
  if (file.bad()) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

}  // namespace

bool ReadShades(const std::string& path, Palette& palette, std::string& error) {
  ConfigText text;
  text.Name = path;
  if (!ReadText(path, text.Contents, error)) return false;

  // The settings are read only to get past them to the colours; their values are dropped, and no
  // range is checked.
  for (int entry = 1; entry <= kSettingsEntries; ++entry) {
    std::int32_t value = 0;
    if (!ReadEntryValues(text, &value, 1)) {
      error = path + ": entry " + std::to_string(entry) + " is no whole number";
      return false;
    }
  }
  // Starts from the defaults, so level 3 is 50, 50, 50 until an entry names it.
  std::int32_t six_bits[kLevels][3];
  for (int level = 0; level < kLevels; ++level)
    for (int component = 0; component < 3; ++component)
      six_bits[level][component] = kDefaultShades[level];
  for (int colour = 1; colour <= kColourEntries; ++colour) {
    // Messages give both counts: colour entry 1 is entry 7 of the file.
    const std::string entry = path + ": colour entry " + std::to_string(colour) + " (entry " +
                              std::to_string(kSettingsEntries + colour) + ")";
    std::int32_t value[4];  // colour number, red, green, blue
    if (!ReadEntryValues(text, value, 4)) {
      error = entry + " is not four whole numbers";
      return false;
    }
    // This number indexes six_bits below, so it must be in range before anything is stored.
    if (value[0] < 0 || value[0] >= kLevels) {
      error = entry + " names colour " + std::to_string(value[0]) + "; colours are 0 to 15";
      return false;
    }
    for (int component = 1; component <= 3; ++component)
      if (value[component] < 0 || value[component] > 63) {
        error = entry + " has red, green or blue " + std::to_string(value[component]) +
                "; they are 0 to 63";
        return false;
      }
    // When two entries name one colour, the later one wins.
    for (int component = 0; component < 3; ++component)
      six_bits[value[0]][component] = value[component + 1];
  }
  // Widening repeats the top two bits at the bottom, so the ends stay exact: 63 gives 252 + 3 =
  // 255, 50 gives 203, 0 gives 0.
  for (int level = 0; level < kLevels; ++level)
    palette[level] = {WidenShade(six_bits[level][0]), WidenShade(six_bits[level][1]),
                      WidenShade(six_bits[level][2])};
  return true;
}

}  // namespace grabpng
