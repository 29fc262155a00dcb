// The text console: what the program writes between runs of graphics.
// Escape sequences (clear, high intensity, cursor column) go out only when
// standard output is a terminal; into a pipe or file the console writes the
// plain text, and a cursor move pads with blanks, so scripts read exactly the
// program's lines.
#pragma once

#include <initializer_list>
#include <string_view>

namespace dos {

void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text = {});
void ConsoleClearScreen();
void ConsoleCursorToColumn(int column);  // counted from 1, on the current line
void ConsoleHighIntensity(bool on);
void ConsoleFlush();

// Column the next character goes to, counted from 1 (kept on a terminal and in a pipe alike).
int ConsoleColumn();

// The end after a message of the program's own: writes the lines, runs `then`
// (when given) and ends the program with status 1, exit handlers included.
[[noreturn]] void EndWithLines(std::initializer_list<std::string_view> lines,
                               void (*then)() = nullptr);

}  // namespace dos
