#include "platform/host/Boot.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/dos/DosFile.h"
#include "platform/dos/Services.h"
#include "platform/host/ConfigurationHint.h"
#include "platform/host/HelpText.h"
#include "platform/host/HostQuiet.h"
#include "platform/host/Interrupts.h"
#include "platform/host/KeyScript.h"
#include "platform/host/Settings.h"
#include "platform/host/TitleReadout.h"
#include "platform/host/Window.h"
#include "platform/host/audio/Audio.h"
#include "platform/host/audio/LiveSource.h"
#include "platform/host/card/FaxBand.h"
#include "platform/host/card/InputStage.h"
#include "platform/host/operator/Operator.h"
#include "platform/pc/Chipset.h"
#include "platform/pc/Machine.h"

namespace host {

namespace {

HostParts& Parts() {
  static HostParts parts;
  return parts;
}

[[noreturn]] void Refuse(const std::string& message) {
  std::printf("%s\n", message.c_str());
  std::fflush(stdout);
  std::exit(1);
}

LocalDateTime HostLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::unique_ptr<pc::SampleSource> OpenInput(const MachineSettings& settings, const pc::Clock& clock,
                                            const FaxBand& band) {
  if (Parts().CaptureDeviceMaker && settings.Audio == AudioKind::kDefaultDevice) {
    std::optional<pc::Nanos> latency;
    if (settings.LatencyMs) latency = pc::Nanos{*settings.LatencyMs} * pc::kMillisecond;
    const InputStageSettings stage{settings.Gain, settings.Filter, band};
    return std::make_unique<LiveSource>(Parts().CaptureDeviceMaker(), clock, latency, stage,
                                        !settings.Window);
  }
  std::string error;
  std::unique_ptr<pc::SampleSource> input = OpenAudioSource(settings, clock, error, band);
  if (!input) Refuse(error);
  return input;
}

}  // namespace

void UseHostParts(HostParts parts) {
  Parts() = std::move(parts);
}

void BootMachine(int argc, char** argv) {
  AnswerHelpAndVersion(argc, argv);
  QuietHostLibraries();
  std::string error;
  const std::optional<MachineSettings> settings = ReadMachineSettings(error);
  if (!settings) Refuse(error);
  if (settings->Audio == AudioKind::kList) {
    if (!PrintCaptureDevices(error)) Refuse(error);
    std::exit(0);
  }

  pc::HostClock& host_clock = Parts().Clock ? *Parts().Clock : pc::SteadyHostClock();
  pc::InstallMachine(std::make_unique<pc::Machine>(settings->Clock, settings->Memory, host_clock));
  pc::Machine& machine = pc::TheMachine();
  dos::InstallHeapReport();
  const FaxBand band = ReadFaxBand(argc, argv);
  std::unique_ptr<pc::SampleSource> input = OpenInput(*settings, machine.clock(), band);
  const auto* meter = dynamic_cast<const InputMeter*>(input.get());
  const LocalDateTime start = settings->Time ? *settings->Time : HostLocalTime();

  // The operator listens at the card's input and types into the keyboard buffer.
  std::shared_ptr<Operator> unattended;
  pc::InputTap tap;
  if (settings->Operator) {
    unattended = std::make_shared<Operator>(machine, band, start);
    tap = [listener = unattended.get()](const pc::SoundCardDsp::HeardSpan& span) {
      listener->Hear(span);
    };
    machine.Adopt(unattended);
  }
  pc::InstallChipset(machine, {settings->Card.BasePort, settings->Card.Irq, settings->Card.Dma},
                     std::move(input), std::move(tap));
  dos::SetDateAndTime(start.Year, start.Month, start.Day, start.Hour, start.Minute, start.Second);

  std::shared_ptr<MachineReadout> readout;
  if (settings->Window) {
    // The title tells what the card hears and what the operator does.
    std::function<std::string()> hearing;
    if (meter || unattended) {
      hearing = [meter, listener = unattended.get()] {
        std::string text = meter ? meter->TitleReadout() : "";
        if (listener) text += (text.empty() ? "" : "; ") + listener->Readout();
        return text;
      };
    }
    readout = std::make_shared<MachineReadout>(std::move(hearing), pc::SteadyHostClock());
    InstallWindowDisplay(machine, settings->Scale, [readout] { return readout->Text(); });
    machine.Adopt(readout);
    InstallSpeaker(machine);
  }
  // The files the program writes show in the title; the operator reports its grabs.
  if (readout || unattended) {
    dos::WatchCreatedFiles([readout, unattended](const std::string& name) {
      if (readout) readout->Note(name + " written");
      if (unattended) unattended->Written(name);
    });
  }
  InstallInterruptKeys(machine);
  auto typist = std::make_shared<KeyScript>(machine, settings->Keys, !settings->Window);
  machine.AddDevice(typist.get());
  machine.Adopt(typist);
  ArrangeConfigurationHint(argc);
}

}  // namespace host

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build looks for leaks at exit; what the host's audio libraries
// keep for themselves until the process ends is theirs, not the machine's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpulse.so\nleak:libpulsecommon\nleak:libSDL2\nleak:libasound.so\n";
}
#endif
