#include "platform/host/HelpText.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace host {

namespace {

// Every setting the machine reads, with its values and its default in brackets.
constexpr std::string_view kHelp = R"(Usage: skyrx [file.ext]
       skyrx --help | --version

Receives weather-fax charts from a sound card or a recording and paints them
as they arrive, 640 x 480 in 16 greys. file.ext is the configuration file;
without it skyrx reads skyrx.cfg in the current folder (the name in any case).
While receiving, H shows the keys: G grabs the screen to grab<n>.raw (turn it
into a picture with grabpng or grabpcx), Esc ends and prints the sweep delay.

  -h, --help   show this text
  --version    show the version

The machine around the receiver takes its settings from the environment
(defaults in brackets):

  SKYRX_AUDIO=SOURCE         where the sound comes from [default]
      default                the system's default capture device
      device:NAME            a capture device, named as list prints it
      list                   print the capture devices, one a line, and exit
      stdin                  a stream on standard input that libsndfile reads
                             (WAV, AU, ...), for example from an SDR program
      stdin:RATE             raw signed 16-bit little-endian mono samples at
                             RATE Hz on standard input
      FILE                   a recording in any format libsndfile reads
  SKYRX_CLOCK=real|fast      fast decodes a recording as fast as it can, the
                             same way every run (a recording, or a stream to
                             its end) [real]
  SKYRX_DISPLAY=window|none  show the screen in a window, or nowhere [window]
  SKYRX_SCALE=1..16          whole-number scale of the window
                             [fits the desktop]
  SKYRX_CARD="A220 I5 D1"    the sound card's base port (hex), interrupt line
                             and DMA channel [A220 I5 D1]
  SKYRX_KEYS="WHEN:KEY ..."  keys to type, in the order given. WHEN: seconds of
                             machine time since start (12.5), end, or
                             end+SECONDS after the recording has run out. KEY:
                             one character, or Esc, Backspace, Enter, Space,
                             Home, End, Up, Down, Left, Right, PgUp, PgDn, Ins,
                             Del, F1..F12 [none; with no window end:Esc]
  SKYRX_TIME=YYYY-MM-DDTHH:MM:SS
                             the date and time the machine's clock starts at
                             [the host's local time]
  SKYRX_MEMORY=BYTES         conventional memory free for the heap, 0..655360
                             [what skyrx asks for, 200000]
  SKYRX_LATENCY=MS           how far machine time stays behind a live input,
                             0..5000 [what the device reports, plus 300]
  SKYRX_GAIN=auto|off|DB     the card's input gain: automatic, none, or fixed
                             in dB [auto]
  SKYRX_FILTER=auto|on|off   the card's fax-band filter; auto engages it only
                             while noise shows outside the band [auto]
  SKYRX_OPERATOR=on|off      unattended reception: the start tone clears, the
                             phasing aligns the picture, the stop tone grabs
                             [off]

A bad value is refused at start with one line naming the variable, exit status
1. Ctrl+C acts as Esc. The manual page skyrx(1) says more.
)";

constexpr std::string_view kVersion = "skyrx " SKYRX_VERSION "\n";

[[noreturn]] void PrintAndEnd(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace

void AnswerHelpAndVersion(int argc, char** argv) {
  if (argc != 2) return;
  const std::string_view option = argv[1];
  if (option == "-h" || option == "--help") PrintAndEnd(kHelp);
  if (option == "--version") PrintAndEnd(kVersion);
}

}  // namespace host
