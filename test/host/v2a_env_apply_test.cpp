// The level art application over the fake core: a converted contract in the V2A folder (written with the
// converter's JSON and PNG writers) dresses the delivered level in converted ground, blended ground, stairs,
// water and walls, the replaced classic triangles leave the level mesh, the same capture is reused, and switching the environment off or a
// level without an entry brings the classic mesh back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/world/level/level.hpp"
#include "app/frame/load_timing.hpp"
#include "app/interface/loading/readiness.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "app/assets/v2a_env/v2a_env.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/detail_assets.hpp"
#include "app/look/v2a_env_art/grass_colonies.hpp"
#include "app/look/v2a_env_art/town_places.hpp"
#include "app/look/water/surface.hpp"
#include "app/look/water/water_material.hpp"
#include "app/look/water/water_plugin.hpp"
#include "app/look/v2a_env_art/models.hpp"
#include "app/look/v2a_env_art/terrain.hpp"
#include "app/look/v2a_env_art/textures.hpp"
#include "app/look/v2a_terrain/relief_lods.hpp"
#include "app/frame/rt_config.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/render/world_query.hpp"
#include "fake_core.hpp"
#include "fake_core_app.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "fixtures/v2a_manifest/manifest_writer.hpp"
#include "log_capture.hpp"
#include "nerith_rt/lib.hpp"
#include "varnel/scene/types.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

namespace fs = std::filesystem;

// Load timing is read once per process: on before any test, so that the application's phases are recorded.
const bool kLoadTimingOn = [] {
  ::setenv("SKARVENDEL_LOAD_TIMING", "1", 1);
  return loading::load_timing_enabled();
}();

core::LevelMeshVertex vertex(float x, float y, float z, std::uint32_t flags = 0) {
  core::LevelMeshVertex v{};
  const float fields[8] = {x, y, z, 0.5f, 0.5f, 0, 0, 1};
  std::memcpy(v.bytes.data(), fields, sizeof fields);
  std::memcpy(v.bytes.data() + 32, &flags, 4);
  return v;
}

// A small level: floor in cells (5, 5) and (6, 5), a wall, a stair quad and a water quad.
struct SmallLevel {
  std::vector<core::LevelMeshVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<std::uint8_t> atlas = std::vector<std::uint8_t>(4 * 4 * 4, 160);

  void quad(std::array<std::array<float, 3>, 4> p, std::uint32_t flags = 0) {
    const auto first = static_cast<std::uint32_t>(vertices.size());
    for (const auto& q : p) vertices.push_back(vertex(q[0], q[1], q[2], flags));
    indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
  }
  void publish(std::uint32_t revision, std::uint8_t type = 0, float wall_height = 1.0f) {
    vertices.clear();
    indices.clear();
    for (float x : {5.0f, 6.0f}) quad({{{x, 0, 5}, {x + 1, 0, 5}, {x + 1, 0, 6}, {x, 0, 6}}});
    quad({{{5, 0, 7.5f}, {6, 0, 7.5f}, {6, wall_height, 7.5f}, {5, wall_height, 7.5f}}});
    quad({{{8, 0, 5}, {9, 0, 5}, {9, 0, 6}, {8, 0, 6}}}, kFlagStair);
    quad({{{10, 0, 5}, {11, 0, 5}, {11, 0, 6}, {10, 0, 6}}}, kFlagWater);
    fake_core::show_level(revision, vertices, indices, atlas, 4, 4);
    fake_core::state().frame.levelType = type;
    fake_core::state().frame.levelNumber = 0;
  }
};

// Five grass sites in a row beside the scene's anchor.
std::vector<GrassSite> five_grass_sites(const SceneState& scene) {
  std::vector<GrassSite> sites;
  for (int i = 0; i < 5; ++i)
    sites.push_back({static_cast<std::uint64_t>(i), scene.anchor.x + 1.0f + static_cast<float>(i), 0.006f,
                     scene.anchor.z + 2.0f, 0.0f, 1.0f});
  return sites;
}

class LevelArtAppTest : public FakeCoreAppTest {
 protected:
  void SetUp() override {
    FakeCoreAppTest::SetUp();
    v2a = fs::temp_directory_path() / ("skarvendel-level-art-" + std::to_string(getpid())) / "v2a";
    // The fixture contract with its grass texture written as the converter writes PNG textures, and layer
    // colours that put the grey classic floor under the cobble layer, so that it is blended over the grass.
    using v2a_convert::value::Value;
    Value manifest = fixtures::v2a_manifest::env_manifest();
    Value materials = manifest["materials"];
    Value grass = materials["grass"];
    grass.set("albedo", "env/textures/grass_albedo.png");
    materials.set("grass", grass);
    manifest.set("materials", materials);
    Value town = manifest["levels"]["town"];
    Value ground = Value::array();
    auto colour = [](int r, int g, int b) {
      Value c = Value::array();
      for (int v : {r, g, b}) c.push(v);
      return c;
    };
    for (auto [name, c] : {std::pair{"grass", colour(20, 140, 20)}, std::pair{"cobble", colour(160, 160, 160)}}) {
      Value layer = Value::object();
      layer.set("material", name);
      layer.set("color", c);
      ground.push(layer);
    }
    town.set("ground", ground);
    Value levels = manifest["levels"];
    levels.set("town", town);
    manifest.set("levels", levels);
    fixtures::v2a_manifest::write(v2a / "env" / "env.resolved.json", manifest);
    std::vector<std::uint8_t> texels;
    for (int i = 0; i < 16; ++i) texels.insert(texels.end(), {60, 120, 40, 255});
    fixtures::v2a_manifest::write_png(v2a / "env" / "textures" / "grass_albedo.png", 4, 4, texels);
    for (const char* model : {"house.glb", "house_lod1.glb", "house_lod2.glb", "rock.glb"})
      write_model(model, fixtures::gltf_scenes::textured_glb());
  }
  void write_model(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(v2a / "env" / "models");
    std::FILE* out = std::fopen((v2a / "env" / "models" / file).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  // Updates until every model of the level is loaded and spawned or dropped (the census then has neither a
  // failure nor a model waiting), at most about five seconds.
  loading::Census settle() {
    loading::Census c;
    for (int i = 0; i < 500; ++i) {
      app_->update();
      c = loading::take_census(app_->world());
      if (c.failures.empty() && c.models_ready == c.models_total) return c;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return c;
  }
  void TearDown() override {
    FakeCoreAppTest::TearDown();
    fs::remove_all(v2a.parent_path());
  }
  engine::App& start() {
    HostOptions o = offscreen();
    o.v2a_dir = v2a.string();
    return build(o);
  }
  std::vector<std::string> env_nodes() {
    std::vector<std::string> names;
    engine::render::detail::for_each<const engine::Name&, ecs::With<V2aEnvEntity>>(
        app_->world(), [&](const engine::Name& n) { names.push_back(n.value); });
    std::sort(names.begin(), names.end());
    return names;
  }
  // The triangles the classic level mesh draws now.
  std::size_t level_triangles() {
    std::size_t n = 0;
    engine::render::detail::for_each<const engine::Mesh3d&, ecs::With<level::LevelMesh>>(
        app_->world(), [&](const engine::Mesh3d& m) {
          const engine::Mesh* mesh = app_->world().resource<engine::Assets<engine::Mesh>>().get(m.handle);
          if (mesh && mesh->indices()) n += mesh->indices()->len() / 3;
        });
    return n;
  }
  const EnvApplication& application() { return app_->world().resource<EnvApplication>(); }
  // Writes the fixture manifest with one town place only: the first place of the fixture, showing a copy of
  // its house model named `model` (without the house's contract), at `at` when given.
  void write_town_of_one(const std::string& model, std::optional<std::pair<double, double>> at = std::nullopt) {
    using v2a_convert::value::Value;
    Value manifest = fixtures::v2a_manifest::env_manifest();
    Value models = manifest["models"];
    Value house = models["house"];
    house.set("contract", nullptr);
    models.set(model, house);
    manifest.set("models", models);
    Value town = manifest["levels"]["town"];
    Value places = Value::array();
    Value place = town["place"][0];
    place.set("model", model);
    if (at) {
      Value tile = Value::array();
      tile.push(at->first);
      tile.push(at->second);
      place.set("at", tile);
    }
    places.push(place);
    town.set("place", places);
    Value levels = manifest["levels"];
    levels.set("town", town);
    manifest.set("levels", levels);
    fixtures::v2a_manifest::write(v2a / "env" / "env.resolved.json", manifest);
  }
  // Writes the fixture manifest with a cathedral entry (the town's without its places, cards, bridge, water
  // and levels) and two of the decor's props, a corner candle rack and a corner crate pile (their model files
  // too when `model_files`), and shows cathedral level 1 of rooms of 5 x 5 floor cells, two cells of rock
  // apart, walled by quads 2 high: the level the fake core keeps pointing into, for the caller to hold.
  SmallLevel show_cathedral_with_decor(bool model_files) {
    using v2a_convert::value::Value;
    Value manifest = fixtures::v2a_manifest::env_manifest();
    Value cathedral = manifest["levels"]["town"];
    for (const char* key : {"place", "cards", "levels"}) cathedral.set(key, Value::array());
    for (const char* key : {"bridge", "water"}) cathedral.set(key, nullptr);
    Value levels = manifest["levels"];
    levels.set("cathedral", cathedral);
    manifest.set("levels", levels);
    Value models = manifest["models"];
    for (const char* name : {"decor_candle_rack", "decor_crates1"}) {
      Value model = Value::object();
      model.set("glb", std::string("env/decor/") + name + ".glb");
      Value lo = Value::array(), hi = Value::array();
      for (const double v : {-0.5, 0.0, -0.5}) lo.push(v);
      for (const double v : {0.5, 1.0, 0.5}) hi.push(v);
      model.set("bounds_min", lo);
      model.set("bounds_max", hi);
      models.set(name, model);
      if (model_files) {
        const auto bytes = fixtures::gltf_scenes::textured_glb();
        fs::create_directories(v2a / "env" / "decor");
        std::ofstream(v2a / "env" / "decor" / (std::string(name) + ".glb"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      }
    }
    manifest.set("models", models);
    fixtures::v2a_manifest::write(v2a / "env" / "env.resolved.json", manifest);
    SmallLevel level;
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) {
        for (int r = 4 + 7 * j; r < 9 + 7 * j; ++r)
          for (int c = 4 + 7 * i; c < 9 + 7 * i; ++c) {
            const float x = static_cast<float>(c), z = static_cast<float>(r);
            level.quad({{{x, 0, z}, {x + 1, 0, z}, {x + 1, 0, z + 1}, {x, 0, z + 1}}});
          }
        const float x0 = static_cast<float>(4 + 7 * i), z0 = static_cast<float>(4 + 7 * j), x1 = x0 + 5, z1 = z0 + 5;
        for (const float z : {z0, z1}) level.quad({{{x0, 0, z}, {x1, 0, z}, {x1, 2, z}, {x0, 2, z}}});
        for (const float x : {x0, x1}) level.quad({{{x, 0, z0}, {x, 0, z1}, {x, 2, z1}, {x, 2, z0}}});
      }
    fake_core::show_level(1, level.vertices, level.indices, level.atlas, 4, 4);
    fake_core::state().frame.levelType = 1;
    fake_core::state().frame.levelNumber = 1;
    return level;
  }
  fs::path v2a;
};

TEST_F(LevelArtAppTest, TheConvertedContractDressesTheLevelAndTheSameCaptureIsReused) {
  SmallLevel level;
  level.publish(1);
  auto& app = start();
  ASSERT_TRUE(app.world().resource<v2a_env::V2aEnvState>().enabled);
  {
    LogCapture log;
    app.update();
    EXPECT_TRUE(log.contains("V2A environment on town r1: ")) << log.text();
    EXPECT_TRUE(log.contains("2 stair triangles, 0 decal triangles, 0 hidden triangles")) << log.text();
    EXPECT_TRUE(log.contains(" 2 placements, ")) << "the contract's two places" << log.text();
  }
  EXPECT_EQ(env_nodes(),
            (std::vector<std::string>{"V2A Doorway (smithy)", "V2A Window (smithy)", "V2A animated river",
                                      "V2A blended ground cobble", "V2A ground grass", "V2A house (smithy)",
                                      "V2A rock ()", "V2A stairs", "V2A terrain bounce proxy", "V2A walls"}));
  EXPECT_EQ(level_triangles(), 0u) << "floor, wall, stairs and water are all converted";
  // The base ground is textured from the contract, the cobble blended over it with the grass beneath.
  const auto& images = app.world().resource<engine::Assets<engine::Image>>();
  bool textured = false, blended = false;
  engine::render::detail::for_each<const engine::Name&, const engine::MeshMaterial3d<engine::StandardMaterial>&>(
      app.world(), [&](auto item) {
        auto& [n, m] = item;
        if (n.value != "V2A ground grass") return;
        const auto* mat = app.world().resource<engine::Assets<engine::StandardMaterial>>().get(m.handle);
        textured = mat && mat->base_color_texture && images.get(*mat->base_color_texture);
      });
  engine::render::detail::for_each<const engine::Name&, const engine::MeshMaterial3d<TerrainMaterial>&,
                                   const engine::Transform&>(app.world(), [&](auto item) {
    auto& [n, m, t] = item;
    const auto* mat = app.world().resource<engine::Assets<TerrainMaterial>>().get(m.handle);
    blended = n.value == "V2A blended ground cobble" && mat && mat->extension.under_albedo && t.translation.y == 0.002f;
  });
  EXPECT_TRUE(textured);
  EXPECT_TRUE(blended);
  // The blended cobble has its bounce proxy: the layer's own cells with its plain material, drawn by nothing.
  std::size_t proxies = 0;
  engine::render::detail::for_each<ecs::Entity, const engine::Name&, const v2a_env::terrain::TerrainRtProxy&,
                                   const engine::MeshMaterial3d<engine::StandardMaterial>&, const engine::Transform&>(
      app.world(), [&](auto item) {
        auto& [e, n, proxy, m, t] = item;
        ++proxies;
        EXPECT_EQ(n.value, "V2A terrain bounce proxy");
        EXPECT_EQ(t, engine::Transform{});
        EXPECT_EQ(app.world().get<engine::Mesh3d>(e), nullptr);
        const auto* mesh = app.world().resource<engine::Assets<engine::Mesh>>().get(proxy.mesh);
        EXPECT_TRUE(mesh && mesh->count_vertices() > 0);
        EXPECT_NE(app.world().resource<engine::Assets<engine::StandardMaterial>>().get(m.handle), nullptr);
      });
  EXPECT_EQ(proxies, 1u);
  EXPECT_TRUE(app.world().resource<EnvTextures>().stone_blends.empty()) << "no other level names the town's cobble";
  EXPECT_EQ(application().applications, 1u);
  EXPECT_GT(application().ground_triangles, 0u);

  // The same level again under a new revision: reused, nothing rebuilt.
  level.publish(2);
  {
    LogCapture log;
    app.update();
    EXPECT_TRUE(
        log.contains("V2A environment reused town r2: exact captured geometry/atlas and placement inputs "
                     "unchanged"))
        << log.text();
  }
  EXPECT_EQ(application().applications, 1u);
  EXPECT_EQ(application().reuses, 1u);
  EXPECT_EQ(level_triangles(), 0u);
  EXPECT_EQ(env_nodes().size(), 10u);

  // Switched off: the classic mesh comes back whole and the converted nodes go.
  app.world().resource_mut<v2a_env::V2aEnvState>().save_env_settings(false);
  app.update();
  EXPECT_TRUE(env_nodes().empty());
  EXPECT_EQ(level_triangles(), 10u);
  app.world().resource_mut<v2a_env::V2aEnvState>().save_env_settings(true);
  app.update();
  EXPECT_EQ(env_nodes().size(), 10u);
  EXPECT_EQ(level_triangles(), 0u);

  // A level type the contract has no entry for keeps its classic mesh.
  level.publish(3, 1, 1.5f);
  app.update();
  EXPECT_TRUE(env_nodes().empty());
  EXPECT_EQ(level_triangles(), 10u);
}

// A model file that is missing or cannot be read is warned about once with its path and left out; the rest of
// the level is dressed and the loading screen's census waits for nothing more. Dressing the level again
// warns no more.
TEST_F(LevelArtAppTest, AModelThatCannotLoadIsLeftOutAndTheRestDressed) {
  fs::remove(v2a / "env" / "models" / "rock.glb");
  for (const char* file : {"house.glb", "house_lod1.glb", "house_lod2.glb"})
    write_model(file, {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'});
  SmallLevel level;
  level.publish(1);
  auto& app = start();
  LogCapture log;
  const loading::Census census = settle();
  EXPECT_TRUE(census.failures.empty()) << census.failures.front();
  EXPECT_EQ(census.models_total, census.models_ready);
  EXPECT_EQ(log.count("V2A environment: model not loaded, left out: "), 2u) << log.text();
  EXPECT_TRUE(log.contains("env/models/rock.glb")) << log.text();
  EXPECT_TRUE(log.contains("env/models/house")) << log.text();
  EXPECT_EQ(env_nodes(), (std::vector<std::string>{"V2A Doorway (smithy)", "V2A Window (smithy)", "V2A animated river",
                                                   "V2A blended ground cobble", "V2A ground grass", "V2A stairs",
                                                   "V2A terrain bounce proxy", "V2A walls"}));
  EXPECT_EQ(app.world().resource<EnvModelFailures>().dropped, 2u);

  app.world().resource_mut<v2a_env::V2aEnvState>().save_env_settings(false);
  app.update();
  app.world().resource_mut<v2a_env::V2aEnvState>().save_env_settings(true);
  settle();
  EXPECT_EQ(app.world().resource<EnvModelFailures>().dropped, 4u) << "both models placed and dropped again";
  EXPECT_EQ(log.count("V2A environment: model not loaded, left out: "), 2u) << "each path is warned about once";
  EXPECT_EQ(env_nodes().size(), 8u);
}

// With both model files present they load and the loading screen's census counts them ready.
TEST_F(LevelArtAppTest, ModelsWithTheirFilesLoad) {
  SmallLevel level;
  level.publish(1);
  auto& app = start();
  const loading::Census census = settle();
  EXPECT_TRUE(census.failures.empty()) << census.failures.front();
  EXPECT_GE(census.models_total, 2u);
  EXPECT_EQ(census.models_total, census.models_ready);
  EXPECT_EQ(app.world().resource<EnvModelFailures>().dropped, 0u);
  EXPECT_EQ(env_nodes().size(), 10u);
}

// A built-in environment shows only while the core's HD graphics are on; the converted one does not care.
TEST_F(LevelArtAppTest, TheBuiltInEnvironmentFollowsTheCoresHdGraphics) {
  SmallLevel level;
  level.publish(1);
  auto& app = start();
  app.update();
  ASSERT_EQ(env_nodes().size(), 10u);
  fake_core::state().hd_graphics = false;
  app.update();
  EXPECT_EQ(env_nodes().size(), 10u) << "the V2A environment stays";
  EXPECT_FALSE(app.world().resource<v2a_env::V2aEnvState>().hd_graphics);

  app.world().resource_mut<v2a_env::V2aEnvState>().builtin = true;
  fake_core::state().hd_graphics = true;
  {
    LogCapture log;
    app.update();
    EXPECT_TRUE(log.contains("Built-in environment on (HD Graphics on)")) << log.text();
  }
  EXPECT_EQ(env_nodes().size(), 10u);
  fake_core::state().hd_graphics = false;
  {
    LogCapture log;
    app.update();
    EXPECT_TRUE(log.contains("Built-in environment off (HD Graphics off)")) << log.text();
  }
  EXPECT_TRUE(env_nodes().empty());
  EXPECT_EQ(level_triangles(), 10u);
}

// The environment details' asset set is built by the first application and kept: dressing the level again
// (switched off and on, another level) adds no second copy of its meshes or materials.
TEST_F(LevelArtAppTest, TheDetailAssetSetIsBuiltOnceAndKept) {
  SmallLevel level;
  level.publish(1);
  auto& app = start();
  app.update();
  ASSERT_EQ(application().applications, 1u);
  ASSERT_TRUE(application().detail_assets.has_value());
  const EnvironmentDetailAssets first = *application().detail_assets;
  const auto& meshes = app.world().resource<engine::Assets<engine::Mesh>>();
  ASSERT_NE(meshes.get(first.masonry_courses), nullptr);
  auto& state = app.world().resource_mut<v2a_env::V2aEnvState>();
  state.save_env_settings(false);
  app.update();
  app.world().resource_mut<v2a_env::V2aEnvState>().save_env_settings(true);
  app.update();
  level.publish(2, 0, 1.5f);
  app.update();
  EXPECT_EQ(application().applications, 3u);
  ASSERT_TRUE(application().detail_assets.has_value());
  const EnvironmentDetailAssets& kept = *application().detail_assets;
  EXPECT_EQ(kept.masonry_courses, first.masonry_courses);
  EXPECT_EQ(kept.debris_variants, first.debris_variants);
  EXPECT_EQ(kept.moonlight_glass, first.moonlight_glass);
  // One mesh of the store holds the chip scatter and one material is the moonlight glass.
  const engine::Mesh chips = build_box_mesh(chip_scatter_boxes());
  std::size_t chip_meshes = 0, glass_materials = 0;
  for (const auto& [id, mesh] : app.world().resource<engine::Assets<engine::Mesh>>().iter())
    chip_meshes += *mesh == chips;
  const engine::StandardMaterial glass =
      *app.world().resource<engine::Assets<engine::StandardMaterial>>().get(first.moonlight_glass);
  for (const auto& [id, material] : app.world().resource<engine::Assets<engine::StandardMaterial>>().iter())
    glass_materials += *material == glass;
  EXPECT_EQ(chip_meshes, 1u);
  EXPECT_EQ(glass_materials, 1u);
}

// The smith's place in the classic town stays clear: a cottage placed over it moves off it, logged.
TEST_F(LevelArtAppTest, TheTownsCottagesStandClearOfTheTowners) {
  write_town_of_one("cottage_a", std::pair{62.0, 63.0});
  SmallLevel level;
  level.publish(1);
  auto& app = start();
  LogCapture log;
  app.update();
  EXPECT_TRUE(log.contains("V2A town: smithy moved [62, 63] -> [")) << log.text();
  bool moved = false;
  const TownerPosition smith = town_towner_positions().front();
  engine::render::detail::for_each<const engine::Name&, const engine::Transform&, const v2a_env::Structure&>(
      app.world(), [&](auto item) {
        auto& [n, t, st] = item;
        if (n.value != "V2A cottage_a (smithy)") return;
        moved = t.translation.x != 62.0f || t.translation.z != 63.0f;
        EXPECT_FALSE(smith.x > st.min_x && smith.x < st.max_x && smith.y > st.min_z && smith.y < st.max_z);
      });
  EXPECT_TRUE(moved);
}

// The relief step of the application: the town's forge gets its soot under the environment root and the
// relief's closing line is logged; SK_V2A_RELIEF=0 leaves the relief out.
TEST_F(LevelArtAppTest, TheTownsForgeGetsItsReliefUnlessTheReliefIsSwitchedOff) {
  for (const bool relief : {true, false}) {
    write_town_of_one("forge");
    if (relief)
      unsetenv("SK_V2A_RELIEF");
    else
      setenv("SK_V2A_RELIEF", "0", 1);
    SmallLevel level;
    level.publish(1);
    auto& app = start();
    LogCapture log;
    app.update();
    const auto nodes = env_nodes();
    const bool soot = std::find(nodes.begin(), nodes.end(), "V2A source-bound opaque soot 0") != nodes.end();
    EXPECT_EQ(soot, relief);
    EXPECT_EQ(log.contains("V2A raised ground: 0 bounded patches"), relief) << log.text();
    unsetenv("SK_V2A_RELIEF");
    TearDown();
    SetUp();
  }
}

// The river is a water request over the level's water cell, built into one chunk whose material's clock
// follows the game's ticks; a house with levels of detail shows the one its distance from the camera focus
// selects, and the statistics count it.
TEST_F(LevelArtAppTest, TheRiverFlowsAndModelsShowTheirLevelOfDetail) {
  SmallLevel level;
  level.publish(1);
  auto& s = fake_core::state();
  auto& app = start();
  app.update();
  std::size_t rivers = 0;
  engine::render::detail::for_each<const engine::Name&, const water::WaterSurface&, ecs::With<V2aEnvEntity>>(
      app.world(), [&](auto item) {
        auto& [n, w] = item;
        ++rivers;
        EXPECT_EQ(n.value, "V2A animated river");
        EXPECT_EQ(std::get<water::River>(w.shape).side, 112u);
      });
  EXPECT_EQ(rivers, 1u);
  auto river_clock = [&] {
    std::vector<float> clocks;
    engine::render::detail::for_each<const water::WaterChunk&, const engine::MeshMaterial3d<water::WaterMaterial>&>(
        app.world(), [&](auto item) {
          auto& [chunk, material] = item;
          EXPECT_FALSE(chunk.basin);
          if (const auto* m = app.world().resource<engine::Assets<water::WaterMaterial>>().get(material.handle))
            clocks.push_back(m->extension.uniform.clock[0]);
        });
    return clocks;
  };
  const std::uint32_t tick = app.world().resource<SceneState>().tick;
  const std::vector<float> first = river_clock();
  ASSERT_EQ(first.size(), 1u) << "one water cell, one chunk";
  s.tick_calls += 19;  // the core's tick one second later
  app.update();
  ASSERT_EQ(app.world().resource<SceneState>().tick, tick + 20);
  const std::vector<float> later = river_clock();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_NEAR(later[0] - first[0], 1.0f, 1e-4f) << "20 ticks are one second of the water's clock";
  s.tick_calls -= 1;  // the same tick again
  app.update();
  EXPECT_GE(river_clock()[0], later[0]);
  EXPECT_LE(river_clock()[0], later[0] + 0.05f) << "between ticks the clock moves by the frame time, 0.05 s at most";

  settle();
  std::size_t with_lod = 0;
  engine::render::detail::for_each<const engine::Name&, const ModelLod&, const engine::Transform&,
                                   const engine::SceneRoot&>(app.world(), [&](auto item) {
    auto& [n, lod, t, root] = item;
    ++with_lod;
    EXPECT_EQ(n.value, "V2A house (smithy)");
    ASSERT_EQ(lod.scenes.size(), 2u);
    EXPECT_EQ(lod.distances, (std::vector<float>{8.0f, 20.5f}));
    EXPECT_EQ(lod.triangles, (std::vector<std::uint32_t>{1200, 300}));
    const std::array<float, 2> focus = camera_focus(app.world());
    const float d = std::hypot(t.translation.x - focus[0], t.translation.z - focus[1]);
    EXPECT_EQ(lod.current, d > 21.5f ? 1u : 0u) << d;
    EXPECT_EQ(root.handle, lod.scenes[lod.current]);
  });
  EXPECT_EQ(with_lod, 1u) << "the rock has no levels of detail";
  const auto& stats = app.world().resource<ModelLodSceneStats>();
  EXPECT_EQ(stats.entities, 1u);
  EXPECT_EQ(stats.triangles, stats.reduced ? 300u : 1200u);
}

// A model switches to a coarser level only once that level's scene and the assets it depends on have
// loaded: until then it keeps showing the level it has. The coarser file comes from a source whose reads
// wait at a gate, first the scene's file, then its texture.
TEST_F(LevelArtAppTest, AModelKeepsItsLevelUntilTheCoarserSceneAndItsTextureHaveLoaded) {
  SmallLevel level;
  level.publish(1);
  auto& app = start();
  app.update();
  const fs::path folder = v2a.parent_path() / "gated";
  fs::create_directories(folder);
  // A one-triangle glTF whose positions lie in a sibling buffer and whose texture is a sibling PNG file,
  // which the loader asks for as a dependency of the file.
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  {
    std::FILE* bin = std::fopen((folder / "far.bin").c_str(), "wb");
    ASSERT_NE(bin, nullptr);
    std::fwrite(positions, sizeof positions, 1, bin);
    std::fclose(bin);
    std::FILE* gltf = std::fopen((folder / "far.gltf").c_str(), "wb");
    ASSERT_NE(gltf, nullptr);
    std::fputs(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],
"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],
"textures":[{"source":0}],"images":[{"uri":"far.png"}],
"buffers":[{"uri":"far.bin","byteLength":36}],"bufferViews":[{"buffer":0,"byteLength":36}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}]})",
               gltf);
    std::fclose(gltf);
  }
  std::vector<std::uint8_t> texels;
  for (int i = 0; i < 16; ++i) texels.insert(texels.end(), {200, 100, 50, 255});
  fixtures::v2a_manifest::write_png(folder / "far.png", 4, 4, texels);
  {
    const std::vector<std::uint8_t> near = fixtures::gltf_scenes::textured_glb();
    std::ofstream(folder / "near.glb", std::ios::binary)
        .write(reinterpret_cast<const char*>(near.data()), static_cast<std::streamsize>(near.size()));
  }

  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    std::set<std::string> closed{"far.gltf", "far.png"};
    std::set<std::string> asked;
    void open(const std::string& path) {
      std::lock_guard l(m);
      closed.erase(path);
      cv.notify_all();
    }
    bool was_asked(const std::string& path) {
      std::lock_guard l(m);
      return asked.contains(path);
    }
  };
  auto gate = std::make_shared<Gate>();
  auto& server = app.world().resource<engine::AssetServer>();
  server.register_source(
      "gated", engine::AssetSource{
                   [gate, folder](std::string_view path) -> std::expected<std::vector<std::uint8_t>, std::string> {
                     const std::string name(path);
                     {
                       std::unique_lock l(gate->m);
                       gate->asked.insert(name);
                       // Bounded, so that a failing test cannot hang a worker for ever.
                       gate->cv.wait_for(l, std::chrono::seconds(60), [&] { return !gate->closed.contains(name); });
                     }
                     std::ifstream in(folder / name, std::ios::binary);
                     if (!in) return std::unexpected("no such file");
                     return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
                   }});

  const auto near = server.load<engine::Scene>(engine::GltfAssetLabel::scene(0).from_asset("gated://near.glb"));
  const auto far = server.load<engine::Scene>(engine::GltfAssetLabel::scene(0).from_asset("gated://far.gltf"));
  const std::array<float, 2> focus = camera_focus(app.world());
  ModelLod lod;
  lod.scenes = {near, far};
  lod.distances = {0.0f, 20.5f};
  lod.triangles = {2, 1};
  const ecs::Entity model = app.world().spawn(engine::Transform::from_xyz(focus[0] + 40.0f, 0, focus[1]),
                                              engine::SceneRoot{near}, std::move(lod));
  auto shown = [&] {
    const ModelLod& l = *app.world().get<ModelLod>(model);
    EXPECT_EQ(app.world().get<engine::SceneRoot>(model)->handle, l.scenes[l.current]);
    return l.current;
  };
  // Updates (at most about five seconds) until `done` holds; the model's level after each must be `level`.
  auto update_until = [&](const std::function<bool()>& done, std::size_t level) {
    for (int i = 0; i < 500 && !done(); ++i) {
      app.update();
      if (shown() != level) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  };

  // The scene's file is still being read: the model keeps its near level however many frames pass.
  ASSERT_TRUE(update_until([&] { return gate->was_asked("far.gltf"); }, 0u));
  for (int i = 0; i < 10; ++i) app.update();
  EXPECT_EQ(shown(), 0u);
  EXPECT_TRUE(server.load_state(far.untyped_id()).is_loading());

  // The scene has loaded, its texture not yet: still the near level.
  gate->open("far.gltf");
  ASSERT_TRUE(
      update_until([&] { return server.load_state(far.untyped_id()).is_loaded() && gate->was_asked("far.png"); }, 0u))
      << "the model switched before its texture had loaded";
  for (int i = 0; i < 10; ++i) app.update();
  EXPECT_EQ(shown(), 0u);
  EXPECT_TRUE(server.recursive_dependency_load_state(far.untyped_id()).is_loading());

  // The texture arrives: the model switches to the coarser level.
  gate->open("far.png");
  for (int i = 0; i < 500 && shown() != 1; ++i) {
    app.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(shown(), 1u);
  EXPECT_TRUE(server.recursive_dependency_load_state(far.untyped_id()).is_loaded());
}

// The application records its phases, in order, inside the "apply_env" scope.
TEST_F(LevelArtAppTest, TheApplicationTimesItsPhasesInOrder) {
  ASSERT_TRUE(kLoadTimingOn);
  SmallLevel level;
  level.publish(1);
  auto& app = start();
  app.update();
  // Once more outside the schedule, so that the loading screen does not drain the timings first.
  app.world().resource_mut<v2a_env::V2aEnvState>().dirty = true;
  (void)loading::take_load_timings();
  apply_env(app.world());
  std::vector<std::string> names;
  for (const auto& t : loading::take_load_timings())
    if (t.name.starts_with("env_") || t.name == "apply_env") names.push_back(t.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"env_setup", "env_analyze", "env_ground", "env_walls_water", "env_structures",
                                      "env_architecture", "env_decor", "env_relief", "env_cards", "apply_env"}));
}

// A dungeon level gets wall fire baskets and, unless SKARVENDEL_V2A_DECOR is "0", decor sets (the
// contract's candle racks and crate piles) in its room corners.
TEST_F(LevelArtAppTest, DungeonLevelsGetTorchesAndTheDecorSwitchesOff) {
  const SmallLevel level = show_cathedral_with_decor(false);
  auto count = [&](std::string_view prefix) {
    std::size_t n = 0;
    for (const std::string& name : env_nodes())
      if (name.starts_with(prefix)) ++n;
    return n;
  };
  const char* old = std::getenv("SKARVENDEL_V2A_DECOR");
  const std::string saved = old ? old : "";
  unsetenv("SKARVENDEL_V2A_DECOR");
  auto& app = start();
  app.update();
  const std::size_t torches = count("V2A wall-mounted dungeon fire basket");
  EXPECT_GT(torches, 0u);
  EXPECT_GT(count("V2A dungeon decor decor_"), 0u);
  EXPECT_GT(count("V2A decor flame CandleRack"), 0u);
  EXPECT_LE(count("V2A decor flame "), 48u);
  setenv("SKARVENDEL_V2A_DECOR", "0", 1);
  app.world().resource_mut<v2a_env::V2aEnvState>().dirty = true;
  app.update();
  EXPECT_EQ(count("V2A dungeon decor "), 0u);
  EXPECT_EQ(count("V2A decor flame "), 0u);
  EXPECT_EQ(count("V2A wall-mounted dungeon fire basket"), torches) << "the fire baskets are not decor";
  if (old)
    setenv("SKARVENDEL_V2A_DECOR", saved.c_str(), 1);
  else
    unsetenv("SKARVENDEL_V2A_DECOR");
}

// With ray tracing active the dressed level enters the ray-traced scene (the entities carrying the scene's
// mesh component): the shown grass colonies by their silhouettes, the blended ground by its bounce proxies,
// and the placed models' and the dungeon decor's meshes by their static mirrors.
TEST_F(LevelArtAppTest, WithRayTracingTheGrassTheGroundTheModelsAndTheDecorAreTraced) {
  // The named entity under whose name prefix each traced entity lies, itself or an ancestor.
  auto traced_under = [&](std::string_view prefix) {
    std::size_t n = 0;
    engine::render::detail::for_each<ecs::Entity, ecs::With<varnel::scene::RaytracingMesh3d>>(
        app_->world(), [&](ecs::Entity e) {
          for (std::optional<ecs::Entity> at = e; at;) {
            if (const auto* name = app_->world().get<engine::Name>(*at); name && name->value.starts_with(prefix)) {
              ++n;
              return;
            }
            const auto* up = app_->world().get<ecs::ChildOf>(*at);
            at = up ? std::optional(up->parent) : std::nullopt;
          }
        });
    return n;
  };
  auto trace = [&](bool on) {
    app_->world().insert_resource(raytrace::RtConfig{.quality = 0, .enabled = on});
    app_->world().insert_resource(raytrace::RtSupport{true});
  };

  // The town: its house model, blended ground and five grass colonies.
  SmallLevel level;
  level.publish(1);
  fake_core::state().tick_result.running = 1;
  auto& app = start();
  // After the plugins' finish, which probes the device's support.
  const auto town = settle();
  ASSERT_EQ(town.models_ready, town.models_total);
  trace(true);
  const SceneState& scene = app.world().resource<SceneState>();
  app.world().resource_mut<GrassField>().sites = five_grass_sites(scene);
  for (int i = 0; i < 3; ++i) app.update();
  EXPECT_EQ(traced_under("V2A verge sparse RT silhouette"), 5u);
  EXPECT_GT(traced_under("V2A terrain bounce proxy"), 0u);
  const std::size_t houses = traced_under("V2A house");
  EXPECT_GT(houses, 0u);
  // Switched off, nothing of it stays in the scene.
  trace(false);
  for (int i = 0; i < 2; ++i) app.update();
  EXPECT_EQ(traced_under("V2A "), 0u);
  TearDown();
  SetUp();

  // A dungeon level with the decor's corner props, their models written.
  const SmallLevel rooms = show_cathedral_with_decor(true);
  fake_core::state().tick_result.running = 1;
  unsetenv("SKARVENDEL_V2A_DECOR");
  start();
  const auto census = settle();
  EXPECT_EQ(census.models_ready, census.models_total);
  trace(true);
  for (int i = 0; i < 2; ++i) app_->update();
  EXPECT_GT(traced_under("V2A dungeon decor decor_"), 0u);
  EXPECT_GT(traced_under("V2A raised ground"), 0u);
}

TEST_F(LevelArtAppTest, WithoutAContractTheClassicLevelStays) {
  fs::remove(v2a / "env" / "env.resolved.json");
  SmallLevel level;
  level.publish(1);
  auto& app = start();
  app.update();
  EXPECT_TRUE(env_nodes().empty());
  EXPECT_EQ(level_triangles(), 10u);
  EXPECT_EQ(app.world().resource<v2a_env::CapturedLevel>().generation, 1u) << "the capture runs regardless";
}

// The host app draws the town's grass: the sites of the dressed town fill a pool of 640 colonies under the
// level mesh, the nearest shown; a dungeon hides them all.
TEST_F(LevelArtAppTest, TheTownsGrassSitesFillTheColonyPoolUnderTheLevelMesh) {
  SmallLevel level;
  level.publish(1);
  fake_core::state().tick_result.running = 1;
  auto& app = start();
  app.update();
  const SceneState& scene = app.world().resource<SceneState>();
  ASSERT_EQ(scene.in_game, 1);
  app.world().resource_mut<GrassField>().sites = five_grass_sites(scene);
  for (int i = 0; i < 3; ++i) app.update();
  std::optional<ecs::Entity> level_entity;
  engine::render::detail::for_each<ecs::Entity, ecs::With<level::LevelMesh>>(app.world(),
                                                                             [&](ecs::Entity e) { level_entity = e; });
  ASSERT_TRUE(level_entity);
  std::size_t slots = 0, shown = 0;
  engine::render::detail::for_each<const GrassSlot&, const engine::Visibility&, const ecs::ChildOf&>(
      app.world(), [&](auto item) {
        auto& [slot, visibility, parent] = item;
        ++slots;
        shown += visibility != engine::Visibility::Hidden;
        EXPECT_EQ(parent.parent, *level_entity);
      });
  EXPECT_EQ(slots, kGrassColonyPool);
  EXPECT_EQ(shown, 5u);
  EXPECT_EQ(app.world().resource<GrassSceneStats>().clumps, 5u);
  // In a dungeon level every colony is hidden.
  fake_core::state().frame.levelType = 1;
  app.update();
  shown = 0;
  engine::render::detail::for_each<const engine::Visibility&, ecs::With<GrassSlot>>(
      app.world(), [&](const engine::Visibility& v) { shown += v != engine::Visibility::Hidden; });
  EXPECT_EQ(shown, 0u);
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
