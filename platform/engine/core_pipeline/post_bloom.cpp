// Bloom: the view's mip chain, filtered down and summed back up by render passes or, where the device
// runs them, by dispatches; its composite waits for the chain's next pass.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core_pipeline/post_internal.hpp"
#include "gpu/device_limits.hpp"

namespace engine::inline core_pipeline::detail {

namespace {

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
    if (!remake_texture(ctx.render, ctx.renderer, b.down[i], b.sizes[i].first, b.sizes[i].second,
                        gpu::Format::Rgba16Float,
                        i < kBloomDownLevels && shared_texels ? gpu::TextureUsage::Storage : 0) ||
        !remake_texture(ctx.render, ctx.renderer, b.up[i], b.sizes[i].first, b.sizes[i].second,
                        gpu::Format::Rgba16Float,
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

}  // namespace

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

}  // namespace engine::inline core_pipeline::detail
