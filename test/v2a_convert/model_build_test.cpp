// The unit model build in detail: skeleton nodes, inverse bind matrices, parents and skin; the node
// layout of parts and attachments; mesh selection and vertex streams; index lists, triangle groups,
// materials and texture requests; and the errors of each step.
#include <gtest/gtest.h>

#include <cmath>

#include "model/build.hpp"
#include "model_fixture.hpp"
#include "value/json.hpp"
#include "value_builders.hpp"

namespace {

using namespace v2a_convert_test;
namespace model = v2a_convert::model;
using v2a_convert::Error;
using v2a_convert::value::Value;

// Flat 4x4 matrix: the translation sits in elements 12 to 14, the ones the unit scale divides in
// the skeleton test. Sixteen values are required; a shorter list fails with "invalid
// InverseWorldTransform vector".
Value identity16() { return list({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }

// A null parent leaves ParentIndex out altogether, which differs from passing -1, so tests can
// cover both a missing and a negative parent. The inverse bind matrix is always written; a test
// that needs it absent erases the key afterwards.
Value bone(const char* name, Value parent, Value transform, Value ibm = identity16()) {
  Value b = obj({{"Name", name}, {"Transform", std::move(transform)}, {"InverseWorldTransform", std::move(ibm)}});
  if (!parent.is_null()) b.set("ParentIndex", std::move(parent));
  return b;
}

// Wraps the bones in a single skeleton named "skel". The default UnitsPerMeter of 1 leaves
// positions unchanged, so tests that are not about units can compare raw numbers. A null art value
// drops ArtToolInfo entirely instead of storing a null.
Value skeleton_of(std::vector<Value> bones, Value art = obj({{"UnitsPerMeter", 1}})) {
  Value root =
      obj({{"Skeletons",
            list({obj({{"Name", "skel"}, {"Bones", Value(v2a_convert::value::Array(bones.begin(), bones.end()))}})})}});
  if (!art.is_null()) root.set("ArtToolInfo", std::move(art));
  return root;
}

// The number type of the position matters. A list of integers is read as fixed point and divided
// by 32767, while one floating value makes the whole vector plain floats. Callers therefore write
// 0.0 for at least one component when they want the position taken as it stands.
Value vertex(Value position) { return obj({{"Position", std::move(position)}}); }

// The smallest mesh that converts: it has a name and three float positions, with no material or
// bone bindings, so its primitive gets neither joints nor weights. Tests copy it and then change
// or erase the one member they are about.
Value triangle(const char* name = "tri") {
  return mesh_of(name, {vertex(list({0.0, 0.0, 0.0})), vertex(list({1.0, 0.0, 0.0})), vertex(list({0.0, 1.0, 0.0}))});
}

// Gives a fixed text for a successful build, because error() may not be called on a result that
// holds a value. A case that converts unexpectedly then fails as an ordinary text mismatch showing
// "(converted)".
std::string error_of(const Built& b) { return b.out ? std::string("(converted)") : b.out.error().text; }

// Bone i becomes node i + 1, since node 0 is the unit root. The flag bits choose which transform
// members reach the node: 1 is position, 2 orientation and 4 scale. Flags 6 therefore give
// rotation and scale without translation, and flags 0 or 8 give a bare node even when a position
// is present. A parent may stand later in the list: bone 3 names parent 4, so node 5 has child 4.
TEST(Skeleton, UnitsFlagsParentsAndSkin) {
  // With UnitsPerMeter 2 the translation 2, 4, 6 must come out as 1, 2, 3. The last element is 5
  // instead of 1 to show that it is copied without being divided.
  Value ibm = list({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 4, 6, 5});
  const Value skeleton =
      skeleton_of({bone("a", Value(), obj({{"flags", 1}, {"position", list({2, 4, 6})}}), ibm),
                   bone("b", -1, obj({{"flags", 0}, {"position", list({9, 9, 9})}})),
                   bone("c", 0.5,
                        obj({{"flags", 6},
                             {"orientation", list({0, 0, 0, 2})},
                             {"position", list({7, 7, 7})},
                             {"scale_shear", list({list({3, 1, 1}), list({1, 4, 1}), list({1, 1, 5})})}})),
                   bone("a", 4, obj({{"flags", 8}})), bone("d", 0, obj({}))},
                  obj({{"UnitsPerMeter", 2}}));
  Value mesh = triangle();
  // The binding is what gives the mesh a JOINTS_0 attribute to look up below; a part mesh without
  // bindings has none.
  mesh.set("BoneBindings", list({obj({{"BoneName", "a"}})}));
  const Built b = build_part(root_of({mesh}), skeleton);
  ASSERT_TRUE(b.out) << b.out.error().text;
  EXPECT_EQ(b.out->bones, 5u);
  const Value& nodes = b.doc["nodes"];
  // Position 2, 4, 6 divided by 2 units per metre gives 1, 2, 3. Child 5 is the bone "d", whose
  // parent index is 0.
  EXPECT_EQ(to_json(nodes[1]), R"({"children":[5],"name":"a","translation":[1.0,2.0,3.0]})");
  EXPECT_EQ(to_json(nodes[2]), R"({"name":"b"})");
  // The quaternion 0, 0, 0, 2 is brought to unit length. Of the scale matrix just the diagonal 3,
  // 4, 5 survives; the ones beside it are shear and are dropped.
  EXPECT_EQ(to_json(nodes[3]), R"({"name":"c","rotation":[0.0,0.0,0.0,1.0],"scale":[3.0,4.0,5.0]})");
  EXPECT_EQ(to_json(nodes[4]), R"({"name":"a"})");
  EXPECT_EQ(to_json(nodes[5]), R"({"children":[4],"name":"d"})");
  // A missing, negative or fractional parent hangs the bone under the unit root.
  EXPECT_EQ(to_json(nodes[0]["children"]), "[1,2,3]");
  EXPECT_EQ(to_json(b.doc["skins"]), R"([{"inverseBindMatrices":0,"joints":[1,2,3,4,5],"name":"skel","skeleton":1}])");
  // Accessor 0 holds the inverse bind matrices, sixteen values per bone in bone order, so values
  // 12 to 15 are the last four elements of the first bone's matrix.
  const auto ibms = accessor_values(b.gltf, 0);
  EXPECT_EQ(std::vector<double>(ibms.begin() + 12, ibms.begin() + 16), (std::vector<double>{1, 2, 3, 5}));
  // A joint naming a bone that two bones share is the later bone.
  const int joints = b.gltf.meshes.at(0).primitives.at(0).attributes.at("JOINTS_0");
  // JOINTS_0 stores the position in the skin's joint list, not the node number: the second "a" is
  // bone 3 but node 4.
  EXPECT_EQ(accessor_values(b.gltf, joints)[0], 3);
}

// An absent ArtToolInfo, a zero, a negative number and a number given as text all count as 1, so
// the position 3 comes out as 3. Dividing by the zero or by -2 would show up at once in the
// translation.
TEST(Skeleton, UnitsPerMetreFallsBackToOne) {
  const Value bones = list({bone("r", -1, obj({{"flags", 1}, {"position", list({3, 0, 0})}}))});
  const Value cases[] = {Value(), obj({{"UnitsPerMeter", 0}}), obj({{"UnitsPerMeter", -2.0}}),
                         obj({{"UnitsPerMeter", "100"}})};
  for (const Value& art : cases) {
    // A fresh skeleton per case, because the push below changes it. The extra entry is a plain
    // string, which would fail if the build tried to read it as a skeleton.
    Value skeleton = skeleton_of({bones[0]}, art);
    // A second skeleton is never read.
    skeleton.as_object()->at("Skeletons").push(Value("not a skeleton"));
    const Built b = build_part(root_of({triangle()}), skeleton);
    ASSERT_TRUE(b.out) << to_json(art) << ": " << b.out.error().text;
    EXPECT_EQ(to_json(b.doc["nodes"][1]["translation"]), "[3.0,0.0,0.0]") << to_json(art);
  }
}

// Each table row breaks one thing in an otherwise valid input, so the error text identifies the
// check that fired.
TEST(Skeleton, Errors) {
  // Flags 7 switch on position, orientation and scale together. Without the matching bit a damaged
  // member would go unnoticed, as the skeleton test shows with a position under flags 0.
  const Value good = bone("r", -1,
                          obj({{"flags", 7},
                               {"position", list({0, 0, 0})},
                               {"orientation", list({0, 0, 0, 1})},
                               {"scale_shear", list({list({1, 0, 0}), list({0, 1, 0}), list({0, 0, 1})})}}));
  // Copies the good bone, replaces one member and returns a whole skeleton around it, ready to use
  // as a table entry.
  auto with = [&](const char* key, Value v) {
    Value b = good;
    b.set(key, std::move(v));
    return skeleton_of({b});
  };
  // Does the same one level down: it changes one member of the transform and hands the result to
  // the helper above, leaving the other two transform members valid.
  auto transform_with = [&](const char* key, Value v) {
    Value t = good["Transform"];
    t.set(key, std::move(v));
    return with("Transform", std::move(t));
  };
  Value no_transform = good;
  no_transform.as_object()->erase("Transform");
  Value no_skin_name = skeleton_of({good});
  no_skin_name.as_object()->at("Skeletons").as_array()->at(0).as_object()->erase("Name");
  // With one bone the valid parent indices end at none: 0 would make the bone its own parent and 1
  // equals the bone count, and both are refused, whereas -1 simply means no parent. A name of the
  // wrong type gives the same text as a missing one. Wrong vector lengths are reported per member,
  // but a wrong element type gives the common "expected number".
  const std::pair<Value, const char*> cases[] = {
      {obj({}), "missing Skeletons array"},
      {obj({{"Skeletons", list({})}}), "no skeleton"},
      {obj({{"Skeletons", list({obj({{"Name", "s"}})})}}), "missing Bones array"},
      {obj({{"Skeletons", list({obj({{"Name", "s"}, {"Bones", list({})}})})}}), "empty skeleton"},
      {with("Name", 3), "missing Name string"},
      {skeleton_of({no_transform}), "missing bone transform"},
      {transform_with("position", Value()), "expected vector"},
      {transform_with("position", list({1, 2})), "invalid position vector"},
      {transform_with("position", list({1, "x", 3})), "expected number"},
      {transform_with("orientation", list({0, 0, 1})), "invalid orientation vector"},
      {transform_with("scale_shear", list({list({1}), list({0}), list({0, 0, 1})})), "invalid scale shear"},
      {transform_with("scale_shear", list({list({1, 0, 0}), list({0, 1, 0})})), "invalid scale shear"},
      {transform_with("scale_shear", list({list({1, 0, 0}), list({0, true, 0}), list({0, 0, 1})})), "expected number"},
      {with("InverseWorldTransform", list({1, 0, 0})), "invalid InverseWorldTransform vector"},
      {with("ParentIndex", 0), "invalid bone parent"},
      {with("ParentIndex", 1), "invalid bone parent"},
      {no_skin_name, "missing Name string"},
  };
  for (const auto& [skeleton, text] : cases) {
    Value s = skeleton;
    EXPECT_EQ(error_of(build_part(root_of({triangle()}), s)), text) << to_json(s);
  }
  // A missing matrix and one of the wrong length have different messages, so the absent key is
  // tested apart from the three-element list in the table.
  Value absent = good;
  absent.as_object()->erase("InverseWorldTransform");
  EXPECT_EQ(error_of(build_part(root_of({triangle()}), skeleton_of({absent}))), "missing InverseWorldTransform");
  // The skeleton is valid here, so the error can come just from the part root that has no Meshes.
  EXPECT_EQ(error_of(build_part(obj({}), skeleton_of({good}))), "missing Meshes array");
}

// Fixes the node order that other indices rely on: the unit root, then the bones, then the mesh
// nodes. The skinned mesh node is a second scene root beside the unit node and is not its child,
// hence scene nodes 0 and 2.
TEST(Frame, OnePartNodeLayout) {
  const Built b = build_part(root_of({triangle("torso")}), one_bone_skeleton());
  ASSERT_TRUE(b.out) << b.out.error().text;
  EXPECT_EQ(to_json(b.doc["nodes"]), R"([{"children":[1],"name":"unit","scale":[1.0,1.0,1.0]},{"name":"root"},)"
                                     R"({"mesh":0,"name":"body_lit:torso","skin":0}])");
  EXPECT_EQ(to_json(b.doc["scenes"]), R"([{"nodes":[0,2]}])");
  EXPECT_EQ(b.doc["asset"]["generator"], Value("skarvendel v2a_convert"));

  const Value rock = root_of({triangle("top")});
  // The mesh node name joins the part's two strings with an underscore, then a colon and the mesh
  // name. With an empty second string the underscore stays, which gives "rock_:top".
  const model::Part parts[] = {{"rock", "", &rock}};
  // The three scale numbers differ so that a swapped axis would be seen. They end up on node 0,
  // the unit root.
  auto out = model::build("r", one_bone_skeleton(), parts, nullptr, {2, 3, 4}, TextureLog().callback());
  ASSERT_TRUE(out) << out.error().text;
  const Value doc = glb_json(out->glb);
  EXPECT_EQ(doc["nodes"][2]["name"], Value("rock_:top"));
  EXPECT_EQ(to_json(doc["nodes"][0]["scale"]), "[2.0,3.0,4.0]");
}

// The expected nodes are: 0 unit, 1 and 2 bones, 3 the body mesh, 4 the sword holder, 5 the blade,
// 6 the shield holder and 7 the gem. A holder is created before its meshes, and later meshes of
// the same name are appended to it, so holder 4 has children 5 and 7, which are not adjacent.
TEST(Frame, AttachmentsShareOneHolderPerName) {
  const Value skeleton = skeleton_of({bone("root", -1, obj({})), bone("R_weapon_attach", 0, obj({}))});
  const Value body = root_of({triangle("torso")});
  const Value sword = root_of({triangle("blade")});
  const Value gem = root_of({triangle("gem")});
  const Value gore = root_of({triangle("death_bits")});
  const model::Part parts[] = {{"body", "", &body}};
  // The third entry repeats the name "attach:sword", so it joins the existing holder. Its bone
  // name and its transform are not used: the bone does not exist and yet the build succeeds, and
  // the holder keeps the translation 1, 2, 3 of the first entry. The shield's one mesh has a
  // "death_" name and is left out.
  const model::Attachment attachments[] = {
      {"attach:sword", "R_weapon_attach", &sword, {1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1}},
      {"attach:shield", "root", &gore, {0, 0, 0}, {0, 0, 0, 1}, {2, 2, 2}},
      {"attach:sword", "no such bone", &gem, {9, 9, 9}, {1, 0, 0, 0}, {3, 3, 3}},
  };
  auto out =
      model::build_stream_attached("u", skeleton, parts, attachments, nullptr, {1, 1, 1}, TextureLog().callback());
  ASSERT_TRUE(out) << out.error().text;
  // Three meshes are the torso, the blade and the gem; the mesh left out is not counted.
  EXPECT_EQ(out->meshes, 3u);
  const Value doc = glb_json(out->glb);
  EXPECT_EQ(to_json(doc["nodes"][2]), R"({"children":[4],"name":"R_weapon_attach"})");
  EXPECT_EQ(to_json(doc["nodes"][4]),
            R"({"children":[5,7],"name":"attach:sword","rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0],)"
            R"("translation":[1.0,2.0,3.0]})");
  // Attachment meshes carry neither a skin nor a part prefix in their name: they follow their bone
  // through the holder node.
  EXPECT_EQ(to_json(doc["nodes"][5]), R"({"mesh":1,"name":"blade"})");
  // A holder whose meshes are all left out keeps its empty children.
  EXPECT_EQ(to_json(doc["nodes"][6]["children"]), "[]");
  EXPECT_EQ(to_json(doc["nodes"][7]), R"({"mesh":2,"name":"gem"})");
  // The scene lists the unit root and the body mesh. The holders are reached through their bones
  // and must not appear here as well, since a glTF node may have one parent at most.
  EXPECT_EQ(to_json(doc["scenes"][0]["nodes"]), "[0,3]");

  // The bone is called "R_weapon_attach", so the lookup is case-sensitive. The name "attach:axe"
  // is new, which is why its bone is looked up and missed, unlike the repeated sword above.
  const model::Attachment lost[] = {{"attach:axe", "R_Weapon_Attach", &sword, {}, {0, 0, 0, 1}, {1, 1, 1}}};
  auto missing = model::build_stream_attached("u", skeleton, parts, lost, nullptr, {1, 1, 1}, TextureLog().callback());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "attachment bone R_Weapon_Attach missing");
}

TEST(Frame, AnimationSequenceIsTakenOnlyAfterMeshesAndReleased) {
  // The sequence reports through pointers to these two variables, so they are declared ahead of
  // the builds and reset before the second one.
  int pulls = 0;
  bool released = false;
  Value empty_groups = triangle();
  // A single group of zero triangles leaves the mesh without primitives, and the other mesh goes
  // by its "death_" name. Both ways of losing a mesh are covered, and nothing is left to convert.
  empty_groups.as_object()->at("PrimaryTopology").set("Groups", list({obj({{"TriCount", 0}})}));
  const Built none = build_part(
      root_of({triangle("death_a"), empty_groups}), one_bone_skeleton(), nullptr,
      std::make_unique<ListSequence>(std::vector<std::expected<Value, Error>>{std::unexpected(Error("broken file"))},
                                     &pulls, &released));
  // The first item of the sequence is an error. Seeing "no converted meshes" instead, with zero
  // pulls, proves that the animations were not touched, while the sequence was still destroyed.
  EXPECT_EQ(error_of(none), "no converted meshes");
  EXPECT_EQ(pulls, 0);
  EXPECT_TRUE(released);

  pulls = 0;
  released = false;
  const Value clip = obj({{"Name", "c"}, {"TrackGroups", list({})}});
  const Built broken = build_part(
      root_of({triangle()}), one_bone_skeleton(), nullptr,
      std::make_unique<ListSequence>(
          std::vector<std::expected<Value, Error>>{clip, std::unexpected(Error("bad clip")), clip}, &pulls, &released));
  EXPECT_EQ(error_of(broken), "bad clip");
  // The clip and the failing item are pulled and the third is not: the first error ends the
  // reading, so two pulls out of three items.
  EXPECT_EQ(pulls, 2);
  EXPECT_TRUE(released);
}

// The skeleton in the first call is an empty object, which would fail with "missing Skeletons
// array". Getting the animation error instead shows which input is checked first.
TEST(Frame, BuildReadsTheAnimationRootFirst) {
  const Value body = root_of({triangle()});
  const model::Part parts[] = {{"body", "", &body}};
  const Value no_animations = obj({});
  auto out = model::build("u", obj({}), parts, &no_animations, {1, 1, 1}, TextureLog().callback());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text, "missing Animations array");
  // A clip without track groups is accepted but yields nothing, and the document then has no
  // "animations" member at all instead of an empty array.
  const Value animations = obj({{"Animations", list({obj({{"Name", "empty"}, {"TrackGroups", list({})}})})}});
  out = model::build("u", one_bone_skeleton(), parts, &animations, {1, 1, 1}, TextureLog().callback());
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_TRUE(out->clips.empty());
  EXPECT_FALSE(glb_json(out->glb).as_object()->contains("animations"));
}

// A mesh is left out when its name starts with "death_" in lower case, when its render layer is
// the integer 16, or when its vertex list is empty. The near misses are kept: a capital letter,
// "death" without the underscore, layer 16.0 as a float and layer 15. The kept meshes stay in
// source order.
TEST(VertexStreams, Selection) {
  Value layer16 = triangle("shadow");
  layer16.set("ExtendedData", obj({{"meshRenderLayer", 16}}));
  Value layer16f = triangle("layer16f");
  layer16f.set("ExtendedData", obj({{"meshRenderLayer", 16.0}}));
  Value layer15 = triangle("layer15");
  layer15.set("ExtendedData", obj({{"meshRenderLayer", 15}}));
  Value no_vertices = triangle("empty");
  no_vertices.set("PrimaryVertexData", obj({{"Vertices", list({})}}));
  const Built b = build_part(
      root_of({triangle("death_"), triangle("Death_arm"), triangle("death"), layer16, layer16f, layer15, no_vertices}),
      one_bone_skeleton());
  ASSERT_TRUE(b.out) << b.out.error().text;
  std::vector<std::string> names;
  for (const auto& m : b.gltf.meshes) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Death_arm", "death", "layer16f", "layer15"}));

  Value unnamed = triangle();
  unnamed.as_object()->erase("Name");
  // An empty vertex list skips the mesh quietly, but a missing PrimaryVertexData is an error.
  Value no_data = triangle();
  no_data.as_object()->erase("PrimaryVertexData");
  EXPECT_EQ(error_of(build_part(root_of({unnamed}), one_bone_skeleton())), "missing Name string");
  EXPECT_EQ(error_of(build_part(root_of({no_data}), one_bone_skeleton())), "missing Vertices array");
}

// The streams of a triangle whose three vertices are copies of one vertex.
struct StreamRow {
  const char* what;
  Value vertex;
  Value extended;  // the mesh's ExtendedData, or null
  const char* attribute;
  std::vector<double> first;  // the attribute's values of the first vertex
};

// Integer positions are divided by 32767 and multiplied by the vertex scale: 32767 with scale 2
// gives 2. A zero normal becomes 0, 1, 0, but one of length 1e-9 is kept as it is. A zero tangent
// is replaced by a unit vector perpendicular to the normal, taking the normal as upward when there
// is none, and its fourth value is kept unless it is 0, which becomes 1. The v coordinate becomes
// 1 - v, so 0.1 turns into 0.9.
TEST(VertexStreams, ValuesAsWritten) {
  // clang-format off
  const StreamRow rows[] = {
      {"extra position values are dropped", vertex(list({1.0, 2.0, 3.0, 4.0})), Value(), "POSITION", {1, 2, 3}},
      {"integer positions with a vertex scale", vertex(list({32767, 0, -32767})), obj({{"VertexScale", 2}}), "POSITION",
       {2, 0, -2}},
      {"float positions ignore the vertex scale", vertex(list({32767.0, 0, -32767})), obj({{"VertexScale", 2}}),
       "POSITION", {32767, 0, -32767}},
      {"integer positions without a vertex scale", vertex(list({1, 0, 0})), Value(), "POSITION", {1.0 / 32767, 0, 0}},
      {"normal made unit length", obj({{"Position", list({0.0, 0, 0})}, {"Normal", list({0, 3, 4})}}), Value(), "NORMAL",
       {0, 0.6f, 0.8f}},
      {"zero normal points up", obj({{"Position", list({0.0, 0, 0})}, {"Normal", list({0, 0, 0})}}), Value(), "NORMAL",
       {0, 1, 0}},
      {"tiny normal stays", obj({{"Position", list({0.0, 0, 0})}, {"Normal", list({1e-9, 0, 0})}}), Value(), "NORMAL",
       {1e-9f, 0, 0}},
      {"fourth normal value dropped", obj({{"Position", list({0.0, 0, 0})}, {"Normal", list({0, 0, 2, 9})}}), Value(),
       "NORMAL", {0, 0, 1}},
      {"tangent made unit length", obj({{"Position", list({0.0, 0, 0})}, {"Tangent", list({3, 0, 4, -1})}}), Value(),
       "TANGENT", {0.6f, 0, 0.8f, -1}},
      {"zero tangent from an upward normal",
       obj({{"Position", list({0.0, 0, 0})}, {"Normal", list({0, 1, 0})}, {"Tangent", list({0, 0, 0, -1})}}), Value(),
       "TANGENT", {0, 0, -1, -1}},
      {"zero tangent from a sideways normal",
       obj({{"Position", list({0.0, 0, 0})}, {"Normal", list({1, 0, 0})}, {"Tangent", list({0, 0, 0, 1})}}), Value(),
       "TANGENT", {0, -1, 0, 1}},
      {"zero tangent without normals", obj({{"Position", list({0.0, 0, 0})}, {"Tangent", list({0, 0, 0, 0})}}), Value(),
       "TANGENT", {0, 0, -1, 1}},
      {"texture coordinates flipped in v", obj({{"Position", list({0.0, 0, 0})}, {"TextureCoordinates0", list({0.25, 0.1})}}),
       Value(), "TEXCOORD_0", {0.25, 0.9f}},
      {"colour bytes", obj({{"Position", list({0.0, 0, 0})}, {"DiffuseColor0", list({255, 128, 0, 255})}}), Value(),
       "COLOR_0", {255, 128, 0, 255}},
  };
  // clang-format on
  for (const StreamRow& row : rows) {
    // Three equal vertices make it enough to compare the first one.
    Value mesh = mesh_of("m", {row.vertex, row.vertex, row.vertex});
    if (!row.extended.is_null()) mesh.set("ExtendedData", row.extended);
    const Built b = build_part(root_of({mesh}), one_bone_skeleton());
    ASSERT_TRUE(b.out) << row.what << ": " << b.out.error().text;
    const auto& attributes = b.gltf.meshes.at(0).primitives.at(0).attributes;
    ASSERT_TRUE(attributes.contains(row.attribute)) << row.what;
    const auto values = accessor_values(b.gltf, attributes.at(row.attribute));
    // The values come as one flat list, so the first vertex is its leading part, as long as the
    // row's expected list.
    std::vector<double> first(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(row.first.size()));
    // Compares in 32-bit precision with a small tolerance, because 0.6 and 0.8 come from a
    // division by the vector's length.
    for (std::size_t k = 0; k < row.first.size(); ++k)
      EXPECT_FLOAT_EQ(first[k], row.first[k]) << row.what << " [" << k << "]";
  }
}

TEST(VertexStreams, PresenceComesFromTheFirstVertex) {
  const Value plain = vertex(list({0.0, 0, 0}));
  // The first vertex has a tangent and a colour of three elements, one short of what those streams
  // need, and neither normal nor texture coordinates. The later vertices have everything, but that
  // does not bring the streams back.
  Value three =
      obj({{"Position", list({0.0, 0, 0})}, {"Tangent", list({1, 0, 0})}, {"DiffuseColor0", list({1, 2, 3})}});
  Value four = obj({{"Position", list({0.0, 0, 0})},
                    {"Tangent", list({1, 0, 0, 1})},
                    {"DiffuseColor0", list({1, 2, 3, 4})},
                    {"Normal", list({0, 1, 0})},
                    {"TextureCoordinates0", list({0, 0})}});
  const Built b = build_part(root_of({mesh_of("m", {three, four, four})}), one_bone_skeleton());
  ASSERT_TRUE(b.out) << b.out.error().text;
  const auto& attributes = b.gltf.meshes.at(0).primitives.at(0).attributes;
  EXPECT_EQ(attributes.size(), 1u);  // POSITION only
  // A first vertex with a 4-element tangent makes every vertex need one.
  const Value tangent4 = obj({{"Position", list({0.0, 0, 0})}, {"Tangent", list({1, 0, 0, 1})}});
  const Value tangent3 = obj({{"Position", list({0.0, 0, 0})}, {"Tangent", list({1, 0, 0})}});
  EXPECT_EQ(error_of(build_part(root_of({mesh_of("m", {tangent4, tangent3, tangent4})}), one_bone_skeleton())),
            "invalid tangent");
  // The reverse order: a complete first vertex turns every stream on, and the plain second vertex
  // then lacks them, which is an error and not a default value.
  EXPECT_EQ(error_of(build_part(root_of({mesh_of("m", {four, plain, four})}), one_bone_skeleton())), "expected vector");
  // Accessors follow the stream order and POSITION records the rounded 32-bit bounds.
  const Built all = build_part(root_of({mesh_of("m", {four, four, four})}), one_bone_skeleton());
  ASSERT_TRUE(all.out) << all.out.error().text;
  // Accessor 0 is taken by the inverse bind matrices, so the vertex streams start at 1: position,
  // normal, tangent, texture coordinates, colour. The JSON prints the keys alphabetically, which
  // hides that order.
  EXPECT_EQ(to_json(all.doc["meshes"][0]["primitives"][0]["attributes"]),
            R"({"COLOR_0":5,"NORMAL":2,"POSITION":1,"TANGENT":3,"TEXCOORD_0":4})");
  const Built tenth =
      build_part(root_of({mesh_of("m", {vertex(list({0.1, 0, 0})), plain, plain})}), one_bone_skeleton());
  ASSERT_TRUE(tenth.out);
  // The nearest 32-bit float to 0.1 is slightly larger than the 64-bit one, so a bound taken from
  // the unrounded input would not match the stored data.
  EXPECT_EQ(tenth.doc["accessors"][1]["max"][0].as_f64(), static_cast<double>(0.1f));
}

TEST(VertexStreams, Errors) {
  // Adds a valid position unless the case brings its own, so a case about normals, texture
  // coordinates or colours cannot fail on a missing position first.
  auto with = [](std::initializer_list<std::pair<std::string_view, Value>> members) {
    Value v = obj(members);
    if (!v.as_object()->contains("Position")) v.set("Position", list({0.0, 0, 0}));
    return v;
  };
  // A fourth position value is dropped in the output but must still be a number. 1e39 is a valid
  // 64-bit number beyond the 32-bit range of about 3.4e38. A normal that is present but null
  // counts as present and fails. Texture coordinates need exactly two values, and colours take
  // integers from 0 to 255 only: 255.0 is refused although it is a whole number.
  const std::pair<Value, const char*> cases[] = {
      {obj({{"Position", "x"}}), "expected vector"},
      {with({{"Position", list({1, 2, "z"})}}), "expected number"},
      {with({{"Position", list({1, 2, 3, "w"})}}), "expected number"},
      {with({{"Position", list({1, 2})}}), "position too short"},
      {with({{"Position", list({1e39, 0, 0})}}), "invalid float accessor"},
      {with({{"Normal", list({0, 1})}}), "normal too short"},
      {with({{"Normal", Value()}}), "expected vector"},
      {with({{"TextureCoordinates0", list({0.5})}}), "invalid UV"},
      {with({{"TextureCoordinates0", list({0.5, 0.5, 0.5})}}), "invalid UV"},
      {with({{"DiffuseColor0", list({256, 0, 0, 0})}}), "invalid vertex color"},
      {with({{"DiffuseColor0", list({255.0, 0, 0, 0})}}), "invalid vertex color"},
      {with({{"DiffuseColor0", list({-1, 0, 0, 0})}}), "invalid vertex color"},
  };
  for (const auto& [v, text] : cases) {
    // The faulty vertex is also the first one, which decides whether its stream is read at all.
    EXPECT_EQ(error_of(build_part(root_of({mesh_of("m", {v, v, v})}), one_bone_skeleton())), text) << to_json(v);
  }
}

struct InfluenceRow {
  const char* what;
  Value indices, weights;  // null leaves the key out
  std::vector<double> joints, expected;
};

// Indices in a vertex count into the mesh's bindings, which are then matched by name to skeleton
// bones. For the first row, local index 1 is "spine", bone 2, and local 0 is "hip", bone 1;
// weights 192 and 64 divided by their sum 256 give 0.75 and 0.25. Unused slots come out as joint 0
// with weight 0.
TEST(VertexStreams, JointsAndWeights) {
  // The bone numbers are root 0, hip 1 and spine 2, deliberately in another order than the
  // bindings below, so that an untranslated local index would be noticed.
  const Value skeleton = skeleton_of({bone("root", -1, obj({})), bone("hip", 0, obj({})), bone("spine", 1, obj({}))});
  // clang-format off
  const InfluenceRow rows[] = {
      {"local indices through the bindings", list({1, 0, 0, 0}), list({192, 64, 0, 0}), {2, 1, 0, 0}, {0.75, 0.25, 0, 0}},
      {"all weights zero", list({1, 1, 0, 0}), list({0, 0, 0, 0}), {0, 0, 0, 0}, {1, 0, 0, 0}},
      {"no indices: the first binding", Value(), list({5, 5}), {1, 0, 0, 0}, {1, 0, 0, 0}},
      // Influences on one joint (bones missing from the skeleton become joint 0) add their weights: a
      // joint index appears once with a weight.
      {"index beyond the bindings and unknown bone", list({7, 2}), list({1, 3}), {0, 0, 0, 0}, {1, 0, 0, 0}},
      {"an unknown bone beside bone 0", list({3, 2}), list({1, 1}), {0, 0, 0, 0}, {1, 0, 0, 0}},
      {"three indices, four weights", list({0, 1, 1}), list({1, 1, 2, 4}), {1, 2, 0, 0}, {0.25, 0.75, 0, 0}},
      {"five influences keep four", list({0, 0, 0, 0, 1}), list({1, 1, 1, 1, 4}), {1, 0, 0, 0}, {1, 0, 0, 0}},
      {"weights are not clamped", list({0, 1}), list({2, -1}), {1, 2, 0, 0}, {2, -1, 0, 0}},
  };
  // clang-format on
  for (const InfluenceRow& row : rows) {
    // A weight without an index beside it is dropped: indices 0, 1, 1 with weights 1, 1, 2, 4
    // leave hip 1 and spine 3, so 0.25 and 0.75. The fifth influence is cut before normalising, so
    // its weight of 4 has no effect. Weights 2 and -1 add up to 1 and stay as they are. A zero sum
    // falls back to joint 0 with full weight.
    Value v = vertex(list({0.0, 0, 0}));
    if (!row.indices.is_null()) v.set("BoneIndices", row.indices);
    if (!row.weights.is_null()) v.set("BoneWeights", row.weights);
    Value mesh = mesh_of("m", {v, v, v});
    // Local 0 is hip, 1 is spine, 2 is "tail", which the skeleton does not have and which becomes
    // joint 0, and 3 is root, the true joint 0. Locals 2 and 3 therefore meet on one joint and
    // their weights are merged.
    mesh.set("BoneBindings", list({obj({{"BoneName", "hip"}}), obj({{"BoneName", "spine"}}),
                                   obj({{"BoneName", "tail"}}), obj({{"BoneName", "root"}})}));
    const Built b = build_part(root_of({mesh}), skeleton);
    ASSERT_TRUE(b.out) << row.what << ": " << b.out.error().text;
    const auto& attributes = b.gltf.meshes.at(0).primitives.at(0).attributes;
    const auto joints = accessor_values(b.gltf, attributes.at("JOINTS_0"));
    const auto weights = accessor_values(b.gltf, attributes.at("WEIGHTS_0"));
    EXPECT_EQ(std::vector<double>(joints.begin(), joints.begin() + 4), row.joints) << row.what;
    for (std::size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(weights[k], row.expected[k]) << row.what << " [" << k << "]";
  }
  // Weights have to be numbers; the text "1" is not converted.
  Value text_weight = vertex(list({0.0, 0, 0}));
  text_weight.set("BoneIndices", list({0}));
  text_weight.set("BoneWeights", list({"1"}));
  Value mesh = mesh_of("m", {text_weight, text_weight, text_weight});
  mesh.set("BoneBindings", list({obj({{"BoneName", "hip"}})}));
  EXPECT_EQ(error_of(build_part(root_of({mesh}), skeleton)), "expected number");
  // Without bindings a part mesh gets neither joints nor weights.
  const Built unbound = build_part(root_of({triangle()}), skeleton);
  ASSERT_TRUE(unbound.out);
  EXPECT_FALSE(unbound.gltf.meshes.at(0).primitives.at(0).attributes.contains("JOINTS_0"));
}

TEST(VertexStreams, JointsBeyondSixteenBitsAreRefused) {
  // Joints are stored in 16 bits: a bone at position 65536 cannot be addressed and is not wrapped to 0.
  std::vector<Value> bones;
  // The loop includes its upper limit, making 65537 bones, so the last one has index 65536, one
  // more than 16 bits can hold.
  for (int i = 0; i <= 65536; ++i) bones.push_back(bone(("b" + std::to_string(i)).c_str(), -1, obj({})));
  const Value skeleton = skeleton_of(std::move(bones));
  Value mesh = triangle();
  // The binding by name leads to that last bone. Wrapped to 16 bits its index would silently
  // become 0 and tie the mesh to the first bone.
  mesh.set("BoneBindings", list({obj({{"BoneName", "b65536"}})}));
  EXPECT_EQ(error_of(build_part(root_of({mesh}), skeleton)), "bone index beyond 16-bit joints");
}

// All vertices lie at the origin, because for these cases the vertex count alone matters: it is
// the limit the indices are checked against. The given topology replaces the one that came with
// the mesh.
Value topology_mesh(Value topology, std::size_t vertices, Value bindings = Value()) {
  std::vector<Value> verts(vertices, vertex(list({0.0, 0, 0})));
  Value mesh = mesh_of("m", verts);
  mesh.set("PrimaryTopology", std::move(topology));
  if (!bindings.is_null()) mesh.set("MaterialBindings", std::move(bindings));
  return mesh;
}

// A null error means the row must convert, and the primitives list is then compared; otherwise
// just the error text is.
struct TopologyRow {
  const char* what;
  Value topology;
  std::size_t vertices;
  std::vector<std::vector<double>> primitives;  // index values per primitive
  const char* error;
};

// Index 70000 keeps 70000 - 65536 = 4464 and -1 becomes 65535, which is why that row needs 65536
// vertices. Six indices are two triangles: group(1, 1) draws indices 3 to 5, group(1, 2) would end
// at triangle 3 and fails, and group(3, 0) fails although it is empty. For overflow, three times
// 2^62 still fits in 64 unsigned bits, but the start and count together do not, and three times
// 2^63 does not by itself.
TEST(Primitives, IndexListsAndGroups) {
  // Takes the numbers as values, not as integers, so a row can pass a fraction, a negative number
  // or a 64-bit unsigned one.
  auto group = [](Value first, Value count, Value material = Value()) {
    Value g = obj({{"TriFirst", std::move(first)}, {"TriCount", std::move(count)}});
    if (!material.is_null()) g.set("MaterialIndex", std::move(material));
    return g;
  };
  // Two triangles sharing the edge between vertices 1 and 2. The highest index is 3, so four
  // vertices are enough and three trigger the range error.
  const Value six = list({0, 1, 2, 2, 1, 3});
  // clang-format off
  const TopologyRow rows[] = {
      {"short indices keep their low 16 bits",
       obj({{"Indices", list({})}, {"Indices16", list({70000, -1, 0})}}), 65536, {{4464, 65535, 0}}, nullptr},
      {"short indices are not read when the long ones are there", obj({{"Indices", list({0, 1, 2})}, {"Indices16", "bad"}}),
       3, {{0, 1, 2}}, nullptr},
      {"one-member index objects and no groups",
       obj({{"Indices", list({})}, {"Indices16", list({obj({{"I", 0}}), obj({{"I", 1}}), obj({{"I", 2}})})}, {"Groups", list({})}}),
       3, {{0, 1, 2}}, nullptr},
      {"a trailing index is not drawn", obj({{"Indices", list({0, 1, 2, 2, 1, 3, 0})}}), 4, {{0, 1, 2, 2, 1, 3}}, nullptr},
      {"groups that are no array", obj({{"Indices", six}, {"Groups", 7}}), 4, {{0, 1, 2, 2, 1, 3}}, nullptr},
      {"groups in order, empty ones skipped",
       obj({{"Indices", six}, {"Groups", list({group(1, 1), group(0, 0), group(0, 2)})}}), 4,
       {{2, 1, 3}, {0, 1, 2, 2, 1, 3}}, nullptr},
      {"negative or fractional first triangle starts at 0, negative count is empty",
       obj({{"Indices", six}, {"Groups", list({group(-1, 1), group(1.5, 1), group(0, -3)})}}), 4, {{0, 1, 2}, {0, 1, 2}},
       nullptr},
      {"an empty group beyond the list", obj({{"Indices", six}, {"Groups", list({group(3, 0)})}}), 4, {}, "invalid triangle range"},
      {"a group past the end", obj({{"Indices", six}, {"Groups", list({group(1, 2)})}}), 4, {}, "invalid triangle range"},
      {"an index at the vertex count", obj({{"Indices", six}}), 3, {}, "triangle index outside vertex buffer"},
      {"first triangle overflow", obj({{"Indices", six}, {"Groups", list({group(std::uint64_t{1} << 63, 1)})}}), 4, {},
       "index overflow"},
      {"sum overflow",
       obj({{"Indices", six}, {"Groups", list({group(std::uint64_t{1} << 62, std::uint64_t{1} << 62)})}}), 4, {},
       "index overflow"},
      {"float index", obj({{"Indices", list({0, 1, 2.0})}}), 3, {}, "invalid index"},
      {"text index", obj({{"Indices", list({0, 1, "2"})}}), 3, {}, "invalid index"},
      {"empty index object", obj({{"Indices", list({0, 1, obj({})})}}), 3, {}, "empty index"},
      {"no index list", obj({{"Indices16", list({0, 1, 2})}}), 3, {}, "missing indices"},
      {"no short list either", obj({{"Indices", list({})}}), 3, {}, "missing indices"},
  };
  // clang-format on
  for (const TopologyRow& row : rows) {
    // The second mesh always converts, so a row whose own mesh yields nothing would be seen as a
    // mesh count of 1 and not as the error "no converted meshes".
    const Built b =
        build_part(root_of({topology_mesh(row.topology, row.vertices), triangle("other")}), one_bone_skeleton());
    if (row.error != nullptr) {
      // The document is not looked at after an expected error, since a failed build has none to
      // compare.
      EXPECT_EQ(error_of(b), row.error) << row.what;
      continue;
    }
    ASSERT_TRUE(b.out) << row.what << ": " << b.out.error().text;
    const bool made = !row.primitives.empty();
    ASSERT_EQ(b.gltf.meshes.size(), made ? 2u : 1u) << row.what;
    if (!made) continue;
    const auto& primitives = b.gltf.meshes[0].primitives;
    ASSERT_EQ(primitives.size(), row.primitives.size()) << row.what;
    for (std::size_t i = 0; i < primitives.size(); ++i) {
      EXPECT_EQ(accessor_values(b.gltf, primitives[i].indices), row.primitives[i]) << row.what << " #" << i;
      // The rows give no material bindings, and -1 is how a primitive without a material reads
      // back.
      EXPECT_EQ(primitives[i].material, -1) << row.what;
      EXPECT_EQ(b.gltf.bufferViews.at(b.gltf.accessors.at(primitives[i].indices).bufferView).target, 34963);
    }
  }
}

// Builds the nesting the material reader follows: the usage names the role, and the file path lies
// under Map, Texture and FromFileName.
Value texture_map(const char* usage, const char* path) {
  return obj({{"Usage", usage}, {"Map", obj({{"Texture", obj({{"FromFileName", path}})}})}});
}

// ExtendedData carries the double-sided and alpha threshold flags; it is left out when null, which
// gives a record without either.
Value material(const char* name, std::vector<Value> maps, Value extended = Value()) {
  Value m = obj({{"Name", name}, {"Maps", Value(v2a_convert::value::Array(maps.begin(), maps.end()))}});
  if (!extended.is_null()) m.set("ExtendedData", std::move(extended));
  return m;
}

// A mesh with one triangle per binding, each group using its binding in order.
Value bound_mesh(const char* name, std::vector<Value> materials) {
  v2a_convert::value::Array indices, groups, bindings;
  for (std::size_t i = 0; i < materials.size(); ++i) {
    // Every triangle uses the same three vertices, so for two materials the list is 0, 1, 2, 0, 1,
    // 2 and group i starts at triangle i.
    for (int k = 0; k < 3; ++k) indices.emplace_back(k);
    groups.push_back(obj({{"MaterialIndex", Value(static_cast<std::uint64_t>(i))},
                          {"TriFirst", Value(static_cast<std::uint64_t>(i))},
                          {"TriCount", 1}}));
    // A value with a Name is taken as a material and wrapped in a binding. Anything else is stored
    // as the binding itself, which lets a test pass a Material that is a number or one that has no
    // name.
    bindings.push_back(materials[i].is_object() && materials[i].as_object()->contains("Name")
                           ? obj({{"Material", materials[i]}})
                           : materials[i]);
  }
  Value v = obj({{"Position", list({0.0, 0, 0})}, {"TextureCoordinates0", list({0, 0})}});
  Value mesh = mesh_of(name, {v, v, v});
  mesh.set("PrimaryTopology", obj({{"Indices", Value(std::move(indices))}, {"Groups", Value(std::move(groups))}}));
  mesh.set("MaterialBindings", Value(std::move(bindings)));
  return mesh;
}

// Texture indices follow the requests that succeed: a is 0, n is 1, o is 2, b is 3 and the terrain
// normal is 4, because the missing texture takes no number. Usages without a role here, such as
// "Specular", and maps without a path are ignored.
TEST(Materials, RecordsFromMapsAndFlags) {
  TextureLog log;
  // In "second albedo" this path comes last. It is requested but yields no texture, so the albedo
  // stays with b, the last one that was found, at index 3.
  log.missing = {"tex/missing_alb.texture"};
  const Value mesh = bound_mesh(
      "m", {material("full",
                     {texture_map("AlbedoTexture", "tex/a.texture"), texture_map("NormalTexture", "tex/n.texture"),
                      texture_map("ORMTexture", "tex/o.texture"), texture_map("Specular", "tex/s.texture"),
                      obj({{"Usage", "AlbedoTexture"}})},
                     obj({{"IsDoubleSided", 1.5}})),
            material("orm only", {texture_map("ORMTexture", "tex/o.texture")},
                     obj({{"PrimaryAlphaThresholdEnabled", true}, {"PrimaryAlphaThreshold", 1}})),
            material("second albedo",
                     {texture_map("AlbedoTexture", "tex/a.texture"), texture_map("AlbedoTexture", "tex/b.texture"),
                      texture_map("AlbedoTexture", "tex/missing_alb.texture")},
                     obj({{"PrimaryAlphaThresholdEnabled", 1}, {"IsDoubleSided", "yes"}})),
            material("full", {texture_map("AlbedoTexture", "tex/never.texture")}), obj({{"Material", 5}}),
            obj({{"Material", material("sand", {texture_map("NormalTexture", "env/texture/terrain/n.texture")})}})});
  const Built b = build_part(root_of({mesh}), one_bone_skeleton(), &log);
  ASSERT_TRUE(b.out) << b.out.error().text;
  // Any nonzero number sets a flag, so 1.5 makes "full" double-sided, but the text "yes" does not.
  // An enabled threshold without a value uses 0.5. The metallic factor is 1 for "full" and 0 for
  // "orm only", so an ORM map by itself does not raise it.
  EXPECT_EQ(
      to_json(b.doc["materials"]),
      R"([{"doubleSided":true,"name":"full","normalTexture":{"index":1},"occlusionTexture":{"index":2},)"
      R"("pbrMetallicRoughness":{"baseColorTexture":{"index":0},"metallicFactor":1.0,"metallicRoughnessTexture":{"index":2},)"
      R"("roughnessFactor":1.0}},)"
      R"({"alphaCutoff":1.0,"alphaMode":"MASK","name":"orm only","occlusionTexture":{"index":2},)"
      R"("pbrMetallicRoughness":{"metallicFactor":0.0,"metallicRoughnessTexture":{"index":2},"roughnessFactor":1.0}},)"
      R"({"alphaCutoff":0.5,"alphaMode":"MASK","name":"second albedo",)"
      R"("pbrMetallicRoughness":{"baseColorTexture":{"index":3},"metallicFactor":0.0,"roughnessFactor":1.0}},)"
      R"({"name":"sand","normalTexture":{"index":4},"pbrMetallicRoughness":{"metallicFactor":0.0,"roughnessFactor":1.0}}])");
  // The group of the second "full" material reuses the first record; a binding without a material object
  // makes a primitive without material; a decal path as a normal map is no ground dressing.
  std::vector<int> bound;
  for (const auto& p : b.gltf.meshes.at(0).primitives) bound.push_back(p.material);
  EXPECT_EQ(bound, (std::vector<int>{0, 1, 2, 0, -1, 3}));
  // The a and o textures serve two materials each but are asked for once, and never.texture is
  // absent because its material reuses an existing record.
  EXPECT_EQ(log.calls, (std::vector<std::pair<std::string, std::string>>{{"tex/a.texture", "albedo"},
                                                                         {"tex/n.texture", "normal"},
                                                                         {"tex/o.texture", "orm"},
                                                                         {"tex/b.texture", "albedo"},
                                                                         {"tex/missing_alb.texture", "albedo"},
                                                                         {"env/texture/terrain/n.texture", "normal"}}));
}

// Case is folded when looking for an earlier request, but the slash direction is not, so the
// backslash path is a new request even though it looks like the same file. The same path as albedo
// and as ORM counts as two requests, giving three images in all.
TEST(Materials, TextureRequestsOncePerLowerCasedPathAndKind) {
  TextureLog log;
  const Value first = bound_mesh("a", {material("one", {texture_map("AlbedoTexture", "Tex/Stone.texture")}),
                                       material("two", {texture_map("AlbedoTexture", "tex/stone.TEXTURE"),
                                                        texture_map("ORMTexture", "tex/stone.texture")})});
  const Value second = bound_mesh("b", {material("three", {texture_map("AlbedoTexture", "tex\\stone.texture")})});
  const Built b = build_part(root_of({first, second}), one_bone_skeleton(), &log);
  ASSERT_TRUE(b.out) << b.out.error().text;
  EXPECT_EQ(log.calls,
            (std::vector<std::pair<std::string, std::string>>{
                {"Tex/Stone.texture", "albedo"}, {"tex/stone.texture", "orm"}, {"tex\\stone.texture", "albedo"}}));
  ASSERT_EQ(b.gltf.images.size(), 3u);
  // Both the callback and the image name get the path as first written, not the lower-cased key.
  EXPECT_EQ(b.gltf.images[0].name, "Tex/Stone.texture");
  // Material "two" spells the path in other letters and still shares image 0 with material "one".
  EXPECT_EQ(b.gltf.materials.at(1).pbrMetallicRoughness.baseColorTexture.index, 0);
}

TEST(Materials, GroundDressingAndCallbackErrors) {
  TextureLog log;
  // Recognised by its albedo path in spite of capitals, backslashes and the leading folders. This
  // comparison is looser than the one for repeated textures, which keeps backslashes apart from
  // slashes.
  const Value decal =
      material("decal", {texture_map("AlbedoTexture", "Data\\HD\\ENV\\Texture\\Terrain\\sand.texture")});
  // Every group of the mesh is ground dressing: no mesh record, no texture request.
  const Built skipped =
      build_part(root_of({bound_mesh("decals", {decal, decal}), triangle()}), one_bone_skeleton(), &log);
  ASSERT_TRUE(skipped.out) << skipped.out.error().text;
  EXPECT_EQ(skipped.gltf.meshes.size(), 1u);
  EXPECT_TRUE(log.calls.empty());
  // A ground-dressing group with a bad index still fails.
  Value bad = bound_mesh("bad", {decal});
  // One vertex remains while the group still uses indices 0, 1 and 2. The index check therefore
  // runs even for groups whose triangles are not going to be written.
  bad.as_object()->at("PrimaryVertexData").set("Vertices", list({vertex(list({0.0, 0, 0}))}));
  EXPECT_EQ(error_of(build_part(root_of({bad}), one_bone_skeleton())), "triangle index outside vertex buffer");

  // The failing texture belongs to the second mesh, after the first has gone through. A callback
  // error ends the whole build with its own text, unlike a missing texture, which merely leaves
  // the map out.
  log.failing = {{"tex/last.texture", "cannot decode tex/last.texture"}};
  const Built failed =
      build_part(root_of({bound_mesh("a", {material("a", {texture_map("AlbedoTexture", "tex/a.texture")})}),
                          bound_mesh("b", {material("b", {texture_map("NormalTexture", "tex/last.texture")})})}),
                 one_bone_skeleton(), &log);
  EXPECT_EQ(error_of(failed), "cannot decode tex/last.texture");
  // The outer object has no Name, so it is used directly as the binding, and its material is an
  // object without a name. That is an error, whereas a Material that is no object just gives a
  // primitive without material.
  Value unnamed = bound_mesh("u", {obj({{"Material", obj({{"Maps", list({})}})}})});
  EXPECT_EQ(error_of(build_part(root_of({unnamed}), one_bone_skeleton())), "missing Name string");
}

}  // namespace
