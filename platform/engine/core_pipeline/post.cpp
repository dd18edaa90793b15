// The post-processing chain of 3D cameras: which cameras have one, their view textures, the jitter of
// temporal anti-aliasing, and the chain's passes as view-graph nodes.

#include "engine/core_pipeline/post.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>

#include "engine/render/world_query.hpp"
#include "gpu/device_limits.hpp"
#include "gpu/shader.hpp"

namespace engine::inline core_pipeline {

namespace detail {
void register_core_pipeline_shaders(gpu::ShaderRegistry& registry);  // generated from shaders/ by the build
}

namespace {

constexpr const char* kShaders = "embedded://engine/core_pipeline/shaders/";
constexpr float kTaaWeight = 0.1f;
// The least weight of a frame in a still pixel's history: 64 frames, eight jitter cycles.
constexpr float kTaaStillWeight = 1.0f / 64.0f;

// The weight of this frame in a still pixel's history `frames` frames after it started over: the plain
// mean of the frames so far, down to the floor. A pixel that moves or whose history the clamp to this
// frame's neighbourhood changes takes kTaaWeight (or this, while larger), so that a still view averages the
// whole jitter cycle and settles while motion and changed content stay as quick as before.
float taa_still_weight(std::uint32_t frames) {
  return std::max(1.0f / (static_cast<float>(frames) + 1.0f), kTaaStillWeight);
}

struct PostParams {
  float a[4] = {0, 0, 0, 0};
  float b[4] = {0, 0, 0, 0};
};
// The push constants of bloom_levels.comp: the finest mip's size and the number of mips, their weights.
struct BloomLevelsParams {
  std::int32_t size[4] = {0, 0, 0, 0};
  float weight[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

// The push constants of bloom_down.comp: the first level's size; the threshold and its softness.
struct BloomDownParams {
  std::int32_t size[4] = {0, 0, 0, 0};
  float params[4] = {0, 0, 0, 0};
};

// ---- extracted

struct CameraPost {
  bool hdr = false;
  Tonemapping tonemapping = Tonemapping::None;
  std::optional<AssetId<Image>> lut;
  std::optional<Bloom> bloom;
  std::optional<Fxaa> fxaa;
  std::optional<SmaaSettings> smaa;
  std::optional<ContrastAdaptiveSharpening> cas;
  std::optional<TemporalAntiAliasing> taa;
  Vec2 jitter{};  // pixels
};
struct ExtractedPost {
  std::unordered_map<std::uint64_t, CameraPost> cameras;
  detail::CheckedCameraSettings<SmaaSettings, int> smaa;
  bool bloom_compute = true;  // BloomLevels::compute
};

using PostTrigger = std::function<std::optional<FullscreenInputs>(ecs::World&, ecs::Entity)>;
struct PostTriggers {
  std::vector<PostTrigger> triggers;
};

// ---- GPU side

struct BloomChain {
  std::uint32_t width = 0, height = 0, max_mip = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  std::vector<gpu::TextureId> down, up;
};
struct TaaHistory {
  std::uint32_t width = 0, height = 0;
  gpu::TextureId texture[2] = {0, 0};
  int written = -1;          // the history texture last written; -1: none yet
  std::uint32_t frames = 0;  // frames blended into the history since it started over
};
struct SmaaTextures {
  std::uint32_t width = 0, height = 0;
  gpu::TextureId edges = 0, weights = 0;
  gpu::TextureId edge_depth = 0;  // 1 where the edges pass found an edge, else 0
};
// Bloom's composite waits for the next pass of the chain: tone mapping takes it into its own pass (one
// fullscreen pass fewer); any other pass draws it first as a pass of its own.
struct PendingBloom {
  gpu::TextureId finest = 0;  // the finest mip of the summed chain
  PostParams params;          // the composite's: intensity, weights' total, additive; the mip's texel size
};
// A scene material waits for the next pass of the chain that reads the colour (scene_material_pass).
struct PendingSceneMaterial {
  std::string label;
  std::string fragment_shader;  // its own pass
  detail::SceneMaterialShaders shaders;
  std::vector<std::uint8_t> uniform;
  gpu::BufferId buffer = 0;  // the uniform, as the passes that evaluate it bind it
  gpu::TextureId depth = 0;
};
// The bindings of a waiting scene material in the passes that evaluate it.
constexpr std::uint32_t kSceneDepthBinding = 6, kSceneUniformBinding = 7;
// This frame's tone mapping pass, while a pointwise material can still be evaluated in it: its index in
// the view's passes and what its pipeline and bind group were made of.
struct ToneMappingPass {
  std::size_t index = 0;
  std::vector<std::pair<std::string, std::string>> defines;
  std::uint32_t textures = 0;
  std::vector<gpu::BindGroupEntry> entries;
  std::string scene;  // the scene material it evaluates first (its shader); none: empty
};
struct ViewState {
  BloomChain bloom;
  std::optional<ToneMappingPass> tonemapping;
  std::optional<PendingBloom> bloom_composite;
  std::optional<PendingSceneMaterial> scene_material;
  TaaHistory taa;
  SmaaTextures smaa;
  gpu::PassTarget output;
  std::vector<gpu::QuadDraw> quads;                         // the interface, drawn over the output
  std::unordered_map<std::string, CachedBindGroup> groups;  // by pass
  std::unordered_map<std::string, gpu::BufferId> uniforms;  // fullscreen materials' blocks, by pass
  std::unordered_map<std::string, std::vector<std::uint8_t>> uniform_bytes;
  // A camera that does not clear draws over what its target holds: its texture starts transparent, the
  // chain keeps the alpha, and the output pass blends it over the target.
  bool overlay = false;
  // The number of this frame's passes after the main pass when the last one added was a built-in pass that
  // writes the whole next texture opaque (alpha 1), as the copy into the output does; 0: none.
  std::size_t opaque_pass = 0;
  // The tone mapping pass with a pointwise material folded in, when it was opaque before the fold and is
  // the last pass added (its number, as opaque_pass counts): the output pass can take a variant of its
  // pipeline that writes alpha 1, as the copy would have, and let it write the output. 0: none.
  std::size_t folded_pass = 0;
  std::string folded_shader;  // that pass's shader; its defines and scene material in `tonemapping_folded`
  std::optional<ToneMappingPass> tonemapping_folded;
  bool seen = false;
};
struct PostState {
  std::unordered_map<std::uint64_t, ViewState> views;
  std::map<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>, gpu::PipelineId> pipelines;
  std::unordered_set<std::string> warned;
  // Bloom's dispatch of its smallest mips: its pipeline (0: none made yet) and the texels its shared
  // memory holds on this device (0: no dispatch here; none: not looked at yet).
  gpu::PipelineId bloom_levels = 0;
  std::optional<std::uint32_t> bloom_shared_texels;
  // The dispatches of bloom's three finest levels, by shader (0: it could not be made).
  std::map<std::string, gpu::PipelineId> bloom_down;
};

gpu::SamplerDesc linear_clamp() {
  gpu::SamplerDesc s;
  s.mag = s.min = gpu::Filter::Linear;
  return s;
}
gpu::SamplerDesc nearest_clamp() { return gpu::SamplerDesc{}; }

gpu::Renderer* renderer_of(ecs::World& render) {
  if (!rendering_active(render)) return nullptr;
  return render.resource<RenderDevice>().renderer.get();
}

// A fullscreen pass's depth test against a depth target of the pass's own (none: no depth attachment).
struct PostDepth {
  gpu::DepthCompare compare = gpu::DepthCompare::NearerOrEqual;
  bool write = false;
};

// The fullscreen pipeline of a fragment shader with its defines, `textures` sampled images at
// bindings 0..n-1 (and a uniform block at 4 for materials), the built-in passes' push constants.
// A pipeline of the chain; the "OVER" define blends its output over the target by its alpha. A tone mapping
// pass with a pointwise material in it has both the block and the push constants (`push_too`). Pipelines
// are kept by shader and defines, so one with a depth test (`depth`) has a define of its own.
std::optional<gpu::PipelineId> post_pipeline(ecs::World& render, gpu::Renderer& r, PostState& state,
                                             const std::string& fragment,
                                             std::vector<std::pair<std::string, std::string>> defines,
                                             std::uint32_t textures, bool uniform,
                                             const std::vector<std::uint32_t>& more_textures = {},
                                             bool push_too = false, std::optional<PostDepth> depth = std::nullopt,
                                             const std::vector<std::uint32_t>& more_uniforms = {}) {
  auto key = std::make_pair(fragment, defines);
  const bool over = std::any_of(defines.begin(), defines.end(), [](const auto& d) { return d.first == "OVER"; });
  if (auto it = state.pipelines.find(key); it != state.pipelines.end()) return it->second;
  gpu::RenderPipelineDesc d;
  d.vertex_shader = std::string(kShaders) + "fullscreen.vert";
  d.fragment_shader = fragment;
  d.defines = std::move(defines);
  std::vector<gpu::BindGroupLayoutEntry> layout;
  for (std::uint32_t i = 0; i < textures; ++i) layout.push_back({i, gpu::BindingKind::SampledImage});
  if (uniform) layout.push_back({4, gpu::BindingKind::UniformBuffer});
  for (std::uint32_t b : more_textures) layout.push_back({b, gpu::BindingKind::SampledImage});
  for (std::uint32_t b : more_uniforms) layout.push_back({b, gpu::BindingKind::UniformBuffer});
  d.bind_group_layouts = {layout};
  d.push_constant_bytes = uniform && !push_too ? 0 : sizeof(PostParams);
  d.cull = gpu::CullMode::None;
  d.depth_test = depth.has_value();
  d.depth_write = depth && depth->write;
  if (depth) d.depth_compare = depth->compare;
  if (over) d.blend = gpu::BlendMode::Alpha;
  auto id = r.create_render_pipeline(d);
  if (!id) {
    report_render_error(render, id.error());
    return std::nullopt;
  }
  state.pipelines.emplace(std::move(key), *id);
  return *id;
}

// A post pipeline whose pass also evaluates a waiting scene material: its depth and uniform are bound too.
std::optional<gpu::PipelineId> scene_post_pipeline(ecs::World& render, gpu::Renderer& r, PostState& state,
                                                   const std::string& fragment,
                                                   std::vector<std::pair<std::string, std::string>> defines,
                                                   std::uint32_t textures, bool uniform, bool push_too = false) {
  return post_pipeline(render, r, state, fragment, std::move(defines), textures, uniform, {kSceneDepthBinding},
                       push_too, std::nullopt, {kSceneUniformBinding});
}

gpu::BindGroupEntry sampled(std::uint32_t binding, gpu::TextureId t, gpu::SamplerDesc s = linear_clamp()) {
  return {binding, gpu::BindingKind::SampledImage, 0, 0, 0, t, s};
}

// Adds a fullscreen pass into `target` (a texture, or the camera's output); false when its bind group
// could not be made.
bool add_pass(RenderNodeContext& ctx, ViewState& vs, std::string label, gpu::PassTarget target,
              gpu::PipelineId pipeline, std::vector<gpu::BindGroupEntry> entries, const PostParams* params) {
  const auto group = vs.groups[label].get(ctx.render, ctx.renderer, std::move(entries));
  if (!group) return false;
  gpu::MeshDraw d;
  d.pipeline = pipeline;
  d.bind_groups[0] = group;
  d.bind_group_count = 1;
  d.count = 3;
  if (params) {
    std::memcpy(d.push_constants.data(), params, sizeof *params);
    d.push_constant_bytes = sizeof *params;
  }
  gpu::RenderPass p;
  p.label = std::move(label);
  p.target = target;
  p.draws.push_back(d);
  ctx.passes->after.push_back(std::move(p));
  return true;
}

// Notes that the pass just added wrote the next texture opaque, so that it can write the output itself.
void mark_opaque(RenderNodeContext& ctx, ViewState& vs, bool added) {
  if (added) vs.opaque_pass = ctx.passes->after.size();
}

bool make_texture(ecs::World& render, gpu::Renderer& r, gpu::TextureId& t, std::uint32_t w, std::uint32_t h,
                  gpu::Format f, std::uint32_t extra_usage = 0) {
  if (t) r.destroy_texture(t);
  t = 0;
  auto made =
      r.create_texture({w, h, 1, f, gpu::TextureUsage::RenderTarget | gpu::TextureUsage::Sampled | extra_usage, 1, 1});
  if (!made) {
    report_render_error(render, made.error());
    return false;
  }
  t = *made;
  return true;
}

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
  out.bloom_compute = !levels || levels->compute;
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
    if (bloom && bloom->intensity > 0) p.bloom = *bloom;
    if (fxaa && fxaa->enabled) p.fxaa = *fxaa;
    if (cas && cas->enabled) p.cas = *cas;
    float threshold;
    std::uint32_t steps;
    const int preset = smaa ? static_cast<int>(smaa->preset) : 0;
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
    if (it == post.end() || !it->second.taa || v.width == 0 || v.height == 0) continue;
    const Vec2 ndc{2 * it->second.jitter.x / static_cast<float>(v.width),
                   -2 * it->second.jitter.y / static_cast<float>(v.height)};
    v.clip_from_world = jittered_clip(v.clip_from_world, ndc);
    v.jitter = ndc;
  }
}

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
  for (auto& [k, vs] : state.views) vs.seen = false;
  for (auto& v : render.resource<ExtractedViews>().views) {
    ViewPasses* passes = plan.view_of(v.camera);
    if (!passes || v.width == 0 || v.height == 0) continue;
    auto p = post.find(v.camera.bits);
    bool wanted = p != post.end() && has_post(p->second);
    FullscreenInputs inputs;
    for (auto& t : triggers)
      if (auto in = t(render, v.camera)) {
        wanted = true;
        inputs.depth |= in->depth;
        inputs.normals |= in->normals;
        inputs.motion_vectors |= in->motion_vectors;
      }
    if (!wanted) continue;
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
    const bool own_depth = inputs.depth && !(pre && pre->depth);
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
      if (!make_texture(render, *r, t.main, v.width, v.height, format, main_usage) ||
          !make_texture(render, *r, t.post[0], v.width, v.height, format) ||
          !make_texture(render, *r, t.post[1], v.width, v.height, format) ||
          (own_depth && !make_texture(render, *r, t.depth, v.width, v.height, gpu::Format::Depth32Float))) {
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
    vs.quads = std::move(passes->main.quads);
    passes->main.quads.clear();
    passes->main.target = {t.main, 0};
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

// ---- the chain's nodes

struct NodeEnv {
  ViewTarget* target;
  ViewState* state;
  const CameraPost* post;
  PostState* post_state;
};

// Draws a waiting bloom composite as a pass of its own.
void composite_bloom(RenderNodeContext& ctx, ViewTarget& t, ViewState& vs, PostState& ps) {
  if (!vs.bloom_composite) return;
  const PendingBloom pending = *vs.bloom_composite;
  vs.bloom_composite.reset();
  auto composite =
      post_pipeline(ctx.render, ctx.renderer, ps, std::string(kShaders) + "bloom.frag", {{"COMPOSITE", "1"}}, 2, false);
  if (!composite) return;
  mark_opaque(ctx, vs,
              add_pass(ctx, vs, std::string(post_labels::kBloom), {t.next(), 0}, *composite,
                       {sampled(0, t.color), sampled(1, pending.finest)}, &pending.params));
  t.advance();
}

// Draws a waiting scene material as a pass of its own.
void draw_scene_material(RenderNodeContext& ctx, ViewState& vs) {
  if (!vs.scene_material) return;
  PendingSceneMaterial pending = std::move(*vs.scene_material);
  vs.scene_material.reset();
  detail::fullscreen_material_pass(ctx, pending.label, pending.fragment_shader, {.depth = true},
                                   std::move(pending.uniform));
}

// Draws what waits for the next pass that reads the view's colour: a scene material, then a bloom composite.
void draw_waiting(RenderNodeContext& ctx, ViewTarget& t, ViewState& vs, PostState& ps) {
  draw_scene_material(ctx, vs);
  composite_bloom(ctx, t, vs, ps);
}

// The view's chain state. Unless the node evaluates a waiting scene material itself (`takes_scene`) or
// takes a waiting bloom composite into its own pass (`takes_bloom`), they are drawn first, in that order.
// A node that may not read the colour takes both and calls draw_waiting once it does.
std::optional<NodeEnv> env_of(RenderNodeContext& ctx, bool takes_bloom = false, bool takes_scene = false) {
  auto* t = ctx.render.resource_mut<ViewTargets>().get(ctx.view->camera);
  if (!t || !t->color) return std::nullopt;
  auto& ps = ctx.render.resource_mut<PostState>();
  auto vs = ps.views.find(ctx.view->camera.bits);
  if (vs == ps.views.end()) return std::nullopt;
  if (!takes_scene) draw_scene_material(ctx, vs->second);
  if (!takes_bloom) composite_bloom(ctx, *t, vs->second, ps);
  static const CameraPost none;
  const auto& cams = ctx.render.resource<ExtractedPost>().cameras;
  auto p = cams.find(ctx.view->camera.bits);
  return NodeEnv{t, &vs->second, p == cams.end() ? &none : &p->second, &ps};
}

void taa_node(RenderNodeContext& ctx) {
  auto env = env_of(ctx, true, true);
  if (!env || !env->post->taa || !env->target->motion_vectors) return;
  draw_waiting(ctx, *env->target, *env->state, *env->post_state);
  auto& h = env->state->taa;
  ViewTarget& t = *env->target;
  if (h.width != t.width || h.height != t.height) {
    for (auto& id : h.texture) {
      if (!make_texture(ctx.render, ctx.renderer, id, t.width, t.height, gpu::Format::Rgba16Float)) return;
    }
    h.width = t.width;
    h.height = t.height;
    h.written = -1;
  }
  auto pipeline =
      post_pipeline(ctx.render, ctx.renderer, *env->post_state, std::string(kShaders) + "taa.frag", {}, 3, false);
  if (!pipeline) return;
  const int write = h.written == 0 ? 1 : 0;
  PostParams params;
  const bool start_over = env->post->taa->reset || h.written < 0;
  h.frames = start_over ? 0 : h.frames + 1;
  params.a[0] = start_over ? 1.0f : 0.0f;
  params.a[1] = kTaaWeight;
  params.a[2] = taa_still_weight(h.frames);
  params.b[0] = 1.0f / static_cast<float>(t.width);
  params.b[1] = 1.0f / static_cast<float>(t.height);
  const gpu::TextureId history = h.written < 0 ? t.color : h.texture[h.written];
  add_pass(ctx, *env->state, std::string(post_labels::kTaa), {h.texture[write], 0}, *pipeline,
           {sampled(0, t.color), sampled(1, history), sampled(2, t.motion_vectors, nearest_clamp())}, &params);
  h.written = write;
  t.color = h.texture[write];
}

constexpr std::uint32_t kBloomSharedTexelsMax = 4096;  // 32 KiB of shared memory, 8 bytes a texel

// The texels of all mips bloom's dispatch filters together may have on this device: 0 where it has none
// (no device that runs dispatches, or no 16-bit float storage images there).
std::uint32_t bloom_shared_texels(gpu::Renderer& r, PostState& ps) {
  if (!ps.bloom_shared_texels) {
    std::uint32_t texels = 0;
    if (r.backend() == gpu::Backend::Vulkan &&
        r.supports_format(gpu::Format::Rgba16Float,
                          gpu::TextureUsage::Storage | gpu::TextureUsage::Sampled | gpu::TextureUsage::RenderTarget))
      if (auto l = gpu::device_limits(r))
        texels = std::min(l->max_compute_shared_memory_bytes / 8, kBloomSharedTexelsMax);
    ps.bloom_shared_texels = texels;
  }
  return *ps.bloom_shared_texels;
}

std::uint64_t texels_of(const std::pair<std::uint32_t, std::uint32_t>& size) {
  return std::uint64_t{size.first} * size.second;
}

// The first mip bloom's dispatch filters, down to the last of the `used` ones: the finest but the first
// whose mips fit `texels` together, with two of them at least; `used` where there is none.
std::size_t bloom_dispatch_from(const BloomChain& b, std::size_t used, std::uint32_t texels) {
  std::size_t from = used;
  std::uint64_t sum = 0;
  for (std::size_t i = used; i-- > 1;) {
    sum += texels_of(b.sizes[i]);
    if (sum > texels) break;
    from = i;
  }
  return used - from >= 2 ? from : used;
}

// The levels bloom_down.comp writes, and whether it can: each of them but the last halves exactly into the
// next (so that a bilinear tap at a texel's centre is the mean of four texels).
constexpr std::size_t kBloomDownLevels = 3;
bool bloom_down_fits(const BloomChain& b) {
  if (b.sizes.size() < kBloomDownLevels) return false;
  for (std::size_t i = 0; i + 1 < kBloomDownLevels; ++i)
    if (b.sizes[i].first != 2 * b.sizes[i + 1].first || b.sizes[i].second != 2 * b.sizes[i + 1].second) return false;
  return true;
}

// The bloom mips of a view: the largest at most max_mip on its longer side. The sums of mips small enough
// for bloom's dispatch (`shared_texels`) can also be written by it.
bool ensure_bloom(RenderNodeContext& ctx, BloomChain& b, std::uint32_t w, std::uint32_t h, std::uint32_t max_mip,
                  std::uint32_t shared_texels) {
  if (b.width == w && b.height == h && b.max_mip == max_mip && !b.down.empty()) return true;
  for (auto id : b.down) ctx.renderer.destroy_texture(id);
  for (auto id : b.up) ctx.renderer.destroy_texture(id);
  b = {};
  float scale = 0.5f;
  const float longer = static_cast<float>(std::max(w, h));
  if (longer * scale > static_cast<float>(std::max(2u, max_mip))) scale = static_cast<float>(max_mip) / longer;
  std::uint32_t mw = std::max(1u, static_cast<std::uint32_t>(std::floor(static_cast<float>(w) * scale)));
  std::uint32_t mh = std::max(1u, static_cast<std::uint32_t>(std::floor(static_cast<float>(h) * scale)));
  while (b.sizes.size() < 8) {
    b.sizes.emplace_back(mw, mh);
    if (std::min(mw, mh) < 4) break;
    mw /= 2;
    mh /= 2;
  }
  b.down.assign(b.sizes.size(), 0);
  b.up.assign(b.sizes.size(), 0);
  for (std::size_t i = 0; i < b.sizes.size(); ++i) {
    if (!make_texture(ctx.render, ctx.renderer, b.down[i], b.sizes[i].first, b.sizes[i].second,
                      gpu::Format::Rgba16Float,
                      i < kBloomDownLevels && shared_texels ? gpu::TextureUsage::Storage : 0) ||
        !make_texture(ctx.render, ctx.renderer, b.up[i], b.sizes[i].first, b.sizes[i].second, gpu::Format::Rgba16Float,
                      i > 0 && texels_of(b.sizes[i]) <= shared_texels ? gpu::TextureUsage::Storage : 0))
      return false;
  }
  b.width = w;
  b.height = h;
  b.max_mip = max_mip;
  return true;
}

// Adds a compute pass of one dispatch.
void add_dispatch(RenderNodeContext& ctx, std::string label, gpu::ComputeDispatch d) {
  gpu::RenderPass p;
  p.label = std::move(label);
  p.compute = true;
  p.dispatches.push_back(std::move(d));
  ctx.passes->after.push_back(std::move(p));
}

// The bindings of a waiting scene material in a pass that evaluates it.
void scene_entries(std::vector<gpu::BindGroupEntry>& entries, const PendingSceneMaterial& scene) {
  entries.push_back(sampled(kSceneDepthBinding, scene.depth, nearest_clamp()));
  entries.push_back({kSceneUniformBinding, gpu::BindingKind::UniformBuffer, scene.buffer, 0, 0, 0, {}});
}

// The dispatch of bloom's three finest levels from `shader` (bloom_down.comp, or a scene material's form
// of it, which also binds the material's depth and uniform); none where it could not be made.
std::optional<gpu::PipelineId> bloom_down_pipeline(RenderNodeContext& ctx, PostState& ps, const std::string& shader,
                                                   bool scene) {
  if (auto it = ps.bloom_down.find(shader); it != ps.bloom_down.end())
    return it->second ? std::optional<gpu::PipelineId>(it->second) : std::nullopt;
  gpu::ComputePipelineDesc d;
  d.shader = shader;
  std::vector<gpu::BindGroupLayoutEntry> layout{{0, gpu::BindingKind::SampledImage}};
  for (std::uint32_t k = 0; k < kBloomDownLevels; ++k) layout.push_back({k + 1, gpu::BindingKind::StorageImage});
  if (scene) {
    layout.push_back({kSceneDepthBinding, gpu::BindingKind::SampledImage});
    layout.push_back({kSceneUniformBinding, gpu::BindingKind::UniformBuffer});
  }
  d.bind_group_layouts = {layout};
  d.push_constant_bytes = sizeof(BloomDownParams);
  auto id = ctx.renderer.create_compute_pipeline(d);
  if (!id) report_render_error(ctx.render, id.error());
  ps.bloom_down[shader] = id ? *id : 0;
  return id ? std::optional<gpu::PipelineId>(*id) : std::nullopt;
}

void bloom_node(RenderNodeContext& ctx) {
  auto env = env_of(ctx, false, true);
  if (!env || !env->post->bloom) return;
  const Bloom& bloom = *env->post->bloom;
  ViewTarget& t = *env->target;
  auto& chain = env->state->bloom;
  auto& ps = *env->post_state;
  const std::uint32_t shared_texels = bloom_shared_texels(ctx.renderer, ps);
  if (!ensure_bloom(ctx, chain, t.width, t.height, bloom.max_mip_dimension, shared_texels)) return;
  const std::string frag = std::string(kShaders) + "bloom.frag";
  // A waiting scene material is applied to the texels the first downsample filters; it goes on waiting
  // for the pass that reads the view's colour itself.
  const PendingSceneMaterial* scene = env->state->scene_material ? &*env->state->scene_material : nullptr;
  auto first = scene
                   ? scene_post_pipeline(ctx.render, ctx.renderer, ps, scene->shaders.bloom_first,
                                         {{"DOWNSAMPLE", "1"}, {"FIRST", "1"}}, 1, false)
                   : post_pipeline(ctx.render, ctx.renderer, ps, frag, {{"DOWNSAMPLE", "1"}, {"FIRST", "1"}}, 1, false);
  auto down = post_pipeline(ctx.render, ctx.renderer, ps, frag, {{"DOWNSAMPLE", "1"}}, 1, false);
  auto up = post_pipeline(ctx.render, ctx.renderer, ps, frag, {{"UPSAMPLE", "1"}}, 2, false);
  if (!first || !down || !up) return;
  const std::size_t n = chain.sizes.size();
  const std::size_t used = std::clamp<std::size_t>(
      static_cast<std::size_t>(std::ceil(static_cast<float>(n) * std::clamp(bloom.high_pass_frequency, 0.0f, 1.0f))), 1,
      n);
  // The smallest mips, from `from` on, go to one dispatch where the device runs it and its pipeline is
  // ready; until then each is a render pass.
  std::size_t from = used;
  const bool dispatches = shared_texels && ctx.render.resource<ExtractedPost>().bloom_compute;
  if (dispatches) {
    from = bloom_dispatch_from(chain, used, shared_texels);
    if (from < used && !ps.bloom_levels) {
      gpu::ComputePipelineDesc d;
      d.shader = std::string(kShaders) + "bloom_levels.comp";
      d.defines = {{"SHARED_TEXELS", std::to_string(shared_texels)}};
      d.bind_group_layouts = {{{0, gpu::BindingKind::SampledImage}, {1, gpu::BindingKind::StorageImage}}};
      d.push_constant_bytes = sizeof(BloomLevelsParams);
      auto id = ctx.renderer.create_compute_pipeline(d);
      if (id) {
        ps.bloom_levels = *id;
      } else {
        report_render_error(ctx.render, id.error());
        ps.bloom_shared_texels = 0;
      }
    }
    // A frame that captures shows what the frames after it show: it finishes the dispatch's pipeline
    // rather than drawing the passes in its place, as the renderer finishes its render pipelines.
    if (from < used && ps.bloom_levels && !ctx.plan.captures.empty() &&
        !ctx.renderer.compute_pipeline_ready(ps.bloom_levels))
      ctx.renderer.wait_for_pipelines();
    if (from < used && (!ps.bloom_levels || !ctx.renderer.compute_pipeline_ready(ps.bloom_levels))) from = used;
  }
  // The three finest levels go to one dispatch where they halve exactly, the device runs it, the dispatch
  // of the smallest levels starts below them and its pipeline is ready; until then each is a render pass.
  std::size_t drawn = 0;
  if (dispatches && from >= kBloomDownLevels && bloom_down_fits(chain)) {
    const std::string shader = scene ? scene->shaders.bloom_down : std::string(kShaders) + "bloom_down.comp";
    const auto pipeline = bloom_down_pipeline(ctx, ps, shader, scene != nullptr);
    if (pipeline && !ctx.plan.captures.empty() && !ctx.renderer.compute_pipeline_ready(*pipeline))
      ctx.renderer.wait_for_pipelines();
    if (pipeline && ctx.renderer.compute_pipeline_ready(*pipeline)) {
      std::vector<gpu::BindGroupEntry> entries{sampled(0, t.color)};
      for (std::uint32_t k = 0; k < kBloomDownLevels; ++k)
        entries.push_back({k + 1, gpu::BindingKind::StorageImage, 0, 0, 0, chain.down[k], {}});
      if (scene) scene_entries(entries, *scene);
      const std::string label = "bloom_down";
      const auto group = env->state->groups[label].get(ctx.render, ctx.renderer, std::move(entries));
      if (group) {
        BloomDownParams params;
        params.size[0] = static_cast<std::int32_t>(chain.sizes[0].first);
        params.size[1] = static_cast<std::int32_t>(chain.sizes[0].second);
        params.params[0] = bloom.prefilter.threshold;
        params.params[1] = bloom.prefilter.threshold_softness;
        gpu::ComputeDispatch d;
        d.pipeline = *pipeline;
        d.bind_groups[0] = group;
        d.bind_group_count = 1;
        std::memcpy(d.push_constants.data(), &params, sizeof params);
        d.push_constant_bytes = sizeof params;
        const auto last = chain.sizes[kBloomDownLevels - 1];
        d.x = (last.first + 7) / 8;
        d.y = (last.second + 7) / 8;
        d.accesses = {{0, t.color, gpu::Access::Read}};
        if (scene) d.accesses.push_back({0, scene->depth, gpu::Access::Read});
        for (std::size_t k = 0; k < kBloomDownLevels; ++k) d.accesses.push_back({0, chain.down[k], gpu::Access::Write});
        add_dispatch(ctx, label, std::move(d));
        drawn = kBloomDownLevels;
      }
    }
  }
  for (std::size_t i = drawn; i < from; ++i) {
    PostParams params;
    params.a[0] = bloom.prefilter.threshold;
    params.a[1] = bloom.prefilter.threshold_softness;
    std::vector<gpu::BindGroupEntry> entries{sampled(0, i == 0 ? t.color : chain.down[i - 1])};
    if (i == 0 && scene) scene_entries(entries, *scene);
    add_pass(ctx, *env->state, "bloom_down_" + std::to_string(i), {chain.down[i], 0}, i == 0 ? *first : *down,
             std::move(entries), &params);
  }
  const auto weight_of = [&](std::size_t k) {
    const float tk = used > 1 ? static_cast<float>(k) / static_cast<float>(used - 1) : 0.0f;
    return 1 + bloom.low_frequency_boost * (1 - std::pow(1 - tk, 1 + 4 * bloom.low_frequency_boost_curvature));
  };
  float total = 0;
  for (std::size_t k = used; k-- > 0;) total += weight_of(k);
  if (from < used) {
    // One workgroup filters mips from..used-1 down from the mip above and sums them up again into
    // up[from], which the passes go on from.
    BloomLevelsParams params;
    params.size[0] = static_cast<std::int32_t>(chain.sizes[from].first);
    params.size[1] = static_cast<std::int32_t>(chain.sizes[from].second);
    params.size[2] = static_cast<std::int32_t>(used - from);
    for (std::size_t k = from; k < used; ++k) params.weight[k - from] = weight_of(k);
    const std::string label = "bloom_levels";
    const auto group = env->state->groups[label].get(
        ctx.render, ctx.renderer,
        {sampled(0, chain.down[from - 1]), {1, gpu::BindingKind::StorageImage, 0, 0, 0, chain.up[from], {}}});
    if (!group) return;
    gpu::ComputeDispatch d;
    d.pipeline = ps.bloom_levels;
    d.bind_groups[0] = group;
    d.bind_group_count = 1;
    std::memcpy(d.push_constants.data(), &params, sizeof params);
    d.push_constant_bytes = sizeof params;
    d.accesses = {{0, chain.down[from - 1], gpu::Access::Read}, {0, chain.up[from], gpu::Access::Write}};
    add_dispatch(ctx, label, std::move(d));
  }
  // The coarsest level's sum is its own mip times its weight: the level above filters that mip directly,
  // scaled by the weight, so the coarsest level needs no pass of its own.
  for (std::size_t k = from < used ? from : used > 1 ? used - 1 : used; k-- > 0;) {
    PostParams params;
    params.a[0] = weight_of(k);
    gpu::TextureId coarser = chain.down[k];
    if (k + 1 < used) {
      const bool coarsest = k + 2 == used;
      params.a[1] = coarsest ? weight_of(k + 1) : 1.0f;
      coarser = coarsest ? chain.down[k + 1] : chain.up[k + 1];
      params.b[0] = 1.0f / static_cast<float>(chain.sizes[k + 1].first);
      params.b[1] = 1.0f / static_cast<float>(chain.sizes[k + 1].second);
    }
    add_pass(ctx, *env->state, "bloom_up_" + std::to_string(k), {chain.up[k], 0}, *up,
             {sampled(0, chain.down[k]), sampled(1, coarser)}, &params);
  }
  PendingBloom pending;
  pending.finest = chain.up[0];
  pending.params.a[0] = bloom.intensity;
  pending.params.a[1] = total;
  pending.params.a[2] = bloom.composite_mode == BloomCompositeMode::Additive ? 1.0f : 0.0f;
  pending.params.b[0] = 1.0f / static_cast<float>(chain.sizes[0].first);
  pending.params.b[1] = 1.0f / static_cast<float>(chain.sizes[0].second);
  env->state->bloom_composite = pending;
}

void tonemapping_node(RenderNodeContext& ctx) {
  auto env = env_of(ctx, true, true);
  if (!env) return;
  const CameraPost& p = *env->post;
  const GpuImage* lut = p.lut ? ctx.render.resource<GpuImages>().get(*p.lut) : nullptr;
  if (p.tonemapping == Tonemapping::None && !lut) {
    draw_scene_material(ctx, *env->state);
    composite_bloom(ctx, *env->target, *env->state, *env->post_state);
    return;
  }
  // A waiting scene material is applied to the colour first, as its own pass would have.
  std::optional<PendingSceneMaterial> scene = std::move(env->state->scene_material);
  env->state->scene_material.reset();
  // A waiting bloom composite is mixed in first, as its own pass would have: a.y to a.w and b carry its
  // values, its finest mip is bound after the lookup table.
  const std::optional<PendingBloom> bloom = env->state->bloom_composite;
  env->state->bloom_composite.reset();
  std::vector<std::pair<std::string, std::string>> defines{
      {"TONEMAP_METHOD", std::to_string(static_cast<int>(p.tonemapping))}};
  if (lut) defines.emplace_back("COLOR_GRADING", "1");
  if (env->state->overlay) defines.emplace_back("KEEP_ALPHA", "1");
  const std::uint32_t bloom_binding = lut ? 2 : 1;
  if (bloom) defines.emplace_back("BLOOM_BINDING", std::to_string(bloom_binding));
  auto pipeline =
      scene ? scene_post_pipeline(ctx.render, ctx.renderer, *env->post_state, scene->shaders.tonemapping, defines,
                                  bloom_binding + (bloom ? 1 : 0), false)
            : post_pipeline(ctx.render, ctx.renderer, *env->post_state, std::string(kShaders) + "tonemapping.frag",
                            defines, bloom_binding + (bloom ? 1 : 0), false);
  if (!pipeline) return;
  std::vector<gpu::BindGroupEntry> entries{sampled(0, env->target->color)};
  if (scene) scene_entries(entries, *scene);
  PostParams params;
  if (lut) {
    entries.push_back(sampled(1, lut->texture));
    params.a[0] = static_cast<float>(lut->desc.height);
  }
  if (bloom) {
    entries.push_back(sampled(bloom_binding, bloom->finest));
    params.a[1] = bloom->params.a[0];
    params.a[2] = bloom->params.a[1];
    params.a[3] = bloom->params.a[2];
    params.b[0] = bloom->params.b[0];
    params.b[1] = bloom->params.b[1];
  }
  std::vector<gpu::BindGroupEntry> kept = entries;
  const bool added = add_pass(ctx, *env->state, std::string(post_labels::kTonemapping), {env->target->next(), 0},
                              *pipeline, std::move(entries), &params);
  mark_opaque(ctx, *env->state, added && !env->state->overlay);
  // A pointwise material right after it can be evaluated in this pass, unless the alpha is kept.
  if (added && !env->state->overlay)
    env->state->tonemapping =
        ToneMappingPass{ctx.passes->after.size() - 1, std::move(defines), bloom_binding + (bloom ? 1 : 0),
                        std::move(kept), scene ? scene->shaders.scene : std::string()};
  env->target->advance();
}

void fxaa_node(RenderNodeContext& ctx) {
  auto env = env_of(ctx, true, true);
  if (!env || !env->post->fxaa) return;
  draw_waiting(ctx, *env->target, *env->state, *env->post_state);
  auto pipeline =
      post_pipeline(ctx.render, ctx.renderer, *env->post_state, std::string(kShaders) + "fxaa.frag", {}, 1, false);
  if (!pipeline) return;
  PostParams params;
  params.a[0] = fxaa_edge_threshold(env->post->fxaa->edge_threshold);
  params.a[1] = fxaa_edge_threshold_min(env->post->fxaa->edge_threshold_min);
  params.b[0] = 1.0f / static_cast<float>(env->target->width);
  params.b[1] = 1.0f / static_cast<float>(env->target->height);
  mark_opaque(ctx, *env->state,
              add_pass(ctx, *env->state, std::string(post_labels::kFxaa), {env->target->next(), 0}, *pipeline,
                       {sampled(0, env->target->color)}, &params));
  env->target->advance();
}

void smaa_node(RenderNodeContext& ctx) {
  auto env = env_of(ctx, true, true);
  if (!env || !env->post->smaa) return;
  draw_waiting(ctx, *env->target, *env->state, *env->post_state);
  float threshold = 0;
  std::uint32_t steps = 0;
  if (!smaa_preset_parameters(env->post->smaa->preset, threshold, steps)) return;
  ViewTarget& t = *env->target;
  auto& tex = env->state->smaa;
  if (tex.width != t.width || tex.height != t.height || !tex.edges || !tex.weights || !tex.edge_depth) {
    tex.width = tex.height = 0;
    if (!make_texture(ctx.render, ctx.renderer, tex.edges, t.width, t.height, gpu::Format::Rgba8Unorm) ||
        !make_texture(ctx.render, ctx.renderer, tex.weights, t.width, t.height, gpu::Format::Rgba8Unorm) ||
        !make_texture(ctx.render, ctx.renderer, tex.edge_depth, t.width, t.height, gpu::Format::Depth32Float))
      return;
    tex.width = t.width;
    tex.height = t.height;
  }
  auto& ps = *env->post_state;
  // The edges pass marks its edges in a depth target (1 there, 0 elsewhere) and the weights pass is drawn
  // only there, behind its triangle at depth 0, over weights cleared to 0: what it gives where no edge is.
  // A device that shades a block of pixels only when one of them passes the depth test so skips most of
  // the picture.
  auto edges =
      post_pipeline(ctx.render, ctx.renderer, ps, std::string(kShaders) + "smaa_edges.frag", {{"EDGE_DEPTH", "1"}}, 1,
                    false, {}, false, PostDepth{gpu::DepthCompare::NearerOrEqual, true});
  auto weights = post_pipeline(ctx.render, ctx.renderer, ps, std::string(kShaders) + "smaa_weights.frag",
                               {{"EDGE_DEPTH", "1"}}, 1, false, {}, false, PostDepth{gpu::DepthCompare::Behind, false});
  auto blend = post_pipeline(ctx.render, ctx.renderer, ps, std::string(kShaders) + "smaa_blend.frag", {}, 2, false);
  if (!edges || !weights || !blend) return;
  PostParams params;
  params.a[0] = threshold;
  params.a[1] = static_cast<float>(steps);
  if (!add_pass(ctx, *env->state, "smaa_edges", {tex.edges, 0}, *edges, {sampled(0, t.color, nearest_clamp())},
                &params))
    return;
  ctx.passes->after.back().depth = gpu::DepthTarget{tex.edge_depth, 0, 0.0f};
  if (!add_pass(ctx, *env->state, "smaa_weights", {tex.weights, 0}, *weights, {sampled(0, tex.edges, nearest_clamp())},
                &params))
    return;
  ctx.passes->after.back().clear = std::array<float, 4>{0, 0, 0, 0};
  ctx.passes->after.back().depth = gpu::DepthTarget{tex.edge_depth, 0, std::nullopt};
  mark_opaque(ctx, *env->state,
              add_pass(ctx, *env->state, std::string(post_labels::kSmaa), {t.next(), 0}, *blend,
                       {sampled(0, t.color, nearest_clamp()), sampled(1, tex.weights, nearest_clamp())}, &params));
  t.advance();
}

void cas_node(RenderNodeContext& ctx) {
  auto env = env_of(ctx, true, true);
  if (!env || !env->post->cas) return;
  draw_waiting(ctx, *env->target, *env->state, *env->post_state);
  auto pipeline =
      post_pipeline(ctx.render, ctx.renderer, *env->post_state, std::string(kShaders) + "cas.frag", {}, 1, false);
  if (!pipeline) return;
  PostParams params;
  params.a[0] = std::clamp(env->post->cas->sharpening_strength, 0.0f, 1.0f);
  mark_opaque(ctx, *env->state,
              add_pass(ctx, *env->state, std::string(post_labels::kContrastAdaptiveSharpening),
                       {env->target->next(), 0}, *pipeline, {sampled(0, env->target->color)}, &params));
  env->target->advance();
}

void upscale_node(RenderNodeContext& ctx) {
  auto env = env_of(ctx);
  if (!env) return;
  // The view is as large as its output. When the chain's last pass wrote the view's colour opaque and the
  // camera does not draw over its target, that pass writes the output instead (one fullscreen copy fewer)
  // and the interface is drawn over it there.
  auto& after = ctx.passes->after;
  if (!env->state->overlay && env->state->opaque_pass != 0 && env->state->opaque_pass == after.size() &&
      after.back().target.texture == env->target->color) {
    after.back().target = env->state->output;
    after.back().quads = std::move(env->state->quads);
    env->state->quads.clear();
    return;
  }
  // The same for the tone mapping pass with a pointwise material in it, with its alpha written as 1.
  if (ViewState& vs = *env->state; !vs.overlay && vs.folded_pass != 0 && vs.folded_pass == after.size() &&
                                   vs.tonemapping_folded && after.back().target.texture == env->target->color &&
                                   after.back().draws.size() == 1) {
    const ToneMappingPass& tm = *vs.tonemapping_folded;
    auto defines = tm.defines;
    defines.emplace_back("OPAQUE_OUTPUT", "1");
    auto pipeline = tm.scene.empty() ? post_pipeline(ctx.render, ctx.renderer, *env->post_state, vs.folded_shader,
                                                     std::move(defines), tm.textures, true, {}, true)
                                     : scene_post_pipeline(ctx.render, ctx.renderer, *env->post_state, vs.folded_shader,
                                                           std::move(defines), tm.textures, true, true);
    if (pipeline) {
      after.back().draws.front().pipeline = *pipeline;
      after.back().target = vs.output;
      after.back().quads = std::move(vs.quads);
      vs.quads.clear();
      return;
    }
  }
  std::vector<std::pair<std::string, std::string>> defines;
  if (env->state->overlay) defines.emplace_back("OVER", "1");
  auto pipeline = post_pipeline(ctx.render, ctx.renderer, *env->post_state, std::string(kShaders) + "copy.frag",
                                std::move(defines), 1, false);
  if (!pipeline) return;
  PostParams params;
  const std::size_t before = ctx.passes->after.size();
  add_pass(ctx, *env->state, std::string(post_labels::kUpscale), env->state->output, *pipeline,
           {sampled(0, env->target->color)}, &params);
  if (ctx.passes->after.size() > before) ctx.passes->after.back().quads = std::move(env->state->quads);
  env->state->quads.clear();
}

// The chain's nodes in their order: the graph is built from it, and fullscreen materials find the label
// that follows theirs in it.
constexpr std::pair<std::string_view, void (*)(RenderNodeContext&)> kChain[] = {
    {post_labels::kTaa, &taa_node},
    {post_labels::kBloom, &bloom_node},
    {post_labels::kTonemapping, &tonemapping_node},
    {post_labels::kFxaa, &fxaa_node},
    {post_labels::kSmaa, &smaa_node},
    {post_labels::kContrastAdaptiveSharpening, &cas_node},
    {post_labels::kUpscale, &upscale_node}};

// The view's uniform buffer of the fullscreen material `label`, holding `bytes` padded to whole vec4s (one
// at least); none where it could not be written.
std::optional<gpu::BufferId> material_uniform(RenderNodeContext& ctx, ViewState& vs, const std::string& label,
                                              std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) bytes.assign(16, 0);
  bytes.resize((bytes.size() + 15) / 16 * 16, 0);
  auto& buffer = vs.uniforms[label];
  if (!sync_uniform(ctx.render, ctx.renderer, buffer, vs.uniform_bytes[label], std::move(bytes))) return std::nullopt;
  return buffer;
}

}  // namespace

namespace detail {

void fullscreen_material_pass(RenderNodeContext& ctx, const std::string& label, std::string_view fragment_shader,
                              FullscreenInputs inputs, std::vector<std::uint8_t> uniform,
                              std::vector<gpu::BindGroupEntry> textures) {
  auto env = env_of(ctx);
  if (!env) return;
  ViewTarget& t = *env->target;
  auto& ps = *env->post_state;
  std::vector<std::uint32_t> more;
  for (const auto& e : textures) more.push_back(e.binding);
  auto pipeline = post_pipeline(ctx.render, ctx.renderer, ps, std::string(fragment_shader), {}, 4, true, more);
  if (!pipeline) return;
  const auto buffer = material_uniform(ctx, *env->state, label, std::move(uniform));
  if (!buffer) return;
  const ViewPrepassTextures* pre = ctx.render.resource<ViewPrepasses>().get(ctx.view->camera);
  const gpu::TextureId depth = t.depth ? t.depth : (pre ? pre->depth : 0);
  if ((inputs.normals && !t.normals) || (inputs.motion_vectors && !t.motion_vectors)) {
    if (ps.warned.insert(label).second)
      spdlog::warn("engine::core_pipeline: {} reads {} the camera has no prepass for; plain white is bound", label,
                   inputs.normals && !t.normals ? "normals" : "motion vectors");
  }
  std::vector<gpu::BindGroupEntry> entries{sampled(0, t.color),
                                           sampled(1, inputs.depth ? depth : 0, nearest_clamp()),
                                           sampled(2, inputs.normals ? t.normals : 0, nearest_clamp()),
                                           sampled(3, inputs.motion_vectors ? t.motion_vectors : 0, nearest_clamp()),
                                           {4, gpu::BindingKind::UniformBuffer, *buffer, 0, 0, 0, {}}};
  entries.insert(entries.end(), textures.begin(), textures.end());
  add_pass(ctx, *env->state, label, {t.next(), 0}, *pipeline, std::move(entries), nullptr);
  t.advance();
}

void scene_material_pass(RenderNodeContext& ctx, const std::string& label, std::string_view fragment_shader,
                         const SceneMaterialShaders& shaders, std::vector<std::uint8_t> uniform) {
  auto env = env_of(ctx);
  if (!env) return;
  const ViewPrepassTextures* pre = ctx.render.resource<ViewPrepasses>().get(ctx.view->camera);
  const gpu::TextureId depth = env->target->depth ? env->target->depth : (pre ? pre->depth : 0);
  const auto buffer = depth ? material_uniform(ctx, *env->state, label, uniform) : std::nullopt;
  if (!buffer) {
    fullscreen_material_pass(ctx, label, fragment_shader, {.depth = true}, std::move(uniform));
    return;
  }
  env->state->scene_material =
      PendingSceneMaterial{label, std::string(fragment_shader), shaders, std::move(uniform), *buffer, depth};
}

namespace {

std::string_view registry_name(std::string_view path) {
  if (path.starts_with("embedded://")) path.remove_prefix(std::string_view("embedded://").size());
  return path;
}

// The start of a shader that evaluates the scene material of `scene_shader` in another pass.
std::string scene_material_head(std::string_view scene_shader) {
  return "#version 450\n"
         "#extension GL_GOOGLE_include_directive : require\n"
         "#define SCENE_DEPTH_BINDING " +
         std::to_string(kSceneDepthBinding) + "\n#define SCENE_UNIFORM_BINDING " +
         std::to_string(kSceneUniformBinding) + "\n#include \"" + std::string(scene_shader) +
         "\"\n#define SCENE_MATERIAL 1\n";
}

std::string include_line(std::string_view path) { return "#include \"" + std::string(path) + "\"\n"; }

// The tone mapping pass that evaluates the scene material `scene_shader` first and, after the tone
// mapping, the pointwise material of `tonemapping_with` (register_tonemapping_with()'s path).
std::string tonemapping_with_scene(std::string_view scene_shader, std::string_view tonemapping_with) {
  return "embedded://engine/core_pipeline/scene_material/" + std::string(registry_name(scene_shader)) + "/" +
         std::string(registry_name(tonemapping_with));
}

// The scene and pointwise materials registered so far, so that each pair has its tone mapping shader.
struct RegisteredMaterials {
  std::mutex mutex;
  std::set<std::string> scenes;                         // scene material shaders
  std::map<std::string, std::string> tonemapping_with;  // pointwise material shaders, by their tone mapping's
};
RegisteredMaterials& registered_materials() {
  static RegisteredMaterials r;
  return r;
}

void register_tonemapping_with_scene(const std::string& scene_shader, const std::string& tonemapping_with,
                                     const std::string& pointwise_shader) {
  gpu::ShaderRegistry::global().insert(tonemapping_with_scene(scene_shader, tonemapping_with),
                                       scene_material_head(scene_shader) + include_line(pointwise_shader) +
                                           "#define POINTWISE_MATERIAL 1\n" +
                                           include_line(std::string(kShaders) + "tonemapping_pass.glsl"));
}

}  // namespace

SceneMaterialShaders register_scene_material(std::string_view scene_shader) {
  const std::string name(registry_name(scene_shader));
  const std::string root = "embedded://engine/core_pipeline/scene_material/";
  SceneMaterialShaders out{root + "tonemapping/" + name, root + "bloom_first/" + name, root + "bloom_down/" + name,
                           std::string(scene_shader)};
  auto& registry = gpu::ShaderRegistry::global();
  const std::string head = scene_material_head(scene_shader);
  registry.insert(out.tonemapping, head + include_line(std::string(kShaders) + "tonemapping_pass.glsl"));
  registry.insert(out.bloom_first, head + include_line(std::string(kShaders) + "bloom_pass.glsl"));
  registry.insert(out.bloom_down, head + include_line(std::string(kShaders) + "bloom_down_pass.glsl"));
  auto& r = registered_materials();
  const std::lock_guard lock(r.mutex);
  r.scenes.insert(out.scene);
  for (const auto& [with, pointwise] : r.tonemapping_with) register_tonemapping_with_scene(out.scene, with, pointwise);
  return out;
}

std::string register_tonemapping_with(std::string_view pointwise_shader) {
  std::string path = "embedded://engine/core_pipeline/tonemapping_with/" + std::string(registry_name(pointwise_shader));
  gpu::ShaderRegistry::global().insert(path,
                                       "#version 450\n"
                                       "#extension GL_GOOGLE_include_directive : require\n" +
                                           include_line(pointwise_shader) + "#define POINTWISE_MATERIAL 1\n" +
                                           include_line(std::string(kShaders) + "tonemapping_pass.glsl"));
  auto& r = registered_materials();
  const std::lock_guard lock(r.mutex);
  r.tonemapping_with[path] = std::string(pointwise_shader);
  for (const auto& scene : r.scenes) register_tonemapping_with_scene(scene, path, std::string(pointwise_shader));
  return path;
}

bool fold_into_tonemapping(RenderNodeContext& ctx, const std::string& label, const std::string& tonemapping_with,
                           const std::vector<std::uint8_t>& uniform) {
  auto env = env_of(ctx);
  if (!env) return false;
  ViewState& vs = *env->state;
  auto& after = ctx.passes->after;
  // Only straight after the tone mapping pass: nothing has been drawn over its output since.
  if (!vs.tonemapping || vs.overlay || vs.tonemapping->index + 1 != after.size() ||
      after.back().label != post_labels::kTonemapping || after.back().target.texture != env->target->color ||
      after.back().draws.size() != 1)
    return false;
  const ToneMappingPass tm = *vs.tonemapping;
  vs.tonemapping.reset();
  auto pipeline = tm.scene.empty() ? post_pipeline(ctx.render, ctx.renderer, *env->post_state, tonemapping_with,
                                                   tm.defines, tm.textures, true, {}, true)
                                   : scene_post_pipeline(ctx.render, ctx.renderer, *env->post_state,
                                                         tonemapping_with_scene(tm.scene, tonemapping_with), tm.defines,
                                                         tm.textures, true, true);
  if (!pipeline) return false;
  const auto buffer = material_uniform(ctx, vs, label, uniform);
  if (!buffer) return false;
  std::vector<gpu::BindGroupEntry> entries = tm.entries;
  entries.push_back({4, gpu::BindingKind::UniformBuffer, *buffer, 0, 0, 0, {}});
  const auto group =
      vs.groups[std::string(post_labels::kTonemapping) + "+" + label].get(ctx.render, ctx.renderer, std::move(entries));
  if (!group) return false;
  gpu::MeshDraw& d = after.back().draws.front();
  d.pipeline = *pipeline;
  d.bind_groups[0] = group;
  // The material may write any alpha: the output copy stays unless a later opaque pass takes its place, or
  // the output pass gives this one a pipeline that writes alpha 1.
  if (vs.opaque_pass == after.size()) {
    vs.opaque_pass = 0;
    vs.folded_pass = after.size();
    vs.folded_shader = tm.scene.empty() ? tonemapping_with : tonemapping_with_scene(tm.scene, tonemapping_with);
    vs.tonemapping_folded = tm;
  }
  return true;
}

std::string next_post_label(std::string_view after) {
  for (std::size_t i = 0; i + 1 < std::size(kChain); ++i)
    if (kChain[i].first == after) return std::string(kChain[i + 1].first);
  return {};
}

void add_post_trigger(App& app, std::function<std::optional<FullscreenInputs>(ecs::World&, ecs::Entity)> inputs) {
  SubApp* sub = app.render_app();
  if (!sub) return;
  if (!sub->world().contains_resource<PostTriggers>()) sub->world().insert_resource(PostTriggers{});
  sub->world().resource_mut<PostTriggers>().triggers.push_back(std::move(inputs));
}

std::string fullscreen_plugin_name(std::string_view type) {
  return "engine::core_pipeline::FullscreenMaterialPlugin<" + std::string(type) + ">";
}

}  // namespace detail

float fxaa_edge_threshold(Sensitivity s) {
  constexpr float v[] = {0.25f, 0.166f, 0.125f, 0.063f, 0.031f};
  return v[static_cast<int>(s)];
}
float fxaa_edge_threshold_min(Sensitivity s) {
  constexpr float v[] = {0.0833f, 0.0625f, 0.0312f, 0.0156f, 0.0078f};
  return v[static_cast<int>(s)];
}

bool smaa_preset_parameters(SmaaPreset preset, float& threshold, std::uint32_t& search_steps) {
  switch (preset) {
    case SmaaPreset::Low: threshold = 0.15f, search_steps = 4; return true;
    case SmaaPreset::Medium: threshold = 0.1f, search_steps = 8; return true;
    case SmaaPreset::High: threshold = 0.1f, search_steps = 16; return true;
    case SmaaPreset::Ultra: threshold = 0.05f, search_steps = 32; return true;
  }
  return false;
}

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
  const std::uint64_t i = frame % 8 + 1;
  return {halton(i, 2) - 0.5f, halton(i, 3) - 0.5f};
}

std::vector<std::uint8_t> Vignette::uniform() const {
  const float values[12] = {color.r,    color.g,   color.b,  color.a,  intensity,         radius,
                            smoothness, roundness, center.x, center.y, edge_compensation, 0.0f};
  std::vector<std::uint8_t> bytes(sizeof values);
  std::memcpy(bytes.data(), values, sizeof values);
  return bytes;
}

void PostProcessPlugin::build(App& app) {
  static std::once_flag shaders;
  std::call_once(shaders, [] { detail::register_core_pipeline_shaders(gpu::ShaderRegistry::global()); });
  app.add_systems(PostUpdate, system(&update_jitter, "engine::core_pipeline::update_jitter"));
  app.add_plugins(FullscreenMaterialPlugin<Vignette>{});
  SubApp* sub = app.render_app();
  if (!sub) return;
  auto& rw = sub->world();
  rw.insert_resource(ExtractedPost{});
  rw.insert_resource(ViewTargets{});
  rw.insert_resource(PostState{});
  if (!rw.contains_resource<PostTriggers>()) rw.insert_resource(PostTriggers{});
  // Temporal anti-aliasing and the fullscreen materials that ask for them read the motion vectors.
  detail::add_prepass_reader(app, [](ecs::World& render, ecs::Entity camera) {
    PrepassReads reads;
    const auto& post = render.resource<ExtractedPost>().cameras;
    if (auto p = post.find(camera.bits); p != post.end() && p->second.taa) reads.motion_vectors = true;
    for (const auto& trigger : render.resource<PostTriggers>().triggers) {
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
  render.add_systems(ecs::system(&queue_view_targets, "engine::core_pipeline::queue_view_targets")
                         .in_set<QueuePrepasses>()
                         .after<detail::QueuePrepassTextures>());
  auto& graph = view_graph_of(app);
  std::string previous;
  for (auto& [label, fn] : kChain) {
    RenderNode node;
    node.label = std::string(label);
    if (!previous.empty()) node.after = {previous};
    node.run = fn;
    graph.add(std::move(node));
    previous = std::string(label);
  }
}

}  // namespace engine::inline core_pipeline
