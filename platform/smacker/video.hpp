#pragma once
// The classic game's video format: a header, the frame sizes and kinds, four Huffman trees, then frames that
// each hold an optional palette change, up to seven audio tracks (PCM, raw or delta-coded) and the picture as
// 4 x 4 blocks (two-colour, full, unchanged, solid) coded with the trees.
//   auto video = smacker::Video::open(bytes);          // error text for a damaged header
//   while (video->current_frame() < video->frame_count()) {
//     if (auto r = video->next_frame(); !r) fail(r.error());   // truncated or lying frame
//     show(video->frame(), video->palette());                  // width x height indices, 256 RGB triplets
//     play(video->audio(0));                                    // this frame's PCM bytes of track 0
//   }
// A damaged frame ends the video with a text; nothing is ever read outside the bytes.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace smacker {

inline constexpr int kAudioTracks = 7;

struct AudioInfo {
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bits_per_sample = 0;    // 0: the track holds no sound
  std::uint32_t ideal_buffer_size = 0;  // bytes of one frame's decoded sound at most
};

class Video {
 public:
  static std::expected<Video, std::string> open(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
  Video(Video&&) noexcept;
  Video& operator=(Video&&) noexcept;
  ~Video();

  AudioInfo audio_info(int track) const;
  // Frames per second: 10 when the header gives none.
  float frame_rate() const;
  std::uint32_t width() const;
  // The shown height (twice the coded one for line-doubled and interlaced videos).
  std::uint32_t height() const;
  std::uint32_t frame_count() const;
  // Frames decoded since the start (0 before the first next_frame()).
  std::uint32_t current_frame() const;

  // Decodes the next frame's palette, sound and picture; the error text names what is wrong.
  std::expected<void, std::string> next_frame();
  // Back to before the first frame (black picture and palette).
  void rewind();

  // The current picture: width x height palette indices.
  std::span<const std::uint8_t> frame() const;
  // 256 RGB triplets.
  const std::array<std::uint8_t, 768>& palette() const;
  bool palette_changed() const;
  // The current frame's decoded sound of the track: interleaved little-endian PCM.
  std::span<const std::uint8_t> audio(int track) const;

 private:
  struct State;
  explicit Video(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

}  // namespace smacker
