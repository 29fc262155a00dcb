// The two tone bounds of the fax band, as the receiver read them from its
// configuration file: the card's filter and the operator are made for them.
#pragma once

namespace host {

struct FaxBand {
  double Lower = 1500;  // Hz, grey level 0
  double Upper = 2300;  // Hz, grey level 15
};

}  // namespace host
