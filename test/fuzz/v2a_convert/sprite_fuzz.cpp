// Arbitrary bytes as an interface sprite file, read as they are; and the same bytes made into a sprite
// whose header agrees with its payload (small sizes and a frame count taken from the first bytes, the
// header's other fields and the pixels from the rest), read into an atlas, repacked under a small limit
// (so that most atlases are repacked or refused) and a frame of the result cut out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/image.hpp"

namespace {

void put(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ui = v2a_convert::ui;
  (void)ui::read_spa1_sprite({data, size});
  if (size < 6) return 0;
  const std::uint32_t width = 1 + data[0] % 96, height = 1 + data[1] % 48, frames = data[2];
  const std::uint32_t limit = data[3] % 80, columns = data[4] % 10;
  std::vector<std::uint8_t> sprite(40 + std::size_t{width} * height * 4, 0);
  std::memcpy(sprite.data(), "SpA1", 4);
  sprite[4] = 31;
  sprite[6] = data[5] % 4;  // 0 is refused
  put(sprite, 8, width);
  put(sprite, 12, height);
  put(sprite, 20, frames);
  put(sprite, 32, width * height * 4);
  put(sprite, 36, 4);
  const std::size_t rest = size - 6;
  for (std::size_t i = 40; rest > 0 && i < sprite.size(); ++i) sprite[i] = data[6 + (i - 40) % rest];
  auto atlas = ui::read_spa1_sprite(sprite);
  if (!atlas) return 0;
  auto fitted = ui::fit_atlas(*atlas, limit, columns);
  if (!fitted || fitted->frames.empty()) return 0;
  const ui::AtlasFrame& f = fitted->frames.back();
  (void)ui::crop_image(fitted->image, {f.x, f.y, f.w, f.h});
  (void)ui::encode_interface_png(fitted->image);
  return 0;
}
