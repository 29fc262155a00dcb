#include "platform/host/card/FaxBand.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/dos/HostPath.h"

namespace host {

namespace {

constexpr char kCtrlZ = 26;
constexpr std::size_t kLongestValue = 32;
// Three entries and their comments; a comment may be long, a file of settings is not.
constexpr std::size_t kEnoughOfTheFile = 1 << 20;

// The configuration's text reader, as far as the third entry: values are
// separated by anything up to a blank, and a value's line ends in a comment.
class EntryReader {
 public:
  explicit EntryReader(std::string_view text) : text_(text.substr(0, text.find(kCtrlZ))) {}

  // The next entry's value in the low 16 bits, as the receiver keeps it;
  // nullopt when malformed. 0 when the text ends first.
  std::optional<std::uint16_t> Next() {
    while (at_ < text_.size() && Blank(text_[at_])) ++at_;
    std::string value;
    while (at_ < text_.size() && !Blank(text_[at_]) && value.size() < kLongestValue)
      value += text_[at_++];
    while (at_ < text_.size() && text_[at_] != '\r' && text_[at_] != '\n') ++at_;
    if (at_ < text_.size() && text_[at_++] == '\r' && at_ < text_.size() && text_[at_] == '\n')
      ++at_;
    if (value.empty()) return 0;
    return Parse(value);
  }

 private:
  static bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }

  static int Digit(char c, int base) {
    const int value = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : 99;
    return value < base ? value : -1;
  }

  static std::optional<std::uint16_t> Parse(std::string_view value) {
    bool negative = false;
    if (value[0] == '+' || value[0] == '-') {
      negative = value[0] == '-';
      value.remove_prefix(1);
    }
    const bool hex = !value.empty() && value[0] == '$';
    if (hex) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (char c : value) {
      const int digit = Digit(c, hex ? 16 : 10);
      if (digit < 0) return std::nullopt;
      magnitude = magnitude * (hex ? 16 : 10) + static_cast<unsigned>(digit);
      if (magnitude > 0xFFFFFFFFu) return std::nullopt;
    }
    if (!hex && magnitude > (negative ? 2147483648u : 2147483647u)) return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(magnitude);
    return static_cast<std::uint16_t>(negative ? 0u - bits : bits);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

std::optional<std::filesystem::path> DefaultConfiguration() {
  namespace fs = std::filesystem;
  if (fs::exists("skyrx.cfg")) return fs::path("skyrx.cfg");
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(".", error)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "skyrx.cfg" && entry.is_regular_file(error)) return entry.path();
  }
  return std::nullopt;
}

}  // namespace

FaxBand ParseFaxBand(std::string_view text) {
  EntryReader entries(text);
  const auto sweep_delay = entries.Next();
  const auto first = entries.Next();
  const auto second = entries.Next();
  if (!sweep_delay || !first || !second || *first == *second) return FaxBand{};
  return {static_cast<double>(std::min(*first, *second)),
          static_cast<double>(std::max(*first, *second))};
}

FaxBand ReadFaxBand(int argc, char** argv) {
  std::optional<std::filesystem::path> path;
  if (argc == 2)
    path = dos::HostPath(argv[1]);
  else if (argc < 2)
    path = DefaultConfiguration();
  if (!path) return FaxBand{};
  std::ifstream file(*path, std::ios::binary);
  // Read as far as the file goes: a buffer of the whole limit would be filled
  // and paged in on every start for a file of a few hundred bytes.
  std::string text;
  char chunk[4096];
  while (text.size() < kEnoughOfTheFile) {
    file.read(chunk,
              static_cast<std::streamsize>(std::min(sizeof chunk, kEnoughOfTheFile - text.size())));
    if (file.gcount() <= 0) break;
    text.append(chunk, static_cast<std::size_t>(file.gcount()));
  }
  return ParseFaxBand(text);
}

}  // namespace host
