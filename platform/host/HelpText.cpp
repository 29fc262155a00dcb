/*
 * Answers a lone help or version option by writing text to stdout and ending the program with
 * status 0; with anything else control returns to the caller. The help is joined from two fixed
 * texts with the output of SettingsHelp between them.
 */
#include "platform/host/HelpText.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host/SettingsText.h"

namespace host {

namespace {

constexpr std::string_view kUsage = R"(Usage: skyrx [file.ext]
       skyrx --help | --version

Receives weather-fax charts from a sound card or a recording and paints them
as they arrive, 640 x 480 in 16 greys. file.ext is the configuration file;
without it skyrx reads skyrx.cfg in the current folder (the name in any case).
While receiving, H shows the keys (reception pauses while they are shown):
G grabs the screen to grab<n>.raw (turn it into a picture with grabpng or
grabpcx), Esc ends and prints the sweep delay. The welcome screen and the
closing lines call the receiver by its own name, Nimbrel.

  -h, --help   show this text
  --version    show the version

The machine around the receiver takes its settings from the environment
(defaults in brackets):

)";

constexpr std::string_view kAfterSettings = R"(
A bad value is refused at start with one line naming the variable, exit status
1. Numbers are written in digits alone, with a minus only where the range goes
below zero; a gain in dB may also take a plus sign and a decimal point (+3,
-6.5). Ctrl+C, SIGTERM and SIGHUP act as Esc; a second within 2 s ends the
program at once (status 130). The manual page skyrx(1) says more.
)";

constexpr std::string_view kVersion = "skyrx " SKYRX_VERSION "\n";

// Writes by length, because a string_view need not end in a zero byte.
[[noreturn]] void PrintAndEnd(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace

void AnswerHelpAndVersion(int argc, char** argv) {
  // With a second parameter nothing is answered, so skyrx --help x returns here.
  if (argc != 2) return;
  const std::string_view option = argv[1];
  // The joined help is a temporary string; it lives until the whole call expression ends, so the
  // view into it stays valid while it is written.
  if (option == "-h" || option == "--help")
    PrintAndEnd(std::string(kUsage) + SettingsHelp() + std::string(kAfterSettings));
  if (option == "--version") PrintAndEnd(kVersion);
}

}  // namespace host
