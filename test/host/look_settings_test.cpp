// The look settings: the reader's fixed messages, the overrides, the two presets against hand-typed
// tables (test/host/look/*.toml), the status line, the JSON form and the derived values.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "app/frame/look/look_file.hpp"
#include "app/frame/options/look_options.hpp"
#include "app/frame/look/look_presets.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::look {
namespace {

namespace fs = std::filesystem;

// Checks how look settings are read from TOML, changed by key=value overrides, written back as a
// table, JSON or a status line, and put together at start-up. Most tests start from one of the two
// presets, change a little and compare the whole settings, so a field that moves by accident shows
// up too. Error texts are compared word for word, which makes the wording part of the contract.
// The start-up tests go through real temporary files and, in one case, through a shared logger
// that has to be put back as it was.
toml::table parse(std::string_view text) { return toml::parse(text); }

// The error side carries the reader's complaint about a key's type or value. Syntax is settled
// earlier, in the parse step, so the texts passed here must be well-formed TOML.
std::expected<LookSettings, std::string> read(std::string_view text) { return read_look_settings(parse(text)); }

// ---------------------------------------------------------------------------------------------------
// The reader, one table of cases: the TOML text and the whole error text, or empty for a read that passes.
struct ReaderCase {
  // Both views point at string literals, which live as long as the program. A row built from a
  // temporary string would leave them dangling.
  std::string_view toml;
  std::string_view error;
};

// Each message has the complaint first and the dotted key path on a second line. The path goes
// down to the offending key but not to an array index: a bad entry in the green curve is reported
// as `town.grade.curve_g`.
TEST(LookReaderTest, FixedMessagesNameTheKeyPath) {
  const ReaderCase cases[] = {
      {"exposure = \"1\"", "invalid type: string \"1\", expected f32\nin `exposure`"},
      {"tonemapping = \"Neutral\"",
       "unknown variant `Neutral`, expected one of `none`, `reinhard`, `aces`, `agx`, `tony`, `filmic`, "
       "`neutral`\nin `tonemapping`"},
      {"antialiasing = \"SMAA\"",
       "unknown variant `SMAA`, expected one of `off`, `fxaa`, `smaa`, `taa`, `msaa`\nin `antialiasing`"},
      {"preset = \"V2A\"", "unknown variant `V2A`, expected `v2a` or `legacy`\nin `preset`"},
      {"tonemapping = {}", "wanted exactly 1 element, found 0 elements\nin `tonemapping`"},
      {"tonemapping = { aces = {}, agx = {} }", "wanted exactly 1 element, more than 1 element\nin `tonemapping`"},
      {"[town]\nambient_color = [1, 1]", "invalid length 2, expected an array of length 3\nin `town.ambient_color`"},
      {"[town]\nambient_color = [1, 1, 1, 1]",
       "invalid length 4, expected fewer elements in array\nin `town.ambient_color`"},
      {"[town]\nambient = \"bright\"", "invalid type: string \"bright\", expected f32\nin `town.ambient`"},
      {"[dungeon]\nsun_color = \"red\"",
       "invalid type: string \"red\", expected an array of length 3\nin `dungeon.sun_color`"},
      {"[shadows]\ncascades = -1", "invalid value: integer `-1`, expected usize\nin `shadows.cascades`"},
      {"[shadows]\ncascades = 2.0", "invalid type: floating point `2.0`, expected usize\nin `shadows.cascades`"},
      {"[town.light_budget]\ngame_sources = {}",
       "invalid type: map, expected usize\nin `town.light_budget.game_sources`"},
      {"camera = [1, 2, 3, 4, 5]", "invalid length 5, expected fewer elements in array\nin `camera`"},
      {"bloom = 1", "invalid type: integer `1`, expected struct BloomLook\nin `bloom`"},
      {"town = true", "invalid type: boolean `true`, expected struct SceneLook\nin `town`"},
      {"[dungeon.fog]\ncolor = [0, 0, 0]", "invalid length 3, expected an array of length 4\nin `dungeon.fog.color`"},
      {"[town.grade]\ncurve_g = [0, \"half\", 1]",
       "invalid type: string \"half\", expected f32\nin `town.grade.curve_g`"},
      {"[town.grade]\ncurve_r = 1", "invalid type: integer `1`, expected a sequence\nin `town.grade.curve_r`"},
      {"ssao = \"yes\"", "invalid type: string \"yes\", expected a boolean\nin `ssao`"},
      {"ssao_quality = 3", "invalid type: integer `3`, expected a string\nin `ssao_quality`"},
      // Passing reads.
      {"exposure = 1", ""},
      {"tonemapping = { neutral = [] }", ""},
      {"ssao_quality = \"\"", ""},
      {"[town]\nsun_luxx = 7", ""},
      {"[town.grade]\ncurve_r = []", ""},
      {"[shadows]\ncascades = 9\ndirectional_map_size = 3000", ""},
  };
  // The streamed error is evaluated only when the check fails, so asking a successful read for its
  // error never happens. In the other branch "(read)" stands in for the missing error, and a case
  // that passes unexpectedly shows up as a plain text difference.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toml);
    const auto result = read(c.toml);
    if (c.error.empty())
      EXPECT_TRUE(result.has_value()) << result.error();
    else
      EXPECT_EQ(result.has_value() ? std::string("(read)") : result.error(), c.error);
  }
}

TEST(LookReaderTest, AbsentKeysTakeTheV2aPresetAndScenesTheirOwnDefaults) {
  EXPECT_EQ(read("").value(), look_settings_default());
  const LookSettings one = read("exposure = 1").value();
  EXPECT_EQ(one.exposure, 1.0f);
  EXPECT_EQ(read("tonemapping = \"neutral\"").value().tonemapping, Tonemap::Neutral);
  // The number is pinned because the enumerator's position is part of what this test guards.
  // Inserting a tone mapper before it fails here.
  EXPECT_EQ(static_cast<int>(Tonemap::Neutral), 6);
  EXPECT_EQ(read("preset = \"legacy\"").value().preset, LookPreset::Legacy);
  // Reading the key does not load the legacy preset, whose tone mapper is Tony. Replacing
  // everything is left to the `preset` override.
  EXPECT_EQ(read("preset = \"legacy\"").value().tonemapping, Tonemap::Neutral);  // only the preset value
  EXPECT_EQ(read("[town]\nambient_color = [1, 1, 1]").value().town.ambient_color, (Rgb{1, 1, 1}));
  // A misspelt key is skipped: sun_lux keeps its default, here the scene table's, through an overlay the
  // current value.
  EXPECT_EQ(read("[town]\nsun_luxx = 7").value().town, SceneLook{});
  EXPECT_EQ(merge_look_toml(look_settings_default(), "[town]\nsun_luxx = 7").value(), look_settings_default());
  // A section given in a table starts from its section default: the v2a town has 800.
  const LookSettings town = read("[town]\nambient = 500").value();
  EXPECT_EQ(town.town.ambient, 500.0f);
  EXPECT_EQ(town.town.sun_elevation, 40.0f);
  EXPECT_EQ(town.town.fog, FogLook{});

  // An empty scene table must equal a scene built in code, so the reader's defaults and the
  // struct's initialisers cannot drift apart. The single values below pin the numbers themselves.
  const SceneLook scene = read_scene_look(toml::table{}).value();
  EXPECT_EQ(scene, SceneLook{});
  EXPECT_EQ(scene.ambient, 350.0f);
  EXPECT_EQ(scene.sun_elevation, 40.0f);
  EXPECT_EQ(scene.grade, grade_look_default());

  // The positional form: element i is the i-th key, the rest their section defaults.
  const LookSettings fog = read("[dungeon]\nfog = [true]").value();
  EXPECT_EQ(fog.dungeon.fog, (FogLook{true, {0, 0, 0, 1}, 40, 120}));
  // The reader keeps 9 and 3000 as written. Limits are applied where the values are used:
  // `look_apply_test.cpp` shows a count above 4 becoming 4 and a 3000 map becoming 4096.
  const LookSettings shadows = read("[shadows]\ncascades = 9\ndirectional_map_size = 3000").value();
  EXPECT_EQ(shadows.shadows.cascades, 9u);
  EXPECT_EQ(shadows.shadows.directional_map_size, 3000u);
}

// ---------------------------------------------------------------------------------------------------
// Overrides: the argument and the whole error text, or empty for an accepted one (checked below).
TEST(LookSetTest, RefusedOverridesLeaveTheSettingsAndSayWhy) {
  // Three kinds of refusal appear here: no equals sign, an unknown key, and a value of the wrong
  // type, which carries the reader's own message after the argument. Only the first equals sign
  // separates, so `exposure=1=2` has the value "1=2".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"tonemapping=ACES",
       "--look-set tonemapping=ACES: unknown variant `ACES`, expected one of `none`, `reinhard`, `aces`, `agx`, "
       "`tony`, `filmic`, `neutral`\nin `tonemapping`"},
      {"bloom.intensity.x=1", "--look-set: unknown key 'bloom.intensity.x'"},
      {"exposure", "--look-set exposure: expected key=value"},
      {"preset=sepia", "unknown look preset sepia"},
      {"preset=", "unknown look preset "},
      {"=1", "--look-set: unknown key ''"},
      {"PRESET=legacy", "--look-set: unknown key 'PRESET'"},
      {"camera.fovv=1", "--look-set: unknown key 'camera.fovv'"},
      {"ssao=yes", "--look-set ssao=yes: invalid type: string \"yes\", expected a boolean\nin `ssao`"},
      {"exposure=1=2", "--look-set exposure=1=2: invalid type: string \"1=2\", expected f32\nin `exposure`"},
      {"bloom=1", "--look-set bloom=1: invalid type: integer `1`, expected struct BloomLook\nin `bloom`"},
      {"bloom.intensity=",
       "--look-set bloom.intensity=: invalid type: string \"\", expected f32\nin `bloom.intensity`"},
      {"camera.fov=bad", "--look-set camera.fov=bad: invalid type: string \"bad\", expected f32\nin `camera.fov`"},
      // A value that would add a line of its own to the overlay is written as a string.
      {"exposure=1\n[camera]\nfov = 3",
       "--look-set exposure=1\n[camera]\nfov = 3: invalid type: string \"1\n[camera]\nfov = 3\", expected f32\nin "
       "`exposure`"},
  };
  for (const auto& [argument, error] : cases) {
    SCOPED_TRACE(argument);
    LookSettings settings = look_settings_default();
    // This flag is not part of the written settings. Setting it to the value that is not the
    // default makes a refusal that rebuilds the settings visible in the comparison.
    settings.rt_active = true;
    const LookSettings before = settings;
    // An empty result means the override was accepted, so "(accepted)" makes a wrongly accepted
    // argument fail with a readable text.
    EXPECT_EQ(apply_look_set(settings, argument).value_or("(accepted)"), error);
    EXPECT_EQ(settings, before);
  }
}

TEST(LookSetTest, AcceptedOverridesChangeOnlyTheirKeyAndKeepRtActive) {
  // Takes the settings by value, so a case can start from the default or from the result of
  // another override without touching its caller's copy. It turns the flag on before each override
  // and checks that it is still on afterwards.
  const auto applied = [](std::string_view argument, LookSettings settings = look_settings_default()) {
    settings.rt_active = true;
    const auto error = apply_look_set(settings, argument);
    EXPECT_FALSE(error) << argument << ": " << error.value_or("");
    EXPECT_TRUE(settings.rt_active) << argument;
    return settings;
  };
  LookSettings expected = look_settings_default();
  expected.rt_active = true;

  expected.camera.fov = 70.0f;
  EXPECT_EQ(applied("camera.fov=70"), expected);
  // The expected settings are built afresh for each key. Otherwise the field of view from the case
  // before would remain and hide whether the override changed only its own key.
  expected = look_settings_default();
  expected.rt_active = true;
  expected.tonemapping = Tonemap::Aces;
  EXPECT_EQ(applied("tonemapping=aces"), expected);
  EXPECT_EQ(applied("tonemapping=\"aces\""), expected);
  // White space around both key and value is trimmed, and that includes a no-break space and a
  // tab, not only plain blanks.
  EXPECT_EQ(applied(" tonemapping\u00a0=\taces "), expected);
  expected = look_settings_default();
  expected.rt_active = true;
  expected.bloom.intensity = 0.2f;
  // An inline table is merged into the section like a dotted key, so the other bloom fields keep
  // their values and both spellings give the same settings.
  EXPECT_EQ(applied("bloom={ intensity = 0.2 }"), expected);
  EXPECT_EQ(applied("bloom.intensity=0.2"), expected);

  // An array replaces the old one whole: three knots take the place of sixteen. The other channels
  // are left alone.
  const LookSettings curve = applied("town.grade.curve_r=[0, 0.5, 1]");
  EXPECT_EQ(curve.town.grade.curve_r, (std::vector<float>{0, 0.5f, 1}));
  EXPECT_EQ(curve.town.grade.curve_g, look_settings_default().town.grade.curve_g);
  EXPECT_EQ(applied("town.fog.color=[0, 0, 0, 1]").town.fog.color, (Rgba{0, 0, 0, 1}));
  EXPECT_FALSE(applied("town.fog.enabled=false").town.fog.enabled);

  // The preset key: any of its names, quoted or not; it replaces everything before it.
  LookSettings legacy = look_settings_legacy();
  legacy.rt_active = true;
  // Each argument is applied on top of a changed bloom intensity. Equality with the plain legacy
  // preset proves that the 0.3 is gone, while the ray tracing flag survives.
  for (std::string_view argument : {"preset=Legacy", "preset=\"legacy\"", " preset = \"legacy\" ", "preset=old"})
    EXPECT_EQ(applied(argument, applied("bloom.intensity=0.3")), legacy) << argument;
  LookSettings v2a = look_settings_default();
  v2a.rt_active = true;
  EXPECT_EQ(applied("preset=v2a", look_settings_legacy()), v2a);
}

TEST(LookSetTest, TheOverlayQuotesBareWords) {
  // The part before the last dot becomes the table header and the rest the key, so
  // `town.fog.enabled` turns into `enabled` under `[town.fog]`. A key without a dot gets no
  // header.
  EXPECT_EQ(look_set_overlay("bloom.intensity", "0.2"), "[bloom]\nintensity = 0.2\n");
  EXPECT_EQ(look_set_overlay("tonemapping", "aces"), "tonemapping = \"aces\"\n");
  EXPECT_EQ(look_set_overlay("town.fog.enabled", "false"), "[town.fog]\nenabled = false\n");
  // A value that is not TOML by itself is written as a quoted string, with the quote, the
  // backslash and the tab escaped. Without the escapes the overlay would not parse, or would mean
  // another text.
  EXPECT_EQ(look_set_overlay("ssao_quality", "a\"b\\c\td"), "ssao_quality = \"a\\\"b\\\\c\\td\"\n");
}

TEST(LookTomlTest, AnOverlayKeepsEveryOtherFieldBitForBit) {
  LookSettings settings = look_settings_default();
  settings.rt_active = true;
  // A negative NaN is the hardest float to carry through a table. The assertion on its sign comes
  // first, because otherwise the later check could pass without anything having changed.
  settings.vignette = -std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(std::signbit(settings.vignette));
  const LookSettings after = merge_look_toml(settings, "[bloom]\nintensity = 0.2\n").value();
  EXPECT_EQ(after.bloom.intensity, 0.2f);
  EXPECT_TRUE(after.rt_active);
  EXPECT_TRUE(std::isnan(after.vignette));
  // NaN stays NaN across the overlay but loses its sign. This is the one difference the test
  // accepts in a field the overlay does not name.
  EXPECT_FALSE(std::signbit(after.vignette));
  LookSettings expected = settings, compared = after;
  expected.bloom.intensity = 0.2f;
  // NaN is unequal to itself, so the field is set to 0 on both sides. Otherwise the comparison of
  // the whole settings could never succeed.
  expected.vignette = compared.vignette = 0;
  EXPECT_EQ(compared, expected);

  EXPECT_EQ(merge_look_toml(look_settings_legacy(), "").value(), look_settings_legacy());
  // The dungeon fog's other keys keep the current values, not the section defaults.
  const LookSettings fog = merge_look_toml(look_settings_default(), "[dungeon.fog]\nenabled = false\n").value();
  EXPECT_FALSE(fog.dungeon.fog.enabled);
  EXPECT_EQ(fog.dungeon.fog.color, (Rgba{0.08f, 0.095f, 0.11f, 0.04f}));
  EXPECT_EQ(fog.dungeon.fog.start, 81.152855f);
  // A grade-only file leaves the rest at the preset's values.
  const LookSettings grade = merge_look_toml(look_settings_default(), "[town.grade]\nsaturation = 2\n").value();
  LookSettings grade_expected = look_settings_default();
  grade_expected.town.grade.saturation = 2;
  EXPECT_EQ(grade, grade_expected);
  // A syntax error in the overlay comes back as an error value like a wrong type does, so a caller
  // has one way to handle both.
  EXPECT_FALSE(merge_look_toml(look_settings_default(), "exposure = = 1").has_value());
}

TEST(LookTomlTest, MergeReplacesValuesAndMergesTables) {
  // Tables merge key by key, so `x` survives, while a list is replaced and not joined: [1, 2, 3]
  // becomes [9]. If the types differ the newer value wins, and the whole table `t` gives way to 3.
  toml::table base = parse("a = 1\nlist = [1, 2, 3]\n[t]\nx = 1\ny = 2\n");
  merge_toml_tables(base, parse("list = [9]\nnew = true\n[t]\ny = 5\n"));
  EXPECT_EQ(base, parse("a = 1\nlist = [9]\nnew = true\n[t]\nx = 1\ny = 5\n"));
  merge_toml_tables(base, parse("t = 3"));
  EXPECT_EQ(base["t"].value<std::int64_t>(), 3);
}

TEST(LookTomlTest, TheWriterRefusesCountsAboveTheTomlRange) {
  LookSettings settings = look_settings_default();
  // This is 2 to the power of 63, one more than a signed 64-bit integer holds, and TOML integers
  // are read as such. One less is the largest count that can be written.
  settings.dungeon.light_budget.game_sources = 9223372036854775808ull;
  EXPECT_FALSE(look_settings_to_table(settings).has_value());
  // An override first writes the current settings to a table. A count that cannot be written
  // therefore stops even an override of an unrelated key, with the writer's error.
  EXPECT_EQ(apply_look_set(settings, "exposure=1"), look_settings_to_table(settings).error());
  settings.dungeon.light_budget.game_sources = 9223372036854775807ull;
  EXPECT_TRUE(look_settings_to_table(settings).has_value());
}

// ---------------------------------------------------------------------------------------------------
// The presets against the typed tables, key by key.

void expect_same(const toml::node& code, const toml::node& typed, const std::string& path) {
  if (const auto* t = typed.as_table()) {
    const auto* c = code.as_table();
    ASSERT_TRUE(c) << path;
    // The first pass finds keys missing from the code and compares the shared ones, and the second
    // finds keys the typed table lacks. Either pass alone would let a new field go unnoticed on
    // one side.
    for (auto&& [k, v] : *t) {
      const toml::node* other = c->get(k.str());
      EXPECT_TRUE(other) << "missing " << path << k.str();
      if (other) expect_same(*other, v, path + std::string(k.str()) + ".");
    }
    for (auto&& [k, v] : *c) EXPECT_TRUE(t->contains(k.str())) << "not in the table: " << path << k.str();
    return;
  }
  if (const auto* a = typed.as_array()) {
    const auto* c = code.as_array();
    // The sizes are compared before the loop because it takes elements of both arrays by the same
    // index.
    ASSERT_TRUE(c && c->size() == a->size()) << path;
    for (std::size_t i = 0; i < a->size(); ++i) expect_same(*c->get(i), *a->get(i), path + std::to_string(i) + ".");
    return;
  }
  if (typed.is_number()) {
    ASSERT_TRUE(code.is_floating_point() || code.is_integer()) << path;
    // Two integers are compared exactly. Any other pair goes through float, since the settings
    // hold floats while the typed decimals are doubles, and a hand-typed 800 may face 800.0.
    if (typed.is_integer() && code.is_integer()) {
      EXPECT_EQ(code.value<std::int64_t>(), typed.value<std::int64_t>()) << path;
    } else {
      EXPECT_EQ(static_cast<float>(*code.value<double>()), static_cast<float>(*typed.value<double>())) << path;
    }
    return;
  }
  if (typed.is_boolean()) {
    EXPECT_EQ(code.value<bool>(), typed.value<bool>()) << path;
    return;
  }
  // Whatever is left must be a string. A typed value of another kind, such as a date, fails here
  // with its path.
  ASSERT_TRUE(typed.is_string()) << path;
  EXPECT_EQ(code.value<std::string>(), typed.value<std::string>()) << path;
}

TEST(LookPresetTest, BothPresetsEqualTheTypedTables) {
  for (const auto& [name, settings] :
       {std::pair{"v2a.toml", look_settings_default()}, std::pair{"legacy.toml", look_settings_legacy()}}) {
    SCOPED_TRACE(name);
    const toml::table typed = toml::parse_file((fs::path(SK_LOOK_FIXTURES) / name).string());
    expect_same(look_settings_to_table(settings).value(), typed, "");
    // The flag has no key in the written table, so the comparison above cannot cover it and it is
    // checked directly.
    EXPECT_FALSE(settings.rt_active);
    EXPECT_FALSE(settings.ssao);
    EXPECT_FALSE(settings.contact_shadows);
    // Sixteen is the one length the grade conversion accepts, so a preset curve of any other
    // length would silently become the identity. The three channels share one curve in both
    // presets.
    for (const SceneLook* scene : {&settings.town, &settings.dungeon}) {
      EXPECT_EQ(scene->grade.curve_r.size(), 16u);
      EXPECT_EQ(scene->grade.curve_g, scene->grade.curve_r);
      EXPECT_EQ(scene->grade.curve_b, scene->grade.curve_r);
    }
  }
  EXPECT_EQ(look_settings_legacy().town.grade, grade_look_default());
  EXPECT_EQ(look_settings_legacy().dungeon.hero_light, HeroLightLook{});
}

// Letter case does not matter, but blanks do: " legacy" is no name. The override trims its value
// before this call, which is why ` preset = "legacy" ` works there.
TEST(LookPresetTest, PresetNames) {
  const std::pair<std::string_view, std::optional<LookPreset>> cases[] = {
      {"v2", LookPreset::V2a},
      {"V2A", LookPreset::V2a},
      {"Ascendant", LookPreset::V2a},
      {"legacy", LookPreset::Legacy},
      {"OFF", LookPreset::Legacy},
      {"old", LookPreset::Legacy},
      {"", std::nullopt},
      {" legacy", std::nullopt},
      {"sepia", std::nullopt},
  };
  for (const auto& [text, preset] : cases) EXPECT_EQ(parse_look_preset(text), preset) << text;
}

TEST(LookSummaryTest, TheStatusLine) {
  LookSettings v2a = look_settings_default();
  // Bloom is 0.095 in this preset but prints as 0.09, since the nearest float lies slightly below
  // 0.095 and rounds down.
  EXPECT_EQ(look_summary(v2a),
            "look V2a: tonemap Neutral  exp +0.0  AA Smaa  sharpen 0.55  bloom 0.09  SSAO off  fog on  grade on");
  v2a.rt_active = true;
  // SSAO is asked for here and still reads as off, because the line shows what is in effect and
  // ray tracing switches it off. Once the flag is cleared below, the same request reads as on.
  v2a.ssao = true;
  EXPECT_EQ(look_summary(v2a),
            "look V2a: tonemap Neutral  exp +0.0  AA Smaa  sharpen 0.55  bloom 0.09  SSAO off  fog on  grade on  (RT)");
  v2a.rt_active = false;
  v2a.exposure = -1.3f;
  EXPECT_EQ(look_summary(v2a),
            "look V2a: tonemap Neutral  exp -1.3  AA Smaa  sharpen 0.55  bloom 0.09  SSAO on  fog on  grade on");
  EXPECT_EQ(look_summary(look_settings_legacy()),
            "look Legacy: tonemap Tony  exp +0.0  AA Msaa  sharpen 0.00  bloom 0.00  SSAO off  fog off  grade off");
}

// Compares each key with the one before it and goes down into nested objects. The first key has no
// predecessor, hence the extra flag. Arrays are not entered, so objects inside an array would go
// unchecked.
void expect_sorted_members(const nlohmann::json& j, const std::string& path) {
  if (!j.is_object()) return;
  std::string last;
  bool first = true;
  for (auto it = j.begin(); it != j.end(); ++it) {
    EXPECT_TRUE(first || last < it.key()) << path << it.key();
    first = false;
    last = it.key();
    expect_sorted_members(it.value(), path + it.key() + ".");
  }
}

TEST(LookSummaryTest, TheJsonFormSortsMembersAndWritesNanAsNull) {
  LookSettings settings = look_settings_default();
  settings.exposure = std::numeric_limits<float>::quiet_NaN();
  settings.camera.fov = 40;
  const nlohmann::json j = look_settings_to_json(settings);
  expect_sorted_members(j, "");
  // The member must already be null in the tree. The JSON library would print a stored NaN as null
  // as well, so looking at the printed text could not tell the two apart.
  EXPECT_TRUE(j["exposure"].is_null());
  EXPECT_EQ(j["camera"]["fov"], 40.0);
  // The comparison is with the double 0.095. A float simply widened to double would be about
  // 0.0949999988 and fail, so the conversion has to give back the short decimal.
  EXPECT_EQ(j["bloom"]["intensity"], 0.095);
  EXPECT_EQ(j["tonemapping"], "neutral");
  EXPECT_EQ(j["shadows"]["directional_map_size"], 4096);
  EXPECT_EQ(j["town"]["fog"]["color"].size(), 4u);
  EXPECT_EQ(j["town"]["grade"]["curve_r"].size(), 16u);
  EXPECT_FALSE(j.contains("rt_active"));
  // The count covers the top-level members and leaves out the ray tracing flag. A new setting in
  // the JSON form needs this number raised.
  EXPECT_EQ(j.size(), 19u);
}

TEST(LookSummaryTest, GradeSettingsTakeOnlySixteenKnotCurves) {
  GradeLook grade = look_settings_default().town.grade;
  // One curve is a knot too long and one a knot too short. Neither is cut or padded: each falls
  // back to the identity curve on its own, while the red curve of sixteen knots is kept.
  grade.curve_g.push_back(1);  // 17 knots
  grade.curve_b.pop_back();    // 15 knots
  const auto settings = look_grade_from_settings(grade);
  EXPECT_EQ(settings.curve_r[1], 0.0552f);
  EXPECT_EQ(settings.curve_g, nerith_look::identity_curve());
  EXPECT_EQ(settings.curve_b, nerith_look::identity_curve());
  EXPECT_EQ(settings.saturation, 1.06f);
  EXPECT_EQ(settings.curve_amount, 0.0f);
  EXPECT_EQ(settings.focus, (std::array<float, 2>{0.5f, 0.5f}));
  // The default grade must convert to the default settings of the grading library, so a look
  // without a grade changes nothing.
  EXPECT_EQ(look_grade_from_settings(grade_look_default()), nerith_look::LookGradeSettings{});
}

TEST(LookSummaryTest, AmbientFillGradient) {
  // The three colours differ in every channel and in alpha, so a mix-up of colours or channels
  // shows. The black one in the middle leaves the added light alone in the result, which the
  // override check below relies on.
  const GradientColors colors{{{0.1f, 0.2f, 0.3f, 0.5f}, {0, 0, 0, 0}, {1, 1, 1, 1}}};
  EXPECT_FALSE(ambient_fill_gradient(look_settings_default().dungeon, colors, false, 0, 220, false));
  const SceneLook town = look_settings_default().town;
  const auto filled = ambient_fill_gradient(town, colors, false, 0, 220, false);
  ASSERT_TRUE(filled);
  // The IEC 61966-2-1 decoding of the town's ambient colour.
  const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_NEAR((*filled)[i][c], colors[i][c] + 800 * 0.85 / 220 * linear(town.ambient_color[c]), 1e-4);
  for (const auto& color : *filled) EXPECT_EQ(color[3], 1.0f);
  // A divisor this close to zero would blow the added light up, so no gradient is returned. The
  // caller gets an empty result, not a black one.
  EXPECT_FALSE(ambient_fill_gradient(town, colors, false, 0, 0.001f, false));
  EXPECT_FALSE(ambient_fill_gradient(town, colors, false, 0, 220, true));
  // The override's value is scaled by 1800 in place of the scene's ambient.
  const auto overridden = ambient_fill_gradient(town, colors, true, 1, 220, false);
  ASSERT_TRUE(overridden);
  // The input here is 0, so the result is the fill by itself: 1800 x 0.85 / 220 is about 6.95,
  // times the decoded 0.7, about 0.45, which makes roughly 3.1.
  EXPECT_NEAR((*overridden)[1][0], 1800 * 0.85 / 220 * linear(0.7), 1e-4);
}

// ---------------------------------------------------------------------------------------------------
// Start-up resolution.

struct TempFile {
  fs::path path;
  explicit TempFile(std::string_view text) {
    // The object's address goes into the name, so two files alive at once in the same test never
    // share a path.
    path = fs::temp_directory_path() / fmt::format("look-test-{}.toml", static_cast<const void*>(this));
    // The stream is a temporary and closes at the end of this statement. The text is thus on disk
    // before the code under test opens the file.
    std::ofstream(path) << text;
  }
  ~TempFile() { fs::remove(path); }
};

// The preset comes first, then the file, then the overrides from left to right, each laid over
// what is there. A later step wins for the keys it names.
TEST(LookResolveTest, PresetFileAndSetsInOrder) {
  HostOptions options;
  EXPECT_EQ(look_settings_from_options(options).value(), look_settings_default());
  options.look_preset = LookPreset::Legacy;
  EXPECT_EQ(look_settings_from_options(options).value(), look_settings_legacy());
  options.look_sets = {"preset=v2a"};
  EXPECT_EQ(look_settings_from_options(options).value(), look_settings_default());

  // The misspelt key in the file does not stop the start, unlike the same mistake in an override
  // further down, which is an error.
  TempFile file("exposure = 0.5\n[camera]\nmisspelt = 1\n");
  options = HostOptions{};
  options.look_file = file.path.string();
  // The file says 0.5 and the override says 2, so 2 must come out.
  options.look_sets = {"exposure=2", "bloom.intensity=0.3"};
  const LookSettings resolved = look_settings_from_options(options).value();
  EXPECT_EQ(resolved.exposure, 2.0f);
  EXPECT_EQ(resolved.bloom.intensity, 0.3f);
  // A preset given last wipes out the file and the earlier override, so the order in the list
  // matters.
  options.look_sets = {"bloom.intensity=0.3", "preset=legacy"};
  EXPECT_EQ(look_settings_from_options(options).value(), look_settings_legacy());
  options.look_sets = {"camera.misspelt=1"};
  EXPECT_EQ(look_settings_from_options(options).error(), "--look-set: unknown key 'camera.misspelt'");

  TempFile bad("tonemapping = \"ACES\"\n");
  options = HostOptions{};
  options.look_file = bad.path.string();
  // The reader's message is prefixed with the path, because the text alone would not say which
  // file to mend. Only the beginning is compared, as the full wording is covered by the reader
  // tests.
  EXPECT_TRUE(look_settings_from_options(options).error().starts_with(bad.path.string() + ": unknown variant `ACES`"));
  options.look_file = (fs::temp_directory_path() / "no-such-look.toml").string();
  EXPECT_EQ(look_settings_from_options(options).error(), *options.look_file + ": No such file or directory");
}

// A look file's misspelt keys change nothing and each gets one warning line naming the file and the key (a
// key inside a section by its dotted path; an enumeration written as a table is no unknown key).
TEST(LookResolveTest, EachSkippedKeyOfTheLookFileIsWarnedOnce) {
  // Each mistake sits in a different place: at the top level, in a section, in a nested section,
  // and as a whole unknown section. The table form of the tone mapper is valid and must not be
  // reported.
  TempFile file(
      "exposure = 0.5\nexpsoure = 1\ntonemapping = { agx = {} }\n[camera]\nfvo = 40\n[town.fog]\nenabeld = true\n"
      "[dungoen]\nambient = 2\n");
  HostOptions options;
  options.look_file = file.path.string();
  std::ostringstream seen;
  // The logger is shared by the whole process, so the test adds its own sink and raises nothing
  // else for good. The level is set to info for the call, so that a stricter level cannot swallow
  // the warnings.
  const auto logger = module_logger("skarvendel_host::app::look");
  const auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(seen);
  sink->set_pattern("%l %v");
  logger->sinks().push_back(sink);
  const auto level = logger->level();
  logger->set_level(spdlog::level::info);
  const auto resolved = look_settings_from_options(options);
  // Level and sinks are restored before the first assertion. An early return there would otherwise
  // leave the logger writing into a stream that no longer exists.
  logger->set_level(level);
  logger->sinks().pop_back();
  ASSERT_TRUE(resolved) << resolved.error();
  LookSettings wanted = look_settings_default();
  wanted.exposure = 0.5f;
  wanted.tonemapping = Tonemap::Agx;
  EXPECT_EQ(*resolved, wanted);
  const std::string at = "warning look file " + file.path.string() + ": unknown key ";
  // The lines come in key order and not in file order: `expsoure` stands second in the file but is
  // reported third. The unknown section gets a single line, and the key inside it gets none.
  EXPECT_EQ(seen.str(), at + "`camera.fvo` skipped\n" + at + "`dungoen` skipped\n" + at + "`expsoure` skipped\n" + at +
                            "`town.fog.enabeld` skipped\n");

  // A file of known keys only logs nothing.
  TempFile clean("exposure = 0.5\n[camera]\nfov = 12\n");
  options.look_file = clean.path.string();
  // The stream still holds the four warnings from the first file and has to be emptied before the
  // second one is read.
  seen.str("");
  logger->sinks().push_back(sink);
  ASSERT_TRUE(look_settings_from_options(options));
  logger->sinks().pop_back();
  EXPECT_EQ(seen.str(), "");
}

// Text the TOML library would recurse through once per level (a key of 40,000 parts overflowed the stack),
// and files that never end or are too large, are refused with the file's name before they are parsed.
TEST(LookResolveTest, DeepTextsAndEndlessOrLargeFilesAreRefusedByName) {
  std::string key = "a";
  // Together with the first part this makes exactly 40,000 parts, the number the messages quote.
  // The key is tried both as a dotted key and as a table header, since each could nest that
  // deeply.
  for (int i = 1; i < 40000; ++i) key += ".a";
  TempFile dotted(key + " = 1\n");
  TempFile header("exposure = 1\n[" + key + "]\n");
  // A mebibyte of comment signs and a line break is one byte over the cap. As the text is a single
  // valid comment, nothing but its size can have it refused.
  TempFile large(std::string(1 << 20, '#') + "\n");
  HostOptions options;
  options.look_file = dotted.path.string();
  EXPECT_EQ(look_settings_from_options(options).error(),
            dotted.path.string() + ": a key of 40000 parts; at most 128 levels of nesting are read (line 1, column 1)");
  options.look_file = header.path.string();
  EXPECT_EQ(look_settings_from_options(options).error(),
            header.path.string() + ": a key of 40000 parts; at most 128 levels of nesting are read (line 2, column 1)");
  // This device never reports an end, so the cap has to work while reading. Reading to the end
  // first and measuring afterwards would never finish.
  options.look_file = "/dev/zero";
  EXPECT_EQ(look_settings_from_options(options).error(), "/dev/zero: larger than 1 MiB, the cap for a look file");
  options.look_file = large.path.string();
  EXPECT_EQ(look_settings_from_options(options).error(),
            large.path.string() + ": larger than 1 MiB, the cap for a look file");

  // An override's value is tried as TOML under the same bound (a deep one is then taken as text).
  std::string deep_value = "{" + key + " = 1}";
  LookSettings settings = look_settings_default();
  // Taken as text, the value is no number and `exposure` refuses it. What matters is that the call
  // returns with an error, and that the settings stay as they were.
  EXPECT_TRUE(apply_look_set(settings, "exposure=" + deep_value).has_value());
  EXPECT_EQ(settings, look_settings_default());
}

}  // namespace
}  // namespace skarvendel_host::app::look
