#pragma once
// Point lights in the ray-traced scene. The ray-traced lighting sees emissive meshes, not point lights,
// so every entity that carries RtLightProxy gets a child entity "RT light proxy": the shared unit
// icosahedron (ProxyIcosahedron) scaled to the light's radius, with an unlit black material of its own
// whose emission gives off the light's intensity x light_proxy_strength in all. Only the proxies of
// the visible, lit lights nearest to RtSettings::focus, at most max_light_proxies of them, carry
// RaytracingMesh3d (and that only while ray tracing is supported and enabled); the others wait without
// it. A proxy never has a raster mesh.
// A light gets RtLightProxy explicitly from any module (which alone changes or removes it), or, while
// RtSettings::auto_light_proxies is on, automatically from its point light (then with AutoProxy beside
// it; NoRaytracing keeps a light out of this automatic pass only).
//   world.entity(lamp).insert(nerith_rt::RtLightProxy{engine::Color::white(), 80000.0f, 0.1f});
//   app.add_plugins(nerith_rt::LightProxyPlugin{});   // NerithRtPlugin adds it
#include <optional>
#include <string_view>

#include "ecs/commands.hpp"
#include "ecs/hierarchy.hpp"
#include "ecs/system.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/color.hpp"
#include "engine/transform/transform.hpp"
#include "nerith_rt/lib.hpp"
#include "varnel/scene/types.hpp"

namespace nerith_rt::inline light_proxies {

// What a light's proxy emits. `color` is linear (its alpha is stored and compared, never emitted);
// `intensity` in the point light's unit, nothing emitted at or below 0; `radius` of the emitting body
// (at least 0.01 is used). `flag` is kept for the writer and compared like the other values; the proxy
// does not read it.
struct RtLightProxy {
  engine::Color color = engine::Color::white();
  float intensity = 0.0f;
  float radius = 0.0f;
  bool flag = false;
  friend bool operator==(const RtLightProxy&, const RtLightProxy&) = default;
};

// Beside an RtLightProxy that the automatic pass wrote and owns.
struct AutoProxy {
  AutoProxy() = default;
  AutoProxy(AutoProxy&&) = default;
  AutoProxy& operator=(AutoProxy&&) = default;
};

// The values last written into a proxy's material and scale.
struct AppliedProxy {
  engine::Color color;
  float intensity = 0.0f;
  float radius = 0.0f;
  float strength = 0.0f;
};

// On each proxy entity: what it was last written with (none before its first write) and its own
// material, the same handle as its standard-material component.
struct ProxyMesh {
  std::optional<AppliedProxy> applied;
  engine::Handle<engine::StandardMaterial> material;
  ProxyMesh() = default;
  explicit ProxyMesh(engine::Handle<engine::StandardMaterial> m) : material(std::move(m)) {}
  ProxyMesh(ProxyMesh&&) = default;
  ProxyMesh& operator=(ProxyMesh&&) = default;
};

// The shared unit icosahedron of every proxy; present from the end of start-up.
struct ProxyIcosahedron {
  engine::Handle<engine::Mesh> mesh;
};

inline constexpr std::string_view kLightProxyName = "RT light proxy";
// The least radius of an automatic proxy and of any proxy's body.
inline constexpr float kAutoProxyMinRadius = 0.08f;
inline constexpr float kProxyMinRadius = 0.01f;
// The surface area of a regular icosahedron of circumradius 1.
inline constexpr float kIcosahedronArea = 9.574541f;

struct LightProxyPlugin : engine::NamedPlugin<LightProxyPlugin> {
  static constexpr std::string_view kName = "nerith_rt::light_proxies::LightProxyPlugin";
  void build(engine::App& app) override;
};

// init_light_proxy_mesh at start-up; sync_auto_proxies then sync_light_proxies in PostUpdate.
void build_light_proxy_plugin(engine::App& app);

// The icosahedron of circumradius 1 in the proxy mesh form: 12 vertices (normals = positions, UV 0,
// tangent (1, 0, 0, 1)), 20 counter-clockwise triangles, render world only.
engine::Mesh proxy_icosahedron();

// The emission of a proxy: the colour times intensity x strength spread over the body's area, so that
// a Lambertian icosahedron of radius max(radius, 0.01) gives off intensity x strength in all; a NaN or
// negative intensity or strength counts as 0. Alpha 1.
engine::Color proxy_emissive(const RtLightProxy& light, float strength);
// The body's radius: max(radius, 0.01), 0.01 for NaN.
float proxy_body_radius(float radius);

// Adds the icosahedron to the mesh store and queues ProxyIcosahedron.
void init_light_proxy_mesh(ecs::Commands commands, ecs::ResMut<engine::Assets<engine::Mesh>> meshes);

using AutoProxyLights = ecs::Query<ecs::Entity, const engine::PointLight&, ecs::Opt<RtLightProxy>, ecs::Has<AutoProxy>,
                                   ecs::Without<NoRaytracing>>;
using AutoProxyLeavers = ecs::Query<ecs::Entity, ecs::With<AutoProxy>, ecs::Without<engine::PointLight>>;

// Keeps the automatic RtLightProxy of each point light in step with it (deferred).
void sync_auto_proxies(ecs::Commands commands, ecs::Res<RtSettings> settings, AutoProxyLights lights,
                       AutoProxyLeavers leavers);

using ProxyLights = ecs::Query<ecs::Entity, const RtLightProxy&, const engine::InheritedVisibility&,
                               const engine::GlobalTransform&, ecs::Opt<ecs::Children>>;
using ProxyEntities = ecs::Query<ecs::Entity, ecs::Mut<ProxyMesh>, const ecs::ChildOf&, ecs::Mut<engine::Transform>,
                                 ecs::Has<varnel::scene::RaytracingMesh3d>>;

// Spawns a proxy for each light without one, puts the selected ones into the ray-traced scene and
// takes the others out, rewrites a proxy whose light's values changed, despawns orphans (deferred).
void sync_light_proxies(ecs::Commands commands, ecs::Res<RtSupport> support, ecs::Res<RtSettings> settings,
                        ecs::OptRes<ProxyIcosahedron> icosahedron,
                        ecs::ResMut<engine::Assets<engine::StandardMaterial>> materials, ProxyLights lights,
                        ProxyEntities proxies);

}  // namespace nerith_rt::inline light_proxies
