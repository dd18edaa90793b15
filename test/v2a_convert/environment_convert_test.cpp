// The environment conversion driver and its manifest over a storage held in memory: the whole fixture
// recipe (files, digests, sockets, materials, the host's reader), the driver's edge cases and texts,
// staging (a failed run leaves the earlier environment alone) and the reuse of finished models.
#include <gtest/gtest.h>

#include <cmath>

#include "app/v2a_env/env_manifest.hpp"
#include "convert_fixture.hpp"
#include "digest/sha256.hpp"
#include "environment/convert.hpp"
#include "fixtures/v2a_environment/environment_storage.hpp"
#include "glb_checks.hpp"
#include "value/json.hpp"
#include "value/json_parse.hpp"

namespace {

namespace env = v2a_convert::environment;
namespace fx = fixtures::v2a_environment;
using namespace v2a_convert_test;
using v2a_convert::value::Value;

// A memory storage over the fixture that also counts the flat images it hands out.
class CountingAccess : public MemoryAccess {
 public:
  int grannies = 0;
  Result granny(std::string_view name) override {
    ++grannies;
    return MemoryAccess::granny(name);
  }
};

// The storage's files under their listed (lower-case) names.
void load(CountingAccess& access, const fx::Storage& storage) {
  for (const auto& [path, bytes] : storage.files) {
    const std::string name = *v2a_convert::storage::normalize_archive_name(path);
    if (std::find(storage.granny.begin(), storage.granny.end(), path) != storage.granny.end())
      access.grfl[name] = bytes;
    else
      access.files[name] = bytes;
  }
}

class Environment : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    load(access, fx::environment_storage());
    glb = root / "glb";
  }
  std::expected<Value, v2a_convert::Error> convert(const std::string& recipe) {
    return env::convert_environment(access, recipe, "fx-1", 1024, glb);
  }
  // The files below the glb folder, leaving out the staging folder.
  std::vector<std::string> outputs() const {
    std::vector<std::string> out;
    for (const std::string& f : files_below(glb)) {
      if (!f.starts_with(std::string(env::STAGING_FOLDER) + "/")) out.push_back(f);
    }
    return out;
  }
  std::string sha_of(const std::string& relative) const {
    return v2a_convert::digest::sha256_hex(read_text(glb / relative));
  }
  Bytes file(const std::string& relative) const { return bytes(read_text(glb / relative)); }

  CountingAccess access;
  fs::path glb;
};

TEST_F(Environment, TheFixtureRecipeConvertsWithMatchingDigestsAndReadsBackInTheHost) {
  const std::string recipe = fx::environment_recipe();
  auto manifest = convert(recipe);
  ASSERT_TRUE(manifest) << manifest.error().text;
  EXPECT_EQ(outputs(), (std::vector<std::string>{
                           "env/models/cathedral.glb", "env/models/cathedral_lod2.glb", "env/models/cottage_a.glb",
                           "env/models/grove.glb", "env/models/well.glb", "env/models/well_lod1.glb",
                           "env/terrain/cobble_alb.png", "env/terrain/grass_alb.png", "env/terrain/grass_height.png",
                           "env/terrain/grass_nrm.png", "env/terrain/grass_orm.png"}));
  const Value& m = *manifest;
  EXPECT_EQ(m["export_revision"], Value(2));
  EXPECT_EQ(m["version"], Value(2));
  EXPECT_EQ(m["game_build"], Value("fx-1"));
  EXPECT_EQ(m["scale"], Value(0.75));
  EXPECT_EQ(m["source_policy"], Value("player_owned_cache_only"));
  EXPECT_EQ(m["mapping_sha256"], Value(v2a_convert::digest::sha256_hex(recipe)));

  // Every digest is the file's; LOD 0 is the model's own file.
  for (const auto& [key, model] : *m["models"].as_object()) {
    EXPECT_EQ(*model["sha256"].as_string(), sha_of(*model["glb"].as_string())) << key;
    const Value& lods = model["contract"]["lods"];
    EXPECT_EQ(lods[0]["glb"], model["glb"]) << key;
    EXPECT_EQ(lods[0]["sha256"], model["sha256"]) << key;
    for (std::size_t i = 0; i < lods.size(); ++i) {
      EXPECT_EQ(*lods[i]["sha256"].as_string(), sha_of(*lods[i]["glb"].as_string())) << key;
      EXPECT_EQ(lods[i]["distance_tiles"], Value(14.0 * static_cast<double>(i))) << key;
    }
  }
  for (const auto& [key, material] : *m["materials"].as_object()) {
    for (const auto& [slot, sha] : *material["texture_sha256"].as_object()) {
      EXPECT_EQ(*sha.as_string(), sha_of(*material[slot].as_string())) << key << " " << slot;
    }
  }
  EXPECT_EQ(m["models"]["well"]["contract"]["lods"][1]["glb"], Value("env/models/well_lod1.glb"));
  EXPECT_EQ(m["models"]["cathedral"]["contract"]["lods"][1]["glb"], Value("env/models/cathedral_lod2.glb"));
  EXPECT_EQ(m["models"]["grove"]["contract"]["pivot"], Value("authored"));
  EXPECT_EQ(m["models"]["well"]["contract"]["pivot"], Value("ground_footprint"));
  EXPECT_EQ(m["models"]["well"]["contract"]["tiles_per_metre"], Value(0.75));
  EXPECT_EQ(m["levels"]["town"]["walls"], Value("cobble"));

  // Sockets: the recipe's with their defaults; the cottage's facade and its measured door; the
  // cathedral's window markers.
  const Value& well_sockets = m["models"]["well"]["contract"]["sockets"];
  ASSERT_EQ(well_sockets.size(), 1u);
  EXPECT_EQ(well_sockets[0]["direction"], (Value(v2a_convert::value::Array{0, 0, 1})));
  EXPECT_EQ(well_sockets[0]["purpose"], Value("debris"));
  const Value& cottage = m["models"]["cottage_a"]["contract"]["sockets"];
  ASSERT_EQ(cottage.size(), 4u) << v2a_convert::value::to_json(cottage);
  EXPECT_EQ(cottage[0]["name"], Value("doorway_spill"));
  EXPECT_EQ(cottage[2]["name"], Value("wall_base_debris"));
  EXPECT_EQ(cottage[3]["name"], Value("native_door_aperture"));
  EXPECT_NEAR(*cottage[3]["width_m"].as_f64(), 1.2 - 0.08, 0.051);
  EXPECT_NEAR(*cottage[3]["height_m"].as_f64(), 2.2 - 0.05, 0.051);
  EXPECT_EQ(cottage[3]["height_capped"], Value(false));
  EXPECT_EQ(cottage[3]["source_glb_sha256"], m["models"]["cottage_a"]["sha256"]);
  const Value& cathedral = m["models"]["cathedral"]["contract"]["sockets"];
  std::size_t windows = 0;
  for (std::size_t i = 0; i < cathedral.size(); ++i) windows += cathedral[i]["purpose"] == Value("cathedral_window");
  EXPECT_EQ(windows, 18u);

  const Value& grass = m["materials"]["grass"];
  EXPECT_EQ(grass["height"], Value("env/terrain/grass_height.png"));
  EXPECT_EQ(grass["repeat_m"], Value(3.0));
  EXPECT_EQ(grass["height_contract"]["validated"], Value(true));
  EXPECT_EQ(m["materials"]["cobble"]["source"], Value("data/hd/env/texture/terrain/act1/cobble_alb.texture"));
  EXPECT_TRUE(m["materials"]["cobble"]["normal"].is_null());

  // The host reads the manifest back, checks included.
  write_text(glb / "env/env.resolved.json", v2a_convert::value::to_pretty_json(m));
  auto read = skarvendel_host::app::v2a_env::read_env_manifest(glb / "env/env.resolved.json");
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(*read);
  EXPECT_EQ((*read)->models.size(), 4u);
  EXPECT_EQ((*read)->models.at("cottage_a").contract->sockets.back().name, "native_door_aperture");

  // The GLBs: PNG textures validate without errors; the grove keeps its oak's BC1 blocks as KTX2.
  for (const char* name : {"well", "well_lod1", "cottage_a", "cathedral", "cathedral_lod2"})
    expect_valid_glb(file(std::string("env/models/") + name + ".glb"));
  expect_valid_glb(file("env/models/grove.glb"), KTX2_IMAGES);
}

}  // namespace
