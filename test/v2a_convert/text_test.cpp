// Text helpers and the JSON reader and pretty writer of the value tree.
#include <gtest/gtest.h>

#include "text/text.hpp"
#include "value/json.hpp"
#include "value/json_parse.hpp"

namespace {

namespace text = v2a_convert::text;
using v2a_convert::value::parse_json;
using v2a_convert::value::Value;

TEST(Text, FullLowerCasing) {
  // clang-format off
  const std::pair<const char*, const char*> cases[] = {
      {"Data\\Global\\SKILLS.TXT", "data\\global\\skills.txt"},
      {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC"},                 // ÄÖÜ
      {"\xC4\xB0", "i\xCC\x87"},                                               // İ becomes i and a dot above
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},                 // ΣΑΣ: the last sigma is final
      {"\xCE\xA3", "\xCF\x83"},                                                // a lone sigma is not
      {"A\xFF" "B", "a\xFF" "b"},                                               // invalid bytes are kept
      {"\xD0\x96", "\xD0\xB6"},                                                // Ж
  };
  // clang-format on
  for (const auto& [in, out] : cases) EXPECT_EQ(text::lower(in), out) << in;
  // ascii_lower folds A to Z alone: Ä (C3 84) keeps its bytes while Z becomes z, unlike lower in
  // the table above.
  EXPECT_EQ(text::ascii_lower("\xC3\x84Z"), "\xC3\x84z");
  EXPECT_TRUE(text::iequals_ascii("Data/X.json", "data/x.JSON"));
  // Ä and ä differ in their second byte (84 against A4), and an ASCII comparison does not bridge
  // that.
  EXPECT_FALSE(text::iequals_ascii("data/\xC3\x84", "data/\xC3\xA4"));
}

TEST(Text, WhiteSpace) {
  // U+2003 and U+00A0 count as white space too. The literal is split because "\x83d" would be read
  // as one longer hex escape.
  EXPECT_EQ(text::collapse_whitespace("  a\n\tb \r\n c\xE2\x80\x83"
                                      "d\xC2\xA0  "),
            "a b c d");
  EXPECT_EQ(text::collapse_whitespace(" \n "), "");
  EXPECT_EQ(text::trim("\xE3\x80\x80 x y\t"), "x y");
  EXPECT_EQ(text::trim("   "), "");
}

// One leading plus and leading zeros are accepted. 2^64 - 1 is the largest value; one more gives
// nullopt instead of wrapping to 0.
TEST(Text, UnsignedDecimals) {
  // clang-format off
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"12", 12}, {"+7", 7}, {"007", 7}, {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt}, {"1e2", std::nullopt}, {" 1", std::nullopt}, {"++1", std::nullopt},
  };
  // clang-format on
  for (const auto& [s, v] : cases) EXPECT_EQ(text::unsigned_decimal(s), v) << s;
}

TEST(Json, ParsesIntoTheValueTree) {
  // The key "a" occurs twice and the later value 3 wins. Keys come out sorted, so "a" precedes
  // "b".
  auto v = parse_json(R"( {"b": [1, -2, 2.5, 18446744073709551615, true, null], "a": {"x": "y"}, "a": 3} )");
  ASSERT_TRUE(v) << v.error().text;
  EXPECT_EQ(v2a_convert::value::to_json(*v), R"({"a":3,"b":[1,-2,2.5,18446744073709551615,true,null]})");
  EXPECT_EQ((*v)["b"][0].kind(), v2a_convert::value::Kind::Uint);
  EXPECT_EQ((*v)["b"][1].kind(), v2a_convert::value::Kind::Int);

  // The last three are a trailing comma, text after a complete value, and a byte that cannot occur
  // in UTF-8.
  for (const char* bad : {"", "{", "[1,]", "{} x", "\"\xFF\""}) {
    auto r = parse_json(bad);
    EXPECT_FALSE(r) << bad;
  }
  // The brackets are not closed either, so the depth error shows that the limit applies on the way
  // down, before the end of input is reached.
  const std::string deep(100000, '[');
  auto r = parse_json(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "JSON nesting deeper than 512 levels");
  const std::uint8_t bom[] = {0xEF, 0xBB, 0xBF, '[', ']'};
  EXPECT_TRUE(v2a_convert::value::parse_json_skipping_bom(bom));
}

TEST(Json, PrettyText) {
  auto v = parse_json(R"({"z": {}, "a": [], "m": [1, {"k": "v\n"}], "f": 0.5})");
  ASSERT_TRUE(v);
  // Keys are sorted, empty containers stay on one line, and no newline follows the closing brace.
  EXPECT_EQ(
      v2a_convert::value::to_pretty_json(*v),
      "{\n  \"a\": [],\n  \"f\": 0.5,\n  \"m\": [\n    1,\n    {\n      \"k\": \"v\\n\"\n    }\n  ],\n  \"z\": {}\n}");
  EXPECT_EQ(v2a_convert::value::to_pretty_json(Value(3)), "3");
}

}  // namespace
