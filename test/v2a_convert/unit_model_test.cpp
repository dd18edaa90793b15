// The unit model build on the fixture unit: a skinned body, a rigid sword and streamed animations become
// one GLB that the glTF validator accepts and tinygltf loads with the node tree, skin, joints, weights,
// materials and clips of the fixture; sampled poses match the source curves' own keys.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/v2a_model/unit_model.hpp"
#include "glb_checks.hpp"
#include "model/build.hpp"
#include "model_fixture.hpp"

namespace {

using namespace v2a_convert_test;
namespace fx = fixtures::v2a_model;
namespace model = v2a_convert::model;
using v2a_convert::value::Value;

// GoogleTest makes a new fixture object for each test, so the whole build runs again every time
// and no test sees another's state. The tests only read what SetUp leaves in output, gltf and
// textures.
class FixtureUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    skeleton = fx::skeleton();
    body = fx::body();
    sword = fx::sword();
    // Three clips go in, but the tests expect only walk and idle to come out: the unmatched one
    // must vanish without failing the build.
    streamed = stream_of(fx::animation_file({fx::walk(), fx::idle(), fx::unmatched()}));
    // The part holds a pointer to the body member, so body has to be filled before this line and
    // stay in place during the build.
    const model::Part parts[] = {{"body", "lit", &body}};
    // The quaternion is in x, y, z, w order: 0.38268343 is sin 22.5°, so the sword is turned 45°
    // about z.
    const model::Attachment attachments[] = {
        {"attach:sword", "R_weapon_attach", &sword, {0.1, 0, 0}, {0, 0, 0.38268343, 0.92387953}, {1, 1, 1}}};
    // The sequence is moved into the build, so streamed.sequence must not be read after this call.
    // The callback belongs to the textures member, whose log of calls is checked later.
    auto built = model::build_stream_attached("hero_unit", skeleton, parts, attachments, std::move(streamed.sequence),
                                              {1, 1, 1}, textures.callback());
    // A fatal failure here leaves SetUp before the result is dereferenced, and GoogleTest then
    // skips the test body, so the tests may rely on a finished model.
    ASSERT_TRUE(built) << built.error().text;
    output = std::move(*built);
    gltf = load_glb(output.glb);
  }

  Value skeleton, body, sword;
  StreamedAnimations streamed;
  TextureLog textures;
  model::ModelOutput output;
  tinygltf::Model gltf;
};

TEST_F(FixtureUnit, PassesTheValidator) { expect_valid_glb(output.glb); }

TEST_F(FixtureUnit, NodeTreeSkinAndCounts) {
  EXPECT_EQ(output.bones, 4u);
  EXPECT_EQ(output.meshes, 2u);
  EXPECT_EQ(output.clips, (std::vector<std::string>{"walk", "idle"}));

  // An empty vector means that the node must not carry that property at all; -1 is tinygltf's
  // value for no mesh or no skin.
  struct NodeRow {
    const char* name;
    std::vector<int> children;
    std::vector<double> translation, rotation, scale;
    int mesh, skin;
  };
  const double r = 1 / std::sqrt(2.0);
  // The row number is the node index, so the children can be read against the table: 0 hero_unit,
  // 1 root, 2 hip, 3 spine, 4 R_weapon_attach, 6 attach:sword, 7 blade. Row 5, the skinned body,
  // has no parent.
  const NodeRow rows[] = {
      {"hero_unit", {1}, {}, {}, {1, 1, 1}, -1, -1},
      {"root", {2}, {}, {}, {}, -1, -1},
      {"hip", {3}, {0, 1, 0}, {0, 0, 0, 1}, {}, -1, -1},
      {"spine", {4}, {0, 0.5, 0}, {0, r, 0, r}, {2, 2, 2}, -1, -1},
      {"R_weapon_attach", {6}, {0.1, 0, 0}, {}, {}, -1, -1},
      {"body_lit:torso", {}, {}, {}, {}, 0, 0},
      {"attach:sword", {7}, {0.1, 0, 0}, {0, 0, 0.38268343, 0.92387953}, {1, 1, 1}, -1, -1},
      {"blade", {}, {}, {}, {}, 1, -1},
  };
  // Fatal, because the loop indexes the loaded nodes by row number.
  ASSERT_EQ(gltf.nodes.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& node = gltf.nodes[i];
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(node.name, rows[i].name);
    EXPECT_EQ(node.children, rows[i].children);
    // The sizes must agree before the values are compared, or the inner loop would read past the
    // end of a row that expects the property to be absent.
    ASSERT_EQ(node.translation.size(), rows[i].translation.size());
    for (std::size_t k = 0; k < node.translation.size(); ++k)
      EXPECT_NEAR(node.translation[k], rows[i].translation[k], 1e-7);
    ASSERT_EQ(node.rotation.size(), rows[i].rotation.size());
    for (std::size_t k = 0; k < node.rotation.size(); ++k) EXPECT_NEAR(node.rotation[k], rows[i].rotation[k], 1e-7);
    EXPECT_EQ(node.scale, rows[i].scale);
    EXPECT_EQ(node.mesh, rows[i].mesh);
    EXPECT_EQ(node.skin, rows[i].skin);
  }
  ASSERT_EQ(gltf.scenes.size(), 1u);
  // The skinned mesh node is a scene root next to the skeleton's tree: glTF places a skinned mesh
  // by its joints and ignores the transform of its own node.
  EXPECT_EQ(gltf.scenes[0].nodes, (std::vector<int>{0, 5}));
  ASSERT_EQ(gltf.skins.size(), 1u);
  EXPECT_EQ(gltf.skins[0].name, "hero");
  // Joints are node indices. The unit's own node takes index 0, so bone i of the skeleton is node
  // i + 1.
  EXPECT_EQ(gltf.skins[0].joints, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(gltf.skins[0].skeleton, 1);
  EXPECT_EQ(gltf.skins[0].inverseBindMatrices, 0);
  // Translations of the inverse bind matrices are in metres; the rest is as stored.
  const auto ibm = accessor_floats(gltf, 0);
  // Four column-major matrices of 16 floats, one per joint; elements 12 to 14 of each are the
  // translation. Hip stands at y = 1, so its inverse holds -1; spine adds 0.5 and holds -1.5.
  // Element 15 must remain 1, which shows that the length scale is applied to the translation and
  // not to the whole matrix.
  ASSERT_EQ(ibm.size(), 64u);
  EXPECT_FLOAT_EQ(ibm[16 + 13], -1.0f);
  EXPECT_FLOAT_EQ(ibm[32 + 13], -1.5f);
  EXPECT_FLOAT_EQ(ibm[48 + 12], -0.1f);
  EXPECT_FLOAT_EQ(ibm[48 + 15], 1.0f);
}

TEST_F(FixtureUnit, JointsWeightsAndPositions) {
  ASSERT_EQ(gltf.meshes.size(), 2u);
  const auto& torso = gltf.meshes[0];
  EXPECT_EQ(torso.name, "torso");
  // The ground decal's group is left out; the other two groups share the skin material.
  ASSERT_EQ(torso.primitives.size(), 2u);
  // Both primitives must name the same accessors, so the checks below on the first primitive's
  // vertex data hold for the second as well.
  for (const auto& p : torso.primitives) {
    EXPECT_EQ(p.material, 0);
    EXPECT_EQ(p.attributes, torso.primitives[0].attributes);
  }
  const auto& attributes = torso.primitives[0].attributes;
  for (const char* a : {"POSITION", "NORMAL", "TANGENT", "TEXCOORD_0", "COLOR_0", "JOINTS_0", "WEIGHTS_0"})
    EXPECT_TRUE(attributes.contains(a)) << a;

  const auto weights = accessor_floats(gltf, attributes.at("WEIGHTS_0"));
  ASSERT_EQ(weights.size(), 16u);
  // glTF wants the weights of each vertex to add up to 1, whatever the number of joints in use.
  for (std::size_t v = 0; v < 4; ++v)
    EXPECT_NEAR(weights[4 * v] + weights[4 * v + 1] + weights[4 * v + 2] + weights[4 * v + 3], 1.0, 1e-6) << v;
  EXPECT_FLOAT_EQ(weights[0], 0.75f);
  EXPECT_FLOAT_EQ(weights[1], 0.25f);

  const auto& joints_accessor = gltf.accessors[static_cast<std::size_t>(attributes.at("JOINTS_0"))];
  EXPECT_EQ(joints_accessor.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
  const auto& view = gltf.bufferViews[static_cast<std::size_t>(joints_accessor.bufferView)];
  std::vector<std::uint16_t> joints(16);
  // The joints are 16-bit integers, so they are copied as raw bytes: 4 vertices of 4 values of 2
  // bytes are 32. This relies on the accessor starting where its view starts and on the values
  // being tightly packed.
  std::memcpy(joints.data(), gltf.buffers[0].data.data() + view.byteOffset, 32);
  // Local indices through the bindings (hip, spine) to skeleton positions; a joint of weight 0 is 0.
  EXPECT_EQ(joints, (std::vector<std::uint16_t>{1, 2, 0, 0, 1, 2, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}));

  const auto positions = accessor_floats(gltf, attributes.at("POSITION"));
  // Integer positions are dequantised by VertexScale / 32767 and the length scale 1/100.
  EXPECT_EQ(positions, (std::vector<float>{0, 0, 0, 0.02f, 0, 0, 0, 0.02f, 0, 0.02f, 0.02f, 0}));
  const auto& position_accessor = gltf.accessors[static_cast<std::size_t>(attributes.at("POSITION"))];
  // The expected values are float literals widened to double. Since 0.02f and 0.02 differ as
  // doubles, dropping the suffix would break the exact comparison.
  EXPECT_EQ(position_accessor.maxValues, (std::vector<double>{0.02f, 0.02f, 0}));

  // The rigid blade follows the bone through its parent nodes, so joint attributes would have no
  // skin to refer to.
  const auto& blade = gltf.meshes[1].primitives.at(0);
  EXPECT_FALSE(blade.attributes.contains("JOINTS_0"));
  EXPECT_FALSE(blade.attributes.contains("WEIGHTS_0"));
}

TEST_F(FixtureUnit, MaterialsAndTexturesOncePerPathAndKind) {
  // The decal's texture is never asked for; the sword's albedo differs from the skin's only in case.
  EXPECT_EQ(textures.calls, (std::vector<std::pair<std::string, std::string>>{
                                {fx::SKIN_ALBEDO, "albedo"}, {fx::SKIN_NORMAL, "normal"}, {fx::SKIN_ORM, "orm"}}));
  ASSERT_EQ(gltf.materials.size(), 2u);
  const auto& skin = gltf.materials[0];
  EXPECT_EQ(skin.name, "skin");
  EXPECT_EQ(skin.pbrMetallicRoughness.baseColorTexture.index, 0);
  EXPECT_EQ(skin.normalTexture.index, 1);
  // One ORM image serves two slots, because glTF reads occlusion from red and roughness and
  // metalness from green and blue. With a metallic factor of 1 the image's values are used
  // unscaled.
  EXPECT_EQ(skin.pbrMetallicRoughness.metallicRoughnessTexture.index, 2);
  EXPECT_EQ(skin.occlusionTexture.index, 2);
  EXPECT_EQ(skin.pbrMetallicRoughness.metallicFactor, 1.0);
  EXPECT_TRUE(skin.doubleSided);
  EXPECT_EQ(gltf.materials[1].name, "steel");
  // Steel points to the same texture 0 as skin, so the path that differs only in case led to no
  // second image.
  EXPECT_EQ(gltf.materials[1].pbrMetallicRoughness.baseColorTexture.index, 0);
  ASSERT_EQ(gltf.images.size(), 3u);
  EXPECT_EQ(gltf.images[0].name, fx::SKIN_ALBEDO);
  EXPECT_EQ(gltf.images[0].mimeType, "image/png");
}

// The pose of one channel at a time: linear for vectors, spherical for rotations (glTF's LINEAR).
std::vector<double> sample(const tinygltf::Model& m, const tinygltf::Animation& clip, int node, const std::string& path,
                           double t) {
  // The first channel for this node and path decides the result. If there is none, the test is
  // marked as failed and an empty vector goes back, which expect_near then rejects by its size.
  for (const auto& channel : clip.channels) {
    if (channel.target_node != node || channel.target_path != path) continue;
    const auto& sampler = clip.samplers[static_cast<std::size_t>(channel.sampler)];
    EXPECT_EQ(sampler.interpolation, "LINEAR");
    const auto times = accessor_floats(m, sampler.input);
    const auto values = accessor_floats(m, sampler.output);
    // Components per key: 3 for translation and scale, 4 for rotation. The division is right for
    // LINEAR samplers, which store one value per key.
    const std::size_t c = values.size() / times.size();
    // The search stops at the last segment, so i + 1 remains a valid key. With keys 0, 0.5 and 1,
    // t = 0.6 gives i = 1 and f = 0.2; times outside the keys are clamped to the nearest end.
    std::size_t i = 0;
    while (i + 2 < times.size() && t > times[i + 1]) ++i;
    const double span = times.size() > 1 ? times[i + 1] - times[i] : 1;
    const double f = times.size() > 1 ? std::clamp((t - times[i]) / span, 0.0, 1.0) : 0;
    const std::size_t j = times.size() > 1 ? i + 1 : i;
    std::vector<double> a(values.begin() + i * c, values.begin() + (i + 1) * c);
    std::vector<double> b(values.begin() + j * c, values.begin() + (j + 1) * c);
    std::vector<double> out(c);
    if (path == "rotation") {
      double dot = 0;
      for (std::size_t k = 0; k < 4; ++k) dot += a[k] * b[k];
      // Rounding can push the dot product slightly past 1, where acos would give NaN.
      const double angle = std::acos(std::clamp(dot, -1.0, 1.0));
      // For nearly equal rotations sin(angle) goes to 0, so the weights fall back to plain linear
      // ones.
      const double wa = angle < 1e-9 ? 1 - f : std::sin((1 - f) * angle) / std::sin(angle);
      const double wb = angle < 1e-9 ? f : std::sin(f * angle) / std::sin(angle);
      for (std::size_t k = 0; k < 4; ++k) out[k] = wa * a[k] + wb * b[k];
    } else {
      for (std::size_t k = 0; k < c; ++k) out[k] = a[k] + f * (b[k] - a[k]);
    }
    return out;
  }
  ADD_FAILURE() << "no " << path << " channel for node " << node;
  return {};
}

// The source motion itself: the fixture's keys, interpolated the same way.
std::vector<double> source_pose(const std::vector<double>& times, const std::vector<std::vector<double>>& keys,
                                bool rotation, double t) {
  // This needs at least two keys, as there is no branch for a single one. Neighbouring rotation
  // keys must also differ, since the formula below divides by the sine of the angle between them.
  std::size_t i = 0;
  while (i + 2 < times.size() && t > times[i + 1]) ++i;
  const double f = std::clamp((t - times[i]) / (times[i + 1] - times[i]), 0.0, 1.0);
  const auto& a = keys[i];
  const auto& b = keys[i + 1];
  std::vector<double> out(a.size());
  if (rotation) {
    double dot = 0;
    for (std::size_t k = 0; k < 4; ++k) dot += a[k] * b[k];
    const double angle = std::acos(std::clamp(dot, -1.0, 1.0));
    for (std::size_t k = 0; k < 4; ++k)
      out[k] = (std::sin((1 - f) * angle) * a[k] + std::sin(f * angle) * b[k]) / std::sin(angle);
  } else {
    for (std::size_t k = 0; k < a.size(); ++k) out[k] = a[k] + f * (b[k] - a[k]);
  }
  return out;
}

void expect_near(const std::vector<double>& got, const std::vector<double>& want, double tolerance, const char* what,
                 double t) {
  // The fatal check leaves only this helper; the calling test goes on with its next comparison.
  ASSERT_EQ(got.size(), want.size()) << what << " at " << t;
  for (std::size_t k = 0; k < got.size(); ++k)
    EXPECT_NEAR(got[k], want[k], tolerance) << what << "[" << k << "] at " << t;
}

TEST_F(FixtureUnit, SampledPosesMatchTheSourceCurves) {
  ASSERT_EQ(gltf.animations.size(), 2u);
  const auto& walk = gltf.animations[0];
  EXPECT_EQ(walk.name, "walk");
  // hip: translation and rotation; spine: translation (identity), rotation and scale.
  EXPECT_EQ(walk.channels.size(), 5u);
  const fx::Keys hip = fx::walk_hip();
  const fx::Keys spine = fx::walk_spine();
  std::vector<std::vector<double>> hip_positions, hip_rotations, spine_rotations;
  // Source positions are in units of 100 per metre, the GLB is in metres.
  for (const auto& p : hip.positions) hip_positions.push_back({p[0] / 100, p[1] / 100, p[2] / 100});
  for (const auto& q : hip.rotations) hip_rotations.push_back({q.begin(), q.end()});
  for (const auto& q : spine.rotations) spine_rotations.push_back({q.begin(), q.end()});
  // sample and source_pose each search their own key times, so the comparison is about the motion
  // and not about where the exporter puts its keys.
  for (double t : {0.0, 0.1, 0.25, 0.4, 0.6, 0.85, 1.0}) {
    expect_near(sample(gltf, walk, 2, "translation", t), source_pose(hip.times, hip_positions, false, t), 1e-6,
                "hip translation", t);
    // Packed 15-bit quaternions hold about four decimal places.
    expect_near(sample(gltf, walk, 2, "rotation", t), source_pose(hip.times, hip_rotations, true, t), 2e-4,
                "hip rotation", t);
    expect_near(sample(gltf, walk, 3, "rotation", t), source_pose(spine.times, spine_rotations, true, t), 1e-6,
                "spine rotation", t);
    expect_near(sample(gltf, walk, 3, "scale", t), {2, 2, 2}, 0, "spine scale", t);
    // An animated channel replaces the node's own value, so the spine moves to 0 here although its
    // rest translation is 0.5 along y. A tolerance of 0 asks for exact values.
    expect_near(sample(gltf, walk, 3, "translation", t), {0, 0, 0}, 0, "spine translation", t);
  }
  const auto& idle = gltf.animations[1];
  EXPECT_EQ(idle.name, "idle");
  // Only the part's group counts; its one-channel position and uniform scale curves.
  EXPECT_EQ(idle.channels.size(), 2u);
  expect_near(sample(gltf, idle, 3, "translation", 0.5), {0.15, 0.03, 0.075}, 1e-7, "idle translation", 0.5);
  expect_near(sample(gltf, idle, 3, "scale", 1.0), {1.25, 1.25, 1.25}, 1e-7, "idle scale", 1.0);
}

}  // namespace
