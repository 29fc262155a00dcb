/*
 * Turns the audio choice in the settings into an open input source, and prints the capture devices
 * on request. Listing and opening a device follow the same order, a PulseAudio server first and
 * SDL second, so a name shown by one is looked up in the same place by the other. Failures travel
 * up as text: the backend's short reason is wrapped once into the full message that the public
 * functions leave in error beside nullptr or false.
 */
#include "platform/host/audio/Audio.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/host/audio/LiveSource.h"
#include "platform/host/audio/PulseCapture.h"
#include "platform/host/audio/RecordingSource.h"
#include "platform/host/audio/SdlCapture.h"
#include "platform/host/audio/SoundFile.h"
#include "platform/host/audio/StreamCapture.h"

namespace host {

namespace {

// An unset latency stays without a value, which is distinct from a setting of 0, passed on as zero
// nanoseconds. A setting of 40 becomes 40 * pc::kMillisecond.
std::optional<pc::Nanos> ChosenLatency(const MachineSettings& settings) {
  if (!settings.LatencyMs) return std::nullopt;
  return pc::Nanos{*settings.LatencyMs} * pc::kMillisecond;
}

// Capture goes straight to a PulseAudio server when one answers; SDL's capture
// is there for a host without one, and for a user who chose SDL's driver.
bool PulseWanted() {
  // Only the variable's presence counts: set to an empty string, it still rules PulseAudio out.
  return std::getenv("SDL_AUDIODRIVER") == nullptr;
}

bool ListCaptureDevices(std::vector<ListedDevice>& devices, std::string& reason) {
  // A server that answers settles the matter even if it adds no device, so true can come with an
  // empty list and callers check for that themselves.
  if (PulseWanted() && ListPulseCaptureDevices(devices)) return true;
  std::vector<std::string> names;
  if (!ListSdlCaptureDevices(names, reason)) return false;
  // SDL gives names alone, so these entries carry no server name and are never marked as monitors.
  for (const std::string& name : names) devices.push_back({name, "", false});
  return true;
}

// "Monitor of Built-in Audio (a monitor of an output: device:alsa_output...monitor)"
std::string Listed(const ListedDevice& device) {
  if (!device.Monitor) return device.Description;
  return device.Description + " (a monitor of an output: device:" + device.ServerName + ")";
}

// One line for a device that cannot be opened, with the names there are.
std::string NoDeviceMessage(const std::string& name, const std::string& reason) {
  // An empty name stands for the default device, so there is no name to quote.
  if (name.empty())
    return "SKYRX_AUDIO: no default capture device (" + reason +
           "); SKYRX_AUDIO=list shows the capture devices";
  std::vector<ListedDevice> devices;
  std::string why;
  // The result is ignored on purpose: a failed listing must not hide why the open failed, and an
  // empty list has its own wording below.
  ListCaptureDevices(devices, why);
  std::string list;
  for (const ListedDevice& device : devices)
    list += (list.empty() ? "\"" : ", \"") + device.Description + "\"" +
            (device.Monitor ? " (a monitor, also device:" + device.ServerName + ")" : "");
  return "SKYRX_AUDIO: no capture device \"" + name + "\" (" + reason + "); " +
         (devices.empty() ? std::string("the host lists none") : "the capture devices are " + list);
}

std::unique_ptr<CaptureDevice> OpenCaptureDevice(const std::string& name, pc::HostClock& clock,
                                                 std::string& error) {
  std::string reason;
  // SDL is tried only while this is true: from the start when its driver was chosen, or once the
  // PulseAudio attempt reports no server. A null device with the flag still false goes straight to
  // the error message.
  bool no_server = !PulseWanted();
  std::unique_ptr<CaptureDevice> device;
  if (!no_server) device = OpenPulseCaptureDevice(name, clock, reason, no_server);
  // SDL's capture on a PulseAudio server (its driver chosen) does not say
  // whether the source mirrors an output; the server does.
  if (no_server) device = OpenSdlCaptureDevice(name, clock, reason, PulseSourceMirrorsOutput(name));
  if (!device) error = NoDeviceMessage(name, reason);
  return device;
}

}  // namespace

std::unique_ptr<InputSource> OpenAudioSource(const MachineSettings& settings,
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
      // Tested after the stream is opened, so an unreadable stream gives the same error on either
      // clock.
      if (clock.Kind() == pc::ClockKind::kFast)
        return std::make_unique<RecordingSource>(std::move(file), stage, !settings.Window);
      return std::make_unique<LiveSource>(MakeStreamCaptureDevice(std::move(file), clock.Host()),
                                          clock, ChosenLatency(settings), stage, !settings.Window);
    case AudioKind::kDefaultDevice:
    case AudioKind::kDevice:
    case AudioKind::kList:
      break;
  }
  // Only kDevice passes its name on; the other kinds that reach here open the default device.
  auto device = OpenCaptureDevice(settings.Audio == AudioKind::kDevice ? settings.AudioName : "",
                                  clock.Host(), error);
  // OpenCaptureDevice has already filled error.
  if (!device) return nullptr;
  return std::make_unique<LiveSource>(std::move(device), clock, ChosenLatency(settings), stage,
                                      !settings.Window);
}

bool PrintCaptureDevices(std::string& error) {
  std::vector<ListedDevice> devices;
  std::string reason;
  if (!ListCaptureDevices(devices, reason)) {
    error = "SKYRX_AUDIO: the host has no audio (" + reason + ")";
    return false;
  }
  if (devices.empty()) {
    error = "SKYRX_AUDIO: the host lists no capture devices";
    return false;
  }
  for (const ListedDevice& device : devices) std::printf("%s\n", Listed(device).c_str());
  // Into a pipe or file, stdout is usually buffered, and the list would otherwise wait there after
  // the return.
  std::fflush(stdout);
  return true;
}

}  // namespace host
