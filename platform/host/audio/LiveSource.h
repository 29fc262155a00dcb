// What the card hears from a live input: a capture device or a stream that
// arrives as it is made. The machine hears the world a latency budget late, so
// that the samples of any span of machine time have arrived before the card
// asks for them. A variable-rate resampler turns the device's true rate, as
// its clock finds it (see DeviceClock), into exactly the DSP's rate, so a card
// whose crystal is off still gives an upright picture.
//
// The device's frames are the picture's time line: one frame after another
// lands one frame's length after the last, however late or in whatever burst
// they were delivered, so deliveries that come late move nothing. Only frames
// that never came become silence, of exactly their length: a hole the server
// reports, frames the ring had no room for, a device that stood still or was
// lost and opened again (its clock then says for how long; one back at
// another rate is placed by the time its first frames came), a chunk later
// than the budget (too late for the card, which heard silence). The samples
// after a gap keep their places: the lines after it stay in phase. Each gap
// is reported once on stderr. Frames wait while the clock judges where they
// belong (a stand-still, or a burst?), and after the line was placed, while
// it settles and there is time.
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
  // A lost device is opened again this often: a server that restarts is
  // taken back within a tenth of a second of its return.
  static constexpr pc::Nanos kReopenEvery = 100 * pc::kMillisecond;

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
  struct Held {  // frames kept from before the tape started, or waiting for the clock
    std::uint64_t FirstFrame;
    std::vector<float> Frames;
  };

  void Drain();
  void TakeChunk(const CaptureRing::Chunk& chunk, const float* frames);
  double Stop() const;
  pc::Nanos SlackOfWaiting() const;
  void PlaceWaiting();
  void NewEpoch();
  void Feed(std::uint64_t first_frame, const float* frames, std::size_t count);
  void Resample(const float* frames, std::size_t count);
  void EndRun();
  void Place(const std::vector<float>& samples);
  void EndOfSilence();
  void CheckLateness();
  void FollowDevice(pc::Nanos host_now);
  void FinishStream();
  double IndexOf(double frame) const;
  double FramesPerSample() const;
  void MakeResampler();
  void PrintClosingLine() const;

  std::unique_ptr<CaptureDevice> device_;
  const pc::Clock& clock_;
  std::shared_ptr<CaptureRing> ring_;
  DeviceClock device_clock_;
  pc::Nanos latency_;
  bool latency_chosen_;

  bool started_ = false;
  pc::Nanos tape_start_ = 0;
  double sample_period_ = 0;  // ns
  std::optional<Resampler> resampler_;
  InputStageSettings stage_settings_;
  std::unique_ptr<InputStage> stage_;
  CutSamples cuts_;
  bool summary_;
  std::deque<Held> held_;     // before the tape started
  std::deque<Held> waiting_;  // for the clock to say where they belong
  // The clock's line when the frames before the waiting ones were placed: its
  // place then (how many times it was placed, and its time of next_frame_).
  std::uint64_t anchors_placed_ = 0;
  double line_placed_ = 0;

  // The frames are counted on across a device opened again at the same rate:
  // the epoch's frame 0 is frame_base_ of the count.
  std::uint32_t epoch_ = 0;
  std::uint64_t frame_base_ = 0;
  std::uint64_t frames_seen_ = 0;  // the count has reached this
  // Where the frames go: frame next_frame_ lands at index next_index_ of the
  // tape, and the frames after it one after another at the rate in use.
  bool placing_ = false;
  std::uint64_t next_frame_ = 0;
  double next_index_ = 0;
  double ratio_ = 0;      // input frames per output sample, now
  bool running_ = false;  // the resampler runs on: its next output is sample out_next_
  std::uint64_t out_next_ = 0;
  SampleStore store_;
  std::vector<float> frames_, resampled_, heard_;
  std::vector<std::uint8_t> bytes_;

  std::uint64_t silent_run_ = 0;  // samples of silence since the last real one
  std::uint64_t silent_total_ = 0;
  std::uint64_t wanted_end_ = 0;  // the card has asked for samples up to here
  bool heard_any_ = false;
  bool lost_ = false;
  pc::Nanos next_reopen_ = 0;
  std::optional<std::uint64_t> end_;
};

}  // namespace host
