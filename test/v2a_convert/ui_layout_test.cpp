// Layout files: the comment and trailing-comma passes, profile references, the HUD fill rectangles and
// the inventory and shop panel geometry with their error texts; and the classic inventory background
// painted from that geometry.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/inventory.hpp"
#include "ui/layout.hpp"
#include "value/json.hpp"
#include "value/json_parse.hpp"
#include "value_builders.hpp"

namespace {

namespace ui = v2a_convert::ui;
using namespace v2a_convert_test;
using v2a_convert::value::to_json;
using v2a_convert::value::Value;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Uses EXPECT because ASSERT cannot return from a function that yields a value. After a refused
// text the failure is recorded with the parser's message and the caller goes on with a
// default-constructed Value, so later comparisons in that test may fail too.
Value parsed(std::string_view text) {
  auto v = ui::parse_layout_json(bytes(text));
  EXPECT_TRUE(v) << v.error().text;
  return v ? *v : Value();
}

TEST(LayoutFiles, CommentsAndTrailingCommasAreRemoved) {
  struct Case {
    const char* text;
    const char* cleaned;  // nullptr: "unterminated layout comment"
  };
  const Case cases[] = {
      {"[1, // one\n2]", "[1, \n2]"},
      {"[1] // last line without newline", "[1] "},
      {"[1]\r// cr ends it\r", "[1]\r\r"},
      {"[1, /* two */ 3]", "[1,  3]"},
      {"[1/**/2]", "[12]"},
      {"[1 /*** / **/]", "[1 ]"},
      {R"(["// not /* a comment */", "a \"// quoted\""])", R"(["// not /* a comment */", "a \"// quoted\""])"},
      {R"(["back\\", /* c */ 1])", R"(["back\\",  1])"},
      {"[1, 2,]", "[1, 2]"},
      {"{\"a\": [1 ,\n\t ], \"b\": 2 , }", "{\"a\": [1 \n\t ], \"b\": 2  }"},
      {"[\"a,]\", 1]", "[\"a,]\", 1]"},
      {"[1], \n ", "[1], \n "},
      {"[1, /* x */ ]", "[1  ]"},
      {"/", "/"},
      {"[1] /*/", nullptr},
      {"[1] /*", nullptr},
      {"[1] /* never closed *", nullptr},
      {"/**/", ""},
  };
  for (const Case& c : cases) {
    auto cleaned = ui::clean_layout_text(c.text);
    if (c.cleaned == nullptr) {
      ASSERT_FALSE(cleaned) << c.text;
      EXPECT_EQ(cleaned.error().text, "unterminated layout comment") << c.text;
    } else {
      ASSERT_TRUE(cleaned) << c.text << ": " << cleaned.error().text;
      EXPECT_EQ(*cleaned, c.cleaned) << c.text;
    }
  }
}

TEST(LayoutFiles, ParseLikeTheSameFileWithoutComments) {
  // Starts with a UTF-8 byte order mark, which the parser has to skip, and has trailing commas
  // stacked at several closing levels, so one pass must drop them all.
  const std::string commented =
      "\xEF\xBB\xBF{ // the panel\n  \"name\": \"Panel\", /* kept */\n  \"children\": [\n"
      "    {\"name\": \"a\", \"fields\": {\"rect\": {\"x\": 1.5, \"y\": 2,},},},\n  ],\n}";
  // Names the members in the opposite order from the commented text, so the equality below also
  // holds that written order does not matter.
  const Value clean =
      parsed(R"({"children": [{"fields": {"rect": {"x": 1.5, "y": 2}}, "name": "a"}], "name": "Panel"})");
  EXPECT_EQ(parsed(commented), clean);
  // Numbers keep their integer or floating-point form.
  EXPECT_EQ(to_json(clean), R"({"children":[{"fields":{"rect":{"x":1.5,"y":2}},"name":"a"}],"name":"Panel"})");

  // An empty second string means that the message is not pinned, only that there is one. "[1],   "
  // is refused because the comma pass keeps a comma that no bracket follows, and the parser then
  // meets it after the complete value. In the UTF-8 case 0xC3 opens a two-byte sequence, but 0x28
  // is not a continuation byte.
  const std::pair<std::string, std::string> refused[] = {
      {"[1, 2] /*", "unterminated layout comment"},
      {"{\"a\": \"\xC3\x28\"}", "invalid UTF-8 text"},
      {"[1],   ", ""},
      {"[1] [2]", ""},
  };
  for (const auto& [text, error] : refused) {
    auto v = ui::parse_layout_json(bytes(text));
    ASSERT_FALSE(v) << text;
    if (!error.empty()) {
      EXPECT_EQ(v.error().text, error);
    }
    EXPECT_FALSE(v.error().text.empty());
  }
}

TEST(LayoutFiles, ProfileReferences) {
  // Alias needs two steps to reach 40, Loop and Back refer to each other, and Box holds a
  // reference inside an object, so a resolved value has to be resolved again itself.
  const Value profile =
      obj({{"W", 40}, {"Alias", "$W"}, {"Loop", "$Back"}, {"Back", "$Loop"}, {"Box", obj({{"x", "$W"}})}});
  struct Case {
    Value value;
    const char* resolved;  // JSON, or the error text
    bool ok;
  };
  // References are followed through object members and in a bare string, but strings inside a list
  // stay as written: {"list": ["$W"]} comes back unchanged. The cycle runs Loop, Back, Loop and is
  // reported under the name met twice. A lone "$" counts as a reference with an empty name, hence
  // the message that ends in a space.
  const Case cases[] = {
      {obj({{"width", "$W"}, {"name", "plain"}}), R"({"name":"plain","width":40})", true},
      {obj({{"width", "$Alias"}}), R"({"width":40})", true},
      {obj({{"box", "$Box"}}), R"({"box":{"x":40}})", true},
      {obj({{"list", list({"$W"})}}), R"({"list":["$W"]})", true},
      {Value("$W"), "40", true},
      {Value(""), R"("")", true},
      {obj({{"a", "$Loop"}}), "cyclic panel variable Loop", false},
      {obj({{"a", "$Nobody"}}), "unresolved panel variable Nobody", false},
      {obj({{"a", "$"}}), "unresolved panel variable ", false},
  };
  for (const Case& c : cases) {
    auto r = ui::resolve_panel_variables(c.value, profile);
    if (c.ok) {
      ASSERT_TRUE(r) << to_json(c.value) << ": " << r.error().text;
      EXPECT_EQ(to_json(*r), c.resolved);
    } else {
      ASSERT_FALSE(r) << to_json(c.value);
      EXPECT_EQ(r.error().text, c.resolved);
    }
  }
  // A profile that is not an object fails like one that lacks the name; there is no separate error
  // for it.
  auto unresolved = ui::resolve_panel_variables(Value("$W"), Value(3));
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error().text, "unresolved panel variable W");

  // Absent members count as 0, here x and height, while width goes through the profile to 40.
  auto rect = ui::panel_rect(obj({{"y", 2.5}, {"width", "$W"}}), profile);
  ASSERT_TRUE(rect);
  EXPECT_EQ(*rect, (ui::Rect{0, 2.5, 40, 0}));
  // A value that is not an object has none of the four members, so it gives the all-zero rectangle
  // and no error.
  EXPECT_EQ(*ui::panel_rect(Value(list({1, 2})), profile), (ui::Rect{0, 0, 0, 0}));
  auto bad = ui::panel_rect(obj({{"x", "left"}}), profile);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "invalid panel field x");
  // A member that is present but null is refused, unlike an absent one, which would count as 0.
  auto null_member = ui::panel_rect(obj({{"height", Value()}}), profile);
  ASSERT_FALSE(null_member);
  EXPECT_EQ(null_member.error().text, "invalid panel field height");
}

// The rectangle is passed as a plain Value so that tests can hand in incomplete or wrongly typed
// ones.
Value element(const char* name, Value rect) {
  return obj({{"name", name}, {"fields", obj({{"rect", std::move(rect)}})}});
}
// Takes Values instead of numbers so that a coordinate can also be a reference such as "$X".
Value rect(Value x, Value y, Value w, Value h) { return obj({{"x", x}, {"y", y}, {"width", w}, {"height", h}}); }

TEST(HudLayout, FillRectanglesRelativeToTheOverlay) {
  // Only the origin is made relative to the overlay: health is 130 - 100 = 30 and 70.5 - 50 =
  // 20.5, mana 800 - 100 = 700 and 70 - 50 = 20, with widths and heights kept. The second
  // HealthBall must be ignored, since the first element of a name counts.
  const Value hud = obj(
      {{"children", list({element("Overlay", rect(100, 50, 900, 200)), element("HealthBall", rect(130, 70.5, 180, 180)),
                          element("HealthBall", rect(0, 0, 1, 1)), element("ManaBall", rect(800, 70, 181, 180))})}});
  auto fills = ui::extract_hud_fills(hud);
  ASSERT_TRUE(fills) << fills.error().text;
  EXPECT_EQ(to_json(*fills),
            R"({"health_fill_rect":[30.0,20.5,180.0,180.0],"mana_fill_rect":[700.0,20.0,181.0,180.0]})");

  // An overlay without numeric offsets counts as offset 0.
  const Value loose =
      obj({{"children", list({element("Overlay", obj({{"x", "$X"}})), element("HealthBall", rect(1, 2, 3, 4)),
                              element("ManaBall", rect(5, 6, 7, 8))})}});
  auto at_zero = ui::extract_hud_fills(loose);
  ASSERT_TRUE(at_zero) << at_zero.error().text;
  // The ball's own position comes through unchanged, although the overlay's x is text and its y is
  // absent.
  EXPECT_EQ(to_json((*at_zero)["health_fill_rect"]), "[1.0,2.0,3.0,4.0]");

  // The overlay is checked first: the second and third layouts lack a ManaBall as well, yet the
  // error is about the overlay. Children that are an object instead of a list count as missing. A
  // ball is held to a stricter rule than the overlay: text in x or an absent height is an error
  // there, not 0.
  const std::pair<Value, std::string> refused[] = {
      {obj({{"children", obj({})}}), "HUD layout missing children"},
      {obj({{"children", list({element("HealthBall", rect(1, 2, 3, 4))})}}), "HUD layout missing Overlay"},
      {obj({{"children",
             list({obj({{"name", "Overlay"}, {"fields", obj({})}}), element("HealthBall", rect(1, 2, 3, 4))})}}),
       "HUD layout missing rectangle"},
      {obj({{"children", list({element("Overlay", rect(0, 0, 1, 1)), element("HealthBall", rect(1, 2, 3, 4))})}}),
       "HUD layout missing ManaBall"},
      {obj({{"children", list({element("Overlay", rect(0, 0, 1, 1)), element("HealthBall", rect("$X", 2, 3, 4)),
                               element("ManaBall", rect(1, 2, 3, 4))})}}),
       "invalid HUD rectangle x"},
      {obj({{"children",
             list({element("Overlay", rect(0, 0, 1, 1)), element("HealthBall", obj({{"x", 1}, {"y", 2}, {"width", 3}})),
                   element("ManaBall", rect(1, 2, 3, 4))})}}),
       "invalid HUD rectangle height"},
  };
  for (const auto& [layout, text] : refused) {
    auto r = ui::extract_hud_fills(layout);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text, text);
  }
}

// An inventory layout as the sequel writes it (comments, trailing commas, profile references); pieces
// are replaced by the tests through `replace`.
std::string inventory_layout(const std::map<std::string, std::string>& replace = {}) {
  // Holds the pieces as JSON text, keyed by element name except for "panel", which is the bare
  // root rectangle. An empty string leaves that element out of the layout; "panel" must not be
  // empty, because its text is always written.
  std::map<std::string, std::string> parts = {
      {"panel", R"({"x": 0, "y": 0, "width": "$PanelWidth", "height": 1000})"},
      {"grid", R"({"name": "grid", "fields": {"rect": {"x": 100, "y": 500, "width": 5, "height": 5},
                   "cellCount": {"x": 10, "y": 4}, "cellSize": {"x": "$Cell", "y": 98}}})"},
      {"slot_torso",
       R"({"name": "slot_torso", "fields": {"rect": {"x": 500, "y": 100, "width": 120, "height": 180}}})"},
      {"slot_gloves", R"({"name": "slot_gloves", "fields": {"rect": {"x": 60, "y": 300, "width": 98, "height": 98}}})"},
  };
  // Overwrites a default piece or adds a new one, so an element of the fixed table below can be
  // replaced under its name too.
  for (const auto& [k, v] : replace) parts[k] = v;
  std::string slots;
  // clang-format off
  const std::pair<const char*, const char*> fixed[] = {
      {"title", "400, 10, 200, 40"},        {"gold_amount", "100, 930, 150, 30"}, {"close", "1190, 5, 40, 40"},
      {"slot_head", "500, 10, 90, 90"},     {"slot_right_hand", "60, 100, 98, 196"}, {"slot_left_hand", "900, 100, 98, 196"},
      {"slot_neck", "620, 40, 40, 40"},     {"slot_right_arm", "300, 100, 100, 120"}, {"slot_left_arm", "700, 100, 100, 120"},
      {"slot_belt", "500, 300, 120, 40"},   {"slot_feet", "900, 300, 98, 98"},
  };
  // clang-format on
  for (const auto& [name, xywh] : fixed) {
    // contains has to come before operator[], which would insert an empty piece for a name that
    // was not given and so drop the element.
    if (parts.contains(name)) {
      if (!parts[name].empty()) slots += parts[name] + ",\n";
      continue;
    }
    std::string r = xywh;
    std::vector<std::string> n;
    // Splits on ", ": "400, 10, 200, 40" gives "400", "10", "200" and "40". The last number has no
    // comma after it, so find returns npos, the rest is taken and the loop ends. Each table entry
    // needs four numbers, because n[0] to n[3] are read unchecked.
    for (std::size_t start = 0;;) {
      const auto comma = r.find(", ", start);
      n.push_back(r.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 2;
    }
    // The line comment with the name comes after the separating comma and needs the newline;
    // without it the comment would swallow the next element.
    slots += std::string("    {\"name\": \"") + name + "\", \"fields\": {\"rect\": {\"x\": " + n[0] +
             ", \"y\": " + n[1] + ", \"width\": " + n[2] + ", \"height\": " + n[3] + "}}}, // " + name + "\n";
  }
  // These three have defaults in parts, so indexing by name finds an entry and an empty one can
  // only come from the caller.
  for (const char* name : {"slot_torso", "slot_gloves", "grid"}) {
    if (!parts[name].empty()) slots += parts[name] + ",\n";
  }
  // Every element was written with a comma after it, so the children list always ends in a
  // trailing comma that the cleaning pass must remove.
  return "/* inventory */ {\n  \"fields\": {\"rect\": " + parts["panel"] + "},\n  \"children\": [\n" + slots +
         "  ],\n}\n";
}

// Covers the two references of the standard layout. It has no "Missing" and no "Loop", which the
// refused layouts rely on for their unresolved references.
const Value PROFILE = obj({{"PanelWidth", 1200}, {"Cell", 98}});

TEST(PanelGeometry, InventoryFromItsLayoutFile) {
  // The grid rectangle takes only its origin from the layout; its size is count times cell, 10 *
  // 98 = 980 by 4 * 98 = 392, not the 5 by 5 written there. Entry i of equipment_rects belongs to
  // entry i of equipment_order, and the disabled lists are paired in the same way.
  auto geometry = ui::extract_panel_geometry(parsed(inventory_layout()), PROFILE, "inventory");
  ASSERT_TRUE(geometry) << geometry.error().text;
  EXPECT_EQ(to_json(*geometry),
            R"({"background":"inventory_classic_background","cell_size":[98.0,98.0],"close_origin":[1190.0,5.0],)"
            R"("disabled_slot_rects":[[500.0,300.0,120.0,40.0],[900.0,300.0,98.0,98.0],[60.0,300.0,98.0,98.0]],)"
            R"("disabled_v2_slots":["slot_belt","slot_feet","slot_gloves"],)"
            R"("equipment_order":["slot_head","slot_right_hand","slot_left_hand","slot_neck","slot_right_arm",)"
            R"("slot_left_arm","slot_torso"],)"
            R"("equipment_rects":[[500.0,10.0,90.0,90.0],[60.0,100.0,98.0,196.0],[900.0,100.0,98.0,196.0],)"
            R"([620.0,40.0,40.0,40.0],[300.0,100.0,100.0,120.0],[700.0,100.0,100.0,120.0],[500.0,100.0,120.0,180.0]],)"
            R"("gold_rect":[100.0,930.0,150.0,30.0],"grid_count":[10,4],"grid_rect":[100.0,500.0,980.0,392.0],)"
            R"("size":[1200.0,1000.0],"title_rect":[400.0,10.0,200.0,40.0]})");

  // The gloves slot is optional: without it only belt and feet remain disabled. Leaving out the
  // torso is an error instead, as RefusedLayouts shows.
  auto without_gloves =
      ui::extract_panel_geometry(parsed(inventory_layout({{"slot_gloves", ""}})), PROFILE, "inventory");
  ASSERT_TRUE(without_gloves) << without_gloves.error().text;
  EXPECT_EQ((*without_gloves)["disabled_slot_rects"].size(), 2u);
}

TEST(PanelGeometry, ShopFromTheVendorLayout) {
  const std::string shop = inventory_layout({{"grid", R"({"name": "grid", "fields": {"rect": {"x": 50, "y": 60},
      "cellCount": {"x": 10, "y": 10}, "cellSize": {"x": 49, "y": 49}}})"}});
  auto geometry = ui::extract_panel_geometry(parsed(shop), PROFILE, "shop");
  ASSERT_TRUE(geometry) << geometry.error().text;
  // Again count times cell, 10 * 49 = 490 each way. The layout's grid rectangle has no width or
  // height at all, and that is accepted.
  EXPECT_EQ(to_json((*geometry)["grid_rect"]), "[50.0,60.0,490.0,490.0]");
  EXPECT_EQ((*geometry)["content_rect"], (*geometry)["grid_rect"]);
  EXPECT_EQ(to_json((*geometry)["grid_count"]), "[10,10]");
  EXPECT_EQ((*geometry)["background"], Value("shop_background"));
  EXPECT_EQ(to_json((*geometry)["disabled_v2_actions"]),
            R"(["tabs","button_repair_all","button_refresh","StashWidget"])");
  // The layout still contains the equipment slots, but the shop geometry does not report them.
  EXPECT_TRUE((*geometry)["equipment_rects"].is_null());
}

TEST(PanelGeometry, RefusedLayouts) {
  struct Case {
    std::map<std::string, std::string> replace;
    // The kind of panel asked for, not the "panel" piece that `replace` can overwrite.
    const char* panel;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {{}, "stash", "unknown panel stash"},
      {{}, "shop", "unsupported shop grid"},
      {{{"panel", R"({"x": 0, "width": 0, "height": 5})"}}, "inventory", "panel dimensions must be positive"},
      {{{"panel", R"({"width": "$Missing", "height": 5})"}}, "inventory", "unresolved panel variable Missing"},
      {{{"grid", ""}}, "inventory", "panel missing grid"},
      {{{"grid", R"({"name": "grid", "fields": {"cellSize": {"x": 1, "y": 1}, "rect": {}}})"}}, "inventory", "grid count missing"},
      {{{"grid", R"({"name": "grid", "fields": {"cellCount": {"x": 10, "y": 4}, "rect": {}}})"}}, "inventory", "grid size missing"},
      {{{"grid", R"({"name": "grid", "fields": {"cellCount": {"x": 10, "y": 4}, "cellSize": {"x": 1, "y": 1}}})"}}, "inventory",
       "grid rect missing"},
      {{{"grid", R"({"name": "grid", "fields": {"cellCount": {"x": 10}, "cellSize": {"x": 1, "y": 1}, "rect": {}}})"}},
       "inventory", "invalid panel field y"},
      {{{"grid", R"({"name": "grid", "fields": {"cellCount": {"x": 10, "y": 4}, "cellSize": {"x": 0, "y": 1}, "rect": {}}})"}},
       "inventory", "unsupported inventory grid"},
      {{{"grid", R"({"name": "grid", "fields": {"cellCount": "$Loop", "cellSize": {"x": 1, "y": 1}, "rect": {}}})"}},
       "inventory", "unresolved panel variable Loop"},
      {{{"slot_torso", ""}}, "inventory", "panel missing slot_torso"},
      {{{"slot_torso", R"({"name": "slot_torso"})"}}, "inventory", "panel missing slot_torso"},
      {{{"slot_gloves", R"({"name": "slot_gloves", "fields": {}})"}}, "inventory", "rect missing"},
      {{{"slot_torso", R"({"name": "slot_torso", "fields": {"rect": {"x": 1081, "y": 100, "width": 120, "height": 180}}})"}},
       "inventory", "inventory content outside native panel"},
      {{{"grid", R"({"name": "grid", "fields": {"rect": {"x": 300, "y": 700},
           "cellCount": {"x": 10, "y": 4}, "cellSize": {"x": 98, "y": 98}}})"}}, "inventory",
       "inventory content outside native panel"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The standard 10 by 4 grid suits the inventory but not the shop. An empty grid rect is valid,
    // so those cases get past it to the check they aim at; an absent y in cellCount is an error,
    // not 0. Gloves may be left out, but once present they need a rect. The last two cases cross
    // the 1200 by 1000 panel: the torso ends at 1081 + 120 = 1201, the grid at 300 + 980 = 1280
    // and 700 + 392 = 1092.
    auto geometry = ui::extract_panel_geometry(parsed(inventory_layout(c.replace)), PROFILE, c.panel);
    ASSERT_FALSE(geometry) << c.text;
    EXPECT_EQ(geometry.error().text, c.text);
  }
  // The torso flush with the right edge fits; the close button may lie outside.
  auto flush = ui::extract_panel_geometry(
      parsed(inventory_layout(
          {{"slot_torso",
            R"({"name": "slot_torso", "fields": {"rect": {"x": 1080, "y": 100, "width": 120, "height": 180}}})"}})),
      PROFILE, "inventory");
  // 1080 + 120 is exactly 1200, so the limit is inclusive. The close button reaches 1190 + 40 =
  // 1230, and neither this nor the standard layout is refused for it.
  EXPECT_TRUE(flush) << flush.error().text;

  // Built directly as values, since inventory_layout always writes both a root rectangle and a
  // children list.
  const std::pair<Value, std::string> roots[] = {
      {obj({{"fields", obj({{"rect", rect(0, 0, 1, 1)}})}}), "panel children missing"},
      {obj({{"children", list({})}, {"fields", obj({})}}), "panel rect missing"},
  };
  for (const auto& [root, text] : roots) {
    auto geometry = ui::extract_panel_geometry(root, PROFILE, "inventory");
    ASSERT_FALSE(geometry);
    EXPECT_EQ(geometry.error().text, text);
  }
}

TEST(PanelElements, LookupsByName) {
  // The leading number must be passed over without an error, as it is no object and has no name to
  // compare.
  const Value elements[] = {Value(3), obj({{"name", "a"}}),
                            obj({{"name", "a"}, {"fields", obj({{"rect", rect(1, 2, 3, 4)}})}}),
                            obj({{"name", "b"}, {"fields", 7}})};
  auto first = ui::panel_child_fields(elements, "a");
  ASSERT_FALSE(first);  // the first "a" has no fields; the later one is not tried
  EXPECT_EQ(first.error().text, "panel missing a");
  // Whatever stands under "fields" is handed back, even a number; the failure comes only when a
  // rectangle is looked up in it.
  auto fields = ui::panel_child_fields(elements, "b");
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields, Value(7));
  auto no_rect = ui::panel_child_rect(elements, PROFILE, "b");
  ASSERT_FALSE(no_rect);
  EXPECT_EQ(no_rect.error().text, "rect missing");
  // The value under "rect" is returned as it stands, with no check that it is a rectangle.
  auto copied = ui::child_rect_value(obj({{"fields", obj({{"rect", "text"}})}}));
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, Value("text"));
  EXPECT_EQ(ui::child_rect_value(Value(1)).error().text, "HUD layout missing rectangle");
}

// --- the classic inventory background --------------------------------------------------------------

std::uint32_t at(const ui::Image& image, std::uint32_t x, std::uint32_t y) {
  std::uint32_t p;
  // Packs the four channels into one integer, so a single comparison covers the whole pixel;
  // memcpy avoids reading bytes through a wider pointer type. The coordinates are not checked and
  // must lie inside the image.
  std::memcpy(&p, image.rgba.data() + (std::size_t{y} * image.width + x) * 4, 4);
  return p;
}

// Every pixel different: red x, green y, blue x + y, alpha from both.
ui::Image pattern(std::uint32_t w, std::uint32_t h) {
  ui::Image image{w, h, {}};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // The three colour bytes repeat every 256 columns, so in a 300 wide image only alpha tells x
      // from x + 256: the XOR grows by 256, which is 4 more modulo 7.
      image.rgba.insert(image.rgba.end(),
                        {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x + y), std::uint8_t(255 - (x ^ y) % 7)});
    }
  }
  return image;
}

Value rect_list(ui::Rect r) { return list({r[0], r[1], r[2], r[3]}); }

// Right arm at (10, 10) 20 x 80 and torso at (150, 10) 30 x 80: the stone is x 50..130, y 10..90.
Value geometry(std::vector<ui::Rect> disabled, Value size = list({300, 200}), ui::Rect right_arm = {10, 10, 20, 80},
               ui::Rect torso = {150, 10, 30, 80}) {
  Value equipment = Value::array();
  // Indices 4 and 6 are slot_right_arm and slot_torso in the extracted equipment_order. The other
  // five only fill the list up to seven valid rectangles.
  for (int i = 0; i < 7; ++i) equipment.push(rect_list(i == 4 ? right_arm : i == 6 ? torso : ui::Rect{0, 0, 1, 1}));
  Value sockets = Value::array();
  for (const ui::Rect& r : disabled) sockets.push(rect_list(r));
  return obj({{"size", std::move(size)},
              {"equipment_rects", std::move(equipment)},
              {"disabled_slot_rects", std::move(sockets)}});
}

TEST(ClassicInventory, SocketsArePaintedWithStretchedStone) {
  const ui::Image background = pattern(300, 200);
  // A patch as large as the stone (80 x 80) copies it; one at x 10 starts at 0; one ends at the right edge.
  const std::vector<ui::Rect> sockets = {{214, 100, 52, 52}, {10, 5, 20, 10}, {276, 0, 10, 2}};
  // The third socket tests the bottom edge: its patch starts at 185 - 14 = 171 and is 1 + 28 = 29
  // high, so it ends at exactly 200. One row lower is refused in RefusedGeometry.
  EXPECT_TRUE(ui::build_classic_inventory_background(
      background, geometry({{214, 100, 52, 52}, {10, 5, 20, 10}, {30, 185, 10, 1}})));
  auto painted = ui::build_classic_inventory_background(background, geometry(sockets));
  ASSERT_TRUE(painted) << painted.error().text;
  // Must hold before any pixel is read, because the width is the row stride that `at` uses.
  ASSERT_EQ(painted->width, 300u);
  for (std::uint32_t y = 0; y < 80; ++y) {
    for (std::uint32_t x = 0; x < 80; ++x)
      ASSERT_EQ(at(*painted, 200 + x, 86 + y), at(background, 50 + x, 10 + y)) << x << "," << y;
  }
  // The patch of the socket at x 10 covers x 0 .. 47, y 0 .. 37 (its top is clamped as well).
  EXPECT_NE(at(*painted, 0, 0), at(background, 0, 0));
  EXPECT_NE(at(*painted, 47, 37), at(background, 47, 37));
  EXPECT_EQ(at(*painted, 48, 37), at(background, 48, 37));
  EXPECT_EQ(at(*painted, 47, 38), at(background, 47, 38));
  // Everything outside the patches is unchanged.
  auto covered = [&](std::uint32_t x, std::uint32_t y) {
    // A patch is its socket grown by 14 on each side: 214 - 14 = 200 and 52 + 28 = 80. A start
    // below 0 moves to 0 but the size stays, so the socket at x 10 covers 20 + 28 = 48 columns,
    // not 44. The last one runs from 276 - 14 = 262 to 300 and, with its top at 0, is 2 + 28 = 30
    // high.
    return (x >= 200 && x < 280 && y >= 86 && y < 166) || (x < 48 && y < 38) || (x >= 262 && y < 30);
  };
  for (std::uint32_t y = 0; y < 200; ++y) {
    for (std::uint32_t x = 0; x < 300; ++x) {
      if (!covered(x, y)) {
        ASSERT_EQ(at(*painted, x, y), at(background, x, y)) << x << "," << y;
      }
    }
  }

  // A one-pixel stone paints every patch pixel with that pixel, alpha included.
  auto single = ui::build_classic_inventory_background(
      background, geometry(sockets, list({300, 200}), {10, 10, 20, 80}, {71, 89, 30, 11}));
  ASSERT_TRUE(single) << single.error().text;
  // The stone lies 20 in from both neighbours, from 10 + 20 + 20 = 50 to 71 - 20 = 51, and spans
  // the rows they share, 89 to 90, which leaves the pixel (50, 89).
  const std::uint32_t stone = at(background, 50, 89);
  for (std::uint32_t y = 86; y < 166; y += 9) {
    for (std::uint32_t x = 200; x < 280; x += 9) EXPECT_EQ(at(*single, x, y), stone);
  }
}

TEST(ClassicInventory, RefusedGeometry) {
  const ui::Image background = pattern(300, 200);
  const std::vector<ui::Rect> three = {{214, 100, 52, 52}, {10, 5, 20, 10}, {30, 30, 10, 10}};
  Value no_size = geometry(three);
  no_size.as_object()->erase("size");
  Value bad_rect = geometry(three);
  // Spoils the torso, one of the two rectangles that the stone is derived from, with text in place
  // of its width.
  bad_rect.as_object()->at("equipment_rects").as_array()->at(6) = list({1, 2, "3", 4});
  Value short_rect = geometry(three);
  short_rect.as_object()->at("disabled_slot_rects").as_array()->at(1) = list({1, 2, 3});
  Value no_equipment = geometry(three);
  // A value of the wrong type has to be reported like an absent one; the sockets below are really
  // erased.
  no_equipment.set("equipment_rects", obj({}));
  Value no_sockets = geometry(three);
  no_sockets.as_object()->erase("disabled_slot_rects");
  // Two sockets are refused here, although extract_panel_geometry yields just two when the layout
  // has no gloves. The gap case at 480 lies outside the 300 wide image as well, so the gap is
  // checked before the crop. In the crop case the gap is fine, but the shared rows run from 150 to
  // 230 in an image 200 high. The sockets at 277 and 186 miss by one pixel: 263 + 38 = 301 and 172
  // + 29 = 201. An x of 1e12 does not fit 32 bits and must still count as outside.
  const std::pair<Value, std::string> cases[] = {
      {no_size, "missing inventory size"},
      {geometry(three, list({301, 200})), "inventory background size mismatch"},
      {geometry(three, list({300, 200, 1})), "inventory background size mismatch"},
      {geometry(three, list({"300", 200})), "inventory background size mismatch"},
      {no_equipment, "missing equipment"},
      {no_sockets, "missing disabled slots"},
      {geometry({{214, 100, 52, 52}, {10, 5, 20, 10}}), "unsupported inventory geometry"},
      {bad_rect, "invalid rectangle"},
      {short_rect, "invalid rectangle"},
      // Right arm ending at 500, torso starting at 540: 520 is not less than 520.
      {geometry(three, list({300, 200}), {480, 10, 20, 80}, {540, 10, 30, 80}), "no native stone region"},
      {geometry(three, list({300, 200}), {10, 10, 20, 80}, {150, 95, 30, 80}), "no native stone region"},
      {geometry(three, list({300, 200}), {10, 150, 20, 80}, {150, 150, 30, 80}), "crop outside image"},
      {geometry({{214, 100, 52, 52}, {10, 5, 20, 10}, {277, 0, 10, 2}}), "socket outside inventory"},
      {geometry({{214, 100, 52, 52}, {10, 5, 20, 10}, {30, 186, 10, 1}}), "socket outside inventory"},
      {geometry({{214, 100, 52, 52}, {10, 5, 20, 10}, {1e12, 0, 10, 2}}), "socket outside inventory"},
  };
  for (const auto& [g, text] : cases) {
    auto painted = ui::build_classic_inventory_background(background, g);
    ASSERT_FALSE(painted) << text;
    EXPECT_EQ(painted.error().text, text);
  }
}

}  // namespace
