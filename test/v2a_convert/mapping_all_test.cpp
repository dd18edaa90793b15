// The all-models conversion: clip matching, the resolution into mapping.resolved.json, and the built
// program's "mapping-all" over a CASC storage read by the real archive tool (its Granny flattening
// stood in for by a copy): every model converted, then reused under the glb folder's identity, a
// damaged model converted again, a killed run resumed, the identity guarding the folder, and the
// resolved file read back by the host.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "app/assets/v2a_models/resolved_mapping.hpp"
#include "command/command.hpp"
#include "convert_fixture.hpp"
#include "fixtures/grfl/grfl_tree.hpp"
#include "fixtures/v2a_model/unit_model.hpp"
#include "glb_checks.hpp"
#include "mapping/resolve.hpp"
#include "program_harness.hpp"
#include "value/json.hpp"

namespace {

using fixtures::grfl::granny_of;
using namespace v2a_convert_test;
namespace fx = fixtures::v2a_model;
namespace mapping = v2a_convert::mapping;
using v2a_convert::value::Value;

TEST(ClipMatching, SpecsAgainstClipNames) {
  using Clips = std::vector<std::string>;
  struct Case {
    const char* spec;
    Clips clips;
    std::optional<std::string_view> wc;
    const char* stem;
    std::optional<std::string> expected;
  };
  const Clips weapons{"attack_1hs", "attack_hth"};
  const Case cases[] = {
      // The weapon class, and "hth" without one.
      {"attack_{wc}|attack_hth", weapons, "1hs", "", "attack_1hs"},
      {"attack_{wc}|attack_hth", weapons, "2hs", "", "attack_hth"},
      {"attack_{wc}|attack_hth", weapons, std::nullopt, "", "attack_hth"},
      // The first star stands for the unit stem, then every star is a wildcard (smallest match wins).
      {"*_walk", {"b_walk", "zombie_walk", "a_walk"}, std::nullopt, "zombie", "zombie_walk"},
      {"*_walk", {"b_walk", "a_walk"}, std::nullopt, "zombie", "a_walk"},
      {"walk*", {"walk_fast", "walk"}, std::nullopt, "zombie", "walk"},
      {"run*", {"run_fast", "run"}, std::nullopt, "", "run"},
      // "?" is literal without a star, any one byte with one.
      {"a?b", {"axb"}, std::nullopt, "", std::nullopt},
      {"a?b", {"axb", "a?b"}, std::nullopt, "", "a?b"},
      {"a?b*", {"axbc"}, std::nullopt, "", "axbc"},
      // Only the first star takes the stem; the second stays literal in that step.
      {"*_*", {"a_b", "z_*"}, std::nullopt, "z", "z_*"},
      {"*_*", {"c_d", "a_b"}, std::nullopt, "z", "a_b"},
      // Empty alternatives name only an empty clip; nothing matches in an empty list.
      {"|x", {""}, std::nullopt, "", ""},
      {"x|", {"y"}, std::nullopt, "", std::nullopt},
      {"*", {}, std::nullopt, "s", std::nullopt},
      {"Walk", {"walk"}, std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapping::find_clip(c.spec, c.clips, c.wc, c.stem), c.expected) << c.spec << " " << c.wc.value_or("-");
  }
}

Value summary(const char* source, std::vector<std::string> clips, Value variants = Value::object()) {
  Value s = Value::object();
  s.set("source", source);
  Value list = Value::array();
  for (const std::string& c : clips) list.push(c);
  s.set("clips", std::move(list));
  s.set("variants", std::move(variants));
  return s;
}

TEST(Resolution, EntriesOptionsClipsVariantsAndWarnings) {
  const std::string recipe = R"(
player_weapon_class = { a = "1hs", b = "hth", c = "1hs", d = 4 }
[anims.monster]
walk = "*_walk|walk"
talk = "talk"
attack = "attack"
[anims.player]
walk = "walk_{wc}"
[[player]]
model = "hero"
type_id = 1
[[monster]]
model = "zombie"
id = "z1"
variant = "green"
options = ["skel", 7, "lost"]
scale = 1.5
unique = "ignored"
[[monster]]
model = "zombie"
name = "second"
variant = "red"
quality = 2
[[monster]]
options = ["statue"]
[[unique]]
model = "statue"
unique = 12
[[object]]
model = "lost"
variant = "x"
[models.hero]
all_variants = true
[models.skel]
label = "Skeleton"
anims = { walk = "walk" }
)";
  std::map<std::string, Value> converted;
  Value variants = Value::object();
  variants.set("green", Value::object()).set("body", "variants/zombie/green/body.png");
  converted.emplace("hero", summary("data/hd/character/player/hero.json", {"walk_1hs"}));
  converted.emplace("zombie", summary("data/hd/character/enemy/zombie.json", {"zombie_walk", "idle"}, variants));
  converted.emplace("skel", summary("data/hd/character/enemy/skel.json", {"walk"}));
  converted.emplace("statue", summary("data/hd/objects/statue/statue.json", {}));
  auto r = mapping::resolve_mapping(recipe, "/cache/glb", converted);
  ASSERT_TRUE(r) << r.error().text;
  const Value& e = r->document["entries"];
  ASSERT_EQ(e.size(), 6u);
  using v2a_convert::value::to_json;
  // The player: once per distinct weapon class; gear from the model's all_variants.
  EXPECT_EQ(to_json(e[0]), R"({"clips":{"walk@1hs":"walk_1hs","walk@hth":null},"gear":true,"glb":"hero.glb",)"
                           R"("id":"","kind":0,"model":"hero","quality":null,"type_id":1})");
  // A monster: the stem's walk; no warning for talk; the options (a number is passed over), the
  // option's own anims and label.
  EXPECT_EQ(to_json(e[1]["clips"]), R"({"attack":null,"talk":null,"walk":"zombie_walk"})");
  EXPECT_FALSE(e[1].as_object()->contains("unique"));
  EXPECT_EQ(to_json(e[1]["textures"]), R"({"body":"variants/zombie/green/body.png"})");
  EXPECT_EQ(e[1]["id"], Value("z1"));
  EXPECT_EQ(e[1]["scale"], Value(1.5));
  ASSERT_EQ(e[1]["options"].size(), 2u);
  EXPECT_EQ(
      to_json(e[1]["options"][0]),
      R"({"clips":{"attack":null,"talk":null,"walk":"walk"},"glb":"skel.glb","label":"Skeleton","model":"skel"})");
  EXPECT_EQ(to_json(e[1]["options"][1]), R"({"clips":{},"glb":null,"label":"lost","model":"lost"})");
  EXPECT_EQ(e[2]["id"], Value("second"));
  EXPECT_EQ(e[2]["quality"], Value(2));
  EXPECT_EQ(to_json(e[2]["textures"]), "{}");
  // No model: empty, no warning, options still resolved; a model without clips is static.
  EXPECT_EQ(to_json(e[3]), R"({"clips":{},"glb":null,"id":"","kind":1,"model":"",)"
                           R"("options":[{"clips":{"attack":null,"talk":null,"walk":null},"glb":"statue.glb",)"
                           R"("label":"statue","model":"statue","static":true}],"quality":null,"type_id":0})");
  // Kinds in their fixed order: the object before the unique, which counts as a monster.
  EXPECT_EQ(e[4]["kind"], Value(3));
  EXPECT_EQ(to_json(e[4]["textures"]), "{}");
  EXPECT_EQ(e[5]["kind"], Value(1));
  EXPECT_EQ(e[5]["unique"], Value(12));
  EXPECT_EQ(r->document["glb_dir"], Value("/cache/glb"));
  EXPECT_EQ(r->document["version"], Value(2));
  // Sorted and each once: the zombie's missing attack is raised by two entries; the unconverted model
  // has no variant warning.
  EXPECT_EQ(r->warnings, (std::vector<std::string>{
                             "hero: no clip for player anim 'walk' (walk_{wc})", "lost: not converted",
                             "skel: no clip for monster anim 'attack' (attack)",
                             "zombie: no clip for monster anim 'attack' (attack)", "zombie: variant red not baked"}));

  auto none = mapping::resolve_mapping("", "g", {});
  ASSERT_TRUE(none);
  EXPECT_EQ(to_json(none->document), R"({"entries":[],"glb_dir":"g","version":2})");
  // The host reads what it is given.
  auto host = skarvendel_host::app::v2a_models::read_resolved_file(v2a_convert::value::to_pretty_json(r->document));
  ASSERT_TRUE(host) << host.error().text();
  EXPECT_EQ(host->entries.size(), 6u);
}

constexpr int MODELS = 5;
const char* const NAMES[MODELS] = {"bat", "crow", "rat", "wolf", "zombie"};

class MappingAll : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    game = root / "game";
    cache = root / "cache";
    tool = root / "v2atool";
    log = root / "tool.log";
    recipe = root / "mapping.toml";
    std::map<std::string, Bytes> files;
    std::string text = "[anims.monster]\nwalk = \"walk\"\nstand = \"idle|stand\"\n";
    for (const char* name : NAMES) {
      const std::string unit = std::string("data/hd/character/enemy/") + name;
      files[unit + ".json"] = bytes(R"({"entities": [{"name": "entity_root", "components": [
        {"type": "SkeletonDefinitionComponent", "filename": ")" +
                                    unit + R"(/skeleton.skeleton"}]},
        {"name": "entity_body", "components": [{"type": "UnitPartComponent", "part": "body", "variant": "lit"}]}]})");
      files[unit + "/skeleton.skeleton"] = granny_of(fx::skeleton());
      files[unit + "/body_lit_lod0.model"] = granny_of(fx::body());
      files[unit + "/animation/combined.animations"] = granny_of(fx::animation_file({fx::walk(), fx::idle()}));
      text += std::string("[[monster]]\nmodel = \"") + name + "\"\n[models." + name + "]\nunit = \"" + name + "\"\n";
    }
    write_casc_storage(game, files);
    write_text(recipe, text);
    use_tool("");
  }

  void use_tool(const std::string& before_flattening) { write_logging_tool(tool, log, before_flattening); }
  using Run = ProgramRun;
  Run run() { return run_converter({"mapping-all", game.string(), cache.string(), tool.string(), recipe.string()}); }
  std::pair<long, long> tool_runs() { return take_tool_runs(log); }
  std::vector<std::string> outputs() { return files_below(cache / "glb"); }
  std::string progress(const std::vector<int>& reused) {
    std::string out;
    for (int i = 0; i < MODELS; ++i) {
      out += "[" + std::to_string(i + 1) + "/5] Converting " + NAMES[i] + "\n";
      if (std::find(reused.begin(), reused.end(), i) != reused.end())
        out += std::string("Reusing complete model ") + NAMES[i] + "\n";
    }
    return out;
  }

  fs::path game, cache, tool, log, recipe;
};

TEST_F(MappingAll, ConvertsEveryModelThenReusesThemAndTheHostReadsTheResult) {
  const Run first = run();
  ASSERT_EQ(first.status, 0) << first.error;
  EXPECT_EQ(first.error, progress({}));
  const auto [runs, flattened] = tool_runs();
  EXPECT_EQ(flattened, 3 * MODELS);  // skeleton, body and animations of each
  std::vector<std::string> expected;
  for (const char* n : NAMES) {
    expected.push_back(std::string(n) + ".glb");
    expected.push_back(std::string(n) + ".json");
  }
  expected.insert(expected.begin() + 4, "mapping.resolved.json");
  EXPECT_EQ(outputs(), expected);
  EXPECT_EQ(read_text(cache / std::string(v2a_convert::command::MAPPING_IDENTITY_FILE)).size(), 64u);
  expect_valid_glb(bytes(read_text(cache / "glb/wolf.glb")));

  const std::string resolved = read_text(cache / "glb/mapping.resolved.json");
  auto host = skarvendel_host::app::v2a_models::read_resolved_file(resolved);
  ASSERT_TRUE(host) << host.error().text();
  ASSERT_EQ(host->entries.size(), 5u);
  EXPECT_EQ(host->entries[4].own.glb, std::optional<std::string>("zombie.glb"));
  EXPECT_EQ(host->entries[4].own.clips.at("stand"), std::optional<std::string>("idle"));

  // A finished mapping is never overwritten: the run stops before the tool is asked anything.
  const Run again = run();
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(
      again.error,
      "v2a-convert: error: mapping-all: Refusing to overwrite an existing converted mapping; clear the V2A import "
      "in the launcher and import again\n");
  EXPECT_EQ(tool_runs().first, 0);

  // Without it, every model is complete and reused: nothing is flattened, the result is the same.
  fs::remove(cache / "glb/mapping.resolved.json");
  fs::remove_all(cache / "raw");
  const Run reused = run();
  ASSERT_EQ(reused.status, 0) << reused.error;
  EXPECT_EQ(reused.error, progress({0, 1, 2, 3, 4}));
  EXPECT_EQ(tool_runs().second, 0);
  EXPECT_EQ(read_text(cache / "glb/mapping.resolved.json"), resolved);

  // A GLB cut short, or a summary that does not parse, makes just that model convert again.
  fs::remove(cache / "glb/mapping.resolved.json");
  const std::string wolf = read_text(cache / "glb/wolf.glb");
  write_text(cache / "glb/wolf.glb", wolf.substr(0, wolf.size() - 4));
  write_text(cache / "glb/bat.json", "{\"variants\": {}} x");
  const Run repaired = run();
  ASSERT_EQ(repaired.status, 0) << repaired.error;
  EXPECT_EQ(repaired.error, progress({1, 2, 4}));
  EXPECT_EQ(tool_runs().second, 6);
  EXPECT_EQ(read_text(cache / "glb/wolf.glb"), wolf);
}

TEST_F(MappingAll, AKilledRunKeepsWholeModelsAndTheNextFinishes) {
  // Killed while the third model's files are flattened: the first two are complete, nothing else.
  use_tool("  case \"$3\" in *rat*) kill -9 $PPID; sleep 5;; esac");
  const Run killed = run();
  EXPECT_EQ(killed.status, -SIGKILL);
  EXPECT_EQ(outputs(), (std::vector<std::string>{"bat.glb", "bat.json", "crow.glb", "crow.json"}));
  tool_runs();

  use_tool("");
  const Run next = run();
  ASSERT_EQ(next.status, 0) << next.error;
  EXPECT_EQ(next.error, progress({0, 1}));
  EXPECT_EQ(tool_runs().second, 3 * 3);
  EXPECT_EQ(outputs().size(), 2u * MODELS + 1);
}

TEST_F(MappingAll, TheIdentityKeepsImportsApart) {
  const fs::path identity = cache / std::string(v2a_convert::command::MAPPING_IDENTITY_FILE);
  const std::string other =
      "v2a-convert: error: mapping-all: Mapping work in the cache belongs to another recipe or game build; clear the "
      "V2A import in the launcher and import again\n";
  // A stored identity with a line end after it differs; with a model file in the glb folder, refused.
  write_text(cache / "glb/old.glb", "glTF");
  fs::create_directories(cache / "glb/env");
  const Run first = run();
  ASSERT_EQ(first.status, 0) << first.error;
  const std::string good = read_text(identity);
  fs::remove(cache / "glb/mapping.resolved.json");
  write_text(identity, good + "\n");
  const Run differing = run();
  EXPECT_EQ(differing.error, other);
  EXPECT_EQ(read_text(identity), good + "\n");
  // Only subfolders: the identity is written anew and every model converted again.
  for (const std::string& f : outputs()) {
    if (f.find('/') == std::string::npos) fs::remove(cache / "glb" / f);
  }
  write_text(cache / "glb/env/env.resolved.json", "{}");
  tool_runs();
  const Run taken = run();
  ASSERT_EQ(taken.status, 0) << taken.error;
  EXPECT_EQ(taken.error, progress({}));
  EXPECT_EQ(read_text(identity), good);

  // An unsafe key fails at its turn; the models before it stay and no resolved file is written.
  fs::remove(cache / "glb/mapping.resolved.json");
  write_text(recipe, read_text(recipe) + "[[monster]]\nmodel = \"z.z\"\n[models.\"z.z\"]\nunit = \"zombie\"\n");
  fs::remove(identity);
  const Run unsafe = run();
  EXPECT_EQ(unsafe.status, 1);
  EXPECT_TRUE(unsafe.error.ends_with("v2a-convert: error: mapping-all: Unsafe model key z.z\n")) << unsafe.error;
  EXPECT_FALSE(fs::exists(cache / "glb/mapping.resolved.json"));
}

}  // namespace
