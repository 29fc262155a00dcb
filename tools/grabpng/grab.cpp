/*
 * Loads a grab into memory and refuses whatever does not fit the format. ReadGrab opens the file,
 * checks its kind and size on the open descriptor, reads it in full and then tests each byte's
 * range. Each refusal returns a fresh GrabResult holding just the message, so levels already read
 * are not passed on.
 */
#include "tools/grabpng/grab.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace grabpng {
namespace {

GrabResult Refuse(std::string error) {
  GrabResult result;
  result.error = std::move(error);
  return result;
}

// Closes the descriptor on every way out.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads exactly size bytes; false with errno set (0 for a file that got shorter).
bool ReadExactly(int fd, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::read(fd, data, size);
    // A signal arrived before any data did, so the same read is tried again.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // End of file does not set errno; clearing it lets ReadGrab tell a shortened file from a
      // read error.
      if (count == 0) errno = 0;
      return false;
    }
    // read may deliver less than asked, so the next turn goes on behind what has arrived.
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

GrabResult ReadGrab(const std::string& path) {
  const ReadOnlyFile file(path);
  if (file.fd() < 0) return Refuse("cannot read " + path + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0)
    return Refuse("cannot read " + path + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return Refuse(path + " is not a file");
  if (static_cast<std::size_t>(info.st_size) != kGrabBytes)
    return Refuse(path + " is " + std::to_string(info.st_size) + " bytes; a grab is " +
                  std::to_string(kGrabBytes) + " (480 rows of 640)");
  GrabResult result;
  result.levels.resize(kGrabBytes);
  if (!ReadExactly(file.fd(), result.levels.data(), kGrabBytes))
    return Refuse("cannot read " + path + ": " +
                  (errno != 0 ? std::strerror(errno) : "the file got shorter"));
  for (std::size_t i = 0; i < kGrabBytes; ++i) {
    // The index gives the place in the message: i = 1283 is row 2, column 3.
    if (result.levels[i] >= kLevels)
      return Refuse(path + " holds " + std::to_string(result.levels[i]) + " at row " +
                    std::to_string(i / kWidth) + ", column " + std::to_string(i % kWidth) +
                    "; a grab holds grey levels 0 to 15");
  }
  return result;
}

}  // namespace grabpng
