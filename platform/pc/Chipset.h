// The chips of the PC that time and interrupts run through, wired together:
// 8259 interrupt controller, 8254 timer with the BIOS tick count, 8237 DMA
// controller with its page registers, and the sound card's DSP.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/pc/Machine.h"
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

// Builds the chips into the machine (the machine keeps them), installs the
// BIOS's own interrupt handlers and starts the timer at the standard rate.
void InstallChipset(Machine& machine, const CardWiring& card, std::unique_ptr<SampleSource> input,
                    InputTap tap = {});

}  // namespace pc
