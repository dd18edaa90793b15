#pragma once
// The native HUD at the bottom of the screen, drawn from the converted interface art over the 3D view:
// life and mana globes with animated liquid, the central panel with the experience and stamina bars,
// the run/walk button, two belt rows, the menu and skill buttons, the texts and an information box.
// The panel art is 2822 x 415 art pixels; `hud_geometry` fits it to the window and maps art rectangles
// to interface (canvas) pixels, the grid of the core's interface layer, over which the tree is stretched.
// `build_v2a_hud` (every frame, after the core's tick) builds the tree once per window size, publishes
// the buttons and the pointer-blocking rectangles in `NativeUi`, and shows the hero status of the viewed
// tick (`HeroStatusHistory`).
//   1920 x 1080 window, 1280 x 720 canvas: panel 900 x 132.35 at (190, 587.65)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/interface/v2a_ui/ui_layout.hpp"
#include "engine/engine.hpp"
#include "engine/render/color.hpp"
#include "engine/text/text.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::v2a_ui {

inline constexpr float kHudArtWidth = 2822, kHudArtHeight = 415;
// The canvas height the nominal text sizes are pixels of (the default 1280 x 720 canvas). A text keeps
// its size against the panel on every canvas: the panel follows the window, not the canvas, so a size in
// pixels of a smaller canvas would outgrow its box (at 640 x 480, 14 px against an 81-pixel-wide box).
inline constexpr float kHudTextCanvasHeight = 720;

struct HudGeometry {
  float cw = 0, ch = 0;   // canvas
  float ww = 0, wh = 0;   // window (the canvas when the window has no size)
  float panel_width = 0;  // window pixels
  float kx = 0, ky = 0;   // canvas pixels per art pixel
  float ox = 0, oy = 0;   // panel origin, canvas pixels
  float text_factor = 1;  // r: texts shrink with the panel on narrow windows
  // The canvas corners of an art rectangle relative to the panel's top-left corner.
  Corners art(float x, float y, float w, float h) const;
  // A nominal text size (pixels of a 720-high canvas, times r) as a size relative to the viewport height.
  engine::FontSize font(float nominal) const;
};
HudGeometry hud_geometry(engine::Vec2 window, engine::Vec2 canvas);

// The canvas of the core's interface layer ("--ui-size"; 0 is the core's own 640 x 480).
engine::Vec2 interface_canvas(const HostOptions& options);
// The primary window's logical size, else the configured window size.
engine::Vec2 hud_window_size(ecs::World& world);

// A node placed absolutely at canvas corners, in percent of the canvas.
engine::Node canvas_node(const Corners& rect, float cw, float ch);
// One image node of a sprite's first frame at canvas corners, child of `parent`, ignored by picking.
ecs::Entity spawn_ui_sprite(ecs::World& world, ecs::Entity parent, float cw, float ch, const Corners& rect,
                            const NativeSprite& sprite);

enum class GlobeKind : std::uint8_t { Health, Mana };
// The globe's clip container: its height follows the globe's fill.
struct LiquidClip {
  GlobeKind kind = GlobeKind::Health;
};
// Image nodes that change every frame.
struct HudVisual {
  enum class Kind : std::uint8_t { Liquid, BeltSlot, Skill, ExperienceBar, StaminaBar, Sprint };
  Kind kind = Kind::Liquid;
  GlobeKind globe = GlobeKind::Health;  // Liquid
  std::uint8_t index = 0;               // BeltSlot 0..7, Skill side 0 left / 1 right
};
// Text nodes that change every frame.
enum class HudLabel : std::uint8_t { Life, Mana, LevelGold, SkillName, Hover };

// A one-line text's box (art pixels) and nominal size.
struct HudTextBox {
  float x, y, w, h, nominal;
};
inline constexpr HudTextBox kLifeTextBox{245, 30, 380, 40, 14}, kManaTextBox{2219, 30, 380, 40, 14},
    kLevelGoldTextBox{680, 195, 1520, 40, 14},
    // Wider than the skill button under it, so that the longest skill name fits: the room between the left
    // skill button (to art x 1353) and the belt (from 1670).
    kSkillNameTextBox{1459, 355, 200, 45, 11};

// The HUD builder's own state: the tree and the window size it was built for.
struct HudState {
  std::optional<ecs::Entity> root, hover_box;
  engine::Vec2 window_at_build{};
};

// The per-frame values.
float globe_fraction(std::int32_t current, std::int32_t maximum);
std::uint64_t liquid_frame(double fps, double seconds, std::size_t frame_count);
std::optional<std::string_view> belt_icon_sprite(std::int32_t misc_id);
std::string_view skill_sprite(std::int32_t spell);
std::string_view skill_text(std::int32_t spell);
std::string_view button_tooltip(const std::optional<engine::KeyCode>& key);
float experience_fraction(std::uint32_t level_start, std::uint32_t next_level, std::uint32_t experience);
float stamina_fraction(std::uint32_t stamina);
// The information text's colour: gold or default, then blue, then red; white for a tooltip.
engine::Color info_text_colour(std::uint32_t flags, bool tooltip);
std::string life_text(const HeroStatus& s);
std::string mana_text(const HeroStatus& s);
std::string level_gold_text(const HeroStatus& s);
// The first button whose rectangle holds the point (edges included).
const HudButton* button_at(const NativeUi& ui, float x, float y);

// Update, after the core's tick.
void build_v2a_hud(ecs::World& world);

}  // namespace skarvendel_host::app::v2a_ui
