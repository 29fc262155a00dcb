// The audio sources behind the card: the 8-bit conversion, the resampler, and
// recordings made by sox (an independent tool) read through OpenAudioSource.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include <sndfile.h>

#include "platform/host/audio/Audio.h"
#include "platform/host/audio/RecordingReader.h"
#include "platform/host/audio/Resampler.h"
#include "platform/host/audio/SampleStore.h"
#include "platform/host/audio/SoundFile.h"
#include "platform/host/card/InputStage.h"
#include "platform/pc/Clock.h"
#include "tests/support/RunCaptured.h"

namespace {

// Rising crossings of mid-scale per second: the tone's frequency.
double Frequency(const std::vector<std::uint8_t>& samples, double rate) {
  int crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    crossings += samples[i - 1] < 128 && samples[i] >= 128;
  return crossings * rate / static_cast<double>(samples.size());
}

void Sox(const std::string& arguments) {
  ASSERT_EQ(std::system(("sox -q " + arguments).c_str()), 0) << "sox " << arguments;
}

const pc::Clock& FastClock() {
  static const pc::Clock clock(pc::ClockKind::kFast);
  return clock;
}

std::unique_ptr<pc::SampleSource> Open(const std::string& path, std::string& error) {
  host::MachineSettings settings;
  settings.Audio = host::AudioKind::kRecording;
  settings.AudioName = path;
  return host::OpenAudioSource(settings, FastClock(), error);
}

TEST(AudioTest, FullScaleMapsOntoTheEightBitRangeWithSilenceAt128) {
  struct Case {
    float In;
    int Out;
  };
  for (const Case& c : {Case{0.0f, 128}, Case{-1.0f, 0}, Case{1.0f, 255}, Case{0.5f, 191},
                        Case{-0.5f, 64}, Case{1.7f, 255}, Case{-3.0f, 0}, Case{NAN, 128}})
    EXPECT_EQ(host::ToUnsigned8(c.In), c.Out) << c.In;
}

// Every sample keeps its index however the store grows, wraps or is cut; a
// cut beyond the end never moves the end, so samples made next are not put in
// the wrong place; silence fills what never came.
TEST(AudioTest, TheSampleStoreKeepsEverySampleAtItsIndex) {
  host::SampleStore store;
  std::vector<std::uint8_t> made(50000);
  for (std::size_t i = 0; i < made.size(); ++i) made[i] = static_cast<std::uint8_t>(i % 251);
  std::size_t at = 0;
  for (std::size_t piece : {3000u, 17000u, 1u, 29999u}) {  // grows past its first size
    store.Append(made.data() + at, piece);
    at += piece;
    store.DiscardBefore(at - std::min<std::size_t>(at, 12000));
  }
  std::vector<std::uint8_t> out(9000);
  ASSERT_EQ(store.Copy(40000, out.size(), out.data()), out.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), made.begin() + 40000));
  EXPECT_EQ(store.Copy(37999, 10, out.data()), 0u);  // given up already

  store.DiscardBefore(60000);  // past the end: everything goes, the end stays
  EXPECT_EQ(store.EndIndex(), 50000u);
  store.FillSilenceTo(50100);
  const std::uint8_t next[3] = {7, 8, 9};
  store.Append(next, 3);
  ASSERT_EQ(store.Copy(50098, 5, out.data()), 5u);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 5),
            (std::vector<std::uint8_t>{128, 128, 7, 8, 9}));
}

// Two seconds of a 1900 Hz tone at `rate` through the resampler, in pieces of
// 1000 frames, flushed; the card's bytes of what came out.
std::vector<std::uint8_t> ResampledTone(host::Resampler& resampler, double rate) {
  std::vector<float> in(static_cast<std::size_t>(rate * 2));
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<float>(0.8 * std::sin(2 * M_PI * 1900 * static_cast<double>(i) / rate));
  std::vector<float> out;
  for (std::size_t at = 0; at < in.size(); at += 1000)
    resampler.Process(in.data() + at, std::min<std::size_t>(1000, in.size() - at), out);
  resampler.Flush(out);
  std::vector<std::uint8_t> bytes;
  for (float sample : out) bytes.push_back(host::ToUnsigned8(sample));
  return bytes;
}

TEST(AudioTest, TheResamplerKeepsTheFrequencyAndTheLength) {
  for (double rate : {8000.0, 11025.0, 44100.0, 48000.0}) {
    SCOPED_TRACE(rate);
    host::Resampler resampler(rate, 10000);
    const std::vector<std::uint8_t> bytes = ResampledTone(resampler, rate);
    EXPECT_NEAR(static_cast<double>(bytes.size()), 20000, 2);
    EXPECT_NEAR(Frequency({bytes.begin() + 1000, bytes.end() - 1000}, 10000), 1900, 1);
  }
}

// A live input's resampler: from a device's rate (brought near the card's by
// a fixed stage first when it is twice or more) at the ratio it is told, and
// still at that ratio once it is reset (as it is after every gap).
TEST(AudioTest, AVariableResamplerFollowsTheRatioItIsTold) {
  for (double rate : {11025.0, 48000.0}) {
    for (const auto& [stretch, reset] : {std::pair{1.0, false}, std::pair{1.01, false},
                                         std::pair{1.01, true}, std::pair{0.97, true}}) {
      SCOPED_TRACE(testing::Message()
                   << rate << " Hz, ratio x" << stretch << (reset ? ", reset" : ""));
      const double ratio = rate / 10000;
      host::Resampler resampler = host::Resampler::Variable(ratio, ratio * 1.1);
      resampler.SetRatio(ratio * stretch);
      if (reset) {
        std::vector<float> before(1000, 0.3f), ignored;
        resampler.Process(before.data(), before.size(), ignored);
        resampler.Reset();
      }
      const std::vector<std::uint8_t> bytes = ResampledTone(resampler, rate);
      EXPECT_NEAR(static_cast<double>(bytes.size()), 20000 / stretch, 20);
      EXPECT_NEAR(Frequency({bytes.begin() + 1000, bytes.end() - 1000}, 10000), 1900 * stretch, 1);
    }
  }
}

// The reader cuts a recording into pieces as its threads go; what soxr gives
// must not depend on the cuts, nor on the room it is given to write into.
TEST(AudioTest, TheResamplerGivesTheSameHoweverItsInputAndOutputAreCut) {
  for (double rate : {8000.0, 11025.0, 22050.0, 48000.0}) {
    SCOPED_TRACE(rate);
    std::vector<float> in(static_cast<std::size_t>(rate * 3));
    for (std::size_t i = 0; i < in.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      in[i] = static_cast<float>(0.7 * std::sin(2 * M_PI * (1500 + 130 * t) * t));
    }
    host::Resampler whole(rate, 10000);
    std::vector<float> expected;
    whole.Process(in.data(), in.size(), expected);
    whole.Flush(expected);

    host::Resampler cut(rate, 10000);
    std::vector<float> out(expected.size() + 10000);
    std::mt19937 random(7);
    std::size_t used = 0, made = 0;
    while (used < in.size()) {
      const std::size_t count = std::min<std::size_t>(1 + random() % 5000, in.size() - used);
      const std::size_t room = std::min<std::size_t>(1 + random() % 3000, out.size() - made);
      std::size_t gave = 0;
      used += cut.Process(in.data() + used, count, out.data() + made, room, gave);
      made += gave;
    }
    for (std::size_t gave = 1; gave > 0; made += gave)
      cut.Process(nullptr, 0, out.data() + made, 1 + random() % 100, gave);
    out.resize(made);
    EXPECT_TRUE(out == expected) << out.size() << " samples against " << expected.size();
  }
}

class RecordingTest : public ::testing::Test {
 protected:
  testing_support::ScratchDirectory scratch_;
};

TEST_F(RecordingTest, AStereoRecordingIsReadFromItsFirstChannelAtTheDspRate) {
  Sox("-n -r 44100 -c 2 tone.wav synth 3 sine 1900 sine 700");
  std::string error;
  auto source = Open("tone.wav", error);
  ASSERT_TRUE(source) << error;
  EXPECT_TRUE(source->CanRunFast());
  EXPECT_EQ(source->Hook(), nullptr);
  source->Start(10000, 0);
  ASSERT_TRUE(source->End());
  EXPECT_EQ(*source->End(), 30000u);
  std::vector<std::uint8_t> samples(29000);
  EXPECT_EQ(source->Fetch(500, samples.size(), samples.data()), samples.size());
  EXPECT_NEAR(Frequency(samples, 10000), 1900, 1);
  const double mean = std::accumulate(samples.begin(), samples.end(), 0.0) / samples.size();
  EXPECT_NEAR(mean, 128, 0.5);
  std::vector<std::uint8_t> after(100);
  source->Fetch(30000, after.size(), after.data());
  EXPECT_EQ(after, std::vector<std::uint8_t>(100, 128));  // silence past the end
}

TEST_F(RecordingTest, TheSamplesDoNotDependOnHowTheCardAsksForThem) {
  Sox("-n -r 11025 -c 1 tone.wav synth 4 sine 1500-2300");
  std::string error;
  auto whole = Open("tone.wav", error);
  auto pieces = Open("tone.wav", error);
  ASSERT_TRUE(whole && pieces) << error;
  whole->Start(10000, 0);
  pieces->Start(10000, 0);
  std::vector<std::uint8_t> a(40000), b(40000);
  whole->Fetch(0, a.size(), a.data());
  for (std::size_t at = 0; at < b.size(); at += 37)
    pieces->Fetch(at, std::min<std::size_t>(37, b.size() - at), b.data() + at);
  EXPECT_EQ(a, b);
}

// The reader's threads hand the recording on in pieces of their own; the card
// hears what decoding, resampling, the input stage and the 8-bit conversion
// give one after another on the whole file: a clean part, then a noisy one,
// at rates below and above the card's. Above, the noise engages the filter;
// below, the resampler gives more samples than a read has frames.
TEST_F(RecordingTest, ThePiecesOfTheReadersThreadsMakeWhatTheStagesGiveInTurn) {
  struct Case {
    int Rate;
    bool Filtered;
  };
  for (const Case c : {Case{8000, false}, Case{48000, true}}) {
    const int rate = c.Rate;
    SCOPED_TRACE(rate);
    const std::string r = std::to_string(rate);
    Sox("-n -r " + r + " -c 1 clean.wav synth 12 sine 1500-2300");
    Sox("-n -r " + r + " -c 1 noisy.wav synth 12 sine 1900 whitenoise mix");
    Sox("clean.wav noisy.wav both.wav");

    host::SoundFile file;
    std::string reason;
    ASSERT_TRUE(file.Open("both.wav", reason)) << reason;
    host::Resampler resampler(rate, 10000);
    std::vector<float> read, samples;
    while (file.Read(4096, read) > 0) resampler.Process(read.data(), read.size(), samples);
    resampler.Flush(samples);
    host::InputStageSettings stage;
    stage.SampleRate = 10000;
    host::InputStage serial(stage);
    serial.Process(samples);
    ASSERT_EQ(serial.Whole().FilterShare > 0.3, c.Filtered);
    std::vector<std::uint8_t> expected;
    for (float sample : samples) expected.push_back(host::ToUnsigned8(sample));

    std::string error;
    auto source = Open("both.wav", error);
    ASSERT_TRUE(source) << error;
    source->Start(10000, 0);
    std::vector<std::uint8_t> heard(expected.size());
    source->Fetch(0, heard.size(), heard.data());
    EXPECT_TRUE(heard == expected);
    ASSERT_TRUE(source->End());
    EXPECT_NEAR(static_cast<double>(*source->End()), static_cast<double>(expected.size()), 1);
  }
}

// Clipping is reported where samples were cut: by the source (a 16-bit
// recording of a tone overdriven at its converter, its tops flat at full
// scale), or by the card's 8 bits (what a gain left past full scale). A float
// recording that peaks 0.6 dB past full scale, as PipeWire's input may, is
// cut by nobody when the gain brings it down.
TEST_F(RecordingTest, ClippingIsReportedWhereSamplesWereCut) {
  const auto write = [](const char* name, int format, double peak) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = sf_open(name, SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> tone(48000 * 6);
    for (std::size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<float>(
          std::clamp(peak * std::sin(2 * M_PI * 1900 * static_cast<double>(i) / 48000), -1.0, 1.0));
    if (format == SF_FORMAT_FLOAT)  // a float input is not cut at full scale
      for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] =
            static_cast<float>(peak * std::sin(2 * M_PI * 1900 * static_cast<double>(i) / 48000));
    sf_write_float(file, tone.data(), static_cast<sf_count_t>(tone.size()));
    sf_close(file);
  };
  write("cut.wav", SF_FORMAT_PCM_16, 2.0);   // 6 dB past full scale
  write("hot.wav", SF_FORMAT_FLOAT, 1.072);  // 0.6 dB past it
  write("clean.wav", SF_FORMAT_PCM_16, 0.7);
  struct Case {
    const char* File;
    host::GainMode Gain;
    bool Clipping;
  };
  for (const Case c :
       {Case{"cut.wav", host::GainMode::kAuto, true}, Case{"hot.wav", host::GainMode::kAuto, false},
        Case{"hot.wav", host::GainMode::kOff, true},
        Case{"clean.wav", host::GainMode::kOff, false}}) {
    SCOPED_TRACE(testing::Message()
                 << c.File << (c.Gain == host::GainMode::kOff ? ", gain off" : ""));
    auto file = std::make_unique<host::SoundFile>();
    std::string reason;
    ASSERT_TRUE(file->Open(c.File, reason)) << reason;
    host::InputStageSettings stage;
    stage.Gain.Mode = c.Gain;
    stage.Filter = host::FilterMode::kOff;
    host::RecordingReader reader(std::move(file), 10000, stage);
    host::RecordingPiece piece, last;
    while (reader.Next(piece)) last = piece;
    EXPECT_EQ(last.Whole.Clipping, c.Clipping);
    EXPECT_EQ(host::FormatExitSummary(last.Whole).find("clipping") != std::string::npos, c.Clipping)
        << host::FormatExitSummary(last.Whole);
  }
}

TEST_F(RecordingTest, ARecordingThatCannotBeReadGivesOneLineNamingTheFile) {
  scratch_.Write("notsound.wav", "this is no sound file");
  for (const std::string name : {"missing.wav", "notsound.wav"}) {
    std::string error;
    EXPECT_FALSE(Open(name, error));
    EXPECT_EQ(error.rfind("SKYRX_AUDIO: cannot read the recording \"" + name + "\": ", 0), 0u)
        << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(CaptureDeviceTest, TheDeviceThreadsSamplesReachTheCardThroughTheRing) {
  // SDL's dummy driver records silence in real time on its own thread.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  host::MachineSettings settings;
  settings.Audio = host::AudioKind::kDefaultDevice;
  const pc::Clock clock(pc::ClockKind::kReal);
  std::string error;
  auto source = host::OpenAudioSource(settings, clock, error);
  unsetenv("SDL_AUDIODRIVER");
  if (!source) GTEST_SKIP() << "this SDL has no dummy capture: " << error;
  EXPECT_FALSE(source->CanRunFast());
  EXPECT_FALSE(source->End());
  ASSERT_NE(source->Hook(), nullptr);
  source->Start(10000, clock.Now());
  // The card asks only for samples whose time has come; they are all there,
  // whether the device delivered them or not.
  std::vector<std::uint8_t> samples(2000, 0);
  for (int turn = 0; turn < 30; ++turn) {
    source->Hook()->OnIdle(clock.Now());
    usleep(10000);
  }
  EXPECT_EQ(source->Fetch(0, samples.size(), samples.data()), samples.size());
  EXPECT_EQ(samples, std::vector<std::uint8_t>(samples.size(), 128));
}

TEST(CaptureDeviceTest, NoCaptureDeviceGivesOneLine) {
  // The dummy driver of SDL has no capture device; neither has an unknown name.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  host::MachineSettings settings;
  settings.Audio = host::AudioKind::kDevice;
  settings.AudioName = "no such microphone";
  std::string error;
  EXPECT_FALSE(host::OpenAudioSource(settings, FastClock(), error));
  EXPECT_EQ(error.rfind("SKYRX_AUDIO: no capture device \"no such microphone\"", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
