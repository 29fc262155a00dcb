// The receiver's settings, read once from the configuration file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct ReceiverConfig {
  std::uint16_t SweepDelay;     // timer divisor of the line clock; + and - change it
  std::uint16_t LowFrequency;   // Hz, grey level 0
  std::uint16_t HighFrequency;  // Hz, grey level 15 (16 before the clamp)
  std::uint16_t CardBasePort;
  std::uint8_t CardIrq;
  std::uint8_t DmaChannel;
};

extern ReceiverConfig Config;
extern std::uint16_t HalfCyclesPerPixel;  // half-cycles averaged per pixel, always 2

void ReadConfiguration(int ArgumentCount, char** Arguments);
void ConfigurationError();

// The text reader under ReadConfiguration, open for tests.
inline constexpr std::size_t LongestValueText = 32;
inline constexpr char CtrlZ = 26;

struct ConfigText {
  std::string Contents;  // up to the first Ctrl-Z
  std::size_t Position = 0;
};

// A whole number as the file writes it: optional sign, decimal digits or "$"
// and hexadecimal digits, within 32 bits. False when malformed.
bool ParseWholeNumber(std::string_view Text, std::int32_t& Value);
// The next value of the file; 0 and true when the contents end before it.
bool ReadValue(ConfigText& Text, std::int32_t& Value);
void SkipRestOfLine(ConfigText& Text);
