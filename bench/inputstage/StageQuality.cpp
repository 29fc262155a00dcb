// What the card's input stage does for off-air signals: the test card sent
// clean, noisy, quiet, overdriven and mistuned, received by the built skyrx on
// the fast clock with no window, and laid over the card. Each condition is
// received with the stage out of the way (SKYRX_GAIN=off SKYRX_FILTER=off: the
// card as it was) and with the default settings; the receiver's summary line of
// the second run is printed below the table.
//
//   bench_stage_quality
#include <cstdio>
#include <string>

#include "tests/support/CardReception.h"
#include "tools/faxgen/testcard.h"

namespace {

struct Condition {
  const char* Name;
  const char* FaxgenOptions;
};

constexpr Condition kConditions[] = {
    {"clean", ""},
    {"noise 20 dB", "--snr 20"},
    {"noise 15 dB", "--snr 15"},
    {"noise 10 dB", "--snr 10"},
    {"noise 5 dB", "--snr 5"},
    {"level -30 dBFS", "--level -30"},
    {"level -40 dBFS", "--level -40"},
    {"level -40 dBFS, 10 dB", "--level -40 --snr 10"},
    {"overdriven +20 dB", "--level 20"},
    {"overdriven +20 dB, 15 dB", "--level 20 --snr 15"},
    {"tuned 30 Hz high", "--low 1530 --high 2330"},
    {"tuned 100 Hz low", "--low 1400 --high 2200"},
};

}  // namespace

int main() {
  const faxgen::LevelPicture card = faxgen::MakeTestCard();
  std::printf("%-26s %21s %21s\n", "test card", "stage off", "default settings");
  std::printf("%-26s %10s %10s %10s %10s\n", "", "exact", "within 1", "exact", "within 1");
  std::string summaries;
  for (const Condition& condition : kConditions) {
    const auto before = testing_support::ReceivePicture(card, condition.FaxgenOptions,
                                                        "SKYRX_GAIN=off SKYRX_FILTER=off");
    const auto after = testing_support::ReceivePicture(card, condition.FaxgenOptions);
    const auto off = testing_support::CompareWithCard(before.Grab, card);
    const auto on = testing_support::CompareWithCard(after.Grab, card);
    std::printf("%-26s %9.1f%% %9.1f%% %9.1f%% %9.1f%%%s\n", condition.Name, 100 * off.Exact,
                100 * off.WithinOne, 100 * on.Exact, 100 * on.WithinOne,
                before.Grab == after.Grab ? "  (same grab)" : "");
    std::fflush(stdout);
    summaries += std::string(condition.Name) + ": " + after.Errors;
  }
  std::printf("\n%s", summaries.c_str());
  return 0;
}
