#include "platform/pc/SoundCardDsp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {
constexpr std::uint16_t kResetPort = 0x06;
constexpr std::uint16_t kReadDataPort = 0x0A;
constexpr std::uint16_t kWritePort = 0x0C;
constexpr std::uint16_t kStatusPort = 0x0E;
}  // namespace

SoundCardDsp::SoundCardDsp(std::uint16_t base, std::unique_ptr<SampleSource> input, Lines lines)
    : base_(base), input_(std::move(input)), lines_(std::move(lines)) {}

void SoundCardDsp::Claim(PortBus& bus) {
  // Ports between the DSP's own read as a floating bus; base+0xF is not decoded
  // by the 8-bit cards, so the 16-bit acknowledge read gets 0xFF there.
  bus.Claim(
      static_cast<std::uint16_t>(base_ + kResetPort),
      static_cast<std::uint16_t>(base_ + kStatusPort),
      [this](std::uint16_t port) -> std::uint8_t {
        switch (port - base_) {
          case kReadDataPort:
            return ReadData();
          case kWritePort:
            return ReadWriteStatus();
          case kStatusPort:
            return ReadStatus();
          default:
            return 0xFF;
        }
      },
      [this](std::uint16_t port, std::uint8_t value) {
        switch (port - base_) {
          case kResetPort:
            WriteReset(value);
            break;
          case kWritePort:
            WriteCommand(value);
            break;
          default:
            break;
        }
      });
}

// The commands of the published DSP command set with their parameter byte
// counts. Those the receiver does not need are taken whole and ignored, so
// that their parameters are not mistaken for commands.
const SoundCardDsp::Command* SoundCardDsp::FindCommand(std::uint8_t code) {
  static const Command kCommands[] = {
      {0x40, 1, &SoundCardDsp::SetTimeConstant}, {0x24, 2, &SoundCardDsp::StartInput},
      {0xD3, 0, &SoundCardDsp::SpeakerOff},      {0xD1, 0, &SoundCardDsp::SpeakerOnCommand},
      {0x10, 1, &SoundCardDsp::Ignore},          {0x14, 2, &SoundCardDsp::Ignore},
      {0x16, 2, &SoundCardDsp::Ignore},          {0x17, 2, &SoundCardDsp::Ignore},
      {0x1C, 0, &SoundCardDsp::Ignore},          {0x20, 0, &SoundCardDsp::Ignore},
      {0x2C, 0, &SoundCardDsp::Ignore},          {0x41, 2, &SoundCardDsp::Ignore},
      {0x42, 2, &SoundCardDsp::Ignore},          {0x48, 2, &SoundCardDsp::Ignore},
      {0x74, 2, &SoundCardDsp::Ignore},          {0x75, 2, &SoundCardDsp::Ignore},
      {0x76, 2, &SoundCardDsp::Ignore},          {0x77, 2, &SoundCardDsp::Ignore},
      {0x80, 2, &SoundCardDsp::Ignore},          {0x90, 0, &SoundCardDsp::Ignore},
      {0x91, 0, &SoundCardDsp::Ignore},          {0x98, 0, &SoundCardDsp::Ignore},
      {0x99, 0, &SoundCardDsp::Ignore},          {0xD0, 0, &SoundCardDsp::Ignore},
      {0xD4, 0, &SoundCardDsp::Ignore},          {0xD8, 0, &SoundCardDsp::Ignore},
      {0xDA, 0, &SoundCardDsp::Ignore},          {0xE0, 1, &SoundCardDsp::Ignore},
      {0xE1, 0, &SoundCardDsp::Ignore},          {0xE4, 1, &SoundCardDsp::Ignore},
      {0xE8, 0, &SoundCardDsp::Ignore},          {0xF2, 0, &SoundCardDsp::Ignore},
  };
  for (const Command& command : kCommands)
    if (command.Code == code) return &command;
  return nullptr;
}

Nanos SoundCardDsp::NextEventTime() const {
  Nanos next = answer_at_;
  if (busy_until_ > now_) next = std::min(next, busy_until_);
  if (block_active_) {
    // When the last sample is due. A capture device that lags, or a masked DMA
    // channel, makes it later; the machine's idle then looks again.
    const Nanos end = SampleTime(next_index_ + remaining_);
    if (end > now_) next = std::min(next, end);
  }
  if (tape_started_ && !end_reported_) {
    if (auto end = input_->End()) next = std::min(next, std::max(SampleTime(*end), now_));
  }
  return next;
}

void SoundCardDsp::RunUntil(Nanos now) {
  if (now < now_) return;
  now_ = now;
  if (answer_at_ <= now_) {
    read_data_.push_back(0xAA);
    answer_at_ = kNever;
  }
  if (block_active_) Capture();
  CheckRecordingEnd();
}

void SoundCardDsp::Capture() {
  // Samples whose period has ended by now can be in memory.
  const auto due = static_cast<std::uint64_t>((now_ - tape_start_) / period_);
  if (due <= next_index_) return;
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(due - next_index_, remaining_));
  scratch_.resize(wanted);
  const std::size_t got = input_->Fetch(next_index_, wanted, scratch_.data());
  if (got == 0) return;
  // What the DMA channel does not take is lost: the DSP's input does not wait.
  const std::size_t taken = lines_.Dma ? lines_.Dma(scratch_.data(), got) : 0;
  remaining_ -= static_cast<std::uint32_t>(taken);
  if (lines_.Heard) {
    lines_.Heard({next_index_, scratch_.data(), got, !block_heard_, remaining_ == 0, SampleRate()});
    block_heard_ = true;
  }
  next_index_ += got;
  if (remaining_ == 0) {
    block_active_ = false;
    irq_asserted_ = true;
    if (lines_.RaiseIrq) lines_.RaiseIrq();
  }
}

void SoundCardDsp::CheckRecordingEnd() {
  if (!tape_started_ || end_reported_) return;
  const auto end = input_->End();
  if (!end || SampleTime(*end) > now_) return;
  end_reported_ = true;
  if (lines_.RecordingEnded) lines_.RecordingEnded(SampleTime(*end));
}

// The DSP resets when the line falls after a long enough pulse; while the line
// is high it takes no commands and reads busy.
void SoundCardDsp::WriteReset(std::uint8_t value) {
  const bool asserted = (value & 1) != 0;
  if (asserted && !in_reset_) reset_since_ = now_;
  if (!asserted && in_reset_ && now_ - reset_since_ >= kShortestResetPulse) Reset();
  in_reset_ = asserted;
}

// Reset stops whatever the DSP was doing, then it announces itself.
void SoundCardDsp::Reset() {
  block_active_ = false;
  irq_asserted_ = false;
  command_ = nullptr;
  parameters_.clear();
  read_data_.clear();
  answer_at_ = now_ + kResetAnswerTime;
}

std::uint8_t SoundCardDsp::ReadData() {
  if (!read_data_.empty()) {
    last_read_ = read_data_.front();
    read_data_.pop_front();
  }
  return last_read_;
}

std::uint8_t SoundCardDsp::ReadWriteStatus() const {
  return (in_reset_ || busy_until_ > now_) ? 0xFF : 0x7F;
}

std::uint8_t SoundCardDsp::ReadStatus() {
  irq_asserted_ = false;
  return read_data_.empty() ? 0x7F : 0xFF;
}

void SoundCardDsp::WriteCommand(std::uint8_t value) {
  if (in_reset_) return;
  busy_until_ = now_ + kByteTime;
  if (command_) {
    parameters_.push_back(value);
  } else {
    command_ = FindCommand(value);
    parameters_.clear();
    if (!command_) {
      // The real DSP ignores what it does not know.
      if (logged_.insert(value).second)
        std::fprintf(stderr, "sound card: unknown DSP command %02Xh ignored\n", value);
      return;
    }
  }
  if (parameters_.size() < command_->Parameters) return;
  const Command* command = command_;
  command_ = nullptr;
  running_ = command->Code;
  (this->*command->Run)();
}

void SoundCardDsp::Ignore() {
  if (logged_.insert(running_).second)
    std::fprintf(stderr, "sound card: DSP command %02Xh is not modelled; ignored\n", running_);
}

void SoundCardDsp::SetTimeConstant() {
  time_constant_ = parameters_[0];
}

void SoundCardDsp::StartInput() {
  const Nanos period = Nanos{256 - time_constant_} * kMicrosecond;
  if (!tape_started_) {
    input_->Start(SampleRate(), now_);
    tape_started_ = true;
    tape_start_ = now_;
    period_ = period;
  } else if (period != period_) {
    std::fprintf(stderr,
                 "sound card: the sampling rate changed from %.1f to %.1f Hz; the audio input "
                 "runs at one rate per run\n",
                 1e9 / static_cast<double>(period_), SampleRate());
    std::exit(70);
  }
  // The first sample whose period starts at or after now.
  next_index_ = static_cast<std::uint64_t>((now_ - tape_start_ + period_ - 1) / period_);
  remaining_ = (parameters_[0] | (std::uint32_t{parameters_[1]} << 8)) + 1;
  block_active_ = true;
  block_heard_ = false;
}

}  // namespace pc
