// The nesting bound of TOML text: keys, table headers, arrays and inline tables count to one depth, which
// is refused above the bound with its place, before the library parses (and recurses); text within the
// bound, and the forms of TOML whose bytes look like keys or brackets (strings, comments, dates, floats),
// parse as the library parses them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "bounded_toml/bounded_toml.hpp"

namespace {

using bounded_toml::kMaxDepth;

std::string dotted(std::size_t parts, std::string_view part = "a") {
  std::string key(part);
  for (std::size_t i = 1; i < parts; ++i) key.append(".").append(part);
  return key;
}

// `open` nested n times around `inner`, each closed by `close`.
std::string nested(std::size_t n, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < n; ++i) text += close;
  return text;
}

TEST(BoundedToml, DeepKeysHeadersAndValuesAreRefusedWithTheirPlace) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t line, column;
    std::string description;
  };
  const std::string too_many = fmt::format("a key of {} parts; at most 128 levels of nesting are read", kMaxDepth + 1);
  const std::string nested_too_deep = "keys and values nested deeper than 128 levels";
  const Case cases[] = {
      {"a dotted key of 40,000 parts", dotted(40000) + " = 1\n", 1, 1,
       "a key of 40000 parts; at most 128 levels of nesting are read"},
      {"a table header of 40,000 parts", "x = 1\n[" + dotted(40000) + "]\n", 2, 1,
       "a key of 40000 parts; at most 128 levels of nesting are read"},
      {"a key one part over", "  " + dotted(kMaxDepth + 1) + " = 1", 1, 3, too_many},
      {"quoted parts", dotted(kMaxDepth + 1, "\"a.b\"") + " = 1", 1, 1, too_many},
      {"spaces around the dots", dotted(kMaxDepth + 1, " a ") + "= 1", 1, 2, too_many},
      {"an array of tables one over", "[[" + dotted(kMaxDepth) + "]]", 1, 1, nested_too_deep},
      {"a key below a header", "[" + dotted(100) + "]\n" + dotted(29) + " = 1", 2, 1, nested_too_deep},
      {"arrays in arrays", "v = " + nested(kMaxDepth, "[", "1", "]"), 1, 5 + kMaxDepth, nested_too_deep},
      {"inline tables in inline tables", "v = " + nested(kMaxDepth / 2, "{ a.b = ", "1", " }"), 1,
       7 + (kMaxDepth / 2 - 1) * 8, nested_too_deep},
      {"a key in an inline table in an array", "v = [" + std::string("{") + dotted(kMaxDepth) + " = 1}]", 1, 7,
       nested_too_deep},
      {"after a line that is no TOML", "= = =\n\"open\n[" + dotted(kMaxDepth + 1) + "]\n", 3, 1, too_many},
      {"after a byte order mark", "\xEF\xBB\xBF[" + dotted(kMaxDepth + 1) + "]", 1, 4, too_many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto fault = bounded_toml::nesting_fault(c.text);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->description, c.description);
    EXPECT_EQ(fault->line, c.line);
    EXPECT_EQ(fault->column, c.column);
    try {
      (void)bounded_toml::parse(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const toml::parse_error& e) {
      EXPECT_EQ(e.description(), c.description);
      EXPECT_EQ(e.source().begin.line, c.line);
      EXPECT_EQ(e.source().begin.column, c.column);
    }
  }
}

TEST(BoundedToml, TextWithinTheBoundParsesAsTheLibraryParsesIt) {
  const std::string texts[] = {
      dotted(kMaxDepth) + " = 1\n",
      "[[" + dotted(kMaxDepth - 1) + "]]\n",
      "[" + dotted(100) + "]\n" + dotted(28) + " = 1\n",
      "v = " + nested(kMaxDepth - 1, "[", "1", "]") + "\n",
      "v = " + nested(kMaxDepth - 1, "{ a = ", "1", " }") + "\n",
      // Bytes that would be deep keys or brackets, in strings, comments and values.
      "s = \"" + dotted(500) + " [[[[ {{{{\"\nl = '" + dotted(500) + "'\n# " + dotted(500) + "\n",
      "m = \"\"\"\n[" + dotted(500) + "]\n" + dotted(500) + " = 1\nx\\\"y\"\"\"\"\"\nn = '''\n[" + dotted(500) +
          "]\n'''''\n",
      "\"" + dotted(500) + "\" = 1\n'" + dotted(500, "b") + "' = 2\n",
      "f = [1.5, -2.5e3, inf, 0x1f, 1_000.0_1]\nd = 1979-05-27 07:32:00Z\nt = [1979-05-27 07:32:00.999, 07:32:00]\n",
      "i = { d = 1979-05-27 07:32:00, e = [ { f = 1.0 } ] }\n",
      "a = [\n  1, # one.two.three\n  2,\n]\n[x]\ny.z = true\n",
      "\xEF\xBB\xBFk = 1\r\n[t]\r\nu = \"v\"\r\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 200));
    EXPECT_FALSE(bounded_toml::nesting_fault(text));
    toml::table expected;
    ASSERT_NO_THROW(expected = toml::parse(text));
    toml::table got;
    ASSERT_NO_THROW(got = bounded_toml::parse(text));
    EXPECT_EQ(got, expected);
  }
}

TEST(BoundedToml, FaultsOfOtherKindsAreTheLibrarysToDescribe) {
  for (const std::string text : {"a = ", "[a", "a = \"open", "a = [1, 2", "= 1", "a.b. = 1"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(bounded_toml::nesting_fault(text));
    EXPECT_THROW((void)bounded_toml::parse(text), toml::parse_error);
  }
}

}  // namespace
