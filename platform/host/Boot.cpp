#include "platform/host/Boot.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/dos/Services.h"
#include "platform/host/Audio.h"
#include "platform/host/KeyScript.h"
#include "platform/host/Settings.h"
#include "platform/host/Window.h"
#include "platform/pc/Chipset.h"
#include "platform/pc/Machine.h"

namespace host {

namespace {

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

}  // namespace

void BootMachine() {
  std::string error;
  const std::optional<MachineSettings> settings = ReadMachineSettings(error);
  if (!settings) Refuse(error);
  std::unique_ptr<pc::SampleSource> input = OpenAudioSource(*settings, error);
  if (!input) Refuse(error);

  pc::InstallMachine(std::make_unique<pc::Machine>(settings->Clock, settings->Memory));
  pc::Machine& machine = pc::TheMachine();
  dos::InstallHeapReport();
  pc::InstallChipset(machine, {settings->Card.BasePort, settings->Card.Irq, settings->Card.Dma},
                     std::move(input));

  const LocalDateTime start = settings->Time ? *settings->Time : HostLocalTime();
  dos::SetDateAndTime(start.Year, start.Month, start.Day, start.Hour, start.Minute, start.Second);

  if (settings->Window) {
    InstallWindowDisplay(machine, settings->Scale);
    InstallSpeaker(machine);
  }
  auto typist = std::make_shared<KeyScript>(machine, settings->Keys, !settings->Window);
  machine.AddDevice(typist.get());
  machine.Adopt(typist);
}

}  // namespace host
