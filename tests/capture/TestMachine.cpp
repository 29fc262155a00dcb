/*
 * Builds a simulated machine whose sound card reads a generated pattern, and logs the machine's
 * port traffic as text that tests can compare or decode into timer divisors.
 */
#include "tests/capture/TestMachine.h"

#include <cstdio>
#include <string>

namespace capture_test {

PatternSource& InstallTestMachine(const pc::CardWiring& card) {
  pc::InstallMachine(std::make_unique<pc::Machine>(pc::ClockKind::kFast, 200000));
  auto source = std::make_unique<PatternSource>();
  // Taken before the move, which leaves `source` null.
  PatternSource& kept = *source;
  pc::InstallChipset(pc::TheMachine(), card, std::move(source));
  return kept;
}

PatternSource& InstallRealTestMachine(pc::HostClock& host) {
  pc::InstallMachine(std::make_unique<pc::Machine>(pc::ClockKind::kReal, 200000, host));
  auto source = std::make_unique<PatternSource>();
  PatternSource& kept = *source;
  pc::InstallChipset(pc::TheMachine(), {}, std::move(source));
  return kept;
}

PortLog::PortLog(pc::Machine& machine) : entries_(std::make_shared<std::vector<std::string>>()) {
  // The listener holds its own share of the entries, so it can go on logging after the PortLog is
  // destroyed.
  machine.ports().Listen([entries = entries_](bool write, std::uint16_t port, std::uint8_t value) {
    char line[32];
    std::snprintf(line, sizeof line, "%c %02X %02X", write ? 'W' : 'R', port, value);
    entries->push_back(line);
  });
}

std::vector<std::uint16_t> PortLog::TimerDivisors() const {
  std::vector<std::uint16_t> divisors;
  const std::vector<std::string> writes = Writes();
  // Adding to i, not subtracting from the unsigned size, keeps a log of under three writes from
  // wrapping round.
  for (std::size_t i = 0; i + 2 < writes.size(); ++i) {
    // Reads are already filtered out, so one between these writes doesn't break the match.
    if (writes[i] != "W 43 36" || writes[i + 1].rfind("W 40 ", 0) != 0 ||
        writes[i + 2].rfind("W 40 ", 0) != 0)
      continue;
    const auto low = std::stoul(writes[i + 1].substr(5), nullptr, 16);
    const auto high = std::stoul(writes[i + 2].substr(5), nullptr, 16);
    // Low byte comes first: 0B then E9 gives 0xE90B, 59659.
    divisors.push_back(static_cast<std::uint16_t>(low | (high << 8)));
  }
  return divisors;
}

std::vector<std::string> PortLog::Writes() const {
  std::vector<std::string> writes;
  for (const std::string& entry : *entries_)
    if (entry[0] == 'W') writes.push_back(entry);
  return writes;
}

}  // namespace capture_test
