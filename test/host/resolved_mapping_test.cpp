// The resolved model mapping's reader: its records' reading rules, each snippet read or refused with its
// message.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/assets/v2a_models/resolved_mapping.hpp"
#include "manifest_cases.hpp"

namespace skarvendel_host::app::v2a_models {
namespace {

// Puts the text inside the `entries` array of a whole file. The text may hold several entries with
// commas between them, as the defaults test does.
std::string entry(std::string_view json) { return R"({"entries":[)" + std::string(json) + "]}"; }

using manifest::test_cases::ReadCase;

TEST(ResolvedMappingReader, ReadsOrRefusesEachSnippetWithItsMessage) {
  // Each row has a name, the JSON and the expected message, where an empty message means that the
  // text is read. `kind` is the one member an entry must have and takes 0 to 255. In the row
  // without it `static` and `glb` are wrong too, yet the missing `kind` is what gets reported.
  // Options may be objects or positional arrays, short ones included, but a seventh element is
  // refused; an entry itself may not be an array. Unknown members are skipped, though they must
  // still be valid JSON.
  const ReadCase cases[] = {
      {"empty object", "{}", ""},
      {"empty array", "[]", ""},
      {"entry with kind only", entry(R"({"kind":1})"), ""},
      {"entry as an array", entry("[1,2]"), "invalid type: array, expected struct ResolvedEntry"},
      {"entry without kind", entry(R"({"type_id":1,"static":"x","glb":4})"), "missing field `kind`"},
      {"two glb members", entry(R"({"kind":1,"glb":"a.glb","glb":"b.glb"})"), "duplicate field `glb`"},
      {"two kind members", entry(R"({"kind":1,"kind":2,"glb":5})"), "duplicate field `kind`"},
      {"string in static", entry(R"({"kind":1,"static":"yes"})"), "invalid type: string \"yes\", expected a boolean"},
      {"gear false", entry(R"({"kind":1,"gear":false})"), ""},
      {"gear as 0", entry(R"({"kind":1,"gear":0})"), "invalid type: integer `0`, expected a boolean"},
      {"null unique", entry(R"({"kind":1,"unique":null})"), ""},
      {"kind 255", entry(R"({"kind":255})"), ""},
      {"kind 256", entry(R"({"kind":256})"), "invalid value: integer `256`, expected u8"},
      {"kind -1", entry(R"({"kind":-1})"), "invalid value: integer `-1`, expected u8"},
      {"kind 1.5", entry(R"({"kind":1.5})"), "invalid type: floating point `1.5`, expected u8"},
      {"string type_id", entry(R"({"kind":1,"type_id":"3"})"), "invalid type: string \"3\", expected u32"},
      {"number as a texture", entry(R"({"kind":1,"textures":{"body":5}})"),
       "invalid type: integer `5`, expected a string"},
      {"number in glb", entry(R"({"kind":1,"glb":5})"), "invalid type: integer `5`, expected a string"},
      {"null model", entry(R"({"kind":1,"model":null})"), "invalid type: null, expected a string"},
      {"null gear", entry(R"({"kind":1,"gear":null})"), "invalid type: null, expected a boolean"},
      {"empty option", entry(R"({"kind":1,"options":[{}]})"), ""},
      {"option as a short array", entry(R"({"kind":1,"options":[["a.glb"]]})"), ""},
      {"option as seven elements", entry(R"({"kind":1,"options":[[null,{},false,null,"",true,1]]})"),
       "trailing element, expected struct ResolvedModel with 6 elements"},
      {"option as a string", entry(R"({"kind":1,"options":["a.glb"]})"),
       "invalid type: string \"a.glb\", expected struct ResolvedModel"},
      {"option with a string gear", entry(R"({"kind":1,"options":[{"gear":"no"}]})"),
       "invalid type: string \"no\", expected a boolean"},
      {"options twice in an option", entry(R"({"kind":1,"options":[{"glb":"a","glb":"b"}]})"), "duplicate field `glb`"},
      {"unknown members", entry(R"({"kind":1,"source":{"x":[1]},"options":[{"note":[null],"glb":"a"}]})"), ""},
      {"file as a number", "3", "invalid type: integer `3`, expected struct ResolvedFile"},
      {"file as two elements", "[[],[]]", "trailing element, expected struct ResolvedFile with 1 element"},
      {"text after the file", "{} []", "trailing characters"},
      {"broken unknown member", entry(R"({"kind":1,"source":[1,}])"), "expected value"},
  };
  manifest::test_cases::expect_read_cases(cases, [](const std::string& json) { return read_resolved_file(json); });
}

TEST(ResolvedMappingReader, EntryFieldsFailWhereMetOwnModelAfterTheObject) {
  // A second `kind` is refused at its own member; an own-model error only after the object and `kind`.
  auto twice = read_resolved_file(R"({"entries":[{"kind":1,"kind":2,"static":"x"}]})");
  // Stops the test here if the text was read, since there would be no error to look at below.
  ASSERT_FALSE(twice);
  // Column 29, counted from 1, is the colon after the second `kind`, so reading stopped before its
  // value and before the wrong `static`.
  EXPECT_EQ(twice.error().text(), "duplicate field `kind` at line 1 column 29");
  // The wrong `static` comes first here, but a valid `kind` follows it, so the own-model error is
  // the one left to report.
  auto late = read_resolved_file(R"({"entries":[{"static":"x","kind":2}]})");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "invalid type: string \"x\", expected a boolean");
}

TEST(ResolvedMappingReader, DefaultsOptionsAndClips) {
  auto file = read_resolved_file(
      entry(R"({"kind":1},{"kind":2,"unique":3,"scale":2,"clips":{"walk":"W","idle":null,"walk":"W2"},
    "options":[{},{"glb":"b.glb","gear":false}],"textures":{"body":"b.ktx2"},"extra":1})"));
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_EQ(file->entries.size(), 2u);
  const ResolvedEntry& bare = file->entries[0];
  EXPECT_EQ(bare.type_id, 0u);
  // These test whether a value is present, not what it is.
  EXPECT_FALSE(bare.unique || bare.scale);
  EXPECT_TRUE(bare.textures.empty() && bare.options.empty());
  EXPECT_EQ(bare.own, ResolvedModel{});
  // Equality with a default `ResolvedModel` doesn't show what the defaults are, so they are
  // spelled out: `gear` is on unless the file turns it off, the others are empty.
  EXPECT_FALSE(bare.own.glb || bare.own.label || bare.own.is_static);
  EXPECT_TRUE(bare.own.gear);
  EXPECT_EQ(bare.own.model, "");

  const ResolvedEntry& full = file->entries[1];
  EXPECT_EQ(full.unique, 3u);
  EXPECT_EQ(full.scale, 2.0f);
  EXPECT_EQ(full.textures.at("body"), "b.ktx2");
  // Three clip members give two clips, since `walk` appears twice. Repeated names are allowed in
  // this map, unlike a repeated `kind` or `glb`.
  ASSERT_EQ(full.own.clips.size(), 2u);
  EXPECT_EQ(full.own.clips.at("walk"), "W2") << "a repeated clip name keeps the later value";
  EXPECT_FALSE(full.own.clips.at("idle").has_value()) << "null names no clip";
  ASSERT_EQ(full.options.size(), 2u);
  // An empty option gets the plain defaults: it takes nothing over from its entry, which has clips
  // of its own.
  EXPECT_EQ(full.options[0], ResolvedModel{});
  EXPECT_EQ(full.options[1].glb, "b.glb");
  EXPECT_FALSE(full.options[1].gear);
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_models
