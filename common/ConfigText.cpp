// The configuration file's text: values and line ends, read a chunk at a time.
#include "common/ConfigText.h"

#include "platform/dos/DosFile.h"

namespace {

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

bool ReadEntryValues(ConfigText& Text, std::int32_t* Values, int Count) {
  bool WellFormed = true;
  for (int Index = 0; Index < Count; ++Index)
    if (!ReadValue(Text, Values[Index])) WellFormed = false;
  SkipRestOfLine(Text);
  return WellFormed;
}
