/*
 * Keeps filed charts in one vector, newest first, behind one mutex. Load reads the folder's
 * records before taking the lock and merges them with whatever Add has already put up.
 * TakeOlderThan only takes entries off the list and hands them to the caller; it touches no files.
 */
#include "platform/host/station/ChartShelf.h"

#include <algorithm>

#include "platform/host/station/ArchiveNames.h"

namespace host {

namespace {

// A record is a few kilobytes; anything far larger is not one.
constexpr std::size_t kLargestRecord = 1 << 20;

}  // namespace

void ChartShelf::Load() {
  std::vector<ShelvedChart> found;
  for (const std::string& name : folder_.NamesEndingIn(".json")) {
    if (!IsPlainName(name)) continue;
    const std::optional<std::string> text = folder_.Read(name + ".json", kLargestRecord);
    if (!text) continue;
    if (std::optional<ShelvedChart> chart = ReadRecord(*text, name)) found.push_back(*chart);
  }
  std::sort(found.begin(), found.end(), [](const ShelvedChart& a, const ShelvedChart& b) {
    return a.GrabbedUtc != b.GrabbedUtc ? a.GrabbedUtc > b.GrabbedUtc : a.Chart.Name > b.Chart.Name;
  });
  const std::lock_guard lock(mutex_);
  charts_.insert(charts_.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
  // Charts added before the records were read must be merged in, not just followed. Being stable,
  // the sort leaves them ahead of loaded ones from the same second.
  std::stable_sort(
      charts_.begin(), charts_.end(),
      [](const ShelvedChart& a, const ShelvedChart& b) { return a.GrabbedUtc > b.GrabbedUtc; });
}

void ChartShelf::Add(ShelvedChart chart) {
  const std::lock_guard lock(mutex_);
  Insert(std::move(chart));
}

void ChartShelf::Insert(ShelvedChart chart) {
  // The caller holds mutex_, which cannot be locked twice. With charts at 30, 20 and 10, a new one
  // at 20 goes before the old 20; one older than all goes last.
  const auto at = std::find_if(charts_.begin(), charts_.end(), [&](const ShelvedChart& on) {
    return on.GrabbedUtc <= chart.GrabbedUtc;
  });
  charts_.insert(at, std::move(chart));
}

std::vector<ShelvedChart> ChartShelf::TakeOlderThan(std::int64_t cutoff) {
  const std::lock_guard lock(mutex_);
  // Both halves stay newest first, which Insert relies on. A chart grabbed exactly at the cutoff
  // stays.
  const auto old =
      std::stable_partition(charts_.begin(), charts_.end(),
                            [&](const ShelvedChart& c) { return c.GrabbedUtc >= cutoff; });
  std::vector<ShelvedChart> taken(std::make_move_iterator(old),
                                  std::make_move_iterator(charts_.end()));
  charts_.erase(old, charts_.end());
  return taken;
}

std::vector<FiledChart> ChartShelf::Charts() const {
  const std::lock_guard lock(mutex_);
  std::vector<FiledChart> charts;
  charts.reserve(charts_.size());
  for (const ShelvedChart& chart : charts_) charts.push_back(chart.Chart);
  return charts;
}

bool ChartShelf::Has(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  return std::any_of(charts_.begin(), charts_.end(),
                     [&](const ShelvedChart& c) { return c.Chart.Name == name; });
}

std::optional<std::filesystem::path> ChartShelf::File(const std::string& file) const {
  {
    const std::lock_guard lock(mutex_);
    const bool listed = std::any_of(charts_.begin(), charts_.end(), [&](const ShelvedChart& c) {
      return IsChartFile(file, c.Chart.Name) &&
             std::find(c.Chart.Files.begin(), c.Chart.Files.end(), file) != c.Chart.Files.end();
    });
    // The lock is already released here, so asking the folder about the file does not hold up
    // other threads.
    if (!listed) return std::nullopt;
  }
  if (!folder_.IsOwnFile(file)) return std::nullopt;
  return folder_.PathOf(file);
}

}  // namespace host
