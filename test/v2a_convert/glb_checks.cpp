/*
 * Validates, loads and takes apart finished GLB bytes for the tests, and packs small containers
 * for them. The defines must precede the include, since they make tiny_gltf.h emit its function
 * bodies and those of stb_image here. glb_json and glb_of share one layout: a 12-byte header, an
 * 8-byte chunk header, then the JSON from byte 20.
 */
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define STB_IMAGE_IMPLEMENTATION
#include "glb_checks.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "node_tools.hpp"
#include "value/json_parse.hpp"

namespace v2a_convert_test {

namespace {
// Reports success without touching the image, so formats that stb_image cannot decode still load,
// with no pixels.
bool accept_any_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                      void*) {
  return true;
}
}  // namespace

void expect_valid_glb(const std::vector<std::uint8_t>& glb) {
  // The skip returns from this helper only; the caller goes on to its next statement.
  if (auto missing = v2a_test::validator_missing("gltf-validator")) {
    GTEST_SKIP() << "glTF validator not run: " << *missing;
  }
  auto run = v2a_test::run_script("validate_gltf.mjs", glb, ".glb");
  // With exceptions off, output that is not JSON becomes a discarded value, and the assertion
  // below can print it.
  auto report = nlohmann::json::parse(run.output, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(report["numErrors"], 0) << run.output;
}

tinygltf::Model load_glb(const std::vector<std::uint8_t>& glb) {
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(accept_any_image, nullptr);
  tinygltf::Model model;
  std::string err, warn;
  const bool ok = loader.LoadBinaryFromMemory(&model, &err, &warn, glb.data(), static_cast<unsigned>(glb.size()));
  EXPECT_TRUE(ok) << err;
  return model;
}

v2a_convert::value::Value glb_json(const std::vector<std::uint8_t>& glb) {
  // Input too short for both headers gives a default value and no test failure.
  if (glb.size() < 20) return {};
  const std::uint32_t length = std::uint32_t(glb[12]) | std::uint32_t(glb[13]) << 8 | std::uint32_t(glb[14]) << 16 |
                               std::uint32_t(glb[15]) << 24;
  // Widening before the addition keeps a length near the 32-bit limit from wrapping past this
  // check.
  if (glb.size() < 20 + std::size_t{length}) return {};
  auto doc = v2a_convert::value::parse_json(std::string_view(reinterpret_cast<const char*>(glb.data()) + 20, length));
  EXPECT_TRUE(doc) << doc.error().text;
  return doc ? *doc : v2a_convert::value::Value();
}

std::vector<float> accessor_floats(const tinygltf::Model& model, int index) {
  const tinygltf::Accessor& a = model.accessors.at(static_cast<std::size_t>(index));
  const tinygltf::BufferView& view = model.bufferViews.at(static_cast<std::size_t>(a.bufferView));
  const int components = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
  // Three VEC3 elements give 9 floats, so 36 bytes are copied. The accessor must hold floats in
  // buffer 0; neither is checked here.
  std::vector<float> out(a.count * static_cast<std::size_t>(components));
  std::memcpy(out.data(), model.buffers.at(0).data.data() + view.byteOffset + a.byteOffset, out.size() * 4);
  return out;
}

std::vector<std::uint8_t> glb_of(std::string json, const std::vector<std::uint8_t>& bin) {
  while (json.size() % 4) json.push_back(' ');
  std::vector<std::uint8_t> out = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 0, 0, 0, 0};
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // Written after the padding, so the length counts the blanks: "{}" is stored as 4 bytes.
  u32(static_cast<std::uint32_t>(json.size()));
  out.insert(out.end(), {'J', 'S', 'O', 'N'});
  out.insert(out.end(), json.begin(), json.end());
  u32(static_cast<std::uint32_t>(bin.size()));
  out.insert(out.end(), {'B', 'I', 'N', 0});
  out.insert(out.end(), bin.begin(), bin.end());
  return out;
}

}  // namespace v2a_convert_test
