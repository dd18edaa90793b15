// Skinned mesh proxies: the template read from a skinned mesh (and what refuses one); in apps on the
// Null back-end (support set by hand: the Null back-end has no ray tracing) the budget around the focus,
// the life of a proxy (kept, replaced, removed, orphaned), the frame of joint matrices and jobs, and its
// hand-over to the render world; and an app without rendering, where the main-world half runs alone.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "engine/mesh/skinning.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/world_query.hpp"
#include "nerith_rt/lib.hpp"
#include "nerith_rt/skinning.hpp"
#include "render_fixture.hpp"
#include "varnel/scene/blas.hpp"
#include "varnel/scene/types.hpp"
#include "varnel_log_capture.hpp"

namespace {

using engine::Handle;
using engine::Mat4;
using engine::Mesh;
using engine::SkinnedMesh;
using engine::SkinnedMeshInverseBindposes;
using engine::StandardMaterial;
using engine::Vec3;
using nerith_rt::ProxyTemplates;
using nerith_rt::RtDynamicMeshes;
using nerith_rt::RtSettings;
using nerith_rt::RtSkinProxy;
using nerith_rt::RtSkinProxyOf;
using nerith_rt::RtSupport;
using nerith_rt::SkinFrame;
using nerith_rt::SkinStats;
using varnel::scene::RaytracingMesh3d;
using Material3d = engine::MeshMaterial3d<StandardMaterial>;
using Joints = std::array<std::uint16_t, 4>;
using Weights = std::array<float, 4>;

// A quad of two triangles whose vertices follow up to three joints; weights unnormalised on purpose.
Mesh skinned_quad() {
  // The normals (0, 0, 1) and tangents (0, 1, 0, -1) differ on purpose from the defaults (0, 1, 0)
  // and (1, 0, 0, 1) that build_proxy_template puts in for attributes it cannot use. A value read
  // from the mesh can so be told from a default; keep them different when changing this quad.
  Mesh m(engine::PrimitiveTopology::TriangleList);
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<std::array<float, 2>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  m.insert_attribute(Mesh::ATTRIBUTE_TANGENT, std::vector<std::array<float, 4>>(4, {0, 1, 0, -1}));
  m.insert_attribute(Mesh::ATTRIBUTE_JOINT_INDEX,
                     std::vector<Joints>{{0, 1, 0, 0}, {1, 0, 0, 0}, {2, 1, 0, 0}, {0, 0, 0, 0}});
  // One weight case per vertex: a sum of 4, a sum of 5e-7 that lies below the 1e-6 limit, a sum of
  // 0, and four equal weights. In the second the tiny weight sits in slot 1, yet the expected
  // result is (1, 0, 0, 0), so the vertex is bound to the joint in slot 0 and the tiny weight is
  // not scaled up.
  m.insert_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT,
                     std::vector<Weights>{{2, 2, 0, 0}, {0, 5e-7f, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}});
  // The indices are 16-bit so that the template has something to widen: its prototype mesh must
  // come out with the same six indices as 32-bit values.
  m.insert_indices(engine::Indices::u16({0, 1, 2, 0, 2, 3}));
  return m;
}

// n unindexed vertices, each bound wholly to joint 0.
Mesh unindexed(std::size_t n) {
  // Leaves out normals, uvs, tangents and indices, so a template from it has to rely on defaults
  // and on generated indices. The vertex count alone decides the outcome: 6 gives two triangles, 7
  // leaves a remainder and 0 leaves no triangle, and the last two are refused.
  Mesh m(engine::PrimitiveTopology::TriangleList);
  std::vector<Vec3> positions(n);
  for (std::size_t i = 0; i < n; ++i) positions[i] = {static_cast<float>(i), 0, 0};
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(Mesh::ATTRIBUTE_JOINT_INDEX, std::vector<Joints>(n, {0, 0, 0, 0}));
  m.insert_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT, std::vector<Weights>(n, {1, 0, 0, 0}));
  return m;
}

TEST(SkinProxyTemplate, RestVerticesAndThePrototypeMesh) {
  // The mesh is built afresh for this call and shared with no one, so what is checked below comes
  // from the template's own rest array and mesh. The two asserts that follow guard the
  // dereferences of the template and of its shared rest array.
  const auto t = nerith_rt::build_proxy_template(skinned_quad());
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->rest);
  ASSERT_EQ(t->vertex_count(), 4u);
  const auto& rest = *t->rest;
  EXPECT_EQ((std::array<float, 4>{rest[2].position[0], rest[2].position[1], rest[2].position[2], rest[2].position[3]}),
            (std::array<float, 4>{1, 1, 0, 1}));
  EXPECT_EQ(rest[1].normal[2], 1.0f);
  EXPECT_EQ(rest[1].normal[3], 0.0f);
  EXPECT_EQ(rest[3].tangent[1], 1.0f);
  EXPECT_EQ(rest[3].tangent[3], -1.0f) << "the handedness sign is carried as it is";
  EXPECT_EQ(rest[2].uv[0], 1.0f);
  EXPECT_EQ(rest[2].uv[1], 1.0f);
  // Two 16-bit joint indices share one 32-bit word, the earlier one in the low half. Vertex 2 has
  // joints (2, 1, 0, 0), so its first word is 2 + 1 * 65536 = 65538 and its second word is 0.
  EXPECT_EQ(rest[2].joints[0], 2u + 1u * 65536u);
  EXPECT_EQ(rest[2].joints[1], 0u);
  // Weights: (2, 2, 0, 0) halves; a sum of at most 1e-6, or of 0, binds to the first joint; four equal quarter.
  const std::array<Weights, 4> weights{{{0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0.25f, 0.25f, 0.25f, 0.25f}}};
  // Exact comparison is sound here because 0.5, 0.25, 1 and 0 have exact float representations: 2
  // / 4 and 1 / 4 leave no rounding error.
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ((Weights{rest[i].weights[0], rest[i].weights[1], rest[i].weights[2], rest[i].weights[3]}), weights[i])
        << "vertex " << i;
  // The prototype: the proxy form, bind-pose positions, 32-bit indices, render world only.
  const Mesh& m = t->mesh;
  EXPECT_EQ(m.primitive_topology(), engine::PrimitiveTopology::TriangleList);
  EXPECT_TRUE(m.enable_raytracing);
  EXPECT_FALSE(m.asset_usage.contains(engine::RenderAssetUsages::MAIN_WORLD));
  EXPECT_TRUE(varnel::scene::blas::is_blas_eligible(m)) << "the form the ray-traced scene takes";
  // The four that remain are position, normal, uv and tangent. Joints and weights live in the rest
  // vertices instead, where the skinning pass reads them.
  EXPECT_EQ(m.attributes().size(), 4u) << "no joints or weights in the proxy";
  ASSERT_TRUE(m.indices() && !m.indices()->is_u16());
  EXPECT_EQ(*m.indices(), engine::Indices::u32({0, 1, 2, 0, 2, 3}));
  EXPECT_EQ((*m.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION))[2], (Vec3{1, 1, 0}));
}

TEST(SkinProxyTemplate, EightBitJointsWidenAndUnfitNormalsUvsTangentsDefault) {
  Mesh narrow = skinned_quad();
  // Keeps the name and id of the standard joint attribute and changes the format alone, so the
  // template meets the same joints as 8-bit values.
  const engine::MeshVertexAttribute joints8{Mesh::ATTRIBUTE_JOINT_INDEX.name, Mesh::ATTRIBUTE_JOINT_INDEX.id,
                                            engine::VertexFormat::Uint8x4};
  narrow.insert_attribute(
      joints8, std::vector<std::array<std::uint8_t, 4>>{{0, 1, 0, 0}, {1, 0, 0, 0}, {2, 1, 0, 0}, {0, 0, 0, 0}});
  narrow.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::vector<Vec3>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});  // one short
  narrow.remove_attribute(Mesh::ATTRIBUTE_UV_0);
  const engine::MeshVertexAttribute tangent3{Mesh::ATTRIBUTE_TANGENT.name, Mesh::ATTRIBUTE_TANGENT.id,
                                             engine::VertexFormat::Float32x3};
  narrow.insert_attribute(tangent3, std::vector<Vec3>(4, {0, 1, 0}));  // wrong format
  // The 16-bit quad serves as the reference: the packed joint words of the 8-bit mesh must equal
  // its words, vertex by vertex, for instance 65538 at vertex 2 in both.
  const auto wide = nerith_rt::build_proxy_template(skinned_quad());
  const auto t = nerith_rt::build_proxy_template(narrow);
  ASSERT_TRUE(t && wide);
  ASSERT_EQ(t->vertex_count(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& r = (*t->rest)[i];
    EXPECT_EQ(r.joints[0], (*wide->rest)[i].joints[0]) << "vertex " << i;
    EXPECT_EQ(r.joints[1], (*wide->rest)[i].joints[1]) << "vertex " << i;
    // Three of the four vertices had a usable normal (0, 0, 1), but a count that does not match
    // the positions discards the whole attribute. Mixing given and default normals would light one
    // surface in two ways.
    EXPECT_EQ((std::array<float, 3>{r.normal[0], r.normal[1], r.normal[2]}), (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ((std::array<float, 2>{r.uv[0], r.uv[1]}), (std::array<float, 2>{0, 0}));
    EXPECT_EQ((std::array<float, 4>{r.tangent[0], r.tangent[1], r.tangent[2], r.tangent[3]}),
              (std::array<float, 4>{1, 0, 0, 1}));
  }
  // The prototype mesh must hold the same defaults as the rest vertices, or the proxy's bind pose
  // and its skinned pose would start from different normals.
  const auto normals = t->mesh.attribute_values<Vec3>(Mesh::ATTRIBUTE_NORMAL);
  ASSERT_TRUE(normals && normals->size() == 4);
  EXPECT_EQ((*normals)[0], (Vec3{0, 1, 0})) << "replaced as a whole, not only the missing one";
}

TEST(SkinProxyTemplate, AnUnindexedMeshOfWholeTrianglesIndexesItsVertices) {
  const auto t = nerith_rt::build_proxy_template(unindexed(6));
  ASSERT_TRUE(t);
  EXPECT_EQ(*t->mesh.indices(), engine::Indices::u32({0, 1, 2, 3, 4, 5}));
}

// A case that starts as a copy of skinned_quad() begins with a mesh the first template test
// accepts, so the change made to it is what causes the refusal. Refusal is an empty result that
// the caller can test, not an assertion.
TEST(SkinProxyTemplate, WhatRefusesAMesh) {
  struct Case {
    const char* what;
    Mesh mesh;
  };
  std::vector<Case> cases;
  cases.push_back({"unindexed, 7 vertices: a remainder is refused, not cut", unindexed(7)});
  {
    Mesh m = skinned_quad();
    m.insert_indices(engine::Indices::u32({0, 1, 2, 0}));
    cases.push_back({"4 indices", std::move(m)});
  }
  {
    Mesh m = skinned_quad();
    // With 4 vertices the highest valid index is 3. Index 4 is the smallest that would read past
    // the rest array, so it catches a bound that is off by one.
    m.insert_indices(engine::Indices::u32({0, 1, 2, 0, 2, 4}));
    cases.push_back({"an index equal to the vertex count", std::move(m)});
  }
  {
    Mesh m = skinned_quad();
    // Zero indices pass a test for divisibility by three, so the empty list needs a refusal of its
    // own.
    m.insert_indices(engine::Indices::u32({}));
    cases.push_back({"no triangle", std::move(m)});
  }
  {
    Mesh m(engine::PrimitiveTopology::TriangleStrip);
    for (const auto& a : skinned_quad().attributes()) m.insert_attribute_bytes(a.attribute, a.bytes);
    cases.push_back({"a triangle strip", std::move(m)});
  }
  {
    Mesh m = skinned_quad();
    m.remove_attribute(Mesh::ATTRIBUTE_JOINT_INDEX);
    cases.push_back({"no joints", std::move(m)});
  }
  {
    Mesh m = skinned_quad();
    const engine::MeshVertexAttribute joints32{Mesh::ATTRIBUTE_JOINT_INDEX.name, Mesh::ATTRIBUTE_JOINT_INDEX.id,
                                               engine::VertexFormat::Uint32x4};
    m.insert_attribute(joints32, std::vector<std::array<std::uint32_t, 4>>(4, {0, 0, 0, 0}));
    cases.push_back({"32-bit joints", std::move(m)});
  }
  {
    Mesh m = skinned_quad();
    // Joints and weights have no harmless default, so a count that differs from the positions
    // refuses the mesh, whereas short normals are merely replaced. Too few is tried here and too
    // many with the weights below.
    m.insert_attribute(Mesh::ATTRIBUTE_JOINT_INDEX, std::vector<Joints>(3, {0, 0, 0, 0}));
    cases.push_back({"joints for 3 of 4 vertices", std::move(m)});
  }
  {
    Mesh m = skinned_quad();
    m.remove_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT);
    cases.push_back({"no weights", std::move(m)});
  }
  {
    Mesh m = skinned_quad();
    m.insert_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT, std::vector<Weights>(5, {1, 0, 0, 0}));
    cases.push_back({"weights for 5 of 4 vertices", std::move(m)});
  }
  {
    Mesh m = skinned_quad();
    m.remove_attribute(Mesh::ATTRIBUTE_POSITION);
    cases.push_back({"no positions", std::move(m)});
  }
  {
    Mesh m = skinned_quad();
    // The mesh object still exists in this state, so the refusal has to come from its data being
    // gone. The app tests treat a handle with no mesh behind it differently: it is skipped without
    // a warning and looked at again later.
    m.asset_usage = engine::RenderAssetUsages{engine::RenderAssetUsages::RENDER_WORLD};
    m.release_data();
    cases.push_back({"data already handed to the render world", std::move(m)});
  }
  cases.push_back({"no vertices", unindexed(0)});
  for (const auto& c : cases) EXPECT_FALSE(nerith_rt::build_proxy_template(c.mesh)) << c.what;
}

// An app on the Null back-end with the integration, ray tracing counted as supported.
struct SkinApp {
  RenderTestApp t{gpu::Backends::null(), false, true, true};
  // Two identity inverse bind poses, matching the two joints that spawn() makes by default. With
  // identity poses a joint matrix equals the joint's world matrix, which keeps the expected
  // numbers readable.
  Handle<SkinnedMeshInverseBindposes> poses;
  SkinApp() {
    t.app.add_plugins(nerith_rt::NerithRtPlugin{});
    t.app.finish();
    // Inserted after finish(), so it replaces whatever the plugin may have set up for a device
    // without ray tracing. Without it the proxies would be treated as in the unsupported case,
    // where none exist.
    world().insert_resource(RtSupport{true});
    poses = bindposes().add(SkinnedMeshInverseBindposes{{Mat4::identity(), Mat4::identity()}});
  }
  ecs::World& world() { return t.world(); }
  engine::Assets<SkinnedMeshInverseBindposes>& bindposes() {
    return world().resource_mut<engine::Assets<SkinnedMeshInverseBindposes>>();
  }
  RtSettings& settings() { return world().resource_mut<RtSettings>(); }
  Handle<Mesh> add_mesh(Mesh m = skinned_quad()) { return t.meshes().add(std::move(m)); }
  Handle<StandardMaterial> add_material(engine::AlphaMode alpha = engine::AlphaMode::opaque()) {
    StandardMaterial m;
    m.alpha_mode = alpha;
    return t.materials().add(m);
  }
  ecs::Entity joint(Vec3 at = {}) { return world().spawn(engine::Transform::from_translation(at)); }
  // A skinned source at `at` whose skin has two joints of its own unless given others.
  ecs::Entity spawn(const Handle<Mesh>& mesh, const Handle<StandardMaterial>& material, Vec3 at = {},
                    std::optional<std::vector<ecs::Entity>> joints = std::nullopt,
                    std::optional<Handle<SkinnedMeshInverseBindposes>> skin_poses = std::nullopt) {
    // The default joints stand on their own, not as children of the source, so moving the source
    // leaves its joints where they are. An empty vector is not the same as no argument: it gives a
    // skin without joints.
    if (!joints) joints = std::vector<ecs::Entity>{joint(at), joint(at + Vec3{0, 1, 0})};
    return world().spawn(engine::Mesh3d(mesh), Material3d(material), engine::Transform::from_translation(at),
                         SkinnedMesh{skin_poses.value_or(poses), *joints});
  }
  // Null when the source has no proxy, which is how the tests see whom the budget chose. The
  // pointer leads into the world's storage, so fetch it again after update() and copy out the ids
  // that must be compared across frames.
  const RtSkinProxy* skin(ecs::Entity e) { return world().get<RtSkinProxy>(e); }
  const SkinStats& stats() { return world().resource<SkinStats>(); }
  const SkinFrame& frame() { return world().resource<SkinFrame>(); }
  const ProxyTemplates& templates() { return world().resource<ProxyTemplates>(); }
  const std::unordered_set<nerith_rt::MeshId>& dynamic() { return world().resource<RtDynamicMeshes>().meshes; }
  // Counts living proxy entities by the component on the proxy itself. This can differ from
  // SkinStats::proxy_count, which counts sources that hold a proxy: after a proxy is despawned by
  // hand the first is 0 and the second 1.
  std::size_t proxy_entities() {
    std::size_t n = 0;
    engine::render::detail::for_each<ecs::Entity, ecs::With<RtSkinProxyOf>>(world(), [&](ecs::Entity) { ++n; });
    return n;
  }
  void update(int frames = 1) {
    for (int i = 0; i < frames; ++i) t.app.update();
  }
};

TEST(SkinProxies, AProxyIsItsOwnEntityAndMeshInTheTracedSceneOnly) {
  SkinApp a;
  EXPECT_TRUE(a.t.app.is_plugin_added<nerith_rt::SkinningPlugin>());
  const auto mesh = a.add_mesh();
  const auto material = a.add_material();
  const auto source = a.spawn(mesh, material, {1, 0, 0});
  a.update();
  ASSERT_TRUE(a.skin(source));
  const auto proxy = a.skin(source)->proxy;
  ASSERT_TRUE(a.world().is_alive(proxy));
  EXPECT_EQ(a.world().get<RtSkinProxyOf>(proxy)->source, source);
  EXPECT_EQ(a.world().get<RaytracingMesh3d>(proxy)->handle.id(), a.skin(source)->proxy_mesh.id());
  EXPECT_EQ(a.world().get<Material3d>(proxy)->handle.id(), material.id());
  // The identity, although the source stands at (1, 0, 0). Joint matrices are the joints' world
  // matrices times the inverse bind poses, so skinned vertices are already in world space; a
  // transform of the proxy's own, or one inherited from a parent, would move them a second time.
  EXPECT_EQ(*a.world().get<engine::Transform>(proxy), engine::Transform{});
  EXPECT_EQ(a.world().get<ecs::Name>(proxy)->as_str(), nerith_rt::kSkinProxyName);
  // Without this component the proxy is not drawn as an ordinary mesh. It would otherwise appear
  // on top of its source, which goes on drawing itself.
  EXPECT_FALSE(a.world().has<engine::Mesh3d>(proxy));
  EXPECT_FALSE(a.world().has<engine::Visibility>(proxy));
  EXPECT_FALSE(a.world().has<ecs::ChildOf>(proxy));
  EXPECT_EQ(a.skin(source)->source_mesh, mesh.id());
  EXPECT_EQ(a.skin(source)->material, material.id());
  EXPECT_NE(a.skin(source)->proxy_mesh.id(), mesh.id());
  EXPECT_EQ(a.dynamic(), (std::unordered_set{a.skin(source)->proxy_mesh.id()}));
  // The order in SkinStats is proxies, their vertices in total, then candidates: one proxy of the
  // four-vertex quad from one qualifying source.
  EXPECT_EQ(a.stats(), (SkinStats{1, 4, 1}));
  // The source still draws its own mesh.
  EXPECT_EQ(a.world().get<engine::Mesh3d>(source)->handle.id(), mesh.id());
  // Kept: the same proxy and mesh frame after frame, nothing added to the store.
  const auto meshes = a.t.meshes().len();
  a.update(3);
  EXPECT_EQ(a.skin(source)->proxy, proxy);
  // A proxy mesh built again each frame would show here as a growing store, even if the proxy
  // entity stayed the same.
  EXPECT_EQ(a.t.meshes().len(), meshes);
  EXPECT_EQ(a.proxy_entities(), 1u);
  EXPECT_EQ(a.stats(), (SkinStats{1, 4, 1}));
}

TEST(SkinProxies, TheBudgetTakesTheNearestWithinTheRadiusAndZeroRemovesAllAtOnce) {
  SkinApp a;
  // With the focus at (10, 0, 0) and radius 5 the squared distances are 1 for near, 9 for both
  // ties, 25 for on_radius and about 25.01 for outside. The last is the only one of these beyond
  // 25, so four candidates compete for two slots.
  a.settings().focus = {10, 0, 0};
  a.settings().skinned_radius = 5.0f;
  a.settings().max_skinned_proxies = 2;
  const auto mesh = a.add_mesh();
  const auto material = a.add_material();
  const auto near = a.spawn(mesh, material, {11, 0, 0});
  const auto tie_first = a.spawn(mesh, material, {13, 0, 0});
  const auto tie_second = a.spawn(mesh, material, {7, 0, 0});
  const auto on_radius = a.spawn(mesh, material, {10, 0, 5});  // dsq 25 = radius squared
  const auto outside = a.spawn(mesh, material, {10, 5.001f, 0});
  // Ordered comparisons with NaN are false, so a source is left out if it must prove dsq <= radius
  // squared. A test that rejects on dsq > radius squared would let it in and give the sort by
  // distance a value it cannot order.
  const auto nan = a.spawn(mesh, material, {std::numeric_limits<float>::quiet_NaN(), 0, 0});
  a.update();
  EXPECT_TRUE(a.skin(near));
  EXPECT_TRUE(a.skin(tie_first)) << "a tie at the last slot goes to query order";
  EXPECT_FALSE(a.skin(tie_second));
  EXPECT_FALSE(a.skin(on_radius));
  EXPECT_EQ(a.stats().candidate_count, 4u) << "on the radius counts; beyond it and NaN do not";
  EXPECT_EQ(a.stats().proxy_count, 2u);
  EXPECT_EQ(a.stats().vertex_total, 8u);
  EXPECT_EQ(a.templates().entries.size(), 1u) << "one template for the one mesh";

  // Five slots for four candidates: now the radius alone decides, which shows that on_radius had
  // lost its place to the budget and not to its distance.
  a.settings().max_skinned_proxies = 5;
  a.update();
  EXPECT_TRUE(a.skin(on_radius)) << "exactly on the radius qualifies";
  EXPECT_FALSE(a.skin(outside));
  EXPECT_FALSE(a.skin(nan));
  EXPECT_EQ(a.stats().proxy_count, 4u);
  EXPECT_EQ(a.dynamic().size(), 4u);

  a.update();
  ASSERT_EQ(a.proxy_entities(), 4u);
  a.settings().max_skinned_proxies = 0;
  a.update();
  EXPECT_EQ(a.proxy_entities(), 0u) << "every proxy goes in the same run";
  for (auto e : {near, tie_first, tie_second, on_radius}) EXPECT_FALSE(a.skin(e));
  EXPECT_TRUE(a.dynamic().empty());
  // A budget of zero still counts the four candidates. That differs from switching the feature
  // off, where the candidate count is zero as well.
  EXPECT_EQ(a.stats(), (SkinStats{0, 0, 4}));
}

TEST(SkinProxies, AMeshStillLoadingIsSkippedWithoutUsingTheBudget) {
  // Declared before the app so that it captures messages from the app's construction on and, as
  // locals are destroyed in reverse order, outlives the app that logs into it.
  varnel_test::LogCapture log;
  SkinApp a;
  a.settings().max_skinned_proxies = 1;
  // A handle with an id but no mesh behind it yet, the state of an asset whose load has not
  // finished.
  const auto loading = a.t.meshes().reserve_handle();
  const auto mesh = a.add_mesh();
  const auto material = a.add_material();
  const auto near = a.spawn(loading, material, {1, 0, 0});
  const auto far = a.spawn(mesh, material, {2, 0, 0});
  a.update();
  EXPECT_FALSE(a.skin(near));
  EXPECT_TRUE(a.skin(far));
  // Both sources are candidates, but the nearer one takes no slot because it has no template yet.
  // The single slot passes on to the farther source, whose four vertices are counted.
  EXPECT_EQ(a.stats(), (SkinStats{1, 4, 2}));
  // Nothing may be stored for a mesh that is not there yet. An empty entry stands for a mesh
  // examined and found unusable, and would keep this one from getting its proxy when it arrives.
  EXPECT_FALSE(a.templates().entries.contains(loading.id()));
  // Loaded: the nearer source takes the slot.
  a.t.meshes().insert(loading.id(), skinned_quad());
  a.update(2);
  EXPECT_TRUE(a.skin(near));
  EXPECT_FALSE(a.skin(far));
  EXPECT_EQ(a.proxy_entities(), 1u);
  EXPECT_EQ(log.count("cannot get an RT proxy"), 0u) << log.text.str();
}

TEST(SkinProxies, TwoSourcesOfOneMeshShareTheTemplateButEachHasItsOwnProxyAndJob) {
  SkinApp a;
  // A source uses as many matrices as the smaller of its joint count and its pose count. With
  // three poses the first source gets 3 and the second 2, so the frame holds 5 and the two jobs
  // can be told apart by their counts.
  a.bindposes().get_mut(a.poses)->matrices.push_back(Mat4::identity());  // three poses
  const auto mesh = a.add_mesh();
  const auto material = a.add_material();
  const auto first = a.spawn(mesh, material, {1, 0, 0}, std::vector{a.joint(), a.joint(), a.joint()});
  const auto second = a.spawn(mesh, material, {2, 0, 0}, std::vector{a.joint(), a.joint()});
  a.update(2);
  ASSERT_TRUE(a.skin(first) && a.skin(second));
  EXPECT_NE(a.skin(first)->proxy, a.skin(second)->proxy);
  const auto first_mesh = a.skin(first)->proxy_mesh.id(), second_mesh = a.skin(second)->proxy_mesh.id();
  EXPECT_NE(first_mesh, second_mesh);
  EXPECT_EQ(a.dynamic(), (std::unordered_set{first_mesh, second_mesh}));
  ASSERT_EQ(a.templates().entries.size(), 1u);
  const auto& shared = a.templates().entries.at(mesh.id());
  const SkinFrame& frame = a.frame();
  ASSERT_EQ(frame.rest_sources.size(), 1u);
  EXPECT_EQ(frame.rest_sources[0].first, mesh.id());
  EXPECT_EQ(frame.rest_sources[0].second, shared->rest) << "shared, not copied";
  ASSERT_EQ(frame.jobs.size(), 2u);
  // A copy, because the swap below puts the first source's job in front whatever order the jobs
  // were made in, while the check for gaps needs the frame's own order.
  std::vector<nerith_rt::SkinJob> jobs = frame.jobs;
  if (jobs[0].proxy_mesh != first_mesh) std::swap(jobs[0], jobs[1]);
  const std::uint32_t first_offset = jobs[0].joint_offset, second_offset = jobs[1].joint_offset;
  EXPECT_EQ(jobs[0], (nerith_rt::SkinJob{first_mesh, mesh.id(), first_offset, 3, 4}));
  EXPECT_EQ(jobs[1], (nerith_rt::SkinJob{second_mesh, mesh.id(), second_offset, 2, 4}));
  EXPECT_EQ(std::min(first_offset, second_offset), 0u);
  // The job that comes first in the frame starts at 0 and the other starts where it ends: offsets
  // 0 and 3 if the three-joint source came first, 0 and 2 if the other did.
  EXPECT_EQ(std::max(first_offset, second_offset), frame.jobs[0].joint_count) << "back to back";
  EXPECT_EQ(frame.joint_matrices.size(), 5u);
  // Next frame: refilled, not appended.
  a.update();
  EXPECT_EQ(a.frame().jobs.size(), 2u);
  EXPECT_EQ(a.frame().joint_matrices.size(), 5u);
}

TEST(SkinProxies, JointMatricesAreTheJointsWorldTimesTheInverseBindPoses) {
  SkinApp a;
  // Two poses that differ, so that a matrix paired with the wrong pose index shows up in the
  // comparison. Identities would hide it.
  const Mat4 lift = Mat4::from_affine(engine::Affine3::from_scale_rotation_translation({1, 1, 1}, {}, {0, -1, 0}));
  const Mat4 twice = Mat4::from_affine(engine::Affine3::from_scale_rotation_translation({2, 2, 2}, {}, {0, 0, 0}));
  const auto poses = a.bindposes().add(SkinnedMeshInverseBindposes{{lift, twice}});
  const auto turned = a.world().spawn(engine::Transform{{1, 2, 3}, engine::Quat::from_rotation_y(0.5f), {1, 1, 1}});
  const auto gone = a.joint();
  // Alive but without a Transform, so it has no global transform either. The despawned joint above
  // covers the other way in which a joint's matrix can be missing.
  const auto bare = a.world().spawn(ecs::Name("joint without a transform"));
  a.world().despawn(gone);
  const auto mesh = a.add_mesh();
  const auto material = a.add_material();
  // Three joints, two poses: k = 2; the second joint is gone, so its matrix is its pose alone.
  const auto more_joints = a.spawn(mesh, material, {1, 0, 0}, std::vector{turned, gone, bare}, poses);
  // One joint, two poses: k = 1.
  const auto fewer_joints = a.spawn(mesh, material, {2, 0, 0}, std::vector{bare}, poses);
  // No joint, or poses not loaded: a proxy but no job.
  const auto no_joints = a.spawn(mesh, material, {3, 0, 0}, std::vector<ecs::Entity>{}, poses);
  // Passing no joints gives this source the two default ones, so the poses that are not loaded are
  // the one reason it gets no job.
  const auto unloaded = a.spawn(mesh, material, {4, 0, 0}, std::nullopt, a.bindposes().reserve_handle());
  a.update(2);
  for (auto e : {more_joints, fewer_joints, no_joints, unloaded}) ASSERT_TRUE(a.skin(e));
  // Joints and poses have no say in who gets a proxy; they decide only whether there is a job to
  // pose it. Four proxies and two jobs is therefore the right count.
  EXPECT_EQ(a.stats().proxy_count, 4u);
  const SkinFrame& frame = a.frame();
  ASSERT_EQ(frame.jobs.size(), 2u);
  // Jobs are matched to their sources by proxy mesh, so the test does not depend on the order in
  // which the sources were visited.
  for (const auto& job : frame.jobs) {
    const bool more = job.proxy_mesh == a.skin(more_joints)->proxy_mesh.id();
    ASSERT_TRUE(more || job.proxy_mesh == a.skin(fewer_joints)->proxy_mesh.id());
    const auto* skinned = a.world().get<SkinnedMesh>(more ? more_joints : fewer_joints);
    // The engine's own function gives the reference, so the traced pose is the pose of the drawn
    // mesh. The explicit matrices below pin down the results, so that an error common to both
    // would still be noticed.
    const auto expected = engine::joint_matrices(a.world(), *skinned, *a.bindposes().get(poses));
    ASSERT_EQ(job.joint_count, expected.size());
    const std::vector<Mat4> got(frame.joint_matrices.begin() + job.joint_offset,
                                frame.joint_matrices.begin() + job.joint_offset + job.joint_count);
    EXPECT_EQ(got, expected);
    if (more) {
      const auto g = a.world().get<engine::GlobalTransform>(turned);
      EXPECT_EQ(got[0], Mat4::from_affine(g->affine) * lift);
      EXPECT_EQ(got[1], twice) << "a joint that is gone counts as the identity";
    } else {
      EXPECT_EQ(got, std::vector<Mat4>{lift}) << "a joint without a global transform counts as the identity";
    }
  }
}

TEST(SkinProxies, ANewMaterialHandleReplacesTheProxyAndANewValueDoesNot) {
  SkinApp a;
  const auto mesh = a.add_mesh();
  const auto stone = a.add_material(), cloth = a.add_material(engine::AlphaMode::mask(0.5f));
  const auto source = a.spawn(mesh, stone);
  a.update();
  // Entity and mesh id are copied out now because the component that holds them is replaced later
  // in the test.
  const auto proxy = a.skin(source)->proxy;
  const auto proxy_mesh = a.skin(source)->proxy_mesh.id();
  // Changes the material behind the handle. The proxy refers to the same handle and so sees the
  // new colour by itself; only another handle on the source, as below, makes the proxy out of
  // date.
  a.t.materials().get_mut(stone)->base_color = engine::Color::srgb(1, 0, 0);
  a.update(2);
  EXPECT_EQ(a.skin(source)->proxy, proxy) << "same handle: kept";
  a.world().get_mut<Material3d>(source)->handle = cloth;
  a.update();
  ASSERT_TRUE(a.skin(source));
  EXPECT_NE(a.skin(source)->proxy, proxy);
  EXPECT_FALSE(a.world().is_alive(proxy));
  EXPECT_EQ(a.skin(source)->material, cloth.id());
  EXPECT_EQ(a.world().get<Material3d>(a.skin(source)->proxy)->handle.id(), cloth.id());
  EXPECT_NE(a.skin(source)->proxy_mesh.id(), proxy_mesh);
  // The set holds exactly the new mesh: the replaced proxy's mesh has to leave in the same run, or
  // the ray-traced scene would go on treating it as dynamic.
  EXPECT_EQ(a.dynamic(), (std::unordered_set{a.skin(source)->proxy_mesh.id()}));
  EXPECT_EQ(a.proxy_entities(), 1u);
  EXPECT_EQ(a.templates().entries.size(), 1u) << "the template stays for the same mesh";
}

TEST(SkinProxies, AModifiedMeshIsExaminedAgainAndABadOneWarnsEachTime) {
  varnel_test::LogCapture log;
  SkinApp a;
  const auto mesh = a.add_mesh();
  const auto material = a.add_material();
  const auto nearer = a.spawn(mesh, material, {1, 0, 0});
  const auto farther = a.spawn(mesh, material, {2, 0, 0});
  a.update(2);
  ASSERT_TRUE(a.skin(nearer) && a.skin(farther));
  // The message is made from the mesh id, so the counts below are of warnings about this mesh.
  const auto warning = nerith_rt::no_proxy_message(mesh.id());

  // Six vertices now: every source of the mesh gets a new proxy from the new template, the later one
  // too (a proxy of the old four vertices would be overrun by the new rest data).
  const auto old_nearer = a.skin(nearer)->proxy, old_farther = a.skin(farther)->proxy;
  *a.t.meshes().get_mut(mesh) = unindexed(6);
  a.update(2);
  ASSERT_TRUE(a.skin(nearer) && a.skin(farther));
  EXPECT_NE(a.skin(nearer)->proxy, old_nearer);
  EXPECT_NE(a.skin(farther)->proxy, old_farther);
  EXPECT_FALSE(a.world().is_alive(old_nearer) || a.world().is_alive(old_farther));
  EXPECT_EQ(a.proxy_entities(), 2u);
  EXPECT_EQ(a.dynamic(), (std::unordered_set{a.skin(nearer)->proxy_mesh.id(), a.skin(farther)->proxy_mesh.id()}));
  // Two proxies of six vertices each give 12; a source still on the old template would leave the
  // total at 10.
  EXPECT_EQ(a.stats(), (SkinStats{2, 12, 2}));
  a.update();
  ASSERT_EQ(a.frame().jobs.size(), 2u);
  // The count in the job has to agree with both the rest data and the proxy's range in the slab.
  // plan_skin_jobs leaves out a job where either one differs.
  for (const auto& job : a.frame().jobs) EXPECT_EQ(job.vertex_count, 6u);
  EXPECT_EQ(log.count(warning), 0u);

  // Broken while both have proxies: the nearer source rebuilds, gets none and loses its proxy; the
  // farther one finds the unusable entry, keeps its proxy (counted, no vertices) and gets no job.
  const auto kept = a.skin(farther)->proxy;
  a.t.meshes().get_mut(mesh)->remove_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT);
  a.update(2);
  EXPECT_EQ(log.count(warning), 1u) << log.text.str();
  EXPECT_FALSE(a.skin(nearer));
  ASSERT_TRUE(a.skin(farther));
  EXPECT_EQ(a.skin(farther)->proxy, kept);
  EXPECT_EQ(a.stats(), (SkinStats{1, 0, 2}));
  EXPECT_TRUE(a.frame().jobs.empty());
  ASSERT_TRUE(a.templates().entries.contains(mesh.id()));
  // The entry exists but is empty, which records that the mesh was examined and refused. Were the
  // entry missing, each run would examine the mesh and log the warning again.
  EXPECT_FALSE(a.templates().entries.at(mesh.id()));
  a.update(3);
  EXPECT_EQ(log.count(warning), 1u) << "once per mesh";

  // Modified again, still bad: examined again, warned again.
  a.t.meshes().get_mut(mesh)->insert_indices(engine::Indices::u32({0, 1, 2, 3}));
  // The mesh still has no weights, so it is refused as before. The point is that the modification
  // alone discards the empty entry and leads to a second examination, hence a second warning.
  a.update(2);
  EXPECT_EQ(log.count(warning), 2u) << log.text.str();
  EXPECT_FALSE(a.skin(nearer));
}

TEST(SkinProxies, ASourceThatStopsQualifyingLosesItsProxyInTheNextRun) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. The material is
    // passed along for the cases that change the asset and leave the entity as it was.
    void (*change)(SkinApp&, ecs::Entity, const Handle<StandardMaterial>&);
  };
  const Case cases[] = {
      {"NoRaytracing", [](SkinApp& a, ecs::Entity e, auto&) { a.world().insert(e, nerith_rt::NoRaytracing{}); }},
      {"not a shadow caster", [](SkinApp& a, ecs::Entity e, auto&) { a.world().insert(e, engine::NotShadowCaster{}); }},
      {"hidden", [](SkinApp& a, ecs::Entity e, auto&) { a.world().insert(e, engine::Visibility::Hidden); }},
      {"blended",
       [](SkinApp& a, ecs::Entity, auto& m) { a.t.materials().get_mut(m)->alpha_mode = engine::AlphaMode::blend(); }},
      {"material unloaded", [](SkinApp& a, ecs::Entity, auto& m) { a.t.materials().remove(m.id()); }},
      {"no longer skinned", [](SkinApp& a, ecs::Entity e, auto&) { a.world().remove<SkinnedMesh>(e); }},
  };
  // A new app for each case, because the changes are not undone and would otherwise carry over
  // into the next one.
  for (const auto& c : cases) {
    SkinApp a;
    const auto material = a.add_material();
    const auto source = a.spawn(a.add_mesh(), material);
    a.update();
    ASSERT_TRUE(a.skin(source)) << c.what;
    const auto proxy = a.skin(source)->proxy;
    c.change(a, source, material);
    a.update();
    EXPECT_FALSE(a.skin(source)) << c.what;
    EXPECT_FALSE(a.world().is_alive(proxy)) << c.what;
    // The source is still alive here, so its proxy mesh can be taken out of the set in the same
    // run. When the source entity itself is despawned, the mesh leaves later, as
    // EitherEndDespawnedAlone shows.
    EXPECT_TRUE(a.dynamic().empty()) << c.what;
    EXPECT_EQ(a.stats().proxy_count, 0u) << c.what;
  }
}

TEST(SkinProxies, SwitchedOffOrUnsupportedRemovesEveryProxyAndCountsNothing) {
  struct Case {
    const char* what;
    void (*change)(SkinApp&);
  };
  const Case cases[] = {
      {"skinned_proxies off", [](SkinApp& a) { a.settings().skinned_proxies = false; }},
      {"enabled off", [](SkinApp& a) { a.settings().enabled = false; }},
      {"unsupported", [](SkinApp& a) { a.world().insert_resource(RtSupport{false}); }},
  };
  for (const auto& c : cases) {
    SkinApp a;
    const auto mesh = a.add_mesh();
    const auto material = a.add_material();
    const auto first = a.spawn(mesh, material, {1, 0, 0}), second = a.spawn(mesh, material, {2, 0, 0});
    a.update(2);
    ASSERT_EQ(a.proxy_entities(), 2u) << c.what;
    c.change(a);
    a.update();
    EXPECT_EQ(a.proxy_entities(), 0u) << c.what;
    EXPECT_FALSE(a.skin(first) || a.skin(second)) << c.what;
    EXPECT_TRUE(a.dynamic().empty()) << c.what;
    // Zero throughout, candidates included: when the feature is off or unsupported, sources are
    // not even counted.
    EXPECT_EQ(a.stats(), SkinStats{}) << c.what;
    a.update();
    EXPECT_TRUE(a.frame().jobs.empty()) << c.what;
  }
}

TEST(SkinProxies, EitherEndDespawnedAlone) {
  SkinApp a;
  const auto mesh = a.add_mesh();
  const auto material = a.add_material();
  const auto source = a.spawn(mesh, material, {1, 0, 0});
  const auto other = a.spawn(mesh, material, {2, 0, 0});
  a.update(2);
  // The source goes: its proxy follows in the next run, its mesh leaves the set once the store drops it.
  const auto orphan = a.skin(source)->proxy;
  const auto orphan_mesh = a.skin(source)->proxy_mesh.id();
  // The source's RtSkinProxy goes with it, so nothing on that side names the proxy any more. The
  // proxy is found through its RtSkinProxyOf, whose source is no longer alive.
  a.world().despawn(source);
  a.update();
  EXPECT_FALSE(a.world().is_alive(orphan));
  // The asset store may take some frames to drop a mesh after its last handle is gone. The loop
  // waits for this but stops after ten frames, so a leaked handle fails the checks below and does
  // not hang the test.
  for (int frame = 0; frame < 10 && a.dynamic().contains(orphan_mesh); ++frame) a.update();
  EXPECT_FALSE(a.dynamic().contains(orphan_mesh));
  EXPECT_FALSE(a.t.meshes().contains(orphan_mesh));
  // The proxy goes: not re-created while the source keeps its mesh and material; still counted and skinned.
  const auto proxy = a.skin(other)->proxy;
  a.world().despawn(proxy);
  a.update(2);
  ASSERT_TRUE(a.skin(other));
  // The source keeps the id of the dead entity. A proxy is replaced when the source's mesh or
  // material changes, and neither did, so the stale id is kept and no new entity appears.
  EXPECT_EQ(a.skin(other)->proxy, proxy);
  EXPECT_EQ(a.proxy_entities(), 0u);
  EXPECT_EQ(a.stats().proxy_count, 1u);
  // The component on the source still holds the handle of the proxy mesh, so that mesh lives on
  // and goes on being skinned without an entity to show it.
  ASSERT_EQ(a.frame().jobs.size(), 1u);
  EXPECT_EQ(a.frame().jobs[0].proxy_mesh, a.skin(other)->proxy_mesh.id());
}

TEST(SkinProxies, TheRenderWorldGetsTheFrameEachFrameAndTheMeshSetWhenItChanges) {
  SkinApp a;
  auto& render = a.t.app.render_app()->world();
  ASSERT_TRUE(render.contains_resource<SkinFrame>());
  ASSERT_TRUE(render.contains_resource<varnel::scene::blas::DynamicRaytracingMeshes>());
  // Looks the resource up at each call, because a reference kept across an update could point to a
  // value that has been replaced.
  const auto dynamic = [&]() -> auto& {
    return render.resource<varnel::scene::blas::DynamicRaytracingMeshes>().meshes;
  };
  const auto mesh = a.add_mesh();
  const auto material = a.add_material();
  const auto source = a.spawn(mesh, material);
  a.update(2);
  const auto& copy = render.resource<SkinFrame>();
  ASSERT_EQ(copy.jobs, a.frame().jobs);
  ASSERT_EQ(copy.jobs.size(), 1u);
  EXPECT_EQ(copy.joint_matrices, a.frame().joint_matrices);
  ASSERT_EQ(copy.rest_sources.size(), 1u);
  EXPECT_EQ(copy.rest_sources[0].second, a.templates().entries.at(mesh.id())->rest) << "shared by reference";
  EXPECT_EQ(dynamic(), a.dynamic());
  // A joint moves: the new matrices cross the same frame.
  a.world().get_mut<engine::Transform>(a.world().get<SkinnedMesh>(source)->joints[0])->translation = {5, 0, 0};
  a.update();
  EXPECT_EQ(render.resource<SkinFrame>().joint_matrices, a.frame().joint_matrices);
  // With identity inverse bind poses the first matrix is the world matrix of the first joint, and
  // the single job starts at offset 0. The joint's x of 5 therefore appears unchanged in the
  // translation column.
  EXPECT_EQ(render.resource<SkinFrame>().joint_matrices[0].w_axis.x, 5.0f);
  // Unchanged set: not copied again (an entry the render world holds stays); changed: replaced whole.
  render.resource_mut<varnel::scene::blas::DynamicRaytracingMeshes>().meshes.insert(mesh.id());
  // The source mesh's id was put into the render world's set by hand and is not in the main
  // world's. It survives these two frames only if the set is not copied again.
  a.update(2);
  EXPECT_TRUE(dynamic().contains(mesh.id()));
  // Another source brings another proxy mesh, so the set changes and is copied. The id inserted by
  // hand must then be gone, since the two sets have to be equal; merging the new set into the old
  // would leave it there.
  a.spawn(mesh, material, {1, 0, 0});
  a.update();
  EXPECT_EQ(a.dynamic().size(), 2u);
  EXPECT_EQ(dynamic(), a.dynamic());
}

TEST(SkinProxies, WithoutRenderingTheMainWorldHalfRunsAlone) {
  using namespace engine;
  App app;
  app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, TransformPlugin{}, VisibilityPlugin{});
  app.add_plugins(AssetPlugin{}, ImagePlugin{}, MeshPlugin{});
  // Registered by hand, since the plugins added here do not include the one for materials, and the
  // proxies need the material store to judge a source's alpha mode.
  init_asset<StandardMaterial>(app);
  // A marker put in before the plugin is added: one entry under a default id. Finding it
  // afterwards shows that the plugin creates the resource only where it is absent and does not
  // overwrite it.
  ProxyTemplates earlier;
  earlier.entries.emplace(AssetId<Mesh>{}, nullptr);
  app.world().insert_resource(std::move(earlier));
  app.add_plugins(nerith_rt::NerithRtPlugin{});
  app.finish();
  // Confirms the premise of the test: with no render world there is nothing to hand the frame over
  // to, and the plugin has to cope with that when it is set up and in each update.
  ASSERT_FALSE(app.render_app());
  EXPECT_EQ(app.world().resource<ProxyTemplates>().entries.size(), 1u) << "a value present before stays";
  EXPECT_TRUE(app.world().contains_resource<SkinStats>());
  EXPECT_TRUE(app.world().contains_resource<RtDynamicMeshes>());
  EXPECT_TRUE(app.world().contains_resource<SkinFrame>());
  app.world().insert_resource(RtSupport{true});
  auto& w = app.world();
  const auto poses = w.resource_mut<Assets<SkinnedMeshInverseBindposes>>().add({{Mat4::identity()}});
  const auto mesh = w.resource_mut<Assets<Mesh>>().add(skinned_quad());
  const auto material = w.resource_mut<Assets<StandardMaterial>>().add(StandardMaterial{});
  const auto bone = w.spawn(Transform::from_xyz(0, 1, 0));
  const auto source = w.spawn(Mesh3d(mesh), Material3d(material), Transform{}, SkinnedMesh{poses, {bone}});
  for (int i = 0; i < 2; ++i) app.update();
  ASSERT_TRUE(w.get<RtSkinProxy>(source));
  EXPECT_TRUE(w.is_alive(w.get<RtSkinProxy>(source)->proxy));
  ASSERT_EQ(w.resource<SkinFrame>().jobs.size(), 1u);
  // One joint at (0, 1, 0) times an identity pose gives a matrix whose translation has y = 1, so
  // the transforms reach the joint matrices without a renderer too.
  EXPECT_EQ(w.resource<SkinFrame>().joint_matrices.at(0).w_axis.y, 1.0f);
}

}  // namespace
