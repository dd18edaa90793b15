/*
 * Loads sounds from files, bytes or ready samples, and hands out readers that deliver them as
 * interleaved floats. A Sound either holds all its samples decoded or keeps the encoded bytes and
 * decodes them during playback; open() picks the reader that fits. Decoding runs through
 * libsndfile, which sees the bytes in memory as a virtual file. Samples and bytes are shared
 * between readers, while each reader has its own position, so one Sound can be played several
 * times at once.
 */
#include "audio/sound.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>

namespace audio {

namespace {

constexpr std::size_t kReadChunkFrames = 4096;

// libsndfile keeps the reason of a failed open in one global; opens are serialised so that the reason
// read belongs to the open that failed.
std::mutex& open_mutex() {
  static std::mutex m;
  return m;
}

std::string errno_text(int e) {
  std::string s = std::strerror(e);
  return s;
}

// Reads one sample as 0 when it is not a finite number.
void clean_samples(float* p, std::size_t n) {
  // A NaN or an infinity would otherwise carry on into whatever sums or filters these samples
  // later.
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) p[i] = 0.0f;
}

// Reads a decoded sound. The shared pointer keeps the samples alive even when the Sound they came
// from is gone.
class PcmReader final : public SampleReader {
 public:
  PcmReader(std::shared_ptr<const std::vector<float>> s, std::uint32_t channels)
      : samples_(std::move(s)), channels_(channels) {}
  std::uint32_t channels() const override { return channels_; }
  std::size_t read(float* out, std::size_t frames) override {
    const std::size_t total = samples_->size() / channels_;
    // pos_ never passes total, so the subtraction cannot wrap. With 10000 frames, reads of 4096
    // give 4096, 4096, 1808 and then 0, which marks the end.
    const std::size_t n = std::min(frames, total - pos_);
    std::copy_n(samples_->data() + pos_ * channels_, n * channels_, out);
    pos_ += n;
    return n;
  }
  bool rewind() override {
    pos_ = 0;
    return true;
  }

 private:
  std::shared_ptr<const std::vector<float>> samples_;
  std::uint32_t channels_;
  std::size_t pos_ = 0;
};

class DecoderReader final : public SampleReader {
 public:
  explicit DecoderReader(Decoder d) : d_(std::move(d)) {}
  std::uint32_t channels() const override { return d_.channels(); }
  std::size_t read(float* out, std::size_t frames) override { return d_.read(out, frames); }
  bool rewind() override { return d_.rewind(); }

 private:
  Decoder d_;
};

}  // namespace

// The file's bytes as libsndfile's virtual file, and the open file over them.
struct Decoder::State {
  // Shared ownership keeps the bytes in place for as long as the callbacks below may read them.
  SharedBytes bytes;
  sf_count_t pos = 0;
  SNDFILE* file = nullptr;
  SoundInfo info;
  ~State() {
    if (file) sf_close(file);
  }

  static sf_count_t length(void* user) { return static_cast<sf_count_t>(static_cast<State*>(user)->bytes->size()); }
  // The position stays within 0..size, and a refused seek leaves it alone. With 100 bytes and pos
  // 90, a step of +20 from SEEK_CUR exceeds the 10 left and gives -1; a step of +10 lands on 100,
  // the end, where read_bytes() returns 0.
  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    auto* s = static_cast<State*>(user);
    const auto size = static_cast<sf_count_t>(s->bytes->size());
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
      base = s->pos;
    else if (whence == SEEK_END)
      base = size;
    else if (whence != SEEK_SET)
      return -1;
    // Offsets are checked before they are added, so that a damaged header cannot overflow them.
    if ((offset > 0 && offset > size - base) || (offset < 0 && -offset > base)) return -1;
    s->pos = base + offset;
    return s->pos;
  }
  static sf_count_t read_bytes(void* ptr, sf_count_t count, void* user) {
    auto* s = static_cast<State*>(user);
    const auto size = static_cast<sf_count_t>(s->bytes->size());
    if (count <= 0 || s->pos >= size) return 0;
    const sf_count_t n = std::min(count, size - s->pos);
    std::memcpy(ptr, s->bytes->data() + s->pos, static_cast<std::size_t>(n));
    s->pos += n;
    return n;
  }
  // Files are opened for reading only; this fills the write slot of the callback table.
  static sf_count_t write_bytes(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t tell(void* user) { return static_cast<State*>(user)->pos; }

  // Opens the file from its first byte; the reason when it cannot be.
  std::expected<void, std::string> open_file() {
    // rewind() comes here with a file still open. It is closed first, and the null pointer makes
    // read() return 0 should the new open fail.
    if (file) {
      sf_close(file);
      file = nullptr;
    }
    pos = 0;
    SF_VIRTUAL_IO io{&length, &seek, &read_bytes, &write_bytes, &tell};
    SF_INFO sf{};
    {
      std::lock_guard lock(open_mutex());
      // libsndfile keeps `this` for its callbacks, so the State must not change its address.
      // Decoder holds it by unique_ptr, and moving a Decoder leaves it where it is.
      file = sf_open_virtual(&io, SFM_READ, &sf, this);
      if (!file) return std::unexpected(std::string(sf_strerror(nullptr)));
    }
    // A file refused by these checks stays open here and is closed by the destructor of State.
    if (sf.channels < 1 || static_cast<std::uint32_t>(sf.channels) > kMaxChannels)
      return std::unexpected("unsupported channel count " + std::to_string(sf.channels));
    if (sf.samplerate < static_cast<int>(kMinSampleRate) || sf.samplerate > static_cast<int>(kMaxSampleRate))
      return std::unexpected("unsupported sample rate " + std::to_string(sf.samplerate) + " Hz");
    info.sample_rate = static_cast<std::uint32_t>(sf.samplerate);
    info.channels = static_cast<std::uint32_t>(sf.channels);
    info.frames = sf.frames > 0 ? static_cast<std::uint64_t>(sf.frames) : 0;
    // Integer formats are then read as floats scaled to -1..1, whatever their bit depth.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return {};
  }
};

Decoder::Decoder(std::unique_ptr<State> s) : state_(std::move(s)) {}
// Defaulted here, where State is complete and its destructor can be called.
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;
Decoder::~Decoder() = default;

std::expected<Decoder, std::string> Decoder::open(SharedBytes bytes) {
  if (!bytes || bytes->empty()) return std::unexpected(std::string("no sound data (0 bytes)"));
  auto s = std::make_unique<State>();
  s->bytes = std::move(bytes);
  if (auto r = s->open_file(); !r) return std::unexpected(std::move(r.error()));
  return Decoder(std::move(s));
}

const SoundInfo& Decoder::info() const { return state_->info; }

std::size_t Decoder::read(float* out, std::size_t frames) {
  if (!state_->file || frames == 0) return 0;
  // Counts in frames, so `out` needs room for frames * channels floats; the clean-up below
  // multiplies by the channels for the same reason.
  const sf_count_t n = sf_readf_float(state_->file, out, static_cast<sf_count_t>(frames));
  if (n <= 0) return 0;
  const auto got = static_cast<std::size_t>(n);
  clean_samples(out, got * state_->info.channels);
  return got;
}

bool Decoder::rewind() {
  if (state_->file && sf_seek(state_->file, 0, SEEK_SET) == 0) return true;
  // Streams that cannot seek are opened again from the first byte.
  const SoundInfo before = state_->info;
  if (!state_->open_file()) return false;
  // Callers have set their buffers and rates by the first open, so a reopened stream counts as
  // rewound only if both values match.
  return state_->info.channels == before.channels && state_->info.sample_rate == before.sample_rate;
}

// Chooses between decoding whole and streaming. In Auto mode the header's frame count decides
// first, and the decoding loop then checks that choice against the samples it really gets.
std::expected<Sound, std::string> Sound::from_shared_bytes(SharedBytes bytes, LoadMode mode) {
  auto d = Decoder::open(bytes);
  if (!d) return std::unexpected(std::move(d.error()));
  Sound sound;
  sound.info_ = d->info();
  sound.bytes_ = std::move(bytes);
  const std::uint32_t ch = sound.info_.channels;
  const bool decode =
      mode == LoadMode::Decoded || (mode == LoadMode::Auto && sound.info_.frames * ch <= kDecodeLimitSamples);
  std::vector<float> chunk(kReadChunkFrames * ch);
  // samples_ stays null on this path, which is how open() knows that it must decode from bytes_.
  // The decoder used for the test is dropped, so playback starts at the first frame.
  if (!decode) {
    // A streamed sound must give at least its first samples now.
    if (d->read(chunk.data(), kReadChunkFrames) == 0) return std::unexpected(std::string("the sound holds no samples"));
    return sound;
  }
  // Decoded in chunks: a header's frame count is not trusted for the size.
  auto samples = std::make_shared<std::vector<float>>();
  for (;;) {
    // 5000 stereo frames arrive as 4096, 904 and 0; only the n * ch filled values are appended,
    // giving 10000 samples.
    const std::size_t n = d->read(chunk.data(), kReadChunkFrames);
    if (n == 0) break;
    samples->insert(samples->end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n * ch));
    // The recursion goes one level deep, since Streamed returns before this loop. It takes
    // sound.bytes_ because `bytes` has been moved from.
    if (mode == LoadMode::Auto && samples->size() > kDecodeLimitSamples) {
      // Longer than its header said: streamed after all.
      return from_shared_bytes(sound.bytes_, LoadMode::Streamed);
    }
    // Tested after each chunk, so memory grows past the limit by one chunk at most.
    if (samples->size() > kMaxDecodedSamples)
      return std::unexpected(std::string("the sound is too long to decode whole"));
  }
  if (samples->empty()) return std::unexpected(std::string("the sound holds no samples"));
  // The counted frames replace the header's number, so duration_secs() matches what is played.
  sound.info_.frames = samples->size() / ch;
  sound.samples_ = std::move(samples);
  return sound;
}

std::expected<Sound, std::string> Sound::from_bytes(Bytes bytes, LoadMode mode) {
  return from_shared_bytes(std::make_shared<const Bytes>(std::move(bytes)), mode);
}

std::expected<Sound, std::string> Sound::from_file(const std::filesystem::path& path, LoadMode mode) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::unexpected("cannot open " + path.string() + ": " + errno_text(errno));
  Bytes bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return std::unexpected("cannot read " + path.string());
  auto s = from_bytes(std::move(bytes), mode);
  if (!s) return std::unexpected(path.string() + ": " + s.error());
  return s;
}

std::expected<Sound, std::string> Sound::from_samples(std::vector<float> interleaved, std::uint32_t channels,
                                                      std::uint32_t sample_rate) {
  if (channels < 1 || channels > kMaxChannels)
    return std::unexpected("unsupported channel count " + std::to_string(channels));
  if (sample_rate < kMinSampleRate || sample_rate > kMaxSampleRate)
    return std::unexpected("unsupported sample rate " + std::to_string(sample_rate) + " Hz");
  // The channel check above has ruled out a zero divisor. Seven samples in stereo are refused, as
  // the last frame would lack its right half.
  if (interleaved.empty() || interleaved.size() % channels != 0)
    return std::unexpected(std::string("the samples do not fill whole frames"));
  // Has to happen before the samples become const and shared.
  clean_samples(interleaved.data(), interleaved.size());
  Sound sound;
  sound.info_ = {sample_rate, channels, interleaved.size() / channels};
  sound.samples_ = std::make_shared<const std::vector<float>>(std::move(interleaved));
  return sound;
}

double Sound::duration_secs() const {
  return info_.sample_rate ? static_cast<double>(info_.frames) / info_.sample_rate : 0.0;
}

// Each call gives an independent reader at the first frame. The result is null when the bytes
// cannot be decoded, so callers must check it.
std::unique_ptr<SampleReader> Sound::open() const {
  if (samples_) return std::make_unique<PcmReader>(samples_, info_.channels);
  auto d = Decoder::open(bytes_);
  if (!d) return nullptr;
  return std::make_unique<DecoderReader>(std::move(*d));
}

// Empty for a streamed sound. The span does not own the samples and is valid only while something
// still holds them.
std::span<const float> Sound::samples() const {
  if (!samples_) return {};
  return *samples_;
}

}  // namespace audio
