#include "platform/host/Boot.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/dos/DosFile.h"
#include "platform/dos/Services.h"
#include "platform/host/ConfigurationHint.h"
#include "platform/host/HelpText.h"
#include "platform/host/HostQuiet.h"
#include "platform/host/HostSide.h"
#include "platform/host/Interrupts.h"
#include "platform/host/KeyScript.h"
#include "platform/host/Settings.h"
#include "platform/host/TitleReadout.h"
#include "platform/host/Window.h"
#include "platform/host/audio/Audio.h"
#include "platform/host/audio/InputJack.h"
#include "platform/host/audio/LiveSource.h"
#include "platform/host/card/InputStage.h"
#include "platform/host/fullchart/FullChart.h"
#include "platform/host/operator/Operator.h"
#include "platform/host/sdr/Sdr.h"
#include "platform/host/station/Archive.h"
#include "platform/host/station/Rig.h"
#include "platform/host/station/StationClock.h"
#include "platform/host/station/Timetable.h"
#include "platform/host/station/TimetableFile.h"
#include "platform/host/web/WebView.h"
#include "platform/pc/Chipset.h"
#include "platform/pc/Machine.h"

namespace host {

namespace {

HostParts& Parts() {
  static HostParts parts;
  return parts;
}

[[noreturn]] void Refuse(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

LocalDateTime HostLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

// Opens what SKYRX_AUDIO names, for the band the receiver has read; a source
// that cannot be opened ends the program with its reason.
std::unique_ptr<InputSource> OpenInput(const MachineSettings& settings, const pc::Clock& clock,
                                       const FaxBand& band, SdrRadio* sdr) {
  const InputStageSettings stage{settings.Gain, settings.Filter, band};
  if (sdr) return sdr->CardInput(settings, clock, stage);
  if (Parts().CaptureDeviceMaker && settings.Audio == AudioKind::kDefaultDevice) {
    std::optional<pc::Nanos> latency;
    if (settings.LatencyMs) latency = pc::Nanos{*settings.LatencyMs} * pc::kMillisecond;
    return std::make_unique<LiveSource>(Parts().CaptureDeviceMaker(), clock, latency, stage,
                                        !settings.Window);
  }
  std::string error;
  std::unique_ptr<InputSource> input = OpenAudioSource(settings, clock, error, band);
  if (!input) Refuse(error);
  return input;
}

// The title tells what the card hears, what the operator does and which
// chart the timetable is with.
std::function<std::string()> Hearing(const HostSide& parts) {
  return [input = parts.Input, listener = parts.Unattended.get(), schedule = parts.Schedule.get()] {
    std::string text = input->TitleReadout();
    if (listener) text += (text.empty() ? "" : "; ") + listener->Readout();
    if (schedule) text += (text.empty() ? "" : "; ") + schedule->Readout();
    return text;
  };
}

// The timetable and the rig's model, read at start and refused as a bad
// setting is, before anything else happens.
struct StationPlan {
  std::vector<TimetableEntry> Entries;
  std::optional<RigModel> Rig;
};

StationPlan ReadStationPlan(const MachineSettings& settings) {
  StationPlan plan;
  std::string error;
  if (settings.Timetable) {
    auto entries = ReadTimetable(*settings.Timetable, error);
    if (!entries) Refuse(error);
    plan.Entries = std::move(*entries);
  }
  plan.Rig = ResolveRig(settings.Rig, settings.RigDebug, error);
  if (!error.empty()) Refuse(error);
  return plan;
}

// The timetable follows the day on machine time, through the operator (which
// a timetable switches on) and the rig.
// The page shows the entry the rig is with, or between charts the next one.
NextChartSource TimetableForThePage(const Timetable* schedule) {
  if (!schedule) return {};
  return [schedule]() -> std::optional<NextChart> {
    const TimetableNow now = schedule->Now();
    const std::optional<ScheduledChart>& shown = now.Current ? now.Current : now.Next;
    if (!shown) return std::nullopt;
    return NextChart{StationClock::Iso(shown->StartUtc),
                     static_cast<int>((shown->EndUtc - shown->StartUtc) / 60),
                     static_cast<double>(shown->FrequencyHz) / 1000,
                     shown->Station,
                     shown->Title,
                     shown->NoTones,
                     now.Current.has_value()};
  };
}

void StartTimetable(pc::Machine& machine, const MachineSettings& settings, StationPlan plan,
                    LocalDateTime start, ChartDesk* desk, HostSide& parts) {
  if (plan.Entries.empty()) return;
  if (plan.Rig) parts.Radio = std::make_unique<Rig>(*plan.Rig);
  Tuner* tuner = parts.Sdr ? static_cast<Tuner*>(parts.Sdr.get()) : parts.Radio.get();
  Operator* listener = parts.Unattended.get();
  parts.Schedule = std::make_unique<Timetable>(
      machine, std::move(plan.Entries), start,
      TimetableTimes{settings.TuneLeadSeconds, settings.OverrunSeconds, settings.RigOffsetHz},
      TimetableOperator{[listener] { return listener->Clears(); }, [listener] { listener->Arm(); }},
      desk, tuner);
  machine.AddDevice(parts.Schedule.get());
}

}  // namespace

void UseHostParts(HostParts parts) {
  Parts() = std::move(parts);
}

void BootMachine(int argc, char** argv, ReceiverFacts receiver) {
  AnswerHelpAndVersion(argc, argv);
  QuietHostLibraries();
  std::string error;
  const std::optional<MachineSettings> settings = ReadMachineSettings(error);
  if (!settings) Refuse(error);
  StationPlan plan = ReadStationPlan(*settings);
  if (settings->Audio == AudioKind::kList) {
    if (!PrintCaptureDevices(error)) Refuse(error);
    std::exit(0);
  }

  pc::HostClock& host_clock = Parts().Clock ? *Parts().Clock : pc::SteadyHostClock();
  pc::InstallMachine(std::make_unique<pc::Machine>(settings->Clock, settings->Memory, host_clock));
  pc::Machine& machine = pc::TheMachine();
  dos::InstallHeapReport();
  auto parts = std::make_unique<HostSide>();
  // The SDR is opened at start: one that is not there is refused before anything runs.
  if (settings->Sdr.Kind != SdrKind::kOff) {
    std::vector<std::int64_t> first = settings->SdrTuneHz;
    if (first.empty() && !plan.Entries.empty()) first = plan.Entries.front().FrequenciesHz;
    parts->Sdr = SdrRadio::Open(*settings, std::move(first), error);
    if (!parts->Sdr) Refuse(error);
  }
  const LocalDateTime start = settings->Time ? *settings->Time : HostLocalTime();

  // The card's input is opened when the card first records, after the
  // receiver has read its configuration.
  const bool recording =
      settings->Audio == AudioKind::kRecording ||
      ((settings->Audio == AudioKind::kStdin || parts->Sdr) &&
       settings->Clock == pc::ClockKind::kFast);
  const std::function<FaxBand()> band = receiver.Band ? receiver.Band : [] { return FaxBand{}; };
  auto input = std::make_unique<InputJack>(
      [settings = *settings, &clock = machine.clock(), sdr = parts->Sdr.get()](
          const FaxBand& heard) { return OpenInput(settings, clock, heard, sdr); },
      band, recording);
  parts->Input = input.get();

  // The operator listens at the card's input and types into the keyboard buffer.
  pc::InputTap tap;
  if (settings->Operator) {
    parts->Unattended = std::make_unique<Operator>(machine, band, start);
    tap = [listener = parts->Unattended.get()](const pc::SoundCardDsp::HeardSpan& span) {
      listener->Hear(span);
    };
  }
  // The station's eye: its own demodulator on every sample of the card's
  // input, made when the card first records, and told what the operator hears.
  if (settings->Archive) {
    HostSide* side = parts.get();
    input->Listen([side, band, afc = settings->FullAfc](
                      std::uint64_t first, const std::uint8_t* samples, std::size_t count,
                      double rate, pc::Nanos start) {
      if (!side->Eye) {
        const FaxBand heard = band();
        FullChartSettings eye{.SampleRate = rate, .LowHz = heard.Lower, .HighHz = heard.Upper};
        eye.Afc = afc;
        side->Eye = std::make_unique<FullChart>(eye);
      }
      side->EyeSamples.resize(count);
      for (std::size_t i = 0; i < count; ++i)
        side->EyeSamples[i] = (static_cast<float>(samples[i]) - 128.0f) / 128.0f;
      side->Eye->Feed(
          side->EyeSamples.data(), count,
          start + static_cast<pc::Nanos>(std::llround(static_cast<double>(first) * 1e9 / rate)));
    });
    if (parts->Unattended) {
      const auto told = [side](double index, auto&& tell) {
        if (!side->Eye || !side->Input) return;
        if (const std::optional<pc::Nanos> when = side->Input->TimeOf(index))
          tell(*side->Eye, *when);
      };
      parts->Unattended->WhenHeard(BroadcastHeard{
          .StartTone =
              [told](double index, int cooperation) {
                told(index, [cooperation](FullChart& eye, pc::Nanos when) {
                  eye.StartTone(when, cooperation);
                });
              },
          .LineStart =
              [told](double index) {
                told(index, [](FullChart& eye, pc::Nanos when) { eye.LineStart(when); });
              },
          .ChartBegins =
              [told](double index) {
                told(index, [](FullChart& eye, pc::Nanos when) { eye.ChartBegins(when); });
              },
          .StopTone =
              [told](double index) {
                told(index, [](FullChart& eye, pc::Nanos when) { eye.StopTone(when); });
              }});
    }
  }
  pc::InstallChipset(machine, {settings->Card.BasePort, settings->Card.Irq, settings->Card.Dma},
                     std::move(input), std::move(tap));
  if (settings->Archive) {
    parts->Filing = std::make_unique<Archive>(
        machine, StationClock(machine.clock(), start),
        ArchiveSettings{*settings->Archive, settings->KeepDays, settings->OnChart},
        ArchiveSources{receiver.SweepDelay ? std::function<unsigned()>(receiver.SweepDelay)
                                           : std::function<unsigned()>(),
                       [input = parts->Input] { return input->Report(); },
                       [listener = parts->Unattended.get()] {
                         return listener ? listener->Acts() : std::deque<OperatorAct>{};
                       },
                       [side = parts.get()] {
                         return side->Eye ? side->Eye->Take()
                                          : std::function<std::optional<FullPicture>()>();
                       },
                       [side = parts.get()](pc::Nanos when) {
                         if (side->Eye) side->Eye->ChartBegins(when);
                       }});
    if (parts->Unattended)
      parts->Unattended->WhenGrabTyped(
          [desk = parts->Filing.get()](ChartEnd end) { desk->Expect(end); });
  }
  dos::SetDateAndTime(start.Year, start.Month, start.Day, start.Hour, start.Minute, start.Second);
  StartTimetable(machine, *settings, std::move(plan), start, parts->Filing.get(), *parts);

  // The window's title and the page show the same readout.
  const bool web = settings->Web.Port != 0;
  if (settings->Window || web)
    parts->Readout = std::make_unique<MachineReadout>(Hearing(*parts), pc::SteadyHostClock());
  const auto readout = [readout = parts->Readout.get()] { return readout->Text(); };
  if (settings->Window) {
    parts->Window = InstallWindowDisplay(machine, settings->Scale, readout);
    parts->Speaker = InstallSpeaker(machine);
  }
  if (web) {
    WebSources sources{.Readout = readout,
                       .Unattended = parts->Unattended.get(),
                       .Input = parts->Input,
                       .Archive = parts->Filing.get(),
                       .Next = TimetableForThePage(parts->Schedule.get()),
                       .Start = start};
    parts->Web =
        std::make_unique<WebView>(machine, settings->Web, settings->WebToken, std::move(sources));
    if (!parts->Web->Listen(error)) Refuse(error);
    machine.AddIdleHook(parts->Web.get());
  }
  // The files the program writes show in the title; the operator reports its
  // grabs, and the archive files them with the operator's act among its acts;
  // then the grab ends the timetable's chart, once the archive has its name.
  if (parts->Readout || parts->Unattended || parts->Filing) {
    dos::WatchCreatedFiles([readout = parts->Readout.get(), listener = parts->Unattended.get(),
                            filing = parts->Filing.get(),
                            schedule = parts->Schedule.get()](const std::string& name) {
      if (readout) readout->Note(name + " written");
      if (listener) listener->Written(name);
      if (filing) filing->Written(name);
      if (schedule) schedule->Written(name);
    });
  }
  parts->InterruptKeys = InstallInterruptKeys(machine);
  parts->Typist = std::make_unique<KeyScript>(machine, settings->Keys, !settings->Window);
  machine.AddDevice(parts->Typist.get());
  machine.AttachHost(std::move(parts));
  ArrangeConfigurationHint(argc);
}

}  // namespace host

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build looks for leaks at exit; what the host's audio libraries
// keep for themselves until the process ends is theirs, not the machine's
// (liquid-dsp's filter design leaks a search object of its own each time,
// RtAudio under SoapySDR's audio module what a stream it could not open held).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpulse.so\nleak:libpulsecommon\nleak:libSDL2\nleak:libasound.so\n"
         "leak:libhamlib.so\nleak:libliquid.so\nleak:librtaudio.so\n";
}
#endif
