// The archive tool's flattening and the converter's reader together: a Granny file from the test writer
// is flattened into a GRFL image, and the reader must decode the tree that the writer put in.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixtures/granny/granny_writer.hpp"
#include "fixtures/grfl/grfl_tree.hpp"
#include "fixtures/v2a_model/unit_model.hpp"
#include "granny/granny.hpp"
#include "v2atool/granny_flatten.hpp"
#include "value/json.hpp"

namespace {

namespace gw = fixtures::granny;
using v2a_convert::granny::Granny;
using v2a_convert::value::Value;

// One section's expanded bytes and the fixups that make pointers of its slots.
struct SectionBuilder {
  std::uint32_t index = 0;
  std::vector<std::uint8_t> data;
  std::vector<gw::Fixup> fixups;

  std::uint32_t alloc(std::size_t n, std::size_t align = 4) {
    while (data.size() % align) data.push_back(0);
    const auto at = static_cast<std::uint32_t>(data.size());
    data.resize(data.size() + n, 0);
    return at;
  }
  std::uint32_t string(std::string_view s) {
    const std::uint32_t at = alloc(s.size() + 1, 1);
    std::memcpy(data.data() + at, s.data(), s.size());
    return at;
  }
  void put_u16(std::uint32_t at, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) data.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void put_u32(std::uint32_t at, std::uint32_t v) { gw::put_u32(data, at, v); }
  void put_f32(std::uint32_t at, float v) { put_u32(at, std::bit_cast<std::uint32_t>(v)); }
  // The 8-byte slot at `at` points to `offset` in section `target`; the flattening writes the pointer.
  void point(std::uint32_t at, const SectionBuilder& target, std::uint32_t offset) {
    fixups.push_back({at, target.index, offset});
  }
};

struct MemberRecord {
  std::uint32_t kind;
  std::string_view name;
  std::optional<std::uint32_t> reference;  // offset of a type in the types section
  std::int32_t count = 0;
};

// A type descriptor in `types`: names first, then the 44-byte records and the end record.
std::uint32_t add_type(SectionBuilder& types, const std::vector<MemberRecord>& members) {
  std::vector<std::uint32_t> names;
  for (const auto& m : members) names.push_back(types.string(m.name));
  const std::uint32_t at = types.alloc(44 * (members.size() + 1));
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto rec = static_cast<std::uint32_t>(at + 44 * i);
    types.put_u32(rec, members[i].kind);
    types.point(rec + 4, types, names[i]);
    if (members[i].reference) types.point(rec + 12, types, *members[i].reference);
    types.put_u32(rec + 20, static_cast<std::uint32_t>(members[i].count));
  }
  return at;
}

// A file of two sections: type descriptors in the first, the objects and their strings in the second,
// with pointers inside each section and across them.
gw::File model_file(std::uint32_t types_compression, std::uint32_t objects_compression) {
  SectionBuilder types{0, {}, {}};
  SectionBuilder objects{1, {}, {}};

  const std::uint32_t part = add_type(types, {{8, "label", {}}, {19, "id", {}}});
  const std::uint32_t root = add_type(types, {{8, "name", {}},
                                              {10, "weight", {}},
                                              {19, "level", {}},
                                              {2, "child", part},
                                              {2, "spare", part},
                                              {3, "parts", part},
                                              {16, "flags", {}, 2},
                                              {1, "inline", part}});
  // A length that is no multiple of 16 makes the objects section start after padding in the blob.
  types.alloc(3, 1);

  const std::uint32_t object = objects.alloc(64);
  const std::uint32_t child = objects.alloc(12);
  const std::uint32_t parts = objects.alloc(24);
  const auto label = [&](std::uint32_t slot, std::string_view text) {
    objects.point(slot, objects, objects.string(text));
  };
  label(object + 0, "hello");
  objects.put_f32(object + 8, 1.5f);
  objects.put_u32(object + 12, static_cast<std::uint32_t>(-5));
  objects.point(object + 16, objects, child);
  // "spare" at object + 24 stays 0: a slot without a fixup keeps its bytes, here a null pointer.
  objects.put_u32(object + 32, 2);
  objects.point(object + 36, objects, parts);
  objects.put_u16(object + 44, 3);
  objects.put_u16(object + 46, 0xFFFF);
  label(object + 48, "inner");
  objects.put_u32(object + 56, 9);
  label(child, "leaf");
  objects.put_u32(child + 8, 7);
  label(parts, "a");
  objects.put_u32(parts + 8, 1);
  label(parts + 12, "b");
  objects.put_u32(parts + 20, 2);

  gw::File file;
  file.sections.push_back({types_compression, types.data, types.fixups, {}});
  file.sections.push_back({objects_compression, objects.data, objects.fixups, {}});
  file.root_type = {0, root};
  file.root_object = {1, object};
  return file;
}

TEST(FlattenThenRead, ReaderDecodesWhatTheWriterPutIn) {
  const std::string expected =
      R"({"child":{"id":7,"label":"leaf"},"flags":[3,65535],"inline":{"id":9,"label":"inner"},)"
      R"("level":-5,"name":"hello","parts":[{"id":1,"label":"a"},{"id":2,"label":"b"}],)"
      R"("spare":null,"weight":1.5})";
  // Raw and BitKnit sections (and so raw and BitKnit fixup tables) in each position.
  const std::pair<std::uint32_t, std::uint32_t> compressions[] = {{0, 0}, {0, 4}, {4, 0}, {4, 4}};
  for (const auto& [types_compression, objects_compression] : compressions) {
    SCOPED_TRACE(testing::Message() << "compression " << types_compression << ", " << objects_compression);
    const std::vector<std::uint8_t> granny = gw::write(model_file(types_compression, objects_compression));
    auto image = v2atool::flatten_granny(granny);
    ASSERT_TRUE(image) << image.error().message;

    auto reader = Granny::create(*image);
    ASSERT_TRUE(reader) << reader.error().text;
    // Both sides agree where the blob starts and where the roots are.
    const std::uint32_t types_size = gw::get_u32(granny, gw::section_entry(0) + 12);
    const std::uint64_t objects_start = (std::uint64_t{types_size} + 15) & ~std::uint64_t{15};
    EXPECT_EQ(reader->blob().size(), objects_start + gw::get_u32(granny, gw::section_entry(1) + 12));
    EXPECT_EQ(reader->root_object(), v2a_convert::granny::BASE + objects_start);

    auto tree = reader->root();
    ASSERT_TRUE(tree) << tree.error().text;
    EXPECT_EQ(v2a_convert::value::to_json(*tree), expected);
    // A second decode reuses the type cache and gives the same tree.
    auto again = reader->root();
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(*again, *tree);
  }
}

// The fixtures' trees as Granny files, the form a storage holds them in: the archive tool flattens each
// into an image whose tree is the one the fixtures' GRFL image of it holds, pointers and all.
TEST(FlattenThenRead, TheGrannyFormOfATreeFlattensIntoItsImage) {
  namespace unit = fixtures::v2a_model;
  const struct {
    const char* name;
    Value tree;
  } cases[] = {
      {"a skeleton", unit::skeleton()},
      {"a skinned body", unit::body()},
      {"animations", unit::animation_file({unit::walk(), unit::idle(), unit::unmatched()})},
      {"a tiny tree", Value::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> granny = fixtures::grfl::granny_of(c.tree);
    auto image = v2atool::flatten_granny(granny);
    ASSERT_TRUE(image) << image.error().message;
    auto flat = Granny::create(*image);
    ASSERT_TRUE(flat) << flat.error().text;
    const std::vector<std::uint8_t> grfl = fixtures::grfl::grfl_of(c.tree);
    auto expected = Granny::create(grfl);
    ASSERT_TRUE(expected) << expected.error().text;
    EXPECT_TRUE(std::ranges::equal(flat->blob(), expected->blob()));
    EXPECT_EQ(flat->root_object(), expected->root_object());
    auto tree = flat->root();
    ASSERT_TRUE(tree) << tree.error().text;
    auto wanted = expected->root();
    ASSERT_TRUE(wanted) << wanted.error().text;
    EXPECT_EQ(v2a_convert::value::to_json(*tree), v2a_convert::value::to_json(*wanted));
    // The pointers are the file's fixups: none of them is stored as its flat value.
    std::uint32_t fixups = 0;
    for (std::uint32_t i = 0; i < gw::get_u32(granny, 48); ++i)
      fixups += gw::get_u32(granny, gw::section_entry(i) + 32);
    if (expected->blob().size() > 64) {
      EXPECT_GT(fixups, 0u);
      EXPECT_EQ(gw::get_u32(granny, 48), 2u);
    }
  }
}

}  // namespace
