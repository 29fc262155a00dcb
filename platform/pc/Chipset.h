// The chips of the PC that time and interrupts run through, wired together:
// 8259 interrupt controller, 8254 timer with the BIOS tick count, 8237 DMA
// controller with its page registers, and the sound card's DSP.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/pc/Bios.h"
#include "platform/pc/Dma8237.h"
#include "platform/pc/Machine.h"
#include "platform/pc/Pic8259.h"
#include "platform/pc/Pit8254.h"
#include "platform/pc/SampleSource.h"
#include "platform/pc/SoundCardDsp.h"

namespace pc {

struct CardWiring {
  std::uint16_t BasePort = 0x220;
  std::uint8_t Irq = 5;
  std::uint8_t Dma = 1;
};

// A listener on the card's input: hears what the card takes, as it takes it.
using InputTap = std::function<void(const SoundCardDsp::HeardSpan&)>;

// The chips, each wired to its neighbours by the lines the board gives it. The
// machine keeps them at one place for the whole run, so the lines can point at them.
struct Chipset {
  Chipset(Machine& machine, const CardWiring& card, std::unique_ptr<SampleSource> input,
          InputTap tap);

  Pic8259 Pic;
  Pit8254 Pit;
  Dma8237 Dma;
  Bios Rom;
  SoundCardDsp Dsp;
};

// Builds the chips into the machine (the machine keeps them), installs the
// BIOS's own interrupt handlers and starts the timer at the standard rate.
void InstallChipset(Machine& machine, const CardWiring& card, std::unique_ptr<SampleSource> input,
                    InputTap tap = {});

}  // namespace pc
