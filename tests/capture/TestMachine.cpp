#include "tests/capture/TestMachine.h"

#include <cstdio>

namespace capture_test {

PatternSource& InstallTestMachine(const pc::CardWiring& card) {
  pc::InstallMachine(std::make_unique<pc::Machine>(pc::ClockKind::kFast, 200000));
  auto source = std::make_unique<PatternSource>();
  PatternSource& kept = *source;
  pc::InstallChipset(pc::TheMachine(), card, std::move(source));
  return kept;
}

PortLog::PortLog(pc::Machine& machine) : entries_(std::make_shared<std::vector<std::string>>()) {
  machine.ports().Listen([entries = entries_](bool write, std::uint16_t port, std::uint8_t value) {
    char line[32];
    std::snprintf(line, sizeof line, "%c %02X %02X", write ? 'W' : 'R', port, value);
    entries->push_back(line);
  });
}

std::vector<std::string> PortLog::Writes() const {
  std::vector<std::string> writes;
  for (const std::string& entry : *entries_)
    if (entry[0] == 'W') writes.push_back(entry);
  return writes;
}

}  // namespace capture_test
