// What the card hears from a live input: a capture device or a stream that
// arrives as it is made. The machine hears the world a latency budget late, so
// that the samples of any span of machine time have arrived before the card
// asks for them. Each frame is stamped with the machine time it belongs to by
// the device's clock (see DeviceClock), and a variable-rate resampler turns
// the device's true rate into exactly the DSP's rate, so a card whose crystal
// is off still gives an upright picture.
//
// A span that never arrives (an overrun, a device that stood still or was
// unplugged, a chunk later than the budget) reaches the card as silence of
// exactly its length, and the samples after it keep their places: the lines
// after a gap stay in phase. Each gap is reported once on stderr.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/host/audio/CaptureDevice.h"
#include "platform/host/audio/CaptureRing.h"
#include "platform/host/audio/DeviceClock.h"
#include "platform/host/audio/InputSource.h"
#include "platform/host/audio/Resampler.h"
#include "platform/host/audio/SampleStore.h"
#include "platform/host/card/InputStage.h"
#include "platform/pc/Clock.h"
#include "platform/pc/SampleSource.h"

namespace host {

class LiveSource final : public InputSource, public pc::IdleHook {
 public:
  // Margin on top of what the device reports, when the user did not choose.
  static constexpr pc::Nanos kLatencyMargin = 300 * pc::kMillisecond;
  static constexpr pc::Nanos kLargestLatency = 5000 * pc::kMillisecond;
  // A lost device is opened again this often.
  static constexpr pc::Nanos kReopenEvery = 2 * pc::kSecond;

  // latency: the user's budget; without one it comes from the device. With
  // summary, the input stage's line goes to standard error at the end.
  LiveSource(std::unique_ptr<CaptureDevice> device, const pc::Clock& clock,
             std::optional<pc::Nanos> latency, InputStageSettings stage = {}, bool summary = false);
  ~LiveSource() override;

  void Start(double sample_rate, pc::Nanos now) override;
  std::size_t Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) override;
  std::optional<std::uint64_t> End() const override { return end_; }
  bool CanRunFast() const override { return false; }
  pc::IdleHook* Hook() override { return this; }

  void OnIdle(pc::Nanos now) override;
  pc::Nanos NextWanted(pc::Nanos now) const override { return now + 100 * pc::kMillisecond; }
  std::string TitleReadout() const override;
  InputReport Report() const override;

  pc::Nanos Latency() const { return latency_; }
  const DeviceClock& Clock() const { return device_clock_; }
  // Silence the card heard in place of audio, in samples, over the whole run.
  std::uint64_t SilentSamples() const { return silent_total_; }

 private:
  struct Held {  // frames kept from before the tape started
    std::uint64_t FirstFrame;
    std::vector<float> Frames;
  };

  void Drain();
  void TakeChunk(const CaptureRing::Chunk& chunk, const float* frames);
  void Feed(std::uint64_t first_frame, const float* frames, std::size_t count);
  void Place(const std::vector<float>& samples);
  void EndOfSilence();
  void CheckLateness(const CaptureRing::Chunk& chunk);
  void FollowDevice(pc::Nanos host_now);
  void FinishStream();
  double IndexOf(double frame) const;
  void MakeResampler();

  std::unique_ptr<CaptureDevice> device_;
  const pc::Clock& clock_;
  std::shared_ptr<CaptureRing> ring_;
  DeviceClock device_clock_;
  pc::Nanos latency_;
  bool latency_chosen_;

  bool started_ = false;
  pc::Nanos tape_start_ = 0;
  double sample_period_ = 0;  // ns
  double ratio_ = 0;          // nominal input frames per output sample
  std::optional<Resampler> resampler_;
  InputStageSettings stage_settings_;
  std::unique_ptr<InputStage> stage_;
  bool summary_;
  std::deque<Held> held_;

  std::uint32_t epoch_ = 0;
  std::uint64_t anchors_seen_ = 0;
  bool primed_ = false;  // the resampler runs on from next_frame_
  std::uint64_t next_frame_ = 0;
  std::uint64_t out_next_ = 0;  // index of the resampler's next output sample
  double placed_ = 0;           // index the frames fed so far reach, by the ratios given
  SampleStore store_;
  std::vector<float> frames_, resampled_, heard_;
  std::vector<std::uint8_t> bytes_;

  std::uint64_t silent_run_ = 0;  // samples of silence since the last real one
  std::uint64_t silent_total_ = 0;
  bool heard_any_ = false;
  bool lost_ = false;
  pc::Nanos next_reopen_ = 0;
  std::optional<std::uint64_t> end_;
};

}  // namespace host
