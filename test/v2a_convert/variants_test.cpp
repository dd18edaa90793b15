// Variant tables and tinted textures: the worked pixels, mask sampling, the neutral test, the digest
// paths and the whole bake over a unit held in memory.
#include <png.h>

#include <cstring>

#include "convert_fixture.hpp"
#include "fixtures/v2a_texture/container_writer.hpp"
#include "fixtures/grfl/grfl_tree.hpp"
#include "value/json_parse.hpp"
#include "variants/variants.hpp"

namespace {

using fixtures::grfl::grfl_of;

using namespace v2a_convert_test;
using v2a_convert::texture::Image;
using v2a_convert::value::Value;
namespace variants = v2a_convert::variants;

// A parse error is recorded as a test failure and the caller goes on with a default Value. The
// streamed message is evaluated only when the check fails, so error() is not touched after a good
// parse.
Value json(std::string_view text) {
  auto v = v2a_convert::value::parse_json(text);
  EXPECT_TRUE(v) << v.error().text;
  return v ? *v : Value();
}

// The text must be a JSON array, because the result of as_array() is dereferenced at once. The
// array is returned by value and so outlives the temporary tree.
v2a_convert::value::Array transforms(std::string_view text) { return *json(text).as_array(); }

Image pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) { return {1, 1, {r, g, b, a}}; }

// Reads back the first pixel only, which is the whole result for the 1x1 images used here. A
// refused tint is recorded as a failure and yields four zeros.
std::array<std::uint8_t, 4> tinted(const Image& albedo, const Image& mask, std::string_view list) {
  auto out = variants::tint_image(albedo, mask, transforms(list));
  EXPECT_TRUE(out) << out.error().text;
  if (!out) return {};
  return {out->rgba[0], out->rgba[1], out->rgba[2], out->rgba[3]};
}

// Each transform is weighted by its own mask channel. In the second case the mask gives 128/255,
// about 0.502, so red moves halfway to its opposite cyan: 255 falls to 127 and the zeros rise to
// 128. A missing "w" in an adjustment counts as 1. In the case with four transforms the mask alpha
// is 255, yet the colour stays, so alpha does not drive the fourth. The albedo's alpha passes
// through, as the 77 shows.
TEST(Tint, WorkedPixels) {
  struct Case {
    Image albedo, mask;
    const char* transforms;
    std::array<std::uint8_t, 4> result;
  };
  // clang-format off
  const Case cases[] = {
      {pixel(255, 0, 0, 77), pixel(255, 0, 0), R"([{"colorAdjustment": {"x": 0.5, "y": 0, "z": 0, "w": 1}}])", {0, 255, 255, 77}},
      {pixel(255, 0, 0), pixel(128, 0, 0), R"([{"colorAdjustment": {"x": 0.5, "y": 0, "z": 0, "w": 1}}])", {127, 128, 128, 255}},
      {pixel(128, 128, 128), pixel(255, 0, 0), R"([{"colorTint": {"x": 1, "y": 0, "z": 0, "w": 1}}])", {166, 64, 64, 255}},
      {pixel(100, 150, 200), pixel(255, 0, 0), R"([{"colorAdjustment": {"x": 0, "y": -1, "z": 0, "w": 1}}])", {200, 200, 200, 255}},
      // The second transform acts through green only; a zero channel leaves the colour alone.
      {pixel(255, 0, 0), pixel(0, 255, 0), R"([{"colorTint": {"w": 1}}, {"colorAdjustment": {"x": 0.5}}])", {0, 255, 255, 255}},
      {pixel(255, 0, 0), pixel(0, 0, 0, 255),
       R"([{"colorAdjustment": {"x": 0.5}}, {"colorAdjustment": {"x": 0.5}}, {"colorAdjustment": {"x": 0.5}},
           {"colorAdjustment": {"x": 0.5}}])",
       {255, 0, 0, 255}},
      // A full shift leaves the hue; a weight of 0 keeps the colour; value goes up by half of z.
      {pixel(200, 40, 90), pixel(255, 0, 0), R"([{"colorAdjustment": {"x": 1.0}}])", {200, 40, 90, 255}},
      {pixel(200, 40, 90), pixel(255, 0, 0), R"([{"colorAdjustment": {"x": 0.3, "w": 0}}])", {200, 40, 90, 255}},
      {pixel(100, 50, 50), pixel(255, 0, 0), R"([{"colorAdjustment": {"z": 1}}])", {150, 75, 75, 255}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(tinted(c.albedo, c.mask, c.transforms), c.result) << c.transforms;

  // Hue is a circle, so a shift of -0.25 must land where 0.75 does. Three unequal channels give
  // the colour a definite hue that a wrong wrap would change.
  const Image colour = pixel(30, 160, 220);
  EXPECT_EQ(tinted(colour, pixel(255, 0, 0), R"([{"colorAdjustment": {"x": -0.25}}])"),
            tinted(colour, pixel(255, 0, 0), R"([{"colorAdjustment": {"x": 0.75}}])"));
}

// Mask samples are taken at pixel centres and blended linearly. Albedo pixel i falls at (i + 0.5)
// * 2 / 4 - 0.5 in the mask, which gives -0.25, 0.25, 0.75 and 1.25. The ends clamp to the edge
// pixels, so the weights are 0, 0.25, 0.75 and 1, and red falls 255, 191, 64, 0.
TEST(Tint, MaskIsStretchedOverTheAlbedoWithClampedEdges) {
  const Image albedo{4, 1, {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}};
  const Image mask{2, 1, {0, 0, 0, 0, 255, 0, 0, 0}};
  auto out = variants::tint_image(albedo, mask, transforms(R"([{"colorAdjustment": {"x": 0.5}}])"));
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(out->rgba,
            (std::vector<std::uint8_t>{255, 0, 0, 255, 191, 64, 64, 255, 64, 191, 191, 255, 0, 255, 255, 255}));

  // The first albedo claims 2x1 but has 4 bytes instead of 8, and the second mask has no pixels.
  // Both are refused even though the transform list is empty, so the size check does not depend on
  // there being work to do.
  for (const auto& [a, m] :
       {std::pair{Image{2, 1, {1, 2, 3, 4}}, pixel(0, 0, 0)}, std::pair{pixel(0, 0, 0), Image{0, 0, {}}}}) {
    auto bad = variants::tint_image(a, m, {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text, "Invalid image dimensions");
  }
}

// Offsets count by size, so -0.5 is as active as 0.5. A tint is judged by its "w" alone: with -1
// it does nothing, whatever its colour. Entries of the wrong type count as neutral, and a single
// active transform makes the whole list active.
TEST(Tint, NeutralTransformsDigestsAndFields) {
  const std::pair<const char*, bool> neutral[] = {
      {"[]", true},
      {R"([{"colorAdjustment": {"x": 0.0005, "y": -0.001, "z": 0.001, "w": 0}}])", true},
      {R"([{"colorAdjustment": {"x": 0.002}}])", false},
      {R"([{"colorAdjustment": {"y": -0.5}}])", false},
      {R"([{"colorTint": {"x": 1, "w": -1}}])", true},
      {R"([{"colorTint": {"w": 0.5}}])", false},
      {R"([7, {"colorAdjustment": "x"}])", true},
      {R"([{}, {"colorAdjustment": {"z": 0.01}}])", false},
  };
  for (const auto& [list, expected] : neutral)
    EXPECT_EQ(variants::transforms_neutral(transforms(list)), expected) << list;

  // The digest is the first 24 hex digits, or 12 bytes, of SHA-256. Output paths are built from
  // it, so a different length or hash would move every baked file.
  EXPECT_EQ(variants::short_digest(""), "e3b0c44298fc1c149afbf4c8");
  EXPECT_EQ(variants::short_digest("abc"), "ba7816bf8f01cfea414140de");
  // The fallback works per component: "strong" is not a number, so only w takes the 9. When the
  // value is not an object, the whole fallback comes back.
  const Value t = json(R"({"colorTint": {"x": 1, "y": -2, "z": 0.5, "w": "strong"}})");
  EXPECT_EQ(variants::vec4_field(t, "colorTint", {9, 9, 9, 9}), (std::array<float, 4>{1, -2, 0.5f, 9}));
  EXPECT_EQ(variants::vec4_field(Value(3), "colorTint", {0, 0, 0, 1}), (std::array<float, 4>{0, 0, 0, 1}));
}

// Any decoding error gives an empty Image, so the size checks in the tests fail instead of
// comparing stale pixels.
Image decode_png(const Bytes& bytes) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  // libpng's simplified reader expects a zeroed struct with the version filled in before the first
  // call.
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return {};
  // The format must be set between the two read calls: the first fills in the file's own format,
  // while PNG_IMAGE_SIZE and the second call use the one asked for here.
  png.format = PNG_FORMAT_RGBA;
  Image out{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr)) return {};
  return out;
}

// Makes a container of one solid colour, with w * h pixels of four bytes each.
Bytes texture(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> colour) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < w * h; ++i) rgba.insert(rgba.end(), colour.begin(), colour.end());
  return fixtures::v2a_texture::build_container(31, w, h, {rgba});
}

// Builds one material binding with an albedo and a mask entry. The file name sits three levels
// down in each entry, under Map, Texture and FromFileName.
Value material(std::string name, std::string albedo, std::string mask) {
  Value maps = Value::array();
  for (const auto& [usage, file] :
       {std::pair{std::string("AlbedoTexture"), albedo}, std::pair{std::string("MaskTexture"), mask}}) {
    Value map;
    map.set("Usage", usage);
    // set() returns the stored child, not the object it was called on, so each chained call goes
    // one level deeper.
    map.set("Map", Value()).set("Texture", Value()).set("FromFileName", file);
    maps.push(std::move(map));
  }
  Value binding;
  // m refers to the value inside binding, so the name and maps written through it end up in the
  // returned tree.
  Value& m = binding.set("Material", Value());
  m.set("Name", name);
  m.set("Maps", std::move(maps));
  return binding;
}

// The mesh list is taken by value so that the bindings can be moved out of it into the tree.
Value model(std::vector<std::tuple<std::string, std::int64_t, std::vector<Value>>> meshes) {
  Value root;
  Value list = Value::array();
  for (auto& [name, layer, bindings] : meshes) {
    Value mesh;
    mesh.set("Name", name);
    mesh.set("ExtendedData", Value()).set("meshRenderLayer", layer);
    Value b = Value::array();
    for (auto& binding : bindings) b.push(std::move(binding));
    mesh.set("MaterialBindings", std::move(b));
    list.push(std::move(mesh));
  }
  root.set("Meshes", std::move(list));
  return root;
}

class Bake : public ::testing::Test {
 protected:
  static constexpr const char* UNIT = "data/hd/character/enemy/zombie.json";
  static constexpr const char* TABLE = "data/hd/character/enemy/zombie/zombie_variant.json";

  void SetUp() override {
    // The torso has no model component, so its model path comes from the unit folder, the part and
    // the variant: zombie/torso_lit_lod0.model. The legs name theirs, and "Data\HD\Legs.model" is
    // looked up in lower case, with forward slashes and "_lod0" before the extension. The ghost
    // belongs to no part.
    m.files[UNIT] = bytes(R"({"entities": [
      {"name": "torso", "components": [{"type": "UnitPartComponent", "part": "torso", "variant": "lit"}]},
      {"name": "legs", "components": [{"type": "UnitPartComponent", "part": "legs", "variant": "a"},
                                      {"type": "ModelDefinitionComponent", "filename": "Data\\HD\\Legs.model"}]},
      {"name": "legs", "components": [{"type": "UnitPartComponent", "part": "legs", "variant": "b"},
                                      {"type": "ModelDefinitionComponent", "filename": "data/hd/legs_b.model"}]},
      {"name": "ghost", "components": [{"type": "ModelDefinitionComponent", "filename": "data/hd/unlisted.model"}]}]})");
    // The table starts with a UTF-8 byte order mark, which the bake has to skip before parsing.
    // The entry without a name is passed over. "dup" appears twice, first with a tint and then
    // with no transforms, to show which one counts.
    m.files[TABLE] = bytes(
        "\xEF\xBB\xBF"
        R"({"entries": [
      {"name": "red", "transforms": [{"colorAdjustment": {"x": 0.5}}]},
      {"name": "plain", "transforms": [{"colorAdjustment": {"x": 0.0001}}]},
      {"name": "empty"},
      {"name": "dup", "transforms": [{"colorTint": {"w": 1}}]},
      {"name": "dup", "transforms": []},
      {"transforms": [{"colorAdjustment": {"x": 0.5}}]}]})");
    // Only the skin may be baked from this model. The cloth mask lacks "ktint" in its name, the
    // gore hangs on a death mesh and the shade on render layer 16. The mixed case and backslashes
    // in the skin's paths must be evened out before the lookup.
    m.grfl["data/hd/character/enemy/zombie/torso_lit_lod0.model"] = grfl_of(model({
        {"body",
         0,
         {material("skin", "Data\\Tex\\Skin_Alb.texture", "data/tex/skin_KTint.texture"),
          material("cloth", "data/tex/cloth.texture", "data/tex/cloth_mask.texture")}},
        {"death_body", 0, {material("gore", "data/tex/a.texture", "data/tex/ktint.texture")}},
        {"shadow", 16, {material("shade", "data/tex/a.texture", "data/tex/ktint.texture")}},
    }));
    // This model also has a "skin", which clashes with the torso's and so shows which part wins.
    m.grfl["data/hd/legs_lod0.model"] = grfl_of(model({
        {"legs",
         0,
         {material("skin", "data/tex/legs_alb.texture", "data/tex/legs_ktint.texture"),
          material("boots", "data/tex/boots.texture", "data/tex/boots_ktint.texture")}},
    }));
    // At 8x4 this is the one albedo above the default limit of 4, so it has to shrink to 4x2.
    m.files["data/tex/legs_alb.texture"] = texture(8, 4, {255, 0, 0, 99});
    m.files["data/tex/legs_ktint.texture"] = texture(1, 1, {255, 0, 0, 0});
    m.files["data/tex/boots.texture"] = texture(2, 2, {0, 0, 255, 255});
    m.files["data/tex/boots_ktint.texture"] = texture(1, 1, {0, 0, 0, 0});
  }

  // An empty parts map leaves the choice to the bake, which then takes variant "a" for the legs.
  variants::Result<variants::VariantOutput> bake(std::set<std::string> requested, std::uint32_t limit = 4,
                                                 std::map<std::string, std::string> parts = {}) {
    return variants::build_variants(m, UNIT, "zombie", parts, false, requested, limit);
  }

  // Each test gets a new store filled by SetUp and may add or erase entries before it bakes.
  MemoryAccess m;
};

TEST_F(Bake, RequestedVariantsBecomeTintedPngsUnderDigestPaths) {
  auto out = bake({"red", "plain", "empty", "dup"});
  ASSERT_TRUE(out) << out.error().text;
  // The path is made of three digests, for the unit key, the variant and the material, so no raw
  // name reaches a file name.
  const std::string dir = "variants/" + variants::short_digest("zombie") + "/" + variants::short_digest("red") + "/";
  const std::string skin = dir + variants::short_digest("skin") + ".png";
  const std::string boots = dir + variants::short_digest("boots") + ".png";
  using Table = std::map<std::string, std::map<std::string, std::string>>;
  // Requested variants with nothing to change stay in the table with an empty map and produce no
  // files. "dup" is among them, so its last entry replaced the tinted one.
  EXPECT_EQ(out->variants,
            (Table{{"dup", {}}, {"empty", {}}, {"plain", {}}, {"red", {{"boots", boots}, {"skin", skin}}}}));
  ASSERT_EQ(out->files.size(), 2u);

  // The later part's "skin" wins; its albedo is bounded to the limit and keeps its alpha.
  const Image image = decode_png(out->files.at(skin));
  ASSERT_EQ(image.width, 4u);
  ASSERT_EQ(image.height, 2u);
  // Half a turn of hue takes red to cyan. Alpha stays 99 although the mask's alpha is 0.
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    EXPECT_EQ((std::array{image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]}),
              (std::array<std::uint8_t, 4>{0, 255, 255, 99}));
  }
  // A mask of zero leaves the boots blue.
  std::vector<std::uint8_t> blue;
  for (int i = 0; i < 4; ++i) blue.insert(blue.end(), {0, 0, 255, 255});
  EXPECT_EQ(decode_png(out->files.at(boots)).rgba, blue);

  // Every texture came in one prefetch: per material in name order, albedo then mask.
  ASSERT_EQ(m.prefetches.size(), 1u);
  EXPECT_EQ(m.prefetches[0], (std::vector<std::string>{"data/tex/boots.texture", "data/tex/boots_ktint.texture",
                                                       "data/tex/legs_alb.texture", "data/tex/legs_ktint.texture"}));
}

TEST_F(Bake, PartChoicesAndTheTableBesideTheUnit) {
  // legs "b" has no listed model, so only the torso's materials remain; cloth has no "ktint" mask.
  m.files["data/tex/skin_alb.texture"] = texture(2, 2, {10, 20, 30, 255});
  // With legs "b" chosen the torso's skin is no longer replaced, so its textures are needed now;
  // SetUp leaves them out.
  m.files["data/tex/skin_ktint.texture"] = texture(1, 1, {0, 0, 0, 0});
  m.files["data/hd/character/enemy/zombie_variant.json"] = bytes(R"({"entries": [{"name": "beside"}]})");
  auto out = bake({"red"}, 1024, {{"legs", "b"}});
  ASSERT_TRUE(out) << out.error().text;
  ASSERT_EQ(out->variants.at("red").size(), 1u);
  EXPECT_TRUE(out->variants.at("red").contains("skin"));

  // While both tables exist, the one in the unit's own folder is used, since "red" is found only
  // there. Once it is gone, the table next to the unit file takes over.
  m.files.erase(TABLE);
  out = bake({"beside"});
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(out->variants, (std::map<std::string, std::map<std::string, std::string>>{{"beside", {}}}));
}

TEST_F(Bake, FailuresNameWhatIsMissing) {
  MemoryAccess untouched;
  // With nothing requested the bake returns an empty result before it asks the store for a
  // listing.
  auto none = variants::build_variants(untouched, "data/x.json", "k", {}, false, {}, 1024);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, variants::VariantOutput{});
  EXPECT_EQ(untouched.listings, 0);

  // Requested names are checked in set order and the first one missing is reported, so "a" is
  // named and "b" is not.
  const std::pair<std::set<std::string>, std::string> missing[] = {
      {{"a", "b"}, std::string("Variant a missing in ") + TABLE},
      {{"red", "zz"}, std::string("Variant zz missing in ") + TABLE},
  };
  for (const auto& [requested, error] : missing) {
    auto out = bake(requested);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text, error);
  }
  auto choice = bake({"red"}, 4, {{"legs", "c"}});
  ASSERT_FALSE(choice);
  EXPECT_EQ(choice.error().text, "part legs: no variant c");

  // A table that exists but does not parse must report the parser's error. Reporting it as
  // unavailable, or its variants as missing, would hide the real cause.
  m.files[TABLE] = bytes("{\"entries\": [");
  auto broken = bake({"red"});
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().text.empty());
  EXPECT_FALSE(broken.error().text.starts_with("Variant"));

  // With neither table present no single table path can be blamed, so the message names the unit.
  m.files.erase(TABLE);
  auto absent = bake({"red"});
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().text, std::string("Variant table unavailable for ") + UNIT);
}

}  // namespace
