// The mapping and environment recipes, the unit lookup in the listing, unit description files and part selection.
#include "convert_fixture.hpp"
#include "environment/recipe.hpp"
#include "mapping/recipe.hpp"
#include "mapping/unit_lookup.hpp"
#include "unit/unit.hpp"

namespace {

using namespace v2a_convert_test;
using v2a_convert::mapping::find_unit_json;
using v2a_convert::mapping::MappingModel;
using v2a_convert::mapping::read_mapping_recipe;
using v2a_convert::mapping::unit_json_matches;
namespace unit = v2a_convert::unit;

// The recipe mixes well-formed values with ones of the wrong type: a number among the options, a
// string where a monster table belongs, a number as a variant. The reader has to pass over these
// without failing, so each oddity here has a matching absence in the expected records below.
TEST(Recipe, ReferencedModelsWithTheirSettingsInKeyOrder) {
  auto models = read_mapping_recipe(R"(
[[monster]]
model = "zombie"
variant = "green"
type_id = 3
[[monster]]
model = "zombie"
variant = "red"
options = ["Skeleton", 7, ""]
[[towner]]
options = ["smith"]
[[item]]
model = ""
[[player]]
model = "warrior"
unique = "ignored here"
monster = "not an array"
[[object]]
model = "chest"
variant = 5

[models.zombie]
unit = "Zombie1"
clips = ["walk", 3, "attack"]
animations = ["run"]
parts = { torso = "lit", bad = 1 }
attach = { hand = "sword" }
dye = { cloth = "ff0000" }
variants = ["blue", "red"]
all_variants = true
anims = { walk = "walk*" }
[models.Skeleton]
unit = "skeleton"
all_variants = "yes"
[models.smith]
unit = "npc_smith"
[models.warrior]
unit = "warrior"
[models.chest]
unit = "chest"
[models.never]
)");
  ASSERT_TRUE(models) << models.error().text;
  ASSERT_EQ(models->size(), 5u);
  std::vector<std::string> keys;
  for (const auto& m : *models) keys.push_back(m.key);
  // Names come from the model keys and from the strings in options. The empty name and the 7 add
  // nothing, and the table "never" is left out because no entry refers to it. Order is by byte
  // value, which puts the capital S of "Skeleton" before "chest".
  EXPECT_EQ(keys, (std::vector<std::string>{"Skeleton", "chest", "smith", "warrior", "zombie"}));
  // Skeleton is named only as an option of the second monster, yet it takes that entry's variant
  // "red". The first monster's "green" does not reach it. The string "yes" is no boolean, so
  // all_variants stays false.
  EXPECT_EQ((*models)[0], (MappingModel{"Skeleton", "skeleton", {}, {}, {}, {"red"}, {}, {}, false}));
  EXPECT_EQ((*models)[1].variants, std::set<std::string>{});  // a variant that is no string
  // The variants are the union of "green" and "red" from the two entries with "blue" and "red"
  // from the model's own table, held as a set so that "red" appears once. The 3 among the clips
  // and the part whose value is 1 are dropped.
  EXPECT_EQ((*models)[4], (MappingModel{"zombie",
                                        "Zombie1",
                                        {"walk", "attack"},
                                        {"run"},
                                        {{"torso", "lit"}},
                                        {"blue", "green", "red"},
                                        {{"hand", "sword"}},
                                        {{"cloth", "ff0000"}},
                                        true}));
}

TEST(Recipe, Errors) {
  // A null error marks text that must be accepted. An empty models table is enough for that, while
  // "x = 1" fails although it refers to no model: the table itself is required. A model entry that
  // is no table, or a unit that is no string, is reported the same way as an absent unit.
  const std::pair<const char*, const char*> cases[] = {
      {"[models]\n", nullptr},
      {"[[monster]]\nmodel = \"a\"\n", "Missing models table"},
      {"x = 1\n", "Missing models table"},
      {"models = 3\n", "Missing models table"},
      {"[[monster]]\nmodel = \"a\"\n[[monster]]\nmodel = \"b\"\n[models.b]\nunit = \"u\"\n", "No model entry for a"},
      {"[[monster]]\nmodel = \"a\"\n[models.a]\nclips = []\n", "Model a has no unit"},
      {"[[monster]]\nmodel = \"a\"\n[models]\na = 3\n", "Model a has no unit"},
      {"[[monster]]\nmodel = \"a\"\n[models.a]\nunit = 5\n", "Model a has no unit"},
  };
  for (const auto& [text, error] : cases) {
    auto models = read_mapping_recipe(text);
    if (error == nullptr) {
      ASSERT_TRUE(models) << text;
      EXPECT_TRUE(models->empty());
    } else {
      ASSERT_FALSE(models) << text;
      EXPECT_EQ(models.error().text, error);
    }
  }
  // The header is left unclosed, so the failure comes from parsing the TOML. Only the prefix and
  // the position are checked, which leaves the wording between them free to change with the
  // library.
  auto invalid = read_mapping_recipe("[models\nunit = ");
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().text.starts_with("Invalid mapping recipe: ")) << invalid.error().text;
  EXPECT_NE(invalid.error().text.find("line 1"), std::string::npos) << invalid.error().text;
}

// Both recipe readers refuse text nested past the TOML bound (a key of 40,000 parts overflowed the TOML
// library's stack), as a table header and as a dotted key.
TEST(Recipe, DeeplyNestedRecipesAreRefusedByTheirPlace) {
  // The first part is already in the string, so the loop starts at 1 and adds 39,999 more. That
  // gives exactly the 40,000 named in the expected message.
  std::string key = "models";
  for (int i = 1; i < 40000; ++i) key += ".a";
  const std::string refused = "a key of 40000 parts; at most 128 levels of nesting are read";
  for (const std::string& text : {"[" + key + "]\n", "[[monster]]\nmodel = \"a\"\n" + key + " = 1\n"}) {
    const auto models = read_mapping_recipe(text);
    ASSERT_FALSE(models);
    EXPECT_TRUE(models.error().text.starts_with("Invalid mapping recipe: " + refused + " (line "))
        << models.error().text;
    // The environment reader reports the same refusal without the "Invalid mapping recipe: "
    // prefix, so its text must begin with the refusal itself.
    const auto environment = v2a_convert::environment::read_recipe(text);
    ASSERT_FALSE(environment);
    EXPECT_TRUE(environment.error().text.starts_with(refused + " (line ")) << environment.error().text;
  }
}

TEST(UnitLookup, FindsUnitFilesInTheirFolders) {
  // The entries pair files at an accepted depth with near misses: one folder is expected below
  // character, objects and items/misc. The chest lies directly in objects and the crate one folder
  // too deep, so neither is found by its name.
  const v2a_convert::storage::Listing listing = {
      "data/hd/character/enemy/zombie1.json",
      "data/hd/character/enemy/zombie1_variant.json",
      "data/hd/character/enemy/zombie1/zombie1_variant.json",
      "data/hd/character/enemy/Capital.json",
      "data/hd/character/npc/smith.json",
      "data/hd/character/player/smith.json",
      "data/hd/objects/chest.json",
      "data/hd/objects/containers/barrel.json",
      "data/hd/objects/containers/deep/crate.json",
      "data/hd/objects/containers/objects.json",
      "data/hd/objects/containers/door_state_machine.json",
      "data/hd/items/misc/gold/gold.json",
      "data/hd/items/misc/potion/blue.json",
      "data/hd/items/misc/potion/sub/red.json",
      "data/global/zombie1.json",
  };
  // The name asked for is matched without regard to its case. A full path is accepted too and is
  // looked up in the listing as it stands, which is how a file under data/global, outside the
  // searched folders, can be reached.
  const std::pair<const char*, const char*> found[] = {
      {"Zombie1", "data/hd/character/enemy/zombie1.json"},
      {"barrel", "data/hd/objects/containers/barrel.json"},
      {"GOLD", "data/hd/items/misc/gold/gold.json"},
      {"blue", "data/hd/items/misc/potion/blue.json"},
      {"DATA/GLOBAL/Zombie1.JSON", "data/global/zombie1.json"},
  };
  for (const auto& [name, path] : found) {
    auto r = find_unit_json(name, listing);
    ASSERT_TRUE(r) << name << ": " << r.error().text;
    EXPECT_EQ(*r, path);
  }
  // Depth is not the only ground for a miss. The listing's own spelling is not folded, so
  // "capital" does not find Capital.json. The names zombie1_variant, door_state_machine and
  // objects are refused although their files lie in folders where other units are found.
  const std::pair<const char*, const char*> missing[] = {
      {"capital", "No unit named capital"},
      {"chest", "No unit named chest"},
      {"crate", "No unit named crate"},
      {"red", "No unit named red"},
      {"zombie1_variant", "No unit named zombie1_variant"},
      {"door_state_machine", "No unit named door_state_machine"},
      {"objects", "No unit named objects"},
      {"data/hd/nothing.json", "No unit named data/hd/nothing.json"},
      {"smith",
       "Unit smith is ambiguous: [\"data/hd/character/npc/smith.json\", \"data/hd/character/player/smith.json\"]"},
  };
  for (const auto& [name, error] : missing) {
    auto r = find_unit_json(name, listing);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().text, error);
  }
  // The matcher compares the path exactly, including the case of the extension. Ignoring case for
  // the requested name is therefore the work of find_unit_json, and a caller that uses the matcher
  // directly has to pass a lower-case name.
  EXPECT_TRUE(unit_json_matches("data/hd/character/enemy/a.json", "a"));
  EXPECT_FALSE(unit_json_matches("data/hd/character/enemy/sub/a.json", "a"));
  EXPECT_FALSE(unit_json_matches("data/hd/character/enemy/a.JSON", "a"));
}

class Units : public TempFolder {
 protected:
  // The listing is a snapshot of the file names at the time of the call. Files must be added to m
  // first, or the reader will treat them as not in storage.
  unit::Listing listing_of(const MemoryAccess& m) {
    unit::Listing l;
    for (const auto& [k, v] : m.files) l.insert(k);
    return l;
  }
  MemoryAccess m;
};

TEST_F(Units, DescriptionFilesBecomeUnitRecords) {
  // The text starts with a UTF-8 byte order mark, which has to be skipped before parsing. The
  // entities end with a bare 17, which has to be passed over because it is no object.
  m.files["data/u/zombie.json"] = bytes(
      "\xEF\xBB\xBF"
      R"({
    "entities": [
      {"name": "entity_root", "components": [
        {"type": "UnitRootComponent", "state_machine_filename": "data/u/zombie_sm.json"},
        {"type": "SkeletonDefinitionComponent", "filename": "data/u/zombie.skeleton"},
        {"type": "TransformDefinitionComponent", "scale": {"x": 2, "y": -1.5}},
        {"type": "DefaultAttachmentTransformComponent", "defaultTransforms": {
          "b": {"name": "slot_Right_HAND", "translation": {"x": 1}},
          "a": {"name": "other_right_hand", "scale": {"z": 3}},
          "c": {"name": "Belt"}}}]},
      {"name": "entity_torso", "components": [
        {"type": "UnitPartComponent", "part": "torso", "variant": "lit"}]},
      {"name": "legs", "components": [
        {"type": "UnitPartComponent", "part": "legs", "variant": "hvy"},
        {"type": "ModelDefinitionComponent", "filename": "Data\\U\\Legs.model"}]},
      {"name": "entity_sword", "components": [
        {"type": "ModelDefinitionComponent", "filename": "data/u/sword.model"},
        {"type": "UnitAttachmentComponent", "filename": "data/u/shield.json", "overrideBoneName": "hand",
         "attachmentTransform": {"rotation": {"y": 90}}}]},
      {"name": "entity_rope", "components": [
        {"type": "PhysicsBodyDefinitionComponent"},
        {"type": "ModelDefinitionComponent", "filename": "data/u/rope.model"}]},
      {"name": "entity_arm", "components": [
        {"type": "UnitPartComponent", "part": "arm", "variant": ""}]},
      {"name": "nothing", "components": [{"type": "ModelDefinitionComponent", "filename": ""}]},
      17
    ]})");
  m.files["data/u/zombie/torso_lit_lod0.model"] = bytes("m");
  m.files["data/u/zombie/model/arm.model"] = bytes("m");
  // The pack is sought beside each animation in turn. The folder "none" holds no
  // combined.animations, "anims" does and wins, so neither "more" nor the unit's own animation
  // folder is used.
  m.files["data/u/zombie_sm.json"] =
      bytes(R"({"animations": [{"filename": "data/u/none/walk.anim"}, {"filename": "data/u/anims/run.anim"},
                                {"filename": "data/u/more/jump.anim"}]})");
  m.files["data/u/anims/combined.animations"] = bytes("a");
  m.files["data/u/more/combined.animations"] = bytes("a");
  m.files["data/u/zombie/animation/combined.animations"] = bytes("a");

  auto u = unit::read_unit("data/u/zombie.json", m, listing_of(m));
  ASSERT_TRUE(u) << u.error().text;
  EXPECT_EQ(u->name, "zombie");
  EXPECT_EQ(u->skeleton, "data/u/zombie.skeleton");
  EXPECT_EQ(u->animation_pack, "data/u/anims/combined.animations");
  // A missing axis of a scale counts as 1 and a negative one is kept, so x 2 and y -1.5 without z
  // become 2, -1.5, 1.
  EXPECT_EQ(u->root_scale, (unit::Vec3{2, -1.5, 1}));
  // Three transforms leave two, because slot_Right_HAND and other_right_hand both reduce to
  // "hand". The one under key "b" replaces the one under "a" although it is written first, so the
  // keys are taken in sorted order.
  ASSERT_EQ(u->default_transforms.size(), 2u);
  EXPECT_EQ(u->default_transforms.at("hand").translation, (unit::Vec3{1, 0, 0}));  // visited last
  EXPECT_EQ(u->default_transforms.at("belt"), unit::AttachTransform{});
  // Parts keep the order of the entities. A searched model is named without its _lod0, while a
  // filename given in the description is kept as written, backslashes included, even when storage
  // does not list it. The rope is left out because it is a physics piece and other entities have
  // parts; the empty filename yields no part.
  const std::vector<unit::UnitPart> parts = {
      {"torso", "lit", "data/u/zombie/torso_lit.model", std::nullopt},
      {"legs", "hvy", "Data\\U\\Legs.model", std::nullopt},
      {"sword", "", "data/u/sword.model",
       unit::UnitAttachment{"data/u/shield.json", "hand", {{0, 0, 0}, {0, 90, 0}, {1, 1, 1}}}},
      {"arm", "", "data/u/zombie/model/arm.model", std::nullopt},
  };
  EXPECT_EQ(u->parts, parts);
}

TEST_F(Units, FallbacksAndFailures) {
  // The state machine named here is not in the listing. That is no failure: the reader goes on to
  // the animation folder of the unit itself.
  m.files["data/a/b/c.json"] = bytes(R"({"entities": [{"name": "entity_rope", "components": [
      {"type": "PhysicsBodyDefinitionComponent"}, {"type": "ModelDefinitionComponent", "filename": "r.model"}]},
      {"name": "x", "components": [{"type": "UnitRootComponent", "state_machine_filename": "data/a/unlisted.json"}]}]})");
  m.files["data/a/b/c/animation/combined.animations"] = bytes("a");
  auto u = unit::read_unit("data/a/b/c.json", m, listing_of(m));
  ASSERT_TRUE(u) << u.error().text;
  EXPECT_EQ(u->name, "c");
  ASSERT_EQ(u->parts.size(), 1u);  // no entity has parts, so the physics piece is one
  EXPECT_EQ(u->parts[0].part, "rope");
  EXPECT_EQ(u->animation_pack, "data/a/b/c/animation/combined.animations");

  // A name that is present but empty is kept, and does not fall back to the file name as a missing
  // one does. Without entities the unit is still valid, just without parts.
  m.files["data/a/named.json"] = bytes(R"({"name": ""})");
  u = unit::read_unit("data/a/named.json", m, listing_of(m));
  ASSERT_TRUE(u);
  EXPECT_EQ(u->name, "");
  EXPECT_TRUE(u->parts.empty());
  EXPECT_FALSE(u->animation_pack);

  m.files["data/a/broken.json"] = bytes("{\"entities\": [");
  u = unit::read_unit("data/a/broken.json", m, listing_of(m));
  ASSERT_FALSE(u);
  EXPECT_TRUE(u.error().text.starts_with("Invalid unit JSON: ")) << u.error().text;
  u = unit::read_unit("data/a/absent.json", m, listing_of(m));
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().text, "Could not read data/a/absent.json: missing");
  // Unlike an unlisted state machine, one that is listed but does not parse fails the whole unit,
  // with the same prefix as a damaged description file.
  m.files["data/a/sm.json"] = bytes(R"({"entities": [{"components": [
      {"type": "UnitRootComponent", "state_machine_filename": "data/a/sm_bad.json"}]}]})");
  m.files["data/a/sm_bad.json"] = bytes("[1,");
  u = unit::read_unit("data/a/sm.json", m, listing_of(m));
  ASSERT_FALSE(u);
  EXPECT_TRUE(u.error().text.starts_with("Invalid unit JSON: "));
}

TEST_F(Units, ModelSearchPartNamesAndRootScale) {
  m.files["data/u/knight.json"] = bytes(R"({"entities": [
      {"name": "entity_torso", "components": [{"type": "UnitPartComponent", "part": "torso", "variant": "med"}]},
      {"name": "entity_legs", "components": [{"type": "UnitPartComponent", "part": "legs", "variant": "med"}]},
      {"name": "sword", "components": [{"type": "ModelDefinitionComponent", "filename": "data/w/sword.model"}]},
      {"components": [{"type": "ModelDefinitionComponent", "filename": "data/w/nameless.model"}]},
      {"name": "entity_big", "components": [{"type": "TransformDefinitionComponent", "scale": {"x": 9, "y": 9, "z": 9}}]}]})");
  // Only the level-0 file of the second candidate is in storage; no candidate of the legs is.
  m.files["data/u/knight/torso_lod0.model"] = bytes("m");
  auto u = unit::read_unit("data/u/knight.json", m, listing_of(m));
  ASSERT_TRUE(u) << u.error().text;
  // The legs vanish without an error because no model file was found for them. A model in an
  // entity without a name still becomes a part, with an empty part name.
  const std::vector<unit::UnitPart> parts = {
      {"torso", "med", "data/u/knight/torso.model", std::nullopt},
      {"sword", "", "data/w/sword.model", std::nullopt},
      {"", "", "data/w/nameless.model", std::nullopt},
  };
  EXPECT_EQ(u->parts, parts);
  // The scale of 9 belongs to entity_big, which is not the root, so the unit keeps the neutral
  // scale.
  EXPECT_EQ(u->root_scale, (unit::Vec3{1, 1, 1}));
  EXPECT_FALSE(u->skeleton);
  EXPECT_FALSE(u->animation_pack);
}

TEST(UnitFiles, LevelOfDetailNames) {
  const unit::Listing listing = {"data/m/a_lod0.model", "data/m/b_lod2.model", "data/m/b_lod0.model",
                                 "data/m/plain_lod0.model"};
  // The listing is searched with lower case and forward slashes, but the answer keeps the caller's
  // spelling and only gains the suffix.
  EXPECT_EQ(unit::lod_model_path("Data\\M\\A.model", 0, listing), "Data\\M\\A_lod0.model");
  // Level 2 of this model is not listed, so level 0 is taken; the next case has both levels and
  // gets the one it asked for. When neither is listed, as for c.model, the path comes back
  // unchanged.
  EXPECT_EQ(unit::lod_model_path("data/m/a.model", 2, listing), "data/m/a_lod0.model");
  EXPECT_EQ(unit::lod_model_path("data/m/b.model", 2, listing), "data/m/b_lod2.model");
  EXPECT_EQ(unit::lod_model_path("data/m/plain", 0, listing), "data/m/plain_lod0.model");
  EXPECT_EQ(unit::lod_model_path("data/m/c.model", 0, listing), "data/m/c.model");
  // Every ".model" in the path gains the suffix, even one inside a folder name.
  EXPECT_EQ(unit::lod0_name("a.model/b.model"), "a_lod0.model/b_lod0.model");
}

TEST(UnitParts, OneVariantPerPartOrEvery) {
  const auto rec = [](std::string part, std::string variant) { return unit::UnitPart{part, variant, {}, {}}; };
  const std::vector<unit::UnitPart> records = {rec("torso", "hvy"), rec("torso", "lit"), rec("legs", "med"),
                                               rec("head", "b"),    rec("head", "a"),    rec("head", "a")};
  // A failure is returned as a list holding just its message, so that errors and selections can be
  // compared in the same way.
  auto pick = [&](std::map<std::string, std::string> choices, bool all) {
    std::vector<std::string> out;
    auto r = unit::select_unit_parts(records, choices, all);
    if (!r) return std::vector<std::string>{r.error().text};
    for (const auto& p : *r) out.push_back(p.part + "/" + p.variant);
    return out;
  };
  // Without a choice, "lit" is preferred to "hvy" although it comes later in the records. The head
  // has no such well-known variant and gets the alphabetically first, "a", once despite its two
  // records.
  EXPECT_EQ(pick({}, false), (std::vector<std::string>{"torso/lit", "legs/med", "head/a"}));
  // An empty choice counts as no choice, and a choice for a part the unit does not have is
  // ignored.
  EXPECT_EQ(pick({{"torso", "hvy"}, {"legs", ""}, {"ghost", "x"}}, false),
            (std::vector<std::string>{"torso/hvy", "legs/med", "head/a"}));
  EXPECT_EQ(pick({{"torso", "none"}}, false), (std::vector<std::string>{"legs/med", "head/a"}));
  EXPECT_EQ(pick({{"torso", "xyz"}}, false), (std::vector<std::string>{"part torso: no variant xyz"}));
  // When every variant is wanted, a choice no longer selects one, so the unknown "xyz" is no error
  // here. "none" still removes its part.
  EXPECT_EQ(pick({{"torso", "xyz"}, {"head", "none"}}, true),
            (std::vector<std::string>{"torso/hvy", "torso/lit", "legs/med"}));
  // By alphabet "a2" would win, so this shows that "hvy" is preferred by name before the alphabet
  // decides.
  const std::vector<unit::UnitPart> hvy = {rec("torso", "hvy"), rec("torso", "a2")};
  EXPECT_EQ(unit::select_unit_parts(hvy, {}, false)->at(0).variant, "hvy");
}

}  // namespace
