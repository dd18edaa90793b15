#pragma once
// The converted interface layout as the native HUD and panels use it: `load_ui_layout` reads
// <--v2a-dir>/ui/ui.resolved.json once, checks it and asks the asset server for its images and its
// "formal" font; anything wrong keeps the classic interface, with one warning that says why. `NativeUi`
// holds the result and the HUD's per-frame rectangles; `select_hud_theme` decides every frame whether the
// native HUD is in force and hides the core's classic HUD exactly while it is.
//   NativeUi ui = load_ui_layout(server, options);   // empty sprites: the classic interface stays
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/interface/v2a_ui/ui_manifest.hpp"
#include "engine/asset/server.hpp"
#include "engine/input/input.hpp"
#include "engine/render/ui.hpp"
#include "engine/text/font.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::v2a_ui {

inline constexpr std::string_view kModule = "skarvendel_host::app::v2a_ui";

// Corners (min x, min y, max x, max y) in the coordinates the owner names.
using Corners = std::array<float, 4>;
inline bool corners_contain(const Corners& r, float x, float y) {
  return r[0] <= x && x <= r[2] && r[1] <= y && y <= r[3];
}

struct NativeSprite {
  std::vector<engine::Rect> frames;  // never empty, in image pixels
  engine::Handle<engine::Image> image;
};

// A clickable HUD button: the key it presses for the core (none: the run/walk toggle) and its
// rectangle in interface (canvas) pixels.
struct HudButton {
  std::optional<engine::KeyCode> key;
  Corners rect{};
  friend bool operator==(const HudButton&, const HudButton&) = default;
};

struct NativeUi {
  std::vector<HudButton> buttons;  // the HUD tree's buttons, in its order
  engine::Handle<engine::Font> font;
  std::map<std::string, NativeSprite> sprites;  // empty: nothing imported
  std::map<std::string, PanelDescription> panels;
  Corners hud_rect{};      // the HUD bar, interface pixels
  Corners overlay_rect{};  // the information box
  bool active = false;     // the native HUD is in force
  bool overlay_rect_shown = false;
  const NativeSprite* sprite(std::string_view name) const {
    const auto it = sprites.find(std::string(name));
    return it == sprites.end() ? nullptr : &it->second;
  }
};
// The panel stored under "inventory"; null when the layout has none.
const PanelDescription* find_inventory_panel(const NativeUi& ui);

// The sprites without which nothing native is drawn, in the order they are checked.
inline constexpr std::array<std::string_view, 4> kRequiredHudSprites{"panel_background", "health_fill", "mana_fill",
                                                                     "belt_background"};

// What the layout file asks for, checked: the ui folder, each sprite's full image path and frames, the
// font file and the panels. The error is the text of the unavailable warning.
struct UiLayoutPlan {
  std::filesystem::path ui_folder;
  struct Sprite {
    std::filesystem::path file;
    std::vector<engine::Rect> frames;
  };
  std::map<std::string, Sprite> sprites;
  std::optional<std::filesystem::path> font;
  std::map<std::string, PanelDescription> panels;
  std::optional<bool> inventory_valid;  // none without an "inventory" panel
};
// None (no message) without a folder option or a layout file. Logs the inventory geometry's check once the
// layout's version is known to be good.
std::optional<std::expected<UiLayoutPlan, std::string>> plan_ui_layout(const std::optional<std::string>& v2a_dir);

// Reads the layout for these options, logs its outcome and asks the server for what it names.
NativeUi load_ui_layout(const engine::AssetServer& server, const HostOptions& options);

// Whether the native HUD is in force this frame. `required_loaded` tells whether the four required
// sprites' images have loaded with their dependencies.
struct HudThemeInputs {
  bool in_game = false;
  bool render_3d = true;
  std::optional<std::string> theme;  // "--ui-theme": "auto" (also when unset), "classic" or "v2a"
  bool converted_models = false;     // a model source "v2a" is available
  bool has_sprites = false;
  bool required_loaded = false;
};
bool hud_theme_native(const HudThemeInputs& in);
bool required_sprites_loaded(const NativeUi& ui, const engine::AssetServer& server);

// Update, before the core's tick.
void select_hud_theme(ecs::World& world);

}  // namespace skarvendel_host::app::v2a_ui
