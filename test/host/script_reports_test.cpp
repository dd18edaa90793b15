// What scripted runs write: the gameplay-state document, the capture sidecar, the probe's hiding and
// scene report, and the run's outputs, which stay below the script's folder; and the script check that
// ends a run with a bad script before the core starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/world/camera/capture_sidecar.hpp"
#include "app/tools/probe/probe.hpp"
#include "app/frame/rt_config.hpp"
#include "app/tools/script/gameplay_state.hpp"
#include "app/tools/script/script.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/material.hpp"
#include "fake_core.hpp"
#include "app/frame/run_output.hpp"
#include "script_test_support.hpp"

namespace skarvendel_host::app {
namespace {

using script_test::entity;

// A scratch folder that lives as long as the object. Its name holds the process number, so test
// processes running side by side do not meet. Two objects in one process would share the path, and
// the second would wipe the first one's files, so a test holds one at a time.
class TempFolder {
 public:
  TempFolder() : path_(std::filesystem::temp_directory_path() / ("skarvendel-reports-" + std::to_string(::getpid()))) {
    // Clears what an earlier process with the same number may have left, so a test that looks for
    // a missing file does not find an old one.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  // Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a caller
  // sees a missing file as empty content.
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

// The JSON library keeps an object's keys sorted, so the result is alphabetical whatever order the
// values were set in, and the expected lists below are written that way.
std::vector<std::string> keys(const nlohmann::json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(GameplayStateTest, WithoutTheCoreOnlyTheFrameIsReported) {
  fake_core::reset();
  SceneState scene;
  scene.tick = 77;
  scene.in_game = 1;
  scene.level_number = 2;
  scene.level_type = 1;
  scene.level_revision = 9;
  scene.entities = {entity(0x02000001, 1, 5, 5),        entity(0x02000002, 1, 50, 5, HostEntityFlagDead),
                    entity(0x03000001, 3, 1, 1, 0, 58), entity(0x03000002, 3, 2, 2, 0, 3),
                    entity(0x03000003, 3, 1, 2, 0, 1),  entity(0x04000001, 4, 3, 3),
                    entity(0x06000001, 6, 4, 4)};
  // The flags after the scene say whether the core may be asked, whether the inventory is wanted
  // and whether the store is wanted. Here the inventory is asked for and still comes out null, as
  // there is no core.
  nlohmann::json d = script::gameplay_state_json(scene, false, true, false);
  // Sets the key that the list below names, whatever the function itself put there.
  d["brightness"] = nullptr;
  EXPECT_EQ(keys(d),
            (std::vector<std::string>{"barrels",        "belt",       "brightness", "corpses",  "difficulty",
                                      "doors",          "game_tick",  "gold",       "hero",     "hirelings",
                                      "in_game",        "info",       "inventory",  "items",    "level",
                                      "level_revision", "level_type", "menu",       "messages", "monsters",
                                      "native_core",    "panels",     "player",     "players",  "reachable_closed_door",
                                      "running",        "schema",     "scope",      "stamina",  "store",
                                      "survivors_hunt", "towners",    "triggers"}));
  // Indexing a document that is not const adds a missing key as null, so this loop alone could not
  // tell null from absent. The key list above has already shown that the keys exist.
  for (const char* k :
       {"reachable_closed_door", "gold", "running", "stamina", "belt", "menu", "difficulty", "inventory", "player",
        "hero", "store", "triggers", "hirelings", "survivors_hunt", "panels", "info"})
    EXPECT_TRUE(d[k].is_null()) << k;
  EXPECT_TRUE(d["messages"].is_array() && d["messages"].empty()) << "no core to show messages";
  EXPECT_EQ(d["game_tick"], 77);
  EXPECT_EQ(d["level_revision"], 9);
  EXPECT_EQ(d["scope"], "observed native state; no simulation mutation");
  EXPECT_EQ(d["native_core"], false);
  // The living monster 0x02000001 is left out and the dead one at x = 50 is kept: with no player
  // there is no distance to choose by.
  ASSERT_EQ(d["monsters"].size(), 1u) << "without a player only dead monsters";
  EXPECT_EQ(d["monsters"][0]["id"], 0x02000002);
  EXPECT_EQ(keys(d["monsters"][0]), (std::vector<std::string>{"anim", "dead", "direction", "flags", "frame",
                                                              "frame_count", "id", "name", "position", "type"}));
  EXPECT_TRUE(d["monsters"][0]["name"].is_null()) << "no core to name it";
  // The three entities of kind 3 are sorted by their type: 58 is a barrel, 1 a door, and 3 goes to
  // neither list.
  ASSERT_EQ(d["barrels"].size(), 1u);
  EXPECT_EQ(d["barrels"][0]["type"], 58);
  ASSERT_EQ(d["doors"].size(), 1u) << "type 3 is neither door nor barrel";
  EXPECT_EQ(keys(d["items"][0]), (std::vector<std::string>{"dead", "flags", "frame", "frame_count", "id", "kind",
                                                           "position", "type", "variant"}));
  EXPECT_EQ(d["corpses"].size(), 1u);
}

// Fills the fake core first and then builds the document from it and the scene, so every value
// checked below can be traced to one of these assignments.
TEST(GameplayStateTest, WithTheCoreAndTheInventoryOpen) {
  fake_core::reset();
  auto& core = fake_core::state();
  core.hero.gold = 1234;
  core.hero.flags = HeroStatusFlagRunning;
  core.hero.stamina = 60;
  // The slot's values come back as type 1, misc_id 4, icon 22 and count 1; the 10 in the middle is
  // not reported. Belt places left unset are still listed, with zeros.
  core.hero.belt[2] = HeroBeltSlot{1, 4, 10, 22, 1};
  core.game_status = HostGameStatus{1, 0x303, 80, 40};
  core.nearest_objects[-1] = 0x03000007;
  // The byte 0xFF can't occur in UTF-8, and the JSON library throws when it dumps such a string.
  // The document must therefore carry the replacement character instead, or the dump further down
  // would fail.
  core.monster_names[0x02000001] = "Fallen One\xFF";
  core.player_messages = {{0, "Aria (lvl 3): well met"}, {1, "Aria has joined the game"}};
  // The fake core holds the snapshot as plain bytes. The pointer taken next looks into this
  // buffer, so later writes through it change what the core reports, and assigning the buffer
  // again would leave it dangling.
  core.interaction.assign(sizeof(InteractionSnapshot), 0);
  auto* snapshot = reinterpret_cast<InteractionSnapshot*>(core.interaction.data());
  snapshot->version = 1;
  snapshot->tick = 55;
  snapshot->panelFlags = 1;
  snapshot->gold = 1234;
  // An icon key of -1 marks an empty place. Zero is a real icon, as item 3 shows, so the zeroed
  // buffer alone would list each place as an item.
  for (auto& item : snapshot->items) item.iconKey = -1;
  snapshot->items[3].iconKey = 0;
  snapshot->items[3].slot = 12;
  snapshot->items[3].quality = 2;
  std::strcpy(snapshot->items[3].tooltip, "Short Sword\xFF");

  SceneState scene;
  scene.entities = {entity(0x01000001, 0, 10, 10, HostEntityFlagLocalHero), entity(0x02000001, 1, 22, 10),
                    entity(0x02000002, 1, 22.01f, 10), entity(0x02000003, 1, 10.1f, 10), entity(0x01000002, 0, 14, 11)};
  scene.entities[0].height = 0.1f;
  // Asks for the inventory but not for the store.
  nlohmann::json d = script::gameplay_state_json(scene, true, true, false);
  EXPECT_EQ(d["gold"], 1234);
  EXPECT_EQ(d["running"], true);
  EXPECT_EQ(d["stamina"], 60);
  ASSERT_EQ(d["belt"].size(), 8u);
  EXPECT_EQ(d["belt"][2], (nlohmann::json{{"count", 1}, {"icon", 22}, {"misc_id", 4}, {"type", 1}}));
  EXPECT_EQ(d["belt"][0], (nlohmann::json{{"count", 0}, {"icon", 0}, {"misc_id", 0}, {"type", 0}}));
  EXPECT_EQ(d["menu"], (nlohmann::json{{"flags", 0x303}, {"music_percent", 80}, {"sound_percent", 40}}));
  EXPECT_EQ(d["reachable_closed_door"], 0x03000007);
  EXPECT_EQ(d["messages"], (nlohmann::json{"Aria (lvl 3): well met", "Aria has joined the game"}))
      << "the newest first";
  // Two numbers are easy to swap here: cell is the snapshot's own slot value, 12, while slot is
  // the place in the items array, 3.
  ASSERT_EQ(d["inventory"]["items"].size(), 1u);
  EXPECT_EQ(
      d["inventory"]["items"][0],
      (nlohmann::json{{"cell", 12}, {"icon", 0}, {"name", "Short Sword\xEF\xBF\xBD"}, {"quality", 2}, {"slot", 3}}));
  EXPECT_EQ(d["inventory"]["tick"], 55);
  // 12.0 from the player is listed, 12.01 is not.
  ASSERT_EQ(d["monsters"].size(), 2u);
  // The limit of 12 is included: the first monster is 22 - 10 = 12 away and stays, the second is
  // 22.01 - 10 = 12.01 away and goes.
  EXPECT_EQ(d["monsters"][0]["id"], 0x02000001);
  EXPECT_EQ(d["monsters"][1]["id"], 0x02000003);
  EXPECT_EQ(d["monsters"][0]["name"], "Fallen One\xEF\xBF\xBD") << "the core's name, as UTF-8";
  EXPECT_TRUE(d["monsters"][1]["name"].is_null()) << "the core names no monster with that id";
  EXPECT_EQ(d["player"]["kind"], 0);
  // Every hero on the level: the local one and another player's, which the player field leaves out.
  ASSERT_EQ(d["players"].size(), 2u);
  EXPECT_EQ(d["players"][0]["id"], 0x01000001);
  EXPECT_EQ(d["players"][0]["local"], true);
  EXPECT_EQ(d["players"][1]["id"], 0x01000002);
  EXPECT_EQ(d["players"][1]["local"], false);
  EXPECT_EQ(d["players"][1]["position"][0], 14.0);
  // The hero's height of 0.1f becomes 0.10000000149011612 as a double. Finding these digits shows
  // that the value is widened and not rounded on its way into the document.
  EXPECT_NE(d.dump().find("0.10000000149011612"), std::string::npos) << "positions are the widened 32-bit values";

  EXPECT_TRUE(script::gameplay_state_json(scene, true, false, false)["inventory"].is_null()) << "the panel is closed";
  // With no game status the menu is null, even though the rest of the core still answers.
  core.game_status.reset();
  EXPECT_TRUE(script::gameplay_state_json(scene, true, false, false)["menu"].is_null());
}

TEST(GameplayStateTest, TheHeroTheTownersTheStoreTheTriggersAndTheHirelings) {
  fake_core::reset();
  auto& core = fake_core::state();
  core.hero.flags = HeroStatusFlagInLevel;
  // Life and mana are held in 64ths of a point. 70 * 64 + 63 is 4543, and dividing by 64 drops the
  // rest and gives 70.
  core.hero.life = 70 * 64 + 63;  // whole points are reported
  core.hero.maxLife = 80 * 64;
  core.hero.mana = 5 * 64;
  core.hero.maxMana = 10 * 64;
  core.hero.level = 2;
  core.hero.experience = 2100;
  // A negative amount must come out as 0, as the hero's gold below shows.
  core.hero.gold = -5;
  core.kills = 3;
  // One numbering covers all the hero's places: equipment from 0, the inventory from 7 and the
  // belt from 47 to 54. The document counts from the start of its own group, so 11 becomes
  // inventory slot 4 and 48 becomes belt slot 1. Number 55 is past the end and must not appear.
  core.hero_item_names = {{0, "Cap"}, {7 + 4, "Dagger"}, {47 + 1, "Potion of Healing"}, {55, "past the belt"}};
  // The values are kind, tile x, tile y and level, so the second trigger is kind 5 at tile (49,
  // 21) with level 5.
  core.triggers = {{0, 40, 41, 0}, {5, 49, 21, 5}};
  // A hireling of player 1 in record 3 told to move to (60, 62), one of player 2 waiting at the tavern.
  core.hirelings = {HostHireling{4, 1, 3, 1, 5, 7, -1, 60, 62, {}}, HostHireling{9, 2, 255, 2, 0, 8, -1, 0, 0, {}}};
  core.interaction.assign(sizeof(InteractionSnapshot), 0);
  auto* snapshot = reinterpret_cast<InteractionSnapshot*>(core.interaction.data());
  snapshot->version = 1;
  // The store is reported only while this panel flag is set; the lines alone are not enough, as
  // the check with cleared flags shows.
  snapshot->panelFlags = SnapshotPanelStore;
  snapshot->storeId = 4;
  snapshot->storeLineCount = 2;
  // The first value is the line's number on the screen, so the document says 1 and 5 and not the
  // places 0 and 1 in the array. The fourth is the price, 0 for the heading and 70 for the dagger.
  snapshot->storeLines[0] = SnapshotStoreEntry{1, 12, 12, 0, -1, 0, 0, 0, {}};
  std::strcpy(snapshot->storeLines[0].text, "I have these items for sale:");
  snapshot->storeLines[1] = SnapshotStoreEntry{5, 60, 12, 70, -1, 1, 1, 0, {}};
  std::strcpy(snapshot->storeLines[1].text, "Dagger");

  SceneState scene;
  scene.entities = {entity(0x01000001, 0, 10, 10, HostEntityFlagLocalHero), entity(0x03000001, 2, 12, 10, 0, 0)};
  nlohmann::json d = script::gameplay_state_json(scene, true, false, true);
  const auto named = [](int slot, const char* name) { return nlohmann::json{{"name", name}, {"slot", slot}}; };
  EXPECT_EQ(d["hero"], (nlohmann::json{{"life", 70},
                                       {"max_life", 80},
                                       {"mana", 5},
                                       {"max_mana", 10},
                                       {"level", 2},
                                       {"experience", 2100},
                                       {"kills", 3},
                                       {"gold", 0},
                                       {"equipped", {named(0, "Cap")}},
                                       {"inventory", {named(4, "Dagger")}},
                                       {"belt", {named(1, "Potion of Healing")}}}));
  // The towner comes from the scene by its kind, 2, although its id starts like those of the
  // objects in the tests above.
  ASSERT_EQ(d["towners"].size(), 1u);
  EXPECT_EQ(d["towners"][0]["id"], 0x03000001);
  EXPECT_EQ(d["triggers"], (nlohmann::json{{{"kind", 0}, {"level", 0}, {"tile", {40, 41}}},
                                           {{"kind", 5}, {"level", 5}, {"tile", {49, 21}}}}));
  // Builds the expected hireling from the numbers that differ between the two; the target is -1
  // for both.
  const auto hireling = [](int id, int owner, int seat, int hireling_class, int order, int stamp, int x, int y) {
    return nlohmann::json{{"id", id},       {"owner", owner},      {"seat", seat}, {"class", hireling_class},
                          {"order", order}, {"seat_stamp", stamp}, {"target", -1}, {"tile", {x, y}}};
  };
  EXPECT_EQ(d["hirelings"], (nlohmann::json{hireling(4, 1, 3, 1, 5, 7, 60, 62), hireling(9, 2, 255, 2, 0, 8, 0, 0)}));
  EXPECT_EQ(
      d["store"],
      (nlohmann::json{{"id", 4},
                      {"lines",
                       {{{"choosable", false},
                         {"line", 1},
                         {"price", 0},
                         {"selected", false},
                         {"text", "I have these items for sale:"}},
                        {{"choosable", true}, {"line", 5}, {"price", 70}, {"selected", true}, {"text", "Dagger"}}}}}));
  EXPECT_TRUE(script::gameplay_state_json(scene, true, false, false)["store"].is_null()) << "not asked for";
  // The snapshot pointer still looks into the core's buffer, so this closes the store for the next
  // call without filling the buffer again.
  snapshot->panelFlags = 0;
  EXPECT_TRUE(script::gameplay_state_json(scene, true, false, true)["store"].is_null()) << "no store open";
  // The life, gold and item names are still set. The missing flag alone makes the hero null.
  core.hero.flags = 0;
  EXPECT_TRUE(script::gameplay_state_json(scene, true, false, false)["hero"].is_null()) << "outside a level";
}

TEST(GameplayStateTest, TheSurvivorsHuntsSharedNumbers) {
  fake_core::reset();
  auto& core = fake_core::state();
  SceneState scene;
  EXPECT_TRUE(script::gameplay_state_json(scene, true, false, false)["survivors_hunt"].is_null()) << "no hunt";
  // A client in slot 1 of a hunt paused by its storage: hunter 0 at level 3, hunter 1 with its draft open.
  SurvivorsHuntStatus hunt{};
  // The version tells which layout the record has. The reader takes this one and, as the end of
  // the test shows, reports null for another instead of reading fields that may have moved.
  hunt.version = SurvivorsHuntStatusVersion;
  hunt.flags = SurvivorsHuntFlagCoopPaused;
  hunt.wave = 2;
  hunt.broadcast = 417;
  hunt.gearStatus = 2;
  hunt.localSlot = 1;
  // The values are flags, level, souls, one that is not reported, and the ledger, so hunter 0 has
  // level 3, 41 souls and ledger 5.
  hunt.hunters[0] = {SurvivorsHunterFlagInRun, 3, 41, 0, 5};
  hunt.hunters[1] = {SurvivorsHunterFlagInRun | SurvivorsHunterFlagDraftOpen, 1, 14, 0, 2};
  core.survivors_hunt = hunt;
  const auto hunter = [](int slot, bool in_run, bool draft, int level, int souls, int ledger) {
    return nlohmann::json{{"slot", slot},   {"in_run", in_run}, {"draft_open", draft},
                          {"level", level}, {"souls", souls},   {"ledger", ledger}};
  };
  // All four hunter places are listed. Places 2 and 3 were never filled and come out with false
  // and zeros, so a reader can use the place as the slot number.
  EXPECT_EQ(script::gameplay_state_json(scene, true, false, false)["survivors_hunt"],
            (nlohmann::json{{"wave", 2},
                            {"broadcast", 417},
                            {"coop_paused", true},
                            {"travel_pending", false},
                            {"run_over", false},
                            {"gear_status", 2},
                            {"local_slot", 1},
                            {"hunters",
                             {hunter(0, true, false, 3, 41, 5), hunter(1, true, true, 1, 14, 2),
                              hunter(2, false, false, 0, 0, 0), hunter(3, false, false, 0, 0, 0)}}}));
  // Changes the core's copy and not the local record, which was copied in above.
  core.survivors_hunt->version = 2;
  EXPECT_TRUE(script::gameplay_state_json(scene, true, false, false)["survivors_hunt"].is_null()) << "another layout";
}

TEST(CaptureSidecarTest, DocumentKeysAndValues) {
  SceneState scene;
  scene.tick = 5;
  scene.entities = {entity(0x05000001, 5, 1, 2), entity(0x02000003, 2, 3, 4)};
  scene.lights = {HostLight{1, 2, 3, 4, 255, 128, 0, 1, 0x01000001}};
  camera::CameraRig rig;
  // The JSON library would hold a NaN as a number and turn it into null only in the dumped text.
  // The check for null below therefore needs the writer to make the change itself.
  rig.yaw = std::numeric_limits<float>::quiet_NaN();
  rig.chase_distance = 0.05f;
  HostOptions options;
  options.hero = "Aldo";
  raytrace::RtConfig rt{.quality = 2, .enabled = true};
  // Facts left unset must come out as null and not as a made-up value: the framebuffer is given
  // and appears, the main pass is not and is null.
  camera::CaptureFacts facts;
  facts.framebuffer = camera::Size{32, 16};
  const nlohmann::json d = camera::capture_sidecar_json(scene, &rig, nullptr, rt, options, facts);
  EXPECT_TRUE(d["player"].is_null()) << "no hero in the frame";
  EXPECT_EQ(d["missiles"].size(), 1u);
  EXPECT_EQ(d["towners"].size(), 1u);
  EXPECT_TRUE(d["camera"]["yaw"].is_null()) << "a NaN yaw";
  // 0.05f has no exact decimal form, and 0.05000000074505806 is the same value as a double, so the
  // distance is passed on unrounded.
  EXPECT_EQ(d["camera"]["chase_distance"].get<double>(), 0.05000000074505806);
  EXPECT_EQ(d["rt_quality"], "high");
  EXPECT_EQ(d["rt_requested"], true);
  EXPECT_TRUE(d["rt_active"].is_null());
  EXPECT_EQ(d["framebuffer"], nlohmann::json::array({32, 16}));
  EXPECT_TRUE(d["main_pass"].is_null());
  EXPECT_TRUE(d["first_person_body"].is_null()) << "no lower body was built";
  // The colour is taken from the light's fifth to seventh values.
  EXPECT_EQ(d["core_lights"][0]["color"], nlohmann::json::array({255, 128, 0}));
  EXPECT_EQ(d["hero"], "Aldo");
  // The keys come out sorted, so two sidecars can be compared line by line. The text must not end
  // with a line feed.
  const std::string text = d.dump(2);
  EXPECT_LT(text.find("\"camera\""), text.find("\"core_lights\""));
  EXPECT_LT(text.find("\"core_lights\""), text.find("\"framebuffer\""));
  EXPECT_NE(text.back(), '\n');

  EXPECT_EQ(camera::sidecar_path("shots/shot-0001.png"), "shots/shot-0001.capture.json");
  // A name with an extension has it replaced, and one without gets the ending added.
  EXPECT_EQ(camera::sidecar_path("shot"), "shot.capture.json");
}

TEST(CaptureSidecarTest, AMissingFolderIsLoggedAndNothingWritten) {
  TempFolder folder;
  SceneState scene;
  // A failed write is no error for the caller, so a capture goes on without its sidecar. The
  // folder must not be made on the way.
  camera::write_capture_sidecar(folder.path(), "missing/a.png", scene, nullptr, nullptr, {}, HostOptions{}, {});
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
  camera::write_capture_sidecar(folder.path(), "a.png", scene, nullptr, nullptr, {}, HostOptions{}, {});
  // An empty text is not valid JSON, so this also fails when the file was not written at all. The
  // missing camera is accepted too.
  EXPECT_TRUE(nlohmann::json::accept(folder.read("a.capture.json")));
}

TEST(RunOutputTest, PathsStayBelowTheOutputFolder) {
  TempFolder folder;
  const auto& root = folder.path();
  std::filesystem::create_directories(root / "shots");
  // A link inside the folder that leads out of it. Comparing path texts would accept
  // out/escape.json, so the check has to follow links. Removing the folder afterwards deletes the
  // link and not what it points to.
  std::filesystem::create_directory_symlink("/tmp", root / "out");
  // The paths are judged by where they end up: ./shots/../b.json returns to the folder and is
  // fine, and an absolute path is fine when it lies inside. An empty path, a dot and a path ending
  // in a slash name no file.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a.json", true},
      {"shots/a.json", true},
      {"./shots/../b.json", true},
      {(root / "c.json").string(), true},
      {"../escape.json", false},
      {"shots/../../escape.json", false},
      {"/etc/escape.json", false},
      {(root.parent_path() / "escape.json").string(), false},
      {"out/escape.json", false},  // through a link
      {"nowhere/a.json", false},   // a folder that does not exist is not made
      {"", false},
      {".", false},
      {"shots/", false},
  };
  for (const auto& [path, ok] : cases) {
    const auto written = write_run_output(root, path, std::string_view("{}"));
    EXPECT_EQ(written.has_value(), ok) << path << (written ? "" : ": " + written.error());
  }
  EXPECT_EQ(folder.read("shots/a.json"), "{}");
  // A refusal alone would not show that nothing was written first, so the target of the link is
  // looked at as well.
  EXPECT_FALSE(std::filesystem::exists("/tmp/escape.json"));
  EXPECT_EQ(write_run_output(root, "../x.json", std::string_view("{}")).error(),
            "../x.json lies outside the run's output folder " + root.string());
}

TEST(ScriptFileCheckTest, BadScriptsStopTheRunWithTheirLine) {
  TempFolder folder;
  HostOptions options;
  EXPECT_TRUE(script::check_script_file(options)) << "no script";
  const auto path = folder.path() / "run.txt";
  options.script = path.string();
  // Finding the text at position 0 means that the message begins with it. What follows is the
  // reason for the failed read and is left open.
  EXPECT_EQ(script::check_script_file(options).error().rfind("script " + path.string() + ": ", 0), 0u)
      << "a missing file";
  options.script_follow = true;
  EXPECT_TRUE(script::check_script_file(options)) << "follow mode creates a missing file";
  // The unnamed stream closes at the end of the statement, so the text is on disk before the check
  // reads it. Opening it again later replaces the old content.
  std::ofstream(path) << "0 wait ingame\n\n1 jump\n";
  EXPECT_EQ(script::check_script_file(options).error(),
            "script " + path.string() + ": script line 3: unknown command 'jump'");
  std::ofstream(path) << "0 wait ingame\n1 exit\n";
  EXPECT_TRUE(script::check_script_file(options));
  std::ofstream(path) << "0 text \xFF\n";
  EXPECT_FALSE(script::check_script_file(options)) << "not UTF-8";

  // A folder and a file over the script cap (sparse) are refused with their reason, in follow mode too.
  const auto sub = folder.path() / "sub";
  std::filesystem::create_directories(sub);
  // 16 << 20 is 16777216 bytes, so the file is one byte over the cap. It must exist before it can
  // be resized, which the writes above have seen to.
  std::filesystem::resize_file(path, (16u << 20) + 1);
  for (const bool follow : {false, true}) {
    options.script_follow = follow;
    options.script = sub.string();
    EXPECT_EQ(script::check_script_file(options).error(), "script " + sub.string() + ": Is a directory");
    options.script = path.string();
    EXPECT_EQ(script::check_script_file(options).error(),
              "script " + path.string() + ": larger than 16 MiB, the cap for a script");
  }
}

// A world with the resources that the probe works on. The test framework builds a new fixture for
// each test, so hidden objects and overrides do not carry over from one to the next.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.insert_resource(probe::ProbeState{});
    world.insert_resource(SceneState{});
    world.insert_resource(engine::Assets<engine::Mesh>{});
    world.insert_resource(engine::Assets<engine::Image>{});
    world.insert_resource(engine::Assets<engine::StandardMaterial>{});
  }
  // Spawns a named object. Without a position it gets no transform at all, which the scene report
  // treats differently from one at the origin.
  ecs::Entity object(std::string name, engine::Visibility v, std::optional<engine::Vec3> at = std::nullopt) {
    const ecs::Entity e =
        world.spawn(ecs::Name(std::move(name)), engine::Visibility{v}, engine::InheritedVisibility{true});
    if (at) world.insert(e, engine::GlobalTransform::from_translation(*at));
    return e;
  }
  // Queues the commands and makes one probe pass. An empty list is useful too: it runs a pass with
  // nothing new, as a later frame would.
  void run(std::vector<probe::ProbeCommand> commands) {
    auto& state = world.resource_mut<probe::ProbeState>();
    for (auto& c : commands) state.pending.push_back(std::move(c));
    probe::run_probe_command(world);
  }
  engine::Visibility visibility(ecs::Entity e) { return *world.get<engine::Visibility>(e); }
  ecs::World world;
};

TEST_F(ProbeTest, HideAndShowRestoreEachObjectsOwnSetting) {
  const auto torch = object("Wall  Torch", engine::Visibility::Visible);
  const auto lamp = object("WALL TORCH lamp", engine::Visibility::Inherited);
  const auto door = object("Door", engine::Visibility::Visible);
  // The repeated pattern is recorded once, and patterns are stored in small letters. They match
  // any part of a name, whatever its case, so "wall torch" hides "WALL TORCH lamp".
  run({probe::HideCommand{"wall torch"}, probe::HideCommand{"wall torch"}, probe::HideCommand{"Door"}});
  const auto& state = world.resource<probe::ProbeState>();
  EXPECT_EQ(state.hidden, (std::vector<std::string>{"wall torch", "door"}));
  EXPECT_EQ(visibility(torch), engine::Visibility::Visible) << "two blanks do not match one";
  EXPECT_EQ(visibility(lamp), engine::Visibility::Hidden);
  EXPECT_EQ(visibility(door), engine::Visibility::Hidden);
  // Hidden again after another system shows it.
  *world.get_mut<engine::Visibility>(lamp) = engine::Visibility::Visible;
  // No command is queued here. The recorded pattern alone hides the lamp again, so patterns act on
  // each pass and not just on the one that added them.
  run({});
  EXPECT_EQ(visibility(lamp), engine::Visibility::Hidden);
  run({probe::ShowCommand{"WALL TORCH"}, probe::ShowCommand{"ALL"}});
  // The lamp was Inherited when first hidden and was set to Visible in between. The first setting
  // must win, so hiding it again may not overwrite what was saved.
  EXPECT_EQ(visibility(lamp), engine::Visibility::Inherited) << "shown with what it had when first hidden";
  EXPECT_EQ(visibility(door), engine::Visibility::Hidden) << "ALL in capitals only removes the pattern \"all\"";
  run({probe::ShowCommand{}});
  EXPECT_EQ(visibility(door), engine::Visibility::Visible) << "explicitly visible again, not inherited";
  EXPECT_TRUE(world.resource<probe::ProbeState>().idle());
}

TEST_F(ProbeTest, MaterialOverridesAreRecordedOncePerChannelAndFilter) {
  using probe::MaterialChannel;
  using probe::MaterialCommand;
  // The second Wall override equals the first once the case is folded. The older entry goes and
  // the new one is put at the end, which leaves Lit, Cull and Lit for wall: three entries from
  // four commands.
  run({MaterialCommand{MaterialChannel::Lit, false, std::nullopt}, MaterialCommand{MaterialChannel::Lit, false, "Wall"},
       MaterialCommand{MaterialChannel::Cull, false, std::nullopt},
       MaterialCommand{MaterialChannel::Lit, false, "WALL"}});
  const auto& off = world.resource<probe::ProbeState>().materials_off;
  ASSERT_EQ(off.size(), 3u);
  EXPECT_EQ(off.back(), (probe::ChannelOverride{MaterialChannel::Lit, "wall"})) << "switched off again: now last";
  // Removes the Lit entry that has no filter. Cull and Lit for wall stay.
  run({MaterialCommand{MaterialChannel::Lit, true, std::nullopt}});
  EXPECT_EQ(world.resource<probe::ProbeState>().materials_off.size(), 2u) << "on without filter removes only that one";
}

TEST(ProbeListEntries, EachGroupBecomesAnObjectWithIntegerCountsAndNullsForNoNearestObject) {
  EXPECT_EQ(probe::probe_list_entries({}), nlohmann::json::array());

  probe::ProbeGroup near{"torch", 3, 2, 1, 2.5f, engine::Vec3{1, 0.5f, 2}, 24, {{"kind", "standard"}}};
  // The largest float stands for no nearest object. It must become null, since as a number it
  // would read like a real distance.
  probe::ProbeGroup none{"marker", 1, 0, 0, std::numeric_limits<float>::max(), std::nullopt, 0, "kept as given"};
  probe::ProbeGroup odd{"odd",
                        5,
                        5,
                        0,
                        std::numeric_limits<float>::infinity(),
                        engine::Vec3{std::numeric_limits<float>::quiet_NaN(), 1, 2},
                        8,
                        nullptr};
  const nlohmann::json entries = probe::probe_list_entries({near, none, odd});
  // Comparing the dumped text also fixes the number types: counts print as 3 and positions as 1.0.
  // The infinite distance and the NaN coordinate of the odd group become null, while its other two
  // coordinates stay.
  EXPECT_EQ(entries.dump(),
            R"([{"count":3,"drawn":2,"hidden_by_probe":1,"name":"torch","nearest_distance":2.5,)"
            R"("nearest_material":{"kind":"standard"},"nearest_position":[1.0,0.5,2.0],"nearest_vertices":24},)"
            R"({"count":1,"drawn":0,"hidden_by_probe":0,"name":"marker","nearest_distance":null,)"
            R"("nearest_material":"kept as given","nearest_position":null,"nearest_vertices":0},)"
            R"({"count":5,"drawn":5,"hidden_by_probe":0,"name":"odd","nearest_distance":null,)"
            R"("nearest_material":null,"nearest_position":[null,1.0,2.0],"nearest_vertices":8}])");
  EXPECT_TRUE(entries[0]["count"].is_number_integer());
  EXPECT_TRUE(entries[0]["nearest_vertices"].is_number_integer());
}

TEST_F(ProbeTest, SceneReportGroupsByNameNearestFirst) {
  TempFolder folder;
  // There is no camera here and distances count from the origin, so (3, 0, 4) is 5 away, the same
  // as the a and B objects.
  object("b", engine::Visibility::Inherited, engine::Vec3{3, 0, 4});
  object("b", engine::Visibility::Inherited);  // no transform: the other one is nearest
  object("a", engine::Visibility::Inherited, engine::Vec3{0, 5, 0});
  object("B", engine::Visibility::Inherited, engine::Vec3{0, 0, 5});
  object("lonely", engine::Visibility::Hidden);
  const auto mesh = world.resource_mut<engine::Assets<engine::Mesh>>().add(engine::Mesh{});
  engine::StandardMaterial standard;
  // The handle is set but no image is stored for it, which the report shows as "loading". A
  // texture slot that is not set, such as depth, is null.
  standard.base_color_texture = engine::Handle<engine::Image>{};
  standard.cull_mode = std::nullopt;
  standard.alpha_mode = engine::AlphaMode::mask(1e-5f);
  const auto material = world.resource_mut<engine::Assets<engine::StandardMaterial>>().add(standard);
  const ecs::Entity named = object("c", engine::Visibility::Inherited, engine::Vec3{0, 0, 9});
  world.insert(named, engine::Mesh3d(mesh), engine::MeshMaterial3d<engine::StandardMaterial>(material));
  const std::string path = (folder.path() / "scene.json").string();
  // The commands run in order within one pass, so the list already counts the object hidden before
  // it. The last list names a folder that does not exist, and it must neither make it nor spoil
  // the first report.
  run({probe::HideCommand{"lonely"}, probe::ListCommand{path, std::nullopt},
       probe::ListCommand{(folder.path() / "missing" / "x.json").string(), std::nullopt}});
  const auto report = nlohmann::json::parse(folder.read("scene.json"));
  EXPECT_EQ(report["schema"], 1);
  EXPECT_EQ(report["active"]["hidden"], nlohmann::json::array({"lonely"}));
  std::vector<std::string> names;
  for (const auto& group : report["objects"]) names.push_back(group["name"]);
  // Three groups tie at distance 5 and are then ordered by name, with capitals first: B, a, b.
  // Names are grouped by exact case, so b and B stay apart. The c object is 9 away, and lonely has
  // no distance and comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b", "c", "lonely"}));
  const auto& b = report["objects"][2];
  // The object without a transform is counted in its group but cannot be the nearest.
  EXPECT_EQ(b["count"], 2);
  EXPECT_EQ(b["nearest_distance"], 5.0);
  const auto& lonely = report["objects"][4];
  EXPECT_TRUE(lonely["nearest_distance"].is_null());
  EXPECT_TRUE(lonely["nearest_position"].is_null());
  EXPECT_EQ(lonely["hidden_by_probe"], 1);
  const auto& c = report["objects"][3]["nearest_material"];
  EXPECT_EQ(c["albedo"], "loading");
  EXPECT_TRUE(c["depth"].is_null());
  EXPECT_EQ(c["cull"], "None");
  EXPECT_EQ(c["alpha"], "Mask(1e-5)");
  EXPECT_EQ(c["kind"], "standard");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

}  // namespace
}  // namespace skarvendel_host::app
