// The two tone bounds of the fax band, as the receiver will read them from its
// configuration file. The machine cannot see the receiver's configuration
// record, yet the card's filter has to know the band before the first sample.
#pragma once

#include <string_view>

namespace host {

struct FaxBand {
  double Lower = 1500;  // Hz, grey level 0
  double Upper = 2300;  // Hz, grey level 15
};

// Entries 2 and 3 of a configuration text (a whole number each, decimal or
// $hex, one entry a line, the rest of a line a comment), ordered; the default
// band when they are missing, malformed or equal.
FaxBand ParseFaxBand(std::string_view text);

// The band from the file the receiver reads: its one parameter, or skyrx.cfg
// in the current folder found regardless of case; the default band without one.
FaxBand ReadFaxBand(int argc, char** argv);

}  // namespace host
