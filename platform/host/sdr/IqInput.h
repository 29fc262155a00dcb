// Where the I/Q frames come from: an SDR through SoapySDR, or a raw stream on
// standard input (32-bit float pairs, or rtl_sdr's unsigned 8-bit pairs).
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct SdrDeviceSettings {
  std::string Args;               // SoapySDR's device arguments, also its stream's
  std::optional<double> Rate;     // frames a second; the device's own without it
  std::optional<double> GainDb;   // the device's automatic gain without it
};

class IqInput {
 public:
  virtual ~IqInput() = default;
  double Rate() const { return rate_; }
  // Whether the input can be tuned (else its 0 Hz is where it is).
  virtual bool Tunable() const { return false; }
  // Tunes the frequency at the stream's 0 Hz; false and a reason when it cannot.
  virtual bool TuneTo(double /*hz*/, std::string& reason) {
    reason = "it cannot be tuned";
    return false;
  }
  // Reads up to count frames into out (replacing its contents), waiting for
  // them at most a moment; 0 when none came. Ended() or Lost() tell why.
  virtual std::size_t Read(std::size_t count, std::vector<std::complex<float>>& out) = 0;
  // A stream read to its end.
  virtual bool Ended() const { return false; }
  // A device that went from the host; Reopen() opens it again.
  virtual bool Lost() const { return false; }
  virtual bool Reopen(std::string& /*reason*/) { return false; }
  // Frames that were not numbers, or far beyond full scale, heard as silence.
  std::uint64_t Garbled() const { return garbled_; }

 protected:
  // Replaces frames that are not a signal with silence, and counts them.
  void Clean(std::complex<float>* frames, std::size_t count);
  double rate_ = 0;
  std::uint64_t garbled_ = 0;
};

enum class RawIqFormat { kCf32, kCu8 };

// Standard input at `rate` frames a second.
std::unique_ptr<IqInput> OpenRawIqStream(RawIqFormat format, double rate);

// A SoapySDR device: nullptr and a one-line reason when it cannot be opened.
// A rate it refuses is one line in `note`, and it runs at its own.
std::unique_ptr<IqInput> OpenSdrDevice(const SdrDeviceSettings& settings, std::string& reason,
                                       std::string& note);

}  // namespace host
