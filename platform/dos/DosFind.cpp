// Find first / find next over a host directory with the rules of DOS: names
// are compared in their 8.3 form, padded with blanks, without regard to case,
// and the attribute mask decides which of the special kinds of entry count.
#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/dos/DosFile.h"
#include "platform/dos/HostPath.h"

namespace dos {
namespace {

// A name as a DOS directory entry holds it: 8 characters of base name and 3 of
// extension, upper case, blanks after the end.
using FcbName = std::array<char, 11>;

constexpr char kUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool IsDosNameChar(char c) {
  if (static_cast<unsigned char>(c) <= 0x20) return false;
  return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

// '*' fills the rest of its field with '?', and '?' matches any character
// including the blanks, so "GRAB????" takes GRAB with up to four more
// characters. Whatever follows a '*' in its field, or overflows the field, is
// ignored, as DOS ignores it.
void FillPatternField(std::string_view text, char* field, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) field[i] = ' ';
  for (std::size_t i = 0; i < width && i < text.size(); ++i) {
    if (text[i] == '*') {
      for (std::size_t j = i; j < width; ++j) field[j] = '?';
      return;
    }
    field[i] = kUpper(text[i]);
  }
}

FcbName PatternFcb(std::string_view pattern) {
  FcbName fcb{};
  const auto dot = pattern.find('.');
  FillPatternField(pattern.substr(0, dot), fcb.data(), 8);
  FillPatternField(dot == std::string_view::npos ? std::string_view{} : pattern.substr(dot + 1),
                   fcb.data() + 8, 3);
  return fcb;
}

// False for a host name that DOS could not store: too long for 8.3, more than
// one dot, or a character DOS does not allow in a name. Such names never match.
bool NameFcb(std::string_view name, FcbName& fcb) {
  fcb.fill(' ');
  if (name == "." || name == "..") {
    for (std::size_t i = 0; i < name.size(); ++i) fcb[i] = '.';
    return true;
  }
  const auto dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.size() > 8 || ext.size() > 3 || (base.empty() && ext.empty())) return false;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (!IsDosNameChar(base[i])) return false;
    fcb[i] = kUpper(base[i]);
  }
  for (std::size_t i = 0; i < ext.size(); ++i) {
    if (!IsDosNameChar(ext[i])) return false;
    fcb[8 + i] = kUpper(ext[i]);
  }
  return true;
}

bool Matches(const FcbName& pattern, const FcbName& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

// The host has no attribute bits; they are read off what it does have. A name
// starting with '.' is hidden, a file nobody may write is read-only, anything
// that is neither a file nor a directory (device, pipe, socket) counts as system.
std::uint8_t AttributesOf(std::string_view name, const struct stat& info) {
  std::uint8_t attributes = 0;
  if (S_ISDIR(info.st_mode)) {
    attributes |= kDirectory;
  } else if (S_ISREG(info.st_mode)) {
    attributes |= kArchive;
  } else {
    attributes |= kSystem;
  }
  if (name.size() > 0 && name[0] == '.' && name != "." && name != "..") attributes |= kHidden;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kReadOnly;
  return attributes;
}

// Read-only and archive entries are always found; hidden, system and directory
// entries only when their bit is in the mask. A search for the volume label
// alone finds nothing: the host disk has none.
bool Admitted(std::uint8_t attributes, std::uint8_t mask) {
  if (mask == kVolumeLabel) return false;
  constexpr std::uint8_t kSpecial = kHidden | kSystem | kDirectory;
  return (attributes & kSpecial & ~mask) == 0;
}

struct Found {
  std::string Name;
  std::uint8_t Attributes;
  std::uint32_t Size;
};
using FoundList = std::vector<Found>;

// The matches are gathered in one pass, in the order the host directory
// yields them, and handed out one per call.
int Gather(const std::string& pattern, std::uint8_t mask, FoundList& found) {
  const std::string path = HostPath(pattern);
  const auto slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string namePattern = slash == std::string::npos ? path : path.substr(slash + 1);
  if (namePattern.empty()) return kFileNotFound;

  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) {
    return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : ErrorFromHost(errno, pattern);
  }
  const FcbName wanted = PatternFcb(namePattern);
  const std::string prefix = slash == std::string::npos ? "" : directory + "/";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    FcbName fcb;
    if (!NameFcb(name, fcb) || !Matches(wanted, fcb)) continue;
    struct stat info {};
    if (::stat((prefix + entry->d_name).c_str(), &info) != 0) continue;  // a dangling link
    const std::uint8_t attributes = AttributesOf(name, info);
    if (!Admitted(attributes, mask)) continue;
    constexpr auto kLargest = std::numeric_limits<std::uint32_t>::max();
    const std::uint32_t size = S_ISREG(info.st_mode)
                                   ? (info.st_size > static_cast<off_t>(kLargest)
                                          ? kLargest
                                          : static_cast<std::uint32_t>(info.st_size))
                                   : 0;
    found.push_back({std::string(name), attributes, size});
  }
  ::closedir(dir);
  return found.empty() ? kFileNotFound : kNoError;
}

}  // namespace

int FindFirst(const std::string& pattern, std::uint8_t attributeMask, SearchRecord& record) {
  FindClose(record);
  record.Pattern = pattern;
  record.Mask = attributeMask;
  auto found = std::make_unique<FoundList>();
  const int result = Gather(pattern, attributeMask, *found);
  if (result != kNoError) return result;
  record.Directory = found.release();
  record.Next = 0;
  return FindNext(record);
}

// The list is released as soon as its last name is handed out, so a caller
// that searches until nothing is found (as DOS programs do) leaks nothing.
int FindNext(SearchRecord& record) {
  auto* found = static_cast<FoundList*>(record.Directory);
  if (found == nullptr || record.Next >= found->size()) {
    FindClose(record);
    return kNoMoreFiles;
  }
  const Found& entry = (*found)[record.Next++];
  record.Name = entry.Name;
  record.Attributes = entry.Attributes;
  record.Size = entry.Size;
  if (record.Next >= found->size()) FindClose(record);
  return kNoError;
}

void FindClose(SearchRecord& record) {
  delete static_cast<FoundList*>(record.Directory);
  record.Directory = nullptr;
  record.Next = 0;
}

}  // namespace dos
