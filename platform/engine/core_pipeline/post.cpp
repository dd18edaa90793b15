// The post-processing chain of 3D cameras: which cameras have one, their view textures, the jitter of
// temporal anti-aliasing, and the plugin that sets the chain up.

#include "engine/core_pipeline/post.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <cstring>
#include <mutex>

#include "engine/core_pipeline/post_internal.hpp"
#include "engine/render/world_query.hpp"
#include "gpu/shader.hpp"

namespace engine::inline core_pipeline {

namespace detail {
// Decides per camera whether post-processing applies and prepares what the chain needs, while the
// passes themselves come from a table defined elsewhere. Each frame the main world gets a new
// jitter offset, extraction copies the active 3D cameras' settings into ExtractedPost, the offset
// is folded into the view matrices, and then textures are allocated and the main pass is
// redirected into them. ViewTargets and PostState are keyed by the main-world camera's bits and
// kept in step, so an entry dropped from one is dropped from the other. The plugin at the end
// registers these steps in that order and links the chain's nodes.
void register_core_pipeline_shaders(gpu::ShaderRegistry& registry);  // generated from shaders/ by the build
}

namespace {

using namespace detail;

// Null while rendering is inactive, so callers have to check before they touch any GPU state.
gpu::Renderer* renderer_of(ecs::World& render) {
  if (!rendering_active(render)) return nullptr;
  return render.resource<RenderDevice>().renderer.get();
}

// Destroys what the view owns and resets both records. The normals and motion vectors in the
// target are borrowed from the prepass, so they are not destroyed here. The reset also zeroes the
// stored size, and clears `seen`, which a caller that goes on using the view must set again.
void release_view(gpu::Renderer& r, ViewTarget& t, ViewState& vs) {
  for (auto id : {t.main, t.post[0], t.post[1]})
    if (id) r.destroy_texture(id);
  if (t.depth) r.destroy_texture(t.depth);
  for (auto id : vs.bloom.down) r.destroy_texture(id);
  for (auto id : vs.bloom.up) r.destroy_texture(id);
  for (auto id : vs.taa.texture)
    if (id) r.destroy_texture(id);
  for (auto id : {vs.smaa.edges, vs.smaa.weights, vs.smaa.edge_depth})
    if (id) r.destroy_texture(id);
  for (auto& [k, g] : vs.groups) g.release(r);
  for (auto& [k, b] : vs.uniforms) r.destroy_buffer(b);
  t = {};
  vs = {};
}

// ---- main world

void update_jitter(ecs::World& world) {
  // Without a frame counter the offset stays at that of frame 0.
  std::uint64_t frame = world.get_resource<FrameCount>() ? world.resource<FrameCount>().value : 0;
  const Vec2 offset = temporal_jitter(frame);
  render::detail::for_each<ecs::Mut<TemporalJitter>>(world, [&](auto j) { j.set_if_neq(TemporalJitter{offset}); });
}

// ---- extraction

void extract_post(ecs::World& render) {
  auto& out = render.resource_mut<ExtractedPost>();
  out.cameras.clear();
  auto* m = render.get_resource<MainWorld>();
  if (!m || !m->world) return;
  ecs::World& main = *m->world;
  const auto* levels = main.get_resource<BloomLevels>();
  // An absent resource counts as enabled.
  out.bloom_compute = !levels || levels->compute;
  // Cameras whose reset flag is to be cleared, collected here so that the components are changed
  // only after the query has finished.
  std::vector<ecs::Entity> resets;
  render::detail::for_each<ecs::Entity, const Camera&, ecs::With<Camera3d>, ecs::Has<Hdr>, ecs::Opt<Tonemapping>,
                           ecs::Opt<ColorGrading>, ecs::Opt<Bloom>, ecs::Opt<Fxaa>, ecs::Opt<TemporalAntiAliasing>,
                           ecs::Opt<TemporalJitter>, ecs::Opt<ContrastAdaptiveSharpening>,
                           ecs::Opt<SmaaSettings>>(main, [&](auto item) {
    auto [e, cam, hdr, tonemapping, grading, bloom, fxaa, taa, jitter, cas, smaa] = item;
    if (!cam.is_active) return;
    CameraPost p;
    p.hdr = hdr;
    if (tonemapping) p.tonemapping = *tonemapping;
    if (grading) p.lut = grading->lut.id();
    // Zero intensity is treated as no bloom, so a camera with nothing else set does not become
    // post-processed for it.
    if (bloom && bloom->intensity > 0) p.bloom = *bloom;
    if (fxaa && fxaa->enabled) p.fxaa = *fxaa;
    if (cas && cas->enabled) p.cas = *cas;
    float threshold;
    std::uint32_t steps;
    const int preset = smaa ? static_cast<int>(smaa->preset) : 0;
    // Only the validity result matters here; threshold and steps are discarded. With a preset
    // value of 7, for example, the check fails, the error is logged once for that camera and
    // value, and p.smaa receives the last accepted settings or stays empty.
    p.smaa = out.smaa.check(e.bits, smaa, smaa && smaa_preset_parameters(smaa->preset, threshold, steps), preset, [&] {
      spdlog::error(
          "engine::core_pipeline: SmaaSettings::preset {} of camera {} is not one of Low, Medium, High and Ultra; "
          "the camera keeps its previous SMAA settings",
          preset, e.bits);
    });
    if (taa) {
      p.taa = *taa;
      if (taa->reset) resets.push_back(e);
    }
    // Jitter counts only together with temporal anti-aliasing; a leftover TemporalJitter component
    // alone leaves the projection steady.
    if (taa && jitter) p.jitter = jitter->offset;
    out.cameras[e.bits] = p;
  });
  // Cameras gone or inactive start over.
  out.smaa.forget_unless([&](std::uint64_t camera) { return out.cameras.contains(camera); });
  // A reset takes effect for one frame.
  for (auto e : resets) main.get_mut<TemporalAntiAliasing>(e)->reset = false;
}

// The jitter goes into the projection after extraction, before anything draws with it.
void jitter_views(ecs::World& render) {
  const auto& post = render.resource<ExtractedPost>().cameras;
  for (auto& v : render.resource_mut<ExtractedViews>().views) {
    auto it = post.find(v.camera.bits);
    // The size test also guards the divisions below.
    if (it == post.end() || !it->second.taa || v.width == 0 || v.height == 0) continue;
    // Pixels to normalised device coordinates, which span 2 across the view: an offset of -0.25
    // pixels at width 1000 gives -0.0005. Y changes sign because pixel rows run downwards while
    // the coordinate runs upwards.
    const Vec2 ndc{2 * it->second.jitter.x / static_cast<float>(v.width),
                   -2 * it->second.jitter.y / static_cast<float>(v.height)};
    v.clip_from_world = jittered_clip(v.clip_from_world, ndc);
    v.jitter = ndc;
  }
}

// Disabled effects were already dropped at extraction, so presence alone is enough.
bool has_post(const CameraPost& p) {
  return p.hdr || p.tonemapping != Tonemapping::None || p.lut || p.bloom || p.fxaa || p.smaa || p.cas || p.taa;
}

void queue_view_targets(ecs::World& render) {
  gpu::Renderer* r = renderer_of(render);
  if (!r) return;
  auto& targets = render.resource_mut<ViewTargets>();
  auto& state = render.resource_mut<PostState>();
  auto& plan = render.resource_mut<FramePlan>();
  const auto& post = render.resource<ExtractedPost>().cameras;
  const auto& triggers = render.resource<PostTriggers>().triggers;
  const auto& prepasses = render.resource<ViewPrepasses>();
  // Mark and sweep: views still wanted set `seen` again below, and the last loop frees the others.
  for (auto& [k, vs] : state.views) vs.seen = false;
  for (auto& v : render.resource<ExtractedViews>().views) {
    ViewPasses* passes = plan.view_of(v.camera);
    if (!passes || v.width == 0 || v.height == 0) continue;
    auto p = post.find(v.camera.bits);
    bool wanted = p != post.end() && has_post(p->second);
    FullscreenInputs inputs;
    // No early exit, because the pass inputs of every matching trigger have to be merged.
    for (auto& t : triggers)
      if (auto in = t(render, v.camera)) {
        wanted = true;
        inputs.depth |= in->depth;
        inputs.normals |= in->normals;
        inputs.motion_vectors |= in->motion_vectors;
      }
    if (!wanted) continue;
    // A new entry has size 0, which differs from any accepted view size, so its textures are
    // created below.
    auto& t = targets.views[v.camera.bits];
    auto& vs = state.views[v.camera.bits];
    vs.seen = true;
    vs.bloom_composite.reset();
    vs.scene_material.reset();
    vs.tonemapping.reset();
    vs.opaque_pass = 0;
    vs.folded_pass = 0;
    vs.tonemapping_folded.reset();
    const bool hdr = p != post.end() && p->second.hdr;
    const gpu::Format format = hdr ? gpu::Format::Rgba16Float : gpu::Format::Rgba8Srgb;
    const ViewPrepassTextures* pre = prepasses.get(v.camera);
    // A depth texture of the view's own is needed only when a pass reads depth and no depth
    // prepass supplies it.
    const bool own_depth = inputs.depth && !(pre && pre->depth);
    // Any change of size, format or depth ownership rebuilds everything, including the
    // anti-aliasing history: adding Hdr to a camera switches the format and so starts over.
    if (t.width != v.width || t.height != v.height || t.format != format || (t.depth != 0) != own_depth) {
      release_view(*r, t, vs);
      vs.seen = true;
      t.width = v.width;
      t.height = v.height;
      t.format = format;
      // An HDR view's texture can also be written by compute passes (a module's lighting) where the
      // device allows it.
      const std::uint32_t main_usage =
          hdr && r->supports_format(format, gpu::TextureUsage::Storage) ? gpu::TextureUsage::Storage : 0;
      if (!remake_texture(render, *r, t.main, v.width, v.height, format, main_usage) ||
          !remake_texture(render, *r, t.post[0], v.width, v.height, format) ||
          !remake_texture(render, *r, t.post[1], v.width, v.height, format) ||
          (own_depth && !remake_texture(render, *r, t.depth, v.width, v.height, gpu::Format::Depth32Float))) {
        // Frees whatever was created before the failure. The pass plan is still untouched, so the
        // camera draws straight into its own target this frame.
        release_view(*r, t, vs);
        targets.views.erase(v.camera.bits);
        state.views.erase(v.camera.bits);
        continue;
      }
    }
    t.color = t.main;
    t.normals = pre ? pre->normal : 0;
    t.motion_vectors = pre ? pre->motion_vectors : 0;
    if (pre && pre->depth) t.depth = 0;
    // The main pass draws into the view's texture; the interface waits for the output pass.
    vs.output = passes->main.target;
    // The quads leave the main pass, otherwise the interface would be drawn into the view texture
    // and post-processed too.
    vs.quads = std::move(passes->main.quads);
    passes->main.quads.clear();
    passes->main.target = {t.main, 0};
    // Recorded before the clear colour is filled in, since afterwards every main pass here clears.
    // Transparent black keeps undrawn pixels at alpha 0.
    vs.overlay = !passes->main.clear;
    if (vs.overlay) passes->main.clear = std::array<float, 4>{0, 0, 0, 0};
    if (own_depth) passes->main.depth = gpu::DepthTarget{t.depth, 0, 0.0f};
  }
  // Cameras without post-processing give their textures up.
  for (auto it = state.views.begin(); it != state.views.end();) {
    if (it->second.seen) {
      ++it;
      continue;
    }
    if (auto t = targets.views.find(it->first); t != targets.views.end()) {
      release_view(*r, t->second, it->second);
      targets.views.erase(t);
    }
    it = state.views.erase(it);
  }
}

}  // namespace

// The value indexes the table directly, so it must be one of the enumerators: High gives 0.125.
float fxaa_edge_threshold(Sensitivity s) {
  constexpr float v[] = {0.25f, 0.166f, 0.125f, 0.063f, 0.031f};
  return v[static_cast<int>(s)];
}
float fxaa_edge_threshold_min(Sensitivity s) {
  constexpr float v[] = {0.0833f, 0.0625f, 0.0312f, 0.0156f, 0.0078f};
  return v[static_cast<int>(s)];
}

// On false, neither output has been written.
bool smaa_preset_parameters(SmaaPreset preset, float& threshold, std::uint32_t& search_steps) {
  switch (preset) {
    case SmaaPreset::Low: threshold = 0.15f, search_steps = 4; return true;
    case SmaaPreset::Medium: threshold = 0.1f, search_steps = 8; return true;
    case SmaaPreset::High: threshold = 0.1f, search_steps = 16; return true;
    case SmaaPreset::Ultra: threshold = 0.05f, search_steps = 32; return true;
  }
  return false;
}

// Mirrors the digits of the index around the radix point, in base 2 for x and base 3 for y, then
// centres the result on 0. Frame 1 uses index 2: 0.25 and 0.667, giving about (-0.25, 0.167).
// Frame 8 repeats frame 0.
Vec2 temporal_jitter(std::uint64_t frame) {
  auto halton = [](std::uint64_t i, std::uint64_t base) {
    float f = 1, r = 0;
    while (i > 0) {
      f /= static_cast<float>(base);
      r += f * static_cast<float>(i % base);
      i /= base;
    }
    return r;
  };
  // Starts at 1 because index 0 would yield 0 in both bases, an offset at the pixel's corner.
  const std::uint64_t i = frame % 8 + 1;
  return {halton(i, 2) - 0.5f, halton(i, 3) - 0.5f};
}

std::vector<std::uint8_t> Vignette::uniform() const {
  // The order is the layout of the shader's uniform block; the final zero pads the values to three
  // groups of four floats.
  const float values[12] = {color.r,    color.g,   color.b,  color.a,  intensity,         radius,
                            smoothness, roundness, center.x, center.y, edge_compensation, 0.0f};
  std::vector<std::uint8_t> bytes(sizeof values);
  std::memcpy(bytes.data(), values, sizeof values);
  return bytes;
}

void PostProcessPlugin::build(App& app) {
  static std::once_flag shaders;
  // The registry is global to the process, so several apps must not register the shaders again.
  std::call_once(shaders, [] { detail::register_core_pipeline_shaders(gpu::ShaderRegistry::global()); });
  app.add_systems(PostUpdate, system(&update_jitter, "engine::core_pipeline::update_jitter"));
  app.add_plugins(FullscreenMaterialPlugin<Vignette>{});
  SubApp* sub = app.render_app();
  if (!sub) return;
  auto& rw = sub->world();
  rw.insert_resource(ExtractedPost{});
  rw.insert_resource(ViewTargets{});
  rw.insert_resource(PostState{});
  // Material plugins built earlier may already have added triggers, which a fresh resource would
  // discard.
  if (!rw.contains_resource<PostTriggers>()) rw.insert_resource(PostTriggers{});
  // Temporal anti-aliasing and the fullscreen materials that ask for them read the motion vectors.
  detail::add_prepass_reader(app, [](ecs::World& render, ecs::Entity camera) {
    PrepassReads reads;
    const auto& post = render.resource<ExtractedPost>().cameras;
    if (auto p = post.find(camera.bits); p != post.end() && p->second.taa) reads.motion_vectors = true;
    for (const auto& trigger : render.resource<PostTriggers>().triggers) {
      // One reader is enough, so the remaining triggers need not run.
      if (reads.motion_vectors) break;
      if (auto in = trigger(render, camera)) reads.motion_vectors = in->motion_vectors;
    }
    return reads;
  });
  auto& schedules = rw.schedules();
  schedules.entry(ExtractSchedule).add_systems(ecs::system(&extract_post, "engine::core_pipeline::extract_post"));
  auto& render = schedules.entry(Render);
  render.add_systems(
      ecs::system(&jitter_views, "engine::core_pipeline::jitter_views").in_set(RenderSet::ExtractCommands));
  // Runs after the prepass textures are queued because it reads ViewPrepasses to choose between
  // borrowed and own depth.
  render.add_systems(ecs::system(&queue_view_targets, "engine::core_pipeline::queue_view_targets")
                         .in_set<QueuePrepasses>()
                         .after<detail::QueuePrepassTextures>());
  auto& graph = view_graph_of(app);
  std::string previous;
  for (auto& [label, fn] : kChain) {
    RenderNode node;
    node.label = std::string(label);
    // Each node follows the one before it, which makes the chain strictly sequential; the first
    // has no predecessor.
    if (!previous.empty()) node.after = {previous};
    node.run = fn;
    graph.add(std::move(node));
    previous = std::string(label);
  }
}

}  // namespace engine::inline core_pipeline
