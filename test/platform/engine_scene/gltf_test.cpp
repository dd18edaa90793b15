// The glTF loader on GLBs of the converter's builder: the independent validator's verdict, the spawned
// entity tree with its names, materials, skins and animation targets, labelled sub-assets, images
// (PNG decoded, KTX2 kept as it is, the source of its texture through the converter's texture extension,
// also under the name its earlier builds wrote), and loads that fail with their reasons.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <stdexcept>

#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "scene_app.hpp"
#include "v2a_convert/node_tools.hpp"

namespace {

using namespace engine;
namespace fx = fixtures::gltf_scenes;

// Sends the GLB to the validator script and reduces its JSON report to the codes of the severity 0
// messages, so an empty vector means the file passed. A reply that is not JSON comes back as one
// entry holding the raw text: a validator that crashed can't look like a pass. `output` is filled
// before parsing and so holds the text in both cases.
std::vector<std::string> validator_error_codes(const std::vector<std::uint8_t>& glb, std::string* output = nullptr) {
  auto run = v2a_test::run_script("validate_gltf.mjs", glb, ".glb");
  if (output) *output = run.output;
  // The last argument turns parse exceptions off; a bad report becomes a discarded value instead,
  // which the next line tests.
  auto report = nlohmann::json::parse(run.output, nullptr, false);
  if (report.is_discarded()) return {"unreadable report: " + run.output};
  std::vector<std::string> codes;
  for (const auto& message : report["messages"])
    if (message["severity"] == 0) codes.push_back(message["code"]);
  return codes;
}

TEST(GltfFixtures, PassTheValidator) {
  // The validator is an external tool, so its absence skips the test with the reason given and
  // does not fail it.
  if (auto missing = v2a_test::validator_missing("gltf-validator")) GTEST_SKIP() << *missing;
  // The KTX2 image is its texture's source through the texture extension that allows KTX2 images.
  for (const auto& [name, glb] : {std::pair{"walker", fx::walker_glb()}, std::pair{"textured", fx::textured_glb()},
                                  std::pair{"ktx2", fx::ktx2_glb()}}) {
    std::string output;
    // The message after << is built only once the check has failed, by which time the call has
    // filled `output`.
    EXPECT_TRUE(validator_error_codes(glb, &output).empty()) << name << ": " << output;
  }
}

// GoogleTest builds a new fixture object for each test, so the app, its asset server and the
// recorded ready events start fresh every time. Within one test they are shared by all calls of
// spawn.
class GltfScenes : public ::testing::Test {
 protected:
  SceneTestApp t;
  // Loads the file's first scene and spawns it under a new entity; runs frames until its copy is made.
  ecs::Entity spawn(const std::string& file, std::vector<std::uint8_t> glb) {
    // The bytes have to be registered before the load below asks for the file by name.
    t.add_file(file, std::move(glb));
    auto scene = t.server().load<Scene>(GltfAssetLabel::scene(0).from_asset("embedded://" + file));
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
    // function that returns an entity.
    EXPECT_TRUE(t.settle(scene.untyped_id()).is_loaded()) << file;
    const auto root = t.world().spawn(SceneRoot(scene), Name("root"));
    // The scene has finished loading by now, so a single frame is enough to make the copy.
    t.app.update();
    return root;
  }
  // Counts over all events recorded since the test began, not those of the last frame. A root
  // whose scene is replaced therefore reaches 2.
  std::size_t ready_for(ecs::Entity e) const {
    return std::count_if(t.ready->begin(), t.ready->end(), [&](const SceneInstanceReady& r) { return r.entity == e; });
  }
};

TEST_F(GltfScenes, WalkerSpawnsItsNodeTreeWithSkinMaterialAndAnimationTargets) {
  const auto root = spawn("walker.glb", fx::walker_glb());
  // ASSERT, because the lookup below dereferences its result without a check and needs the child
  // to exist. The same pairing guards the lookup of body_mesh.
  ASSERT_EQ(t.child_names(root), std::vector<std::string>{"walker"});
  const auto walker = *t.child_named(root, "walker");
  EXPECT_EQ(t.child_names(walker), (std::vector<std::string>{"body", "hip"}));
  const auto body = *t.child_named(walker, "body");
  ASSERT_EQ(t.child_names(body), std::vector<std::string>{"body_mesh"});
  const auto hip = *t.child_named(walker, "hip");
  const auto knee = *t.child_named(hip, "knee");
  const auto ankle = *t.child_named(knee, "ankle");
  EXPECT_TRUE(t.child_names(ankle).empty());
  EXPECT_EQ(t.world().get<Transform>(knee)->translation, (Vec3{0, 1, 0}));

  const auto primitive = *t.child_named(body, "body_mesh");
  ASSERT_TRUE(t.world().get<Mesh3d>(primitive));
  ASSERT_TRUE(t.world().get<GltfMaterialName>(primitive));
  EXPECT_EQ(t.world().get<GltfMaterialName>(primitive)->value, "skin");
  const auto* material = t.get(t.world().get<MeshMaterial3d<StandardMaterial>>(primitive)->handle);
  ASSERT_TRUE(material);
  EXPECT_FLOAT_EQ(material->base_color.g, 0.6f);
  EXPECT_FLOAT_EQ(material->perceptual_roughness, 0.6f);
  const auto* mesh = t.get(t.world().get<Mesh3d>(primitive)->handle);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->count_vertices(), 7u * 4u);
  // 6 * 8 * 3 = 144 indices, or 48 triangles. GltfParse below edits this same count of 144 in the
  // JSON, so changing the walker's geometry breaks both tests.
  EXPECT_EQ(mesh->indices()->len(), 6u * 8u * 3u);
  EXPECT_TRUE(mesh->contains_attribute(Mesh::ATTRIBUTE_JOINT_INDEX));
  EXPECT_TRUE(mesh->contains_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT));

  // The skin names the copies of the joint nodes, not the scene's own entities.
  const auto* skin = t.world().get<SkinnedMesh>(primitive);
  ASSERT_TRUE(skin);
  // The order matters: joint i of the list goes with matrix i of the inverse bind poses, so the
  // ankle at position 2 belongs to matrices[2] checked below.
  EXPECT_EQ(skin->joints, (std::vector<ecs::Entity>{hip, knee, ankle}));
  const auto* poses = t.get(skin->inverse_bindposes);
  ASSERT_TRUE(poses);
  ASSERT_EQ(poses->matrices.size(), 3u);
  // An inverse bind matrix undoes the joint's rest position: a shift of -2 in y brings a point at
  // height 2 to the ankle's own origin.
  EXPECT_EQ(poses->matrices[2].w_axis.y, -2.0f);

  // The walker is the animation root; every node under it is a target named by its path.
  EXPECT_TRUE(t.world().get<AnimationPlayer>(walker));
  EXPECT_FALSE(t.world().get<AnimationPlayer>(hip));
  const auto* target = t.world().get<AnimationTarget>(knee);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->player, walker);
  // The path starts at the animation root itself and leaves out the entity named "root" that the
  // test spawned, so the id does not depend on where the scene is placed.
  const std::vector<std::string> path{"walker", "hip", "knee"};
  EXPECT_EQ(target->id, AnimationTargetId::from_names(path));

  ASSERT_EQ(ready_for(root), 1u);
  EXPECT_EQ(t.world().get<SceneInstance>(root)->id, t.ready->back().instance_id);
  // Further frames with nothing changed would reveal an event that is sent again on every update.
  for (int i = 0; i < 3; ++i) t.app.update();
  EXPECT_EQ(ready_for(root), 1u) << "one event per spawned copy";
}

TEST_F(GltfScenes, EachSceneRootGetsItsOwnCopyAndOneReadyEvent) {
  const auto first = spawn("walker.glb", fx::walker_glb());
  // Reuses the handle of the first root, so both roots share one loaded scene and differ only in
  // their copies.
  const auto second = t.world().spawn(SceneRoot(t.world().get<SceneRoot>(first)->handle));
  t.app.update();
  t.app.update();
  EXPECT_EQ(ready_for(first), 1u);
  EXPECT_EQ(ready_for(second), 1u);
  EXPECT_NE(t.world().get<SceneInstance>(first)->id, t.world().get<SceneInstance>(second)->id);
  const auto a = *t.child_named(first, "walker"), b = *t.child_named(second, "walker");
  EXPECT_NE(a, b);
  // Each copy's targets name their own player.
  EXPECT_EQ(t.world().get<AnimationTarget>(*t.child_named(b, "hip"))->player, b);

  // Another scene replaces the copy; taking SceneRoot away takes the copy away.
  t.add_file("panel.glb", fx::textured_glb());
  auto panel = t.server().load<Scene>("embedded://panel.glb#Scene0");
  ASSERT_TRUE(t.settle(panel.untyped_id()).is_loaded());
  // Inserting a component the entity already has overwrites it; the next frame then drops the
  // walker copy and spawns the panel's nodes under the same root.
  t.world().insert(second, SceneRoot(panel));
  t.app.update();
  EXPECT_FALSE(t.world().is_alive(b));
  EXPECT_EQ(t.child_names(second), (std::vector<std::string>{"panel", "lamp"}));
  // One event for the walker copy and one for the panel that replaced it.
  EXPECT_EQ(ready_for(second), 2u);
  // Looked up before SceneRoot is removed, since afterwards there is no child left to find by
  // name.
  const auto panel_entity = *t.child_named(second, "panel");
  t.world().remove<SceneRoot>(second);
  t.app.update();
  EXPECT_FALSE(t.world().is_alive(panel_entity));
  EXPECT_FALSE(t.world().get<SceneInstance>(second));
  EXPECT_TRUE(t.world().is_alive(a)) << "the other copy stays";
}

TEST_F(GltfScenes, TexturedModelHasItsMaterialsExtensionsAndLabels) {
  const auto root = spawn("panel.glb", fx::textured_glb());
  EXPECT_EQ(t.child_names(root), (std::vector<std::string>{"panel", "lamp"}));
  // The spawn above asked only for the Scene0 sub-asset; this loads the whole file's asset, which
  // gives the lists and the name maps checked below.
  auto gltf = t.server().load<Gltf>("embedded://panel.glb");
  ASSERT_TRUE(t.settle(gltf.untyped_id()).is_loaded());
  const Gltf* g = t.get(gltf);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->materials.size(), 2u);
  EXPECT_EQ(g->named_materials.count("stone"), 1u);
  EXPECT_EQ(g->named_nodes.count("lamp"), 1u);
  EXPECT_EQ(g->named_meshes.count("panel_mesh"), 1u);
  ASSERT_TRUE(g->default_scene);
  EXPECT_EQ(g->scenes.size(), 1u);
  EXPECT_EQ(g->named_scenes.count("panel_scene"), 1u);

  const StandardMaterial* stone = t.get(g->named_materials.at("stone"));
  ASSERT_TRUE(stone && stone->base_color_texture);
  EXPECT_FLOAT_EQ(stone->perceptual_roughness, 0.75f);
  EXPECT_FALSE(stone->unlit);
  const Image* image = t.get(*stone->base_color_texture);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->format, TextureFormat::Rgba8UnormSrgb) << "a base colour texture is sRGB";
  EXPECT_EQ(image->size, (Extent3d{4, 4, 1}));
  EXPECT_EQ(*image->data, fx::panel_texels());
  ASSERT_TRUE(image->sampler.descriptor);
  EXPECT_EQ(image->sampler.descriptor->address_mode_u, AddressMode::Repeat);
  EXPECT_EQ(image->sampler.descriptor->min_filter, FilterMode::Linear);

  const StandardMaterial* glow = t.get(g->named_materials.at("glow"));
  ASSERT_TRUE(glow);
  EXPECT_TRUE(glow->unlit);
  // A red of 2 lies above 1, so the product must not be clamped to the usual colour range.
  EXPECT_FLOAT_EQ(glow->emissive.r, 2.0f) << "emissive factor times the emissive strength";
  EXPECT_FLOAT_EQ(glow->emissive.g, 1.0f);
  EXPECT_FLOAT_EQ(glow->base_color.g, 0.5f);

  // Sub-assets by label are the loader's own.
  const std::pair<GltfAssetLabel, std::string> labels[] = {
      {GltfAssetLabel::scene(0), "Scene0"},
      {GltfAssetLabel::primitive_of(1, 0), "Mesh1/Primitive0"},
      {GltfAssetLabel::material(1), "Material1"},
      {GltfAssetLabel::inverse_bind_matrices(2), "Skin2/InverseBindMatrices"},
      {GltfAssetLabel::default_material(), "DefaultMaterial"}};
  // Only the text of the labels is compared here; no asset is loaded, so the indices need not
  // exist in any file.
  for (auto& [label, text] : labels) EXPECT_EQ(label.to_string(), text);
  auto by_label = t.server().load<StandardMaterial>(GltfAssetLabel::material(1).from_asset("embedded://panel.glb"));
  // Equal ids show that loading by label finds the asset the file's own load made and does not
  // create a second one.
  EXPECT_EQ(by_label.id(), g->materials[1].id());
  auto primitive = t.server().load<Mesh>("embedded://panel.glb#Mesh1/Primitive0");
  // No settle is needed: the file is already loaded, so its sub-asset is there at once.
  ASSERT_TRUE(t.get(primitive));
  EXPECT_EQ(t.get(primitive)->count_vertices(), 4u);
  const auto lamp_primitive = *t.child_named(*t.child_named(root, "lamp"), "lamp_mesh");
  EXPECT_EQ(t.world().get<Mesh3d>(lamp_primitive)->handle.id(), primitive.id());
}

// Bytes of `glb` with the first occurrence of `find` changed by `edit`.
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> glb, std::span<const std::uint8_t> find,
                                  const std::function<void(std::uint8_t*)>& edit) {
  // Throwing on a missing pattern keeps a changed fixture from passing through unedited, and keeps
  // the end iterator from being dereferenced. The edit gets a bare pointer to the match and may
  // also write around it, but it can't change the length, so the sizes stored in the GLB are left
  // as they were unless it overwrites them.
  auto at = std::search(glb.begin(), glb.end(), find.begin(), find.end());
  if (at == glb.end()) throw std::runtime_error("pattern not in the file");
  edit(&*at);
  return glb;
}

// The converter's GLB with the texture extension named as its earlier builds wrote it (KHR_texture_basisu),
// which converted caches may still hold.
std::vector<std::uint8_t> with_earlier_ktx2_extension(std::vector<std::uint8_t> glb) {
  const std::string ours = "\"SKARVENDEL_texture_ktx2\"";
  // Both strings are 25 characters: 23 and two quotes above, 18, two quotes and five spaces here.
  // Equal length lets the name be overwritten in place without moving later bytes or correcting
  // chunk lengths.
  const std::string earlier = "\"KHR_texture_basisu\"     ";  // padded outside the quotes: JSON spacing
  const std::span<const std::uint8_t> name(reinterpret_cast<const std::uint8_t*>(ours.data()), ours.size());
  // Each pass overwrites the first match, so the next search lands on the following use; the check
  // after the loop shows that no further use remains.
  for (int use = 0; use < 3; ++use)  // extensionsUsed, extensionsRequired, the texture's extension
    glb = patched(std::move(glb), name, [&](std::uint8_t* p) { std::memcpy(p, earlier.data(), earlier.size()); });
  EXPECT_EQ(std::search(glb.begin(), glb.end(), name.begin(), name.end()), glb.end());
  return glb;
}

TEST_F(GltfScenes, Ktx2TextureIsKeptBlockCompressed) {
  // Both files go through the same app, so they need different names, or the second load could be
  // answered by the first file's asset.
  for (const auto& [file, glb] :
       {std::pair{"ktx2.glb", fx::ktx2_glb()}, std::pair{"earlier.glb", with_earlier_ktx2_extension(fx::ktx2_glb())}}) {
    SCOPED_TRACE(file);
    spawn(file, glb);
    auto gltf = t.server().load<Gltf>(std::string("embedded://") + file);
    ASSERT_TRUE(t.settle(gltf.untyped_id()).is_loaded());
    const StandardMaterial* stone = t.get(t.get(gltf)->named_materials.at("stone"));
    ASSERT_TRUE(stone && stone->base_color_texture);
    const Image* image = t.get(*stone->base_color_texture);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format, TextureFormat::Bc1RgbaUnormSrgb);
    EXPECT_EQ(image->mip_level_count, 1u);
    // Eight bytes are a single BC1 block, which covers 4 by 4 texels; decoded to RGBA it would be
    // 64 bytes.
    EXPECT_EQ(*image->data, (std::vector<std::uint8_t>{0x00, 0xF8, 0x1F, 0x00, 0x50, 0x50, 0x05, 0x05}));
  }
}

TEST_F(GltfScenes, BrokenFilesFailWithTheirReason) {
  // In a GLB the chunk type follows the chunk's 4-byte little-endian length. p[-1] in the cases
  // below is thus the top byte of the BIN length, and 0x7F there claims more than two billion
  // bytes.
  const std::uint8_t bin_tag[4] = {'B', 'I', 'N', 0};
  const std::uint8_t png_tag[4] = {0x89, 'P', 'N', 'G'};
  const auto walker = fx::walker_glb();
  struct Case {
    std::string file;
    std::optional<std::vector<std::uint8_t>> bytes;  // none: no such file
    std::string reason;
  };
  // Each reason is a part of the expected message and is searched for, so sizes and other details
  // around it may vary. The truncated file keeps its header, whose total length no longer matches
  // the 100 bytes left.
  const Case cases[] = {
      {"missing.glb", std::nullopt, "no embedded asset at missing.glb"},
      // The BIN chunk claims more bytes than the file has.
      {"bad_chunk.glb", patched(fx::walker_glb(), bin_tag, [](std::uint8_t* p) { p[-1] = 0x7F; }), "GLB chunk 1 of"},
      {"bad_magic.glb", patched(fx::walker_glb(), bin_tag, [](std::uint8_t* p) { p[0] = 'X'; }),
       "GLB second chunk is not BIN"},
      {"bad_image.glb", patched(fx::textured_glb(), png_tag, [](std::uint8_t* p) { p[1] = 'Q'; }),
       "image 0 (stone_albedo) does not decode: not a PNG, JPEG or KTX2 image"},
      {"truncated.glb", std::vector<std::uint8_t>(walker.begin(), walker.begin() + 100), "GLB header gives"},
      {"not_json.gltf", std::vector<std::uint8_t>{'{', 'x'}, "invalid glTF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.bytes) t.add_file(c.file, *c.bytes);
    auto gltf = t.server().load<Gltf>("embedded://" + c.file);
    auto scene = t.server().load<Scene>("embedded://" + c.file + "#Scene0");
    // Spawned before the load has settled, so the root is already waiting for its scene when the
    // failure arrives.
    const auto root = t.world().spawn(SceneRoot(scene));
    const auto state = t.settle(gltf.untyped_id());
    ASSERT_TRUE(state.is_failed());
    EXPECT_NE(state.error->reason.find(c.reason), std::string::npos) << state.error->reason;
    t.settle(scene.untyped_id());
    const auto scene_state = t.server().load_state(scene.untyped_id());
    ASSERT_TRUE(scene_state.is_failed());
    // The scene is a sub-asset of the file, so it has to fail with the file's own reason and not
    // merely as a missing label.
    EXPECT_EQ(scene_state.error->reason, state.error->reason);
    t.app.update();
    EXPECT_FALSE(t.world().get<ecs::Children>(root)) << "nothing is spawned for a failed scene";
    EXPECT_EQ(ready_for(root), 0u);
  }
}

TEST(GltfParse, RefusesWhatWouldReadOutsideItsData) {
  // A node that is its own ancestor, an index past the vertices and an accessor past its view, each in
  // an otherwise sound file.
  auto glb = fx::walker_glb();
  // A GLB has a 12-byte header, then the JSON chunk's length in bytes 12 to 15, low byte first,
  // its type in 16 to 19 and its text from byte 20. Bytes 0x90 0x05 0 0 would give 0x590, or 1424.
  const auto json_length = static_cast<std::size_t>(glb[12] | glb[13] << 8 | glb[14] << 16 | glb[15] << 24);
  const std::string json(glb.begin() + 20, glb.begin() + 20 + static_cast<std::ptrdiff_t>(json_length));
  // Shorter text is padded with spaces, which JSON ignores, to exactly the old size. The chunk
  // lengths and the BIN chunk's position stay right, so the parser can only object to the edit
  // itself.
  auto with_json = [&](std::string changed) {
    while (changed.size() < json.size()) changed.push_back(' ');
    if (changed.size() != json.size()) throw std::runtime_error("the edit must not grow the JSON");
    auto out = glb;
    std::copy(changed.begin(), changed.end(), out.begin() + 20);
    return out;
  };
  // Applies the edits in order, each to the first match in the text; a pattern that is absent
  // throws, so no case can run on an unedited file.
  auto replace = [&](std::initializer_list<std::pair<std::string, std::string>> edits) {
    auto s = json;
    for (auto& [from, to] : edits) {
      const auto at = s.find(from);
      if (at == std::string::npos) throw std::runtime_error("not in the JSON: " + from);
      s.replace(at, from.size(), to);
    }
    return with_json(s);
  };
  struct Case {
    std::vector<std::uint8_t> glb;
    std::string reason;
  };
  // Node 2 is already a child in the list [1,2], so naming it in a second list gives it two
  // parents. The second case also takes it out of [1,2]: it then has one parent, and only the
  // cycle is left to find. In the third, 999 has as many digits as 144, but the view holds data
  // for 144 indices only.
  const Case cases[] = {
      {replace({{R"("children":[4])", R"("children":[2])"}}), "node 2 has more than one parent"},
      {replace({{R"("children":[1,2])", R"("children":[1]  )"}, {R"("children":[4])", R"("children":[2])"}}),
       "node 2 is its own ancestor"},
      {replace({{R"("count":144,)", R"("count":999,)"}}), "reads past the end of buffer view"},
  };
  for (const auto& c : cases) {
    auto r = parse_gltf(c.glb);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
  }

  // An index equal to the vertex count (one past the last vertex), and the last vertex itself: the
  // first index of the walker's primitive rewritten in the BIN chunk.
  const auto doc = nlohmann::json::parse(json);
  const auto& primitive = doc["meshes"][0]["primitives"][0];
  const auto& indices = doc["accessors"][primitive["indices"].get<int>()];
  const std::uint64_t vertices = doc["accessors"][primitive["attributes"]["POSITION"].get<int>()]["count"];
  const auto& view = doc["bufferViews"][indices["bufferView"].get<int>()];
  // Skips the 20 bytes before the JSON, the JSON, the BIN chunk's 8-byte length and type, then the
  // view's and the accessor's offsets, which glTF takes as 0 when absent. With a JSON of 1000
  // bytes and offsets 600 and 0, that is byte 1628.
  const std::size_t at =
      20 + json_length + 8 + view.value("byteOffset", std::size_t{0}) + indices.value("byteOffset", std::size_t{0});
  const int component = indices["componentType"];
  // Must hold before the lambda below is used, as it writes four bytes for every component type
  // other than 5123.
  ASSERT_TRUE(component == 5123 || component == 5125) << "16- or 32-bit indices";
  // Writes the value low byte first, as glTF stores it: 28 as a 16-bit index becomes 0x1C 0x00. It
  // works on a new copy of the file each time, so the two calls don't affect each other.
  auto with_first_index = [&](std::uint64_t value) {
    auto out = glb;
    for (std::size_t b = 0; b < (component == 5123 ? 2u : 4u); ++b)
      out[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
    return out;
  };
  // With 28 vertices the valid indices run from 0 to 27, so 28 is the smallest that must be
  // refused. Testing 27 as well pins the limit from both sides.
  const auto past = parse_gltf(with_first_index(vertices));
  ASSERT_FALSE(past);
  EXPECT_NE(past.error().find(fmt::format("has the index {} past its {} vertices", vertices, vertices)),
            std::string::npos)
      << past.error();
  EXPECT_TRUE(parse_gltf(with_first_index(vertices - 1))) << "the last vertex is an index like any other";
}

}  // namespace
