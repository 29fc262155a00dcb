// The archive's list of what it has filed, its own records from earlier runs
// among them: read by the station's other parts from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/station/ArchiveFolder.h"
#include "platform/host/station/ChartRecord.h"

namespace host {

class ChartShelf {
 public:
  explicit ChartShelf(const ArchiveFolder& folder) : folder_(folder) {}

  // Puts up every record of the folder that the archive wrote (charts
  // grabbed in the same second, the later name first).
  void Load();
  // A chart just filed.
  void Add(ShelvedChart chart);
  // Takes down the charts grabbed before `cutoff` (UTC) and returns them.
  std::vector<ShelvedChart> TakeOlderThan(std::int64_t cutoff);

  // Newest first.
  std::vector<FiledChart> Charts() const;
  // Whether a chart of this name is on the shelf.
  bool Has(const std::string& name) const;
  // The path of a file a chart on the shelf lists, while it is still the
  // plain file the archive wrote.
  std::optional<std::filesystem::path> File(const std::string& file) const;

 private:
  // Before the first chart grabbed no later than this one.
  void Insert(ShelvedChart chart);

  const ArchiveFolder& folder_;
  mutable std::mutex mutex_;
  std::vector<ShelvedChart> charts_;  // newest first
};

}  // namespace host
