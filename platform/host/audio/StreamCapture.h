// A stream on standard input as a live input: a receiver program piping its
// audio. A thread reads it as it comes and hands it over like a capture device,
// so the same clock follows the stream's true rate. A stream that comes faster
// than real time (a file piped in) is held back to real time by the pipe.
#pragma once

#include <memory>

#include "platform/host/audio/CaptureDevice.h"
#include "platform/host/audio/SoundFile.h"
#include "platform/pc/HostClock.h"

namespace host {

std::unique_ptr<CaptureDevice> MakeStreamCaptureDevice(std::unique_ptr<SoundFile> stream,
                                                       pc::HostClock& clock);

}  // namespace host
