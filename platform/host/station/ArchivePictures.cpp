#include "platform/host/station/ArchivePictures.h"

#include "tools/grabpng/grab.h"
#include "tools/grabpng/png_writer.h"
#include "tools/grabslant/slant.h"

namespace host {

ArchiveFolder::Writer IndexedPng(std::span<const std::uint8_t> levels, int height,
                                 const ScreenColours& /*colours*/) {
  return [levels, height](const std::string& path, std::string& error) {
    if (height != grabpng::kHeight) {
      error = "the PNG writer takes " + std::to_string(grabpng::kHeight) + " rows, not " +
              std::to_string(height);
      return false;
    }
    // The writer names the file it writes; the archive names the one it files.
    if (grabpng::WriteIndexedPng(path, levels, error)) return true;
    const std::string prefix = "cannot write " + path + ": ";
    if (error.rfind(prefix, 0) == 0) error.erase(0, prefix.size());
    return false;
  };
}

SlantFinding MeasureSlant(std::span<const std::uint8_t> grab, unsigned sweep_delay) {
  const grabslant::Slant slant = grabslant::MeasureSlant(grab, static_cast<int>(sweep_delay));
  SlantFinding finding;
  finding.Found = slant.found;
  finding.Why = slant.why;
  finding.Ppm = slant.ppm;
  finding.PixelsPerRow = slant.pixels_per_row;
  finding.SweepDelay = slant.sweep_delay;
  return finding;
}

}  // namespace host
