// A fast machine with the chipset and a sound card input made for the test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/Chipset.h"
#include "platform/pc/Machine.h"
#include "platform/pc/SampleSource.h"

namespace capture_test {

// Sample k is k mod 251 (so blocks can be told apart), or the recording ends at `end`.
class PatternSource : public pc::SampleSource {
 public:
  static std::uint8_t Sample(std::uint64_t index) { return static_cast<std::uint8_t>(index % 251); }

  void Start(double sample_rate, pc::Nanos now) override {
    Rate = sample_rate;
    StartedAt = now;
    ++Starts;
  }
  std::size_t Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) override {
    for (std::size_t i = 0; i < count; ++i)
      out[i] = (EndAt && first + i >= *EndAt) ? 128 : Sample(first + i);
    Requested.push_back(first);
    return count;
  }
  std::optional<std::uint64_t> End() const override { return EndAt; }
  bool CanRunFast() const override { return true; }

  double Rate = 0;
  pc::Nanos StartedAt = -1;
  int Starts = 0;
  std::optional<std::uint64_t> EndAt;
  std::vector<std::uint64_t> Requested;
};

// A recording without end whose sample k is Sample(k), for blocks made to measure.
class FunctionSource : public pc::SampleSource {
 public:
  explicit FunctionSource(std::function<std::uint8_t(std::uint64_t)> sample)
      : sample_(std::move(sample)) {}
  void Start(double, pc::Nanos) override {}
  std::size_t Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) override {
    for (std::size_t i = 0; i < count; ++i) out[i] = sample_(first + i);
    return count;
  }
  std::optional<std::uint64_t> End() const override { return std::nullopt; }
  bool CanRunFast() const override { return true; }

 private:
  std::function<std::uint8_t(std::uint64_t)> sample_;
};

// Installs the machine; returns the source it gave the card (owned by the machine).
PatternSource& InstallTestMachine(const pc::CardWiring& card = {});
// The same on the real clock, running on `host`.
PatternSource& InstallRealTestMachine(pc::HostClock& host);

// A host clock for one thread: a sleep ends at once at its time, and a test
// can make the host run ahead of the machine, as a late wake does.
class SteppedHostClock final : public pc::HostClock {
 public:
  pc::Nanos Now() const override { return now_; }
  void SleepUntil(pc::Nanos t) override { now_ = std::max(now_, t); }
  void Pass(pc::Nanos span) { now_ += span; }

 private:
  pc::Nanos now_ = 5 * pc::kSecond;
};

// Every port access in order, as "W 0A 05" / "R 21 B8".
class PortLog {
 public:
  explicit PortLog(pc::Machine& machine);
  void Clear() { entries_->clear(); }
  std::vector<std::string> Writes() const;
  const std::vector<std::string>& All() const { return *entries_; }
  // Each divisor channel 0 of the timer was given, in order.
  std::vector<std::uint16_t> TimerDivisors() const;

 private:
  std::shared_ptr<std::vector<std::string>> entries_;
};

}  // namespace capture_test
