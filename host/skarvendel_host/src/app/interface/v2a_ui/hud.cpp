/*
 * Draws the native HUD and keeps it in step with the hero's recorded status. `build_v2a_hud`
 * derives a `HudGeometry` from the window and the interface canvas, builds the entity tree when
 * there is none, and then runs `update_hud` on it. Construction tags the changing entities with
 * `LiquidClip`, `HudVisual` or `HudLabel`, and the update finds them again by those tags.
 * Positions are written in the units of the HUD art and pass through `HudGeometry::art` into
 * canvas units, which the clickable rectangles in `NativeUi` share.
 */
#include "app/interface/v2a_ui/hud.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "app/world/input/input.hpp"
#include "app/frame/scene_state.hpp"
#include "app/interface/v2a_ui/status_history.hpp"
#include "engine/render/world_query.hpp"
#include "engine/window/window.hpp"

namespace skarvendel_host::app::v2a_ui {

namespace {

using engine::Color;
using engine::KeyCode;

constexpr float kGlobeTop = 65, kGlobeWidth = 348, kGlobeHeight = 350, kHealthX = 260, kManaX = 2234;
// The bar heights 20 and 17 in `construct_hud` equal bottom minus top here (254 - 234 and 309 -
// 292). Change them together, or a bar is built at one height and updated to another.
constexpr float kExperienceX = 660, kExperienceWidth = 1528, kExperienceTop = 234, kExperienceBottom = 254;
constexpr float kStaminaX = 731, kStaminaWidth = 433, kStaminaTop = 292, kStaminaBottom = 309;
constexpr double kHealthFps = 24, kManaFps = 20;

const Color kTextColour = Color::srgba(0.9f, 0.85f, 0.7f, 1);

struct MenuButton {
  std::string_view sprite;
  KeyCode key;
};
// Runs parallel to `kMenuButtons`: the same index gives a button's left edge here and its sprite
// and key there, so an entry must be added to both.
constexpr float kMenuButtonX[] = {680, 751, 824, 894, 964, 1034, 1104};
constexpr MenuButton kMenuButtons[] = {{"button_character", KeyCode::KeyC}, {"button_skills", KeyCode::KeyB},
                                       {"button_quests", KeyCode::KeyQ},    {"button_inventory", KeyCode::KeyI},
                                       {"button_automap", KeyCode::Tab},    {"button_messages", KeyCode::Enter},
                                       {"button_menu", KeyCode::Escape}};

// The frame number wraps at the sprite's frame count, so the sprite needs at least one frame.
engine::ImageNode sprite_image(const NativeSprite& sprite, std::size_t frame) {
  return engine::ImageNode(sprite.image, Color::white(), sprite.frames[frame % sprite.frames.size()]);
}

// Interface nodes are hidden by taking them out of the layout: the node and its descendants draw nothing.
void set_shown(ecs::World& world, ecs::Entity e, bool shown) {
  if (!world.is_alive(e)) return;
  const auto* node = world.get<engine::Node>(e);
  const engine::Display wanted = shown ? engine::Display::Flex : engine::Display::None;
  // Written only when the display mode really changes, so that repeated calls leave the node
  // untouched.
  if (node != nullptr && node->display != wanted) world.get_mut<engine::Node>(e)->display = wanted;
}

// Inserts the component when it is missing or unequal. The comparison lets `update_hud` propose
// every value on each run while writing just the changed ones.
template <class T>
void set_if_differs(ecs::World& world, ecs::Entity e, const T& wanted) {
  const T* now = world.get<T>(e);
  if (now == nullptr || !(*now == wanted)) world.insert(e, T(wanted));
}

// One line of text over canvas corners (it does not wrap; the box cuts what does not fit).
ecs::Entity spawn_hud_text(ecs::World& world, ecs::Entity parent, const HudGeometry& g, const Corners& rect,
                           const engine::Handle<engine::Font>& font, float nominal, Color colour,
                           engine::JustifyText justify, std::optional<HudLabel> label, std::string text = {}) {
  const ecs::Entity e =
      world.spawn(ecs::ChildOf{parent}, canvas_node(rect, g.cw, g.ch), engine::Text(std::move(text)),
                  engine::TextFont{font, g.font(nominal), engine::FontWeight::NORMAL}, engine::TextColor{colour},
                  engine::TextLayout{justify, engine::LineBreak::NoWrap}, engine::Pickable{engine::Pickable::IGNORE});
  // A label makes this line one that `update_hud` rewrites. Lines without it, such as the belt's
  // slot numbers, keep the text given here.
  if (label) world.insert(e, HudLabel(*label));
  return e;
}

// Builds the tree for the geometry; the buttons are appended in the tree's order.
void construct_hud(ecs::World& world, NativeUi& ui, HudState& state, const HudGeometry& g, engine::Vec2 window) {
  // Remembered so that `build_v2a_hud` can tell when the window size no longer matches the one
  // this tree was laid out for.
  state.window_at_build = window;
  // The root starts out of the layout; `update_hud` shows it when the interface is active.
  const ecs::Entity root =
      world.spawn(engine::Node{.position_type = engine::PositionType::Absolute,
                               .left = engine::Val::px(0),
                               .top = engine::Val::px(0),
                               .width = engine::Val::percent(100),
                               .height = engine::Val::percent(100),
                               .display = engine::Display::None},
                  engine::GlobalZIndex{90}, engine::Pickable{engine::Pickable::IGNORE}, engine::Name("V2A native HUD"));
  state.root = root;
  const float cw = g.cw, ch = g.ch;
  auto sprite_at = [&](const NativeSprite& sprite, const Corners& rect) {
    return spawn_ui_sprite(world, root, cw, ch, rect, sprite);
  };

  for (const auto& [kind, x, name] :
       {std::tuple{GlobeKind::Health, kHealthX, "health_fill"}, std::tuple{GlobeKind::Mana, kManaX, "mana_fill"}}) {
    // The container begins at the full globe and is the part that `update_hud` shrinks. Its
    // clipping and bottom alignment are set there again, because the update replaces the whole
    // node.
    engine::Node clip = canvas_node(g.art(x, kGlobeTop, kGlobeWidth, kGlobeHeight), cw, ch);
    clip.overflow = engine::Overflow::clip();
    clip.flex_direction = engine::FlexDirection::Column;
    clip.justify_content = engine::JustifyContent::FlexEnd;
    const ecs::Entity container =
        world.spawn(ecs::ChildOf{root}, std::move(clip), LiquidClip{kind}, engine::Pickable{engine::Pickable::IGNORE});
    // The liquid keeps the whole globe's height and rests on the container's bottom edge, so that a
    // lower fill cuts it from the top without moving it.
    world.spawn(
        ecs::ChildOf{container},
        engine::Node{.width = engine::Val::percent(100), .height = engine::Val::vh(kGlobeHeight * g.ky / ch * 100.0f)},
        sprite_image(*ui.sprite(name), 0), HudVisual{HudVisual::Kind::Liquid, kind, 0},
        engine::Pickable{engine::Pickable::IGNORE});
  }
  // Spawned after both globes, so that the panel art is drawn over the liquid.
  sprite_at(*ui.sprite("panel_background"), g.art(0, 0, kHudArtWidth, kHudArtHeight));

  // The same art rectangle is published as `overlay_rect` in `build_v2a_hud`, so the two must be
  // changed together. The negative y puts the top of the box above the panel art.
  engine::Node box = canvas_node(g.art(680, -90, 1520, 250), cw, ch);
  box.overflow = engine::Overflow::clip();
  box.flex_direction = engine::FlexDirection::Row;
  box.align_items = engine::AlignItems::Center;
  box.justify_content = engine::JustifyContent::Center;
  box.border = engine::UiRect::all(engine::Val::px(1));
  box.display = engine::Display::None;
  const ecs::Entity hover =
      world.spawn(ecs::ChildOf{root}, std::move(box), engine::BorderColor{Color::srgba(0.42f, 0.35f, 0.22f, 1)},
                  engine::BackgroundColor{Color::linear_rgba(0, 0, 0, 1)}, engine::Pickable{engine::Pickable::IGNORE},
                  engine::Name("Hover information box"));
  state.hover_box = hover;
  world.spawn(ecs::ChildOf{hover}, engine::Node{.width = engine::Val::percent(96)}, engine::Text(),
              engine::TextFont{ui.font, g.font(13), engine::FontWeight::NORMAL}, engine::TextColor{Color::white()},
              engine::TextLayout{engine::JustifyText::Center}, HudLabel::Hover,
              engine::Pickable{engine::Pickable::IGNORE});

  if (const NativeSprite* bar = ui.sprite("experience_bar")) {
    const ecs::Entity e = sprite_at(*bar, g.art(kExperienceX, kExperienceTop, kExperienceWidth, 20));
    world.insert(e, HudVisual{HudVisual::Kind::ExperienceBar});
  }
  if (const NativeSprite* bar = ui.sprite("stamina_bar")) {
    const ecs::Entity e = sprite_at(*bar, g.art(kStaminaX, kStaminaTop, kStaminaWidth, 17));
    world.insert(e, HudVisual{HudVisual::Kind::StaminaBar});
  }
  if (const NativeSprite* sprint = ui.sprite("button_sprint")) {
    const Corners rect = g.art(685, 281, 40, 39);
    world.insert(sprite_at(*sprint, rect), HudVisual{HudVisual::Kind::Sprint});
    // The sprint button has no key, and `button_tooltip` recognises it by that.
    ui.buttons.push_back({std::nullopt, rect});
  }

  const NativeSprite& belt = *ui.sprite("belt_background");
  constexpr KeyCode kDigits[] = {KeyCode::Digit1, KeyCode::Digit2, KeyCode::Digit3, KeyCode::Digit4,
                                 KeyCode::Digit5, KeyCode::Digit6, KeyCode::Digit7, KeyCode::Digit8};
  for (int row = 0; row < 2; ++row) {
    // Row 0 is the lower row, and row 1 sits 113 art units above it.
    const float up = 113.0f * static_cast<float>(row);
    sprite_at(belt, g.art(1670, 278 - up, 493, 113));
    for (int c = 0; c < 4; ++c) {
      // Slots run from left to right, the lower row first. Row 1, column 2 is slot 6: it gets the
      // key for digit 7, the printed number 7 and an icon at (1682 + 246, 285 - 113) = (1928,
      // 172).
      const int slot = 4 * row + c;
      const float x = 123.0f * static_cast<float>(c);
      const Corners icon = g.art(1682 + x, 285 - up, 98, 98);
      // The image starts with an empty handle and is filled in by `update_hud`. The globe kind in
      // the tag is just a filler here, since the belt case does not read it.
      world.spawn(ecs::ChildOf{root}, canvas_node(icon, cw, ch), engine::ImageNode(engine::Handle<engine::Image>{}),
                  HudVisual{HudVisual::Kind::BeltSlot, GlobeKind::Health, static_cast<std::uint8_t>(slot)},
                  engine::Pickable{engine::Pickable::IGNORE});
      ui.buttons.push_back({kDigits[slot], icon});
      spawn_hud_text(world, root, g, g.art(1686 + x, 356 - up, 90, 30), ui.font, 11,
                     Color::srgba(0.85f, 0.78f, 0.6f, 1), engine::JustifyText::Left, std::nullopt,
                     fmt::format("{}", slot + 1));
    }
  }

  for (std::size_t i = 0; i < std::size(kMenuButtons); ++i) {
    const NativeSprite* sprite = ui.sprite(kMenuButtons[i].sprite);
    // A button whose sprite is not loaded is left out entirely, so no invisible area reacts to the
    // pointer.
    if (sprite == nullptr) continue;
    const Corners rect = g.art(kMenuButtonX[i], 324, 72, 72);
    sprite_at(*sprite, rect);
    ui.buttons.push_back({kMenuButtons[i].key, rect});
  }

  if (const NativeSprite* skill = ui.sprite("skill_attack")) {
    const ecs::Entity left = sprite_at(*skill, g.art(1223, 271, 130, 130));
    // Index 0 always shows the sword picture, while index 1 follows the ready spell. Only the
    // right one is registered as a button.
    world.insert(left, HudVisual{HudVisual::Kind::Skill, GlobeKind::Health, 0});
    const Corners right_rect = g.art(1494, 271, 130, 130);
    const ecs::Entity right = sprite_at(*skill, right_rect);
    world.insert(right, HudVisual{HudVisual::Kind::Skill, GlobeKind::Health, 1});
    ui.buttons.push_back({KeyCode::KeyS, right_rect});
  }

  for (const auto& [box, label] :
       {std::pair{kLifeTextBox, HudLabel::Life}, std::pair{kManaTextBox, HudLabel::Mana},
        std::pair{kLevelGoldTextBox, HudLabel::LevelGold}, std::pair{kSkillNameTextBox, HudLabel::SkillName}})
    spawn_hud_text(world, root, g, g.art(box.x, box.y, box.w, box.h), ui.font, box.nominal, kTextColour,
                   engine::JustifyText::Center, label);
}

// A bar that fills from the left: its image cut at the fill instead of squeezed.
void update_bar(ecs::World& world, ecs::Entity e, const HudGeometry& g, const NativeSprite& sprite, float left,
                float width, float top, float bottom, float fill) {
  // The image frame and the node's width are cut by the same fraction, so the art keeps its scale.
  // At a fill of 0.25 the experience bar is 382 of 1528 units wide and shows the left quarter of
  // its frame.
  engine::Rect frame = sprite.frames[0];
  frame.max.x = frame.min.x + (frame.max.x - frame.min.x) * fill;
  set_if_differs(world, e, engine::ImageNode(sprite.image, Color::white(), frame));
  set_if_differs(world, e, canvas_node(g.art(left, top, width * fill, bottom - top), g.cw, g.ch));
}

void update_hud(ecs::World& world, const NativeUi& ui, const HudState& state, const HudGeometry& g) {
  if (state.root) set_shown(world, *state.root, ui.active);
  // While the interface is inactive the hidden tree keeps its old values; they are brought up to
  // date on the first active run.
  if (!ui.active) return;
  const auto* history = world.get_resource<HeroStatusHistory>();
  const auto* scene = world.get_resource<SceneState>();
  const std::uint32_t tick = scene ? scene->tick : 0;
  const HeroStatusSample* sample = history ? status_sample_at(*history, tick) : nullptr;
  // With no sample for the current tick, a default status is shown instead of one from another
  // tick.
  const HeroStatus status = sample ? sample->status : HeroStatus{};

  // The entities are gathered before any is changed, because `set_if_differs` can insert
  // components, which must not happen while the query is being walked. The visuals and labels
  // below follow the same pattern.
  std::vector<std::pair<ecs::Entity, LiquidClip>> clips;
  engine::render::detail::for_each<ecs::Entity, const LiquidClip&>(
      world, [&](auto item) { clips.emplace_back(std::get<0>(item), std::get<1>(item)); });
  for (const auto& [e, clip] : clips) {
    const bool health = clip.kind == GlobeKind::Health;
    const float f = health ? globe_fraction(status.life, status.maxLife) : globe_fraction(status.mana, status.maxMana);
    // The top edge moves down by what is missing, so the bottom stays fixed. At a fraction of 0.25
    // the top is 65 + 0.75 * 350 = 327.5 and the height 87.5, which still ends at 415.
    engine::Node node = canvas_node(
        g.art(health ? kHealthX : kManaX, kGlobeTop + (1 - f) * kGlobeHeight, kGlobeWidth, f * kGlobeHeight), g.cw,
        g.ch);
    node.overflow = engine::Overflow::clip();
    node.flex_direction = engine::FlexDirection::Column;
    node.justify_content = engine::JustifyContent::FlexEnd;
    set_if_differs(world, e, node);
  }

  const double seconds = world.resource<engine::Time>().elapsed_secs_f64();
  std::vector<std::pair<ecs::Entity, HudVisual>> visuals;
  engine::render::detail::for_each<ecs::Entity, const HudVisual&>(
      world, [&](auto item) { visuals.emplace_back(std::get<0>(item), std::get<1>(item)); });
  for (const auto& [e, visual] : visuals) {
    const auto* image = world.get<engine::ImageNode>(e);
    if (image == nullptr) continue;
    switch (visual.kind) {
      case HudVisual::Kind::Liquid: {
        const bool health = visual.globe == GlobeKind::Health;
        const NativeSprite* sprite = ui.sprite(health ? "health_fill" : "mana_fill");
        if (sprite == nullptr) break;
        // Only the frame rectangle of the copied image node changes, so its image and tint are
        // kept.
        engine::ImageNode next = *image;
        next.rect = sprite->frames[liquid_frame(health ? kHealthFps : kManaFps, seconds, sprite->frames.size())];
        set_if_differs(world, e, next);
        break;
      }
      case HudVisual::Kind::BeltSlot: {
        const HeroBeltSlot& slot = status.belt[visual.index % 8];
        // An empty slot and an item without a known icon both end with no sprite and are cleared
        // below.
        const auto icon = slot.present ? belt_icon_sprite(slot.miscId) : std::nullopt;
        const NativeSprite* sprite = icon ? ui.sprite(*icon) : nullptr;
        if (sprite != nullptr) {
          set_if_differs(world, e, sprite_image(*sprite, 0));
        } else {
          // The old picture stays in the node but is made fully transparent. A later item brings
          // it back through `sprite_image`, which sets the tint to white again.
          engine::ImageNode clear = *image;
          clear.color = Color::none();
          set_if_differs(world, e, clear);
        }
        break;
      }
      case HudVisual::Kind::Skill: {
        const NativeSprite* sprite =
            ui.sprite(visual.index == 0 ? std::string_view("skill_sword") : skill_sprite(status.readySpell));
        if (sprite != nullptr) set_if_differs(world, e, sprite_image(*sprite, 0));
        break;
      }
      case HudVisual::Kind::ExperienceBar:
        if (const NativeSprite* sprite = ui.sprite("experience_bar"))
          update_bar(world, e, g, *sprite, kExperienceX, kExperienceWidth, kExperienceTop, kExperienceBottom,
                     experience_fraction(status.levelExperience, status.nextExperience, status.experience));
        break;
      case HudVisual::Kind::StaminaBar:
        if (const NativeSprite* sprite = ui.sprite("stamina_bar"))
          update_bar(world, e, g, *sprite, kStaminaX, kStaminaWidth, kStaminaTop, kStaminaBottom,
                     stamina_fraction(status.stamina));
        break;
      case HudVisual::Kind::Sprint:
        if (const NativeSprite* sprite = ui.sprite("button_sprint"))
          set_if_differs(world, e, sprite_image(*sprite, (status.flags & HeroStatusFlagRunning) ? 3 : 0));
        break;
    }
  }

  const auto* input = world.get_resource<input::PendingInput>();
  // Without input the pointer is put at -1, left of all the buttons, so none is found. Positions
  // are compared directly with button rectangles, so they have to be in canvas units.
  const float px = input ? static_cast<float>(input->record.pointerX) : -1.0f;
  const float py = input ? static_cast<float>(input->record.pointerY) : -1.0f;
  const HudButton* under = button_at(ui, px, py);
  const std::string_view tooltip = under ? button_tooltip(under->key) : std::string_view();
  const HeroStatusSample* info = history ? sample_not_after(*history, tick) : nullptr;
  const std::string info_text = info ? info->info_text : std::string();
  const std::uint32_t info_flags = info ? info->info_flags : 0;
  // The box is needed for a button's tooltip as well as for the core's information text, and the
  // tooltip takes precedence below.
  const bool hover_visible = !tooltip.empty() || !info_text.empty();
  // Compared first, so that the resource is opened for writing only when the visibility changes.
  if (ui.overlay_rect_shown != hover_visible) world.resource_mut<NativeUi>().overlay_rect_shown = hover_visible;
  if (state.hover_box) set_shown(world, *state.hover_box, hover_visible);
  const Color hover_colour = info_text_colour(info_flags, !tooltip.empty());

  std::vector<std::pair<ecs::Entity, HudLabel>> labels;
  engine::render::detail::for_each<ecs::Entity, const HudLabel&>(
      world, [&](auto item) { labels.emplace_back(std::get<0>(item), std::get<1>(item)); });
  for (const auto& [e, label] : labels) {
    std::string text;
    switch (label) {
      case HudLabel::Life: text = life_text(status); break;
      case HudLabel::Mana: text = mana_text(status); break;
      // A tooltip appears twice: it replaces the level and gold line here and fills the hover box
      // through the `Hover` label.
      case HudLabel::LevelGold: text = tooltip.empty() ? level_gold_text(status) : std::string(tooltip); break;
      case HudLabel::SkillName: text = std::string(skill_text(status.readySpell)); break;
      case HudLabel::Hover: text = tooltip.empty() ? info_text : std::string(tooltip); break;
    }
    if (const auto* t = world.get<engine::Text>(e); t && t->text != text) world.get_mut<engine::Text>(e)->text = text;
    if (label == HudLabel::Hover)
      if (const auto* c = world.get<engine::TextColor>(e); c && !(c->color == hover_colour))
        world.get_mut<engine::TextColor>(e)->color = hover_colour;
  }
}

}  // namespace

Corners HudGeometry::art(float x, float y, float w, float h) const {
  // Scales art units by a separate factor for each axis and adds the panel's origin. The corners
  // are then ordered, so a negative size still gives a proper rectangle.
  const float x0 = ox + x * kx, y0 = oy + y * ky, x1 = ox + (x + w) * kx, y1 = oy + (y + h) * ky;
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

engine::FontSize HudGeometry::font(float nominal) const {
  // The size is a percentage of the window's height, so the text grows with the window.
  // `text_factor` reduces it when the panel is limited by the width.
  return engine::FontSize::vh(nominal * text_factor / kHudTextCanvasHeight * 100);
}

HudGeometry hud_geometry(engine::Vec2 window, engine::Vec2 canvas) {
  HudGeometry g;
  g.cw = canvas.x;
  g.ch = canvas.y;
  const bool sized = window.x > 0 && window.y > 0;
  g.ww = sized ? window.x : canvas.x;
  g.wh = sized ? window.y : canvas.y;
  // The panel is 1.25 window heights wide but at most 94 % of the window's width. At 1920 x 1080
  // it is min(1350, 1804.8) = 1350 with a text factor of 1; at 1000 x 1000 it is min(1250, 940) =
  // 940 with a factor of 0.752.
  g.panel_width = std::min(1.25f * g.wh, 0.94f * g.ww);
  const float s = g.panel_width / kHudArtWidth;
  // `s` is window pixels per art unit. Converting each axis by its own canvas-to-window ratio
  // keeps the art undistorted on screen even when the canvas has another aspect.
  g.kx = s * g.cw / g.ww;
  g.ky = s * g.ch / g.wh;
  g.ox = (g.cw - kHudArtWidth * g.kx) * 0.5f;
  // The panel is centred horizontally and its lower edge rests on the canvas bottom.
  g.oy = g.ch - kHudArtHeight * g.ky;
  g.text_factor = g.panel_width / (1.25f * g.wh);
  return g;
}

engine::Vec2 interface_canvas(const HostOptions& options) {
  // One unusable side discards both, so the canvas never mixes a configured side with a default
  // one.
  if (options.ui_width <= 0 || options.ui_height <= 0) return {640, 480};
  return {static_cast<float>(options.ui_width), static_cast<float>(options.ui_height)};
}

engine::Vec2 hud_window_size(ecs::World& world) {
  std::optional<engine::Vec2> size;
  engine::render::detail::for_each<const engine::Window&, ecs::With<engine::PrimaryWindow>>(
      world, [&](const engine::Window& w) {
        size = engine::Vec2{w.resolution.width(), w.resolution.height()};
      });
  // The real window is preferred; the configured size serves when no primary window exists.
  if (size) return *size;
  const auto* options = world.get_resource<HostOptions>();
  if (options == nullptr) return {1280, 720};
  return {static_cast<float>(options->window_width), static_cast<float>(options->window_height)};
}

engine::Node canvas_node(const Corners& rect, float cw, float ch) {
  // Percentages of the canvas let the parent stretch it to any window size. They hold only under a
  // parent that covers the whole canvas, as the HUD root does.
  return engine::Node{.position_type = engine::PositionType::Absolute,
                      .left = engine::Val::percent(rect[0] / cw * 100),
                      .top = engine::Val::percent(rect[1] / ch * 100),
                      .width = engine::Val::percent((rect[2] - rect[0]) / cw * 100),
                      .height = engine::Val::percent((rect[3] - rect[1]) / ch * 100)};
}

ecs::Entity spawn_ui_sprite(ecs::World& world, ecs::Entity parent, float cw, float ch, const Corners& rect,
                            const NativeSprite& sprite) {
  return world.spawn(ecs::ChildOf{parent}, canvas_node(rect, cw, ch), sprite_image(sprite, 0),
                     engine::Pickable{engine::Pickable::IGNORE});
}

float globe_fraction(std::int32_t current, std::int32_t maximum) {
  // Guards the division; a maximum of 0 or less counts as an empty globe. Otherwise 1920 of 2560
  // gives 0.75, and values outside the range end at 0 or 1.
  if (maximum < 1) return 0;
  return std::clamp(static_cast<float>(current) / static_cast<float>(maximum), 0.0f, 1.0f);
}

std::uint64_t liquid_frame(double fps, double seconds, std::size_t frame_count) {
  if (frame_count == 0) return 0;
  // At 24 frames a second and 2.5 seconds the product is 60, which in a 16-frame sprite selects
  // frame 60 % 16 = 12.
  const double product = std::floor(fps * seconds);
  std::uint64_t index = 0;
  // Converting a double that does not fit the integer is undefined, so huge products are capped
  // first. Negative and NaN products fail both tests and leave index 0.
  if (product >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
    index = std::numeric_limits<std::uint64_t>::max();
  else if (product > 0)
    index = static_cast<std::uint64_t>(product);
  return index % frame_count;
}

// An id without an icon gives no name, which `update_hud` shows as an empty slot.
std::optional<std::string_view> belt_icon_sprite(std::int32_t misc_id) {
  switch (misc_id) {
    case 2:
    case 3: return "potion_health";
    case 6:
    case 7: return "potion_mana";
    case 18: return "potion_rejuvenation";
    case 19: return "potion_full_rejuvenation";
    case 21:
    case 22: return "scroll_town_portal";
    default: return std::nullopt;
  }
}

std::string_view skill_sprite(std::int32_t spell) {
  switch (spell) {
    case 1: return "skill_firebolt";
    case 2:
    case 34: return "skill_prayer";
    case 3:
    case 14: return "skill_lightning";
    case 5: return "skill_identify";
    case 7: return "skill_town_portal";
    case 12: return "skill_fireball";
    // A spell without its own picture gets the plain background, so the icon of the previously
    // ready spell does not remain when that sprite is loaded.
    default: return "button_background";
  }
}

std::string_view skill_text(std::int32_t spell) {
  switch (spell) {
    case 26: return "Repair";
    case 27: return "Recharge";
    case 28: return "Disarm";
    // For any other spell the name line under the HUD is simply blank.
    default: return "";
  }
}

std::string_view button_tooltip(const std::optional<engine::KeyCode>& key) {
  if (!key) return "Run / Walk";
  switch (*key) {
    case KeyCode::KeyB: return "Spellbook (B)";
    case KeyCode::KeyC: return "Character (C)";
    case KeyCode::KeyI: return "Inventory (I)";
    case KeyCode::KeyQ: return "Quests (Q)";
    case KeyCode::KeyS: return "Select spell (S)";
    case KeyCode::Enter: return "Chat (Enter)";
    case KeyCode::Tab: return "Automap (Tab)";
    case KeyCode::Escape: return "Menu (Esc)";
    // Meant for the eight digit keys of the belt, but it catches each unlisted key, so a new
    // button needs its own case. `update_hud` takes an empty tooltip to mean that no button is
    // under the pointer.
    default: return "Use belt item (1\u20138)";
  }
}

float experience_fraction(std::uint32_t level_start, std::uint32_t next_level, std::uint32_t experience) {
  // The subtractions are unsigned, so each is guarded against wrapping below zero. From 2000 to
  // 4500 with 3250 experience the result is 1250 / 2500 = 0.5; a span of 0 gives an empty bar.
  const std::uint32_t span = next_level > level_start ? next_level - level_start : 0;
  if (span < 1) return 0;
  const std::uint32_t gained = experience > level_start ? experience - level_start : 0;
  return std::clamp(static_cast<float>(gained) / static_cast<float>(span), 0.0f, 1.0f);
}

float stamina_fraction(std::uint32_t stamina) {
  // 100 is a full bar: 37 gives 0.37, and anything larger is held at 1.
  return static_cast<float>(std::min<std::uint32_t>(stamina, 100)) / 100;
}

engine::Color info_text_colour(std::uint32_t flags, bool tooltip) {
  if (tooltip) return Color::white();
  // Later tests override earlier ones, so the order sets the priority: 0x40000 beats 0x80000,
  // which beats the two bits of 0x24000, either of which is enough. Flags 0xC0000 therefore give
  // the red colour.
  Color c = (flags & 0x24000) ? Color::srgba(0.85f, 0.74f, 0.47f, 1) : Color::srgba(0.88f, 0.85f, 0.78f, 1);
  if (flags & 0x80000) c = Color::srgba(0.45f, 0.6f, 1, 1);
  if (flags & 0x40000) c = Color::srgba(0.95f, 0.3f, 0.25f, 1);
  return c;
}

std::string life_text(const HeroStatus& s) {
  // The stored values count 64 to a shown point, and the shift drops the remainder: 4800 and 4863
  // both read 75. Negative values are raised to 0 first, so a minus sign is never shown.
  return fmt::format("Life: {} / {}", std::max(s.life, 0) >> 6, std::max(s.maxLife, 0) >> 6);
}
std::string mana_text(const HeroStatus& s) {
  return fmt::format("Mana: {} / {}", std::max(s.mana, 0) >> 6, std::max(s.maxMana, 0) >> 6);
}
std::string level_gold_text(const HeroStatus& s) { return fmt::format("Level {}    Gold {}", s.level, s.gold); }

const HudButton* button_at(const NativeUi& ui, float x, float y) {
  // Where rectangles overlap, the button added first wins. The returned pointer refers into
  // `ui.buttons` and must not be kept across a rebuild, which clears that list.
  for (const HudButton& b : ui.buttons)
    if (corners_contain(b.rect, x, y)) return &b;
  return nullptr;
}

void build_v2a_hud(ecs::World& world) {
  if (!world.contains_resource<NativeUi>() || !world.contains_resource<HudState>()) return;
  const auto* options = world.get_resource<HostOptions>();
  const engine::Vec2 canvas = options ? interface_canvas(*options) : engine::Vec2{1280, 720};
  const engine::Vec2 window = hud_window_size(world);
  const HudGeometry g = hud_geometry(window, canvas);
  auto* ui = world.get_resource<NativeUi>();
  const Corners hud = g.art(0, 0, kHudArtWidth, kHudArtHeight), overlay = g.art(680, -90, 1520, 250);
  // The rectangles are published even while no tree exists, and written only when they differ from
  // the stored ones.
  if (ui->hud_rect != hud || ui->overlay_rect != overlay) {
    auto& w = world.resource_mut<NativeUi>();
    w.hud_rect = hud;
    w.overlay_rect = overlay;
  }
  auto* state = world.get_resource<HudState>();
  // Positions, text sizes and button rectangles all come from the window at build time, so a new
  // size discards the tree instead of adjusting it.
  if (state->root && (state->window_at_build.x != window.x || state->window_at_build.y != window.y)) {
    auto& s = world.resource_mut<HudState>();
    if (world.is_alive(*s.root)) world.despawn(*s.root);
    s.root.reset();
    s.hover_box.reset();
    // `construct_hud` only appends, so without this the old rectangles would stay in the list and
    // be found before the new ones.
    world.resource_mut<NativeUi>().buttons.clear();
  }
  // Waits until sprites are loaded. A tree dropped just above is built again in the same run.
  if (!state->root && !ui->sprites.empty())
    construct_hud(world, world.resource_mut<NativeUi>(), world.resource_mut<HudState>(), g, window);
  // Runs right after construction too, so a new tree gets its visibility and current values before
  // the run ends.
  update_hud(world, world.resource<NativeUi>(), world.resource<HudState>(), g);
}

}  // namespace skarvendel_host::app::v2a_ui
