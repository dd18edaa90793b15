// Images: PNG and KTX2 files written by the project's writers load with their size, format and mips, and
// WebP files written by libwebp with their texels; write_region changes only its rectangle; broken files
// fail with a reason.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/asset/asset.hpp"
#include "engine/asset/image.hpp"
#include "ktx2/ktx2.hpp"

#include <webp/encode.h>

namespace {

using namespace engine;
namespace fs = std::filesystem;

// A BC1 file of the given size with every mip level down to 1 x 1, filled with the level number.
std::vector<std::uint8_t> bc1_file(std::uint32_t w, std::uint32_t h, std::uint32_t levels, std::uint32_t vk = 133) {
  ktx2::WriteSpec spec;
  spec.vk_format = vk;
  spec.width = w;
  spec.height = h;
  // One BC1 block is 8 bytes, so each level starts on a whole block.
  spec.level_alignment = 8;
  spec.descriptor.color_model = 128;
  // Block dimensions are stored less one: 3 means 4 texels, the same 4 that the block count below
  // divides by.
  spec.descriptor.block_dimension = {3, 3, 0, 0};
  spec.descriptor.bytes_plane = {8, 0, 0, 0, 0, 0, 0, 0};
  ktx2::Sample s;
  // Also stored less one: 64 bits, the whole 8-byte block.
  s.bit_length = 63;
  s.channel_type = 1;
  spec.descriptor.samples.push_back(s);
  std::vector<std::vector<std::uint8_t>> data;
  for (std::uint32_t i = 0; i < levels; ++i) {
    // The shorter side reaches 0 first and is held at 1: for 16 x 8, level 4 is 16 >> 4 = 1 wide
    // and 8 >> 4 = 0, so 1, high.
    const auto lw = std::max<std::uint32_t>(w >> i, 1), lh = std::max<std::uint32_t>(h >> i, 1);
    // Sizes round up to whole blocks, so a 2 x 1 level still takes one block of 8 bytes.
    data.emplace_back(((lw + 3) / 4) * ((lh + 3) / 4) * 8, static_cast<std::uint8_t>(i));
  }
  return ktx2::write(spec, data);
}

// Red follows x and green follows y, so swapped or shifted rows and columns change the data.
// Texels stay distinct up to 26 in each direction, after which the byte wraps.
Image gradient(std::uint32_t w, std::uint32_t h) {
  Image img = Image::new_fill(w, h, Rgba8{0, 0, 0, 255}, TextureFormat::Rgba8UnormSrgb);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Rows follow each other without padding, 4 bytes a texel. Alpha is not touched and keeps
      // the 255 of the fill.
      auto* p = img.data->data() + (y * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 10);
      p[1] = static_cast<std::uint8_t>(y * 10);
      p[2] = 7;
    }
  return img;
}

TEST(ImageCodecs, PngRoundTripKeepsTexels) {
  const Image src = gradient(5, 3);
  auto png = encode_png(src);
  ASSERT_TRUE(png.has_value()) << png.error();
  auto back = decode_png(*png);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->size, (Extent3d{5, 3, 1}));
  EXPECT_EQ(back->format, TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(back->mip_level_count, 1u);
  EXPECT_EQ(back->data, src.data);

  // The setting changes the format the image is labelled with: the same file gives the sRGB format
  // by default and the plain one here.
  ImageLoaderSettings linear;
  linear.is_srgb = false;
  EXPECT_EQ(decode_png(*png, linear)->format, TextureFormat::Rgba8Unorm);

  auto truncated = std::vector<std::uint8_t>(png->begin(), png->begin() + png->size() / 2);
  auto bad = decode_png(truncated);
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("invalid PNG"), std::string::npos);
}

TEST(ImageCodecs, WebpLosslessAndLossyDecodeAndBrokenFilesSayWhy) {
  // A 5 x 3 picture with an alpha ramp (none 0, whose colour the encoder may drop), lossless: every texel
  // comes back; lossy: the size and the opaque alpha.
  std::vector<std::uint8_t> rgba;
  // The largest values, at i = 14, are 14 * 17 = 238 and 14 * 18 + 1 = 253, so nothing wraps in a
  // byte.
  for (std::uint8_t i = 0; i < 15; ++i)
    rgba.insert(rgba.end(), {std::uint8_t(i * 17), std::uint8_t(255 - i), 7, std::uint8_t(i * 18 + 1)});
  // The encoder's bytes, taken over from libwebp.
  std::uint8_t* encoded = nullptr;
  // Must be called with the encoder call as its argument: that call runs first and sets `encoded`,
  // which the body reads by reference. A failed encode returns 0, which gives an empty vector for
  // the checks below. The buffer belongs to libwebp and has to go back through WebPFree.
  const auto take = [&](std::size_t size) {
    std::vector<std::uint8_t> bytes(encoded, encoded + size);
    WebPFree(encoded);
    return bytes;
  };
  const std::vector<std::uint8_t> lossless = take(WebPEncodeLosslessRGBA(rgba.data(), 5, 3, 5 * 4, &encoded));
  ASSERT_FALSE(lossless.empty());
  auto back = decode_webp(lossless);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->width(), 5u);
  EXPECT_EQ(back->height(), 3u);
  EXPECT_EQ(back->format, TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(*back->data, rgba);
  ImageLoaderSettings linear;
  linear.is_srgb = false;
  EXPECT_EQ(decode_webp(lossless, linear)->format, TextureFormat::Rgba8Unorm);

  std::vector<std::uint8_t> rgb(16 * 8 * 3, 90);
  // Lossy encoding may change the colours, so the checks below leave them out. The input has 3
  // bytes a texel, hence the row length of 16 * 3.
  const std::vector<std::uint8_t> lossy = take(WebPEncodeRGB(rgb.data(), 16, 8, 16 * 3, 80.0f, &encoded));
  ASSERT_FALSE(lossy.empty());
  auto picture = decode_webp(lossy);
  ASSERT_TRUE(picture.has_value()) << picture.error();
  EXPECT_EQ(picture->width(), 16u);
  EXPECT_EQ((*picture->data)[3], 255) << "a picture without alpha is opaque";

  struct Case {
    // The first case is cut in half, far enough in to be recognised as WebP. The next stops after
    // 16 bytes, the third is a RIFF header with no picture after it, and the last is too short for
    // any header.
    std::vector<std::uint8_t> bytes;
    std::string reason;
  } cases[] = {
      {std::vector<std::uint8_t>(lossless.begin(), lossless.begin() + lossless.size() / 2), "the file ends"},
      {std::vector<std::uint8_t>(lossless.begin(), lossless.begin() + 16), "invalid WebP"},
      {{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}, "invalid WebP"},
      {{1, 2, 3}, "invalid WebP"},
  };
  for (auto& c : cases) {
    auto r = decode_webp(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.reason;
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
  }
}

TEST(ImageCodecs, Ktx2LevelsFormatAndFaults) {
  // Five levels is the full chain for a width of 16: 16, 8, 4, 2, 1.
  auto file = bc1_file(16, 8, 5);
  auto img = decode_ktx2(file);
  ASSERT_TRUE(img.has_value()) << img.error();
  EXPECT_EQ(img->size, (Extent3d{16, 8, 1}));
  EXPECT_EQ(img->format, TextureFormat::Bc1RgbaUnorm);
  EXPECT_EQ(img->mip_level_count, 5u);
  // 16x8: 8 blocks, 8x4: 2, 4x2: 1, 2x1: 1, 1x1: 1 -> 13 blocks of 8 bytes, largest level first.
  ASSERT_EQ(img->data->size(), 13u * 8);
  EXPECT_EQ((*img->data)[0], 0);
  // Level 0 fills 8 blocks of 8 bytes, so byte 64 is the first of level 1. A KTX2 file stores the
  // smallest level first, so this also shows that the levels were put in order.
  EXPECT_EQ((*img->data)[64], 1);
  EXPECT_EQ(img->data->back(), 4);
  EXPECT_EQ(decode_ktx2(bc1_file(4, 4, 1, 134))->format, TextureFormat::Bc1RgbaUnormSrgb);

  struct Case {
    // 60 bytes end inside the 80-byte KTX2 header. Dropping the last 4 bytes keeps the header
    // whole but leaves level data reaching past the end of the file.
    std::vector<std::uint8_t> bytes;
    std::string reason;
  } cases[] = {
      {std::vector<std::uint8_t>(file.begin(), file.begin() + 60), "truncated"},
      {std::vector<std::uint8_t>(file.begin(), file.end() - 4), "outside"},
      {bc1_file(4, 4, 1, 999), "unsupported KTX2 format"},
      {{1, 2, 3}, "not a KTX2"},
  };
  for (auto& c : cases) {
    auto r = decode_ktx2(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.reason;
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
  }
  // A level count that the size cannot have.
  auto too_many = file;
  // Byte 40 is the low byte of the level count in the KTX2 header. A 16 x 8 image has at most 5
  // levels.
  too_many[40] = 9;
  EXPECT_FALSE(decode_ktx2(too_many).has_value());
}

TEST(ImageTexels, FillRenderTargetAndWriteRegion) {
  Image img = Image::new_fill(4, 3, Rgba8{1, 2, 3, 4}, TextureFormat::Bgra8UnormSrgb);
  ASSERT_EQ(img.data->size(), 48u);
  // The fill colour is given as red, green, blue, alpha, so {1, 2, 3, 4} is stored as 3, 2, 1, 4.
  EXPECT_EQ((*img.data)[0], 3) << "BGRA order";
  const std::vector<std::uint8_t> red(2 * 2 * 4, 0);
  std::vector<std::uint8_t> patch;
  for (int i = 0; i < 4; ++i) patch.insert(patch.end(), {200, 100, 50, 255});
  // The upper corner is exclusive: {1, 1} to {3, 3} covers 2 x 2 texels, which matches the 4 in
  // the patch. The patch is RGBA as well, so its blue 50 lands in byte 0 and its red 200 in byte
  // 2.
  ASSERT_TRUE(img.write_region(URect{{1, 1}, {3, 3}}, patch));
  ASSERT_EQ(img.dirty_regions.size(), 1u);
  EXPECT_EQ(img.dirty_regions[0], (URect{{1, 1}, {3, 3}}));
  auto at = [&](std::uint32_t x, std::uint32_t y) { return img.data->data() + (y * 4 + x) * 4; };
  EXPECT_EQ(at(1, 1)[0], 50);
  EXPECT_EQ(at(1, 1)[2], 200);
  EXPECT_EQ(at(2, 2)[0], 50);
  EXPECT_EQ(at(0, 0)[0], 3) << "outside the rectangle nothing changes";
  // x = 3 is the first column past the exclusive edge, on a row that was written.
  EXPECT_EQ(at(3, 1)[0], 3);

  // Kept to show that a refused write changes nothing, not even the part that would fit.
  const auto before = *img.data;
  EXPECT_FALSE(img.write_region(URect{{3, 2}, {5, 4}}, red)) << "leaves the image";
  // 8 bytes are 2 texels where the rectangle needs 4.
  EXPECT_FALSE(img.write_region(URect{{0, 0}, {2, 2}}, std::span(red).first(8))) << "too few texels";
  EXPECT_FALSE(img.write_region(URect{{2, 2}, {2, 2}}, {})) << "empty";
  EXPECT_EQ(*img.data, before);

  Image target = Image::new_render_target(8, 8, TextureFormat::Rgba16Float);
  // Four 16-bit channels make 8 bytes a texel.
  EXPECT_EQ(target.data->size(), 8u * 8 * 8);
  EXPECT_TRUE(target.usage.contains(TextureUsages::RENDER_ATTACHMENT));
  EXPECT_FALSE(target.write_region(URect{{0, 0}, {1, 1}}, std::vector<std::uint8_t>(4))) << "not 8-bit RGBA";
}

TEST(ImageAssets, LoadedThroughTheServerWithSettings) {
  const fs::path dir = fs::temp_directory_path() / ("engine_io_images_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    auto png = encode_png(gradient(6, 2));
    std::ofstream(dir / "g.png", std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
    auto ktx = bc1_file(8, 8, 4);
    std::ofstream(dir / "t.ktx2", std::ios::binary).write(reinterpret_cast<const char*>(ktx.data()), ktx.size());
  }
  App app;
  AssetPlugin p;
  p.file_path = dir.string();
  app.add_plugins(std::move(p), ImagePlugin{});
  auto& server = app.world().resource<AssetServer>();
  auto png = server.load_with_settings<Image>("g.png", [](ImageLoaderSettings& s) {
    s.is_srgb = false;
    s.sampler = ImageSampler::linear();
  });
  auto ktx = server.load<Image>("t.ktx2");
  // Waits until both loads have left the loading state, for at least two seconds. A timeout or a
  // failed load shows up below as a null image.
  for (int i = 0; i < 2000 && (server.load_state(png.id()).is_loading() || server.load_state(ktx.id()).is_loading());
       ++i) {
    app.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto& images = app.world().resource<Assets<Image>>();
  // The pointers lead into the store, so they are read before any further frame runs, while the
  // handles `png` and `ktx` still hold the images.
  const Image* a = images.get(png);
  const Image* b = images.get(ktx);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->size, (Extent3d{6, 2, 1}));
  EXPECT_EQ(a->format, TextureFormat::Rgba8Unorm);
  EXPECT_EQ(a->sampler, ImageSampler::linear());
  EXPECT_EQ(b->size, (Extent3d{8, 8, 1}));
  EXPECT_EQ(b->format, TextureFormat::Bc1RgbaUnorm);
  // 8, 4, 2, 1: the full chain written above survives the trip through the server.
  EXPECT_EQ(b->mip_level_count, 4u);
  fs::remove_all(dir);
}

}  // namespace
