/*
 * Puts files into one folder so that each name shows either a finished file or none. Place wraps
 * its bytes in a writer and hands it to PlaceWritten, which creates a hidden part file, has the
 * writer fill it, syncs it and only then gives it the final name. That order is what keeps a crash
 * or a full disk from leaving a short file under a real name. The other methods ask about, list,
 * read or remove entries by name; the folder's path is the only state, so the disk itself decides
 * what is taken.
 */
#include "platform/host/station/ArchiveFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "platform/host/PlainFile.h"

namespace host {

namespace {

namespace fs = std::filesystem;

std::string Reason(int error) {
  return std::strerror(error);
}

// A name in the folder that no chart has: hidden, and marked as a file in the making.
std::string PartName(const std::string& name) {
  std::random_device random;
  char tag[20];
  std::snprintf(tag, sizeof tag, "%08x%08x", random(), random());
  return "." + name + "." + tag + ".part";
}

// One write may take fewer bytes than it was given: of 100 bytes with 60 taken, the next pass
// starts at offset 60 and asks for 40. An interrupted call is repeated, and an empty span succeeds
// without a write.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes, int& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      error = errno;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Gives the written file its name unless the name is taken: the kernel's
// no-replace rename, or on a file system without it, a second link.
int NameWithoutReplacing(const fs::path& part, const fs::path& final) {
  if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two codes lead to the link; all others go back to the caller, and EEXIST among them
  // means the name is taken. link also refuses an existing name, so both ways keep the same
  // promise.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(part.c_str(), final.c_str()) != 0) return errno;
  ::unlink(part.c_str());
  return 0;
}

}  // namespace

bool ArchiveFolder::Make(std::string& error) const {
  std::error_code code;
  fs::create_directories(folder_, code);
  // Something other than a folder may stand at the path without code being set, in which case
  // ENOTDIR supplies the reason.
  if (!code && fs::is_directory(folder_, code)) return true;
  error = "cannot make the folder " + folder_.string() + ": " +
          (code ? code.message() : Reason(ENOTDIR));
  return false;
}

ArchiveFolder::Placed ArchiveFolder::Place(const std::string& name,
                                           std::span<const std::uint8_t> bytes,
                                           std::string& error) const {
  return PlaceWritten(
      name,
      [bytes](const std::string& path, std::string& why) {
        // There is no O_CREAT here because PlaceWritten has already made the part file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        int failure = 0;
        const bool wrote = fd >= 0 && WriteAll(fd, bytes, failure);
        if (fd < 0) failure = errno;
        // A failed close counts as a failed write, but it does not overwrite the reason of an
        // earlier one.
        if (fd >= 0 && ::close(fd) != 0 && wrote) failure = errno;
        if (failure != 0) why = Reason(failure);
        return failure == 0;
      },
      error);
}

ArchiveFolder::Placed ArchiveFolder::PlaceWritten(const std::string& name, const Writer& write,
                                                  std::string& error) const {
  const fs::path final = PathOf(name);
  // This early look only saves the work of writing. Another process can take the name afterwards,
  // so the rename below has the final say.
  if (Has(name)) return Placed::kTaken;
  fs::path part;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
    part = PathOf(PartName(name));
    fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a tag already in use is worth another try; a full disk or a missing folder would fail
    // again.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = "cannot write " + final.string() + ": " + Reason(errno);
    return Placed::kFailed;
  }
  ::close(fd);
  std::string why;
  bool written = write(part.string(), why);
  // On the disk before it has its name, so that a name never shows a file cut short.
  if (written) {
    // The writer opens and closes the file by path, so it is opened again here; fdatasync flushes
    // the file's data whichever descriptor wrote it.
    const int sync = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
    if (sync < 0 || ::fdatasync(sync) != 0) {
      why = Reason(errno);
      written = false;
    }
    if (sync >= 0) ::close(sync);
  }
  if (!written) {
    ::unlink(part.c_str());
    error = "cannot write " + final.string() + ": " + why;
    return Placed::kFailed;
  }
  const int named = NameWithoutReplacing(part, final);
  if (named == 0) return Placed::kPlaced;
  ::unlink(part.c_str());
  if (named == EEXIST) return Placed::kTaken;
  error = "cannot write " + final.string() + ": " + Reason(named);
  return Placed::kFailed;
}

bool ArchiveFolder::Has(const std::string& name) const {
  struct stat info {};
  return ::lstat(PathOf(name).c_str(), &info) == 0;
}

bool ArchiveFolder::IsOwnFile(const std::string& name) const {
  struct stat info {};
  return ::lstat(PathOf(name).c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

bool ArchiveFolder::Remove(const std::string& name, std::string& error) const {
  const fs::path path = PathOf(name);
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = "cannot remove " + path.string() + ": " + Reason(errno);
  return false;
}

std::vector<std::string> ArchiveFolder::NamesEndingIn(const std::string& ending) const {
  std::vector<std::string> names;
  std::error_code code;
  for (fs::directory_iterator entry(folder_, code), end; !code && entry != end;
       entry.increment(code)) {
    const std::string file = entry->path().filename().string();
    // The name must be longer than the ending, so a file called just ".json" gives no empty name.
    if (file.size() > ending.size() &&
        file.compare(file.size() - ending.size(), ending.size(), ending) == 0)
      names.push_back(file.substr(0, file.size() - ending.size()));
  }
  return names;
}

std::optional<std::string> ArchiveFolder::Read(const std::string& name, std::size_t most) const {
  return ReadPlainFile(PathOf(name), most);
}

}  // namespace host
