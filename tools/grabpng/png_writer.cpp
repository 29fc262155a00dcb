#include "tools/grabpng/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

namespace grabpng {
namespace {

// Where the encoder's bytes go, a file or memory; the reason of a failure is kept for the one
// line the caller reports.
struct Output {
  int fd = -1;
  std::vector<std::uint8_t>* memory = nullptr;
  char message[256] = "";
};

void Remember(Output& output, const char* reason) {
  if (output.message[0] == '\0') std::snprintf(output.message, sizeof output.message, "%s", reason);
}

void OnPngError(png_structp png, png_const_charp message) {
  Remember(*static_cast<Output*>(png_get_error_ptr(png)), message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(fd, data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      if (count == 0) errno = EIO;
      return false;
    }
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

// libpng's own writer says only "Write Error"; the system's reason is better.
void WriteData(png_structp png, png_bytep data, png_size_t size) {
  auto* output = static_cast<Output*>(png_get_io_ptr(png));
  bool written = true;
  if (output->memory != nullptr) {
    try {
      output->memory->insert(output->memory->end(), data, data + size);
    } catch (const std::bad_alloc&) {
      written = false;
      errno = ENOMEM;
    }
  } else {
    written = WriteAll(output->fd, data, size);
  }
  // Outside the handler: libpng leaves by longjmp, which must not cross one.
  if (!written) {
    Remember(*output, std::strerror(errno));
    png_error(png, output->message);
  }
}

void FlushData(png_structp) {}  // nothing is held back: every write goes straight out

// Only plain data lives in this frame across setjmp, so libpng's longjmp skips no destructor.
// The picture's shape: indexed 4-bit rows of kWidth, or 8-bit grey rows of any width.
struct Shape {
  int Width = kWidth;
  bool Grey = false;
};

bool Encode(Output& output, png_bytep* rows, int height, const png_color* palette,
            Shape shape = {}) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, OnPngError, OnPngWarning);
  if (png == nullptr) {
    Remember(output, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    Remember(output, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &output, WriteData, FlushData);
  if (shape.Grey) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(shape.Width), static_cast<png_uint_32>(height),
                 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
  } else {
    png_set_IHDR(png, info, kWidth, static_cast<png_uint_32>(height), 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, kLevels);
    // Filters rarely help an indexed picture; without them deflate does the work.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    png_set_packing(png);  // rows hold one level a byte; the file two a byte
  }
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// A picture the encoder can take, or the one line that says why not.
bool CheckPicture(std::span<const std::uint8_t> levels, std::string& error) {
  if (levels.empty() || levels.size() % kWidth != 0) {
    error = "a picture of " + std::to_string(levels.size()) +
            " pixels is no whole number of rows of " + std::to_string(kWidth);
    return false;
  }
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (levels[i] >= kLevels) {
      error = "a picture holds " + std::to_string(levels[i]) + " at row " +
              std::to_string(i / kWidth) + ", column " + std::to_string(i % kWidth) +
              "; its levels are 0 to 15";
      return false;
    }
  return true;
}

bool EncodeTo(Output& output, std::span<const std::uint8_t> levels, const Palette& palette) {
  const int height = static_cast<int>(levels.size() / kWidth);
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(levels.data() + std::size_t{kWidth} * y);
  png_color colours[kLevels];
  for (int level = 0; level < kLevels; ++level)
    colours[level] = {palette[level].red, palette[level].green, palette[level].blue};
  return Encode(output, rows.data(), height, colours);
}

// Closes the descriptor on every way out, and removes the file it names unless kept.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // A file of a name no one else uses, beside `target`, made as any new file would be.
  bool Create(const std::string& target) {
    static std::atomic<unsigned> made{0};
    const std::filesystem::path place(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
      // Appended piece by piece: "." + string makes GCC 12's optimiser warn of
      // an overlap that cannot happen.
      std::string name(1, '.');
      name += place.filename().string();
      name += ".tmp-";
      name += std::to_string(::getpid());
      name += '-';
      name += std::to_string(made++);
      const std::string path = (place.parent_path() / name).string();
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        path_ = path;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes it: its data on the disk first, so that a crash cannot leave an empty picture
  // under the name.
  bool Finish() {
    const bool synced = ::fsync(fd_) == 0;
    const int reason = errno;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced) errno = reason;
    return synced && closed;
  }
  void Keep() { path_.clear(); }

 private:
  int fd_ = -1;
  std::string path_;
};

// A device or a pipe has no partial file to leave: the picture goes into it as it is made.
bool WriteInto(const std::string& target, Output& output, std::span<const std::uint8_t> levels,
               const Palette& palette) {
  output.fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (output.fd < 0) {
    Remember(output, std::strerror(errno));
    return false;
  }
  bool written = EncodeTo(output, levels, palette);
  if (::close(output.fd) != 0 && written) {
    Remember(output, std::strerror(errno));
    written = false;
  }
  return written;
}

}  // namespace

bool EncodeIndexedPng(std::span<const std::uint8_t> levels, const Palette& palette,
                      std::vector<std::uint8_t>& png, std::string& error) {
  png.clear();
  if (!CheckPicture(levels, error)) return false;
  Output output;
  output.memory = &png;
  if (EncodeTo(output, levels, palette)) return true;
  png.clear();
  error = std::string("cannot make the picture: ") + output.message;
  return false;
}

bool EncodeGreyPng(std::span<const std::uint8_t> grey, int width, std::vector<std::uint8_t>& png,
                   std::string& error) {
  png.clear();
  if (width <= 0 || grey.empty() || grey.size() % static_cast<std::size_t>(width) != 0) {
    error = "a picture of " + std::to_string(grey.size()) +
            " pixels is no whole number of rows of " + std::to_string(width);
    return false;
  }
  const int height = static_cast<int>(grey.size() / static_cast<std::size_t>(width));
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[static_cast<std::size_t>(y)] =
        const_cast<png_bytep>(grey.data() + static_cast<std::size_t>(width) * y);
  Output output;
  output.memory = &png;
  if (Encode(output, rows.data(), height, nullptr, Shape{width, true})) return true;
  png.clear();
  error = std::string("cannot make the picture: ") + output.message;
  return false;
}

bool WriteIndexedPng(const std::string& path, std::span<const std::uint8_t> levels,
                     const Palette& palette, std::string& error) {
  if (!CheckPicture(levels, error)) return false;
  auto fail = [&](const char* reason) {
    error = "cannot write " + path + ": " + reason;
    return false;
  };
  // A link stays a link: the file it names is the one replaced.
  std::string target = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    std::error_code ignored;
    const std::filesystem::path resolved = std::filesystem::canonical(path, ignored);
    if (!ignored) target = resolved.string();
  }
  const bool exists = ::stat(target.c_str(), &info) == 0;
  Output output;
  if (exists && S_ISDIR(info.st_mode)) return fail(std::strerror(EISDIR));
  if (exists && !S_ISREG(info.st_mode))
    return WriteInto(target, output, levels, palette) || fail(output.message);

  NewFile file;
  if (!file.Create(target)) return fail(std::strerror(errno));
  // A picture that replaces another keeps its permissions.
  if (exists) ::fchmod(file.fd(), info.st_mode & 07777);
  output.fd = file.fd();
  if (!EncodeTo(output, levels, palette)) return fail(output.message);
  if (!file.Finish()) return fail(std::strerror(errno));
  if (::rename(file.path().c_str(), target.c_str()) != 0) return fail(std::strerror(errno));
  file.Keep();
  return true;
}

}  // namespace grabpng
