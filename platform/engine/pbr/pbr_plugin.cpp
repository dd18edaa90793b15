// The standard material in the render world: extraction of materials, lights and visible mesh
// instances (with the joint palettes of skinned ones); material uniforms and bind groups, view uniforms,
// the light list and joint buffers; per-camera draws.

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <numbers>
#include <unordered_map>

#include "engine/asset/asset.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/formats.hpp"
#include "engine/render/render.hpp"
#include "engine/render/render_world.hpp"
#include "engine/render/world_query.hpp"
#include "gpu/shader.hpp"

namespace engine::inline pbr {

namespace detail {
void register_pbr_shaders(gpu::ShaderRegistry& registry);  // generated from shaders/ by the build
}

namespace {

constexpr const char* kVertexShader = "embedded://engine/pbr/shaders/pbr.vert";
constexpr const char* kFragmentShader = "embedded://engine/pbr/shaders/pbr.frag";

// Flags of the material uniform (pbr_bindings.glsl).
enum MaterialFlag : std::uint32_t {
  kBaseColorTexture = 1,
  kEmissiveTexture = 2,
  kMetallicRoughnessTexture = 4,
  kOcclusionTexture = 8,
  kNormalMapTexture = 16,
  kTwoComponentNormalMap = 32,
  kDoubleSided = 64,
  kUnlit = 128,
  kAlphaMask = 256,
  kAlphaBlend = 512,
};

// Bits of a pipeline key.
enum PipelineBit : std::uint32_t {
  kNormals = 1,
  kUvs = 2,
  kTangents = 4,
  kColors = 8,
  kBlend = 16,
  kCullFront = 32,
  kCullBack = 64,
  kSkinned = 128,
};

struct PushConstants {
  float world_from_local[16];
  float normal[12];
};
static_assert(sizeof(PushConstants) == 112);

// ---- extracted

struct MaterialChange {
  AssetId<StandardMaterial> id;
  std::optional<StandardMaterial> material;  // none: removed
};

struct ExtractedLight {
  Vec4 position;  // w 1: point light position, w 0: direction towards a directional light
  Vec3 color;     // candela or lux, times the colour
  float range = 0;
};

struct ExtractedInstance {
  ecs::Entity entity;
  AssetId<Mesh> mesh;
  AssetId<StandardMaterial> material;
  Affine3 world_from_local;
  std::optional<std::uint32_t> palette;  // index into ExtractedPbr::palettes for a skinned mesh
};

struct CameraLighting {
  ecs::Entity camera;
  float exposure = Exposure{}.exposure();
  Vec3 ambient;  // radiance
};

struct ExtractedPbr {
  std::vector<MaterialChange> materials;
  std::vector<ExtractedLight> lights;
  std::vector<ExtractedInstance> instances;
  std::vector<std::uint32_t> instance_by_index;  // entity index -> instance + 1 (0: none)
  std::vector<CameraLighting> cameras;
  std::vector<std::vector<Mat4>> palettes;
  const ExtractedInstance* instance(ecs::Entity e) const {
    const auto index = static_cast<std::uint32_t>(e.bits);
    if (index >= instance_by_index.size() || !instance_by_index[index]) return nullptr;
    const auto& i = instances[instance_by_index[index] - 1];
    return i.entity == e ? &i : nullptr;
  }
};

// ---- GPU side

constexpr std::size_t kTextureSlots = 5;

struct GpuMaterial {
  StandardMaterial material;  // as last extracted (its handles are held weakly by ids)
  gpu::BufferId uniform = 0;
  gpu::BindGroupId bind_group = 0;
  std::array<gpu::TextureId, kTextureSlots> textures{};
  std::array<gpu::SamplerDesc, kTextureSlots> samplers{};
  std::vector<std::uint8_t> uniform_bytes;
  bool dirty = true;
};

struct ViewGpu {
  gpu::BufferId uniform = 0;
  gpu::BindGroupId bind_group = 0;
  std::vector<std::uint8_t> bytes;
  std::uint64_t lights_version = 0;
};

// The joint palette of one skinned entity on the GPU, written again only when it changes.
struct SkinGpu {
  gpu::BufferId buffer = 0;
  std::uint64_t capacity = 0;
  gpu::BindGroupId bind_group = 0;
  std::vector<std::uint8_t> bytes;
};

struct PbrRenderState {
  ecs::MessageCursor<AssetEvent<StandardMaterial>> material_events;
  std::unordered_map<AssetId<StandardMaterial>, GpuMaterial> materials;
  gpu::BufferId lights_buffer = 0;
  std::uint64_t lights_capacity = 0;
  std::vector<std::uint8_t> lights_bytes;
  std::uint64_t lights_version = 0;
  std::uint32_t light_count = 0;
  std::unordered_map<std::uint64_t, ViewGpu> views;
  std::unordered_map<std::uint64_t, SkinGpu> skins;  // by main-world entity
  std::unordered_map<std::uint32_t, gpu::PipelineId> pipelines;
  bool warned_topology = false;
};

gpu::Renderer* renderer_of(ecs::World& render) {
  if (!rendering_active(render)) return nullptr;
  return render.resource<RenderDevice>().renderer.get();
}

ecs::World* main_of(ecs::World& render) {
  auto* m = render.get_resource<MainWorld>();
  return m ? m->world : nullptr;
}

void report(ecs::World& render, const gpu::Error& e) { report_render_error(render, e); }

template <class T>
void append(std::vector<std::uint8_t>& out, const T& v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof(T));
}
void append_vec4(std::vector<std::uint8_t>& out, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  append(out, v);
}

// ---- extraction

void extract_pbr(ecs::World& render) {
  auto& out = render.resource_mut<ExtractedPbr>();
  out.materials.clear();
  out.lights.clear();
  out.instances.clear();
  std::fill(out.instance_by_index.begin(), out.instance_by_index.end(), 0u);
  out.cameras.clear();
  out.palettes.clear();
  ecs::World* main = main_of(render);
  if (!main) return;
  auto& state = render.resource_mut<PbrRenderState>();

  if (auto* events = main->get_resource<ecs::Messages<AssetEvent<StandardMaterial>>>()) {
    auto* assets = main->get_resource<Assets<StandardMaterial>>();
    for (auto& [id, removed] : asset_changes(state.material_events, *events)) {
      const StandardMaterial* m = assets ? assets->get(id) : nullptr;
      if (removed || !m)
        out.materials.push_back({id, std::nullopt});
      else
        out.materials.push_back({id, *m});
    }
  }

  engine::render::detail::for_each<const PointLight&, const GlobalTransform&, const InheritedVisibility&>(
      *main, [&](auto item) {
        auto [light, global, visible] = item;
        if (!visible.visible) return;
        const Vec3 p = global.translation();
        const float candela = light.intensity / (4.0f * std::numbers::pi_v<float>);
        out.lights.push_back(
            {{p.x, p.y, p.z, 1}, Vec3{light.color.r, light.color.g, light.color.b} * candela, light.range});
      });
  engine::render::detail::for_each<const DirectionalLight&, const GlobalTransform&, const InheritedVisibility&>(
      *main, [&](auto item) {
        auto [light, global, visible] = item;
        if (!visible.visible) return;
        const Vec3 d = global.affine.z_axis.normalize_or_zero();
        out.lights.push_back(
            {{d.x, d.y, d.z, 0}, Vec3{light.color.r, light.color.g, light.color.b} * light.illuminance, 0});
      });

  const AmbientLight global_ambient =
      main->get_resource<AmbientLight>() ? main->resource<AmbientLight>() : AmbientLight{};
  engine::render::detail::for_each<ecs::Entity, const Camera&, ecs::Opt<Exposure>, ecs::Opt<AmbientLight>>(
      *main, [&](auto item) {
        auto [e, cam, exposure, ambient] = item;
        if (!cam.is_active) return;
        const AmbientLight& a = ambient ? *ambient : global_ambient;
        out.cameras.push_back({e, exposure ? exposure->exposure() : Exposure{}.exposure(),
                               Vec3{a.color.r, a.color.g, a.color.b} * a.brightness});
      });

  // The joint palettes as the bounds pass computed them this frame (SkinPalette).
  engine::render::detail::for_each<ecs::Entity, const Mesh3d&, const MeshMaterial3d<StandardMaterial>&,
                                   const GlobalTransform&, const ViewVisibility&, ecs::Opt<SkinnedMesh>,
                                   ecs::Opt<SkinPalette>>(*main, [&](auto item) {
    auto [e, mesh, material, global, visible, skin, skin_palette] = item;
    if (!visible.visible) return;
    std::optional<std::uint32_t> palette;
    if (skin && skin_palette && !skin_palette->matrices.empty()) {
      palette = static_cast<std::uint32_t>(out.palettes.size());
      out.palettes.push_back(skin_palette->matrices);
    }
    out.instances.push_back({e, mesh.handle.id(), material.handle.id(), global.affine, palette});
    const auto index = static_cast<std::uint32_t>(e.bits);
    if (out.instance_by_index.size() <= index) out.instance_by_index.resize(index + 1, 0);
    out.instance_by_index[index] = static_cast<std::uint32_t>(out.instances.size());
  });
}

// ---- preparation

std::vector<gpu::BindGroupLayoutEntry> view_layout() {
  return {{0, gpu::BindingKind::UniformBuffer}, {1, gpu::BindingKind::StorageBuffer}};
}
std::vector<gpu::BindGroupLayoutEntry> material_layout() {
  std::vector<gpu::BindGroupLayoutEntry> l{{0, gpu::BindingKind::UniformBuffer}};
  for (std::uint32_t i = 1; i <= kTextureSlots; ++i) l.push_back({i, gpu::BindingKind::SampledImage});
  return l;
}

std::vector<gpu::BindGroupLayoutEntry> skin_layout() { return {{0, gpu::BindingKind::StorageBuffer}}; }

std::array<const std::optional<Handle<Image>>*, kTextureSlots> texture_slots(const StandardMaterial& m) {
  return {&m.base_color_texture, &m.emissive_texture, &m.metallic_roughness_texture, &m.occlusion_texture,
          &m.normal_map_texture};
}

std::vector<std::uint8_t> material_uniform(const StandardMaterial& m,
                                           const std::array<const GpuImage*, kTextureSlots>& images) {
  std::uint32_t flags = 0;
  constexpr std::uint32_t slot_flags[kTextureSlots] = {kBaseColorTexture, kEmissiveTexture, kMetallicRoughnessTexture,
                                                       kOcclusionTexture, kNormalMapTexture};
  for (std::size_t i = 0; i < kTextureSlots; ++i)
    if (images[i]) flags |= slot_flags[i];
  if (const GpuImage* n = images[4]) {
    const auto f = n->source_format;
    if (f == TextureFormat::Rg8Unorm || f == TextureFormat::Bc5RgUnorm || f == TextureFormat::Bc5RgSnorm)
      flags |= kTwoComponentNormalMap;
  }
  if (m.double_sided) flags |= kDoubleSided;
  if (m.unlit) flags |= kUnlit;
  if (m.alpha_mode.kind == AlphaMode::Kind::Mask) flags |= kAlphaMask;
  if (m.alpha_mode.kind == AlphaMode::Kind::Blend) flags |= kAlphaBlend;
  std::vector<std::uint8_t> out;
  out.reserve(64);
  append_vec4(out, m.base_color.r, m.base_color.g, m.base_color.b, m.base_color.a);
  append_vec4(out, m.emissive.r, m.emissive.g, m.emissive.b, m.emissive.a);
  append_vec4(out, m.perceptual_roughness, m.metallic, m.reflectance, m.alpha_mode.cutoff);
  const std::uint32_t f[4] = {flags, 0, 0, 0};
  append(out, f);
  return out;
}

// A uniform buffer the size of `bytes`, made when missing and written only when its bytes differ from
// those it holds; false (reported) when the GPU refused.
bool sync_uniform(ecs::World& render, gpu::Renderer& r, gpu::BufferId& buffer, std::vector<std::uint8_t>& held,
                  std::vector<std::uint8_t> bytes) {
  if (!buffer) {
    auto b = r.create_buffer({bytes.size(), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    if (!b) {
      report(render, b.error());
      return false;
    }
    buffer = *b;
    held.clear();
  }
  if (bytes == held) return true;
  if (auto ok = r.write_buffer(buffer, 0, bytes); !ok) {
    report(render, ok.error());
    return false;
  }
  held = std::move(bytes);
  return true;
}

// Makes the group and puts it in place of `group`'s old one; false (reported) when the GPU refused.
bool replace_bind_group(ecs::World& render, gpu::Renderer& r, gpu::BindGroupId& group, const gpu::BindGroupDesc& desc) {
  auto bg = r.create_bind_group(desc);
  if (!bg) {
    report(render, bg.error());
    return false;
  }
  if (group) r.destroy_bind_group(group);
  group = *bg;
  return true;
}

void prepare_materials(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted) {
  for (auto& c : extracted.materials) {
    if (!c.material) {
      if (auto it = state.materials.find(c.id); it != state.materials.end()) {
        if (it->second.bind_group) r.destroy_bind_group(it->second.bind_group);
        if (it->second.uniform) r.destroy_buffer(it->second.uniform);
        state.materials.erase(it);
      }
      continue;
    }
    auto& g = state.materials[c.id];
    g.material = *c.material;
    g.dirty = true;
  }
  const auto& images = render.resource<GpuImages>();
  for (auto& [id, g] : state.materials) {
    std::array<const GpuImage*, kTextureSlots> found{};
    std::array<gpu::TextureId, kTextureSlots> textures{};
    std::array<gpu::SamplerDesc, kTextureSlots> samplers{};
    const auto slots = texture_slots(g.material);
    for (std::size_t i = 0; i < kTextureSlots; ++i) {
      if (!*slots[i]) continue;
      const GpuImage* img = images.get((*slots[i])->id());
      if (!img || !(img->desc.usage & gpu::TextureUsage::Sampled)) continue;
      found[i] = img;
      textures[i] = img->texture;
      samplers[i] = img->sampler;
    }
    const bool textures_changed = textures != g.textures || samplers != g.samplers;
    if (!g.dirty && !textures_changed && g.bind_group) continue;
    // The uniform goes up only when its bytes differ from what the GPU holds.
    if (!sync_uniform(render, r, g.uniform, g.uniform_bytes, material_uniform(g.material, found))) continue;
    if (textures_changed || !g.bind_group) {
      gpu::BindGroupDesc d;
      d.entries.push_back({0, gpu::BindingKind::UniformBuffer, g.uniform, 0, 0, 0, {}});
      for (std::uint32_t i = 0; i < kTextureSlots; ++i)
        d.entries.push_back({i + 1, gpu::BindingKind::SampledImage, 0, 0, 0, textures[i], samplers[i]});
      if (!replace_bind_group(render, r, g.bind_group, d)) continue;
      g.textures = textures;
      g.samplers = samplers;
    }
    g.dirty = false;
  }
}

void prepare_lights(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(extracted.lights.size() * 48);
  for (auto& l : extracted.lights) {
    append_vec4(bytes, l.position.x, l.position.y, l.position.z, l.position.w);
    append_vec4(bytes, l.color.x, l.color.y, l.color.z, 0);
    append_vec4(bytes, l.range, 0, 0, 0);
  }
  state.light_count = static_cast<std::uint32_t>(extracted.lights.size());
  // Room for one light at least, so that the buffer exists with no lights.
  const std::uint64_t need = std::max<std::uint64_t>(bytes.size(), 48);
  if (!state.lights_buffer || state.lights_capacity < need) {
    std::uint64_t capacity = std::max<std::uint64_t>(state.lights_capacity, 48 * 16);
    while (capacity < need) capacity *= 2;
    auto b = r.create_buffer({capacity, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    if (!b) {
      report(render, b.error());
      return;
    }
    if (state.lights_buffer) r.destroy_buffer(state.lights_buffer);
    state.lights_buffer = *b;
    state.lights_capacity = capacity;
    state.lights_bytes.clear();
    ++state.lights_version;
  }
  if (!bytes.empty() && bytes != state.lights_bytes) {
    if (auto ok = r.write_buffer(state.lights_buffer, 0, bytes); !ok) report(render, ok.error());
  }
  state.lights_bytes = std::move(bytes);
}

void prepare_views(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted) {
  const auto& views = render.resource<ExtractedViews>().views;
  std::unordered_map<std::uint64_t, bool> seen;
  for (auto& v : views) {
    seen[v.camera.bits] = true;
    CameraLighting lighting{v.camera, Exposure{}.exposure(), {}};
    for (auto& c : extracted.cameras)
      if (c.camera == v.camera) lighting = c;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(128);
    for (float f : v.clip_from_world.to_cols_array()) append(bytes, f);
    const Vec3 p = v.world_from_view.translation, back = v.world_from_view.z_axis.normalize_or_zero();
    append_vec4(bytes, p.x, p.y, p.z, v.orthographic ? 0.0f : 1.0f);
    append_vec4(bytes, back.x, back.y, back.z, 0);
    append_vec4(bytes, lighting.ambient.x, lighting.ambient.y, lighting.ambient.z, lighting.exposure);
    const std::uint32_t counts[4] = {state.light_count, 0, 0, 0};
    append(bytes, counts);
    auto& g = state.views[v.camera.bits];
    if (!sync_uniform(render, r, g.uniform, g.bytes, std::move(bytes))) continue;
    if (!g.bind_group || g.lights_version != state.lights_version) {
      gpu::BindGroupDesc d;
      d.entries.push_back({0, gpu::BindingKind::UniformBuffer, g.uniform, 0, 0, 0, {}});
      d.entries.push_back({1, gpu::BindingKind::StorageBuffer, state.lights_buffer, 0, 0, 0, {}});
      if (!replace_bind_group(render, r, g.bind_group, d)) continue;
      g.lights_version = state.lights_version;
    }
  }
  for (auto it = state.views.begin(); it != state.views.end();) {
    if (seen.count(it->first)) {
      ++it;
      continue;
    }
    if (it->second.bind_group) r.destroy_bind_group(it->second.bind_group);
    if (it->second.uniform) r.destroy_buffer(it->second.uniform);
    it = state.views.erase(it);
  }
}

// One storage buffer and bind group per skinned entity drawn this frame; entities not drawn give theirs up.
void prepare_skins(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted) {
  std::unordered_map<std::uint64_t, bool> seen;
  for (auto& inst : extracted.instances) {
    if (!inst.palette) continue;
    seen[inst.entity.bits] = true;
    const auto& palette = extracted.palettes[*inst.palette];
    std::vector<std::uint8_t> bytes;
    bytes.reserve(palette.size() * 64);
    for (const Mat4& m : palette)
      for (float f : m.to_cols_array()) append(bytes, f);
    auto& g = state.skins[inst.entity.bits];
    if (!g.buffer || g.capacity < bytes.size()) {
      auto b = r.create_buffer({bytes.size(), gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
      if (!b) {
        report(render, b.error());
        continue;
      }
      if (g.bind_group) r.destroy_bind_group(g.bind_group);
      if (g.buffer) r.destroy_buffer(g.buffer);
      g = SkinGpu{*b, bytes.size(), 0, {}};
      gpu::BindGroupDesc d;
      d.entries.push_back({0, gpu::BindingKind::StorageBuffer, g.buffer, 0, bytes.size(), 0, {}});
      if (!replace_bind_group(render, r, g.bind_group, d)) continue;
    }
    if (bytes == g.bytes) continue;
    if (auto ok = r.write_buffer(g.buffer, 0, bytes); !ok) {
      report(render, ok.error());
      continue;
    }
    g.bytes = std::move(bytes);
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

void prepare_pbr(ecs::World& render) {
  gpu::Renderer* r = renderer_of(render);
  if (!r) return;
  auto& state = render.resource_mut<PbrRenderState>();
  const auto& extracted = render.resource<ExtractedPbr>();
  prepare_materials(render, *r, state, extracted);
  prepare_lights(render, *r, state, extracted);
  prepare_views(render, *r, state, extracted);
  prepare_skins(render, *r, state, extracted);
}

// ---- queue

std::optional<gpu::PipelineId> pipeline_for(ecs::World& render, gpu::Renderer& r, PbrRenderState& state,
                                            std::uint32_t key) {
  if (auto it = state.pipelines.find(key); it != state.pipelines.end()) return it->second;
  gpu::RenderPipelineDesc d;
  d.vertex_shader = kVertexShader;
  d.fragment_shader = kFragmentShader;
  struct Optional {
    std::uint32_t bit;
    const char* define;
    std::uint32_t location;
    gpu::VertexFormat format;
  };
  constexpr Optional optional[] = {{kNormals, "VERTEX_NORMALS", 1, gpu::VertexFormat::Float32x3},
                                   {kUvs, "VERTEX_UVS", 2, gpu::VertexFormat::Float32x2},
                                   {kTangents, "VERTEX_TANGENTS", 3, gpu::VertexFormat::Float32x4},
                                   {kColors, "VERTEX_COLORS", 4, gpu::VertexFormat::Float32x4}};
  d.vertex_buffers.push_back(
      {gpu::vertex_format_size(gpu::VertexFormat::Float32x3), {{0, gpu::VertexFormat::Float32x3, 0}}});
  for (auto& o : optional) {
    if (!(key & o.bit)) continue;
    d.defines.emplace_back(o.define, "1");
    d.vertex_buffers.push_back({gpu::vertex_format_size(o.format), {{o.location, o.format, 0}}});
  }
  d.bind_group_layouts = {view_layout(), material_layout()};
  if (key & kSkinned) {
    d.defines.emplace_back("SKINNED", "1");
    d.vertex_buffers.push_back(
        {gpu::vertex_format_size(gpu::VertexFormat::Uint16x4), {{5, gpu::VertexFormat::Uint16x4, 0}}});
    d.vertex_buffers.push_back(
        {gpu::vertex_format_size(gpu::VertexFormat::Float32x4), {{6, gpu::VertexFormat::Float32x4, 0}}});
    d.bind_group_layouts.push_back(skin_layout());
  }
  d.push_constant_bytes = sizeof(PushConstants);
  d.blend = (key & kBlend) ? gpu::BlendMode::Alpha : gpu::BlendMode::Opaque;
  d.cull = (key & kCullBack) ? gpu::CullMode::Back : (key & kCullFront) ? gpu::CullMode::Front : gpu::CullMode::None;
  d.depth_test = true;
  d.depth_write = !(key & kBlend);
  auto id = r.create_render_pipeline(d);
  if (!id) {
    report(render, id.error());
    return std::nullopt;
  }
  state.pipelines.emplace(key, *id);
  return *id;
}

// The slot of a standard attribute when the mesh has it in the standard format.
const GpuMesh::Slot* standard_slot(const GpuMesh& m, const MeshVertexAttribute& a) {
  const auto* s = m.slot(a);
  return s && s->format == a.format ? s : nullptr;
}

void queue_pbr(ecs::World& render) {
  gpu::Renderer* r = renderer_of(render);
  if (!r) return;
  auto& state = render.resource_mut<PbrRenderState>();
  const auto& extracted = render.resource<ExtractedPbr>();
  const auto& meshes = render.resource<GpuMeshes>();
  auto& plan = render.resource_mut<FramePlan>();
  // What each visible instance draws with, sorted before its draw is written into the pass: opaque and
  // masked draws grouped by pipeline and material, blended ones far to near after them.
  struct Candidate {
    bool blend = false;
    std::uint64_t primary = 0;  // pipeline, or the distance's bits reversed for blended draws
    std::uint64_t secondary = 0;
    const ExtractedInstance* instance = nullptr;
    const GpuMesh* mesh = nullptr;
    gpu::BindGroupId material = 0;
    gpu::BindGroupId skin = 0;
    std::array<const GpuMesh::Slot*, 7> slots{};  // position, normal, first UVs, tangent, colour, joints, weights
  };
  std::vector<Candidate> candidates;
  std::optional<std::pair<std::uint32_t, gpu::PipelineId>> last_pipeline;
  for (auto& v : render.resource<ExtractedViews>().views) {
    gpu::RenderPass* pass = plan.pass_of(v.camera);
    auto view = state.views.find(v.camera.bits);
    if (!pass || view == state.views.end() || !view->second.bind_group) continue;
    candidates.clear();
    candidates.reserve(v.visible.size());
    const Vec3 eye = v.world_from_view.translation;
    for (auto e : v.visible) {
      const ExtractedInstance* inst = extracted.instance(e);
      if (!inst) continue;
      const GpuMesh* mesh = meshes.get(inst->mesh);
      auto mat = state.materials.find(inst->material);
      if (!mesh || mat == state.materials.end() || !mat->second.bind_group) continue;
      if (mesh->topology != PrimitiveTopology::TriangleList) {
        if (!state.warned_topology)
          spdlog::warn("engine::pbr: only triangle-list meshes are drawn; others are left out");
        state.warned_topology = true;
        continue;
      }
      Candidate c;
      // clang-format off
      c.slots = {standard_slot(*mesh, Mesh::ATTRIBUTE_POSITION), standard_slot(*mesh, Mesh::ATTRIBUTE_NORMAL),
                 standard_slot(*mesh, Mesh::ATTRIBUTE_UV_0), standard_slot(*mesh, Mesh::ATTRIBUTE_TANGENT),
                 standard_slot(*mesh, Mesh::ATTRIBUTE_COLOR), nullptr, nullptr};
      // clang-format on
      if (!c.slots[0]) continue;
      // Skinned when the entity has a palette on the GPU and the mesh its joints and weights.
      if (inst->palette) {
        auto skin = state.skins.find(inst->entity.bits);
        const auto* joints = standard_slot(*mesh, Mesh::ATTRIBUTE_JOINT_INDEX);
        const auto* weights = standard_slot(*mesh, Mesh::ATTRIBUTE_JOINT_WEIGHT);
        if (skin != state.skins.end() && skin->second.bind_group && joints && weights) {
          c.slots[5] = joints;
          c.slots[6] = weights;
          c.skin = skin->second.bind_group;
        }
      }
      const StandardMaterial& m = mat->second.material;
      std::uint32_t key = 0;
      constexpr std::uint32_t slot_bits[4] = {kNormals, kUvs, kTangents, kColors};
      for (int i = 0; i < 4; ++i)
        if (c.slots[i + 1]) key |= slot_bits[i];
      c.blend = m.alpha_mode.kind == AlphaMode::Kind::Blend;
      if (c.blend) key |= kBlend;
      if (m.cull_mode) key |= *m.cull_mode == Face::Back ? kCullBack : kCullFront;
      if (c.skin) key |= kSkinned;
      if (!last_pipeline || last_pipeline->first != key) {
        auto pipeline = pipeline_for(render, *r, state, key);
        if (!pipeline) continue;
        last_pipeline = std::pair{key, *pipeline};
      }
      c.instance = inst;
      c.mesh = mesh;
      c.material = mat->second.bind_group;
      c.primary = last_pipeline->second;
      c.secondary = c.material;
      if (c.blend) {
        // Farther first: larger squared distances sort before smaller ones.
        const float dist = (inst->world_from_local.translation - eye).length_squared();
        std::uint32_t bits = 0;
        std::memcpy(&bits, &dist, sizeof bits);
        c.primary = ~std::uint64_t{bits};
        c.secondary = last_pipeline->second;
      }
      candidates.push_back(c);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      if (a.blend != b.blend) return !a.blend;
      if (a.primary != b.primary) return a.primary < b.primary;
      return a.secondary < b.secondary;
    });
    pass->draws.reserve(pass->draws.size() + candidates.size());
    for (auto& c : candidates) {
      gpu::MeshDraw& d = pass->draws.emplace_back();
      d.pipeline = c.blend ? c.secondary : c.primary;
      d.bind_groups[0] = view->second.bind_group;
      d.bind_groups[1] = c.material;
      d.bind_group_count = 2;
      if (c.skin) d.bind_groups[d.bind_group_count++] = c.skin;
      for (auto* slot : c.slots)
        if (slot) d.vertex_buffers[d.vertex_buffer_count++] = {c.mesh->vertex_buffer, slot->offset};
      if (c.mesh->index_buffer) {
        d.index_buffer = c.mesh->index_buffer;
        d.index_format = c.mesh->index_format;
        d.count = c.mesh->index_count;
      } else {
        d.count = c.mesh->vertex_count;
      }
      PushConstants push;
      const Affine3& w = c.instance->world_from_local;
      const auto model = Mat4::from_affine(w).to_cols_array();
      std::copy(model.begin(), model.end(), push.world_from_local);
      const Affine3 n = w.normal_matrix();
      const Vec3 cols[3] = {n.x_axis, n.y_axis, n.z_axis};
      for (int k = 0; k < 3; ++k) {
        push.normal[k * 4 + 0] = cols[k].x;
        push.normal[k * 4 + 1] = cols[k].y;
        push.normal[k * 4 + 2] = cols[k].z;
        push.normal[k * 4 + 3] = 0;
      }
      std::memcpy(d.push_constants.data(), &push, sizeof push);
      d.push_constant_bytes = sizeof push;
    }
  }
}

}  // namespace

void detail::add_pbr_default_plugins(PluginGroup& g) {
  if (!g.contains<MeshPlugin>()) g.add(MeshPlugin{});
  g.add(PbrPlugin{});
}

void PbrPlugin::build(App& app) {
  if (!app.world().contains_resource<AssetServer>()) throw std::logic_error("PbrPlugin needs the AssetPlugin");
  init_asset<StandardMaterial>(app);
  if (!app.world().contains_resource<AmbientLight>()) app.insert_resource(AmbientLight{});
  // Once per process, so that a module's replacement of a shader stays in place for later apps.
  static std::once_flag shaders;
  std::call_once(shaders, [] { detail::register_pbr_shaders(gpu::ShaderRegistry::global()); });
  SubApp* sub = app.render_app();
  if (!sub) return;
  auto& rw = sub->world();
  rw.insert_resource(ExtractedPbr{});
  rw.insert_resource(PbrRenderState{});
  auto& schedules = rw.schedules();
  schedules.entry(ExtractSchedule).add_systems(ecs::system(&extract_pbr, "engine::pbr::extract_pbr"));
  auto& render = schedules.entry(Render);
  render.add_systems(ecs::system(&prepare_pbr, "engine::pbr::prepare_pbr").in_set(RenderSet::PrepareMeshes));
  render.add_systems(
      ecs::system(&queue_pbr, "engine::pbr::queue_pbr").in_set(RenderSet::Queue).after<QueueViewPasses>());
}

}  // namespace engine::inline pbr
