/*
 * Turns a level's places, card points and water crossings into model entities, then loads and
 * maintains their scenes. The placing functions all end in spawn_streamed_model, which stores only
 * a path and an unloaded mark. stream_env_scenes later finds that mark and gives the entity its
 * SceneRoot, plus a ModelLod when it has two or more levels. update_model_lods and
 * drop_failed_env_scenes work on what streaming added, so they find nothing to do for an entity
 * before it. The three passes gather entities in a query first and change them afterwards.
 */
#include "app/look/v2a_env_art/models.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "app/world/camera/camera.hpp"
#include "app/assets/model_lod/lod_select.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/details.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env_art";

// Mixes the bits of a combined coordinate hash; the multiplication wraps modulo 2^32. The last
// shift folds high bits into the low ones, which matter most to the callers' remainders. Zero
// stays zero, so a hash input of 0 picks model 0.
std::uint32_t fin(std::uint32_t h) {
  const std::uint32_t a = (h ^ (h >> 13)) * 0x85EBCA6Bu;
  return a ^ (a >> 16);
}

// Truncation toward zero to a signed 32-bit value (NaN 0, saturated), as the hashes take it.
std::uint32_t sat(float f) {
  if (std::isnan(f)) return 0;
  // As a float this constant rounds to 2^31, so the test catches every value too large for the
  // cast below, which would be undefined for it.
  if (f >= 2147483647.0f) return 2147483647u;
  if (f <= -2147483648.0f) return static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::min());
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(f));
}

bool starts_with(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }
// The first three kinds match by prefix, so numbered or named variants count too; the cathedral
// must match exactly.
bool tall_kind(const std::string& model) {
  return starts_with(model, "cottage") || starts_with(model, "ruin_house") || starts_with(model, "tree_") ||
         model == "cathedral";
}

ecs::Entity spawn_model_entity(EnvModelContext& ctx, const v2a_env::EnvModel& model, std::string name, float x, float z,
                               float yaw_degrees, float s, std::vector<v2a_env::EnvLod> lods) {
  engine::Transform t = engine::Transform::from_xyz(x, 0, z);
  t.rotation = engine::Quat::from_rotation_y(yaw_degrees * std::numbers::pi_v<float> / 180.0f);
  t.scale = {s, s, s};
  return spawn_streamed_model(ctx, model, std::move(name), std::move(t), std::move(lods));
}

}  // namespace

// The path is the source, "://" and the model file; stream_env_scenes later cuts the source back
// out of it to find the levels of detail. The final false marks the scene as not yet asked for.
ecs::Entity spawn_streamed_model(EnvModelContext& ctx, const v2a_env::EnvModel& model, std::string name,
                                 engine::Transform transform, std::vector<v2a_env::EnvLod> lods) {
  const ecs::Entity e = ctx.world.spawn(V2aEnvEntity{}, std::move(transform), engine::Visibility::Inherited,
                                        engine::Name(std::move(name)),
                                        v2a_env::StreamedScene{ctx.source + "://" + model.glb, std::move(lods), false});
  ctx.world.insert(e, engine::ChildOf{ctx.root});
  return e;
}

// Passes no levels of detail, so these models always show their one model file. The scale is the
// contract's times the instance's, and it also decides the height test.
bool spawn_env_model(EnvModelContext& ctx, const std::string& name, float x, float z, float yaw_degrees,
                     float instance_scale, const std::string& label) {
  const auto it = ctx.contract.models.find(name);
  if (it == ctx.contract.models.end()) return false;
  const float s = ctx.contract.scale * instance_scale;
  const ecs::Entity e =
      spawn_model_entity(ctx, it->second, fmt::format("V2A {} {}", label, name), x, z, yaw_degrees, s, {});
  // The scaled top of the bounds must exceed 1.5 here, while place_structures asks for at least 2.
  // A tree with scale 0.5 and a top of 3.2 reaches 1.6 and gets a Structure here, but would get
  // none there.
  if (label != "bridge" && name.size() >= 5 && tall_kind(name) && s * it->second.bounds_max[1] > 1.5f)
    ctx.world.insert(
        e, v2a_env::structure_from_bounds(it->second.bounds_min, it->second.bounds_max, x, z, yaw_degrees, s));
  return true;
}

std::uint32_t place_structures(EnvModelContext& ctx, std::span<const v2a_env::Place> places) {
  std::uint32_t placed = 0;
  for (const v2a_env::Place& place : places) {
    const auto it = ctx.contract.models.find(place.model);
    if (it == ctx.contract.models.end()) {
      module_logger(kModule)->warn("V2A environment: unknown model {} ({})", place.model, place.label);
      continue;
    }
    const v2a_env::EnvModel& model = it->second;
    const float s = ctx.contract.scale * place.scale;
    std::vector<v2a_env::EnvLod> lods;
    // A single level offers nothing to switch between, so the list stays empty and the model file
    // itself is streamed.
    if (model.contract && model.contract->lods.size() >= 2) lods = model.contract->lods;
    const ecs::Entity e = spawn_model_entity(ctx, model, fmt::format("V2A {} ({})", place.model, place.label),
                                             place.at[0], place.at[1], place.yaw, s, std::move(lods));
    if (s * model.bounds_max[1] >= 2.0f && tall_kind(place.model))
      ctx.world.insert(e, v2a_env::structure_from_bounds(model.bounds_min, model.bounds_max, place.at[0], place.at[1],
                                                         place.yaw, s));
    // Details need both the assets in the context and the enabled switch. The model's file path is
    // passed on only when the context has a folder.
    if (ctx.details && v2a_details_enabled()) {
      std::optional<std::filesystem::path> path;
      if (ctx.folder) path = *ctx.folder / model.glb;
      place_environment_details(ctx.world, ctx.root, place, model, path, s, *ctx.details, ctx.wall_material);
    }
    ++placed;
  }
  return placed;
}

// The same arguments always give the same instance, since no random state is involved. The offset
// is added before hashing, so on whole coordinates a point at 3 with offset 2 hashes like one at 4
// with offset 1.
CardInstance card_instance(CellPoint p, std::array<float, 2> offset, std::uint32_t index, std::uint32_t models,
                           bool open_floor) {
  const std::uint32_t ix = sat(p[0] + offset[0]), iz = sat(p[1] + offset[1]);
  // The remainder 0 to 99 becomes a shift from -0.4 to 0.392 on each axis; a remainder of 75 gives
  // (0.75 - 0.5) * 0.8 = 0.2.
  const float jx =
      (static_cast<float>(fin((iz * 0xD8163841u + 0x8842A8C3u) ^ (ix * 0x8DA6B343u)) % 100) / 100.0f - 0.5f) * 0.8f;
  const float jz =
      (static_cast<float>(fin((ix * 0x8DA6B343u + 0xC441804Fu) ^ (iz * 0xD8163841u)) % 100) / 100.0f - 0.5f) * 0.8f;
  CardInstance out;
  out.x = p[0] + jx;
  out.z = p[1] + jz;
  // The model follows the cell that holds the jittered point. Flooring comes first because sat
  // alone truncates toward zero: -0.3 belongs to cell -1, but would fall into cell 0 with 0.3.
  const std::uint32_t gx = sat(std::floor(offset[0] + out.x)), gz = sat(std::floor(offset[1] + out.z));
  // The check for zero models avoids a remainder by zero.
  out.model = models ? fin((gx * 0x8DA6B343u) ^ (gz * 0xD8163841u)) % models : 0;
  const std::uint32_t tz = sat(offset[1] + out.z), tx = sat(offset[0] + out.x);
  out.yaw_degrees = static_cast<float>(fin((tz * 0x8DA6B343u + 0xDF8EE6D5u) ^ (tx * 0x8842A8C3u)) % 360);
  // On the open floor the scale depends on the position alone, so it does not change with the
  // point's place in the list. Elsewhere it comes from the index, and reordering the points
  // changes their scales.
  const std::uint32_t h =
      open_floor ? (tz * 0xD8163841u + 0x48F46ACBu) ^ (tx * 0x8DA6B343u) : (index * 0x8DA6B343u) ^ 0x48F46ACBu;
  // Gives 0.85 to 1.14 in steps of 0.01; a remainder of 15 gives 1.00.
  out.scale = static_cast<float>(fin(h) % 30) / 100.0f + 0.85f;
  return out;
}

CardScatter scatter_cards(EnvModelContext& ctx, const v2a_env::EnvLevel& entry, const LevelAnalysis& analysis,
                          bool open_floor) {
  std::vector<v2a_env::GroundRect> boxes;
  for (const v2a_env::Place& place : analysis.places)
    if (place.model == "cathedral")
      if (auto box = v2a_env::cathedral_approach_box(ctx.contract, place))
        boxes.push_back({box->centre, box->across, box->outward, box->half_width, box->half_depth});
  CardScatter out;
  // Card classes and point lists pair up by index, so the shorter of the two sets the limit.
  const std::size_t classes = std::min(entry.cards.size(), analysis.card_points.size());
  for (std::size_t k = 0; k < classes; ++k) {
    const v2a_env::CardClass& card = entry.cards[k];
    // Keeps the model index below valid, as card_instance returns 0 for an empty list.
    if (card.models.empty()) continue;
    std::uint32_t n = 0;
    for (const CellPoint& p : analysis.card_points[k]) {
      // The index advances for every point, including those skipped further down, so leaving one
      // out does not alter the scale of the next. It starts again at 0 for each class.
      const CardInstance c =
          card_instance(p, analysis.grid_offset, n++, static_cast<std::uint32_t>(card.models.size()), open_floor);
      const std::string& name = card.models[c.model];
      const auto model = ctx.contract.models.find(name);
      if (model == ctx.contract.models.end()) continue;
      if (!boxes.empty()) {
        // The same product that spawn_env_model forms, so the footprint tested has the size of the
        // model spawned.
        const float s = ctx.contract.scale * c.scale * card.scale;
        const v2a_env::Vec3& lo = model->second.bounds_min;
        const v2a_env::Vec3& hi = model->second.bounds_max;
        const float theta = c.yaw_degrees * 0.017453292f, cs = std::cos(theta), sn = std::sin(theta);
        // The bounds need not be centred on the model's origin, so their centre is rotated along
        // with the model. With x from -1 to 3 and s 0.5, the centre lies at 1 and the half width
        // is 1.
        const float mx = (lo[0] + hi[0]) * s / 2, mz = (lo[2] + hi[2]) * s / 2;
        // Follows a rotation about the vertical axis: at 90 degrees the model's own x axis points
        // along negative z.
        const v2a_env::GroundRect footprint{{c.x + mx * cs + mz * sn, c.z - mx * sn + mz * cs},
                                            {cs, -sn},
                                            {sn, cs},
                                            (hi[0] - lo[0]) * s / 2,
                                            (hi[2] - lo[2]) * s / 2};
        if (std::any_of(boxes.begin(), boxes.end(),
                        [&](const v2a_env::GroundRect& box) { return v2a_env::rects_overlap(footprint, box); })) {
          ++out.omitted;
          continue;
        }
      }
      if (spawn_env_model(ctx, name, c.x, c.z, c.yaw_degrees, c.scale * card.scale, card.label)) ++out.spawned;
    }
  }
  return out;
}

std::uint32_t place_bridges(EnvModelContext& ctx, const v2a_env::EnvLevel& entry, const LevelAnalysis& analysis) {
  if (!entry.bridge) return 0;
  std::uint32_t spawned = 0;
  // A quarter turn lets one bridge model serve both crossing directions: with an entry yaw of 0, a
  // crossing whose water_in_z is 0 gets 90. The label "bridge" keeps spawn_env_model from adding a
  // Structure.
  for (const BridgeCandidate& b : analysis.bridges)
    if (spawn_env_model(ctx, entry.bridge->model, b.x, b.z, entry.bridge->yaw + (b.water_in_z == 0 ? 90.0f : 0.0f),
                        entry.bridge->scale, "bridge"))
      ++spawned;
  return spawned;
}

// Falls back to the origin when the world has neither resource.
std::array<float, 2> camera_focus(const ecs::World& world) {
  if (const auto* rig = world.get_resource<camera::CameraRig>()) return {rig->focus.x, rig->focus.z};
  if (const auto* scene = world.get_resource<SceneState>()) return {scene->anchor.x, scene->anchor.z};
  return {0, 0};
}

namespace {

float ground_distance(const engine::Transform& t, std::array<float, 2> focus) {
  return std::hypot(t.translation.x - focus[0], t.translation.z - focus[1]);
}

}  // namespace

void stream_env_scenes(ecs::World& world) {
  auto* server = world.get_resource<engine::AssetServer>();
  // Without a server nothing is marked, so a later call still finds these entities.
  if (!server) return;
  std::vector<ecs::Entity> wanted;
  engine::render::detail::for_each<ecs::Entity, const v2a_env::StreamedScene&>(world, [&](auto item) {
    auto& [e, scene] = item;
    if (!scene.loaded) wanted.push_back(e);
  });
  if (wanted.empty()) return;
  const std::array<float, 2> focus = camera_focus(world);
  auto load = [&](const std::string& path) {
    return server->load<engine::Scene>(engine::GltfAssetLabel::scene(0).from_asset(path));
  };
  for (const ecs::Entity e : wanted) {
    v2a_env::StreamedScene& streamed = *world.get_mut<v2a_env::StreamedScene>(e);
    // Marks the entity before loading, so each scene is asked for once; a failed load is not
    // repeated here.
    streamed.loaded = true;
    if (streamed.lods.size() < 2) {
      world.insert(e, engine::SceneRoot{load(streamed.path)});
      continue;
    }
    // The levels of detail live beside the model, in the same asset source.
    const std::size_t sep = streamed.path.find("://");
    const std::string source = sep == std::string::npos ? std::string() : streamed.path.substr(0, sep + 3);
    ModelLod lod;
    // The three lists grow together, so one index names the same level in each. Every level is
    // requested now, and the handles stay in ModelLod for later switches.
    for (const v2a_env::EnvLod& l : streamed.lods) {
      lod.scenes.push_back(load(source + l.glb));
      lod.distances.push_back(l.distance_tiles);
      lod.triangles.push_back(l.triangles);
    }
    const auto* t = world.get<engine::Transform>(e);
    // Selection starts from level 0, and an entity without a transform counts as being at distance
    // 0.
    lod.current =
        model_lod::select_lod_with_hysteresis(t ? ground_distance(*t, focus) : 0.0f, 0, lod.distances, kLodHysteresis);
    // Must come before the next line, which moves the level list away.
    world.insert(e, engine::SceneRoot{lod.scenes[lod.current]});
    world.insert(e, std::move(lod));
  }
}

void update_model_lods(ecs::World& world) {
  const auto* server = world.get_resource<engine::AssetServer>();
  const std::array<float, 2> focus = camera_focus(world);
  ModelLodSceneStats stats;
  std::vector<std::pair<ecs::Entity, std::size_t>> switches;
  engine::render::detail::for_each<ecs::Entity, const engine::Transform&, const ModelLod&>(world, [&](auto item) {
    auto& [e, t, lod] = item;
    std::size_t current = lod.current;
    const std::size_t target =
        model_lod::select_lod_with_hysteresis(ground_distance(t, focus), current, lod.distances, kLodHysteresis);
    // Until the target level has loaded with its dependencies the model keeps showing its current
    // one, and the next call tries again. Without a server no switch happens, but the counts are
    // still made.
    if (target != current && server && target < lod.scenes.size() &&
        server->recursive_dependency_load_state(lod.scenes[target].untyped_id()).is_loaded() &&
        server->load_state(lod.scenes[target].untyped_id()).is_loaded()) {
      switches.emplace_back(e, target);
      // Makes the counts below describe the level about to be shown, not the one being replaced.
      current = target;
    }
    ++stats.entities;
    if (current != 0) ++stats.reduced;
    if (current < lod.triangles.size()) stats.triangles += lod.triangles[current];
  });
  for (const auto& [e, target] : switches) {
    ModelLod& lod = *world.get_mut<ModelLod>(e);
    lod.current = target;
    world.insert(e, engine::SceneRoot{lod.scenes[target]});
  }
  // Writes the resource only when a number differs, and a world without it gets no counts.
  if (auto* out = world.get_resource<ModelLodSceneStats>();
      out && (out->entities != stats.entities || out->reduced != stats.reduced || out->triangles != stats.triangles))
    world.resource_mut<ModelLodSceneStats>() = stats;
}

void drop_failed_env_scenes(ecs::World& world) {
  const auto* server = world.get_resource<engine::AssetServer>();
  if (!server) return;
  const auto& scenes = world.resource<engine::Assets<engine::Scene>>();
  std::vector<std::pair<ecs::Entity, std::string>> failed;
  engine::render::detail::for_each<ecs::Entity, const v2a_env::StreamedScene&, const engine::SceneRoot&>(
      world, [&](auto item) {
        auto& [e, streamed, root] = item;
        const auto id = root.handle.id();
        // A default id that the scene assets do not hold is treated as a refused path, for which
        // there is no load state to ask.
        if (id == engine::AssetId<engine::Scene>{} && !scenes.contains(id)) {
          failed.emplace_back(e, streamed.path + ": the path was refused");
          return;
        }
        const engine::UntypedAssetId untyped = root.handle.untyped_id();
        engine::LoadState state = server->load_state(untyped);
        // The scene's own failure takes precedence; its dependencies are asked about only when it
        // has not failed itself. Only the level in SceneRoot is examined, so another level's
        // failure does not remove the model.
        if (!state.is_failed()) state = server->recursive_dependency_load_state(untyped);
        if (!state.is_failed()) return;
        failed.emplace_back(e, state.error ? state.error->message() : streamed.path);
      });
  if (failed.empty()) return;
  auto& failures = world.resource_mut<EnvModelFailures>();
  for (auto& [e, text] : failed) {
    // The set insertion succeeds only for a new text: ten entities failing with the same message
    // give one warning, yet all ten are removed and counted.
    if (failures.warned.insert(text).second)
      module_logger(kModule)->warn("V2A environment: model not loaded, left out: {}", text);
    world.despawn(e);
    ++failures.dropped;
  }
}

}  // namespace skarvendel_host::app::v2a_env_art
