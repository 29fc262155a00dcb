// DOS file handles on host file descriptors. The handle is the descriptor
// itself; what changes is the view of errors, which the product code only ever
// sees as DOS error codes.
#include "platform/dos/DosFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <map>

#include "platform/dos/HostPath.h"

namespace dos {
namespace {

bool DirectoryExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Opens a host file the way DOS would: a directory is never a file, so opening
// one is access denied (the host would happily open it for reading).
int OpenHost(const std::string& name, int flags, Handle& handle) {
  handle = -1;
  const std::string path = HostPath(name);
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrorFromHost(errno, name);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return kAccessDenied;
  }
  handle = fd;
  return kNoError;
}

}  // namespace

// Host errno to DOS error code:
//   ENOENT                          2  file not found
//   ENOENT, directory part missing  3  path not found
//   ENOTDIR                         3  path not found (a directory part is a file)
//   EMFILE, ENFILE                  4  too many open files
//   EACCES, EPERM, EISDIR, EROFS    5  access denied
//   EBADF                           6  invalid handle
//   EEXIST                         80  file exists
//   ENOSPC, EDQUOT                101  disk full (a short write is reported the same way)
//   anything else                  31  general failure
int ErrorFromHost(int hostError, const std::string& name) {
  switch (hostError) {
    case 0:
      return kNoError;
    case ENOENT: {
      const std::string path = HostPath(name);
      const auto slash = path.rfind('/');
      if (slash == std::string::npos) return kFileNotFound;
      const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
      return DirectoryExists(directory) ? kFileNotFound : kPathNotFound;
    }
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case EEXIST:
      return kFileExists;
    case ENOSPC:
    case EDQUOT:
      return kDiskWriteShort;
    default:
      return kGeneralFailure;
  }
}

int Open(const std::string& name, OpenMode mode, Handle& handle) {
  int flags = O_RDONLY;
  if (mode == OpenMode::kWrite) flags = O_WRONLY;
  if (mode == OpenMode::kReadWrite) flags = O_RDWR;
  return OpenHost(name, flags, handle);
}

namespace {
std::function<void(const std::string&)>& CreatedFileWatcher() {
  static std::function<void(const std::string&)> watcher;
  return watcher;
}
std::map<Handle, std::string>& CreatedFiles() {
  static std::map<Handle, std::string> created;
  return created;
}
int Created(int result, const std::string& name, const Handle& handle) {
  if (result == kNoError && CreatedFileWatcher()) CreatedFiles()[handle] = name;
  return result;
}
}  // namespace

void WatchCreatedFiles(std::function<void(const std::string& name)> closed) {
  CreatedFileWatcher() = std::move(closed);
}

// DOS hands out created files open for reading and writing.
int Create(const std::string& name, Handle& handle) {
  const int result = OpenHost(name, O_RDWR | O_CREAT | O_TRUNC, handle);
  return Created(result, name, handle);
}

int CreateNew(const std::string& name, Handle& handle) {
  const int result = OpenHost(name, O_RDWR | O_CREAT | O_EXCL, handle);
  return Created(result, name, handle);
}

// Reads until size bytes or the end of the file, so that a short count always
// means the end of the file, as it does on DOS.
int Read(Handle handle, void* buffer, std::size_t size, std::size_t& count) {
  count = 0;
  if (handle < 0) return kInvalidHandle;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (count < size) {
    const ssize_t got = ::read(handle, bytes + count, size - count);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ErrorFromHost(errno, {});
    }
    if (got == 0) break;
    count += static_cast<std::size_t>(got);
  }
  return kNoError;
}

// count tells how much was stored even when the write fails part way.
int Write(Handle handle, const void* buffer, std::size_t size, std::size_t& count) {
  count = 0;
  if (handle < 0) return kInvalidHandle;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (count < size) {
    const ssize_t put = ::write(handle, bytes + count, size - count);
    if (put < 0) {
      if (errno == EINTR) continue;
      return ErrorFromHost(errno, {});
    }
    if (put == 0) return kDiskWriteShort;
    count += static_cast<std::size_t>(put);
  }
  return kNoError;
}

int Close(Handle handle) {
  if (handle < 0) return kInvalidHandle;
  std::string created;
  if (auto found = CreatedFiles().find(handle); found != CreatedFiles().end()) {
    created = found->second;
    CreatedFiles().erase(found);
  }
  // Linux releases the descriptor even when close reports an error; never retry.
  if (::close(handle) != 0 && errno != EINTR) return ErrorFromHost(errno, {});
  if (!created.empty() && CreatedFileWatcher()) CreatedFileWatcher()(created);
  return kNoError;
}

// A size beyond 4 GiB cannot be told in 32 bits; it saturates rather than
// wrapping round to a small size that a caller might take as right.
int FileSize(Handle handle, std::uint32_t& size) {
  size = 0;
  if (handle < 0) return kInvalidHandle;
  struct stat info {};
  if (::fstat(handle, &info) != 0) return ErrorFromHost(errno, {});
  constexpr auto kLargest = std::numeric_limits<std::uint32_t>::max();
  size = info.st_size > static_cast<off_t>(kLargest) ? kLargest
                                                     : static_cast<std::uint32_t>(info.st_size);
  return kNoError;
}

bool SameFile(Handle handle, const std::string& name) {
  struct stat open {
  }, named{};
  if (handle < 0 || ::fstat(handle, &open) != 0) return false;
  if (::stat(HostPath(name).c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void CheckIo(int result, const std::string& location) {
  if (result != kNoError) RunTimeError(result, location);
}

void WriteAll(Handle handle, const void* buffer, std::size_t size, const std::string& location) {
  std::size_t count = 0;
  CheckIo(Write(handle, buffer, size, count), location);
  if (count < size) RunTimeError(kDiskWriteShort, location);
}

}  // namespace dos
