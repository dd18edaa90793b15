// Static mesh proxies in an app on the Null back-end (support set by hand: the Null back-end has no ray
// tracing): which entities get a proxy, the cache shared by (mesh, material) pairs and what evicts it,
// withdrawal and return without conversion, the leavers; and one app on lavapipe (validation on) where a
// static mesh becomes a proxy that the ray-traced scene takes in.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/mesh/skinning.hpp"
#include "engine/pbr/light.hpp"
#include "nerith_rt/lib.hpp"
#include "nerith_rt/light_proxies.hpp"
#include "nerith_rt/static_meshes.hpp"
#include "render_fixture.hpp"
#include "varnel/scene/binder/bind_group.hpp"
#include "varnel/scene/blas.hpp"
#include "varnel/scene/extract.hpp"
#include "varnel/scene/types.hpp"
#include "varnel_log_capture.hpp"

namespace {

using engine::Handle;
using engine::Mesh;
using engine::StandardMaterial;
using nerith_rt::NoRaytracing;
using nerith_rt::RtMeshCache;
using nerith_rt::RtSettings;
using nerith_rt::RtStatic;
using nerith_rt::RtSupport;
using varnel::scene::RaytracingMesh3d;
using Material3d = engine::MeshMaterial3d<StandardMaterial>;

// Two triangles over the unit square: the first with UVs in the left half, the second in the right.
Mesh two_triangles(engine::PrimitiveTopology topology = engine::PrimitiveTopology::TriangleList) {
  Mesh m(topology);
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION,
                     std::vector<engine::Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0,
                     std::vector<std::array<float, 2>>{
                         {0.1f, 0.5f}, {0.2f, 0.5f}, {0.1f, 0.6f}, {0.8f, 0.5f}, {0.9f, 0.5f}, {0.8f, 0.6f}});
  m.insert_indices(engine::Indices::u32({0, 1, 2, 3, 4, 5}));
  return m;
}

// A fully transparent 2 x 2 texture.
engine::Image clear_texture() {
  return engine::Image::new_fill(2, 2, {255, 255, 255, 0}, engine::TextureFormat::Rgba8UnormSrgb);
}

struct StaticApp {
  RenderTestApp t{gpu::Backends::null(), false, true, true};
  StaticApp() {
    t.app.add_plugins(nerith_rt::NerithRtPlugin{});
    t.app.finish();
    t.world().insert_resource(RtSupport{true});
  }
  ecs::World& world() { return t.world(); }
  Handle<Mesh> add_mesh(Mesh m = two_triangles()) { return t.meshes().add(std::move(m)); }
  Handle<StandardMaterial> add_material(engine::AlphaMode alpha = engine::AlphaMode::opaque()) {
    StandardMaterial m;
    m.alpha_mode = alpha;
    return t.materials().add(m);
  }
  ecs::Entity spawn(const Handle<Mesh>& mesh, const Handle<StandardMaterial>& material) {
    return world().spawn(engine::Mesh3d(mesh), Material3d(material), engine::Transform{});
  }
  const RtMeshCache& cache() { return world().resource<RtMeshCache>(); }
  // The meshes in the store but the light proxies' shared icosahedron, added at start-up.
  std::size_t mesh_count() {
    return t.meshes().len() - (world().contains_resource<nerith_rt::ProxyIcosahedron>() ? 1 : 0);
  }
  const RtStatic* rt_static(ecs::Entity e) { return world().get<RtStatic>(e); }
  const RaytracingMesh3d* rt_mesh(ecs::Entity e) { return world().get<RaytracingMesh3d>(e); }
  // The proxy an entity's RaytracingMesh3d names; none without one.
  std::optional<engine::AssetId<Mesh>> proxy_of(ecs::Entity e) {
    if (const auto* r = rt_mesh(e)) return r->handle.id();
    return std::nullopt;
  }
  void update(int frames = 1) {
    for (int i = 0; i < frames; ++i) t.app.update();
  }
};

TEST(StaticMeshProxies, OnePairOneConversionSharedByItsEntitiesAndOneEntryPerMaterial) {
  StaticApp a;
  EXPECT_TRUE(a.t.app.is_plugin_added<nerith_rt::StaticMeshPlugin>());
  const auto mesh = a.add_mesh();
  const auto stone = a.add_material(), glass = a.add_material(engine::AlphaMode::mask(0.5f));
  const auto first = a.spawn(mesh, stone), second = a.spawn(mesh, stone), other = a.spawn(mesh, glass);
  const auto before = a.mesh_count();
  a.update();
  EXPECT_EQ(a.cache().entries.size(), 2u);
  EXPECT_EQ(a.mesh_count(), before + 2) << "one conversion per pair";
  ASSERT_TRUE(a.proxy_of(first) && a.proxy_of(second) && a.proxy_of(other));
  EXPECT_EQ(*a.proxy_of(first), *a.proxy_of(second));
  EXPECT_NE(*a.proxy_of(first), *a.proxy_of(other));
  ASSERT_TRUE(a.rt_static(first));
  EXPECT_EQ(a.rt_static(first)->mesh, mesh.id());
  EXPECT_EQ(a.rt_static(first)->material, stone.id());
  EXPECT_EQ(a.rt_static(first)->proxy->id(), *a.proxy_of(first));
  EXPECT_EQ(a.rt_static(other)->material, glass.id());
  // The entity keeps its own mesh and material; the proxy is render-world only.
  EXPECT_EQ(a.world().get<engine::Mesh3d>(first)->handle.id(), mesh.id());
  EXPECT_FALSE(a.t.meshes().get(*a.proxy_of(first))->asset_usage.contains(engine::RenderAssetUsages::MAIN_WORLD));
  // Later frames: nothing converted again, the same proxies.
  a.update(2);
  EXPECT_EQ(a.mesh_count(), before + 2);
  EXPECT_EQ(a.cache().entries.size(), 2u);
  EXPECT_EQ(a.rt_static(first)->proxy->id(), *a.proxy_of(first));
}

TEST(StaticMeshProxies, BlendingNeverGetsAProxyAndMaskingCutsWithItsTexture) {
  StaticApp a;
  const auto mesh = a.add_mesh();
  StandardMaterial blended;
  blended.alpha_mode = engine::AlphaMode::blend();
  blended.base_color_texture = a.t.images().add(clear_texture());
  const auto material = a.t.materials().add(blended);
  const auto e = a.spawn(mesh, material);
  a.update(2);
  EXPECT_FALSE(a.rt_mesh(e));
  EXPECT_FALSE(a.rt_static(e));
  EXPECT_TRUE(a.cache().entries.empty());
  a.t.materials().get_mut(material)->alpha_mode = engine::AlphaMode::add();
  a.update(2);
  EXPECT_FALSE(a.rt_mesh(e)) << "additive blending";
  // Masked with a fully transparent texture: every triangle is cut, so the pair is recorded as nothing.
  a.t.materials().get_mut(material)->alpha_mode = engine::AlphaMode::mask(0.5f);
  a.update(2);
  EXPECT_FALSE(a.rt_mesh(e));
  ASSERT_TRUE(a.rt_static(e));
  EXPECT_FALSE(a.rt_static(e)->proxy);
  ASSERT_EQ(a.cache().entries.size(), 1u);
  EXPECT_FALSE(a.cache().entries.begin()->second);
  // Opaque: the change evicts the pair and the next run converts it without a cut.
  a.t.materials().get_mut(material)->alpha_mode = engine::AlphaMode::opaque();
  a.update(2);
  EXPECT_TRUE(a.rt_mesh(e));
  ASSERT_TRUE(a.rt_static(e) && a.rt_static(e)->proxy);
}

TEST(StaticMeshProxies, AMaskTextureThatLoadsLaterEmptiesTheCacheAndTheProxyIsCutAgain) {
  StaticApp a;
  const auto mesh = a.add_mesh();
  StandardMaterial masked;
  masked.alpha_mode = engine::AlphaMode::mask(0.5f);
  masked.base_color_texture = a.t.images().reserve_handle();  // still loading
  const auto material = a.t.materials().add(masked);
  const auto e = a.spawn(mesh, material);
  const auto unrelated = a.spawn(a.add_mesh(), a.add_material());
  a.update(2);
  ASSERT_TRUE(a.rt_mesh(e)) << "no texture yet: no cut";
  const auto unrelated_proxy = a.proxy_of(unrelated);
  ASSERT_TRUE(unrelated_proxy);
  a.t.images().insert(masked.base_color_texture->id(), clear_texture());
  a.update(2);
  EXPECT_FALSE(a.rt_mesh(e)) << "with the transparent texture every triangle is cut";
  ASSERT_TRUE(a.rt_static(e));
  EXPECT_FALSE(a.rt_static(e)->proxy);
  // The whole cache was emptied: the other pair was converted again into a new proxy.
  ASSERT_TRUE(a.proxy_of(unrelated));
  EXPECT_NE(*a.proxy_of(unrelated), *unrelated_proxy);
}

TEST(StaticMeshProxies, AHiddenEntityKeepsRtStaticAndComesBackWithoutAConversion) {
  StaticApp a;
  const auto e = a.spawn(a.add_mesh(), a.add_material());
  a.update();
  const auto proxy = a.proxy_of(e);
  ASSERT_TRUE(proxy);
  const auto meshes = a.mesh_count();
  *a.world().get_mut<engine::Visibility>(e) = engine::Visibility::Hidden;
  a.update();
  EXPECT_FALSE(a.rt_mesh(e));
  ASSERT_TRUE(a.rt_static(e));
  EXPECT_EQ(a.rt_static(e)->proxy->id(), *proxy);
  *a.world().get_mut<engine::Visibility>(e) = engine::Visibility::Inherited;
  a.update();
  EXPECT_EQ(a.proxy_of(e), proxy);
  EXPECT_EQ(a.mesh_count(), meshes) << "no conversion on the way back";

  // A parent hidden in the hierarchy withdraws its child's proxy the same way.
  const auto parent = a.world().spawn(engine::Transform{}, engine::Visibility::Hidden);
  a.world().insert(e, ecs::ChildOf{parent});
  a.update();
  EXPECT_FALSE(a.rt_mesh(e));
  EXPECT_TRUE(a.rt_static(e));
}

TEST(StaticMeshProxies, SwitchedOffOrUnsupportedEveryProxyLeavesAndComesBackThroughTheCache) {
  StaticApp a;
  const auto first = a.spawn(a.add_mesh(), a.add_material()), second = a.spawn(a.add_mesh(), a.add_material());
  a.update();
  const auto p1 = a.proxy_of(first), p2 = a.proxy_of(second);
  ASSERT_TRUE(p1 && p2);
  const auto meshes = a.mesh_count();
  for (int off : {0, 1}) {
    if (off == 0)
      a.world().resource_mut<RtSettings>().enabled = false;
    else
      a.world().resource_mut<RtSupport>().supported = false;
    a.update();
    EXPECT_FALSE(a.rt_mesh(first) || a.rt_mesh(second)) << off;
    EXPECT_TRUE(a.rt_static(first) && a.rt_static(second)) << off;
    EXPECT_EQ(a.cache().entries.size(), 2u) << "the cache keeps its entries";
    a.world().resource_mut<RtSettings>().enabled = true;
    a.world().resource_mut<RtSupport>().supported = true;
    a.update();
    EXPECT_EQ(a.proxy_of(first), p1);
    EXPECT_EQ(a.proxy_of(second), p2);
    EXPECT_EQ(a.mesh_count(), meshes);
  }
}

TEST(StaticMeshProxies, LeaversLoseBothComponentsInOneChange) {
  struct Case {
    const char* what;
    void (*leave)(ecs::World&, ecs::Entity);
  };
  const Case cases[] = {
      {"NoRaytracing", [](ecs::World& w, ecs::Entity e) { w.insert(e, NoRaytracing{}); }},
      {"not a shadow caster", [](ecs::World& w, ecs::Entity e) { w.insert(e, engine::NotShadowCaster{}); }},
      {"skinned", [](ecs::World& w, ecs::Entity e) { w.insert(e, engine::SkinnedMesh{}); }},
      {"no mesh", [](ecs::World& w, ecs::Entity e) { w.remove<engine::Mesh3d>(e); }},
      {"no standard material", [](ecs::World& w, ecs::Entity e) { w.remove<Material3d>(e); }},
  };
  for (const auto& c : cases) {
    StaticApp a;
    const auto e = a.spawn(a.add_mesh(), a.add_material());
    a.update();
    ASSERT_TRUE(a.rt_mesh(e) && a.rt_static(e)) << c.what;
    c.leave(a.world(), e);
    a.update();
    EXPECT_FALSE(a.rt_mesh(e)) << c.what;
    EXPECT_FALSE(a.rt_static(e)) << c.what;
    a.update();
    EXPECT_FALSE(a.rt_mesh(e) || a.rt_static(e)) << c.what << ": it stays out";
  }
  // Entities that carry an exclusion from the start are never mirrored.
  StaticApp a;
  const auto mesh = a.add_mesh();
  const auto material = a.add_material();
  const auto excluded = a.world().spawn(engine::Mesh3d(mesh), Material3d(material), NoRaytracing{});
  const auto no_shadow = a.world().spawn(engine::Mesh3d(mesh), Material3d(material), engine::NotShadowCaster{});
  a.update(2);
  for (auto e : {excluded, no_shadow}) EXPECT_FALSE(a.rt_mesh(e) || a.rt_static(e));
  EXPECT_TRUE(a.cache().entries.empty());
}

TEST(StaticMeshProxies, AMeshThatCannotBeConvertedIsRememberedAsNothing) {
  StaticApp a;
  const auto strip = a.add_mesh(two_triangles(engine::PrimitiveTopology::TriangleStrip));
  const auto e = a.spawn(strip, a.add_material());
  const auto meshes = a.mesh_count();
  a.update();
  EXPECT_FALSE(a.rt_mesh(e));
  ASSERT_TRUE(a.rt_static(e));
  EXPECT_FALSE(a.rt_static(e)->proxy);
  ASSERT_EQ(a.cache().entries.size(), 1u);
  EXPECT_FALSE(a.cache().entries.begin()->second);
  EXPECT_EQ(a.mesh_count(), meshes);
  // A RaytracingMesh3d put on it from elsewhere is taken away by the fast path.
  a.world().insert(e, RaytracingMesh3d(a.add_mesh()));
  a.update();
  EXPECT_FALSE(a.rt_mesh(e));
}

TEST(StaticMeshProxies, ChangedAndRemovedSourceMeshesAndForeignRaytracingMeshes) {
  StaticApp a;
  const auto mesh = a.add_mesh();
  const auto material = a.add_material();
  const auto first = a.spawn(mesh, material), second = a.spawn(mesh, material);
  a.update();
  const auto old_proxy = a.proxy_of(first);
  ASSERT_TRUE(old_proxy);
  // Modified: both entities get the same new proxy.
  a.t.meshes().get_mut(mesh);
  a.update(2);
  ASSERT_TRUE(a.proxy_of(first));
  EXPECT_NE(*a.proxy_of(first), *old_proxy);
  EXPECT_EQ(a.proxy_of(first), a.proxy_of(second));
  EXPECT_EQ(a.cache().entries.size(), 1u);
  // Removed: its entries go; the entities wait for their mesh, keeping what they had.
  a.t.meshes().remove(mesh.id());
  a.update(2);
  EXPECT_TRUE(a.cache().entries.empty());

  // A candidate with a RaytracingMesh3d of its own has it replaced by its static proxy.
  const auto own = a.add_mesh(), source = a.add_mesh();
  const auto foreign = a.world().spawn(engine::Mesh3d(source), Material3d(material), RaytracingMesh3d(own));
  a.update();
  ASSERT_TRUE(a.proxy_of(foreign) && a.rt_static(foreign));
  EXPECT_NE(*a.proxy_of(foreign), own.id());
  EXPECT_EQ(*a.proxy_of(foreign), a.rt_static(foreign)->proxy->id());
}

TEST(StaticMeshProxies, AChangeWhoseEntityIsGoneIsReportedAndTheFrameGoesOn) {
  varnel_test::LogCapture log;
  StaticApp a;
  const auto e = a.spawn(a.add_mesh(), a.add_material());
  // Despawned after the sync ran and before its commands apply (at the end of PostUpdate).
  a.t.app.add_systems(engine::PostUpdate,
                      ecs::system([e](ecs::World& w) { w.despawn(e); }).after(&nerith_rt::sync_static_proxies));
  EXPECT_NO_THROW(a.update());
  EXPECT_FALSE(a.world().is_alive(e));
  EXPECT_GE(log.count("no longer exists"), 1u) << log.text.str();
  EXPECT_NO_THROW(a.update());
}

TEST(StaticMeshProxies, OnLavapipeAStaticMeshBecomesAProxyThatTheTracedSceneTakesIn) {
  varnel_test::LogCapture log;
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  auto* rd = t.renderer();
  if (!rd || rd->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  t.app.add_plugins(nerith_rt::NerithRtPlugin{});
  // A mesh with 16-bit indices and no normals or tangents, as host modules load them.
  Mesh source = two_triangles();
  source.insert_indices(engine::Indices::u16({0, 1, 2, 3, 4, 5}));
  const auto mesh = t.meshes().add(source);
  const auto material = t.materials().add(StandardMaterial{});
  const auto e = t.world().spawn(engine::Mesh3d(mesh), Material3d(material), engine::Transform::from_xyz(0, 0, -3));
  t.app.update();
  ASSERT_TRUE(t.world().resource<RtSupport>().supported) << log.text.str();
  const auto* rt = t.world().get<RaytracingMesh3d>(e);
  ASSERT_TRUE(rt);
  const auto proxy = rt->handle.id();
  // The scene's store builds a structure for the proxy, and its instance becomes active.
  auto& render = t.app.render_app()->world();
  auto ready = [&] {
    const auto* store = render.get_resource<varnel::scene::blas::BlasStore>();
    const auto* binder = render.get_resource<varnel::scene::binder::RaytracingSceneBinder>();
    return store && store->blases.contains(proxy) && binder && binder->instances.active_instance_count() == 1;
  };
  for (int frame = 0; frame < 50 && !ready(); ++frame) {
    rd->wait_for_pipelines();
    t.app.update();
  }
  ASSERT_TRUE(ready());
  EXPECT_EQ(render.resource<varnel::scene::blas::BlasStore>().blases.at(proxy)->desc().size.vertex_count, 6u);
  const auto& entities = render.resource<varnel::scene::extract::RaytracingRenderEntities>();
  EXPECT_TRUE(entities.to_render.contains(e.bits));
  EXPECT_FALSE(render.resource<varnel::scene::blas::BlasStore>().blases.contains(mesh.id()))
      << "the source mesh itself does not fit the scene";
  t.app.update();
  t.expect_no_errors();
}

}  // namespace
