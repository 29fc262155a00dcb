// The archive's folder on the host: a file appears in it whole under its name
// or not at all, and never in place of a file that is there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host {

class ArchiveFolder {
 public:
  explicit ArchiveFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& Path() const { return folder_; }
  std::filesystem::path PathOf(const std::string& name) const { return folder_ / name; }

  // Makes the folder, and the folders it is in, where they are missing.
  bool Make(std::string& error) const;

  enum class Placed { kPlaced, kTaken, kFailed };
  // Writes a file of the folder's own under a name nobody sees, then gives it
  // `name`: kTaken when something of that name is there already; kFailed with
  // error set to one line (naming `name`'s path and the reason) otherwise.
  // Nothing of it stays behind but on kPlaced.
  Placed Place(const std::string& name, std::span<const std::uint8_t> bytes,
               std::string& error) const;
  // The same for a writer that writes a file at a path of its own accord; it
  // returns false with a one-line error when it could not.
  using Writer = std::function<bool(const std::string& path, std::string& error)>;
  Placed PlaceWritten(const std::string& name, const Writer& write, std::string& error) const;

  // Whether anything at all is there under name (a link counts, even a broken one).
  bool Has(const std::string& name) const;
  // Whether name is a plain file, reached by no other name and no link.
  bool IsOwnFile(const std::string& name) const;
  // Removes name if it is there; false with error set when it cannot.
  bool Remove(const std::string& name, std::string& error) const;
  // The names of the files that end in `ending`, without it.
  std::vector<std::string> NamesEndingIn(const std::string& ending) const;
  // A plain file of at most `most` bytes.
  std::optional<std::string> Read(const std::string& name, std::size_t most) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace host
