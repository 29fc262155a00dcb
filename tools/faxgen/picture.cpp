/*
 * Turns the bytes of a binary PGM into a LevelPicture. ReadPgm checks the magic, then has a
 * HeaderReader walk width, height and maxval in that order, and takes the reader's final position
 * as the start of the samples. The picture is allocated only once the bytes are known to suffice
 * for it. Failures come back as text in PgmResult, beside an empty picture.
 */
#include "tools/faxgen/picture.h"

#include "tools/faxgen/levels.h"

namespace faxgen {
namespace {

bool IsSpace(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Header fields are separated by white space and comments that run to the end of their line.
class HeaderReader {
 public:
  explicit HeaderReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Reads one decimal field; false when there is none or it exceeds limit.
  bool Number(int limit, int& value) {
    SkipSpaceAndComments();
    if (pos_ >= bytes_.size() || bytes_[pos_] < '0' || bytes_[pos_] > '9') return false;
    long long v = 0;
    while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
      v = v * 10 + (bytes_[pos_] - '0');
      // Tested after each digit, so v never passes ten times limit plus 9 and a long run of digits
      // cannot overflow it.
      if (v > limit) return false;
      ++pos_;
    }
    value = static_cast<int>(v);
    return true;
  }

  // After maxval exactly one white-space byte separates the header from the samples.
  bool EndOfHeader() {
    // Just one byte is taken, because a sample may itself have the value of a space or line feed.
    if (pos_ >= bytes_.size() || !IsSpace(bytes_[pos_])) return false;
    ++pos_;
    return true;
  }

  std::size_t position() const { return pos_; }

 private:
  // A comment's line end is left unread here; the next turn of the loop takes it as white space.
  void SkipSpaceAndComments() {
    while (pos_ < bytes_.size()) {
      if (IsSpace(bytes_[pos_])) {
        ++pos_;
      } else if (bytes_[pos_] == '#') {
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  std::span<const std::uint8_t> bytes_;
  // Starts past the two magic bytes, which ReadPgm has already checked.
  std::size_t pos_ = 2;
};

PgmResult Failure(std::string message) {
  PgmResult result;
  result.error = std::move(message);
  return result;
}

}  // namespace

PgmResult ReadPgm(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '5')
    return Failure("not a binary PGM picture (P5)");
  HeaderReader header(bytes);
  int width = 0, height = 0, maxval = 0;
  if (!header.Number(kMaxPictureSide, width) || !header.Number(kMaxPictureSide, height))
    return Failure("PGM size missing or above " + std::to_string(kMaxPictureSide));
  if (width == 0 || height == 0) return Failure("PGM picture is empty");
  // The limit is wider than what is accepted, so a maxval of 1000 gets the range message below
  // instead of being called missing.
  if (!header.Number(65535, maxval) || !header.EndOfHeader()) return Failure("PGM maxval missing");
  if (maxval < 1 || maxval > 255)
    return Failure("PGM maxval " + std::to_string(maxval) + " not in 1..255");

  const std::size_t count = static_cast<std::size_t>(width) * height;
  const std::size_t start = header.position();
  // EndOfHeader keeps start within bytes, so the subtraction cannot wrap. Bytes beyond count are
  // ignored.
  if (bytes.size() - start < count)
    return Failure("PGM data short: " + std::to_string(bytes.size() - start) + " of " +
                   std::to_string(count) + " bytes");

  PgmResult result;
  result.picture = LevelPicture(width, height);
  for (std::size_t i = 0; i < count; ++i) {
    const int value = bytes[start + i];
    if (value > maxval)
      return Failure("PGM sample " + std::to_string(value) + " above maxval " +
                     std::to_string(maxval));
    result.picture.levels[i] = static_cast<std::uint8_t>(LevelFromGrey(value, maxval));
  }
  return result;
}

}  // namespace faxgen
