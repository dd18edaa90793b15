// Arbitrary bytes as an interface layout file: the comment and trailing-comma passes and the JSON read,
// then the HUD fill and both panel extractions with the file as its own profile, and the classic
// inventory background over a small image when the inventory geometry comes out.
#include <cstddef>
#include <cstdint>

#include "ui/inventory.hpp"
#include "ui/layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ui = v2a_convert::ui;
  auto layout = ui::parse_layout_json({data, size});
  if (!layout) return 0;
  (void)ui::extract_hud_fills(*layout);
  (void)ui::extract_panel_geometry(*layout, *layout, "shop");
  auto inventory = ui::extract_panel_geometry(*layout, *layout, "inventory");
  if (!inventory) return 0;
  const auto w = (*inventory)["size"][0].as_f64().value_or(0), h = (*inventory)["size"][1].as_f64().value_or(0);
  if (w >= 1 && h >= 1 && w <= 256 && h <= 256) {
    const auto iw = static_cast<std::uint32_t>(w), ih = static_cast<std::uint32_t>(h);
    const ui::Image image{iw, ih, std::vector<std::uint8_t>(std::size_t{iw} * ih * 4, 0x7F)};
    (void)ui::build_classic_inventory_background(image, *inventory);
  }
  return 0;
}
