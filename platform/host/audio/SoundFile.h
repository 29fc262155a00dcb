// A recording read with libsndfile: any format and rate it knows, any number of
// channels, of which the first is used, as floats of full scale +-1.0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SF_INFO;

namespace host {

class SoundFile {
 public:
  static constexpr int kLowestRate = 1000, kHighestRate = 384000;

  // An unopened file: Open() says why.
  SoundFile() = default;
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  // false and a one-line reason when the file cannot be read as sound.
  bool Open(const std::string& path, std::string& reason);
  // Standard input: a stream libsndfile can read from a pipe (WAV, AU, ...),
  // or with raw_rate raw signed 16-bit little-endian mono at that rate.
  bool OpenStandardInput(int raw_rate, std::string& reason);

  double Rate() const { return rate_; }
  int Channels() const { return channels_; }
  // Frames in the file, when the format tells.
  std::optional<std::uint64_t> Frames() const { return frames_; }
  // Reads up to `count` frames of the first channel into out (replacing its
  // contents); 0 at the end of the file.
  std::size_t Read(std::size_t count, std::vector<float>& out);

 private:
  bool Opened(void* file, const ::SF_INFO& info, std::string& reason);

  void* file_ = nullptr;  // SNDFILE*
  double rate_ = 0;
  int channels_ = 0;
  std::optional<std::uint64_t> frames_;
  std::vector<float> frames_buffer_;
};

}  // namespace host
