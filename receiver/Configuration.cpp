#include "receiver/Configuration.h"

#include <utility>

#include "display/GreyPalette.h"
#include "platform/dos/Console.h"
#include "platform/dos/DosFile.h"
#include "receiver/ConfigText.h"

using dos::EndWithLines;

namespace {

constexpr int SettingsEntries = 6;
constexpr int ColourEntries = 16;
constexpr char DefaultConfigurationName[] = "skyrx.cfg";
constexpr std::size_t ConfigChunkSize = 512;

bool IsBlank(char Character) {
  return static_cast<unsigned char>(Character) <= 32;
}

bool IsDigit(char Character) {
  return Character >= '0' && Character <= '9';
}

int HexDigit(char Character) {
  if (IsDigit(Character)) return Character - '0';
  if (Character >= 'A' && Character <= 'F') return Character - 'A' + 10;
  if (Character >= 'a' && Character <= 'f') return Character - 'a' + 10;
  return -1;
}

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
  std::string Name = Any ? Found.Name : DefaultConfigurationName;
  dos::FindClose(Found);
  return Name;
}

bool ReadEntryValues(ConfigText& Text, std::int32_t* Values, int Count) {
  bool WellFormed = true;
  for (int Index = 0; Index < Count; ++Index)
    if (!ReadValue(Text, Values[Index])) WellFormed = false;
  SkipRestOfLine(Text);
  return WellFormed;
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
    PaletteEntry& Shade = GreyPalette[Value[0]];
    Shade.Red = static_cast<std::int16_t>(Value[1]);
    Shade.Green = static_cast<std::int16_t>(Value[2]);
    Shade.Blue = static_cast<std::int16_t>(Value[3]);
  }
}

}  // namespace

bool ParseWholeNumber(std::string_view Text, std::int32_t& Value) {
  bool Negative = false;
  if (!Text.empty() && (Text[0] == '+' || Text[0] == '-')) {
    Negative = Text[0] == '-';
    Text.remove_prefix(1);
  }
  std::uint64_t Magnitude = 0;
  if (!Text.empty() && Text[0] == '$') {
    Text.remove_prefix(1);
    if (Text.empty()) return false;
    for (char Character : Text) {
      const int Digit = HexDigit(Character);
      if (Digit < 0) return false;
      Magnitude = Magnitude * 16 + static_cast<unsigned>(Digit);
      if (Magnitude > 0xFFFFFFFFu) return false;
    }
    // Hexadecimal fills all 32 bits; a leading minus negates the pattern.
    const auto Bits = static_cast<std::uint32_t>(Magnitude);
    Value = static_cast<std::int32_t>(Negative ? 0u - Bits : Bits);
    return true;
  }
  if (Text.empty()) return false;
  for (char Character : Text) {
    if (!IsDigit(Character)) return false;
    Magnitude = Magnitude * 10 + static_cast<unsigned>(Character - '0');
    if (Magnitude > 2147483648u) return false;
  }
  if (!Negative && Magnitude > 2147483647u) return false;
  Value = static_cast<std::int32_t>(Negative ? -static_cast<std::int64_t>(Magnitude)
                                             : static_cast<std::int64_t>(Magnitude));
  return true;
}

bool PeekCharacter(ConfigText& Text, char& Character) {
  if (Text.Position == Text.Contents.size() && Text.File >= 0 && !Text.Ended) {
    char Chunk[ConfigChunkSize];
    std::size_t Count = 0;
    dos::CheckIo(dos::Read(Text.File, Chunk, sizeof Chunk, Count), "read " + Text.Name);
    Text.Contents.assign(Chunk, Count);
    Text.Position = 0;
    if (Count == 0) Text.Ended = true;
  }
  if (Text.Ended || Text.Position == Text.Contents.size()) return false;
  Character = Text.Contents[Text.Position];
  if (Character == CtrlZ) {
    Text.Ended = true;  // the contents end here exactly as at the physical end
    return false;
  }
  return true;
}

bool ReadValue(ConfigText& Text, std::int32_t& Value) {
  char Character = 0;
  while (PeekCharacter(Text, Character) && IsBlank(Character)) ++Text.Position;
  std::string ValueText;
  while (ValueText.size() < LongestValueText && PeekCharacter(Text, Character) &&
         !IsBlank(Character)) {
    ValueText += Character;
    ++Text.Position;
  }
  if (ValueText.empty()) {  // the contents ended first
    Value = 0;
    return true;
  }
  return ParseWholeNumber(ValueText, Value);
}

void SkipRestOfLine(ConfigText& Text) {
  char Character = 0;
  while (PeekCharacter(Text, Character)) {
    ++Text.Position;
    // A carriage return ends the line (a line feed right after it belongs to
    // it); a line feed alone ends one too, as files written on this system do.
    if (Character == '\r') {
      if (PeekCharacter(Text, Character) && Character == '\n') ++Text.Position;
      return;
    }
    if (Character == '\n') return;
  }
}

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
  if (FirstBound > SecondBound) std::swap(FirstBound, SecondBound);
  Config.LowFrequency = FirstBound;
  Config.HighFrequency = SecondBound;
  // The grey scale divides by the span between the bounds.
  if (Config.LowFrequency == Config.HighFrequency)
    EndWithLines({"SKYRX.CFG error: frequency bounds must differ"});
}
