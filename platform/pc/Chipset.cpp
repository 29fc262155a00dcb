/*
 * Builds the interrupt controller, timer, DMA controller, BIOS handlers and sound card DSP as one
 * object, wired together by callbacks. InstallChipset gives that object to the machine, claims the
 * ports, connects the timer through the interrupt controller to the processor, then adds the timer
 * and DSP as devices. The callbacks hold references to the chips, so the chips must not move or go
 * while they can still be called.
 */
#include "platform/pc/Chipset.h"

#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {

SoundCardDsp::Lines CardLines(Machine& machine, Pic8259& pic, Dma8237& dma, const CardWiring& card,
                              InputTap tap) {
  SoundCardDsp::Lines lines;
  // A card on a line the master 8259 does not have (8..15) raises nothing.
  lines.RaiseIrq = [&pic, irq = card.Irq] { pic.Raise(irq); };
  // Returns fewer than n when terminal count cuts the transfer short, and 0 while the channel is
  // masked.
  lines.Dma = [&dma, channel = card.Dma](const std::uint8_t* bytes, std::size_t n) {
    return dma.DeviceToMemory(channel, bytes, n).Transferred;
  };
  lines.RecordingEnded = [&machine](Nanos when) { machine.SetRecordingEnd(when); };
  lines.Heard = std::move(tap);
  return lines;
}

}  // namespace

Chipset::Chipset(Machine& machine, const CardWiring& card, std::unique_ptr<SampleSource> input,
                 InputTap tap)
    : Pit(machine.clock().Now()),
      Dma(machine.memory()),
      Rom(machine.memory(), machine.cpu(), Pic, Pit),
      Dsp(card.BasePort, std::move(input), CardLines(machine, Pic, Dma, card, std::move(tap))) {}

void InstallChipset(Machine& machine, const CardWiring& card, std::unique_ptr<SampleSource> input,
                    InputTap tap) {
  if (machine.clock().Kind() == ClockKind::kFast && !input->CanRunFast()) {
    // The settings refuse this; a capture device cannot keep up with virtual time.
    std::fprintf(stderr, "machine: a capture device cannot run on the fast clock\n");
    std::exit(70);
  }
  // Must come before the move below, which leaves input null.
  IdleHook* hook = input->Hook();
  auto owned = std::make_unique<Chipset>(machine, card, std::move(input), std::move(tap));
  Chipset& chips = *owned;
  machine.SetChipset(std::move(owned));

  chips.Pic.Claim(machine.ports());
  chips.Pit.Claim(machine.ports());
  chips.Dma.Claim(machine.ports());
  machine.cpu().ConnectInterruptController([&chips] { return chips.Pic.Acknowledge(); });
  chips.Pit.ConnectOutput([&chips] { chips.Pic.Raise(0); });
  chips.Rom.InstallHandlers();

  if (hook) machine.AddIdleHook(hook);
  chips.Dsp.Claim(machine.ports());
  chips.Dsp.RunUntil(machine.clock().Now());
  machine.AddDevice(&chips.Pit);
  machine.AddDevice(&chips.Dsp);
}

}  // namespace pc
