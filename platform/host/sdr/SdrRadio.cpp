#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "platform/host/audio/CaptureDevice.h"
#include "platform/host/audio/LiveSource.h"
#include "platform/host/audio/Resampler.h"
#include "platform/host/audio/SampleStore.h"
#include "platform/host/sdr/Combiner.h"
#include "platform/host/sdr/IqInput.h"
#include "platform/host/sdr/Sdr.h"

namespace host {

namespace {
// Frames read at a time: some 10 ms at 48 kS/s, 2 ms at 2.4 MS/s.
constexpr std::size_t kBlockFrames = 4800;
// Channels keep this far inside the span's edges, where a device's own
// filter falls away.
constexpr double kEdgeShare = 0.45;
// A channel nearer than this to a tunable device's 0 Hz would sit on its DC spike.
constexpr double kClearOfDcHz = 5000;
// A channel whose tones sit this far off is told, once: less can be the
// noise of a faded channel, which the tones' meter takes for a tone.
constexpr double kOffTuneHz = 250;
// A live raw stream faster than real time is held back to this far ahead.
constexpr pc::Nanos kLead = 500 * pc::kMillisecond;

std::string Khz(std::int64_t hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(hz) / 1000);
  std::string shown = text;
  while (shown.back() == '0') shown.pop_back();
  if (shown.back() == '.') shown.pop_back();
  return shown;
}

void Line(const std::string& text) {
  std::fprintf(stderr, "skyrx: %s\n", text.c_str());
}
}  // namespace

std::string KilohertzList(const std::vector<std::int64_t>& hz) {
  std::string text;
  for (std::size_t i = 0; i < hz.size(); ++i)
    text += (i == 0 ? "" : i + 1 == hz.size() ? " and " : ", ") + Khz(hz[i]);
  return text + " kHz";
}

// The channels of one tuning, fed the same frames.
class ChannelBank {
 public:
  ChannelBank(double rate, FaxBand band) : rate_(rate), band_(band) {}
  // Before the first channels are made.
  void SetBand(FaxBand band) { band_ = band; }

  // Makes a channel of each frequency within the span about centre_hz.
  void Hear(const std::vector<std::int64_t>& listed, double centre_hz) {
    channels_.clear();
    frequencies_.clear();
    told_.clear();
    std::vector<std::int64_t> outside;
    for (std::int64_t hz : listed) {
      const double offset = static_cast<double>(hz) - centre_hz;
      if (std::fabs(offset) + Channel::kHalfWidthHz > kEdgeShare * rate_) {
        outside.push_back(hz);
        continue;
      }
      channels_.push_back(std::make_unique<Channel>(rate_, offset, band_));
      frequencies_.push_back(hz);
      told_.push_back(false);
    }
    if (!outside.empty())
      Line(KilohertzList(outside) + (outside.size() == 1 ? " lies" : " lie") +
           " outside the SDR's span (" + Khz(std::llround(centre_hz - kEdgeShare * rate_)) +
           " to " + KilohertzList({std::llround(centre_hz + kEdgeShare * rate_)}) +
           "); not heard");
    // Several copies of the chart: the screen hears them combined.
    combiner_.reset();
    if (frequencies_.size() > 1)
      combiner_.emplace(channels_.size(), Channel::kAudioRate, Channel::kToneCentreHz,
                        Channel::kAudioLevel);
    if (frequencies_.size() == 1)
      Line("the SDR hears " + KilohertzList(frequencies_));
    else if (!frequencies_.empty())
      Line("the SDR hears " + KilohertzList(frequencies_) + ", the screen all of them combined");
    audio_.assign(channels_.size(), {});
    // The screen hears the channel's audio on the frames' own time line: what
    // the channel's filters put ahead of the first frame's sound is left out.
    delay_left_ = static_cast<std::size_t>(std::llround(DelaySeconds() * Channel::kAudioRate));
  }

  const std::vector<std::int64_t>& Frequencies() const { return frequencies_; }
  std::size_t Size() const { return channels_.size(); }
  const std::vector<float>& Audio(std::size_t channel) const { return audio_[channel]; }
  double DelaySeconds() const { return channels_.empty() ? 0 : channels_[0]->DelaySeconds(); }

  // The audio of each channel for these frames; the screen's into screen
  // (silence of the right length when no channel is heard).
  void Feed(const std::complex<float>* iq, std::size_t count, std::vector<float>& screen) {
    for (std::size_t c = 0; c < channels_.size(); ++c) {
      audio_[c].clear();
      channels_[c]->Feed(iq, count, audio_[c]);
    }
    owed_ += static_cast<double>(count) * Channel::kAudioRate / rate_;
    if (!channels_.empty()) {
      const std::vector<float>* heard = &audio_[0];
      if (combiner_) {
        basebands_.clear();
        for (const auto& channel : channels_) basebands_.push_back(&channel->Baseband());
        combined_.clear();
        combiner_->Feed(basebands_, combined_);
        heard = &combined_;
      }
      const std::size_t skipped = std::min(delay_left_, heard->size());
      delay_left_ -= skipped;
      screen.insert(screen.end(), heard->begin() + static_cast<std::ptrdiff_t>(skipped),
                    heard->end());
      owed_ -= static_cast<double>(heard->size());
    } else {
      const auto silence = static_cast<std::size_t>(std::max(0.0, std::floor(owed_)));
      screen.insert(screen.end(), silence, 0.0f);
      owed_ -= static_cast<double>(silence);
    }
    TellOffTune();
  }

  std::vector<SdrChannelStatus> Status() const {
    std::vector<SdrChannelStatus> status;
    const std::vector<double> shares =
        combiner_ ? combiner_->StrongestShares() : std::vector<double>(channels_.size(), 1.0);
    for (std::size_t c = 0; c < channels_.size(); ++c)
      status.push_back({frequencies_[c], true, channels_[c]->Readout(), shares[c]});
    return status;
  }

 private:
  void TellOffTune() {
    // Once a copy's tones are known, the copies whose tones are not yet known
    // (one far off tune, perhaps) wait to be combined until they are.
    if (combiner_) {
      std::vector<bool> known(channels_.size());
      bool any = false;
      for (std::size_t c = 0; c < channels_.size(); ++c)
        any |= known[c] = channels_[c]->Readout().TonesKnown;
      for (std::size_t c = 0; c < channels_.size(); ++c)
        combiner_->SetWeight(c, !any || known[c] ? 1.0 : 0.0);
    }
    for (std::size_t c = 0; c < channels_.size(); ++c) {
      if (told_[c]) continue;
      const ChannelReadout readout = channels_[c]->Readout();
      if (!readout.TonesKnown || std::fabs(readout.OffsetHz) < kOffTuneHz) continue;
      told_[c] = true;
      // The copy is brought back to the others where they are combined.
      if (combiner_) combiner_->SetOffset(c, readout.OffsetHz);
      char text[160];
      std::snprintf(text, sizeof text,
                    "%s: the tones sit %.0f Hz %s: the station is %.1f kHz off the frequency "
                    "listed",
                    KilohertzList({frequencies_[c]}).c_str(), std::fabs(readout.OffsetHz),
                    readout.OffsetHz > 0 ? "high" : "low", readout.OffsetHz / 1000);
      Line(text);
    }
  }

  double rate_;
  FaxBand band_;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::vector<std::int64_t> frequencies_;
  std::vector<bool> told_;
  std::vector<std::vector<float>> audio_;
  double owed_ = 0;  // audio samples the frames so far stand for, not yet given
  std::size_t delay_left_ = 0;  // of the screen's channel's audio, still to leave out
  std::optional<Combiner> combiner_;  // of the copies, when there are several
  std::vector<const std::vector<std::complex<float>>*> basebands_;
  std::vector<float> combined_;
};

// The reading side: the input, the channels, what the machine asked of them.
struct SdrRadio::Reading {
  std::unique_ptr<IqInput> Input;
  std::optional<double> FixedCentreHz;  // the stream's 0 Hz, when the device is not tuned
  ChannelBank Bank;
  ChannelListener Listener;

  std::mutex Mutex;  // what follows, between the machine's thread and the reader's
  std::optional<std::vector<std::int64_t>> Wanted;  // a tuning not yet taken up
  std::vector<SdrChannelStatus> Shown;

  std::uint64_t Frames = 0;  // read so far
  std::uint64_t GarbledRun = 0, GarbledFrom = 0;  // frames that are no signal, not yet told
  std::vector<std::complex<float>> Block;

  explicit Reading(std::unique_ptr<IqInput> input)
      : Input(std::move(input)), Bank(Input->Rate(), FaxBand{}) {}

  // The centre a tunable device is tuned to, for these frequencies: their
  // middle, moved off a channel that would sit on the device's 0 Hz.
  double CentreFor(const std::vector<std::int64_t>& listed) const {
    if (FixedCentreHz) return *FixedCentreHz;
    const auto [low, high] = std::minmax_element(listed.begin(), listed.end());
    double centre = (static_cast<double>(*low) + static_cast<double>(*high)) / 2;
    if (static_cast<double>(*high - *low) > 2 * kEdgeShare * Input->Rate() - 4 * kClearOfDcHz)
      centre = static_cast<double>(listed.front()) + kClearOfDcHz;  // the first, at least
    for (std::int64_t hz : listed)
      if (std::fabs(static_cast<double>(hz) - centre) < kClearOfDcHz)
        centre = static_cast<double>(hz) - kClearOfDcHz;
    return centre;
  }

  void TellGarbled() {
    char text[200];
    std::snprintf(text, sizeof text,
                  "the I/Q input carried %llu frames that are no signal (%.2f s from %.1f s on); "
                  "they were heard as silence",
                  static_cast<unsigned long long>(GarbledRun),
                  static_cast<double>(GarbledRun) / Input->Rate(),
                  static_cast<double>(GarbledFrom) / Input->Rate());
    Line(text);
    GarbledRun = 0;
  }

  // The copies heard now, for the card's report.
  std::vector<HeardCopy> Copies() {
    std::lock_guard lock(Mutex);
    std::vector<HeardCopy> copies;
    for (const SdrChannelStatus& channel : Shown)
      copies.push_back({channel.FrequencyHz, channel.Readout.LevelDbfs,
                        channel.Readout.MeanLevelDbfs, channel.Readout.TonesKnown,
                        channel.Readout.OffsetHz, channel.StrongestShare});
    return copies;
  }

  // A tuning the machine asked for since the last block.
  void TakeTuning() {
    std::optional<std::vector<std::int64_t>> wanted;
    {
      std::lock_guard lock(Mutex);
      wanted.swap(Wanted);
    }
    if (!wanted || wanted->empty()) return;
    const double centre = CentreFor(*wanted);
    if (!FixedCentreHz) {
      std::string reason;
      if (!Input->TuneTo(centre, reason))
        Line("the SDR cannot be tuned to " + KilohertzList({std::llround(centre)}) + ": " + reason);
    }
    Bank.Hear(*wanted, centre);
    if (Listener.Channels) Listener.Channels(Bank.Frequencies());
  }

  // Reads a block; false when nothing came (the stream ended, the device went, or a pause).
  bool ReadBlock(std::vector<float>& screen, pc::Nanos first_time,
                 const std::function<pc::Nanos(double seconds_after)>& time_of) {
    TakeTuning();
    const std::uint64_t garbled = Input->Garbled();
    const std::size_t got = Input->Read(kBlockFrames, Block);
    // A run of frames that are no signal is one line, when it is over.
    if (Input->Garbled() > garbled) {
      if (GarbledRun == 0) GarbledFrom = Frames;
      GarbledRun += Input->Garbled() - garbled;
    }
    if (GarbledRun > 0 && (Input->Garbled() == garbled || got == 0)) TellGarbled();
    if (got == 0) return false;
    Bank.Feed(Block.data(), got, screen);
    Frames += got;
    if (Listener.Audio) {
      for (std::size_t c = 0; c < Bank.Size(); ++c) {
        const std::vector<float>& audio = Bank.Audio(c);
        if (audio.empty()) continue;
        Listener.Audio({c, Bank.Frequencies()[c], audio.data(), audio.size(),
                        time_of ? time_of(-Bank.DelaySeconds()) : first_time});
      }
    }
    std::lock_guard lock(Mutex);
    Shown = Bank.Status();
    return true;
  }
};

namespace {

// On the fast clock: the frames are read as the card asks for samples, on the
// machine's thread, so every run hears the same.
class FastSdrSource final : public InputSource {
 public:
  FastSdrSource(std::shared_ptr<SdrRadio::Reading> reading, InputStageSettings stage, bool summary)
      : reading_(std::move(reading)), stage_settings_(stage), summary_(summary) {}
  ~FastSdrSource() override {
    if (summary_ && stage_) std::fprintf(stderr, "%s\n", FormatExitSummary(stage_->Whole()).c_str());
  }

  void Start(double sample_rate, pc::Nanos now) override {
    tape_start_ = now;
    stage_settings_.SampleRate = sample_rate;
    stage_ = std::make_unique<InputStage>(stage_settings_);
    resampler_.emplace(Channel::kAudioRate, sample_rate);
  }
  std::size_t Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) override {
    store_.DiscardBefore(first);
    while (!end_ && store_.EndIndex() < first + count) Pump();
    const std::size_t made = store_.Copy(first, count, out);
    std::fill(out + made, out + count, SampleStore::kSilence);
    return count;
  }
  std::optional<std::uint64_t> End() const override { return end_; }
  bool CanRunFast() const override { return true; }
  std::string TitleReadout() const override {
    return stage_ ? FormatTitleReadout(stage_->Recent()) : "waiting for the card";
  }
  InputReport Report() const override {
    InputReport report;
    report.Heard = stage_ != nullptr;
    if (stage_) {
      report.Recent = stage_->Recent();
      report.Whole = stage_->Whole();
    }
    report.Copies = reading_->Copies();
    return report;
  }

 private:
  void Pump() {
    screen_.clear();
    const double seconds =
        static_cast<double>(reading_->Frames) / reading_->Input->Rate();
    const auto time_of = [this, seconds](double after) {
      return tape_start_ + static_cast<pc::Nanos>(std::llround((seconds + after) * 1e9));
    };
    resampled_.clear();
    if (!reading_->ReadBlock(screen_, 0, time_of)) {
      if (!reading_->Input->Ended()) return;
      resampler_->Flush(resampled_);
      Hear();
      end_ = store_.EndIndex();
      return;
    }
    resampler_->Process(screen_.data(), screen_.size(), resampled_);
    Hear();
  }
  void Hear() {
    stage_->Process(resampled_);
    bytes_.resize(resampled_.size());
    ToUnsigned8(resampled_.data(), resampled_.size(), bytes_.data());
    store_.Append(bytes_.data(), bytes_.size());
  }

  std::shared_ptr<SdrRadio::Reading> reading_;
  InputStageSettings stage_settings_;
  bool summary_;
  pc::Nanos tape_start_ = 0;
  std::unique_ptr<InputStage> stage_;
  std::optional<Resampler> resampler_;
  std::vector<float> screen_, resampled_;
  std::vector<std::uint8_t> bytes_;
  SampleStore store_;
  std::optional<std::uint64_t> end_;
};

// On the real clock: a thread reads the SDR and hands the screen's channel to
// the card as a capture device does; the live source follows its clock.
class SdrCaptureDevice final : public CaptureDevice {
 public:
  SdrCaptureDevice(std::shared_ptr<SdrRadio::Reading> reading, const pc::Clock& clock,
                   pc::Nanos latency, bool stream)
      : shared_(std::make_shared<Shared>()), clock_(clock), stream_(stream) {
    shared_->Reading = std::move(reading);
    shared_->Latency = latency;
  }
  ~SdrCaptureDevice() override { Close(); }

  double Rate() const override { return Channel::kAudioRate; }
  pc::Nanos ReportedLatency() const override { return 30 * pc::kMillisecond; }
  void Start(std::shared_ptr<CaptureSink> sink) override {
    Close();
    shared_->Stop = false;
    thread_ = std::thread(Run, shared_, std::move(sink), std::ref(clock_), stream_);
  }
  void Close() override {
    shared_->Stop = true;
    if (thread_.joinable()) {
      // A raw stream's read may wait on a silent pipe: that thread is let go.
      if (stream_)
        thread_.detach();
      else
        thread_.join();
    }
  }
  bool Lost() const override { return shared_->Reading->Input->Lost(); }
  bool Reopen() override {
    std::string reason;
    if (!shared_->Reading->Input->Reopen(reason)) return false;
    // A device back again is tuned as it was.
    std::lock_guard lock(shared_->Reading->Mutex);
    if (!shared_->Reading->Wanted) shared_->Reading->Wanted = shared_->Reading->Bank.Frequencies();
    return true;
  }
  bool Ended() const override { return shared_->Reading->Input->Ended(); }

 private:
  struct Shared {
    std::shared_ptr<SdrRadio::Reading> Reading;
    std::atomic<bool> Stop{false};
    pc::Nanos Latency = 0;
  };

  static void Run(std::shared_ptr<Shared> shared, std::shared_ptr<CaptureSink> sink,
                  const pc::Clock& clock, bool stream) {
    SdrRadio::Reading& reading = *shared->Reading;
    std::vector<float> screen;
    const pc::Nanos start = clock.Host().Now();
    const std::uint64_t first_frame = reading.Frames;
    while (!shared->Stop) {
      screen.clear();
      // The frames just read were taken up to now: the machine hears them the budget later.
      const double rate = reading.Input->Rate();
      const auto time_of = [&](double after) {
        const double block = static_cast<double>(reading.Block.size()) / rate;
        return clock.FromHost(clock.Host().Now()) + shared->Latency +
               static_cast<pc::Nanos>((after - block) * 1e9);
      };
      if (!reading.ReadBlock(screen, 0, time_of)) {
        if (reading.Input->Ended() || reading.Input->Lost()) break;
        continue;
      }
      if (stream) {
        const pc::Nanos due =
            start + static_cast<pc::Nanos>(static_cast<double>(reading.Frames - first_frame) /
                                           rate * 1e9) -
            kLead;
        if (clock.Host().Now() < due) clock.Host().SleepUntil(due);
      }
      if (shared->Stop) break;
      // When they reached the program: the read waited for them.
      sink->Deliver(screen.data(), screen.size(), clock.Host().Now());
    }
  }

  std::shared_ptr<Shared> shared_;
  const pc::Clock& clock_;
  bool stream_;
  std::thread thread_;
};

// The live source's report, with the copies the SDR hears.
class SdrLiveSource final : public InputSource {
 public:
  SdrLiveSource(std::unique_ptr<LiveSource> live, std::shared_ptr<SdrRadio::Reading> reading)
      : live_(std::move(live)), reading_(std::move(reading)) {}
  void Start(double sample_rate, pc::Nanos now) override { live_->Start(sample_rate, now); }
  std::size_t Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) override {
    return live_->Fetch(first, count, out);
  }
  std::optional<std::uint64_t> End() const override { return live_->End(); }
  bool CanRunFast() const override { return false; }
  pc::IdleHook* Hook() override { return live_->Hook(); }
  std::string TitleReadout() const override { return live_->TitleReadout(); }
  InputReport Report() const override {
    InputReport report = live_->Report();
    report.Copies = reading_->Copies();
    return report;
  }

 private:
  std::unique_ptr<LiveSource> live_;
  std::shared_ptr<SdrRadio::Reading> reading_;
};

}  // namespace

std::unique_ptr<SdrRadio> SdrRadio::Open(const MachineSettings& settings,
                                         std::vector<std::int64_t> first, std::string& error) {
  std::unique_ptr<IqInput> input;
  if (settings.Sdr.Kind == SdrKind::kDevice) {
    std::string note;
    input = OpenSdrDevice({settings.Sdr.Args,
                           settings.SdrRate ? std::optional<double>(*settings.SdrRate)
                                            : std::nullopt,
                           settings.SdrGainDb},
                          error, note);
    if (!input) {
      error = error.rfind("no SDR", 0) == 0
                  ? "SKYRX_SDR: " + error + "; SoapySDRUtil --find lists the SDRs there are"
                  : "SKYRX_SDR: the SDR \"" + settings.Sdr.Args + "\": " + error;
      return nullptr;
    }
    if (!note.empty()) Line(note);
  } else {
    input = OpenRawIqStream(
        settings.Sdr.Kind == SdrKind::kStdinCf32 ? RawIqFormat::kCf32 : RawIqFormat::kCu8,
        settings.Sdr.StreamRate);
  }
  if (input->Rate() < Channel::kAudioRate) {
    error = "SKYRX_SDR: the SDR runs at " + std::to_string(std::llround(input->Rate())) +
            " frames a second; a channel needs at least 12000";
    return nullptr;
  }
  if (!settings.SdrCentreHz && !input->Tunable()) {
    error =
        "SKYRX_SDR_CENTRE: the SDR cannot be tuned; give the frequency at its 0 Hz in kHz";
    return nullptr;
  }
  std::unique_ptr<SdrRadio> radio(new SdrRadio());
  radio->reading_ = std::make_shared<Reading>(std::move(input));
  if (settings.SdrCentreHz)
    radio->reading_->FixedCentreHz = static_cast<double>(*settings.SdrCentreHz);
  radio->reading_->Wanted = std::move(first);
  return radio;
}

SdrRadio::~SdrRadio() = default;

void SdrRadio::Tune(const Tuning& tuning) {
  std::vector<std::int64_t> listed = tuning.ListedHz;
  if (listed.empty()) listed.push_back(tuning.DialHz + 1900);
  std::lock_guard lock(reading_->Mutex);
  reading_->Wanted = std::move(listed);
}

void SdrRadio::Listen(ChannelListener listener) {
  reading_->Listener = std::move(listener);
}

std::unique_ptr<InputSource> SdrRadio::CardInput(const MachineSettings& settings,
                                                 const pc::Clock& clock,
                                                 const InputStageSettings& stage) {
  const bool summary = !settings.Window;
  reading_->Bank.SetBand(stage.Band);
  if (clock.Kind() == pc::ClockKind::kFast)
    return std::make_unique<FastSdrSource>(reading_, stage, summary);
  std::optional<pc::Nanos> latency;
  if (settings.LatencyMs) latency = pc::Nanos{*settings.LatencyMs} * pc::kMillisecond;
  const pc::Nanos budget = latency ? *latency : 30 * pc::kMillisecond + LiveSource::kLatencyMargin;
  return std::make_unique<SdrLiveSource>(
      std::make_unique<LiveSource>(
          std::make_unique<SdrCaptureDevice>(reading_, clock, budget,
                                             settings.Sdr.Kind != SdrKind::kDevice),
          clock, latency, stage, summary),
      reading_);
}

std::vector<SdrChannelStatus> SdrRadio::Channels() const {
  std::lock_guard lock(reading_->Mutex);
  return reading_->Shown;
}

double SdrRadio::Rate() const {
  return reading_->Input->Rate();
}

}  // namespace host
