// Static models: units, alpha masks from embedded albedo images, particle placeholders, skin removal,
// bounds, triangle counts, recentring, the rewritten container and the error texts; and the alpha
// coverage test over PNG and KTX2 images of every colour type that matters.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "fixtures/v2a_texture/bc_encoder.hpp"
#include "model_fixture.hpp"
#include "png_fixture.hpp"
#include "static_model/alpha_coverage.hpp"
#include "static_model/static_model.hpp"
#include "texture/ktx2_output.hpp"
#include "value/json.hpp"
#include "value_builders.hpp"

namespace {

using namespace v2a_convert_test;
namespace static_model = v2a_convert::static_model;
using v2a_convert::Error;
using v2a_convert::value::Value;
using Bytes = std::vector<std::uint8_t>;

// 100 pixels of the given samples, the first `odd` of them replaced.
std::vector<std::vector<std::uint16_t>> hundred(std::vector<std::uint16_t> usual, std::vector<std::uint16_t> odd,
                                                int n) {
  // With a hundred pixels, n is also the percentage of replaced ones: n = 2 gives 2 pixels of 100,
  // or 2%. It must lie between 0 and 100, since the write through operator[] checks no bound.
  std::vector<std::vector<std::uint16_t>> out(100, usual);
  for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = odd;
  return out;
}

// Builds a KTX2 file with a single level. The encoding decides how the pixels become bytes, while
// the block is what the container is told they are, so a caller has to pass the same format in
// both. The pixels are four bytes each, w * h of them, and none at all when a side is 0.
Bytes ktx2_of(fixtures::v2a_texture::Encoding encoding, v2a_convert::texture::Block block, std::uint32_t w,
              std::uint32_t h, std::vector<std::uint8_t> rgba) {
  const fixtures::v2a_texture::Rgba image{w, h, std::move(rgba)};
  const std::vector<std::vector<std::uint8_t>> levels{fixtures::v2a_texture::encode(encoding, image)};
  return v2a_convert::texture::ktx2(block, true, w, h, levels);
}

// Pins the two limits of the coverage test from both sides. A pixel counts as transparent below
// alpha 128, and an image counts as cut out somewhere above 1% and at the latest at 2% of such
// pixels. Palette entries, a transparent colour key and the high byte of 16-bit samples all have
// to lead to the same rule.
TEST(AlphaCoverage, Cases) {
  // Sixty-four bytes are 4 x 4 RGBA pixels, one BC3 block. Alpha is every fourth byte, so indices
  // 3 and 7 belong to the first two pixels. That makes 12.5% transparent, well clear of the limit
  // between 1% and 2%.
  std::vector<std::uint8_t> quad(64, 255);
  quad[3] = 0;
  quad[7] = 0;  // 2 of 16 pixels transparent
  Bytes unsupported(96, 0);
  std::memcpy(unsupported.data(), v2a_convert::texture::KTX2_MAGIC.data(), 12);
  // The format word comes straight after the 12-byte identifier, low byte first: 0xE7 + 0x03 * 256
  // = 231 + 768 = 999.
  unsupported[12] = 0xE7;  // format 999
  unsupported[13] = 0x03;
  struct Row {
    const char* what;
    Bytes image;
    bool covered;
  };
  // clang-format off
  const Row rows[] = {
      {"RGBA, 1 of 100 transparent", write_png(png_spec(PNG_COLOR_TYPE_RGBA, 8, hundred({9, 9, 9, 255}, {9, 9, 9, 0}, 1))), false},
      {"RGBA, 2 of 100 transparent", write_png(png_spec(PNG_COLOR_TYPE_RGBA, 8, hundred({9, 9, 9, 255}, {9, 9, 9, 0}, 2))), true},
      {"alpha 128 is opaque", write_png(png_spec(PNG_COLOR_TYPE_RGBA, 8, hundred({9, 9, 9, 255}, {9, 9, 9, 128}, 50))), false},
      {"alpha 127 is transparent", write_png(png_spec(PNG_COLOR_TYPE_RGBA, 8, hundred({9, 9, 9, 255}, {9, 9, 9, 127}, 2))), true},
      {"RGB without transparency, however dark", write_png(png_spec(PNG_COLOR_TYPE_RGB, 8, hundred({0, 0, 0}, {0, 0, 0}, 0))), false},
      {"RGB with a transparent colour",
       write_png(png_spec(PNG_COLOR_TYPE_RGB, 8, hundred({0, 0, 0}, {5, 6, 7}, 2), {}, {}, png_color_16{0, 5, 6, 7, 0})), true},
      {"grey without alpha", write_png(png_spec(PNG_COLOR_TYPE_GRAY, 8, hundred({0}, {0}, 0))), false},
      {"palette with transparent entries",
       write_png(png_spec(PNG_COLOR_TYPE_PALETTE, 8, hundred({0}, {1}, 2), {{1, 2, 3}, {4, 5, 6}}, {255, 0})), true},
      {"16-bit grey and alpha reads the high byte: 0x7FFF",
       write_png(png_spec(PNG_COLOR_TYPE_GRAY_ALPHA, 16, hundred({1, 0xFFFF}, {1, 0x7FFF}, 2))), true},
      {"16-bit grey and alpha reads the high byte: 0x80FF",
       write_png(png_spec(PNG_COLOR_TYPE_GRAY_ALPHA, 16, hundred({1, 0xFFFF}, {1, 0x80FF}, 50))), false},
      {"KTX2 with cut-out alpha", ktx2_of(fixtures::v2a_texture::Encoding::Bc3, v2a_convert::texture::Block::Bc3, 4, 4, quad),
       true},
      {"KTX2 without pixels", ktx2_of(fixtures::v2a_texture::Encoding::Bc1, v2a_convert::texture::Block::Bc1, 0, 4, {}), false},
  };
  // clang-format on
  for (const Row& row : rows) {
    auto covered = static_model::alpha_coverage(row.image);
    // The result is an expected around a bool, so this asks whether the image could be decoded,
    // not whether it is covered. Rows that expect false must pass here too, and the value may only
    // be read afterwards.
    ASSERT_TRUE(covered) << row.what << ": " << covered.error().text;
    EXPECT_EQ(*covered, row.covered) << row.what;
  }
  auto bad_ktx2 = static_model::alpha_coverage(unsupported);
  ASSERT_FALSE(bad_ktx2);
  EXPECT_EQ(bad_ktx2.error().text, "unsupported KTX2 format 999");
  // The text is twelve bytes, as long as the KTX2 identifier, and the other input is shorter than
  // both the PNG and the KTX2 signature. Looking for a signature must therefore cope with input
  // that ends before it does.
  for (const Bytes& junk : {Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, Bytes{1, 2, 3}}) {
    auto r = static_model::alpha_coverage(junk);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().text.empty());
  }
  Bytes cut = write_png(png_spec(PNG_COLOR_TYPE_RGBA, 8, hundred({9, 9, 9, 255}, {9, 9, 9, 0}, 2)));
  // The closing IEND chunk of a PNG takes 12 bytes, so cutting 20 also reaches into the chunk
  // before it. The whole image would count as covered; the cut one has to be an error and not an
  // answer from the pixels read so far.
  cut.resize(cut.size() - 20);
  EXPECT_FALSE(static_model::alpha_coverage(cut));
}

// Answers the image registered for a path.
v2a_convert::model::TexturePng images(std::map<std::string, Bytes> by_path) {
  // The map moves into the callable, which therefore owns its images and can outlive the caller's
  // map. A path that is not registered gives an empty optional, meaning there is no image, and not
  // an error. The second argument plays no part in the lookup.
  return [by_path = std::move(by_path)](std::string_view path,
                                        std::string_view) -> std::expected<std::optional<Bytes>, Error> {
    auto it = by_path.find(std::string(path));
    if (it == by_path.end()) return std::nullopt;
    return it->second;
  };
}

const auto NO_IMAGES = images({});

TEST(StaticModel, UnitsBoundsAndTheRewrittenContainer) {
  const Value mesh = quad_mesh("top", {-100, 0, 0}, {250.0, 50, 100});
  // Only a positive UnitsPerMeter scales. With no ArtToolInfo, with 0 and with -3 the factor stays
  // 1, so x = 250 stays 250; with 100 the factor is 0.01 and x = 250 becomes 2.5.
  const Value cases[] = {Value(), obj({{"UnitsPerMeter", 0}}), obj({{"UnitsPerMeter", -3}}),
                         obj({{"UnitsPerMeter", 100}})};
  for (const Value& art : cases) {
    Value root = root_of({mesh});
    if (!art.is_null()) root.set("ArtToolInfo", art);
    auto out = static_model::build("rock", root, false, false, NO_IMAGES);
    ASSERT_TRUE(out) << out.error().text;
    const double m = art["UnitsPerMeter"].as_f64().value_or(0) > 0 ? 0.01 : 1;
    // Bounds are those of the stored 32-bit values.
    auto f = [m](double x) { return static_cast<double>(static_cast<float>(x * m)); };
    EXPECT_EQ(out->bounds_min, (std::array<double, 3>{f(-100), 0, 0}));
    EXPECT_EQ(out->bounds_max, (std::array<double, 3>{f(250), f(50), f(100)}));
    EXPECT_EQ(out->triangles, 2u);
  }

  Value root = root_of({quad_mesh("a", {0, 0, 0}, {1, 1, 1})});
  // The bone binding, together with the skeleton below, is there to make the unit GLB a skinned
  // one, so that the next step has skin data to drop.
  root.as_object()->at("Meshes").as_array()->at(0).set("BoneBindings", list({obj({{"BoneName", "root"}})}));
  // The part keeps the address of root, so root has to stay alive and in place until the build has
  // run.
  const v2a_convert::model::Part part{"rock", "", &root};
  auto unit =
      v2a_convert::model::build("rock", one_bone_skeleton(), std::span(&part, 1), nullptr, {1, 1, 1}, NO_IMAGES);
  ASSERT_TRUE(unit);
  // Called directly on the finished unit GLB, and not through static_model::build, so that the
  // container before and after this step can be compared.
  auto out = static_model::from_unit_glb(unit->glb, false, false);
  ASSERT_TRUE(out) << out.error().text;
  const Value before = glb_json(unit->glb), after = glb_json(out->glb);
  EXPECT_FALSE(after.as_object()->contains("skins"));
  for (const Value& node : *after["nodes"].as_array()) EXPECT_FALSE(node.as_object()->contains("skin"));
  // The primitive keeps its position and texture coordinates under unchanged accessor numbers.
  // Accessors and buffer views that nothing uses any more stay in the file, as the equal sizes
  // below show; removing them would mean renumbering each remaining reference.
  EXPECT_EQ(to_json(after["meshes"][0]["primitives"][0]["attributes"]), R"({"POSITION":1,"TEXCOORD_0":2})");
  EXPECT_EQ(after["accessors"].size(), before["accessors"].size());
  EXPECT_EQ(after["bufferViews"].size(), before["bufferViews"].size());
  EXPECT_EQ(
      to_json(after["asset"]["extras"]),
      R"({"forward":"+Z","normal_convention":"v2a_directx","rt_representation":"triangles","units":"metres","up":"+Y"})");
  // The binary chunk is copied as the build wrote it; only the JSON chunk and the total length change.
  const std::uint32_t json_length = out->glb[12] | out->glb[13] << 8 | out->glb[14] << 16 | out->glb[15] << 24;
  // A GLB stores its total length at byte 8 and the length of the JSON chunk at byte 12, both low
  // byte first. The JSON text starts at byte 20, so the binary chunk, with its own header, starts
  // at 20 + json_length. That length has to be a multiple of 4 to keep the next chunk aligned.
  const std::uint32_t total = out->glb[8] | out->glb[9] << 8 | out->glb[10] << 16 | out->glb[11] << 24;
  EXPECT_EQ(json_length % 4, 0u);
  EXPECT_EQ(total, out->glb.size());
  const std::uint32_t unit_json = unit->glb[12] | unit->glb[13] << 8 | unit->glb[14] << 16 | unit->glb[15] << 24;
  EXPECT_EQ(Bytes(out->glb.begin() + 20 + json_length, out->glb.end()),
            Bytes(unit->glb.begin() + 20 + unit_json, unit->glb.end()));
  expect_valid_glb(out->glb);
}

TEST(StaticModel, AlphaMasksFromEmbeddedAlbedos) {
  const Bytes cut = write_png(png_spec(PNG_COLOR_TYPE_RGBA, 8, hundred({9, 9, 9, 255}, {9, 9, 9, 0}, 2)));
  const Bytes almost = write_png(png_spec(PNG_COLOR_TYPE_RGBA, 8, hundred({9, 9, 9, 255}, {9, 9, 9, 0}, 1)));
  const Bytes junk = {'j', 'u', 'n', 'k'};
  // Four materials, one for each path: enough transparent pixels for a mask, too few, a threshold
  // of its own, and a second use of the first image with different material settings.
  Value root = root_of(
      {quad_mesh("m", {0, 0, 0}, {1, 1, 1},
                 list({albedo_material("leaves", "cut.png"), albedo_material("bark", "almost.png"),
                       albedo_material("tested", "junk.png",
                                       obj({{"PrimaryAlphaThresholdEnabled", 1}, {"PrimaryAlphaThreshold", 0.25}})),
                       albedo_material("shared", "cut.png", obj({{"IsDoubleSided", 0}}))}))});
  // One triangle group per material.
  Value& mesh = root.as_object()->at("Meshes").as_array()->at(0);
  // The quad has only two triangles, so the four groups have to share them; the last two name
  // triangle 1. The reference points into root, so this changes the model that is built below.
  mesh.as_object()
      ->at("PrimaryTopology")
      .set("Groups", list({obj({{"MaterialIndex", 0}, {"TriCount", 1}}), obj({{"MaterialIndex", 1}, {"TriCount", 1}}),
                           obj({{"MaterialIndex", 2}, {"TriFirst", 1}, {"TriCount", 1}}),
                           obj({{"MaterialIndex", 3}, {"TriFirst", 1}, {"TriCount", 1}})}));
  auto out = static_model::build("tree", root, false, false,
                                 images({{"cut.png", cut}, {"almost.png", almost}, {"junk.png", junk}}));
  ASSERT_TRUE(out) << out.error().text;
  const Value doc = glb_json(out->glb);
  const Value& materials = doc["materials"];
  ASSERT_EQ(materials.size(), 4u);
  EXPECT_EQ(to_json(materials[0]["alphaMode"]), R"("MASK")");
  EXPECT_EQ(to_json(materials[0]["alphaCutoff"]), "0.5");
  EXPECT_EQ(materials[0]["doubleSided"], Value(true));
  EXPECT_FALSE(materials[1].as_object()->contains("alphaMode"));
  // A material with its own alpha mode is not examined: its image is no image at all.
  EXPECT_EQ(to_json(materials[2]["alphaCutoff"]), "0.25");
  // Two materials over the same image both get the mask.
  EXPECT_EQ(materials[3]["alphaMode"], Value("MASK"));

  // An undecodable albedo fails when it is examined.
  const Value bad = root_of({quad_mesh("m", {0, 0, 0}, {1, 1, 1}, list({albedo_material("x", "junk.png")}))});
  auto failed = static_model::build("x", bad, false, false, images({{"junk.png", junk}}));
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().text.empty());
}

TEST(StaticModel, ParticleMode) {
  const Bytes junk = {'j', 'u', 'n', 'k'};
  const Value root = root_of({quad_mesh("flame", {-1, 0, -1}, {1, 2, 1}, list({albedo_material("fx", "junk.png")})),
                              quad_mesh("smoke", {0, 0, 0}, {1, 1, 1})});
  // The last flag selects particle mode. Examining this albedo would fail, as the test above shows
  // for ordinary models, so a successful build means that the mode does not examine it.
  auto out = static_model::build("portal", root, false, true, images({{"junk.png", junk}}));
  ASSERT_TRUE(out) << out.error().text;
  const Value doc = glb_json(out->glb);
  EXPECT_EQ(
      to_json(doc["materials"]),
      R"([{"alphaMode":"BLEND","doubleSided":true,"extensions":{"KHR_materials_unlit":{}},)"
      R"("name":"particle_shader_required","pbrMetallicRoughness":{"baseColorFactor":[1,1,1,1],"metallicFactor":0,)"
      R"("roughnessFactor":1}}])");
  EXPECT_EQ(to_json(doc["extensionsUsed"]), R"(["KHR_materials_unlit"])");
  // Just one placeholder material is left, so any other index kept from the build would point past
  // the list. This also covers the second mesh, which was given no material.
  for (const Value& mesh : *doc["meshes"].as_array()) {
    for (const Value& p : *mesh["primitives"].as_array()) EXPECT_EQ(p["material"], Value(0));
  }
  EXPECT_EQ(doc["asset"]["extras"]["particle_materials_and_simulation"], Value("not_converted"));
  EXPECT_EQ(doc["asset"]["extras"]["pivot"], Value("native_authored_center"));
  EXPECT_EQ(out->triangles, 4u);
  auto with_png = static_model::build("portal", root, false, true, images({{"junk.png", tiny_png()}}));
  ASSERT_TRUE(with_png) << with_png.error().text;
  expect_valid_glb(with_png->glb);
}

TEST(StaticModel, Recentring) {
  const Value root = root_of({quad_mesh("a", {-1, 2, -3}, {1, 5, 0}), quad_mesh("b", {0, 3, -1}, {3, 4, 1})});
  // Together the two quads span x -1 to 3, y 2 to 5 and z -3 to 1. The model is centred in x and z
  // but stands on its lowest point in y, so the shift is (-1, -2, 1). The bounds become -2 to 2, 0
  // to 3 and -2 to 2.
  auto out = static_model::build("piece", root, true, false, NO_IMAGES);
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(out->bounds_min, (std::array<double, 3>{-2, 0, -2}));
  EXPECT_EQ(out->bounds_max, (std::array<double, 3>{2, 3, 2}));
  const Value doc = glb_json(out->glb);
  for (std::uint64_t n : {0u, 2u, 3u}) EXPECT_EQ(to_json(doc["nodes"][n]["translation"]), "[-1.0,-2.0,1.0]") << n;
  EXPECT_FALSE(doc["nodes"][1].as_object()->contains("translation"));  // the joint node is not in scene 0
}

TEST(StaticModel, TriangleCountsAndTheStepsErrors) {
  const std::string accessors =
      R"("accessors":[{"count":4,"min":[0,0,0],"max":[1,1,1]},{"count":6},{"count":3},{"count":4},{"count":5}])";
  // A given rest replaces both the default nodes and the default scenes, which lets a case leave
  // out either one.
  auto doc = [&](std::string primitives, std::string rest = R"("nodes":[{}],"scenes":[{"nodes":[0]}])") {
    return "{" + accessors + R"(,"meshes":[{"primitives":[)" + primitives + "]}]," + rest + "}";
  };
  // Index counts are divided by three for each primitive before they are added. The first row
  // gives 6 / 3 + 3 / 3 = 3. The second has 4 and 5 indices, each good for one whole triangle, so
  // 2; dividing the sum of 9 would give 3.
  const std::pair<std::string, std::uint64_t> counts[] = {
      {R"({"attributes":{"POSITION":0},"indices":1},{"attributes":{"POSITION":0},"indices":2})", 3},
      {R"({"attributes":{"POSITION":0},"indices":3},{"attributes":{"POSITION":0},"indices":4})", 2},
  };
  for (const auto& [primitives, triangles] : counts) {
    // The binary part is empty, so the triangle count and the bounds must come from the JSON
    // alone.
    auto out = static_model::from_unit_glb(glb_of(doc(primitives), {}), false, false);
    ASSERT_TRUE(out) << out.error().text;
    EXPECT_EQ(out->triangles, triangles);
  }
  const std::string one = R"({"attributes":{"POSITION":0},"indices":1})";
  const Bytes image = write_png(png_spec(PNG_COLOR_TYPE_RGB, 8, hundred({0, 0, 0}, {0, 0, 0}, 0)));
  // Leads from the material through texture and image to buffer view 0, the one link that varies
  // between the cases.
  auto with_image = [&](std::string view) {
    return doc(
        one,
        R"("nodes":[{}],"scenes":[{"nodes":[0]}],"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
        R"("textures":[{"source":0}],"images":[{"bufferView":0}],"bufferViews":[)" +
            view + "]");
  };
  // The second input is 16 bytes long but states a JSON chunk of 100. Two indices make no whole
  // triangle, hence no finite triangles. An accessor or view number past its list reads like a
  // missing entry and gets the same text. The huge values are 2^64 - 6: adding 6 or more wraps
  // round to a small number that would seem to be in range, so the sums need an overflow check
  // before the length check.
  const std::pair<Bytes, const char*> failures[] = {
      {Bytes{'g', 'l', 'T', 'F'}, "truncated GLB"},
      {Bytes{'g', 'l', 'T', 'F', 2, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0}, "truncated GLB JSON"},
      {glb_of(R"({"accessors":[]})", {}), "missing meshes"},
      {glb_of(R"({"meshes":[{}]})", {}), "missing primitives"},
      {glb_of(doc(R"({"attributes":{},"indices":1})"), {}), "missing position accessor"},
      {glb_of(doc(R"({"attributes":{"POSITION":0}})"), {}), "missing index accessor"},
      {glb_of(doc(R"({"attributes":{"POSITION":1},"indices":1})"), {}), "missing position bounds"},
      {glb_of(doc(R"({"attributes":{"POSITION":9},"indices":1})"), {}), "missing position bounds"},
      {glb_of(doc(R"({"attributes":{"POSITION":0},"indices":0},{"attributes":{"POSITION":0},"indices":7})"), {}),
       "missing index count"},
      {glb_of(R"({"accessors":[{"count":3,"min":[0,0,0],"max":[1,1,1]},{"count":2}],)"
              R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],"nodes":[{}]})",
              {}),
       "static model has no finite triangles"},
      {glb_of(doc(one, R"("scenes":[{"nodes":[0]}])"), {}), "missing nodes"},
      {glb_of(doc(one, R"("nodes":[{},3],"scenes":[{"nodes":[0]}])"), {}), "invalid node"},
      {glb_of(with_image(R"({"byteOffset":0})"), {}), "missing image length"},
      {glb_of(
           doc(one,
               R"("nodes":[{}],"scenes":[{"nodes":[0]}],"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
               R"("textures":[{"source":0}],"images":[{"bufferView":3}],"bufferViews":[])"),
           {}),
       "missing image length"},
      {glb_of(with_image(R"({"byteOffset":18446744073709551610,"byteLength":1})"), {}), "image offset overflow"},
      {glb_of(with_image(R"({"byteOffset":0,"byteLength":18446744073709551610})"), {}), "image length overflow"},
      {glb_of(with_image(R"({"byteOffset":0,"byteLength":)" + std::to_string(image.size() + 1) + "}"), image),
       "truncated embedded image"},
  };
  for (const auto& [glb, text] : failures) {
    auto out = static_model::from_unit_glb(glb, false, false);
    // Stops the test if the conversion succeeds, because error() may only be read on a failure;
    // the expected text tells which case it was.
    ASSERT_FALSE(out) << text;
    EXPECT_EQ(out.error().text, text);
  }
  // The same image in range is examined (an RGB image: no mask) and the model converts; a texture index
  // past "textures" is passed over.
  EXPECT_TRUE(static_model::from_unit_glb(
      glb_of(with_image(R"({"byteOffset":0,"byteLength":)" + std::to_string(image.size()) + "}"), image), false,
      false));
  EXPECT_TRUE(static_model::from_unit_glb(
      glb_of(
          doc(one,
              R"("nodes":[{}],"scenes":[{"nodes":[0]}],"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":4}}}])"),
          {}),
      false, false));
  // Recentring is switched on here, since it has to find the nodes of the scene by index in order
  // to move them, and -1 cannot be an index.
  auto invalid_index =
      static_model::from_unit_glb(glb_of(doc(one, R"("nodes":[{}],"scenes":[{"nodes":[-1]}])"), {}), true, false);
  ASSERT_FALSE(invalid_index);
  EXPECT_EQ(invalid_index.error().text, "invalid node index");
  auto not_json = static_model::from_unit_glb(glb_of("{", {}), false, false);
  ASSERT_FALSE(not_json);
  // Only the presence of a message is checked, so the wording for malformed JSON may change
  // without breaking this test.
  EXPECT_FALSE(not_json.error().text.empty());
}

}  // namespace
