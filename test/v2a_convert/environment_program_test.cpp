// The "environment" command of the built program over a synthetic sequel installation: a CASC storage
// written by the project's writer, read by the real archive tool (its Granny flattening stood in for by
// a copy, since the storage holds the models' GRFL images already). The run writes every model, layer
// and the manifest with matching digests, its GLBs pass the validator and the host reads the manifest;
// a killed run leaves no file under a final name and the next one finishes from what it left; a second
// run reuses the models (fewer runs of the tool); bad input ends with one error line.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "convert_fixture.hpp"
#include "digest/sha256.hpp"
#include "fixtures/v2a_environment/environment_storage.hpp"
#include "fixtures/v2a_texture/container_writer.hpp"
#include "glb_checks.hpp"
#include "program_harness.hpp"
#include "value/json_parse.hpp"

namespace {

namespace fx = fixtures::v2a_environment;
using namespace v2a_convert_test;
using v2a_convert::value::Value;

class EnvironmentProgram : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    game = root / "game";
    cache = root / "cache";
    tool = root / "v2atool";
    log = root / "tool.log";
    recipe = root / "environment.toml";
    storage = fx::environment_storage();
    write_storage();
    use_tool("");
    write_text(recipe, fx::environment_recipe());
  }

  // The storage's files, its models as the Granny files it holds.
  void write_storage() {
    std::map<std::string, Bytes> files = storage.files;
    for (const auto& [path, granny] : storage.granny_files) files[path] = granny;
    write_casc_storage(game, files);
  }
  void use_tool(const std::string& before_flattening) { write_logging_tool(tool, log, before_flattening); }
  using Run = ProgramRun;
  Run run() { return run_converter({"environment", game.string(), cache.string(), tool.string(), recipe.string()}); }
  std::pair<long, long> tool_runs() { return take_tool_runs(log); }
  // Files below the glb folder under their final names (the staging folder left out).
  std::vector<std::string> finals() {
    std::vector<std::string> out;
    for (const std::string& f : files_below(cache / "glb")) {
      if (!f.starts_with("env/.staging/")) out.push_back(f);
    }
    return out;
  }

  fx::Storage storage;
  fs::path game, cache, tool, log, recipe;
};

TEST_F(EnvironmentProgram, ConvertsTheWholeRecipeAndTheHostReadsItsManifest) {
  const Run first = run();
  ASSERT_EQ(first.status, 0) << first.error;
  EXPECT_EQ(first.error, "");
  const auto [runs, flattened] = tool_runs();
  EXPECT_EQ(flattened, 4);  // once per file: the well's two LODs, the cottage and the oak
  const fs::path glb = cache / "glb";
  const std::vector<std::string> written = finals();
  EXPECT_EQ(written.size(), 12u);
  EXPECT_EQ(written.back(), "env/terrain/grass_orm.png");

  const std::string text = read_text(glb / "env/env.resolved.json");
  auto host = skarvendel_host::app::v2a_env::read_env_manifest(glb / "env/env.resolved.json");
  ASSERT_TRUE(host) << host.error();
  ASSERT_TRUE(*host);
  auto manifest = v2a_convert::value::parse_json(text);
  ASSERT_TRUE(manifest);
  std::size_t checked = 0;
  const auto expect_file = [&](const Value& path, const Value& sha) {
    ASSERT_TRUE(path.is_string());
    EXPECT_EQ(*sha.as_string(), v2a_convert::digest::sha256_hex(read_text(glb / *path.as_string())))
        << *path.as_string();
    ++checked;
  };
  for (const auto& [key, model] : *(*manifest)["models"].as_object()) {
    for (std::size_t i = 0; i < model["contract"]["lods"].size(); ++i) {
      const Value& lod = model["contract"]["lods"][i];
      expect_file(lod["glb"], lod["sha256"]);
      expect_valid_glb(bytes(read_text(glb / *lod["glb"].as_string())));
    }
  }
  for (const auto& [key, material] : *(*manifest)["materials"].as_object()) {
    for (const auto& [slot, sha] : *material["texture_sha256"].as_object()) expect_file(material[slot], sha);
  }
  EXPECT_EQ(checked, 11u);

  // Again over the same cache, without the extracted files: the models are taken over, so the tool is
  // asked only for the terrain textures; nothing is flattened; the outputs are byte-equal.
  fs::remove_all(cache / "raw");
  const Run second = run();
  ASSERT_EQ(second.status, 0) << second.error;
  const auto [again, flattened_again] = tool_runs();
  EXPECT_EQ(flattened_again, 0);
  EXPECT_LT(again, runs);
  EXPECT_EQ(read_text(glb / "env/env.resolved.json"), text);
}

TEST_F(EnvironmentProgram, AKilledRunLeavesNoFinalFileAndTheNextFinishesIt) {
  // The converter is killed while the grove's oak is being flattened: cathedral and cottage_a are done.
  use_tool("  case \"$3\" in *oak_tree*) kill -9 $PPID; sleep 5;; esac");
  const Run killed = run();
  EXPECT_EQ(killed.status, -SIGKILL);
  EXPECT_EQ(finals(), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(cache / "glb/env/.staging/records/cottage_a.json"));
  tool_runs();

  use_tool("");
  const Run next = run();
  ASSERT_EQ(next.status, 0) << next.error;
  EXPECT_EQ(tool_runs().second, 2);  // the oak and the well's second LOD (its first came with the cathedral)
  EXPECT_EQ(finals().size(), 12u);
}

TEST_F(EnvironmentProgram, BadInputEndsWithOneErrorLine) {
  struct Case {
    const char* what;
    std::string recipe;
    std::string error;
  };
  const std::string well = "[models.well]\nmodel = \"data/hd/env/model/act1/well/well.model\"\n[materials]\n";
  std::vector<Case> cases = {
      {"missing model", "[models.a]\nmodel = \"data/hd/env/model/act1/nothing.model\"\n[materials]\n",
       "environment model missing: data/hd/env/model/act1/nothing.model"},
      {"truncated Granny file", well, "v2atool exited with exit code: 5: section 1: fixup table out of range"},
      {"unknown texture format", well, "unknown V2A texture format 99"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    storage = fx::environment_storage();
    if (std::string(c.what) == "truncated Granny file") {
      Bytes& file = storage.granny_files.at("data/hd/env/model/act1/well/well_lod0.model");
      file.resize(file.size() - 10);
    }
    if (std::string(c.what) == "unknown texture format")
      storage.files.at(fx::WELL_ALBEDO) = fixtures::v2a_texture::build_container(99, 4, 4, {Bytes(64)});
    write_storage();
    fs::remove_all(cache);
    write_text(recipe, c.recipe);
    const Run r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error, "v2a-convert: error: environment: " + c.error + "\n");
    EXPECT_EQ(finals(), std::vector<std::string>{});
  }
}

}  // namespace
