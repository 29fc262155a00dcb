/*
 * Compares the exact bytes that console calls emit, since the same calls give plain text on a pipe
 * and escape sequences on a terminal. Each scenario runs in a child process, so it starts with the
 * cursor at column 1 and may end the process. The terminal case forks onto a pseudo-terminal and
 * reads it itself; the others get exit code and output from RunInChild.
 */
#include "platform/dos/Console.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/dos/DosFile.h"
#include "tests/platform/DosTestSupport.h"

namespace {

using dostest::RunInChild;

// Into a pipe: plain text only, the cursor column made of blanks.
TEST(ConsoleIntoAPipe, PadsToTheColumnAndWritesNoEscapes) {
  const auto child = RunInChild([] {
    dos::ConsoleClearScreen();
    dos::ConsoleHighIntensity(true);
    dos::ConsoleWriteLine("==> Exit value");
    dos::ConsoleHighIntensity(false);
    dos::ConsoleCursorToColumn(35);
    dos::ConsoleWrite("------");
    dos::ConsoleWriteLine();
    dos::ConsoleWrite("ab");
    dos::ConsoleCursorToColumn(5);
    dos::ConsoleWrite("x");
    dos::ConsoleCursorToColumn(3);  // already passed: nothing to write
    // The x went to column 5, so the tab runs from column 6 to 9 and y leaves the cursor at 10;
    // column 12 then takes two blanks.
    dos::ConsoleWrite("\ty");
    dos::ConsoleCursorToColumn(12);
    dos::ConsoleWriteLine("z");
  });
  EXPECT_EQ(child.ExitCode, 0);
  EXPECT_EQ(child.Output, "==> Exit value\n" + std::string(34, ' ') + "------\n" + "ab  x\ty" +
                              std::string(2, ' ') + "z\n");
}

TEST(ConsoleIntoAPipe, KeepsTheColumn) {
  const auto child = RunInChild([] {
    int columns[4];
    columns[0] = dos::ConsoleColumn();
    dos::ConsoleWrite("working");
    columns[1] = dos::ConsoleColumn();
    // Two dots move the column from 8 to 10 and the backspace takes it back to 9.
    dos::ConsoleWrite("..\b");
    columns[2] = dos::ConsoleColumn();
    dos::ConsoleWriteLine();
    columns[3] = dos::ConsoleColumn();
    // The verdict travels as the exit code, because the parent sees nothing else of the child's
    // variables.
    std::_Exit(columns[0] == 1 && columns[1] == 8 && columns[2] == 9 && columns[3] == 1 ? 0 : 1);
  });
  EXPECT_EQ(child.ExitCode, 0);
}

// On a terminal the same calls become escape sequences.
TEST(ConsoleOnATerminal, WritesEscapeSequences) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dos::ConsoleClearScreen();
    dos::ConsoleHighIntensity(true);
    dos::ConsoleWrite("hi");
    dos::ConsoleHighIntensity(false);
    dos::ConsoleCursorToColumn(35);
    dos::ConsoleWriteLine("------");
    std::_Exit(0);
  }
  std::string output;
  char buffer[256];
  // Reading comes before waitpid, so the child cannot block on a full terminal buffer; read stops
  // being positive once the child's side is closed.
  ssize_t got;
  while ((got = ::read(master, buffer, sizeof buffer)) > 0) output.append(buffer, got);
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The \r comes from the terminal's own newline translation.
  EXPECT_EQ(output, "\x1b[2J\x1b[H\x1b[1mhi\x1b[22m\x1b[35G------\r\n");
}

TEST(RunTimeError, ReportsOnALineOfItsOwnAndExitsAtOnce) {
  const auto child = RunInChild([] {
    // Had the handler run, its text would show up in the output compared below.
    std::atexit([] { dos::ConsoleWriteLine("closing lines"); });
    dos::ConsoleWriteLine();
    dos::ConsoleWrite("working...");
    dos::RunTimeError(101, "write GRAB7.PCX");
  });
  EXPECT_EQ(child.ExitCode, 101);
  EXPECT_EQ(child.Output, "\nworking...\nRuntime error 101 at write GRAB7.PCX.\n");
}

}  // namespace
