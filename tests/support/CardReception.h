// A picture sent as a fax tone by the built faxgen and received by the built
// skyrx on the fast clock with no window, grabbed when the recording ends; and
// the grab laid over the picture sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/faxgen/picture.h"

namespace testing_support {

inline constexpr int kGrabWidth = 640, kGrabHeight = 480;

struct Reception {
  std::vector<std::uint8_t> Grab;  // empty when no grab was written
  int Grabs = 0;                   // grab files written
  std::string Errors;              // what skyrx wrote on standard error
  int SenderStatus = -1, ReceiverStatus = -1;
};

// In a scratch directory: the shell command `make` writes input.wav (it may use
// $FAXGEN, the built faxgen), then skyrx receives it with skyrx.cfg of the
// source tree and `environment` (VAR=value words) before its own settings.
Reception ReceiveRecording(const std::string& make, const std::string& environment = "");

// The same with the picture written as card.pgm in the scratch directory first.
Reception ReceiveRecording(const faxgen::LevelPicture& picture, const std::string& make,
                           const std::string& environment = "");

// The picture through faxgen with the options given, then ReceiveRecording.
Reception ReceivePicture(const faxgen::LevelPicture& picture, const std::string& faxgen_options,
                         const std::string& environment = "");

struct Quality {
  double Exact = 0, WithinOne = 0;  // shares of the pixels compared
  // Within one level of some level the card takes over the samples the pixel
  // is measured from: a pixel on an edge is measured across it, and any level
  // the edge passes through is a fair answer.
  double WithinOneOfSpan = 0;
  int OffsetSamples = 0;  // how far the line start lags, at the best match
};

// Screen row r shows card row r - 1, sent twice, for a 480-row card sent at the
// receiver's line rate; the best of the line-start offsets within 40 samples.
Quality CompareWithCard(const std::vector<std::uint8_t>& grab, const faxgen::LevelPicture& card);

// Where the card's line start lies in screen rows first..last, wherever it is:
// how far it lags the left edge, in samples (within half a line either way;
// the pixels past the line's end are left out), and the shift of rows (screen
// row r showing card row r - 1 + shift, 0 when the chart's first rows are at
// the top) at which the most pixels are exactly the card's.
struct Placement {
  int OffsetSamples = 0, RowShift = 0;
  double Exact = 0;
};
Placement PlaceOnCard(const std::vector<std::uint8_t>& grab, const faxgen::LevelPicture& card,
                      int first_row = 10, int last_row = 460);

}  // namespace testing_support
