// A live input of the host: a sound card's capture device, or a stream on
// standard input. It delivers from a thread of its own, in chunks of its own
// size, whenever the host gets round to it; a CaptureSink takes the chunks.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/pc/Time.h"

namespace host {

// A capture device as the host lists it: the description it is chosen by, and
// where a server has one, its own name for it. A monitor of an output takes
// what the host itself plays.
struct ListedDevice {
  std::string Description;
  std::string ServerName;
  bool Monitor = false;
};

class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  // Frames of the first channel, full scale +-1.0, handed over at host time
  // `host_time` (the host clock's Now() when they reached the program).
  // frames == nullptr: count frames the device says it never took (a hole).
  virtual void Deliver(const float* frames, std::size_t count, pc::Nanos host_time) = 0;
};

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;

  // Frames a second the device says it takes.
  virtual double Rate() const = 0;
  // How long the host says a frame takes from being taken to being delivered.
  virtual pc::Nanos ReportedLatency() const = 0;
  // Starts delivering into sink from the device's thread, which shares the sink.
  virtual void Start(std::shared_ptr<CaptureSink> sink) = 0;
  // Stops delivering; when it returns the device's thread no longer calls the sink.
  virtual void Close() = 0;
  // True when the device has gone from the host (unplugged, its server stopped).
  virtual bool Lost() const = 0;
  // Opens a lost device again; true when it can be started once more.
  virtual bool Reopen() = 0;
  // A stream that was read to its end delivers nothing more.
  virtual bool Ended() const { return false; }
  // A monitor of the host's own output: its frames come as the server
  // renders them, in fits and starts, and only a long run shows their rate.
  virtual bool Monitor() const { return false; }
};

}  // namespace host
