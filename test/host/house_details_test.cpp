// The houses' details: names, aperture facing, the aperture sources and the doorway chamber's box, then the
// details one placement spawns (fixtures, embers, fuel, the chamber, the cathedral's windows) in a world,
// with cottages written by the converter's GLB builder.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <unistd.h>

#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/detail_assets.hpp"
#include "app/look/v2a_env_art/details.hpp"
#include "app/look/v2a_env_art/house_details.hpp"
#include "app/look/v2a_terrain/relief_scene.hpp"
#include "engine/render/world_query.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

namespace fs = std::filesystem;
using v2a_env::EnvModel;
using v2a_env::EnvSocket;
using v2a_env::LocalLightKind;
using v2a_env::Vec3;

TEST(HouseDetails, NamesAreComparedByteWise) {
  // A cottage may carry a suffix, as cottage_b does, while cathedral and forge must match to the
  // last letter: cathedral_2 and forges fall to Other. A missing letter or a capital rules a name
  // out as well.
  const std::map<std::string, HouseKind> cases = {
      {"cottage", HouseKind::Cottage}, {"cottage_b", HouseKind::Cottage},   {"cottag", HouseKind::Other},
      {"Cottage_b", HouseKind::Other}, {"cathedral", HouseKind::Cathedral}, {"cathedral_2", HouseKind::Other},
      {"forge", HouseKind::Forge},     {"forges", HouseKind::Other}};
  for (const auto& [name, kind] : cases) EXPECT_EQ(house_kind(name), kind) << name;
}

TEST(HouseDetails, AnchorsFaceAwayAlongTheirDominantAxis) {
  // The anchor's position decides the facing, and its height plays no part: the first anchor's
  // largest number is its y of 2.0, yet 1.5 against 0.5 gives +x. The second has 3.0 against 0.2
  // with a minus sign, so it faces -z.
  std::vector<DetailAperture> out;
  aperture_from_light_anchor({{{1.5f, 2.0f, -0.5f}, LocalLightKind::Window},
                              {{-0.2f, 0.0f, -3.0f}, LocalLightKind::Doorway},
                              {{2.0f, 0.0f, 2.0f}, LocalLightKind::Window},
                              {{0.0f, 0.0f, -0.0f}, LocalLightKind::Window}},
                             out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].normal, (Vec3{1, 0, 0}));
  EXPECT_EQ(out[1].normal, (Vec3{0, 0, -1}));
  EXPECT_EQ(out[1].kind, LocalLightKind::Doorway);
  EXPECT_EQ(out[2].normal, (Vec3{0, 0, 1})) << "a tie takes z";
  // Zero on both axes is a tie as well, so z is taken, and its sign must come from the sign bit: a
  // test for z < 0 would miss -0.
  EXPECT_EQ(out[3].normal, (Vec3{0, 0, -1})) << "-0 counts as negative";
}

// The sockets belong to the model's contract, which is optional and has to be created before it is
// written to. The default box is 4 wide, 3 high and 4 deep.
EnvModel model_with_sockets(std::vector<EnvSocket> sockets, Vec3 min = {-2, 0, -2}, Vec3 max = {2, 3, 2}) {
  EnvModel m{"m.glb", min, max, {}};
  m.contract.emplace();
  m.contract->sockets = std::move(sockets);
  return m;
}

TEST(HouseDetails, ApertureSourcesComeInTheirOrder) {
  v2a_env::Place place;
  place.model = "cottage_a";
  // The smoke socket is there to be passed over: these three sockets give two apertures. The
  // direction of `d` has length 2 and must come out as a unit normal.
  const EnvModel windows = model_with_sockets({{"w", {3, 1, 0}, {0, 1, 0}, "window", {}},
                                               {"d", {0, 1, 2}, {0, 0, 2}, "doorway", {}},
                                               {"s", {0, 1, 2}, {0, 0, 1}, "smoke", {}}});
  // The place's own lights win over the contract's sockets.
  place.lights = {{{1, 2, 0}, LocalLightKind::Window}, {{0, 1, -1}, LocalLightKind::Doorway}};
  // Lights and sockets would give two apertures alike, so the count cannot tell the sources apart.
  // The position (0, 1, -1) can, since no socket has it.
  auto got = collect_apertures(place, windows, std::nullopt);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].position, (Vec3{0, 1, -1}));
  // Sockets: a vertical direction takes the axis of its position.
  place.lights.clear();
  got = collect_apertures(place, windows, std::nullopt);
  ASSERT_EQ(got.size(), 2u);
  // `w` points straight up, so its position (3, 1, 0) is used instead and gives +x.
  EXPECT_EQ(got[0].normal, (Vec3{1, 0, 0}));
  EXPECT_EQ(got[1].normal, (Vec3{0, 0, 1}));
  EXPECT_EQ(got[1].kind, LocalLightKind::Doorway);
  // A cottage without sockets or a file: the bounds, shrunk by 0.88, with the light height held to 1.0..1.9.
  for (const auto& [top, y] : {std::pair{5.0f, 1.9f}, {1.0f, 1.0f}}) {
    const EnvModel bare{"m.glb", {-2, 0, -2}, {2, top, 2}, {}};
    got = collect_apertures(place, bare, std::nullopt);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FLOAT_EQ(got[0].position[1], y);
    EXPECT_FLOAT_EQ(got[0].position[0], 2 * 0.88f + 0.18f);
    EXPECT_EQ(got[1].kind, LocalLightKind::Doorway);
  }
  // This name is one letter short of a cottage, so the bounds are not used, and without lights or
  // sockets nothing comes back.
  place.model = "cottag";
  EXPECT_TRUE(collect_apertures(place, EnvModel{"m.glb", {}, {2, 2, 2}, {}}, std::nullopt).empty());
}

TEST(HouseDetails, TheChamberFitsItsFootprint) {
  const DoorwayOpening opening{{0, 0.02f, 5}, {0, 0, 1}, 1.0f, 2.1f, 0.65f};
  const EnvModel wide{"m.glb", {-5, 0, -5}, {5, 4, 5}, {}};
  // The threshold is at z = 5 and faces +z, so the model leaves 10 of depth behind it. The chamber
  // keeps its full size there: 0.25 + 1.065 x 1.3 + 0.18 is about 1.81.
  const ChamberBox box = chamber_box(opening, wide);
  EXPECT_FLOAT_EQ(box.width, 2.0f);
  EXPECT_FLOAT_EQ(box.centre, 0.0f);
  EXPECT_FLOAT_EQ(box.throat, 0.25f);
  EXPECT_FLOAT_EQ(box.length, 1.3f);
  // A footprint 0.5 deep behind the threshold: a throat of 0.064 and a length of about 0.2404.
  const EnvModel shallow{"m.glb", {-5, 0, 4.5f}, {5, 4, 5}, {}};
  const ChamberBox thin = chamber_box(opening, shallow);
  EXPECT_NEAR(thin.throat, 0.064f, 1e-6f);
  // The parts fill the depth exactly: 0.064 of throat, 1.065 x 0.2404 = 0.256 of chamber and 0.18
  // of margin make 0.5. At its full length of 1.3 the chamber would come out through the back of
  // the house.
  EXPECT_NEAR(thin.length, (0.5f - 0.18f - 0.064f) / 1.065f, 1e-5f);
}

// Holds a world with one root entity and the shared detail assets, into which a test places its
// houses. Placements add up within a test, so later counts include the earlier houses.
class PlacedDetails : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both asset stores must be in the world before build_environment_detail_assets is called, as
    // it is handed them for writing.
    world.insert_resource(engine::Assets<engine::Mesh>{});
    world.insert_resource(engine::Assets<engine::StandardMaterial>{});
    root = world.spawn(engine::Transform{}, engine::Visibility::Inherited);
    assets = build_environment_detail_assets(world.resource_mut<engine::Assets<engine::Mesh>>(),
                                             world.resource_mut<engine::Assets<engine::StandardMaterial>>());
    // The process id keeps test processes that run side by side from writing into, or removing,
    // each other's folder.
    dir = fs::temp_directory_path() / ("house_details_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Returns the number of aperture fixtures placed; the parts of a chamber are not in it. The name
  // serves twice: as the model name, which picks the kind of house, and as the label seen in
  // entity names such as "V2A Window (house)".
  std::uint32_t place(const std::string& name, const EnvModel& model, std::optional<fs::path> path = std::nullopt,
                      std::optional<engine::Handle<engine::StandardMaterial>> walls = std::nullopt) {
    v2a_env::Place p;
    p.model = name;
    p.label = name;
    return place_environment_details(world, root, p, model, path, 1.0f, assets, walls);
  }
  // The material of the entity of that name.
  std::optional<engine::AssetId<engine::StandardMaterial>> material_of(const std::string& name) {
    // Stays empty when no entity has the name. Of several the last one visited wins, so use it for
    // names that occur once.
    std::optional<engine::AssetId<engine::StandardMaterial>> out;
    engine::render::detail::for_each<const engine::Name&, const engine::MeshMaterial3d<engine::StandardMaterial>&>(
        world, [&](auto item) {
          auto& [n, m] = item;
          if (n.value == name) out = m.handle.id();
        });
    return out;
  }
  // The names of the spawned level-art entities, with how often each occurs.
  std::map<std::string, int> names() {
    // Callers read the map with [], which gives 0 for a name that is absent, so an expected count
    // of 0 works without a lookup first.
    std::map<std::string, int> out;
    engine::render::detail::for_each<const engine::Name&, ecs::With<V2aEnvEntity>>(
        world, [&](const engine::Name& n) { ++out[n.value]; });
    return out;
  }
  // Gives one colour per matching anchor, in the order the world visits them; a caller that reads
  // [0] relies on a single match or on equal colours.
  std::vector<std::array<float, 3>> anchor_colours(const std::string& name) {
    std::vector<std::array<float, 3>> out;
    engine::render::detail::for_each<const engine::Name&, const v2a_env::EnvironmentLightAnchor&>(
        world, [&](auto item) {
          auto& [n, a] = item;
          if (n.value == name) out.push_back(a.color);
        });
    return out;
  }
  // A cottage GLB whose front wall at z = 4 has a 1.2 m doorway at x = 0.
  fs::path cottage_file() {
    fixtures::gltf_scenes::HouseWall wall;
    wall.gaps = {{0.0f, 1.2f, 2.6f}};
    const auto bytes = fixtures::gltf_scenes::house_glb("frontcottages_cottage_01", {-5, 0, -4}, {5, 4, 4}, wall);
    // The counter gives a second call in the same test a file of its own.
    const fs::path p = dir / ("cottage_" + std::to_string(files++) + ".glb");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is handed to a reader.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  ecs::World world;
  ecs::Entity root;
  EnvironmentDetailAssets assets;
  fs::path dir;
  int files = 0;
};

TEST_F(PlacedDetails, AtMostEightApertureFixturesWarmOrCrimson) {
  std::vector<EnvSocket> ten;
  // Ten sockets at different places, two above the limit. The surplus is dropped, and the value
  // returned agrees with the eight entities found by name.
  for (int i = 0; i < 10; ++i) ten.push_back({"w", {float(i), 1, 2}, {0, 0, 1}, "window", {}});
  EXPECT_EQ(place("house", model_with_sockets(ten)), 8u);
  EXPECT_EQ(names()["V2A Window (house)"], 8);
  EXPECT_EQ(anchor_colours("V2A Window (house)")[0], (std::array{1.0f, 0.78f, 0.46f}));
  EXPECT_EQ(place("cathedral", model_with_sockets({ten[0]})), 1u);
  EXPECT_EQ(anchor_colours("V2A Window (cathedral)")[0], (std::array{1.0f, 0.22f, 0.06f}));
}

TEST_F(PlacedDetails, TheForgeGlowsAndCottagesKeepKindling) {
  // The model has neither sockets nor a file, so what appears comes from the name and the bounds.
  place("forge", EnvModel{"f.glb", {-2, 0, -2}, {2, 2, 2}, {}});
  auto n = names();
  EXPECT_EQ(n["V2A forge hearth embers"], 1);
  EXPECT_EQ(n["V2A smithy fuel offcuts"], 1);
  EXPECT_EQ(n["V2A spent forge fuel"], 1);
  int emitters = 0;
  // Emitters are found by their component over the whole world, so they are counted before the
  // cottage joins the forge.
  engine::render::detail::for_each<const v2a_env::AtmosphereEmitter&>(world, [&](auto) { ++emitters; });
  EXPECT_EQ(emitters, 1);
  place("cottage_a", EnvModel{"c.glb", {-2, 0, -2}, {2, 2, 2}, {}});
  EXPECT_EQ(names()["V2A cottage stored kindling"], 1);
  EXPECT_EQ(names()["V2A forge hearth embers"], 1) << "embers only at the forge";
}

TEST_F(PlacedDetails, AMeasuredDoorwayGetsTheLitChamberInPlaceOfItsDoorwayFixtures) {
  const fs::path file = cottage_file();
  // The door socket stands 0.18 in front of the wall at z = 4, at the doorway cut into the file.
  // The window socket on the side at x = 5.2 keeps its fixture, which is the 1 returned below.
  EnvModel model = model_with_sockets(
      {{"door", {0, 1.9f, 4.18f}, {0, 0, 1}, "doorway", {}}, {"win", {5.2f, 1.9f, 0}, {1, 0, 0}, "window", {}}},
      {-5, 0, -4}, {5, 4, 4});
  // Has to exist before the placement, whose log line is checked further down.
  LogCapture log;
  EXPECT_EQ(place("cottage_a", model, file, assets.soot), 1u) << "the doorway's fixture gives way to the chamber";
  // The masonry takes the material passed in as `walls`, while the returns take theirs from the
  // kind of house.
  EXPECT_EQ(material_of("V2A deep chamber masonry courses and side walls"), assets.soot.id()) << "the level's walls";
  EXPECT_EQ(material_of("V2A short aperture returns and threshold"), assets.timber.id()) << "a cottage's timber";
  auto n = names();
  for (const char* name :
       {"V2A deep chamber masonry courses and side walls", "V2A wide recessed illuminated interior floor",
        "V2A short aperture returns and threshold", "V2A recessed wall-mounted votive basket",
        "V2A paired aperture source group", "V2A recessed room illumination", "V2A actual aperture threshold spill"})
    EXPECT_EQ(n[name], 1) << name;
  EXPECT_EQ(n["V2A Doorway (cottage_a)"], 0);
  EXPECT_EQ(n["V2A Window (cottage_a)"], 1);
  EXPECT_TRUE(log.contains("V2A actual doorway cottage_a: local=")) << log.text();
  // Without a file the doorway keeps its fixture.
  EXPECT_EQ(place("cottage_b", model), 2u);
}

TEST_F(PlacedDetails, TheTerrainReliefTakesTheMeasuredDoorwayAndTheBodyAnchors) {
  const fs::path file = cottage_file();
  const EnvModel model =
      model_with_sockets({{"door", {0, 1.9f, 4.18f}, {0, 0, 1}, "doorway", {}}}, {-5, 0, -4}, {5, 4, 4});
  const auto door = v2a_env::terrain::measured_doorway(file, model);
  ASSERT_TRUE(door);
  // The position is measured on the mesh and not taken from the socket: z is the wall's 4.0, where
  // the socket has 4.18.
  EXPECT_NEAR(door->position[0], 0.0f, 0.06f);
  EXPECT_FLOAT_EQ(door->position[2], 4.0f);
  // The first three values are the outward normal, the fourth is half the clear width: 1.2 - 0.05
  // - 0.08 = 1.07, halved to 0.535.
  EXPECT_EQ(door->direction, (std::array<float, 4>{0, 0, 1, (1.2f - 0.05f - 0.08f) / 2}));
  const auto anchors = v2a_env::terrain::body_anchors(file);
  ASSERT_TRUE(anchors);
  ASSERT_EQ(anchors->size(), 2u);
  EXPECT_EQ((*anchors)[1].kind, 2) << "the doorway anchor";
  EXPECT_FLOAT_EQ((*anchors)[1].z, 4.18f);
  // A missing file gives an empty result, so callers have to check it before use.
  EXPECT_FALSE(v2a_env::terrain::measured_doorway(dir / "missing.glb", model));
}

TEST_F(PlacedDetails, TheCathedralsWindowsLancetsAndThresholdLamps) {
  // A cathedral converted from the classic game: its window sockets light it, nothing else.
  EnvModel v1 = model_with_sockets({{"v1_cathedral_entry", {0, 0, 5}, {0, 0, 1}, "entry", {}},
                                    {"cathedral_window", {-3, 4, 5}, {0, 0, 1}, "", {}},
                                    {"cathedral_window", {3, 4, 5}, {0, 0, 0}, "", {}},
                                    {"cathedral_window", {0, 5, 5}, {0, 0, 1}, "", {}}});
  // Both models are placed under the name cathedral, so the model's own content decides which
  // treatment it gets. The window with the direction (0, 0, 0) is lit like the other two, which
  // makes 3; the entry socket adds none.
  place("cathedral", v1);
  auto n = names();
  EXPECT_EQ(n["V1 cathedral recessed window source cathedral_window"], 3);
  EXPECT_EQ(n["V2A cathedral crimson lancet window"], 0);
  EXPECT_EQ(n["V2A cathedral crimson threshold lamp"], 0);

  // The sequel's cathedral without a measured doorway: lancets and threshold lamps.
  const EnvModel sequel =
      model_with_sockets({{"door", {0, 1.9f, 4.18f}, {0, 0, 1}, "doorway", {}}}, {-5, 0, -4}, {5, 4, 4});
  place("cathedral", sequel);
  auto added = names();
  // The first cathedral is still in the world but brought none of these, so the totals are the
  // second one's.
  EXPECT_EQ(added["V2A cathedral crimson lancet window"], 2);
  EXPECT_EQ(added["V2A cathedral crimson threshold lamp"], 2);
  EXPECT_EQ(added["V2A Doorway (cathedral)"], 1);
  // With its doorway measured: the chamber and the lancets, no threshold lamps, no doorway fixture.
  place("cathedral", sequel, cottage_file());
  n = names();
  // Three cathedrals now share the world. The lancets grow by 2 over the counts kept in `added`,
  // while the totals of 2 lamps and 1 doorway fixture stand still, so this placement brought
  // neither.
  EXPECT_EQ(n["V2A cathedral crimson lancet window"] - added["V2A cathedral crimson lancet window"], 2);
  EXPECT_EQ(n["V2A cathedral crimson threshold lamp"], 2);
  EXPECT_EQ(n["V2A Doorway (cathedral)"], 1);
  EXPECT_EQ(n["V2A deep chamber masonry courses and side walls"], 1);
  // The world has one chamber, so [0] is this cathedral's spill, and it is crimson like the
  // house's window lights.
  EXPECT_EQ(anchor_colours("V2A actual aperture threshold spill")[0], (std::array{1.0f, 0.1f, 0.025f}));
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
