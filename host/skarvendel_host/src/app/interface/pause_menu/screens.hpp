#pragma once
// The pause menu's drawing: every page's fixed elements, rows and the controller drawing laid out on the
// 1200 x 1006 canvas as a list of elements (boxes, images and texts, in drawing order), turned into one
// tree of interface nodes under a root at global stacking order 500. The tree is rebuilt only when the
// signature (the open flag, page, focus, hover, art readiness, status and the snapshot) changes; without
// the artwork the fallback draws plain boxes and "<", ">", "[x]" and "[ ]" in the images' places.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/interface/pause_menu/art.hpp"
#include "app/interface/pause_menu/pause_menu.hpp"
#include "engine/render/color.hpp"

namespace skarvendel_host::app::pause_menu {

enum class Face : std::uint8_t { Title, Body };

struct MenuElement {
  enum class Kind : std::uint8_t { Box, Image, Text };
  Kind kind = Kind::Box;
  CanvasRect rect{};
  engine::Color color = engine::Color::white();  // Box fill, Text colour
  // Box: a border this many window units wide in `border_color`, and round corners.
  float border = 0;
  engine::Color border_color = engine::Color::none();
  bool rounded = false;
  // Image: which image and frame.
  std::string image;
  std::uint32_t frame = 0;
  // Text.
  std::string text;
  float size = 0;  // canvas units
  Face face = Face::Body;
  bool centred = true;
};

// The six images the artwork needs before the menu draws with it.
inline constexpr std::string_view kRequiredImages[] = {"options_background",   "options_pause_button",
                                                       "options_tabs",         "options_checkbox",
                                                       "options_slider_track", "options_slider_thumb"};

// Every element of the menu's current page, in drawing order (the root and panel box come first when the
// tree is built). `images` names the images the artwork holds; image elements are left out without
// the artwork or for a missing name.
std::vector<MenuElement> layout_pause_menu(const PauseMenuState& state, const std::vector<std::string>& images);

// The seven values of the signature, one after the other.
std::string menu_signature(const PauseMenuState& state);

// Where the text of a rectangle goes: the line centred in its height (y0 + max(0, (h - 1.25 s) / 2)).
CanvasRect text_box(const CanvasRect& rect, float size);

// The builder system and the pointer system of the menu's chain; the pointer is shown while the menu
// is open and given back as the other modules had it when it closes.
void build_pause_menu(ecs::World& world);
void sync_pause_menu_pointer(ecs::World& world);

}  // namespace skarvendel_host::app::pause_menu
