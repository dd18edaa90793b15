#pragma once
// Sounds from paths and bytes: WAV and every other format libsndfile reads (FLAC, Ogg Vorbis, Opus,
// MP3 ...), told apart by the bytes themselves.
//   auto sound = audio::Sound::from_file("hit.wav");   // or from_bytes(bytes)
//   if (!sound) log(sound.error());                    // the reason: missing file, unknown format ...
//   auto reader = sound->open();                       // one reader per playing voice
// A Sound shares its file's bytes and is cheap to copy. Short sounds are decoded whole when the Sound
// is made (LoadMode::Auto: up to kDecodeLimitSamples samples); longer ones are decoded while they play.
// Samples come out as interleaved floats; integer formats are scaled to -1..1, and the non-finite
// samples a damaged float file may hold read as 0.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace audio {

using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;

// Sample rates a sound may have; others are refused as damaged.
inline constexpr std::uint32_t kMinSampleRate = 1000;
inline constexpr std::uint32_t kMaxSampleRate = 384000;
inline constexpr std::uint32_t kMaxChannels = 64;

struct SoundInfo {
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  // Frames of a decoded sound; of a streamed one, what its header says (it may end earlier).
  std::uint64_t frames = 0;
  friend bool operator==(const SoundInfo&, const SoundInfo&) = default;
};

// Pulls interleaved frames of a sound.
class SampleReader {
 public:
  virtual ~SampleReader() = default;
  virtual std::uint32_t channels() const = 0;
  // Up to `frames` frames into `out` (frames x channels floats); fewer only at the end.
  virtual std::size_t read(float* out, std::size_t frames) = 0;
  // Back to the first frame; false when the sound cannot be read again.
  virtual bool rewind() = 0;
};

// A decoder over a file's bytes, positioned at the first frame.
class Decoder final : public SampleReader {
 public:
  static std::expected<Decoder, std::string> open(SharedBytes bytes);
  Decoder(Decoder&&) noexcept;
  Decoder& operator=(Decoder&&) noexcept;
  ~Decoder() override;

  const SoundInfo& info() const;
  std::uint32_t channels() const override { return info().channels; }
  std::size_t read(float* out, std::size_t frames) override;
  bool rewind() override;

 private:
  struct State;
  explicit Decoder(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

enum class LoadMode : std::uint8_t { Auto, Decoded, Streamed };
inline constexpr std::uint64_t kDecodeLimitSamples = std::uint64_t{1} << 22;
// LoadMode::Decoded refuses sounds of more samples (512 MiB of floats).
inline constexpr std::uint64_t kMaxDecodedSamples = std::uint64_t{1} << 27;

class Sound {
 public:
  static std::expected<Sound, std::string> from_bytes(Bytes bytes, LoadMode mode = LoadMode::Auto);
  static std::expected<Sound, std::string> from_shared_bytes(SharedBytes bytes, LoadMode mode = LoadMode::Auto);
  static std::expected<Sound, std::string> from_file(const std::filesystem::path& path, LoadMode mode = LoadMode::Auto);
  // Samples made in code (generated tones): interleaved, `channels` to a frame.
  static std::expected<Sound, std::string> from_samples(std::vector<float> interleaved, std::uint32_t channels,
                                                        std::uint32_t sample_rate);

  const SoundInfo& info() const { return info_; }
  bool is_streamed() const { return samples_ == nullptr; }
  double duration_secs() const;
  // A reader from the first frame.
  std::unique_ptr<SampleReader> open() const;
  // The decoded samples; empty for a streamed sound.
  std::span<const float> samples() const;

 private:
  SoundInfo info_;
  SharedBytes bytes_;
  std::shared_ptr<const std::vector<float>> samples_;
};

}  // namespace audio
