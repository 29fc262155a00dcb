// The text reader under ReadConfiguration, open for its tests and a library of its own
// (skyrx_config_text, DOS files only), so that grabpng reads a configuration with it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t LongestValueText = 32;
inline constexpr char CtrlZ = 26;

// The file is read a chunk at a time, only as far as the entries reach, so
// whatever follows the last entry (or a Ctrl-Z) is never read.
struct ConfigText {
  std::string Contents;  // the chunk being read; in tests, the whole text
  std::size_t Position = 0;
  int File = -1;  // DOS handle to read more from, -1 when Contents is all there is
  std::string Name;
  bool Ended = false;  // the physical end or a Ctrl-Z has been reached
};

// The character at the reading position, or false at the end of the contents.
bool PeekCharacter(ConfigText& Text, char& Character);

// A whole number as the file writes it: optional sign, decimal digits or "$"
// and hexadecimal digits, within 32 bits. False when malformed.
bool ParseWholeNumber(std::string_view Text, std::int32_t& Value);
// The next value of the file; 0 and true when the contents end before it.
bool ReadValue(ConfigText& Text, std::int32_t& Value);
void SkipRestOfLine(ConfigText& Text);
// One entry: its Count values, then the rest of its line, a comment. False
// when a value is malformed; the line is passed over all the same.
bool ReadEntryValues(ConfigText& Text, std::int32_t* Values, int Count);
