// GLB builder: record shapes, alignment, container layout, and checks by the glTF validator and tinygltf.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define STB_IMAGE_IMPLEMENTATION
#include <tiny_gltf.h>

#include "gltf/gltf.hpp"
#include "node_tools.hpp"
#include "texture/ktx2_output.hpp"
#include "value/json.hpp"

namespace {

using v2a_convert::gltf::Bounds;
using v2a_convert::gltf::Gltf;
using v2a_convert::value::to_json;
using v2a_convert::value::Value;
namespace gltf = v2a_convert::gltf;

// Builds documents with Gltf, finishes them into GLB bytes and checks the result at several
// levels. split takes the container apart so that tests can compare exact JSON text and binary
// bytes, while expect_valid and expect_loads hand the whole file to the glTF validator and to
// tinygltf. The refusal tests look at the builder's doc and bin directly instead, to see what a
// failed call left behind. Finishing consumes the builder, so whatever a test needs from it must
// be read or set before that.
const std::vector<std::uint8_t> kPng{
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
    0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Reads without a bounds check; four bytes must exist from the given offset.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

// Both parts keep their chunk padding: blanks after the JSON, zeros after the binary bytes. A file
// without a binary chunk leaves bin empty.
struct Glb {
  std::string json;
  std::vector<std::uint8_t> bin;
};

// Splits a GLB into its chunks, checking the container fields on the way.
Glb split(const std::vector<std::uint8_t>& glb) {
  Glb out;
  EXPECT_GE(glb.size(), 20u);
  EXPECT_EQ(std::memcmp(glb.data(), "glTF", 4), 0);
  EXPECT_EQ(le32(glb, 4), 2u);
  EXPECT_EQ(le32(glb, 8), glb.size());
  // The JSON chunk's length sits at byte 12, its tag at 16 and its text at 20.
  std::uint32_t j = le32(glb, 12);
  EXPECT_EQ(j % 4, 0u);
  EXPECT_EQ(std::memcmp(glb.data() + 16, "JSON", 4), 0);
  out.json.assign(reinterpret_cast<const char*>(glb.data() + 20), j);
  // The file may end right after the JSON. If it goes on, a binary chunk must follow, and it may
  // not be empty.
  if (glb.size() == 20 + j) return out;
  // The second chunk header starts at 20 + j, so its tag is at 24 + j and its data at 28 + j. With
  // 100 bytes of JSON these are 120, 124 and 128.
  std::uint32_t b = le32(glb, 20 + j);
  EXPECT_EQ(b % 4, 0u);
  EXPECT_GT(b, 0u);
  EXPECT_EQ(std::memcmp(glb.data() + 24 + j, "BIN\0", 4), 0);
  EXPECT_EQ(28 + j + b, glb.size());
  out.bin.assign(glb.begin() + 28 + j, glb.begin() + 28 + j + b);
  return out;
}

// Takes the builder by rvalue, as its finish does. A failure is recorded and yields an empty
// vector, so the calling test carries on.
std::vector<std::uint8_t> finish(Gltf&& g) {
  auto r = std::move(g).finish();
  EXPECT_TRUE(r) << r.error().text;
  return r ? *r : std::vector<std::uint8_t>{};
}

void expect_valid(const std::vector<std::uint8_t>& glb) {
  // Skipping leaves this helper only, so the caller's later checks still run when the validator is
  // absent.
  if (auto missing = v2a_test::validator_missing("gltf-validator")) {
    GTEST_SKIP() << "glTF validator not run: " << *missing;
  }
  auto run = v2a_test::run_script("validate_gltf.mjs", glb, ".glb");
  // Must come before the parse, which throws on output that is not JSON, such as a script's error
  // text.
  ASSERT_EQ(run.exit_code, 0) << run.output;
  auto report = nlohmann::json::parse(run.output);
  EXPECT_EQ(report["numErrors"], 0) << run.output;
}

// Accepts the image without decoding it, so loading tests the container and the records, not the
// pixels.
bool accept_any_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                      void*) {
  return true;
}

tinygltf::Model expect_loads(const std::vector<std::uint8_t>& glb) {
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(accept_any_image, nullptr);
  tinygltf::Model model;
  std::string err, warn;
  bool ok = loader.LoadBinaryFromMemory(&model, &err, &warn, glb.data(), static_cast<unsigned>(glb.size()));
  EXPECT_TRUE(ok) << err;
  return model;
}

// Copies the elements in the host's byte order, which matches glTF's little-endian data on a
// little-endian host. T must be trivially copyable.
template <class T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& v) {
  std::vector<std::uint8_t> out(v.size() * sizeof(T));
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

TEST(GlbBuilder, EmptyDocument) {
  auto glb = finish(Gltf::create("skarvendel test"));
  auto parts = split(glb);
  // No buffer and no binary chunk: glTF allows neither an empty buffer nor an empty scene node list.
  EXPECT_EQ(parts.json.substr(0, parts.json.find_last_not_of(' ') + 1),
            R"({"asset":{"generator":"skarvendel test","version":"2.0"},"scene":0,"scenes":[{}]})");
  EXPECT_TRUE(parts.bin.empty());
  // Nothing follows the JSON, not even the header of an empty binary chunk.
  EXPECT_EQ(glb.size(), 20 + parts.json.size());
  expect_valid(glb);
  expect_loads(glb);
}

TEST(GlbBuilder, AlignsViewsAndPadsChunks) {
  auto g = Gltf::create("t");
  std::vector<std::uint8_t> three{1, 2, 3};
  // Three bytes end at offset 3, so one zero is added and the image's view starts at 4.
  auto acc = g.accessor(three, gltf::UBYTE, 3, 1, false);
  ASSERT_TRUE(acc);
  EXPECT_EQ(*acc, 0u);
  std::vector<std::uint8_t> two{9, 8};
  auto tex = g.image(two, "img");
  ASSERT_TRUE(tex);
  EXPECT_EQ(*tex, 0u);
  auto parts = split(finish(std::move(g)));
  auto doc = nlohmann::json::parse(parts.json);
  EXPECT_EQ(doc["bufferViews"][1]["byteOffset"], 4);
  EXPECT_EQ(doc["bufferViews"][1].contains("target"), false);
  // The buffer's length is 4 + 2 = 6, without the final padding, while the chunk is filled up to 8
  // bytes.
  EXPECT_EQ(doc["buffers"][0]["byteLength"], 6);
  EXPECT_EQ(parts.bin, (std::vector<std::uint8_t>{1, 2, 3, 0, 9, 8, 0, 0}));
  EXPECT_EQ(doc["images"][0]["mimeType"], "image/png");
  EXPECT_EQ(doc["samplers"].dump(), R"([{"magFilter":9729,"minFilter":9987,"wrapS":10497,"wrapT":10497}])");
  EXPECT_EQ(doc["textures"].dump(), R"([{"sampler":0,"source":0}])");
  // Record key order as written.
  EXPECT_NE(parts.json.find(R"({"buffer":0,"byteLength":3,"byteOffset":0})"), std::string::npos);
  EXPECT_NE(parts.json.find(R"({"bufferView":0,"componentType":5121,"count":3,"type":"SCALAR"})"), std::string::npos);
}

// In each case just one thing is wrong. Nine floats do take 36 bytes, so only the shape can be
// refused there. In the last case 2^62 * 16 wraps to 0 in 64 bits and would match the empty input,
// so the overflow has to be detected and not just compared.
TEST(GlbBuilder, AccessorChecks) {
  struct Case {
    std::uint32_t type;
    std::uint64_t count;
    std::uint32_t components;
    std::size_t bytes;
    const char* expected;
    std::size_t views_after;
  } cases[] = {
      {gltf::FLOAT, 1, 1, 3, "accessor byte length does not match shape", 0},
      {5120, 1, 1, 1, "unsupported glTF component type", 0},
      {5122, 1, 1, 2, "unsupported glTF component type", 0},
      {gltf::FLOAT, 1, 9, 36, "unsupported glTF accessor shape", 0},
      {gltf::FLOAT, 1ull << 62, 16, 0, "accessor length overflow", 0},
  };
  for (const auto& c : cases) {
    // A fresh builder for each case shows that these refusals happen before any view or byte is
    // added.
    auto g = Gltf::create("t");
    std::vector<std::uint8_t> bytes(c.bytes);
    auto r = g.accessor(bytes, c.type, c.count, c.components, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.expected);
    EXPECT_EQ(g.doc["bufferViews"].size(), c.views_after);
    EXPECT_TRUE(g.bin.empty());
  }
  auto g = Gltf::create("t");
  std::vector<std::uint8_t> bytes(12);
  // The minimum has two values for three components. Bounds are checked after the data is stored,
  // so this refusal leaves the view and its 12 bytes in the builder and only the accessor is
  // missing.
  auto r = g.accessor(bytes, gltf::FLOAT, 1, 3, false, Bounds{{0, 0}, {1, 1, 1}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "invalid accessor bounds");
  EXPECT_EQ(g.doc["bufferViews"].size(), 1u);
  EXPECT_EQ(g.bin.size(), 12u);
  EXPECT_EQ(g.doc["accessors"].size(), 0u);
}

TEST(GlbBuilder, BoundsNormalizedAndEmptyAccessor) {
  auto g = Gltf::create("t");
  std::vector<std::uint8_t> bytes(8, 0);
  // Four unsigned shorts take 8 bytes. The maximum mixes magnitudes to pin how numbers are
  // written: 1 becomes 1.0, and 1e16 becomes 1e+16.
  auto r = g.accessor(bytes, gltf::USHORT, 1, 4, true, Bounds{{0, 0, 0, 0}, {1, 0.5, 1e16, 1e-7}}, 34962);
  ASSERT_TRUE(r);
  // An empty accessor still gets a view, of length 0 at offset 8, because the buffer holds the
  // other accessor's bytes.
  auto e = g.accessor({}, gltf::UINT, 0, 1, false);
  ASSERT_TRUE(e);
  auto parts = split(finish(std::move(g)));
  EXPECT_NE(parts.json.find(R"({"bufferView":0,"componentType":5123,"count":1,"max":[1.0,0.5,1e+16,1e-7],)"
                            R"("min":[0.0,0.0,0.0,0.0],"normalized":true,"type":"VEC4"})"),
            std::string::npos)
      << parts.json;
  EXPECT_NE(parts.json.find(R"({"buffer":0,"byteLength":8,"byteOffset":0,"target":34962})"), std::string::npos);
  EXPECT_NE(parts.json.find(R"({"buffer":0,"byteLength":0,"byteOffset":8})"), std::string::npos);
  EXPECT_NE(parts.json.find(R"({"bufferView":1,"componentType":5125,"count":0,"type":"SCALAR"})"), std::string::npos);
}

// The codes of the errors the validator reports.
std::vector<std::string> validator_error_codes(const std::vector<std::uint8_t>& glb) {
  // Nothing here skips, so the caller must first make sure that the validator is installed.
  auto run = v2a_test::run_script("validate_gltf.mjs", glb, ".glb");
  auto report = nlohmann::json::parse(run.output);
  std::vector<std::string> codes;
  // Severity 0 marks errors; warnings and hints are passed over.
  for (const auto& message : report["messages"])
    if (message["severity"] == 0) codes.push_back(message["code"]);
  return codes;
}

TEST(GlbBuilder, AnOnlyEmptyViewReferencesNoMissingBuffer) {
  auto g = Gltf::create("t");
  // The only data is empty, so no buffer is written. A view kept in the file would then refer to a
  // buffer that does not exist.
  ASSERT_TRUE(g.accessor({}, gltf::UINT, 0, 1, false));
  const auto glb = finish(std::move(g));
  auto parts = split(glb);
  EXPECT_TRUE(parts.bin.empty());
  auto doc = nlohmann::json::parse(parts.json);
  EXPECT_FALSE(doc.contains("buffers"));
  EXPECT_FALSE(doc.contains("bufferViews")) << "an empty view is left out with the empty buffer";
  ASSERT_EQ(doc["accessors"].size(), 1u);
  EXPECT_FALSE(doc["accessors"][0].contains("bufferView")) << parts.json;
  EXPECT_EQ(doc["accessors"][0]["count"], 0);
  // The skip comes after the JSON checks, so those run without the validator too.
  if (auto missing = v2a_test::validator_missing("gltf-validator")) GTEST_SKIP() << *missing;
  // What remains is the builder's own layout: an accessor of count 0.
  for (const std::string& code : validator_error_codes(glb)) EXPECT_EQ(code, "VALUE_NOT_IN_RANGE");
}

TEST(GlbBuilder, ImagesShareOneSamplerAndDetectKtx2) {
  auto g = Gltf::create("t");
  // One byte short of the magic: a partial match must not count as KTX2, and the image falls back
  // to PNG.
  std::vector<std::uint8_t> almost(v2a_convert::texture::KTX2_MAGIC.begin(),
                                   v2a_convert::texture::KTX2_MAGIC.end() - 1);
  std::vector<std::uint8_t> full(v2a_convert::texture::KTX2_MAGIC.begin(), v2a_convert::texture::KTX2_MAGIC.end());
  // The extra byte makes the input longer than the magic, so detection has to go by the prefix and
  // not by equality.
  full.push_back(0);
  ASSERT_EQ(*g.image(almost, "a"), 0u);
  ASSERT_EQ(*g.image(full, "b"), 1u);
  auto doc = nlohmann::json::parse(split(finish(std::move(g))).json);
  EXPECT_EQ(doc["images"][0]["mimeType"], "image/png");
  EXPECT_EQ(doc["images"][1]["mimeType"], "image/ktx2");
  EXPECT_EQ(doc["images"][1]["name"], "b");
  EXPECT_EQ(doc["samplers"].size(), 1u);
  // The KTX2 image is its texture's source through the converter's own extension, which the file
  // requires (there is no PNG fallback).
  EXPECT_EQ(doc["textures"].dump(),
            R"([{"sampler":0,"source":0},{"extensions":{"SKARVENDEL_texture_ktx2":{"source":1}},"sampler":0}])");
  EXPECT_EQ(doc["extensionsUsed"].dump(), R"(["SKARVENDEL_texture_ktx2"])");
  EXPECT_EQ(doc["extensionsRequired"].dump(), R"(["SKARVENDEL_texture_ktx2"])");
}

TEST(GlbBuilder, TopLevelArrays) {
  auto g = Gltf::create("t");
  // add appends to an array that is already in the document and does not create one.
  auto r = g.add("cameras", Value::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "missing glTF array cameras");
  // Left empty on purpose: finishing drops an empty extensionsUsed, as the search further down
  // confirms.
  g.doc.set("extensionsUsed", Value::array());
  g.doc.set("cameras", Value::array());
  Value cam;
  cam.set("type", "perspective");
  Value persp;
  persp.set("yfov", 1.0);
  persp.set("znear", 0.1);
  cam.set("perspective", persp);
  ASSERT_EQ(*g.add("cameras", cam), 0u);
  g.doc.set("scene", Value(std::string("not an array")));
  // A key that holds something other than an array gives the same error as an absent key.
  EXPECT_EQ(g.add("scene", 1).error().text, "missing glTF array scene");
  // Puts a usable scene index back before the document is finished.
  g.doc.set("scene", 0);
  auto parts = split(finish(std::move(g)));
  EXPECT_EQ(parts.json.find("extensionsUsed"), std::string::npos);
  // rfind from position 0 can only match at the start, so this is a prefix test. The keys come out
  // sorted, although cameras was added after scene existed.
  EXPECT_EQ(parts.json.rfind(R"({"asset":)", 0), 0u);
  EXPECT_LT(parts.json.find(R"("asset")"), parts.json.find(R"("cameras")"));
  EXPECT_LT(parts.json.find(R"("cameras")"), parts.json.find(R"("scene")"));
}

// A textured triangle: positions with bounds, normals, texture coordinates, indices, a material and a PNG.
std::vector<std::uint8_t> triangle_glb() {
  // The views lie at 0, 36, 72 and 96. The indices end at 102, so the image starts at 104 after
  // two bytes of padding.
  auto g = Gltf::create("skarvendel test");
  std::vector<float> pos{0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::vector<float> nrm{0, 0, 1, 0, 0, 1, 0, 0, 1};
  std::vector<float> uv{0, 0, 1, 0, 0, 1};
  std::vector<std::uint16_t> idx{0, 1, 2};
  // Three positions of three floats make 36 bytes. All points lie in the plane z = 0, so both
  // bounds have 0 there.
  auto p = g.accessor(bytes_of(pos), gltf::FLOAT, 3, 3, false, Bounds{{0, 0, 0}, {1, 1, 0}}, 34962);
  auto n = g.accessor(bytes_of(nrm), gltf::FLOAT, 3, 3, false, std::nullopt, 34962);
  auto t = g.accessor(bytes_of(uv), gltf::FLOAT, 3, 2, false, std::nullopt, 34962);
  auto i = g.accessor(bytes_of(idx), gltf::USHORT, 3, 1, false, std::nullopt, 34963);
  auto tex = g.image(kPng, "albedo");
  // Records a failed step but does not stop; the results are dereferenced below.
  EXPECT_TRUE(p && n && t && i && tex);
  Value material;
  Value pbr;
  Value base;
  // The value that image returns is used as a texture index here, not as an image index.
  base.set("index", Value(static_cast<std::uint64_t>(*tex)));
  pbr.set("baseColorTexture", base);
  pbr.set("metallicFactor", 0.0);
  material.set("pbrMetallicRoughness", pbr);
  material.set("name", "m");
  auto mat = g.add("materials", material);
  Value attributes;
  attributes.set("POSITION", Value(static_cast<std::uint64_t>(*p)));
  attributes.set("NORMAL", Value(static_cast<std::uint64_t>(*n)));
  attributes.set("TEXCOORD_0", Value(static_cast<std::uint64_t>(*t)));
  Value prim;
  prim.set("attributes", attributes);
  prim.set("indices", Value(static_cast<std::uint64_t>(*i)));
  prim.set("material", Value(static_cast<std::uint64_t>(*mat)));
  Value mesh;
  mesh.set("primitives", Value(v2a_convert::value::Array{prim}));
  auto m = g.add("meshes", mesh);
  Value node;
  node.set("mesh", Value(static_cast<std::uint64_t>(*m)));
  node.set("name", "triangle");
  auto nd = g.add("nodes", node);
  // The builder starts with one scene whose node list is empty. Without this push the triangle's
  // node would belong to no scene.
  auto* scenes = g.doc.as_object()->at("scenes").as_array();
  (*scenes)[0].as_object()->at("nodes").push(Value(static_cast<std::uint64_t>(*nd)));
  return finish(std::move(g));
}

TEST(GlbBuilder, TexturedMeshPassesValidatorAndLoads) {
  auto glb = triangle_glb();
  expect_valid(glb);
  auto model = expect_loads(glb);
  ASSERT_EQ(model.meshes.size(), 1u);
  ASSERT_EQ(model.accessors.size(), 4u);
  EXPECT_EQ(model.accessors[0].maxValues, (std::vector<double>{1, 1, 0}));
  EXPECT_EQ(model.images.size(), 1u);
  EXPECT_EQ(model.images[0].mimeType, "image/png");
  // Accessor 3 is the index accessor, the fourth one added.
  const auto& view = model.bufferViews[static_cast<std::size_t>(model.accessors[3].bufferView)];
  EXPECT_EQ(view.byteOffset % 4, 0u);
  // The cast needs a view aligned for 16-bit values, and the offset check above covers the view's
  // place in the buffer. The last index is 2, which shows that the padding before and after did
  // not shift the data.
  const auto* idx = reinterpret_cast<const std::uint16_t*>(model.buffers[0].data.data() + view.byteOffset);
  EXPECT_EQ(idx[2], 2);
}

TEST(GlbBuilder, Ktx2ImageIsEmbeddedAsKtx2) {
  // A 4 by 4 BC1 image is a single block of 8 bytes, so one level of that size is complete.
  std::vector<std::vector<std::uint8_t>> levels{std::vector<std::uint8_t>(8, 0)};
  auto ktx = v2a_convert::texture::ktx2(v2a_convert::texture::Block::Bc1, true, 4, 4, levels);
  auto g = Gltf::create("t");
  auto tex = g.image(ktx, "albedo");
  ASSERT_TRUE(tex);
  auto glb = finish(std::move(g));
  auto parts = split(glb);
  EXPECT_NE(parts.json.find(R"("mimeType":"image/ktx2")"), std::string::npos);
  // The load succeeds because the image callback accepts bytes that stb_image could not decode.
  expect_loads(glb);
}

}  // namespace
