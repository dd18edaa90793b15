/*
 * Turns the mirrored front-end state into a flat list of rectangles, texts and images on the
 * canvas, and that list into UI entities. On each run `build_frontend_menu` asks `menu_art` which
 * images are ready, folds state and readiness into a string key and stops there if the key equals
 * the stored one. Otherwise it drops the old root, lets `layout_frontend_menu` produce the
 * elements and hands them to `spawn_menu_elements`. The layout touches no entities and changes no
 * state, so what it draws follows from its three arguments. List order is drawing order: later
 * elements are meant to lie over earlier ones.
 */
#include "app/interface/frontend/menu.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/interface/frontend/intro/intro_state.hpp"
#include "app/interface/frontend/canvas_services.hpp"
#include "app/interface/frontend/stage.hpp"
#include "ecs/hierarchy.hpp"
#include "engine/asset/server.hpp"

namespace skarvendel_host::app::frontend {

namespace {

using engine::Color;
using Kind = MenuElement::Kind;

Color rgba(float r, float g, float b, float a) { return Color::srgba(r, g, b, a); }
const Color kParchment = rgba(0.9f, 0.85f, 0.72f, 1.0f);
const Color kGrey = rgba(0.49f, 0.48f, 0.45f, 1.0f);
Color gold(float a = 1.0f) { return rgba(0.76f, 0.62f, 0.39f, a); }
const Color kPanel = rgba(0.012f, 0.012f, 0.015f, 0.96f);
const Color kRow = rgba(0.08f, 0.065f, 0.048f, 0.7f);
const Color kFocusedRow = rgba(0.28f, 0.17f, 0.07f, 0.82f);
// Multiplied into the row image for rows without the focus; the focused row uses white, which
// leaves the image's colours as they are.
const Color kDimmedRowImage = rgba(0.72f, 0.68f, 0.62f, 0.8f);
// A button that can't be used keeps its hue and drops from 0.95 to 0.4 in alpha.
Color delete_button(bool can) { return rgba(0.19f, 0.055f, 0.035f, can ? 0.95f : 0.4f); }
const Color kReplayButton = rgba(0.03f, 0.02f, 0.015f, 0.16f);
const Color kRefusal = rgba(0.93f, 0.5f, 0.4f, 1.0f);
// A text page's line: its height and font size on the canvas.
constexpr float kTextLineHeight = 28.0f, kTextLineSize = 18.0f;

}  // namespace

// Fields not set here keep the defaults of `MenuElement`, so a rectangle carries no text, image or
// marker.
void MenuBuilder::rect(CanvasRect r, Color c) {
  MenuElement e;
  e.kind = Kind::Rect;
  e.rect = r;
  e.color = c;
  out.push_back(std::move(e));
}

void MenuBuilder::text(CanvasRect r, std::string t, MenuFace face, float size, Color c, bool centred) {
  MenuElement e;
  e.kind = Kind::Text;
  e.rect = r;
  e.text = std::move(t);
  e.face = face;
  e.size = size;
  e.color = c;
  e.centred = centred;
  out.push_back(std::move(e));
}

// An empty `part` stands for the whole image; the tint travels in the same `color` field that
// holds the fill of a rectangle.
void MenuBuilder::image(CanvasRect r, engine::Handle<engine::Image> h, std::optional<engine::Rect> part, Color tint,
                        MenuMarker marker) {
  MenuElement e;
  e.kind = Kind::Image;
  e.rect = r;
  e.image = std::move(h);
  e.image_rect = part;
  e.color = tint;
  e.marker = marker;
  out.push_back(std::move(e));
}

// Stage 0 and stages above 5 take the default line. The views point at string literals, so a
// caller may keep them without copying.
std::string_view stage_title(std::uint32_t stage) {
  switch (stage) {
    case 1: return "RETURN TO HARROWMERE";
    case 2: return "CHOOSE YOUR CHAMPION";
    case 3: return "A SOUL TO STAND AGAINST THE DARK";
    case 4: return "THE GATHERING";
    case 5: return "THE SURVIVORS' CAMPFIRE";
    default: return "SKARVENDE AWAITS";
  }
}

std::string_view stage_subtitle(std::uint32_t stage) {
  switch (stage) {
    case 1: return "Single player \u2022 Survivors \u2022 Online adventures";
    case 2:
    case 3: return "An old world. A new reckoning.";
    case 4: return "Create or join a game using your chosen connection.";
    case 5: return "Spend the spoils of your last hunt. Then face the next.";
    default: return "The light has not abandoned you.";
  }
}

// The clamp keeps the index inside the six names: class 9 reads entry 5, the same as class 5.
std::string_view class_name(std::uint32_t hero_class) {
  static constexpr std::string_view kNames[] = {"WARRIOR", "ROGUE", "SORCERER", "MONK", "BARD", "BARBARIAN"};
  return kNames[std::min<std::uint32_t>(hero_class, 5)];
}

// Indexed like `class_name`, so the two tables must keep the same order and length.
std::string_view class_tagline(std::uint32_t hero_class) {
  static constexpr std::string_view kTaglines[] = {
      "Steel, resolve, and a light that refuses to die.", "A sure hand. A silent step. No wasted arrows.",
      "The old forbidden arts still answer your call.",   "Discipline is the last sanctuary of the soul.",
      "Every forgotten song carries a blade within.",     "When the darkness closes in, answer with fury."};
  return kTaglines[std::min<std::uint32_t>(hero_class, 5)];
}

// Bytes of multi-byte UTF-8 characters lie outside 'a' to 'z' and pass through, so accented
// letters stay intact but aren't capitalised.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Size goes by bytes, not characters: 15 two-byte letters make 30 bytes and get 19, where 15 ASCII
// letters get 24.
float row_label_size(std::string_view label) {
  if (label.size() <= 28) return 24.0f;
  if (label.size() <= 42) return 19.0f;
  return 16.5f;
}

// Without assets or server each flag stays false, which sends the layout to its drawn fallbacks.
// An absent optional asset gives false in the same way as one still loading.
MenuArt menu_art(const FrontendAssets* a, const engine::AssetServer* server) {
  MenuArt art;
  if (!a || !server) return art;
  const auto loaded = [&](const auto& h) { return server->is_loaded_with_dependencies(h.id()); };
  art.queen_portrait = a->queen_portrait && loaded(*a->queen_portrait);
  // A portrait that exists but is still loading holds this flag back even when the logo is ready,
  // so the layout shows the text title until both can appear.
  art.static_ready = a->logo && loaded(*a->logo) && (!a->queen_portrait || art.queen_portrait);
  art.portrait_sheet = a->queen_standing_idle && sheet_pages_loaded(*server, *a->queen_standing_idle);
  art.logo_sheet = a->logo_idle && sheet_pages_loaded(*server, *a->logo_idle);
  art.pause_button = a->pause_button && loaded(a->pause_button->first);
  art.arrow_right = a->arrow_right && loaded(a->arrow_right->first);
  return art;
}

std::vector<MenuElement> layout_frontend_menu(const FrontendState& s, const FrontendAssets* a, const MenuArt& art) {
  MenuBuilder b;
  const FrontendSnapshot& snap = s.snapshot;
  // Portrait.
  if (art.portrait_sheet && a) {
    // The sheet is laid out at its 0.0 position. The marker tags the spawned entity, and no
    // animation time enters `menu_signature`, so a running animation can't cause a rebuild.
    const auto [page, rect] = sprite_sheet_frame(*a->queen_standing_idle, 0.0f);
    b.image({200, -15, 520, 555}, page, rect, Color::white(), MenuMarker::QueenPortrait);
  } else if (art.queen_portrait && a) {
    b.image({200, -15, 520, 555}, *a->queen_portrait, std::nullopt, Color::white(), MenuMarker::QueenPortrait);
  }
  // Panel, rules and corners.
  b.rect({64, 278, 671, 798}, kPanel);
  // Four rules, each 2 units thick, along the left, right, top and bottom edges of the panel.
  for (const CanvasRect& r : {CanvasRect{65, 278, 67, 798}, CanvasRect{669, 278, 671, 798},
                              CanvasRect{65, 278, 670, 280}, CanvasRect{65, 796, 670, 798}})
    b.rect(r, gold(0.55f));
  // Brighter accents 24 wide and 3 high lie over the ends of the top and bottom rules: x runs 65
  // to 89 on the left and 646 to 670 on the right.
  for (const float x0 : {65.0f, 646.0f}) {
    b.rect({x0, 278, x0 + 24, 281}, gold(0.85f));
    b.rect({x0, 795, x0 + 24, 798}, gold(0.85f));
  }
  // Logo.
  if (art.logo_sheet && a) {
    const auto [page, rect] = sprite_sheet_frame(*a->logo_idle, 0.0f);
    b.image({70, 70, 665, 270}, page, rect, Color::white(), MenuMarker::LogoFire);
  } else if (art.static_ready && a && a->logo) {
    b.image({70, 70, 665, 270}, *a->logo, std::nullopt, Color::white());
  } else {
    b.text({72, 146, 665, 225}, "SKARVENDE X", MenuFace::Display, 62, kParchment);
  }
  const bool plain = is_plain_list_screen(snap);
  const bool text_page = is_text_page(snap);
  const bool text_entry = is_text_entry(snap);
  // Plain lists and text entries show the core's own title, capitalised to match the fixed stage
  // titles, which are already in capitals.
  b.text({95, 287, 645, 320}, plain || text_entry ? upper_ascii(snap.title) : std::string(stage_title(snap.stage)),
         MenuFace::Display, 21, gold());
  // Rows: a text page's lines in one size, left-aligned, nothing focused; a text entry's field as the
  // focused row (the core's text with its caret) and the core's refusal below it; else the list's window of rows.
  const std::size_t count = snap.entries.size();
  const std::size_t window = text_page ? kTextPageLines : kVisibleRows;
  // The loop stops at the window's size or the text's end, whichever comes first. Line k starts at
  // 333 + 28k, so the fourth line (k = 3) starts at 417.
  for (std::size_t k = 0; text_page && k < kTextPageLines && s.scroll + k < count; ++k) {
    const float t = 333.0f + kTextLineHeight * static_cast<float>(k);
    b.text({117, t, 623, t + kTextLineHeight}, snap.entries[s.scroll + k].label, MenuFace::Body, kTextLineSize,
           kParchment, false);
  }
  if (text_entry) {
    if (art.pause_button && a) {
      b.image({105, 333, 635, 376}, a->pause_button->first, a->pause_button->second, Color::white());
    } else {
      b.rect({105, 333, 635, 376}, kFocusedRow);
      b.rect({105, 375, 635, 376}, gold(0.9f));
    }
    // `front()` relies on a text entry having at least one row; its label is the text being
    // edited.
    const std::string& field = snap.entries.front().label;
    b.text({117, 343, 623, 376}, field, MenuFace::Display, row_label_size(field), kParchment);
    if (!snap.subtitle.empty()) b.text({105, 392, 635, 440}, snap.subtitle, MenuFace::Body, 19, kRefusal);
  }
  // Slot k of the window shows row `scroll + k`. Rows are 48 apart and 43 high, which leaves a gap
  // of 5: slot 2 spans 429 to 472. `visible_row_rect` in menu_input.cpp repeats these numbers for
  // hit tests, so a change here must be made there too.
  for (std::size_t k = 0; !text_page && !text_entry && k < kVisibleRows && s.scroll + k < count; ++k) {
    const std::size_t i = s.scroll + k;
    const FrontendEntry& row = snap.entries[i];
    const float t = 333.0f + 48.0f * static_cast<float>(k), bottom = t + 43.0f;
    // The focus is an index into the full list, not a slot: with scroll 3 and focus 5, slot 2 is
    // lit.
    const bool focused = i == s.focus;
    if (art.pause_button && a) {
      b.image({105, t, 635, bottom}, a->pause_button->first, a->pause_button->second,
              focused ? Color::white() : kDimmedRowImage);
    } else {
      b.rect({105, t, 635, bottom}, focused ? kFocusedRow : kRow);
      b.rect({105, bottom - 1, 635, bottom}, gold(focused ? 0.9f : 0.27f));
    }
    if (focused) {
      if (art.arrow_right && a) {
        b.image({67, t + 2, 105, bottom - 2}, a->arrow_right->first, a->arrow_right->second, Color::white());
      } else {
        b.rect({75, t + 13, 96, t + 15}, gold());
        b.text({86, t + 7, 106, bottom}, ">", MenuFace::Body, 21, gold());
      }
    }
    // Being disabled outranks the focus, so a locked row stays grey even when it is the focused
    // one.
    const Color label = !row.enabled ? kGrey : focused ? kParchment : gold();
    b.text({117, t + 10, 623, bottom}, row.label, MenuFace::Display, row_label_size(row.label), label);
  }
  const bool hero_list = is_hero_list(snap);
  // Shown when the list is longer than its window. With 12 rows, a window of 8 and scroll 3 it
  // reads 4 to 11 of 12; the `min` stops the upper number at the count. On the hero list the box
  // ends at 450, clear of the delete button that starts at 466.
  if (count > window && !text_entry)
    b.text({95, 727, hero_list ? 450.0f : 645.0f, 751},
           fmt::format("{}\u2013{} / {}  \u00b7  Up / Down", s.scroll + 1, std::min(count, s.scroll + window), count),
           MenuFace::Body, 17, kGrey);
  if (hero_list) {
    // Affects the colours alone; the input code asks `can_delete_hero` again before it sends the
    // command.
    const bool can = can_delete_hero(snap, s.focus);
    b.rect({466, 724, 635, 752}, delete_button(can));
    b.text({470, 731, 631, 752}, "DELETE HERO", MenuFace::Body, 16, can ? kParchment : kGrey);
  }
  // A plain list passes 0 to get the default line, whatever its stage number is.
  b.text({96, 759, 640, 788}, std::string(stage_subtitle(plain ? 0 : snap.stage)), MenuFace::Body, 17, kGrey);
  // Hero panel, on the screens that show a hero.
  if (!plain) {
    // A hero without a name is headed by the class name, and level 0 leaves the level out of the
    // line below.
    const std::string_view name = class_name(snap.hero_class);
    b.text({826, 659, 1502, 705}, snap.hero_name.empty() ? std::string(name) : snap.hero_name, MenuFace::Display, 32,
           kParchment);
    b.text({825, 708, 1503, 737},
           snap.hero_level > 0 ? fmt::format("{}  \u00b7  LEVEL {}", name, snap.hero_level) : std::string(name),
           MenuFace::Body, 18, gold());
    b.text({831, 752, 1497, 786}, std::string(class_tagline(snap.hero_class)), MenuFace::Body, 20, kGrey);
  }
  // Footer.
  b.rect({95, 831, 1502, 832}, gold(0.32f));
  b.text({98, 848, 820, 875},
         text_entry  ? "Type the text     Enter  Confirm     Esc  Back"
         : text_page ? "Up / Down, Page Up / Page Down, Wheel  Scroll     Esc / B  Back"
                     : "Up / Down  Navigate     Enter / A  Select     Esc / B  Back",
         MenuFace::Body, 17, kGrey, false);
  b.text({1105, 848, 1502, 875}, "THE FIRE STILL BURNS", MenuFace::Display, 16, gold(), false);
  // Depends on `queen_idle` being present, not on its being loaded. The frame is the same
  // rectangle that menu_input.cpp tests for clicks.
  if (snap.stage == FrontendScreenMainMenu && a && a->queen_idle) {
    b.rect({1118, 795, 1502, 827}, kReplayButton);
    for (const CanvasRect& r : {CanvasRect{1118, 795, 1502, 797}, CanvasRect{1118, 825, 1502, 827},
                                CanvasRect{1118, 795, 1120, 827}, CanvasRect{1500, 795, 1502, 827}})
      b.rect(r, gold(0.8f));
    b.text({1130, 798, 1445, 827}, "REPLAY INTRO", MenuFace::Display, 18, kParchment);
    b.text({1444, 800, 1493, 827}, "[I]", MenuFace::Body, 15, gold());
  }
  // The core's line of text (a question, what opens a locked row) on every screen but the main menu; a text
  // entry shows it under its field.
  if (snap.stage != FrontendScreenMainMenu && !text_entry && !snap.subtitle.empty())
    b.text({820, 110, 1500, 223}, snap.subtitle, MenuFace::Body, 20, kParchment);
  // `out` is a member, which a plain return would copy; the move hands the vector over instead.
  return std::move(b.out);
}

// Whatever the layout reads must be part of this key, or a change to it stays invisible until
// something else changes. Viewport size is included because positions scale with it, and
// `interactive` so that the start and end of an introduction or modal change the key.
std::string menu_signature(const FrontendState& s, bool interactive, const MenuArt& art) {
  const FrontendSnapshot& n = s.snapshot;
  // The hero name, title and row labels are preceded by their byte length, so a separator inside
  // one of them can't pass for a field boundary. An enabled row "Quit" with value 7 adds
  // "|4:Quit:7:true".
  std::string key =
      fmt::format("{}|{}|{}|{}|{}{}{}{}{}{}|{}x{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", interactive, s.mirrored, s.focus,
                  s.scroll, art.static_ready, art.portrait_sheet, art.logo_sheet, art.queen_portrait, art.pause_button,
                  art.arrow_right, s.viewport[0], s.viewport[1], n.stage, n.revision, n.selected, n.hero_class,
                  n.hero_level, n.hero_name.size(), n.hero_name, n.title.size(), n.title, n.subtitle);
  for (const FrontendEntry& e : n.entries)
    fmt::format_to(std::back_inserter(key), "|{}:{}:{}:{}", e.label.size(), e.label, e.value, e.enabled);
  return key;
}

void build_frontend_menu(ecs::World& w) {
  auto* state = w.get_resource_mut<FrontendState>();
  if (!state) return;
  FrontendState& s = *state;
  const auto* assets = w.get_resource<FrontendAssets>();
  const MenuArt art = menu_art(assets, w.get_resource<engine::AssetServer>());
  // Set before the key comparison, so it is refreshed even on runs that rebuild nothing.
  s.portrait_animated = art.portrait_sheet;
  const auto* intro = w.get_resource<intro::IntroState>();
  const auto* guard = w.get_resource<FrontendModalGuard>();
  const bool playing = intro && intro->playing;
  const bool guarded = guard && guard->active;
  const bool interactive = s.active && !playing && !guarded;
  std::string key = menu_signature(s, interactive, art);
  if (key == s.menu_signature) return;
  s.menu_signature = std::move(key);
  // The root may already have been despawned elsewhere, hence the check. The handle is cleared in
  // either case, so a menu that stays hidden leaves no stale entity behind.
  if (s.menu_root) {
    if (w.is_alive(*s.menu_root)) w.despawn(*s.menu_root);
    s.menu_root.reset();
  }
  // The old tree is gone by now, so returning here is what hides the menu.
  if (!s.active || !s.mirrored || playing || guarded || !s.camp_camera) return;
  // The root fills its target and serves as the parent of the elements. It ignores picking, since
  // clicks are worked out from canvas rectangles in menu_input.cpp.
  const ecs::Entity root = w.spawn(engine::Node{.position_type = engine::PositionType::Absolute,
                                                .left = engine::Val::px(0),
                                                .top = engine::Val::px(0),
                                                .width = engine::Val::percent(100),
                                                .height = engine::Val::percent(100)},
                                   engine::UiTargetCamera{*s.camp_camera}, engine::GlobalZIndex{250},
                                   engine::Pickable{engine::Pickable::IGNORE}, ecs::Name{"Skarvendel frontend"});
  s.menu_root = root;
  spawn_menu_elements(w, root, frontend_canvas(s.viewport), layout_frontend_menu(s, assets, art), assets);
}

void spawn_menu_elements(ecs::World& w, ecs::Entity root, const CanvasTransform& canvas,
                         std::span<const MenuElement> elements, const FrontendAssets* assets) {
  // An empty set of assets stands in for null, so the font choice below needs no branch; the
  // static lifetime keeps the reference valid.
  static const FrontendAssets kNoAssets{};
  const FrontendAssets& a = assets ? *assets : kNoAssets;
  for (const MenuElement& e : elements) {
    switch (e.kind) {
      case Kind::Rect: spawn_rect(w, root, canvas, e.rect, e.color); break;
      case Kind::Text: {
        const TextStyle style{e.face == MenuFace::Display ? a.exocet_font : a.formal_font, e.size, e.color};
        if (e.centred)
          spawn_text(w, root, canvas, e.rect, e.text, style);
        else
          spawn_aligned_text(w, root, canvas, e.rect, e.text, style, 0);
        break;
      }
      case Kind::Image: {
        // Spawned here rather than through a helper because the entity is needed for the marker
        // components that follow.
        const ecs::Entity img = w.spawn(canvas_node(canvas, e.rect), engine::ImageNode{e.image, e.color, e.image_rect},
                                        engine::Pickable{engine::Pickable::IGNORE}, ecs::ChildOf{root});
        if (e.marker == MenuMarker::QueenPortrait) w.insert(img, QueenPortrait{});
        if (e.marker == MenuMarker::LogoFire) w.insert(img, LogoFire{});
        break;
      }
    }
  }
}

}  // namespace skarvendel_host::app::frontend
