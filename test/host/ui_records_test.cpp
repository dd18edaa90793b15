// The element records of scripted runs and captures: key order, rectangles and signed values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/world/camera/capture_sidecar.hpp"
#include "app/interface/pause_menu/snapshot.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/ui_records/ui_records.hpp"

namespace skarvendel_host::app::ui_records {
namespace {

// The keys come out in the order in which the object iterates. The checks on order therefore need
// a Json type that keeps insertion order; one that sorts its keys would put enabled before label.
std::vector<std::string> keys(const Json& o) {
  std::vector<std::string> k;
  for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
  return k;
}

TEST(UiRecords, KeysInTheirOrder) {
  const frontend_bridge::FrontendEntry entry{"Single Player", 0, true};
  const survivors_ui_bridge::SurvivorsUiOffer card{"Axe", "cuts", "none", 1, 5, 0, false, true};
  const survivors_ui_bridge::SurvivorsUiWeapon slot{"Axe", 2, 5, true};
  // The third number, 7, has no place in the record: the expected text below shows type -1,
  // misc_id 3, icon 19 and count 1.
  const HeroBeltSlot belt{-1, 3, 7, 19, 1};
  // The id stands last here but is written first, and the flag before it is written last.
  const HostLight light{1.5f, 2.0f, -3.25f, 6.0f, 255, 128, 0, 1, 42};
  pause_menu::PauseMenuRow row;
  row.key = "music";
  Json front = Json::array(), cards = Json::array(), buttons = Json::array(), arsenal = Json::array(),
       rows = Json::array(), belts = Json::array(), lights = Json::array();
  // Each call appends to the array it is given, and {&entry, 1} passes the single local as a list
  // of one.
  frontend_entry_json({&entry, 1}, 0, 0, front);
  survivors_card_json({&card, 1}, 0, {}, cards);
  survivors_button_json({}, buttons);
  arsenal_entry_json({&slot, 1}, arsenal);
  pause_menu::pause_row_json({&row, 1}, 0, {0, 0}, 1, rows);
  belt_entry_json({&belt, 1}, belts);
  core_light_json({&light, 1}, lights);
  using K = std::vector<std::string>;
  const struct {
    const Json& list;
    K keys;
  } cases[] = {
      {front, K{"label", "enabled", "index", "focused"}},
      {cards,
       K{"name", "rank", "max_rank", "kind", "description", "requirements", "evolved", "enabled", "rect_canvas"}},
      {buttons, K{"name", "rect_canvas"}},
      {arsenal, K{"name", "rank", "evolved"}},
      {rows, K{"id", "label", "value", "enabled", "focused", "rect_canvas"}},
      {belts, K{"type", "misc_id", "icon", "count"}},
      {lights, K{"entity_id", "position", "radius", "color", "flags"}},
  };
  for (const auto& c : cases) {
    // The next check reads element 0, which must exist, so an empty list has to end the test
    // first.
    ASSERT_FALSE(c.list.empty()) << c.keys[0];
    EXPECT_EQ(keys(c.list[0]), c.keys);
    // Each document parses back to itself.
    EXPECT_EQ(Json::parse(c.list.dump()), c.list);
  }
  // Comparing the dumped text checks order, number format and sign at once; an unsigned type field
  // would turn -1 into a large number.
  EXPECT_EQ(belts[0].dump(), R"({"type":-1,"misc_id":3,"icon":19,"count":1})");
  EXPECT_EQ(lights[0].dump(),
            R"({"entity_id":42,"position":[1.5,2.0,-3.25],"radius":6.0,"color":[255,128,0],"flags":1})");
  EXPECT_EQ(front[0].dump(), R"({"label":"Single Player","enabled":true,"index":0,"focused":true})");
  // The buttons are not taken from a list passed in, so there are three even though the call above
  // got only an empty mapping.
  EXPECT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[2]["name"], "banish");
}

TEST(UiRecords, CanvasRectangles) {
  const std::vector<survivors_ui_bridge::SurvivorsUiOffer> three(3);
  Json cards = Json::array();
  survivors_card_json(three, 0, {}, cards);
  // Cards are 340 wide and start 370 apart, so the third begins at 90 + 2 * 370 = 830.
  EXPECT_EQ(cards[0]["rect_canvas"].dump(), "[90.0,176.0,340.0,442.0]");
  EXPECT_EQ(cards[2]["rect_canvas"].dump(), "[830.0,176.0,340.0,442.0]");
  // A start index places the first element further right.
  Json later = Json::array();
  survivors_card_json({three.data(), 1}, 2, {}, later);
  EXPECT_EQ(later[0]["rect_canvas"], cards[2]["rect_canvas"]);

  const CanvasMapping wide = survivors_canvas_mapping(2560, 1440);
  // The height limits the scale: 1440 / 1.6 is 900 canvas units. Bars of 256 on both sides leave
  // 2048 pixels, which is 1280 units, and fitting the width instead would give 2.
  EXPECT_FLOAT_EQ(wide.scale, 1.6f);
  EXPECT_FLOAT_EQ(wide.origin[0], 256);
  EXPECT_FLOAT_EQ(wide.origin[1], 0);
  Json buttons = Json::array();
  survivors_button_json(wide, buttons);
  // Positions are origin plus units times scale, sizes only units times scale: 256 + 132 * 1.6 =
  // 467.2 and 316 * 1.6 = 505.6.
  const double want[] = {467.2, 1049.6, 505.6, 88};  // up to 32-bit float precision
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(buttons[0]["rect_canvas"][i].get<double>(), want[i], 1e-4) << i;
  // A tiny view does not shrink the canvas towards zero; the scale stops at 0.05.
  EXPECT_FLOAT_EQ(survivors_canvas_mapping(10, 10).scale, 0.05f);

  // Corners given right to left still give a positive width.
  pause_menu::PauseMenuRow row;
  row.key = "sound";
  row.rect = {300, 40, 100, 60};
  Json rows = Json::array();
  // The row's rectangle is two corners. With offset {10, 20} and scale 2, the left edge is 10 +
  // 100 * 2 = 210, the top 20 + 40 * 2 = 100, the width (300 - 100) * 2 = 400 and the height 20 *
  // 2 = 40.
  pause_menu::pause_row_json({&row, 1}, 1, {10, 20}, 2, rows);
  EXPECT_EQ(rows[0]["rect_canvas"].dump(), "[210.0,100.0,400.0,40.0]");
  // The focus is on index 1, while the only row has index 0.
  EXPECT_EQ(rows[0]["focused"], false);
}

// The capture manifest lists the frame's lights with these records, in the frame's order.
TEST(UiRecords, TheCaptureManifestsCoreLights) {
  SceneState scene;
  scene.lights = {HostLight{1.5f, 0.25f, 7, 4, 255, 128, 0, 1, 0x01000001}, HostLight{-2, 1, 3, 6, 1, 2, 3, 0, 9}};
  const nlohmann::json d = camera::capture_sidecar_json(scene, nullptr, nullptr, {}, HostOptions{}, {});
  Json lights = Json::array();
  core_light_json(scene.lights, lights);
  // The manifest is a plain nlohmann::json, so the records are converted before comparing. This
  // checks their values and order in the list, not the order of their keys.
  EXPECT_EQ(d["core_lights"], nlohmann::json(lights));
  EXPECT_EQ(d["core_lights"][1]["position"], nlohmann::json::array({-2.0, 1.0, 3.0}));
  // This id is 2 to the power 24 plus 1, which a 32-bit float cannot hold, so passing it through
  // one would change it.
  EXPECT_EQ(d["core_lights"][0]["entity_id"], 0x01000001);
}

// The writers share one array here, so an element added by any of them for an empty list would
// show. The button writer is left out because it adds its buttons without being given a list.
TEST(UiRecords, EmptyListsGiveEmptyArrays) {
  Json out = Json::array();
  frontend_entry_json({}, 0, 0, out);
  survivors_card_json({}, 0, {}, out);
  arsenal_entry_json({}, out);
  belt_entry_json({}, out);
  core_light_json({}, out);
  pause_menu::pause_row_json({}, 0, {0, 0}, 1, out);
  EXPECT_EQ(out.dump(), "[]");
}

}  // namespace
}  // namespace skarvendel_host::app::ui_records
