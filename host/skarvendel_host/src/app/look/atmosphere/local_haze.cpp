/*
 * Brings the fog volumes and the main cameras' fog into line with the lights chosen for haze, once
 * a frame. update_local_haze decides whether haze is active, gathers candidates from the world,
 * lets the choice rules pick, despawns volumes whose source dropped out and spawns one for each
 * new source. Volumes that stay are left unwritten. The volumes share two density images, which
 * haze_density_texture computes.
 */
#include "app/look/atmosphere/local_haze.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/look/atmosphere/atmosphere_plugin.hpp"
#include "app/look/atmosphere/haze_choice.hpp"
#include "app/look/atmosphere/particles.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/lights/lights.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/render_mode/render_mode_names.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::atmosphere {

namespace {

constexpr std::uint32_t kSide = 16;

// What the haze last logged; empty until its first line.
struct HazeLogMemory {
  // Tells a fresh memory from a real state of "inactive, revision 0, none selected", so that state
  // gets its line too.
  bool logged = false;
  std::uint32_t revision = 0;
  bool active = false;
  std::size_t selected = 0;
};

// The clamp comes before the cast because converting a float outside the byte range is undefined.
// The fraction is dropped: 130.9 becomes 130.
std::uint8_t to_texel(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// The main cameras' fog: the haze's steps and ambient while it is active, none otherwise.
void update_camera_fog(ecs::World& world, bool active, const LocalFogConfig& config, float ambient) {
  // The cameras are listed first because inserting or removing a component inside the query would
  // change the storage being walked.
  std::vector<ecs::Entity> cameras;
  engine::render::detail::for_each<ecs::Entity, ecs::With<camera::MainCamera>>(world,
                                                                               [&](auto e) { cameras.push_back(e); });
  for (ecs::Entity e : cameras) {
    const auto* fog = world.get<engine::VolumetricFog>(e);
    if (!active) {
      if (fog) world.remove<engine::VolumetricFog>(e);
      continue;
    }
    // Exact float comparison works here, since the stored ambient came from the same function that
    // returns one of two constants. A match skips the insert.
    if (fog && fog->step_count == config.ray_steps && fog->ambient_intensity == ambient) continue;
    // No fog outside the volumes: the camera's own scattering and absorption are 0.
    world.insert(e, engine::VolumetricFog{.scattering = 0.0f,
                                          .absorption = 0.0f,
                                          .step_count = config.ray_steps,
                                          .ambient_color = engine::Color::white(),
                                          .ambient_intensity = ambient,
                                          .jitter = 0.0f});
  }
}

// Builds one HazeLight for each point light with the volumetric marker, filling the optional
// fields from whichever light markers the entity has, and keeps those that classify_haze_light
// accepts.
std::vector<HazeCandidate> haze_candidates(ecs::World& world, const SceneState& scene, engine::Vec3 focus) {
  std::vector<HazeCandidate> out;
  engine::render::detail::for_each<ecs::Entity, const engine::PointLight&, const engine::GlobalTransform&,
                                   ecs::Opt<lights::SpellLight>, ecs::Opt<lights::GameLight>,
                                   ecs::Opt<lights::EnvironmentSpill>, ecs::With<engine::VolumetricLight>>(
      world, [&](auto item) {
        auto [e, light, global, spell, game, spill] = item;
        HazeLight l;
        l.entity = e;
        l.position = global.translation();
        l.intensity = light.intensity;
        if (spell) l.spell_owner = spell->missile_id;
        if (game) l.game_light = game->index;
        if (spill) {
          l.spill = true;
          // The anchor may have been despawned while its spill lives on, so it is looked up only
          // if the world still contains it. Otherwise the kind stays empty.
          const auto* anchor =
              world.contains(spill->anchor) ? world.get<v2a_env::EnvironmentLightAnchor>(spill->anchor) : nullptr;
          if (anchor) l.spill_anchor_kind = anchor->kind;
        }
        if (auto c = classify_haze_light(l, scene, focus)) out.push_back(*c);
      });
  return out;
}

}  // namespace

engine::Image haze_density_texture(bool beam) {
  engine::Image img;
  img.size = {kSide, kSide, kSide};
  img.dimension = engine::TextureDimension::D3;
  img.format = engine::TextureFormat::R8Unorm;
  std::vector<std::uint8_t> texels(std::size_t{kSide} * kSide * kSide);
  std::size_t n = 0;
  for (std::uint32_t k = 0; k < kSide; ++k)
    for (std::uint32_t j = 0; j < kSide; ++j)
      for (std::uint32_t i = 0; i < kSide; ++i) {
        // Dividing by 15, not 16, puts the outer texels exactly on the faces: index 0 gives -1 and
        // index 15 gives +1.
        const float x = static_cast<float>(i) / 15.0f * 2 - 1, y = static_cast<float>(j) / 15.0f * 2 - 1,
                    z = static_cast<float>(k) / 15.0f * 2 - 1;
        // The largest axis distance is 1 on every face of the cube. Both edge factors reach 0
        // there, so the volume fades out before its walls and shows no box.
        const float m = std::max({std::abs(x), std::abs(y), std::abs(z)});
        float v = 0;
        if (beam) {
          // Full density holds up to m = 0.72 and falls to 0 at 1. It is squared below for a
          // softer end.
          const float edge = std::clamp((1 - m) / 0.28f, 0.0f, 1.0f);
          // The half-width grows from 0.22 at z = -1 to 0.9 at z = +1. It never reaches 0, so the
          // division below is defined.
          const float width = (z + 1) * 0.34f + 0.22f;
          const float shape = std::clamp(1 - (x / width) * (x / width) - (y / 0.78f) * (y / 0.78f), 0.0f, 1.0f);
          // Stripes across x between 0.58 and 0.78. They are baked into the image and do not move
          // with time.
          const float flicker = std::sin(x * 28 + z * 1.3f) * 0.1f + 0.68f;
          v = flicker * edge * edge * shape * 255;
        } else {
          const float edge = std::clamp((1 - m) / 0.35f, 0.0f, 1.0f);
          // The two waves swing round 0.54 by at most 0.34, so the glow's density stays between
          // 0.20 and 0.88 before the edge fade, and the densest texel cannot pass 224.
          const float wave = std::clamp(
              std::sin(x * 3.4f + z * 2.1f) * 0.18f + 0.54f + std::cos(y * 4.2f - z * 1.7f) * 0.16f, 0.0f, 1.0f);
          v = edge * edge * wave * 255;
        }
        texels[n++] = to_texel(v);
      }
  img.data = std::move(texels);
  return img;
}

void update_local_haze(ecs::World& world) {
  const LocalFogConfig config = local_fog_settings();
  // Missing resources are made here, so resource_mut further down finds both.
  if (!world.get_resource<AtmosphereSceneStats>()) world.insert_resource(AtmosphereSceneStats{});
  if (!world.get_resource<HazeLogMemory>()) world.insert_resource(HazeLogMemory{});
  const auto* scene = world.get_resource<SceneState>();
  const auto* mode = world.get_resource<render_mode::ActiveRenderMode>();
  // With no render mode resource the view counts as 3D.
  const std::uint8_t render_mode = mode ? mode->mode : render_mode::kRender3d;
  const bool active = haze_active(config, world.get_resource<HostOptions>(), render_mode, scene);
  const auto* look = world.get_resource<look::LookSettings>();
  // This runs while inactive as well, because that is when the fog component has to come off the
  // cameras.
  update_camera_fog(world, active, config, haze_ambient_intensity(look && look->rt_active));

  std::vector<HazeCandidate> selected;
  if (active) {
    const auto* rig = world.get_resource<camera::CameraRig>();
    // Distances are measured from the camera rig's focus once it has started, and from the hero
    // until then. The scene is not null here because active is true.
    const engine::Vec3 focus = rig && rig->started ? rig->focus : scene->hero_position;
    selected = select_haze_sources(haze_candidates(world, *scene, focus), config.max_volumes);
  }

  // Volumes of sources still chosen stay as they are; the others go.
  std::vector<ecs::Entity> kept_sources, gone;
  // Volumes are matched by source entity alone, and a kept one retains the shape and texture it
  // was spawned with. While the haze is inactive nothing is selected, so this pass removes every
  // volume.
  engine::render::detail::for_each<ecs::Entity, const LocalFog&>(world, [&](auto item) {
    auto [e, fog] = item;
    const bool chosen =
        std::any_of(selected.begin(), selected.end(), [&](const HazeCandidate& c) { return c.source == fog.source; });
    if (chosen)
      kept_sources.push_back(fog.source);
    else
      gone.push_back(e);
  });
  // Despawning waits until the query has finished, for the same reason as with the cameras.
  for (ecs::Entity e : gone) world.despawn(e);
  const auto* assets = world.get_resource<AtmosphereAssets>();
  for (const HazeCandidate& c : selected) {
    if (std::find(kept_sources.begin(), kept_sources.end(), c.source) != kept_sources.end()) continue;
    const HazeVolumeShape shape = haze_volume_shape(c.haze);
    engine::FogVolume volume{.fog_color = engine::Color::white(),
                             .density_factor = shape.density_factor,
                             .density_texture = std::nullopt,
                             .density_texture_offset = {0, 0, 0},
                             .absorption = 0.04f,
                             .scattering = shape.scattering,
                             .scattering_asymmetry = shape.asymmetry,
                             .light_tint = engine::Color::white(),
                             .light_intensity = 0.9f};
    // Without the start-up assets the volume is still spawned, with no density texture.
    if (assets) volume.density_texture = shape.beam_texture ? assets->beam : assets->glow;
    const ecs::Entity e = world.spawn(LocalFog{c.source}, std::move(volume), engine::Transform{shape.local},
                                      engine::Visibility::Inherited, engine::Name("Local source-lit haze"));
    // As a child of its light the volume follows the light, and the shape's offsets count from the
    // light's position.
    world.insert(e, engine::ChildOf{c.source});
  }

  auto& stats = world.resource_mut<AtmosphereSceneStats>();
  stats.local_fog_volumes = selected.size();
  stats.local_fog_steps = active ? config.ray_steps : 0;

  auto& memory = world.resource_mut<HazeLogMemory>();
  const std::uint32_t revision = scene ? scene->level_revision : 0;
  // A line is written only when one of these values differs from the last one logged, so a steady
  // scene logs nothing. A change of sources that keeps their number is not logged.
  if (!memory.logged || memory.active != active || memory.revision != revision || memory.selected != selected.size()) {
    module_logger(kModule)->info("source haze: revision={} active={} selected_volumes={} max_volumes={} ray_steps={}",
                                 revision, active, selected.size(), config.max_volumes, config.ray_steps);
    memory = {true, revision, active, selected.size()};
  }
}

}  // namespace skarvendel_host::app::atmosphere
