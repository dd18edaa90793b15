// HD 2D mode: the bands of the compositor, the batch loading of HD images (one warning for a file that
// cannot be read, none for a request without path, results in request order), WebP images beside PNG ones
// and the refusal of a cut-off WebP and of an indexed image with a pixel that is no palette index, the
// refusal of an image path outside the pack folder, indexed images drawn through their colour translation
// and the palette, and the banded composition equal to drawing every item over the whole frame on one
// thread, on images of the synthetic HD pack.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <variant>

#include "app/interface/hd2d/hd2d.hpp"
#include "engine/asset/image.hpp"
#include "fixtures/hdpack/hd_pack.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::hd2d {
namespace {

namespace fs = std::filesystem;

// The process id keeps test processes that run at the same time apart. Tests of one process share
// the path one after the other, so each must remove the folder for the next to start empty.
struct TempFolder {
  fs::path dir = fs::temp_directory_path() / ("hd2d_test_" + std::to_string(::getpid()));
  TempFolder() { fs::create_directories(dir); }
  ~TempFolder() {
    // With an error code remove_all reports a failure here instead of throwing, and an exception
    // leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The rgba bytes are rows of four-byte texels, w * h * 4 in all. The function returns void because
// ASSERT_TRUE needs that; a failed assertion leaves only this helper, and the calling test runs
// on.
void write_png(const fs::path& path, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgba) {
  engine::Image image;
  image.size = {w, h, 1};
  image.format = engine::TextureFormat::Rgba8UnormSrgb;
  image.data = std::move(rgba);
  auto png = engine::encode_png(image);
  ASSERT_TRUE(png.has_value());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
}

// Makes a draw that changes nothing about its image's colours: light, opacity and tint are 1 and
// translation -1 means untranslated. Everything not set here is zero, and a clip of four zeros
// does not limit the draw. The kinds used below are 0 for tiles, 1 for sprites, 2 for interface
// images and 3 for plain fills.
HostHdLayerRecord layer(std::int32_t image, std::uint8_t kind, std::array<float, 4> src, std::array<float, 4> dst) {
  HostHdLayerRecord l{};
  l.imageId = image;
  l.kind = kind;
  l.translation = -1;
  std::copy(src.begin(), src.end(), l.source);
  std::copy(dst.begin(), dst.end(), l.destination);
  l.light = 1;
  l.opacity = 1;
  std::fill(std::begin(l.tint), std::end(l.tint), 1.0f);
  return l;
}

TEST(Hd2dBands, SplitsOfTheFrameHeight) {
  using Bands = std::vector<std::pair<std::int32_t, std::int32_t>>;
  // Each pair is a first row and the row after the last. A band takes the height divided by eight,
  // rounded up, so there are at most eight bands but sometimes fewer: 9 rows give bands of 2,
  // which makes five with a single row in the last.
  EXPECT_EQ(hd2d_band_rows(1), (Bands{{0, 1}}));
  EXPECT_EQ(hd2d_band_rows(8), (Bands{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}));
  EXPECT_EQ(hd2d_band_rows(9), (Bands{{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 9}}));
  Bands b600, b601;
  for (int k = 0; k < 8; ++k) b600.emplace_back(k * 75, k * 75 + 75);
  // 601 / 8 rounds up to 76 rows, and seven such bands end at row 532. The min cuts the eighth at
  // the frame's height, where 8 * 76 would be 608.
  for (int k = 0; k < 8; ++k) b601.emplace_back(k * 76, std::min(601, k * 76 + 76));
  EXPECT_EQ(hd2d_band_rows(600), b600);
  EXPECT_EQ(hd2d_band_rows(601), b601);
  EXPECT_EQ(b601.back(), (std::pair<std::int32_t, std::int32_t>{532, 601})) << "the last band holds 69 rows";
}

TEST(Hd2dTextures, BatchWithMissingFileAndRequestWithoutPath) {
  TempFolder tmp;
  write_png(tmp.dir / "a.png", 2, 1, {1, 2, 3, 255, 4, 5, 6, 255});
  write_png(tmp.dir / "c.png", 1, 1, {7, 7, 7, 128});
  const std::string missing = (tmp.dir / "b.png").string();
  LogCapture log;
  // A request is id, generation, wanted width and height, flag and path. Ids and generations rise
  // in step here, so a result in the wrong place shows in the loop below.
  const auto results = hd2d_load_textures({{10, 1, 0, 0, 0, (tmp.dir / "a.png").string()},
                                           {11, 2, 0, 0, 0, missing},
                                           {12, 3, 4, 4, 1, (tmp.dir / "c.png").string()},
                                           {13, 4, 0, 0, 0, std::nullopt}});
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*results)[i].id, 10 + static_cast<int>(i));
    EXPECT_EQ((*results)[i].generation, 1 + static_cast<int>(i));
  }
  ASSERT_TRUE((*results)[0].image);
  EXPECT_EQ((*results)[0].image->rgba, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
  EXPECT_FALSE((*results)[1].image);
  ASSERT_TRUE((*results)[2].image);
  EXPECT_EQ((*results)[2].image->width, 4u) << "the requested size is the shown size";
  // The file is 1 x 1 and was asked for at 4 x 4: width holds the asked size, own_width the
  // file's.
  EXPECT_EQ((*results)[2].image->own_width, 1u);
  EXPECT_EQ((*results)[2].image->flag, 1);
  EXPECT_FALSE((*results)[3].image);
  EXPECT_EQ(log.count("HD texture"), 1u) << log.text();
  // The same count with the path in the text proves that the one warning belongs to the missing
  // file and not to the request without a path.
  EXPECT_EQ(log.count("HD texture " + missing + ": "), 1u) << log.text();

  LogCapture quiet;
  const auto none = hd2d_load_textures({{1, 1, 0, 0, 0, std::nullopt}});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->front().image);
  EXPECT_FALSE(quiet.contains("warn")) << quiet.text();

  // The file has a whole PNG signature but plain text where the first chunk should be, so it can
  // be opened and then fails to decode.
  std::ofstream(tmp.dir / "bad.png") << "\x89PNG\r\n\x1a\n truncated";
  const auto bad = hd2d_load_textures({{1, 1, 0, 0, 0, (tmp.dir / "bad.png").string()}});
  ASSERT_TRUE(bad.has_value()) << "a decode failure is a result without image";
  EXPECT_FALSE(bad->front().image);
}

TEST(Hd2dTextures, WebpPagesLoadAsTheirPixelsAndBrokenFilesAreRefusedNamingThem) {
  TempFolder tmp;
  namespace pack = morvellian::test::hdpack;
  // The last argument asks the pack writer for the faulty files that the second half of the test
  // needs.
  pack::WriteHdPack(tmp.dir / "pack", 5, true);
  const auto plans = pack::PlanTileSets(5);
  const auto& catacombs = plans[2];
  ASSERT_TRUE(catacombs.page.ends_with(".webp"));
  const auto page = load_rgba_image_file((tmp.dir / "pack" / catacombs.page).string(), 0, 0, 0);
  ASSERT_TRUE(std::holds_alternative<HdImage>(page)) << std::get<std::string>(page);
  const HdImage& image = std::get<HdImage>(page);
  ASSERT_EQ(image.own_width, std::uint32_t(pack::PageWidth));
  ASSERT_EQ(image.own_height, std::uint32_t(pack::PageHeight));
  const std::vector<std::uint8_t> rgb = pack::PagePixels(catacombs);
  // The differing bytes are counted and checked once, so a wrong page gives one failure and not
  // one for each byte. The plan's pixels have three bytes and the loaded ones four, hence the two
  // strides and the expected alpha of 255.
  std::size_t differing = 0;
  for (std::size_t i = 0; i < rgb.size() / 3; ++i)
    for (std::size_t c = 0; c < 4; ++c) differing += image.rgba[i * 4 + c] != (c < 3 ? rgb[i * 3 + c] : 255);
  EXPECT_EQ(differing, 0u) << "a lossless WebP gives back its pixels";

  // With faults the crypt's wall page is cut off and the flasks' indexed sheet holds a coloured pixel.
  const std::string cut = (tmp.dir / "pack" / plans[6].cellPage).string();
  const std::string faulty = (tmp.dir / "pack" / pack::FaultyIndexedSheet).string();
  const std::string icons = (tmp.dir / "pack" / "ui" / "spell-icons.png").string();
  LogCapture log;
  // The faulty sheet is asked for twice, and only the flag differs: with 1 it is read as palette
  // indices and refused, with 0 as colours and loaded. The four requests therefore give two
  // warnings.
  const auto results = hd2d_load_textures(
      {{1, 1, 0, 0, 0, cut}, {2, 1, 0, 0, 1, faulty}, {3, 1, 0, 0, 0, faulty}, {4, 1, 0, 0, 1, icons}});
  ASSERT_TRUE(results.has_value());
  EXPECT_FALSE((*results)[0].image);
  EXPECT_FALSE((*results)[1].image);
  EXPECT_TRUE((*results)[2].image) << "as a colour image the same file is whole";
  EXPECT_TRUE((*results)[3].image) << "the spell icons hold palette indices only";
  EXPECT_EQ(log.count("HD texture"), 2u) << log.text();
  EXPECT_EQ(log.count("HD texture " + cut + ": invalid WebP: the file ends before its image does"), 1u) << log.text();
  EXPECT_EQ(log.count("HD texture " + faulty + ": pixel (3, 5) is no palette index: its red, green and blue differ"),
            1u)
      << log.text();
}

TEST(Hd2dCompose, AnIndexedImageShowsThePaletteColoursOfItsTranslatedIndices) {
  // Four texels holding the indices 1, 2, 3 and 4, the last one transparent; the translation turns 2 into 9.
  Hd2dTextureCache cache;
  // A cache entry is a generation and a shared image. The image lists its bytes, shown size, own
  // size and flag; the last 1 marks it as indexed, with the index repeated in red, green and blue.
  cache[7] = {1, std::make_shared<const HdImage>(
                     HdImage{{1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 0}, 4, 1, 4, 1, 1})};
  Hd2dScene scene;
  scene.palette.resize(1024);
  // Green is 255 - i, so no two palette entries share a colour and a wrong index is seen. Index 2
  // is (20, 253, 6) and index 9 is (90, 246, 27).
  for (std::size_t i = 0; i < 256; ++i) {
    scene.palette[i * 4] = static_cast<std::uint8_t>(i * 10 % 256);
    scene.palette[i * 4 + 1] = static_cast<std::uint8_t>(255 - i);
    scene.palette[i * 4 + 2] = static_cast<std::uint8_t>(i * 3 % 256);
    scene.palette[i * 4 + 3] = 255;
  }
  // Two tables of 256 entries lie one after the other, both mapping each index to itself. Entry
  // 256 + 2 is index 2 of the second table, so only translation 1 changes a pixel.
  scene.translations.resize(2 * 256);
  for (std::size_t i = 0; i < 512; ++i) scene.translations[i] = static_cast<std::uint8_t>(i % 256);
  scene.translations[256 + 2] = 9;
  const auto colour = [&](std::size_t index) {
    return std::array{scene.palette[index * 4], scene.palette[index * 4 + 1], scene.palette[index * 4 + 2]};
  };
  const struct {
    const char* what;
    std::int32_t translation;
    std::array<std::size_t, 3> indices;
  } cases[] = {
      {"untranslated", -1, {1, 2, 3}},
      {"through the second table", 1, {1, 9, 3}},
      {"through a table the record does not hold: untranslated", 5, {1, 2, 3}},
  };
  // Translation 5 would start at entry 5 * 256 = 1280, past the 512 held, and must leave the
  // indices as they are.
  for (const auto& c : cases) {
    auto item = layer(7, 2, {0, 0, 4, 1}, {0, 0, 4, 1});
    item.flags = 16;
    item.translation = c.translation;
    std::vector<std::uint8_t> frame(16, 0);
    // The frame starts as opaque black. Index 4 has the colour (40, 251, 12), so a fourth pixel
    // that is still black shows that the transparent texel was not drawn.
    for (std::size_t i = 3; i < 16; i += 4) frame[i] = 255;
    hd2d_composite_item(scene, cache, item, frame, 4, 0, 1);
    for (std::size_t x = 0; x < 3; ++x)
      EXPECT_EQ((std::array{frame[x * 4], frame[x * 4 + 1], frame[x * 4 + 2]}), colour(c.indices[x]))
          << c.what << ", pixel " << x;
    EXPECT_EQ((std::array{frame[12], frame[13], frame[14]}), (std::array<std::uint8_t, 3>{0, 0, 0}))
        << c.what << ": a transparent texel leaves the frame";
  }
}

TEST(Hd2dTextures, FiveHundredRequestsKeepTheirOrderOnTheBoundedPool) {
  std::vector<Hd2dTextureRequest> requests;
  // The generation is the id plus one, so a result that mixes up the two numbers fails as well as
  // one out of order.
  for (int i = 0; i < 500; ++i) requests.push_back({i, i + 1, 0, 0, 0, std::nullopt});
  LogCapture log;
  const auto results = hd2d_load_textures(requests, 3);
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 500u);
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ((*results)[std::size_t(i)].id, i);
    EXPECT_EQ((*results)[std::size_t(i)].generation, i + 1);
  }
  EXPECT_FALSE(log.contains("HD texture")) << "requests without a path load nothing and warn nothing";
}

TEST(Hd2dScene, UpdateLoadsOnlyInsideThePackAndOnlyNewGenerations) {
  TempFolder tmp;
  fs::create_directories(tmp.dir / "pack" / "hd");
  write_png(tmp.dir / "pack" / "hd" / "t.png", 1, 1, {200, 0, 0, 255});
  write_png(tmp.dir / "outside.png", 1, 1, {0, 200, 0, 255});
  const std::string inside = (tmp.dir / "pack" / "hd" / "t.png").string();
  // The text begins with the pack folder, but its two steps up lead to outside.png beside the
  // pack. That file exists and is a good PNG, so only the folder check can keep it out.
  const std::string escape = (tmp.dir / "pack" / "hd" / ".." / ".." / "outside.png").string();
  std::vector<HostHdImageRecord> images(3);
  // The image records keep the c_str pointers of inside and escape, so both strings must stay
  // alive and unchanged through all the updates below.
  images[0] = {1, 1, 1, 0, 0, 0, 0, 0, inside.c_str(), "hd/t.png"};
  images[1] = {2, 1, 1, 0, 0, 0, 0, 0, escape.c_str(), "hd/../../outside.png"};
  images[2] = {3, 1, 1, 0, 0, 0, 0, 0, inside.c_str(), "hd/t.png"};  // no draw uses it
  std::vector<HostHdLayerRecord> layers = {layer(1, 0, {0, 0, 1, 1}, {0, 0, 2, 2}),
                                           layer(2, 0, {0, 0, 1, 1}, {2, 0, 2, 2})};
  core::HdFrameView record;
  record.header = {7, 1};
  record.images = images;
  record.layers = layers;
  HdState state;
  // The trailing backslash is an ordinary file name character on this platform. Were it kept, the
  // image inside the pack would count as outside too, and the warning count below would be two.
  state.pack_folder = hd2d_pack_folder((tmp.dir / "pack").string() + "\\");  // as the core names it
  {
    LogCapture log;
    ASSERT_TRUE(hd2d_update_scene(state, record));
    EXPECT_EQ(log.count("outside the HD pack folder"), 1u) << log.text();
    EXPECT_TRUE(log.contains(escape)) << log.text();
  }
  ASSERT_TRUE(state.scene.has_value());
  EXPECT_EQ(state.scene->frame_tag, 7u);
  EXPECT_EQ(state.scene->items.size(), 2u);
  // The refused image gets an entry as well. That entry is what keeps the next frame from asking
  // for the same generation and warning again.
  ASSERT_TRUE(state.cache.contains(1) && state.cache.contains(2));
  EXPECT_TRUE(state.cache.at(1).image);
  EXPECT_FALSE(state.cache.at(2).image) << "the path outside the pack is cached without image";
  EXPECT_FALSE(state.cache.contains(3));
  {
    LogCapture log;
    // Only the frame tag changes; the images keep generation 1.
    record.header = {8, 1};
    ASSERT_TRUE(hd2d_update_scene(state, record));
    EXPECT_FALSE(log.contains("outside")) << "an unchanged generation is not tried again";
  }
  record.layers = {};
  ASSERT_TRUE(hd2d_update_scene(state, record));
  EXPECT_FALSE(state.scene.has_value()) << "a record without draws clears the scene";
}

// A PNG file of a valid signature and IHDR declaring the size, with a few bytes of no image data after it.
void write_png_header(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  // The length is given because the literal holds zero bytes, at which a plain C string would end.
  // The 16 bytes are the 8 of the signature, the chunk length 13 and the name IHDR.
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // PNG stores numbers with the highest byte first: 16384 is 0x4000 and becomes 00 00 40 00.
  for (const std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
  // Bit depth 8 and colour type 6, RGBA, with three zero bytes complete the 13 bytes of IHDR. The
  // 182 zeros after them bring the file to 16 + 8 + 5 + 182 = 211 bytes.
  bytes += std::string("\x08\x06\0\0\0", 5) + std::string(182, '\0');
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Hd2dScene, ImageSizesAreBoundedBeforeAnyIsDecoded) {
  // A 211-byte page that declares 16384 x 16384 pixels is refused by its header, before a decoder would
  // allocate 1 GiB for it; pages that would pass what the host holds at once together are not loaded.
  TempFolder tmp;
  fs::create_directories(tmp.dir / "pack");
  write_png_header(tmp.dir / "pack" / "huge.png", 16384, 16384);
  ASSERT_EQ(fs::file_size(tmp.dir / "pack" / "huge.png"), 211u);
  const auto huge = load_rgba_image_file((tmp.dir / "pack" / "huge.png").string(), 0, 0, 0);
  ASSERT_TRUE(std::holds_alternative<std::string>(huge));
  EXPECT_EQ(std::get<std::string>(huge), "16384 x 16384 pixels, beyond the 8192 x 8192 the host decodes");

  // Six pages at the largest size (256 MiB each as RGBA) hold 1.5 GiB together: the first four (1 GiB) are
  // asked for, the other two refused from their headers. Their bytes are no image data, so none decodes.
  std::vector<std::string> paths;
  std::vector<HostHdImageRecord> images;
  std::vector<HostHdLayerRecord> layers;
  // All paths are made before any record takes a c_str pointer. Were paths still growing in the
  // next loop, a reallocation could move the strings and leave earlier records with dangling
  // pointers.
  for (int i = 0; i < 6; ++i) paths.push_back((tmp.dir / "pack" / ("page" + std::to_string(i) + ".png")).string());
  for (int i = 0; i < 6; ++i) {
    write_png_header(paths[std::size_t(i)], 8192, 8192);
    images.push_back({i + 1, 1, 1, 0, 0, 0, 0, 0, paths[std::size_t(i)].c_str(), "hd/page.png"});
    layers.push_back(layer(i + 1, 0, {0, 0, 1, 1}, {0, 0, 1, 1}));
  }
  core::HdFrameView record;
  record.header = {1, 1};
  record.images = images;
  record.layers = layers;
  HdState state;
  state.pack_folder = tmp.dir / "pack";
  LogCapture log;
  ASSERT_TRUE(hd2d_update_scene(state, record));
  // A page has 8192 * 8192 = 67108864 pixels, so four reach exactly 268435456 and are still
  // allowed, while a fifth would make 335544320. The count looks for this wording because the
  // first four pages fail in another way, when they are decoded.
  EXPECT_EQ(log.count("would pass the 268435456 the host holds at once, not loaded"), 2u) << log.text();
  for (int i = 4; i < 6; ++i) EXPECT_TRUE(log.contains(paths[std::size_t(i)])) << i;
}

TEST(Hd2dCompose, EmptySceneLeavesTheFrameAndBandsEqualOneThread) {
  TempFolder tmp;
  morvellian::test::hdpack::WriteHdPack(tmp.dir / "pack", 5);
  const auto plans = morvellian::test::hdpack::PlanTileSets(5);
  const auto& clip = morvellian::test::hdpack::SpriteClips().front();
  Hd2dTextureCache cache;
  {
    const auto page = load_rgba_image_file((tmp.dir / "pack" / plans[0].page).string(), 0, 0, 0);
    ASSERT_TRUE(std::holds_alternative<HdImage>(page)) << std::get<std::string>(page);
    cache[1] = {1, std::make_shared<const HdImage>(std::get<HdImage>(page))};
    const auto sheet = load_rgba_image_file((tmp.dir / "pack" / clip.path).string(), 0, 0, 0);
    ASSERT_TRUE(std::holds_alternative<HdImage>(sheet)) << std::get<std::string>(sheet);
    cache[2] = {1, std::make_shared<const HdImage>(std::get<HdImage>(sheet))};
    const auto ui = load_rgba_image_file((tmp.dir / "pack" / "ui" / "interface.png").string(), 0, 0, 0);
    // The interface page may be absent from the cache without harm to the comparison: its draw is
    // then skipped in the reference and in the bands alike.
    if (std::holds_alternative<HdImage>(ui)) cache[3] = {1, std::make_shared<const HdImage>(std::get<HdImage>(ui))};
  }
  // 61 rows divide evenly by neither 2 nor 8, so the bands differ in height.
  const std::uint32_t w = 97, h = 61;
  std::vector<std::uint8_t> classic(std::size_t{w} * h * 4);
  // The pattern repeats after 251 bytes while a row has 388, so a band written at the wrong row
  // does not happen to match.
  for (std::size_t i = 0; i < classic.size(); ++i) classic[i] = static_cast<std::uint8_t>(i * 31 % 251);

  Hd2dScene empty;
  for (std::uint32_t bands : {1u, 8u}) {
    auto copy = classic;
    ASSERT_TRUE(hd2d_composite_bands(copy, w, h, empty, cache, bands));
    EXPECT_EQ(copy, classic);
  }

  Hd2dScene scene;
  for (int i = 0; i < 12; ++i)  // tiles over the whole frame, some past its edges
    scene.items.push_back(layer(1, 0, {64.0f * (i % 4), 32.0f * (i / 4), 64, 32},
                                {-20.0f + 30.0f * (i % 4), -10.0f + 25.0f * (i / 4), 64, 32}));
  // The fractional places and sizes make the sampling depend on exact coordinates, and at 64.25
  // rows tall the sprites run across band edges. A band that sampled from its own top row instead
  // of the frame's would differ from the reference.
  for (int i = 0; i < 20; ++i) {  // sprites, scaled, half transparent and tinted
    auto s = layer(2, 1, {0, 0, 64, 128}, {-5.0f + 5.3f * i, 3.0f * i - 8.0f, 32.5f, 64.25f});
    s.opacity = i % 3 == 0 ? 0.5f : 1.0f;
    s.tint[1] = 0.75f;
    s.light = 0.8f + 0.02f * i;
    if (i % 5 == 0) std::copy_n(std::array{10, 10, 40, 30}.begin(), 4, s.clip);
    scene.items.push_back(s);
  }
  scene.items.push_back(layer(3, 2, {0, 0, 256, 256}, {0, 45, 97, 16}));
  auto fill = layer(0, 3, {}, {40, 20, 9, 50});
  // The bytes from the top are alpha, blue, green and red: 0x80 is alpha 128, 0xFF blue, 0x20
  // green and 0x10 red.
  fill.colour = 0x80FF2010u;
  scene.items.push_back(fill);
  scene.items.push_back(layer(99, 1, {0, 0, 1, 1}, {0, 0, 97, 61}));  // an image not in the cache draws nothing

  auto reference = classic;
  // The reference draws the items in list order over all rows in one call each. The order counts,
  // since half transparent items blend with what lies below them.
  for (const auto& item : scene.items) hd2d_composite_item(scene, cache, item, reference, w, 0, h);
  // Without this check the comparison below would also pass if nothing were drawn at all.
  EXPECT_NE(reference, classic);
  for (std::uint32_t bands : {1u, 2u, 8u}) {
    auto copy = classic;
    ASSERT_TRUE(hd2d_composite_bands(copy, w, h, scene, cache, bands));
    EXPECT_EQ(copy, reference) << bands << " bands";
  }

  // The fill's pixel by hand: colour (16, 32, 255) at alpha 128 over the pixel below it.
  auto one = classic;
  Hd2dScene fill_only;
  fill_only.items = {fill};
  ASSERT_TRUE(hd2d_composite_bands(one, w, h, fill_only, cache));
  // Pixel (44, 30) lies within the fill, which spans columns 40 to 48 and starts at row 20. The
  // classic red there is 87, so the result is 16 * 0.502 + 87 * 0.498 = 51.4, rounded to 51.
  const std::size_t at = (std::size_t{30} * w + 44) * 4;
  const float k = 128.0f / 255.0f;
  EXPECT_EQ(one[at], static_cast<std::uint8_t>(std::lround(16 * k + classic[at] * (1 - k))));
  EXPECT_EQ(one[at + 2], static_cast<std::uint8_t>(std::lround(255 * k + classic[at + 2] * (1 - k))));
  // The fill starts at column 40 and is 9 wide, so 39 and 49 are the nearest columns it must not
  // touch.
  EXPECT_EQ(one[(std::size_t{30} * w + 39) * 4], classic[(std::size_t{30} * w + 39) * 4]) << "left of the fill";
  EXPECT_EQ(one[(std::size_t{30} * w + 49) * 4], classic[(std::size_t{30} * w + 49) * 4]) << "right edge outside";
}

TEST(Hd2dCompose, EachKindIsHiddenWhereItsMapPutsTheClassicFrameInFront) {
  // Four pixels, the draw's list index 1: hidden where its map holds 2 or more (the sprite mask without its
  // top bit). Maps are indexed by frame pixel whatever their changed area says; another kind's map does not
  // count.
  const std::uint32_t w = 4, h = 1;
  Hd2dTextureCache cache;
  cache[5] = {1, std::make_shared<const HdImage>(HdImage{std::vector<std::uint8_t>(16, 255), 4, 1, 4, 1, 0})};
  // The changed area names only the last two pixels. Were the values looked up relative to it,
  // pixel 2 would read the first value, 0, and be shown.
  const Hd2dMap map{{0, 1, 2, 0xFFFF}, 4, 1, {2, 0, 2, 1}};
  // Without the top bit the values are 0, 1, 2 and 2, which hides the last two pixels. Compared as
  // they stand, all four would exceed the index and hide the whole sprite.
  const Hd2dMap see_through{{0x8000, 0x8001, 0x8002, 0x8002}, 4, 1, {0, 0, 4, 1}};
  struct Case {
    const char* what;
    std::uint8_t kind;
    // This pointer to member picks the one map of the scene that a case fills. The other maps stay
    // empty, and an empty map hides nothing, as the last three cases need.
    Hd2dMap Hd2dScene::*field;
    Hd2dMap values;
    std::array<std::uint8_t, 4> shown;
  };
  const Case cases[] = {
      {"a tile behind classic pixels drawn after it", 0, &Hd2dScene::tile_map, map, {255, 255, 0, 0}},
      {"a sprite painted over", 1, &Hd2dScene::sprite_map, map, {255, 255, 0, 0}},
      {"a sprite in a see-through area", 1, &Hd2dScene::sprite_map, see_through, {255, 255, 0, 0}},
      {"an interface frame of an older layer", 2, &Hd2dScene::interface_map, map, {255, 255, 0, 0}},
      {"an interface fill of an older layer", 3, &Hd2dScene::interface_map, map, {255, 255, 0, 0}},
      {"a tile under the sprites' mask", 0, &Hd2dScene::sprite_map, map, {255, 255, 255, 255}},
      {"a sprite under the tiles' map", 1, &Hd2dScene::tile_map, map, {255, 255, 255, 255}},
      {"the interface under the tiles' map", 2, &Hd2dScene::tile_map, map, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    Hd2dScene scene;
    scene.*c.field = c.values;
    // A fill takes its pixels from the colour and needs no image, so it gets id 0, which the cache
    // does not hold. The image and the colour are both white over a zeroed frame: 255 means drawn
    // and 0 hidden.
    auto item = layer(c.kind == 3 ? 0 : 5, c.kind, {0, 0, 4, 1}, {0, 0, 4, 1});
    item.index = 1;
    item.colour = 0xFFFFFFFFu;
    std::vector<std::uint8_t> frame(std::size_t{w} * h * 4, 0);
    hd2d_composite_item(scene, cache, item, frame, w, 0, 1);
    EXPECT_EQ((std::array{frame[0], frame[4], frame[8], frame[12]}), c.shown) << c.what;
  }
}

TEST(Hd2dScene, TheHostRenderedHeroIsASlotNotAFileAndSpritesListTheirSizes) {
  std::vector<HostHdImageRecord> images(2);
  // The path leads nowhere, so an attempt to open it would leave a warning in the log. The other
  // image has no path and is silent in any case.
  images[0] = {4, 2, 0, 0, 0, 640, 640, 0, "/nowhere/hd/render3d/warrior/p0", "hd/render3d/warrior/p0"};
  images[1] = {6, 1, 0, 0, 0, 64, 64, 0, nullptr, "hd/monsters/zombie.png"};
  std::vector<HostHdLayerRecord> layers = {layer(6, 1, {0, 0, 32, 32}, {0, 0, 16, 16}),
                                           layer(4, 1, {0, 0, 640, 640}, {10, 10, 136, 136}),
                                           layer(6, 1, {0, 0, 32, 32}, {20, 0, 8, 8})};
  core::HdFrameView record;
  record.header = {3, 1};
  record.images = images;
  record.layers = layers;
  HdState state;
  LogCapture log;
  ASSERT_TRUE(hd2d_update_scene(state, record));
  EXPECT_FALSE(log.contains("HD texture")) << "the hero's picture is never opened: " << log.text();
  EXPECT_FALSE(state.cache.contains(4));
  ASSERT_TRUE(state.hero.has_value());
  EXPECT_EQ(state.hero->key, 4);
  EXPECT_EQ(state.hero->generation, 2);
  EXPECT_EQ(state.hero->width, 640u);
  ASSERT_EQ(state.sprites.size(), 2u) << "one entry per sprite image, from its first draw";
  EXPECT_EQ(state.sprites[0].key, 6);
  // Image 6 is drawn 16 high first and 8 high later, and the entry keeps the first. For the hero,
  // first is the source size of 640 and second the drawn size of 136.
  EXPECT_EQ(state.sprites[0].second, 16.0f);
  EXPECT_EQ(state.sprites[1].key, 4);
  EXPECT_EQ(state.sprites[1].first, 640.0f);
  EXPECT_EQ(state.sprites[1].second, 136.0f);
  record.layers = {};
  ASSERT_TRUE(hd2d_update_scene(state, record));
  EXPECT_FALSE(state.hero.has_value());
  EXPECT_TRUE(state.sprites.empty());
}

TEST(Hd2dCompose, ItemWritesOnlyInsideItsBand) {
  const std::uint32_t w = 8;
  std::vector<std::uint8_t> frame(std::size_t{w} * 10 * 4, 0);
  Hd2dScene scene;
  auto fill = layer(0, 3, {}, {-100, -100, 1000, 1000});
  fill.colour = 0xFFFFFFFFu;
  // The band is a window into a larger frame, so a write above or below it lands in rows the loop
  // checks. The call gets frame rows 3 and 7, the end not included, and must take row 3 as the
  // start of the span.
  const std::span<std::uint8_t> band(frame.data() + 3 * w * 4, 4 * w * 4);  // rows 3..6
  hd2d_composite_item(scene, {}, fill, band, w, 3, 7);
  for (std::uint32_t y = 0; y < 10; ++y) EXPECT_EQ(frame[y * w * 4], y >= 3 && y < 7 ? 255 : 0) << "row " << y;
}

TEST(Hd2dPresent, AScaleTwoPageShowsItsOwnPixelsOnAFrameTwiceTheClassicSize) {
  // A town page of scale 2 (two HD pixels per classic pixel) holding a one-pixel checkerboard, drawn over a
  // 2 x 2 tile of a 4 x 2 classic frame. At the classic frame's size every pixel samples one texel of four
  // and the tile shows one flat colour; drawn at twice that size, as a 1280 x 960 view shows a 640 x 480
  // frame, every texel of the page shows.
  TempFolder tmp;
  fs::create_directories(tmp.dir / "pack");
  std::vector<std::uint8_t> board;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Neighbouring texels always differ, so any two samples an even number of texels apart in
      // both directions give the same colour.
      const std::uint8_t v = (x + y) % 2 ? 255 : 0;
      board.insert(board.end(), {v, v, v, 255});
    }
  write_png(tmp.dir / "pack" / "page.png", 4, 4, board);
  const std::string page = (tmp.dir / "pack" / "page.png").string();
  const std::vector<HostHdImageRecord> images = {{1, 1, 1, 0, 0, 0, 0, 0, page.c_str(), "hd/page.png"}};
  const std::vector<HostHdLayerRecord> layers = {layer(1, 0, {0, 0, 4, 4}, {1, 0, 2, 2})};
  core::HdFrameView record;
  record.header = {1, 1};
  record.images = images;
  record.layers = layers;
  const std::uint32_t w = 4, h = 2;
  const std::vector<std::uint8_t> classic(std::size_t{w} * h * 4, 40);
  HdState state;
  state.pack_folder = tmp.dir / "pack";
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(hd2d_present_frame(state, record, classic, w, h, out, 1));
  std::set<std::uint8_t> flat;
  // These are pixels (1, 0), (2, 0), (1, 1) and (2, 1) of the frame four wide, the whole tile.
  // Each step between them is two texels on the page.
  for (const std::uint32_t at : {1u, 2u, 5u, 6u}) flat.insert(out[at * 4]);
  EXPECT_EQ(flat.size(), 1u) << "at the classic size the checkerboard is one colour";

  ASSERT_TRUE(hd2d_present_frame(state, record, classic, w, h, out, 2));
  // Twice the width and twice the height make four times the bytes. The tile moves with the frame,
  // from columns 1 and 2 to columns 2 to 5 over all four rows.
  ASSERT_EQ(out.size(), classic.size() * 4);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) {
      const std::uint8_t red = out[(y * 8 + x) * 4];
      if (x >= 2 && x < 6)
        EXPECT_EQ(red, (x - 2 + y) % 2 ? 255 : 0) << x << "," << y;
      else
        EXPECT_EQ(red, 40) << "the classic frame around the tile, each pixel twice: " << x << "," << y;
    }

  // The multiple follows the area the layer is shown over, up to the densest HD art.
  const std::pair<engine::Vec2, std::uint32_t> scales[] = {{{640, 480}, 1},   {{1280, 960}, 2},  {{1279, 960}, 1},
                                                           {{1920, 1440}, 3}, {{5120, 3840}, 4}, {{0, 0}, 1}};
  // The scale is the whole number of times the frame fits, so 1279 / 640 rounds down to 1. An area
  // of 5120 would fit eight times but stops at 4, and an empty area still gives 1 and not 0.
  for (const auto& [area, scale] : scales) EXPECT_EQ(hd2d_frame_scale(area, 640, 480), scale) << area.x;
}

TEST(Hd2dPresent, ClassicFrameWithTheSceneOverIt) {
  const std::uint32_t w = 4, h = 3;
  const std::vector<std::uint8_t> classic(std::size_t{w} * h * 4, 7);
  auto fill = layer(0, 3, {}, {1, 1, 2, 1});
  fill.colour = 0xFF0000FFu;
  std::vector<HostHdLayerRecord> layers = {fill};
  core::HdFrameView record;
  record.header = {1, 0};
  record.layers = layers;
  HdState state;
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(hd2d_present_frame(state, record, classic, w, h, out));
  ASSERT_EQ(out.size(), classic.size());
  for (std::uint32_t i = 0; i < w * h; ++i) {
    // The fill is at column 1 of row 1 and two wide: 1 * 4 + 1 = 5, and 6 beside it. Its colour is
    // opaque red, so green falls from 7 to 0.
    const bool filled = i == 5 || i == 6;
    EXPECT_EQ(out[i * 4], filled ? 255 : 7) << i;
    EXPECT_EQ(out[i * 4 + 1], filled ? 0 : 7) << i;
  }
  // Eight bytes cannot be a 4 x 3 frame, which needs 48. The output is emptied as well, so the
  // picture of the call before is not left in it.
  EXPECT_FALSE(hd2d_present_frame(state, record, std::span(classic).first(8), w, h, out)) << "a malformed frame";
  EXPECT_TRUE(out.empty());
  record.header = {2, 0};
  record.layers = {};
  EXPECT_FALSE(hd2d_present_frame(state, record, classic, w, h, out)) << "a record without draws: the classic frame";
  EXPECT_FALSE(state.scene.has_value());
}

}  // namespace
}  // namespace skarvendel_host::app::hd2d
