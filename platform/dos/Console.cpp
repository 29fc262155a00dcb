// The text console on standard output. On a terminal it speaks ANSI escape
// sequences; anywhere else it writes plain text, so logs and tests see only the
// program's words. It keeps the cursor column itself in both cases, because a
// pipe cannot be asked where the cursor is.
#include "platform/dos/Console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace dos {
namespace {

class TextConsole {
 public:
  TextConsole(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

  void Write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out_);
    for (const char c : text) Advance(static_cast<unsigned char>(c));
    // A DOS console shows every character as it is written; progress dots
    // must not wait in a buffer for the end of their line.
    std::fflush(out_);
  }

  void ClearScreen() {
    if (!terminal_) return;
    Escape("\x1b[2J\x1b[H");
    column_ = 1;
  }

  // Into a pipe the cursor can only go forward, by blanks; a column already
  // passed is left as it is.
  void CursorToColumn(int column) {
    if (column < 1) column = 1;
    if (terminal_) {
      Escape("\x1b[" + std::to_string(column) + "G");
      column_ = column;
    } else if (column > column_) {
      Write(std::string(static_cast<std::size_t>(column - column_), ' '));
    }
  }

  void HighIntensity(bool on) {
    if (terminal_) Escape(on ? "\x1b[1m" : "\x1b[22m");
  }

  void Flush() { std::fflush(out_); }
  int Column() const { return column_; }

 private:
  void Escape(const std::string& sequence) {
    std::fwrite(sequence.data(), 1, sequence.size(), out_);
    std::fflush(out_);
  }

  void Advance(unsigned char c) {
    switch (c) {
      case '\n':
      case '\r':
        column_ = 1;
        break;
      case '\b':
        if (column_ > 1) --column_;
        break;
      case '\t':
        column_ = (column_ - 1) / 8 * 8 + 9;
        break;
      default:
        // Control characters take no room; of a UTF-8 sequence only the first byte counts.
        if (c >= 0x20 && c != 0x7F && (c & 0xC0) != 0x80) ++column_;
        break;
    }
  }

  std::FILE* out_;
  bool terminal_;
  int column_ = 1;
};

TextConsole& TheConsole() {
  static TextConsole console(stdout, ::isatty(STDOUT_FILENO) == 1);
  return console;
}

}  // namespace

void ConsoleWrite(std::string_view text) {
  TheConsole().Write(text);
}

void ConsoleWriteLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  TheConsole().Write(line);
}

void ConsoleClearScreen() {
  TheConsole().ClearScreen();
}
void ConsoleCursorToColumn(int column) {
  TheConsole().CursorToColumn(column);
}
void ConsoleHighIntensity(bool on) {
  TheConsole().HighIntensity(on);
}
void ConsoleFlush() {
  TheConsole().Flush();
}
int ConsoleColumn() {
  return TheConsole().Column();
}

void EndWithLines(std::initializer_list<std::string_view> lines, void (*then)()) {
  for (std::string_view line : lines) ConsoleWriteLine(line);
  ConsoleFlush();
  if (then) then();
  std::exit(1);
}

}  // namespace dos
