// The host's model map: both syntaxes into the same records, the reading errors that fail the whole
// file, the rule scoring of the "user" model source, and the file's extension choosing its syntax.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/assets/model_map/model_map.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "app/frame/options/host_options.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::model_map {
namespace {

// The two texts describe the same two rules and two sounds in different notation, so a single
// expected value checks both readers. What differs between them is spelling that must not reach
// the records: optional values, the form of the kind, the order and the sign of sound ids.
TEST(ModelMapReader, RonAndTomlGiveTheSameRecords) {
  // The first rule carries its struct name and the second leaves it out. Optional fields are
  // written as Some(...) or None, and comments and trailing commas are part of the input, so the
  // reader has to accept them.
  const char* ron = R"(// the host's own overrides
ModelMap(
  rules: [
    ModelRule(kind: Monster, type_id: Some(5), model: "models/zombie.glb", clip: Some("walk"), scale: 1.5),
    (kind: Towner, model: "models/smith.glb", scene: 2, clip_index: Some(3), yaw_degrees: 90, y_offset: -0.25,
     anim: None, /* any animation */),
  ],
  sounds: {12: "sfx/hit.wav", 7: "sfx/door.wav"},
)
)";
  // Here an absent key stands for None. The second kind is a table with one key instead of a
  // string, and yaw_degrees is an integer that must land in a float field. The quoted "+7" must
  // become the id 7.
  const char* toml = R"(
[[rules]]
kind = "Monster"
type_id = 5
model = "models/zombie.glb"
clip = "walk"
scale = 1.5

[[rules]]
kind = { Towner = {} }
model = "models/smith.glb"
scene = 2
clip_index = 3
yaw_degrees = 90
y_offset = -0.25

[sounds]
12 = "sfx/hit.wav"
"+7" = "sfx/door.wav"
)";
  // Fields left unset below keep their defaults, so the comparison also checks that a reader
  // leaves an unmentioned field at its default, such as the scale of the second rule.
  ModelMap want;
  ModelRule zombie;
  zombie.kind = EntityKind::Monster;
  zombie.type_id = 5;
  zombie.model = "models/zombie.glb";
  zombie.clip = "walk";
  zombie.scale = 1.5f;
  ModelRule smith;
  smith.kind = EntityKind::Towner;
  smith.model = "models/smith.glb";
  smith.scene = 2;
  smith.clip_index = 3;
  smith.yaw_degrees = 90;
  smith.y_offset = -0.25f;
  want.rules = {zombie, smith};
  // Both texts list 12 before 7. The comparison therefore must not depend on the order in which a
  // file gives its sounds.
  want.sounds = {{7, "sfx/door.wav"}, {12, "sfx/hit.wav"}};
  // The result is asserted before it is dereferenced, and the reader's own message is printed on
  // failure, so a parse error shows up as text.
  const auto from_ron = read_model_map(ron, "ron");
  ASSERT_TRUE(from_ron) << from_ron.error();
  EXPECT_EQ(*from_ron, want);
  const auto from_toml = read_model_map(toml, "toml");
  ASSERT_TRUE(from_toml) << from_toml.error();
  EXPECT_EQ(*from_toml, want);

  EXPECT_EQ(*read_model_map("", "toml"), ModelMap{}) << "an empty TOML file";
  // To TOML, 12 and "+12" are two different keys, so the parser's duplicate check does not catch
  // them. They meet only when converted to numbers, where both give 12. The test fixes that one
  // entry remains and leaves open which path it holds.
  const auto same_id = read_model_map("[sounds]\n12 = \"a.wav\"\n\"+12\" = \"b.wav\"\n", "toml");
  ASSERT_TRUE(same_id) << same_id.error();
  EXPECT_EQ(same_id->sounds.size(), 1u) << "12 and +12 are one sound id";
}

// Each text holds one mistake or an unsupported extension, and the reader must return an error
// instead of the part it could read. Two things are checked for a case: a fragment that identifies
// the mistake, and a prefix that names the syntax.
TEST(ModelMapReader, AnyErrorFailsTheWholeFile) {
  struct Case {
    const char* what;
    const char* text;
    const char* extension;
    const char* error_part;
  };
  // The numeric cases sit past the range of their fields: 70000 is above 65535 for a 16-bit anim,
  // -1 is below zero for an unsigned type, and 4294967296 is one more than the largest 32-bit id.
  // The rule holding only a scale lacks both required fields, and its error must name the kind.
  const Case cases[] = {
      {"no model", "[[rules]]\nkind = \"Monster\"\n", "toml", "missing field `model`"},
      {"no kind", "[[rules]]\nmodel = \"a.glb\"\n", "toml", "missing field `kind`"},
      {"kind is checked first", "[[rules]]\nscale = 2\n", "toml", "missing field `kind`"},
      {"a misspelt key", "[[rules]]\nkind = \"Monster\"\nmodel = \"a\"\ntype = 5\n", "toml", "unknown field `type`"},
      {"an unknown top-level key", "rule = 1\n", "toml", "unknown field `rule`"},
      {"a third top-level key beside both",
       "[[rules]]\nkind = \"Monster\"\nmodel = \"a\"\n[sounds]\n1 = \"a\"\n[extra]\n", "toml",
       "unknown field `extra`, expected one of `rules`, `sounds`"},
      {"RON: a third top-level key", "(rules: [], sounds: {}, extra: 1)", "ron",
       "unknown field `extra`, expected one of `rules`, `sounds`"},
      {"anim past 16 bits", "[[rules]]\nkind = \"Monster\"\nmodel = \"a\"\nanim = 70000\n", "toml", "`anim`"},
      {"a negative type", "[[rules]]\nkind = \"Monster\"\nmodel = \"a\"\ntype_id = -1\n", "toml", "`type_id`"},
      {"a kind table of two keys", "[[rules]]\nkind = { Monster = {}, Towner = {} }\nmodel = \"a\"\n", "toml",
       "exactly one variant"},
      {"a kind in lower case", "[[rules]]\nkind = \"monster\"\nmodel = \"a\"\n", "toml", "unknown variant"},
      {"a sound id with a letter", "[sounds]\n1x = \"a\"\n", "toml", "invalid sound id"},
      {"a lone sign", "[sounds]\n\"+\" = \"a\"\n", "toml", "invalid sound id"},
      {"a sound id past 32 bits", "[sounds]\n4294967296 = \"a\"\n", "toml", "invalid sound id"},
      {"TOML syntax", "[[rules]\n", "toml", "TOML: "},
      {"RON: no model", "(rules: [(kind: Monster)])", "ron", "missing field `model`"},
      {"RON: a field twice", "(rules: [(kind: Monster, model: \"a\", scale: 1, scale: 2)])", "ron",
       "duplicate field `scale`"},
      {"RON: a misspelt key", "(rules: [(kind: Monster, model: \"a\", type: 5)])", "ron", "unknown field `type`"},
      {"RON: type -1", "(rules: [(kind: Monster, model: \"a\", type_id: Some(-1))])", "ron", "`type_id`"},
      {"RON: an unknown kind", "(rules: [(kind: Dragon, model: \"a\")])", "ron", "unknown variant `Dragon`"},
      {"RON: syntax", "(rules: [(kind: Monster, model: \"a\"", "ron", "RON: "},
      {"another format", "", "json", "unknown mapping format \"json\" (use .ron or .toml)"},
      {"RON in capitals", "", "RON", "unknown mapping format \"RON\""},
  };
  for (const Case& c : cases) {
    const auto r = read_model_map(c.text, c.extension);
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.what << ": " << r.error();
    const std::string_view ext = c.extension;
    // The comparison is exact, so "RON" in capitals falls through to the last prefix, just as
    // "json" does. The extension is matched by case and is refused before any text is parsed.
    const std::string_view prefix = ext == "toml" ? "TOML: " : ext == "ron" ? "RON: " : "unknown mapping format";
    EXPECT_TRUE(r.error().starts_with(prefix)) << c.what << ": " << r.error();
  }
}

// Rules compete by score, and an entity must match every field a rule sets. A type alone scores 4,
// while variant and anim together score 3, so the more specific-looking pair loses to the type.
TEST(ModelMapRules, TheHighestScoreWinsAndTheLaterOfEquals) {
  const auto rule = [](EntityKind kind, std::optional<std::uint32_t> type, std::optional<std::uint32_t> variant,
                       std::optional<std::uint16_t> anim, std::string model) {
    ModelRule r;
    r.kind = kind;
    r.type_id = type;
    r.variant = variant;
    r.anim = anim;
    r.model = std::move(model);
    return r;
  };
  const ModelRule by_type = rule(EntityKind::Monster, 5, std::nullopt, std::nullopt, "type.glb");
  const ModelRule by_variant_anim = rule(EntityKind::Monster, std::nullopt, 2, 1, "variant_anim.glb");
  const ModelRule any = rule(EntityKind::Monster, std::nullopt, std::nullopt, std::nullopt, "any.glb");
  const ModelRule any_later = rule(EntityKind::Monster, std::nullopt, std::nullopt, std::nullopt, "any_later.glb");
  const ModelRule towner = rule(EntityKind::Towner, 5, std::nullopt, std::nullopt, "towner.glb");
  // Running both orders separates the score from the position: if the later match simply won, one
  // of the two runs would return variant_anim.glb.
  for (const auto& rules : {std::vector{by_type, by_variant_anim}, std::vector{by_variant_anim, by_type}}) {
    ModelMap map;
    map.rules = rules;
    const ModelRule* r = find_model_rule(map, EntityKind::Monster, 5, 2, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->model, "type.glb") << "4 against 3, whatever the order";
  }
  ModelMap map;
  map.rules = {any, any_later, towner};
  // Type 9 matches neither a type nor a variant, so the two catch-all rules tie and the later one
  // wins. The towner rule comes last of all but is passed over, because its kind differs.
  EXPECT_EQ(find_model_rule(map, EntityKind::Monster, 9, 0, 0)->model, "any_later.glb");
  // The towner rule names type 5 as well, yet a Player of type 5 gets null: the kind has to match
  // before the score counts.
  EXPECT_EQ(find_model_rule(map, EntityKind::Player, 5, 0, 0), nullptr);

  // The "user" source: a named clip wins over an index.
  ModelRule both = by_type;
  both.clip = "idle";
  both.clip_index = 4;
  both.scene = 1;
  both.yaw_degrees = 45;
  map.rules = {both};
  v2a_models::ModelMapSource source(map);
  HostEntity e{};
  // The entity carries its kind as a plain number, and 1 has to reach the Monster rule for the
  // resolve below to succeed.
  e.kind = 1;
  e.type = 5;
  const auto model = source.resolve(e, {});
  ASSERT_TRUE(model);
  EXPECT_EQ(model->source, "user");
  EXPECT_EQ(model->asset_path, "type.glb");
  EXPECT_EQ(model->clip, "idle");
  // The rule sets index 4 as well as the name "idle". The index is cleared in the result, so code
  // that uses the model never has to choose between them.
  EXPECT_FALSE(model->clip_index);
  EXPECT_EQ(model->scene, 1u);
  EXPECT_EQ(model->yaw_degrees, 45.0f);
  // The map's single rule asks for type 5, so type 6 finds no rule and the source yields nothing
  // instead of a default model.
  e.type = 6;
  EXPECT_FALSE(source.resolve(e, {}));
}

TEST(ModelMapFile, TheExtensionChoosesTheSyntaxAndErrorsNameThePath) {
  // The process id in the folder name keeps test processes that run at the same time from writing
  // over each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("sk_model_map_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // Each stream is a temporary that closes at the end of its statement, so the contents are on
    // file before the reads below.
    std::ofstream(dir / "map.toml") << "[[rules]]\nkind = \"Item\"\nmodel = \"potion.glb\"\n";
    std::ofstream(dir / "map.ron") << "(sounds: {3: \"x.wav\"})";
    std::ofstream(dir / "map") << "";
  }
  const auto toml = read_model_map_file(dir / "map.toml");
  ASSERT_TRUE(toml) << toml.error();
  EXPECT_EQ(toml->rules.size(), 1u);
  EXPECT_EQ(load_model_map(dir / "map.ron").sounds.at(3), "x.wav");
  const auto none = read_model_map_file(dir / "map");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), (dir / "map").string() + ": unknown mapping format <none> (use .ron or .toml)");
  // Only the path at the front is compared here; the wording of the reason after it is left open.
  const auto missing = read_model_map_file(dir / "gone.ron");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with((dir / "gone.ron").string() + ": "));
  EXPECT_EQ(load_model_map(dir / "gone.ron"), ModelMap{}) << "a failed read is an empty map";

  // Without the option: assets/model_map.ron when present, else no mapping.
  EXPECT_FALSE(mapping_path(std::nullopt, dir));
  EXPECT_EQ(mapping_path(std::string("/x/y.toml"), dir), std::filesystem::path("/x/y.toml"));
  std::ofstream(dir / "model_map.ron") << "()";
  EXPECT_EQ(mapping_path(std::nullopt, dir), dir / "model_map.ron");
  EXPECT_TRUE(read_model_map_file(dir / "model_map.ron")) << "an empty structure";
  std::filesystem::remove_all(dir);
}

TEST(ModelMapFile, AFolderAndAFileOverTheCapAreRefusedAndSaidSo) {
  const auto dir = std::filesystem::temp_directory_path() / ("sk_model_map_cap_" + std::to_string(::getpid()));
  // The folder bears a valid extension, so the refusal must come from its being a folder and not
  // from its name.
  std::filesystem::create_directories(dir / "folder.ron");
  std::ofstream(dir / "huge.toml") << "";
  // 16u << 20 is 16,777,216 bytes, and the file is one byte longer, the smallest size past the
  // cap.
  std::filesystem::resize_file(dir / "huge.toml", (16u << 20) + 1);  // sparse: no disk space taken
  const auto folder = read_model_map_file(dir / "folder.ron");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), (dir / "folder.ron").string() + ": Is a directory");
  const auto huge = read_model_map_file(dir / "huge.toml");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), (dir / "huge.toml").string() + ": larger than 16 MiB, the cap for a model map");
  {
    // The same folder is now loaded through the call that returns no error. Its caller sees just
    // an empty map, so the log line is the one place where the reason appears.
    LogCapture log;
    EXPECT_EQ(load_model_map(dir / "folder.ron"), ModelMap{});
    EXPECT_TRUE(log.contains("model mapping ignored: " + (dir / "folder.ron").string() + ": Is a directory"))
        << log.text();
  }
  std::filesystem::remove_all(dir);
}

// A mapping whose TOML would nest past the bound (the library recursed once per key part and overflowed
// the stack at 40,000) is refused with its path, as a table header and as a dotted key.
TEST(ModelMapFile, ADeeplyNestedTomlMapIsRefusedByName) {
  const auto dir = std::filesystem::temp_directory_path() / ("sk_model_map_deep_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string key = "sounds";
  // Counting starts at 1 because "sounds" is itself a part: 39,999 additions make the 40,000 parts
  // named in the message.
  for (int i = 1; i < 40000; ++i) key += ".a";
  std::ofstream(dir / "header.toml") << "[" << key << "]\n";
  // The dotted key follows the [[rules]] header and so belongs to that rule, where "sounds" is no
  // known field. The expected error is still the one about depth, so the bound is applied before
  // fields are examined.
  std::ofstream(dir / "dotted.toml") << "[[rules]]\nkind = \"Item\"\n" << key << " = 1\n";
  const std::string refused = ": TOML: a key of 40000 parts; at most 128 levels of nesting are read";
  for (const char* name : {"header.toml", "dotted.toml"}) {
    SCOPED_TRACE(name);
    const auto map = read_model_map_file(dir / name);
    ASSERT_FALSE(map);
    EXPECT_EQ(map.error(), (dir / name).string() + refused);
  }
  std::filesystem::remove_all(dir);
}

TEST(ModelMapFile, TheHostReadsTheMapOnceForTheSoundsAndTheModels) {
  const auto dir = std::filesystem::temp_directory_path() / ("sk_model_map_once_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "map.ron") << "(rules: [(kind: Item, model: \"potion.glb\")], sounds: {3: \"x.wav\"})";
  HostOptions options;
  options.mapping = (dir / "map.ron").string();
  engine::App app;
  LogCapture log;
  // The capture above has to exist by now, since the log line is written during this call. The
  // call leaves two results in the world: the map as a resource for the sounds, and a model source
  // with its own map.
  v2a_models::add_model_map(app, options, dir);
  // One read writes one such line, so a count of 1 is the evidence that the sounds and the models
  // share a single read.
  EXPECT_EQ(log.count("model mapping " + (dir / "map.ron").string()), 1u) << log.text();
  EXPECT_EQ(app.world().resource<ModelMap>().sounds.at(3), "x.wav");
  const auto& sources = app.world().resource<v2a_models::ModelSources>();
  ASSERT_EQ(sources.sources.size(), 1u);
  // The cast is unchecked. It relies on the assertion above that the list has exactly one source,
  // the one just added for the map.
  EXPECT_EQ(static_cast<const v2a_models::ModelMapSource&>(*sources.sources[0]).map.rules.size(), 1u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace skarvendel_host::app::model_map
