/*
 * Reads sound through libsndfile from a path or standard input. Both ways of opening pass their
 * handle to Opened, which either closes it with a reason or keeps it in file_ for Read and the
 * destructor. Rate, channels and length are set only on success.
 */
#include "platform/host/audio/SoundFile.h"

#include <sndfile.h>
#include <unistd.h>

namespace host {

SoundFile::~SoundFile() {
  if (file_) sf_close(static_cast<SNDFILE*>(file_));
}

bool SoundFile::Open(const std::string& path, std::string& reason) {
  SF_INFO info{};
  return Opened(sf_open(path.c_str(), SFM_READ, &info), info, reason);
}

bool SoundFile::OpenStandardInput(int raw_rate, std::string& reason) {
  SF_INFO info{};
  // Raw data has no header, so libsndfile must be told its layout; otherwise info stays zero and
  // the header fills it in.
  if (raw_rate > 0) {
    info.samplerate = raw_rate;
    info.channels = 1;
    info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  }
  // SF_FALSE: sf_close leaves the descriptor open.
  return Opened(sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE), info, reason);
}

bool SoundFile::Opened(void* opened, const SF_INFO& info, std::string& reason) {
  auto* file = static_cast<SNDFILE*>(opened);
  if (!file) {
    // Without a handle, libsndfile reports the error of the last failed open.
    reason = sf_strerror(nullptr);
    return false;
  }
  if (info.samplerate <= 0 || info.channels <= 0) {
    sf_close(file);
    reason = "no sample rate or no channels";
    return false;
  }
  // The card's resampler is made for the rates sound is recorded at.
  if (info.samplerate < kLowestRate || info.samplerate > kHighestRate) {
    // file_ is not set yet, so the destructor would not close this handle.
    sf_close(file);
    reason = "a sample rate of " + std::to_string(info.samplerate) + " Hz (" +
             std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) + " are taken)";
    return false;
  }
  file_ = file;
  rate_ = info.samplerate;
  channels_ = info.channels;
  // Otherwise frames_ stays empty, as for a pipe, and the end shows only by reading up to it.
  if (info.frames >= 0 && info.frames != SF_COUNT_MAX && info.seekable)
    frames_ = static_cast<std::uint64_t>(info.frames);
  return true;
}

std::size_t SoundFile::Read(std::size_t count, std::vector<float>& out) {
  out.clear();
  if (!file_) return 0;
  if (channels_ == 1) {  // the frames are the samples
    // Sized for the whole request first, then cut to what came; a short read leaves no stale tail.
    out.resize(count);
    const sf_count_t got =
        sf_readf_float(static_cast<SNDFILE*>(file_), out.data(), static_cast<sf_count_t>(count));
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out.size();
  }
  // Frames come interleaved: 4096 stereo frames need 8192 floats, and frame 3's first channel is
  // at 6.
  frames_buffer_.resize(count * static_cast<std::size_t>(channels_));
  const sf_count_t got = sf_readf_float(static_cast<SNDFILE*>(file_), frames_buffer_.data(),
                                        static_cast<sf_count_t>(count));
  if (got <= 0) return 0;
  out.resize(static_cast<std::size_t>(got));
  for (std::size_t frame = 0; frame < out.size(); ++frame)
    out[frame] = frames_buffer_[frame * static_cast<std::size_t>(channels_)];
  return out.size();
}

}  // namespace host
