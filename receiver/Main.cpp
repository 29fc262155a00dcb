// skyrx: real-time grey-scale weather pictures from a sound card.
#include "common/ReceiverConfig.h"
#include "platform/host/Boot.h"
#include "receiver/StartUp.h"

int main(int argc, char** argv) {
  // The machine learns the fax band and the sweep delay from the receiver's
  // own record, as the receiver has read them.
  host::BootMachine(
      argc, argv,
      {.Band =
           [] {
             return host::FaxBand{double(Config.LowFrequency), double(Config.HighFrequency)};
           },
       .SweepDelay = [] { return Config.SweepDelay; }});
  StartReceiver(argc, argv);
}
