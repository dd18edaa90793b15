/*
 * Lays the pause menu out as a flat list of elements in canvas units and turns that list into
 * interface nodes. build_pause_menu refreshes the art readiness, compares the signature with the
 * last one and, on a difference, drops the old tree and has spawn_tree make a new one from
 * layout_pause_menu. Layout collects the elements, and their order in the list is the order of
 * spawning. PauseMenuState holds what must last between runs: the root, the signature and the
 * pointer's earlier visibility. sync_pause_menu_pointer works apart from the tree and looks only
 * at the open flag and that stored visibility.
 */
#include "app/interface/pause_menu/screens.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/interface/pause_menu/operations.hpp"
#include "app/interface/pause_menu/snapshot.hpp"
#include "ecs/hierarchy.hpp"
#include "engine/render/world_query.hpp"
#include "engine/text/text.hpp"
#include "engine/window/window.hpp"

namespace skarvendel_host::app::pause_menu {

namespace {

using engine::Color;
using Kind = PauseMenuPage::Kind;

const Color kGold = Color::srgba(0.79f, 0.68f, 0.46f, 1);
const Color kLight = Color::srgba(0.92f, 0.88f, 0.78f, 1);
const Color kDim = Color::srgba(0.49f, 0.47f, 0.42f, 1);
// Marks the pad buttons that are held down on the controller page.
const Color kHeld = Color::srgba(0.98f, 0.56f, 0.16f, 1);
// Covers the whole window behind the panel; at 0.76 alpha about a quarter of the scene's light
// still comes through.
const Color kVeil = Color::srgba(0, 0, 0, 0.76f);
const Color kPanelFill = Color::srgba(0.035f, 0.033f, 0.029f, 1);
const Color kPanelEdge = Color::srgba(0.35f, 0.30f, 0.21f, 1);
const Color kFocusBand = Color::srgba(0.2f, 0.17f, 0.1f, 0.6f);
// The two plates stand in for the button image while the artwork is not ready.
const Color kPlate = Color::srgba(0.1f, 0.09f, 0.07f, 0.9f);
const Color kPlateFocused = Color::srgba(0.23f, 0.18f, 0.10f, 0.9f);
const Color kPadBody = Color::srgba(0.12f, 0.11f, 0.09f, 1);

// Collects elements in call order, so what is added later lies over what came before. It keeps a
// reference to `images`, which must outlive it.
class Layout {
 public:
  Layout(const PauseMenuState& s, const std::vector<std::string>& images) : art_(s.native_art_ready), images_(images) {}

  void box(CanvasRect r, Color c) {
    MenuElement e;
    e.kind = MenuElement::Kind::Box;
    e.rect = r;
    e.color = c;
    out.push_back(std::move(e));
  }
  // The border is counted in window units, not canvas units, so it stays 2 wide at whatever scale
  // the panel has.
  void pad_shape(CanvasRect r) {
    MenuElement e;
    e.kind = MenuElement::Kind::Box;
    e.rect = r;
    e.color = kPadBody;
    e.border = 2;
    e.border_color = kGold;
    e.rounded = true;
    out.push_back(std::move(e));
  }
  // Adds nothing when the artwork is not ready or lacks the name, so callers may ask for an image
  // without testing first. Where something must show in its place, they test art() and draw that
  // themselves.
  void image(std::string_view name, std::uint32_t frame, CanvasRect r) {
    if (!art_ || images_.empty() || std::find(images_.begin(), images_.end(), name) == images_.end()) return;
    MenuElement e;
    e.kind = MenuElement::Kind::Image;
    e.rect = r;
    e.image = std::string(name);
    e.frame = frame;
    out.push_back(std::move(e));
  }
  void text(CanvasRect r, std::string t, float size, Face face, Color c, bool centred = true) {
    MenuElement e;
    e.kind = MenuElement::Kind::Text;
    e.rect = r;
    e.text = std::move(t);
    e.size = size;
    e.face = face;
    e.color = c;
    e.centred = centred;
    out.push_back(std::move(e));
  }
  bool art() const { return art_; }

  std::vector<MenuElement> out;

 private:
  bool art_;
  const std::vector<std::string>& images_;
};

void page_elements(Layout& l, const PauseMenuState& s) {
  const Kind kind = s.page.kind;
  if (s.page.is_options_tab()) {
    static constexpr std::string_view kTabs[] = {"Graphics", "Camera", "Audio", "Gameplay", "Controller"};
    for (int i = 0; i < 5; ++i) {
      // Tabs count from 1 in the page and from 0 here. The five cells of 180 run from 150 to 1050,
      // which centres the strip on the 1200-wide canvas.
      const bool current = s.page.tab() == i + 1;
      const float x0 = 150 + 180 * static_cast<float>(i);
      const CanvasRect r{x0, 205, x0 + 180, 265};
      l.image("options_tabs", current ? 0 : 1, r);
      l.text(r, std::string(kTabs[i]), 25, Face::Title, current ? kLight : kGold);
    }
  }
  switch (kind) {
    case Kind::Home:
      l.text({130, 207, 1070, 259},
             (s.native_flags & HostGameFlagMultiplayer) ? "Multiplayer session" : "Take a moment, traveler.", 27,
             Face::Body, kDim);
      break;
    case Kind::Confirm: {
      // Any request other than the two tested falls to the question about leaving.
      const char* question = s.page.request == MenuRequestKind::Load             ? "Load the last saved game?"
                             : s.page.request == MenuRequestKind::ExitToMainMenu ? "Return to the main menu?"
                                                                                 : "Leave Skarvendel?";
      l.text({160, 310, 1040, 390}, question, 31, Face::Title, kLight);
      l.text({160, 395, 1040, 455}, "Unsaved progress will be lost.", 26, Face::Body, kDim);
      break;
    }
    case Kind::Controller: {
      // The two lower shapes come first so that the wide one, added third, covers their upper
      // parts and the three read as one pad.
      l.pad_shape({300, 695, 455, 825});
      l.pad_shape({745, 695, 900, 825});
      l.pad_shape({325, 687, 875, 797});
      // The modulo folds an out-of-range style back into the three known ones before the
      // comparison.
      const bool ps = s.pad_style % 3 == static_cast<std::uint8_t>(PadStyle::PlayStation);
      // Left edge of the middle of the direction marks. It trades sides with mark 8 below: the
      // PlayStation drawing has the directions at 355 and mark 8 at 475, the others have 465 and
      // 350.
      const float d = ps ? 355 : 465;
      struct Mark {
        std::uint32_t code;
        float x, y;
      };
      // Each mark is a bit number in pad_held and the top left corner of a 75 x 30 cell.
      const Mark marks[] = {{2, 320, 670},
                            {3, 785, 670},
                            {10, 320, 700},
                            {11, 785, 700},
                            {14, d, 755},
                            {15, d, 795},
                            {16, d - 40, 775},
                            {17, d + 40, 775},
                            {7, 775, 755},
                            {4, 775, 795},
                            {6, 735, 775},
                            {5, 815, 775},
                            {8, ps ? 475.0f : 350.0f, ps ? 785.0f : 735.0f},
                            {9, 650, 785},
                            {13, 510, 725},
                            {12, 615, 725}};
      // Arrows: tip, middle, base and shaft bars as offsets from the mark's centre.
      static constexpr float kArrows[4][4][4] = {
          {{-1.5f, -8, 1.5f, -6}, {-3.5f, -6, 3.5f, -4}, {-5.5f, -4, 5.5f, -2}, {-1.5f, -3, 1.5f, 7}},
          {{-1.5f, 6, 1.5f, 8}, {-3.5f, 4, 3.5f, 6}, {-5.5f, 2, 5.5f, 4}, {-1.5f, -7, 1.5f, 3}},
          {{-8, -1.5f, -6, 1.5f}, {-6, -3.5f, -4, 3.5f}, {-4, -5.5f, -2, 5.5f}, {-3, -1.5f, 7, 1.5f}},
          {{6, -1.5f, 8, 1.5f}, {4, -3.5f, 6, 3.5f}, {2, -5.5f, 4, 5.5f}, {-7, -1.5f, 3, 1.5f}},
      };
      for (const Mark& m : marks) {
        // The shift binds tighter than the mask, so this tests bit m.code; for code 6 it is the
        // bit worth 64.
        const Color c = (s.pad_held >> m.code & 1) ? kHeld : kLight;
        // Codes 14 to 17 are drawn as arrows up, down, left and right, in the row order of
        // kArrows; a higher code in `marks` would index past that table.
        if (m.code >= 14) {
          // Centre of the 75 x 30 cell. Code 14 with d = 465 gives (502.5, 770), so its tip bar
          // spans 501..504 by 762..764.
          const float cx = m.x + 37.5f, cy = m.y + 15;
          for (const auto& bar : kArrows[m.code - 14]) l.box({cx + bar[0], cy + bar[1], cx + bar[2], cy + bar[3]}, c);
        } else {
          l.text({m.x, m.y, m.x + 75, m.y + 30}, std::string(pad_button_label(s.pad_style, m.code)), 19, Face::Body, c);
        }
      }
      l.text({480, 700, 720, 755}, std::string(pad_style_name(s.pad_style)), 23, Face::Title, kGold);
      l.text({260, 833, 940, 857}, "Select to bind. Hold right face to cancel or left face to clear.", 17, Face::Body,
             kDim);
      break;
    }
    case Kind::Graphics:
      l.text({120, 839, 1080, 867}, "UI scale, outlines and FPS are saved; other graphics changes are session-only.",
             19, Face::Body, kDim);
      break;
    case Kind::Audio:
      l.text({120, 515, 1080, 605}, "Music and sound changes apply immediately.", 23, Face::Body, kDim);
      break;
    case Kind::Gameplay:
      // One row step (61) below their first places, which the fourth row (Classic motion) covers.
      l.text({120, 671, 1080, 761}, "Running uses stamina. Gameplay preferences are saved.", 23, Face::Body, kDim);
      l.text({120, 530, 1080, 590}, "Returns to the entrance of your last dungeon section.", 23, Face::Body, kDim);
      l.text({120, 593, 1080, 633}, "Cathedral / Catacombs / Caves / Hell", 22, Face::Body, kDim);
      break;
    // This page has rows only and no fixed elements.
    case Kind::Camera: break;
  }
}

// Draws the rows in list order. A button fills its own rectangle; the other kinds take just the
// top edge from it and use fixed columns, with the label from 120 and the control from 620 on,
// each 58 high.
void row_elements(Layout& l, const PauseMenuState& s) {
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    const PauseMenuRow& row = s.rows[i];
    const bool focused = i == s.focus;
    // Disabled wins over focused, so a focused row that cannot be used still looks dim.
    const Color c = !row.enabled ? kDim : focused ? kLight : kGold;
    const CanvasRect& r = row.rect;
    const float y0 = r[1];
    if (row.kind == RowKind::Button) {
      // Frames of the button image: 0 at rest, 2 disabled, 3 focused. The arrows and the unchecked
      // box follow the same numbering.
      if (l.art())
        l.image("options_pause_button", !row.enabled ? 2 : focused ? 3 : 0, r);
      else
        l.box(r, focused ? kPlateFocused : kPlate);
      l.text(r, row.label, 27, Face::Title, c);
      // The label is already centred on the plate, so the left-hand label and the focus band below
      // are skipped.
      continue;
    }
    if (focused && row.enabled) l.box(r, kFocusBand);
    l.text({120, y0, 610, y0 + 58}, row.label, 28, Face::Body, c, false);
    // The controls show focus only on a row that can be used, in step with the band above.
    const bool f = focused && row.enabled;
    switch (row.kind) {
      case RowKind::Choice: {
        const std::uint32_t frame = !row.enabled ? 2 : f ? 3 : 0;
        if (l.art()) {
          l.image("options_arrow_left", frame, {620, y0 + 13, 655, y0 + 43});
          l.image("options_arrow_right", frame, {1060, y0 + 13, 1095, y0 + 43});
        } else {
          l.text({620, y0, 655, y0 + 58}, "<", 25, Face::Body, c);
          l.text({1060, y0, 1095, y0 + 58}, ">", 25, Face::Body, c);
        }
        l.text({665, y0, 1045, y0 + 58}, row.value_text, 25, Face::Body, c);
        break;
      }
      case RowKind::Toggle: {
        if (l.art()) {
          // Checked boxes have frames of their own, 4 and 6 with focus; a checked row that is
          // disabled keeps 4.
          const std::uint32_t frame = row.checked ? (f ? 6 : 4) : (!row.enabled ? 2 : f ? 3 : 0);
          l.image("options_checkbox", frame, {750, y0 + 5, 798, y0 + 51});
        } else {
          l.text({750, y0, 798, y0 + 58}, row.checked ? "[x]" : "[ ]", 28, Face::Body, c);
        }
        l.text({810, y0, 1085, y0 + 58}, row.value_text, 25, Face::Body, c, false);
        break;
      }
      case RowKind::Slider: {
        // Keeps the thumb on its track when the row's value lies outside its range.
        const float fraction = std::clamp(row.fraction, 0.0f, 1.0f);
        if (!l.art()) {
          l.box({650, y0 + 25, 970, y0 + 31}, kDim);
          // The knob is 8 wide and travels 312 of the track's 320, so at 1 it covers 962..970 and
          // ends flush with the track; at 0.25 it starts at 728.
          const float t = 650 + 312 * fraction;
          l.box({t, y0 + 18, t + 8, y0 + 38}, kGold);
        }
        // Both images vanish by themselves without the artwork, so they need no else branch to the
        // plain boxes above.
        l.image("options_slider_track", 0, {640, y0 + 14, 980, y0 + 48});
        const float u = 640 + 320 * fraction;
        l.image("options_slider_thumb", 0, {u, y0 + 17, u + 34, y0 + 42});
        l.text({982, y0, 1102, y0 + 58}, row.value_text, 23, Face::Body, c);
        break;
      }
      // Already handled before the switch; listed so that each row kind has its case.
      case RowKind::Button: break;
    }
  }
}

}  // namespace

// Background, title and divider come first, then the page's fixed parts, then the rows over them,
// and the bottom line last.
std::vector<MenuElement> layout_pause_menu(const PauseMenuState& s, const std::vector<std::string>& images) {
  Layout l(s, images);
  l.image("options_background", 0, {0, 0, 1200, 1006});
  const char* title = s.page.kind == Kind::Home ? "PAUSED" : s.page.kind == Kind::Confirm ? "CONFIRM" : "OPTIONS";
  l.text({100, 94, 1100, 170}, title, 44, Face::Title, kGold);
  l.image("options_divider", 0, {90, 183, 1110, 191});
  page_elements(l, s);
  row_elements(l, s);
  // A status message takes the place of the key hints, since both use the same rectangle.
  if (!s.status.text.empty())
    l.text({90, 925, 1110, 961}, s.status.text, 19, Face::Body, kLight);
  else
    l.text({90, 925, 1110, 961}, "Up/Down Navigate | Left/Right Adjust | Enter/A Select | Esc/B Back", 19, Face::Body,
           kDim);
  // A member of a local object is not moved on return by itself; without std::move the whole list
  // would be copied.
  return std::move(l.out);
}

// Whatever the drawing depends on has to show up in this string, directly or through the snapshot,
// or a change to it will not rebuild the tree. The hover index counts only while something is
// hovered.
std::string menu_signature(const PauseMenuState& s) {
  return fmt::format("{}{}{}{}{}{}{}", s.active ? "true" : "false", page_text(s.page), s.focus,
                     s.hovered ? fmt::format("Some({})", s.hover_index) : std::string("None"),
                     s.native_art_ready ? "true" : "false", s.status.text, pause_menu_snapshot(s).dump());
}

// Takes 1.25 times the size as the line height and moves only the top edge. A 58-high row with
// size 28 gives a 35-high line and a top 11.5 lower; a line taller than its box starts at the
// box's top.
CanvasRect text_box(const CanvasRect& r, float size) {
  return {r[0], r[1] + std::max(0.0f, (r[3] - r[1] - 1.25f * size) / 2), r[2], r[3]};
}

namespace {

// True once each required image is present and loaded with its dependencies. A missing resource
// counts as not ready, so the plain drawing is used meanwhile.
bool art_ready(ecs::World& w, const PauseMenuArt* art) {
  const auto* server = w.get_resource<engine::AssetServer>();
  if (!art || !server) return false;
  for (std::string_view name : kRequiredImages) {
    const auto it = art->images.find(std::string(name));
    if (it == art->images.end() || !server->is_loaded_with_dependencies(it->second.image.id())) return false;
  }
  return true;
}

// A node over a canvas rectangle, positioned in percent of the window.
engine::Node place(const CanvasRect& r, const PauseMenuState& s) {
  // The result is used as left, top, width and height, unlike the canvas rectangle, which holds
  // two corners. A left of 400 in a window 1600 wide becomes 25 percent.
  const auto win = canvas_rect_to_window(r, s.panel_origin, s.panel_scale);
  const float w = s.canvas_size[0], h = s.canvas_size[1];
  return engine::Node{.position_type = engine::PositionType::Absolute,
                      .left = engine::Val::percent(win[0] / w * 100),
                      .top = engine::Val::percent(win[1] / h * 100),
                      .width = engine::Val::percent(win[2] / w * 100),
                      .height = engine::Val::percent(win[3] / h * 100)};
}

// Spawns the veil as root, the panel next and then one node per element, all as direct children of
// the root. Every node must hang from it, because the root is the only handle kept for removing
// the tree.
void spawn_tree(ecs::World& w, PauseMenuState& s, const PauseMenuArt* art) {
  const ecs::Entity root = w.spawn(engine::Node{.position_type = engine::PositionType::Absolute,
                                                .left = engine::Val::px(0),
                                                .top = engine::Val::px(0),
                                                .width = engine::Val::percent(100),
                                                .height = engine::Val::percent(100)},
                                   engine::BackgroundColor{kVeil}, engine::GlobalZIndex{500},
                                   engine::Pickable{engine::Pickable::IGNORE}, ecs::Name{"V2A native pause menu"});
  s.root = root;
  engine::Node panel = place({0, 0, 1200, 1006}, s);
  panel.border = engine::UiRect::all(engine::Val::px(1));
  w.spawn(std::move(panel), engine::BackgroundColor{kPanelFill}, engine::BorderColor{kPanelEdge},
          engine::Pickable{engine::Pickable::IGNORE}, ecs::ChildOf{root});
  // With no art the list stays empty, so the layout yields no image elements and the image case
  // below does not touch the null pointer.
  std::vector<std::string> names;
  if (art)
    for (const auto& [name, image] : art->images) names.push_back(name);
  for (const MenuElement& e : layout_pause_menu(s, names)) {
    switch (e.kind) {
      case MenuElement::Kind::Box: {
        engine::Node n = place(e.rect, s);
        n.border = engine::UiRect::all(engine::Val::px(e.border));
        const ecs::Entity b =
            w.spawn(std::move(n), engine::BackgroundColor{e.color}, engine::BorderColor{e.border_color},
                    engine::Pickable{engine::Pickable::IGNORE}, ecs::ChildOf{root});
        // The largest radius rounds the ends of the shape fully, whatever its size on screen.
        if (e.rounded) w.insert(b, engine::BorderRadius::max());
        break;
      }
      case MenuElement::Kind::Image: {
        // The lookup finds its entry because the layout was given the names of this same map.
        const ArtImage& image = art->images.at(e.image);
        // A frame number beyond the sheet falls back to its last frame: 6 in a sheet of four gives
        // 3. The image needs at least one frame.
        const engine::Rect frame = image.frames[std::min<std::size_t>(e.frame, image.frames.size() - 1)];
        w.spawn(place(e.rect, s), engine::ImageNode{image.image, Color::white(), frame},
                engine::Pickable{engine::Pickable::IGNORE}, ecs::ChildOf{root});
        break;
      }
      case MenuElement::Kind::Text: {
        // Guards the division below against a window height of zero.
        const float window_h = std::max(s.canvas_size[1], 1.0f);
        engine::TextFont font;
        if (art) font.font = e.face == Face::Title ? art->title_font : art->body_font;
        // Turns canvas units into a share of the window's height: size 44 at a panel scale of 0.5
        // is 22 window units, or 2 percent of a height of 1100.
        font.font_size = engine::FontSize::vh(e.size * s.panel_scale / window_h * 100);
        w.spawn(place(text_box(e.rect, e.size), s), engine::Text(e.text), std::move(font), engine::TextColor{e.color},
                engine::TextLayout{e.centred ? engine::JustifyText::Center : engine::JustifyText::Left},
                engine::Pickable{engine::Pickable::IGNORE}, ecs::ChildOf{root});
        break;
      }
    }
  }
}

}  // namespace

void build_pause_menu(ecs::World& w) {
  auto* state = w.get_resource_mut<PauseMenuState>();
  if (!state) return;
  PauseMenuState& s = *state;
  const auto* art = w.get_resource<PauseMenuArt>();
  // Must come before the signature, which includes it: when the images finish loading, the
  // signature changes and the plain drawing is replaced.
  s.native_art_ready = art_ready(w, art);
  std::string signature = menu_signature(s);
  if (signature == s.last_signature) return;
  s.last_signature = std::move(signature);
  // Runs for closing as well, since the open flag is part of the signature; the old tree goes
  // before any new one is made.
  if (s.root) {
    w.despawn(*s.root);
    s.root.reset();
  }
  // The signature is already stored, so a closed menu returns early above until something in it
  // changes.
  if (!s.active) return;
  spawn_tree(w, s, art);
  ++s.builds;
}

void sync_pause_menu_pointer(ecs::World& w) {
  auto* state = w.get_resource_mut<PauseMenuState>();
  if (!state) return;
  std::vector<ecs::Entity> windows;
  // The entities are collected first and looked at afterwards. With none or several matching
  // windows the function leaves everything as it is, a remembered visibility included.
  engine::render::detail::for_each<ecs::Entity, ecs::With<engine::CursorOptions>>(
      w, [&](ecs::Entity e) { windows.push_back(e); });
  if (windows.size() != 1) return;
  const auto* cursor = w.get<engine::CursorOptions>(windows[0]);
  if (!cursor) return;
  // Shown while the menu is open; on closing, the pointer goes back to how the other modules had it.
  std::optional<bool> want;
  if (state->active) {
    // Remembered only on the first pass after opening; later passes would record the value this
    // function set itself.
    if (!state->pointer_before) state->pointer_before = cursor->visible;
    want = true;
  } else if (state->pointer_before) {
    want = *state->pointer_before;
    // Cleared so that the value is given back once; from then on a closed menu leaves the pointer
    // alone.
    state->pointer_before.reset();
  }
  // Asks for mutable access only when the value differs. While the menu is open this also shows
  // the pointer again if something else has hidden it.
  if (want && cursor->visible != *want) w.get_mut<engine::CursorOptions>(windows[0])->visible = *want;
}

}  // namespace skarvendel_host::app::pause_menu
