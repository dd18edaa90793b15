// The chain's view-graph nodes but bloom (temporal anti-aliasing, tone mapping, FXAA, SMAA, sharpening and
// the output pass), and the fullscreen pipelines and passes they are built of.

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core_pipeline/post_internal.hpp"

namespace engine::inline core_pipeline::detail {

namespace {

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

// Notes that the pass just added wrote the next texture opaque, so that it can write the output itself.
void mark_opaque(RenderNodeContext& ctx, ViewState& vs, bool added) {
  if (added) vs.opaque_pass = ctx.passes->after.size();
}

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

}  // namespace

gpu::SamplerDesc linear_clamp() {
  gpu::SamplerDesc s;
  s.mag = s.min = gpu::Filter::Linear;
  return s;
}
gpu::SamplerDesc nearest_clamp() { return gpu::SamplerDesc{}; }

// The fullscreen pipeline of a fragment shader with its defines, `textures` sampled images at
// bindings 0..n-1 (and a uniform block at 4 for materials), the built-in passes' push constants.
// A pipeline of the chain; the "OVER" define blends its output over the target by its alpha. A tone mapping
// pass with a pointwise material in it has both the block and the push constants (`push_too`). Pipelines
// are kept by shader and defines, so one with a depth test (`depth`) has a define of its own.
std::optional<gpu::PipelineId> post_pipeline(ecs::World& render, gpu::Renderer& r, PostState& state,
                                             const std::string& fragment,
                                             std::vector<std::pair<std::string, std::string>> defines,
                                             std::uint32_t textures, bool uniform,
                                             const std::vector<std::uint32_t>& more_textures, bool push_too,
                                             std::optional<PostDepth> depth,
                                             const std::vector<std::uint32_t>& more_uniforms) {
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
                                                   std::uint32_t textures, bool uniform, bool push_too) {
  return post_pipeline(render, r, state, fragment, std::move(defines), textures, uniform, {kSceneDepthBinding},
                       push_too, std::nullopt, {kSceneUniformBinding});
}

gpu::BindGroupEntry sampled(std::uint32_t binding, gpu::TextureId t, gpu::SamplerDesc s) {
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

// The bindings of a waiting scene material in a pass that evaluates it.
void scene_entries(std::vector<gpu::BindGroupEntry>& entries, const PendingSceneMaterial& scene) {
  entries.push_back(sampled(kSceneDepthBinding, scene.depth, nearest_clamp()));
  entries.push_back({kSceneUniformBinding, gpu::BindingKind::UniformBuffer, scene.buffer, 0, 0, 0, {}});
}

bool remake_texture(ecs::World& render, gpu::Renderer& r, gpu::TextureId& t, std::uint32_t w, std::uint32_t h,
                    gpu::Format f, std::uint32_t extra_usage) {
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

// The view's chain state. Unless the node evaluates a waiting scene material itself (`takes_scene`) or
// takes a waiting bloom composite into its own pass (`takes_bloom`), they are drawn first, in that order.
// A node that may not read the colour takes both and calls draw_waiting once it does.
std::optional<NodeEnv> env_of(RenderNodeContext& ctx, bool takes_bloom, bool takes_scene) {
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
      if (!remake_texture(ctx.render, ctx.renderer, id, t.width, t.height, gpu::Format::Rgba16Float)) return;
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
    if (!remake_texture(ctx.render, ctx.renderer, tex.edges, t.width, t.height, gpu::Format::Rgba8Unorm) ||
        !remake_texture(ctx.render, ctx.renderer, tex.weights, t.width, t.height, gpu::Format::Rgba8Unorm) ||
        !remake_texture(ctx.render, ctx.renderer, tex.edge_depth, t.width, t.height, gpu::Format::Depth32Float))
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

}  // namespace engine::inline core_pipeline::detail
