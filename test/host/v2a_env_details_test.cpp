// The details' placement rules and model readers, a structure's lights, and the dungeons' light fixtures:
// their flames, the walls' sockets, lancets, sconces and niches, the soot over wall fires and the converted
// torch model.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <unistd.h>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/capture.hpp"
#include "app/look/v2a_env_art/decor.hpp"
#include "app/look/v2a_env_art/details.hpp"
#include "app/look/v2a_env_art/grass.hpp"
#include "app/look/v2a_env_art/ground.hpp"
#include "app/look/v2a_env_art/mesh_builders.hpp"
#include "app/look/v2a_env_art/models.hpp"
#include "app/look/v2a_env_art/soot.hpp"
#include "app/look/v2a_env_art/detail_rules.hpp"
#include "app/look/v2a_env_art/town_places.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "app/look/v2a_env_art/wall_sockets.hpp"
#include "engine/render/world_query.hpp"
#include "app/look/v2a_env_art/v2a_env_art.hpp"
#include "fixtures/v2a_manifest/manifest_writer.hpp"
#include "log_capture.hpp"
#include "v2a_env_art_fixture.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

using namespace v2a_env_art_fixture;

TEST(DetailRules, AWallSpotNeedsDistanceAndOpenFloorForAllSixSamples) {
  LevelTopology topology;
  // The floor is a strip of columns 100 to 111 along every row, stored row by row as z * 112 + x.
  // A sample in column 112 is off the grid, and its index would be the first cell of the next row.
  for (std::size_t z = 0; z < 112; ++z)
    for (std::size_t x = 100; x < 112; ++x) topology.floor_cells[z * 112 + x] = 1;
  const std::vector<FixtureSpot> taken{{105.0f, 50.0f}};
  // The taken spot at (105, 50) sets the distance cases: 2.0 along z is refused and 2.001 passes,
  // so the limit itself counts as too near. The deepest samples lie 1.55 into the room: from x =
  // 110.55 they reach 112.1, past the last column, while from 108 they stop on the floor at
  // 109.55.
  struct Case {
    const char* name;
    float x, z;
    bool accepted;
  };
  // A wall along z, the room towards +x.
  const Case cases[] = {
      {"exactly 2.0 from a taken spot", 105.0f, 52.0f, false},
      {"2.001 from it", 105.0f, 52.001f, true},
      {"samples reaching column 112", 111.9f - 1.55f + 0.2f, 60.0f, false},
      {"samples on the floor's edge", 108.0f, 60.0f, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_wall_fixture_spot(taken, topology, c.x, c.z, 0, 1, 1, 0), c.accepted) << c.name;
  // 108 + 1.55 = 109.55 lands in column 109, so this one cell spoils a spot that passed above,
  // although it is still marked as floor. A blocked cell outranks the floor flag.
  topology.blocked_cells[60 * 112 + 109] = 1;  // the sample 1.55 deep from (108, 60)
  EXPECT_FALSE(is_wall_fixture_spot(taken, topology, 108.0f, 60.0f, 0, 1, 1, 0)) << "one blocked sample refuses it";
  // A comparison with NaN is false, so the distance rule must accept only what is proven farther
  // than 2.0. Written as a refusal of anything nearer, it would let this spot through.
  EXPECT_FALSE(is_wall_fixture_spot(taken, topology, 105.0f, std::nanf(""), 0, 1, 1, 0)) << "NaN is no distance";
}

TEST(DetailRules, SocketsProjectionsAndModelMembers) {
  std::vector<v2a_env::EnvSocket> sockets(3);
  sockets[0].name = "doorway_side";
  sockets[1].name = "doorway";
  sockets[2].name = "doorway";
  // The name must match whole, which passes over "doorway_side", and of two equal names the first
  // wins. The result points into the caller's vector, so it lasts only as long as that vector is
  // neither resized nor destroyed.
  EXPECT_EQ(find_doorway_socket(sockets), &sockets[1]);
  EXPECT_EQ(find_doorway_socket({}), nullptr);

  const std::vector<engine::Vec3> points{{1, 2, 3}, {-4, 0, 1}, {std::nanf(""), 0, 0}};
  EXPECT_FALSE(min_projection({}, {1, 0, 0}).has_value());
  EXPECT_EQ(min_projection(std::span(points.data(), 1), {0, 1, 0}), 2.0f);
  EXPECT_EQ(min_projection(points, {1, 0, 0}), -4.0f) << "a NaN projection is passed over";
  EXPECT_EQ(max_projection(points, {1, 0, 0}), 1.0f);

  const nlohmann::json node = nlohmann::json::parse(R"({"translation": [1, -2, 0.5]})");
  EXPECT_EQ(json_node_translation(node), (std::vector<float>{1.0f, -2.0f, 0.5f}));
  // A missing translation means the node sits at the origin, but one that is present with a
  // non-number in it is refused whole, so a malformed node is not mistaken for one at zero.
  EXPECT_FALSE(json_node_translation(nlohmann::json::parse(R"({"translation": [1, "x", 0]})")).has_value());
  EXPECT_EQ(json_node_translation(nlohmann::json::object()), (std::vector<float>{0, 0, 0}));
  // Fewer than three numbers is a failure, while a longer array is read up to its third element:
  // the 9 in max is ignored.
  const nlohmann::json accessor = nlohmann::json::parse(R"({"min": [0, 1], "max": [1, 2.5, -3, 9]})");
  EXPECT_FALSE(json_vec3_member(accessor, "min").has_value()) << "two elements";
  EXPECT_EQ(json_vec3_member(accessor, "max"), (engine::Vec3{1.0f, 2.5f, -3.0f}));
  const nlohmann::json document = nlohmann::json::parse(R"({"meshes": [{"name": "a"}, {"name": "b"}]})");
  ASSERT_NE(json_mesh(document, 1), nullptr);
  EXPECT_EQ((*json_mesh(document, 1))["name"], "b");
  EXPECT_EQ(json_mesh(document, 2), nullptr);
}

TEST(EnvDetails, AStructuresLightsTurnAndScaleWithIt) {
  DetailWorld d;
  const EnvironmentDetailAssets assets =
      build_environment_detail_assets(d.world.resource_mut<engine::Assets<engine::Mesh>>(),
                                      d.world.resource_mut<engine::Assets<engine::StandardMaterial>>());
  const v2a_env::EnvModel model{"house.glb", {-2, 0, -2}, {2, 3, 2}, {}};
  v2a_env::Place place;
  place.model = "house";
  place.label = "smithy";
  place.at = {30, 40};
  place.yaw = 90;
  // The doorway at x = 0, z = 0.5 turns to (0.5, 0) and doubles to (1, 0), hence x = 31 and z = 40
  // below. Heights only scale: the window's 2 becomes 4.
  place.lights = {{{1, 2, 0}, v2a_env::LocalLightKind::Window}, {{0, 1, 0.5f}, v2a_env::LocalLightKind::Doorway}};
  EXPECT_EQ(place_environment_details(d.world, d.root, place, model, std::nullopt, 2.0f, assets, std::nullopt), 2u);
  auto f = d.fixtures();
  ASSERT_EQ(f.size(), 2u);
  // The checks do not depend on the order in which the world hands out its entities: sorting by
  // name puts the doorway before the window, which fixes f[0] and f[1].
  std::sort(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  // (1, 0) in the model frame at yaw 90 and scale 2: (x cos + z sin, z cos - x sin) = (0, -2).
  EXPECT_EQ(f[1].name, "V2A Window (smithy)");
  EXPECT_NEAR(f[1].at.x, 30.0f, 1e-4f);
  EXPECT_NEAR(f[1].at.y, 4.0f, 1e-4f);
  EXPECT_NEAR(f[1].at.z, 38.0f, 1e-4f);
  EXPECT_EQ(f[1].kind, 1);
  // Facing out along the anchor's dominant axis: +X turned to -Z.
  EXPECT_NEAR(std::abs(f[1].yaw), std::numbers::pi_v<float>, 1e-3f);
  EXPECT_EQ(f[0].name, "V2A Doorway (smithy)");
  EXPECT_NEAR(f[0].at.x, 31.0f, 1e-4f);
  EXPECT_NEAR(f[0].at.z, 40.0f, 1e-4f);
  EXPECT_EQ(f[0].kind, 2);
  place.lights.clear();
  EXPECT_EQ(place_environment_details(d.world, d.root, place, model, std::nullopt, 2.0f, assets, std::nullopt), 0u)
      << "no lights, no sockets, not a cottage";
}

// The flame core's material follows the kind and the colour's green; a torch gives off embers.
TEST(EnvFixtures, TheFlameFollowsTheKindAndTheColour) {
  DetailWorld d;
  const EnvironmentDetailAssets assets = d.assets();
  // Kind 2 changes its flame with the colour: green 0.22 is the hot material and 0.58 the warm
  // one. Kind 3 takes the torch flame and the torch bracket for both colours, and is the only kind
  // here that carries an emitter.
  struct Case {
    std::uint8_t kind;
    std::array<float, 3> colour;
    engine::Handle<engine::StandardMaterial> flame;
    engine::Handle<engine::Mesh> bracket;
    bool emits;
  };
  for (const Case& c : std::vector<Case>{{2, {1.0f, 0.22f, 0.06f}, assets.flame_hot, assets.bracket_basket, false},
                                         {2, {1.0f, 0.58f, 0.2f}, assets.flame_warm, assets.bracket_basket, false},
                                         {1, {1.0f, 0.35f, 0.2f}, assets.flame_warm, assets.bracket_basket, false},
                                         {3, {1.0f, 0.22f, 0.06f}, assets.flame_torch, assets.torch_bracket, true},
                                         {3, {1.0f, 0.58f, 0.2f}, assets.flame_torch, assets.torch_bracket, true}}) {
    const ecs::Entity e =
        spawn_light_fixture(d.world, d.root, {1, 2, 3}, -1.0f, 0.0f, c.kind, c.colour, 4.0f, assets, "fixture");
    const auto& t = *d.world.get<engine::Transform>(e);
    EXPECT_EQ(t.translation, (engine::Vec3{1, 2, 3}));
    // The fixture faces (-1, 0) in x and z, and atan2(-1, 0) is -pi/2. With a rotation about Y
    // alone the quaternion holds the half angle in y and w, so twice their atan2 gives the yaw
    // back.
    EXPECT_NEAR(2.0f * std::atan2(t.rotation.y, t.rotation.w), -std::numbers::pi_v<float> / 2.0f, 1e-5f);
    const auto& anchor = *d.world.get<v2a_env::EnvironmentLightAnchor>(e);
    EXPECT_EQ(anchor.color, c.colour);
    EXPECT_EQ(anchor.size, 4.0f);
    EXPECT_EQ(anchor.kind, c.kind);
    EXPECT_EQ(d.world.get<v2a_env::AtmosphereEmitter>(e) != nullptr, c.emits);
    std::vector<std::pair<engine::Handle<engine::Mesh>, engine::Handle<engine::StandardMaterial>>> children;
    // The world still holds the fixtures of earlier cases, so the pieces are picked out by their
    // parent.
    engine::render::detail::for_each<const engine::ChildOf&, const engine::Mesh3d&,
                                     const engine::MeshMaterial3d<engine::StandardMaterial>&>(d.world, [&](auto item) {
      auto& [parent, mesh, material] = item;
      if (parent.parent == e) children.push_back({mesh.handle, material.handle});
    });
    ASSERT_EQ(children.size(), 2u) << int(c.kind);
    EXPECT_TRUE(std::count(children.begin(), children.end(), std::pair{c.bracket, assets.iron}) == 1) << int(c.kind);
    EXPECT_TRUE(std::any_of(children.begin(), children.end(), [&](const auto& m) { return m.second == c.flame; }))
        << int(c.kind) << " " << c.colour[1];
  }
}

// Member order matters: d must be built before assets, whose initialiser calls into it. place()
// makes its context anew on each call from the current contract and folder, so a test has to set
// those first. With the folder unset, no wall bays are hung.
struct FixtureRun {
  DetailWorld d;
  EnvironmentDetailAssets assets = d.assets();
  v2a_env::EnvFile contract;
  std::optional<std::filesystem::path> folder;
  FixtureCounts place(const WalledRoom& room) {
    EnvModelContext ctx{d.world, d.root, contract, "v2a", &assets, folder, std::nullopt};
    return place_light_fixtures(ctx, room.analysis, room.captured);
  }
};

TEST(EnvFixtures, OnlyTheFirstTwoDungeonTypesGetThem) {
  for (const std::uint8_t type : {0, 3, 4}) {
    WalledRoom room;
    room.captured.level_type = type;
    FixtureRun run;
    EXPECT_EQ(run.place(room), FixtureCounts{}) << int(type);
    EXPECT_EQ(run.d.named("V2A wall-mounted dungeon fire basket"), 0u);
  }
  WalledRoom room;
  FixtureRun run;
  EnvModelContext ctx{run.d.world, run.d.root, run.contract, "v2a", nullptr, std::nullopt, std::nullopt};
  EXPECT_EQ(place_light_fixtures(ctx, room.analysis, room.captured), FixtureCounts{}) << "no detail assets";
}

TEST(EnvFixtures, TheWallsGetSocketsLancetsSconcesAndNiches) {
  WalledRoom room;
  FixtureRun run;
  const FixtureCounts counts = run.place(room);
  LevelTopology topology;
  topology.floor_cells = room.analysis.floor;
  const LevelGeometry level = LevelGeometry::of(room.captured);
  const auto sockets = find_topology_sockets(level, room.inputs(topology));
  const auto niches = find_niche_anchors(level, room.inputs(topology));
  const auto anchors = find_wall_sconce_anchors(level, room.inputs(topology));
  // Without these guards, a room in which a finder returns nothing would satisfy the equalities
  // below with zero on both sides.
  ASSERT_FALSE(sockets.empty());
  ASSERT_FALSE(niches.empty());
  ASSERT_FALSE(anchors.empty());
  EXPECT_EQ(counts.bays, 0u) << "no environment folder, no bays";
  EXPECT_EQ(counts.sockets, sockets.size());
  EXPECT_EQ(counts.lancets, niches.size());
  // The names cross over here: counts.niches follows the sconce anchors, capped at 24, whereas the
  // anchors from find_niche_anchors become the lancets.
  EXPECT_EQ(counts.niches, std::min<std::size_t>(anchors.size(), 24));
  EXPECT_EQ(run.d.named("V2A framed fire-basket wall niche"), counts.niches);
  EXPECT_EQ(run.d.named("V2A moonlit chapel lancet"), niches.size());
  EXPECT_EQ(run.d.named("Chapel leaded moonlight window"), 2 * niches.size());
  EXPECT_LE(counts.debris, 6u);
  EXPECT_EQ(run.d.named("V2A damaged masonry debris socket"), counts.debris);
  // An anchor closer than 3.8 to a lancet gets no fire. The comparison is strict, so a fire
  // exactly 3.8 away stays, which agrees with the EXPECT_GE further down.
  std::size_t expected_sconces = 0;
  for (const WallAnchor& a : anchors)
    if (std::none_of(niches.begin(), niches.end(),
                     [&](const WallAnchor& n) { return (n.position - a.position).length() < 3.8f; }))
      ++expected_sconces;
  EXPECT_EQ(counts.sconces, expected_sconces);
  // Every fire basket is a torch fixture on its anchor, clear of the lancets.
  const auto f = run.d.fixtures();
  ASSERT_EQ(f.size(), expected_sconces);
  for (const auto& x : f) {
    EXPECT_EQ(x.name, "V2A wall-mounted dungeon fire basket");
    EXPECT_EQ(x.kind, 3);
    EXPECT_NEAR(x.at.y, 1.6f, 1e-5f);
    for (const WallAnchor& n : niches) EXPECT_GE((n.position - x.at).length(), 3.8f);
  }
  // A lancet's light is moonlight, a window's.
  engine::render::detail::for_each<const engine::Name&, const v2a_env::EnvironmentLightAnchor&>(
      run.d.world, [&](auto item) {
        auto& [n, a] = item;
        if (n.value != "V2A moonlit chapel lancet") return;
        EXPECT_EQ(a.color, (std::array{0.58f, 0.73f, 1.0f}));
        EXPECT_EQ(a.size, 5.8f);
        EXPECT_EQ(a.kind, 1);
      });
  // Chips at every debris group, roof timbers where the socket's seed is a multiple of three.
  std::size_t chipped = 0, timbered = 0;
  for (const TopologySocket& s : sockets)
    if (s.kind == TopologySocketKind::ChippedPier) ++chipped;
  engine::render::detail::for_each<const engine::Name&>(run.d.world, [&](auto item) {
    if (item.value == "Broken bay roof timbers") ++timbered;
  });
  EXPECT_LE(counts.debris, chipped);
  EXPECT_EQ(run.d.named("Fallen masonry chips"), counts.debris);
  EXPECT_LE(timbered, counts.debris);
  // The same level places the same pieces.
  FixtureRun again;
  EXPECT_EQ(again.place(room), counts);
}

// The soot candidates are the wall fires the fixtures hang, and each smear climbs the 2-high wall above one.
TEST(EnvSoot, TheCandidatesAreTheWallFiresAndTheirSmearsClimbTheWall) {
  WalledRoom room;
  FixtureRun run;
  run.place(room);
  const auto fires = run.d.fixtures();
  const std::vector<SootCandidate> candidates = soot_candidates(room.captured, room.analysis);
  ASSERT_FALSE(candidates.empty());
  ASSERT_EQ(candidates.size(), fires.size());
  for (const SootCandidate& c : candidates) {
    // Positions are compared with exact float equality, so the soot and the fixtures have to
    // arrive at a fire's place through matching arithmetic; a reordered sum in one of them could
    // already break the match.
    const auto fire = std::find_if(fires.begin(), fires.end(), [&](const auto& f) { return f.at == c.position; });
    ASSERT_NE(fire, fires.end()) << c.position.x << ", " << c.position.z;
    // The fire faces the way the candidate's normal points, out of the wall.
    EXPECT_NEAR(std::sin(fire->yaw), c.normal.x, 1e-5f);
    EXPECT_NEAR(std::cos(fire->yaw), c.normal.z, 1e-5f);
    EXPECT_EQ(c.normal.y, 0.0f);
  }
  // Each candidate stands 0.22 in front of its wall at 1.6: the smear starts at 1.68 and reaches the top at
  // 2.0, 0.015 in front of the wall.
  const std::vector<SootSource> sources = cathedral_soot_sources(room.captured, room.analysis);
  ASSERT_EQ(sources.size(), candidates.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const SootCandidate& c = candidates[i];
    const SootSource& s = sources[i];
    EXPECT_NEAR(s.length, 0.16f, 1e-5f) << i;
    EXPECT_NEAR(s.position.y, 1.84f, 1e-5f) << i;
    EXPECT_NEAR((s.position - (c.position - c.normal * 0.22f)).dot(c.normal), 0.015f, 1e-5f) << i;
    EXPECT_EQ(s.normal, c.normal) << i;
  }
  // Walls that end 0.12 above the fires leave the candidates without a smear.
  WalledRoom low;
  // Only the y of the upper vertices changes, written back over the first twelve bytes of each
  // vertex. The analysis stays as it was, so the fires keep their height of 1.6 while the walls
  // end at 1.72, short of the 0.13 a smear needs.
  for (auto& v : low.captured.vertices) {
    const engine::Vec3 p = captured_vec3(v, 0);
    const float xyz[3] = {p.x, p.y > 1.0f ? 1.72f : p.y, p.z};
    std::memcpy(v.bytes.data(), xyz, sizeof xyz);
  }
  EXPECT_EQ(soot_candidates(low.captured, low.analysis).size(), candidates.size());
  EXPECT_TRUE(cathedral_soot_sources(low.captured, low.analysis).empty());
  // The town and the caves hang no wall fires.
  for (const std::uint8_t type : {0, 3}) {
    WalledRoom other;
    other.captured.level_type = type;
    EXPECT_TRUE(soot_candidates(other.captured, other.analysis).empty()) << int(type);
  }
}

TEST(EnvFixtures, TheConvertedTorchModelAndTheWallBaysComeFromTheEnvironment) {
  WalledRoom room;
  FixtureRun run;
  // The process id in the name keeps test processes that run at the same time from sharing or
  // deleting each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("skarvendel-fixtures-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "env" / "cand");
  std::ofstream(dir / "env" / "cand" / "wall01.glb") << "glTF";
  run.folder = dir;
  run.contract.scale = 0.5f;
  // At scale 0.5 the model's depth of 0.6 becomes the 0.3 used below. The entry must be in the
  // contract before place() runs, since its presence is what replaces the fire baskets.
  run.contract.models["decor_wall_torch"] =
      v2a_env::EnvModel{"env/decor/wall_torch.glb", {0, 0, 0}, {0.4f, 1.0f, 0.6f}, {}};
  const FixtureCounts counts = run.place(room);
  EXPECT_EQ(counts.bays, 8u) << "the room's walls hold more whole bays than eight";
  EXPECT_EQ(run.d.named("V2A native masonry wall bay"), 8u);
  std::vector<v2a_env::Structure> bays;
  engine::render::detail::for_each<const v2a_env::Structure&, ecs::With<v2a_env::FadeArchitecture>>(
      run.d.world, [&](auto item) { bays.push_back(item); });
  ASSERT_EQ(bays.size(), 8u);
  for (std::size_t i = 0; i < bays.size(); ++i) {
    EXPECT_EQ(bays[i].top, 2.6f);
    // A bay covers 2.6 along its wall and 0.48 through it. The wall may run along x or z, so the
    // larger and the smaller side are compared instead of the two axes.
    const float w = bays[i].max_x - bays[i].min_x, h = bays[i].max_z - bays[i].min_z;
    EXPECT_NEAR(std::max(w, h), 2.6f, 1e-4f);
    EXPECT_NEAR(std::min(w, h), 0.48f, 1e-4f);
    // Half of min + max is a bay's centre, so this measures the distance between two centres. The
    // limit of 2.5 is slightly under the 2.6 width, so neighbours along one wall may overlap by up
    // to 0.1.
    for (std::size_t j = i + 1; j < bays.size(); ++j)
      EXPECT_GE(std::hypot((bays[i].min_x + bays[i].max_x - bays[j].min_x - bays[j].max_x) / 2,
                           (bays[i].min_z + bays[i].max_z - bays[j].min_z - bays[j].max_z) / 2),
                2.5f);
  }
  // With the torch model, each sconce is the model's scene and a flame anchor in front of it.
  EXPECT_GT(counts.sconces, 0u);
  EXPECT_EQ(run.d.named("V2A wall sconce"), counts.sconces);
  EXPECT_EQ(run.d.named("V2A wall sconce flame"), counts.sconces);
  EXPECT_TRUE(run.d.fixtures().empty()) << "no fire baskets";
  engine::render::detail::for_each<const engine::Name&, const engine::Transform&,
                                   const v2a_env::EnvironmentLightAnchor&, ecs::With<v2a_env::AtmosphereEmitter>>(
      run.d.world, [&](auto item) {
        auto& [n, t, a] = item;
        EXPECT_EQ(n.value, "V2A wall sconce flame");
        EXPECT_EQ(a.kind, 3);
        EXPECT_EQ(t.scale, engine::Vec3::splat(0.6f));
        // 1.6 high at the anchor, plus 0.02; the depth of 0.3 puts it 0.22 back toward the wall and 0.165 out.
        EXPECT_NEAR(t.translation.y, 1.62f, 1e-5f);
      });
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
