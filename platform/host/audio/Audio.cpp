#include "platform/host/audio/Audio.h"

#include <cstdio>

#include "platform/host/audio/LiveSource.h"
#include "platform/host/audio/RecordingSource.h"
#include "platform/host/audio/SdlCapture.h"
#include "platform/host/audio/SoundFile.h"
#include "platform/host/audio/StreamCapture.h"

namespace host {

namespace {

std::optional<pc::Nanos> ChosenLatency(const MachineSettings& settings) {
  if (!settings.LatencyMs) return std::nullopt;
  return pc::Nanos{*settings.LatencyMs} * pc::kMillisecond;
}

}  // namespace

std::unique_ptr<pc::SampleSource> OpenAudioSource(const MachineSettings& settings,
                                                  const pc::Clock& clock, std::string& error,
                                                  const FaxBand& band) {
  const InputStageSettings stage{settings.Gain, settings.Filter, band};
  auto file = std::make_unique<SoundFile>();
  std::string reason;
  switch (settings.Audio) {
    case AudioKind::kRecording:
      if (!file->Open(settings.AudioName, reason)) {
        error = "SKYRX_AUDIO: cannot read the recording \"" + settings.AudioName + "\": " + reason;
        return nullptr;
      }
      return std::make_unique<RecordingSource>(std::move(file), stage, !settings.Window);
    case AudioKind::kStdin:
      if (!file->OpenStandardInput(settings.StreamRate, reason)) {
        error = "SKYRX_AUDIO: cannot read a stream on standard input: " + reason;
        return nullptr;
      }
      if (clock.Kind() == pc::ClockKind::kFast)
        return std::make_unique<RecordingSource>(std::move(file), stage, !settings.Window);
      return std::make_unique<LiveSource>(MakeStreamCaptureDevice(std::move(file), clock.Host()),
                                          clock, ChosenLatency(settings), stage, !settings.Window);
    case AudioKind::kDefaultDevice:
    case AudioKind::kDevice:
    case AudioKind::kList:
      break;
  }
  auto device = OpenSdlCaptureDevice(settings.Audio == AudioKind::kDevice ? settings.AudioName : "",
                                     clock.Host(), error);
  if (!device) return nullptr;
  return std::make_unique<LiveSource>(std::move(device), clock, ChosenLatency(settings), stage,
                                      !settings.Window);
}

bool PrintCaptureDevices(std::string& error) {
  std::vector<std::string> names;
  std::string reason;
  if (!ListCaptureDevices(names, reason)) {
    error = "SKYRX_AUDIO: the host has no audio (" + reason + ")";
    return false;
  }
  for (const std::string& name : names) std::printf("%s\n", name.c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace host
