// How well the operator receives a broadcast it was not told about: faxgen's
// test card in each form of the signals (the tones alternating or plain, the
// phasing pulse's leading edge, centre or trailing edge on the line start,
// 60, 20 or 8 phasing lines), clean and at 10 dB, the sender's lines starting
// anywhere in the receiver's. Through the built skyrx on the fast clock, as the
// end-to-end tests run it. For each broadcast: when the screen was cleared,
// what the operator said at the chart's start, where the chart's line start
// landed at the chart's top (px into the picture from the left edge, as the
// operator says it),
// whether the chart's first rows are at the top, and whether it grabbed; then
// the worst of each form.
//
//   bench_operator_accuracy [broadcasts a form and level, default 12] [form name]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/CardReception.h"
#include "tools/faxgen/testcard.h"

namespace {

struct Form {
  const char* Name;
  const char* Options;  // of faxgen
};

constexpr Form kForms[] = {
    {"stations", "--start-tone --phasing 60 --stop-tone"},
    {"fldigi", "--start-tone --plain-tones --pulse centre --phasing 20 --stop-tone"},
    {"fldigi-alternating", "--start-tone --pulse centre --phasing 20 --stop-tone"},
    {"trailing", "--start-tone --pulse trailing --phasing 20 --stop-tone"},
    {"plain-60", "--start-tone --plain-tones --phasing 60 --stop-tone"},
    {"eight-lines", "--start-tone --phasing 8 --stop-tone"},
    {"eight-lines-centre", "--start-tone --plain-tones --pulse centre --phasing 8 --stop-tone"},
    // Senders whose line clock is off.
    {"stations+130ppm", "--start-tone --phasing 60 --stop-tone --ppm 130"},
    {"stations-130ppm", "--start-tone --phasing 60 --stop-tone --ppm -130"},
    {"fldigi+130ppm",
     "--start-tone --plain-tones --pulse centre --phasing 20 --stop-tone --ppm 130"},
    {"fldigi-130ppm",
     "--start-tone --plain-tones --pulse centre --phasing 20 --stop-tone --ppm -130"},
};

// The text after "operator at HH:MM:SS: " of the first act line containing what.
std::string Act(const std::string& errors, const std::string& what, std::string* time) {
  for (std::size_t at = errors.find("operator at "); at != std::string::npos;
       at = errors.find("operator at ", at + 1)) {
    const std::size_t end = errors.find('\n', at);
    const std::string line = errors.substr(at, end - at);
    if (line.find(what) == std::string::npos) continue;
    if (time) *time = line.substr(12, 8);
    return line.substr(22);
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 12;
  const std::string only = argc > 2 ? argv[2] : "";
  const faxgen::LevelPicture card = faxgen::MakeTestCard();
  for (const Form& form : kForms) {
    if (!only.empty() && only != form.Name) continue;
    for (const char* snr : {"", "10"}) {
      double worst = 0, exact = 0;
      int cleared = 0, phased = 0, grabbed = 0, top = 0;
      for (int run = 0; run < runs; ++run) {
        // Starts spread over a line, none on a tick.
        char pad[32];
        std::snprintf(pad, sizeof pad, "%.4f", 0.0137 + 0.5 * run / runs);
        const std::string options = std::string(form.Options) +
                                    (*snr ? std::string(" --snr ") + snr : "") + " --seed " +
                                    std::to_string(run + 1);
        const testing_support::Reception reception = testing_support::ReceiveRecording(
            "$FAXGEN -o sent.wav " + options + " >/dev/null && sox sent.wav input.wav pad " + pad,
            "SKYRX_OPERATOR=on SKYRX_KEYS=end:Esc");
        std::string clear_time;
        const bool was_cleared = !Act(reception.Errors, "screen cleared", &clear_time).empty();
        std::string at_chart = Act(reception.Errors, "the chart starts", nullptr);
        const bool was_phased = at_chart.starts_with("phased by");
        const bool was_grabbed =
            reception.Grabs == 1 && reception.Errors.find("grab0.raw written") != std::string::npos;
        double offset = NAN;
        testing_support::Placement placed;
        if (!reception.Grab.empty()) {
          // At the top, where a sender whose clock is off has not yet leant the chart.
          placed = testing_support::PlaceOnCard(reception.Grab, card, 4, 16);
          // As the operator says it: into the picture from the left edge.
          offset = -placed.OffsetSamples / 8.0;
        }
        cleared += was_cleared, phased += was_phased, grabbed += was_grabbed;
        if (!std::isnan(offset)) worst = std::max(worst, std::fabs(offset));
        exact += placed.Exact / runs;
        top += placed.RowShift == 0;
        std::printf(
            "%-18s %-5s pad %s: cleared %s, line start %+6.1f px, rows %+d, %4.1f %% exact, %s; "
            "%s\n",
            form.Name, *snr ? "10 dB" : "clean", pad, was_cleared ? clear_time.c_str() : "never",
            offset, placed.RowShift, 100 * placed.Exact, was_grabbed ? "grabbed" : "NOT GRABBED",
            at_chart.empty() ? "(nothing said at the chart)" : at_chart.c_str());
        std::fflush(stdout);
      }
      std::printf(
          "%-18s %-5s: cleared %d, phased %d, at the top %d, grabbed %d of %d; worst line start "
          "%.1f px; %.1f %% of pixels exact\n",
          form.Name, *snr ? "10 dB" : "clean", cleared, phased, top, grabbed, runs, worst,
          100 * exact);
    }
  }
  return 0;
}
