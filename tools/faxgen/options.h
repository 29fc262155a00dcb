// The command line of faxgen.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/faxgen/signal.h"

namespace faxgen {

enum class OutputFormat { kWav, kFlac, kOgg, kAiff, kAu, kCaf, kW64 };

struct CommandLine {
  bool help = false;
  bool version = false;
  std::string input;  // empty: the built-in test card
  std::string output = "faxgen.wav";
  OutputFormat format = OutputFormat::kWav;
  SignalOptions signal;
};

struct ParseResult {
  CommandLine command;
  std::string error;  // empty when the command line is good
};

// The arguments after the program name.
ParseResult ParseCommandLine(std::span<const std::string_view> args);

// The format a file name asks for: by its extension, WAV when it has none.
std::optional<OutputFormat> FormatFromPath(std::string_view path);

std::string_view UsageText();

}  // namespace faxgen
