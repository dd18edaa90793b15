// The PBR module in the render world: the material kinds and their extraction, lights, cameras, mesh
// instances (with the joint palettes of skinned ones); the light list, view uniforms and bind groups,
// joint buffers; then materials, shadows and draws (material_render.cpp, shadows.cpp).

#include <spdlog/spdlog.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>
#include <span>
#include <unordered_set>

#include "engine/asset/asset.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/pbr/screen_space_occlusion.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/pbr/draw_records.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/pbr/pbr_internal.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/formats.hpp"
#include "engine/render/world_query.hpp"
#include "gpu/shader.hpp"

namespace engine::inline pbr {

namespace detail {
void register_pbr_shaders(gpu::ShaderRegistry& registry);  // generated from shaders/ by the build

// Null is the signal that this world draws nothing now: prepare_pbr then leaves at once and
// queue_pbr empties its records instead of queuing.
gpu::Renderer* renderer_of(ecs::World& render) {
  if (!rendering_active(render)) return nullptr;
  return render.resource<RenderDevice>().renderer.get();
}

// Null when the render world holds no MainWorld resource. extract_pbr tests for that after it has
// cleared its lists, so a frame without a main world ends up with empty ones.
ecs::World* main_of(ecs::World& render) {
  auto* m = render.get_resource<MainWorld>();
  return m ? m->world : nullptr;
}

ecs::World* main_world_of(ecs::World& render) { return main_of(render); }

std::string material_plugin_name(std::string_view type) {
  return "engine::pbr::MaterialPlugin<" + std::string(type) + ">";
}

// The returned index is the kind's identity. Kinds are appended here, so an index handed out
// earlier stays valid. Registering a type a second time returns its first index and drops the new
// name and shaders. Without a render app the result is 0, which is also the index of the first
// real kind, so it does not prove a registration.
std::uint32_t register_material_kind(App& app, ecs::detail::TypeKey type, std::string name, MaterialShaders shaders) {
  SubApp* sub = app.render_app();
  if (!sub) return 0;
  auto& rw = sub->world();
  // Created on demand because a material plugin may be added before PbrPlugin; PbrPlugin::build in
  // turn inserts the resource only when it is absent and so keeps kinds registered earlier.
  if (!rw.contains_resource<MaterialKinds>()) rw.insert_resource(MaterialKinds{});
  auto& kinds = rw.resource_mut<MaterialKinds>().kinds;
  for (std::uint32_t i = 0; i < kinds.size(); ++i)
    if (kinds[i].type == type) return i;
  kinds.push_back({type, std::move(name), std::move(shaders)});
  return static_cast<std::uint32_t>(kinds.size() - 1);
}

// The change lasts until the next extract_pbr, which clears the list; a system calling this has to
// run after it within the extraction.
void push_material_change(ecs::World& render, MaterialChange change) {
  render.resource_mut<ExtractedPbr>().materials.push_back(std::move(change));
}

// Turns the gathered instances into this frame's list and links each to its transform of the frame
// before. It relies on extract_pbr having already swapped the transform tables and cleared the
// lists in the same frame.
void push_mesh_instances(ecs::World& render, std::vector<MeshInstanceExtract>& instances) {
  auto& out = render.resource_mut<ExtractedPbr>();
  auto& state = render.resource_mut<PbrRenderState>();
  out.instances.reserve(out.instances.size() + instances.size());
  for (auto& x : instances) {
    Instance inst;
    inst.entity = x.entity;
    inst.mesh = x.mesh;
    inst.kind = x.kind;
    inst.material = x.material;
    inst.world_from_local = x.world_from_local;
    // The low 32 bits of the entity's bits address the per-entity tables, while the full bits are
    // stored beside the transform. An entity that takes over another's index therefore fails the
    // comparison below and does not inherit a foreign transform.
    const auto index = static_cast<std::uint32_t>(x.entity.bits);
    const bool had = index < state.previous_transforms.size() && state.previous_transforms[index].bits == x.entity.bits;
    // An entity without a place in the last frame gets its present transform as the previous one,
    // so it shows no motion in its first frame instead of a jump.
    inst.prev_world_from_local = had ? state.previous_transforms[index].world_from_local : x.world_from_local;
    if (state.current_transforms.size() <= index) state.current_transforms.resize(index + 1);
    state.current_transforms[index] = {x.entity.bits, x.world_from_local};
    if (x.aabb) inst.world_aabb = world_box(*x.aabb, x.world_from_local);
    inst.view_visible = x.view_visible;
    inst.casts_shadows = x.casts_shadows;
    inst.receives_shadows = x.receives_shadows;
    inst.unculled = x.unculled;
    inst.tag = x.tag;
    // Palettes lie in a list of their own and the instance keeps just the position in it, so
    // unskinned instances carry no joint matrices. The position is taken before the push, so the
    // first palette gets 0.
    if (x.palette) {
      inst.palette = static_cast<std::uint32_t>(out.palettes.size());
      out.palettes.push_back(*x.palette);
    }
    out.instances.push_back(inst);
    if (out.instance_by_index.size() <= index) out.instance_by_index.resize(index + 1, 0);
    // Stores the instance's position plus one, which leaves 0 free to mean "no instance". The
    // third instance pushed makes the size 3 and stores 3, for out.instances[2]. If an entity is
    // pushed twice, the later instance is the one found.
    out.instance_by_index[index] = static_cast<std::uint32_t>(out.instances.size());
  }
}

// The order after PbrExtract is essential: extract_pbr clears the material and instance lists, and
// anything pushed before it would be lost. Without a render app the system is dropped.
void add_material_extraction(App& app, ecs::SystemConfigs system) {
  if (auto* sub = app.render_app())
    sub->world().schedules().entry(ExtractSchedule).add_systems(std::move(system).after<PbrExtract>());
}

}  // namespace detail

// ---- the standard material as a material kind

namespace {

// The highest VolumetricFog::step_count extract_pbr accepts; 0 is refused as well.
constexpr std::uint32_t kMaxFogSteps = 256;
// These limits also fix the size of the fog uniform: fog_node writes 16 light records of 64 bytes
// and 4 volume records of 128 bytes whatever the scene holds, filling the unused ones with zeros.
constexpr std::size_t kMaxFogLights = 16, kMaxFogVolumes = 4;
constexpr std::uint32_t kFogDensityBinding = 5;  // the volumes' density textures: bindings 5 to 8

// Flags of the material uniform (pbr_bindings.glsl).
enum MaterialFlag : std::uint32_t {
  kBaseColorTexture = 1,
  kEmissiveTexture = 2,
  kMetallicRoughnessTexture = 4,
  kOcclusionTexture = 8,
  kNormalMapTexture = 16,
  // Set together with kNormalMapTexture, when the bound image's source format has just two
  // channels.
  kTwoComponentNormalMap = 32,
  kDoubleSided = 64,
  kUnlit = 128,
  kAlphaMask = 256,
  kAlphaBlend = 512,
  kFlipNormalMapY = 1024,
  kDepthMap = 2048,
};

// Slot i is bound at i + 1, since binding 0 is the material's uniform.
constexpr std::size_t kTextureSlots = 6;

// An image created without the Sampled usage counts as missing, so it is not put into a binding
// that samples it.
const GpuImage* sampled(const GpuImage* g) { return g && (g->desc.usage & gpu::TextureUsage::Sampled) ? g : nullptr; }

}  // namespace

// Null covers three cases alike: no image table, an image not found in it, and an image that
// cannot be sampled. write_bindings answers each by leaving the slot empty.
const GpuImage* MaterialBindings::image(const Handle<Image>& handle) const {
  if (!images_) return nullptr;
  return sampled(static_cast<const GpuImages*>(images_)->get(handle.id()));
}

// Everything here follows from the material's own fields and not from which images have arrived,
// so a texture finishing its upload does not change these properties; write_bindings deals with
// arrival through the flags in the uniform.
MaterialProperties StandardMaterial::properties() const {
  MaterialProperties p;
  p.alpha_mode = alpha_mode;
  p.cull_mode = cull_mode;
  p.depth_write = !alpha_mode.blended();
  p.depth_bias = depth_bias;
  // The flags of texture slots left empty stay clear whatever the material's images do, so its pipelines
  // are built without their look-ups (a device that runs both sides of a branch would take them all).
  std::uint32_t absent = 0;
  if (!base_color_texture) absent |= kBaseColorTexture;
  if (!emissive_texture) absent |= kEmissiveTexture;
  if (!metallic_roughness_texture) absent |= kMetallicRoughnessTexture;
  if (!occlusion_texture) absent |= kOcclusionTexture;
  // The two normal map modifiers go with the map, because write_bindings sets neither of them
  // without it.
  if (!normal_map_texture) absent |= kNormalMapTexture | kTwoComponentNormalMap | kFlipNormalMapY;
  if (!depth_map) absent |= kDepthMap;
  // The define is the mask of flags that may still be set. With just a base colour texture, absent
  // is 2 + 4 + 8 + 16 + 32 + 1024 + 2048 = 3134 and the define reads 4294964161u. A material with
  // all six slots filled gets no define.
  if (absent) p.defines.emplace_back("MATERIAL_FEATURES", std::to_string(~absent) + "u");
  return p;
}

// Fills binding 0 with a 64-byte uniform, three float vectors and one of integers, and bindings 1
// to 6 with the textures. The flags are collected first because they depend on which images are
// usable at this moment.
void StandardMaterial::write_bindings(MaterialBindings& b) const {
  const std::optional<Handle<Image>>* slots[kTextureSlots] = {&base_color_texture,         &emissive_texture,
                                                              &metallic_roughness_texture, &occlusion_texture,
                                                              &normal_map_texture,         &depth_map};
  // Runs parallel to slots above: both lists have to keep the same order, or a flag would announce
  // a texture bound at another slot.
  constexpr std::uint32_t slot_flags[kTextureSlots] = {kBaseColorTexture, kEmissiveTexture,  kMetallicRoughnessTexture,
                                                       kOcclusionTexture, kNormalMapTexture, kDepthMap};
  std::uint32_t flags = 0;
  for (std::size_t i = 0; i < kTextureSlots; ++i) {
    const GpuImage* g = *slots[i] ? b.image(**slots[i]) : nullptr;
    if (g) flags |= slot_flags[i];
    // A texture not on the GPU yet is left out (white is bound and its flag stays clear).
    b.texture(static_cast<std::uint32_t>(i + 1), g ? *slots[i] : std::nullopt);
    // Slot 4 is the normal map. Two-channel formats hold no z, so the flag tells the shader that
    // it has to be derived from the other two.
    if (i == 4 && g) {
      const auto f = g->source_format;
      if (f == TextureFormat::Rg8Unorm || f == TextureFormat::Bc5RgUnorm || f == TextureFormat::Bc5RgSnorm)
        flags |= kTwoComponentNormalMap;
    }
  }
  // Tested against the flags gathered so far and not against the material's handle, so the flip is
  // left out while the normal map is missing on the GPU.
  if (flip_normal_map_y && (flags & kNormalMapTexture)) flags |= kFlipNormalMapY;
  if (double_sided) flags |= kDoubleSided;
  if (unlit) flags |= kUnlit;
  if (alpha_mode.kind == AlphaMode::Kind::Mask) flags |= kAlphaMask;
  if (alpha_mode.blended()) flags |= kAlphaBlend;
  std::vector<std::uint8_t> out;
  out.reserve(64);
  detail::append_vec4(out, base_color.r, base_color.g, base_color.b, base_color.a);
  detail::append_vec4(out, emissive.r, emissive.g, emissive.b, emissive.a);
  // The cutoff is written for every alpha mode; kAlphaMask is what marks it as meaningful.
  detail::append_vec4(out, perceptual_roughness, metallic, reflectance, alpha_mode.cutoff);
  // The parallax march: its layer limit and depth scale (as float bits), read only with a depth map.
  const bool parallax = (flags & kDepthMap) && parallax_depth_scale > 0.0f;
  if (!parallax) flags &= ~std::uint32_t{kDepthMap};
  // The vector is made of integers, so both floats travel as their bit patterns and need
  // reinterpreting, not converting, on the other side. A layer count of 0 becomes 1 and 200
  // becomes 64. The finiteness test comes before the clamp because std::clamp would let a NaN
  // through.
  const std::uint32_t f[4] = {
      flags, std::clamp<std::uint32_t>(max_parallax_layer_count, 1, 64),
      std::bit_cast<std::uint32_t>(parallax ? parallax_depth_scale : 0.0f),
      std::bit_cast<std::uint32_t>(std::isfinite(diffuse_transmission) ? std::clamp(diffuse_transmission, 0.0f, 1.0f)
                                                                       : 0.0f)};
  detail::append(out, f);
  b.uniform(0, std::move(out));
}

CascadeShadowConfig CascadeShadowConfigBuilder::build() const {
  CascadeShadowConfig c;
  c.overlap_proportion = overlap_proportion;
  c.minimum_distance = minimum_distance;
  c.bounds.clear();
  // Asking for zero cascades gives one.
  const std::uint32_t n = std::max(1u, num_cascades);
  // A single cascade reaches to the maximum distance. It is handled apart because the exponent
  // below would divide by n - 1 = 0.
  if (n == 1) {
    c.bounds.push_back(maximum_distance);
    return c;
  }
  // Keeps the bounds from decreasing: with a first bound of 50 and a maximum of 20 every bound
  // becomes 20.
  const float first = std::min(first_cascade_far_bound, maximum_distance);
  // The bounds grow by a constant factor, which gives near cascades the finer share. A first bound
  // of 10, a maximum of 1000 and three cascades give the exponents 0, 0.5 and 1, so 10, 100 and
  // 1000. The ratio needs a positive first bound.
  for (std::uint32_t i = 0; i < n; ++i)
    c.bounds.push_back(first * std::pow(maximum_distance / first, static_cast<float>(i) / static_cast<float>(n - 1)));
  return c;
}

namespace {

using namespace detail;

// ---- extraction

// A point or spot light's place (w: its kind), colour in candela, range and shadow settings.
template <class Light>
ExtractedLight extract_local_light(ecs::Entity e, const Light& light, const GlobalTransform& global, float kind) {
  const Vec3 p = global.translation();
  // The light's total output is spread over the full sphere of 4π steradians, so an intensity of
  // about 12.57 gives 1 candela. Spot lights use the same divisor, so narrowing the cone does not
  // brighten the beam.
  const float candela = light.intensity / (4.0f * std::numbers::pi_v<float>);
  ExtractedLight l;
  l.entity = e;
  l.position = {p.x, p.y, p.z, kind};
  l.color = Vec3{light.color.r, light.color.g, light.color.b} * candela;
  l.range = light.range;
  l.shadows = light.shadows_enabled;
  l.depth_bias = light.shadow_depth_bias;
  l.normal_bias = light.shadow_normal_bias;
  l.near_z = light.shadow_map_near_z;
  l.world_from_light = global.affine;
  return l;
}

// Starts the frame's extraction: it empties what the last frame gathered, moves the transform
// history on, then copies settings, lights, fog volumes and cameras out of the main world.
// Instances and materials are pushed afterwards by systems ordered behind it.
void extract_pbr(ecs::World& render) {
  auto& out = render.resource_mut<ExtractedPbr>();
  out.materials.clear();
  out.lights.clear();
  out.fog_volumes.clear();
  out.instances.clear();
  // The table keeps its size and is zeroed, 0 meaning that the entity has no instance this frame.
  std::fill(out.instance_by_index.begin(), out.instance_by_index.end(), 0u);
  out.cameras.clear();
  out.palettes.clear();
  auto& state = render.resource_mut<PbrRenderState>();
  // Last frame's transforms become the previous ones. The other table is then blanked rather than
  // left with older data, so an entity skipped for a frame has no history when it returns. This
  // has to precede push_mesh_instances, which reads one table and writes the other.
  state.previous_transforms.swap(state.current_transforms);
  std::fill(state.current_transforms.begin(), state.current_transforms.end(), PbrRenderState::PlacedEntity{});
  ecs::World* main = main_of(render);
  if (!main) return;
  // A settings resource missing from the main world leaves the values extracted before in place.
  if (auto* m = main->get_resource<DirectionalLightShadowMap>()) out.directional_map = *m;
  if (auto* m = main->get_resource<PointLightShadowMap>()) out.point_map = *m;
  if (auto* m = main->get_resource<ShadowMapBudget>()) out.budget = *m;

  // The position of a light in out.lights is its identity for the rest of the frame:
  // shadows.light_maps and the cluster lists refer to lights by it. The list must therefore not be
  // reordered after extraction.
  render::detail::for_each<ecs::Entity, const PointLight&, const GlobalTransform&, const InheritedVisibility&,
                           ecs::Has<VolumetricLight>>(*main, [&](auto item) {
    auto [e, light, global, visible, volumetric] = item;
    if (!visible.visible) return;
    ExtractedLight l = extract_local_light(e, light, global, 1);
    l.volumetric = volumetric;
    out.lights.push_back(l);
  });
  render::detail::for_each<ecs::Entity, const SpotLight&, const GlobalTransform&, const InheritedVisibility&,
                           ecs::Has<VolumetricLight>>(*main, [&](auto item) {
    auto [e, light, global, visible, volumetric] = item;
    if (!visible.visible) return;
    ExtractedLight l = extract_local_light(e, light, global, 2);
    // A spot light shines along its local -Z axis.
    l.spot_direction = (-global.affine.z_axis).normalize_or_zero();
    // Angles kept to the open quarter circle, the inner cone within the outer.
    const float outer = std::clamp(light.outer_angle, 1e-3f, std::numbers::pi_v<float> / 2 - 1e-3f);
    // Limited by the already clamped outer angle, so the inner cosine cannot fall below the outer
    // one.
    const float inner = std::clamp(light.inner_angle, 0.0f, outer);
    const float cos_outer = std::cos(outer), cos_inner = std::cos(inner);
    // With these two terms, cos(angle) * scale + offset rises from 0 at the outer cone to 1 at the
    // inner. An outer angle of 60 degrees and an inner of 0 give a scale of 2 and an offset of -1,
    // so a cosine of 0.75 yields 0.5. Equal angles would divide by zero; the floor makes the scale
    // 10000 instead, a nearly hard edge.
    l.cone_scale = 1.0f / std::max(cos_inner - cos_outer, 1e-4f);
    l.cone_offset = -cos_outer * l.cone_scale;
    l.outer_angle = outer;
    l.volumetric = volumetric;
    out.lights.push_back(l);
  });
  render::detail::for_each<ecs::Entity, const FogVolume&, const GlobalTransform&, const InheritedVisibility&>(
      *main, [&](auto item) {
        auto [e, volume, global, visible] = item;
        if (!visible.visible) return;
        // The density texture is kept by id and looked up when the fog is drawn, so a volume whose
        // texture is not ready is extracted all the same.
        out.fog_volumes.push_back(
            {e, global.affine,
             volume.density_texture ? std::optional<AssetId<Image>>(volume.density_texture->id()) : std::nullopt,
             volume.fog_color, volume.light_tint, volume.density_texture_offset, volume.density_factor,
             volume.absorption, volume.scattering, volume.scattering_asymmetry, volume.light_intensity});
      });
  // fog_node draws just the first kMaxFogVolumes of these, so a fixed order keeps that choice
  // independent of the order in which the query visits the entities.
  std::sort(out.fog_volumes.begin(), out.fog_volumes.end(),
            [](const auto& a, const auto& b) { return a.entity.bits < b.entity.bits; });
  render::detail::for_each<ecs::Entity, const DirectionalLight&, const GlobalTransform&, const InheritedVisibility&,
                           ecs::Opt<CascadeShadowConfig>>(*main, [&](auto item) {
    auto [e, light, global, visible, cascades] = item;
    if (!visible.visible) return;
    const Vec3 d = global.affine.z_axis.normalize_or_zero();
    ExtractedLight l;
    l.entity = e;
    // For a directional light xyz holds the direction towards the light, its local +Z axis, and w
    // = 0 marks the kind. Code that reads position as a place has to check w first.
    l.position = {d.x, d.y, d.z, 0};
    // Illuminance is used as it is; the division by 4π applies to point and spot lights.
    l.color = Vec3{light.color.r, light.color.g, light.color.b} * light.illuminance;
    l.shadows = light.shadows_enabled;
    l.depth_bias = light.shadow_depth_bias;
    l.normal_bias = light.shadow_normal_bias;
    l.world_from_light = global.affine;
    // An empty list of bounds counts as no configuration, and the light keeps the default
    // cascades.
    if (cascades && !cascades->bounds.empty()) l.cascades = *cascades;
    out.lights.push_back(l);
  });

  const AmbientLight global_ambient =
      main->get_resource<AmbientLight>() ? main->resource<AmbientLight>() : AmbientLight{};
  render::detail::for_each<ecs::Entity, const Camera&, ecs::Opt<Exposure>, ecs::Opt<AmbientLight>,
                           ecs::Opt<ShadowFilteringMethod>, ecs::Opt<ClusterConfig>, ecs::Opt<VolumetricFog>,
                           ecs::Opt<DistanceFog>>(*main, [&](auto item) {
    auto [e, cam, exposure, ambient, filtering, clusters, fog, distance_fog] = item;
    if (!cam.is_active) return;
    // An AmbientLight on the camera replaces the global one entirely; the two are not added.
    const AmbientLight& a = ambient ? *ambient : global_ambient;
    const std::uint32_t steps = fog ? fog->step_count : 0;
    // The test lets through 1 to 256 steps, so 300 fails it and the message can be logged. What
    // check returns, not the component itself, becomes the camera's fog, and fog_node works from
    // that.
    const auto accepted =
        render.resource_mut<PbrRenderState>().fog.check(e.bits, fog, steps >= 1 && steps <= kMaxFogSteps, steps, [&] {
          spdlog::error(
              "engine::pbr: VolumetricFog::step_count {} of camera {} is outside 1 to {}; the camera keeps its "
              "previous fog settings",
              steps, e.bits, kMaxFogSteps);
        });
    // A ClusterConfig that is present but disabled is passed on as none, so later code has one
    // case to test instead of two.
    out.cameras.push_back({e, exposure ? exposure->exposure() : Exposure{}.exposure(),
                           Vec3{a.color.r, a.color.g, a.color.b} * a.brightness,
                           filtering ? *filtering : ShadowFilteringMethod::Hardware2x2,
                           clusters && clusters->enabled ? std::optional<ClusterConfig>(*clusters) : std::nullopt,
                           accepted, distance_fog ? std::optional<DistanceFog>(*distance_fog) : std::nullopt});
  });
  // Cameras gone or inactive start over.
  render.resource_mut<PbrRenderState>().fog.forget_unless([&](std::uint64_t camera) {
    return std::ranges::any_of(out.cameras, [&](const CameraLighting& c) { return c.camera.bits == camera; });
  });
}

// ---- preparation

// A light's record as pbr_bindings.glsl's Light (and volumetric_fog.frag's FogLight) reads it; `shadow`:
// its shadow map, or -1; `directional`: a directional light's place among them, from 1 (0 for the others).
void append_light(std::vector<std::uint8_t>& bytes, const ExtractedLight& l, float shadow, float directional = 0) {
  // Four vectors of 16 bytes make the 64-byte record that prepare_lights and fog_node count on for
  // their sizes. Spare components carry scalars: the light's kind in the first w, the cone scale
  // in the second and the shadow map in the third.
  append_vec4(bytes, l.position.x, l.position.y, l.position.z, l.position.w);
  append_vec4(bytes, l.color.x, l.color.y, l.color.z, l.cone_scale);
  append_vec4(bytes, l.range, l.depth_bias, l.normal_bias, shadow);
  // The last vector is shared between kinds: a directional light stores its number in it, the
  // others their spot direction and cone offset.
  if (l.position.w == 0.0f)
    append_vec4(bytes, directional, 0, 0, 0);
  else
    append_vec4(bytes, l.spot_direction.x, l.spot_direction.y, l.spot_direction.z, l.cone_offset);
}

// Writes the lights in extraction order, so that an index in the buffer equals the index in
// extracted.lights and in shadows.light_maps.
void prepare_lights(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(extracted.lights.size() * 64);
  float directional = 0;
  for (std::size_t i = 0; i < extracted.lights.size(); ++i) {
    // The light's shadow map as prepare_shadows handed them out (-1: none).
    const float shadow = i < state.shadows.light_maps.size() ? static_cast<float>(state.shadows.light_maps[i]) : -1.0f;
    // Raised before the record is written, so the first directional light gets 1. The count is
    // also passed along for point and spot lights, but append_light ignores it there.
    if (extracted.lights[i].position.w == 0.0f) ++directional;
    append_light(bytes, extracted.lights[i], shadow, directional);
  }
  state.light_count = static_cast<std::uint32_t>(extracted.lights.size());
  bool replaced = false;
  // The views' bind groups hold the buffer's id. When the buffer is replaced, the raised version
  // makes prepare_views rebuild them; a write into the same buffer needs no rebuild.
  if (sync_storage(render, r, state.lights, std::move(bytes), 64 * 16, &replaced) && replaced)
    ++state.resources_version;
}

void prepare_views(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted) {
  const auto& views = render.resource<ExtractedViews>().views;
  std::unordered_set<std::uint64_t> seen;
  const auto& shadows = state.shadows;
  for (auto& v : views) {
    // Noted before any step that can fail, so a view whose upload fails is skipped for the frame
    // but keeps its resources in the clean-up at the end.
    seen.insert(v.camera.bits);
    // A view without an extracted camera is drawn with these defaults. Should several entries
    // match, the last one wins, as in camera_lighting.
    CameraLighting lighting{v.camera,     Exposure{}.exposure(), {},          ShadowFilteringMethod::Hardware2x2,
                            std::nullopt, std::nullopt,          std::nullopt};
    for (auto& c : extracted.cameras)
      if (c.camera == v.camera) lighting = c;
    const detail::ScreenOcclusionTexture occlusion = detail::screen_occlusion_texture(render, v.camera);
    // The argument after the cascade count is a set of bits: 1 for any filtering other than
    // Hardware2x2, 2 when the shadow bounds are ready, 4 when screen-space occlusion is active.
    // Another filter with occlusion but no bounds gives 1 + 4 = 5.
    auto bytes = view_uniform(v.clip_from_world, v.prev_clip_from_world, v.world_from_view, v.orthographic,
                              lighting.ambient, lighting.exposure, state.light_count, shadows.cascades_per_light,
                              (lighting.filtering == ShadowFilteringMethod::Hardware2x2 ? 0u : 1u) |
                                  (shadows.bounds_ready ? 2u : 0u) | (occlusion.active ? 4u : 0u),
                              v.width, v.height, v.jitter, shadows.cube_maps);
    auto& g = state.views[v.camera.bits];
    bool replaced = false;
    if (!sync_uniform(render, r, g.uniform, g.bytes, std::move(bytes), &replaced)) continue;
    // The lists are made afresh for every view and hold light indices, so they have to come from
    // the same light list that prepare_lights has just written.
    const auto lists = cluster_lists(v, lighting.clusters, extracted.lights, shadows.light_maps);
    g.reach = view_light_reach(lists, extracted.lights, shadows.light_maps, shadows.cascades_per_light);
    std::vector<std::uint8_t> list_bytes(lists.size() * 4);
    std::memcpy(list_bytes.data(), lists.data(), list_bytes.size());
    bool lists_replaced = false;
    if (!sync_storage(render, r, g.clusters, std::move(list_bytes), 64, &lists_replaced)) continue;
    // The group is rebuilt when one of the resources it names may have changed: the view's uniform
    // or cluster buffer, a shared resource counted by resources_version, or the occlusion texture.
    // Changed contents alone do not call for it.
    if (!g.bind_group || replaced || lists_replaced || g.resources_version != state.resources_version ||
        g.occlusion != occlusion.texture) {
      gpu::BindGroupDesc d;
      d.entries.push_back({0, gpu::BindingKind::UniformBuffer, g.uniform, 0, 0, 0, {}});
      d.entries.push_back({1, gpu::BindingKind::StorageBuffer, state.lights.buffer, 0, 0, 0, {}});
      d.entries.push_back({2, gpu::BindingKind::SampledImage, 0, 0, 0, shadows.directional, shadow_sampler()});
      d.entries.push_back({3, gpu::BindingKind::SampledImage, 0, 0, 0, shadows.point, shadow_sampler()});
      auto own = shadows.view_cascades.find(v.camera.bits);
      // A view with cascades of its own uses them; the others share the common cascade buffer.
      const gpu::BufferId cascades = own != shadows.view_cascades.end() ? own->second.buffer : shadows.cascades.buffer;
      d.entries.push_back({4, gpu::BindingKind::StorageBuffer, cascades, 0, 0, 0, {}});
      d.entries.push_back({5, gpu::BindingKind::StorageBuffer, shadows.point_faces.buffer, 0, 0, 0, {}});
      d.entries.push_back({6, gpu::BindingKind::StorageBuffer, g.clusters.buffer, 0, 0, 0, {}});
      // The numbering skips 7, which main_view_layout lacks and main_view_depth_layout adds. The
      // entries here have to agree with main_view_layout in number and kind.
      d.entries.push_back({8, gpu::BindingKind::SampledImage, 0, 0, 0, shadows.directional_bounds, gpu::SamplerDesc{}});
      d.entries.push_back({9, gpu::BindingKind::SampledImage, 0, 0, 0, occlusion.texture, gpu::SamplerDesc{}});
      if (!replace_bind_group(render, r, g.bind_group, d)) continue;
      g.main_entries = std::move(d.entries);
      // The version and the occlusion texture are noted after the build succeeded, so a mismatch
      // in either outlives a failed build and asks for another next frame.
      g.resources_version = state.resources_version;
      g.occlusion = occlusion.texture;
    }
    // This group names nothing but the uniform, so new lights, shadow maps or clusters leave it
    // alone.
    if (!g.prepass_bind_group || replaced) {
      gpu::BindGroupDesc d;
      d.entries.push_back({0, gpu::BindingKind::UniformBuffer, g.uniform, 0, 0, 0, {}});
      if (!replace_bind_group(render, r, g.prepass_bind_group, d)) continue;
    }
  }
  // Views that were not extracted this frame give up their GPU resources. Erasing returns the next
  // iterator, which is why the loop advances in the other branch alone.
  for (auto it = state.views.begin(); it != state.views.end();) {
    if (seen.count(it->first)) {
      ++it;
      continue;
    }
    release_view(r, it->second);
    it = state.views.erase(it);
  }
}

// One storage buffer and bind group per skinned entity drawn this frame; entities not drawn give theirs up.
void prepare_skins(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted) {
  std::unordered_set<std::uint64_t> seen;
  for (auto& inst : extracted.instances) {
    if (!inst.palette) continue;
    seen.insert(inst.entity.bits);
    const auto& palette = extracted.palettes[*inst.palette];
    std::vector<std::uint8_t> bytes;
    bytes.reserve(palette.size() * 64);
    // Each joint matrix takes 64 bytes, so a palette of 20 joints fills 1280.
    for (const Mat4& m : palette) append_mat4(bytes, m);
    auto& g = state.skins[inst.entity.bits];
    // The buffer grows and is not shrunk: after 20 joints, a palette of 10 reuses the 1280 bytes.
    // The new buffer is created before the old one is destroyed, so a failed creation leaves the
    // entity with what it had.
    if (!g.buffer || g.capacity < bytes.size()) {
      auto b = r.create_buffer({bytes.size(), gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
      if (!b) {
        report_render_error(render, b.error());
        continue;
      }
      if (g.bind_group) r.destroy_bind_group(g.bind_group);
      if (g.buffer) r.destroy_buffer(g.buffer);
      // The fresh entry has no remembered bytes, so the comparison below finds a difference and
      // the palette is written into the new buffer.
      g = SkinGpu{*b, bytes.size(), 0, {}};
      gpu::BindGroupDesc d;
      d.entries.push_back({0, gpu::BindingKind::StorageBuffer, g.buffer, 0, bytes.size(), 0, {}});
      if (!replace_bind_group(render, r, g.bind_group, d)) continue;
    }
    // A skeleton that did not move costs no upload, and its version stays the same.
    if (bytes == g.bytes) continue;
    if (auto ok = r.write_buffer(g.buffer, 0, bytes); !ok) {
      report_render_error(render, ok.error());
      continue;
    }
    // Remembered once the write has succeeded; after a failure the old bytes still differ and the
    // upload is tried again next frame.
    g.bytes = std::move(bytes);
    ++g.version;
  }
  for (auto it = state.skins.begin(); it != state.skins.end();) {
    if (seen.count(it->first)) {
      ++it;
      continue;
    }
    if (it->second.bind_group) r.destroy_bind_group(it->second.bind_group);
    if (it->second.buffer) r.destroy_buffer(it->second.buffer);
    it = state.skins.erase(it);
  }
}

// The order matters: prepare_shadows assigns the light_maps that go into the light records, and
// prepare_lights sets the light count, the buffer and the resources version that prepare_views
// reads. Moving the views ahead would give them last frame's lights.
void prepare_pbr(ecs::World& render) {
  gpu::Renderer* r = renderer_of(render);
  if (!r) return;
  auto& state = render.resource_mut<PbrRenderState>();
  const auto& extracted = render.resource<ExtractedPbr>();
  prepare_materials(render, *r, state, extracted);
  prepare_shadows(render, *r, state, extracted);
  prepare_lights(render, *r, state, extracted);
  prepare_views(render, *r, state, extracted);
  prepare_skins(render, *r, state, extracted);
}

// The frame's lights, the mesh entities' materials and the prepared materials' readiness.
void record_lights_and_materials(PbrDrawRecords& records, const PbrRenderState& state, const ExtractedPbr& extracted) {
  // All three records are rebuilt from nothing, so lights, entities and materials that have gone
  // do not linger. A light that is neither point nor spot is recorded as directional.
  records.lights.clear();
  for (const auto& l : extracted.lights) records.lights.push_back({l.entity, !l.is_point() && !l.is_spot(), l.shadows});
  records.instance_materials.clear();
  for (const auto& inst : extracted.instances) records.instance_materials[inst.entity.bits] = inst.material;
  records.materials.clear();
  for (const auto& [id, m] : state.materials) records.materials[id] = m.ready;
}

// Runs after prepare_pbr and works on the state it left. Without a renderer it still has to act,
// since records from an earlier frame would otherwise claim that things are drawn.
void queue_pbr(ecs::World& render) {
  gpu::Renderer* r = renderer_of(render);
  if (!r) {
    // Nothing is drawn: nothing is recorded as drawable, no shadow map as in the frame.
    if (auto* records = render.get_resource_mut<PbrDrawRecords>()) *records = {};
    render.resource_mut<ShadowViewsDrawn>().views.clear();
    return;
  }
  auto& state = render.resource_mut<PbrRenderState>();
  const auto& extracted = render.resource<ExtractedPbr>();
  queue_shadow_passes(render, *r, state, extracted);
  queue_view_draws(render, *r, state, extracted);
  // The records are optional: they are filled when the render world holds the resource and skipped
  // otherwise.
  if (auto* records = render.get_resource_mut<PbrDrawRecords>())
    record_lights_and_materials(*records, state, extracted);
}

// The texture bound for a fog volume without a density texture on the GPU: one texel of density 1.
gpu::TextureId fog_no_density(RenderNodeContext& ctx, PbrRenderState& state) {
  // Created at the first need and kept in the state. A failure returns 0 without storing anything,
  // so fog_node draws no fog that time and the next call tries again.
  if (state.fog_no_density) return state.fog_no_density;
  gpu::TextureDesc desc{1, 1, 1, gpu::Format::R8Unorm, gpu::TextureUsage::Sampled | gpu::TextureUsage::CopyDst};
  // Made a volume texture even at one texel, because it stands in for density textures, which
  // fog_node accepts only as volumes.
  desc.volume = true;
  auto t = ctx.renderer.create_texture(desc);
  if (!t) {
    report_render_error(ctx.render, t.error());
    return 0;
  }
  // In R8Unorm 255 reads as 1.0, so the volume's density factor alone decides how thick the fog
  // is.
  const std::uint8_t one[1] = {255};
  if (auto ok = ctx.renderer.write_texture(*t, 0, {0, 0, 1, 1}, one); !ok) {
    report_render_error(ctx.render, ok.error());
    ctx.renderer.destroy_texture(*t);
    return 0;
  }
  return state.fog_no_density = *t;
}

// How brightly a light of `color` (candela) and `range` lights the point at squared distance `d2`, by the
// fog shader's fall-off (without the phase).
float fog_illuminance(Vec3 color, float range, float d2) {
  // Written as negated comparisons so that a NaN range or distance also ends here with 0.
  if (!(range > 0) || !(d2 >= 0)) return 0;
  // The window w falls to 0 at the range, where f = 1. For a brightest channel of 100, a range of
  // 10 and d2 = 25, f is 0.25, w is 0.9375 and the result is 100 * 0.879 / 25, about 3.5. The
  // floor under d2 below keeps a light at the point itself from dividing by zero.
  const float f = d2 / (range * range), w = std::clamp(1 - f * f, 0.0f, 1.0f);
  const float lit = std::max({color.x, color.y, color.z}) * w * w / std::max(d2, 1e-4f);
  return lit > 0 ? lit : 0;  // a light of no or no finite colour lights nothing (and keeps the sort's order)
}

// The volumetric lights the fog marches, at most kMaxFogLights of them, in ascending entity order. With
// more in the scene, those that light a drawn fog volume come first, the brightest at the volume's nearest
// point first (a volume is the dense fog of the view, and its own light may come late among the
// entities); then the others, the nearest the camera first, for the fog along the view's rays.
std::vector<const ExtractedLight*> fog_lights(const std::vector<ExtractedLight>& all,
                                              std::span<const ExtractedFogVolume> volumes, Vec3 camera) {
  // The pointers refer into the caller's list and hold as long as that list is not changed.
  // Directional lights are left out even when marked volumetric.
  std::vector<const ExtractedLight*> lights;
  for (auto& l : all)
    if (l.volumetric && (l.is_point() || l.is_spot())) lights.push_back(&l);
  auto by_entity = [](const ExtractedLight* a, const ExtractedLight* b) { return a->entity.bits < b->entity.bits; };
  // Up to 16 lights all go in and no ranking is needed; the work below is done when a choice has
  // to be made.
  if (lights.size() > kMaxFogLights) {
    // Inverted once per volume here instead of once for each pair of light and volume in the loop.
    std::vector<Affine3> local_from_world;
    for (const ExtractedFogVolume& f : volumes) local_from_world.push_back(f.world_from_local.inverse());
    struct Ranked {
      const ExtractedLight* light;
      float lit;        // the most it lights a volume (0: none)
      float distance2;  // squared, from the camera
    };
    std::vector<Ranked> ranked;
    for (const ExtractedLight* l : lights) {
      const Vec3 at{l->position.x, l->position.y, l->position.z};
      float lit = 0;
      for (std::size_t i = 0; i < volumes.size(); ++i) {
        // The box's point nearest the light, as its own frame clamps it.
        const Vec3 local = local_from_world[i].transform_point(at);
        const Vec3 nearest = volumes[i].world_from_local.transform_point(
            Vec3::min(Vec3::max(local, Vec3{-0.5f, -0.5f, -0.5f}), Vec3{0.5f, 0.5f, 0.5f}));
        lit = std::max(lit, fog_illuminance(l->color, l->range, (nearest - at).length_squared()));
      }
      const float d2 = (at - camera).length_squared();
      // A NaN distance becomes infinity: NaN compares false with everything and would break the
      // ordering std::sort requires.
      ranked.push_back({l, lit, d2 >= 0 ? d2 : std::numeric_limits<float>::infinity()});
    }
    // Lights that reach a volume sort by brightness, and distance counts just among those that
    // reach none. The entity settles ties, so equal lights are chosen the same way every frame.
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
      if (a.lit != b.lit) return a.lit > b.lit;
      if (a.lit == 0 && a.distance2 != b.distance2) return a.distance2 < b.distance2;
      return a.light->entity.bits < b.light->entity.bits;
    });
    ranked.resize(kMaxFogLights);
    lights.clear();
    for (const Ranked& r : ranked) lights.push_back(r.light);
  }
  // The ranking decides which lights are in, not where they stand: sorted by entity, the chosen
  // lights keep their relative order while the camera moves.
  std::sort(lights.begin(), lights.end(), by_entity);
  return lights;
}

// The fog of a camera that has one, as a pass before temporal anti-aliasing: its uniform is the view's
// placement and projection, the fog, the exposure and the volumetric lights' records (as the lights buffer
// keeps them), the camera's ambient and the fog volumes; their density textures follow the uniform.
void fog_node(RenderNodeContext& ctx) {
  const auto& extracted = ctx.render.resource<ExtractedPbr>();
  const CameraLighting* lighting = camera_lighting(extracted, ctx.view->camera);
  // Orthographic views get no fog, since the projection terms written below rebuild positions for
  // a perspective view.
  if (!lighting || !lighting->fog || ctx.view->orthographic) return;
  auto& state = ctx.render.resource_mut<PbrRenderState>();
  // Fetched before anything else is built because all four density bindings have to be filled,
  // even with no volume in the scene.
  const gpu::TextureId no_density = fog_no_density(ctx, state);
  if (!no_density) return;
  const VolumetricFog& fog = *lighting->fog;
  // A fog that neither scatters nor absorbs, with no volume in view, leaves the picture as it is: no pass
  // is drawn. Its ambient only glows where fog scatters it (the camera's scattering or a volume's).
  if (extracted.fog_volumes.empty() && fog.scattering <= 0 && fog.absorption <= 0) return;
  const ExtractedView& v = *ctx.view;
  std::vector<std::uint8_t> bytes;
  // From here on the order of the appends is the uniform's layout and has to match the block
  // volumetric_fog.frag declares.
  append_mat4(bytes, Mat4::from_affine(v.world_from_view));
  const Mat4& p = v.clip_from_view;
  // These four terms undo the projection: the first two turn clip x and y into slopes per unit of
  // view depth, the last two give the view depth back from the depth buffer.
  append_vec4(bytes, 1.0f / p.x_axis.x, 1.0f / p.y_axis.y, p.z_axis.z, p.w_axis.z);
  append_vec4(bytes, fog.scattering, fog.absorption, static_cast<float>(fog.step_count), fog.max_distance);
  const std::size_t volumes = std::min(extracted.fog_volumes.size(), kMaxFogVolumes);
  const std::vector<const ExtractedLight*> lights =
      fog_lights(extracted.lights, std::span(extracted.fog_volumes.data(), volumes), v.world_from_view.translation);
  if (extracted.fog_volumes.size() > kMaxFogVolumes && !state.warned_fog_volumes) {
    // The flag lives in the render state, so the warning appears once and not every frame.
    state.warned_fog_volumes = true;
    spdlog::warn("engine::pbr: {} fog volumes are visible; the fog draws the first {} by entity",
                 extracted.fog_volumes.size(), kMaxFogVolumes);
  }
  append_vec4(bytes, lighting->exposure, static_cast<float>(lights.size()), std::clamp(fog.jitter, 0.0f, 1.0f),
              static_cast<float>(volumes));
  // The fog's light records carry no shadow map, whatever map prepare_shadows assigned to the
  // light.
  for (const ExtractedLight* l : lights) append_light(bytes, *l, -1.0f);
  // With 3 lights, 13 records of 64 bytes, 832 bytes, are zeroed, so that the data behind them
  // keeps its offset. The count written above tells how many records are real.
  bytes.resize(bytes.size() + (kMaxFogLights - lights.size()) * 64, 0);  // the unused records
  const float a = std::max(fog.ambient_intensity, 0.0f);
  append_vec4(bytes, fog.ambient_color.r * a, fog.ambient_color.g * a, fog.ambient_color.b * a, 0);
  const auto& images = ctx.render.resource<GpuImages>();
  std::vector<gpu::BindGroupEntry> textures;
  gpu::SamplerDesc repeat;
  repeat.mag = repeat.min = gpu::Filter::Linear;
  // Repeating addresses let a volume's density offset grow without limit: the texture wraps
  // instead of sticking at its edge.
  repeat.address_u = repeat.address_v = repeat.address_w = gpu::AddressMode::Repeat;
  for (std::size_t i = 0; i < kMaxFogVolumes; ++i) {
    gpu::TextureId density = no_density;
    if (i < volumes) {
      const ExtractedFogVolume& f = extracted.fog_volumes[i];
      const GpuImage* g = f.density ? images.get(*f.density) : nullptr;
      // An image that is flat or lacks the Sampled usage is passed over, and the volume is drawn
      // with the even density instead.
      if (g && g->desc.volume && (g->desc.usage & gpu::TextureUsage::Sampled)) density = g->texture;
      // One matrix of 64 bytes and four vectors of 16 make 128, the size the empty record below
      // has to have too.
      append_mat4(bytes, Mat4::from_affine(f.world_from_local.inverse()));
      append_vec4(bytes, f.fog_color.r, f.fog_color.g, f.fog_color.b, std::max(f.density_factor, 0.0f));
      append_vec4(bytes, f.light_tint.r, f.light_tint.g, f.light_tint.b, std::max(f.light_intensity, 0.0f));
      append_vec4(bytes, std::max(f.absorption, 0.0f), std::max(f.scattering, 0.0f),
                  std::clamp(f.asymmetry, -0.99f, 0.99f), 0);
      append_vec4(bytes, f.offset.x, f.offset.y, f.offset.z, 0);
    } else {
      bytes.resize(bytes.size() + 128, 0);
    }
    textures.push_back(
        {kFogDensityBinding + static_cast<std::uint32_t>(i), gpu::BindingKind::SampledImage, 0, 0, 0, density, repeat});
  }
  core_pipeline::detail::fullscreen_material_pass(ctx, "volumetric_fog",
                                                  "embedded://engine/pbr/shaders/volumetric_fog.frag", {.depth = true},
                                                  std::move(bytes), std::move(textures));
}

// The distance fog of a camera that has one, as a scene material before the volumetric fog: its uniform
// is the projection's terms that give the view position from the depth, the fog's colour and its
// distances.
void distance_fog_node(RenderNodeContext& ctx, const core_pipeline::detail::SceneMaterialShaders& shaders) {
  // Handles a perspective camera with DistanceFog and returns without a pass for others. The
  // uniform has a fixed size: unused light places are written as zero vectors.
  const auto& extracted = ctx.render.resource<ExtractedPbr>();
  const CameraLighting* lighting = camera_lighting(extracted, ctx.view->camera);
  if (!lighting || !lighting->distance_fog || ctx.view->orthographic) return;
  const DistanceFog& fog = *lighting->distance_fog;
  const Mat4& p = ctx.view->clip_from_view;
  // The glow's lights: the first two directional ones, their way in view space.
  const Affine3 view_from_world = ctx.view->world_from_view.inverse();
  std::vector<const ExtractedLight*> suns;
  // With more than two directional lights, the first two in extraction order count.
  for (const ExtractedLight& l : extracted.lights)
    if (l.position.w == 0.0f && suns.size() < 2) suns.push_back(&l);
  const Color& glow = fog.directional_light_color;
  // A glow colour that is black or has zero alpha sets the light count below to 0, which switches
  // the glow off while directions and colours are still written.
  const bool glows = glow.a > 0.0f && (glow.r > 0.0f || glow.g > 0.0f || glow.b > 0.0f);
  std::vector<std::uint8_t> bytes;
  append_vec4(bytes, 1.0f / p.x_axis.x, 1.0f / p.y_axis.y, p.z_axis.z, p.w_axis.z);
  append_vec4(bytes, fog.color.r, fog.color.g, fog.color.b, fog.color.a);
  append_vec4(bytes, fog.start, fog.end, glows ? static_cast<float>(suns.size()) : 0.0f, 0);
  append_vec4(bytes, glow.r * glow.a, glow.g * glow.a, glow.b * glow.a, std::max(fog.directional_light_exponent, 0.0f));
  for (std::size_t i = 0; i < 2; ++i) {
    // For a directional light position holds a direction, so it is transformed as a vector and the
    // camera's place does not enter.
    const Vec3 d =
        i < suns.size()
            ? view_from_world.transform_vector({suns[i]->position.x, suns[i]->position.y, suns[i]->position.z})
                  .normalize_or_zero()
            : Vec3{};
    append_vec4(bytes, d.x, d.y, d.z, 0);
  }
  // Each light's colour apart from its illuminance: its brightest channel 1.
  for (std::size_t i = 0; i < 2; ++i) {
    // A light colour of (50000, 40000, 25000) becomes (1, 0.8, 0.5). A black light stays zero, as
    // dividing by its peak would not work.
    const Vec3 c = i < suns.size() ? suns[i]->color : Vec3{};
    const float peak = std::max({c.x, c.y, c.z});
    const Vec3 hue = peak > 0.0f ? c * (1.0f / peak) : Vec3{};
    append_vec4(bytes, hue.x, hue.y, hue.z, 0);
  }
  core_pipeline::detail::scene_material_pass(ctx, "distance_fog", "embedded://engine/pbr/shaders/distance_fog.frag",
                                             shaders, std::move(bytes));
}

}  // namespace

namespace detail {

// The result points into extracted.cameras, which extract_pbr clears, so it must not be kept
// beyond the frame. Null means that the camera was not extracted, for instance because it is
// inactive.
const CameraLighting* camera_lighting(const ExtractedPbr& extracted, ecs::Entity camera) {
  const CameraLighting* lighting = nullptr;
  for (auto& c : extracted.cameras)
    if (c.camera == camera) lighting = &c;
  return lighting;
}

// Packs one view's constants: three matrices, then six rows of four components. The order is the
// layout the shaders read, so a new field has to be added on both sides at the same place.
std::vector<std::uint8_t> view_uniform(const Mat4& clip_from_world, const Mat4& prev_clip_from_world,
                                       const Affine3& world_from_view, bool orthographic, const Vec3& ambient,
                                       float exposure, std::uint32_t lights, std::uint32_t cascades,
                                       std::uint32_t filtering, std::uint32_t width, std::uint32_t height, Vec2 jitter,
                                       std::uint32_t cube_maps) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(304);
  append_mat4(bytes, clip_from_world);
  append_mat4(bytes, prev_clip_from_world);
  append_mat4(bytes, Mat4::from_affine(world_from_view.inverse()));
  // The view's z axis points backwards, since the camera looks along -Z.
  const Vec3 p = world_from_view.translation, back = world_from_view.z_axis.normalize_or_zero();
  append_vec4(bytes, p.x, p.y, p.z, orthographic ? 0.0f : 1.0f);
  append_vec4(bytes, back.x, back.y, back.z, 0);
  append_vec4(bytes, ambient.x, ambient.y, ambient.z, exposure);
  // Kept as integers rather than floats; filtering holds the bits prepare_views combines, not just
  // the filtering method.
  const std::uint32_t counts[4] = {lights, cascades, filtering, cube_maps};
  append(bytes, counts);
  append_vec4(bytes, 0, 0, static_cast<float>(width), static_cast<float>(height));
  append_vec4(bytes, jitter.x, jitter.y, 0, 0);
  return bytes;
}

// Has to list the same bindings and kinds that prepare_views puts into a view's main bind group; a
// change to one needs the same change in the other.
std::vector<gpu::BindGroupLayoutEntry> main_view_layout() {
  return {
      {0, gpu::BindingKind::UniformBuffer}, {1, gpu::BindingKind::StorageBuffer}, {2, gpu::BindingKind::SampledImage},
      {3, gpu::BindingKind::SampledImage},  {4, gpu::BindingKind::StorageBuffer}, {5, gpu::BindingKind::StorageBuffer},
      {6, gpu::BindingKind::StorageBuffer}, {8, gpu::BindingKind::SampledImage},  {9, gpu::BindingKind::SampledImage}};
}
// The main layout plus binding 7, a sampled image, appended at the end although its number lies
// between the others.
std::vector<gpu::BindGroupLayoutEntry> main_view_depth_layout() {
  auto l = main_view_layout();
  l.push_back({7, gpu::BindingKind::SampledImage});
  return l;
}
// Destroys what the view owns, the groups before the buffers and the texture. The shared lights,
// shadow maps and cascades that the groups name are left alone. Resetting the entry to zero ids
// makes a second call harmless.
void release_view(gpu::Renderer& r, ViewGpu& g) {
  for (auto group : {g.bind_group, g.prepass_bind_group, g.depth_bind_group})
    if (group) r.destroy_bind_group(group);
  for (auto buffer : {g.uniform, g.clusters.buffer})
    if (buffer) r.destroy_buffer(buffer);
  if (g.depth_copy) r.destroy_texture(g.depth_copy);
  g = {};
}
std::vector<gpu::BindGroupLayoutEntry> prepass_view_layout() { return {{0, gpu::BindingKind::UniformBuffer}}; }
std::vector<gpu::BindGroupLayoutEntry> skin_layout() { return {{0, gpu::BindingKind::StorageBuffer}}; }

gpu::SamplerDesc shadow_sampler() {
  gpu::SamplerDesc s;
  s.mag = s.min = gpu::Filter::Linear;
  // Passes where the compared depth is at least the stored one, the test for depth that grows
  // towards the light. With linear filtering the sampler blends the outcomes of neighbouring
  // texels rather than their depths.
  s.compare = gpu::CompareFunction::GreaterEqual;
  return s;
}

}  // namespace detail

void detail::add_pbr_default_plugins(PluginGroup& g) {
  // A MeshPlugin the group already holds is kept, with its settings; otherwise one is added ahead
  // of PbrPlugin.
  if (!g.contains<MeshPlugin>()) g.add(MeshPlugin{});
  g.add(PbrPlugin{});
}

void PbrPlugin::build(App& app) {
  // The asset server has to exist by now, so the AssetPlugin must be added before this one;
  // otherwise the build ends with an exception.
  if (!app.world().contains_resource<AssetServer>()) throw std::logic_error("PbrPlugin needs the AssetPlugin");
  // Each setting is inserted only when absent, so values the app set before adding the plugin
  // survive.
  if (!app.world().contains_resource<AmbientLight>()) app.insert_resource(AmbientLight{});
  if (!app.world().contains_resource<DirectionalLightShadowMap>()) app.insert_resource(DirectionalLightShadowMap{});
  if (!app.world().contains_resource<PointLightShadowMap>()) app.insert_resource(PointLightShadowMap{});
  if (!app.world().contains_resource<ShadowMapBudget>()) app.insert_resource(ShadowMapBudget{});
  if (!app.world().contains_resource<ShadowMapStats>()) app.insert_resource(ShadowMapStats{});
  // Once per process, so that a module's replacement of a shader stays in place for later apps.
  static std::once_flag shaders;
  std::call_once(shaders, [] { detail::register_pbr_shaders(gpu::ShaderRegistry::global()); });
  if (!app.is_plugin_added<CorePipelinePlugin>()) app.add_plugins(CorePipelinePlugin{});
  add_storage_buffers(app);
  if (SubApp* sub = app.render_app()) {
    auto& rw = sub->world();
    rw.insert_resource(ExtractedPbr{});
    rw.insert_resource(PbrRenderState{});
    rw.insert_resource(ShadowViewsDrawn{});
    // Unlike the resources above, this one may already hold kinds registered by material plugins
    // added earlier; replacing it would invalidate their indices.
    if (!rw.contains_resource<MaterialKinds>()) rw.insert_resource(MaterialKinds{});
    auto& schedules = rw.schedules();
    // The set gives material extraction something to order itself after; see
    // add_material_extraction.
    schedules.entry(ExtractSchedule)
        .add_systems(ecs::system(&extract_pbr, "engine::pbr::extract_pbr").in_set<detail::PbrExtract>());
    auto& render = schedules.entry(Render);
    render.add_systems(ecs::system(&prepare_pbr, "engine::pbr::prepare_pbr").in_set(RenderSet::PrepareMeshes));
    render.add_systems(
        ecs::system(&queue_pbr, "engine::pbr::queue_pbr").in_set(RenderSet::Queue).after<QueuePrepasses>());
  }
  // Cameras with fog are post-processed (with their depth), the distance fog drawn first, then the
  // volumetric fog, both before temporal anti-aliasing.
  core_pipeline::detail::add_post_trigger(
      app, [](ecs::World& render, ecs::Entity camera) -> std::optional<FullscreenInputs> {
        // Asks the cameras extracted this frame, with the fog settings check accepted, so a camera
        // that loses its fog stops asking for the depth.
        for (auto& c : render.resource<ExtractedPbr>().cameras)
          if (c.camera == camera && (c.fog || c.distance_fog)) return FullscreenInputs{.depth = true};
        return std::nullopt;
      });
  // The view graph belongs to the render app, so the fog nodes are added just when there is one.
  if (app.render_app()) {
    const auto fog_shaders =
        core_pipeline::detail::register_scene_material("embedded://engine/pbr/shaders/distance_fog.glsl");
    view_graph_of(app).add({.label = "distance_fog",
                            .before = {"volumetric_fog", std::string(post_labels::kTaa)},
                            .run = [fog_shaders](RenderNodeContext& ctx) { distance_fog_node(ctx, fog_shaders); }});
    view_graph_of(app).add({.label = "volumetric_fog", .before = {std::string(post_labels::kTaa)}, .run = &fog_node});
  }
  // The standard material is the first kind; its extraction runs after the lights' (registration order).
  app.add_plugins(MaterialPlugin<StandardMaterial>{});
  detail::add_screen_space_occlusion(app);
}

}  // namespace engine::inline pbr
