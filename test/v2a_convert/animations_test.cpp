// The streaming animation reader over hand-made GRFL images (pointer tables, packed arrays, damaged
// entries, containers it refuses), dye colours, name patterns and the animation name filter.
#include <gtest/gtest.h>

#include "fixtures/grfl/grfl_writer.hpp"
#include "granny/animations.hpp"
#include "import_model/import_model.hpp"
#include "value/json.hpp"

namespace {

using fixtures::grfl::BASE;
using fixtures::grfl::GrflWriter;
using v2a_convert::granny::Granny;
namespace import_model = v2a_convert::import_model;

// An image whose root holds a 4-byte "Frames" member and then "Animations" of the given kind. Each
// animation is an object {"Name": text}; a name of "!" is written with a pointer outside the blob.
std::vector<std::uint8_t> animation_image(std::uint32_t kind, const std::vector<std::string>& names,
                                          std::optional<std::int32_t> count = {}, bool null_second = false,
                                          std::string_view list_name = "Animations", std::uint32_t first_kind = 19) {
  GrflWriter w;
  const std::uint64_t animation = w.type({{8, "Name", 0, 0}});
  const std::uint64_t root_type = w.type({{first_kind, "Frames", 0, 0}, {kind, std::string(list_name), animation, 0}});
  std::vector<std::uint64_t> objects;
  // Room for at least one object is taken even without names, so the list pointer has an address
  // inside the image. Kind 3 lays its 8-byte objects side by side here, object i at packed + 8 *
  // i; other kinds give each object its own allocation.
  const std::uint64_t packed = w.alloc(8 * std::max<std::size_t>(names.size(), 1), 8);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::uint64_t at = kind == 3 ? packed + 8 * i : w.alloc(8, 8);
    w.put_u64(at, names[i] == "!" ? BASE + 0xFFFFFF : w.string(names[i]));
    objects.push_back(at);
  }
  std::uint64_t list = packed;
  if (kind == 4) {
    list = w.alloc(8 * std::max<std::size_t>(names.size(), 1), 8);
    // With null_second, slot 1 holds 0 while the count still includes it, which leaves a hole in
    // the middle of the table.
    for (std::size_t i = 0; i < objects.size(); ++i) w.put_u64(list + 8 * i, null_second && i == 1 ? 0 : objects[i]);
  }
  // Members follow each other without padding: Frames at 0, the list's count at 4, its pointer at
  // 8.
  const std::uint64_t root = w.alloc(4 + 12, 8);
  w.put_u32(root, 7);
  // An explicit count replaces just the declared number; the list keeps one entry per name, so a
  // test can declare 1000 entries over a table of two.
  w.put_i32(root + 4, count.value_or(static_cast<std::int32_t>(names.size())));
  w.put_u64(root + 8, list);
  return w.image(root_type, root);
}

// Every result of the iterator: the name, or "error: ..." for a failed step.
std::vector<std::string> drain(v2a_convert::granny::Animations& a) {
  std::vector<std::string> out;
  // Each step has two layers: an empty optional ends the loop, while a filled one holding an error
  // is recorded and the loop goes on.
  while (auto item = a.next()) {
    if (!*item) {
      out.push_back("error: " + item->error().text);
    } else {
      const std::string* name = (**item)["Name"].as_string();
      out.push_back(name != nullptr ? *name : "(no name)");
    }
  }
  return out;
}

std::expected<v2a_convert::granny::Animations, v2a_convert::Error> open(const std::vector<std::uint8_t>& image) {
  auto reader = Granny::create(image);
  if (!reader) return std::unexpected(reader.error());
  return v2a_convert::granny::animations(std::move(*reader));
}

TEST(StreamingAnimations, PointerTablesAndPackedArrays) {
  const auto table = animation_image(4, {"A", "skipped", "B"}, {}, true);
  auto a = open(table);
  ASSERT_TRUE(a) << a.error().text;
  // Three slots are declared, but the null one is left out of the size before the first step is
  // taken.
  EXPECT_EQ(a->size(), 2u);
  EXPECT_EQ(drain(*a), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(a->next());  // stays at the end

  const auto packed = animation_image(3, {"walk", "run", "idle"});
  auto p = open(packed);
  ASSERT_TRUE(p) << p.error().text;
  EXPECT_EQ(drain(*p), (std::vector<std::string>{"walk", "run", "idle"}));
  // Each animation decodes as the whole-root decode gives it.
  auto whole = Granny::create(packed)->root();
  ASSERT_TRUE(whole);
  auto again = open(packed);
  for (const auto& expected : *(*whole)["Animations"].as_array()) {
    auto item = again->next();
    ASSERT_TRUE(item && *item);
    EXPECT_EQ(**item, expected);
  }
}

TEST(StreamingAnimations, DamagedEntriesFailOneStepOnly) {
  auto a = open(animation_image(4, {"first", "!", "third"}));
  ASSERT_TRUE(a) << a.error().text;
  // The bad pointer sits inside the object, not in the table, so opening succeeds and the error
  // takes the place of one result.
  EXPECT_EQ(drain(*a), (std::vector<std::string>{"first", "error: invalid string pointer", "third"}));
}

TEST(StreamingAnimations, EmptyListsAndRefusals) {
  // A negative count must give the same result as zero: the reader opens and its first step
  // reports the end.
  for (std::int32_t count : {0, -5}) {
    // The list pointer of an empty list is never looked at.
    GrflWriter w;
    const std::uint64_t animation = w.type({{8, "Name", 0, 0}});
    const std::uint64_t root_type = w.type({{4, "Animations", animation, 0}});
    const std::uint64_t root = w.alloc(12, 8);
    w.put_i32(root, count);
    w.put_u64(root + 4, 0xDEAD);
    auto a = open(w.image(root_type, root));
    ASSERT_TRUE(a) << a.error().text;
    EXPECT_FALSE(a->next());
  }
  const std::pair<std::vector<std::uint8_t>, const char*> cases[] = {
      {animation_image(2, {"a"}), "unsupported animations container"},
      {animation_image(4, {"a"}, {}, false, "animations"), "missing Animations field"},
      {animation_image(4, {"a"}, 10'000'001), "too many animations"},
      {animation_image(4, {"a"}, {}, false, "Animations", 99), "unknown Granny member kind 99"},
  };
  // Each row changes one argument of a readable image. The count 10'000'001 is refused for its
  // size, not for overrunning the one-entry table, and kind 99 belongs to the member before the
  // list, whose size is needed to reach Animations.
  for (const auto& [image, text] : cases) {
    auto a = open(image);
    ASSERT_FALSE(a) << text;
    EXPECT_EQ(a.error().text, text);
  }
  // A count beyond the table's bytes.
  auto beyond = open(animation_image(4, {"a", "b"}, 1000));
  ASSERT_FALSE(beyond);
  EXPECT_TRUE(beyond.error().text.starts_with("out of bounds GRFL pointer")) << beyond.error().text;
  // A root object so close to the end of the address space that stepping over a member wraps.
  GrflWriter w;
  // A kind 3 member takes 12 bytes, a count and a pointer. Stepping over it from
  // 0xFFFFFFFFFFFFFFF8 would wrap to address 4, so the sum must be checked before it is used.
  const std::uint64_t root_type = w.type({{3, "Other", 0, 0}, {4, "Animations", 0, 0}});
  auto wrapped = open(w.image(root_type, 0xFFFF'FFFF'FFFF'FFF8ULL));
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().text, "root pointer overflow");
}

TEST(DyeColours, Parse) {
  // A plus sign may start a channel, so +F reads as hexadecimal F, 15. Digits of either case count
  // alike: aB is 171, c9 is 201.
  const std::pair<const char*, std::array<int, 3>> good[] = {
      {"#FF8000", {255, 128, 0}}, {"#ff8000", {255, 128, 0}}, {"#+F+F+F", {15, 15, 15}}, {"#00aBc9", {0, 171, 201}}};
  for (const auto& [text, rgb] : good) {
    auto c = import_model::parse_dye(text);
    ASSERT_TRUE(c) << text;
    EXPECT_EQ((std::array<int, 3>{(*c)[0], (*c)[1], (*c)[2]}), rgb) << text;
  }
  // Several rows are seven bytes long, so a length check alone would let them through: the one
  // without #, the one ending in a two-byte character, and those with -1 or F+ as a channel.
  for (const char* text : {"#FF800", "#FF80000", "#GG0000", "#-10000", "FF8000F", "#FF80\xC3\xA9", "#F+0000", ""}) {
    auto c = import_model::parse_dye(text);
    ASSERT_FALSE(c) << text;
    EXPECT_EQ(c.error().text, "Invalid dye color");
  }
}

TEST(NamePatterns, WholeNameByteMatch) {
  struct Row {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A question mark takes exactly one byte, so idle? refuses both idle and idle12. The whole name
  // must be used up: a*b fails on aXbYc because Yc is left after the b.
  const Row rows[] = {
      {"run*", "run", true},    {"run*", "run_fast", true}, {"run*", "Run", false},
      {"idle?", "idle1", true}, {"idle?", "idle", false},   {"idle?", "idle12", false},
      {"*a", "*ba", false},     {"*a", "ba", true},         {"*a", "a", true},
      {"", "", true},           {"**", "", true},           {"?", "", false},
      {"", "a", false},         {"a*b*c", "aXbYbZc", true}, {"a*b", "aXbYc", false},
      {"*", "anything", true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(import_model::name_matches(row.pattern, row.name), row.matches) << row.pattern << " / " << row.name;
}

std::vector<std::string> filtered(std::vector<std::vector<std::string>> files, std::vector<std::string> patterns) {
  std::vector<std::vector<std::uint8_t>> images;
  for (const auto& names : files) images.push_back(animation_image(4, names));
  std::vector<v2a_convert::granny::Animations> sources;
  // The result is dereferenced unchecked, so each file given here must open. A "!" name meets
  // that, since it fails at its own step and not on opening.
  for (const auto& image : images) sources.push_back(std::move(*open(image)));
  // Repeated names are dropped across several files; a single file keeps its own repeats, as the
  // first two expectations below show.
  const bool several = sources.size() > 1;
  import_model::AnimationFilter filter(std::move(sources), std::move(patterns), several);
  std::vector<std::string> out;
  while (auto item = filter.next()) {
    if (!*item) {
      out.push_back("error: " + item->error().text);
      continue;
    }
    const std::string* name = (**item)["Name"].as_string();
    out.push_back(name != nullptr ? *name : "(no name)");
  }
  return out;
}

TEST(AnimationFilter, PatternsAndFirstOfEachName) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(filtered({{"walk", "walk", "run"}}, {}), (Names{"walk", "walk", "run"}));
  EXPECT_EQ(filtered({{"walk", "run"}, {"walk", "idle"}}, {}), (Names{"walk", "run", "idle"}));
  // Patterns are alternatives: a name passes when one of them matches, and the source order is
  // kept.
  EXPECT_EQ(filtered({{"run", "Run", "run_fast", "idle", "idle1", "idle12"}}, {"run*", "idle?"}),
            (Names{"run", "run_fast", "idle1"}));
  // Names dropped by the patterns are not recorded, errors always pass.
  EXPECT_EQ(filtered({{"x", "!", "walk"}, {"x", "walk", "!"}}, {"walk"}),
            (Names{"error: invalid string pointer", "walk", "error: invalid string pointer"}));
  // An animation without a name matches only empty or all-star patterns.
  EXPECT_EQ(filtered({{"", "a"}}, {"*"}), (Names{"", "a"}));
  // The question mark needs one byte, so the empty name drops out here.
  EXPECT_EQ(filtered({{"", "a"}}, {"?*"}), (Names{"a"}));
  // An empty name counts as a repeat like other names: the second file's "" is dropped.
  EXPECT_EQ(filtered({{""}, {"", "b"}}, {}), (Names{"", "b"}));
}

}  // namespace
