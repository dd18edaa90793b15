// Arbitrary bytes as an interface sprite file: read into an atlas, repacked under a small limit (so that
// most atlases are repacked or refused), and a frame of the result cut out.
#include <cstddef>
#include <cstdint>

#include "ui/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ui = v2a_convert::ui;
  auto atlas = ui::read_spa1_sprite({data, size});
  if (!atlas) return 0;
  const std::uint32_t limit = size > 40 ? 1 + data[40] % 64 : 16;
  auto fitted = ui::fit_atlas(*atlas, limit, data[6] % 9);
  if (!fitted || fitted->frames.empty()) return 0;
  const ui::AtlasFrame& f = fitted->frames.back();
  (void)ui::crop_image(fitted->image, {f.x, f.y, f.w, f.h});
  return 0;
}
