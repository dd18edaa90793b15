/*
 * Fixes how the options text of "Key=value" lines is read into a LegacyOptions record and written
 * back. parse_legacy_options reads a text, legacy_options_text writes the whole record, and
 * legacy_option_lines gives the part from which legacy_option_set_arguments builds the game's
 * overrides. Bad values, older key names and missing version lines are covered by tables of short
 * texts. The tests address switches by index, so the order of the switches is part of what they
 * check.
 */
#include <gtest/gtest.h>

#include "settings/legacy_options.hpp"

namespace {

using namespace launcher::settings;

// The order and the missing newline at the end count, as the text is compared whole. The first 23
// lines are the option lines; the last four appear only in the full text. The switches are
// numbered from HD Tiles as 0, which makes Enemy Health Bar 6, Run in Town 10, Cathedral Portal 12
// and riziv_refills_mana 14.
const std::string kDefaultText =
    "Graphics.Width=640\nGraphics.Height=480\nGraphics.Zoom Level=1\nGraphics.UI Scale=1\n"
    "Graphics.HD Tiles=1\nGraphics.Hybrid Lighting=1\nGraphics.Per-pixel Lighting=1\n"
    "Graphics.Ray Traced Lighting=0\nGraphics.Lighting Bloom=1\nGame.Experience Bar=1\nGame.Enemy Health Bar=0\n"
    "Game.Show health values=0\nGame.Show mana values=0\nGame.Auto Gold Pickup=1\nGame.Run in Town=0\n"
    "Game.Enable Run=1\nGame.Cathedral Portal=1\nGame.Show Item Labels=0\nMods.riziv_refills_mana=1\nMods.clock=0\n"
    "Mods.Floating Numbers - Damage=0\nMods.Floating Numbers - XP=0\nMods.permanent_cathedral_portal=1\n"
    "LauncherDefaultsVersion=1\nAutoResolution=1\nDataDir=\nHdDir=";

TEST(LegacyOptions, TheDefaultRecordAndItsText) {
  const LegacyOptions parsed = parse_legacy_options("");
  // A default-built record must have from_empty_text set too, or this comparison would fail.
  EXPECT_EQ(parsed, LegacyOptions{});
  EXPECT_TRUE(parsed.from_empty_text);
  EXPECT_EQ(legacy_options_text(parsed), kDefaultText);
  const auto lines = legacy_option_lines(parsed);
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines.back(), "Mods.permanent_cathedral_portal=1");
}

TEST(LegacyOptions, ScalesInQuarterSteps) {
  struct Case {
    const char* value;
    std::uint8_t quarters;  // from a starting value of 8
    const char* written;
  };
  // A scale is held in quarters, rounded and kept between 4 and 16: "1.3" is 5.2 quarters and
  // becomes 5, written "1.25"; "1.125" is 4.5 and rounds up to 5; "10" would be 40 and becomes 16.
  // Text that is not a finite decimal number leaves the earlier value.
  const Case cases[] = {
      {"1.3", 5, "1.25"},  {"1.125", 5, "1.25"}, {"0.5", 4, "1"},    {"10", 16, "4"}, {" 1.5\t", 6, "1.5"},
      {"1.75", 7, "1.75"}, {"+2", 8, "2"},       {"-0.1", 4, "1"},   {"0", 4, "1"},   {"1e300", 16, "4"},
      {"-1", 8, "2"},      {"nan", 8, "2"},      {"inf", 8, "2"},    {"", 8, "2"},    {"1,5", 8, "2"},
      {"0x10", 8, "2"},    {"++1", 8, "2"},      {"nan(1)", 8, "2"},
  };
  for (const Case& c : cases) {
    for (const char* key : {"Graphics.Zoom Level", "Graphics.UI Scale"}) {
      // The key is given twice. The first line sets 2, which is 8 quarters, so a rejected second
      // value shows as 8 and not as the default of 4.
      const auto o = parse_legacy_options(std::string(key) + "=2\n" + key + "=" + c.value);
      const std::uint8_t got = std::string_view(key) == "Graphics.UI Scale" ? o.ui_scale_quarters : o.zoom_quarters;
      EXPECT_EQ(got, c.quarters) << key << "=" << c.value;
      // The newline belongs to the search: without it, an expected "1" would also be found in
      // "1.25".
      EXPECT_NE(legacy_options_text(o).find(std::string(key) + "=" + c.written + "\n"), std::string::npos)
          << key << "=" << c.value;
    }
  }
  // Graphics.Zoom sets the same field as Graphics.Zoom Level. The value 1 gives 8 quarters, while
  // "true" gives 4 and, standing later, replaces the 12 quarters of "Zoom Level=3".
  EXPECT_EQ(parse_legacy_options("Graphics.Zoom=1").zoom_quarters, 8);
  EXPECT_EQ(parse_legacy_options("Graphics.Zoom Level=3\nGraphics.Zoom=true").zoom_quarters, 4);
}

TEST(LegacyOptions, ValuesAreReadExactly) {
  struct Case {
    const char* text;
    std::uint32_t width;
    std::uint8_t run_in_town;
    bool auto_resolution;
    const char* data_dir;
  };
  // Rows that set 1024 first show that a bad width keeps the earlier value instead of returning to
  // 640. 4294967296 is one more than 32 bits can hold. AutoResolution differs: "yes" is not
  // ignored but turns it off. A line is split at its first "=", so a folder may contain more of
  // them.
  const Case cases[] = {
      {"Graphics.Width=+800", 800, 0, true, ""},
      {"Graphics.Width=1024\nGraphics.Width=-800", 1024, 0, true, ""},
      {"Graphics.Width=1024\nGraphics.Width=80x", 1024, 0, true, ""},
      {"Graphics.Width=1024\nGraphics.Width=", 1024, 0, true, ""},
      {"Graphics.Width=4294967296", 640, 0, true, ""},
      {"Game.Run in Town=1", 640, 1, true, ""},
      {"Game.Run in Town=true", 640, 0, true, ""},
      {"Game.Run in Town=01", 640, 0, true, ""},
      {"Game.Run in Town=1 ", 640, 0, true, ""},
      {"Game.Run in Town=1\r\nAutoResolution=0\r\n", 640, 1, false, ""},
      {"Game.Run in Town=1\r", 640, 0, true, ""},  // a last line keeps its carriage return
      {" Game.Run in Town=1", 640, 0, true, ""},
      {"game.run in town=1", 640, 0, true, ""},
      {"Game.Run in Town", 640, 0, true, ""},
      {"AutoResolution=yes", 640, 0, false, ""},
      {"DataDir=C:\\Games\\a=b", 640, 0, true, "C:\\Games\\a=b"},
  };
  for (const Case& c : cases) {
    const auto o = parse_legacy_options(c.text);
    EXPECT_EQ(o.width, c.width) << c.text;
    EXPECT_EQ(o.switches[10], c.run_in_town) << c.text;
    EXPECT_EQ(o.auto_resolution, c.auto_resolution) << c.text;
    EXPECT_EQ(o.data_dir, c.data_dir) << c.text;
    // The input is kept unchanged even when none of its lines was accepted.
    EXPECT_EQ(o.source_text, c.text);
    EXPECT_FALSE(o.from_empty_text);
  }
}

TEST(LegacyOptions, MigrationsOfOlderTexts) {
  struct Case {
    const char* text;
    std::uint8_t enemy_health_bar, riziv_refills_mana, cathedral_portal;
  };
  // The version counts wherever it stands: in the second row it comes last and still protects the
  // switches above it. A version of 0 or an unreadable "1x" is treated like none.
  const Case cases[] = {
      // Without a defaults version the switches whose defaults changed return to them.
      {"Game.Enemy Health Bar=1\nMods.riziv_refills_mana=0", 0, 1, 1},
      {"Game.Enemy Health Bar=1\nMods.riziv_refills_mana=0\nLauncherDefaultsVersion=1", 1, 0, 1},
      {"LauncherDefaultsVersion=+2\nGame.Enemy Health Bar=1", 1, 1, 1},
      {"Game.Enemy Health Bar=1\nLauncherDefaultsVersion=0", 0, 1, 1},
      {"Game.Enemy Health Bar=1\nLauncherDefaultsVersion=1x", 0, 1, 1},
      // The town-portal switch under its older name, unless the current name is present.
      {"Mods.permanent_cathedral_portal=0", 0, 1, 0},
      {"Mods.permanent_cathedral_portal=0\nMods.permanent_cathedral_portal=1", 0, 1, 0},
      {"Mods.permanent_cathedral_portal=0\nGame.Cathedral Portal=1", 0, 1, 1},
      {"Game.Cathedral Portal=0\nMods.permanent_cathedral_portal=1", 0, 1, 0},
  };
  for (const Case& c : cases) {
    const auto o = parse_legacy_options(c.text);
    EXPECT_EQ(o.switches[6], c.enemy_health_bar) << c.text;
    EXPECT_EQ(o.switches[14], c.riziv_refills_mana) << c.text;
    // Of two lines with the older name the first decides, so 0 and then 1 gives 0. A line with the
    // current name wins whether it comes before or after.
    EXPECT_EQ(o.switches[12], c.cathedral_portal) << c.text;
  }
}

TEST(LegacyOptions, TheWrittenTextParsesBackToTheSameRecord) {
  LegacyOptions o;
  // This turns on switches 0, 3, 6, 9, 12 and 15. Switch 6 is then on and 14 off, the opposite of
  // their defaults, so they survive only because the written text carries a defaults version.
  for (std::size_t i = 0; i < o.switches.size(); ++i) o.switches[i] = i % 3 == 0 ? 1 : 0;
  o.width = 2560;
  o.height = 1440;
  o.zoom_quarters = 7;
  o.ui_scale_quarters = 16;
  o.auto_resolution = false;
  o.data_dir = "/games/vhorak data";
  o.hd_dir = "D:\\HD=packs";
  const std::string text = legacy_options_text(o);
  LegacyOptions back = parse_legacy_options(text);
  EXPECT_EQ(back.source_text, text);
  // Parsing fills source_text and clears from_empty_text, which the record built by hand does not
  // have. Both are set back so that the comparison covers the options alone.
  back.source_text.clear();
  back.from_empty_text = true;
  EXPECT_EQ(back, o);
}

TEST(LegacyOptions, TheGameGetsEveryOptionLineButTheDisplaySizeAsOverrides) {
  LegacyOptions o;
  o.width = 1920;
  o.zoom_quarters = 6;
  o.switches[12] = 0;
  const auto args = legacy_option_set_arguments(o);
  const auto lines = legacy_option_lines(o);
  // Each line takes two arguments, and the width and height lines are left out: 2 * (23 - 2) = 42.
  ASSERT_EQ(args.size(), 2 * (lines.size() - 2));
  for (std::size_t i = 0; i < args.size(); i += 2) {
    EXPECT_EQ(args[i], "--set");
    EXPECT_EQ(args[i + 1], lines[2 + i / 2]);
  }
  EXPECT_EQ(args[1], "Graphics.Zoom Level=1.5");
  // Switch 12 is written under both its current and its older name, so turning it off changes the
  // last line too.
  EXPECT_EQ(args.back(), "Mods.permanent_cathedral_portal=0");
}

}  // namespace
