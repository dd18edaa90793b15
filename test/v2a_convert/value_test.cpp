// Value tree and its compact JSON text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "value/json.hpp"
#include "value/value.hpp"

namespace {

using v2a_convert::value::format_float;
using v2a_convert::value::Kind;
using v2a_convert::value::to_json;
using v2a_convert::value::Value;

// The accented key (bytes C3 A9) must come last, so keys compare as unsigned bytes; signed chars
// would put it first. A lookup that finds nothing gives null, and null can itself be looked up by
// key or index, so a chain never needs a check midway.
TEST(ValueTree, KeysSortByBytesAndLookupsEndInNull) {
  Value v;
  v.set("b", 1);
  v.set("a", 2);
  v.set("ab", 3);
  v.set("B", 4);
  v.set("\xC3\xA9", 5);
  v.set("a", 6);  // replaces
  EXPECT_EQ(to_json(v), "{\"B\":4,\"a\":6,\"ab\":3,\"b\":1,\"\xC3\xA9\":5}");
  EXPECT_TRUE(v["missing"]["deeper"][3].is_null());
  EXPECT_TRUE(v["a"]["x"].is_null());
  Value arr = Value::array();
  arr.push(1);
  EXPECT_TRUE(arr[1].is_null());
}

// The kind follows the value: a non-negative integer is Uint, a negative one is Int, and 1.0 stays
// a Float that never equals 1. The integer getters give nullopt when the number does not fit their
// type. Infinity and NaN have no JSON form and turn into null on construction.
TEST(ValueTree, NumberFormsStayDistinct) {
  EXPECT_EQ(Value(5).kind(), Kind::Uint);
  EXPECT_EQ(Value(-5).kind(), Kind::Int);
  EXPECT_EQ(Value(1.0).kind(), Kind::Float);
  EXPECT_NE(Value(1.0), Value(1));
  EXPECT_EQ(Value(-5).as_u64(), std::nullopt);
  EXPECT_EQ(Value(-5).as_i64(), -5);
  EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).as_i64(), std::nullopt);
  EXPECT_EQ(Value(1.5).as_i64(), std::nullopt);
  EXPECT_EQ(Value(7).as_f64(), 7.0);
  EXPECT_TRUE(Value(std::numeric_limits<double>::infinity()).is_null());
  EXPECT_TRUE(Value(std::nan("")).is_null());
}

// The text is a short form that reads back as the same double. The last case is stored as
// 1234567890123456.75, so it prints with .8. Exponents start at 1e16 and below 1e-5.
TEST(Json, FloatForms) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},          {-0.0, "-0.0"},
      {1.0, "1.0"},          {0.5, "0.5"},
      {100.0, "100.0"},      {0.00001, "0.00001"},
      {1e-6, "1e-6"},        {2.5e-7, "2.5e-7"},
      {1e16, "1e+16"},       {1e15, "1000000000000000.0"},
      {-1.25, "-1.25"},      {123.456, "123.456"},
      {1.5e300, "1.5e+300"}, {static_cast<double>(0.1f), "0.10000000149011612"},
      {5e-324, "5e-324"},    {1234567890123456.7, "1234567890123456.8"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float(c.v), c.text) << c.text;
}

// Only the quote, the backslash and bytes below 0x20 are escaped; slash, 0x7F and UTF-8 pass
// unchanged.
TEST(Json, CompactTextAndEscapes) {
  Value v;
  v.set("s", std::string("q\"b\\\b\t\n\f\r\x01\x1f/\x7f\xC3\xA9", 15));
  v.set("i", -42);
  v.set("u", std::numeric_limits<std::uint64_t>::max());
  v.set("t", true);
  v.set("f", false);
  v.set("n", nullptr);
  v.set("e", Value::array());
  v.set("o", Value::object());
  EXPECT_EQ(to_json(v),
            "{\"e\":[],\"f\":false,\"i\":-42,\"n\":null,\"o\":{},\"s\":\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001"
            "\\u001f/\x7f\xC3\xA9\",\"t\":true,\"u\":18446744073709551615}");
}

}  // namespace
