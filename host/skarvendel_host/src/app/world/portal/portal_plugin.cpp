/*
 * Gives each portal entity an animated card and keeps the cards current. Every frame
 * spawn_portal_apertures adds a card as a child of each new portal root; update_portal_visuals
 * then steps the shared clock, writes time and texture flags into the two materials, picks the
 * nearest portals, and turns, shows or hides the cards. The outcome is kept in PortalSceneStats,
 * which portal_report turns into JSON. PortalPlugin::build registers the shader, the asset stores
 * and the systems, and fixes their order.
 */
#include "app/world/portal/portal_plugin.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "app/world/camera/camera.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entity_index.hpp"
#include "app/frame/pause_menu_shown.hpp"
#include "app/world/portal/portal_clock.hpp"
#include "app/world/portal/portal_material.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/render_mode/render_mode_names.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/time_travel/time_travel.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::portal {

namespace {

constexpr std::uint8_t kMissileKind = 5;
constexpr float kDefaultHalfYaw = 0.3926991f;  // pi / 8: a yaw of pi / 4 without a camera rig

// On a portal root once its card is spawned.
struct ApertureSpawned {};

// A single-precision value widened for the report; a non-finite one is null.
nlohmann::json number(float v) { return std::isfinite(v) ? nlohmann::json(static_cast<double>(v)) : nlohmann::json(); }
nlohmann::json vec3(engine::Vec3 v) { return nlohmann::json::array({number(v.x), number(v.y), number(v.z)}); }

bool hidden(const engine::Visibility& v) { return v == engine::Visibility::Hidden; }

}  // namespace

std::vector<std::uint32_t> select_portals(std::vector<std::pair<std::uint32_t, float>> candidates) {
  // Written as a negated comparison so that a NaN distance is dropped too; a portal exactly at the
  // limit is out.
  std::erase_if(candidates, [](const auto& c) { return !(c.second < kPortalRangeSquared); });
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    // The strong order ranks every float, even -0 before +0, so the sort has a consistent order.
    // Equal distances go by the lower id, which keeps the choice from depending on the order of
    // the query.
    if (std::strong_order(a.second, b.second) != 0) return std::strong_order(a.second, b.second) < 0;
    return a.first < b.first;
  });
  if (candidates.size() > kMaxPortals) candidates.resize(kMaxPortals);
  std::vector<std::uint32_t> ids;
  for (const auto& c : candidates) ids.push_back(c.first);
  return ids;
}

void spawn_portal_apertures(ecs::World& world) {
  const auto* assets = world.get_resource<PortalAssets>();
  if (!assets) return;
  // The new roots are collected first, because inserting components and spawning entities changes
  // the storage the query walks over.
  std::vector<std::pair<ecs::Entity, bool>> added;
  engine::render::detail::for_each<ecs::Entity, const PortalVisual&, ecs::Without<ApertureSpawned>>(
      world, [&](auto item) { added.emplace_back(std::get<0>(item), std::get<1>(item).red); });
  // The handles are copied out before the loop, so nothing reads through the assets pointer once
  // spawning has begun to change the world.
  const engine::Handle<engine::Mesh> card = assets->card;
  const engine::Handle<PortalMaterial> blue = assets->blue, red = assets->red;
  for (const auto& [root, is_red] : added) {
    // Takes the root out of the query above, so it gets one card only.
    world.insert(root, ApertureSpawned{});
    const ecs::Entity c =
        world.spawn(Aperture{}, engine::Mesh3d{card}, engine::MeshMaterial3d<PortalMaterial>{is_red ? red : blue},
                    engine::Transform::from_xyz(0.0f, kApertureHeight, 0.0f), engine::Visibility::Inherited,
                    engine::NotShadowCaster{}, engine::Name("Native portal animated aperture"));
    // update_portal_visuals finds the card's portal through this parent link.
    world.insert(c, engine::ChildOf{root});
  }
}

void update_portal_visuals(ecs::World& world) {
  const auto* scene = world.get_resource<SceneState>();
  const auto* ui = world.get_resource<GameUi>();
  const auto* menu = world.get_resource<pause_menu::PauseMenuShown>();
  const auto* timeline = world.get_resource<time_travel::CoreTimeline>();
  const auto* time = world.get_resource<engine::Time>();
  // A missing resource counts as its idle value: no flags set, tick 0, no hold and no frame time.
  const std::uint32_t flags = ui ? ui->panel_flags : 0;
  PortalClockInputs in;
  in.tick = scene ? scene->tick : 0;
  in.revision = scene ? scene->level_revision : 0;
  in.core_paused = (flags & kUiPaused) != 0;
  in.menu_open = (flags & kUiMenuOpen) != 0;
  in.multiplayer = menu && menu->multiplayer;
  in.time_travel_hold = timeline && time_travel::timeline_paused(*timeline);
  in.frame_delta = time ? time->delta_secs() : 0.0f;
  if (!world.get_resource<PortalClock>()) world.insert_resource(PortalClock{});
  // The clock is stepped before any test for assets, game or render mode, so it also runs while no
  // portal is shown.
  const float value = step_portal_clock(world.resource_mut<PortalClock>(), in);

  // Texture flags: a texture counts once its image is in the store.
  std::array<bool, 4> loaded{};
  const auto* assets = world.get_resource<PortalAssets>();
  const auto* images = world.get_resource<engine::Assets<engine::Image>>();
  if (assets) {
    // Each texture counts on its own, so a card can mix loaded and procedural fields: with only
    // the palette missing, the flags are 1, 1, 1, 0.
    for (std::size_t i = 0; i < loaded.size(); ++i)
      loaded[i] = images && assets->textures[i] && images->contains(assets->textures[i]->id());
    auto& materials = world.resource_mut<engine::Assets<PortalMaterial>>();
    for (const auto* handle : {&assets->blue, &assets->red}) {
      // Both materials are written every frame, because the clock value reaches the shader only
      // through them.
      PortalMaterial* m = materials.get_mut(*handle);
      if (!m) continue;
      m->portal.controls[0] = value;
      for (std::size_t i = 0; i < loaded.size(); ++i) m->portal.textures[i] = loaded[i] ? 1.0f : 0.0f;
      // The slots follow the order of PortalAssets::textures, so one index picks the flag, the
      // handle and the slot.
      std::optional<engine::Handle<engine::Image>>* slots[] = {&m->noise, &m->highlight, &m->dissolve, &m->palette};
      for (std::size_t i = 0; i < loaded.size(); ++i)
        if (loaded[i]) *slots[i] = assets->textures[i];
    }
  }

  // Selection around the focus.
  const auto* rig = world.get_resource<camera::CameraRig>();
  const auto* mode = world.get_resource<render_mode::ActiveRenderMode>();
  // The camera's focus comes first, then the scene's anchor, then the origin.
  const engine::Vec3 focus = rig ? rig->focus : (scene ? scene->anchor : engine::Vec3{});
  // When inactive, no candidates are gathered, so the selection is empty and the loop below hides
  // the cards.
  const bool active = scene && scene->in_game != 0 && render_mode::is_3d(mode);
  std::vector<std::pair<std::uint32_t, float>> candidates;
  if (active)
    engine::render::detail::for_each<const entities::GameEntity&, const PortalVisual&, const engine::Transform&,
                                     const engine::Visibility&, ecs::Without<Aperture>>(world, [&](auto item) {
      auto [game, visual, transform, visibility] = item;
      if (!hidden(visibility)) candidates.emplace_back(game.id, (transform.translation - focus).length_squared());
    });
  const std::vector<std::uint32_t> selected = select_portals(std::move(candidates));

  if (!world.get_resource<PortalSceneStats>()) world.insert_resource(PortalSceneStats{});
  PortalSceneStats& stats = world.resource_mut<PortalSceneStats>();
  stats.clock_seconds = value;
  stats.textures_loaded = loaded;
  // Rebuilt each frame from the cards shown, so a portal that disappears also leaves the report.
  stats.portals.clear();

  // A quaternion takes half the angle. Without a rig, the yaw of pi / 4 gives h = pi / 8 and a
  // rotation of about (0, 0.383, 0, 0.924). It turns about the Y axis alone, so the card follows
  // the camera's yaw but never tilts with its pitch.
  const float h = 0.5f * (rig ? rig->yaw : 2.0f * kDefaultHalfYaw);
  const engine::Quat upright{0.0f, std::sin(h), 0.0f, std::cos(h)};
  engine::render::detail::for_each<ecs::Entity, const Aperture&, const ecs::ChildOf&>(world, [&](auto item) {
    auto [card, marker, link] = item;
    const ecs::Entity root = link.parent;
    // The link may outlive its root, and a root that is itself a card is no portal. Either way the
    // card is left as it is.
    if (!world.contains(root) || world.get<Aperture>(root)) return;
    const auto* game = world.get<entities::GameEntity>(root);
    const auto* visual = world.get<PortalVisual>(root);
    const auto* transform = world.get<engine::Transform>(root);
    const auto* visibility = world.get<engine::Visibility>(root);
    if (!game || !visual || !transform || !visibility) return;
    auto* card_transform = world.get_mut<engine::Transform>(card);
    auto* card_visibility = world.get_mut<engine::Visibility>(card);
    if (!card_transform || !card_visibility) return;
    card_transform->rotation = upright;
    const bool shown = !hidden(*visibility) && std::find(selected.begin(), selected.end(), game->id) != selected.end();
    // Inherited rather than forced visible, so the card still follows its root's visibility.
    const engine::Visibility wanted = shown ? engine::Visibility::Inherited : engine::Visibility::Hidden;
    if (*card_visibility != wanted) *card_visibility = wanted;
    if (!shown) return;
    const engine::Vec3 at = transform->translation;
    stats.portals.push_back({{"native_id", game->id},
                             {"type_id", visual->red ? kRedPortalType : kTownPortalType},
                             {"native_position", vec3(at)},
                             {"center_position", vec3(at + engine::Vec3{0.0f, kApertureHeight, 0.0f})},
                             {"upright_rotation_xyzw", nlohmann::json::array({number(upright.x), number(upright.y),
                                                                              number(upright.z), number(upright.w)})},
                             {"triangles", 2},
                             {"visible", true}});
  });
}

nlohmann::json portal_report(const PortalSceneStats& stats) {
  nlohmann::json loaded = nlohmann::json::array();
  for (const bool b : stats.textures_loaded) loaded.push_back(b);
  nlohmann::json r = nlohmann::json::object();
  // The size of the rim, not of the card: the shader draws it around radius 0.78, and on the 2 x 3
  // card that gives 0.78 * 2 = 1.56 by 0.78 * 3 = 2.34.
  r["aperture_dimensions_tiles"] = nlohmann::json::array({number(1.56f), number(2.34f)});
  r["clock_authority"] = "live_native_tick_delta_20hz_with_render_interpolation_excluding_paused_attempts";
  r["clock_seconds"] = number(stats.clock_seconds);
  r["genuine_v2a_textures_loaded"] = std::move(loaded);
  r["light_source"] = "existing_budgeted_native_or_spell_source_no_extra_light";
  r["max_portals"] = kMaxPortals;
  r["portals"] = nlohmann::json(stats.portals);
  r["representation"] = "upright_billboard_animated_aperture_with_V2A_fields_or_procedural_fallback";
  r["rt_secondary_mesh"] = true;
  r["schema"] = 1;
  // Counts the cards actually shown; a selected portal that has no card yet is not included.
  r["selected_portals"] = stats.portals.size();
  r["texture_order"] = {"conviction_noise", "conviction_highlights", "goopy_dissolve", "portal_gradient_03"};
  return r;
}

void PortalPlugin::build(engine::App& app) {
  // Comes before the material plugin is added, since PortalMaterial names this shader.
  register_portal_shader();
  // Without the standard material's plugin only the asset store is created. load_portal_assets and
  // update_portal_visuals need that store even when nothing draws the material.
  if (app.is_plugin_added(engine::MaterialPlugin<engine::StandardMaterial>::kName))
    app.add_plugins(engine::MaterialPlugin<PortalMaterial>{});
  else
    engine::init_asset<PortalMaterial>(app);
  if (!app.world().get_resource<engine::Assets<engine::Mesh>>()) engine::init_asset<engine::Mesh>(app);
  app.init_resource<PortalClock>();
  app.init_resource<PortalSceneStats>();
  app.add_systems(engine::Startup,
                  ecs::system(&load_portal_assets, "skarvendel_host::app::portal::load_portal_assets"));
  // Chained so that a card spawned this frame is also turned and shown or hidden this frame.
  app.add_systems(
      engine::Update,
      ecs::chain(ecs::system(&spawn_portal_apertures, "skarvendel_host::app::portal::spawn_portal_apertures"),
                 ecs::system(&update_portal_visuals, "skarvendel_host::app::portal::update_portal_visuals"))
          .in_set<PortalSystems>());
  // Running after these systems lets the update see this frame's entity positions, camera focus
  // and yaw, and menu state instead of the previous frame's.
  app.configure_sets(engine::Update, ecs::set<PortalSystems>()
                                         .after<entities::EntitySystems>()
                                         .after(&camera::update_camera_rig)
                                         .after<pause_menu::PauseMenuSystems>());
}

}  // namespace skarvendel_host::app::portal
