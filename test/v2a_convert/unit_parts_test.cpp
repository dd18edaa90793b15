// Whole units over storage held in memory: equipment and attached units on the skeleton's bones (slot
// and bone choice, names, offsets in metres, rotations), dyes and the per-kind texture preparation
// checked pixel by pixel through an independent PNG decoder, and textures left out of meshes that have
// no texture coordinates.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>

#include "convert_fixture.hpp"
#include "fixtures/grfl/grfl_tree.hpp"
#include "fixtures/v2a_model/unit_model.hpp"
#include "fixtures/v2a_texture/bc_encoder.hpp"
#include "fixtures/v2a_texture/container_writer.hpp"
#include "glb_checks.hpp"
#include "unit_convert/attachments.hpp"
#include "text/text.hpp"
#include "unit_convert/unit_convert.hpp"

namespace {

using fixtures::grfl::grfl_of;
using namespace v2a_convert_test;
namespace fx = fixtures::v2a_model;
namespace uc = v2a_convert::unit_convert;
using v2a_convert::value::Value;

// These paths double as keys of the in-memory storage, so the text in the JSON and in the requests
// has to match them.
const char* const UNIT = "data/hd/units/hero.json";
const char* const SWORD = "data/hd/items/weapons/sword/sword.json";
const char* const SHIELD = "data/hd/items/shields/buckler/buckler.json";
const char* const QUIVER = "data/hd/units/hero/quiver.json.json";

// The model path is pasted into the JSON without escaping, so it must not contain quotes or
// backslashes.
std::string model_unit(const std::string& model) {
  return R"({"entities": [{"name": "entity_model", "components": [{"type": "ModelDefinitionComponent", "filename": ")" +
         model + R"("}]}]})";
}

// Column-major 4x4 matrices, as glTF keeps them.
using Mat = std::array<double, 16>;
// The product a * b applies b first and then a. The result has to start at zero because the
// innermost loop adds to it.
Mat multiply(const Mat& a, const Mat& b) {
  Mat out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) out[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
  return out;
}
// Builds translation * rotation * scale from a unit quaternion in x, y, z, w order. The nine
// rotation terms are listed column by column, and each column is multiplied by its own axis scale.
Mat trs(std::array<double, 3> t, std::array<double, 4> q, std::array<double, 3> s) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                       2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                       2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
  Mat m{};
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) m[c * 4 + row] = r[c * 3 + row] * s[c];
  m[12] = t[0], m[13] = t[1], m[14] = t[2], m[15] = 1;
  return m;
}
// A rotation about one axis by degrees, as a matrix built without quaternions.
Mat axis_rotation(int axis, double degrees) {
  // Keeping the converter's quaternion formula out of the expected value means that a shared
  // mistake cannot hide. The other two axes are taken in cyclic order, which gives a right-handed
  // turn: for axis 0 and 90°, a = 1 and b = 2, so y is carried to z.
  const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
  Mat m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  m[a * 4 + a] = c, m[a * 4 + b] = s, m[b * 4 + a] = -s, m[b * 4 + b] = c;
  return m;
}
// tinygltf leaves a property that is absent from the file as an empty vector, which is read here
// as the identity. A node's matrix property is not looked at, so the nodes must use separate
// translation, rotation and scale.
Mat local_of(const tinygltf::Node& n) {
  auto get = [](const std::vector<double>& v, std::size_t size, std::vector<double> fallback) {
    return v.size() == size ? v : fallback;
  };
  const auto t = get(n.translation, 3, {0, 0, 0});
  const auto r = get(n.rotation, 4, {0, 0, 0, 1});
  const auto s = get(n.scale, 3, {1, 1, 1});
  return trs({t[0], t[1], t[2]}, {r[0], r[1], r[2], r[3]}, {s[0], s[1], s[2]});
}
// glTF nodes list only their children, so the parent table is built first. The walk then goes up
// to the root and multiplies each parent on the left; it ends because glTF nodes form trees.
Mat world_of(const tinygltf::Model& m, int node) {
  std::vector<int> parent(m.nodes.size(), -1);
  for (std::size_t i = 0; i < m.nodes.size(); ++i)
    for (int c : m.nodes[i].children) parent[static_cast<std::size_t>(c)] = static_cast<int>(i);
  Mat out = local_of(m.nodes[static_cast<std::size_t>(node)]);
  for (int p = parent[static_cast<std::size_t>(node)]; p >= 0; p = parent[static_cast<std::size_t>(p)])
    out = multiply(local_of(m.nodes[static_cast<std::size_t>(p)]), out);
  return out;
}
// The first match wins, and -1 means there is none, so callers have to check the result before
// using it as an index.
int node_named(const tinygltf::Model& m, const std::string& name) {
  for (std::size_t i = 0; i < m.nodes.size(); ++i)
    if (m.nodes[i].name == name) return static_cast<int>(i);
  return -1;
}

// Each test gets its own storage, filled by SetUp. A test may add or replace entries in m before
// it converts.
class Units : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default transforms are named hero_RightHand and hero_Shield, while requests say rhand
    // and shield, so the lookup has to bridge the two spellings. Rotations are in degrees. The
    // quiver's transform gives no scale, and the test expects 1 for it.
    m.files[UNIT] = bytes(R"({"name": "Hero", "entities": [
      {"name": "entity_root", "components": [
        {"type": "SkeletonDefinitionComponent", "filename": "data/hd/units/hero/hero.skeleton"},
        {"type": "DefaultAttachmentTransformComponent", "defaultTransforms": {
          "0": {"name": "hero_RightHand", "translation": {"x": 10, "y": 0, "z": 50},
                "rotation": {"x": 90, "y": 0, "z": 0}, "scale": {"x": 1, "y": 1, "z": 1}},
          "1": {"name": "hero_Shield", "translation": {"x": 0, "y": 20, "z": 0},
                "rotation": {"x": 0, "y": 0, "z": 90}, "scale": {"x": 2, "y": 2, "z": 2}}}}]},
      {"name": "entity_body", "components": [{"type": "UnitPartComponent", "part": "body", "variant": "lit"}]},
      {"name": "entity_quiver", "components": [
        {"type": "UnitAttachmentComponent", "filename": "data/hd/units/hero/quiver.json.json",
         "overrideBoneName": "spine",
         "attachmentTransform": {"translation": {"x": 0, "y": 5, "z": -5}, "rotation": {"x": 0, "y": 45, "z": 0}}}]}]})");
    m.grfl["data/hd/units/hero/hero.skeleton"] = grfl_of(fx::skeleton(true));
    m.grfl["data/hd/units/hero/body_lit_lod0.model"] = grfl_of(fx::body());
    m.files[SWORD] = bytes(model_unit("data/hd/items/weapons/sword/sword.model"));
    // The unit names sword.model but only sword_lod0.model is stored, while the shield and the
    // quiver are stored under their plain names. Between them, the attachments cover both ways of
    // finding a model.
    m.grfl["data/hd/items/weapons/sword/sword_lod0.model"] = grfl_of(fx::sword());
    m.files[SHIELD] = bytes(model_unit("data/hd/items/shields/buckler/buckler.model"));
    // The shield and the quiver reuse the sword's mesh, so in the GLB they can be told apart only
    // by the name of their holder node.
    m.grfl["data/hd/items/shields/buckler/buckler.model"] = grfl_of(fx::sword());
    m.files[QUIVER] = bytes(model_unit("data/hd/units/hero/quiver.model"));
    m.grfl["data/hd/units/hero/quiver.model"] = grfl_of(fx::sword());
    // Raw RGBA textures, so that every image is decoded and comes out as PNG.
    const auto picture = fixtures::v2a_texture::gradient(8, 8);
    m.files["data/hd/units/hero/skin_alb.texture"] = fixtures::v2a_texture::build_container(31, 8, 8, {picture.pixels});
    m.files["data/hd/units/hero/skin_nrm.texture"] = fixtures::v2a_texture::build_container(31, 8, 8, {picture.pixels});
  }
  std::expected<v2a_convert::model::ModelOutput, v2a_convert::Error> convert(
      std::map<std::string, std::string> equipment, std::map<std::string, std::string> dyes = {}) {
    // The options take dyes before equipment, the reverse of this helper's parameters. Both are
    // maps of strings, so swapping them would still compile.
    return uc::convert_unit(m, {UNIT, {}, false, {}, {}, std::move(dyes), std::move(equipment), 1024});
  }
  MemoryAccess m;
};

TEST_F(Units, EquipmentAndAttachedUnitsSitOnTheirBones) {
  auto out = convert({{"weapon", std::string("rhand:") + SWORD}, {"zshield", std::string("shield:") + SHIELD}});
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(out->meshes, 4u);  // the torso, the quiver, the sword and the shield
  expect_valid_glb(out->glb);
  const tinygltf::Model g = load_glb(out->glb);

  // A case gives the offset as plain metres, one axis (0 x, 1 y, 2 z) with an angle, and a uniform
  // scale, from which the test works out the expected matrix by itself.
  struct Expect {
    const char* holder;
    const char* bone;
    std::array<double, 3> metres;
    int axis;
    double degrees;
    double scale;
  };
  // Translations in units of 100 per metre; the equipment takes the unit's default transform of its slot.
  const Expect cases[] = {
      {"attach:quiver", "spine", {0, 0.05, -0.05}, 1, 45, 1},
      {"attach:weapon", "R_weapon_attach", {0.1, 0, 0.5}, 0, 90, 1},
      {"attach:zshield", "L_weapon_attach", {0, 0.2, 0}, 2, 90, 2},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.holder);
    const int holder = node_named(g, e.holder);
    const int bone = node_named(g, e.bone);
    ASSERT_GE(holder, 0);
    ASSERT_GE(bone, 0);
    const auto& kids = g.nodes[static_cast<std::size_t>(bone)].children;
    // The holder must be a direct child of the bone, so that it follows the bone when a clip moves
    // it; an equal position at rest would not show that.
    EXPECT_NE(std::find(kids.begin(), kids.end(), holder), kids.end());
    // The offset is translation, then rotation, then scale from left to right, so the scale acts
    // on the mesh first and does not stretch the translation. The shield, for example, sits 0.2 m
    // from its bone even at scale 2.
    Mat offset = multiply(trs(e.metres, {0, 0, 0, 1}, {1, 1, 1}), axis_rotation(e.axis, e.degrees));
    offset = multiply(offset, trs({0, 0, 0}, {0, 0, 0, 1}, {e.scale, e.scale, e.scale}));
    const Mat expected = multiply(world_of(g, bone), offset);
    const Mat actual = world_of(g, holder);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5) << i;
    // The holder's mesh is not skinned.
    ASSERT_EQ(g.nodes[static_cast<std::size_t>(holder)].children.size(), 1u);
    EXPECT_EQ(g.nodes[static_cast<std::size_t>(g.nodes[static_cast<std::size_t>(holder)].children[0])].skin, -1);
  }
  // Attachment models' textures come in the second batch with the parts'.
  ASSERT_EQ(m.prefetches.size(), 2u);
}

TEST_F(Units, AttachmentRequestsSlotsAndFailures) {
  const Value skeleton = fx::skeleton(true);
  const auto listing = *m.listing();
  using Transforms = std::map<std::string, v2a_convert::unit::AttachTransform>;
  // Flattens a result to name@bone strings and an error to its text alone, so successes and
  // failures can be compared in the same way.
  const auto bones_of = [&](const Value& skel, std::map<std::string, std::string> equipment) {
    std::vector<std::string> out;
    auto got = uc::collect_unit_attachments(m, Transforms{}, {}, skel, *listing, equipment);
    if (!got) return std::vector<std::string>{got.error().text};
    for (const auto& a : *got) out.push_back(a.name + "@" + a.bone);
    return out;
  };
  struct Case {
    const char* slot;
    std::vector<std::string> bones;  // bones of the skeleton beyond root
    const char* expected;            // "" when the request is passed over
  };
  // The rows show that a slot has an order of preference which does not depend on the order of
  // bones: C_head beats head although it comes later. A slot without a bone of its own, such as
  // torso, falls back to R_weapon_attach, and if that is missing too the request is dropped
  // without an error.
  const Case cases[] = {
      {"shield", {"L_weapon_attach"}, "attach:e@L_weapon_attach"},
      {"shield", {"shield_attach", "L_weapon_attach"}, "attach:e@shield_attach"},
      {"head", {"head"}, "attach:e@head"},
      {"head", {"head", "C_head"}, "attach:e@C_head"},
      {"lhand_offhand", {"L_weapon_attach", "R_weapon_attach"}, "attach:e@L_weapon_attach"},
      {"righthand", {"L_weapon_attach", "R_weapon_attach"}, "attach:e@R_weapon_attach"},
      {"torso", {"R_weapon_attach"}, "attach:e@R_weapon_attach"},
      {"torso", {"L_weapon_attach"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slot) + " " + c.expected);
    // The root comes first in every case, so even a skeleton without a suitable bone has a bone
    // list and does not end in the missing bones error.
    v2a_convert::value::Array bones{Value::object()};
    bones[0].set("Name", "root");
    for (const std::string& b : c.bones) {
      Value bone = Value::object();
      bone.set("Name", b);
      bones.push_back(std::move(bone));
    }
    Value skel = Value::object();
    Value first = Value::object();
    first.set("Bones", Value(std::move(bones)));
    skel.set("Skeletons", Value(v2a_convert::value::Array{std::move(first)}));
    const auto got = bones_of(skel, {{"e", std::string(c.slot) + ":" + SWORD}});
    // An empty expected text stands for an empty list, not for a list that holds one empty string.
    EXPECT_EQ(got, std::string(c.expected).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected});
  }
  // A value without ':' fails even beside valid ones; an unlisted unit is passed over; no bones at all.
  EXPECT_EQ(bones_of(skeleton, {{"a", std::string("rhand:") + SWORD}, {"b", "nothing"}}),
            std::vector<std::string>{"invalid attachment nothing"});
  EXPECT_EQ(bones_of(skeleton, {{"a", "rhand:data/hd/absent.json"}}), std::vector<std::string>{});
  // A skeleton without bones is an error even when no equipment is asked for.
  EXPECT_EQ(bones_of(Value::object(), {}), std::vector<std::string>{"missing bones"});

  // Units per metre 100 divides translations; 0 or missing leaves them.
  const Transforms hand{{"righthand", {{10, 0, 50}, {0, 0, 0}, {1, 1, 1}}}};
  // 10 units at 100 per metre become 0.1. A negative value is treated like 0, so with -5 the
  // translation stays 10 and does not turn into -2.
  for (const auto& [upm, x] : {std::pair{100.0, 0.1}, std::pair{0.0, 10.0}, std::pair{-5.0, 10.0}}) {
    Value skel = skeleton;
    skel.set("ArtToolInfo", Value::object()).set("UnitsPerMeter", upm);
    auto got = uc::collect_unit_attachments(m, hand, {}, skel, *listing, {{"w", std::string("rhand:") + SWORD}});
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 1u);
    EXPECT_DOUBLE_EQ((*got)[0].translation[0], x);
  }
  // A quaternion holds the sine and cosine of half the angle; for 90° both are sqrt(0.5), with w
  // in last place.
  const double h = std::sqrt(0.5);
  const auto qx = uc::euler_degrees_to_quaternion(90, 0, 0);
  const auto qz = uc::euler_degrees_to_quaternion(0, 0, 90);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(qx[i], (std::array<double, 4>{h, 0, 0, h})[i], 1e-12);
    EXPECT_NEAR(qz[i], (std::array<double, 4>{0, 0, h, h})[i], 1e-12);
  }
}

TEST(AttachmentRequest, PartsFirstThenEquipmentWithTheSlotsDefaultTransform) {
  using v2a_convert::unit::AttachTransform;
  using v2a_convert::unit::UnitAttachment;
  using v2a_convert::unit::UnitPart;
  const AttachTransform quiver{{1, 2, 3}, {0, 90, 0}, {1, 1, 1}};
  const AttachTransform left{{4, 0, 0}, {0, 0, 0}, {2, 2, 2}};
  // Torso has a model and no attachment, so it yields no request; only back does.
  const std::vector<UnitPart> parts{
      {"torso", "a", "m.model", std::nullopt},
      {"back", "a", std::nullopt, UnitAttachment{"data/u/quiver.json", "spine", quiver}},
  };
  const std::map<std::string, AttachTransform> transforms{{"lefthand", left}, {"rhand", quiver}};
  // The equipment is a map ordered by key, so w1 comes out before w2 although it is written
  // second.
  const auto got =
      uc::attachment_requests(transforms, parts, {{"w2", "lhand:data/u/axe.json"}, {"w1", "rhand:data/u/sword.json"}});
  ASSERT_TRUE(got) << got.error().text;
  // A part's request brings its own bone and leaves the name empty. An equipment request leaves
  // the bone empty and is named after its key. The entry stored under rhand is there to show that
  // it is not used: the sword gets the default transform instead.
  const std::vector<uc::AttachmentRequest> expected{
      {"back", "data/u/quiver.json", "spine", quiver, ""},
      {"rhand", "data/u/sword.json", "", AttachTransform{}, "attach:w1"},  // "rhand" looks up "righthand"
      {"lhand", "data/u/axe.json", "", left, "attach:w2"},
  };
  EXPECT_EQ(*got, expected);
  // The valid first entry does not save the call: one bad value fails the whole set, and the error
  // quotes the value, not its key.
  const auto bad = uc::attachment_requests(transforms, parts, {{"a", "head:data/u/helm.json"}, {"b", "helm"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "invalid attachment helm");
}

// The RGBA texels of a PNG, decoded by stb_image.
std::vector<std::uint8_t> png_texels(const std::vector<std::uint8_t>& png) {
  int w = 0, h = 0, channels = 0;
  // Asking for 4 channels gives RGBA whatever the PNG stores, so callers can count on 4 bytes per
  // texel.
  stbi_uc* data = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
  // GoogleTest's fatal checks need a function returning void, so a failed decode is recorded here
  // and an empty vector is returned by hand.
  EXPECT_NE(data, nullptr);
  if (data == nullptr) return {};
  // The texels are copied out before stb_image's buffer is freed.
  std::vector<std::uint8_t> out(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(data);
  return out;
}

TEST_F(Units, DyesAndPreparedTexturesTexelByTexel) {
  // 16 pure green texels carry the mask weight; then grey, too dark, half-bright green and purple.
  std::vector<std::uint8_t> picture;
  const std::array<std::uint8_t, 4> texels[] = {{128, 128, 128, 7}, {0, 20, 0, 7}, {0, 128, 0, 7}, {200, 0, 255, 7}};
  // 16 green texels and the 4 special ones make 20, which has to equal the 5 by 4 size given to
  // the container.
  for (int i = 0; i < 16; ++i) picture.insert(picture.end(), {0, 255, 0, 9});
  for (const auto& t : texels) picture.insert(picture.end(), t.begin(), t.end());
  const std::string cape = "Data/HD/Units/Hero/Cape_ALB.texture";
  // The file is stored under the lower-case path but requested in mixed case, so the fetch has to
  // fold case before it looks it up.
  m.files[v2a_convert::text::lower(cape)] = fixtures::v2a_texture::build_container(31, 5, 4, {picture});
  const std::map<std::string, std::string> dyes{{"cape", "#FF8000"}};

  auto dyed = uc::fetch_unit_texture(m, cape, "albedo", dyes, 0);
  ASSERT_TRUE(dyed) << dyed.error().text;
  // Masked are the 16 greens, the half-bright green and the purple: (16 * 0.7152 + 0.359 + 0.239)
  // / 18 = 0.66895. Each masked texel becomes the dye times its own luma over that mean.
  // Half-bright green has k = 0.359 / 0.66895 = 0.537, so 255, 128, 0 turns into 137, 69, 0.
  const auto out = png_texels(*dyed);
  ASSERT_EQ(out.size(), 80u);
  // Mean luma of the masked texels 0.66895: green (k 1.069) saturates red; alpha is kept.
  const std::array<std::uint8_t, 4> expected[] = {
      {255, 137, 0, 9}, {128, 128, 128, 7}, {0, 20, 0, 7}, {137, 69, 0, 7}, {91, 46, 0, 7}};
  for (std::size_t i = 0; i < 5; ++i) {
    // The first expected colour is checked at texel 0, standing for the 16 equal greens; the other
    // four are texels 16 to 19.
    const std::size_t at = (i == 0 ? 0 : 15 + i) * 4;
    EXPECT_EQ((std::array<std::uint8_t, 4>{out[at], out[at + 1], out[at + 2], out[at + 3]}), expected[i]) << i;
  }

  // A grey albedo of BC1 blocks: too little weight, so unchanged, but decoded to PNG rather than kept.
  const auto grey = fixtures::v2a_texture::gradient(8, 8);
  m.files["data/hd/units/hero/cape_grey.texture"] = fixtures::v2a_texture::build_container(
      57, 8, 8, {fixtures::v2a_texture::encode(fixtures::v2a_texture::Encoding::Bc1, grey)});
  // Without dyes the compressed blocks are kept in a KTX container. With a dye whose key occurs in
  // the path the image has to be decoded, and PNG comes out even though no texel changes.
  auto kept = uc::fetch_unit_texture(m, "data/hd/units/hero/cape_grey.texture", "albedo", {}, 0);
  auto plain = uc::fetch_unit_texture(m, "data/hd/units/hero/cape_grey.texture", "albedo", dyes, 0);
  ASSERT_TRUE(kept && plain);
  // Both formats begin with a byte that is not text, followed by these three letters.
  EXPECT_EQ(std::string(kept->begin() + 1, kept->begin() + 4), "KTX");
  EXPECT_EQ(std::string(plain->begin() + 1, plain->begin() + 4), "PNG");

  // Normals from alpha and green; ORM alpha made opaque; dyes do not touch other kinds.
  const std::vector<std::uint8_t> maps = {10, 128, 30, 255, 10, 128, 30, 128, 99, 0, 99, 0, 1, 2, 3, 4};
  m.files["data/hd/units/hero/cape_nrm.texture"] = fixtures::v2a_texture::build_container(31, 2, 2, {maps});
  // The same file is fetched as two kinds, so the kind argument and not the file name decides how
  // it is prepared. The dye key matches this path as well but must leave the normals alone.
  auto normal = uc::fetch_unit_texture(m, "data/hd/units/hero/cape_nrm.texture", "normal", dyes, 0);
  auto orm = uc::fetch_unit_texture(m, "data/hd/units/hero/cape_nrm.texture", "orm", {}, 0);
  ASSERT_TRUE(normal && orm);
  // Alpha becomes x, green stays y, and z is rebuilt to give unit length. Alpha 255 with green 128
  // is x = 1, leaving z = 0, stored as 128; alpha 128 leaves z = 1, stored as 255. With alpha and
  // green both 0, x² + y² is 2, so z is held at 0 instead of becoming the root of a negative
  // number.
  EXPECT_EQ(png_texels(*normal),
            (std::vector<std::uint8_t>{255, 128, 128, 255, 128, 128, 255, 255, 0, 0, 128, 255, 4, 2, 128, 255}));
  EXPECT_EQ(png_texels(*orm),
            (std::vector<std::uint8_t>{10, 128, 30, 255, 10, 128, 30, 255, 99, 0, 99, 255, 1, 2, 3, 255}));

  // The first key in order that occurs in the path wins ("a" before "cape"); bad colours.
  for (const char* colour : {"#FF00F", "FF00FF0", "#GG0000"}) {
    // The colours are one digit short, of the right length but without the leading #, and not
    // hexadecimal. If cape were chosen instead, its valid colour would let the fetch succeed.
    auto bad = uc::fetch_unit_texture(m, cape, "albedo", {{"a", colour}, {"cape", "#FF0000"}}, 0);
    ASSERT_FALSE(bad) << colour;
    EXPECT_EQ(bad.error().text, "Invalid dye color");
  }
  // Hex digits may be in either case and must give the very same bytes.
  auto same = uc::fetch_unit_texture(m, cape, "albedo", {{"cape", "#ff8000"}}, 0);
  EXPECT_EQ(*same, *dyed);
  // A limit scales the decoded image; 0 keeps it.
  auto small = uc::fetch_unit_texture(m, "data/hd/units/hero/cape_grey.texture", "albedo", dyes, 4);
  // The 8 by 8 image is reduced to 4 by 4 texels of 4 bytes.
  EXPECT_EQ(png_texels(*small).size(), 4u * 4 * 4);
}

TEST_F(Units, TexturesOfAMeshWithoutCoordinatesAreLeftOut) {
  Value bare = fx::sword();
  Value blade = bare["Meshes"][0];
  v2a_convert::value::Array vertices = *blade["PrimaryVertexData"]["Vertices"].as_array();
  // Every vertex has to lose its coordinates, so that none is left to supply the texture
  // coordinate attribute of the mesh.
  for (Value& v : vertices) v.as_object()->erase("TextureCoordinates0");
  blade.set("PrimaryVertexData", Value::object()).set("Vertices", Value(std::move(vertices)));
  bare.set("Meshes", Value(v2a_convert::value::Array{blade}));
  // Replaces the sword model stored by SetUp. The quiver has its own entry and keeps its
  // coordinates.
  m.grfl["data/hd/items/weapons/sword/sword_lod0.model"] = grfl_of(bare);
  auto out = convert({{"weapon", std::string("rhand:") + SWORD}});
  ASSERT_TRUE(out) << out.error().text;
  expect_valid_glb(out->glb);
  // Exactly one note is expected, so the quiver's mesh, which still has coordinates, must not
  // cause one.
  ASSERT_EQ(out->notes.size(), 1u);
  EXPECT_EQ(out->notes[0], "mesh blade has no texture coordinates: the textures of material steel are left out");
  const tinygltf::Model g = load_glb(out->glb);
  // The quiver's material comes from the same fixture, so the name alone would not single out the
  // sword's; the test takes the last material added. An index of -1 means that no texture is set.
  const tinygltf::Material& steel = g.materials.back();
  EXPECT_EQ(steel.name, "steel");
  EXPECT_EQ(steel.pbrMetallicRoughness.baseColorTexture.index, -1);
}

}  // namespace
