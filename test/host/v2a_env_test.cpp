// The sequel-art environment's entry: the saved choice's file form, which contract is in force (the V2A
// folder's, the built-in one of the host's assets folder, or none) with its log record, how the switch
// option, the saved choice and the priority combine, and Ctrl+E with the file it rewrites.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/assets/v2a_env/v2a_env.hpp"
#include "app/look/v2a_env_upkeep/v2a_env_upkeep.hpp"
#include "app/world/world_extras/world_extras.hpp"
#include "engine/engine.hpp"
#include "engine/input/input.hpp"
#include "log_capture.hpp"
#include "fixtures/v2a_manifest/manifest_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace skarvendel_host;
using namespace skarvendel_host::app::v2a_env;

// Runs each text through read_saved, which returns either the choices it found or an error. A key
// that is absent leaves its field empty, so a caller can tell "not saved" from "saved as false".
TEST(V2aEnvSettings, ReadsTheTwoKeysOrNothing) {
  struct Case {
    const char* text;
    bool ok;
    Saved want;
  };
  // Key names and values are both matched by exact case, but with different results: a key such as
  // Enabled is merely unknown and ignored, while the value "V2A" refuses the whole text. A
  // priority may also be a table with the choice as its single key. Numbers are not taken as
  // booleans, and a repeated key is an error.
  const Case cases[] = {
      {"", true, {}},
      {"priority = \"pack\"\n", true, {std::nullopt, Priority::Pack}},
      {"enabled = false\npriority = \"v2a\"\n", true, {false, Priority::V2a}},
      {"enabled = true\n[other]\nkeys = [1, 2, {a = 3}]\n", true, {true, std::nullopt}},
      {"priority = { pack = {} }\n", true, {std::nullopt, Priority::Pack}},
      {"priority = \"V2A\"\n", false, {}},
      {"priority = \" v2a\"\n", false, {}},
      {"enabled = false\n", true, {false, std::nullopt}},
      {"Enabled = false\nPriority = \"pack\"\n", true, {}},
      {"priority = \"hd\"\n", false, {}},
      {"enabled = 1\n", false, {}},
      {"enabled = true\nenabled = false\n", false, {}},
      {"priority = { pack = 1, v2a = 2 }\n", false, {}},
      {"enabled = \n", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = read_saved(c.text);
    // ASSERT leaves the test on a mismatch, so the dereference below is reached only when got
    // holds a value.
    ASSERT_EQ(got.has_value(), c.ok) << (got ? "" : got.error());
    if (c.ok) {
      EXPECT_EQ(*got, c.want);
    }
  }
  EXPECT_EQ(saved_text(true, Priority::Pack), "enabled = true\npriority = \"pack\"\n");
  // Whatever saved_text writes must be readable again, in the same lower-case spelling that
  // read_saved accepts.
  EXPECT_EQ(read_saved(saved_text(false, Priority::V2a)), (Saved{false, Priority::V2a}));
}

// Builds a private folder tree for each test: a V2A folder and an assets folder, both without a
// contract until the test calls contract_in. That lets a test choose which candidate
// resolve_env_state can find.
class V2aEnvStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("v2a_env_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id and test name may have left behind.
    fs::remove_all(root_);
    // The settings file lies in this folder's parent, cache, so creating the V2A folder also
    // creates the place settings() writes to.
    v2a_ = root_ / "cache" / "glb";
    assets_ = root_ / "assets";
    fs::create_directories(v2a_);
    fs::create_directories(assets_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // The scale can be chosen because 0.0 yields a contract that is refused, which the fallback test
  // relies on.
  void contract_in(const fs::path& dir, double scale = 0.75) {
    auto v = fixtures::v2a_manifest::env_manifest();
    v.set("scale", scale);
    fixtures::v2a_manifest::write(dir / "env" / "env.resolved.json", v);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call reads it. Opening it also empties an earlier file.
  void settings(const std::string& text) { std::ofstream(settings_path(), std::ios::binary) << text; }
  fs::path settings_path() const { return root_ / "cache" / "v2a_env.toml"; }
  // A missing file reads as an empty string here, so tests that care whether it exists ask
  // fs::exists.
  std::string settings_file() const {
    std::ifstream in(settings_path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Sets the V2A folder alone; the switch and priority options stay unset, leaving the saved
  // choice or the defaults to decide.
  HostOptions options() const {
    HostOptions o;
    o.v2a_dir = v2a_.string();
    return o;
  }
  fs::path root_, v2a_, assets_;
};

TEST_F(V2aEnvStart, TheV2aContractWithoutSettingsIsOnWithTheV2aPriority) {
  contract_in(v2a_);
  LogCapture log;
  const auto s = resolve_env_state(options(), assets_);
  ASSERT_TRUE(s.contract);
  EXPECT_TRUE(s.enabled);
  EXPECT_FALSE(s.builtin);
  EXPECT_TRUE(s.dirty);
  EXPECT_EQ(s.priority, Priority::V2a);
  EXPECT_EQ(s.selected_dir, v2a_);
  EXPECT_EQ(s.settings_path, settings_path());
  // Joins the quoted level names with commas, as the log does. Taking names and counts from the
  // loaded contract keeps the expected line right when the fixture manifest grows.
  const std::string levels = [&] {
    std::string l;
    for (auto& [name, level] : s.contract->levels) l += (l.empty() ? "\"" : ", \"") + name + "\"";
    return l;
  }();
  EXPECT_TRUE(log.contains(fmt::format("V2A environment: {} models, {} materials, levels [{}] (on, priority V2a)",
                                       s.contract->models.size(), s.contract->materials.size(), levels)))
      << log.text();
}

TEST_F(V2aEnvStart, TheSwitchOptionWinsOverTheSavedChoiceAndTheSavedChoiceOverTheDefault) {
  contract_in(v2a_);
  struct Case {
    const char* file;
    std::optional<std::string> option, priority;
    bool enabled;
    Priority want;
  };
  // The two settings are decided separately: in the fourth row the priority option wins while the
  // saved "off" still holds. In the third, "hd" as an option means Pack, although the settings
  // file refuses that word.
  const Case cases[] = {
      {"enabled = true\n", "off", std::nullopt, false, Priority::V2a},
      {"enabled = false\npriority = \"pack\"\n", std::nullopt, std::nullopt, false, Priority::Pack},
      {"enabled = false\n", "on", "hd", true, Priority::Pack},
      {"enabled = false\npriority = \"pack\"\n", std::nullopt, "v2a", false, Priority::V2a},
      // A file that does not fit counts as nothing saved.
      {"enabled = false\npriority = \"V2A\"\n", std::nullopt, std::nullopt, true, Priority::V2a},
      {"enabled = 1\n", std::nullopt, std::nullopt, true, Priority::V2a},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Replaces the previous row's file, so each row starts from its own saved choice.
    settings(c.file);
    auto o = options();
    o.v2a_env = c.option;
    o.v2a_env_priority = c.priority;
    const auto s = resolve_env_state(o, assets_);
    EXPECT_EQ(s.enabled, c.enabled);
    EXPECT_EQ(s.priority, c.want);
  }
}

TEST_F(V2aEnvStart, ASettingsFileThatDoesNotFitIsReportedAndTheDefaultsApply) {
  contract_in(v2a_);
  // The first line is valid by itself, yet the bad priority discards the file as a whole; the
  // environment therefore ends up on.
  settings("enabled = false\npriority = \"V2A\"\n");
  LogCapture log;
  const auto s = resolve_env_state(options(), assets_);
  EXPECT_TRUE(s.enabled);
  EXPECT_TRUE(log.contains("V2A environment settings " + settings_path().string() + " not used")) << log.text();
  EXPECT_TRUE(log.contains("the defaults apply"));
}

// A key of 40,000 parts overflowed the TOML library's stack; it is now refused by its nesting, with the file.
TEST_F(V2aEnvStart, ADeeplyNestedSettingsFileIsReportedAndTheDefaultsApply) {
  contract_in(v2a_);
  std::string key = "enabled";
  // Counting starts at 1 because "enabled" is already the first part: 39,999 additions make the
  // 40,000 parts named in the log line.
  for (int i = 1; i < 40000; ++i) key += ".a";
  // The valid priority in front shows that nothing is kept from a refused file: the result is the
  // default V2a, not Pack.
  settings("priority = \"pack\"\n" + key + " = false\n");
  LogCapture log;
  const auto s = resolve_env_state(options(), assets_);
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.priority, Priority::V2a);
  EXPECT_TRUE(
      log.contains("V2A environment settings " + settings_path().string() +
                   " not used (a key of 40000 parts; at most 128 levels of nesting are read); the defaults apply"))
      << log.text().substr(0, 2000);
}

TEST_F(V2aEnvStart, TheBuiltInContractIsTakenWhenTheV2aFolderHasNoneAndItsSettingsAreLeftAlone) {
  contract_in(assets_);
  // This file would switch the environment off if it were read, so the enabled state below shows
  // that the built-in contract ignores it.
  settings("enabled = false\n");
  LogCapture log;
  auto s = resolve_env_state(options(), assets_);
  ASSERT_TRUE(s.contract);
  EXPECT_TRUE(s.builtin);
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.selected_dir, assets_);
  // Without a path there is nowhere to save to, so the call below leaves the file as it was.
  EXPECT_FALSE(s.settings_path);
  EXPECT_TRUE(log.contains("Built-in environment: ")) << log.text();
  s.interactive = true;
  s.save_env_settings(false);
  EXPECT_EQ(settings_file(), "enabled = false\n");
}

TEST_F(V2aEnvStart, WithoutAContractNothingIsOnAndTheFirstCandidateIsNamed) {
  LogCapture log;
  auto o = options();
  // Even an explicit "on" cannot enable an environment that has no contract.
  o.v2a_env = "on";
  auto s = resolve_env_state(o, assets_);
  EXPECT_FALSE(s.contract);
  EXPECT_FALSE(s.enabled);
  // When no candidate has a contract, the state still points at the first one, the V2A folder, and
  // the log names the file expected there.
  EXPECT_EQ(s.selected_dir, v2a_);
  const std::string looked = (v2a_ / "env/env.resolved.json").string();
  EXPECT_TRUE(
      log.contains("V2A environment: not available (import your V2A installation in the launcher; looked for Some(\"" +
                   looked + "\"))"))
      << log.text();
  // A request to switch on is also without effect as long as there is no contract.
  s.save_env_settings(true);
  EXPECT_FALSE(s.enabled);
  LogCapture none;
  // With neither a V2A folder nor an assets folder there is no candidate at all, so the log says
  // None instead of a path.
  resolve_env_state(HostOptions{}, std::nullopt);
  EXPECT_TRUE(none.contains("looked for None)")) << none.text();
}

TEST_F(V2aEnvStart, ARefusedContractIsPassedOverWithItsReasonAndTheBuiltInOneTaken) {
  // The V2A folder comes first in the search, so its contract is tried and refused before the
  // valid one in the assets folder is taken.
  contract_in(v2a_, 0.0);
  contract_in(assets_);
  LogCapture log;
  const auto s = resolve_env_state(options(), assets_);
  EXPECT_TRUE(log.contains("V2A environment ignored: " + (v2a_ / "env/env.resolved.json").string() +
                           ": invalid tiles-per-metre scale"))
      << log.text();
  EXPECT_TRUE(s.builtin);
  EXPECT_TRUE(s.contract);
}

// Ctrl+E through the app: off, then on, the file rewritten with both keys each time; E alone or Ctrl
// held without a new E press does nothing; a scripted run never writes the file.
TEST_F(V2aEnvStart, CtrlETogglesAndRewritesTheSettingsFile) {
  contract_in(v2a_);
  for (bool scripted : {false, true}) {
    SCOPED_TRACE(scripted);
    // Removes the file of the previous round; otherwise the scripted round would find the one
    // written by the unscripted round.
    fs::remove(settings_path());
    engine::App app;
    auto o = options();
    if (scripted) o.script = "run.txt";
    // The options must be in the world before the plugin is added: the state is already resolved
    // when it is checked below, ahead of the first update.
    app.insert_resource(o);
    app.add_plugins(V2aEnvPlugin{assets_});
    LogCapture log;
    using engine::KeyCode;
    auto keys = [&]() -> engine::ButtonInput<KeyCode>& {
      return app.world().resource_mut<engine::ButtonInput<KeyCode>>();
    };
    // Simulates one frame of input. Held keys are pressed first and clear() then drops their "just
    // pressed" mark, so only the keys pressed after it count as new. Swapping those steps would
    // make a held key look like a fresh press.
    auto frame = [&](std::initializer_list<KeyCode> press, std::initializer_list<KeyCode> hold) {
      // Starts from no keys at all, so a key from the previous frame cannot linger and keep a
      // repeated press from counting as new.
      keys().reset_all();
      for (auto k : hold) keys().press(k);
      keys().clear();  // held from earlier frames
      for (auto k : press) keys().press(k);
      app.update();
    };
    ASSERT_TRUE(app.world().resource<V2aEnvState>().enabled);
    frame({KeyCode::KeyE}, {});
    EXPECT_TRUE(app.world().resource<V2aEnvState>().enabled);
    frame({KeyCode::KeyE}, {KeyCode::ControlLeft});
    EXPECT_FALSE(app.world().resource<V2aEnvState>().enabled);
    EXPECT_TRUE(log.contains("V2A environment off"));
    // No settings file existed before the first toggle, so this also shows that an unscripted run
    // creates it.
    EXPECT_EQ(fs::exists(settings_path()), !scripted);
    if (!scripted) {
      // The priority in force is written too, although it was never saved before and came from the
      // default.
      EXPECT_EQ(settings_file(), "enabled = false\npriority = \"v2a\"\n");
    }
    // Both keys are down but neither is new, so holding the combination does not toggle again on
    // later frames.
    frame({}, {KeyCode::ControlLeft, KeyCode::KeyE});
    EXPECT_FALSE(app.world().resource<V2aEnvState>().enabled);
    // The right Ctrl key works like the left one used above.
    frame({KeyCode::KeyE}, {KeyCode::ControlRight});
    EXPECT_TRUE(app.world().resource<V2aEnvState>().enabled);
    EXPECT_TRUE(log.contains("V2A environment on"));
    if (!scripted) {
      EXPECT_EQ(settings_file(), "enabled = true\npriority = \"v2a\"\n");
    }
  }
}

TEST(V2aEnvState, LevelArtIsInForceForAListedLevelOfAnEnvironmentInUse) {
  EnvFile with_town;
  with_town.levels.emplace("town", EnvLevel{});
  // The contract is taken by value and moved into the state, so with_town stays intact for the
  // later calls.
  auto state = [&](bool enabled, bool builtin, bool hd, std::optional<EnvFile> contract) {
    V2aEnvState s;
    s.enabled = enabled;
    s.builtin = builtin;
    s.hd_graphics = hd;
    s.contract = std::move(contract);
    return s;
  };
  // The state that meets the conditions; the later ones each change a part of it to show which
  // parts matter.
  const V2aEnvState on = state(true, false, true, with_town);
  EXPECT_TRUE(level_art_in_force(on, "town"));
  EXPECT_FALSE(level_art_in_force(on, "Town")) << "keys compare exactly";
  EXPECT_FALSE(level_art_in_force(on, "cathedral"));
  EXPECT_FALSE(level_art_in_force(on, ""));
  EXPECT_FALSE(level_art_in_force(state(true, false, true, EnvFile{}), "town")) << "an empty levels map";
  EXPECT_FALSE(level_art_in_force(state(true, true, false, with_town), "town"))
      << "a built-in environment needs the core's HD graphics";
  EXPECT_TRUE(level_art_in_force(state(true, true, true, with_town), "town"));
  EXPECT_TRUE(level_art_in_force(state(true, false, false, with_town), "town")) << "a converted one does not";
  EXPECT_FALSE(level_art_in_force(state(false, false, true, with_town), "town"));
  EXPECT_FALSE(level_art_in_force(state(true, false, true, std::nullopt), "town"));
}

TEST(V2aEnvUpkeep, PlacementsUnderConvertedStructuresAreCoveredOnlyWhileThoseWin) {
  V2aEnvState s;
  s.enabled = true;
  // Each rectangle gives the lowest x and z, then the highest x and z. The second has equal
  // corners and still covers an area, as the sample at (40, 41.5) shows.
  s.structure_rects = {{10, 20, 12, 22}, {40, 40, 40, 40}};
  struct Case {
    float x, z;
    bool covered;
  };
  // The samples fit a reach from 0.5 below the lowest value to 1.5 above the highest, ends
  // included. For x from 10 to 12 that is 9.5 to 13.5, so 13.5 is covered and 13.6 is not.
  for (const Case& c : {Case{9.5f, 20, true}, Case{13.5f, 23.5f, true}, Case{13.6f, 21, false}, Case{11, 19.4f, false},
                        Case{40, 41.5f, true}, Case{0, 0, false}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(placement_covered(s, c.x, c.z), c.covered);
  }
  s.priority = Priority::Pack;
  EXPECT_FALSE(placement_covered(s, 11, 21));
  // Puts the priority back first, so that the last check fails on the enabled flag alone.
  s.priority = Priority::V2a;
  s.enabled = false;
  EXPECT_FALSE(placement_covered(s, 11, 21));
}

// In the app: a covered placement is hidden, every other one set back to inherited, also one another
// module had made visible; with the environment off every placement is inherited.
TEST(V2aEnvUpkeep, ThePlacementPriorityOwnsThePlacementsVisibility) {
  engine::App app;
  V2aEnvState s;
  s.enabled = true;
  s.structure_rects = {{10, 20, 12, 22}};
  // The state moves into the app here; later changes have to go through the world's resource.
  app.insert_resource(std::move(s));
  app.add_plugins(app::v2a_env_upkeep::V2aEnvUpkeepPlugin{});
  auto& w = app.world();
  // Both placements start as Visible, a value the upkeep never leaves in this test, so each
  // expected result proves that it wrote something.
  const auto under =
      w.spawn(app::world_extras::PlacementMesh{}, engine::Transform::from_xyz(11, 0, 21), engine::Visibility::Visible);
  const auto beside =
      w.spawn(app::world_extras::PlacementMesh{}, engine::Transform::from_xyz(30, 0, 21), engine::Visibility::Visible);
  app.update();
  EXPECT_EQ(*w.get<engine::Visibility>(under), engine::Visibility::Hidden);
  EXPECT_EQ(*w.get<engine::Visibility>(beside), engine::Visibility::Inherited);
  // The change takes effect in the next update, which must also release the placement it had
  // hidden. That one returns to Inherited, not to the Visible it was spawned with.
  w.resource_mut<V2aEnvState>().enabled = false;
  app.update();
  EXPECT_EQ(*w.get<engine::Visibility>(under), engine::Visibility::Inherited);
}

TEST(V2aEnvUpkeep, TheCameraOverrideTakesTheNumbersItFinds) {
  // Numbers that are not given keep their defaults, 35.5 for the second and 45 for the third.
  EXPECT_EQ(camera_override_from("18"), (CameraOverride{18, 35.5f, 45}));
  // A part that is no number is skipped without holding its place: 30 moves up into the second
  // value and the third keeps its default.
  EXPECT_EQ(camera_override_from("18, a, 30"), (CameraOverride{18, 30, 45}));
  // Spaces around a number do not matter, and a fourth number is ignored.
  EXPECT_EQ(camera_override_from(" 20 ,40, 90, 7"), (CameraOverride{20, 40, 90}));
  // Without a single number there is no override at all, rather than one made of defaults.
  EXPECT_FALSE(camera_override_from("far, away"));
  EXPECT_FALSE(camera_override_from(""));
}

}  // namespace
