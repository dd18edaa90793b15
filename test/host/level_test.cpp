// The level module: the split of the core's level part, the triangle mesh and atlas mips it builds, the
// records it refuses, the mesh entity it keeps under the world root (rebuilt only for a new level, its atlas
// image reused while the bytes are the same), and the stair profiles it sends the core.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <cstring>
#include <filesystem>
#include <limits>

#include "app/world/level/level.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/captured_level.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/world_query.hpp"
#include "fake_core.hpp"
#include "fake_core_app.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::level {
namespace {

// Stands for a coordinate that is not a number in the refusal test. A NaN compares unequal even to
// itself, so a range check written as a plain comparison can miss it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Packs a vertex in the byte layout the level code reads: eight floats fill bytes 0 to 31 as
// position, texture coordinates and normal, then the flags sit in byte 32 and the shade in byte
// 33. The texture coordinates are derived from x and z times 0.01, so a vertex at x 1 has u 0.01,
// which the mesh test checks. Any bytes after these stay zero from the initialiser.
LevelVertex vertex(float x, float y, float z, std::uint8_t flags = 0, std::uint8_t shade = 0,
                   std::array<float, 3> normal = {0, 0, 1}) {
  LevelVertex v{};
  const float fields[8] = {x, y, z, x * 0.01f, z * 0.01f, normal[0], normal[1], normal[2]};
  // Copying raw bytes avoids treating the byte array as floats, which the language's aliasing
  // rules do not allow.
  std::memcpy(v.bytes.data(), fields, sizeof fields);
  v.bytes[32] = flags;
  v.bytes[33] = shade;
  return v;
}

// Wraps the two lists as a level part with its last three fields empty, since the split tests look
// only at vertices, indices and the revision.
LevelPart part_of(const std::vector<LevelVertex>& v, const std::vector<std::uint32_t>& i, std::uint32_t revision = 1) {
  return {revision, v, i, {}, 0, 0};
}

// The split may happen only when the flagged vertices form one unbroken run at the end and the
// triangles separate just as neatly, first part before second. When either condition fails, the
// whole level stays in the first part and the second is empty, so no triangle is lost or torn
// apart.
TEST(LevelUpload, TheSecondPartSplitsOffOnlyAsACleanSuffixWithItsOwnTriangles) {
  const std::uint8_t S = kVertexSecond;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> flags;
    std::vector<std::uint32_t> indices;
    std::size_t first_vertices, first_indices;
    std::vector<std::uint32_t> second_indices;
  };
  // In the clean suffix, three vertices stay in the first part, so the second part's indices are
  // rebased by 3: 3, 4, 5, 5, 4, 3 become 0, 1, 2, 2, 1, 0. The refused splits keep their indices
  // as they came, all 4 vertices or all 6, with 6 indices. With everything flagged the first part
  // is empty and the rebase is by 0.
  const Case cases[] = {
      {"no flagged vertex", {0, 0, 0}, {0, 1, 2}, 3, 3, {}},
      {"a clean suffix", {0, 0, 0, S, S, S}, {0, 1, 2, 3, 4, 5, 5, 4, 3}, 3, 3, {0, 1, 2, 2, 1, 0}},
      {"a flagged vertex before an unflagged one", {0, S, 0, S}, {0, 1, 2, 1, 2, 3}, 4, 6, {}},
      {"a triangle crossing the parts", {0, 0, 0, S, S, S}, {0, 1, 3, 3, 4, 5}, 6, 6, {}},
      {"a first-part triangle after the second part's", {0, 0, 0, S, S, S}, {3, 4, 5, 0, 1, 2}, 6, 6, {}},
      {"everything flagged", {S, S, S}, {0, 1, 2}, 0, 0, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LevelVertex> v;
    // The list's current size serves as x, so the vertices sit at 0, 1, 2 and so on.
    for (std::uint8_t f : c.flags) v.push_back(vertex(static_cast<float>(v.size()), 0, 0, f));
    LevelUpload upload;
    // For the cases without a split the second part must end up with 0 vertices, which holds only
    // if the split clears what the upload held before.
    upload.second_vertices.push_back(vertex(9, 9, 9));  // left over from an earlier copy
    split_level_upload(upload, part_of(v, c.indices, 7));
    EXPECT_EQ(upload.revision, 7u);
    EXPECT_EQ(upload.pending, 1);
    EXPECT_EQ(upload.vertices.size(), c.first_vertices);
    EXPECT_EQ(upload.indices.size(), c.first_indices);
    // The two parts must share out the input exactly: with 6 vertices and 3 in the first part, 3
    // are left for the second.
    EXPECT_EQ(upload.second_vertices.size(), c.flags.size() - c.first_vertices);
    EXPECT_EQ(upload.second_indices, c.second_indices);
  }
}

// A refused record must leave the upload's revision, pending mark and geometry untouched. That is
// checked by taking one good record first, then feeding bad ones under new revisions.
TEST(LevelUpload, MalformedRecordsAreRefusedOnceAndTheUploadKept) {
  std::vector<LevelVertex> good = {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 0, 1)};
  std::vector<std::uint32_t> tri = {0, 1, 2};
  HostFrame frame{};
  // Points the one shared frame at the caller's lists and views it. The frame holds raw pointers,
  // so both lists have to outlive every use of the view. Each call also sets both counts again,
  // which undoes a count that a case has overwritten.
  const auto view_of = [&](std::uint32_t revision, const std::vector<LevelVertex>& v,
                           const std::vector<std::uint32_t>& i) {
    frame.levelRevision = revision;
    frame.meshVertices = v.data();
    frame.meshVertexCount = v.size();
    frame.meshIndices = i.data();
    frame.meshIndexCount = i.size();
    frame.version = HostFrameRecordVersion;
    return *core::view_core_frame(&frame);
  };
  LevelUpload upload;
  LevelBuildStats stats;
  take_level_part(upload, view_of(1, good, tri), &stats);
  ASSERT_EQ(upload.vertices.size(), 3u);
  // Taking a good record sets the pending mark. Clearing it here lets the loop see whether a
  // refused record sets it again.
  upload.pending = 0;

  std::vector<LevelVertex> with_nan = good;
  with_nan[1] = vertex(kNaN, 0, 0);
  std::vector<std::uint32_t> past = {0, 1, 3};
  struct Case {
    const char* name;
    std::vector<LevelVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::uint64_t stated_vertices;
    std::string problem;
  };
  // Three vertices allow indices 0 to 2, so index value 3 is the first one past the end. The
  // stated count of 2 to the power 40 is 1099511627776, far more than the list holds, and must be
  // refused from the sizes alone, before anything is read that far.
  const Case cases[] = {
      {"an index past the vertices", good, past, 3, "index 2 names vertex 3 of 3"},
      {"a position that is not a number", with_nan, tri, 3, "vertex 1 has a position that is not a number"},
      {"a count past the lists", good, tri, std::uint64_t{1} << 40, "do not hold the 1099511627776 vertices"},
  };
  std::uint32_t revision = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    (void)view_of(revision, c.vertices, c.indices);
    // The call above only aims the frame at this case's lists. The count is then replaced and the
    // frame viewed afresh, so that the view carries the stated count and not the real one.
    frame.meshVertexCount = c.stated_vertices;
    const core::HostFrameView view = *core::view_core_frame(&frame);
    // Three calls with the same revision stand for three frames showing the same bad record.
    for (int i = 0; i < 3; ++i) take_level_part(upload, view, &stats);
    EXPECT_EQ(upload.revision, 1u) << "the previous upload stays";
    EXPECT_EQ(upload.pending, 0);
    EXPECT_EQ(upload.vertices.size(), 3u);
    EXPECT_EQ(log.count("refused"), 1u) << "logged once, not on every frame";
    EXPECT_TRUE(log.contains(c.problem)) << log.text();
    // A new revision makes the next case a new record. Under the old one it would pass for the
    // record already refused, and nothing would be logged.
    ++revision;
  }
  // Nine calls were made, three for each case, yet the counter stands at 3: refusals are counted
  // per revision and not per frame.
  EXPECT_EQ(stats.refused, 3u);
  take_level_part(upload, view_of(9, good, tri), &stats);
  EXPECT_EQ(upload.revision, 9u) << "a sound record is taken again";
  EXPECT_EQ(upload.pending, 1);
}

// Dropping triangles does not renumber vertices: the kept indices still name the original
// positions, and the normals and colours are looked up below by those same numbers. Eight vertices
// are given, so index 9 is past the end, and the two indices left after six whole triangles form
// none.
TEST(LevelMeshBuild, FlagsAndShadeBecomeTrianglesNormalsAndColours) {
  std::vector<LevelVertex> v = {
      vertex(0, 0, 0, 0, 0),                           // 0 full brightness
      vertex(1, 0, 0, 0, 64),                          // 1 half
      vertex(0, 1, 0, kVertexBendUp, 128, {1, 0, 0}),  // 2 bent normal
      vertex(0, 0, 1, kVertexSkip),                    // 3 drops every triangle using it
      vertex(1, 1, 0, kVertexSkipAll),                 // 4
      vertex(1, 0, 1, kVertexSkipAll),                 // 5
      vertex(1, 1, 1, kVertexSkipAll),                 // 6
      vertex(2, 0, 0, kVertexBendUp, 0, {0, -2, 0}),   // 7 bends to nothing
  };
  const std::vector<std::uint32_t> indices = {
      0, 1, 2,  // kept
      0, 1, 3,  // dropped: vertex 3 skips
      4, 5, 6,  // dropped: all three skip-all
      4, 5, 0,  // kept: not all three
      0, 1, 9,  // dropped: past the vertices
      2, 7, 0,  // kept
      0, 1,     // trailing, dropped
  };
  const engine::Mesh mesh = build_triangle_mesh(v, indices);
  ASSERT_TRUE(mesh.indices());
  const auto& kept = std::get<std::vector<std::uint32_t>>(mesh.indices()->values);
  EXPECT_EQ(kept, (std::vector<std::uint32_t>{0, 1, 2, 4, 5, 0, 2, 7, 0}));
  const auto normals = *mesh.attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_NORMAL);
  // The bend halves the normal, adds the up vector and normalises. For vertex 2, 0.5 x (1, 0, 0) +
  // (0, 1, 0) is (0.5, 1, 0), whose length is the square root of 0.25 + 1. That gives about
  // (0.447, 0.894, 0).
  const float s = 1.0f / std::sqrt(1.25f);
  EXPECT_NEAR(normals[2].x, 0.5f * s, 1e-6f);
  EXPECT_NEAR(normals[2].y, 1.0f * s, 1e-6f);
  // Half of (0, -2, 0) is (0, -1, 0), which cancels the up vector. Dividing by that zero length
  // would put NaN into the mesh, so a zero normal is expected instead.
  EXPECT_EQ(normals[7], (engine::Vec3{0, 0, 0})) << "0.5 x (0, -2, 0) + up has no length";
  EXPECT_EQ(normals[0], (engine::Vec3{0, 0, 1}));
  const auto colours = *mesh.attribute_values<std::array<float, 4>>(engine::Mesh::ATTRIBUTE_COLOR);
  EXPECT_EQ(colours[0], (std::array<float, 4>{1, 1, 1, 1})) << "shade 0 is full brightness";
  // Shade 64 gives 64 / 128 = 0.5 and shade 128 gives 1. Shade 0 is the exception, since the same
  // division would turn it black.
  EXPECT_EQ(colours[1], (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(colours[2], (std::array<float, 4>{1, 1, 1, 1}));
  const auto uvs = *mesh.attribute_values<std::array<float, 2>>(engine::Mesh::ATTRIBUTE_UV_0);
  EXPECT_FLOAT_EQ(uvs[1][0], 0.01f);
  EXPECT_TRUE(mesh.is_consistent());
}

// Flattens the texels into the row of R, G, B, A bytes that the mip builder takes.
std::vector<std::uint8_t> rgba(std::initializer_list<std::array<std::uint8_t, 4>> texels) {
  std::vector<std::uint8_t> out;
  for (const auto& t : texels) out.insert(out.end(), t.begin(), t.end());
  return out;
}

TEST(LevelAtlas, MipsFollowTheAlphaCoverageRule) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> block;
    std::array<std::uint8_t, 4> expected;
  };
  // A texel counts as opaque from alpha 128 upwards, so 127 is left out and 128 is in. Colour is
  // averaged over the opaque texels alone, rounding down: (200 + 101) / 2 gives 150, (100 + 11) /
  // 2 gives 55 and (50 + 1) / 2 gives 25. Alpha becomes 255 once two of the four are opaque. A
  // single opaque texel still hands on its colour, but with alpha 0.
  const Case cases[] = {
      {"one opaque texel", rgba({{200, 100, 50, 255}, {0, 0, 0, 0}, {9, 9, 9, 127}, {1, 1, 1, 0}}), {200, 100, 50, 0}},
      {"two opaque texels",
       rgba({{200, 100, 50, 255}, {0, 0, 0, 0}, {101, 11, 1, 128}, {1, 1, 1, 0}}),
       {150, 55, 25, 255}},
      {"none", rgba({{200, 100, 50, 0}, {0, 0, 0, 0}, {9, 9, 9, 127}, {1, 1, 1, 0}}), {0, 0, 0, 0}},
      {"all four", rgba({{4, 4, 4, 255}, {8, 8, 8, 255}, {0, 0, 0, 255}, {1, 1, 1, 255}}), {3, 3, 3, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AtlasMips mips = build_atlas_mips(c.block, 2, 2);
    ASSERT_EQ(mips.levels, 2u);
    // The levels lie one after another: four texels of the 2x2 level take 16 bytes and the single
    // texel of the next takes 4. The smaller level therefore starts at byte 16.
    ASSERT_EQ(mips.bytes.size(), 20u);
    EXPECT_EQ((std::array<std::uint8_t, 4>{mips.bytes[16], mips.bytes[17], mips.bytes[18], mips.bytes[19]}),
              c.expected);
  }
  // These sizes show where the chain ends. 6x4 halves to 3x2 and 4x2 to 2x1, and there it stops,
  // because an odd side cannot be halved evenly. 256x256 could be halved down to 1x1 in nine
  // levels but is cut off at six, the last being 8x8.
  EXPECT_EQ(build_atlas_mips(std::vector<std::uint8_t>(6 * 4 * 4, 255), 6, 4).levels, 2u) << "6x4, then 3x2";
  EXPECT_EQ(build_atlas_mips(std::vector<std::uint8_t>(6 * 4 * 4, 255), 6, 4).bytes.size(), (24u + 6u) * 4);
  EXPECT_EQ(build_atlas_mips(std::vector<std::uint8_t>(256 * 256 * 4, 255), 256, 256).levels, 6u) << "six at most";
  EXPECT_EQ(build_atlas_mips(std::vector<std::uint8_t>(4 * 2 * 4, 255), 4, 2).levels, 2u) << "4x2, 2x1";
}

// The pair for index 0 is the one the app test below expects to reach the core once the first door
// type's model has loaded.
TEST(StairProfiles, ConvertedDoorModelsGiveTheirOpenings) {
  EXPECT_EQ(converted_stair_profile(0), (StairProfile{1098, 1878}));
  EXPECT_EQ(converted_stair_profile(1), (StairProfile{1070, 2012}));
  EXPECT_EQ(converted_stair_profile(2), (StairProfile{986, 2002}));
  EXPECT_EQ(converted_stair_profile(3), (StairProfile{1283, 2150}));
}

// The level part of the fake core's frame record: a quad of four vertices (two triangles) at the given
// height, and an atlas of 4 x 4 texels of one colour.
struct FakeLevel {
  // The lists are members, so they stay alive as long as the object and not just for the
  // publishing call. A test should keep its level in scope while the app updates.
  std::vector<LevelVertex> vertices;
  std::vector<std::uint32_t> indices{0, 1, 2, 2, 3, 0};
  std::vector<std::uint8_t> atlas;
  // Each argument varies one thing the tests tell apart: the height changes the geometry, the
  // colour changes only the atlas bytes, and a new revision alone changes neither.
  void publish(std::uint32_t revision, float height = 0, std::uint8_t colour = 90, std::uint8_t flags = 0) {
    vertices = {vertex(0, height, 0, flags), vertex(1, height, 0, flags), vertex(1, height, 1, flags),
                vertex(0, height, 1, flags)};
    atlas.assign(4 * 4 * 4, colour);
    fake_core::show_level(revision, vertices, indices, atlas, 4, 4);
  }
};

class LevelAppTest : public FakeCoreAppTest {
 protected:
  // Returns entities and not just a count, so a test can tell a mesh that was kept from one that
  // was replaced.
  std::vector<ecs::Entity> level_meshes() {
    std::vector<ecs::Entity> out;
    engine::render::detail::for_each<ecs::Entity, const LevelMesh&>(
        app_->world(), [&](auto item) { out.push_back(std::get<0>(item)); });
    return out;
  }
  const LevelBuildStats& stats() { return app_->world().resource<LevelBuildStats>(); }
  // Assets of a kind added since the last call, and changes of the one asset `watched`.
  template <class T>
  std::size_t asset_changes(ecs::MessageCursor<engine::AssetEvent<T>>& cursor,
                            std::optional<engine::AssetId<T>> watched = std::nullopt) {
    std::size_t n = 0;
    // Reading moves the cursor on, so each call sees only the events since the previous one. Any
    // added asset counts, whichever it is, while other kinds of event count only for the watched
    // asset. Without one, only additions are counted.
    for (const auto* e : cursor.read(app_->world().resource<ecs::Messages<engine::AssetEvent<T>>>()))
      if (e->kind == engine::AssetEvent<T>::Kind::Added || (watched && e->id == *watched)) ++n;
    return n;
  }
};

TEST_F(LevelAppTest, TheLevelIsOneMeshUnderTheWorldRootRebuiltOnlyForANewLevel) {
  FakeLevel level;
  // The level is published before the app's first update, so that one update is enough to build
  // the mesh.
  level.publish(1);
  auto& app = build(offscreen());
  app.update();
  auto meshes = level_meshes();
  ASSERT_EQ(meshes.size(), 1u);
  auto& world = app.world();
  EXPECT_EQ(world.get<engine::Name>(meshes[0])->value, "Level r1");
  const auto* parent = world.get<engine::ChildOf>(meshes[0]);
  ASSERT_TRUE(parent);
  EXPECT_TRUE(world.get<WorldRoot>(parent->parent));
  const auto* material = world.resource<engine::Assets<engine::StandardMaterial>>().get(
      world.get<engine::MeshMaterial3d<engine::StandardMaterial>>(meshes[0])->handle);
  ASSERT_TRUE(material);
  EXPECT_EQ(material->alpha_mode, engine::AlphaMode::mask(0.5f));
  EXPECT_FLOAT_EQ(material->perceptual_roughness, 0.92f);
  EXPECT_FLOAT_EQ(material->reflectance, 0.2f);
  EXPECT_FALSE(material->cull_mode) << "both faces drawn";
  ASSERT_TRUE(material->base_color_texture);
  // The handle is copied because the first mesh and its material may be replaced below, and the
  // comparison for the second revision still needs it.
  const engine::Handle<engine::Image> atlas_handle = *material->base_color_texture;
  const auto* atlas = world.resource<engine::Assets<engine::Image>>().get(atlas_handle);
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->mip_level_count, 3u) << "4x4, 2x2, 1x1";
  EXPECT_EQ(atlas->format, engine::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(atlas->sampler.descriptor);
  EXPECT_EQ(atlas->sampler.descriptor->min_filter, engine::FilterMode::Nearest);
  EXPECT_EQ(atlas->sampler.descriptor->address_mode_u, engine::AddressMode::ClampToEdge);
  EXPECT_EQ(stats().meshes_built, 1u);

  // A hundred still frames build and upload nothing.
  ecs::MessageCursor<engine::AssetEvent<engine::Mesh>> mesh_events;
  ecs::MessageCursor<engine::AssetEvent<engine::Image>> image_events;
  // Each cursor is read once below with the result thrown away, which passes over the events of
  // the first build. The counts after the loop then cover the hundred updates alone.
  const auto mesh_id = world.get<engine::Mesh3d>(meshes[0])->handle.id();
  (void)asset_changes(mesh_events);
  (void)asset_changes(image_events);
  for (int i = 0; i < 100; ++i) app.update();
  EXPECT_EQ(asset_changes(mesh_events, std::optional(mesh_id)), 0u);
  EXPECT_EQ(asset_changes(image_events, std::optional(atlas_handle.id())), 0u);
  EXPECT_EQ(stats().meshes_built, 1u);
  EXPECT_EQ(level_meshes(), meshes);

  // A new revision with the same atlas bytes: a new mesh, the old atlas image.
  level.publish(2, 0.5f);
  app.update();
  meshes = level_meshes();
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(world.get<engine::Name>(meshes[0])->value, "Level r2");
  EXPECT_EQ(stats().meshes_built, 2u);
  EXPECT_EQ(stats().atlases_uploaded, 1u);
  EXPECT_EQ(stats().atlases_reused, 1u);
  // Equal handles mean the new material points at the very same image, not at a second copy with
  // equal bytes.
  EXPECT_EQ(world.resource<engine::Assets<engine::StandardMaterial>>()
                .get(world.get<engine::MeshMaterial3d<engine::StandardMaterial>>(meshes[0])->handle)
                ->base_color_texture,
            std::optional(atlas_handle));

  // Other bytes: a new atlas.
  level.publish(3, 0.5f, 200);
  app.update();
  EXPECT_EQ(stats().atlases_uploaded, 2u);
}

// The environment captures each delivered level before the upload; the same content delivered again
// under a new revision keeps its content generation, so the mesh entity is only renamed.
TEST_F(LevelAppTest, AnUnchangedLevelIdentityOnlyRenamesTheMesh) {
  FakeLevel level;
  level.publish(1);
  auto& app = build(offscreen());
  app.update();
  const auto first = level_meshes();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(app.world().resource<v2a_env::CapturedLevel>().generation, 1u);

  // Same height and colour as before, so nothing but the revision number differs.
  level.publish(2);
  {
    LogCapture log;
    app.update();
    EXPECT_TRUE(log.contains("level revision 2 reused: exact geometry/atlas and level identity unchanged"));
  }
  EXPECT_EQ(level_meshes(), first);
  EXPECT_EQ(app.world().get<engine::Name>(first[0])->value, "Level r2");
  EXPECT_EQ(app.world().get<LevelMesh>(first[0])->revision, 2u);
  EXPECT_EQ(stats().meshes_built, 1u);
  EXPECT_EQ(app.world().resource<v2a_env::CapturedLevel>().generation, 1u);
  // The two numbers part here: the revision follows the core to 2, while the generation stays at 1
  // because it counts changes of content.
  EXPECT_EQ(app.world().resource<v2a_env::CapturedLevel>().revision, 2u);

  // Other content under the next revision is a new generation and a new mesh.
  level.publish(3, 0.25f);
  app.update();
  EXPECT_EQ(app.world().resource<v2a_env::CapturedLevel>().generation, 2u);
  EXPECT_EQ(stats().meshes_built, 2u);
  const auto second = level_meshes();
  ASSERT_EQ(second.size(), 1u);

  // Two level entities force a rebuild, even with the same identity.
  const ecs::Entity extra = app.world().spawn(LevelMesh{2});
  level.publish(4, 0.25f);
  app.update();
  const auto rebuilt = level_meshes();
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_NE(rebuilt[0], second[0]);
  EXPECT_FALSE(app.world().contains(extra));
  EXPECT_EQ(stats().meshes_built, 3u);
}

TEST_F(LevelAppTest, AMalformedRecordKeepsThePreviousMesh) {
  FakeLevel level;
  level.publish(1);
  auto& app = build(offscreen());
  app.update();
  const auto first = level_meshes();
  ASSERT_EQ(first.size(), 1u);
  // Changing the frame in place leaves the vertex count from the first publication standing, so
  // the record claims vertices but has no list to hold them.
  auto& f = fake_core::state().frame;
  f.levelRevision = 2;
  f.meshVertices = nullptr;  // a count without its list
  LogCapture log;
  // The bad record stays in the frame for all five updates, yet the refusal is logged once.
  for (int i = 0; i < 5; ++i) app.update();
  EXPECT_EQ(log.count("level revision 2 refused"), 1u) << log.text();
  EXPECT_EQ(level_meshes(), first);
  EXPECT_EQ(app.world().get<engine::Name>(first[0])->value, "Level r1");
}

TEST_F(LevelAppTest, StairProfilesFollowTheRenderModeAndTheLoadedModels) {
  auto& app = build(offscreen());
  app.update();
  // A reference to the fake core's live state, so the lists read further down include what later
  // updates send.
  auto& s = fake_core::state();
  ASSERT_GE(s.stair_profiles.size(), 4u);
  EXPECT_EQ(s.mesh_options.back(), 0) << "no door models without model sources";

  // A converted model for the cathedral's left door, a file the asset server loads.
  const auto dir = std::filesystem::temp_directory_path() / ("sk_stairs_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto glb = fixtures::gltf_scenes::textured_glb();
  std::FILE* out = std::fopen((dir / "door.glb").c_str(), "wb");
  ASSERT_TRUE(out);
  std::fwrite(glb.data(), 1, glb.size(), out);
  std::fclose(out);
  class DoorSource final : public v2a_models::ModelSource {
   public:
    explicit DoorSource(std::string p) : path(std::move(p)) {}
    std::string_view name() const override { return "v2a"; }
    std::optional<v2a_models::EntityModel> resolve(const HostEntity& e,
                                                   const v2a_models::ResolveContext&) const override {
      // Only kind 3 with type 1 gets a model. The other door types stay without one, which is why
      // the profile after the first is expected to be zeros.
      if (e.kind != 3 || e.type != 1) return std::nullopt;
      v2a_models::EntityModel m;
      m.source = "v2a";
      m.asset_path = path;
      return m;
    }
    std::string path;
  };
  v2a_models::ModelSources sources;
  sources.add(std::make_shared<DoorSource>("abs://" + (dir / "door.glb").string() + "#Scene0"));
  app.world().insert_resource(std::move(sources));
  SceneState scene;
  HostEntity door{};
  door.kind = 3;
  door.type = 1;
  scene.entities = {door};
  app.world().insert_resource(scene);
  // The model loads on the engine's task pool.
  for (int i = 0; i < 200 && s.mesh_options.back() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The door is put back before each update, so every round sees it whatever the previous update
    // left in the list.
    app.world().resource_mut<SceneState>().entities = {door};
    app.update();
  }
  EXPECT_EQ(s.mesh_options.back(), 1) << "the first door type's bit, once its model loaded";
  // Profiles are sent in groups of four, indices 0 to 3, so the newest group starts at n - 4.
  // Index 0 carries the opening of the loaded door, and index 1, at n - 3, has no model and
  // carries zeros.
  const std::size_t n = s.stair_profiles.size();
  ASSERT_GE(n, 4u);
  EXPECT_EQ(s.stair_profiles[n - 4], (std::array<std::uint32_t, 3>{0, 1098, 1878}));
  EXPECT_EQ(s.stair_profiles[n - 3], (std::array<std::uint32_t, 3>{1, 0, 0}));

  // In the classic and HD 2D modes every profile is none and the mask 0.
  app.world().resource_mut<render_mode::RenderMode>().mode = render_mode::kRenderClassic;
  // The mode is set both in the app's resource and in the fake core, so the two agree during the
  // update. The door's model is still loaded, so the zeros expected next come from the mode.
  fake_core::state().render_mode = render_mode::kRenderClassic;
  app.update();
  EXPECT_EQ(s.mesh_options.back(), 0);
  EXPECT_EQ(s.stair_profiles.back(), (std::array<std::uint32_t, 3>{3, 0, 0}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace skarvendel_host::app::level
