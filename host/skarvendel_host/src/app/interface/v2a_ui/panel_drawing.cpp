/*
 * Builds the UI nodes of the inventory, the store and the tooltip from a snapshot, and finds in
 * the same pass what the pointer is over. A panel builder first looks up its description and
 * sprites and spawns nothing if one is missing; then it places the panel, draws the shared frame
 * and goes through the items or lines. On the way it writes the panel rectangle, and for the store
 * the line hitboxes, into `NativePanels`, where click handling reads them. The hovered text is
 * only returned; drawing it is a separate call to `spawn_tooltip`.
 */
#include "app/interface/v2a_ui/panel_drawing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/interface/v2a_ui/frontend_helper_services.hpp"
#include "app/interface/v2a_ui/hud.hpp"
#include "app/interface/v2a_ui/store_lines.hpp"
#include "app/frame/core/record_text.hpp"
#include "engine/text/text.hpp"

namespace skarvendel_host::app::v2a_ui {

namespace {

using engine::Color;

const Color kPanelTextColour = Color::srgba(0.83f, 0.74f, 0.51f, 1);
const Color kRedTooltip = Color::srgba(1.0f, 0.4f, 0.3f, 1);
// Bits looked for in a store line's `textFlags`. Gold and whitegold end in the same colour, and
// red also turns the line's tooltip red.
constexpr std::uint32_t kColorRed = 0x40000, kColorBlue = 0x80000, kColorGold = 0x4000, kColorWhitegold = 0x20000;

// Picking ignores this node, like the text and images spawned below: clicks are resolved from
// stored rectangles, not from nodes.
void spawn_plain(ecs::World& world, ecs::Entity parent, const PanelCanvas& c, const Corners& rect, Color colour) {
  world.spawn(ecs::ChildOf{parent}, canvas_node(rect, c.cw, c.ch), engine::BackgroundColor{colour},
              engine::Pickable{engine::Pickable::IGNORE});
}

// The parts both panels share, background first so that the rest comes after it. `gold` arrives as
// finished text because the store puts a label before the amount and the inventory does not.
void spawn_close_and_background(ecs::World& world, ecs::Entity root, const PanelCanvas& c, const PanelDescription& d,
                                const NativeSprite& background, const NativeSprite& close,
                                const engine::Handle<engine::Font>& font, std::string_view title, std::string gold) {
  const PanelPlacement& p = c.placement;
  spawn_ui_sprite(world, root, c.cw, c.ch, p.rect(), background);
  spawn_panel_text(world, root, c, p.map(d.title_rect), std::string(title), font, 20, kPanelTextColour);
  spawn_panel_text(world, root, c, p.map(d.gold_rect), std::move(gold), font, 16, kPanelTextColour);
  // `in_close_button` in the input code tests this same square, so its origin and side must change
  // in both places together.
  spawn_ui_sprite(world, root, c.cw, c.ch,
                  p.map({d.close_origin[0], d.close_origin[1], kCloseButtonSide, kCloseButtonSide}), close);
}

// The first match wins, red before blue before gold: flags 0x44000 hold both red and gold and give
// red.
Color store_line_colour(std::uint32_t flags) {
  if (flags & kColorRed) return Color::srgba(0.95f, 0.3f, 0.25f, 1);
  if (flags & kColorBlue) return Color::srgba(0.45f, 0.6f, 1.0f, 1);
  if (flags & (kColorGold | kColorWhitegold)) return Color::srgba(0.85f, 0.74f, 0.47f, 1);
  return Color::srgba(0.88f, 0.85f, 0.78f, 1);
}

}  // namespace

ecs::Entity spawn_panel_text(ecs::World& world, ecs::Entity parent, const PanelCanvas& canvas, const Corners& rect,
                             std::string text, const engine::Handle<engine::Font>& font, float size_px,
                             engine::Color colour) {
  // The size is turned into a percentage of the window's height, so text grows with the canvas
  // stretched over it: 16 pixels on a canvas 800 high become 2 vh.
  return world.spawn(ecs::ChildOf{parent}, canvas_node(rect, canvas.cw, canvas.ch), engine::Text(std::move(text)),
                     engine::TextFont{font, engine::FontSize::vh(size_px * canvas.text_scale / canvas.ch * 100),
                                      engine::FontWeight::NORMAL},
                     engine::TextColor{colour}, engine::TextLayout{}, engine::Pickable{engine::Pickable::IGNORE});
}

std::optional<ecs::Entity> spawn_fitted_image(ecs::World& world, ecs::Entity parent, const PanelCanvas& canvas,
                                              const Corners& cell, float width, float height,
                                              const engine::Handle<engine::Image>& image, engine::Color tint) {
  const float sx = canvas.placement.sx, sy = canvas.placement.sy;
  // Written as a negated test so that NaN is refused too, since a comparison with NaN is false.
  if (!(width > 0 && height > 0 && sx > 0 && sy > 0)) return std::nullopt;
  // The cell is taken back to panel pixels before the ratios are compared, so the picture keeps
  // its aspect in panel space and is stretched by `sx` and `sy` just as the panel is. With both
  // scales 1, a 50 x 50 picture in a 100 x 50 cell has ratios 2 and 1, so f is 0.92 and the
  // picture 46 x 46.
  const float across = (cell[2] - cell[0]) / sx / width, down = (cell[3] - cell[1]) / sy / height;
  // A NaN height ratio leaves the width to decide; a NaN width ratio passes through `std::min` and
  // is stopped by the finite test below.
  const float f = 0.92f * (std::isnan(down) ? across : std::min(across, down));
  if (!std::isfinite(f)) return std::nullopt;
  const float w = width * f * sx, h = height * f * sy;
  const float cx = (cell[0] + cell[2]) / 2, cy = (cell[1] + cell[3]) / 2;
  return world.spawn(ecs::ChildOf{parent},
                     canvas_node({cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2}, canvas.cw, canvas.ch),
                     engine::ImageNode(image, tint), engine::Pickable{engine::Pickable::IGNORE});
}

std::optional<HoveredText> build_inventory_panel(ecs::World& world, ecs::Entity root, const InteractionSnapshot& s,
                                                 NativePanels& panels, const NativeUi& ui, engine::Vec2 canvas,
                                                 PanelPointer pointer) {
  const PanelDescription* panel = find_inventory_panel(ui);
  const NativeSprite* background = ui.sprite("inventory_v1_background");
  const NativeSprite* close = ui.sprite("panel_close");
  if (panel == nullptr || background == nullptr || close == nullptr) return std::nullopt;
  const auto geometry = inventory_geometry_from_panel(*panel);
  if (!geometry) return std::nullopt;
  const PanelCanvas c{canvas.x, canvas.y, place_panel(*panel, panels.viewport, canvas, PanelCorner::TopRight)};
  // Set only once every lookup has succeeded. An early return leaves the old value in place, so
  // clearing it before a rebuild is up to the caller.
  panels.inventory_rect = c.placement.rect();
  spawn_close_and_background(world, root, c, *panel, *background, *close, ui.font, "Inventory",
                             fmt::format("{}", s.gold));

  // The hit test runs in panel pixels, which keeps it independent of the panel's scale and corner.
  const auto [qx, qy] = c.placement.to_panel(pointer.px, pointer.py);
  const auto hovered_slot = inventory_slot_at(*geometry, qx, qy);
  std::optional<HoveredText> hovered;
  for (std::uint32_t i = 0; i <= kLastInventorySlot; ++i) {
    const SnapshotItemEntry& item = s.items[i];
    // A negative picture key or slot marks an entry with nothing to draw.
    if (item.iconKey < 0 || item.slot < 0) continue;
    auto rect = inventory_slot_rect(*geometry, static_cast<std::uint32_t>(item.slot));
    if (!rect) continue;
    // A grid item covers several cells, while the looked-up rectangle gives only its origin, so
    // the size is computed from a grid of 10 columns and 4 rows. On a grid of 290 x 116 an item of
    // 2 x 3 cells becomes 58 x 87.
    if (i >= kEquipmentSlots) {
      (*rect)[2] = static_cast<float>(item.width) * geometry->grid_rect[2] / 10;
      (*rect)[3] = static_cast<float>(item.height) * geometry->grid_rect[3] / 4;
    }
    const Corners cell = c.placement.map(*rect);
    bool is_hovered = false;
    // For equipment, slot number and item index are the same. A grid cell instead holds a signed
    // number whose absolute value is the item index minus 6, so cells with 4 and -4 both lead to
    // `items[10]` and any cell of a large item highlights the whole of it.
    if (hovered_slot) {
      const std::uint32_t h = *hovered_slot;
      if (h < kEquipmentSlots)
        is_hovered = i == h;
      else if (i >= kEquipmentSlots)
        is_hovered = std::abs(s.inventoryGrid[h - kEquipmentSlots]) == static_cast<std::int32_t>(i - 6);
    }
    // Done before the picture lookup, so an item whose picture is not cached yet still gets its
    // highlight and tooltip.
    if (is_hovered) {
      spawn_plain(world, root, c, cell, Color::srgba(0.4f, 0.34f, 0.15f, 0.38f));
      hovered = HoveredText{core::field_text(item.tooltip), item.usable == 0};
    }
    const auto picture = panels.pictures.find(item.iconKey);
    if (picture == panels.pictures.end()) continue;
    // Ghost is tested before unusable, so an item that is both gets the faint grey tint, though
    // its tooltip is still red.
    Color tint = Color::white();
    if (item.quality & SnapshotQualityGhost)
      tint = Color::srgba(0.75f, 0.75f, 0.75f, 0.35f);
    else if (item.usable == 0)
      tint = Color::srgba(1.0f, 0.5f, 0.5f, 1.0f);
    spawn_fitted_picture(world, root, c, cell, static_cast<float>(item.iconWidth), static_cast<float>(item.iconHeight),
                         picture->second, tint);
  }
  return hovered;
}

std::optional<std::uint32_t> store_line_target(std::span<const SnapshotStoreEntry> lines, std::size_t record,
                                               bool scrolls) {
  // Targets are matched by line number, not by position in the array. `record` is not checked and
  // must be a valid index into `lines`.
  const auto keys = store_line_keys(lines);
  const auto selectable = [&](std::int64_t line) {
    return std::ranges::any_of(keys, [&](const StoreLineKey& k) { return k.selectable && k.line == line; });
  };
  const std::int64_t line = lines[record].line;
  if (selectable(line)) return static_cast<std::uint32_t>(line);
  if (!scrolls || line < 5 || line > 20) return std::nullopt;
  if (selectable(line - 1)) return static_cast<std::uint32_t>(line - 1);
  if (selectable(line - 2)) return static_cast<std::uint32_t>(line - 2);
  return std::nullopt;
}

std::optional<HoveredText> build_store_panel(ecs::World& world, ecs::Entity root, const InteractionSnapshot& s,
                                             NativePanels& panels, const NativeUi& ui, engine::Vec2 canvas,
                                             PanelPointer pointer) {
  const auto panel = ui.panels.find("shop");
  const NativeSprite* background = ui.sprite("shop_background");
  const NativeSprite* close = ui.sprite("panel_close");
  if (panel == ui.panels.end() || background == nullptr || close == nullptr) return std::nullopt;
  const PanelDescription& d = panel->second;
  const PanelCanvas c{canvas.x, canvas.y, place_panel(d, panels.viewport, canvas, PanelCorner::TopLeft)};
  const PanelPlacement& p = c.placement;
  // As with the inventory, this is set only after the lookups succeed. `store_lines` is appended
  // to further down, so it must be empty on entry or old hitboxes stay in front.
  panels.store_rect = p.rect();
  spawn_close_and_background(world, root, c, d, *background, *close, ui.font, "Trade", fmt::format("Gold: {}", s.gold));

  const std::array<float, 4> content = d.content_rect.value_or(d.grid_rect);
  spawn_plain(world, root, c, p.map(content), Color::srgba(0.025f, 0.023f, 0.02f, 1));
  const auto [cx, cy, cw, ch] = content;
  // A margin of 12 panel pixels on each side. The placement's origin is not added here or to the
  // rows' heights, so the lines match the panel only while the store is placed at 0, 0.
  const float left = (cx + 12) * p.sx, right = left + (cw - 24) * p.sx;

  const std::span<const SnapshotStoreEntry> lines(s.storeLines, std::min(s.storeLineCount, kMaxStoreLines));
  // The list is scaled to fit the content's height, but never as if it were shorter than 300, so a
  // few lines are not blown up. With a content height of 450, lines ending at 200 give k = 1.5 and
  // lines ending at 600 give 0.75.
  float tall = 300;
  for (const SnapshotStoreEntry& l : lines)
    tall = std::max(tall, static_cast<float>(l.y) + static_cast<float>(l.lineHeight));
  const float k = ch / tall;
  const bool scrolls = s.storeHasScrollbar != 0;
  std::optional<HoveredText> hovered;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const SnapshotStoreEntry& l = lines[i];
    const float a = (static_cast<float>(l.y) * k + cy) * p.sy;
    const float b = a + static_cast<float>(l.lineHeight) * k * p.sy;
    // Ordered explicitly, so a negative line height still gives a valid rectangle.
    const float y0 = std::min(a, b), y1 = std::max(a, b);
    const bool over = left <= pointer.px && pointer.px <= right && y0 <= pointer.py && pointer.py <= y1;
    if (const auto target = store_line_target(lines, i, scrolls)) {
      // The hitbox carries the resolved target, so several rows may select the same line.
      panels.store_lines.push_back({{left, y0, right, y1}, *target});
      if (over || l.selected)
        spawn_plain(world, root, c, {left, y0, right, y1}, Color::srgba(0.45f, 0.35f, 0.13f, over ? 0.55f : 0.22f));
    }
    if (over && l.choosable && l.iconKey >= 0) {
      HoveredText text{core::field_text(l.text), (l.textFlags & kColorRed) != 0};
      for (const SnapshotStoreEntry& other : lines)
        if ((other.line == l.line + 1 || other.line == l.line + 2) && !other.choosable)
          text.text += "\n" + core::field_text(other.text);
      hovered = std::move(text);
    }
    const float r = y1 - y0;
    // Follows the row height within limits: rows of 10, 14 and 20 give 12, 15.4 and 18.
    const float font = std::clamp(r * 1.1f, 12.0f, 18.0f);
    float text_left = left + 3;
    if (l.iconKey >= 0) {
      // The picture's column is reserved even while the image is not loaded, so the text does not
      // shift when it arrives. The size comes from the image itself, hence the asset lookup.
      text_left = left + 1.25f * r + 3;
      const auto picture = panels.pictures.find(l.iconKey);
      const auto* images = world.get_resource<engine::Assets<engine::Image>>();
      const engine::Image* image =
          picture != panels.pictures.end() && images ? images->get(picture->second.id()) : nullptr;
      if (image != nullptr)
        spawn_fitted_picture(world, root, c, {left, y0, left + 1.25f * r, y1}, static_cast<float>(image->width()),
                             static_cast<float>(image->height()), picture->second, Color::white());
    }
    // A positive value reserves 72 canvas pixels at the right for the price; otherwise the text
    // gets the full width.
    const float text_right = l.value > 0 ? right - 72 : right;
    spawn_panel_text(world, root, c, {text_left, y0, text_right, y1}, core::field_text(l.text), ui.font, font,
                     store_line_colour(l.textFlags));
    if (l.value > 0)
      spawn_panel_text(world, root, c, {right - 72 + 2, y0, right, y1}, fmt::format("{}", l.value), ui.font, font,
                       kPanelTextColour);
  }
  return hovered;
}

void spawn_tooltip(ecs::World& world, ecs::Entity root, const HoveredText& hovered, const NativeUi& ui,
                   engine::Vec2 canvas, PanelPointer pointer) {
  const Corners box = tooltip_rect(hovered.text, pointer.px, pointer.py, canvas.x);
  // The box is already in canvas pixels, so a placement with scale 1 and origin 0 will do.
  const PanelCanvas c{canvas.x, canvas.y, PanelPlacement{1, 1, 0, 0, 0, 0}};
  spawn_plain(world, root, c, box, Color::srgba(0.015f, 0.012f, 0.01f, 0.97f));
  spawn_panel_text(world, root, c, {box[0] + 6, box[1] + 6, box[2], box[3]}, hovered.text, ui.font, 16,
                   hovered.red ? kRedTooltip : Color::srgba(0.9f, 0.85f, 0.7f, 1));
}

}  // namespace skarvendel_host::app::v2a_ui
