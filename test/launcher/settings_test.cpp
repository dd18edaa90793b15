/*
 * Pins down the saved form of the launcher settings and how tolerant its reader is. Text goes
 * through the parser into a record, the writer turns a record back into text or into a JSON value,
 * and normalisation is a separate step that repairs values the parser lets through. The tests
 * cover the exact default text, round trips, refused and accepted inputs, the nesting limit and
 * those repairs.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/settings.hpp"

namespace {

using namespace launcher::settings;
namespace fs = std::filesystem;

// Uses EXPECT because the ASSERT macros need a function that returns void. After a failed parse it
// hands back a plain record, so the calling test goes on to its own comparisons without touching
// an absent value.
Settings read_ok(const std::string& text) {
  auto parsed = parse_settings_json(text);
  EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().text);
  return parsed ? *parsed : Settings{};
}

// The saved form of the defaults, byte for byte: 25 keys in file order, two-space indentation, no
// line feed after the closing brace.
TEST(SettingsFile, TheDefaultRecordIsSavedInItsExactTextForm) {
  // Adding, renaming or moving a field, or changing a default, breaks this text on purpose. The
  // doubled backslashes in legacy_options stand for the two characters \n in the file, so the
  // options stay on one JSON line.
  const std::string golden =
      "{\n"
      "  \"version\": 3,\n"
      "  \"game\": \"\",\n"
      "  \"runtime\": \"Nerith\",\n"
      "  \"data_dir\": null,\n"
      "  \"hd_dir\": null,\n"
      "  \"v2a_dir\": null,\n"
      "  \"v2a_install\": null,\n"
      "  \"importer\": null,\n"
      "  \"use_hd\": true,\n"
      "  \"use_v2a\": true,\n"
      "  \"use_models\": true,\n"
      "  \"use_environment\": true,\n"
      "  \"resolution\": [\n"
      "    1280,\n"
      "    720\n"
      "  ],\n"
      "  \"auto_resolution\": false,\n"
      "  \"render_mode\": \"hd\",\n"
      "  \"rt\": false,\n"
      "  \"rt_quality\": \"low\",\n"
      "  \"sound_pack\": \"original\",\n"
      "  \"sound_dir\": null,\n"
      "  \"legacy_options\": \"Graphics.Width=640\\nGraphics.Height=480\\nGraphics.Zoom Level=1\\nGraphics.UI "
      "Scale=1\\nGraphics.HD Tiles=1\\nGraphics.Hybrid Lighting=1\\nGraphics.Per-pixel Lighting=1\\nGraphics.Ray "
      "Traced Lighting=0\\nGraphics.Lighting Bloom=1\\nGame.Experience Bar=1\\nGame.Enemy Health Bar=0\\nGame.Show "
      "health values=0\\nGame.Show mana values=0\\nGame.Auto Gold Pickup=1\\nGame.Run in Town=0\\nGame.Enable "
      "Run=1\\nGame.Cathedral Portal=1\\nGame.Show Item Labels=0\\nMods.riziv_refills_mana=1\\nMods.clock=0\\nMods."
      "Floating Numbers - Damage=0\\nMods.Floating Numbers - XP=0\\nMods.permanent_cathedral_portal=1\\nLauncherDefa"
      "ultsVersion=1\\nAutoResolution=1\\nDataDir=\\nHdDir=\",\n"
      "  \"companions\": false,\n"
      "  \"companion_voice\": false,\n"
      "  \"companion_ai\": \"quillimar\",\n"
      "  \"voice_microphone\": null,\n"
      "  \"reimport_generation\": 0\n"
      "}";
  const auto text = settings_to_json_text(default_settings());
  ASSERT_TRUE(text) << text.error().text;
  EXPECT_EQ(*text, golden);
  // The record reads back as it was, and the empty object is the same record.
  EXPECT_EQ(read_ok(*text), default_settings());
  // Keys that are absent take their defaults, and the defaults must already be in normal form, so
  // normalising them changes nothing.
  EXPECT_EQ(read_ok("{}"), default_settings());
  EXPECT_EQ(normalize_settings(read_ok("{}")), default_settings());
}

TEST(SettingsFile, EveryFieldAndEnumerationValueRoundTrips) {
  // The fields set below all move away from their defaults, with version the one left alone. A
  // field lost by the writer or the reader would come back as its default and make the comparison
  // fail.
  Settings s = default_settings();
  s.game = "/games/morvellianz.exe";
  s.runtime = GameRuntime::Classic;
  s.data_dir = "C:\\Games\\Vhorak \"1\"";
  s.hd_dir = "/hd";
  s.v2a_dir = "/cache";
  s.v2a_install = "/v2a";
  s.importer = "/tools";
  s.use_hd = s.use_v2a = s.use_models = s.use_environment = false;
  s.resolution = {1920, 1080};
  s.auto_resolution = true;
  s.render_mode = "3d";
  s.rt = true;
  s.rt_quality = "ultra";
  s.sound_dir = "/sounds";
  s.legacy_options = "tab\there\x01\x1f";
  s.companions = s.companion_voice = true;
  s.companion_ai = CompanionAi::BuiltIn;
  s.voice_microphone = "Mikrofon \xC3\xA4";
  s.reimport_generation = 1;
  // The first value is the default pack, so the later three are what show that the field is really
  // carried over.
  for (SoundPack pack : {SoundPack::Original, SoundPack::V2, SoundPack::V2aClassic, SoundPack::V2aRemastered}) {
    s.sound_pack = pack;
    const auto text = settings_to_json_text(s);
    ASSERT_TRUE(text);
    EXPECT_EQ(read_ok(*text), s) << *text;
  }
  const auto text = settings_to_json_text(s);
  // Escapes as JSON writes them, UTF-8 written as it is.
  EXPECT_NE(text->find(R"("data_dir": "C:\\Games\\Vhorak \"1\"")"), std::string::npos) << *text;
  EXPECT_NE(text->find(R"("legacy_options": "tab\there\u0001\u001f")"), std::string::npos) << *text;
  EXPECT_NE(text->find("\"Mikrofon \xC3\xA4\""), std::string::npos);
}

TEST(SettingsFile, TheValueFormHasTheSameKeysInByteOrder) {
  const auto value = settings_to_json_value(default_settings());
  ASSERT_TRUE(value);
  ASSERT_EQ(value->size(), kSettingsFieldCount);
  const std::string dumped = value->dump(2);
  // The second comparison tells the two forms apart: "version" is the first key of the saved text,
  // but in byte order '2' sorts before 'e' and "v2a_install" precedes it.
  EXPECT_LT(dumped.find("\"auto_resolution\""), dumped.find("\"companion_ai\""));
  EXPECT_LT(dumped.find("\"v2a_install\""), dumped.find("\"version\""));
  // The reader takes this order too.
  EXPECT_EQ(read_ok(dumped), default_settings());
}

TEST(SettingsFile, APathThatIsNotUtf8CannotBeWritten) {
  Settings s = default_settings();
  // The byte FF cannot occur in UTF-8. The path is built from raw bytes, which a POSIX path holds
  // unchanged.
  s.hd_dir = fs::path(std::string("/hd-\xFF"));
  EXPECT_EQ(settings_to_json_text(s).error().text, kInvalidPathText);
  EXPECT_EQ(settings_to_json_value(s).error().text, kInvalidPathText);
  // Starts again from the defaults so that the bad game path is the sole cause of the next error.
  // C0 80 is an overlong form of NUL: it has the shape of a two-byte sequence, but strict UTF-8
  // forbids it.
  s = default_settings();
  s.game = fs::path(std::string("/game-\xC0\x80"));
  EXPECT_EQ(settings_to_json_text(s).error().text, kInvalidPathText);
}

TEST(SettingsFile, TheReaderRefusesWhatIsNotExactlyTheRecord) {
  // Several rows sit right beside an accepted input. 4294967296 is one above the largest 32-bit
  // version, null is refused for game though data_dir may be null, and enumeration names are
  // case-sensitive. An enumeration object needs exactly one key, and a repeated known key fails
  // even with equal values. The long array has 26 elements, one more than the 25 fields; in [3, 4]
  // the second element is game, which must be text.
  const char* refused[] = {
      "",
      "42",
      "\"text\"",
      "null",
      "{} {}",
      "{} x",
      "{\"version\": 3,}",
      "{\"version\": 3} // note",
      "{\"game\": null}",
      "{\"version\": -1}",
      "{\"version\": -0}",
      "{\"version\": 1.5}",
      "{\"version\": 3e0}",
      "{\"version\": 4294967296}",
      "{\"version\": \"3\"}",
      "{\"use_hd\": 1}",
      "{\"render_mode\": null}",
      "{\"data_dir\": 5}",
      "{\"voice_microphone\": false}",
      "{\"resolution\": [1280]}",
      "{\"resolution\": [1280, 720, 1]}",
      "{\"resolution\": [1280, -720]}",
      "{\"resolution\": {\"w\": 1280}}",
      "{\"runtime\": \"classic\"}",
      "{\"runtime\": \"nerith\"}",
      "{\"sound_pack\": \"v3\"}",
      "{\"sound_pack\": {\"v2\": 1}}",
      "{\"sound_pack\": {\"v2\": null, \"v2a\": null}}",
      "{\"sound_pack\": {\"v2\": null, \"v2\": null}}",
      "{\"companion_ai\": \"Quillimar\"}",
      "{\"game\": \"a\", \"game\": \"a\"}",
      "{\"unknown\": [1, }",
      "[3, \"\", \"Nerith\", null, null, null, null, null, true, true, true, true, [1280, 720], false, \"hd\", false, "
      "\"low\", \"original\", null, \"\", false, false, \"quillimar\", null, 0, 0]",
      "[3, 4]",
  };
  for (const char* text : refused) {
    const auto parsed = parse_settings_json(text);
    EXPECT_FALSE(parsed) << text;
    if (!parsed) {
      EXPECT_FALSE(parsed.error().text.empty());
    }
  }
  // Errors name the problem and where it is.
  EXPECT_EQ(parse_settings_json("{\"game\": \"a\",\n \"game\": \"b\"}").error().text.substr(0, 22),
            "duplicate field \"game\"");
  // The repeated key stands after the line feed, so the position named is that of the second
  // occurrence, not the first.
  EXPECT_NE(parse_settings_json("{\"game\": \"a\",\n \"game\": \"b\"}").error().text.find("line 2"), std::string::npos);
  EXPECT_NE(parse_settings_json("{\"version\": 1.5}").error().text.find("\"version\""), std::string::npos);
  EXPECT_NE(parse_settings_json("{} x").error().text.find("line 1"), std::string::npos);
}

TEST(SettingsFile, TheReaderAcceptsUnknownKeysEnumerationObjectsAndTheArrayForm) {
  // An unknown key may hold nested data and may even be repeated, unlike a known one. An
  // enumeration can be written as an object whose single key is the name and whose value is null.
  Settings s = read_ok(
      "{\"future\": {\"deep\": [1, 2, {\"x\": null}]}, \"future\": 1, \"sound_pack\": {\"v2\": null}, "
      "\"runtime\": \"Host\", \"companion_ai\": {\"built_in\": null}, \"voice_microphone\": null, \"data_dir\": \"\"}");
  EXPECT_EQ(s.sound_pack, SoundPack::V2);
  EXPECT_EQ(s.runtime, GameRuntime::Nerith);
  EXPECT_EQ(s.companion_ai, CompanionAi::BuiltIn);
  EXPECT_FALSE(s.voice_microphone);
  // An empty string is a path that is present but empty, which differs from null.
  EXPECT_EQ(s.data_dir, fs::path(""));
  // Unknown keys are not written back, and the synonym is written as "Nerith".
  const std::string saved = *settings_to_json_text(s);
  EXPECT_EQ(saved.find("future"), std::string::npos);
  EXPECT_NE(saved.find("\"runtime\": \"Nerith\""), std::string::npos);

  // Array elements fill the fields in file order and those left out keep their defaults. The
  // parser keeps version 7 as it is; bringing it to 3 is left to normalisation.
  s = read_ok("[7, \"/games/skarvendel_host.exe\"]");
  EXPECT_EQ(s.version, 7u);
  EXPECT_EQ(s.game, "/games/skarvendel_host.exe");
  EXPECT_EQ(s.render_mode, "hd");
  // The elements are version, game, runtime, data_dir and hd_dir, so "/hd" lands in the fifth
  // field. White space around the document is allowed.
  s = read_ok(" [3, \"\", {\"Classic\": null}, null, \"/hd\"]\r\n\t");
  EXPECT_EQ(s.runtime, GameRuntime::Classic);
  EXPECT_EQ(s.hd_dir, fs::path("/hd"));
  EXPECT_EQ(read_ok("[]"), default_settings());
  // The largest value that 32 bits can hold still passes.
  EXPECT_EQ(read_ok("{\"version\": 4294967295}").version, 4294967295u);
}

TEST(SettingsFile, NestingIsLimitedTo128Levels) {
  auto nested = [](int levels) {
    // The top object is the first level; the unknown key's value holds the rest.
    return "{\"x\": " + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  // 128 levels are the object plus 127 brackets. One more bracket fails, and the limit counts even
  // inside an unknown key whose value is thrown away.
  EXPECT_TRUE(parse_settings_json(nested(128)));
  const auto deep = parse_settings_json(nested(129));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().text.find("128"), std::string::npos);
}

TEST(SettingsFile, NormalisationRepairsWhatTheReaderLetsThrough) {
  struct Case {
    const char* text;
    std::string render_mode;
    std::array<std::uint32_t, 2> resolution;
    std::string rt_quality;
  };
  // A version 2 record loses "3d" and falls back to "hd", while version 3, or no version, keeps
  // it. Names in the wrong case count as unknown and become the defaults. Width and height are
  // clamped separately, to 640..7680 and 480..4320, so [1920, 100] becomes [1920, 480].
  const Case cases[] = {
      {"{\"version\": 2, \"render_mode\": \"3d\"}", "hd", {1280, 720}, "low"},
      {"{\"version\": 3, \"render_mode\": \"3d\"}", "3d", {1280, 720}, "low"},
      {"{\"render_mode\": \"3d\"}", "3d", {1280, 720}, "low"},
      {"{\"version\": 7, \"render_mode\": \"classic\"}", "classic", {1280, 720}, "low"},
      {"{\"render_mode\": \"HD\", \"rt_quality\": \"High\"}", "hd", {1280, 720}, "low"},
      {"{\"rt_quality\": \"medium\"}", "hd", {1280, 720}, "medium"},
      {"{\"resolution\": [100, 100]}", "hd", {640, 480}, "low"},
      {"{\"resolution\": [10000, 5000]}", "hd", {7680, 4320}, "low"},
      {"{\"resolution\": [1920, 100]}", "hd", {1920, 480}, "low"},
  };
  for (const Case& c : cases) {
    const Settings s = normalize_settings(read_ok(c.text));
    // Whatever version was read, 2 or 7 alike, the normalised record carries 3.
    EXPECT_EQ(s.version, 3u) << c.text;
    EXPECT_EQ(s.render_mode, c.render_mode) << c.text;
    EXPECT_EQ(s.resolution, c.resolution) << c.text;
    EXPECT_EQ(s.rt_quality, c.rt_quality) << c.text;
  }
  // The two folders are treated differently: an empty sound_dir becomes no folder, while an empty
  // data_dir stays an empty path.
  const Settings folders = normalize_settings(read_ok("{\"sound_dir\": \"\", \"data_dir\": \"\"}"));
  EXPECT_FALSE(folders.sound_dir);
  EXPECT_EQ(folders.data_dir, fs::path(""));
}

}  // namespace
