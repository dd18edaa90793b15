// The ambient occlusion and contact shadows of 3D cameras (screen_space_occlusion.hpp): their extraction,
// the per-camera textures and pipelines, and the view-graph node that puts the four passes after the
// camera's prepass.

#include "engine/pbr/screen_space_occlusion.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "engine/pbr/pbr_internal.hpp"
#include "engine/render/world_query.hpp"

namespace engine::inline pbr {

namespace {

using namespace detail;

// Each frame, extraction copies the occlusion settings of active 3D cameras out of the main world,
// the prepare system matches each camera's view with textures and decides whether it is active,
// and the graph node queues raw, blur, temporal and copy passes for active ones.
// ScreenOcclusionState carries the textures, pipelines and history from frame to frame, so
// preparation has to run before the node and before the main pass asks for its texture. Where a
// camera is not active, the main pass gets a white texel. Creation errors are reported and leave
// the camera without the effect.
constexpr std::size_t kContactLights = 2;
// The share the new frame takes in the filter over time.
constexpr float kNewFrameWeight = 0.2f;
// Shared by the textures and by the pipeline preparation below; a pipeline prepared for another
// format would not fit the targets it draws into.
constexpr gpu::Format kOcclusionFormat = gpu::Format::Rgba16Float;
constexpr std::string_view kShaders = "embedded://engine/pbr/shaders/";

struct CameraOcclusion {
  std::optional<ScreenSpaceAmbientOcclusion> ssao;
  std::optional<ContactShadows> contact;
};
struct ExtractedOcclusion {
  std::unordered_map<std::uint64_t, CameraOcclusion> cameras;  // by main-world camera
  // Null means the camera asked for neither effect this frame. The pointer lasts until the next
  // extraction clears the map.
  const CameraOcclusion* get(ecs::Entity camera) const {
    auto it = cameras.find(camera.bits);
    return it == cameras.end() ? nullptr : &it->second;
  }
};

// A camera's textures (each Rgba16Float of the view's size: red the ambient's share, green and blue the
// contact lights', alpha the view depth) and the passes' uniform and bind groups.
struct CameraOcclusionGpu {
  std::uint32_t width = 0, height = 0;
  gpu::TextureId raw = 0, blurred = 0, resolved = 0, history = 0;
  gpu::BufferId uniform = 0;
  std::vector<std::uint8_t> uniform_bytes;
  CachedBindGroup raw_group, blur_group, temporal_group, copy_group;
  bool active = false;         // the main pass reads `resolved` this frame
  bool history_valid = false;  // `history` holds last frame's result
};

// An id of 0 means not made. `frame` goes up once per prepare, however many cameras there are, so
// all cameras share one noise count in a frame.
struct ScreenOcclusionState {
  std::unordered_map<std::uint64_t, CameraOcclusionGpu> cameras;
  gpu::PipelineId raw = 0, blur = 0, temporal = 0, copy = 0;
  bool pipelines_made = false;
  gpu::TextureId white = 0;
  std::uint64_t frame = 0;
};

void extract_occlusion(ecs::World& render) {
  auto& out = render.resource_mut<ExtractedOcclusion>();
  // Cleared before the early return, so a missing main world leaves no camera with last frame's
  // settings.
  out.cameras.clear();
  auto* m = render.get_resource<MainWorld>();
  if (!m || !m->world) return;
  render::detail::for_each<ecs::Entity, const Camera&, ecs::With<Camera3d>, ecs::Opt<ScreenSpaceAmbientOcclusion>,
                           ecs::Opt<ContactShadows>>(*m->world, [&](auto item) {
    auto [e, cam, ssao, contact] = item;
    // An entry therefore has at least one of its two settings, and a camera that is switched off
    // loses its entry, which makes the prepare system release its textures.
    if (!cam.is_active || (!ssao && !contact)) return;
    CameraOcclusion c;
    if (ssao) c.ssao = *ssao;
    if (contact) c.contact = *contact;
    out.cameras[e.bits] = c;
  });
}

// Works on partly made or empty state, since ids of 0 are skipped. Resetting `g` at the end also
// clears the size, `active` and `history_valid`, so the next use starts from nothing.
void release(gpu::Renderer& r, CameraOcclusionGpu& g) {
  for (auto t : {g.raw, g.blurred, g.resolved, g.history})
    if (t) r.destroy_texture(t);
  if (g.uniform) r.destroy_buffer(g.uniform);
  for (auto* group : {&g.raw_group, &g.blur_group, &g.temporal_group, &g.copy_group}) group->release(r);
  g = {};
}

// The size is stored only once all four textures exist. On failure the ones already made stay in
// `g`, and the caller must release them.
bool make_textures(ecs::World& render, gpu::Renderer& r, CameraOcclusionGpu& g, std::uint32_t w, std::uint32_t h) {
  for (auto* t : {&g.raw, &g.blurred, &g.resolved, &g.history}) {
    auto made = r.create_texture(
        {w, h, 1, kOcclusionFormat, gpu::TextureUsage::RenderTarget | gpu::TextureUsage::Sampled, 1, 1});
    if (!made) {
      report_render_error(render, made.error());
      return false;
    }
    *t = *made;
  }
  g.width = w;
  g.height = h;
  return true;
}

// White reads as 1.0 in every channel, a full share of light, so sampling it occludes nothing. On
// failure it returns 0, and the prepare system tries again next frame.
gpu::TextureId white_texel(ecs::World& render, gpu::Renderer& r) {
  auto t =
      r.create_texture({1, 1, 1, gpu::Format::Rgba8Unorm, gpu::TextureUsage::Sampled | gpu::TextureUsage::CopyDst});
  if (!t) {
    report_render_error(render, t.error());
    return 0;
  }
  const std::uint8_t white[4] = {255, 255, 255, 255};
  if (auto ok = r.write_texture(*t, 0, {0, 0, 1, 1}, white); !ok) {
    report_render_error(render, ok.error());
    r.destroy_texture(*t);
    return 0;
  }
  return *t;
}

// The fragment name is appended to the shader folder. The layout's binding numbers must match the
// entries that the node puts into its bind groups.
std::optional<gpu::PipelineId> fullscreen_pipeline(ecs::World& render, gpu::Renderer& r, std::string_view fragment,
                                                   std::vector<gpu::BindGroupLayoutEntry> layout) {
  gpu::RenderPipelineDesc d;
  d.vertex_shader = "embedded://engine/core_pipeline/shaders/fullscreen.vert";
  d.fragment_shader = std::string(kShaders) + std::string(fragment);
  d.bind_group_layouts = {std::move(layout)};
  d.cull = gpu::CullMode::None;
  d.depth_test = d.depth_write = false;
  auto id = r.create_render_pipeline(d);
  if (!id) {
    report_render_error(render, id.error());
    return std::nullopt;
  }
  return *id;
}

// The four pipelines, made and finished on the first frame that wants them (a frame that shows the
// occlusion at all shows it whole), so that the main pass can rely on their results.
bool pipelines_ready(ecs::World& render, gpu::Renderer& r, ScreenOcclusionState& s) {
  using K = gpu::BindingKind;
  if (!s.pipelines_made) {
    // Set before the attempt, so that a failure is reported once and not again in each frame.
    s.pipelines_made = true;
    const auto raw = fullscreen_pipeline(render, r, "screen_occlusion.frag",
                                         {{1, K::SampledImage}, {2, K::SampledImage}, {4, K::UniformBuffer}});
    const auto blur = fullscreen_pipeline(render, r, "screen_occlusion_blur.frag",
                                          {{0, K::SampledImage}, {2, K::SampledImage}, {4, K::UniformBuffer}});
    const auto temporal = fullscreen_pipeline(render, r, "screen_occlusion_temporal.frag",
                                              {{0, K::SampledImage}, {1, K::SampledImage}, {4, K::UniformBuffer}});
    const auto copy = fullscreen_pipeline(render, r, "texel_copy.frag", {{0, K::SampledImage}});
    if (!raw || !blur || !temporal || !copy) return false;
    // Stored only when all four exist, so a nonzero `raw` stands for the whole set in the test
    // below.
    s.raw = *raw, s.blur = *blur, s.temporal = *temporal, s.copy = *copy;
    const gpu::Format formats[1] = {kOcclusionFormat};
    for (auto id : {s.raw, s.blur, s.temporal, s.copy}) r.prepare_render_pipeline(id, formats, true, 1);
    // Blocks until the compiles end, so the state check below can already succeed in this same
    // frame.
    r.wait_for_pipelines();
  }
  if (!s.raw) return false;
  for (auto id : {s.raw, s.blur, s.temporal, s.copy})
    if (r.render_pipeline_state(id) != gpu::PipelineState::Ready) return false;
  return true;
}

// Before the views' main sets are made: each camera with occlusion gets its textures at its view's size;
// it is active once its prepass textures and the pipelines are there.
void prepare_screen_occlusion(ecs::World& render) {
  if (!rendering_active(render)) return;
  auto& r = *render.resource<RenderDevice>().renderer;
  auto& s = render.resource_mut<ScreenOcclusionState>();
  const auto& extracted = render.resource<ExtractedOcclusion>();
  const auto& prepasses = render.resource<ViewPrepasses>();
  ++s.frame;
  if (!s.white) s.white = white_texel(render, r);
  // Cameras still wanted move from the old map into this one; whatever stays behind has lost its
  // view or its settings and is released after the loop.
  std::unordered_map<std::uint64_t, CameraOcclusionGpu> kept;
  for (const auto& v : render.resource<ExtractedViews>().views) {
    const CameraOcclusion* c = extracted.get(v.camera);
    // The uniform carries only the perspective terms of the projection, so orthographic views are
    // left out, as are empty ones, which could have no textures.
    if (!c || v.orthographic || v.width == 0 || v.height == 0) continue;
    CameraOcclusionGpu g;
    if (auto it = s.cameras.find(v.camera.bits); it != s.cameras.end()) {
      g = std::move(it->second);
      s.cameras.erase(it);
    }
    // A new entry has size 0 x 0 and takes this path too. A resize, say from 1280 x 720 to 1920 x
    // 1080, drops the history with the old textures, as its texels no longer match the pixels.
    if (g.width != v.width || g.height != v.height) {
      release(r, g);
      if (!make_textures(render, r, g, v.width, v.height)) {
        release(r, g);
        continue;
      }
    }
    const ViewPrepassTextures* pre = prepasses.get(v.camera);
    const bool ready = pipelines_ready(render, r, s);
    // The passes read prepass and occlusion texels of the same pixel, so the sizes must agree.
    g.active = ready && pre && pre->depth && pre->width == v.width && pre->height == v.height;
    // A frame without the passes leaves the history out of date; the filter has to start afresh
    // afterwards.
    if (!g.active) g.history_valid = false;
    kept.emplace(v.camera.bits, std::move(g));
  }
  for (auto& [camera, g] : s.cameras) release(r, g);
  s.cameras = std::move(kept);
}

// The block every pass reads (screen_space_occlusion.glsl).
std::vector<std::uint8_t> occlusion_uniform(const ExtractedView& view, const CameraOcclusion& c,
                                            const ExtractedPbr& extracted, bool normals, bool history_valid,
                                            std::uint64_t frame) {
  // The order and size of what follows must match the shader's block. A disabled effect still
  // writes its vector, as zeros, so that later fields keep their offsets.
  const Mat4& p = view.clip_from_view;
  const Affine3 view_from_world = view.world_from_view.inverse();
  std::vector<std::uint8_t> bytes;
  append_mat4(bytes, Mat4::from_affine(view_from_world));
  append_mat4(bytes, Mat4::from_affine(view.world_from_view));
  append_mat4(bytes, view.prev_clip_from_world);
  // Terms that undo the projection: view x is clip-space x times distance times the first value,
  // and a depth d gives the distance p.w_axis.z / (d + p.z_axis.z).
  append_vec4(bytes, 1.0f / p.x_axis.x, 1.0f / p.y_axis.y, p.z_axis.z, p.w_axis.z);
  append_vec4(bytes, p.x_axis.x, p.y_axis.y, static_cast<float>(view.width), static_cast<float>(view.height));
  // Without a normal prepass the node binds the white texel as normals, which holds no directions,
  // so ambient occlusion is switched off by the last value. Default settings give 0.5, 0.25, 24,
  // 1.
  if (c.ssao && normals)
    append_vec4(bytes, std::max(c.ssao->radius, 1e-3f), std::max(c.ssao->constant_object_thickness, 0.0f),
                static_cast<float>(ssao_sample_count(c.ssao->quality_level)), 1);
  else
    append_vec4(bytes, 0, 0, 0, 0);
  std::vector<Vec3> lights;
  if (c.contact)
    for (const ExtractedLight& l : extracted.lights) {
      // A w of 0 marks a directional light, whose xyz is the direction towards it. It is turned
      // into view space, where the shader marches.
      if (l.position.w != 0.0f) continue;
      if (lights.size() == kContactLights) break;
      lights.push_back(
          view_from_world.transform_vector({l.position.x, l.position.y, l.position.z}).normalize_or_zero());
    }
  // Default settings with one directional light give 0.3, 0.1, 16, 1. A step count of 0 becomes 1,
  // and 100 becomes 64.
  if (c.contact)
    append_vec4(bytes, std::max(c.contact->length, 0.0f), std::max(c.contact->thickness, 0.0f),
                static_cast<float>(std::clamp<std::uint32_t>(c.contact->linear_steps, 1, 64)),
                static_cast<float>(lights.size()));
  else
    append_vec4(bytes, 0, 0, 0, 0);
  // Both slots are written even with fewer lights; the light count above tells how many are real.
  for (std::size_t i = 0; i < kContactLights; ++i) {
    const Vec3 l = i < lights.size() ? lights[i] : Vec3{};
    append_vec4(bytes, l.x, l.y, l.z, 0);
  }
  // The frame number wraps so that it stays small and exact as a float: frame 4097 is sent as 1.
  append_vec4(bytes, static_cast<float>(frame % 4096), history_valid ? 1.0f : 0.0f, kNewFrameWeight, 0);
  return bytes;
}

// Nearest filtering keeps the depth and normals of two surfaces from being mixed at an edge.
gpu::BindGroupEntry sampled(std::uint32_t binding, gpu::TextureId t) {
  gpu::SamplerDesc nearest;
  nearest.mag = nearest.min = gpu::Filter::Nearest;
  return {binding, gpu::BindingKind::SampledImage, 0, 0, 0, t, nearest};
}

// Three vertices with no vertex buffer: one triangle drawn by the fullscreen vertex shader.
gpu::RenderPass fullscreen_pass(std::string_view label, gpu::TextureId target, gpu::PipelineId pipeline,
                                gpu::BindGroupId group) {
  gpu::RenderPass p;
  p.label = std::string(label);
  p.target = {target, 0};
  gpu::MeshDraw d;
  d.pipeline = pipeline;
  d.bind_groups[0] = group;
  d.bind_group_count = 1;
  d.count = 3;
  p.draws.push_back(d);
  return p;
}

// After the camera's prepass: the raw occlusion, its blur, the filter over time into `resolved` and the
// copy of that into the history.
void screen_occlusion_node(RenderNodeContext& ctx) {
  auto& s = ctx.render.resource_mut<ScreenOcclusionState>();
  auto it = s.cameras.find(ctx.view->camera.bits);
  const CameraOcclusion* c = ctx.render.resource<ExtractedOcclusion>().get(ctx.view->camera);
  if (it == s.cameras.end() || !it->second.active || !c) return;
  CameraOcclusionGpu& g = it->second;
  const ViewPrepassTextures* pre = ctx.render.resource<ViewPrepasses>().get(ctx.view->camera);
  if (!pre || !pre->depth) return;
  const gpu::TextureId normals = pre->normal ? pre->normal : s.white;
  auto bytes =
      occlusion_uniform(*ctx.view, *c, ctx.render.resource<ExtractedPbr>(), pre->normal != 0, g.history_valid, s.frame);
  // Must come before the bind group entry is built, because the first call creates the buffer
  // whose id the entry holds.
  if (!sync_uniform(ctx.render, ctx.renderer, g.uniform, g.uniform_bytes, std::move(bytes))) return;
  const gpu::BindGroupEntry uniform{4, gpu::BindingKind::UniformBuffer, g.uniform, 0, 0, 0, {}};
  const auto raw = g.raw_group.get(ctx.render, ctx.renderer, {sampled(1, pre->depth), sampled(2, normals), uniform});
  const auto blur = g.blur_group.get(ctx.render, ctx.renderer, {sampled(0, g.raw), sampled(2, normals), uniform});
  // Until the history is written once, the filter reads none (a white texel stands in its place).
  const auto temporal = g.temporal_group.get(
      ctx.render, ctx.renderer, {sampled(0, g.blurred), sampled(1, g.history_valid ? g.history : s.white), uniform});
  const auto copy = g.copy_group.get(ctx.render, ctx.renderer, {sampled(0, g.resolved)});
  // Checked before anything is queued, so either all four passes run or none does.
  if (!raw || !blur || !temporal || !copy) return;
  auto& out = ctx.passes->prepasses;
  out.push_back(fullscreen_pass(kScreenOcclusionLabel, g.raw, s.raw, raw));
  out.push_back(fullscreen_pass(kScreenOcclusionBlurLabel, g.blurred, s.blur, blur));
  out.push_back(fullscreen_pass(kScreenOcclusionTemporalLabel, g.resolved, s.temporal, temporal));
  // The temporal pass reads `history` while it writes `resolved`, so the result can only be copied
  // back afterwards.
  out.push_back(fullscreen_pass(kScreenOcclusionHistoryLabel, g.history, s.copy, copy));
  // Set after this frame's uniform was built: the first frame tells the shader there is no
  // history, the second that there is.
  g.history_valid = true;
}

}  // namespace

std::uint32_t ssao_sample_count(ScreenSpaceAmbientOcclusionQualityLevel level) {
  switch (level) {
    case ScreenSpaceAmbientOcclusionQualityLevel::Low: return 8;
    case ScreenSpaceAmbientOcclusionQualityLevel::Medium: return 16;
    case ScreenSpaceAmbientOcclusionQualityLevel::High: return 24;
    case ScreenSpaceAmbientOcclusionQualityLevel::Ultra: return 32;
  }
  // Reached only by a value outside the enumerators, which then counts as Medium.
  return 16;
}

// Depends on `active`, so it must be called after this frame's prepare. Without the state resource
// it returns texture 0.
detail::ScreenOcclusionTexture detail::screen_occlusion_texture(const ecs::World& render, ecs::Entity camera) {
  const auto* s = render.get_resource<ScreenOcclusionState>();
  if (!s) return {};
  if (auto it = s->cameras.find(camera.bits); it != s->cameras.end() && it->second.active)
    return {it->second.resolved, true};
  return {s->white, false};
}

void detail::add_screen_space_occlusion(App& app) {
  SubApp* sub = app.render_app();
  if (!sub) return;
  auto& rw = sub->world();
  // Inserted before the systems are added, since they take these resources without checking for
  // them.
  rw.insert_resource(ExtractedOcclusion{});
  rw.insert_resource(ScreenOcclusionState{});
  auto& schedules = rw.schedules();
  schedules.entry(ExtractSchedule)
      .add_systems(ecs::system(&extract_occlusion, "engine::pbr::extract_occlusion").in_set<detail::PbrExtract>());
  schedules.entry(Render).add_systems(
      ecs::system(&prepare_screen_occlusion, "engine::pbr::prepare_screen_occlusion").in_set(RenderSet::PrepareAssets));
  // One node under the first pass's label queues all four passes.
  view_graph_of(app).add({.label = std::string(kScreenOcclusionLabel), .run = &screen_occlusion_node});
}

}  // namespace engine::inline pbr
