// The first-person lower body's rules: bone and joint names, the cut below the waist with its caps, the
// leg pose and the closed waist's colour, and the two-bone solver they use.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "app/world/first_person/bone_names.hpp"
#include "app/world/first_person/joint_math.hpp"
#include "app/world/first_person/leg_pose.hpp"
#include "app/world/first_person/two_bone_ik.hpp"
#include "app/world/first_person/waist_cut.hpp"
#include "engine/mesh/skinning.hpp"

namespace skarvendel_host::app::first_person {
namespace {

using engine::Mat4;
using engine::Mesh;
using engine::Vec2;
using engine::Vec3;

constexpr auto kLeft = BodySide::Left;
constexpr auto kRight = BodySide::Right;

// The lower and upper flags and the two classifications are checked separately because they can
// disagree: "leg_01" is a lower-body name but has no side, so it yields no leg bone, and
// "weaponcarry" counts as the right hand without being an upper-body name. "Spine" is neither
// lower nor upper, while "Spine1" is upper. With both sides in a name, as in "LeftRightHand", left
// wins.
TEST(BoneNames, ClassificationTable) {
  struct Row {
    const char* name;
    bool lower, upper;
    // An empty optional means that the name maps to no bone of that limb; a side and a segment
    // must both be found for a value.
    std::optional<LegBone> leg;
    std::optional<ArmBone> arm;
  };
  const std::vector<Row> rows = {
      {"rig:LeftUpLeg", true, false, LegBone{kLeft, LegSegment::Thigh}, std::nullopt},
      {"RightLeg", true, false, LegBone{kRight, LegSegment::Calf}, std::nullopt},
      {"l_knee", true, false, LegBone{kLeft, LegSegment::Calf}, std::nullopt},
      {"RightToeBase", true, false, LegBone{kRight, LegSegment::Foot}, std::nullopt},
      {"r_leg_02", true, false, LegBone{kRight, LegSegment::Calf}, std::nullopt},
      {"leg_01", true, false, std::nullopt, std::nullopt},
      {"rig:LeftForeArm", false, true, std::nullopt, ArmBone{kLeft, ArmSegment::Forearm}},
      {"RightHandIndex1", false, true, std::nullopt, ArmBone{kRight, ArmSegment::Hand}},
      {"LeftHandIndex1", false, true, std::nullopt, ArmBone{kLeft, ArmSegment::Hand}},
      {"l_upr_arm", false, true, std::nullopt, ArmBone{kLeft, ArmSegment::UpperArm}},
      {"LeftArm", false, true, std::nullopt, ArmBone{kLeft, ArmSegment::UpperArm}},
      {"RightShoulder", false, true, std::nullopt, ArmBone{kRight, ArmSegment::UpperArm}},
      {"weaponcarry", false, false, std::nullopt, ArmBone{kRight, ArmSegment::Hand}},
      {"bowstring_l", false, false, std::nullopt, ArmBone{kLeft, ArmSegment::Hand}},
      {"Spine2", false, true, std::nullopt, std::nullopt},
      {"rig:Spine1", false, true, std::nullopt, std::nullopt},
      {"Spine", false, false, std::nullopt, std::nullopt},
      {"spine_01", false, false, std::nullopt, std::nullopt},
      {"Armature", false, false, std::nullopt, std::nullopt},
      {"LeftRightHand", false, true, std::nullopt, ArmBone{kLeft, ArmSegment::Hand}},
      {"left_right_thigh", true, false, LegBone{kLeft, LegSegment::Thigh}, std::nullopt},
      {"l hand", false, true, std::nullopt, ArmBone{kLeft, ArmSegment::Hand}},
      {"", false, false, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_lower_body_bone_name(row.name), row.lower);
    EXPECT_EQ(is_upper_body_bone_name(row.name), row.upper);
    EXPECT_EQ(classify_leg_bone(row.name), row.leg);
    EXPECT_EQ(classify_arm_bone(row.name), row.arm);
  }
}

// A small joint hierarchy. The test has to spawn the root itself, and add takes the parent
// explicitly, so a chain may also hang from an entity outside the root.
struct Rig {
  ecs::World world;
  ecs::Entity root;
  ecs::Entity add(const char* name, ecs::Entity parent, Vec3 at = {}) {
    // Entities made here get a world transform; those that a test spawns directly on the world do
    // not, which the arm search test relies on.
    return world.spawn(engine::Name(name), engine::ChildOf{parent}, engine::GlobalTransform::from_translation(at));
  }
};

TEST(BoneNames, JointWalksUpToTheRoot) {
  Rig rig;
  // Naming the root after a hand makes the check bite: if the walk tested the root, the thigh
  // below would be under a hand and would no longer count as lower body.
  rig.root = rig.world.spawn(engine::Name("LeftHand"));  // the root itself is never tested
  const ecs::Entity armature = rig.add("Armature", rig.root);
  const ecs::Entity hips = rig.add("Hips", armature);
  const ecs::Entity spine = rig.add("Spine", hips);
  const ecs::Entity spine1 = rig.add("rig:Spine1", spine);
  const ecs::Entity hand = rig.add("LeftHand", spine1);
  const ecs::Entity under_hand = rig.add("foot_prop", hand);
  const ecs::Entity thigh = rig.add("LeftUpLeg", hips);
  // This entity has no parent, so the walk runs out before it meets either the root or a body
  // name.
  const ecs::Entity loose = rig.world.spawn(engine::Name("Prop"));

  EXPECT_TRUE(is_lower_body_joint(rig.world, thigh, rig.root));
  // By name alone "Spine" is not lower body, so a true result here shows that the joint test is
  // more than the name test applied to that joint.
  EXPECT_TRUE(is_lower_body_joint(rig.world, spine, rig.root)) << "torso joints mark the lower-body walk";
  // The prop's own name contains "foot", yet the hand above it decides. The upper-body walk below
  // gives true for the same joint.
  EXPECT_FALSE(is_lower_body_joint(rig.world, under_hand, rig.root)) << "below a hand, whatever its own name";
  EXPECT_FALSE(is_lower_body_joint(rig.world, armature, rig.root)) << "armature neither marks nor excludes";
  EXPECT_FALSE(is_lower_body_joint(rig.world, loose, rig.root));

  EXPECT_TRUE(is_upper_body_joint(rig.world, under_hand, rig.root));
  EXPECT_TRUE(is_upper_body_joint(rig.world, spine1, rig.root));
  EXPECT_FALSE(is_upper_body_joint(rig.world, spine, rig.root));
  EXPECT_FALSE(is_upper_body_joint(rig.world, thigh, rig.root));

  // A hierarchy deeper than 256 joints ends both walks with false, whatever the lower-body flag says.
  Rig deep;
  deep.root = deep.world.spawn(engine::Name("root"));
  // The arm sits at the top of the chain, outside the root, so that reaching it is the one way to
  // get an upper-body answer.
  ecs::Entity top = deep.world.spawn(engine::Name("LeftArm"));
  ecs::Entity bottom = top;
  // With 300 joints between bottom and the arm, the walk stops before it gets there. The spine
  // joints on the way would mark the lower body, but running out of steps still gives false.
  for (int i = 0; i < 300; ++i) bottom = deep.add("Spine", bottom);
  EXPECT_FALSE(is_lower_body_joint(deep.world, bottom, deep.root));
  EXPECT_FALSE(is_upper_body_joint(deep.world, bottom, deep.root));
  Rig shallow;
  shallow.root = shallow.world.spawn(engine::Name("root"));
  ecs::Entity end = shallow.world.spawn(engine::Name("LeftArm"));
  // The same chain with 200 joints stays under the limit, so the walk reaches the arm and reports
  // the upper body.
  for (int i = 0; i < 200; ++i) end = shallow.add("Spine", end);
  EXPECT_TRUE(is_upper_body_joint(shallow.world, end, shallow.root)) << "within 256 steps";
}

TEST(BoneNames, ArmJointSearchTakesTheWholeJoint) {
  Rig rig;
  rig.root = rig.world.spawn(engine::Name("hero"));
  // Order matters here: the finger, the shoulder and the forearm twist each stand before the joint
  // that should be found, so a search that returned the first classified name would give 1, 3 and
  // 5 instead of 2, 4 and 6.
  const std::vector<ecs::Entity> joints = {
      rig.add("LeftHandIndex1", rig.root, {1, 0, 0}),    rig.add("LeftHand", rig.root, {2, 0, 0}),
      rig.add("RightShoulder", rig.root, {3, 0, 0}),     rig.add("RightArm", rig.root, {4, 0, 0}),
      rig.add("LeftForeArmTwist", rig.root, {5, 0, 0}),  rig.add("LeftForeArm", rig.root, {6, 0, 0}),
      rig.add("r_hand_bind_jnt_2", rig.root, {7, 0, 0}), rig.world.spawn(engine::Name("LeftArm")),
  };
  // The x coordinate serves as the joint's identity, since each transformed joint was placed at a
  // different x. An empty result means that the search found no usable joint.
  auto x = [&](BodySide side, ArmSegment segment) -> std::optional<float> {
    const auto t = find_arm_joint_transform(rig.world, joints, side, segment);
    if (!t) return std::nullopt;
    return t->translation().x;
  };
  EXPECT_EQ(x(kLeft, ArmSegment::Hand), 2.0f) << "fingers are passed over";
  EXPECT_EQ(x(kRight, ArmSegment::UpperArm), 4.0f) << "shoulders are passed over";
  EXPECT_EQ(x(kLeft, ArmSegment::Forearm), 6.0f) << "twist joints are passed over";
  // The trailing words and the number in "r_hand_bind_jnt_2" do not disqualify it, unlike the
  // index finger's name.
  EXPECT_EQ(x(kRight, ArmSegment::Hand), 7.0f);
  EXPECT_EQ(x(kLeft, ArmSegment::UpperArm), std::nullopt) << "a joint without a world transform";
}

// A skinned tube around the Y axis: rings at the given heights, `segments` quads around, with a UV seam
// (the last vertex of a ring repeats the first); each ring skinned wholly to the joint that `joint_of`
// gives for its height. Counter-clockwise seen from above unless `clockwise`.
struct Tube {
  std::vector<Vec3> positions;
  std::vector<Vec2> uvs;
  std::vector<std::array<std::uint16_t, 4>> joints;
  std::vector<std::array<float, 4>> weights;
  std::vector<std::uint32_t> indices;

  // Appends to what is already stored, so several separate tubes can share one mesh. The heights
  // must run from bottom to top for the winding described above to hold.
  void add(Vec3 centre, float radius, std::span<const float> heights, std::uint16_t (*joint_of)(float),
           bool clockwise = false, std::uint32_t segments = 8) {
    // Taken before any vertex is pushed; the indices of a second tube would otherwise point into
    // the first.
    const auto base = static_cast<std::uint32_t>(positions.size());
    const std::uint32_t ring = segments + 1;
    for (const float y : heights)
      for (std::uint32_t k = 0; k <= segments; ++k) {
        // The modulo gives the last vertex of a ring exactly the position of the first, with no
        // rounding gap, while its u below is 1 instead of 0. The cut thus meets vertices that
        // coincide in space but have different indices.
        const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k % segments) /
                        static_cast<float>(segments) * (clockwise ? -1.0f : 1.0f);
        positions.push_back(centre + Vec3{radius * std::cos(a), y, radius * std::sin(a)});
        uvs.push_back({static_cast<float>(k) / static_cast<float>(segments), y / 2.0f});
        joints.push_back({joint_of(y), 0, 0, 0});
        weights.push_back({1, 0, 0, 0});
      }
    // Adding 1 to r, instead of subtracting 1 from the size, keeps the unsigned comparison right
    // for an empty list of heights.
    for (std::uint32_t r = 0; r + 1 < heights.size(); ++r)
      for (std::uint32_t k = 0; k < segments; ++k) {
        // With 8 segments a ring has 9 vertices, so the first quad is a = 0, b = 1, c = 9, d = 10
        // and gives the triangles 0, 9, 1 and 1, 9, 10.
        const std::uint32_t a = base + r * ring + k, b = a + 1, c = a + ring, d = c + 1;
        indices.insert(indices.end(), {a, c, b, b, c, d});
      }
  }
  Mesh mesh(bool with_indices = true) const {
    Mesh m(engine::PrimitiveTopology::TriangleList);
    m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
    m.insert_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
    m.insert_attribute(Mesh::ATTRIBUTE_JOINT_INDEX, joints);
    m.insert_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT, weights);
    if (with_indices) m.insert_indices(engine::Indices::u32(indices));
    return m;
  }
};

// Hips (0), Spine (1), Spine1 (2), Neck (3): rest positions at heights 0.8, 1.0, 1.3 and 1.8.
const std::vector<std::string> kTorsoNames = {"rig:Hips", "rig:Spine", "rig:Spine1", "rig:Neck"};
// Indexed by joint, in the order of the names above. Spine is lower and Spine1 is not, so the
// weights change sides between them.
const std::vector<bool> kTorsoLower = {true, true, false, false};
std::vector<Mat4> torso_inverse_binds() {
  // The joints have no rotation, so the inverse bind of a joint at height h is just a translation
  // by -h, and inverting it gives the rest position back.
  return {translation_matrix({0, -0.8f, 0}), translation_matrix({0, -1.0f, 0}), translation_matrix({0, -1.3f, 0}),
          translation_matrix({0, -1.8f, 0})};
}
// The rings at 0, 0.5 and 0.9 go to the hips, 1.2 to Spine1, and 1.6 and 2.0 to the neck. No ring
// uses Spine, and none lies on the plane at 1.0.
std::uint16_t torso_joint(float y) { return y <= 0.95f ? 0 : y < 1.5f ? 2 : 3; }
// Six rings make five bands of quads. The third band, from 0.9 to 1.2, joins lower and upper
// vertices and is where the cut opens the tube.
constexpr float kTorsoHeights[] = {0.0f, 0.5f, 0.9f, 1.2f, 1.6f, 2.0f};

WaistPlane torso_plane() {
  const auto binds = torso_inverse_binds();
  // The lookup for "neck" has to match "rig:Neck", so neither the prefix nor the capital may
  // matter.
  const auto neck = find_joint_rest_position(kTorsoNames, binds, "neck");
  EXPECT_TRUE(neck);
  const auto plane = find_waist_cut_plane(kTorsoNames, binds, *neck);
  EXPECT_TRUE(plane);
  return *plane;
}

Vec3 face_normal(std::span<const Vec3> p, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  // Left unnormalised, because callers need the sign of a dot product alone. A triangle without
  // area gives a zero vector and so fails a strict comparison with 0.
  return (p[b] - p[a]).cross(p[c] - p[a]);
}

TEST(WaistCut, PlaneFromHipsToNeckAtTheSpine) {
  const WaistPlane plane = torso_plane();
  EXPECT_NEAR(plane.point.y, 1.0f, 1e-6f) << "the joint named exactly spine";
  EXPECT_NEAR(plane.normal.y, 1.0f, 1e-6f);

  const auto binds = torso_inverse_binds();
  // The binds stay the same and just the names change: the pelvis is still at 0.8 and the neck is
  // passed in at 1.8. The empty name must be tolerated.
  const std::vector<std::string> no_spine = {"Pelvis", "", "chest", "Neck"};
  const auto fifth = find_waist_cut_plane(no_spine, binds, {0, 1.8f, 0});
  ASSERT_TRUE(fifth);
  EXPECT_NEAR(fifth->point.y, 0.8f + 0.2f * 1.0f, 1e-6f) << "a fifth of the way from the pelvis";
  // Pelvis and neck coincide, so there is no direction from which to form a normal.
  EXPECT_FALSE(find_waist_cut_plane(no_spine, binds, {0, 0.8f, 0})) << "pelvis at the neck";
  // With no hips or pelvis among the names the plane has no starting point, and the result is
  // empty.
  EXPECT_FALSE(find_waist_cut_plane(std::vector<std::string>{"a", "b", "c", "d"}, binds, {0, 2, 0}));
}

TEST(WaistCut, TriangleKeptAt85PercentOnLowerJoints) {
  // All vertices share one point because the first rows run without a plane; the weights alone
  // decide.
  const std::vector<Vec3> positions(3, Vec3{0, 0, 0});
  // Joint 7 lies outside the two flags below, so its share must count as not lower instead of
  // being read past the end.
  const std::vector<std::array<std::uint16_t, 4>> joints(3, {0, 1, 7, 0});
  const std::vector<bool> lower = {true, false};
  struct Row {
    std::array<float, 4> weights;
    bool kept;
  };
  // The last row sums to 2, and 1.7 / 2 = 0.85 just reaches the limit. The row of zeros has no sum
  // to divide by and is dropped.
  const Row rows[] = {
      {{0.85f, 0.15f, 0, 0}, true}, {{0.84f, 0.16f, 0, 0}, false},
      {{0, 0, 0, 0}, false},        {{0.85f, 0, 0.15f, 0}, true} /* a joint past the flags is not lower */,
      {{0.5f, 0, 0.5f, 0}, false},  {{1.7f, 0.3f, 0, 0}, true} /* weights are taken relative to their sum */};
  for (const Row& row : rows) {
    std::vector<std::array<float, 4>> weights(3, std::array<float, 4>{1, 0, 0, 0});
    // The other two vertices are wholly lower, so a dropped triangle shows that one failing vertex
    // is enough.
    weights[1] = row.weights;
    const LowerBodyVertices v{positions, joints, weights, lower, std::nullopt};
    EXPECT_EQ(keep_lower_body_triangle(v, {0, 1, 2}), row.kept) << row.weights[0];
  }
  const std::vector<std::array<float, 4>> whole(3, std::array<float, 4>{1, 0, 0, 0});
  EXPECT_FALSE(keep_lower_body_triangle({positions, joints, whole, lower, std::nullopt}, {0, 1, 3}))
      << "an index past the vertices";
  // The plane is at y = -1 facing up and the vertices are at 0, so they fail by position although
  // their weights are wholly lower.
  const LowerBodyVertices above{positions, joints, whole, lower, WaistPlane{{0, -1, 0}, {0, 1, 0}}};
  EXPECT_FALSE(keep_lower_body_triangle(above, {0, 1, 2})) << "above the plane";
}

TEST(WaistCut, OneRimGivesOneCapFacingTheNeck) {
  for (const bool clockwise : {false, true}) {
    SCOPED_TRACE(clockwise ? "clockwise" : "counter-clockwise");
    Tube tube;
    tube.add({0, 0, 0}, 0.2f, kTorsoHeights, &torso_joint, clockwise);
    const WaistPlane plane = torso_plane();
    auto cut = cut_lower_body_mesh(tube.mesh(), kTorsoLower, plane);
    ASSERT_TRUE(cut);
    // The bands 0 to 0.5 and 0.5 to 0.9 survive with 8 quads of 6 indices each, 96 in all. The
    // next band has its upper ring on Spine1 and goes.
    EXPECT_EQ(cut->body_index_count, 2u * 8u * 6u) << "the two lowest bands of quads";
    // Read before extract_cap_mesh, which shortens this mesh's index list to the body.
    const std::size_t all = cut->mesh.indices()->len();
    // The rim has 9 vertices in the mesh because of the UV seam. Welded to 8 by position it closes
    // into a loop, and a polygon of n corners takes n - 2 triangles.
    EXPECT_EQ(all - cut->body_index_count, 6u * 3u) << "a ring of 8 welded vertices makes 6 triangles";

    auto cap = extract_cap_mesh(cut->mesh, cut->body_index_count, plane.normal);
    ASSERT_TRUE(cap);
    EXPECT_EQ(cut->mesh.indices()->len(), cut->body_index_count) << "the body keeps only its triangles";
    // The optional has to stay alive in a variable, since the span below refers to what it holds.
    const auto position_values = cap->mesh.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION);
    ASSERT_TRUE(position_values);
    const std::span<const Vec3> positions = *position_values;
    EXPECT_EQ(positions.size(), 8u);
    EXPECT_EQ(cap->source_uvs.size(), 8u);
    // The cap lies on the last kept ring at 0.9, not on the plane at 1.0: whole triangles are
    // dropped and none is split.
    for (const Vec3 p : positions) EXPECT_NEAR(p.y, 0.9f, 1e-6f);
    // The indices must be held as 32-bit values, otherwise std::get throws and the test fails.
    const auto& idx = std::get<std::vector<std::uint32_t>>(cap->mesh.indices()->values);
    for (std::size_t t = 0; t < idx.size(); t += 3)
      EXPECT_GT(face_normal(positions, idx[t], idx[t + 1], idx[t + 2]).dot(plane.normal), 0.0f) << t;
    const auto normals = cap->mesh.attribute_values<Vec3>(Mesh::ATTRIBUTE_NORMAL);
    const auto uvs = cap->mesh.attribute_values<Vec2>(Mesh::ATTRIBUTE_UV_0);
    ASSERT_TRUE(normals && uvs);
    for (const Vec3 n : *normals) EXPECT_EQ(n, plane.normal);
    for (const Vec2 uv : *uvs) {
      EXPECT_GE(uv.x, 0.0f);
      EXPECT_LE(uv.y, 1.0f);
    }
  }
}

TEST(WaistCut, TwoRimsGiveTwoCapsAndAClosedCutNone) {
  Tube two;
  two.add({-0.3f, 0, 0}, 0.1f, kTorsoHeights, &torso_joint);
  two.add({0.3f, 0, 0}, 0.15f, kTorsoHeights, &torso_joint);
  const WaistPlane plane = torso_plane();
  auto cut = cut_lower_body_mesh(two.mesh(), kTorsoLower, plane);
  ASSERT_TRUE(cut);
  // Each rim of 8 is closed by itself with 6 triangles, giving 36 indices; joining the rims into
  // one loop would give another count.
  EXPECT_EQ(cut->mesh.indices()->len() - cut->body_index_count, 2u * 6u * 3u);

  // Everything lower body and below the plane: no edge is opened, so no cap.
  Tube legs;
  // The tube is already open at its ends in the source mesh. Those borders were not made by the
  // cut, so they must not get a cap.
  legs.add({0, 0, 0}, 0.2f, std::vector<float>{0.0f, 0.4f, 0.9f}, [](float) -> std::uint16_t { return 0; });
  auto whole = cut_lower_body_mesh(legs.mesh(), kTorsoLower, plane);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body_index_count, whole->mesh.indices()->len());
  EXPECT_FALSE(extract_cap_mesh(whole->mesh, whole->body_index_count, plane.normal));

  // Without a plane the cut keeps by weight alone and builds no cap; without indices the vertices are
  // read in order.
  Tube plain;
  plain.add({0, 0, 0}, 0.2f, kTorsoHeights, &torso_joint);
  Mesh flat(engine::PrimitiveTopology::TriangleList);
  std::vector<Vec3> p;
  std::vector<std::array<std::uint16_t, 4>> j;
  std::vector<std::array<float, 4>> w;
  // Writes out each triangle corner as a vertex of its own, in index order, so that reading the
  // vertices three by three gives the same triangles. The mesh also has no UVs, which the cut must
  // accept.
  for (const std::uint32_t i : plain.indices) {
    p.push_back(plain.positions[i]);
    j.push_back(plain.joints[i]);
    w.push_back(plain.weights[i]);
  }
  flat.insert_attribute(Mesh::ATTRIBUTE_POSITION, p);
  flat.insert_attribute(Mesh::ATTRIBUTE_JOINT_INDEX, j);
  flat.insert_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT, w);
  auto unindexed = cut_lower_body_mesh(flat, kTorsoLower, std::nullopt);
  ASSERT_TRUE(unindexed);
  EXPECT_EQ(unindexed->body_index_count, unindexed->mesh.indices()->len());
  // The same two bands as with indices and a plane: here the weights alone already drop the band
  // above 0.9.
  EXPECT_EQ(unindexed->body_index_count, 2u * 8u * 6u);
}

TEST(WaistCut, MeshesThatCannotBeCut) {
  Tube tube;
  tube.add({0, 0, 0}, 0.2f, kTorsoHeights, &torso_joint);
  const std::vector<bool> none_lower(4, false);
  EXPECT_FALSE(cut_lower_body_mesh(tube.mesh(), none_lower, torso_plane())) << "no triangle kept";
  Mesh strip = tube.mesh();
  Mesh lines(engine::PrimitiveTopology::LineList);
  // Copies the attributes while the weights are still there, so that this mesh is not refused for
  // the lack of them. The removal below has to come after this.
  for (const auto& a : strip.attributes()) lines.insert_attribute_bytes(a.attribute, a.bytes);
  EXPECT_FALSE(cut_lower_body_mesh(lines, kTorsoLower, torso_plane())) << "not a triangle list";
  strip.remove_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT);
  EXPECT_FALSE(cut_lower_body_mesh(strip, kTorsoLower, torso_plane())) << "no joint weights";
}

TEST(TwoBoneSolver, ReachClampsAndFallbacks) {
  // Hip above knee above ankle, bones of 1 each; the ankle is the fixed root of the chain.
  const Vec3 hip{0, 2, 0}, knee{0, 1, 0.0001f}, ankle{0, 0, 0};
  // The target at height 5 is far beyond the chain's reach of about 2, so the end has to stop just
  // short of full length above the fixed ankle.
  const auto far = solve_two_bone_ik(hip, knee, ankle, {0, 5, 0}, {0, 0, 1});
  ASSERT_TRUE(far);
  const float length = (knee - hip).length() + (ankle - knee).length();
  EXPECT_LT(far->end.y, length) << "never fully straight";
  EXPECT_NEAR(far->end.y, length, 1e-3f);
  EXPECT_EQ(far->root, ankle);

  // With bones of about 1 and a distance of 1.5, the knee lands near y = 0.75 and z = 0.66, since
  // 1 - 0.75 squared is 0.4375 and its root is 0.66.
  const auto bent = solve_two_bone_ik(hip, knee, ankle, {0, 1.5f, 0}, {0, 0, 1});
  ASSERT_TRUE(bent);
  EXPECT_NEAR(bent->end.y, 1.5f, 1e-6f);
  EXPECT_NEAR((bent->middle - bent->end).length(), (knee - hip).length(), 1e-5f);
  EXPECT_NEAR((ankle - bent->middle).length(), (ankle - knee).length(), 1e-5f);
  EXPECT_GT(bent->middle.z, 0.0f) << "the knee bends toward the pole";
  // The returned rotation must turn the old direction from hip to knee into the solved one; a dot
  // product of 1 between unit vectors means that they agree.
  EXPECT_NEAR(bent->lower.rotate((knee - hip) * (1.0f / (knee - hip).length()))
                  .dot((bent->middle - bent->end) * (1.0f / (bent->middle - bent->end).length())),
              1.0f, 1e-5f);

  // This pole runs along the line from ankle to target, so it has no sideways part to bend toward.
  const auto parallel_pole = solve_two_bone_ik(hip, knee, ankle, {0, 1.5f, 0}, {0, 1, 0});
  ASSERT_TRUE(parallel_pole);
  EXPECT_GT(parallel_pole->middle.z, 0.0f) << "falls back to the current bend";

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A target that is not a number must be refused, or it would spread into all the solved joints.
  EXPECT_FALSE(solve_two_bone_ik(hip, knee, ankle, {0, nan, 0}, {0, 0, 1}));
  EXPECT_FALSE(solve_two_bone_ik(hip, hip, ankle, {0, 1, 0}, {0, 0, 1})) << "a bone of length 0";
}

// Two straight legs of thigh 0.145 and calf 0.145 (0.29 in all, times the scale) under the hips.
struct Legs {
  // The tests address joints by their position in this list: 0 is the hips, 1 to 3 the left leg, 4
  // to 6 the right leg and 7 the spine.
  std::vector<std::string> names = {"Hips",       "LeftUpLeg", "LeftLeg",   "LeftFoot",
                                    "RightUpLeg", "RightLeg",  "RightFoot", "Spine"};
  std::vector<Mat4> globals;
  std::vector<Mat4> binds;
  explicit Legs(float scale = 1.0f) {
    const Vec3 at[] = {{0, 0.29f, 0},    {-0.1f, 0.29f, 0}, {-0.1f, 0.145f, 0}, {-0.1f, 0, 0},
                       {0.1f, 0.29f, 0}, {0.1f, 0.145f, 0}, {0.1f, 0, 0},       {0, 0.4f, 0}};
    // Scales the heights alone, so the leg length changes while the legs stay 0.1 to either side.
    for (Vec3 p : at) place(Vec3{p.x, p.y * scale, p.z});
  }
  // Pushes to both lists together, so their indices match and the global times the inverse bind is
  // the identity, the rest pose.
  void place(Vec3 p) {
    globals.push_back(translation_matrix(p));
    binds.push_back(translation_matrix(-p));
  }
  // How far the skinning matrix of joint j moves the joint's own bind point.
  Vec3 moved(const std::vector<Mat4>& posed, std::size_t j) const {
    const Vec3 rest = inverse_affine(binds[j]).w_axis.truncate();
    // A posed matrix takes the place of the inverse bind, so the global is applied after it. If
    // the two are equal, the result is zero.
    return (globals[j] * posed[j]).project_point3(rest) - rest;
  }
};

TEST(LegPose, PelvisForwardAndDownScaledByLegLength) {
  const float pi = std::numbers::pi_v<float>;
  struct Row {
    float scale, yaw, k;
  };
  // The factor k is not the scale itself: leg lengths of 0.29, 0.1 and 1.0 give 1, 0.5 and 2,
  // although the last two scales are about 0.34 and 3.45.
  for (const Row row :
       {Row{1.0f, 0.0f, 1.0f}, Row{1.0f, pi / 2, 1.0f}, Row{0.1f / 0.29f, 0.3f, 0.5f}, Row{1.0f / 0.29f, 1.0f, 2.0f}}) {
    SCOPED_TRACE(row.scale);
    const Legs legs(row.scale);
    const auto posed = pose_lower_body_legs(legs.names, legs.globals, legs.binds, row.yaw);
    ASSERT_EQ(posed.size(), legs.names.size());
    // The spine is no part of either leg, so its movement shows the pelvis offset without the leg
    // solver.
    const Vec3 pelvis = legs.moved(posed, 7);
    // Yaw 0 moves the pelvis along +Z and a quarter turn along +X. At factor 1 the hip then lies
    // about 0.26 from the foot, within the 0.29 of the leg, so the full offset is reachable.
    EXPECT_NEAR(pelvis.x, 0.12f * row.k * std::sin(row.yaw), 1e-4f);
    EXPECT_NEAR(pelvis.y, -0.06f * row.k, 1e-4f);
    EXPECT_NEAR(pelvis.z, 0.12f * row.k * std::cos(row.yaw), 1e-4f);
    EXPECT_NEAR((legs.moved(posed, 0) - pelvis).length(), 0.0f, 1e-6f) << "the hips joint moves alike";
    EXPECT_NEAR((legs.moved(posed, 1) - pelvis).length(), 0.0f, 1e-4f) << "the thigh follows the pelvis";
    EXPECT_NEAR((legs.moved(posed, 4) - pelvis).length(), 0.0f, 1e-4f);
    EXPECT_EQ(posed[3], legs.binds[3]) << "the feet stay";
    EXPECT_EQ(posed[6], legs.binds[6]);
  }
}

TEST(LegPose, UnusableLegsKeepTheAnimationPose) {
  Legs twist;
  // The right leg is still complete, but one unusable leg is enough to leave the whole pose as it
  // was, with no pelvis offset either.
  twist.names[1] = "LeftUpLegTwist";
  EXPECT_EQ(pose_lower_body_legs(twist.names, twist.globals, twist.binds, 0.0f), twist.binds)
      << "the only left thigh is a twist joint";
  Legs folded;
  // Puts the left thigh, calf and foot on one point, which leaves bones of length 0 that cannot be
  // solved.
  for (std::size_t j : {1u, 2u, 3u}) folded.globals[j] = translation_matrix({0, 0, 0});
  EXPECT_EQ(pose_lower_body_legs(folded.names, folded.globals, folded.binds, 0.0f), folded.binds);

  // Legs stretched away from the offset's direction reach at no amount: the offset is zero, the legs are
  // still re-solved.
  Legs away;
  away.globals.clear();
  away.binds.clear();
  const Vec3 hip{0, 0.29f, 0};
  // The exact opposite of the pelvis offset at yaw 0, stretched to the full leg length of 0.29.
  // Any step along the offset then takes the hip straight away from the foot.
  const Vec3 back = Vec3{0, 0.06f, -0.12f} * (0.29f / Vec3{0, 0.06f, -0.12f}.length());
  // Follows the order of the names, with both legs on the same line. The lists were cleared first
  // because place appends.
  for (const Vec3 p : {hip, hip, hip + back * 0.5f, hip + back, hip, hip + back * 0.5f, hip + back, hip}) away.place(p);
  const auto posed = pose_lower_body_legs(away.names, away.globals, away.binds, 0.0f);
  EXPECT_EQ(posed[7], away.binds[7]) << "no offset";
  EXPECT_NE(posed[1], away.binds[1]) << "the thigh is solved for the unchanged hip";
}

TEST(CapColour, MedianTexelTimesBaseColour) {
  engine::Assets<engine::Image> images;
  engine::Image image = engine::Image::new_fill(4, 1, engine::Rgba8{0, 0, 0, 255}, engine::TextureFormat::Rgba8Unorm);
  // Red, green, blue, and a fourth texel that in fractions of 255 is 0.2, 0.4 and 0.8.
  const std::uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 51, 102, 204, 255};
  image.data = std::vector<std::uint8_t>(std::begin(texels), std::end(texels));
  engine::StandardMaterial material;
  // The alpha of 0.3 is there to show that it is dropped: the cap colour below is opaque.
  material.base_color = engine::Color::linear_rgba(0.5f, 1.0f, 0.25f, 0.3f);
  material.base_color_texture = images.add(std::move(image));

  // All three wrap into the last of the four texels: 0.8 gives 3.2, and both -0.1 and 1.9 become
  // 0.9, which gives 3.6.
  const std::vector<Vec2> one_texel = {{0.8f, 0.5f}, {-0.1f, 0.2f}, {1.9f, 0.9f}};
  const auto single = compute_cap_colour(&material, images, one_texel);
  ASSERT_TRUE(single);
  EXPECT_FLOAT_EQ(single->r, 0.2f * 0.5f);
  EXPECT_FLOAT_EQ(single->g, 0.4f * 1.0f);
  EXPECT_FLOAT_EQ(single->b, 0.8f * 0.25f);
  EXPECT_FLOAT_EQ(single->a, 1.0f);

  // 1.25 and -0.75 both sample at 0.25 (texel 1); an even count takes the upper middle value of each
  // channel: red 0, 0, 1, 1 and green 1, 1, 0, 0 both give 1.
  const std::vector<Vec2> even = {{1.25f, 0}, {-0.75f, 0}, {0.0f, 0}, {0.1f, 0}};
  const auto upper = compute_cap_colour(&material, images, even);
  ASSERT_TRUE(upper);
  EXPECT_FLOAT_EQ(upper->r, 0.5f);
  // The median red and green are both 1, a yellow that no texel has, because each channel is
  // sorted by itself. The base colour then halves the red.
  EXPECT_FLOAT_EQ(upper->g, 1.0f);
  EXPECT_FLOAT_EQ(upper->b, 0.0f);

  const auto plain = compute_cap_colour(&material, images, {});
  ASSERT_TRUE(plain);
  EXPECT_FLOAT_EQ(plain->r, 0.5f) << "no UVs: the base colour";
  EXPECT_FALSE(compute_cap_colour(nullptr, images, one_texel));
  engine::StandardMaterial missing = material;
  // A default handle refers to no stored image. That gives no colour at all, unlike the case
  // without UVs, which falls back to the base colour.
  missing.base_color_texture = engine::Handle<engine::Image>{};
  EXPECT_FALSE(compute_cap_colour(&missing, images, one_texel)) << "texture not loaded";

  const engine::StandardMaterial m = cap_material(*single);
  EXPECT_FLOAT_EQ(m.perceptual_roughness, 0.95f);
  EXPECT_TRUE(m.double_sided);
  // An empty cull mode draws both faces, so the cap shows from either side.
  EXPECT_FALSE(m.cull_mode);
}

}  // namespace
}  // namespace skarvendel_host::app::first_person
