// Sequel texture container decoding: level location, refusal texts, block decoders and whole-image decodes
// of containers written by the fixture writer and encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "fixtures/v2a_texture/bc_encoder.hpp"
#include "fixtures/v2a_texture/container_writer.hpp"
#include "texture/texture.hpp"

namespace {

namespace tex = v2a_convert::texture;
namespace fx = fixtures::v2a_texture;
using tex::Block;
using Bytes = std::vector<std::uint8_t>;

// Gives "ok" on success, so a container that decodes against expectation shows up as a plain text
// mismatch in the caller's comparison.
std::string error_of(const Bytes& data, std::uint32_t level = 0) {
  auto r = tex::decode(data, level);
  return r ? "ok" : r.error().text;
}

// Overwrites four bytes in little-endian order, the byte order of the container's fields. The
// buffer must already reach at + 4, since nothing is grown here.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Format 31 stores plain RGBA, so the decoded pixels equal the stored bytes. Level 1 of a 2 x 2
// image is 1 x 1 and takes four bytes.
TEST(SequelTexture, RawLevels) {
  Bytes l0{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Bytes l1{21, 22, 23, 24};
  auto data = fx::build_container(31, 2, 2, {l0, l1});
  auto top = tex::decode(data, 0);
  ASSERT_TRUE(top);
  EXPECT_EQ(*top, (tex::Image{2, 2, l0}));
  auto small = tex::decode(data, 1);
  ASSERT_TRUE(small);
  EXPECT_EQ(*small, (tex::Image{1, 1, l1}));
  EXPECT_EQ(error_of(data, 2), "mip index out of range");
}

TEST(SequelTexture, RefusesDamagedContainers) {
  // 4 x 4 texels of four bytes make the 64 bytes that format 31 expects. Most cases below are
  // edits of this one valid container.
  auto raw4 = fx::build_container(31, 4, 4, {Bytes(64)});
  // Takes the container by value, so each case damages its own copy and raw4 stays intact for the
  // next.
  auto with = [](Bytes b, auto edit) {
    edit(b);
    return b;
  };
  // The edits rely on fixed positions: the level count at byte 7, width at 8, height at 12, and
  // the first table entry with its size at 36 and offset at 40. Cutting at 40 therefore splits
  // that entry. Raising the count to 10 puts level 9 in range, but its entry lies beyond the data.
  struct Case {
    const char* what;
    Bytes data;
    std::uint32_t level;
    std::string expected;
  } cases[] = {
      {"three bytes", {'<', 'D', 'E'}, 0, "not a V2A texture"},
      {"bad magic", with(raw4, [](Bytes& b) { b[3] = ')'; }), 0, "not a V2A texture"},
      {"magic alone", {'<', 'D', 'E', '('}, 0, "truncated texture header"},
      {"15 bytes", with(raw4, [](Bytes& b) { b.resize(15); }), 0, "truncated texture header"},
      {"raw 63 bytes", fx::build_container(31, 4, 4, {Bytes(63)}), 0, "mip 0: 63 bytes, expected 64 for format 31"},
      {"bc4 7 bytes", fx::build_container(63, 4, 4, {Bytes(7)}), 0, "mip 0: 7 bytes, expected 8 for format 63"},
      {"format 999", fx::build_container(999, 4, 4, {Bytes(64)}), 0, "unknown V2A texture format 999"},
      {"format 999 missing level", fx::build_container(999, 4, 4, {Bytes(64)}), 1, "mip index out of range"},
      {"table entry beyond data", with(raw4, [](Bytes& b) { b[7] = 10; }), 9, "truncated texture header"},
      {"table cut mid-entry", with(raw4, [](Bytes& b) { b.resize(40); }), 0, "truncated texture header"},
      {"offset past the end", with(raw4, [](Bytes& b) { put32(b, 40, 0xFFFFFF00); }), 0, "truncated mip"},
      {"size past the end", with(raw4, [](Bytes& b) { put32(b, 36, 0xFFFFFFFF); }), 0, "truncated mip"},
      {"data cut short", with(raw4, [](Bytes& b) { b.pop_back(); }), 0, "truncated mip"},
      {"huge raw size",
       with(raw4,
            [](Bytes& b) {
              // (2^32 - 1) squared times four bytes does not fit in 64 bits, so there is no
              // expected size to report and the text differs from the BC1 case below.
              put32(b, 8, 0xFFFFFFFF);
              put32(b, 12, 0xFFFFFFFF);
            }),
       0, "image too large"},
      {"huge bc1 size",
       with(fx::build_container(57, 4, 4, {Bytes(8)}),
            [](Bytes& b) {
              // Here the size still fits: 2^30 by 2^30 blocks of 8 bytes are 2^63 bytes, so the
              // refusal is an ordinary size mismatch that prints the number.
              put32(b, 8, 0xFFFFFFFF);
              put32(b, 12, 0xFFFFFFFF);
            }),
       0, "mip 0: 8 bytes, expected 9223372036854775808 for format 57"},
      {"no levels", fx::build_container(57, 4, 4, {}), 0, "mip index out of range"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.data, c.level), c.expected) << c.what;
}

TEST(SequelTexture, LevelSizes) {
  // Parsing succeeds with no levels stored, and sizes follow from the top size alone. Level 3 of 4
  // x 16 is 1 x 2, as 4 >> 3 is raised to 1.
  auto data = fx::build_container(31, 4, 16, {});
  auto t = tex::Texture::parse(data);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size(3), (std::pair<std::uint32_t, std::uint32_t>{1, 2}));
  // A 32-bit value may not be shifted by 32 or more in C++, so such levels need their own handling
  // to arrive at 1 x 1.
  EXPECT_EQ(t->size(32), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
  EXPECT_EQ(t->size(200), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
  // Partial blocks count as whole ones: 6 x 6 needs 2 x 2 blocks of 8 bytes, and a single BC5
  // texel still takes 16.
  EXPECT_EQ(tex::level_bytes(Block::Bc1, 6, 6), 32u);
  EXPECT_EQ(tex::level_bytes(Block::Bc5, 1, 1), 16u);
}

TEST(SequelTexture, BlockExamples) {
  using Px = std::array<std::uint8_t, 4>;
  auto all = [](const tex::Texels& t, Px v) {
    for (const auto& p : t)
      if (p != v) return false;
    return true;
  };
  // The first two bytes are the endpoints and the rest are indices. Index 0 picks the first
  // endpoint, 200, which is spread over red, green and blue with alpha 255.
  Bytes bc4{200, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(all(Block(Block::Bc4).decode(bc4), Px{200, 200, 200, 255}));

  // BC5 is two BC4 blocks, red in bytes 0 to 7 and green in 8 to 15. Blue becomes 0 and alpha 255.
  Bytes bc5(16, 0);
  bc5[0] = 64;
  bc5[8] = 192;
  auto img = tex::decode_blocks(Block::Bc5, 3, 2, bc5);
  ASSERT_TRUE(img);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ((Px{img->rgba[4 * i], img->rgba[4 * i + 1], img->rgba[4 * i + 2], img->rgba[4 * i + 3]}),
              (Px{64, 192, 0, 255}));

  // Endpoint 0 is below endpoint 1 and every index is 3. BC1 then uses its three-colour mode,
  // where entry 3 is transparent black. BC3 keeps four colours, so the same bytes give (0 + 2 *
  // 255) / 3 = 170.
  Bytes colour{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(all(Block(Block::Bc1).decode(colour), Px{0, 0, 0, 0}));
  Bytes bc3(8, 0);
  bc3[0] = 77;
  bc3.insert(bc3.end(), colour.begin(), colour.end());
  EXPECT_TRUE(all(Block(Block::Bc3).decode(bc3), Px{170, 170, 170, 77}));

  // The alpha block comes first and the colour block second; 0xF800 has all five red bits set,
  // which expand to 255.
  Bytes red{123, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(all(Block(Block::Bc3).decode(red), Px{255, 0, 0, 123}));

  // Endpoint expansion and interpolation, through the index of each texel.
  auto colour_entries = [](std::uint16_t c0, std::uint16_t c1) {
    // Indices are two bits each, lowest bits first, so 0b11100100 gives texels 0 to 3 the palette
    // entries 0 to 3 and the result can be read as the palette.
    Bytes b{static_cast<std::uint8_t>(c0),
            static_cast<std::uint8_t>(c0 >> 8),
            static_cast<std::uint8_t>(c1),
            static_cast<std::uint8_t>(c1 >> 8),
            0b11100100,
            0,
            0,
            0};
    // With true, c0 below c1 selects the three-colour mode, which the cases named three and half
    // depend on.
    return tex::decode_colour_block(b, true);
  };
  auto e = colour_entries(0xF800, 0x07E0);
  EXPECT_EQ(e[0], (Px{255, 0, 0, 255}));
  EXPECT_EQ(e[1], (Px{0, 255, 0, 255}));
  // The high bits are repeated in the low ones: red 16 of 31 becomes 128 + 4 = 132, green 32 of 63
  // becomes 128 + 2 = 130.
  EXPECT_EQ(colour_entries(0x8410, 0)[0], (Px{132, 130, 132, 255}));
  // c0 is the larger, so entries 2 and 3 lie at one and two thirds: red 2 * 255 / 3 = 170, then
  // 85.
  auto four = colour_entries(0xF800, 0x001F);
  EXPECT_EQ(four[2], (Px{170, 0, 85, 255}));
  EXPECT_EQ(four[3], (Px{85, 0, 170, 255}));
  // c0 is the smaller: entry 2 is the midpoint, 255 / 2 truncated to 127, and entry 3 is
  // transparent.
  auto three = colour_entries(0x001F, 0xF800);
  EXPECT_EQ(three[2], (Px{127, 0, 127, 255}));
  EXPECT_EQ(three[3], (Px{0, 0, 0, 0}));
  // Endpoints whose sums do not divide by 3 or 2: the thirds and the half truncate.
  auto reds = colour_entries(0xF800, 0x0800);  // red 255 and 8
  // (2 * 255 + 8) / 3 is 172.67 and (255 + 2 * 8) / 3 is 90.33. Rounding would turn the first into
  // 173.
  EXPECT_EQ(reds[2], (Px{172, 0, 0, 255}));
  EXPECT_EQ(reds[3], (Px{90, 0, 0, 255}));
  auto yellow = colour_entries(0xFFE0, 0x0820);  // red 255 and 8, green 255 and 4
  EXPECT_EQ(yellow[2], (Px{172, 171, 0, 255}));
  EXPECT_EQ(yellow[3], (Px{90, 87, 0, 255}));
  // Both halves end in .5: red (8 + 255) / 2 = 131.5 and green (4 + 255) / 2 = 129.5.
  auto half = colour_entries(0x0820, 0xFFE0);
  EXPECT_EQ(half[2], (Px{131, 129, 0, 255}));
  Bytes bc3_thirds(8, 0);
  bc3_thirds[0] = 255;
  bc3_thirds.insert(bc3_thirds.end(), {0x20, 0x08, 0xE0, 0xFF, 0b11100100, 0, 0, 0});  // four colours even when c0 < c1
  auto thirds = Block(Block::Bc3).decode(bc3_thirds);
  EXPECT_EQ(thirds[2], (Px{90, 87, 0, 255}));
  EXPECT_EQ(thirds[3], (Px{172, 171, 0, 255}));

  // With the first endpoint larger, six values lie between the two in sevenths: (6 * 200 + 100) /
  // 7 = 185. Otherwise four lie in fifths, (4 * 10 + 20) / 5 = 12, and the last two entries are 0
  // and 255.
  EXPECT_EQ(tex::bc4_palette(200, 100), (std::array<std::uint8_t, 8>{200, 100, 185, 171, 157, 142, 128, 114}));
  EXPECT_EQ(tex::bc4_palette(10, 20), (std::array<std::uint8_t, 8>{10, 20, 12, 14, 16, 18, 0, 255}));
}

TEST(SequelTexture, EdgeBlocksAreCropped) {
  // 6 x 6 in BC4: four blocks, each a different flat value; the right and bottom blocks lose two columns
  // and rows.
  Bytes data;
  // Equal endpoints and zero indices make each block flat. Blocks are stored left to right, then
  // down, so 20 is the top right one and 30 the bottom left.
  for (std::uint8_t v : {10, 20, 30, 40}) data.insert(data.end(), {v, v, 0, 0, 0, 0, 0, 0});
  auto img = tex::decode(fx::build_container(63, 6, 6, {data}), 0);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->rgba.size(), 6u * 6 * 4);
  // Reads the red channel; the row stride is the cropped width 6, not the 8 texels that the blocks
  // cover.
  auto at = [&](int x, int y) { return img->rgba[(y * 6 + x) * 4]; };
  EXPECT_EQ(at(3, 3), 10);
  EXPECT_EQ(at(4, 0), 20);
  EXPECT_EQ(at(5, 3), 20);
  EXPECT_EQ(at(0, 4), 30);
  EXPECT_EQ(at(5, 5), 40);
}

// Decodes every level of encoded mip chains, at odd sizes, and compares them with the pictures they were
// made from, which the fixture encoder represents exactly.
TEST(SequelTexture, EncodedChainsDecodeToTheirSource) {
  // Format 31 is stored raw, so its encoding is just a filler that the loops below must skip by
  // testing the code.
  struct Format {
    std::uint16_t code;
    fx::Encoding encoding;
  } formats[] = {{57, fx::Encoding::Bc1}, {58, fx::Encoding::Bc1}, {61, fx::Encoding::Bc3}, {62, fx::Encoding::Bc3},
                 {63, fx::Encoding::Bc4}, {65, fx::Encoding::Bc5}, {31, fx::Encoding::Bc1}};
  std::pair<std::uint32_t, std::uint32_t> sizes[] = {{16, 16}, {13, 7}, {5, 3}, {1, 1}, {64, 2}};
  for (const auto& f : formats) {
    for (auto [w, h] : sizes) {
      std::vector<fx::Rgba> pictures;
      std::vector<Bytes> levels;
      // Halves both sides down to 1 x 1, holding the shorter one at 1. 13 x 7 gives 6 x 3, 3 x 1
      // and 1 x 1; 64 x 2 gives seven levels.
      for (std::uint32_t m = 0;; ++m) {
        pictures.push_back(fx::two_tone(std::max(1u, w >> m), std::max(1u, h >> m), m));
        levels.push_back(f.code == 31 ? pictures.back().pixels : fx::encode(f.encoding, pictures.back()));
        if (pictures.back().width == 1 && pictures.back().height == 1) break;
      }
      auto data = fx::build_container(f.code, w, h, levels);
      for (std::uint32_t m = 0; m < levels.size(); ++m) {
        auto img = tex::decode(data, m);
        ASSERT_TRUE(img) << f.code << " " << w << "x" << h << " level " << m << ": " << img.error().text;
        // A copy is adjusted to what the format can carry: BC1 pictures come back opaque, format
        // 63 repeats red in green and blue, and format 65 has no blue or alpha. Format 31 and BC3
        // are compared in all four channels.
        auto expected = pictures[m];
        for (std::size_t i = 0; i < expected.pixels.size(); i += 4) {
          auto* p = &expected.pixels[i];
          if (f.encoding == fx::Encoding::Bc1 && f.code != 31) p[3] = 255;
          if (f.code == 63) p[1] = p[2] = p[0], p[3] = 255;
          if (f.code == 65) p[2] = 0, p[3] = 255;
        }
        EXPECT_EQ(img->width, expected.width);
        EXPECT_EQ(img->height, expected.height);
        EXPECT_EQ(img->rgba, expected.pixels) << f.code << " " << w << "x" << h << " level " << m;
      }
    }
  }
}

}  // namespace
