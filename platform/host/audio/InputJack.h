// The card's input jack. What stands behind it (a recording, a stream, a
// capture device) is opened when the card first records, as a PC's sound
// card is first heard then: by that time the receiver has read its
// configuration, and the input stage is made for the fax band it holds.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/audio/InputSource.h"
#include "platform/host/card/FaxBand.h"
#include "platform/pc/SampleSource.h"

namespace host {

class InputJack final : public pc::SampleSource, public pc::IdleHook {
 public:
  // Opens the source for this band; it does not return when the source cannot be opened.
  using Opener = std::function<std::unique_ptr<InputSource>(const FaxBand& band)>;

  // band: read when the card first records. can_run_fast: what the source will be able to.
  InputJack(Opener open, std::function<FaxBand()> band, bool can_run_fast)
      : open_(std::move(open)), band_(std::move(band)), can_run_fast_(can_run_fast) {}

  void Start(double sample_rate, pc::Nanos now) override;
  std::size_t Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) override;
  std::optional<std::uint64_t> End() const override;
  bool CanRunFast() const override { return can_run_fast_; }
  pc::IdleHook* Hook() override { return this; }

  void OnIdle(pc::Nanos now) override;
  pc::Nanos NextWanted(pc::Nanos now) const override;

  // What the card hears, for the window's title; empty before the card records.
  std::string TitleReadout() const { return source_ ? source_->TitleReadout() : std::string(); }
  // What the source tells of itself; nothing heard before the card records.
  InputReport Report() const { return source_ ? source_->Report() : InputReport{}; }
  // The source, once opened.
  const InputSource* Source() const { return source_.get(); }

  // Every sample the source hands the card, in order and each once: those of
  // the blocks the card records and those between them, which it does not.
  // The first sample's index, the samples, how many, the sample rate, and the
  // machine time of sample 0.
  using Listener = std::function<void(std::uint64_t first, const std::uint8_t* samples,
                                      std::size_t count, double sample_rate, pc::Nanos start)>;
  void Listen(Listener listener) { listener_ = std::move(listener); }
  // The machine time of a sample's index (a fraction between samples), once
  // the card records.
  std::optional<pc::Nanos> TimeOf(double index) const;

 private:
  Opener open_;
  std::function<FaxBand()> band_;
  bool can_run_fast_;
  std::unique_ptr<InputSource> source_;
  pc::IdleHook* hook_ = nullptr;  // the source's, if it has one
  Listener listener_;
  double rate_ = 0;
  pc::Nanos start_ = 0;
  bool started_ = false;
  std::uint64_t handed_ = 0;  // the next sample the listener is given
  std::vector<std::uint8_t> between_;
};

}  // namespace host
