// The interface conversion over a storage held in memory: the images, icons, panels, fonts and the
// manifest it returns, what an absent file leaves out, and the failures that end it.
#include <gtest/gtest.h>

#include <cstring>

#include "convert_fixture.hpp"
#include "fixtures/v2a_ui/interface_storage.hpp"
#include "fixtures/v2a_ui/sprite_writer.hpp"
#include "ui/convert_ui.hpp"
#include "ui/image.hpp"
#include "value/json.hpp"
#include "value/json_parse.hpp"

namespace {

namespace ui = v2a_convert::ui;
using namespace v2a_convert_test;
using fixtures::v2a_ui::interface_storage;
using v2a_convert::value::to_json;
using v2a_convert::value::Value;

// Each test edits access.files, then calls run() or failure(). doc holds the manifest of the
// latest run() that converted, so checks on doc must follow the run they are about.
class Interface : public ::testing::Test {
 protected:
  // Tests also call this by hand to restore the full storage between conversions. It replaces the
  // files alone; the reads and prefetches that access has recorded are not cleared here.
  void SetUp() override { access.files = interface_storage(); }

  // The fatal ASSERT macros need a void function, so this one uses EXPECT and returns an empty set
  // on failure.
  ui::FileSet run() {
    auto files = ui::convert_ui(access, "fx-1");
    EXPECT_TRUE(files) << files.error().text;
    if (!files) return {};
    auto manifest = v2a_convert::value::parse_json(text_of(files->at("ui.resolved.json")));
    EXPECT_TRUE(manifest);
    doc = *manifest;
    return std::move(*files);
  }
  // Gives an empty string when the conversion succeeds, which matches none of the expected texts.
  std::string failure() {
    auto files = ui::convert_ui(access, "fx-1");
    EXPECT_FALSE(files);
    return files ? std::string() : files.error().text;
  }
  // Decodes a written PNG back to pixels, so the checks look at the files themselves. A failed
  // decode is reported under the file's name and yields an empty image.
  ui::Image image(const ui::FileSet& files, const std::string& name) {
    auto decoded = ui::decode_png_rgba(files.at(name));
    EXPECT_TRUE(decoded) << name << ": " << decoded.error().text;
    return decoded ? *decoded : ui::Image{};
  }

  MemoryAccess access;
  Value doc;
};

TEST_F(Interface, ConvertsTheStorageIntoImagesPanelsFontsAndTheManifest) {
  const ui::FileSet files = run();
  // The expected names stand in byte order, so this checks the order in which the set is walked as
  // well as its contents.
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"belt_background.png", "button_background.png", "cursor.png",
                                             "exocettorvalenot-medium.otf", "firebolt_plate.png", "health_fill.png",
                                             "inventory_classic_background.png", "inventory_v1_background.png",
                                             "mana_fill.png", "panel_background.png", "skill_attack.png",
                                             "skill_icons.png", "skill_identify.png", "skill_sword.png",
                                             "skill_town_portal.png", "ui.resolved.json"}));

  // One batch brings every listed file the conversion reads, and the HUD layout.
  ASSERT_EQ(access.prefetches.size(), 1u);
  // The layout path is the thirteenth and last entry of the batch.
  EXPECT_EQ(access.prefetches[0].size(), 6u + 6u + 1u);
  EXPECT_EQ(access.prefetches[0].back(), "data/global/ui/layouts/hudpanelhd.json");

  const std::string manifest = text_of(files.at("ui.resolved.json"));
  EXPECT_TRUE(manifest.starts_with("{\n  \"build\": \"fx-1\",\n")) << manifest.substr(0, 40);
  // The manifest file ends with a newline, which to_pretty_json does not add by itself.
  EXPECT_TRUE(manifest.ends_with("\n  \"version\": 1\n}\n"));
  EXPECT_EQ(doc["layout_source"], Value("data/global/ui/layouts/hudpanelhd.json"));
  EXPECT_EQ(to_json(doc["composition"]),
            R"({"health_fill_rect":[30.0,20.0,180.0,180.5],"mana_fill_rect":[800.0,20.0,180.0,180.0]})");
  EXPECT_EQ(doc["hud_layout"]["children"].size(), 3u);
  EXPECT_EQ(doc["hud_layout"]["name"], Value("HudPanel"));

  // Every sprite the storage lacks is listed, in table order.
  const Value& missing = doc["missing"];
  // The table has 56 sprites and the storage holds six of them, which leaves 50 names.
  EXPECT_EQ(missing.size(), 56u - 6u);
  EXPECT_EQ(missing[0], Value("orb_edge"));
  EXPECT_EQ(missing[missing.size() - 1], Value("button_sprint"));
  EXPECT_NE(to_json(missing).find(R"("options_dropdown_list_center","options_dropdown_list_right","button_character")"),
            std::string::npos);
  EXPECT_TRUE(doc["images"]["options_background"].is_null());

  // Sprites and their frames; the too-wide cursor is repacked: 50 frames of 100 x 2 in 8 columns.
  const Value& sheet = doc["images"]["skill_icons"];
  // The sheet has 30 frames of 2 x 2 in one row, 60 pixels wide. Frame 1 thus starts at x = 2 and
  // spans u from 2 / 60 to 4 / 60.
  EXPECT_EQ(sheet["source"], Value("data/hd/global/ui/spells/submenu/skillicon.sprite"));
  EXPECT_EQ(sheet["frames"].size(), 30u);
  EXPECT_EQ(to_json(sheet["frames"][1]),
            R"({"index":1,"rect":[2,0,2,2],"uv":[0.03333333333333333,0.0,0.06666666666666667,1.0]})");
  const Value& cursor = doc["images"]["cursor"];
  // Eight columns of 100 make 800. Fifty frames need seven rows of 2, which makes 14. Frame 9
  // falls in column 1 of row 1, at (100, 2).
  EXPECT_EQ(cursor["width"], Value(800));
  EXPECT_EQ(cursor["height"], Value(14));
  EXPECT_EQ(to_json(cursor["frames"][9]["rect"]), "[100,2,100,2]");
  EXPECT_EQ(image(files, "cursor.png").width, 800u);
  // A sprite file holding a texture container has no frames.
  EXPECT_EQ(
      to_json(doc["images"]["belt_background"]),
      R"({"file":"belt_background.png","frames":[],"height":2,"source":"data/hd/global/ui/panel/hud_02/belt_popped_row.sprite","width":2})");
  EXPECT_EQ(
      to_json(doc["images"]["firebolt_plate"]),
      R"({"file":"firebolt_plate.png","height":1,"source":"data/hd/vfx/textures/pyro/t_fx_fire_plate_med_04.texture","width":1})");

  // The mana globe is the health globe with its channels turned: (200, 40, 10) becomes (40, 10, 200).
  EXPECT_EQ(image(files, "mana_fill.png").rgba, (std::vector<std::uint8_t>{40, 10, 200, 255, 2, 3, 1, 4}));
  // This is a copy, so doc is unchanged. With the file name replaced the two entries must be
  // equal, which means the mana entry also carries the health sprite's source.
  Value mana = doc["images"]["mana_fill"];
  mana.set("file", "health_fill.png");
  EXPECT_EQ(mana, doc["images"]["health_fill"]);

  // Icons cut from the sheet: the two fixed ones and those of the skill table. The later "attack" row
  // replaces the earlier; a frame past the sheet and a sheet the storage lacks are skipped.
  // clang-format off
  const std::pair<const char*, int> icons[] = {{"button_background", 0}, {"skill_sword", 26}, {"skill_attack", 5},
                                               {"skill_town_portal", 7}, {"skill_identify", 28}};
  // clang-format on
  const ui::Image icon_sheet = image(files, "skill_icons.png");
  // An entry cut from the sheet names the atlas and frame it came from, and has neither a source
  // path nor frames of its own.
  for (const auto& [name, frame] : icons) {
    const Value& entry = doc["images"][name];
    EXPECT_EQ(entry["source_atlas"], Value("skill_icons")) << name;
    EXPECT_EQ(entry["source_frame"], Value(frame)) << name;
    EXPECT_EQ(to_json(entry), std::string(R"({"file":")") + name +
                                  R"(.png","height":2,"source_atlas":"skill_icons","source_frame":)" +
                                  std::to_string(frame) + R"(,"width":2})");
    const ui::Image cut = image(files, std::string(name) + ".png");
    // The sheet is one row of two-pixel frames, so frame n starts at pixel 2n of the top row.
    // Eight bytes are the two RGBA pixels of the icon's top row; the second row is not compared.
    EXPECT_EQ(std::memcmp(cut.rgba.data(), icon_sheet.rgba.data() + frame * 2 * 4, 8), 0) << name;
  }
  EXPECT_TRUE(doc["images"]["skill_prayer"].is_null());

  // Panels: the geometry, the layout as read and where it came from; the classic background derived.
  const Value& inventory = doc["panels"]["inventory"];
  // Geometry is held as doubles, and a whole double is written with ".0". The grid count is held
  // as integers and written without it.
  EXPECT_EQ(to_json(inventory["size"]), "[300.0,200.0]");
  EXPECT_EQ(to_json(inventory["grid_rect"]), "[20.0,150.0,100.0,40.0]");
  EXPECT_EQ(inventory["source"], Value("data/global/ui/layouts/playerinventoryoriginallayouthd.json"));
  EXPECT_EQ(inventory["profile_source"], Value("data/global/ui/layouts/_profilehd.json"));
  EXPECT_EQ(inventory["requires_state_bridge"], Value(true));
  EXPECT_EQ(inventory["native_layout"]["children"].size(), 14u);
  EXPECT_EQ(to_json(doc["panels"]["shop"]["grid_count"]), "[10,10]");
  // This image is made during the conversion, so its entry has just the file and its size, with no
  // source or frames.
  EXPECT_EQ(to_json(doc["images"]["inventory_v1_background"]),
            R"({"file":"inventory_v1_background.png","height":200,"width":300})");
  const ui::Image classic = image(files, "inventory_classic_background.png");
  const ui::Image painted = image(files, "inventory_v1_background.png");
  // The painted picture must differ from the classic one somewhere, yet keep its last pixel at
  // (299, 199), which shows that the painting does not cover the whole image.
  EXPECT_NE(classic.rgba, painted.rgba);
  EXPECT_EQ(std::memcmp(classic.rgba.data() + (199 * 300 + 299) * 4, painted.rgba.data() + (199 * 300 + 299) * 4, 4),
            0);

  EXPECT_EQ(
      to_json(doc["fonts"]),
      R"({"exocet":{"file":"exocettorvalenot-medium.otf","source":"data/hd/ui/fonts/exocettorvalenot-medium.otf"}})");
  // The font is copied byte for byte. "OTTO" is the signature of an OpenType font with CFF
  // outlines, and the rest of the content is not parsed.
  EXPECT_EQ(text_of(files.at("exocettorvalenot-medium.otf")), "OTTO font tables");
}

TEST_F(Interface, AbsentOptionalFilesAreLeftOut) {
  // Without the profile no panel is produced, but the manifest still has an empty panels object
  // and the conversion succeeds.
  access.files.erase("data/global/ui/layouts/_profilehd.json");
  access.files.erase("data/hd/vfx/textures/pyro/t_fx_fire_plate_med_04.texture");
  // The table now has two columns, and its attack row yields no icon. button_background and
  // skill_sword are cut all the same, because they do not come from the table.
  access.files["data/global/excel/skilldesc.txt"] = bytes("skilldesc\ticoncel\nattack\t3\n");
  run();
  EXPECT_EQ(to_json(doc["panels"]), "{}");
  EXPECT_TRUE(doc["images"]["firebolt_plate"].is_null());
  EXPECT_TRUE(doc["images"]["skill_attack"].is_null());
  EXPECT_FALSE(doc["images"]["button_background"].is_null());
  EXPECT_FALSE(doc["images"]["skill_sword"].is_null());

  // Brings back the files removed above, so the second half tests its own absences alone.
  SetUp();
  access.files.erase("data/hd/global/ui/panel/inventory/classic_background.sprite");
  access.files.erase("data/global/excel/skilldesc.txt");
  // 00 01 00 00 is the signature of a TrueType font. The full storage has no such file, so this
  // also shows the font entry appearing once the file exists.
  access.files["data/hd/ui/fonts/formal436bt.ttf"] = Bytes{0, 1, 0, 0, 9};
  run();
  // The inventory panel does not depend on its background picture; just the image derived from the
  // classic sprite is left out.
  EXPECT_FALSE(doc["panels"]["inventory"].is_null());
  EXPECT_TRUE(doc["images"]["inventory_v1_background"].is_null());
  EXPECT_TRUE(doc["images"]["skill_attack"].is_null());
  EXPECT_EQ(doc["fonts"]["formal"]["file"], Value("formal436bt.ttf"));
}

TEST_F(Interface, FailuresEndTheConversion) {
  // A missing required sprite is reported after the sprite loop has finished, not at the point
  // where the read fails.
  access.files.erase("data/hd/global/ui/panel/hud_02/front_panel.sprite");
  EXPECT_EQ(failure(), "required HUD sprite panel_background missing");
  // Every other sprite was still tried.
  EXPECT_EQ(access.reads.back(), "data/hd/global/ui/spells/submenu/skillicon.sprite");

  struct Case {
    const char* path;
    Bytes content;  // empty: removed
    std::string text;
  };
  // Optional files must still be valid when present: a font may be absent, but one with the wrong
  // signature or fewer than four bytes ends the conversion. The last case is one row short of the
  // 300 x 200 that the inventory layout gives.
  const Case cases[] = {
      {"data/hd/global/ui/panel/hud_02/belt_popped_row.sprite", {}, "required HUD sprite belt_background missing"},
      {"data/hd/ui/fonts/formal436bt.ttf", bytes("wOF2...."), "invalid font data/hd/ui/fonts/formal436bt.ttf"},
      {"data/hd/ui/fonts/exocettorvalenot-medium.otf", bytes("OTT"),
       "invalid font data/hd/ui/fonts/exocettorvalenot-medium.otf"},
      {"data/global/ui/layouts/hudpanelhd.json", {}, "Could not read data/global/ui/layouts/hudpanelhd.json: missing"},
      {"data/global/ui/layouts/hudpanelhd.json", bytes("{\"children\": [] /* open"), "unterminated layout comment"},
      {"data/global/ui/layouts/vendorpanellayouthd.json",
       bytes(R"({"children": [], "fields": {"rect": {"width": 1, "height": 1}}})"), "panel missing grid"},
      {"data/hd/global/ui/cursor/ohand.sprite", bytes("SpA0"), "not a complete SpA1 sprite"},
      {"data/global/excel/skilldesc.txt", bytes("skilldesc\t\xFF"), "invalid UTF-8 text"},
      {"data/hd/global/ui/panel/inventory/classic_background.sprite",
       fixtures::v2a_ui::spa1_sprite({.width = 300, .height = 199}), "inventory background size mismatch"},
  };
  // Starts each case from the full storage; otherwise an earlier case's damage would be reported
  // in place of this one's.
  for (const Case& c : cases) {
    SetUp();
    // Empty content means removal, so this table cannot express a file that exists with zero
    // bytes.
    if (c.content.empty()) {
      access.files.erase(c.path);
    } else {
      access.files[c.path] = c.content;
    }
    EXPECT_EQ(failure(), c.text) << c.path;
  }
}

}  // namespace
