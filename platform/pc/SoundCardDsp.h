// The DSP of a Sound Blaster-family card at its base port: reset (base+6),
// read data (base+0xA), write command/data and its busy bit (base+0xC), read
// status and 8-bit interrupt acknowledge (base+0xE). It records through 8-bit
// single-cycle DMA from its audio input and raises its interrupt line when the
// block is complete.
//
// Audio timing: sample k of the input belongs to machine time Start + k x period,
// where Start is the first recording command (the tape starts when the card
// first listens) and period = (256 - time constant) us. A block takes the
// samples from the first one at or after its start; samples that come while no
// block runs are lost, as on the real card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "platform/pc/PortBus.h"
#include "platform/pc/SampleSource.h"
#include "platform/pc/Time.h"

namespace pc {

class SoundCardDsp : public TimedDevice {
 public:
  // The DSP answers a reset with 0xAA within about 100 us.
  static constexpr Nanos kResetAnswerTime = 100 * kMicrosecond;
  // The reset line must be held for about 3 us; a shorter pulse goes unseen.
  static constexpr Nanos kShortestResetPulse = 3 * kMicrosecond;
  // Time the DSP takes to take one command or data byte (its busy bit is set meanwhile).
  static constexpr Nanos kByteTime = 10 * kMicrosecond;

  // What the card takes from its input, a span at a time as it takes it, for a
  // listener beside the program. Indices are the input's sample indices.
  struct HeardSpan {
    std::uint64_t First = 0;
    const std::uint8_t* Samples = nullptr;
    std::size_t Count = 0;
    bool BlockStart = false;  // a block's first samples: the program's line begins here
    bool BlockEnd = false;    // its last: the interrupt follows
    double SampleRate = 0;
  };

  // The card's lines to the rest of the PC, wired when the machine is assembled.
  struct Lines {
    std::function<void()> RaiseIrq;
    // DMA request: hands bytes to the DMA channel, returns how many it took.
    std::function<std::size_t(const std::uint8_t*, std::size_t)> Dma;
    // The recording behind the input ran out at this machine time.
    std::function<void(Nanos)> RecordingEnded;
    // A tap on the input, for a listener; optional.
    std::function<void(const HeardSpan&)> Heard;
  };

  SoundCardDsp(std::uint16_t base, std::unique_ptr<SampleSource> input, Lines lines);

  void Claim(PortBus& bus);

  Nanos NextEventTime() const override;
  void RunUntil(Nanos now) override;

  void WriteReset(std::uint8_t value);
  std::uint8_t ReadData();
  void WriteCommand(std::uint8_t value);
  std::uint8_t ReadWriteStatus() const;
  std::uint8_t ReadStatus();  // also acknowledges the 8-bit interrupt

  bool Recording() const { return block_active_; }
  bool SpeakerOn() const { return speaker_on_; }
  std::uint8_t TimeConstant() const { return time_constant_; }
  // Samples per second for the time constant in force.
  double SampleRate() const { return 1e6 / (256 - time_constant_); }
  SampleSource& Input() { return *input_; }

 private:
  struct Command {
    std::uint8_t Code;
    std::uint8_t Parameters;
    void (SoundCardDsp::*Run)();
  };
  static const Command* FindCommand(std::uint8_t code);

  void SetTimeConstant();
  void StartInput();
  void SpeakerOff() { speaker_on_ = false; }
  void SpeakerOnCommand() { speaker_on_ = true; }
  void Ignore();

  void Reset();
  void Capture();
  void CheckRecordingEnd();
  Nanos SampleTime(std::uint64_t index) const { return tape_start_ + Nanos(index) * period_; }

  std::uint16_t base_;
  std::unique_ptr<SampleSource> input_;
  Lines lines_;
  Nanos now_ = 0;

  bool in_reset_ = false;
  Nanos reset_since_ = 0;  // when the reset line was raised
  Nanos answer_at_ = kNever;
  std::deque<std::uint8_t> read_data_;
  std::uint8_t last_read_ = 0xFF;
  Nanos busy_until_ = 0;

  const Command* command_ = nullptr;  // the command taking parameters
  std::vector<std::uint8_t> parameters_;
  std::uint8_t running_ = 0;  // the command being carried out
  std::set<std::uint8_t> logged_;

  std::uint8_t time_constant_ = 0;
  bool speaker_on_ = false;

  bool tape_started_ = false;
  Nanos tape_start_ = 0;
  Nanos period_ = 0;
  bool end_reported_ = false;

  bool block_active_ = false;
  bool block_heard_ = false;      // a span of the block in flight has gone to the tap
  std::uint64_t next_index_ = 0;  // sample index the block takes next
  std::uint32_t remaining_ = 0;   // bytes the block still has to transfer
  bool irq_asserted_ = false;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace pc
