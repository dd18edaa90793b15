// The environment conversion driver and its manifest over a storage held in memory: the whole fixture
// recipe (files, digests, sockets, materials, the host's reader), the driver's edge cases and texts,
// staging (a failed run leaves the earlier environment alone) and the reuse of finished models.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "convert_fixture.hpp"
#include "digest/sha256.hpp"
#include "environment/convert.hpp"
#include "environment/recipe.hpp"
#include "fixtures/grfl/grfl_tree.hpp"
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
  expect_valid_glb(file("env/models/grove.glb"));
}

// The shipped recipe over the fixture storage with a box for each of its other models: every "decor_" model
// the host's dungeon decor and wall sconces look up is converted under its own name, footprint-centred but
// for the bookshelf, and the host reads them back.
TEST_F(Environment, TheShippedRecipeConvertsItsDecorModels) {
  std::ifstream in(SK_SHIPPED_ENV_RECIPE, std::ios::binary);
  ASSERT_TRUE(in) << SK_SHIPPED_ENV_RECIPE;
  const std::string recipe((std::istreambuf_iterator<char>(in)), {});
  const auto tree = env::read_recipe(recipe);
  ASSERT_TRUE(tree) << tree.error().text;
  fx::Storage storage = fx::environment_storage();
  fx::add_recipe_sources(storage.files, *tree);
  for (const auto& [path, bytes] : storage.files)
    if (path.ends_with(".model")) storage.granny.push_back(path);
  load(access, storage);

  auto manifest = convert(recipe);
  ASSERT_TRUE(manifest) << manifest.error().text;
  std::vector<std::string> decor;
  for (const auto& [key, model] : *(*manifest)["models"].as_object()) {
    if (!key.starts_with("decor_")) continue;
    decor.push_back(key);
    EXPECT_EQ(model["glb"], Value("env/models/" + key + ".glb")) << key;
    expect_valid_glb(file("env/models/" + key + ".glb"));
    for (std::size_t axis = 0; axis < 3; ++axis)
      EXPECT_GT(*model["bounds_max"][axis].as_f64(), *model["bounds_min"][axis].as_f64()) << key << " " << axis;
    EXPECT_EQ(model["contract"]["pivot"], Value(key == "decor_bookshelf" ? "authored" : "ground_footprint")) << key;
  }
  EXPECT_EQ(decor.size(), 39u);
  for (const char* name : {"decor_wall_torch", "decor_crates1", "decor_candle_rack", "decor_bookshelf",
                           "decor_table_long", "decor_candles", "decor_bones1", "decor_grave2"})
    EXPECT_NE(std::find(decor.begin(), decor.end(), name), decor.end()) << name;

  write_text(glb / "env/env.resolved.json", v2a_convert::value::to_pretty_json(*manifest));
  auto read = skarvendel_host::app::v2a_env::read_env_manifest(glb / "env/env.resolved.json");
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(*read);
  for (const std::string& key : decor) EXPECT_TRUE((*read)->models.contains(key)) << key;
}

// A recipe of the well alone, with the given extra lines in its model table and after it.
std::string well_recipe(const std::string& model_lines, const std::string& rest = "[materials]\n") {
  return "[models.w]\nmodel = \"data/hd/env/model/act1/well/well.model\"\n" + model_lines + "\n" + rest;
}

TEST_F(Environment, DriverCasesAndTexts) {
  struct Case {
    std::string recipe;
    std::string error;  // empty: succeeds
  };
  const Case cases[] = {
      {"", "missing environment model recipes"},
      {"[models]\n", "missing material recipes"},
      {"[models.\"a.b\"]\nmodel = \"x\"\n[materials]\n", "invalid model key"},
      {well_recipe("lods = [1.5]"), "invalid environment LOD"},
      {well_recipe("lod = 5"), "invalid environment LODs"},
      {"[models.a]\nmodel = \"data/hd/nothing.model\"\n[materials]\n",
       "environment model missing: data/hd/nothing.model"},
      {well_recipe("recenter = \"footprnt\""), "invalid pivot policy"},
      {well_recipe("architecture = \"gothic\""), "unknown architecture gothic"},
      {"[models.c]\narchitecture = \"vhorak1_cathedral_v1\"\n[materials]\n", "environment recipe selects no models"},
      {well_recipe("", "[materials]\n[levels.town]\nground = [3]\n"), "ground material missing"},
      {"levels = 3\n" + well_recipe(""), "invalid levels"},
      {well_recipe("", "[materials]\n[levels.town]\nplace = [{ model = \"nothing\" }]\n"),
       "town: missing model nothing"},
      {well_recipe("sockets = [{ at = [0, 0, 0] }]"), "socket has no name"},
      {well_recipe("", "[materials.m]\nalbedo = \"data/hd/x_nrm.texture\"\n"),
       "invalid terrain albedo: data/hd/x_nrm.texture"},
      {"scale = 0\n" + well_recipe(""), "invalid environment scale"},
  };
  for (const Case& c : cases) {
    auto result = convert(c.recipe);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.recipe << result.error().text;
    } else {
      ASSERT_FALSE(result) << c.recipe;
      EXPECT_EQ(result.error().text, c.error) << c.recipe;
    }
    // A failed run leaves nothing under a final name.
    EXPECT_EQ(outputs(), std::vector<std::string>{}) << c.recipe;
  }
  // "levels" of a wrong kind only matter when present; an empty run writes nothing.
  auto empty = convert("[models]\n[materials]\n");
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_EQ(v2a_convert::value::to_json((*empty)["models"]), "{}");
  EXPECT_EQ(v2a_convert::value::to_json((*empty)["levels"]), "{}");
  EXPECT_EQ(outputs(), std::vector<std::string>{});

  for (const char* bad :
       {"env/../x.png", "/env/x.png", "env//x.png", "env/./x.png", "C:/x.png", "env\\..\\x.png", ""}) {
    auto checked = env::check_relative_output(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error().text, std::string("Invalid output path ") + bad);
  }
  EXPECT_TRUE(env::check_relative_output("env/terrain/rock_alb.png"));
}

TEST_F(Environment, LodEntriesPivotsScaleAndSockets) {
  access.grfl["data/hd/env/model/act1/well/well_lod2.model"] = fixtures::grfl::grfl_of(
      fx::model_root({fx::box_mesh("a", {0, 0, 0}, {1, 1, 1}), fx::box_mesh("b", {2, 0, 0}, {3, 1, 1}),
                      fx::box_mesh("c", {4, 0, 0}, {5, 1, 1})}));
  auto lod2 = convert("scale = 1.5\n" + well_recipe("lod = 2\nrecenter = \"none\""));
  ASSERT_TRUE(lod2) << lod2.error().text;
  const Value& w = (*lod2)["models"]["w"];
  EXPECT_EQ(v2a_convert::value::to_json(w["contract"]["lods"]),
            "[{\"distance_tiles\":0.0,\"glb\":\"env/models/w.glb\",\"sha256\":\"" + sha_of("env/models/w.glb") +
                "\",\"triangles\":36}]");
  EXPECT_EQ(w["contract"]["pivot"], Value("authored"));
  EXPECT_EQ((*lod2)["scale"], Value(1.5));
  EXPECT_EQ(w["contract"]["tiles_per_metre"], Value(1.5));
  EXPECT_EQ(w["contract"]["source_to_metres"], Value(0.304799999536704));
  EXPECT_EQ(w["contract"]["footprint"], (Value(v2a_convert::value::Array{0.0, 0.0, 5.0, 1.0})));

  auto three = convert(well_recipe("lods = [1, 2]"));
  ASSERT_TRUE(three) << three.error().text;
  const Value& lods = (*three)["models"]["w"]["contract"]["lods"];
  ASSERT_EQ(lods.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lods[i]["glb"], Value(i == 0 ? "env/models/w.glb" : "env/models/w_lod" + std::to_string(i) + ".glb"));
    EXPECT_EQ(lods[i]["distance_tiles"], Value(14.0 * static_cast<double>(i)));
  }
  EXPECT_EQ(lods[0]["triangles"], Value(24));
  EXPECT_EQ(lods[1]["triangles"], Value(12));
  EXPECT_EQ((*three)["models"]["w"]["contract"]["pivot"], Value("ground_footprint"));
  EXPECT_EQ((*three)["models"]["w"]["bounds_min"][1], Value(0.0));

  // A cottage keeps its recipe sockets and gets no facade ones; its door is still measured. The
  // cathedral loses an aperture socket of the recipe before measuring.
  const std::string cottage =
      "[models.cottage_b]\nmodel = \"" + std::string(fx::COTTAGE_MODEL) +
      "\"\nsockets = [{ name = \"lamp\", at = [1, 2, 3], purpose = \"window\" }]\n"
      "[models.cathedral]\nmodel = \"" +
      std::string(fx::COTTAGE_MODEL) +
      "\"\nsockets = [{ name = \"door\", at = [0, 0, 0], purpose = \"aperture\" }]\n[materials]\n";
  auto sockets = convert(cottage);
  ASSERT_TRUE(sockets) << sockets.error().text;
  const Value& kept = (*sockets)["models"]["cottage_b"]["contract"]["sockets"];
  ASSERT_EQ(kept.size(), 2u) << v2a_convert::value::to_json(kept);
  EXPECT_EQ(kept[0]["name"], Value("lamp"));
  EXPECT_EQ(kept[0]["purpose"], Value("window"));
  EXPECT_EQ(kept[1]["name"], Value("native_door_aperture"));
  const Value& measured = (*sockets)["models"]["cathedral"]["contract"]["sockets"];
  ASSERT_EQ(measured.size(), 1u) << v2a_convert::value::to_json(measured);
  EXPECT_EQ(measured[0]["name"], Value("native_door_aperture"));
  // Without a doorway socket the wall is the model's front (largest z), and the door nearest x = 0.
  EXPECT_NEAR(*measured[0]["at"][0].as_f64(), 0.0, 0.03);
  EXPECT_EQ(measured[0]["direction"], (Value(v2a_convert::value::Array{0.0, 0.0, 1.0})));

  // The manifest's digest is of the recipe text as read.
  auto spaced = convert(well_recipe("lods = [1, 2]") + "\n");
  ASSERT_TRUE(spaced);
  EXPECT_NE((*spaced)["mapping_sha256"], (*three)["mapping_sha256"]);
  EXPECT_EQ((*convert(well_recipe("lods = [1, 2]")))["mapping_sha256"], (*three)["mapping_sha256"]);
}

TEST_F(Environment, FinishedModelsAreReusedAndAFailedRunLeavesTheEnvironmentAlone) {
  const std::string recipe = fx::environment_recipe();
  auto first = convert(recipe);
  ASSERT_TRUE(first) << first.error().text;
  const int fresh = access.grannies;
  EXPECT_GT(fresh, 0);
  std::map<std::string, std::string> digests;
  for (const std::string& f : outputs()) digests[f] = sha_of(f);

  // The same recipe again: every model is taken over, nothing is flattened, the files stay byte-equal.
  access.grannies = 0;
  auto second = convert(recipe);
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(access.grannies, 0);
  EXPECT_EQ(*second, *first);
  for (const auto& [f, sha] : digests) EXPECT_EQ(sha_of(f), sha) << f;

  // A damaged LOD file makes its model convert again, and only that one (the well: two images).
  write_text(glb / "env/models/well_lod1.glb", "damaged");
  access.grannies = 0;
  auto repaired = convert(recipe);
  ASSERT_TRUE(repaired) << repaired.error().text;
  EXPECT_EQ(access.grannies, 2);
  EXPECT_EQ(sha_of("env/models/well_lod1.glb"), digests.at("env/models/well_lod1.glb"));

  // A run that fails late leaves every final file as it was; the models it finished are staged and
  // taken over by the next run.
  std::string changed = recipe;
  changed.replace(changed.find("lods = [1]"), 10, "lods = [1, 0, 3]");
  const std::string missing = "\n[models.zz_missing]\nmodel = \"data/hd/nothing.model\"\n";
  auto failed = convert(changed.substr(0, changed.find("[materials.grass]")) + missing +
                        changed.substr(changed.find("[materials.grass]")));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "environment model missing: data/hd/nothing.model");
  for (const auto& [f, sha] : digests) EXPECT_EQ(sha_of(f), sha) << f;
  EXPECT_FALSE(fs::exists(glb / "env/models/well_lod3.glb"));
  access.grannies = 0;
  auto resumed = convert(changed);
  ASSERT_TRUE(resumed) << resumed.error().text;
  EXPECT_EQ(access.grannies, 0);
  EXPECT_TRUE(fs::exists(glb / "env/models/well_lod3.glb"));
  EXPECT_EQ((*resumed)["models"]["well"]["contract"]["lods"].size(), 3u);
}

}  // namespace
