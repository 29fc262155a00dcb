/*
 * Renders the settings table as indented plain text for --help and as scdoc markup for the manual
 * page. Both functions walk SettingsTable() in order and wrap their prose through Filled; only the
 * manual's text goes through Literal first.
 */
#include "platform/host/SettingsText.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>

#include "platform/host/Settings.h"

namespace host {

namespace {

constexpr std::size_t kWidth = 78;

// Words of text filled into lines of at most kWidth, each begun with indent.
std::string Filled(std::string_view text, const std::string& indent) {
  std::istringstream words{std::string(text)};
  std::string out, line, word;
  while (words >> word) {
    // The indent counts towards the width, a tab as one character; an overlong word is never
    // split.
    if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line.clear();
    }
    line += line.empty() ? indent + word : " " + word;
  }
  if (!line.empty()) out += line + "\n";
  return out;
}

// scdoc reads * and _ as bold and underline, and a backslash as an escape.
std::string Literal(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '*' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string Sentence(std::string_view text) {
  std::string out(text);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  if (!out.empty() && out.back() != '.') out += '.';
  return out;
}

}  // namespace

std::string SettingsHelp() {
  std::string out;
  for (const SettingRow& row : SettingsTable()) {
    out += "  " + std::string(row.Name) + "=" + row.Values + "\n";
    out += Filled(std::string(row.Meaning) + " [" + row.Default + "]", "      ");
    for (const auto& [value, meaning] : row.Choices) {
      std::string first = "        " + std::string(value);
      // Pads to column 22: "real" makes 12 characters and gets ten spaces. A value over 13
      // characters still gets one.
      first.resize(std::max<std::size_t>(first.size() + 1, 22), ' ');
      std::string lines = Filled(meaning, std::string(22, ' '));
      // The value takes the place of the first line's indent. A meaning needs at least one word,
      // or substr(22) throws on the empty result.
      out += first + lines.substr(22);
    }
  }
  return out;
}

std::string SettingsManual() {
  std::string out;
  for (const SettingRow& row : SettingsTable()) {
    out += "*" + Literal(row.Name) + "*=" + Literal(row.Values) + "\n";
    // Capitalised before escaping, as an escaped first character would put a backslash in front.
    std::string text = Literal(Sentence(row.Meaning));
    for (const auto& [value, meaning] : row.Choices)
      text += " " + Literal(value) + ": " + Literal(meaning) + ".";
    if (*row.More) text += " " + Literal(row.More);
    text += " Default: " + Literal(row.Default) + ".";
    out += Filled(text, "\t");
    out += "\n";
  }
  return out;
}

}  // namespace host
