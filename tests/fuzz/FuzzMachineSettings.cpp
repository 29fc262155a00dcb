// Any bytes as the machine's environment: the settings reader either refuses
// with one message that names a variable, or hands back settings within the
// ranges the machine is built for (key times that fit the nanosecond count,
// dates the calendar has, a card the chipset can wire).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/host/Settings.h"

namespace {

// Every variable the reader may look at; the first two bytes of the input say
// which are set, and the values follow in this order, separated by NUL bytes.
constexpr const char* kVariables[] = {
    "SKYRX_AUDIO", "SKYRX_CLOCK",  "SKYRX_DISPLAY", "SKYRX_SCALE", "SKYRX_CARD",   "SKYRX_KEYS",
    "SKYRX_TIME",  "SKYRX_MEMORY", "SKYRX_LATENCY", "SKYRX_GAIN",  "SKYRX_FILTER",
};

std::map<std::string, std::string> Environment;

const char* Lookup(const char* name) {
  const auto found = Environment.find(name);
  return found == Environment.end() ? nullptr : found->second.c_str();
}

void Require(bool condition) {
  if (!condition) std::abort();
}

bool NamesAVariable(const std::string& error) {
  for (const char* name : kVariables)
    if (error.rfind(std::string(name) + ":", 0) == 0) return true;
  return false;
}

void CheckSettings(const host::MachineSettings& settings) {
  Require(settings.Scale >= 0 && settings.Scale <= 16);
  Require(settings.Card.BasePort <= 0xFFF0 && settings.Card.Irq <= 15 && settings.Card.Dma <= 3);
  Require(settings.Memory <= host::kProgramHeapRequest);
  // Only what can be read ahead runs fast: a recording or a stream (or the list of devices).
  Require(settings.Clock != pc::ClockKind::kFast || settings.Audio == host::AudioKind::kRecording ||
          settings.Audio == host::AudioKind::kStdin || settings.Audio == host::AudioKind::kList);
  for (const host::ScriptedKey& key : settings.Keys)
    Require(key.At >= 0 && key.At <= 1'000'000 * pc::kSecond);
  if (settings.Time) {
    const host::LocalDateTime& t = *settings.Time;
    Require(std::chrono::year_month_day{std::chrono::year{t.Year},
                                        std::chrono::month{static_cast<unsigned>(t.Month)},
                                        std::chrono::day{static_cast<unsigned>(t.Day)}}
                .ok());
    Require(t.Year >= 1980 && t.Year <= 2099 && t.Hour >= 0 && t.Hour <= 23 && t.Minute >= 0 &&
            t.Minute <= 59 && t.Second >= 0 && t.Second <= 59);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned present = data[0] | (data[1] << 8);
  const std::string values(reinterpret_cast<const char*>(data) + 2, size - 2);
  Environment.clear();
  std::size_t at = 0;
  for (std::size_t i = 0; i < std::size(kVariables) && at <= values.size(); ++i) {
    if ((present & (1u << i)) == 0) continue;
    std::size_t end = values.find('\0', at);
    if (end == std::string::npos) end = values.size();
    Environment[kVariables[i]] = values.substr(at, end - at);
    at = end + 1;
  }

  std::string error;
  const auto settings = host::ReadMachineSettings(error, Lookup);
  if (settings)
    CheckSettings(*settings);
  else
    Require(NamesAVariable(error));
  return 0;
}
