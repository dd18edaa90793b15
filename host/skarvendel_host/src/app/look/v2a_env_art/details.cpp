/*
 * Spawns lights, meshes and scenes under a level's root entity, by two separate paths. For a
 * placed model, the doorway chamber is tried first, because its success decides whether doorway
 * fixtures and the cathedral's threshold lamps are still wanted; apertures, forge, cottage and
 * cathedral pieces follow. For a dungeon level, the analysis becomes one cell topology that the
 * wall finders share, and the lancet niches are found before the fires, whose anchors are filtered
 * against them. Both paths build on the same small spawn helpers, which name, tag and parent the
 * entities.
 */
#include "app/look/v2a_env_art/details.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "app/world/lights/lights.hpp"
#include "app/world/scene_routines/scene_routines.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/detail_assets.hpp"
#include "app/look/v2a_env_art/house_details.hpp"
#include "app/look/v2a_env_art/mesh_builders.hpp"
#include "app/look/v2a_env_art/prefetch.hpp"
#include "app/look/v2a_env_art/wall_sockets.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/pbr/light.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env::details";
using engine::Vec3;

// Selects the torch meshes, flame material and ember emitter in spawn_light_fixture; it must stay
// equal to the position of "Torch" in kKindNames.
constexpr std::uint8_t kTorchKind = 3;
constexpr std::string_view kFixtureChild = "V2A physical light fixture";

}  // namespace

namespace {

// Indexed by the numeric value of an aperture's light kind, so the order must follow that
// enumeration.
constexpr std::array<const char*, 6> kKindNames = {"HouseSpill", "Window", "Doorway", "Torch", "Candle", "Brazier"};
// Limits how many apertures are looked at, not how many are placed. With nine apertures and one
// doorway among the first eight skipped for a chamber, seven fixtures are placed and the ninth is
// never reached.
constexpr std::size_t kMaxApertureFixtures = 8;
constexpr std::array<float, 3> kWarmAperture{1.0f, 0.78f, 0.46f}, kCrimsonAperture{1.0f, 0.22f, 0.06f};
constexpr std::array<float, 3> kCrimsonWindow{1.0f, 0.18f, 0.06f};

Vec3 vec(const v2a_env::Vec3& v) { return {v[0], v[1], v[2]}; }

// One placed model's frame: model units scaled by s, turned by the place's yaw, moved to its ground point.
struct PlaceFrame {
  // place() scales its argument and local() does not, so callers of local() multiply model
  // distances by s themselves. With no yaw, origin (10, 0, 5) and s = 2, the point (1, 2, 3)
  // becomes (12, 4, 11) through place() and (11, 2, 8) through local().
  engine::Quat yaw;
  Vec3 origin;
  float s = 1;
  // A point in model units.
  Vec3 place(Vec3 p) const { return origin + yaw.rotate(p * s); }
  // An offset already in metres.
  Vec3 local(Vec3 offset) const { return origin + yaw.rotate(offset); }
};

ecs::Entity spawn_under(ecs::World& world, ecs::Entity parent, engine::Transform t, const std::string& name) {
  const ecs::Entity e = world.spawn(V2aEnvEntity{}, std::move(t), engine::Visibility::Inherited, engine::Name(name));
  world.insert(e, engine::ChildOf{parent});
  return e;
}

ecs::Entity spawn_mesh(ecs::World& world, ecs::Entity parent, engine::Transform t,
                       const engine::Handle<engine::Mesh>& mesh,
                       const engine::Handle<engine::StandardMaterial>& material, std::optional<std::string> name,
                       bool level_art) {
  const ecs::Entity e =
      world.spawn(engine::Mesh3d{mesh}, engine::MeshMaterial3d<engine::StandardMaterial>{material}, std::move(t));
  // Pass true for a mesh hung directly under the root, which then needs its own level-art tag and
  // visibility. The callers pass false for parts below an entity that spawn_under has already
  // tagged.
  if (level_art) world.insert(e, V2aEnvEntity{}, engine::Visibility::Inherited);
  if (name) world.insert(e, engine::Name(*name));
  world.insert(e, engine::ChildOf{parent});
  return e;
}

engine::Transform transform(Vec3 at, engine::Quat r, Vec3 scale) { return {at, r, scale}; }

// The lit chamber behind a measured doorway; false (nothing spawned) without an opening.
bool place_doorway_chamber(ecs::World& world, ecs::Entity root, const v2a_env::Place& place,
                           const v2a_env::EnvModel& model, const std::filesystem::path& path, const PlaceFrame& f,
                           bool cathedral, const EnvironmentDetailAssets& assets,
                           const std::optional<engine::Handle<engine::StandardMaterial>>& wall_material) {
  // Everything below depends on the measured opening, so this early return comes before the first
  // spawn and the caller can fall back to ordinary doorway fixtures.
  const std::optional<DoorwayOpening> opening = prefetch_cached_keyed(path, model, scan_doorway_opening);
  if (!opening) return false;
  const ChamberBox box = chamber_box(*opening, model);
  // The opening's values are in model units and gain s where they are used. The opening's throat
  // (d) and the chamber box's throat are separate values: the first sets the cathedral basket's
  // depth, the second the passage length and where the chamber starts.
  const float s = f.s, w = opening->width, h = opening->height, d = opening->throat;
  // The right-hand factor acts first: it turns +Z onto the doorway's normal in model space, then
  // the place's yaw turns the result into the level. In this frame +Z points out of the doorway
  // and -Z into the chamber, which is why depths below are negative.
  const engine::Quat r = f.yaw * scene_routines::rotation_arc({0, 0, 1}, vec(opening->normal));
  const Vec3 o = f.place(vec(opening->threshold));
  const auto& walls = wall_material ? *wall_material : assets.stone;
  // The chamber starts one box throat behind the threshold, and box.centre shifts it sideways. The
  // meshes get their size from the transform's scale: an opening 2 units high with s = 1.5 gives a
  // vertical scale of 3.
  const Vec3 back = o + r.rotate({box.centre * s, 0, -box.throat * s});
  const Vec3 size{box.width * s, h * s, box.length * s};
  spawn_mesh(world, root, transform(back, r, size), assets.masonry_courses, walls,
             "V2A deep chamber masonry courses and side walls", true);
  spawn_mesh(world, root, transform(back, r, size), assets.bay_floor, cathedral ? assets.stone : assets.timber,
             "V2A wide recessed illuminated interior floor", true);
  spawn_mesh(world, root, transform(o, r, {w * s, h * s, box.throat * s}), assets.chamber_returns,
             cathedral ? walls : assets.timber, "V2A short aperture returns and threshold", true);

  // A quarter turn about +Y, written as (x, y, z, w). It turns +Z to +X, so a basket on the
  // chamber's -X side faces across the room.
  const engine::Quat basket_rotation = r * engine::Quat{0, 0.70710677f, 0, 0.70710677f};
  // The cathedral basket sits at the edge of the opening, one throat deep; the cottage basket sits
  // near the side wall, 64% of the way into the chamber. The 0.045 is not multiplied by s and so
  // stays the same at every model scale.
  const Vec3 offset = cathedral ? Vec3{-0.5f * w * s, 0.38f * h * s, -d * s}
                                : Vec3{-0.5f * box.width * s + 0.045f, 0.48f * h * s, -0.64f * box.length * s};
  const Vec3 basket_at = o + r.rotate(offset);
  const ecs::Entity basket = spawn_under(world, root, transform(basket_at, basket_rotation, Vec3::splat(0.64f)),
                                         "V2A recessed wall-mounted votive basket");
  spawn_mesh(world, basket, engine::Transform{}, assets.bracket_basket, assets.iron,
             "V2A interior iron source bracket and basket", false);
  spawn_mesh(world, basket, engine::Transform{}, cathedral ? assets.votive_core_cathedral : assets.votive_core_cottage,
             cathedral ? assets.flame_hot : assets.flame_warm, "V2A supported interior visible source core", false);

  // This entity carries no light. Its bits serve as the shared identifier that ties the room light
  // and the threshold spill together as one aperture, so it has to exist before the two inserts
  // below.
  const ecs::Entity group = spawn_under(world, root, engine::Transform{}, "V2A paired aperture source group");
  const std::array<float, 3> colour = cathedral ? std::array{1.0f, 0.1f, 0.025f} : std::array{1.0f, 0.65f, 0.28f};
  // The offset is turned by r rather than by the basket's own rotation, so the light lies 0.1
  // above the basket and 0.12 towards the doorway.
  const ecs::Entity room =
      spawn_light_anchor(world, root, transform(basket_at + r.rotate({0, 0.1f, 0.12f}), basket_rotation, Vec3::one()),
                         "V2A recessed room illumination", {colour, 3.0f, 0});
  const ecs::Entity spill =
      spawn_light_anchor(world, root, transform(o + r.rotate({0, 0.42f * h * s, 0.02f}), r, Vec3::one()),
                         "V2A actual aperture threshold spill", {colour, 4.5f, 2});
  world.insert(room, lights::ApertureLightGroup{group.bits});
  world.insert(spill, lights::ApertureLightGroup{group.bits});

  const auto& p = opening->threshold;
  module_logger(kModule)->info("V2A actual doorway {}: local=[{}, {}, {}] opening={}x{}m throat={}m chamber={}m",
                               place.model, p[0], p[1], p[2], w, h, box.throat, box.width);
  return true;
}

void place_cathedral_details(ecs::World& world, ecs::Entity root, const v2a_env::EnvModel& model, const PlaceFrame& f,
                             bool v1_cathedral, bool chamber, const EnvironmentDetailAssets& assets) {
  // The contract is dereferenced without a check. That holds because the caller sets v1_cathedral
  // only after finding a socket in an existing contract; keep the two conditions together. Such a
  // cathedral gets its window lights from its sockets and skips the fixed lamps and lancets below.
  if (v1_cathedral) {
    for (const v2a_env::EnvSocket& socket : model.contract->sockets) {
      if (socket.name != "cathedral_window") continue;
      const Vec3 dir = vec(socket.direction);
      // A zero direction makes inv infinite and a NaN one makes it NaN; both fail the test on the
      // next line and fall back to +Z, so no invalid rotation is built.
      const float inv = 1.0f / dir.length();
      const Vec3 facing = std::isfinite(inv) && inv > 0.0f ? dir * inv : Vec3{0, 0, 1};
      spawn_light_anchor(
          world, root,
          transform(f.place(vec(socket.at)), f.yaw * scene_routines::rotation_arc({0, 0, 1}, facing), Vec3::one()),
          fmt::format("V1 cathedral recessed window source {}", socket.name), {kCrimsonWindow, 4.5f, 1});
    }
    return;
  }
  const float s = f.s;
  // A chamber already brings its own threshold spill light, so the pair of lamps is spawned only
  // without one.
  if (!chamber) {
    const Vec3 front = f.yaw.rotate({0, 0, 1});
    for (const float x : {-1.6f, 1.6f})
      spawn_light_fixture(world, root, f.local({x * s, 1.9f * s, 8.64f * s}), front.x, front.z, 2, kCrimsonAperture,
                          5.3f, assets, "V2A cathedral crimson threshold lamp");
  }
  for (const float x : {-3.8f, 3.8f}) {
    // The anchor carries the scale s, so the child offsets below stay in model units: -0.58 ends
    // up 0.58 * s below the anchor.
    const ecs::Entity lancet =
        spawn_light_anchor(world, root, transform(f.local({x * s, 5.2f * s, 8.64f * s}), f.yaw, Vec3::splat(s)),
                           "V2A cathedral crimson lancet window", {kCrimsonWindow, 5.0f, 1});
    spawn_mesh(world, lancet, engine::Transform::from_xyz(0, -0.58f, -0.025f), assets.lancet_reveal, assets.stone,
               "Cathedral deep crimson lancet reveal", false);
    spawn_mesh(world, lancet, engine::Transform{}, assets.lancet_frame, assets.iron, std::nullopt, false);
    spawn_mesh(world, lancet, engine::Transform{}, assets.lancet_glass, assets.crimson_glass, std::nullopt, false);
  }
}

}  // namespace

ecs::Entity spawn_light_anchor(ecs::World& world, ecs::Entity parent, engine::Transform t, const std::string& name,
                               v2a_env::EnvironmentLightAnchor anchor) {
  const ecs::Entity e = spawn_under(world, parent, std::move(t), name);
  world.insert(e, std::move(anchor));
  return e;
}

LevelTopology level_topology(const LevelAnalysis& analysis) {
  LevelTopology t;
  // Copying stops at the shorter of the two grids. Cells beyond the analysis keep their initial 0,
  // which reads as no floor, so nothing is placed there. A cell without water data counts as
  // unblocked.
  for (std::size_t i = 0; i < t.floor_cells.size() && i < analysis.floor.size(); ++i) {
    t.floor_cells[i] = analysis.floor[i];
    t.blocked_cells[i] = i < analysis.water.size() && analysis.water[i] != 0 ? 1 : 0;
  }
  return t;
}

ecs::Entity spawn_light_fixture(ecs::World& world, ecs::Entity parent, engine::Vec3 position, float facing_x,
                                float facing_z, std::uint8_t kind, std::array<float, 3> colour, float radius,
                                const EnvironmentDetailAssets& assets, const std::string& name) {
  engine::Transform t = engine::Transform::from_xyz(position.x, position.y, position.z);
  // atan2(x, z) gives the turn about +Y that brings +Z onto the facing: (1, 0) gives 90 degrees
  // and (0, 1) gives 0. The facing need not have unit length, and (0, 0) leaves the fixture facing
  // +Z.
  t.rotation = engine::Quat::from_rotation_y(std::atan2(facing_x, facing_z));
  const ecs::Entity anchor = spawn_light_anchor(world, parent, std::move(t), name, {colour, radius, kind});
  const bool torch = kind == kTorchKind;
  if (torch) world.insert(anchor, v2a_env::AtmosphereEmitter{0});
  // A torch takes its own flame material whatever its colour; the green test matters for the other
  // kinds alone.
  const auto& flame_material = torch ? assets.flame_torch : colour[1] < 0.35f ? assets.flame_hot : assets.flame_warm;
  spawn_mesh(world, anchor, engine::Transform{}, torch ? assets.torch_bracket : assets.bracket_basket, assets.iron,
             std::string(kFixtureChild), false);
  const ecs::Entity flame =
      spawn_mesh(world, anchor, engine::Transform{}, torch ? assets.torch_flame : assets.fixture_flame, flame_material,
                 std::string(kFixtureChild), false);
  // The flame shares the anchor's position, where the fixture's light belongs, so as a shadow
  // caster it could block that light.
  world.insert(flame, engine::NotShadowCaster{});
  return anchor;
}

std::uint32_t place_environment_details(ecs::World& world, ecs::Entity root, const v2a_env::Place& place,
                                        const v2a_env::EnvModel& model,
                                        const std::optional<std::filesystem::path>& model_path, float s,
                                        const EnvironmentDetailAssets& assets,
                                        std::optional<engine::Handle<engine::StandardMaterial>> wall_material) {
  const HouseKind kind = house_kind(place.model);
  const bool cathedral = kind == HouseKind::Cathedral, forge = kind == HouseKind::Forge;
  const bool cottage = kind == HouseKind::Cottage;
  bool v1_cathedral = false;
  // Finding this socket rules out the measured chamber and sends place_cathedral_details down its
  // socket-driven branch, so it must be settled before either runs.
  if (cathedral && model.contract)
    for (const v2a_env::EnvSocket& socket : model.contract->sockets)
      if (socket.name == "v1_cathedral_entry") v1_cathedral = true;
  const std::vector<DetailAperture> apertures = collect_apertures(place, model, model_path);
  // The factor is pi / 180, so place.yaw is in degrees: 90 becomes about 1.5708. The place has two
  // ground coordinates, x and z, and its height is fixed at 0.
  const PlaceFrame f{engine::Quat::from_rotation_y(place.yaw * 0.017453292f), {place.at[0], 0, place.at[1]}, s};

  bool chamber = false;
  if ((cottage || cathedral) && !v1_cathedral && model_path)
    chamber = place_doorway_chamber(world, root, place, model, *model_path, f, cathedral, assets, wall_material);

  std::uint32_t placed = 0;
  for (std::size_t i = 0; i < apertures.size() && i < kMaxApertureFixtures; ++i) {
    const DetailAperture& a = apertures[i];
    // The chamber lights the doorway itself. A skipped doorway still uses up one of the eight
    // turns and is left out of the returned count.
    if (chamber && a.kind == v2a_env::LocalLightKind::Doorway) continue;
    const Vec3 facing = f.yaw.rotate(vec(a.normal));
    const auto k = static_cast<std::uint8_t>(a.kind);
    // Aperture positions are in model units and go through place(); the normal is only turned,
    // because moving or scaling it would spoil the direction.
    spawn_light_fixture(world, root, f.place(vec(a.position)), facing.x, facing.z, k,
                        cathedral ? kCrimsonAperture : kWarmAperture, 4.5f, assets,
                        fmt::format("V2A {} ({})", kKindNames[std::min<std::size_t>(k, 5)], place.label));
    ++placed;
  }

  const Vec3 lo = vec(model.bounds_min), hi = vec(model.bounds_max);
  if (forge) {
    // An anchor without bracket or flame: the heap of embers stands in for them as a child. The
    // emitter is inserted by hand because only spawn_light_fixture adds one for the torch kind.
    // The anchor stays unscaled, so the heap carries s itself.
    const ecs::Entity embers = spawn_light_anchor(
        world, root, engine::Transform::from_translation(f.local({-1.63f * s, 0.55f * s, -1.11f * s})),
        "V2A forge hearth embers", {{1.0f, 0.35f, 0.08f}, 5.0f, 3});
    world.insert(embers, v2a_env::AtmosphereEmitter{0});
    spawn_mesh(world, embers, engine::Transform::from_scale(Vec3::splat(s)), assets.ember_heap, assets.ember,
               std::nullopt, false);
  }
  // The pile lies inside the corner of largest x and z. With bounds_max x = 3, z = 4 and s = 1 its
  // offset is (2.45, 0.01, 3.35) before the yaw, with the 0.01 keeping its origin just above the
  // ground height of 0.
  if (forge || cottage)
    spawn_mesh(world, root,
               transform(f.local({(hi.x - 0.55f) * s, 0.01f * s, (hi.z - 0.65f) * s}),
                         f.yaw * engine::Quat::from_rotation_y(0.12f), Vec3::splat(0.8f * s)),
               assets.fallen_timbers, assets.timber, forge ? "V2A smithy fuel offcuts" : "V2A cottage stored kindling",
               true);
  // The second debris variant is used, hence the test for two; with fewer the spent fuel is left
  // out.
  if (forge && assets.debris_variants.size() >= 2)
    spawn_mesh(world, root,
               transform(f.local({(lo.x + 0.6f) * s, 0.01f * s, (lo.z + 0.6f) * s}), f.yaw, Vec3::splat(0.6f * s)),
               assets.debris_variants[1], assets.soot, "V2A spent forge fuel", true);
  if (cathedral) place_cathedral_details(world, root, model, f, v1_cathedral, chamber, assets);
  return placed;
}

namespace {

// A yaw turn about +Y that faces the normal (nx, nz).
engine::Quat facing_yaw(Vec3 n) { return engine::Quat::from_rotation_y(std::atan2(n.x, n.z)); }

// A float as the logs write it: shortest form, whole numbers with ".0".
std::string log_float(float v) {
  std::string text = fmt::format("{}", v);
  // Adds ".0" when the text shows neither a fraction nor an exponent: "12" becomes "12.0", while
  // "12.5" and "1e+20" stay. The finite test keeps "inf" and "nan" from gaining a suffix.
  if (std::isfinite(v) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::optional<engine::Handle<engine::Scene>> load_scene(ecs::World& world, const std::string& path) {
  auto* server = world.get_resource<engine::AssetServer>();
  if (!server) return std::nullopt;
  return server->load<engine::Scene>(engine::GltfAssetLabel::scene(0).from_asset(path));
}

ecs::Entity spawn_scene(ecs::World& world, ecs::Entity parent, engine::Transform t, const std::string& name,
                        const std::string& path) {
  const ecs::Entity e = spawn_under(world, parent, std::move(t), name);
  // Without an asset server the entity still exists with its name and transform, just with no
  // scene, so callers can add components to the result either way.
  if (auto scene = load_scene(world, path)) world.insert(e, engine::SceneRoot{*scene});
  return e;
}

// Shares its index with the meshes array in place_light_fixtures; a new socket kind needs an entry
// in both, in the enumeration's order.
constexpr std::array<const char*, 4> kSocketKindNames = {"Pier", "ChippedPier", "Cornice", "DoorReveal"};
constexpr std::array<float, 3> kSconceColour{1.0f, 0.58f, 0.2f};
constexpr float kSconceReach = 5.2f;

}  // namespace

FixtureCounts place_light_fixtures(const EnvModelContext& ctx, const LevelAnalysis& analysis,
                                   const v2a_env::CapturedLevel& captured) {
  FixtureCounts counts;
  if ((captured.level_type != 1 && captured.level_type != 2) || !ctx.details) return counts;
  ecs::World& world = ctx.world;
  const ecs::Entity root = ctx.root;
  const EnvironmentDetailAssets& assets = *ctx.details;
  const auto& walls = ctx.wall_material ? *ctx.wall_material : assets.stone;
  const LevelGeometry level = LevelGeometry::of(captured);
  const LevelTopology topology = level_topology(analysis);
  // The finders and the debris test below read the same topology, so they agree on which cells are
  // open.
  const WallInputs inputs{analysis.wall_triangles, topology};
  const auto log = module_logger(kModule);
  const std::string source = ctx.source + "://";

  // Masonry wall bays, when the converted wall module is there.
  std::error_code ec;
  // The error_code overload does not throw; a failed lookup counts as a missing module and the
  // bays are skipped.
  if (ctx.folder && std::filesystem::exists(*ctx.folder / "env" / "cand" / "wall01.glb", ec)) {
    for (const MasonryBay& bay : find_masonry_bays(level, inputs)) {
      engine::Transform t = engine::Transform::from_xyz(bay.x, 0, bay.z);
      t.rotation = engine::Quat::from_rotation_y(bay.along_x ? 0.0f : std::numbers::pi_v<float> / 2.0f);
      t.scale = {0.2010162f, 0.23937982f, 0.1f};
      const ecs::Entity e =
          spawn_scene(world, root, std::move(t), "V2A native masonry wall bay", source + "env/cand/wall01.glb");
      // The footprint is given as minimum and maximum x and z along the world axes, so the bay's
      // yaw is not applied to it. A bay at (10, 4) with half sizes 1 and 0.2 covers (9, 3.8) to
      // (11, 4.2).
      world.insert(e,
                   v2a_env::Structure{bay.x - bay.half_x, bay.z - bay.half_z, bay.x + bay.half_x, bay.z + bay.half_z,
                                      2.6f, false},
                   v2a_env::FadeArchitecture{});
      ++counts.bays;
    }
    log->info("V2A native architecture: {} textured wall bays (shared assets; openings use topology reveals)",
              counts.bays);
  }

  // Topology sockets, the chipped piers with their fallen masonry.
  const std::vector<TopologySocket> sockets = find_topology_sockets(level, inputs);
  for (const TopologySocket& socket : sockets) {
    const auto k = static_cast<std::size_t>(socket.kind);
    const std::array meshes = {assets.block_column, assets.broken_block_column, assets.opening_lintel,
                               assets.arch_medium};
    const engine::Quat yaw = facing_yaw(socket.normal);
    const float height = socket.kind == TopologySocketKind::DoorReveal ? 1.0f : 1.3402061f;
    const ecs::Entity e =
        spawn_mesh(world, root, transform(socket.position, yaw, {socket.width, height, 1.0f}), meshes[k], walls,
                   fmt::format("V2A topology {} socket", kSocketKindNames[k]), true);
    world.insert(e, v2a_env::FadeArchitecture{});
    ++counts.sockets;
    // The empty test also protects the remainder by debris_variants.size() below, which would
    // otherwise divide by zero. The socket's mesh is already spawned and counted; from here on a
    // continue drops just the debris.
    if (socket.kind != TopologySocketKind::ChippedPier || counts.debris >= 6 || assets.debris_variants.empty())
      continue;
    const Vec3 g = socket.position + socket.normal * 0.52f;
    // Three points in one row, spread along x, must all be open floor. For g at x = 10.2, z = 7.52
    // they fall in columns 9, 10 and 10 of row 7. floor() sends -0.4 to -1, where a plain cast
    // would give 0 and accept a point outside the grid.
    const auto row = static_cast<int>(std::floor(g.z));
    bool open = true;
    for (const float dx : {-0.4f, 0.0f, 0.4f}) {
      const auto c = static_cast<int>(std::floor(g.x + dx));
      // The bounds come first in the chain, so a point outside the grid never reaches the
      // indexing.
      open = open && c >= 0 && row >= 0 && c < kGridSize && row < kGridSize &&
             topology.floor_cells[static_cast<std::size_t>(row) * kGridSize + static_cast<std::size_t>(c)] != 0 &&
             topology.blocked_cells[static_cast<std::size_t>(row) * kGridSize + static_cast<std::size_t>(c)] == 0;
    }
    if (!open) continue;
    const ecs::Entity group =
        spawn_under(world, root, transform(g, yaw, Vec3::one()), "V2A damaged masonry debris socket");
    // The seed settles both choices, so an equal seed gives equal debris: with four variants, seed
    // 6 takes index 2 and, being divisible by 3, adds the timbers.
    spawn_mesh(world, group, engine::Transform{}, assets.debris_variants[socket.seed % assets.debris_variants.size()],
               walls, "Fallen masonry chips", false);
    if (socket.seed % 3 == 0)
      spawn_mesh(world, group, transform({0, 0, 0.18f}, engine::Quat{0, 0.30981648f, 0, 0.95079637f}, Vec3::one()),
                 assets.fallen_timbers, assets.timber, "Broken bay roof timbers", false);
    ++counts.debris;
  }

  // Moonlit chapel lancets at the niche anchors.
  const std::vector<WallAnchor> niches = find_niche_anchors(level, inputs);
  std::vector<std::string> at;
  for (const WallAnchor& niche : niches) {
    const ecs::Entity lancet =
        spawn_light_anchor(world, root, transform(niche.position, facing_yaw(niche.normal), Vec3::one()),
                           "V2A moonlit chapel lancet", {{0.58f, 0.73f, 1.0f}, 5.8f, 1});
    world.insert(lancet, v2a_env::FadeArchitecture{});
    // This anchor is unscaled, unlike the cathedral's, so the children carry the 0.52 themselves.
    // The drop is scaled to match: 0.58 * 0.52 = 0.3016. Change the two together or the reveal
    // slips away from the frame.
    spawn_mesh(world, lancet, transform({0, -0.3016f, -0.025f}, engine::Quat{}, Vec3::splat(0.52f)),
               assets.lancet_reveal, assets.stone, "Chapel thick lancet reveal", false);
    spawn_mesh(world, lancet, engine::Transform::from_scale(Vec3::splat(0.52f)), assets.lancet_frame, assets.iron,
               "Chapel leaded moonlight window", false);
    spawn_mesh(world, lancet, engine::Transform::from_scale(Vec3::splat(0.52f)), assets.lancet_glass,
               assets.moonlight_glass, "Chapel leaded moonlight window", false);
    at.push_back(fmt::format("({}, {})", log_float(niche.position.x), log_float(niche.position.z)));
    ++counts.lancets;
  }
  log->info("V2A dungeon: {} blue-gray chapel window accents at [{}]", counts.lancets, fmt::join(at, ", "));

  // Wall sconces (the converted torch model when the environment has one) or fire baskets.
  const std::vector<WallAnchor> anchors = find_wall_sconce_anchors(level, inputs);
  const auto torch = ctx.contract.models.find("decor_wall_torch");
  std::vector<std::string> embers;
  // The filtered list feeds the fires, while the framed niches further down walk the unfiltered
  // anchors, so the two counts can differ.
  for (const WallAnchor& anchor : wall_fire_anchors(anchors, niches)) {
    const Vec3 p = anchor.position, n = anchor.normal;
    if (torch != ctx.contract.models.end()) {
      const float s = ctx.contract.scale;
      const v2a_env::EnvModel& m = torch->second;
      const float h = (m.bounds_max[1] - m.bounds_min[1]) * s, d = (m.bounds_max[2] - m.bounds_min[2]) * s;
      const float yaw = std::atan2(n.x, n.z);
      // The yaw less a quarter turn brings the model's +X axis onto the wall normal. With d = 0.5
      // the origin moves 0.05 along the normal, and with h = 0.8 it drops 0.68 below the anchor.
      spawn_scene(world, root,
                  transform(p + n * (d / 2.0f + 0.02f - 0.22f) - Vec3{0, h - 0.12f, 0},
                            engine::Quat::from_rotation_y(yaw - std::numbers::pi_v<float> / 2.0f), Vec3::splat(s)),
                  "V2A wall sconce", source + m.glb);
      // The flame is a sibling of the sconce scene, not its child, so its position is worked out
      // from the same anchor and size: d = 0.5 puts it 0.055 along the normal and 0.02 above the
      // anchor. Moving the sconce means adjusting this too.
      const Vec3 at = p - n * 0.22f + n * (0.55f * d) + Vec3{0, 0.02f, 0};
      const ecs::Entity flame =
          spawn_light_anchor(world, root, transform(at, engine::Quat::from_rotation_y(yaw), Vec3::splat(0.6f)),
                             "V2A wall sconce flame", {kSconceColour, kSconceReach, kTorchKind});
      world.insert(flame, v2a_env::AtmosphereEmitter{0});
      embers.push_back(fmt::format("({}, {}, {})", log_float(at.x), log_float(at.y), log_float(at.z)));
    } else {
      // The basket hangs at the anchor itself, and the torch kind makes spawn_light_fixture add
      // the ember emitter that the other branch inserts by hand.
      spawn_light_fixture(world, root, p, n.x, n.z, kTorchKind, kSconceColour, kSconceReach, assets,
                          "V2A wall-mounted dungeon fire basket");
      embers.push_back(fmt::format("({}, {}, {})", log_float(p.x), log_float(p.y), log_float(p.z)));
    }
    ++counts.sconces;
  }
  // Where each fire's embers rise from (its emitter's origin in the level's frame).
  log->info("V2A dungeon: {} topology-anchored fire baskets, embers at [{}]", counts.sconces, fmt::join(embers, ", "));

  // Framed fire-basket niches at the first 24 sconce anchors, lancets or not.
  for (std::size_t i = 0; i < anchors.size() && i < 24; ++i) {
    const Vec3 p = anchors[i].position, n = anchors[i].normal;
    // The anchor's height is ignored in favour of a fixed 0.92, and the frame is set 0.12 back
    // against the normal. An anchor at x = 10, z = 5 with normal (0, 0, 1) gives (10, 0.92, 4.88).
    const ecs::Entity e = spawn_mesh(
        world, root, transform({p.x - 0.12f * n.x, 0.92f, p.z - 0.12f * n.z}, facing_yaw(n), Vec3::splat(0.76f)),
        assets.arch_small, walls, "V2A framed fire-basket wall niche", true);
    world.insert(e, v2a_env::FadeArchitecture{});
    ++counts.niches;
  }
  log->info("V2A structural kit: {} topology sockets, {} damage-bound debris groups", counts.sockets, counts.debris);
  return counts;
}

bool v2a_decor_enabled() {
  const char* v = std::getenv("SKARVENDEL_V2A_DECOR");
  // The null test must come first, since a string_view cannot be built from a null pointer. An
  // unset or empty variable leaves the decor on, as does "00" or "false". The environment is read
  // anew on each call.
  return !(v && std::string_view(v) == "0");
}

bool v2a_details_enabled() {
  const char* v = std::getenv("SKARVENDEL_V2A_DETAILS");
  return !(v && std::string_view(v) == "0");
}

}  // namespace skarvendel_host::app::v2a_env_art
