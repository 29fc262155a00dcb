#include "platform/pc/Chipset.h"

#include <cstdio>
#include <cstdlib>

#include "platform/pc/Bios.h"
#include "platform/pc/Dma8237.h"
#include "platform/pc/Pic8259.h"
#include "platform/pc/Pit8254.h"
#include "platform/pc/SoundCardDsp.h"

namespace pc {

void InstallChipset(Machine& machine, const CardWiring& card, std::unique_ptr<SampleSource> input,
                    InputTap tap) {
  const Nanos now = machine.clock().Now();
  auto pic = std::make_shared<Pic8259>();
  auto pit = std::make_shared<Pit8254>(now);
  auto dma = std::make_shared<Dma8237>(machine.memory());
  auto bios = std::make_shared<Bios>(machine.memory(), machine.cpu(), *pic, *pit);

  pic->Claim(machine.ports());
  pit->Claim(machine.ports());
  dma->Claim(machine.ports());
  machine.cpu().ConnectInterruptController([pic = pic.get()] { return pic->Acknowledge(); });
  pit->ConnectOutput([pic = pic.get()] { pic->Raise(0); });
  bios->InstallHandlers();

  if (machine.clock().Kind() == ClockKind::kFast && !input->CanRunFast()) {
    // The settings refuse this; a capture device cannot keep up with virtual time.
    std::fprintf(stderr, "machine: a capture device cannot run on the fast clock\n");
    std::exit(70);
  }
  if (IdleHook* hook = input->Hook()) machine.AddIdleHook(hook);
  SoundCardDsp::Lines lines;
  // A card on a line the master 8259 does not have (8..15) raises nothing.
  lines.RaiseIrq = [pic = pic.get(), irq = card.Irq] { pic->Raise(irq); };
  lines.Dma = [dma = dma.get(), channel = card.Dma](const std::uint8_t* bytes, std::size_t n) {
    return dma->DeviceToMemory(channel, bytes, n).Transferred;
  };
  lines.RecordingEnded = [&machine](Nanos when) { machine.SetRecordingEnd(when); };
  lines.Heard = std::move(tap);
  auto dsp = std::make_shared<SoundCardDsp>(card.BasePort, std::move(input), std::move(lines));
  dsp->Claim(machine.ports());
  dsp->RunUntil(now);

  machine.AddDevice(pit.get());
  machine.AddDevice(dsp.get());
  machine.Adopt(pic);
  machine.Adopt(pit);
  machine.Adopt(dma);
  machine.Adopt(bios);
  machine.Adopt(dsp);
}

}  // namespace pc
