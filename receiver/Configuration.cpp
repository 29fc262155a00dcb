/*
 * Finds the configuration file, reads six settings and then sixteen colour entries in that fixed
 * order, and leaves the results in the global Config and GreyPalette. The two frequency bounds
 * pass through local variables first, because they are put in order only after the whole file has
 * been read. Errors end the program through EndWithLines, so a caller that gets control back has a
 * complete configuration.
 */
#include "receiver/Configuration.h"

#include <utility>

#include "common/ConfigText.h"
#include "display/GreyPalette.h"
#include "platform/dos/Console.h"
#include "platform/dos/DosFile.h"

using dos::EndWithLines;

namespace {

constexpr int SettingsEntries = 6;
constexpr int ColourEntries = 16;
constexpr char DefaultConfigurationName[] = "skyrx.cfg";

// The name of the file to read: the one parameter, or the default in the
// current directory, found without regard to case when no file has it exactly.
std::string ConfigurationFileName(int ArgumentCount, char** Arguments) {
  if (ArgumentCount == 2) return Arguments[1];
  dos::Handle Probe;
  if (dos::Open(DefaultConfigurationName, dos::OpenMode::kRead, Probe) == 0) {
    dos::Close(Probe);
    return DefaultConfigurationName;
  }
  dos::SearchRecord Found;
  const bool Any =
      dos::FindFirst("SKYRX.CFG", dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive,
                     Found) == 0;
  // With no match the default name is still returned, so that the open in ReadConfiguration fails
  // and reports the missing file.
  std::string Name = Any ? Found.Name : DefaultConfigurationName;
  dos::FindClose(Found);
  return Name;
}

void ReadSettingsEntries(ConfigText& Text, std::uint16_t& FirstBound, std::uint16_t& SecondBound) {
  std::int32_t Value[SettingsEntries];
  for (int Entry = 0; Entry < SettingsEntries; ++Entry)
    if (!ReadEntryValues(Text, &Value[Entry], 1)) ConfigurationError();
  // Each field keeps the low-order bits of its value.
  Config.SweepDelay = static_cast<std::uint16_t>(Value[0]);
  FirstBound = static_cast<std::uint16_t>(Value[1]);
  SecondBound = static_cast<std::uint16_t>(Value[2]);
  Config.CardBasePort = static_cast<std::uint16_t>(Value[3]);
  Config.CardIrq = static_cast<std::uint8_t>(Value[4]);
  Config.DmaChannel = static_cast<std::uint8_t>(Value[5]);
}

void ReadColourEntries(ConfigText& Text) {
  for (int Entry = 0; Entry < ColourEntries; ++Entry) {
    std::int32_t Value[4];  // colour number, red, green, blue
    if (!ReadEntryValues(Text, Value, 4)) ConfigurationError();
    if (Value[0] < 0 || Value[0] > 15)
      EndWithLines({"SKYRX.CFG error: color number not in [0..15]"});
    for (int Component = 1; Component <= 3; ++Component)
      if (Value[Component] < 0 || Value[Component] > 63)
        EndWithLines({"SKYRX.CFG error : RGB value outside range [0..63]"});
    // A colour number given twice keeps the later shade, and one never given keeps the shade it
    // had.
    PaletteEntry& Shade = GreyPalette[Value[0]];
    Shade.Red = static_cast<std::int16_t>(Value[1]);
    Shade.Green = static_cast<std::int16_t>(Value[2]);
    Shade.Blue = static_cast<std::int16_t>(Value[3]);
  }
}

}  // namespace

// This must not return: the entry readers use their values straight after calling it, and a failed
// read may have left those unset.
void ConfigurationError() {
  EndWithLines(
      {"Error in configuration file SKYRX.CFG.  Please review the", "program documentation."});
}

void ReadConfiguration(int ArgumentCount, char** Arguments) {
  if (ArgumentCount > 2)
    EndWithLines(
        {"Usage: skyrx [file.ext]", "where file.ext is the name of the configuration file"});
  const std::string Name = ConfigurationFileName(ArgumentCount, Arguments);
  ConfigText Text;
  Text.Name = Name;
  if (dos::Open(Name, dos::OpenMode::kRead, Text.File) != 0)
    EndWithLines({"Missing configuration file.  Please consult the program", "documentation."});

  std::uint16_t FirstBound = 0, SecondBound = 0;
  ReadSettingsEntries(Text, FirstBound, SecondBound);
  ReadColourEntries(Text);
  dos::CheckIo(dos::Close(Text.File), "close " + Name);

  HalfCyclesPerPixel = StandardHalfCyclesPerPixel;
  // The file may give the bounds in either order: 2300 then 1500 becomes low 1500, high 2300. The
  // receive loop takes high minus low as an unsigned 16-bit span, which would wrap if they were
  // reversed. Both are already cut to 16 bits here, so 1500 and 67036 count as equal and are
  // refused below.
  if (FirstBound > SecondBound) std::swap(FirstBound, SecondBound);
  Config.LowFrequency = FirstBound;
  Config.HighFrequency = SecondBound;
  // The grey scale divides by the span between the bounds.
  if (Config.LowFrequency == Config.HighFrequency)
    EndWithLines({"SKYRX.CFG error: frequency bounds must differ"});
}
