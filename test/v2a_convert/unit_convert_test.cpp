// The unit conversion over storage held in memory: files found through the unit description and the
// listing, extraction batches, animation files chained and filtered by name, textures converted for
// their kind or left out when the storage lacks them, and the conversion's failures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "convert_fixture.hpp"
#include "fixtures/v2a_model/unit_model.hpp"
#include "fixtures/v2a_texture/bc_encoder.hpp"
#include "fixtures/v2a_texture/container_writer.hpp"
#include "glb_checks.hpp"
#include "node_tools.hpp"
#include "fixtures/grfl/grfl_tree.hpp"
#include "unit_convert/unit_convert.hpp"
#include "value/json.hpp"

namespace {

using fixtures::grfl::grfl_of;

using namespace v2a_convert_test;
namespace fx = fixtures::v2a_model;
namespace unit_convert = v2a_convert::unit_convert;
using v2a_convert::value::Value;

const char* const UNIT = "data/hd/units/hero.json";

class UnitConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    unit_json(R"({"name": "Hero", "entities": [
      {"name": "entity_root", "components": [
        {"type": "SkeletonDefinitionComponent", "filename": "data/hd/units/hero/hero.skeleton"},
        {"type": "TransformDefinitionComponent", "scale": {"x": 1.5}}]},
      {"name": "entity_body", "components": [{"type": "UnitPartComponent", "part": "body", "variant": "lit"}]},
      {"name": "entity_body_hvy", "components": [{"type": "UnitPartComponent", "part": "body", "variant": "hvy"}]}]})");
    m.grfl["data/hd/units/hero/hero.skeleton"] = grfl_of(fx::skeleton());
    m.grfl["data/hd/units/hero/body_lit_lod0.model"] = grfl_of(fx::body());
    m.grfl["data/hd/units/hero/body_hvy_lod0.model"] = bytes("never read");
    m.grfl["data/hd/units/hero/animation/combined.animations"] = grfl_of(fx::animation_file({fx::walk(), fx::idle()}));
    Value run = fx::walk();
    run.set("Name", "run");
    m.grfl["data/hd/extra/more.animations"] = grfl_of(fx::animation_file({fx::walk(), run}));
    // The albedo keeps its blocks (KTX2); the normal map is raw RGBA (PNG); the ORM map is not in storage.
    const auto picture = fixtures::v2a_texture::gradient(8, 8);
    m.files["data/hd/units/hero/skin_alb.texture"] = fixtures::v2a_texture::build_container(
        57, 8, 8, {fixtures::v2a_texture::encode(fixtures::v2a_texture::Encoding::Bc1, picture)});
    m.files["data/hd/units/hero/skin_nrm.texture"] = fixtures::v2a_texture::build_container(31, 8, 8, {picture.pixels});
    m.files["data/hd/env/texture/terrain/act2/sand_alb.texture"] = bytes("never read");
  }
  void unit_json(std::string_view text) { m.files[UNIT] = bytes(text); }
  std::expected<v2a_convert::model::ModelOutput, v2a_convert::Error> convert(std::vector<std::string> patterns = {},
                                                                             std::vector<std::string> extra = {}) {
    return unit_convert::convert_unit(m, {UNIT, {}, false, std::move(patterns), std::move(extra), {}, {}, 1024});
  }

  MemoryAccess m;
};

TEST_F(UnitConversion, ConvertsTheUnitThroughItsFiles) {
  auto out =
      convert({}, {"Data\\HD\\Extra\\More.animations", "data/hd/EXTRA/more.animations", "data/hd/absent.animations"});
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(out->bones, 4u);
  EXPECT_EQ(out->meshes, 1u);
  // Two animation files: the first file's walk wins.
  EXPECT_EQ(out->clips, (std::vector<std::string>{"walk", "idle", "run"}));
  ASSERT_EQ(m.prefetches.size(), 2u);
  EXPECT_EQ(m.prefetches[0], (std::vector<std::string>{
                                 "data/hd/units/hero/body_lit_lod0.model", "data/hd/units/hero/hero.skeleton",
                                 "data/hd/units/hero/animation/combined.animations", "Data/HD/Extra/More.animations"}));
  // Every listed texture of the models, as stored, each once, in byte order (the decal's too).
  EXPECT_EQ(m.prefetches[1], (std::vector<std::string>{fx::SKIN_ALBEDO, fx::SAND_ALBEDO, fx::SKIN_NORMAL}));

  // A unit whose albedo keeps its blocks as KTX2 passes the strict validator: the KTX2 image is its
  // texture's source through the converter's own extension, which the document requires; the PNG one is
  // a core source.
  expect_valid_glb(out->glb);
  const auto gltf = load_glb(out->glb);
  EXPECT_EQ(gltf.nodes.at(0).name, "Hero");
  EXPECT_EQ(gltf.nodes.at(0).scale, (std::vector<double>{1.5, 1, 1}));
  ASSERT_EQ(gltf.images.size(), 2u);
  EXPECT_EQ(gltf.images[0].mimeType, "image/ktx2");
  EXPECT_EQ(gltf.images[1].mimeType, "image/png");
  ASSERT_EQ(gltf.textures.size(), 2u);
  EXPECT_EQ(gltf.textures[0].source, -1);
  ASSERT_TRUE(gltf.textures[0].extensions.count("SKARVENDEL_texture_ktx2"));
  EXPECT_EQ(gltf.textures[0].extensions.at("SKARVENDEL_texture_ktx2").Get("source").GetNumberAsInt(), 0);
  EXPECT_EQ(gltf.textures[1].source, 1);
  EXPECT_EQ(gltf.extensionsUsed, std::vector<std::string>{"SKARVENDEL_texture_ktx2"});
  EXPECT_EQ(gltf.extensionsRequired, std::vector<std::string>{"SKARVENDEL_texture_ktx2"});
  // What the extension states holds for the embedded bytes, read by the independent KTX2 parser: BC1
  // blocks as they are (sRGB), no supercompression. Such data is not the Basis data that
  // KHR_texture_basisu names, so the file must not declare that one.
  if (auto missing = v2a_test::validator_missing("ktx-parse")) GTEST_SKIP() << *missing;
  const auto& view = gltf.bufferViews.at(static_cast<std::size_t>(gltf.images[0].bufferView));
  const auto* at = gltf.buffers.at(0).data.data() + view.byteOffset;
  const std::vector<std::uint8_t> ktx2(at, at + view.byteLength);
  auto parsed = v2a_test::run_script("parse_ktx2.mjs", ktx2, ".ktx2");
  ASSERT_EQ(parsed.exit_code, 0) << parsed.output;
  const auto fields = nlohmann::json::parse(parsed.output);
  EXPECT_EQ(fields["vkFormat"], 134) << "BC1 RGBA sRGB";
  EXPECT_EQ(fields["supercompressionScheme"], 0);
  const auto& skin = gltf.materials.at(0);
  EXPECT_EQ(skin.pbrMetallicRoughness.metallicRoughnessTexture.index, -1);  // the ORM map is not in storage
  EXPECT_EQ(skin.pbrMetallicRoughness.metallicFactor, 0.0);
  // The decal's texture is never read.
  for (const std::string& read : m.reads) EXPECT_EQ(read.find("sand"), std::string::npos) << read;
}

TEST_F(UnitConversion, ClipPatternsAndOneAnimationFile) {
  auto out = convert({"w*", "idle?"});
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(out->clips, std::vector<std::string>{"walk"});
  m.grfl["data/hd/units/hero/animation/combined.animations"] = grfl_of(fx::animation_file({fx::walk(), fx::walk()}));
  out = convert();
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(out->clips, (std::vector<std::string>{"walk", "walk"}));
}

TEST_F(UnitConversion, TheFirstModelStandsInForAMissingSkeleton) {
  unit_json(
      R"({"entities": [{"name": "b", "components": [{"type": "UnitPartComponent", "part": "body", "variant": "lit"}]}]})");
  Value both = fx::body();
  both.set("Skeletons", fx::skeleton()["Skeletons"]);
  m.grfl["data/hd/units/hero/body_lit_lod0.model"] = grfl_of(both);
  // With every texture on the RGBA path the GLB is core glTF (KTX2 images are not) and validates.
  const auto picture = fixtures::v2a_texture::gradient(8, 8);
  m.files["data/hd/units/hero/skin_alb.texture"] = fixtures::v2a_texture::build_container(31, 8, 8, {picture.pixels});
  auto out = convert();
  ASSERT_TRUE(out) << out.error().text;
  expect_valid_glb(out->glb);
  EXPECT_EQ(m.prefetches.at(0).at(0), m.prefetches.at(0).at(1));
  EXPECT_EQ(load_glb(out->glb).nodes.at(0).name, "hero");
}

TEST_F(UnitConversion, Failures) {
  unit_json(
      R"({"entities": [{"name": "b", "components": [{"type": "UnitPartComponent", "part": "arm", "variant": ""}]}]})");
  auto none = convert();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "No skeleton or model found for unit");
  EXPECT_TRUE(m.prefetches.empty());

  SetUp();
  m.grfl["data/hd/units/hero/animation/combined.animations"] = bytes("GRFL broken");
  auto broken = convert();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text, "not a GRFL version 1 image");

  SetUp();
  m.files["data/hd/units/hero/skin_nrm.texture"] = bytes("not a texture");
  auto texture = convert();
  ASSERT_FALSE(texture);
  EXPECT_EQ(texture.error().text, "not a V2A texture");
}

}  // namespace
