// Interface images: SpA1 sprites read into frame atlases, atlases repacked into cells that fit the limit
// or refused, crops, and PNG coding, with the written PNGs decoded independently by stb_image.
#define STB_IMAGE_IMPLEMENTATION
#include <gtest/gtest.h>
#include <stb_image.h>
#include <zlib.h>

#include <cstring>

#include "fixtures/v2a_ui/sprite_writer.hpp"
#include "png_fixture.hpp"
#include "ui/image.hpp"

namespace {

namespace ui = v2a_convert::ui;
using fixtures::v2a_ui::spa1_sprite;
using fixtures::v2a_ui::sprite_pixel;
using fixtures::v2a_ui::SpriteHeader;
using v2a_convert_test::png_spec;
using v2a_convert_test::write_png;
using Bytes = std::vector<std::uint8_t>;

// Copies the four bytes into an integer, which avoids an unaligned or wrongly typed read. The
// result has the machine's byte order, as do the sprite_pixel values written with memcpy below.
// Coordinates are not checked.
std::uint32_t pixel_at(const ui::Image& image, std::uint32_t x, std::uint32_t y) {
  std::uint32_t p;
  std::memcpy(&p, image.rgba.data() + (std::size_t{y} * image.width + x) * 4, 4);
  return p;
}

// Returns a changed copy with the low size bytes of v in little-endian order. Calls can be nested
// to change two fields, as the overflow case does.
Bytes patched(Bytes b, std::size_t at, std::uint64_t v, int size) {
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}

// The image as stb_image reads the PNG, forced to four channels; also reports the file's own channels.
struct StbImage {
  int width = 0, height = 0, channels = 0;
  Bytes rgba;
};
// A failed decode is reported and leaves rgba empty, so the comparisons that follow fail without
// touching a null pointer. The final 4 asks for RGBA whatever the file holds, while channels keeps
// the file's own count.
StbImage stb_decode(const Bytes& png) {
  StbImage out;
  stbi_uc* pixels =
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &out.width, &out.height, &out.channels, 4);
  EXPECT_NE(pixels, nullptr) << stbi_failure_reason();
  if (pixels != nullptr) {
    // The pixels are copied before stb_image's buffer is released, so the result owns its memory.
    out.rgba.assign(pixels, pixels + std::size_t(out.width) * out.height * 4);
    stbi_image_free(pixels);
  }
  return out;
}

TEST(SpriteFiles, FramesShareTheWidthExactly) {
  auto atlas = ui::read_spa1_sprite(spa1_sprite({.width = 100, .height = 4, .frames = 3}));
  ASSERT_TRUE(atlas) << atlas.error().text;
  EXPECT_EQ(atlas->image.width, 100u);
  EXPECT_EQ(atlas->image.height, 4u);
  // The bottom right pixel is the last one of the payload, so it shows that the rows were read to
  // the end with the right stride.
  EXPECT_EQ(pixel_at(atlas->image, 99, 3), sprite_pixel(99, 3));
  ASSERT_EQ(atlas->frames.size(), 3u);
  // 100 / 3 leaves one pixel over. The starts are 0, 33 and 66, and the last frame takes the extra
  // pixel, so the widths add up to 100 without a gap.
  const std::uint32_t xs[] = {0, 33, 66}, ws[] = {33, 33, 34};
  for (std::size_t i = 0; i < 3; ++i) {
    const ui::AtlasFrame& f = atlas->frames[i];
    EXPECT_EQ(f.x, xs[i]);
    EXPECT_EQ(f.w, ws[i]);
    EXPECT_EQ(f.y, 0u);
    EXPECT_EQ(f.h, 4u);
    EXPECT_EQ(f.index, i);
    // Texture coordinates are exact fractions of the frame count, not of the pixel edges: frame 1
    // starts at u = 1 / 3 although its pixels start at 33 / 100.
    EXPECT_DOUBLE_EQ(f.u_min, static_cast<double>(i) / 3);
    EXPECT_DOUBLE_EQ(f.u_max, static_cast<double>(i + 1) / 3);
    EXPECT_EQ(f.v_min, 0.0);
    EXPECT_EQ(f.v_max, 1.0);
  }

  // One pixel for each frame is the narrowest sheet allowed. Five frames in a width of 4 are
  // refused in the next test.
  auto narrow = ui::read_spa1_sprite(spa1_sprite({.width = 5, .height = 2, .frames = 5}));
  ASSERT_TRUE(narrow) << narrow.error().text;
  for (const ui::AtlasFrame& f : narrow->frames) EXPECT_EQ(f.w, 1u);
}

TEST(SpriteFiles, MalformedFilesAreRefused) {
  // The header takes 40 bytes, so 39 are one too few. The edits hit the format at 4, the two
  // dimensions at 8 and 12, the frame count at 20, the payload size at 32 and the channels at 36.
  // The valid payload is 4 * 2 * 4 = 32 bytes, and it must match exactly: one extra byte is
  // refused like a wrong size field. Two sides of 2^31 need 2^64 bytes, the first value that no
  // longer fits in 64 bits.
  const Bytes good = spa1_sprite({.width = 4, .height = 2, .frames = 2});
  Bytes longer = good;
  longer.push_back(0);
  const std::pair<Bytes, std::string> cases[] = {
      {Bytes(good.begin(), good.begin() + 39), "not a complete SpA1 sprite"},
      {patched(good, 0, 'X', 1), "not a complete SpA1 sprite"},
      {patched(good, 4, 61, 2), "unsupported SpA1 format 61, channels 4"},
      {patched(good, 36, 3, 4), "unsupported SpA1 format 31, channels 3"},
      {patched(good, 6, 0, 2), "invalid SpA1 dimensions/frame count"},
      {patched(good, 12, 0, 4), "invalid SpA1 dimensions/frame count"},
      {patched(good, 20, 0, 4), "invalid SpA1 dimensions/frame count"},
      {patched(good, 20, 5, 4), "invalid SpA1 dimensions/frame count"},
      {patched(patched(good, 8, 1u << 31, 4), 12, 1u << 31, 4), "sprite dimensions overflow"},
      {longer, "SpA1 RGBA payload size mismatch"},
      {patched(good, 32, 4 * 4 * 2 + 4, 4), "SpA1 RGBA payload size mismatch"},
      {patched(good, 12, 3, 4), "SpA1 RGBA payload size mismatch"},
  };
  for (const auto& [bytes, text] : cases) {
    auto atlas = ui::read_spa1_sprite(bytes);
    ASSERT_FALSE(atlas) << text;
    EXPECT_EQ(atlas.error().text, text);
  }
}

TEST(SpriteAtlases, WideSpritesRepackIntoCellsAndSurvivePng) {
  // 9000 pixels exceed the limit of 4096. Ninety frames of 100 x 100 in eight columns need twelve
  // rows, hence 800 x 1200.
  auto sprite = ui::read_spa1_sprite(spa1_sprite({.width = 9000, .height = 100, .frames = 90}));
  ASSERT_TRUE(sprite) << sprite.error().text;
  auto atlas = ui::fit_atlas(*sprite, 4096, 8);
  ASSERT_TRUE(atlas) << atlas.error().text;
  EXPECT_EQ(atlas->image.width, 800u);
  EXPECT_EQ(atlas->image.height, 1200u);
  ASSERT_EQ(atlas->frames.size(), 90u);
  for (std::uint32_t i = 0; i < 90; ++i) {
    const ui::AtlasFrame& f = atlas->frames[i];
    // Frames fill the grid row by row: frame 89 lies in column 1 of row 11, at (100, 1100).
    const std::uint32_t x0 = 100 * (i % 8), y0 = 100 * (i / 8);
    EXPECT_EQ(f.x, x0);
    EXPECT_EQ(f.y, y0);
    EXPECT_EQ(f.w, 100u);
    EXPECT_EQ(f.index, i);
    // The coordinates refer to the repacked sheet, so they must be computed again and not carried
    // over from the sprite.
    EXPECT_DOUBLE_EQ(f.u_min, x0 / 800.0);
    EXPECT_DOUBLE_EQ(f.v_max, (y0 + 100) / 1200.0);
    // Samples the first and last row and the left edge, an inner column and the right edge of each
    // frame, where a copy that is off by one would show.
    for (std::uint32_t y : {0u, 99u}) {
      for (std::uint32_t x : {0u, 57u, 99u})
        EXPECT_EQ(pixel_at(atlas->image, x0 + x, y0 + y), sprite_pixel(100 * i + x, y));
    }
  }
  // The last row holds two frames and six empty cells.
  for (std::uint32_t x = 200; x < 800; x += 37) EXPECT_EQ(pixel_at(atlas->image, x, 1150), 0u);

  auto png = ui::encode_interface_png(atlas->image);
  ASSERT_TRUE(png) << png.error().text;
  // Reading the file with a second decoder keeps an error shared by the project's own encoder and
  // decoder from cancelling out.
  const StbImage independent = stb_decode(*png);
  EXPECT_EQ(independent.width, 800);
  EXPECT_EQ(independent.height, 1200);
  EXPECT_EQ(independent.channels, 4);
  EXPECT_TRUE(independent.rgba == atlas->image.rgba);
  auto back = ui::decode_png_rgba(*png);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_TRUE(*back == atlas->image);

  // A sprite within the limit comes back as it was, with its single row and its frames untouched,
  // even though the preferred column count is 8.
  auto small = ui::read_spa1_sprite(spa1_sprite({.width = 30, .height = 7, .frames = 3}));
  ASSERT_TRUE(small);
  auto kept = ui::fit_atlas(*small, 4096, 8);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->image == small->image);
  EXPECT_EQ(kept->frames, small->frames);
}

// An atlas of blank pixels with frames of the given sizes side by side.
ui::Atlas blank_atlas(std::uint32_t width, std::uint32_t height,
                      std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes, bool pixels = true) {
  // The frames keep the default y and texture coordinates, and their total width is not checked
  // against the image. With pixels false the image has a size but no data, which suffices for
  // refusals that come before any pixel is read.
  ui::Atlas a;
  a.image.width = width;
  a.image.height = height;
  if (pixels) a.image.rgba.assign(std::size_t{width} * height * 4, 0x11);
  std::uint32_t x = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ui::AtlasFrame f;
    f.x = x;
    f.w = sizes[i].first;
    f.h = sizes[i].second;
    f.index = i;
    a.frames.push_back(f);
    x += sizes[i].first;
  }
  return a;
}

TEST(SpriteAtlases, CellGridsAndRefusals) {
  // Zero columns marks an atlas that must come back unchanged; the other cases give the expected
  // grid.
  struct Fit {
    const char* what;
    ui::Atlas atlas;
    std::uint32_t columns, rows;  // of 100-pixel-wide cells
  };
  // In the second case the height limit allows two rows of 2000. Fifty frames then need 25
  // columns, more than the preferred 8, and 2500 pixels still fit in 4096.
  const Fit fits[] = {
      {"exactly 4096 wide stays", blank_atlas(4096, 10, {{2048, 10}, {2048, 10}}), 0, 0},
      {"only two rows fit, so more columns than preferred",
       blank_atlas(5000, 2000, std::vector(50, std::pair{100u, 2000u})), 25, 2},
  };
  for (const Fit& f : fits) {
    auto fitted = ui::fit_atlas(f.atlas, 4096, 8);
    ASSERT_TRUE(fitted) << f.what << ": " << fitted.error().text;
    if (f.columns == 0) {
      EXPECT_EQ(fitted->image.width, f.atlas.image.width) << f.what;
      EXPECT_EQ(fitted->frames, f.atlas.frames) << f.what;
    } else {
      EXPECT_EQ(fitted->image.width, 100 * f.columns) << f.what;
      EXPECT_EQ(fitted->image.height, f.atlas.frames[0].h * f.rows) << f.what;
    }
  }

  // Frames of different sizes get equal cells of the largest width and height, each at the top-left.
  ui::Atlas mixed = blank_atlas(35, 8, {{10, 5}, {20, 8}, {5, 3}});
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 35; ++x) {
      const std::uint32_t p = sprite_pixel(x, y);
      std::memcpy(mixed.image.rgba.data() + (y * 35 + x) * 4, &p, 4);
    }
  }
  // Cells are 20 x 8, the largest width and height among the frames. Two columns would take 40 of
  // the 30 pixels allowed, so the three frames are stacked in one column, 24 high.
  auto cells = ui::fit_atlas(mixed, 30, 8);
  ASSERT_TRUE(cells) << cells.error().text;
  EXPECT_EQ(cells->image.width, 20u);
  EXPECT_EQ(cells->image.height, 24u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const ui::AtlasFrame& f = cells->frames[i];
    EXPECT_EQ(f.x, 0u);
    EXPECT_EQ(f.y, 8 * i);
    for (std::uint32_t y = 0; y < 8; ++y) {
      for (std::uint32_t x = 0; x < 20; ++x) {
        // The source has pixels below its shorter frames too. Outside a frame's own size the cell
        // must be zero, so a copy of the whole cell area would fail here.
        const bool inside = x < f.w && y < f.h;
        EXPECT_EQ(pixel_at(cells->image, x, 8 * i + y), inside ? sprite_pixel(mixed.frames[i].x + x, y) : 0u)
            << "frame " << i << " at " << x << "," << y;
      }
    }
  }

  // Each frame's index must equal its position in the list, so swapping two of them is enough for
  // a refusal.
  ui::Atlas shuffled = blank_atlas(5000, 10, {{100, 10}, {100, 10}});
  std::swap(shuffled.frames[0].index, shuffled.frames[1].index);
  ui::Atlas beyond = blank_atlas(5000, 10, {{100, 10}, {100, 10}});
  // 4950 + 100 passes the source width of 5000.
  beyond.frames[1].x = 4950;
  // The largest cell is still 100 x 10, so this empty frame is found in the check of the single
  // frames. "empty frame" is the answer when no frame gives the cell any size.
  ui::Atlas empty_one = blank_atlas(5000, 10, {{100, 10}, {0, 10}});
  // In the first case one row of 4000 fits in the height, but its 41 columns need 4100 pixels. The
  // entries with pixels false show that the grid is settled before the pixel data is checked.
  const std::pair<ui::Atlas, std::string> refused[] = {
      {blank_atlas(4100, 4000, std::vector(41, std::pair{100u, 4000u}), false), "atlas cannot fit losslessly"},
      {blank_atlas(100, 5000, {{100, 5000}}, false), "atlas cannot fit losslessly"},
      {blank_atlas(5000, 10, {}, false), "oversized image has no frames"},
      {blank_atlas(5000, 10, {{0, 0}}, false), "empty frame"},
      {blank_atlas(5000, 10, {{100, 10}}, false), "invalid source image"},
      {shuffled, "frame outside source image"},
      {beyond, "frame outside source image"},
      {empty_one, "frame outside source image"},
  };
  for (const auto& [atlas, text] : refused) {
    auto fitted = ui::fit_atlas(atlas, 4096, 8);
    ASSERT_FALSE(fitted) << text;
    EXPECT_EQ(fitted.error().text, text);
  }
}

TEST(Crops, RectanglesReachingTheEdgeAndBeyond) {
  ui::Image image{10, 4, {}};
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) {
      const std::uint32_t p = sprite_pixel(x, y);
      const auto* b = reinterpret_cast<const std::uint8_t*>(&p);
      image.rgba.insert(image.rgba.end(), b, b + 4);
    }
  }
  // 7 + 3 = 10 and 1 + 3 = 4, so the rectangle touches the right and bottom edges exactly, which
  // is still allowed.
  auto cut = ui::crop_image(image, {7, 1, 3, 3});
  ASSERT_TRUE(cut) << cut.error().text;
  EXPECT_EQ(cut->width, 3u);
  EXPECT_EQ(cut->height, 3u);
  EXPECT_EQ(pixel_at(*cut, 0, 0), sprite_pixel(7, 1));
  EXPECT_EQ(pixel_at(*cut, 2, 2), sprite_pixel(9, 3));
  // The first two pass an edge by one pixel and the next two are empty. In the last, 0xFFFFFFFF +
  // 2 would wrap to 1 in 32 bits and seem to lie inside, so the bounds check must not wrap.
  const ui::PixelRect outside[] = {{8, 0, 3, 1}, {0, 1, 1, 4}, {0, 0, 0, 1}, {0, 0, 1, 0}, {0xFFFFFFFF, 0, 2, 1}};
  for (const ui::PixelRect& r : outside) {
    auto failed = ui::crop_image(image, r);
    ASSERT_FALSE(failed) << r.x << "," << r.y << " " << r.w << "x" << r.h;
    EXPECT_EQ(failed.error().text, "crop outside image");
  }
}

// The chunk types of a PNG in order, and the inflated image data.
std::pair<std::vector<std::string>, Bytes> png_chunks(const Bytes& png) {
  std::vector<std::string> types;
  Bytes compressed;
  // A PNG starts with an 8-byte signature. Each chunk then has a big-endian length, a four-letter
  // type, its data and a checksum, which is 12 bytes more than the length states.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    const std::string type(png.begin() + at + 4, png.begin() + at + 8);
    types.push_back(type);
    // Image data may be spread over several IDAT chunks that together form one zlib stream, so
    // they are joined before inflating.
    if (type == "IDAT") compressed.insert(compressed.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
    at += 12 + length;
  }
  // The buffer limits the inflated data to 1 MiB; a larger image would make uncompress report an
  // error. Afterwards size holds the true length.
  Bytes raw(1 << 20);
  uLongf size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &size, compressed.data(), compressed.size()), Z_OK);
  raw.resize(size);
  return {types, raw};
}

TEST(InterfacePng, EncoderSettings) {
  ui::Image image{7, 5, {}};
  for (std::uint32_t i = 0; i < 35; ++i) {
    for (std::uint8_t c : {std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i ^ 0x5A), std::uint8_t(i * 3)})
      image.rgba.push_back(c);
  }
  auto png = ui::encode_interface_png(image);
  ASSERT_TRUE(png) << png.error().text;
  EXPECT_EQ(stb_decode(*png).rgba, image.rgba);
  // IHDR: 8 bits, colour type 6 (RGBA), no interlacing.
  EXPECT_EQ((*png)[24], 8);
  // Signature, chunk length, chunk type, width and height take 24 bytes, so the bit depth is at
  // 24, the colour type at 25 and the interlace method at 28.
  EXPECT_EQ((*png)[25], 6);
  EXPECT_EQ((*png)[28], 0);
  const auto [types, raw] = png_chunks(*png);
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(types.back(), "IEND");
  // Nothing but image data may stand between the first and last chunk, so an added text or gamma
  // chunk would fail here.
  for (std::size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT");
  // Each row is one filter byte and 7 * 4 bytes of pixels, 29 in all. Every 29th byte is therefore
  // a filter type, and 1 means Sub.
  ASSERT_EQ(raw.size(), 5u * (1 + 7 * 4));
  for (std::size_t row = 0; row < 5; ++row) EXPECT_EQ(raw[row * 29], 1) << "row " << row << " is not Sub-filtered";

  // Ten bytes cannot fill 7 * 5 * 4 = 140, so the encoder must refuse the image before it reads
  // past the data.
  auto mismatched = ui::encode_interface_png(ui::Image{7, 5, Bytes(10)});
  ASSERT_FALSE(mismatched);
  EXPECT_FALSE(mismatched.error().text.empty());
}

TEST(InterfacePng, DecodingNormalisesToRgba8OrRefuses) {
  const std::vector<png_color> palette = {{10, 20, 30}, {40, 50, 60}};
  struct Case {
    const char* what;
    Bytes png;
    Bytes rgba;  // empty: refused with "expected RGBA8 PNG"
  };
  // A palette counts as RGBA just when it carries transparency, with 128 and 255 becoming the
  // alpha values. Sixteen-bit samples keep their high byte without rounding, so 0x00FF becomes
  // 0x00. RGB and grey with alpha are refused, not filled up to four channels.
  const Case cases[] = {
      {"palette with transparency",
       write_png(png_spec(PNG_COLOR_TYPE_PALETTE, 8, {{0}, {1}}, palette, {128, 255})),
       {10, 20, 30, 128, 40, 50, 60, 255}},
      {"palette without transparency", write_png(png_spec(PNG_COLOR_TYPE_PALETTE, 8, {{0}, {1}}, palette)), {}},
      {"16-bit RGBA",
       write_png(png_spec(PNG_COLOR_TYPE_RGBA, 16, {{0x1234, 0xFF00, 0x00FF, 0x8080}})),
       {0x12, 0xFF, 0x00, 0x80}},
      {"RGB", write_png(png_spec(PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3}})), {}},
      {"grey and alpha", write_png(png_spec(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{1, 2}})), {}},
  };
  for (const Case& c : cases) {
    auto image = ui::decode_png_rgba(c.png);
    if (c.rgba.empty()) {
      ASSERT_FALSE(image) << c.what;
      EXPECT_EQ(image.error().text, "expected RGBA8 PNG") << c.what;
    } else {
      ASSERT_TRUE(image) << c.what << ": " << image.error().text;
      EXPECT_EQ(image->rgba, c.rgba) << c.what;
    }
  }
  Bytes truncated = write_png(png_spec(PNG_COLOR_TYPE_RGBA, 8, {{1, 2, 3, 4}}));
  // The closing IEND chunk is 12 bytes long, so cutting 16 also removes the last four bytes of the
  // chunk before it.
  truncated.resize(truncated.size() - 16);
  for (const Bytes& junk : {truncated, Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'}}) {
    auto image = ui::decode_png_rgba(junk);
    ASSERT_FALSE(image);
    // Just the presence of a text is checked, since the wording is not fixed by this test.
    EXPECT_FALSE(image.error().text.empty());
  }
}

}  // namespace
