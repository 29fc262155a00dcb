// The audio source behind the sound card, as the machine settings choose it: a
// recording read with libsndfile, a stream on standard input, or a capture
// device through SDL2. A live input (a device, or a stream on the real clock)
// goes through LiveSource; a recording, or a stream on the fast clock, through
// RecordingSource.
#pragma once

#include <memory>
#include <string>

#include "platform/host/Settings.h"
#include "platform/host/audio/InputSource.h"
#include "platform/host/card/FaxBand.h"
#include "platform/pc/Clock.h"
#include "platform/pc/SampleSource.h"

namespace host {

// nullptr and a one-line message in error when the source cannot be opened.
// The band is the one the card's input filter is made for.
std::unique_ptr<InputSource> OpenAudioSource(const MachineSettings& settings,
                                                  const pc::Clock& clock, std::string& error,
                                                  const FaxBand& band = {});

// SKYRX_AUDIO=list: the capture devices, one a line on standard output, the
// monitors of outputs marked, with the server's name for them. False and a
// reason when the host has no audio, or lists no device.
bool PrintCaptureDevices(std::string& error);

}  // namespace host
