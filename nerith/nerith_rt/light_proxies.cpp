/*
 * Mirrors lights into the ray-traced scene in two chained steps after a start-up step that makes
 * the shared mesh. The first step derives RtLightProxy from point lights; the second reads every
 * RtLightProxy, whoever wrote it, ranks the lights by distance, spawns missing child proxies and
 * brings the existing ones up to date. Entity changes are queued as commands, while materials and
 * scales are edited in place. ProxyMesh::applied remembers what was last written, so a settled
 * proxy costs only a comparison.
 */
#include "nerith_rt/light_proxies.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "nerith_rt/log.hpp"
#include "nerith_rt/queued_change.hpp"

namespace nerith_rt::inline light_proxies {
namespace {

using varnel::scene::RaytracingMesh3d;
using StandardMaterial3d = engine::MeshMaterial3d<engine::StandardMaterial>;

// The two go together: an RtLightProxy left without its AutoProxy would pass for an explicit one,
// and sync_auto_proxies would never touch it again.
void remove_auto_proxy(ecs::Commands& commands, ecs::Entity e) {
  queue_for(commands, e, "remove AutoProxy and RtLightProxy",
            [e](ecs::World& w) { w.remove<AutoProxy, RtLightProxy>(e); });
}

// Float equality that counts a NaN on either side as a difference.
bool same(float a, float b) { return a == b; }
bool same(const engine::Color& a, const engine::Color& b) {
  return same(a.r, b.r) && same(a.g, b.g) && same(a.b, b.b) && same(a.a, b.a);
}

// A sort key whose integer order is the IEEE-754 total order of the float.
std::int32_t total_order_key(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  // Negative floats grow in magnitude as their bits grow, so all bits but the sign are flipped:
  // -1.0f, 0xBF800000, becomes 0xC07FFFFF. NaN gets a fixed place too, which keeps the sort's
  // comparison consistent.
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

// Replaces the scale alone; translation and rotation pass through.
engine::Transform proxy_scale(engine::Transform t, float radius) {
  const float r = proxy_body_radius(radius);
  t.scale = engine::Vec3{r, r, r};
  return t;
}

}  // namespace

void LightProxyPlugin::build(engine::App& app) { build_light_proxy_plugin(app); }

void build_light_proxy_plugin(engine::App& app) {
  app.add_systems(engine::Startup,
                  ecs::system(&init_light_proxy_mesh, "nerith_rt::light_proxies::init_light_proxy_mesh"));
  app.add_systems(engine::PostUpdate,
                  ecs::chain(ecs::system(&sync_auto_proxies, "nerith_rt::light_proxies::sync_auto_proxies"),
                             ecs::system(&sync_light_proxies, "nerith_rt::light_proxies::sync_light_proxies")));
}

engine::Mesh proxy_icosahedron() {
  // a² + b² = 1 puts every vertex on the unit sphere, which is why the positions can serve as
  // normals below.
  constexpr float a = 0.5257311f, b = 0.8506508f;
  const std::vector<engine::Vec3> positions{{-a, b, 0},  {a, b, 0},  {-a, -b, 0}, {a, -b, 0}, {0, -a, b},  {0, a, b},
                                            {0, -a, -b}, {0, a, -b}, {b, 0, -a},  {b, 0, a},  {-b, 0, -a}, {-b, 0, a}};
  std::vector<std::uint32_t> indices{0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                                     4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                                     6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList,
                    engine::RenderAssetUsages{engine::RenderAssetUsages::RENDER_WORLD});
  mesh.enable_raytracing = true;
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, positions);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, positions);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, std::vector<std::array<float, 2>>(12, {0.0f, 0.0f}));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_TANGENT,
                        std::vector<std::array<float, 4>>(12, {1.0f, 0.0f, 0.0f, 1.0f}));
  mesh.insert_indices(engine::Indices::u32(std::move(indices)));
  return mesh;
}

// The comparison is false for NaN, which therefore lands on the minimum too. The floor also keeps
// the division in proxy_emissive away from zero.
float proxy_body_radius(float radius) { return radius >= kProxyMinRadius ? radius : kProxyMinRadius; }

engine::Color proxy_emissive(const RtLightProxy& light, float strength) {
  const float r = proxy_body_radius(light.radius);
  const float intensity = light.intensity > 0 ? light.intensity : 0.0f;  // NaN too
  const float k = strength > 0 ? strength : 0.0f;
  // Divides by area and by pi, since a Lambertian surface of radiance L gives off pi x L per unit
  // area. Radius 0.1, intensity 80000 and strength 1 give about 266000; half the radius gives four
  // times that.
  const float s = (intensity * k) / (((r * kIcosahedronArea) * r) * 3.1415927f);
  return engine::Color::linear_rgba(light.color.r * s, light.color.g * s, light.color.b * s, 1.0f);
}

void init_light_proxy_mesh(ecs::Commands commands, ecs::ResMut<engine::Assets<engine::Mesh>> meshes) {
  commands.insert_resource(ProxyIcosahedron{meshes.get_mut().add(proxy_icosahedron())});
}

void sync_auto_proxies(ecs::Commands commands, ecs::Res<RtSettings> settings, AutoProxyLights lights,
                       AutoProxyLeavers leavers) {
  // The loop below needs a PointLight, so it cannot see an entity that lost its light; this one
  // cleans those up.
  for (const ecs::Entity e : leavers) remove_auto_proxy(commands, e);
  for (auto [e, light, proxy, automatic] : lights) {
    if (proxy && !automatic) continue;  // explicit: its owner's alone
    // With the switch off, only proxies marked automatic are taken away.
    if (!settings->auto_light_proxies) {
      if (automatic) remove_auto_proxy(commands, e);
      continue;
    }
    RtLightProxy derived;
    derived.color = light.color;
    derived.intensity = light.intensity;
    derived.radius = light.radius >= kAutoProxyMinRadius ? light.radius : kAutoProxyMinRadius;  // NaN too
    if (proxy && same(proxy->color, derived.color) && same(proxy->intensity, derived.intensity) &&
        same(proxy->radius, derived.radius))
      continue;
    // The closure runs later, so it holds its own copy of the derived values.
    queue_for(commands, e, "insert RtLightProxy and AutoProxy",
              [e, derived](ecs::World& w) { w.insert(e, RtLightProxy(derived), AutoProxy{}); });
  }
}

void sync_light_proxies(ecs::Commands commands, ecs::Res<RtSupport> support, ecs::Res<RtSettings> settings,
                        ecs::OptRes<ProxyIcosahedron> icosahedron,
                        ecs::ResMut<engine::Assets<engine::StandardMaterial>> materials_res, ProxyLights lights,
                        ProxyEntities proxies) {
  if (!icosahedron) return;
  const bool active = support->supported && settings->enabled;
  const engine::Vec3 focus = settings->focus;
  const float strength = settings->light_proxy_strength;

  // The selection: the visible, lit lights nearest to the focus, ties in query order.
  std::vector<std::pair<std::int32_t, ecs::Entity>> ranked;
  for (auto [e, proxy, visibility, global, children] : lights) {
    // Written as a negation so that a NaN intensity is skipped as well.
    if (!visibility.get() || !(proxy.intensity > 0)) continue;
    const engine::Vec3 d = global.translation() - focus;
    // The squared distance orders the same as the distance: an offset of (3, 4, 0) ranks as 25.
    ranked.emplace_back(total_order_key((d.x * d.x + d.y * d.y) + d.z * d.z), e);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  if (ranked.size() > settings->max_light_proxies) ranked.resize(static_cast<std::size_t>(settings->max_light_proxies));
  std::unordered_set<std::uint64_t> selected;
  for (const auto& [key, e] : ranked) selected.insert(e.bits);

  // Plain mutable access would mark the store as changed on every run; the flag below marks it
  // only after a real edit.
  auto& materials = materials_res.bypass_change_detection();
  bool materials_changed = false;
  for (auto [e, proxy, visibility, global, children] : lights) {
    // A light that already has a proxy child is skipped, so it never gets a second one. Selection
    // plays no part here: unselected lights get a proxy too.
    if (children &&
        std::any_of(children->begin(), children->end(), [&](ecs::Entity child) { return proxies.contains(child); }))
      continue;
    engine::StandardMaterial material;
    material.base_color = engine::Color::black();
    material.emissive = proxy_emissive(proxy, strength);
    material.unlit = true;
    auto handle = materials.add(std::move(material));
    materials_changed = true;
    // The spawn is deferred and `applied` starts empty, so the loop below first meets this proxy
    // on a later run, then records its values and may put it into the scene.
    commands.spawn(ProxyMesh(handle), StandardMaterial3d(handle), proxy_scale(engine::Transform{}, proxy.radius),
                   engine::Visibility::Inherited, ecs::ChildOf{e}, ecs::Name(std::string(kLightProxyName)));
  }

  for (auto [e, mesh, parent, transform, in_scene] : proxies) {
    const auto light = lights.get(parent.parent);
    // No match means the parent no longer has what ProxyLights asks for, such as its RtLightProxy.
    if (!light) {
      commands.entity(e).despawn();
      continue;
    }
    // Components are queued only on a change of state. When ray tracing is inactive, every proxy
    // still in the scene takes the removal branch.
    if (active && selected.contains(parent.parent.bits)) {
      if (!in_scene)
        queue_for(commands, e, "insert RaytracingMesh3d",
                  [e, h = icosahedron->mesh](ecs::World& w) { w.insert(e, RaytracingMesh3d(h)); });
    } else if (in_scene) {
      queue_for(commands, e, "remove RaytracingMesh3d", [e](ecs::World& w) { w.remove<RaytracingMesh3d>(e); });
    }
    // Index 1 is the place of RtLightProxy in ProxyLights; reordering that query breaks this line.
    const RtLightProxy& values = std::get<1>(*light);
    // Strength is compared too, so a new light_proxy_strength rewrites every proxy. A NaN among
    // the values never compares equal and causes a rewrite on each run.
    if (const auto& applied = mesh->applied; applied && same(applied->color, values.color) &&
                                             same(applied->intensity, values.intensity) &&
                                             same(applied->radius, values.radius) && same(applied->strength, strength))
      continue;
    ProxyMesh& written = mesh.get_mut();
    written.applied = AppliedProxy{values.color, values.intensity, values.radius, strength};
    if (auto* material = materials.get_mut(written.material)) {
      material->emissive = proxy_emissive(values, strength);
      materials_changed = true;
    }
    transform.get_mut().scale = proxy_scale(transform.get(), values.radius).scale;
  }
  if (materials_changed) materials_res.set_changed();
}

}  // namespace nerith_rt::inline light_proxies
