// display.json read into the brightness calibration's preferences: defaults for missing fields, the
// value kinds of each field, and the reader's errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "app/interface/brightness/preferences.hpp"

namespace skarvendel_host::app::brightness {
namespace {

TEST(DisplayPreferences, ReadsEachSnippetOrRefusesItWithItsMessage) {
  // 1e39 fits a double but exceeds the largest float, about 3.4e38, and so turns into infinity.
  // 1e400 exceeds even a double and makes the read fail.
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // An array fills the fields in the order version, brightness, configured, and a short one leaves
  // the rest at their defaults. Version must be an unsigned 32-bit integer, so 1.0 is refused
  // although it is whole, while brightness accepts the integer 2.
  struct Case {
    const char* what;
    std::string json;
    std::optional<Preferences> want;  // none when the read must fail
    // The bare message; the position is held in separate fields of the error. It stays empty and
    // unread for cases that succeed.
    std::string error = {};
  };
  // clang-format off
  const Case cases[] = {
      {"empty object", "{}", Preferences{0, 0.0f, false}},
      {"brightness only", R"({"brightness":0.6})", Preferences{0, 0.6f, false}},
      {"all three", R"({"version":1,"brightness":0.75,"configured":true})", Preferences{1, 0.75f, true}},
      {"out-of-range brightness as written", R"({"version":1,"brightness":-7.5,"configured":true})", Preferences{1, -7.5f, true}},
      {"integer brightness", R"({"brightness":2})", Preferences{0, 2.0f, false}},
      {"brightness beyond f32 is infinite", R"({"brightness":1e39})", Preferences{0, kInf, false}},
      {"extra keys skipped", R"({"gamma":[1,{"x":null}],"brightness":0.5,"note":"hi"})", Preferences{0, 0.5f, false}},
      {"empty array", "[]", Preferences{0, 0.0f, false}},
      {"array of two", "[2,0.25]", Preferences{2, 0.25f, false}},
      {"array of three", "[2,0.25,true]", Preferences{2, 0.25f, true}},
      {"trailing whitespace", "{}\n  ", Preferences{}},
      {"configured as 1", R"({"configured":1})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {"brightness beyond f64", R"({"brightness":1e400})", std::nullopt, "number out of range"},
      {"brightness as a string", R"({"brightness":"0.5"})", std::nullopt, "invalid type: string \"0.5\", expected f32"},
      {"brightness null", R"({"brightness":null})", std::nullopt, "invalid type: null, expected f32"},
      {"version with fraction", R"({"version":1.0})", std::nullopt, "invalid type: floating point `1.0`, expected u32"},
      {"negative version", R"({"version":-1})", std::nullopt, "invalid value: integer `-1`, expected u32"},
      {"version out of range", R"({"version":4294967296})", std::nullopt, "invalid value: integer `4294967296`, expected u32"},
      {"version twice", R"({"version":1,"version":1})", std::nullopt, "duplicate field `version`"},
      {"array of four", "[1,0.5,true,0]", std::nullopt, "trailing element, expected struct Preferences with 3 elements"},
      {"a number", "5", std::nullopt, "invalid type: integer `5`, expected struct Preferences"},
      {"text after the value", "{} x", std::nullopt, "trailing characters"},
      {"empty file", "", std::nullopt, "EOF while parsing a value"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // All cases share the same assertions, so this name is what tells a failing one apart.
    SCOPED_TRACE(c.what);
    auto got = read_preferences(c.json);
    if (c.want) {
      // The lines below dereference the result, so the test must stop here when the read failed.
      // That also ends the loop, and later cases do not run.
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(got->version, c.want->version);
      EXPECT_EQ(got->configured, c.want->configured);
      // EXPECT_FLOAT_EQ allows a few representable steps of difference, and the largest float is
      // one step from infinity. The exact comparison keeps a clamped value from passing as
      // infinite.
      if (std::isinf(c.want->brightness))
        EXPECT_EQ(got->brightness, c.want->brightness);
      else
        EXPECT_FLOAT_EQ(got->brightness, c.want->brightness);
    } else {
      ASSERT_FALSE(got.has_value());
      // Compared in full, so rewording a message in the reader breaks its case here.
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

TEST(DisplayPreferences, ErrorsNameTheLineAndColumn) {
  auto got = read_preferences("{\n  \"configured\": 1\n}");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().line, 2u);
  EXPECT_GT(got.error().column, 0u);
}

}  // namespace
}  // namespace skarvendel_host::app::brightness
