// GRFL reader: header checks, member kinds, strings, limits and the refusal texts, on images built by the
// fixture writer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "fixtures/grfl/grfl_writer.hpp"
#include "granny/granny.hpp"
#include "value/json.hpp"

namespace {

using fixtures::grfl::GrflWriter;
using fixtures::grfl::MemberSpec;
using v2a_convert::granny::Granny;
using v2a_convert::value::Value;
// Pointers inside the images are absolute and count from this value, 0x100000000. A pointer p
// refers to blob byte p - BASE, so a small number such as 0x10 lies below the range, and BASE plus
// the blob size is one past the last byte.
constexpr std::uint64_t BASE = fixtures::grfl::BASE;

// The reader refuses in two stages and the result tells which one spoke: a failure of create
// carries the prefix "new: ", a failure of root comes back bare, and a full decode gives "ok".
std::string decode_error(const std::vector<std::uint8_t>& image) {
  auto g = Granny::create(image);
  if (!g) return "new: " + g.error().text;
  auto root = g->root();
  return root ? "ok" : root.error().text;
}

// For images that must decode. A failure of root() is recorded as a test failure and an empty
// Value is returned, so the caller's own comparisons still run.
Value decode_ok(const std::vector<std::uint8_t>& image) {
  auto g = Granny::create(image);
  EXPECT_TRUE(g) << g.error().text;
  auto root = g->root();
  EXPECT_TRUE(root) << root.error().text;
  return root ? *root : Value();
}

// The image of the reference example: floats xyz[3] and a string name.
std::vector<std::uint8_t> example_image(GrflWriter& w) {
  // A member spec reads kind, name, reference type, count. Members are packed without padding:
  // three floats take bytes 0 to 11, so the 8-byte string pointer starts at 12, which is not a
  // multiple of 8, and the object is 20 bytes long.
  auto type = w.type({{10, "xyz", 0, 3}, {8, "name", 0, 0}});
  auto hello = w.string("hello");
  auto obj = w.alloc(20, 4);
  w.put_f32(obj, 1);
  w.put_f32(obj + 4, 2);
  w.put_f32(obj + 8, 3);
  w.put_u64(obj + 12, hello);
  return w.image(type, obj);
}

TEST(GrflReader, DecodesExampleWithSortedKeys) {
  GrflWriter w;
  auto image = example_image(w);
  Value root = decode_ok(image);
  // The type declares xyz first, yet name comes out first, because keys are ordered by name and
  // not by member position.
  EXPECT_EQ(v2a_convert::value::to_json(root), R"({"name":"hello","xyz":[1.0,2.0,3.0]})");
  // Sections are skipped and bytes after the blob are ignored.
  GrflWriter w2;
  auto type = w2.type({{10, "xyz", 0, 3}, {8, "name", 0, 0}});
  auto hello = w2.string("hello");
  auto obj = w2.alloc(20, 4);
  w2.put_f32(obj, 1);
  w2.put_f32(obj + 4, 2);
  w2.put_f32(obj + 8, 3);
  w2.put_u64(obj + 12, hello);
  EXPECT_EQ(decode_ok(w2.image(type, obj, 3, 17)), root);
}

TEST(GrflReader, HeaderChecks) {
  GrflWriter w;
  auto good = example_image(w);
  // Edits a fresh copy for each case, so the damage of one case does not reach the next.
  auto with = [&](auto edit) {
    auto copy = good;
    edit(copy);
    return copy;
  };
  // The expected texts also fix the order of the checks. Five bytes with a good magic and version
  // are called truncated, so those two are tested before the length. Twelve bytes still fail as a
  // header, while 20 bytes get past it and fail on the blob. A section count of 0xFFFFFFFF has to
  // end as a truncated blob and must not wrap round to a small offset.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> image;
    std::string expected;
  } cases[] = {
      {"empty", {}, "new: not a GRFL version 1 image"},
      {"bad magic", with([](auto& d) { d[0] = 'X'; }), "new: not a GRFL version 1 image"},
      {"magic only", {'G', 'R', 'F', 'L', 1}, "new: truncated GRFL header"},
      {"version 2", with([](auto& d) { d[4] = 2; }), "new: not a GRFL version 1 image"},
      {"12 bytes", with([](auto& d) { d.resize(12); }), "new: truncated GRFL header"},
      {"20 bytes", with([](auto& d) { d.resize(20); }), "new: truncated GRFL blob"},
      {"cut to 35 bytes", with([](auto& d) { d.resize(35); }), "new: truncated GRFL blob"},
      {"huge section count", with([](auto& d) { d[8] = d[9] = d[10] = d[11] = 0xFF; }), "new: truncated GRFL blob"},
      {"root pointer 1", with([](auto& d) {
         // All eight pointer bytes are cleared first, since setting only the lowest would leave
         // the high word of a valid address. create does not refuse this pointer, root does, so
         // this case has no "new: " prefix.
         std::memset(d.data() + 24, 0, 8);
         d[24] = 1;
       }),
       "pointer below GRFL base"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.image), c.expected) << c.what;

  // An image of exactly 32 bytes with an empty blob passes the header checks.
  GrflWriter empty;
  // Both root pointers equal BASE, which is already the end of an empty blob, so the refusal comes
  // from root and not from create.
  auto bare = empty.image(BASE, BASE);
  ASSERT_EQ(bare.size(), 32u);
  EXPECT_EQ(decode_error(bare), "out of bounds GRFL pointer 0x100000000");
}

TEST(GrflReader, Strings) {
  // The limit includes the terminator. With 4095 characters the zero sits at index 4095 and is
  // found; with 4096 characters it sits at index 4096, which is too far, so the text is the same
  // whether the zero is there or not.
  struct Case {
    std::size_t length;
    bool terminated;
    std::string expected;
  } cases[] = {{4095, true, "ok"}, {4096, true, "unterminated GRFL string"}, {4096, false, "unterminated GRFL string"}};
  for (const auto& c : cases) {
    GrflWriter w;
    auto type = w.type({{8, "s", 0, 0}});
    auto obj = w.alloc(8);
    auto text = c.terminated ? w.string(std::string(c.length, 'a')) : w.bytes(std::string(c.length, 'a'));
    w.put_u64(obj, text);
    EXPECT_EQ(decode_error(w.image(type, obj)), c.expected) << c.length;
    if (c.expected == "ok") {
      EXPECT_EQ(decode_ok(w.image(type, obj))["s"].as_string()->size(), c.length);
    }
  }
  // A string pointer at the end of the blob, and one byte further.
  for (auto [delta, expected] : {std::pair{0, "unterminated GRFL string"}, {1, "invalid string pointer"}}) {
    GrflWriter w;
    auto type = w.type({{8, "s", 0, 0}});
    auto obj = w.alloc(8);
    // The size is read after the type and the object are laid out, so delta 0 is exactly the end
    // of the blob. That address still passes as a pointer but has no byte left for a terminator;
    // delta 1 is refused as a pointer.
    w.put_u64(obj, BASE + w.blob().size() + delta);
    EXPECT_EQ(decode_error(w.image(type, obj)), expected);
  }
  // Null member names give the empty key; a later member of the same name wins; ill-formed UTF-8 is
  // replaced per maximal subpart.
  GrflWriter w;
  auto type = w.type({{20, std::nullopt, 0, 0}, {20, "dup", 0, 0}, {20, "dup", 0, 0}, {8, "utf", 0, 0}});
  auto obj = w.alloc(20);
  w.put_u32(obj, 7);
  w.put_u32(obj + 4, 1);
  w.put_u32(obj + 8, 2);
  // E2 82 begins a three-byte sequence that z cuts short, and the two bytes together give one
  // U+FFFD. FF cannot begin a sequence and gives one of its own. C3 A9 and F0 9F 98 80 are well
  // formed and stay as they are.
  w.put_u64(obj + 12, w.string("a\xC3\xA9\xE2\x82z\xFF\xF0\x9F\x98\x80"));
  Value root = decode_ok(w.image(type, obj));
  EXPECT_EQ(root[""], Value(7u));
  EXPECT_EQ(root["dup"], Value(2u));
  EXPECT_EQ(*root["utf"].as_string(), "a\xC3\xA9\xEF\xBF\xBDz\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

TEST(GrflReader, ScalarKinds) {
  GrflWriter w;
  auto type = w.type({{11, "i8", 0, 0},
                      {12, "u8", 0, 0},
                      {15, "i16", 0, 0},
                      {16, "u16", 0, 0},
                      {19, "i32", 0, 0},
                      {20, "u32", 0, 0},
                      {10, "f", 0, 0},
                      {21, "half", 0, 0},
                      {21, "negzero", 0, 0},
                      {22, "nil", 0, 0},
                      {19, "five", 0, 0},
                      {22, "pair", 0, 2},
                      {20, "neg_count", 0, -5},
                      {9, "xf", 0, 0}});
  // The terms follow the member list and add up to 122 bytes. Below, p has to advance by exactly
  // the size of each member, or every later value lands in the wrong slot.
  auto obj = w.alloc(1 + 1 + 2 + 2 + 4 + 4 + 4 + 2 + 2 + 8 + 4 + 16 + 4 + 68);
  std::uint64_t p = obj;
  // The same bits go to a signed and an unsigned member: 0xFE must read as -2 and 254, and 0x8000
  // further down as -32768 and 32768.
  w.put_u8(p, 0xFE);
  p += 1;
  w.put_u8(p, 0xFE);
  p += 1;
  w.put_u16(p, 0x8000);
  p += 2;
  w.put_u16(p, 0x8000);
  p += 2;
  w.put_i32(p, -7);
  p += 4;
  w.put_u32(p, 0xFFFFFFFF);
  p += 4;
  w.put_f32(p, 0.1f);
  p += 4;
  // As a half float 0xC000 has the sign bit set, exponent 16 less the bias of 15, and an empty
  // mantissa: -1 * 2^1 = -2.
  w.put_u16(p, 0xC000);
  p += 2;
  w.put_u16(p, 0x8000);
  p += 2;
  // A kind 22 member takes eight bytes but always reads as null. The non-zero content shows that
  // the null does not come from zero bytes.
  w.put_u64(p, 0xDEAD);
  p += 8;
  w.put_i32(p, 5);
  p += 4;
  p += 16;
  // A count of -5 does not make an array: the member takes four bytes and decodes to a bare
  // number, as it would with count 0.
  w.put_u32(p, 9);
  p += 4;
  w.put_u32(p, 3);
  // A transform takes 68 bytes, a 32-bit flags word and 16 floats. Giving float i the value i
  // shows the split: 0 to 2 are the position, 3 to 6 the orientation, 7 to 15 the three rows of
  // scale_shear.
  for (int i = 0; i < 16; ++i) w.put_f32(p + 4 + 4 * i, static_cast<float>(i));
  Value root = decode_ok(w.image(type, obj));
  EXPECT_EQ(root["i8"], Value(-2));
  EXPECT_EQ(root["u8"], Value(254u));
  EXPECT_EQ(root["i16"], Value(-32768));
  EXPECT_EQ(root["u16"], Value(32768u));
  EXPECT_EQ(root["i32"], Value(-7));
  EXPECT_EQ(root["u32"], Value(0xFFFFFFFFu));
  EXPECT_EQ(root["f"].kind(), v2a_convert::value::Kind::Float);
  // The expected number is the float widened to double; the double literal 0.1 is a different
  // value and would not compare equal.
  EXPECT_EQ(*root["f"].as_f64(), static_cast<double>(0.1f));
  EXPECT_EQ(*root["half"].as_f64(), -2.0);
  // Negative zero compares equal to zero, so only the sign bit can show that the sign was kept.
  EXPECT_TRUE(std::signbit(*root["negzero"].as_f64()));
  EXPECT_TRUE(root["nil"].is_null());
  // Kind 19 is signed, but a value that is not negative is stored as Uint.
  EXPECT_EQ(root["five"].kind(), v2a_convert::value::Kind::Uint);
  EXPECT_EQ(v2a_convert::value::to_json(root["pair"]), "[null,null]");
  EXPECT_EQ(root["neg_count"], Value(9u));
  EXPECT_EQ(v2a_convert::value::to_json(root["xf"]),
            R"({"flags":3,"orientation":[3.0,4.0,5.0,6.0],"position":[0.0,1.0,2.0],)"
            R"("scale_shear":[[7.0,8.0,9.0],[10.0,11.0,12.0],[13.0,14.0,15.0]]})");
}

TEST(GrflReader, HalfFloats) {
  using v2a_convert::granny::half_to_f32;
  EXPECT_EQ(half_to_f32(0x3C00), 1.0f);
  EXPECT_EQ(half_to_f32(0xC000), -2.0f);
  // Bit pattern 1 is the smallest subnormal half, 2^-14 * 2^-10 = 2^-24. It has no implicit
  // leading one and needs its own path in a conversion.
  EXPECT_EQ(half_to_f32(0x0001), std::ldexp(1.0f, -24));
  EXPECT_TRUE(std::isinf(half_to_f32(0x7C00)));
  EXPECT_TRUE(std::isnan(half_to_f32(0xFE00)));
}

TEST(GrflReader, NonFiniteValuesFail) {
  struct Case {
    std::uint32_t kind;
    std::uint32_t bits;
  } cases[] = {{21, 0x7C00}, {21, 0xFE00}, {10, 0x7F800000}, {10, 0x7FC00000}, {9, 0}};
  for (const auto& c : cases) {
    GrflWriter w;
    auto type = w.type({{c.kind, "v", 0, 0}});
    auto obj = w.alloc(68);
    if (c.kind == 21) w.put_u16(obj, static_cast<std::uint16_t>(c.bits));
    if (c.kind == 10) w.put_u32(obj, c.bits);
    // Float 15 is the last of the transform, at byte 64 of 68, so the finite check must reach the
    // very end. The bits field is not used for this kind.
    if (c.kind == 9) w.put_f32(obj + 4 + 4 * 15, std::numeric_limits<float>::infinity());
    EXPECT_EQ(decode_error(w.image(type, obj)), "non-finite GRFL value") << c.kind << " " << c.bits;
  }
}

TEST(GrflReader, ReferenceKinds) {
  GrflWriter w;
  auto leaf = w.type({{20, "id", 0, 0}});
  auto empty = w.type({});
  auto a = w.alloc(4);
  w.put_u32(a, 11);
  auto b = w.alloc(4);
  w.put_u32(b, 22);
  // Two leaf objects back to back, four bytes each. The array members read them in place, without
  // a pointer for each element.
  auto packed = w.alloc(8);
  w.put_u32(packed, 1);
  w.put_u32(packed + 4, 2);
  // A table of three pointers whose middle entry stays zero. It must come out as a null element,
  // so that the later entries keep their positions.
  auto table = w.alloc(24);
  w.put_u64(table, a);
  w.put_u64(table + 16, b);
  auto type = w.type({{1, "inline", leaf, 0},
                      {2, "ptr", leaf, 0},
                      {2, "nullptr", leaf, 0},
                      {3, "arr", leaf, 0},
                      {3, "arr_null", leaf, 0},
                      {4, "refs", leaf, 0},
                      {4, "refs_neg", leaf, 0},
                      {5, "var", 0, 0},
                      {5, "var_null", 0, 0},
                      {7, "vararr", 0, 0},
                      {7, "vararr_null", 0, 0},
                      {1, "objs", leaf, 2},
                      {2, "same1", leaf, 0},
                      {2, "same2", leaf, 0},
                      {3, "empties", empty, 0}});
  // One term for each member in order, 176 bytes in all. An inline member takes the size of its
  // type, kind 2 a pointer of 8, kinds 3 and 4 a count and a pointer (12), kind 5 a type and an
  // object pointer (16), kind 7 a type pointer, a count and a data pointer (20).
  auto obj = w.alloc(4 + 8 + 8 + 12 + 12 + 12 + 12 + 16 + 16 + 20 + 20 + 8 + 8 + 8 + 12);
  std::uint64_t p = obj;
  w.put_u32(p, 5);
  p += 4;
  w.put_u64(p, a);
  p += 8;
  p += 8;
  w.put_i32(p, 2);
  w.put_u64(p + 4, packed);
  p += 12;
  w.put_i32(p, 5);
  p += 12;  // count 5, pointer 0
  w.put_i32(p, 3);
  w.put_u64(p + 4, table);
  p += 12;
  w.put_i32(p, -1);
  w.put_u64(p + 4, 0xFFFF'FFFF'FFFF'FFFFull);
  p += 12;  // not checked
  w.put_u64(p, leaf);
  w.put_u64(p + 8, b);
  p += 16;
  w.put_u64(p, leaf);
  p += 16;
  w.put_u64(p, leaf);
  w.put_i32(p + 8, 2);
  w.put_u64(p + 12, packed);
  p += 20;
  // The type pointer at p stays null. Without a type the nine elements have no layout, and the
  // member decodes to an empty array although count and data pointer are set.
  w.put_i32(p + 8, 9);
  w.put_u64(p + 12, packed);
  p += 20;
  w.put_u32(p, 7);
  w.put_u32(p + 4, 8);
  p += 8;
  // This member and the next point to the same object. Sharing is allowed; only an object that is
  // reached again from inside itself is a cycle.
  w.put_u64(p, b);
  p += 8;
  w.put_u64(p, b);
  p += 8;
  // The elements have an empty type and take no bytes, so all three lie at the same address and
  // still count as three.
  w.put_i32(p, 3);
  w.put_u64(p + 4, packed);
  Value root = decode_ok(w.image(type, obj));
  using v2a_convert::value::to_json;
  EXPECT_EQ(to_json(root["inline"]), R"({"id":5})");
  EXPECT_EQ(to_json(root["ptr"]), R"({"id":11})");
  EXPECT_TRUE(root["nullptr"].is_null());
  EXPECT_EQ(to_json(root["arr"]), R"([{"id":1},{"id":2}])");
  // A null data pointer wins over the count of 5: the result is an empty array, not five elements
  // and not null.
  EXPECT_EQ(to_json(root["arr_null"]), "[]");
  EXPECT_EQ(to_json(root["refs"]), R"([{"id":11},null,{"id":22}])");
  EXPECT_EQ(to_json(root["refs_neg"]), "[]");
  EXPECT_EQ(to_json(root["var"]), R"({"id":22})");
  EXPECT_TRUE(root["var_null"].is_null());
  EXPECT_EQ(to_json(root["vararr"]), R"([{"id":1},{"id":2}])");
  EXPECT_EQ(to_json(root["vararr_null"]), "[]");
  EXPECT_EQ(to_json(root["objs"]), R"([{"id":7},{"id":8}])");
  EXPECT_EQ(root["same1"], root["same2"]);
  EXPECT_EQ(to_json(root["empties"]), "[{},{},{}]");
}

// One-member root whose member is given; the object holds the given bytes.
std::string single_member_error(std::uint32_t kind, std::int32_t count, std::uint64_t reference,
                                std::vector<std::pair<std::uint64_t, std::int32_t>> fields = {},
                                GrflWriter* writer = nullptr) {
  // A reference type must lie in the same blob as the member that names it, so callers that need
  // one build it first and pass their writer. The others use this local one.
  GrflWriter local;
  GrflWriter& w = writer ? *writer : local;
  auto type = w.type({{kind, "m", reference, count}});
  auto obj = w.alloc(24);
  // Fields are 32-bit words, so a pointer takes two of them, low word first: {4, 0} and {8, 1} put
  // 0x100000000, which is BASE, at offset 4.
  for (auto [offset, v] : fields) w.put_i32(obj + offset, v);
  return decode_error(w.image(type, obj));
}

TEST(GrflReader, RefusesBadCountsAndPointers) {
  EXPECT_EQ(single_member_error(6, 0, 0), "unknown Granny member kind 6");
  EXPECT_EQ(single_member_error(23, 0, 0), "unknown Granny member kind 23");
  {
    GrflWriter w;
    auto leaf = w.type({{20, "id", 0, 0}});
    // One entry above the limit of 10,000,000. The pointer is BASE and valid, so the count alone
    // causes the refusal.
    EXPECT_EQ(single_member_error(4, 0, leaf, {{0, 10'000'001}, {4, 0}, {8, 1}}, &w), "GRFL reference array too large");
  }
  {
    // 10,000,000 entries pass the count check and fail on the table's extent.
    GrflWriter w;
    auto leaf = w.type({{20, "id", 0, 0}});
    auto error = single_member_error(4, 0, leaf, {{0, 10'000'000}, {4, 0}, {8, 1}}, &w);
    // Comparing rfind at position 0 with 0 means "starts with"; the rest of the address depends on
    // the layout and is left open.
    EXPECT_EQ(error.rfind("out of bounds GRFL pointer 0x100000000", 0), 0u) << error;
  }
  {
    GrflWriter w;
    auto leaf = w.type({{20, "id", 0, 0}});
    EXPECT_EQ(single_member_error(3, 0, leaf, {{0, 10'000'001}, {4, 0}, {8, 1}}, &w), "GRFL array too large");
  }
  {
    // An extent of more than 4 GiB at the highest pointer passes 64 bits.
    GrflWriter w;
    // One element of this type takes 68 * 0x7FFFFFFF bytes, about 146 billion. The two words of -1
    // below make the pointer 0xFFFFFFFFFFFFFFFF.
    auto wide = w.type({{9, "x", 0, 0x7FFFFFFF}});
    EXPECT_EQ(single_member_error(3, 0, wide, {{0, 1}, {4, -1}, {8, -1}}, &w), "pointer overflow");
  }
  {
    GrflWriter w;
    auto leaf = w.type({{20, "id", 0, 0}});
    EXPECT_EQ(single_member_error(2, 0, leaf, {{0, 0x10}, {4, 0}}, &w), "pointer below GRFL base");
  }
  {
    GrflWriter w;
    auto leaf = w.type({{20, "id", 0, 0}});
    EXPECT_EQ(single_member_error(2, 0, leaf, {{0, 0x100}, {4, 1}}, &w), "out of bounds GRFL pointer 0x100000100");
  }
  // A fixed-count member whose extent runs past the blob fails before any element.
  EXPECT_EQ(single_member_error(20, 1000, 0).rfind("out of bounds GRFL pointer ", 0), 0u);
  {
    // A transform is read field by field: the flags and five floats fit, the sixth float is named.
    GrflWriter w;
    auto type = w.type({{9, "xf", 0, 0}});
    auto obj = w.alloc(24);
    EXPECT_EQ(decode_error(w.image(type, obj)), fmt::format("out of bounds GRFL pointer {:#x}", obj + 24));
    // A float that is not finite comes first in that order.
    GrflWriter nan;
    auto nan_type = nan.type({{9, "xf", 0, 0}});
    auto nan_obj = nan.alloc(24);
    // Byte 8 holds the second float of the transform. The object is as short as the one above, so
    // a check of the whole extent up front would report the bounds instead.
    nan.put_u32(nan_obj + 8, 0x7FC00000);
    EXPECT_EQ(decode_error(nan.image(nan_type, nan_obj)), "non-finite GRFL value");
  }
}

TEST(GrflReader, SizeOverflows) {
  GrflWriter w;
  // The sizes are chosen so that each of the three sums passes 64 bits at a different step: over
  // multiplies a member's size by its count, two adds two members that fit singly, and an array of
  // two huge elements multiplies element size by array length.
  auto big = w.type({{9, "x", 0, 0x7FFFFFFF}});     // about 2^37 bytes
  auto huge = w.type({{1, "b", big, 1 << 26}});     // about 2^63 bytes
  auto over = w.type({{1, "b", big, 0x7FFFFFFF}});  // past 2^64
  auto two = w.type({{1, "h", huge, 0}, {1, "h2", huge, 0}});
  auto obj = w.alloc(12);
  struct Case {
    std::vector<MemberSpec> root;
    const char* expected;
  } cases[] = {
      {{{1, "o", over, 0}}, "member size overflow"},
      {{{1, "t", two, 0}}, "struct size overflow"},
      {{{3, "a", huge, 0}}, "array size overflow"},
  };
  // Count 2 and a pointer to the object itself, which is in range. Only the array case reads them;
  // the other two fail while the type is being sized.
  w.put_i32(obj, 2);
  w.put_u64(obj + 4, obj);
  for (const auto& c : cases) {
    // Copying the writer keeps obj at the same address and gives every case a blob without the
    // types of earlier cases.
    GrflWriter copy = w;
    auto type = copy.type(c.root);
    EXPECT_EQ(decode_error(copy.image(type, obj)), c.expected);
  }
}

TEST(GrflReader, TypeLimits) {
  for (auto [members, expected] : {std::pair{4096, "ok"}, {4097, "GRFL type has too many members"}}) {
    GrflWriter w;
    // Nameless kind 22 members need no strings and decode to null whatever bytes they cover, so
    // the object can simply sit at BASE, on top of the type's own records.
    std::vector<MemberSpec> list(static_cast<std::size_t>(members), MemberSpec{22, std::nullopt, 0, 0});
    auto type = w.type(list);
    EXPECT_EQ(decode_error(w.image(type, BASE)), expected) << members;
  }
  GrflWriter w;
  // Built by hand because the type has to contain its own address. A member record takes 44 bytes,
  // with the kind at 0, the name pointer at 4 and the reference type at 12; the second record
  // stays zero and ends the list. Kind 1 embeds the type in itself, so it has no finite size.
  auto self = w.alloc(44 * 2, 4);
  w.put_u32(self, 1);
  w.put_u64(self + 12, self);
  auto obj = w.alloc(8);
  EXPECT_EQ(decode_error(w.image(self, obj)), "recursive GRFL type");
}

TEST(GrflReader, CyclesAndSharing) {
  GrflWriter w;
  // This type also refers to itself, but through a pointer, which is allowed. The refusal below
  // comes from the object, whose next points back to it.
  auto node = w.alloc(44 * 2, 4);
  w.put_u32(node, 2);
  w.put_u64(node + 4, w.string("next"));
  w.put_u64(node + 12, node);
  auto obj = w.alloc(8);
  w.put_u64(obj, obj);
  auto other = w.alloc(8);
  auto image = w.image(node, obj);
  auto g = Granny::create(image);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->root().error().text, "cyclic GRFL object reference");
  // The failed call leaves the reader usable: another object of the same type decodes.
  auto again = g->object(node, other, 0);
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(v2a_convert::value::to_json(*again), R"({"next":null})");
}

// A chain of kind-5 references: level k is decoded at depth 2k; the last object has the given type.
std::vector<std::uint8_t> chain_image(GrflWriter& w, int levels, bool last_has_members) {
  auto link = w.type({{5, "next", 0, 0}});
  auto empty = w.type({});
  std::vector<std::uint64_t> objs;
  for (int i = 0; i <= levels; ++i) objs.push_back(w.alloc(16));
  for (int i = 0; i < levels; ++i) {
    bool last = i + 1 == levels;
    // Each slot holds the type and the address of the next object, so the type of the last object
    // is chosen in the link that leads to it.
    w.put_u64(objs[i], last && !last_has_members ? empty : link);
    w.put_u64(objs[i] + 8, objs[i + 1]);
  }
  return w.image(link, objs[0]);
}

TEST(GrflReader, NestingDepth) {
  {
    GrflWriter w;
    // Level 64 sits at depth 128. An empty object is still accepted there, while one with a member
    // goes a step deeper and fails in the next block; with 63 levels that member fits again.
    EXPECT_EQ(decode_error(chain_image(w, 64, false)), "ok");
  }
  {
    GrflWriter w;
    EXPECT_EQ(decode_error(chain_image(w, 64, true)), "GRFL nesting too deep");
  }
  {
    GrflWriter w;
    EXPECT_EQ(decode_error(chain_image(w, 63, true)), "ok");
  }
  {
    // Elements of a packed array sit at odd depths, so the chain below one reaches an object at 129.
    GrflWriter w;
    auto link = w.type({{2, "next", 0, 0}});
    // The reference is patched in afterwards, at byte 12 of the record, because the type's address
    // is known only once it has been written.
    w.put_u64(link + 12, link);
    std::vector<std::uint64_t> objs;
    for (int i = 0; i < 64; ++i) objs.push_back(w.alloc(8));
    for (int i = 0; i + 1 < 64; ++i) w.put_u64(objs[i], objs[i + 1]);
    auto top = w.type({{3, "list", link, 0}});
    auto root = w.alloc(12);
    w.put_i32(root, 1);
    w.put_u64(root + 4, objs[0]);
    EXPECT_EQ(decode_error(w.image(top, root)), "GRFL object nesting too deep");
  }
}

TEST(GrflReader, SharedReferencesCannotExplode) {
  // Each level refers twice to the same object of the next level: 2^60 values from a few kilobytes.
  GrflWriter w;
  // Kind 4 with itself as reference type: an object is a count and a pointer to a table of further
  // objects of the same type.
  auto level = w.alloc(44 * 2, 4);
  w.put_u32(level, 4);
  w.put_u64(level + 12, level);
  std::vector<std::uint64_t> objs;
  for (int i = 0; i < 61; ++i) objs.push_back(w.alloc(12));
  for (int i = 0; i + 1 < 61; ++i) {
    auto table = w.alloc(16);
    w.put_u64(table, objs[i + 1]);
    w.put_u64(table + 8, objs[i + 1]);
    w.put_i32(objs[i], 2);
    w.put_u64(objs[i] + 4, table);
  }
  auto image = w.image(level, objs[0]);
  // The second argument is the budget of values. An object counts again each time it is reached,
  // so the doubling ends at the budget and not after 2^60 steps.
  auto g = Granny::create(image, 100'000);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->root().error().text, "GRFL image decodes to too many values");
  // With the default budget the same image fails the same way.
  EXPECT_EQ(decode_error(image), "GRFL image decodes to too many values");
}

TEST(GrflReader, ZeroSizedMemberArraysStopAtTheBudget) {
  // 822,083,584 inline copies of an empty struct pass every range check; the value budget ends them.
  GrflWriter w;
  auto empty = w.type({});
  // The count times a size of zero is zero bytes, so neither the overflow checks nor the bounds
  // can stop this loop.
  auto type = w.type({{1, "e", empty, 822'083'584}});
  auto image = w.image(type, w.alloc(4));
  auto g = Granny::create(image, 20'000);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->root().error().text, "GRFL image decodes to too many values");
}

TEST(GrflReader, LongStringsWeighOnTheBudget) {
  for (auto [length, expected] : {std::pair{10, "ok"}, {4000, "GRFL image decodes to too many values"}}) {
    GrflWriter w;
    // Both lengths decode to the same number of values, about a hundred and far below the budget
    // of 2000. Only the text differs, 1,000 against 400,000 characters in all, so the refusal
    // shows that length is charged too, even for one string shared by all pointers.
    auto type = w.type({{8, "s", 0, 100}});
    auto text = w.string(std::string(static_cast<std::size_t>(length), 'x'));
    auto obj = w.alloc(800);
    for (int i = 0; i < 100; ++i) w.put_u64(obj + 8 * i, text);
    auto image = w.image(type, obj);
    auto g = Granny::create(image, 2000);
    ASSERT_TRUE(g);
    auto root = g->root();
    EXPECT_EQ(root ? "ok" : root.error().text, expected) << length;
  }
}

TEST(GrflReader, RootRepeats) {
  GrflWriter w;
  auto image = example_image(w);
  auto g = Granny::create(image);
  ASSERT_TRUE(g);
  auto first = g->root();
  // A second call on the same reader must not be affected by anything the first one left behind.
  auto second = g->root();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
}

}  // namespace
