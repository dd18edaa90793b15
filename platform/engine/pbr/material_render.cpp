// Materials on the GPU and the draws of mesh instances: each material's uniform blocks (written only
// when their bytes change) and bind group, the pipelines by key, and each camera's prepass and main
// pass draws (opaque and masked grouped by pipeline and material, then blended far to near).

#include <spdlog/spdlog.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/core_pipeline/post.hpp"
#include "engine/pbr/draw_records.hpp"
#include "engine/pbr/pbr_internal.hpp"
#include "gpu/shader.hpp"

namespace engine::inline pbr::detail {

namespace {

// Bits of a mesh layout: the attributes a pipeline reads.
enum MeshBit : std::uint32_t {
  kNormals = 1,
  kUvs = 2,
  kTangents = 4,
  kColors = 8,
  kSkinned = 16,
  kUvsB = 32,
  kKindAttributes = 64,  // the material kind's own vertex attributes (MaterialShaders::vertex_attributes)
};
// Bits of a material's pipeline state.
enum StateBit : std::uint32_t {
  kBlend = 1,
  kMask = 2,
  kCullFront = 4,
  kCullBack = 8,
  kNoDepthWrite = 16,
  kPremultiplied = 32,
  kDepthBehind = 64,
};
// Bits of a prepass: its colour targets; of a main pass draw: that its depth is in the prepass already.
enum PrepassBit : std::uint32_t {
  kNormalPrepass = 1,
  kMotionVectorPrepass = 2,
  kDeferredPrepass = 4,
  kDepthPrepassed = 8,
  kReadsPrepassDepth = 16,  // a main pass draw that reads the camera's depth prepass (its copy)
};

struct MainPush {
  float world_from_local[16];
  float normal[12];
};
static_assert(sizeof(MainPush) == 112);
struct PrepassPush {
  float world_from_local[16];
  float prev_world_from_local[16];
};
static_assert(sizeof(PrepassPush) == 128);

std::uint64_t hash_defines(const std::vector<std::pair<std::string, std::string>>& defines) {
  std::uint64_t h = 0x84222325cbf29ce4ull;
  for (auto& [k, v] : defines) h = gpu::hash_text(v, gpu::hash_text(k, h));
  return h;
}

std::uint64_t hash_layout(const std::vector<gpu::BindGroupLayoutEntry>& l) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (auto& e : l) h = (h ^ (std::uint64_t{e.binding} << 8 | static_cast<std::uint64_t>(e.kind))) * 0x100000001b3ull;
  return h;
}

// The slot of a standard attribute when the mesh has it in the standard format.
const GpuMesh::Slot* standard_slot(const GpuMesh& m, const MeshVertexAttribute& a) {
  const auto* s = m.slot(a);
  return s && s->format == a.format ? s : nullptr;
}

struct Optional {
  std::uint32_t bit;
  const char* define;
  std::uint32_t location;
  gpu::VertexFormat format;
  MeshVertexAttribute attribute;
};
// In the order their vertex buffers are bound, after the positions.
const Optional kOptional[] = {
    {kNormals, "VERTEX_NORMALS", 1, gpu::VertexFormat::Float32x3, Mesh::ATTRIBUTE_NORMAL},
    {kUvs, "VERTEX_UVS", 2, gpu::VertexFormat::Float32x2, Mesh::ATTRIBUTE_UV_0},
    {kTangents, "VERTEX_TANGENTS", 3, gpu::VertexFormat::Float32x4, Mesh::ATTRIBUTE_TANGENT},
    {kColors, "VERTEX_COLORS", 4, gpu::VertexFormat::Float32x4, Mesh::ATTRIBUTE_COLOR},
    {kUvsB, "VERTEX_UVS_B", 7, gpu::VertexFormat::Float32x2, Mesh::ATTRIBUTE_UV_1},
};

std::uint32_t state_bits(const MaterialProperties& p) {
  std::uint32_t bits = 0;
  if (p.alpha_mode.blended()) bits |= kBlend;
  if (p.alpha_mode.kind == AlphaMode::Kind::Add) bits |= kPremultiplied;
  if (p.alpha_mode.kind == AlphaMode::Kind::Mask) bits |= kMask;
  if (p.cull_mode) bits |= *p.cull_mode == Face::Back ? kCullBack : kCullFront;
  if (!p.depth_write || p.alpha_mode.blended() || p.depth_behind) bits |= kNoDepthWrite;
  if (p.depth_behind) bits |= kDepthBehind;
  return bits;
}

std::optional<gpu::PipelineId> pipeline_for(ecs::World& render, gpu::Renderer& r, PbrRenderState& state,
                                            const PipelineKey& key, const PreparedMaterial& m) {
  if (auto it = state.pipelines.find(key); it != state.pipelines.end()) return it->second;
  const auto& kinds = render.resource<MaterialKinds>().kinds;
  if (key.kind >= kinds.size()) return std::nullopt;
  const MaterialShaders& shaders = kinds[key.kind].shaders;
  const auto pass = static_cast<PassKind>(key.pass);
  gpu::RenderPipelineDesc d;
  auto pick = [](const std::string& s, const char* fallback) { return s.empty() ? std::string(fallback) : s; };
  if (pass == PassKind::Main) {
    d.vertex_shader = pick(shaders.vertex, kVertexShader);
    d.fragment_shader = pick(shaders.fragment, kFragmentShader);
  } else {
    d.vertex_shader = pick(shaders.prepass_vertex, kPrepassVertexShader);
    d.defines.emplace_back("PREPASS_PIPELINE", "1");
    const bool mask = key.state_bits & kMask;
    if (pass == PassKind::Prepass && (key.prepass_bits & kDeferredPrepass))
      d.fragment_shader = pick(shaders.deferred_fragment, kFragmentShader);
    else if (mask || (pass == PassKind::Prepass && key.prepass_bits))
      d.fragment_shader = pick(shaders.prepass_fragment, kFragmentShader);
    // Opaque depth-only passes need no fragment stage.
    std::uint32_t location = 0;
    if (pass == PassKind::Prepass) {
      if (key.prepass_bits & kNormalPrepass)
        d.defines.emplace_back("NORMAL_PREPASS_LOCATION", std::to_string(location++));
      if (key.prepass_bits & kMotionVectorPrepass)
        d.defines.emplace_back("MOTION_VECTOR_PREPASS_LOCATION", std::to_string(location++));
      if (key.prepass_bits & kDeferredPrepass)
        d.defines.emplace_back("DEFERRED_PREPASS_LOCATION", std::to_string(location++));
    }
  }
  d.vertex_buffers.push_back(
      {gpu::vertex_format_size(gpu::VertexFormat::Float32x3), {{0, gpu::VertexFormat::Float32x3, 0}}});
  for (auto& o : kOptional) {
    if (!(key.mesh_bits & o.bit)) continue;
    d.defines.emplace_back(o.define, "1");
    d.vertex_buffers.push_back({gpu::vertex_format_size(o.format), {{o.location, o.format, 0}}});
  }
  const bool reads_depth = pass == PassKind::Main && (key.prepass_bits & kReadsPrepassDepth);
  if (reads_depth) d.defines.emplace_back("DEPTH_PREPASS", "1");
  d.bind_group_layouts = {reads_depth              ? main_view_depth_layout()
                          : pass == PassKind::Main ? main_view_layout()
                                                   : prepass_view_layout(),
                          m.layout};
  if (key.mesh_bits & kKindAttributes) {
    d.defines.emplace_back(shaders.vertex_attributes.define, "1");
    for (auto& a : shaders.vertex_attributes.attributes)
      d.vertex_buffers.push_back({gpu::vertex_format_size(a.attribute.format), {{a.location, a.attribute.format, 0}}});
  }
  if (key.mesh_bits & kSkinned) {
    d.defines.emplace_back("SKINNED", "1");
    d.vertex_buffers.push_back(
        {gpu::vertex_format_size(gpu::VertexFormat::Uint16x4), {{5, gpu::VertexFormat::Uint16x4, 0}}});
    d.vertex_buffers.push_back(
        {gpu::vertex_format_size(gpu::VertexFormat::Float32x4), {{6, gpu::VertexFormat::Float32x4, 0}}});
    d.bind_group_layouts.push_back(skin_layout());
  }
  d.defines.insert(d.defines.end(), shaders.defines.begin(), shaders.defines.end());
  d.defines.insert(d.defines.end(), m.properties.defines.begin(), m.properties.defines.end());
  if (pass == PassKind::Main && key.light_lists != kAllLightLists)
    d.defines.emplace_back("LIGHT_LISTS", std::to_string(key.light_lists));
  d.push_constant_bytes = pass == PassKind::Main ? sizeof(MainPush) : sizeof(PrepassPush);
  d.blend = pass != PassKind::Main || !(key.state_bits & kBlend) ? gpu::BlendMode::Opaque
            : (key.state_bits & kPremultiplied)                  ? gpu::BlendMode::Premultiplied
                                                                 : gpu::BlendMode::Alpha;
  d.cull = (key.state_bits & kCullBack)    ? gpu::CullMode::Back
           : (key.state_bits & kCullFront) ? gpu::CullMode::Front
                                           : gpu::CullMode::None;
  d.depth_test = true;
  d.depth_write = pass != PassKind::Main || !(key.state_bits & kNoDepthWrite);
  if (pass == PassKind::Main && (key.prepass_bits & kDepthPrepassed)) {
    // Its prepass drew the nearest surface (cut-outs dropped) at the very same depth: the main pass shades
    // only those fragments, each once, and tests them before shading.
    d.depth_compare = gpu::DepthCompare::Equal;
    d.depth_write = false;
  }
  if (pass == PassKind::Main && (key.state_bits & kDepthBehind)) {
    d.depth_compare = gpu::DepthCompare::Behind;
    d.depth_write = false;
  }
  if (pass != PassKind::Shadow) d.depth_bias_constant = static_cast<float>(key.depth_bias);
  if (pass == PassKind::Shadow) d.depth_clamp = true;  // casters behind the map's near plane still cast
  auto id = r.create_render_pipeline(d);
  if (!id) {
    report_render_error(render, id.error());
    return std::nullopt;
  }
  state.pipelines.emplace(key, *id);
  return *id;
}

void copy_mat4(float* out, const Mat4& m) {
  const auto a = m.to_cols_array();
  std::copy(a.begin(), a.end(), out);
}

}  // namespace

void prepare_materials(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted) {
  for (auto& c : extracted.materials) {
    if (!c.material) {
      if (auto it = state.materials.find(c.id); it != state.materials.end()) {
        if (it->second.bind_group) r.destroy_bind_group(it->second.bind_group);
        for (auto& [binding, b] : it->second.uniforms) r.destroy_buffer(b);
        state.materials.erase(it);
      }
      continue;
    }
    auto& g = state.materials[c.id];
    g.kind = c.kind;
    g.material = c.material;
    g.properties = c.material->properties();
    g.defines_hash = hash_defines(g.properties.defines);
    g.dirty = true;
  }
  const auto& images = render.resource<GpuImages>();
  static const GpuStorageBuffers kNoStorage;
  const auto* storage_store = render.get_resource<GpuStorageBuffers>();
  const GpuStorageBuffers& storages = storage_store ? *storage_store : kNoStorage;
  for (auto& [id, g] : state.materials) {
    // Bindings are written again when the material changed or an image came, went or was replaced.
    if (!g.dirty && g.images_generation == images.generation && g.storage_generation == storages.generation) continue;
    g.images_generation = images.generation;
    g.storage_generation = storages.generation;
    MaterialBindings b(&images);
    g.material->write_bindings(b);
    std::vector<gpu::BindGroupEntry> entries;
    bool missing = false;
    // Uniform buffers follow the blocks; a block of another size gets a new buffer.
    std::vector<std::pair<std::uint32_t, gpu::BufferId>> uniforms;
    std::vector<std::vector<std::uint8_t>> held;
    bool failed = false;
    for (auto& u : b.uniforms()) {
      gpu::BufferId buffer = 0;
      std::vector<std::uint8_t> bytes;
      for (std::size_t i = 0; i < g.uniforms.size(); ++i)
        if (g.uniforms[i].first == u.binding) {
          buffer = g.uniforms[i].second;
          bytes = std::move(g.uniform_bytes[i]);
          g.uniforms[i].second = 0;
        }
      if (!sync_uniform(render, r, buffer, bytes, u.bytes)) failed = true;
      uniforms.emplace_back(u.binding, buffer);
      held.push_back(std::move(bytes));
      entries.push_back({u.binding, gpu::BindingKind::UniformBuffer, buffer, 0, 0, 0, {}});
    }
    for (auto& [binding, buffer] : g.uniforms)
      if (buffer) r.destroy_buffer(buffer);
    g.uniforms = std::move(uniforms);
    g.uniform_bytes = std::move(held);
    g.images.clear();
    for (auto& t : b.textures()) {
      if (t.image) g.images.push_back(*t.image);
      gpu::TextureId tex = 0;
      gpu::SamplerDesc sampler = t.sampler.value_or(gpu::SamplerDesc{});
      if (t.image) {
        const GpuImage* img = images.get(*t.image);
        if (img && (img->desc.usage & gpu::TextureUsage::Sampled)) {
          tex = img->texture;
          if (!t.sampler) sampler = img->sampler;
        } else if (t.required) {
          missing = true;
        }
      }
      entries.push_back({t.binding, gpu::BindingKind::SampledImage, 0, 0, 0, tex, sampler});
    }
    for (auto& sb : b.storages()) {
      const GpuStorageBuffer* buffer = storages.get(sb.buffer);
      if (!buffer) {
        missing = true;
        continue;
      }
      entries.push_back({sb.binding, gpu::BindingKind::StorageBuffer, buffer->buffer, 0, 0, 0, {}});
    }
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& x) { return a.binding < x.binding; });
    g.dirty = false;
    g.ready = false;
    if (failed || missing) continue;
    if (!g.bind_group || entries != g.entries) {
      gpu::BindGroupDesc d{entries};
      if (!replace_bind_group(render, r, g.bind_group, d)) continue;
      g.entries = std::move(entries);
      g.layout = gpu::layout_of(d);
      g.layout_hash = hash_layout(g.layout);
    }
    g.ready = true;
  }
}

bool make_draw(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted,
               const Instance& inst, const DrawContext& ctx, gpu::MeshDraw& d, bool* blend, PipelineKey* key_out) {
  const GpuMesh* mesh = render.resource<GpuMeshes>().get(inst.mesh);
  auto mat = state.materials.find(inst.material);
  if (!mesh || mat == state.materials.end() || !mat->second.ready) return false;
  if ((mesh->index_buffer ? mesh->index_count : mesh->vertex_count) == 0) return false;
  const PreparedMaterial& m = mat->second;
  if (mesh->topology != PrimitiveTopology::TriangleList) {
    if (!state.warned_topology) spdlog::warn("engine::pbr: only triangle-list meshes are drawn; others are left out");
    state.warned_topology = true;
    return false;
  }
  const GpuMesh::Slot* position = standard_slot(*mesh, Mesh::ATTRIBUTE_POSITION);
  if (!position) return false;
  PipelineKey key;
  key.kind = m.kind;
  key.pass = static_cast<std::uint8_t>(ctx.pass);
  key.state_bits = state_bits(m.properties);
  key.depth_bias = m.properties.depth_bias;
  key.prepass_bits = ctx.prepass_bits;
  key.defines_hash = m.defines_hash;
  key.layout_hash = m.layout_hash;
  const bool is_blend = key.state_bits & kBlend;
  if (blend) *blend = is_blend;
  const GpuMesh::Slot* slots[std::size(kOptional)] = {};
  for (std::size_t i = 0; i < std::size(kOptional); ++i) {
    slots[i] = standard_slot(*mesh, kOptional[i].attribute);
    if (slots[i]) key.mesh_bits |= kOptional[i].bit;
  }
  // Skinned when the entity has a palette on the GPU and the mesh its joints and weights.
  gpu::BindGroupId skin = 0;
  const GpuMesh::Slot* joints = nullptr;
  const GpuMesh::Slot* weights = nullptr;
  if (inst.palette) {
    auto s = state.skins.find(inst.entity.bits);
    joints = standard_slot(*mesh, Mesh::ATTRIBUTE_JOINT_INDEX);
    weights = standard_slot(*mesh, Mesh::ATTRIBUTE_JOINT_WEIGHT);
    if (s != state.skins.end() && s->second.bind_group && joints && weights) {
      skin = s->second.bind_group;
      key.mesh_bits |= kSkinned;
    }
  }
  // The kind's own attributes when the mesh has them all; one of them in another format leaves it out.
  const auto& kind_attributes = render.resource<MaterialKinds>().kinds.at(m.kind).shaders.vertex_attributes;
  const GpuMesh::Slot* kind_slots[MaterialVertexAttributes::kMaxAttributes] = {};
  std::size_t kind_count = 0;
  if (!kind_attributes.attributes.empty()) {
    bool all = kind_attributes.attributes.size() <= std::size(kind_slots), formats = true;
    for (auto& a : kind_attributes.attributes) {
      const GpuMesh::Slot* s = all ? mesh->slot(a.attribute) : nullptr;
      if (!s) {
        all = false;
        break;
      }
      formats = formats && s->format == a.attribute.format;
      kind_slots[kind_count++] = s;
    }
    if (all && !formats) {
      if (!state.warned_vertex_attributes)
        spdlog::warn("engine::pbr: a mesh has the material's vertex attributes in another format; it is left out");
      state.warned_vertex_attributes = true;
      return false;
    }
    if (all)
      key.mesh_bits |= kKindAttributes;
    else
      kind_count = 0;
  }
  if (1 + std::popcount(key.mesh_bits & (kNormals | kUvs | kTangents | kColors | kUvsB)) + kind_count + (skin ? 2 : 0) >
      gpu::MeshDraw::kMaxVertexBuffers)
    return false;
  auto pipeline = pipeline_for(render, r, state, key, m);
  if (!pipeline) return false;
  if (key_out) *key_out = key;
  d.pipeline = *pipeline;
  d.bind_groups[0] = ctx.view_group;
  d.bind_groups[1] = m.bind_group;
  d.bind_group_count = 2;
  if (skin) d.bind_groups[d.bind_group_count++] = skin;
  d.vertex_buffers[d.vertex_buffer_count++] = {mesh->vertex_buffer, position->offset};
  for (auto* slot : slots)
    if (slot) d.vertex_buffers[d.vertex_buffer_count++] = {mesh->vertex_buffer, slot->offset};
  for (std::size_t i = 0; i < kind_count; ++i)
    d.vertex_buffers[d.vertex_buffer_count++] = {mesh->vertex_buffer, kind_slots[i]->offset};
  if (skin) {
    d.vertex_buffers[d.vertex_buffer_count++] = {mesh->vertex_buffer, joints->offset};
    d.vertex_buffers[d.vertex_buffer_count++] = {mesh->vertex_buffer, weights->offset};
  }
  if (mesh->index_buffer) {
    d.index_buffer = mesh->index_buffer;
    d.index_format = mesh->index_format;
    d.count = mesh->index_count;
  } else {
    d.count = mesh->vertex_count;
  }
  d.first_instance = inst.tag;
  const Affine3& w = inst.world_from_local;
  if (ctx.pass == PassKind::Main) {
    MainPush push;
    copy_mat4(push.world_from_local, Mat4::from_affine(w));
    const Affine3 n = w.normal_matrix();
    const Vec3 cols[3] = {n.x_axis, n.y_axis, n.z_axis};
    for (int k = 0; k < 3; ++k) {
      push.normal[k * 4 + 0] = cols[k].x;
      push.normal[k * 4 + 1] = cols[k].y;
      push.normal[k * 4 + 2] = cols[k].z;
      push.normal[k * 4 + 3] = 0;
    }
    push.normal[3] = inst.receives_shadows ? 0.0f : 1.0f;
    std::memcpy(d.push_constants.data(), &push, sizeof push);
    d.push_constant_bytes = sizeof push;
  } else {
    PrepassPush push;
    copy_mat4(push.world_from_local, Mat4::from_affine(w));
    // A shadow map has no motion: its draw stays the same while the caster stands, whatever it did before.
    copy_mat4(push.prev_world_from_local,
              Mat4::from_affine(ctx.pass == PassKind::Shadow ? w : inst.prev_world_from_local));
    std::memcpy(d.push_constants.data(), &push, sizeof push);
    d.push_constant_bytes = sizeof push;
  }
  (void)extracted;
  return true;
}

namespace {

// The view's copy of its prepass depth and the main set naming it, made or remade to the prepass's size;
// the set, or 0 when either cannot be made.
gpu::BindGroupId depth_reading_group(ecs::World& render, gpu::Renderer& r, ViewGpu& g, const ViewPrepassTextures& t) {
  if (!g.depth_copy || g.depth_copy_width != t.width || g.depth_copy_height != t.height) {
    if (g.depth_copy) r.destroy_texture(g.depth_copy);
    g.depth_copy = 0;
    auto tex = r.create_texture({t.width, t.height, 1, gpu::Format::R32Float,
                                 gpu::TextureUsage::RenderTarget | gpu::TextureUsage::Sampled, 1, 1});
    if (!tex) {
      report_render_error(render, tex.error());
      return 0;
    }
    g.depth_copy = *tex;
    g.depth_copy_width = t.width;
    g.depth_copy_height = t.height;
  }
  std::vector<gpu::BindGroupEntry> entries = g.main_entries;
  entries.push_back({7, gpu::BindingKind::SampledImage, 0, 0, 0, g.depth_copy, gpu::SamplerDesc{}});
  if (!g.depth_bind_group || entries != g.depth_entries) {
    gpu::BindGroupDesc d{entries};
    if (!replace_bind_group(render, r, g.depth_bind_group, d)) return 0;
    g.depth_entries = std::move(entries);
  }
  return g.depth_bind_group;
}

// Pixels of a view's target, top left origin, x0 <= x < x1.
struct PixelRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The pixels a draw's fragments can cover in a target of the view's projection: its world box projected,
// a pixel wider each way and within the target; all of it when there is no box or a corner lies behind the
// camera.
PixelRect covered_pixels(const Mat4& clip_from_world, const std::optional<Aabb>& box, float width, float height) {
  const PixelRect all{0, 0, width, height};
  if (!box) return all;
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (int i = 0; i < 8; ++i) {
    const Vec3 h = box->half_extents;
    const Vec3 corner = box->center + Vec3{i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z};
    const Vec4 clip = clip_from_world * Vec4{corner.x, corner.y, corner.z, 1.0f};
    if (!(clip.w > 1e-6f)) return all;
    const float x = (clip.x / clip.w * 0.5f + 0.5f) * width, y = (0.5f - clip.y / clip.w * 0.5f) * height;
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  if (!(x1 >= x0 && y1 >= y0)) return all;  // not numbers
  return {std::clamp(std::floor(x0) - 1, 0.0f, width), std::clamp(std::floor(y0) - 1, 0.0f, height),
          std::clamp(std::ceil(x1) + 1, 0.0f, width), std::clamp(std::ceil(y1) + 1, 0.0f, height)};
}

PixelRect united(const std::optional<PixelRect>& a, const PixelRect& b) {
  if (!a) return b;
  return {std::min(a->x0, b.x0), std::min(a->y0, b.y0), std::max(a->x1, b.x1), std::max(a->y1, b.y1)};
}

// The pass that copies the prepass depth into the view's R32Float copy, one texel per pixel, within the
// pixels the draws that read it cover (they read it at their own fragments' pixels only, so the rest is
// neither read nor cleared).
gpu::RenderPass depth_copy_pass(const ViewGpu& g, const ViewPrepassTextures& t, const PixelRect& pixels) {
  gpu::RenderPass p;
  p.label = std::string(kPrepassDepthCopyLabel);
  p.target.texture = g.depth_copy;
  gpu::QuadDraw q;
  q.x0 = pixels.x0;
  q.y0 = pixels.y0;
  q.x1 = pixels.x1;
  q.y1 = pixels.y1;
  q.texture = t.depth;
  q.fragment_shader = kPrepassDepthCopyShader;
  p.quads.push_back(std::move(q));
  return p;
}

// Index ranges of a mesh's draw, with the light lists their fragments can meet.
struct IndexRange {
  std::uint32_t first = 0, count = 0;
  std::uint32_t light_lists = kAllLightLists;
};

// The ranges of a mesh's runs (GpuMesh::runs) that may show in a view: a run whose box, placed by the
// instance's transform, lies wholly outside one of the view's planes is left out (it gives no fragment,
// so the picture stays the same), and adjacent runs that stay, and that the view's lights reach alike,
// make one range. Empty when no run stays.
std::vector<IndexRange> visible_runs(const GpuMesh& mesh, const Frustum& view, const Affine3& world_from_local,
                                     const ViewLightReach& reach) {
  std::vector<IndexRange> out;
  for (const GpuMesh::Run& run : mesh.runs) {
    if (!view.intersects_obb(run.box, world_from_local)) continue;
    const std::uint32_t lists = reach.lists_for(world_box(run.box, world_from_local));
    if (!out.empty() && out.back().first + out.back().count == run.first && out.back().light_lists == lists)
      out.back().count += run.count;
    else
      out.push_back({run.first, run.count, lists});
  }
  return out;
}

// The ranges with adjacent ones joined, whatever lights reach them (for the passes that light nothing).
std::optional<std::vector<IndexRange>> joined(const std::optional<std::vector<IndexRange>>& ranges) {
  if (!ranges) return std::nullopt;
  std::vector<IndexRange> out;
  for (const IndexRange& range : *ranges)
    if (!out.empty() && out.back().first + out.back().count == range.first)
      out.back().count += range.count;
    else
      out.push_back({range.first, range.count});
  return out;
}

// The pipeline a main-pass draw made with `full` (every light list) draws with when it wants `wanted`
// (fewer lists): `wanted` once its device pipelines are made, till then `full`, which draws the same
// picture, the lists left out lighting nothing there. Each is made for the passes the other was made for,
// so that the draw can move either way without waiting; a frame that captures finishes `wanted` first,
// so that it shows what the frames after it show.
gpu::PipelineId settled_pipeline(gpu::Renderer& r, gpu::PipelineId wanted, gpu::PipelineId full, bool captures) {
  if (wanted == full) return full;
  using S = gpu::PipelineState;
  const auto made = [](S s) { return s == S::Compiling || s == S::Ready; };
  S w = r.render_pipeline_state(wanted);
  const S f = r.render_pipeline_state(full);
  if (w == S::Queued && made(f)) {
    r.prepare_render_pipeline_like(wanted, full);
    w = r.render_pipeline_state(wanted);
  }
  if (f == S::Queued && made(w)) r.prepare_render_pipeline_like(full, wanted);
  if (w == S::Compiling && captures) {
    r.wait_for_pipelines();
    w = r.render_pipeline_state(wanted);
  }
  if (w == S::Ready) return wanted;
  if (f == S::Ready || w == S::ShaderFailed || w == S::CreationFailed) return full;
  return wanted;  // neither made yet: the first frames wait for it as for any new pipeline
}

// Appends the draw, or one copy of it per range.
void append_ranges(std::vector<gpu::MeshDraw>& out, const gpu::MeshDraw& d,
                   const std::optional<std::vector<IndexRange>>& ranges) {
  if (!ranges) {
    out.push_back(d);
    return;
  }
  for (const IndexRange& range : *ranges) {
    out.push_back(d);
    out.back().first = range.first;
    out.back().count = range.count;
  }
}

}  // namespace

void queue_view_draws(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted) {
  auto& plan = render.resource_mut<FramePlan>();
  const auto& prepasses = render.resource<ViewPrepasses>();
  struct Candidate {
    bool blend = false;
    std::uint64_t primary = 0;  // pipeline, or the distance's bits reversed for blended draws
    std::uint64_t secondary = 0;
    gpu::MeshDraw draw;
    std::optional<std::vector<IndexRange>> ranges;  // the mesh's runs this view may see; none: all of it
  };
  std::vector<Candidate> candidates;
  std::vector<gpu::MeshDraw> prepass_draws;
  const auto& meshes = render.resource<GpuMeshes>();
  const auto& kinds = render.resource<MaterialKinds>().kinds;
  PbrDrawRecords* records = render.get_resource_mut<PbrDrawRecords>();
  if (records) records->cameras.clear();
  for (auto& v : render.resource<ExtractedViews>().views) {
    ViewPasses* passes = plan.view_of(v.camera);
    auto view = state.views.find(v.camera.bits);
    if (!passes || view == state.views.end() || !view->second.bind_group) continue;
    PbrDrawRecords::CameraView* record = nullptr;
    if (records) {
      record = &records->cameras.emplace_back();
      record->camera = v.camera;
      record->visible = v.visible;
      std::sort(record->visible.begin(), record->visible.end(),
                [](ecs::Entity a, ecs::Entity b) { return a.bits < b.bits; });
    }
    // The camera's prepass, when it has one.
    gpu::RenderPass* pre = nullptr;
    std::uint32_t prepass_bits = 0;
    const ViewPrepassTextures* textures = prepasses.get(v.camera);
    if (const ViewPrepassTextures* t = textures; t && t->any()) {
      for (auto& p : passes->prepasses)
        if (p.label == kPrepassLabel) pre = &p;
      if (t->normal) prepass_bits |= kNormalPrepass;
      if (t->motion_vectors) prepass_bits |= kMotionVectorPrepass;
      if (t->deferred) prepass_bits |= kDeferredPrepass;
    }
    // The bits of all the targets the camera's markers ask for, of which this frame may write fewer.
    std::uint32_t made_bits = prepass_bits;
    std::vector<gpu::Format> made_formats;
    if (textures && textures->any()) {
      if (textures->made_motion_vectors) made_bits |= kMotionVectorPrepass;
      if (textures->made_deferred) made_bits |= kDeferredPrepass;
      if (made_bits != prepass_bits) {
        if (textures->normal) made_formats.push_back(kNormalPrepassFormat);
        if (textures->made_motion_vectors) made_formats.push_back(kMotionVectorPrepassFormat);
        if (textures->made_deferred) made_formats.push_back(kDeferredPrepassFormat);
      }
    }
    if (record) {
      record->prepass = pre != nullptr;
      // What the camera's pipelines are specialised by: its prepass targets, its sample count and its
      // further colour targets.
      record->pipeline_key = std::uint64_t{prepass_bits} | std::uint64_t{pre != nullptr} << 8 |
                             std::uint64_t{passes->main.samples} << 16 |
                             std::uint64_t{passes->main.color_targets.size()} << 32;
    }
    // A camera whose deferred lighting a module does shades the G-buffer's meshes itself into its HDR
    // view texture before the main pass; the main pass keeps that image and draws only what is not in
    // the G-buffer. Those meshes' draws are kept aside and drawn after all in a frame the module does
    // not light (ViewPasses::module_lit_fallback). Without an HDR view texture the module cannot write,
    // so the camera stays raster.
    bool module_lit = false;
    auto* view_targets = render.get_resource_mut<ViewTargets>();
    const ViewTarget* view_target = view_targets ? view_targets->get(v.camera) : nullptr;
    if (textures && textures->deferred && view_target && view_target->format == gpu::Format::Rgba16Float)
      if (auto re = render.resource<RenderEntityMap>().get(v.camera))
        module_lit = render.has<SkipDeferredLighting>(*re);
    // A multisampled main pass draws its own depth (its samples start cleared, not from the prepass's one
    // sample a pixel): its draws test and write depth as they do without a prepass.
    const bool own_depth = r.supported_samples(passes->main.samples) > 1;
    candidates.clear();
    candidates.reserve(v.visible.size());
    prepass_draws.clear();
    const Vec3 eye = v.world_from_view.translation;
    std::optional<PixelRect> copy_pixels;  // of the draws that read the prepass depth's copy
    std::optional<Frustum> frustum;        // the view's planes, made for its first mesh with runs
    for (auto e : v.visible) {
      const Instance* inst = extracted.instance(e);
      if (!inst) continue;
      Candidate c;
      auto m = state.materials.find(inst->material);
      // A large mesh of the standard vertex stages, neither skinned nor exempt from culling, draws only
      // the runs of its triangles that the view may see.
      if (const GpuMesh* gm = meshes.get(inst->mesh); gm && !gm->runs.empty() && !inst->palette && !inst->unculled &&
                                                      m != state.materials.end() && m->second.kind < kinds.size()) {
        const MaterialShaders& shaders = kinds[m->second.kind].shaders;
        if (shaders.vertex.empty() && shaders.prepass_vertex.empty()) {
          if (!frustum) frustum = Frustum::from_clip_from_world(v.clip_from_world);
          c.ranges = visible_runs(*gm, *frustum, inst->world_from_local, view->second.reach);
          if (c.ranges->empty()) continue;
        }
      }
      // The runs whatever lights reach them, for the passes that light nothing.
      const std::optional<std::vector<IndexRange>> whole = joined(c.ranges);
      // Opaque and masked meshes of materials that take part are drawn into the prepass first; the main
      // pass then shades only what the prepass left nearest.
      std::uint32_t main_bits = 0;
      gpu::BindGroupId main_group = view->second.bind_group;
      if (pre && m != state.materials.end() && m->second.properties.reads_prepass_depth) {
        // Drawn with the copy of the prepass depth, which the frame makes after the prepass.
        const gpu::BindGroupId g = depth_reading_group(render, r, view->second, *textures);
        if (!g) continue;
        main_group = g;
        main_bits = kReadsPrepassDepth;
        // Where the box bounds what the draw makes (the standard vertex stages; a skinned mesh's box
        // follows its pose), only the pixels it covers; else all of them.
        const bool bounded = m->second.kind < kinds.size() && kinds[m->second.kind].shaders.vertex.empty();
        copy_pixels = united(copy_pixels,
                             covered_pixels(v.clip_from_world, bounded ? inst->world_aabb : std::nullopt,
                                            static_cast<float>(textures->width), static_cast<float>(textures->height)));
      }
      bool in_prepass = false;
      if (pre && m != state.materials.end() && m->second.properties.prepass &&
          !m->second.properties.alpha_mode.blended()) {
        gpu::MeshDraw pd;
        if (make_draw(render, r, state, extracted, *inst,
                      {PassKind::Prepass, prepass_bits, view->second.prepass_bind_group}, pd)) {
          append_ranges(prepass_draws, pd, whole);
          in_prepass = true;
          if (!own_depth) main_bits |= kDepthPrepassed;
          if (record) record->prepass_pipelines[e.bits] = pd.pipeline;
          // The pipeline with all the targets is made meanwhile, so that the first frame that writes
          // them (a reader coming) draws the whole prepass.
          if (made_bits != prepass_bits &&
              state.prepared_prepass_variants.insert(std::uint64_t{pd.pipeline} << 8 | made_bits).second) {
            gpu::MeshDraw full;
            if (make_draw(render, r, state, extracted, *inst,
                          {PassKind::Prepass, made_bits, view->second.prepass_bind_group}, full))
              r.prepare_render_pipeline(full.pipeline, made_formats, true, 1);
          }
        }
      }
      PipelineKey key;
      if (!make_draw(render, r, state, extracted, *inst, {PassKind::Main, main_bits, main_group}, c.draw, &c.blend,
                     &key)) {
        if (in_prepass) {
          prepass_draws.resize(prepass_draws.size() - (whole ? whole->size() : 1));
          if (record) record->prepass_pipelines.erase(e.bits);
        }
        continue;
      }
      if (module_lit && (main_bits & kDepthPrepassed) && !c.blend) {
        append_ranges(passes->module_lit_fallback, c.draw, whole);
        continue;
      }
      // The light lists the draw's fragments can meet: the view's, narrowed to the point and spot lights
      // that reach its box where the box bounds what it draws (the standard vertex stages; a skinned
      // mesh's box follows its pose).
      // A part of its runs per set of lists, each drawn with the pipeline that has only those loops.
      const bool boxed = kinds.at(key.kind).shaders.vertex.empty();
      const ViewLightReach& reach = view->second.reach;
      std::vector<std::pair<std::uint32_t, std::optional<std::vector<IndexRange>>>> parts;
      if (c.ranges) {
        for (const IndexRange& range : *c.ranges) {
          const std::uint32_t lists = boxed ? range.light_lists : reach.lists;
          auto part = std::find_if(parts.begin(), parts.end(), [&](auto& p) { return p.first == lists; });
          if (part == parts.end()) part = parts.insert(parts.end(), {lists, std::vector<IndexRange>{}});
          part->second->push_back(range);
        }
      } else {
        parts.emplace_back(boxed ? reach.lists_for(inst->world_aabb) : reach.lists, std::nullopt);
      }
      const gpu::PipelineId full = c.draw.pipeline;
      for (auto& [lists, ranges] : parts) {
        Candidate part{c.blend, 0, 0, c.draw, std::move(ranges)};
        if (kinds.at(key.kind).shaders.light_lists && lists != kAllLightLists) {
          PipelineKey variant = key;
          variant.light_lists = static_cast<std::uint8_t>(lists);
          if (auto id = pipeline_for(render, r, state, variant, m->second))
            part.draw.pipeline = settled_pipeline(r, *id, full, !plan.captures.empty());
        }
        if (record) record->main.emplace(e.bits, part.draw.pipeline);
        part.primary = part.draw.pipeline;
        part.secondary = part.draw.bind_groups[1];
        if (part.blend) {
          // Farther first: larger squared distances sort before smaller ones.
          const float dist = (inst->world_from_local.translation - eye).length_squared();
          std::uint32_t bits = 0;
          std::memcpy(&bits, &dist, sizeof bits);
          part.primary = ~std::uint64_t{bits};
          part.secondary = part.draw.pipeline;
        }
        candidates.push_back(std::move(part));
      }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      if (a.blend != b.blend) return !a.blend;
      if (a.primary != b.primary) return a.primary < b.primary;
      return a.secondary < b.secondary;
    });
    auto& draws = passes->main.draws;
    draws.reserve(draws.size() + candidates.size());
    for (auto& c : candidates) append_ranges(draws, c.draw, c.ranges);
    if (pre) {
      std::stable_sort(prepass_draws.begin(), prepass_draws.end(), [](auto& a, auto& b) {
        return std::tie(a.pipeline, a.bind_groups[1]) < std::tie(b.pipeline, b.bind_groups[1]);
      });
      pre->draws.insert(pre->draws.end(), prepass_draws.begin(), prepass_draws.end());
      if (copy_pixels && copy_pixels->x1 > copy_pixels->x0 && copy_pixels->y1 > copy_pixels->y0)
        passes->prepasses.push_back(depth_copy_pass(view->second, *textures, *copy_pixels));
    }
  }
}

}  // namespace engine::inline pbr::detail
