// Height maps from terrain albedo alpha (the polarity rule, the request checks in order, the edge
// limit) and the terrain texture layers (albedo sources, names, layer preparation, members copied from
// the recipe), with the model texture path beside them; PNG outputs are decoded independently (stb).
#include <gtest/gtest.h>
#include <stb_image.h>

#include "convert_fixture.hpp"
#include "digest/sha256.hpp"
#include "environment/terrain_material.hpp"
#include "fixtures/v2a_environment/environment_storage.hpp"
#include "fixtures/v2a_texture/bc_encoder.hpp"
#include "fixtures/v2a_texture/container_writer.hpp"
#include "height_terrain/height_terrain.hpp"
#include "model/helpers.hpp"
#include "texture/ktx2_output.hpp"
#include "value/json.hpp"
#include "value_builders.hpp"

namespace {

namespace env = v2a_convert::environment;
namespace fx = fixtures::v2a_environment;
using namespace v2a_convert_test;
using v2a_convert::texture::Image;
using v2a_convert::value::Value;

// Result of reading a PNG back with stb instead of the converter's own code, so an encoder error
// can't hide behind a matching decoder. A failed decode leaves samples empty.
struct Decoded {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> samples;  // in the file's own channel count
};

Decoded decode(const std::vector<std::uint8_t>& png) {
  Decoded d;
  // The final 0 asks stb for the channel count stored in the file. A forced count would hide
  // whether a height map was written as one channel or as RGBA.
  stbi_uc* pixels =
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &d.width, &d.height, &d.channels, 0);
  // This check doesn't end the test, so the null test below still guards the copy and the free.
  EXPECT_NE(pixels, nullptr) << stbi_failure_reason();
  if (pixels != nullptr) {
    d.samples.assign(pixels, pixels + static_cast<std::size_t>(d.width) * d.height * d.channels);
    stbi_image_free(pixels);
  }
  return d;
}

// An image whose texels all hold the same RGBA.
Image filled(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  Image image{w, h, {}};
  // The count is widened to 64 bits before multiplying, because the product of two 32-bit sides
  // could wrap.
  for (std::uint64_t i = 0; i < std::uint64_t{w} * h; ++i)
    image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
  return image;
}

// Builds a height request whose source is already valid, so a test can vary one member at a time.
// A null depth is still written as a member, while a null validated leaves that key out.
Value request(const char* polarity, Value depth = 0.02, Value validated = Value()) {
  Value r = obj({{"source", "albedo_alpha"}, {"source_polarity", polarity}, {"depth_scale_m", std::move(depth)}});
  if (!validated.is_null()) r.set("validated", std::move(validated));
  return r;
}

TEST(HeightMap, AlphaBecomesHeightInOneFixedPolarity) {
  struct Case {
    const char* polarity;
    std::uint8_t alpha;
    std::uint8_t height;
  };
  // White_raised inverts the alpha, so 200 gives 255 - 200 = 55 and 255 gives 0; white_recessed
  // passes it through, so 200 stays 200.
  const Case cases[] = {{"white_raised", 200, 55},
                        {"white_raised", 255, 0},
                        {"white_raised", 0, 255},
                        {"white_recessed", 200, 200},
                        {"white_recessed", 7, 7}};
  for (const Case& c : cases) {
    // The colour bytes 9, 8 and 7 differ from the heights expected in the first four cases, so a
    // map built from a colour channel would fail there.
    auto map =
        v2a_convert::height_terrain::build_height_terrain(filled(3, 2, {9, 8, 7, c.alpha}), request(c.polarity), 1024);
    ASSERT_TRUE(map) << map.error().text;
    const Decoded d = decode(map->png);
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.width, 3);
    EXPECT_EQ(d.height, 2);
    // One channel over 3 x 2 texels gives exactly six samples, so this comparison checks the
    // buffer length as well as the values.
    EXPECT_EQ(d.samples, std::vector<std::uint8_t>(6, c.height)) << c.polarity << " " << int(c.alpha);
    // The output polarity is the same for both inputs, since inversion has already been applied;
    // source_polarity keeps what the request said.
    EXPECT_EQ(map->contract.polarity, "white_recessed");
    EXPECT_EQ(map->contract.source_polarity, c.polarity);
  }
  auto map = v2a_convert::height_terrain::build_height_terrain(filled(1, 1, {0, 0, 0, 0}), request("white_raised"), 1);
  ASSERT_TRUE(map);
  // Comparing the whole text pins the member set, the key order and the number format together.
  // The request had no validated member, and the contract reports false.
  EXPECT_EQ(v2a_convert::value::to_json(v2a_convert::height_terrain::to_value(map->contract)),
            R"({"depth_scale_m":0.02,"layered_policy":"ordinary_pbr","polarity":"white_recessed",)"
            R"("primary_policy":"verified_single_layer_raster_opt_in","rt_policy":"ordinary_pbr",)"
            R"("source":"albedo_alpha","source_polarity":"white_raised","validated":false})");
}

TEST(HeightMap, RequestAndImageChecksInOrder) {
  const Image image = filled(2, 2, {0, 0, 0, 128});
  const std::string depth_text = "height depth_scale_m must be in (0, 0.04] metres";
  struct Case {
    Value request;
    std::uint32_t limit;
    std::string error;  // empty: accepted
  };
  // Some rows break several rules at once and so fix the order. The row with a trailing space in
  // the source also lacks a polarity, yet the source is reported; the row with a valid source
  // alone lacks polarity and depth, and polarity is reported. For depth, 0.04 is accepted and
  // 0.0400001 is not, zero is refused as integer and as real, and the string "0.02" doesn't count
  // as a number.
  const Case cases[] = {
      {Value(), 1024, "height requires albedo_alpha source"},
      {obj({{"source", "albedo_alpha "}}), 1024, "height requires albedo_alpha source"},
      {obj({{"source", "Albedo_Alpha"}}), 1024, "height requires albedo_alpha source"},
      {obj({{"source", "albedo_alpha"}}), 1024, "height requires explicit source polarity"},
      {obj({{"source", "albedo_alpha"}, {"source_polarity", 1}}), 1024, "height requires explicit source polarity"},
      {request("white"), 1024, "height source polarity must be white_raised or white_recessed"},
      {request("white_raised", Value()), 1024, depth_text},
      {request("white_raised", "0.02"), 1024, depth_text},
      {request("white_raised", 0.0400001), 1024, depth_text},
      {request("white_raised", 0.0), 1024, depth_text},
      {request("white_raised", 0), 1024, depth_text},
      {request("white_raised", -0.01), 1024, depth_text},
      {request("white_raised", 1), 1024, depth_text},
      {request("white_raised", 0.04), 1024, ""},
      {request("white_raised"), 0, "height max edge must be positive"},
  };
  // The same valid image serves all rows, so a refusal can come only from the request or the
  // limit.
  for (const Case& c : cases) {
    auto map = v2a_convert::height_terrain::build_height_terrain(image, c.request, c.limit);
    if (c.error.empty()) {
      EXPECT_TRUE(map) << v2a_convert::value::to_json(c.request);
    } else {
      ASSERT_FALSE(map) << v2a_convert::value::to_json(c.request);
      EXPECT_EQ(map.error().text, c.error) << v2a_convert::value::to_json(c.request);
    }
  }
  // An albedo without an alpha channel (three bytes a texel) and sizes beyond 2^62 texels.
  Image rgb{2, 2, std::vector<std::uint8_t>(12, 7)};
  EXPECT_EQ(v2a_convert::height_terrain::build_height_terrain(rgb, request("white_raised"), 8).error().text,
            "invalid height source image");
  // 2^31 x 2^31 is 2^62 texels, or 2^64 bytes at four each, which wraps to 0 in 64 bits. A wrapped
  // size would match the empty buffer, so the overflow has to be caught before the sizes are
  // compared.
  EXPECT_EQ(v2a_convert::height_terrain::build_height_terrain(Image{1u << 31, 1u << 31, {}}, request("white_raised"), 8)
                .error()
                .text,
            "height dimensions overflow");
  // "validated" counts only as a boolean.
  for (const auto& [given, kept] :
       {std::pair{Value("yes"), false}, std::pair{Value(true), true}, std::pair{Value(1), false}}) {
    // A value of another type is not an error: the string and the integer 1 still produce a map,
    // with the flag recorded as false.
    auto map = v2a_convert::height_terrain::build_height_terrain(image, request("white_recessed", 0.01, given), 8);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->contract.validated, kept);
  }
}

TEST(HeightMap, AtMost512OnTheLongerSide) {
  struct Case {
    std::uint32_t w, h, limit;
    int out_w, out_h;
  };
  // The effective limit is the smaller of 512 and the given one: 2048 x 1024 becomes 512 x 256
  // under 1024, but 256 x 128 under 256. Smaller images are not enlarged. For 3 x 1000 the short
  // side scales to 1.536 and is cut to 1, where rounding would give 2.
  const Case cases[] = {
      {2048, 1024, 1024, 512, 256}, {300, 100, 1024, 300, 100}, {2048, 1024, 256, 256, 128}, {3, 1000, 512, 1, 512}};
  for (const Case& c : cases) {
    auto map = v2a_convert::height_terrain::build_height_terrain(filled(c.w, c.h, {1, 2, 3, 90}),
                                                                 request("white_recessed"), c.limit);
    ASSERT_TRUE(map);
    const Decoded d = decode(map->png);
    EXPECT_EQ(d.width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(d.height, c.out_h) << c.w << "x" << c.h;
    // A uniform alpha of 90 must survive resampling unchanged, whatever filter is used.
    EXPECT_EQ(d.samples.front(), 90);
  }
}

// --- terrain layers and model textures -------------------------------------------------------------

std::uint8_t normal_texel(std::uint32_t x, std::uint32_t, int c) {
  // Texel 0: X = 1 (A 255), Y = 0 (G 128); texel 1: X = Y = 0.
  if (c == 3) return x == 0 ? 255 : 128;
  return c == 1 ? 128 : 77;
}
// Alpha rises by 40 per column, so texel 1 has 40 and can be told from both opaque and zero. The
// cast wraps in wide images: column 7 gives 280, stored as 24.
std::uint8_t translucent(std::uint32_t x, std::uint32_t, int c) {
  return c == 3 ? static_cast<std::uint8_t>(40 * x) : 100;
}

// GoogleTest builds a new fixture object for each test, so files that one test adds or alters in
// access don't reach another. Within a test they do persist between calls.
class Terrain : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stored keys are lower case while the biome and some recipes below spell Rock_Alb, so lookups
    // have to succeed despite the difference.
    access.files["data/hd/env/texture/rock_alb.texture"] = fx::raw_texture(4, 2, translucent);
    access.files["data/hd/env/texture/rock_nrm.texture"] = fx::raw_texture(2, 1, normal_texel);
    access.files["data/hd/env/texture/rock_orm.texture"] = fx::raw_texture(4, 2, translucent);
    access.files["data/hd/env/texture/big_alb.texture"] = fx::raw_texture(512, 256, translucent);
    // Has no normal or ORM partner in storage, which exercises the optional layers.
    access.files["data/hd/env/texture/lonely_alb.texture"] = fx::raw_texture(2, 2, translucent);
    // The name rock appears twice with different albedos, to show that the first match is taken;
    // bare has no albedo at all.
    access.files["data/hd/env/biome/plain.json"] = bytes(
        R"({"terrainDataUltra": {"terrainLayers": [{"name": "rock", "Albedo": "data/hd/env/texture/Rock_Alb.texture"},
            {"name": "bare"}, {"name": "rock", "Albedo": "data/hd/env/texture/other_alb.texture"}]}})");
    // Here terrainLayers is an object instead of a list, which must be reported as missing layers.
    access.files["data/hd/env/biome/flat.json"] = bytes(R"({"terrainDataUltra": {"terrainLayers": {}}})");
  }
  std::expected<env::TerrainMaterial, v2a_convert::Error> material(Value table) {
    return env::convert_terrain_material(access, table, 1024);
  }
  MemoryAccess access;
};

TEST_F(Terrain, LayersNamesDigestsAndCopiedMembers) {
  // A string albedo takes precedence, so the unusable biome value 3 causes no error. The null
  // repeat_m tests that a member is copied even when its value is null.
  auto rock = material(obj({{"albedo", "data/hd/env/texture/Rock_Alb.texture"}, {"biome", 3}, {"repeat_m", Value()}}));
  ASSERT_TRUE(rock) << rock.error().text;
  const Value& m = rock->material;
  EXPECT_EQ(m["albedo"], Value("env/terrain/rock_alb.png"));
  EXPECT_EQ(m["normal"], Value("env/terrain/rock_nrm.png"));
  EXPECT_EQ(m["orm"], Value("env/terrain/rock_orm.png"));
  // The source keeps the recipe's spelling, whereas the output names above are lower-cased.
  EXPECT_EQ(m["source"], Value("data/hd/env/texture/Rock_Alb.texture"));
  EXPECT_TRUE(m["repeat_m"].is_null());
  // Reading an absent member might look the same as reading null, so presence is checked
  // separately.
  EXPECT_TRUE(v2a_convert::model::has_key(m, "repeat_m"));
  // The recipe sets neither roughness nor tint, so this and the next check show the defaults.
  EXPECT_EQ(m["roughness"], Value(0.9));
  EXPECT_EQ(v2a_convert::value::to_json(m["tint"]), "[1.0,1.0,1.0]");
  // The second literal uses the delimiter x because its text contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  EXPECT_EQ(v2a_convert::value::to_json(m["channels"]),
            R"({"albedo":"srgb","height":"linear","normal":"linear",)"
            R"x("orm":"linear: R=AO G=roughness B=metallic A=height (white raised)"})x");
  EXPECT_EQ(m["normal_convention"], Value("v2a_directx"));
  EXPECT_EQ(m["coverage"], Value("separate_material_weight"));
  EXPECT_EQ(m["emission"], Value("none"));
  EXPECT_EQ(m["base_color_lighting"], Value("source_authored_unverified"));
  ASSERT_EQ(rock->files.size(), 3u);
  for (const auto& [path, png] : rock->files) {
    const std::string slot = path == "env/terrain/rock_alb.png"   ? "albedo"
                             : path == "env/terrain/rock_nrm.png" ? "normal"
                                                                  : "orm";
    // The digest covers the finished PNG bytes, not the source texture, so it must be taken after
    // all preparation of the layer.
    EXPECT_EQ(m["texture_sha256"][slot], Value(v2a_convert::digest::sha256_hex(png))) << path;
  }
  // Albedo, normal and ORM paths were requested in one batch. This looks at the latest batch, so
  // it has to run before the next conversion.
  EXPECT_EQ(access.prefetches.back().size(), 3u);

  // Albedo alpha becomes opaque, ORM alpha stays (it carries height), normals are rebuilt.
  const Decoded albedo = decode(rock->files.at("env/terrain/rock_alb.png"));
  ASSERT_EQ(albedo.channels, 4);
  // Index 4 * 1 + 3 is the alpha of texel 1, which was 40 in the source.
  EXPECT_EQ(albedo.samples[4 * 1 + 3], 255);
  const Decoded orm = decode(rock->files.at("env/terrain/rock_orm.png"));
  EXPECT_EQ(orm.samples[4 * 1 + 3], 40);
  const Decoded normal = decode(rock->files.at("env/terrain/rock_nrm.png"));
  // Z is rebuilt from X and Y: texel 0 has X = 1, so Z = 0 is stored as 128; texel 1 has X = Y =
  // 0, so Z = 1 is stored as 255. Alpha becomes opaque.
  EXPECT_EQ(std::vector<std::uint8_t>(normal.samples.begin(), normal.samples.begin() + 8),
            (std::vector<std::uint8_t>{255, 128, 128, 255, 128, 128, 255, 255}));

  // Only the layers the storage has; "channels" lists all four whatever is there.
  auto lonely = material(obj({{"albedo", "data/hd/env/texture/lonely_alb.texture"}, {"tint", list({1, 0.5, 0})}}));
  ASSERT_TRUE(lonely) << lonely.error().text;
  EXPECT_FALSE(v2a_convert::model::has_key(lonely->material, "normal"));
  EXPECT_EQ(v2a_convert::value::to_json(lonely->material["texture_sha256"]).find("orm"), std::string::npos);
  EXPECT_EQ(lonely->material["channels"].size(), 4u);
  // A given tint is copied with its number types intact, so the integers 1 and 0 don't turn into
  // 1.0 and 0.0 as in the default.
  EXPECT_EQ(v2a_convert::value::to_json(lonely->material["tint"]), "[1,0.5,0]");

  // With a height request the map comes first, from the albedo's own alpha.
  auto raised =
      material(obj({{"albedo", "data/hd/env/texture/rock_alb.texture"}, {"height", request("white_raised")}}));
  ASSERT_TRUE(raised) << raised.error().text;
  EXPECT_EQ(raised->material["height"], Value("env/terrain/rock_height.png"));
  EXPECT_EQ(raised->material["height_contract"]["source_polarity"], Value("white_raised"));
  const Decoded heights = decode(raised->files.at("env/terrain/rock_height.png"));
  // Texel 1 has alpha 40, giving 215. Had the map been made after the albedo was turned opaque,
  // this would be 0.
  EXPECT_EQ(heights.samples[1], 255 - 40);
  EXPECT_EQ(raised->material["texture_sha256"]["height"],
            Value(v2a_convert::digest::sha256_hex(raised->files.at("env/terrain/rock_height.png"))));
  // A height member that is present but null still counts as a request and fails; leaving the key
  // out is the way to ask for no map.
  EXPECT_EQ(material(obj({{"albedo", "data/hd/env/texture/rock_alb.texture"}, {"height", Value()}})).error().text,
            "height requires albedo_alpha source");
}

TEST_F(Terrain, AlbedoSourcesAndTheirTexts) {
  auto biome = material(obj({{"biome", "plain"}, {"layer", "rock"}}));
  ASSERT_TRUE(biome) << biome.error().text;
  EXPECT_EQ(biome->material["source"], Value("data/hd/env/texture/Rock_Alb.texture"));
  // Puts a UTF-8 byte order mark before the JSON, which the reader must skip. The file stays this
  // way, so the cases below that use plain also read it with the mark.
  access.files["data/hd/env/biome/plain.json"].insert(access.files["data/hd/env/biome/plain.json"].begin(),
                                                      {0xEF, 0xBB, 0xBF});
  EXPECT_TRUE(material(obj({{"biome", "plain"}, {"layer", "rock"}})));

  // An albedo that isn't a string falls through to the biome route, hence the biome error for 3.
  // Layer names match by exact case, and a layer without an albedo reads as not found. The
  // rock_nrm file does exist, so it is refused for its name, while gone_alb has a fitting name but
  // no file.
  const std::pair<Value, std::string> cases[] = {
      {obj({{"albedo", 3}}), "material missing biome"},
      {obj({{"biome", "plain"}}), "material missing layer"},
      {obj({{"biome", "flat"}, {"layer", "rock"}}), "biome missing terrain layers"},
      {obj({{"biome", "plain"}, {"layer", "bare"}}), "terrain layer bare not found"},
      {obj({{"biome", "plain"}, {"layer", "Rock"}}), "terrain layer Rock not found"},
      {obj({{"albedo", "data/hd/env/texture/rock_nrm.texture"}}),
       "invalid terrain albedo: data/hd/env/texture/rock_nrm.texture"},
      {obj({{"albedo", "b.texture"}}), "invalid terrain albedo: b.texture"},
      {obj({{"albedo", "data/hd/env/texture/gone_alb.texture"}}),
       "terrain albedo is missing: data/hd/env/texture/gone_alb.texture"},
  };
  for (const auto& [table, error] : cases) {
    auto m = material(table);
    ASSERT_FALSE(m) << v2a_convert::value::to_json(table);
    EXPECT_EQ(m.error().text, error);
  }
}

TEST_F(Terrain, EdgeLimitsOfTheMaterialAndThePngEncoder) {
  struct Case {
    Value tex;
    int width;
  };
  // The source is 512 wide, so a width of 512 means no reduction. A tex of 0 is raised to 1,
  // negative and fractional values don't shrink the image, and 4096 doesn't enlarge it.
  const Case cases[] = {{256, 256}, {0, 1}, {-5, 512}, {512.5, 512}, {Value(), 512}, {4096, 512}};
  for (const Case& c : cases) {
    Value table = obj({{"albedo", "data/hd/env/texture/big_alb.texture"}});
    if (!c.tex.is_null()) table.set("tex", c.tex);
    auto m = env::convert_terrain_material(access, table, 1024);
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(decode(m->files.at("env/terrain/big_alb.png")).width, c.width) << v2a_convert::value::to_json(c.tex);
  }
  struct Size {
    std::uint32_t w, h, limit;
    int out_w, out_h;
  };
  // Unlike height maps, this encoder has no 512 cap of its own: 4096 x 2048 under 1024 comes out
  // as 1024 x 512.
  for (const Size& s : {Size{4096, 2048, 1024, 1024, 512}, Size{3, 1000, 512, 1, 512}, Size{40, 30, 64, 40, 30}}) {
    auto png = env::encode_png_resized(filled(s.w, s.h, {1, 2, 3, 4}), s.limit);
    ASSERT_TRUE(png) << png.error().text;
    const Decoded d = decode(*png);
    EXPECT_EQ(d.width, s.out_w);
    EXPECT_EQ(d.height, s.out_h);
  }
  // A 4 x 4 image needs 64 bytes, so 63 is one short; an empty buffer is refused with the same
  // text.
  EXPECT_EQ(env::encode_png_resized(Image{4, 4, std::vector<std::uint8_t>(63)}, 8).error().text,
            "invalid texture pixels");
  EXPECT_EQ(env::encode_png_resized(Image{4, 4, {}}, 8).error().text, "invalid texture pixels");
}

TEST_F(Terrain, ModelTexturesKeepBlocksOrPrepareTheirAlpha) {
  // The error text is evaluated only when the check fails, so error() isn't called on a success. A
  // failed fetch returns an empty buffer.
  const auto fetch = [&](const char* path, const char* slot, std::uint32_t limit) {
    auto bytes = env::fetch_model_texture(access, path, slot, limit);
    EXPECT_TRUE(bytes) << bytes.error().text;
    return bytes ? *bytes : std::vector<std::uint8_t>{};
  };
  // Alpha handling is the reverse of the terrain layers: a model albedo keeps its 40, and the ORM
  // alpha becomes 255.
  EXPECT_EQ(decode(fetch("data/hd/env/texture/rock_alb.texture", "albedo", 64)).samples[4 + 3], 40);
  EXPECT_EQ(decode(fetch("data/hd/env/texture/rock_orm.texture", "orm", 64)).samples[4 + 3], 255);
  EXPECT_EQ(decode(fetch("data/hd/env/texture/rock_nrm.texture", "normal", 64)).samples[2], 128);
  // A limit of 0 acts as 1, reducing the 4 x 2 source to a single texel.
  const Decoded one = decode(fetch("data/hd/env/texture/rock_alb.texture", "albedo", 0));
  EXPECT_EQ(one.width, 1);
  EXPECT_EQ(one.height, 1);
  const fixtures::v2a_texture::Rgba picture = fixtures::v2a_texture::gradient(8, 8);
  access.files["data/hd/env/texture/bark_alb.texture"] = fixtures::v2a_texture::build_container(
      58, 8, 8, {fixtures::v2a_texture::encode(fixtures::v2a_texture::Encoding::Bc1, picture)});
  // Block-compressed input comes back in a KTX2 container instead of a PNG, so this result can't
  // go through decode.
  EXPECT_TRUE(v2a_convert::texture::is_ktx2(fetch("data/hd/env/texture/bark_alb.texture", "albedo", 64)));
  access.files["data/hd/env/texture/odd_alb.texture"] = fixtures::v2a_texture::build_container(99, 4, 4, {Bytes(64)});
  EXPECT_EQ(env::fetch_model_texture(access, "data/hd/env/texture/odd_alb.texture", "albedo", 64).error().text,
            "unknown V2A texture format 99");
}

}  // namespace
