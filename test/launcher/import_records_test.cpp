// The strict decoding of the art import's stamp and resume state.
#include <gtest/gtest.h>

#include "jobs/import_records.hpp"

namespace {

using namespace launcher::jobs;

// Shared by both tests. Its four values are the ones `expected` holds, so a text built around it
// can decode to `expected`.
constexpr const char* kSource = R"({"game_dir": "/games/v2a", "build": "1.0.3", "build_info": 7, "converter": 9})";

std::string stamp(const std::string& fields) { return "{" + fields + "}"; }
// Gives the fields without the outer braces, so that a case can put more keys in front. Both
// arguments are raw JSON text, which allows numbers too large for 64 bits and quoted ones.
std::string stamp_fields(const std::string& version = "1", const std::string& outputs = R"({"a.glb": 5})") {
  return R"("version": )" + version + R"(, "launcher": "0.4", "source": )" + kSource + R"(, "outputs": )" + outputs;
}

TEST(ImportRecords, TheStampDecodesStrictly) {
  // The one value the decoding cases must give: extra keys leave no trace in it, and of two sizes
  // for `a.glb` the later one, 5, remains.
  const ImportStamp expected{1, "0.4", {"/games/v2a", "1.0.3", 7, 9}, {{"a.glb", 5}}};
  struct Case {
    const char* name;
    std::string text;
    bool decodes;
    std::string error;  // a part of the error text
  };
  // A repeated key is an error for the record's own fields, but not for the unknown `note` or
  // inside the outputs map. 4294967296 is 2^32, still a valid unsigned number and so out of range;
  // 18446744073709551616 is 2^64, which no 64-bit integer holds, and fails as not unsigned.
  const std::vector<Case> cases = {
      {"the object form", stamp(stamp_fields()), true, ""},
      {"white space after the record", stamp(stamp_fields()) + " \n\t\r\n", true, ""},
      {"an extra key with a nested value", stamp(R"("note": {"x": [1, {"y": null}]}, )" + stamp_fields()), true, ""},
      {"an extra key given twice", stamp(R"("note": 1, "note": "two", )" + stamp_fields()), true, ""},
      {"the array form", std::string(R"([1, "0.4", )") + kSource + R"(, {"a.glb": 5}])", true, ""},
      {"an output named twice keeps the last", stamp(stamp_fields("1", R"({"a.glb": 4, "a.glb": 5})")), true, ""},
      {"a key given twice", stamp(R"("version": 2, )" + stamp_fields()), false, "duplicate field `version`"},
      {"no outputs", stamp(R"("version": 1, "launcher": "0.4", "source": )" + std::string(kSource)), false,
       "missing field `outputs`"},
      {"version 4294967296", stamp(stamp_fields("4294967296")), false, "out of range"},
      {"a negative version", stamp(stamp_fields("-1")), false, "unsigned"},
      {"a version with a fraction", stamp(stamp_fields("1.0")), false, "unsigned"},
      {"a version with an exponent", stamp(stamp_fields("1e0")), false, "unsigned"},
      {"a version as text", stamp(stamp_fields("\"1\"")), false, "unsigned"},
      {"an output beyond 64 bits", stamp(stamp_fields("1", R"({"a.glb": 18446744073709551616})")), false, "unsigned"},
      {"a short array", std::string(R"([1, "0.4", )") + kSource + "]", false,
       "invalid length 3, expected struct ImportStamp with 4 elements"},
      {"a long array", std::string(R"([1, "0.4", )") + kSource + R"(, {}, 5])", false, "invalid length 5"},
      {"a second value after the record", stamp(stamp_fields()) + " {}", false, ""},
      {"text after the record", stamp(stamp_fields()) + " x", false, ""},
      {"a fingerprint field given twice",
       stamp(R"("version": 1, "launcher": "0.4", "outputs": {}, "source": {"game_dir": "/g", "build": "b", )"
             R"("build": "c", "build_info": 1, "converter": 2})"),
       false, "duplicate field `build`"},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_import_stamp(c.text);
    EXPECT_EQ(decoded.has_value(), c.decodes) << c.name << (decoded ? "" : ": " + decoded.error().text);
    // A case that went the wrong way was reported just above and is not compared further. An empty
    // `error` means that only the failure itself is checked.
    if (decoded && c.decodes) {
      EXPECT_EQ(*decoded, expected) << c.name;
    } else if (!decoded && !c.error.empty()) {
      EXPECT_NE(decoded.error().text.find(c.error), std::string::npos) << c.name << ": " << decoded.error().text;
    }
  }
}

TEST(ImportRecords, TheResumeStateAndItsCheckpoints) {
  // Covers the ways to write outputs: a missing key and null both mean no inventory, while an
  // empty map is an inventory without entries. `portal` comes twice and the later one counts, so
  // its recipe is 6, not 1.
  const std::string phases =
      R"({"models": {"recipe": 3, "outputs": {"m.glb": 8}}, "world": {"recipe": 4}, "ui": {"recipe": 5, "outputs": null},)"
      R"( "portal": {"recipe": 1}, "portal": {"recipe": 6, "outputs": {}}})";
  const std::string object = R"({"version": 1, "source": )" + std::string(kSource) + R"(, "phases": )" + phases + "}";
  const std::string array = R"([1, )" + std::string(kSource) + ", " + phases + "]";
  const auto from_object = decode_resume_state(object);
  const auto from_array = decode_resume_state(array);
  ASSERT_TRUE(from_object) << from_object.error().text;
  ASSERT_TRUE(from_array) << from_array.error().text;
  EXPECT_EQ(*from_object, *from_array);
  EXPECT_EQ(from_object->phases.at("models"), (Checkpoint{3, OutputInventory{{"m.glb", 8}}}));
  EXPECT_EQ(from_object->phases.at("world"), (Checkpoint{4, std::nullopt}));
  EXPECT_EQ(from_object->phases.at("ui"), (Checkpoint{5, std::nullopt}));
  EXPECT_EQ(from_object->phases.at("portal"), (Checkpoint{6, OutputInventory{}}));

  // Each text becomes the phases of an otherwise valid state: no recipe, a recipe as text, a
  // checkpoint as an array of one element, a negative recipe.
  for (const char* bad : {R"({"models": {"outputs": {}}})", R"({"models": {"recipe": "5"}})", R"({"models": [5]})",
                          R"({"models": {"recipe": -1}})"}) {
    const std::string text = R"({"version": 1, "source": )" + std::string(kSource) + R"(, "phases": )" + bad + "}";
    EXPECT_FALSE(decode_resume_state(text)) << bad;
  }
  // The fingerprint inside the state is as strict about its numbers: -1 and 1.0 each spoil an
  // otherwise complete record.
  EXPECT_FALSE(decode_resume_state(R"([1, {"game_dir": "/g", "build": "b", "build_info": -1, "converter": 1}, {}])"));
  EXPECT_FALSE(decode_resume_state(R"([1, {"game_dir": "/g", "build": "b", "build_info": 1, "converter": 1.0}, {}])"));
}

}  // namespace
