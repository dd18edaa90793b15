#pragma once
// The host's menu over the stage: the core's current front-end screen drawn on the 1600 x 900 canvas as a
// queen portrait, a dark panel with gold rules, the logo, the title, up to eight rows, the hero panel, a
// footer and, on the main menu, the button that replays the introduction. A list screen that shows no
// hero (the settings, the text screens, the dialogs) takes the core's title and its subtitle in place of
// the hero panel; a text page shows its lines in one size, a text entry its field. The tree is rebuilt whole when
// its key (`menu_signature`) changes and not otherwise; it holds no behaviour (`handle_frontend_input`
// hit-tests the same rectangles).
//   layout_frontend_menu  the elements in drawing order, for a state and the art's readiness
//   build_frontend_menu   the system: readiness, key, despawn and rebuild (sixth of the front-end chain)
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/interface/frontend/assets.hpp"
#include "app/interface/frontend/canvas.hpp"
#include "app/frame/frontend_state/frontend_state.hpp"
#include "ecs/world.hpp"

namespace skarvendel_host::app::frontend {

// What of the art can be drawn this frame.
struct MenuArt {
  bool static_ready = false;    // `logo` loaded, `queen_portrait` absent or loaded
  bool portrait_sheet = false;  // `queen_standing_idle` with every page loaded
  bool logo_sheet = false;      // `logo_idle` with every page loaded
  bool queen_portrait = false;  // the still portrait is loaded
  bool pause_button = false;    // the row image is loaded
  bool arrow_right = false;     // the focus marker image is loaded
  friend bool operator==(const MenuArt&, const MenuArt&) = default;
};

enum class MenuFace : std::uint8_t { Display, Body };
enum class MenuMarker : std::uint8_t { None, QueenPortrait, LogoFire };

struct MenuElement {
  enum class Kind : std::uint8_t { Rect, Text, Image } kind = Kind::Rect;
  CanvasRect rect;
  engine::Color color = engine::Color::white();  // fill, text colour or image tint
  std::string text;
  MenuFace face = MenuFace::Body;
  float size = 0;
  bool centred = true;
  engine::Handle<engine::Image> image{};
  std::optional<engine::Rect> image_rect;
  MenuMarker marker = MenuMarker::None;
};

// Collects elements in drawing order.
class MenuBuilder {
 public:
  void rect(CanvasRect r, engine::Color c);
  void text(CanvasRect r, std::string t, MenuFace face, float size, engine::Color c, bool centred = true);
  void image(CanvasRect r, engine::Handle<engine::Image> h, std::optional<engine::Rect> part, engine::Color tint,
             MenuMarker marker = MenuMarker::None);
  std::vector<MenuElement> out;
};

// The stage's title and subtitle line.
std::string_view stage_title(std::uint32_t stage);
std::string_view stage_subtitle(std::uint32_t stage);
// The class name and tagline (classes above 5 count as 5).
std::string_view class_name(std::uint32_t hero_class);
std::string_view class_tagline(std::uint32_t hero_class);
// The text with its ASCII letters in capitals (the other bytes as they are).
std::string upper_ascii(std::string_view text);
// A row label's font size: 24 up to 28 bytes, 19 up to 42, else 16.5.
float row_label_size(std::string_view label);

MenuArt menu_art(const FrontendAssets* assets, const engine::AssetServer* server);

// The elements of the menu in drawing order (assets may be null: every fallback).
std::vector<MenuElement> layout_frontend_menu(const FrontendState& s, const FrontendAssets* assets, const MenuArt& art);

// The key of everything the tree shows.
std::string menu_signature(const FrontendState& s, bool interactive, const MenuArt& art);

void build_frontend_menu(ecs::World& world);

// Spawns the elements as children of `root`, in order, on the canvas: texts in the display (exocet) or
// body (formal) font of `assets` (the engine's default font without assets).
void spawn_menu_elements(ecs::World& world, ecs::Entity root, const CanvasTransform& canvas,
                         std::span<const MenuElement> elements, const FrontendAssets* assets);

}  // namespace skarvendel_host::app::frontend
