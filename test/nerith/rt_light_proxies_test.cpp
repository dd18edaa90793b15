// Light proxies: the shared icosahedron and the emission formula; the automatic pass; the proxy entities,
// their budget around the focus and their updates in an app on the Null back-end (support set by hand);
// an app without rendering; and one app on lavapipe (validation on) where a point light's proxy enters the ray-traced scene as an
// emissive mesh.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/asset/asset.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/world_query.hpp"
#include "nerith_rt/lib.hpp"
#include "nerith_rt/light_proxies.hpp"
#include "render_fixture.hpp"
#include "varnel/scene/binder/bind_group.hpp"
#include "varnel/scene/blas.hpp"
#include "varnel/scene/extract.hpp"
#include "varnel/scene/types.hpp"
#include "varnel_log_capture.hpp"

namespace {

using engine::Color;
using engine::Mesh;
using engine::StandardMaterial;
using nerith_rt::AutoProxy;
using nerith_rt::NoRaytracing;
using nerith_rt::ProxyIcosahedron;
using nerith_rt::ProxyMesh;
using nerith_rt::RtLightProxy;
using nerith_rt::RtSettings;
using nerith_rt::RtSupport;
using varnel::scene::RaytracingMesh3d;
using Material3d = engine::MeshMaterial3d<StandardMaterial>;

// NaN compares unequal even to itself. The tests feed it in as radius, intensity, strength and
// colour to exercise both the clamping and the change detection.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(LightProxyMesh, AClosedUnitIcosahedronInTheProxyForm) {
  const Mesh mesh = nerith_rt::proxy_icosahedron();
  EXPECT_EQ(mesh.primitive_topology(), engine::PrimitiveTopology::TriangleList);
  EXPECT_TRUE(mesh.enable_raytracing);
  EXPECT_FALSE(mesh.asset_usage.contains(engine::RenderAssetUsages::MAIN_WORLD));
  // The accessors are typed, and a missing attribute gives an empty result. That is why the
  // assertion below must pass before anything is dereferenced.
  const auto positions = mesh.attribute_values<engine::Vec3>(Mesh::ATTRIBUTE_POSITION);
  const auto normals = mesh.attribute_values<engine::Vec3>(Mesh::ATTRIBUTE_NORMAL);
  const auto uvs = mesh.attribute_values<std::array<float, 2>>(Mesh::ATTRIBUTE_UV_0);
  const auto tangents = mesh.attribute_values<std::array<float, 4>>(Mesh::ATTRIBUTE_TANGENT);
  ASSERT_TRUE(positions && normals && uvs && tangents);
  ASSERT_EQ(positions->size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    const engine::Vec3 p = (*positions)[i];
    // A radius of exactly one lets the proxy's uniform transform scale double as its body radius
    // in metres or whatever unit the world uses.
    EXPECT_NEAR(std::sqrt(p.dot(p)), 1.0f, 1e-6f) << i;
    // On a unit body centred at the origin the smooth normal is the position itself, so the
    // comparison can be exact.
    EXPECT_EQ((*normals)[i], p);
    EXPECT_EQ((*uvs)[i], (std::array<float, 2>{0, 0}));
    EXPECT_EQ((*tangents)[i], (std::array<float, 4>{1, 0, 0, 1}));
  }
  const auto* indices = mesh.indices();
  ASSERT_TRUE(indices);
  // 20 triangles of three indices each.
  ASSERT_EQ(indices->len(), 60u);
  // Every triangle faces outward and has the icosahedron's edge length; every edge is shared by two.
  const float edge = 2 * 0.5257311f;
  // A 12 x 12 table of directed edges, indexed from * 12 + to. A triangle 0, 1, 2 adds one to
  // entries 1, 14 and 24; its neighbours must fill the reversed entries 12, 25 and 2.
  std::vector<int> uses(144, 0);
  for (std::size_t t = 0; t < 60; t += 3) {
    const std::uint32_t i0 = indices->get(t), i1 = indices->get(t + 1), i2 = indices->get(t + 2);
    const engine::Vec3 a = (*positions)[i0], b = (*positions)[i1], c = (*positions)[i2];
    // a + b + c is three times the centroid, which points away from the origin. A positive dot
    // product therefore means that the winding normal points outward; swapping two indices would
    // flip the sign.
    EXPECT_GT((b - a).cross(c - a).dot(a + b + c), 0.0f) << "triangle " << t / 3;
    EXPECT_NEAR(std::sqrt((b - a).dot(b - a)), edge, 1e-5f);
    ++uses[i0 * 12 + i1], ++uses[i1 * 12 + i2], ++uses[i2 * 12 + i0];
  }
  // In a closed surface with consistent winding, two neighbours walk their shared edge in opposite
  // directions, so both counts agree. Pairs that form no edge pass as zero against zero.
  for (std::uint32_t i = 0; i < 12; ++i)
    for (std::uint32_t j = 0; j < 12; ++j)
      EXPECT_EQ(uses[i * 12 + j], uses[j * 12 + i]) << "edge " << i << "-" << j << " has one side only";
}

// Inverts the emission formula. A diffuse surface gives off pi times its radiance per unit of
// area, and the area grows with the square of the body radius. Multiplying the red channel back by
// area, radius squared and pi must return intensity times strength, whatever the size of the body.
TEST(LightProxyMesh, TheEmissionGivesOffIntensityTimesStrengthOverTheBody) {
  struct Case {
    float intensity, radius, strength;
    float body;     // the radius used
    float emitted;  // expected intensity x strength, 0 where clamped
  };
  // A radius of zero, NaN or below zero falls back to a body of 0.01 and still emits the full
  // 1000. A negative or NaN intensity, or a strength of zero or NaN, gives no emission but leaves
  // the radius as it is.
  const Case cases[] = {
      {80000, 0.1f, 1, 0.1f, 80000}, {80000, 0.5f, 2, 0.5f, 160000}, {1000, 0, 1, 0.01f, 1000},
      {1000, kNaN, 1, 0.01f, 1000},  {1000, -3, 1, 0.01f, 1000},     {-50, 0.1f, 1, 0.1f, 0},
      {kNaN, 0.1f, 1, 0.1f, 0},      {1000, 0.1f, 0, 0.1f, 0},       {1000, 0.1f, kNaN, 0.1f, 0},
  };
  for (const Case& c : cases) {
    // Three different channels expose a swapped or unscaled one, and an alpha of 0.3 shows whether
    // it leaks into the result.
    const RtLightProxy light{Color::linear_rgba(1.0f, 0.5f, 0.25f, 0.3f), c.intensity, c.radius};
    const Color e = nerith_rt::proxy_emissive(light, c.strength);
    EXPECT_EQ(nerith_rt::proxy_body_radius(c.radius), c.body);
    const float total = e.r * nerith_rt::kIcosahedronArea * c.body * c.body * 3.1415927f;
    // The tolerance is relative, so it shrinks to zero for the clamped cases: those must come out
    // as exactly zero, and a NaN fails as well.
    EXPECT_NEAR(total, c.emitted, c.emitted * 1e-5f) << c.intensity << " " << c.radius << " " << c.strength;
    EXPECT_FLOAT_EQ(e.g, e.r * 0.5f);
    EXPECT_FLOAT_EQ(e.b, e.r * 0.25f);
    EXPECT_EQ(e.a, 1.0f) << "the light's alpha is never emitted";
  }
}

// Shared setup for the tests on the Null back-end, with helpers that look from a light to its
// proxy child. A test changes components or settings, calls update(), then reads the result back
// through these helpers.
struct ProxyApp {
  RenderTestApp t{gpu::Backends::null(), false, true, true};
  ProxyApp() {
    t.app.add_plugins(nerith_rt::NerithRtPlugin{});
    t.app.finish();
    // Inserted after finish(), so this value is the one in place when the first update runs.
    t.world().insert_resource(RtSupport{true});
  }
  ecs::World& world() { return t.world(); }
  RtSettings& settings() { return world().resource_mut<RtSettings>(); }
  // The uneven default colour lets a test see that the automatic pass copies every channel.
  ecs::Entity point_light(engine::Vec3 at, float intensity = 1000.0f, float radius = 0.0f) {
    engine::PointLight p;
    p.intensity = intensity;
    p.radius = radius;
    p.color = Color::linear_rgba(1.0f, 0.5f, 0.25f, 1.0f);
    return world().spawn(std::move(p), engine::Transform::from_xyz(at.x, at.y, at.z));
  }
  // An entity with an explicit proxy and no point light.
  ecs::Entity explicit_light(engine::Vec3 at, RtLightProxy proxy) {
    // Visibility is spawned explicitly because there is no point light here, and the budget test
    // hides a light by writing to this component.
    return world().spawn(std::move(proxy), engine::Transform::from_xyz(at.x, at.y, at.z),
                         engine::Visibility::Inherited);
  }
  // The light's proxy children.
  std::vector<ecs::Entity> proxies_of(ecs::Entity light) {
    std::vector<ecs::Entity> out;
    // A light without children may have no Children component at all, which counts as no proxies.
    if (const auto* children = world().get<ecs::Children>(light))
      for (ecs::Entity c : *children)
        if (world().has<ProxyMesh>(c)) out.push_back(c);
    return out;
  }
  // The count check does not stop the test. With no proxy the caller gets a default entity, so
  // callers that go on to read components should first check that it exists.
  ecs::Entity proxy_of(ecs::Entity light) {
    const auto all = proxies_of(light);
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? ecs::Entity{} : all.front();
  }
  // Being in the ray-traced scene shows as a RaytracingMesh3d component on the proxy. A light with
  // no proxy, or with more than one, reports false too.
  bool traced(ecs::Entity light) {
    const auto all = proxies_of(light);
    return all.size() == 1 && world().has<RaytracingMesh3d>(all.front());
  }
  // Gives null once the material has been removed from the store. The entity must carry ProxyMesh,
  // since that lookup is dereferenced unchecked.
  const StandardMaterial* material_of(ecs::Entity proxy) {
    return t.materials().get(world().get<ProxyMesh>(proxy)->material);
  }
  // Searches the whole world instead of one light's children, so a proxy left behind by a vanished
  // light is counted too.
  std::size_t count_proxies() {
    std::size_t n = 0;
    engine::render::detail::for_each<ecs::Entity, ecs::With<ProxyMesh>>(world(), [&](ecs::Entity) { ++n; });
    return n;
  }
  void update(int frames = 1) {
    for (int i = 0; i < frames; ++i) t.app.update();
  }
};

// Follows one proxy through its life: the first frame spawns it with finished values, the second
// records them and puts it into the scene, and later frames leave it in place until its light
// goes.
TEST(LightProxies, AnExplicitProxyIsSpawnedThenWrittenAndTraced) {
  ProxyApp a;
  EXPECT_TRUE(a.t.app.is_plugin_added<nerith_rt::LightProxyPlugin>());
  const auto lamp = a.explicit_light({1, 2, 3}, {Color::linear_rgba(0.2f, 0.4f, 0.8f, 1.0f), 5000.0f, 0.0f});
  a.update();
  ASSERT_TRUE(a.world().contains_resource<ProxyIcosahedron>());
  const auto proxy = a.proxy_of(lamp);
  ASSERT_TRUE(a.world().contains(proxy));
  EXPECT_FALSE(a.world().has<RaytracingMesh3d>(proxy)) << "not in the scene at spawn";
  // An empty applied marks a proxy that the update step has not yet written.
  EXPECT_FALSE(a.world().get<ProxyMesh>(proxy)->applied);
  EXPECT_EQ(a.world().get<ecs::Name>(proxy)->as_str(), "RT light proxy");
  EXPECT_EQ(a.world().get<ecs::ChildOf>(proxy)->parent, lamp);
  EXPECT_EQ(*a.world().get<engine::Visibility>(proxy), engine::Visibility::Inherited);
  EXPECT_FALSE(a.world().has<engine::Mesh3d>(proxy)) << "never drawn by the raster passes";
  // The component and ProxyMesh share one material asset, so an edit through the ProxyMesh handle
  // reaches what the scene reads.
  EXPECT_EQ(a.world().get<Material3d>(proxy)->handle.id(), a.world().get<ProxyMesh>(proxy)->material.id());
  const auto* material = a.material_of(proxy);
  ASSERT_TRUE(material);
  EXPECT_TRUE(material->unlit);
  EXPECT_EQ(material->base_color, Color::black());
  // Radius 0 of an explicit proxy: the least body, 0.01.
  const auto expected = nerith_rt::proxy_emissive({Color::linear_rgba(0.2f, 0.4f, 0.8f, 1.0f), 5000.0f, 0.01f}, 1.0f);
  // The material has its emission from the spawn on, before the first recorded write.
  EXPECT_EQ(material->emissive, expected);
  EXPECT_EQ(a.world().get<engine::Transform>(proxy)->scale, (engine::Vec3{0.01f, 0.01f, 0.01f}));

  a.update();
  ASSERT_TRUE(a.world().contains(proxy));
  const auto* rt = a.world().get<RaytracingMesh3d>(proxy);
  ASSERT_TRUE(rt);
  // Proxies point to the one shared mesh; size comes from the transform alone.
  EXPECT_EQ(rt->handle.id(), a.world().resource<ProxyIcosahedron>().mesh.id());
  ASSERT_TRUE(a.world().get<ProxyMesh>(proxy)->applied);
  // The record keeps the light's own radius, 0, and not the clamped body of 0.01, so later
  // comparisons are made against raw component values.
  EXPECT_EQ(a.world().get<ProxyMesh>(proxy)->applied->radius, 0.0f);
  // It follows its light.
  const auto at = a.world().get<engine::GlobalTransform>(proxy)->translation();
  // The proxy is a child of its light, so its position comes through transform propagation from
  // the parent.
  EXPECT_EQ(at, (engine::Vec3{1, 2, 3}));
  a.update(2);
  EXPECT_EQ(a.proxies_of(lamp).size(), 1u) << "one proxy, never a second";

  // Removing the component drops the proxy; despawning a light takes its proxy along.
  a.world().remove<RtLightProxy>(lamp);
  a.update();
  EXPECT_FALSE(a.world().contains(proxy));
  const auto other = a.explicit_light({0, 0, 0}, {Color::white(), 100.0f, 0.2f});
  a.update();
  const auto other_proxy = a.proxy_of(other);
  a.world().despawn(other);
  // Checked without an update in between: despawning the parent takes the child along at once,
  // whereas removing the component above needed a frame.
  EXPECT_FALSE(a.world().contains(other_proxy));
  a.update();
  EXPECT_EQ(a.count_proxies(), 0u);
}

// The AutoProxy marker tells a proxy made from a point light from one set by hand. Only marked
// ones may be overwritten or removed by the automatic pass.
TEST(LightProxies, TheAutomaticPassFollowsPointLightsAndLeavesExplicitProxiesAlone) {
  ProxyApp a;
  const auto plain = a.point_light({0, 0, 0}, 1000.0f, 0.0f);
  const auto wide = a.point_light({1, 0, 0}, 1000.0f, 0.3f);
  const auto odd = a.point_light({2, 0, 0}, 1000.0f, kNaN);
  const auto excluded = a.point_light({3, 0, 0});
  a.world().insert(excluded, NoRaytracing{});
  const auto owned = a.point_light({4, 0, 0});
  // Values unlike the point light's, such as 7 against 1000, so that any overwrite shows in the
  // whole-struct comparison below.
  const RtLightProxy mine{Color::white(), 7.0f, 0.0f, true};
  a.world().insert(owned, RtLightProxy(mine));
  // Several frames leave room for the chain from light to RtLightProxy, to the spawned child, to
  // the traced child.
  a.update(3);
  ASSERT_TRUE(a.world().has<AutoProxy>(plain));
  // The automatic least is 0.08, larger than the 0.01 that an explicit proxy with radius 0 gets.
  EXPECT_EQ(a.world().get<RtLightProxy>(plain)->radius, 0.08f) << "radius 0 gives the automatic least";
  EXPECT_EQ(a.world().get<RtLightProxy>(wide)->radius, 0.3f);
  EXPECT_EQ(a.world().get<RtLightProxy>(odd)->radius, 0.08f) << "a NaN radius too";
  EXPECT_EQ(a.world().get<RtLightProxy>(plain)->intensity, 1000.0f);
  EXPECT_EQ(a.world().get<RtLightProxy>(plain)->color, Color::linear_rgba(1.0f, 0.5f, 0.25f, 1.0f));
  EXPECT_EQ(a.world().get<engine::Transform>(a.proxy_of(plain))->scale.x, 0.08f);
  EXPECT_FALSE(a.world().has<RtLightProxy>(excluded)) << "NoRaytracing blocks the automatic proxy";
  EXPECT_TRUE(a.proxies_of(excluded).empty());
  EXPECT_FALSE(a.world().has<AutoProxy>(owned));
  EXPECT_EQ(*a.world().get<RtLightProxy>(owned), mine);
  EXPECT_TRUE(a.traced(owned));

  // The point light changes: its proxy follows, and the proxy's material with it, once.
  a.world().get_mut<engine::PointLight>(plain)->intensity = 4000.0f;
  a.update(3);
  EXPECT_EQ(a.world().get<RtLightProxy>(plain)->intensity, 4000.0f);
  // Comparing with strength 1 also relies on the default light_proxy_strength.
  EXPECT_EQ(a.material_of(a.proxy_of(plain))->emissive,
            nerith_rt::proxy_emissive(*a.world().get<RtLightProxy>(plain), 1.0f));

  // An explicit proxy on a NoRaytracing entity still gets its proxy entity.
  a.world().insert(excluded, RtLightProxy{Color::white(), 10.0f, 0.1f});
  a.update(2);
  EXPECT_TRUE(a.traced(excluded));

  // Switched off: every automatic proxy goes in one run, their proxies with the next; explicit ones stay.
  a.settings().auto_light_proxies = false;
  a.update(3);
  for (auto e : {plain, wide, odd}) {
    // Both components have to go together. An RtLightProxy left without its marker would look
    // explicit, and the automatic pass would then leave it alone for good.
    EXPECT_FALSE(a.world().has<AutoProxy>(e) || a.world().has<RtLightProxy>(e));
    EXPECT_TRUE(a.proxies_of(e).empty());
  }
  EXPECT_EQ(*a.world().get<RtLightProxy>(owned), mine);
  EXPECT_TRUE(a.traced(owned) && a.traced(excluded));

  // Back on; then a light that loses its point light loses the automatic pair, an explicit one keeps it.
  a.settings().auto_light_proxies = true;
  a.update(3);
  ASSERT_TRUE(a.world().has<AutoProxy>(plain));
  a.world().remove<engine::PointLight>(plain);
  // The explicit proxy does not depend on the point light, so losing the light must not touch it.
  a.world().remove<engine::PointLight>(owned);
  a.update(3);
  EXPECT_FALSE(a.world().has<AutoProxy>(plain) || a.world().has<RtLightProxy>(plain));
  EXPECT_TRUE(a.proxies_of(plain).empty());
  EXPECT_EQ(*a.world().get<RtLightProxy>(owned), mine);
}

// Selection and existence are separate: each light keeps a proxy entity, and the budget only
// decides which of them carry RaytracingMesh3d.
TEST(LightProxies, OnlyTheNearestLitVisibleLightsWithinTheBudgetAreTraced) {
  ProxyApp a;
  a.settings().auto_light_proxies = false;
  // Measured from the origin, the places go to the light at distance 1 and to the first of the two
  // at distance 2.
  a.settings().max_light_proxies = 2;
  const RtLightProxy lit{Color::white(), 100.0f, 0.1f};
  // Two at equal distance (query order decides), a dark one, a negative one, a hidden one, far ones.
  const auto tie_first = a.explicit_light({2, 0, 0}, lit), tie_second = a.explicit_light({-2, 0, 0}, lit);
  const auto nearest = a.explicit_light({1, 0, 0}, lit);
  // The dark, negative and hidden lights sit at 0.5, 0.5 and 0.2, closer than any eligible one. If
  // one of them used up a place, tie_first would drop out.
  const auto dark = a.explicit_light({0.5f, 0, 0}, {Color::white(), 0.0f, 0.1f});
  const auto negative = a.explicit_light({0.5f, 0, 0}, {Color::white(), -5.0f, 0.1f});
  const auto hidden = a.explicit_light({0.2f, 0, 0}, lit);
  *a.world().get_mut<engine::Visibility>(hidden) = engine::Visibility::Hidden;
  const auto far = a.explicit_light({0, 9, 0}, lit);
  // A light with a child of its own that is no proxy.
  a.world().spawn(engine::Transform{}, ecs::ChildOf{far});
  a.update(3);
  EXPECT_EQ(a.count_proxies(), 7u) << "every light has its proxy entity, budget or not";
  // The extra child must neither be taken for a proxy nor stop the real one from being spawned.
  EXPECT_EQ(a.proxies_of(far).size(), 1u);
  EXPECT_TRUE(a.traced(nearest) && a.traced(tie_first));
  EXPECT_FALSE(a.traced(tie_second)) << "at equal distance the earlier in query order wins";
  for (auto e : {dark, negative, hidden, far}) EXPECT_FALSE(a.traced(e));
  // The dark light's proxy is black.
  EXPECT_EQ(a.material_of(a.proxy_of(dark))->emissive, Color::black());

  // Moving the focus moves the selection, without spawning or despawning.
  const auto proxy_of_far = a.proxy_of(far);
  // From here far is at distance 0 and nearest at about 9.06, the square root of 82, so far now
  // comes first.
  a.settings().focus = {0, 9, 0};
  // One frame is enough, because the proxy entity already exists and only its traced component
  // changes.
  a.update();
  EXPECT_TRUE(a.traced(far));
  EXPECT_EQ(a.proxy_of(far), proxy_of_far);
  EXPECT_EQ(a.count_proxies(), 7u);

  // Budget 0, switched off or unsupported: proxies stay, none traced; then back.
  struct Off {
    const char* what;
    // Called with true to switch tracing off and with false to restore the earlier state.
    void (*apply)(ProxyApp&, bool);
  };
  const Off offs[] = {
      {"budget 0", [](ProxyApp& p, bool off) { p.settings().max_light_proxies = off ? 0 : 2; }},
      {"disabled", [](ProxyApp& p, bool off) { p.settings().enabled = !off; }},
      {"unsupported", [](ProxyApp& p, bool off) { p.world().resource_mut<RtSupport>().supported = !off; }},
  };
  // Each switch is restored before the next is tried, so a failure belongs to the one named in the
  // message.
  for (const Off& o : offs) {
    o.apply(a, true);
    a.update();
    for (auto e : {far, nearest, tie_first}) EXPECT_FALSE(a.traced(e)) << o.what;
    EXPECT_EQ(a.count_proxies(), 7u) << o.what;
    o.apply(a, false);
    a.update();
    EXPECT_TRUE(a.traced(far)) << o.what;
  }
}

// Proxy values are compared with the recorded ones before a write. Touching the material marks it
// as modified, so needless writes would show up as extra events.
TEST(LightProxies, AProxyIsRewrittenOnlyWhenAValueChangesAndEveryFrameForANaN) {
  ProxyApp a;
  a.settings().auto_light_proxies = false;
  const auto lamp = a.explicit_light({0, 0, 0}, {Color::white(), 100.0f, 0.1f});
  // Counts the modifications of every material, each frame once the store published them.
  std::size_t modified = 0;
  // Ordered after the step that publishes the asset events; otherwise a change could be counted
  // one frame late.
  a.t.app.add_systems(engine::Last,
                      ecs::system([&modified](ecs::MessageReader<engine::AssetEvent<StandardMaterial>> events) {
                        for (const auto* ev : events.read_ptrs())
                          if (ev->kind == engine::AssetEvent<StandardMaterial>::Kind::Modified) ++modified;
                      }).after(&engine::asset::detail::write_asset_events<StandardMaterial>));
  a.update(2);
  const auto proxy = a.proxy_of(lamp);
  // The spawn only adds the material, which is another kind of event. The single modification
  // comes from the second frame's write.
  EXPECT_EQ(modified, 1u) << "the first write";
  a.update(3);
  EXPECT_EQ(modified, 1u) << "a steady light rewrites nothing";
  a.world().get_mut<RtLightProxy>(lamp)->radius = 0.5f;
  a.update(3);
  // Three frames ran but only the first saw a difference; after it the recorded radius is 0.5
  // again equal to the light's.
  EXPECT_EQ(modified, 2u);
  EXPECT_EQ(a.world().get<engine::Transform>(proxy)->scale, (engine::Vec3{0.5f, 0.5f, 0.5f}));
  // The strength is a global setting, so it has to be part of the comparison even though the light
  // itself has not changed.
  a.settings().light_proxy_strength = 0.0f;
  a.update(3);
  EXPECT_EQ(modified, 3u);
  EXPECT_EQ(a.material_of(proxy)->emissive, Color::black());
  // Selection goes by the light's own intensity, still 100 here. An intensity of zero would have
  // excluded it, a strength of zero does not.
  EXPECT_TRUE(a.traced(lamp)) << "a black emitter still takes its place in the budget";
  a.world().get_mut<RtLightProxy>(lamp)->color.g = kNaN;
  a.update(3);
  // Three frames add three writes, from 3 to 6, because the recorded NaN differs from the light's
  // NaN each time.
  EXPECT_EQ(modified, 6u) << "a NaN never compares equal";
}

// Recording the values must not depend on the material lookup. Without a new record the comparison
// would find the same difference again on every frame.
TEST(LightProxies, AProxyWhoseMaterialIsGoneStillRecordsItsValues) {
  ProxyApp a;
  a.settings().auto_light_proxies = false;
  const auto lamp = a.explicit_light({0, 0, 0}, {Color::white(), 100.0f, 0.1f});
  a.update(2);
  const auto proxy = a.proxy_of(lamp);
  // Only the asset goes; ProxyMesh still holds its handle, which now finds nothing.
  a.t.materials().remove(a.world().get<ProxyMesh>(proxy)->material.id());
  // A changed value is needed to make the update step attempt a write at all.
  a.world().get_mut<RtLightProxy>(lamp)->radius = 0.25f;
  EXPECT_NO_THROW(a.update());
  ASSERT_TRUE(a.world().get<ProxyMesh>(proxy)->applied);
  EXPECT_EQ(a.world().get<ProxyMesh>(proxy)->applied->radius, 0.25f);
  // The transform is written even though the material could not be.
  EXPECT_EQ(a.world().get<engine::Transform>(proxy)->scale.x, 0.25f);
}

TEST(LightProxies, AnAppWithoutRenderingHasTheMeshAndItsProxiesInTheMainWorld) {
  using namespace engine;
  App app;
  app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, TransformPlugin{}, VisibilityPlugin{});
  app.add_plugins(AssetPlugin{}, ImagePlugin{}, MeshPlugin{});
  // No plugin in this list is relied on for the material store, so it is set up by hand before the
  // proxy plugin needs it.
  init_asset<StandardMaterial>(app);
  app.add_plugins(nerith_rt::NerithRtPlugin{});
  app.finish();
  // Confirms the premise of the test: there is no render sub-app to extract into.
  ASSERT_FALSE(app.render_app());
  PointLight p;
  p.intensity = 500.0f;
  const auto lamp = app.world().spawn(std::move(p), Transform{});
  for (int i = 0; i < 3; ++i) app.update();
  ASSERT_TRUE(app.world().contains_resource<ProxyIcosahedron>());
  const auto* children = app.world().get<ecs::Children>(lamp);
  ASSERT_TRUE(children && children->size() == 1);
  const auto proxy = (*children)[0];
  EXPECT_TRUE(app.world().has<ProxyMesh>(proxy));
  EXPECT_FALSE(app.world().has<RaytracingMesh3d>(proxy)) << "not supported: waits outside the scene";
  // Values are written and recorded even without support; only the traced component is held back.
  EXPECT_TRUE(app.world().get<ProxyMesh>(proxy)->applied);
}

TEST(LightProxies, OnLavapipeAPointLightsProxyEntersTheTracedSceneAsAnEmitter) {
  // Created before the app so that start-up messages are captured as well and can be printed if
  // support is missing.
  varnel_test::LogCapture log;
  RenderTestApp t(gpu::Backends::vulkan(), false, true, true);
  auto* rd = t.renderer();
  // Without a Vulkan renderer the test is skipped, but a Vulkan device without ray-tracing support
  // fails the assertion further down.
  if (!rd || rd->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  t.app.add_plugins(nerith_rt::NerithRtPlugin{});
  engine::PointLight p;
  p.intensity = 80000.0f;
  p.radius = 0.0f;
  const auto lamp = t.world().spawn(std::move(p), engine::Transform::from_xyz(0, 1, -3));
  t.app.update();
  // Support is not set by hand here; it has to be found by the plugin during the first update.
  ASSERT_TRUE(t.world().resource<RtSupport>().supported) << log.text.str();
  // Looks the child up anew on each call, since the traced component appears only after some
  // frames.
  auto proxy = [&]() -> std::optional<ecs::Entity> {
    if (const auto* children = t.world().get<ecs::Children>(lamp))
      for (ecs::Entity c : *children)
        if (t.world().has<RaytracingMesh3d>(c)) return c;
    return std::nullopt;
  };
  // The acceleration structures are stored by mesh id, so this id links the main-world mesh to its
  // built structure.
  const auto icosahedron = t.world().resource<ProxyIcosahedron>().mesh.id();
  auto& render = t.app.render_app()->world();
  // Follows the data through all its stages: the proxy is traced in the main world, its mesh has
  // an acceleration structure, and the binder holds exactly one instance and at least one light.
  // The render-world resources may not exist yet, hence the null checks.
  auto ready = [&] {
    const auto* store = render.get_resource<varnel::scene::blas::BlasStore>();
    const auto* binder = render.get_resource<varnel::scene::binder::RaytracingSceneBinder>();
    return proxy() && store && store->blases.contains(icosahedron) && binder &&
           binder->instances.active_instance_count() == 1 && binder->lights.light_count() >= 1;
  };
  // Waiting for pipelines first keeps slow compilation from using up the frames, and the limit of
  // 50 turns a stall into a failure instead of a hang.
  for (int frame = 0; frame < 50 && !ready(); ++frame) {
    rd->wait_for_pipelines();
    t.app.update();
  }
  // The loop also ends when the frames run out, so the condition is tested once more before the
  // lookups below rely on it.
  ASSERT_TRUE(ready());
  EXPECT_EQ(render.resource<varnel::scene::blas::BlasStore>().blases.at(icosahedron)->desc().size.vertex_count, 12u);
  // The proxy's render entity is the scene's emissive light source.
  const auto& entities = render.resource<varnel::scene::extract::RaytracingRenderEntities>();
  // The map leads from the bits of a main-world entity to its render entity, which the light table
  // uses as part of its key.
  ASSERT_TRUE(entities.to_render.contains(proxy()->bits));
  const auto& lights = render.resource<varnel::scene::binder::RaytracingSceneBinder>().lights;
  EXPECT_TRUE(
      lights.light_id({varnel::scene::binder::lights::LightKind::EmissiveMesh, entities.to_render.at(proxy()->bits)}));
  // One more frame runs with the emitter in the scene, so errors raised while using it are caught
  // too.
  t.app.update();
  t.expect_no_errors();
}

}  // namespace
