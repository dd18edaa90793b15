/*
 * Draws the inventory and store panels from a snapshot of the core's state and agrees with the
 * core on which of them the host draws. `build_v2a_inventory` takes the snapshot, fetches item
 * pictures and records in `NativePanels` which panels could be drawn; `sync_native_panels` passes
 * that mask to the core and records it as applied. A panel is drawn once it is both requested and
 * applied, so a newly opened one needs a build, a sync and another build. A fingerprint of
 * everything shown lets unchanged frames keep their tree.
 */
#include "app/interface/v2a_ui/native_panels.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/world/input/input.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/time_travel/time_travel.hpp"
#include "app/interface/v2a_ui/hud.hpp"
#include "app/interface/v2a_ui/core_bridge_services.hpp"
#include "app/interface/v2a_ui/frontend_helper_services.hpp"
#include "app/interface/v2a_ui/panel_drawing.hpp"
#include "app/frame/core/core_readers.hpp"
#include "app/frame/core/core_start.hpp"
#include "app/frame/sip_hash.hpp"

namespace skarvendel_host::app::v2a_ui {

namespace {

// Appends the raw bytes with no separator, so meant for plain scalars: padding inside a struct
// would reach the hash too.
template <class T>
void put(std::string& out, const T& value) {
  const auto* p = reinterpret_cast<const char*>(&value);
  out.append(p, p + sizeof(T));
}

// An unknown name, no asset server and an image still loading all count as not loaded, which just
// keeps the panel waiting.
bool sprite_loaded(const NativeUi& ui, std::string_view name, const engine::AssetServer* server) {
  const NativeSprite* sprite = ui.sprite(name);
  return sprite != nullptr && server != nullptr && server->is_loaded_with_dependencies(sprite->image.untyped_id());
}

// The result points into `ui.panels`, so it must not be kept past a change to that map.
const PanelDescription* find_panel(const NativeUi& ui, const std::string& name) {
  const auto it = ui.panels.find(name);
  return it == ui.panels.end() ? nullptr : &it->second;
}

// No timeline counts as not frozen; callers test for the timeline's presence separately.
bool core_frozen(const ecs::World& world) {
  const auto* timeline = world.get_resource<time_travel::CoreTimeline>();
  return timeline != nullptr && time_travel::timeline_paused(*timeline);
}

// Nearest sampling keeps the icon's pixels hard-edged when the panel is scaled.
engine::Handle<engine::Image> picture_image(engine::Assets<engine::Image>& images, const core::ItemIcon& icon) {
  engine::Image image;
  image.data = icon.rgba;
  image.size = {icon.width, icon.height, 1};
  image.format = engine::TextureFormat::Rgba8UnormSrgb;
  image.sampler.descriptor = engine::ImageSamplerDescriptor::nearest();
  return images.add(std::move(image));
}

}  // namespace

// Corners are sorted, so a negative extent still gives a left edge before the right one and a top
// before the bottom.
Corners PanelPlacement::map(const std::array<float, 4>& r) const {
  const float x0 = ox + r[0] * sx, y0 = oy + r[1] * sy, x1 = x0 + r[2] * sx, y1 = y0 + r[3] * sy;
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Fits the panel within 43% of the window's width and 73% of its height, keeping its proportions
// in window pixels. An 800 x 800 panel in a 1920 x 1080 window gets min(1.032, 0.9855) = 0.9855;
// on a 1280 x 720 canvas that is 0.657 per panel unit, so a top-right panel starts at x = 1280 -
// 525.6 = 754.4.
PanelPlacement place_panel(const PanelDescription& panel, engine::Vec2 viewport, engine::Vec2 canvas,
                           PanelCorner corner) {
  // At least one pixel, because the canvas scales below divide by both.
  const float w = std::max(viewport.x, 1.0f), h = std::max(viewport.y, 1.0f);
  const auto [pw, ph] = panel.size;
  const float across = 0.43f * w / pw, down = 0.73f * h / ph;
  // `std::min` gives a result that depends on argument order when one side is NaN, so the usable
  // side is picked by hand.
  const float s = std::isnan(across) ? down : std::isnan(down) ? across : std::min(across, down);
  PanelPlacement p;
  p.pw = pw;
  p.ph = ph;
  // `s` is in window pixels; the canvas is stretched over the window, so each axis needs its own
  // conversion.
  p.sx = s * canvas.x / w;
  p.sy = s * canvas.y / h;
  p.ox = corner == PanelCorner::TopRight ? canvas.x - pw * p.sx : 0;
  p.oy = 0;
  return p;
}

bool store_items_known(std::span<const SnapshotStoreEntry> lines,
                       const std::map<std::int32_t, engine::Handle<engine::Image>>& pictures) {
  for (const SnapshotStoreEntry& l : lines) {
    // A negative key means the line has no picture to wait for.
    if (l.iconKey < 0) continue;
    if (pictures.empty() || !pictures.contains(l.iconKey)) return false;
  }
  return true;
}

// Reports the panels that are open in the core and can be drawn in full. Both need the close
// button's image, and a single item picture not yet fetched holds back its whole panel.
std::uint32_t ready_panels(const InteractionSnapshot& s, const PanelArt& art,
                           const std::map<std::int32_t, engine::Handle<engine::Image>>& pictures) {
  if (!art.close_loaded) return 0;
  std::uint32_t ready = 0;
  if ((s.panelFlags & SnapshotPanelInventory) && art.inventory_background_loaded && art.inventory &&
      inventory_geometry_from_panel(*art.inventory) && std::ranges::all_of(s.items, [&](const SnapshotItemEntry& item) {
        return item.iconKey < 0 || pictures.contains(item.iconKey);
      }))
    ready |= kPanelInventory;
  // The line count is clamped so that the span stays inside the fixed array, whatever the snapshot
  // says.
  if ((s.panelFlags & SnapshotPanelStore) && art.shop_background_loaded && art.shop && panel_is_valid(*art.shop) &&
      art.shop->grid_count == std::array<std::uint32_t, 2>{10, 10} &&
      store_items_known(std::span(s.storeLines, std::min(s.storeLineCount, kMaxStoreLines)), pictures))
    ready |= kPanelStore;
  return ready;
}

// Both the build and the sync go through this gate, so a freeze of the timeline withdraws the
// panels on either side.
std::uint32_t apply_native_panel_mask(std::uint32_t ready, bool timeline_present, bool active, bool frozen) {
  return timeline_present && active && !frozen ? ready : 0;
}

// Hashes all that decides the look of the tree; a new input to the drawing must be added here, or
// its changes will not show until something else changes.
std::uint64_t panels_fingerprint(std::uint32_t mask, engine::Vec2 window, engine::Vec2 canvas,
                                 const InteractionSnapshot* s, float px, float py) {
  std::string bytes;
  bytes.reserve(s ? 48 * 1100 + 200 : 32);
  put(bytes, mask);
  put(bytes, window.x);
  put(bytes, window.y);
  put(bytes, static_cast<std::uint32_t>(canvas.x));
  put(bytes, static_cast<std::uint32_t>(canvas.y));
  if (s) {
    put(bytes, s->panelFlags);
    put(bytes, s->gold);
    put(bytes, s->storeId);
    put(bytes, s->storeHasScrollbar);
    put(bytes, std::uint64_t{40});
    for (std::int32_t cell : s->inventoryGrid) put(bytes, cell);
    for (const SnapshotItemEntry& item : s->items) {
      put(bytes, item.iconKey);
      put(bytes, item.slot);
      put(bytes, item.usable);
      put(bytes, item.quality);
      // The whole buffer is hashed with its size in front, so bytes after the end of the text
      // count as well.
      put(bytes, std::uint64_t{sizeof item.tooltip});
      bytes.append(item.tooltip, sizeof item.tooltip);
    }
    // Entries past the count are left out, so stale lines there cause no rebuild.
    for (std::uint32_t i = 0; i < std::min(s->storeLineCount, kMaxStoreLines); ++i) {
      const SnapshotStoreEntry& l = s->storeLines[i];
      for (std::int32_t v : {l.line, l.y, l.lineHeight, l.value, l.iconKey, l.selected}) put(bytes, v);
      put(bytes, l.textFlags);
      put(bytes, l.choosable);
      put(bytes, std::uint64_t{sizeof l.text});
      bytes.append(l.text, sizeof l.text);
    }
  }
  // The pointer matters for hovering only while a panel is drawn. It is cut to whole units, so
  // smaller movements do not rebuild the tree.
  if (mask != 0) {
    put(bytes, static_cast<std::int32_t>(px));
    put(bytes, static_cast<std::int32_t>(py));
  }
  return sip_hash13(bytes);
}

// Places the box up and left of the pointer with a gap of 10, stopping at the canvas's top and
// left edges. "A\nB" has two lines, so the height is 56; at pointer (400, 100) on a wide canvas
// the box runs from (130, 34) to (390, 90).
Corners tooltip_rect(std::string_view text, float px, float py, float cw) {
  std::size_t lines = static_cast<std::size_t>(std::ranges::count(text, '\n'));
  const auto last = text.rfind('\n');
  // The last line counts only if it has text, so a trailing newline adds no height.
  if (!(last == std::string_view::npos ? text : text.substr(last + 1)).empty()) ++lines;
  const float height = static_cast<float>(lines) * 20 + 16, width = std::min(cw, 260.0f);
  const float top = std::max(py - height - 10, 0.0f), left = std::max(px - width - 10, 0.0f);
  return {left, top, left + width, top + height};
}

// Runs in a fixed order: snapshot, pictures, request, mask, then the tree if the fingerprint
// changed.
void build_v2a_inventory(ecs::World& world) {
  if (!world.contains_resource<NativePanels>() || !world.contains_resource<NativeUi>()) return;
  auto& panels = world.resource_mut<NativePanels>();
  const NativeUi& ui = world.resource<NativeUi>();
  const bool core = world.contains_non_send<core::CoreHandle>();
  const bool timeline = world.contains_resource<time_travel::CoreTimeline>();
  const bool frozen = core_frozen(world);
  // Cleared first, so that every path without a fresh snapshot requests nothing.
  panels.requested = 0;

  std::shared_ptr<InteractionSnapshot> fresh;
  if (timeline && !frozen && ui.active && core) {
    fresh = std::make_shared<InteractionSnapshot>();
    // A snapshot with too many store lines is dropped whole, which lets the picture loop below use
    // the count unclamped.
    if (!FillInteractionSnapshot(fresh.get(), sizeof(InteractionSnapshot)) ||
        fresh->version != InteractionSnapshotVersion || fresh->storeLineCount > kMaxStoreLines)
      fresh.reset();
  }
  const auto* scene = world.get_resource<SceneState>();
  const std::uint32_t generation = scene ? scene->level_revision : 0;
  // Pictures are kept for one level revision; after a change they are fetched again below.
  if (generation != panels.picture_generation) {
    panels.pictures.clear();
    panels.picture_generation = generation;
  }
  if (fresh) {
    auto& images = world.resource_mut<engine::Assets<engine::Image>>();
    // Each key is fetched once however many items share it. A failed fetch is not stored, so the
    // next build tries again.
    const auto fetch = [&](std::int32_t key) {
      if (key < 0 || panels.pictures.contains(key)) return;
      if (auto icon = fetch_item_icon(key)) panels.pictures.emplace(key, picture_image(images, *icon));
    };
    for (const SnapshotItemEntry& item : fresh->items) fetch(item.iconKey);
    for (std::uint32_t i = 0; i < fresh->storeLineCount; ++i) fetch(fresh->storeLines[i].iconKey);
    const auto* server = world.get_resource<engine::AssetServer>();
    PanelArt art;
    art.close_loaded = sprite_loaded(ui, "panel_close", server);
    art.inventory_background_loaded = sprite_loaded(ui, "inventory_v1_background", server);
    art.shop_background_loaded = sprite_loaded(ui, "shop_background", server);
    art.inventory = find_panel(ui, "inventory");
    art.shop = find_panel(ui, "shop");
    panels.requested = ready_panels(*fresh, art, panels.pictures);
    // Moved last, since the readiness check still reads it. Without a fresh snapshot the previous
    // one stays, but the mask is then zero.
    panels.snapshot = std::move(fresh);
  }

  const std::uint32_t mask = apply_native_panel_mask(panels.requested & panels.applied, timeline, ui.active, frozen);
  const engine::Vec2 window = hud_window_size(world);
  panels.viewport = window;
  const auto* options = world.get_resource<HostOptions>();
  const engine::Vec2 canvas = options ? interface_canvas(*options) : engine::Vec2{1280, 720};
  const auto* input = world.get_resource<input::PendingInput>();
  const PanelPointer pointer{input ? static_cast<float>(input->record.pointerX) : 0.0f,
                             input ? static_cast<float>(input->record.pointerY) : 0.0f};
  const std::uint64_t fingerprint =
      panels_fingerprint(mask, window, canvas, panels.snapshot.get(), pointer.px, pointer.py);
  // Stored even when nothing is to be drawn, so an empty state is also handled just once.
  if (fingerprint == panels.fingerprint) return;
  panels.fingerprint = fingerprint;
  if (panels.root && world.is_alive(*panels.root)) world.despawn(*panels.root);
  panels.root.reset();
  // The rectangles and store lines describe the tree just removed and must go with it.
  panels.inventory_rect.reset();
  panels.store_rect.reset();
  panels.store_lines.clear();
  if (mask == 0 || !panels.snapshot) return;

  // The root covers the whole canvas, so picking has to ignore it.
  const ecs::Entity root = world.spawn(engine::Node{.position_type = engine::PositionType::Absolute,
                                                    .left = engine::Val::px(0),
                                                    .top = engine::Val::px(0),
                                                    .width = engine::Val::percent(100),
                                                    .height = engine::Val::percent(100)},
                                       engine::GlobalZIndex{91}, engine::Pickable{engine::Pickable::IGNORE},
                                       engine::Name("V2A native inventory and store"));
  panels.root = root;
  // A second owner keeps the snapshot alive while the builders work on `panels`.
  const std::shared_ptr<const InteractionSnapshot> shown = panels.snapshot;
  std::optional<HoveredText> hovered;
  if (mask & kPanelInventory) hovered = build_inventory_panel(world, root, *shown, panels, ui, canvas, pointer);
  // The store is built second, and its hovered text replaces the inventory's.
  if (mask & kPanelStore)
    if (auto store = build_store_panel(world, root, *shown, panels, ui, canvas, pointer)) hovered = std::move(store);
  // A picture key in entry 47 suppresses the tooltip.
  if (hovered && shown->items[47].iconKey < 0) spawn_tooltip(world, root, *hovered, ui, canvas, pointer);
}

// Applies the gate again to the last request, since the timeline may have been frozen after the
// build. The core gets the mask on every call, while `applied` is written just when it changes.
void sync_native_panels(ecs::World& world) {
  if (!world.contains_resource<NativePanels>() || !world.contains_resource<NativeUi>()) return;
  const auto& panels = world.resource<NativePanels>();
  const std::uint32_t bits =
      apply_native_panel_mask(panels.requested, world.contains_resource<time_travel::CoreTimeline>(),
                              world.resource<NativeUi>().active, core_frozen(world));
  if (world.contains_non_send<core::CoreHandle>()) HostSetNativePanels(bits);
  if (panels.applied != bits) world.resource_mut<NativePanels>().applied = bits;
}

// On exit, withdraws all native panels from the core. The call is queued because it needs the
// world, and the core handle is looked up only when the command runs.
void release_native_panels(ecs::Commands commands, ecs::MessageReader<engine::AppExit> exits) {
  if (exits.is_empty()) return;
  exits.read();
  commands.queue([](ecs::World& world) {
    if (world.contains_non_send<core::CoreHandle>()) HostSetNativePanels(0);
  });
}

}  // namespace skarvendel_host::app::v2a_ui
