// Feeds arbitrary bytes to the video decoder and decodes every frame: each must fail with a text or give a
// picture of the video's size, never read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "smacker/video.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  auto video = smacker::Video::open(bytes);
  if (!video) return 0;
  // Bounds the work of one input: large pictures of damaged files take long to fill.
  if (static_cast<std::uint64_t>(video->width()) * video->height() > 1u << 20) return 0;
  for (std::uint32_t f = 0; f < video->frame_count() && f < 64; ++f) {
    auto r = video->next_frame();
    if (!r) {
      if (r.error().empty()) __builtin_trap();
      break;
    }
    if (video->frame().size() != static_cast<std::size_t>(video->width()) * video->height()) __builtin_trap();
    for (int t = 0; t < smacker::kAudioTracks; ++t) (void)video->audio(t).size();
  }
  return 0;
}
