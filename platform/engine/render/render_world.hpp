#pragma once
// The render world's resources that other render modules build on.
//   GpuImages, GpuMeshes: the GPU side of image and mesh assets, made and replaced from their asset
//   events in RenderSet::PrepareAssets (a mesh's attributes lie one after another in one vertex buffer,
//   each at its own offset; its indices in an index buffer).
//   ExtractedViews: every active 3D camera, in drawing order, as extracted this frame.
//   FramePlan: the frame's passes in the order they run: passes before every view (shadow maps,
//   compute), then per camera whose target exists its prepasses, its main pass and the passes after it
//   (post-processing); and the captures. The main passes are made in RenderSet::Queue, set
//   QueueViewPasses; modules add their draws to a camera's pass after QueueViewPasses, and
//   RenderSet::Draw hands the plan, in order, to the renderer.
// report_render_error hands a GPU error to the app's render error handler; rendering_active tells
// whether there is a renderer and the handler has not stopped rendering. asset_changes reads a store's
// asset events for extraction.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ecs/message.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/math/math.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/render/visibility.hpp"
#include "gpu/renderer.hpp"

namespace engine::inline render {

struct GpuImage {
  gpu::TextureId texture = 0;
  gpu::TextureDesc desc;
  TextureFormat source_format = TextureFormat::Rgba8UnormSrgb;  // the image's own (before any decoding)
  gpu::SamplerDesc sampler;
  std::uint64_t changed = 0;  // GpuImages::texel_changes at the last change to its texture or texels
};
struct GpuImages {
  std::unordered_map<AssetId<Image>, GpuImage> images;
  std::uint64_t generation = 0;  // counts the frames in which an image was added, replaced or removed
  // Counts every change to an image's texture or texels, also those written in place (see GpuImage::changed).
  std::uint64_t texel_changes = 0;
  void mark_changed(GpuImage& image) { image.changed = ++texel_changes; }
  const GpuImage* get(const AssetId<Image>& id) const {
    auto it = images.find(id);
    return it == images.end() ? nullptr : &it->second;
  }
};

struct GpuMesh {
  struct Slot {
    std::uint64_t attribute = 0;  // MeshVertexAttribute id
    gpu::VertexFormat format = gpu::VertexFormat::Float32x3;
    std::uint64_t offset = 0;  // in the vertex buffer
  };
  gpu::BufferId vertex_buffer = 0;
  std::vector<Slot> slots;
  gpu::BufferId index_buffer = 0;  // 0 without indices
  gpu::IndexFormat index_format = gpu::IndexFormat::Uint32;
  // vertex_count: what a draw without an index buffer takes (0 for a mesh whose index list is empty).
  std::uint32_t vertex_count = 0, index_count = 0;
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  // A large indexed triangle list (kRunsFrom triangles and more) lies in the index buffer in runs, one per
  // cell of a grid across its two widest axes (the triangles of a cell keep their order; the cells follow
  // one another row by row), each with its local box, so that a view can leave out the runs it cannot see.
  // Empty for other meshes.
  struct Run {
    Aabb box;
    std::uint32_t first = 0, count = 0;  // in indices
  };
  static constexpr std::uint32_t kRunTriangles = 256, kRunsFrom = 16 * kRunTriangles;
  std::vector<Run> runs;
  const Slot* slot(const MeshVertexAttribute& a) const {
    for (auto& s : slots)
      if (s.attribute == a.id) return &s;
    return nullptr;
  }
};
struct GpuMeshes {
  std::unordered_map<AssetId<Mesh>, GpuMesh> meshes;
  const GpuMesh* get(const AssetId<Mesh>& id) const {
    auto it = meshes.find(id);
    return it == meshes.end() ? nullptr : &it->second;
  }
};

struct ExtractedView {
  ecs::Entity camera{};  // the main-world camera
  std::int32_t order = 0;
  Mat4 clip_from_world;
  Mat4 clip_from_view;
  Affine3 world_from_view;
  Mat4 prev_clip_from_world;  // last frame's, without jitter (this frame's on the camera's first frame)
  Vec2 jitter{};              // normalised device offset applied to clip_from_world this frame
  bool orthographic = false;
  std::uint32_t width = 0, height = 0;  // target pixels
  std::vector<ecs::Entity> visible;     // the camera's VisibleEntities
};
// `clip_from` shifted by `ndc_jitter` in normalised device units at every depth (x' = x + offset.x * w,
// y alike): the jittered projection the view's draws, and so its depth and G-buffer, were made with.
inline Mat4 jittered_clip(const Mat4& clip_from, Vec2 ndc_jitter) {
  if (ndc_jitter.x == 0.0f && ndc_jitter.y == 0.0f) return clip_from;
  Mat4 shift = Mat4::identity();
  shift.w_axis.x = ndc_jitter.x;
  shift.w_axis.y = ndc_jitter.y;
  return shift * clip_from;
}
struct ExtractedViews {
  std::vector<ExtractedView> views;
};

// The passes of one camera: its prepasses, its main pass (in which meshes and, without passes after
// it, the interface are drawn) and the passes after it.
struct ViewPasses {
  ecs::Entity camera{};  // the main-world camera
  std::vector<gpu::RenderPass> prepasses;
  gpu::RenderPass main;
  std::vector<gpu::RenderPass> after;
  // A camera whose deferred lighting a module does (SkipDeferredLighting): the main draws of the meshes
  // that went into its G-buffer. They open the main pass unless the module lit the view this frame and
  // set `module_lit`, so that a camera the module cannot light yet keeps its raster image.
  std::vector<gpu::MeshDraw> module_lit_fallback;
  bool module_lit = false;
};

struct FramePlan {
  std::vector<gpu::RenderPass> before_views;
  std::vector<ViewPasses> views;
  std::vector<gpu::PassTarget> captures;
  std::vector<ecs::Entity> capture_entities;
  // The main pass of a camera; none when its target was not there this frame.
  gpu::RenderPass* pass_of(ecs::Entity camera) {
    auto* v = view_of(camera);
    return v ? &v->main : nullptr;
  }
  ViewPasses* view_of(ecs::Entity camera) {
    for (auto& v : views)
      if (v.camera == camera) return &v;
    return nullptr;
  }
  // Every pass in running order, moved out of the plan.
  std::vector<gpu::RenderPass> take_ordered();
};

// The set in RenderSet::Queue in which the render layer makes the frame's passes.
struct QueueViewPasses {};

void report_render_error(ecs::World& render, const gpu::Error& error);
bool rendering_active(ecs::World& render);

// GPU objects that render modules keep up to date each frame, touching the GPU only on a change.
// A uniform buffer the size of `bytes`, made when missing (or of another size) and written only when
// its bytes differ from those it holds; false (reported) when the GPU refused. `replaced` tells
// whether a new buffer was made (bind groups naming the old one must be made again).
bool sync_uniform(ecs::World& render, gpu::Renderer& r, gpu::BufferId& buffer, std::vector<std::uint8_t>& held,
                  std::vector<std::uint8_t> bytes, bool* replaced = nullptr);
// A storage buffer that grows to what it must hold (at least `minimum` bytes).
struct StorageBuffer {
  gpu::BufferId buffer = 0;
  std::uint64_t capacity = 0;
  std::vector<std::uint8_t> bytes;
};
bool sync_storage(ecs::World& render, gpu::Renderer& r, StorageBuffer& b, std::vector<std::uint8_t> bytes,
                  std::uint64_t minimum, bool* replaced = nullptr);
// Makes the group and puts it in place of `group`'s old one; false (reported) when the GPU refused.
bool replace_bind_group(ecs::World& render, gpu::Renderer& r, gpu::BindGroupId& group, const gpu::BindGroupDesc& desc);
// A bind group made again only when its entries change.
struct CachedBindGroup {
  gpu::BindGroupId group = 0;
  std::vector<gpu::BindGroupEntry> entries;
  // The group for these entries; 0 (reported) when the GPU refused.
  gpu::BindGroupId get(ecs::World& render, gpu::Renderer& r, std::vector<gpu::BindGroupEntry> want);
  void release(gpu::Renderer& r);
};

// The assets named by events the cursor has not read, each once in the order first met, with whether
// its last event took it away (removed or unused); the last event of an asset decides, and its current
// value is what goes to the GPU.
template <class T>
std::vector<std::pair<AssetId<T>, bool>> asset_changes(ecs::MessageCursor<AssetEvent<T>>& cursor,
                                                       const ecs::Messages<AssetEvent<T>>& events) {
  using K = typename AssetEvent<T>::Kind;
  std::vector<std::pair<AssetId<T>, bool>> out;
  std::unordered_map<AssetId<T>, std::size_t> at;
  for (auto* e : cursor.read(events)) {
    if (e->kind == K::LoadedWithDependencies) continue;
    const bool removed = e->kind == K::Removed || e->kind == K::Unused;
    auto [it, fresh] = at.try_emplace(e->id, out.size());
    if (fresh)
      out.emplace_back(e->id, removed);
    else
      out[it->second].second = removed;
  }
  return out;
}

}  // namespace engine::inline render
