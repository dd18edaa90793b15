// The interface art manifest read by its two readers: the HUD's records (images, fonts and panels) and
// the pause menu's (images and fonts, panels skipped), each refusing what its records do not allow.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/interface/pause_menu/art_manifest.hpp"
#include "app/interface/v2a_ui/ui_manifest.hpp"
#include "manifest_cases.hpp"

namespace skarvendel_host::app {
namespace {

using manifest::test_cases::ReadCase;

// A string literal cannot be joined to a string_view with plus, so the view is made a string
// first.
std::string s(std::string_view v) { return std::string(v); }
// An image with only its required fields; frames may be left out.
const std::string kImage = R"({"file":"a.png","width":64,"height":32})";
// The body is the whole value of the images field, so the caller brings the braces and can pass a
// value of a wrong shape.
std::string images(std::string_view body) { return R"({"version":1,"images":)" + s(body) + "}"; }
// The argument is the panel's whole value, an object or an array. The images are an empty map, so
// an error can only come from the panel.
std::string with_panel(std::string_view panel) {
  return R"({"version":1,"images":{},"panels":{"inv":)" + s(panel) + "}}";
}
// The braces are left out so that a case can append further fields before closing the object.
// These are the six fields a panel must have; equipment_rects and content_rect are missing because
// they are optional.
const std::string kPanelFields =
    R"("size":[320,352],"grid_rect":[17,222,306,336],"grid_count":[10,4],"title_rect":[0,0,320,20],)"
    R"("gold_rect":[10,10,50,20],"close_origin":[300,4])";

// A record may be written as an object or as an array of its fields in order, and this reader's
// manifest has four of them. The message tells a wrong type from a wrong value: 1.0 is no integer
// at all, while 4294967296 is one but lies just past the largest u32. A repeated or missing field
// is refused by name. The arrays of numbers have a fixed length, and one too short is reported
// differently from one too long.
TEST(UiManifest, HudReaderReadsOrRefusesEachSnippetWithItsMessage) {
  // clang-format off
  const ReadCase cases[] = {
      {"version and images only", R"({"version":1,"images":{}})", ""},
      {"sequence form of two", R"([1,{}])", ""},
      {"sequence form of one", R"([1])", "invalid length 1, expected struct Manifest with 4 elements"},
      {"unknown keys at every level", R"({"version":1,"extra":{"a":[1,[2,{"b":null}]]},"images":{"x":{"file":"a.png","width":1,"height":1,"kind":{"deep":[[]]}}}})", ""},
      {"version 1.0", R"({"version":1.0,"images":{}})", "invalid type: floating point `1.0`, expected u32"},
      {"version out of range", R"({"version":4294967296,"images":{}})", "invalid value: integer `4294967296`, expected u32"},
      {"images twice", R"({"version":1,"images":{},"images":{}})", "duplicate field `images`"},
      {"no images", R"({"version":1})", "missing field `images`"},
      {"manifest as a number", "5", "invalid type: integer `5`, expected struct Manifest"},
      {"image without frames", images("{\"a\":" + kImage + "}"), ""},
      {"null frames", images(R"({"a":{"file":"a.png","width":1,"height":1,"frames":null}})"), "invalid type: null, expected a sequence"},
      {"frame of three", images(R"({"a":{"file":"a.png","width":1,"height":1,"frames":[{"rect":[0,0,1]}]}})"), "invalid length 3, expected an array of length 4"},
      {"frame as a string", images(R"({"a":{"file":"a.png","width":1,"height":1,"frames":["x"]}})"), "invalid type: string \"x\", expected struct SpriteFrame"},
      {"image as a number", images(R"({"a":3})"), "invalid type: integer `3`, expected struct SpriteDescription"},
      {"font without file", R"({"version":1,"images":{},"fonts":{"f":{}}})", "missing field `file`"},
      {"panel whole", with_panel("{" + kPanelFields + "}"), ""},
      {"panel with null content", with_panel("{" + kPanelFields + R"(,"content_rect":null})"), ""},
      {"content rect of three", with_panel("{" + kPanelFields + R"(,"content_rect":[1,2,3]})"), "invalid length 3, expected an array of length 4"},
      {"content rect of five", with_panel("{" + kPanelFields + R"(,"content_rect":[1,2,3,4,5]})"), "trailing element, expected an array of length 4"},
      {"panel number beyond f64", with_panel(R"({"size":[1e400,1],"grid_rect":[0,0,0,0],"grid_count":[0,0],"title_rect":[0,0,0,0],"gold_rect":[0,0,0,0],"close_origin":[0,0]})"), "number out of range"},
      {"panel as eight", with_panel(R"([[1,2],[0,0,1,1],[1,1],[],[0,0,1,1],[0,0,1,1],[0,0],[1,1,2,2]])"), ""},
      {"panel as seven", with_panel(R"([[1,2],[0,0,1,1],[1,1],[],[0,0,1,1],[0,0,1,1],[0,0]])"), ""},
      {"panel as six", with_panel(R"([[1,2],[0,0,1,1],[1,1],[],[0,0,1,1],[0,0,1,1]])"), "invalid length 6, expected struct PanelDescription with 8 elements"},
      {"panels of the wrong shape", R"({"version":1,"images":{},"panels":5})", "invalid type: integer `5`, expected a map"},
  };
  // clang-format on
  manifest::test_cases::expect_read_cases(cases, [](const std::string& t) { return v2a_ui::read_ui_manifest(t); });
}

// This manifest has three fields, so a fourth array element is already too many, where the HUD's
// has four. Panels are passed over without regard to their shape, but still parsed: the broken
// array [1,} stops the read. The messages name this reader's own records, ImageDescription where
// the HUD's say SpriteDescription, so the two tables cannot share their texts. A width of -1 is an
// integer outside u32 and hence a wrong value, while a 7 in place of a frame is a wrong type.
TEST(UiManifest, PauseMenuReaderSkipsPanelsAndReadsOrRefusesItsOwn) {
  // clang-format off
  const ReadCase cases[] = {
      {"version and images only", R"({"version":1,"images":{}})", ""},
      {"panels of the wrong shape are skipped", R"({"version":1,"images":{},"panels":5})", ""},
      {"a skipped value must be well formed", R"({"version":1,"images":{},"panels":[1,})", "expected value"},
      {"sequence form of four", R"([1,{},{},{}])", "trailing element, expected struct Manifest with 3 elements"},
      {"sequence form of one", R"([1])", "invalid length 1, expected struct Manifest with 3 elements"},
      {"image as an array too short", images(R"({"a":["a.png",1]})"), "invalid length 2, expected struct ImageDescription with 4 elements"},
      {"frame sequence empty", images(R"({"a":{"file":"a.png","width":1,"height":1,"frames":[[]]}})"), "invalid length 0, expected struct FrameDescription with 1 element"},
      {"frame as a number", images(R"({"a":{"file":"a.png","width":1,"height":1,"frames":[7]}})"), "invalid type: integer `7`, expected struct FrameDescription"},
      {"negative width", images(R"({"a":{"file":"a.png","width":-1,"height":1}})"), "invalid value: integer `-1`, expected u32"},
      {"font as text", R"({"version":1,"images":{},"fonts":{"f":"x.ttf"}})", "invalid type: string \"x.ttf\", expected struct FontDescription"},
      {"trailing text", R"({"version":1,"images":{}} x)", "trailing characters"},
  };
  // clang-format on
  manifest::test_cases::expect_read_cases(cases, [](const std::string& t) { return pause_menu::read_art_manifest(t); });
}

// What both readers make of one file: maps keyed by name (a repeated image keeps the later entry), lists
// in file order, absent values and the 32-bit float range.
TEST(UiManifest, RecordsHoldTheFilesValues) {
  // kPanelFields already holds a size, so the one appended at the end is the second in the same
  // panel.
  const std::string text = R"({"version":1,
    "images":{"a":{"file":"first.png","width":1,"height":1},
              "a":{"file":"a.png","width":64,"height":32,"frames":[{"rect":[0,0,32,32]},{"rect":[32,0,32,32]}]}},
    "fonts":{"exocet":{"file":"fonts/exocet.ttf"}},
    "panels":{"inv":{)" + kPanelFields +
                           R"(,"equipment_rects":[[1,2,3,4]],"size":[1e39,2]}}})";
  const auto hud = v2a_ui::read_ui_manifest(text);
  ASSERT_FALSE(hud.has_value()) << "size is given twice";
  // The image named a is also given twice, earlier in the text, and is not what gets reported.
  // Repeated names are allowed in a map, repeated fields in a record are not.
  EXPECT_EQ(hud.error().message, "duplicate field `size`");

  // The same content with a single size, and without equipment_rects and content_rect, so the read
  // can succeed and show what absent fields become.
  const std::string whole = R"({"version":1,
    "images":{"a":{"file":"first.png","width":1,"height":1},
              "a":{"file":"a.png","width":64,"height":32,"frames":[{"rect":[0,0,32,32]},{"rect":[32,0,32,32]}]}},
    "fonts":{"exocet":{"file":"fonts/exocet.ttf"}},
    "panels":{"inv":{"size":[1e39,2],"grid_rect":[17,222,306,336],"grid_count":[10,4],"title_rect":[0,0,320,20],
                     "gold_rect":[10,10,50,20],"close_origin":[300,4]}}})";
  const auto a = v2a_ui::read_ui_manifest(whole);
  // The text after the check is only evaluated when the check fails, so the error is not asked for
  // while the result holds a value.
  ASSERT_TRUE(a.has_value()) << a.error().text();
  const auto& image = a->images.at("a");
  // The later entry replaces the earlier one whole: the file name and the two frames both come
  // from it.
  EXPECT_EQ(image.file, "a.png");
  ASSERT_EQ(image.frames.size(), 2u);
  EXPECT_EQ(image.frames[1].rect, (std::array<std::uint32_t, 4>{32, 0, 32, 32}));
  EXPECT_EQ(a->fonts.at("exocet").file, "fonts/exocet.ttf");
  const auto& panel = a->panels.at("inv");
  // 1e39 fits a 64-bit number but exceeds the 32-bit maximum of about 3.4e38, so it is narrowed to
  // infinity without an error. The 1e400 in the table above does not even fit 64 bits and is
  // refused.
  EXPECT_TRUE(std::isinf(panel.size[0])) << "beyond the 32-bit range";
  EXPECT_TRUE(panel.equipment_rects.empty());
  // Absence looks different for the two optional fields: a missing list is read as an empty one, a
  // missing content_rect as no value.
  EXPECT_FALSE(panel.content_rect.has_value());
  EXPECT_EQ(panel.grid_count, (std::array<std::uint32_t, 2>{10, 4}));

  // Both readers get the same text, so a file written for the HUD also has to pass here, its
  // panels skipped.
  const auto b = pause_menu::read_art_manifest(whole);
  ASSERT_TRUE(b.has_value()) << b.error().text();
  EXPECT_EQ(b->images.at("a").frames.size(), 2u);
  EXPECT_EQ(b->fonts.size(), 1u);
  // Fonts may be left out and then give an empty map.
  const auto bare = pause_menu::read_art_manifest(R"({"version":1,"images":{}})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(bare->fonts.empty());
}

}  // namespace
}  // namespace skarvendel_host::app
