// DOS names to host paths, shared by the files and the directory search.
#pragma once

#include <string>

namespace dos {

// DOS writes '\' between directories; the host wants '/'. Everything else of
// the name is passed on unchanged.
inline std::string HostPath(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

}  // namespace dos
