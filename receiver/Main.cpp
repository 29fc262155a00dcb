// skyrx: real-time grey-scale weather pictures from a sound card.
#include "platform/host/Boot.h"
#include "receiver/StartUp.h"

int main(int argc, char** argv) {
  host::BootMachine(argc, argv);
  StartReceiver(argc, argv);
}
