// The fatal run-time report. It ends the program on the spot: no exit
// handlers, no destructors, so nothing restores the screen or the timer first.
#include <cstdlib>
#include <string>

#include "platform/dos/Console.h"
#include "platform/dos/DosFile.h"

namespace dos {

void RunTimeError(int code, const std::string& location) {
  // The report is a line of its own even when it cuts into a line of progress dots.
  if (ConsoleColumn() != 1) ConsoleWriteLine();
  ConsoleWriteLine("Runtime error " + std::to_string(code) + " at " + location + ".");
  ConsoleFlush();
  std::_Exit(code);
}

}  // namespace dos
