/*
 * Spawns hidden, absolutely placed UI nodes at start-up and then, frame by frame, turns a record's
 * world position into a window point for them. Both update systems take the same path:
 * `overlays_shown` gates them, `main_camera` copies the camera out of the world, `record_point`
 * lifts the record into world space, `project` yields a window point or nothing, and `place` and
 * `set_display` write the result. A step that yields nothing ends in a hidden node instead of one
 * left at a stale position. Node and colour writes compare first, so that unchanged components are
 * not fetched for writing.
 */
#include "app/interface/voice_badge/voice_badge.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/ui.hpp"
#include "engine/render/world_query.hpp"
#include "engine/text/text.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::voice_badge {

namespace {

constexpr float kBadgeSize = 26;
// The headrooms are added to the record's height before the world root's transform, so they are in
// the root's own units, not pixels.
constexpr float kBadgeHeadroom = 2.1f;
constexpr float kLabelHeadroom = 2.2f;
// The y of the badge's bottom edge in first person: less the 26 pixels of its size, the badge
// covers 38 to 64 below the window's top.
constexpr float kFirstPersonDrop = 64;

// The active main camera as the overlays project with it: its placement, projection and target in window units.
struct ViewCamera {
  // Despite serving a projection, this maps view space to world space; `project` has to invert it.
  engine::Affine3 world_from_view;
  engine::Projection projection;
  engine::Vec2 size;
};

std::optional<ViewCamera> main_camera(ecs::World& world) {
  std::optional<ViewCamera> found;
  engine::render::detail::for_each<const engine::Camera&, const engine::GlobalTransform&, const engine::Projection&,
                                   const engine::CameraTargetInfo&, ecs::With<camera::MainCamera>>(
      world, [&](auto item) {
        auto& [c, transform, projection, target] = item;
        // The return leaves just this item of the query, so the walk goes on, but the first active
        // camera is kept.
        if (found || !c.is_active) return;
        found = ViewCamera{transform.affine, projection, {target.logical_width(), target.logical_height()}};
      });
  return found;
}

// The window point of a world point; none behind the camera or without a target.
std::optional<engine::Vec2> project(const ViewCamera& view, engine::Vec3 point) {
  // Written as negated comparisons so that a NaN size is refused along with zero and negative
  // ones.
  if (!(view.size.x > 0) || !(view.size.y > 0)) return std::nullopt;
  const engine::Vec3 v = view.world_from_view.inverse().transform_point(point);
  const engine::Vec4 clip = view.projection.clip_from_view() * engine::Vec4{v.x, v.y, v.z, 1.0f};
  // This has to come before the division: with w at or below zero, a point behind a perspective
  // camera would be mirrored onto the screen. NaN in w fails the test too.
  if (!(clip.w > 0) || !std::isfinite(clip.x) || !std::isfinite(clip.y)) return std::nullopt;
  const float nx = clip.x / clip.w, ny = clip.y / clip.w;
  // Clip space runs from -1 to 1 with y up, the window from 0 with y down, hence the flipped y. In
  // a 1920 by 1080 window, (0, 0) gives (960, 540) and (-1, 1) gives (0, 0). Points beyond the
  // edges are not refused and give coordinates outside the window.
  return engine::Vec2{(nx + 1.0f) * 0.5f * view.size.x, (1.0f - ny) * 0.5f * view.size.y};
}

// Where a record stands in the world: the records are placed under the world root.
engine::Vec3 record_point(ecs::World& world, const HostEntity& e, float headroom) {
  engine::Vec3 p{e.x, e.height + headroom, e.z};
  std::optional<engine::GlobalTransform> root;
  engine::render::detail::for_each<const engine::GlobalTransform&, ecs::With<WorldRoot>>(
      world, [&](const engine::GlobalTransform& t) {
        if (!root) root = t;
      });
  // Without a world root the record's own coordinates serve as world coordinates.
  return root ? root->transform_point(p) : p;
}

bool overlays_shown(ecs::World& world) {
  const auto* scene = world.get_resource<SceneState>();
  // A true result implies that `SceneState` exists. Both update systems rely on that when they use
  // the scene without a check of their own.
  return render_mode::is_3d(world.get_resource<render_mode::RenderMode>()) && scene && scene->in_game == 1;
}

void set_display(ecs::World& world, ecs::Entity e, bool shown) {
  const engine::Display wanted = shown ? engine::Display::Flex : engine::Display::None;
  // Reads through the const access and asks for the mutable one only on a difference. An entity
  // without a `Node` is left alone.
  if (const auto* node = world.get<engine::Node>(e); node && node->display != wanted)
    world.get_mut<engine::Node>(e)->display = wanted;
}

void place(ecs::World& world, ecs::Entity e, float left, float top) {
  const engine::Val l = engine::Val::px(left), t = engine::Val::px(top);
  if (const auto* node = world.get<engine::Node>(e); node && (node->left != l || node->top != t)) {
    auto& n = *world.get_mut<engine::Node>(e);
    n.left = l;
    n.top = t;
  }
}

engine::Node absolute_node() {
  engine::Node node;
  node.position_type = engine::PositionType::Absolute;
  node.left = engine::Val::px(0);
  node.top = engine::Val::px(0);
  // Starting hidden keeps a fresh node from showing at the window's corner before an update has
  // placed it.
  node.display = engine::Display::None;
  return node;
}

}  // namespace

engine::Color badge_fill(double elapsed) {
  const double quarters = std::floor(4.0 * elapsed);
  // At 0.3 s the quarter count is 1, odd, which gives the darker red; at 0.6 s it is 2, even,
  // which gives the brighter one. The bound lies just under 2^53, beyond which a double no longer
  // holds odd integers and the parity would mean nothing.
  const bool even = std::isfinite(quarters) && std::fabs(quarters) < 9.0e15 && std::fmod(quarters, 2.0) == 0.0;
  return even ? engine::Color::srgba(0.75f, 0.12f, 0.17f, 1) : engine::Color::srgba(0.45f, 0.07f, 0.11f, 1);
}

std::optional<std::string_view> companion_class_label(std::uint32_t class_number) {
  // `spawn_town_companion_labels` dereferences the result for 0 to 2 unchecked, so these three
  // cases must keep returning a text.
  switch (class_number) {
    case 0: return "Warrior";
    case 1: return "Rogue";
    case 2: return "Sorcerer";
    default: return std::nullopt;
  }
}

void spawn_voice_badge(ecs::World& world) {
  engine::Node node = absolute_node();
  node.width = engine::Val::px(kBadgeSize);
  node.height = engine::Val::px(kBadgeSize);
  const ecs::Entity badge = world.spawn(VoiceBadge{}, engine::Name("companion voice badge"), std::move(node),
                                        engine::BackgroundColor{engine::Color::srgba(0.55f, 0.09f, 0.13f, 1)},
                                        engine::GlobalZIndex{100}, engine::Pickable{engine::Pickable::IGNORE});
  // The microphone: capsule, the cradle's two sides and bottom, the stem and the foot.
  constexpr float kBars[6][4] = {{10, 4, 6, 11}, {7, 11, 2, 7},  {17, 11, 2, 7},
                                 {8, 17, 10, 2}, {12, 19, 2, 3}, {9, 22, 8, 2}};
  // A bar is left, top, width and height in pixels from the badge's corner. The capsule {10, 4, 6,
  // 11} spans x from 10 to 16 and so is centred on 13, half the badge's 26.
  for (const auto& bar : kBars) {
    // A plain node, not `absolute_node()`, whose `Display::None` would keep the bar hidden even
    // while the badge shows.
    engine::Node part;
    part.position_type = engine::PositionType::Absolute;
    part.left = engine::Val::px(bar[0]);
    part.top = engine::Val::px(bar[1]);
    part.width = engine::Val::px(bar[2]);
    part.height = engine::Val::px(bar[3]);
    const ecs::Entity e = world.spawn(std::move(part), engine::BackgroundColor{engine::Color::white()},
                                      engine::Pickable{engine::Pickable::IGNORE});
    // As children the bars move and disappear with the badge, so the update touches just the
    // parent.
    world.insert(e, engine::ChildOf{badge});
  }
}

void spawn_town_companion_labels(ecs::World& world) {
  for (std::uint32_t class_number = 0; class_number < 3; ++class_number) {
    engine::Node node = absolute_node();
    node.padding = engine::UiRect::px(5, 5, 2, 2);
    engine::TextFont font;
    font.font_size = engine::FontSize::px(14);
    world.spawn(TownCompanionLabel{class_number},
                engine::Name(std::string("town label ") + std::string(*companion_class_label(class_number))),
                std::move(node), engine::Text(std::string(*companion_class_label(class_number))), std::move(font),
                engine::TextColor{engine::Color::srgba(1, 0.86f, 0.57f, 1)},
                engine::BackgroundColor{engine::Color::srgba(0.04f, 0.025f, 0.02f, 0.9f)}, engine::GlobalZIndex{99},
                engine::Pickable{engine::Pickable::IGNORE});
  }
}

void update_voice_badge(ecs::World& world) {
  std::optional<ecs::Entity> badge;
  engine::render::detail::for_each<ecs::Entity, ecs::With<VoiceBadge>>(world, [&](ecs::Entity e) {
    if (!badge) badge = e;
  });
  if (!badge) return;
  const auto hide = [&] { set_display(world, *badge, false); };
  if (!overlays_shown(world)) return hide();
  const SceneState& scene = world.resource<SceneState>();
  const HostEntity* hero = nullptr;
  // The first flagged record in list order wins; later ones are ignored.
  for (const HostEntity& e : scene.entities)
    if (e.flags & HostEntityFlagOrderOverlay) {
      hero = &e;
      break;
    }
  if (!hero) return hide();
  const auto view = main_camera(world);
  if (!view) return hide();
  std::optional<engine::Vec2> anchor;
  // First person uses a fixed anchor instead of a projected one, but still needs the camera for
  // the window's width.
  if (scene.camera_mode == 1)
    anchor = engine::Vec2{view->size.x * 0.5f, kFirstPersonDrop};
  else
    anchor = project(*view, record_point(world, *hero, kBadgeHeadroom));
  if (!anchor) return hide();
  // The anchor is the middle of the badge's bottom edge: an anchor of (960, 540) puts the top left
  // corner at (947, 514).
  place(world, *badge, anchor->x - kBadgeSize / 2, anchor->y - kBadgeSize);
  set_display(world, *badge, true);
  // Without a `Time` resource the count stays at zero, so the badge keeps the brighter fill and
  // does not blink.
  double elapsed = 0;
  if (const auto* time = world.get_resource<engine::Time>()) elapsed = time->elapsed_secs_f64();
  const engine::Color fill = badge_fill(elapsed);
  if (const auto* bg = world.get<engine::BackgroundColor>(*badge); bg && !(bg->color == fill))
    world.get_mut<engine::BackgroundColor>(*badge)->color = fill;
}

void update_town_companion_labels(ecs::World& world) {
  // The labels are gathered first, so that the writes to their nodes happen after the query has
  // ended.
  std::vector<std::pair<ecs::Entity, std::uint32_t>> labels;
  engine::render::detail::for_each<ecs::Entity, const TownCompanionLabel&>(world, [&](auto item) {
    auto& [e, label] = item;
    labels.emplace_back(e, label.class_number);
  });
  const SceneState* scene = world.get_resource<SceneState>();
  std::optional<ViewCamera> view;
  // The scene pointer may be null here; the short circuit reads it only once `overlays_shown` has
  // vouched for it. A missing view does not end the function, since the labels still have to be
  // hidden below.
  if (overlays_shown(world) && scene->level_number == 0) view = main_camera(world);
  for (const auto& [e, class_number] : labels) {
    const HostEntity* companion = nullptr;
    // No view means no companion, which is also what keeps `*view` from being read while empty.
    if (view)
      for (const HostEntity& record : scene->entities)
        if ((record.flags & HostEntityFlagCompanion) && record.type == class_number) {
          companion = &record;
          break;
        }
    const auto at = companion ? project(*view, record_point(world, *companion, kLabelHeadroom)) : std::nullopt;
    if (!at) {
      set_display(world, e, false);
      continue;
    }
    // The laid-out width: zero while the label was hidden, so a label shown anew is centred from the next frame.
    float width = 0;
    // Dividing by the scale factor brings the laid-out size to the window units that `project`
    // returns: 120 at scale 2 is 60, so the label starts 30 left of the point. A scale that is not
    // positive counts as 1.
    if (const auto* computed = world.get<engine::ComputedNode>(e))
      width = computed->size.x / (computed->scale_factor > 0 ? computed->scale_factor : 1.0f);
    place(world, e, at->x - width / 2, at->y - 21);
    set_display(world, e, true);
  }
}

void set_up_voice_badge(ecs::World& world) { spawn_voice_badge(world); }
void load_voice_badge_art(ecs::World& world) { spawn_town_companion_labels(world); }
void place_voice_badge(ecs::World& world) { update_town_companion_labels(world); }

void VoiceBadgePlugin::build(engine::App& app) {
  app.add_systems(
      engine::Startup,
      ecs::chain(ecs::system(&set_up_voice_badge, "skarvendel_host::app::voice_badge::set_up_voice_badge"),
                 ecs::system(&load_voice_badge_art, "skarvendel_host::app::voice_badge::load_voice_badge_art")));
  app.add_systems(
      engine::PostUpdate,
      ecs::systems(ecs::system(&update_voice_badge, "skarvendel_host::app::voice_badge::update_voice_badge"),
                   ecs::system(&place_voice_badge, "skarvendel_host::app::voice_badge::place_voice_badge"))
          .after<engine::TransformPropagate>());
}

}  // namespace skarvendel_host::app::voice_badge
