#pragma once
// The host-drawn inventory and store panels. Every frame after the core's tick `build_v2a_inventory`
// reads the core's `InteractionSnapshot`, fetches and caches the item pictures it names, decides which
// panels the host can draw (their readiness) and rebuilds the panels' node tree when what it shows
// changes (the fingerprint: the mask, the sizes, the shown values and, with a panel shown, the pointer).
// `sync_native_panels` tells the core before its next tick which panels the host draws, so a panel is
// the host's one frame after it became ready; until then, and whenever the host cannot draw it, the core
// draws its own. While the timeline holds the core paused, no snapshot is read and both panels are the
// core's.
//   Panel placement: at most 43 % of the window's width and 73 % of its height, aspect kept; the
//   inventory at the top-right corner, the store at the top-left.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/interface/v2a_ui/inventory_geometry.hpp"
#include "app/interface/v2a_ui/ui_layout.hpp"
#include "engine/engine.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::v2a_ui {

inline constexpr std::uint32_t kPanelInventory = 1, kPanelStore = 2;
inline constexpr std::uint32_t kMaxStoreLines = 104;

struct StoreLineHitbox {
  Corners rect{};  // interface pixels
  std::uint32_t line = 0;
  friend bool operator==(const StoreLineHitbox&, const StoreLineHitbox&) = default;
};

struct NativePanels {
  std::uint32_t requested = 0;                                     // ready this frame: bit 0 inventory, bit 1 store
  std::uint32_t applied = 0;                                       // last told to the core
  std::shared_ptr<const InteractionSnapshot> snapshot;             // the latest read; none before the first
  std::map<std::int32_t, engine::Handle<engine::Image>> pictures;  // by picture key
  std::uint32_t picture_generation = 0;
  std::optional<ecs::Entity> root;
  std::uint64_t fingerprint = 0;
  engine::Vec2 viewport{};                            // logical window size of the last build
  std::optional<Corners> inventory_rect, store_rect;  // set while that panel is drawn
  std::vector<StoreLineHitbox> store_lines;
};

// Where a panel lies: canvas pixels per panel pixel and the origin.
struct PanelPlacement {
  float sx = 0, sy = 0, ox = 0, oy = 0, pw = 0, ph = 0;
  Corners rect() const { return {ox, oy, ox + pw * sx, oy + ph * sy}; }
  // A panel rectangle (x, y, w, h) in canvas corners.
  Corners map(const std::array<float, 4>& r) const;
  // A canvas point in panel pixels.
  std::array<float, 2> to_panel(float px, float py) const { return {(px - ox) / sx, (py - oy) / sy}; }
};
enum class PanelCorner : std::uint8_t { TopLeft, TopRight };
PanelPlacement place_panel(const PanelDescription& panel, engine::Vec2 viewport, engine::Vec2 canvas,
                           PanelCorner corner);

// Every store record in use with a picture has it cached.
bool store_items_known(std::span<const SnapshotStoreEntry> lines,
                       const std::map<std::int32_t, engine::Handle<engine::Image>>& pictures);

// What the readiness of the two panels looks at, besides the snapshot.
struct PanelArt {
  bool close_loaded = false, inventory_background_loaded = false, shop_background_loaded = false;
  const PanelDescription* inventory = nullptr;
  const PanelDescription* shop = nullptr;
};
// The panels the host can draw with this snapshot and these pictures (bits as `requested`).
std::uint32_t ready_panels(const InteractionSnapshot& snapshot, const PanelArt& art,
                           const std::map<std::int32_t, engine::Handle<engine::Image>>& pictures);

// The mask handed to the core: the ready panels while the native HUD is in force and the core runs on.
std::uint32_t apply_native_panel_mask(std::uint32_t ready, bool timeline_present, bool active, bool frozen);

// The fingerprint of what the tree shows.
std::uint64_t panels_fingerprint(std::uint32_t mask, engine::Vec2 window, engine::Vec2 canvas,
                                 const InteractionSnapshot* snapshot, float px, float py);

// The tooltip box: lines counted without a trailing empty one; above and left of the pointer.
Corners tooltip_rect(std::string_view text, float px, float py, float cw);

// Update, after the core's tick: snapshot, pictures, readiness and the tree.
void build_v2a_inventory(ecs::World& world);
// Update, before the core's tick: tells the core which panels the host draws.
void sync_native_panels(ecs::World& world);
// Last, before the core shuts down: on the app's exit the core draws its own panels again.
void release_native_panels(ecs::Commands commands, ecs::MessageReader<engine::AppExit> exits);

}  // namespace skarvendel_host::app::v2a_ui
