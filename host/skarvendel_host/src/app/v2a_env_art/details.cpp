/*
 * Adds light fixtures and small props to the converted environment. place_environment_details
 * serves one placed model: it tries to build a lit chamber behind a measured doorway, then adds
 * aperture lights and the props of forges, cottages and cathedrals, and what the chamber already
 * lights is left out. place_light_fixtures and place_dungeon_decor scan the level grid for walls
 * and room corners instead, and do nothing for level type 0. The glowing fixtures share one mesh
 * and one material per kind, kept in the DetailAssets resource and made at first need. Nodes put
 * straight under the environment root carry the V2aEnvEntity tag.
 */
#include "app/v2a_env_art/details.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "app/lights/lights.hpp"
#include "app/scene_routines/scene_routines.hpp"
#include "app/v2a_env/light_anchors.hpp"
#include "app/v2a_env_art/apply.hpp"
#include "app/v2a_env_art/detail_assets.hpp"
#include "app/v2a_env_art/house_details.hpp"
#include "app/v2a_env_art/mesh_builders.hpp"
#include "app/v2a_env_art/prefetch.hpp"
#include "engine/pbr/light.hpp"
#include "log.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env::details";
using engine::Vec3;

// Per anchor kind (house spill, window, doorway, torch, candle, brazier): the light's colour (sRGB) and
// reach in tiles, and the glowing mesh's half extents.
struct KindLook {
  std::array<float, 3> colour;
  float size;
  Vec3 half;
};
// The row number is the anchor kind, in the same order as kKindNames. Calls further down pass
// kinds as plain numbers, such as 3 for a torch, so rows must not be moved.
constexpr std::array<KindLook, 6> kKinds = {{
    {{1.0f, 0.74f, 0.46f}, 3.5f, {0.05f, 0.05f, 0.05f}},
    {{1.0f, 0.72f, 0.42f}, 3.0f, {0.12f, 0.16f, 0.02f}},
    {{1.0f, 0.70f, 0.40f}, 4.0f, {0.05f, 0.05f, 0.05f}},
    {{1.0f, 0.58f, 0.28f}, 5.0f, {0.04f, 0.12f, 0.04f}},
    {{1.0f, 0.80f, 0.52f}, 1.6f, {0.03f, 0.11f, 0.03f}},
    {{1.0f, 0.52f, 0.22f}, 3.2f, {0.16f, 0.14f, 0.16f}},
}};

// Cells are stored row by row: column 3 of row 2 lies at 2 * kGridSize + 3. The range test has to
// come first, because callers ask about neighbours beyond the edge; those, like water, are no
// floor.
bool floor_at(const LevelAnalysis& a, int c, int r) {
  if (c < 0 || r < 0 || c >= kGridSize || r >= kGridSize) return false;
  const std::size_t cell = static_cast<std::size_t>(r) * kGridSize + static_cast<std::size_t>(c);
  return a.floor[cell] != 0 && a.water[cell] == 0;
}
// Has no range test of its own: callers pass cells that floor_at has accepted.
float height_at(const LevelAnalysis& a, int c, int r) {
  return a.height[static_cast<std::size_t>(r) * kGridSize + static_cast<std::size_t>(c)];
}

// Keeps fixtures of one kind apart: true (and remembered) when no earlier one is within `spacing` tiles.
bool spaced(std::vector<std::array<float, 2>>& taken, float x, float z, float spacing) {
  // Compares squares, which saves the root. With a spacing of 5, a point 3 and 4 tiles away gives
  // 25, which is not below 25, so it is accepted.
  for (const auto& p : taken)
    if ((p[0] - x) * (p[0] - x) + (p[1] - z) * (p[1] - z) < spacing * spacing) return false;
  taken.push_back({x, z});
  return true;
}

// The order matters where a cell has several walls: place_light_fixtures considers +x first, then
// -x, +z and -z.
constexpr std::array<std::array<int, 2>, 4> kSides = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

}  // namespace

// The reference points into the world's resource, so the callers below take a copy before they go
// on spawning into the same world.
const DetailAssets& detail_assets(ecs::World& world) {
  if (const auto* assets = world.get_resource<DetailAssets>()) return *assets;
  DetailAssets assets;
  auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
  auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
  for (std::size_t k = 0; k < kKinds.size(); ++k) {
    // The half extents are doubled for the box: those of the window become 0.24, 0.32 and 0.04.
    const BoxEntry glow_box{{0, 0, 0}, kKinds[k].half * 2.0f, 0.0f};
    assets.meshes[k] = meshes.add(build_box_mesh({&glow_box, 1}));
    engine::StandardMaterial glow;
    const auto& c = kKinds[k].colour;
    // The same three numbers serve twice, dimmed to 0.3 as an sRGB base and doubled as linear
    // emission, so the glow far outweighs the lit surface.
    glow.base_color = engine::Color::srgb(c[0] * 0.3f, c[1] * 0.3f, c[2] * 0.3f);
    glow.emissive = engine::Color::linear_rgba(c[0] * 2.0f, c[1] * 2.0f, c[2] * 2.0f);
    glow.perceptual_roughness = 0.8f;
    assets.materials[k] = materials.add(std::move(glow));
  }
  world.insert_resource(std::move(assets));
  return world.resource<DetailAssets>();
}

ecs::Entity spawn_light_fixture(ecs::World& world, ecs::Entity root, const DetailAssets& assets, engine::Vec3 at,
                                float yaw_radians, std::uint8_t kind, const std::string& name,
                                std::optional<FixtureLight> light) {
  // A kind beyond the table takes the look of the last row, while the anchor still carries the
  // number as given.
  const std::size_t k = std::min<std::size_t>(kind, kKinds.size() - 1);
  engine::Transform t = engine::Transform::from_xyz(at.x, at.y, at.z);
  t.rotation = engine::Quat::from_rotation_y(yaw_radians);
  // A light passed in replaces colour and reach only; mesh and material still follow the kind.
  const FixtureLight look = light.value_or(FixtureLight{kKinds[k].colour, kKinds[k].size});
  // The glowing mesh sits right at its own light anchor, so it is kept out of the shadow maps,
  // where it would block that light.
  const ecs::Entity e = world.spawn(V2aEnvEntity{}, v2a_env::EnvironmentLightAnchor{look.colour, look.radius, kind},
                                    engine::Mesh3d{assets.meshes[k]},
                                    engine::MeshMaterial3d<engine::StandardMaterial>{assets.materials[k]}, std::move(t),
                                    engine::Visibility::Inherited, engine::Name(name), engine::NotShadowCaster{});
  world.insert(e, engine::ChildOf{root});
  return e;
}

namespace {

constexpr std::array<const char*, 6> kKindNames = {"HouseSpill", "Window", "Doorway", "Torch", "Candle", "Brazier"};
constexpr std::size_t kMaxApertureFixtures = 8;
constexpr std::array<float, 3> kWarmAperture{1.0f, 0.78f, 0.46f}, kCrimsonAperture{1.0f, 0.22f, 0.06f};
constexpr std::array<float, 3> kCrimsonWindow{1.0f, 0.18f, 0.06f};

Vec3 vec(const v2a_env::Vec3& v) { return {v[0], v[1], v[2]}; }

// One placed model's frame: model units scaled by s, turned by the place's yaw, moved to its ground point.
struct PlaceFrame {
  engine::Quat yaw;
  Vec3 origin;
  // place applies this scale itself and local does not, so callers of local multiply by s
  // beforehand. With s = 2, place({1, 0, 0}) and local({2, 0, 0}) give the same point.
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

ecs::Entity spawn_anchor(ecs::World& world, ecs::Entity parent, engine::Transform t, const std::string& name,
                         v2a_env::EnvironmentLightAnchor anchor) {
  const ecs::Entity e = spawn_under(world, parent, std::move(t), name);
  world.insert(e, std::move(anchor));
  return e;
}

ecs::Entity spawn_mesh(ecs::World& world, ecs::Entity parent, engine::Transform t,
                       const engine::Handle<engine::Mesh>& mesh,
                       const engine::Handle<engine::StandardMaterial>& material, std::optional<std::string> name,
                       bool level_art) {
  const ecs::Entity e =
      world.spawn(engine::Mesh3d{mesh}, engine::MeshMaterial3d<engine::StandardMaterial>{material}, std::move(t));
  // Meshes put straight under the environment root need the tag by which apply_env finds old
  // nodes. Those called without level_art hang below a node that has it.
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
  const std::optional<DoorwayOpening> opening = prefetch_cached_keyed(path, model, scan_doorway_opening);
  // For a cathedral, false makes the caller fall back on two threshold lamps.
  if (!opening) return false;
  const ChamberBox box = chamber_box(*opening, model);
  const float s = f.s, w = opening->width, h = opening->height, d = opening->throat;
  // First turns +z onto the opening's normal in the model, then applies the place's yaw. In this
  // frame +z leads out through the doorway and -z into the chamber.
  const engine::Quat r = f.yaw * scene_routines::rotation_arc({0, 0, 1}, vec(opening->normal));
  const Vec3 o = f.place(vec(opening->threshold));
  const auto& walls = wall_material ? *wall_material : assets.stone;
  // The chamber starts one throat length behind the threshold: a throat of 0.5 at s = 2 moves it 1
  // unit inwards.
  const Vec3 back = o + r.rotate({box.centre * s, 0, -box.throat * s});
  // The measured size goes into the transform's scale, so the same shared meshes serve doorways of
  // different sizes.
  const Vec3 size{box.width * s, h * s, box.length * s};
  spawn_mesh(world, root, transform(back, r, size), assets.masonry_courses, walls,
             "V2A deep chamber masonry courses and side walls", true);
  spawn_mesh(world, root, transform(back, r, size), assets.bay_floor, cathedral ? assets.stone : assets.timber,
             "V2A wide recessed illuminated interior floor", true);
  // Set at the threshold with the opening's own width and the throat's depth, so it fills the
  // stretch between the doorway and the chamber behind it.
  spawn_mesh(world, root, transform(o, r, {w * s, h * s, box.throat * s}), assets.chamber_returns,
             cathedral ? walls : assets.timber, "V2A short aperture returns and threshold", true);

  // A quarter turn about +y: the basket's +z then points along the chamber's +x, away from the
  // side at negative x where it hangs.
  const engine::Quat basket_rotation = r * engine::Quat{0, 0.70710677f, 0, 0.70710677f};
  // A cathedral's basket hangs at the side of the opening itself, a cottage's at the chamber's
  // side wall and deeper in. With a chamber width of 3 and s = 1 the cottage basket is at x =
  // -1.455, 0.045 inside the wall.
  const Vec3 offset = cathedral ? Vec3{-0.5f * w * s, 0.38f * h * s, -d * s}
                                : Vec3{-0.5f * box.width * s + 0.045f, 0.48f * h * s, -0.64f * box.length * s};
  const Vec3 basket_at = o + r.rotate(offset);
  const ecs::Entity basket = spawn_under(world, root, transform(basket_at, basket_rotation, Vec3::splat(0.64f)),
                                         "V2A recessed wall-mounted votive basket");
  // Bracket and source core sit at the basket's origin and take over its scale of 0.64.
  spawn_mesh(world, basket, engine::Transform{}, assets.bracket_basket, assets.iron,
             "V2A interior iron source bracket and basket", false);
  spawn_mesh(world, basket, engine::Transform{}, cathedral ? assets.votive_core_cathedral : assets.votive_core_cottage,
             cathedral ? assets.flame_hot : assets.flame_warm, "V2A supported interior visible source core", false);

  // This node gives no light. Its id goes onto both anchors below, which ties the room light and
  // the threshold spill together as one group.
  const ecs::Entity group = spawn_under(world, root, engine::Transform{}, "V2A paired aperture source group");
  const std::array<float, 3> colour = cathedral ? std::array{1.0f, 0.1f, 0.025f} : std::array{1.0f, 0.65f, 0.28f};
  const ecs::Entity room =
      spawn_anchor(world, root, transform(basket_at + r.rotate({0, 0.1f, 0.12f}), basket_rotation, Vec3::one()),
                   "V2A recessed room illumination", {colour, 3.0f, 0});
  const ecs::Entity spill =
      spawn_anchor(world, root, transform(o + r.rotate({0, 0.42f * h * s, 0.02f}), r, Vec3::one()),
                   "V2A actual aperture threshold spill", {colour, 4.5f, 2});
  world.insert(room, lights::ApertureLightGroup{group.bits});
  world.insert(spill, lights::ApertureLightGroup{group.bits});

  const auto& p = opening->threshold;
  module_logger(kModule)->info("V2A actual doorway {}: local=[{}, {}, {}] opening={}x{}m throat={}m chamber={}m",
                               place.model, p[0], p[1], p[2], w, h, box.throat, box.width);
  return true;
}

void place_cathedral_details(ecs::World& world, ecs::Entity root, const v2a_env::EnvModel& model, const PlaceFrame& f,
                             bool v1_cathedral, bool chamber, const DetailAssets& fixtures,
                             const EnvironmentDetailAssets& assets) {
  if (v1_cathedral) {
    // The contract is read without a test, because the caller sets v1_cathedral only after finding
    // a socket in it.
    for (const v2a_env::EnvSocket& socket : model.contract->sockets) {
      if (socket.name != "cathedral_window") continue;
      const Vec3 dir = vec(socket.direction);
      const float inv = 1.0f / dir.length();
      // A direction of length zero has an infinite inverse, and one with a NaN fails isfinite too.
      // Both face +z instead of carrying NaN into the rotation.
      const Vec3 facing = std::isfinite(inv) && inv > 0.0f ? dir * inv : Vec3{0, 0, 1};
      spawn_anchor(
          world, root,
          transform(f.place(vec(socket.at)), f.yaw * scene_routines::rotation_arc({0, 0, 1}, facing), Vec3::one()),
          fmt::format("V1 cathedral recessed window source {}", socket.name), {kCrimsonWindow, 4.5f, 1});
    }
    return;
  }
  const float s = f.s;
  // With a chamber, its room light and spill already light the entrance, so the pair of lamps is
  // left out.
  if (!chamber) {
    const Vec3 front = f.yaw.rotate({0, 0, 1});
    // The angle whose turn about +y takes +z to the front: a front of (1, 0, 0) gives atan2(1, 0),
    // which is 90 degrees.
    for (const float x : {-1.6f, 1.6f})
      spawn_light_fixture(world, root, fixtures, f.local({x * s, 1.9f * s, 8.64f * s}), std::atan2(front.x, front.z), 2,
                          "V2A cathedral crimson threshold lamp", FixtureLight{kCrimsonAperture, 5.3f});
  }
  for (const float x : {-3.8f, 3.8f}) {
    // The anchor carries the model's scale, so the reveal, frame and glass below it are placed in
    // model units.
    const ecs::Entity lancet =
        spawn_anchor(world, root, transform(f.local({x * s, 5.2f * s, 8.64f * s}), f.yaw, Vec3::splat(s)),
                     "V2A cathedral crimson lancet window", {kCrimsonWindow, 5.0f, 1});
    spawn_mesh(world, lancet, engine::Transform::from_xyz(0, -0.58f, -0.025f), assets.lancet_reveal, assets.stone,
               "Cathedral deep crimson lancet reveal", false);
    spawn_mesh(world, lancet, engine::Transform{}, assets.lancet_frame, assets.iron, std::nullopt, false);
    spawn_mesh(world, lancet, engine::Transform{}, assets.lancet_glass, assets.crimson_glass, std::nullopt, false);
  }
}

}  // namespace

std::uint32_t place_environment_details(ecs::World& world, ecs::Entity root, const v2a_env::Place& place,
                                        const v2a_env::EnvModel& model,
                                        const std::optional<std::filesystem::path>& model_path, float s,
                                        const EnvironmentDetailAssets& assets,
                                        std::optional<engine::Handle<engine::StandardMaterial>> wall_material) {
  const HouseKind kind = house_kind(place.model);
  const bool cathedral = kind == HouseKind::Cathedral, forge = kind == HouseKind::Forge;
  const bool cottage = kind == HouseKind::Cottage;
  // A cathedral with this socket takes its window lights from the contract's sockets, and gets
  // neither a chamber nor threshold lamps.
  bool v1_cathedral = false;
  if (cathedral && model.contract)
    for (const v2a_env::EnvSocket& socket : model.contract->sockets)
      if (socket.name == "v1_cathedral_entry") v1_cathedral = true;
  const std::vector<DetailAperture> apertures = collect_apertures(place, model, model_path);
  // The yaw comes in degrees, and the two numbers of at are x and z; the model's frame stands at
  // height 0.
  const PlaceFrame f{engine::Quat::from_rotation_y(place.yaw * 0.017453292f), {place.at[0], 0, place.at[1]}, s};

  bool chamber = false;
  if ((cottage || cathedral) && !v1_cathedral && model_path)
    chamber = place_doorway_chamber(world, root, place, model, *model_path, f, cathedral, assets, wall_material);

  // Must cover both users of the fixtures, the aperture loop and the cathedral's threshold lamps.
  // When it is false, the empty DetailAssets is passed along but not read.
  const bool needs_fixtures = !apertures.empty() || (cathedral && !v1_cathedral && !chamber);
  const DetailAssets fixtures = needs_fixtures ? detail_assets(world) : DetailAssets{};  // a copy
  std::uint32_t placed = 0;
  // The limit applies to apertures looked at, not to fixtures placed: a doorway skipped because of
  // the chamber still uses up one of the eight.
  for (std::size_t i = 0; i < apertures.size() && i < kMaxApertureFixtures; ++i) {
    const DetailAperture& a = apertures[i];
    if (chamber && a.kind == v2a_env::LocalLightKind::Doorway) continue;
    const Vec3 facing = f.yaw.rotate(vec(a.normal));
    const auto k = static_cast<std::uint8_t>(a.kind);
    spawn_light_fixture(world, root, fixtures, f.place(vec(a.position)), std::atan2(facing.x, facing.z), k,
                        fmt::format("V2A {} ({})", kKindNames[std::min<std::size_t>(k, 5)], place.label),
                        FixtureLight{cathedral ? kCrimsonAperture : kWarmAperture, 4.5f});
    // Counts aperture fixtures only; the chamber, the embers and the cathedral's own lights are
    // not part of the result.
    ++placed;
  }

  const Vec3 lo = vec(model.bounds_min), hi = vec(model.bounds_max);
  if (forge) {
    // Unlike the lancet windows this anchor is not scaled, so the ember heap below it has to bring
    // the scale s itself.
    const ecs::Entity embers =
        spawn_anchor(world, root, engine::Transform::from_translation(f.local({-1.63f * s, 0.55f * s, -1.11f * s})),
                     "V2A forge hearth embers", {{1.0f, 0.35f, 0.08f}, 5.0f, 3});
    world.insert(embers, v2a_env::AtmosphereEmitter{0});
    spawn_mesh(world, embers, engine::Transform::from_scale(Vec3::splat(s)), assets.ember_heap, assets.ember,
               std::nullopt, false);
  }
  // Measured inwards from the far corner of the model's bounds: with hi at x = 3 and z = 4 and s =
  // 1, the pile lies at (2.45, 3.35) before the yaw turns it.
  if (forge || cottage)
    spawn_mesh(world, root,
               transform(f.local({(hi.x - 0.55f) * s, 0.01f * s, (hi.z - 0.65f) * s}),
                         f.yaw * engine::Quat::from_rotation_y(0.12f), Vec3::splat(0.8f * s)),
               assets.fallen_timbers, assets.timber, forge ? "V2A smithy fuel offcuts" : "V2A cottage stored kindling",
               true);
  // Takes the second variant, hence the test for at least two.
  if (forge && assets.debris_variants.size() >= 2)
    spawn_mesh(world, root,
               transform(f.local({(lo.x + 0.6f) * s, 0.01f * s, (lo.z + 0.6f) * s}), f.yaw, Vec3::splat(0.6f * s)),
               assets.debris_variants[1], assets.soot, "V2A spent forge fuel", true);
  if (cathedral) place_cathedral_details(world, root, model, f, v1_cathedral, chamber, fixtures, assets);
  return placed;
}

std::uint32_t place_light_fixtures(ecs::World& world, ecs::Entity root, const LevelAnalysis& analysis,
                                   const v2a_env::CapturedLevel& captured) {
  if (captured.level_type == 0) return 0;
  std::vector<std::array<float, 2>> taken;
  std::uint32_t n = 0;
  std::optional<DetailAssets> assets;
  for (int r = 0; r < kGridSize; ++r)
    for (int c = 0; c < kGridSize; ++c) {
      // The choice hangs on a hash of the cell's own coordinates. The decor pass mixes them with
      // other factors, so the two passes do not simply share their picks.
      if (!floor_at(analysis, c, r) || lattice_hash(c * 7 + 3, r * 5 + 1) > 0.14f) continue;
      for (const auto& [dc, dr] : kSides) {
        const int wc = c + dc, wr = r + dr;
        // A side beyond the grid is passed over here, so a torch needs a cell inside the grid that
        // is not floor.
        if (wc < 0 || wr < 0 || wc >= kGridSize || wr >= kGridSize || floor_at(analysis, wc, wr)) continue;
        // On the wall face, a little above head height, spilling back into the cell.
        const float x = static_cast<float>(c) + 0.5f + 0.44f * static_cast<float>(dc);
        // The offset of 0.44 stops just short of the cell's edge at 0.5: in column 10 with the
        // wall on +x, the torch is at x = 10.94 and in the middle of its row.
        const float z = static_cast<float>(r) + 0.5f + 0.44f * static_cast<float>(dr);
        // Leaves the cell altogether when an earlier torch is too near, without trying its other
        // sides.
        if (!spaced(taken, x, z, 5.0f)) break;
        if (!assets) assets = detail_assets(world);
        // Turns +z away from the wall: a wall on +x gives -90 degrees, so the torch faces -x.
        const float facing = std::atan2(-static_cast<float>(dc), -static_cast<float>(dr));
        spawn_light_fixture(world, root, *assets, {x, height_at(analysis, c, r) + 1.35f, z}, facing, 3,
                            fmt::format("V2A wall torch {}", n));
        ++n;
        break;
      }
    }
  return n;
}

DecorCounts place_dungeon_decor(ecs::World& world, ecs::Entity root, const LevelAnalysis& analysis,
                                const v2a_env::CapturedLevel& captured) {
  DecorCounts counts;
  if (captured.level_type == 0) return counts;
  // A list of its own, so corner sets keep their distance from each other but not from the wall
  // torches.
  std::vector<std::array<float, 2>> taken;
  std::optional<DetailAssets> assets;
  for (int r = 0; r < kGridSize; ++r)
    for (int c = 0; c < kGridSize; ++c) {
      if (!floor_at(analysis, c, r) || lattice_hash(c * 3 + 11, r * 13 + 2) > 0.3f) continue;
      // A room corner: walls on two sides at right angles, floor on the two others.
      int dc = 0, dr = 0;
      // Asking for floor on the opposite side rules out narrow corridors: with walls at both c - 1
      // and c + 1, dc stays 0 and the cell is passed over. The grid's edge counts as a wall here,
      // because floor_at is false beyond it.
      if (!floor_at(analysis, c + 1, r) && floor_at(analysis, c - 1, r)) dc = 1;
      if (!floor_at(analysis, c - 1, r) && floor_at(analysis, c + 1, r)) dc = -1;
      if (!floor_at(analysis, c, r + 1) && floor_at(analysis, c, r - 1)) dr = 1;
      if (!floor_at(analysis, c, r - 1) && floor_at(analysis, c, r + 1)) dr = -1;
      if (dc == 0 || dr == 0) continue;
      const float x = static_cast<float>(c) + 0.5f + 0.3f * static_cast<float>(dc);
      const float z = static_cast<float>(r) + 0.5f + 0.3f * static_cast<float>(dr);
      // Asked after the corner test, because a yes is remembered: asked earlier, it would reserve
      // spots where nothing is placed.
      if (!spaced(taken, x, z, 6.0f)) continue;
      if (!assets) assets = detail_assets(world);
      const bool candle = lattice_hash(c + 41, r + 43) < 0.5f;
      const float base = height_at(analysis, c, r);
      const float facing = std::atan2(-static_cast<float>(dc), -static_cast<float>(dr));
      // The lift equals the kind's half height in kKinds, 0.11 for the candle and 0.14 for the
      // brazier, so the mesh stands on the floor instead of sinking halfway into it.
      spawn_light_fixture(world, root, *assets, {x, base + (candle ? 0.11f : 0.14f), z}, facing, candle ? 4 : 5,
                          fmt::format("V2A corner {} {}", candle ? "candle" : "brazier", counts.corner_sets));
      ++counts.corner_sets;
      ++counts.lit;
      // Each corner set is one or the other, so candles and braziers add up to corner_sets.
      ++(candle ? counts.candles : counts.braziers);
    }
  return counts;
}

// On unless the variable is exactly "0": unset, empty or "false" all leave the decor on.
bool v2a_decor_enabled() {
  const char* v = std::getenv("SKARVENDEL_V2A_DECOR");
  return !(v && std::string_view(v) == "0");
}

// Follows the same rule with a variable of its own, so details and decor can be switched off
// separately.
bool v2a_details_enabled() {
  const char* v = std::getenv("SKARVENDEL_V2A_DETAILS");
  return !(v && std::string_view(v) == "0");
}

}  // namespace skarvendel_host::app::v2a_env_art
