// The Vulkan renderer's frame: pass timing, preparing what the passes need, recording passes, dispatches,
// captures and read-backs with their barriers, then submitting and presenting.

#include <algorithm>
#include <cstring>

#include "gpu/command.hpp"
#include "gpu/vk_check.hpp"
#include "gpu/vulkan_renderer_internal.hpp"

namespace gpu::detail {

namespace {

// The access kinds a barrier may name for its stages (the others are invalid there).
VkAccessFlags accesses_of_stages(VkPipelineStageFlags stages, VkAccessFlags access) {
  // Only the shader, transfer, indirect-draw and vertex-input stages are known here. A stage such
  // as colour output adds nothing to the mask, so a barrier for attachment work has to name its
  // access kinds itself, as record_passes does.
  constexpr VkPipelineStageFlags shader_stages = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                                                 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
  VkAccessFlags allowed = 0;
  if (stages & shader_stages)
    allowed |= VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_UNIFORM_READ_BIT;
  if (stages & VK_PIPELINE_STAGE_TRANSFER_BIT) allowed |= VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  if (stages & VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT) allowed |= VK_ACCESS_INDIRECT_COMMAND_READ_BIT;
  if (stages & VK_PIPELINE_STAGE_VERTEX_INPUT_BIT)
    allowed |= VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_INDEX_READ_BIT;
  // For example, access_barrier passes shader writes together with transfer writes as the source.
  // With the compute stage alone as the stage mask, only the shader write bit is left.
  return access & allowed;
}

// The stages in which a mesh draw can read buffers or textures. The attachment stages are left
// out; record_passes orders those with barriers of their own.
constexpr VkPipelineStageFlags kDrawStages = VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
                                             VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                                             VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;

}  // namespace

FrameStats VulkanRenderer::frame_stats() const {
  return {frames_->submitted(), frames_->waits().slot, frames_->waits().stall};
}

// The result tells whether the device can write timestamps at all, not whether timing is now on:
// switching timing off on a capable device still returns true.
bool VulkanRenderer::set_pass_timing(bool on, std::uint32_t every) {
  pass_timing_ = on && timestamp_mask_ != 0;
  // At least 1, since begin_timing takes the frame serial modulo this value and a zero would
  // divide by zero. With 4, the frames with serials 4, 8, 12 and so on are timed.
  timing_every_ = std::max<std::uint32_t>(every, 1);
  if (!pass_timing_) last_timings_.reset();
  return timestamp_mask_ != 0;
}

std::expected<FrameResult, Error> VulkanRenderer::render_frame(std::span<const RenderPass> passes,
                                                               std::span<const PassTarget> captures) {
  return guarded([&] { return frame(passes, captures); });
}

// Reads the times of the timed frames that have finished on the GPU (never waits); the newest is kept.
void VulkanRenderer::harvest_timings() {
  for (auto& t : timing_slots_) {
    // A zero serial marks a slot with nothing left to read. A slot whose frame is still running is
    // left as it is and looked at again next frame.
    if (!t.serial || !frames_->is_done(t.serial)) continue;
    // Each label owns two queries, its start at 2i and its end at 2i+1. Queries beyond these may
    // have been reset but not written, so they are not asked for.
    const auto count = static_cast<std::uint32_t>(t.labels.size() * 2);
    std::vector<std::uint64_t> ticks(count);
    const bool read =
        count == 0 || vkGetQueryPoolResults(device_->handle(), t.pool, 0, count, ticks.size() * sizeof(std::uint64_t),
                                            ticks.data(), sizeof(std::uint64_t), VK_QUERY_RESULT_64_BIT) == VK_SUCCESS;
    // Slots are visited in index order, not by age, so the serials are compared to keep an older
    // frame from replacing a newer result.
    if (read && (!last_timings_ || last_timings_->frame < t.serial)) {
      FrameTimings f;
      f.frame = t.serial;
      // Masking the difference as well as both ticks keeps a span right when the counter wraps
      // between them. With an 8-bit mask, a start of 250 and an end of 4 give (4 - 250) & 255 = 10
      // ticks.
      const auto span = [&](std::uint64_t a, std::uint64_t b) {
        return static_cast<double>(((b & timestamp_mask_) - (a & timestamp_mask_)) & timestamp_mask_) * timestamp_ms_;
      };
      for (std::size_t i = 0; i < t.labels.size(); ++i)
        f.passes.push_back({t.labels[i], span(ticks[2 * i], ticks[2 * i + 1])});
      // From the start of the first part to the end of the last one, so gaps between parts count
      // too and the total can exceed the sum of the parts.
      if (count) f.gpu_ms = span(ticks.front(), ticks.back());
      last_timings_ = std::move(f);
    }
    // The slot is freed even if its results could not be read or were older than the kept ones, so
    // each timed frame is looked at once after it finishes.
    t.serial = 0;
  }
}

// The current slot's queries, reset for a frame of at most `parts` timed parts.
VulkanRenderer::TimingSlot* VulkanRenderer::begin_timing(VkCommandBuffer cb, std::size_t parts, std::uint64_t serial) {
  // A null result means this frame is not timed; the timing lambdas in record_passes then do
  // nothing.
  if (!pass_timing_ || serial % timing_every_ != 0) return nullptr;
  // Slots are picked by serial, so a frame reuses the one from kFramesInFlight frames earlier.
  // harvest_timings has to run before this in the frame, because the reset below discards results
  // not yet read.
  auto& t = timing_slots_[serial % kFramesInFlight];
  // At least one pair, because a query reset of zero queries is not valid. Three passes with two
  // labelled dispatches ask for 3 * 2 + 2 = 8 parts, so 16 queries.
  const auto need = static_cast<std::uint32_t>(std::max<std::size_t>(2, parts * 2));
  if (t.capacity < need) {
    // The slot's earlier frame has finished (its fence was waited for when the slot was taken up).
    if (t.pool) vkDestroyQueryPool(device_->handle(), t.pool, nullptr);
    // Handle and capacity are cleared before the new pool is made. If creation fails, the slot
    // then reads as empty and the destroyed pool is not used or destroyed again.
    t.pool = VK_NULL_HANDLE;
    t.capacity = 0;
    VkQueryPoolCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    ci.queryType = VK_QUERY_TYPE_TIMESTAMP;
    // Starting at 64 queries, room for 32 parts, avoids making a new pool each time a small frame
    // gains a pass.
    ci.queryCount = std::max(need, 64u);
    vk_check(vkCreateQueryPool(device_->handle(), &ci, nullptr, &t.pool), "vkCreateQueryPool");
    t.capacity = ci.queryCount;
  }
  // Queries must be reset before they are written again, and the reset is not allowed inside a
  // render pass, so this runs before the first pass is recorded.
  vkCmdResetQueryPool(cb, t.pool, 0, need);
  t.labels.clear();
  t.serial = serial;
  return &t;
}

// The position of a group is its set number, so each one is compared with the layout the pipeline
// expects at that same position. Layouts are compared by address: an equal layout held in another
// object does not match.
bool VulkanRenderer::groups_live(const BindGroupId* groups, std::uint8_t count,
                                 const std::vector<const DescriptorSetLayout*>& want) const {
  if (count != want.size()) return false;
  for (std::uint8_t i = 0; i < count; ++i) {
    auto g = bind_groups_.find(groups[i]);
    if (g == bind_groups_.end() || g->second.stale || g->second.layout != want[i]) return false;
  }
  return true;
}

// Whether a draw names only live objects that fit its pipeline.
bool VulkanRenderer::draw_is_live(const MeshDraw& d, const PipelineRec& p) const {
  if (d.vertex_buffer_count != p.desc.vertex_buffers.size()) return false;
  if (!groups_live(d.bind_groups.data(), d.bind_group_count, p.layouts)) return false;
  // Attributes of one mesh often share a buffer; each distinct one is looked up once.
  for (std::uint8_t i = 0; i < d.vertex_buffer_count; ++i)
    if ((i == 0 || d.vertex_buffers[i].buffer != d.vertex_buffers[i - 1].buffer) &&
        !buffers_.count(d.vertex_buffers[i].buffer))
      return false;
  // A zero index buffer is valid and means a non-indexed draw; record_draws chooses the draw call
  // by the same test.
  if (d.index_buffer && !buffers_.count(d.index_buffer)) return false;
  // An empty draw counts as not live and is dropped. The push constants may be shorter than the
  // pipeline's range but not longer.
  return d.count > 0 && d.push_constant_bytes <= p.desc.push_constant_bytes;
}

bool VulkanRenderer::dispatch_is_live(const ComputeDispatch& d, const ComputeRec& p) const {
  if (!groups_live(d.bind_groups.data(), d.bind_group_count, p.layouts)) return false;
  for (auto& a : d.accesses) {
    if (a.buffer && !buffers_.count(a.buffer)) return false;
    if (a.texture && !textures_.count(a.texture)) return false;
  }
  // An indirect dispatch takes its group counts from the buffer, so x, y and z are not checked for
  // it.
  if (d.indirect) {
    const auto b = buffers_.find(d.indirect);
    // The command is three 32-bit group counts, 12 bytes, and Vulkan wants its offset to be a
    // multiple of 4. An offset of 16 therefore needs a buffer of at least 28 bytes.
    if (b == buffers_.end() || !(b->second.desc.usage & BufferUsage::Indirect) || d.indirect_offset % 4 != 0 ||
        d.indirect_offset + 12 > b->second.desc.size)
      return false;
    return d.push_constant_bytes <= p.desc.push_constant_bytes;
  }
  return d.x > 0 && d.y > 0 && d.z > 0 && d.push_constant_bytes <= p.desc.push_constant_bytes;
}

// Fills two parallel lists: the index of each usable dispatch and its pipeline. record_compute
// walks them together, so both must be pushed or neither. A dispatch that is not live, or whose
// pipeline is not available, is left out while the rest of the pass goes on.
void VulkanRenderer::prepare_compute(const RenderPass& p, PreparedPass& pp, Prepared& plan) {
  for (std::uint32_t i = 0; i < p.dispatches.size(); ++i) {
    auto it = compute_pipelines_.find(p.dispatches[i].pipeline);
    if (it == compute_pipelines_.end() || !dispatch_is_live(p.dispatches[i], it->second)) continue;
    ComputePipeline* cp = compute_pipeline(it->second, plan);
    if (!cp) continue;
    pp.dispatches.push_back(i);
    pp.dispatch_pipelines.push_back(cp);
  }
}

// A further colour or depth target: a live texture of the pass's size with RenderTarget use.
Texture* VulkanRenderer::pass_texture(TextureId id, std::uint32_t layer, bool depth, PreparedPass& pp,
                                      const std::string& label) {
  Texture* t = find_texture(id);
  // The size is compared only once the pass has one. A pass with no main target starts at width 0
  // and takes the size of the first texture given here, which is the depth target if there is one;
  // the targets after it must match.
  const bool fits =
      t && (t->desc().usage & TextureUsage::RenderTarget) && t->desc().samples == 1 &&
      is_depth(t->desc().format) == depth && layer < t->desc().layers &&
      (pp.extent.width == 0 || (t->desc().width == pp.extent.width && t->desc().height == pp.extent.height));
  if (!fits) {
    // The problem is noted for FrameResult and null is returned, so the caller skips this one pass
    // while the rest of the frame is still drawn.
    problems_.push_back({ErrorKind::Internal, "pass " + label + " names a target it cannot draw into; it is left out"});
    return nullptr;
  }
  if (pp.extent.width == 0) pp.extent = {t->desc().width, t->desc().height};
  return t;
}

// Creates what the passes need (pipelines, descriptor sets, attachments) before anything is
// recorded, so that a failure leaves no half-recorded frame.
VulkanRenderer::Prepared VulkanRenderer::prepare(std::span<const RenderPass> passes, std::uint64_t serial) {
  Prepared out;
  for (auto& p : passes) {
    PreparedPass pp;
    // A compute pass has no attachments, so none of the target, depth or sample handling below
    // applies to it.
    if (p.compute) {
      prepare_compute(p, pp, out);
      // One entry is pushed for each pass, skipped ones included, because acquire and
      // record_passes use the same index for the passes and for the plan.
      out.passes.push_back(std::move(pp));
      continue;
    }
    if (p.target.texture) {
      auto& t = texture(p.target.texture);
      // Unlike a bad depth or further colour target, an unsuitable main texture throws and so ends
      // the whole frame. Nothing has been recorded or acquired at this point.
      if (!(t.desc().usage & TextureUsage::RenderTarget) || t.desc().samples != 1)
        throw GpuException({ErrorKind::Internal, "pass target lacks render-target use"});
      // The format list is in attachment order: the main target first, then the further colour
      // targets. It forms part of the pipeline variant key, so record_passes has to add the colour
      // attachments in this same order.
      pp.texture = &t;
      pp.formats.push_back(t.desc().format);
      pp.extent = {t.desc().width, t.desc().height};
    } else if (auto it = surfaces_.find(p.target.surface); p.target.surface && it != surfaces_.end()) {
      pp.formats.push_back(it->second.swapchain->format());
      pp.extent = it->second.swapchain->extent();
    } else if (!p.depth) {
      // There is no texture, no known surface and no depth target. Further colour targets alone do
      // not keep a pass.
      pp.skip = true;
    }
    if (!pp.skip && p.depth) {
      pp.depth_target = pass_texture(p.depth->texture, p.depth->layer, true, pp, p.label);
      if (!pp.depth_target) pp.skip = true;
    }
    for (auto& c : p.color_targets) {
      if (pp.skip) break;
      Texture* t = pass_texture(c.texture, c.layer, false, pp, p.label);
      if (!t) {
        pp.skip = true;
        break;
      }
      pp.extra.push_back(t);
      pp.formats.push_back(t->desc().format);
    }
    // Attachments cannot have a zero size, so a pass onto a surface without area is left out
    // rather than drawn.
    if (!pp.skip && (pp.extent.width == 0 || pp.extent.height == 0)) pp.skip = true;
    if (!pp.skip) {
      // Multisampling is for passes with a single main target; a pass with further colour targets
      // gets one sample whatever it asked for.
      pp.samples = p.color_targets.empty() ? supported_samples(p.samples) : 1;
      // A pass with mesh draws has depth even if it names no depth target; it then uses a depth
      // attachment of the renderer's own. The key has to say so, because a pipeline must match the
      // attachments it is used with.
      const bool depth = p.depth || !p.draws.empty();
      const VariantKey key{pp.formats, depth, pp.samples};
      for (std::uint32_t i = 0; i < p.draws.size(); ++i) {
        auto pit = pipelines_.find(p.draws[i].pipeline);
        // Draws that are not live are left out one by one, without a problem being noted. The
        // indices kept still refer to p.draws and stay in drawing order.
        if (pit == pipelines_.end() || !draw_is_live(p.draws[i], pit->second)) continue;
        GraphicsPipeline* gp = render_pipeline(pit->second, key, out);
        if (!gp) continue;
        pp.draws.push_back(i);
        pp.draw_pipelines.push_back(gp);
      }
      // A multisampled pass draws its depth into samples of its own, resolved into its depth texture.
      if ((!p.depth && !pp.draws.empty()) || (p.depth && pp.samples > 1))
        pp.depth = &attachment({{}, Format::Depth32Float, pp.extent.width, pp.extent.height, pp.samples}, serial);
      if (pp.samples > 1)
        pp.multisampled = &attachment({p.target, pp.formats[0], pp.extent.width, pp.extent.height, pp.samples}, serial);
      // Quads draw into the pass's one target.
      const bool quads = !p.quads.empty() && pp.formats.size() == 1 && !p.color_targets.size();
      for (std::size_t i = 0; quads && i < p.quads.size(); ++i) {
        // Neighbouring quads often share a shader, so the pipeline is looked up again only when
        // the shader changes. The list gets an entry for each quad, null ones included, so it can
        // be indexed like p.quads.
        const bool same = i > 0 && p.quads[i].fragment_shader == p.quads[i - 1].fragment_shader;
        pp.quad_pipelines.push_back(
            same ? pp.quad_pipelines.back()
                 : quad_pipeline(pp.formats[0], pp.samples, pp.depth || pp.depth_target, p.quads[i].fragment_shader));
        // The result is not needed yet. Asking for the set here moves its creation ahead of
        // recording, where the same texture and sampler are asked for again.
        quad_set(p.quads[i].texture, p.quads[i].sampler);
      }
    }
    out.passes.push_back(std::move(pp));
  }
  return out;
}

// Runs after prepare, so that a failure there does not leave a swapchain image acquired but not
// presented. Each image acquired here is handed on to submit and present through the plan.
void VulkanRenderer::acquire(std::span<const RenderPass> passes, Prepared& plan) {
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const auto& p = passes[i];
    if (plan.passes[i].skip || !p.target.surface) continue;
    // Passes onto the same surface share one image per frame. If the acquire failed, the next pass
    // on that surface tries again.
    if (plan.acquired.count(p.target.surface)) continue;
    auto& s = surfaces_.at(p.target.surface);
    if (auto f = s.swapchain->acquire()) {
      plan.acquired.emplace(p.target.surface, Acquired{s.swapchain.get(), *f});
    }
  }
  // Done in a second loop because an acquire may succeed only for a later pass; earlier passes on
  // that surface can then draw too.
  for (std::size_t i = 0; i < passes.size(); ++i)
    if (passes[i].target.surface && !plan.acquired.count(passes[i].target.surface)) plan.passes[i].skip = true;
}

// The barrier that makes this frame's earlier accesses to the declared resources safe for an access
// at `stages` (reads after writes; writes after reads and writes).
void VulkanRenderer::access_barrier(VkCommandBuffer cb, std::span<const ResourceAccess> accesses,
                                    VkPipelineStageFlags stages) {
  VkPipelineStageFlags src = 0;
  VkAccessFlags src_access = 0, dst_access = 0;
  for (auto& a : accesses) {
    // A resource not yet used this frame gets an empty entry here, so its first access finds no
    // stages to wait for.
    auto& h = a.buffer ? buffer_hazards_[a.buffer] : texture_hazards_[a.texture];
    const bool writes = a.access != Access::Read;
    // Suppose a dispatch wrote a buffer and a pass then declares a read of it. The source becomes
    // the compute stage with shader writes, and the destination the draw stages with the read
    // kinds those stages permit.
    if (h.write_stages) {
      src |= h.write_stages;
      src_access |= VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
      dst_access |= VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT | VK_ACCESS_INDIRECT_COMMAND_READ_BIT |
                    VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | (writes ? VK_ACCESS_SHADER_WRITE_BIT : 0);
    } else if (writes && h.read_stages) {
      src |= h.read_stages;  // an execution dependency suffices after reads
    }
  }
  // One barrier covers all the accesses together. With no source stage, as on a first use or a
  // read after reads, nothing needs to wait and none is recorded.
  if (src) {
    memory_barrier(cb, src, accesses_of_stages(src, src_access), stages, accesses_of_stages(stages, dst_access));
  }
  // The records change in a second loop, after the barrier, so each access is judged by what came
  // before this whole group and not by its neighbours within it.
  for (auto& a : accesses) {
    auto& h = a.buffer ? buffer_hazards_[a.buffer] : texture_hazards_[a.texture];
    if (a.access == Access::Read) {
      if (h.write_stages) h.write_stages = 0;
      h.read_stages |= stages;
    } else {
      // Everything earlier is ordered before this write by the barrier above, so later accesses
      // have only this write to wait for.
      h.write_stages = stages;
      h.read_stages = 0;
    }
  }
}

// Whether a dispatch uses a texture as a storage image (written, or bound as one), which it does in the
// general layout; a texture it only samples is in the read-only one.
bool VulkanRenderer::used_as_storage(const ComputeDispatch& d, const ResourceAccess& a) const {
  if (a.access != Access::Read) return true;
  for (std::uint8_t i = 0; i < d.bind_group_count; ++i) {
    const auto& storage = bind_groups_.at(d.bind_groups[i]).storage_textures;
    if (std::find(storage.begin(), storage.end(), a.texture) != storage.end()) return true;
  }
  return false;
}

void VulkanRenderer::record_compute(VkCommandBuffer cb, const RenderPass& p, const PreparedPass& pp,
                                    const std::function<void(std::string)>& time_split) {
  for (std::size_t k = 0; k < pp.dispatches.size(); ++k) {
    const ComputeDispatch& d = p.dispatches[pp.dispatches[k]];
    ComputePipeline* pl = pp.dispatch_pipelines[k];
    // A label starts a new timed part; an unlabelled dispatch counts towards the part before it.
    // Labels "a", none, "b" give two parts, the first covering two dispatches. The first dispatch
    // passes an empty label because record_passes has already started its part.
    if (!d.label.empty()) time_split(k == 0 ? std::string() : d.label);
    for (auto& a : d.accesses)
      if (a.texture)
        texture(a.texture).transition(
            cb, used_as_storage(d, a) ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    access_barrier(cb, d.accesses, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    // The group counts are read in the draw-indirect stage, which comes before the shader stage,
    // so the compute barrier above does not cover them and they get a barrier of their own.
    if (d.indirect) {
      const ResourceAccess counts{d.indirect, 0, Access::Read};
      access_barrier(cb, std::span(&counts, 1), VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT);
    }
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pl->handle());
    for (std::uint8_t i = 0; i < d.bind_group_count; ++i) {
      VkDescriptorSet set = bind_groups_.at(d.bind_groups[i]).set;
      vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pl->layout(), i, 1, &set, 0, nullptr);
    }
    // Vulkan does not accept a push of zero bytes, so a dispatch without constants skips the call.
    if (d.push_constant_bytes)
      vkCmdPushConstants(cb, pl->layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, d.push_constant_bytes,
                         d.push_constants.data());
    if (d.indirect)
      vkCmdDispatchIndirect(cb, buffers_.at(d.indirect).buffer->handle(), d.indirect_offset);
    else
      vkCmdDispatch(cb, d.x, d.y, d.z);
  }
  // Textures used here in the general layout (written, or read through a storage binding) go back to the
  // layout that draws sample them in.
  for (auto& d : p.dispatches)
    for (auto& a : d.accesses)
      if (Texture* t = a.texture ? find_texture(a.texture) : nullptr;
          t && (t->desc().usage & TextureUsage::Sampled) && used_as_storage(d, a))
        t->transition(cb, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

void VulkanRenderer::record_passes(VkCommandBuffer cb, std::span<const RenderPass> passes, Prepared& plan,
                                   std::uint64_t serial) {
  // Gives begin_timing an upper bound: two parts for each pass (the draws and the quads) plus one
  // for each labelled dispatch. Skipped passes and dropped dispatches count too, which only leaves
  // queries unused.
  std::size_t labelled = 0;
  for (const auto& p : passes)
    labelled += std::count_if(p.dispatches.begin(), p.dispatches.end(), [](auto& d) { return !d.label.empty(); });
  TimingSlot* timing = begin_timing(cb, passes.size() * 2 + labelled, serial);
  // The number of labels decides the next query. The start is written at twice the count before
  // the label is added, and time_end writes at twice the count less one afterwards, so the two
  // calls must stay paired.
  const auto time_start = [&](const std::string& label) {
    if (!timing) return;
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, timing->pool,
                        static_cast<std::uint32_t>(timing->labels.size() * 2));
    timing->labels.push_back(label);
  };
  // A pass with mesh draws and quads is timed in two parts: the draws, then the quads.
  const auto time_split = [&](std::string label) {
    if (!timing) return;
    // Ends the running part and starts the next. With one label so far, this is 2: query 1 closes
    // the first part, query 2 opens the second, and time_end later writes query 3.
    const auto at = static_cast<std::uint32_t>(timing->labels.size() * 2);
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, timing->pool, at - 1);
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, timing->pool, at);
    timing->labels.push_back(std::move(label));
  };
  const auto time_end = [&] {
    if (timing)
      vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, timing->pool,
                          static_cast<std::uint32_t>(timing->labels.size() * 2 - 1));
  };
  // The hazard records cover one frame only. Buffer copies and the dispatches of the frame before
  // are not in them, so the broader barriers below take care of those.
  buffer_hazards_.clear();
  texture_hazards_.clear();
  if (buffers_written_) {
    // Buffer copies of this frame before any draw or dispatch reads them.
    memory_barrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                   kDrawStages | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                   VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_INDEX_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT |
                       VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
    buffers_written_ = false;
  }
  if (compute_last_frame_ || std::any_of(passes.begin(), passes.end(), [](auto& p) { return p.compute; })) {
    // Shader writes of the frame before (dispatches) are seen by this frame's shaders.
    memory_barrier(cb, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                   kDrawStages | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                   VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
  }
  // Kept for the next frame, which needs the barrier above even if it has no compute pass of its
  // own.
  compute_last_frame_ = std::any_of(passes.begin(), passes.end(), [](auto& p) { return p.compute; });
  bool after_pass = false;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const auto& p = passes[i];
    auto& pp = plan.passes[i];
    // A skipped pass gets no label either, so it does not show up in the timings.
    if (pp.skip) continue;
    // A compute pass whose first dispatch is labelled is timed under that label from its start.
    const bool first_labelled = p.compute && !pp.dispatches.empty() && !p.dispatches[pp.dispatches[0]].label.empty();
    time_start(first_labelled ? p.dispatches[pp.dispatches[0]].label : p.label);
    if (p.compute) {
      record_compute(cb, p, pp, [&](std::string label) {
        if (!label.empty()) time_split(std::move(label));
      });
      time_end();
      continue;
    }
    // Only graphics passes set the flag, so the first one needs no such barrier, and compute
    // passes in between do not clear it.
    if (after_pass) {
      // A pass may draw over what an earlier pass of this frame left in the same image.
      const VkPipelineStageFlags stages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                          VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                          VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
      memory_barrier(cb, stages, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                     stages,
                     VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                         VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
    }
    after_pass = true;
    // Buffer and texture barriers have to be recorded before begin_pass, as do the layout changes
    // below; inside a render pass Vulkan restricts them heavily.
    if (!p.reads.empty()) access_barrier(cb, p.reads, kDrawStages);
    PassAttachments att;
    att.extent = pp.extent;
    if (pp.texture) {
      pp.texture->transition(cb, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
      att.colors.push_back({pp.texture->view(), p.clear});
    } else if (p.target.surface) {
      auto& a = plan.acquired.at(p.target.surface);
      // Only the first pass onto a surface in a frame makes this change. It starts from the
      // undefined layout, which discards the old contents; later passes find the layout already
      // set and so keep what was drawn before them.
      if (a.layout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
        // The acquire semaphore is waited on at colour output, so the transition waits there too.
        VkImageMemoryBarrier b{};
        b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        b.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        b.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = a.frame.image;
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                             VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
        a.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      }
      att.colors.push_back({a.frame.view, p.clear});
    }
    // Extra textures and color_targets run in parallel: prepare adds one texture per colour target
    // and skips the whole pass if one does not fit.
    for (std::size_t k = 0; k < pp.extra.size(); ++k) {
      pp.extra[k]->transition(cb, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
      att.colors.push_back({pp.extra[k]->layer_view(p.color_targets[k].layer), p.color_targets[k].clear});
    }
    if (pp.multisampled) {
      pp.multisampled->transition(cb, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
      att.multisampled = pp.multisampled->view();
    }
    // With one sample per pixel, the pass draws straight into its depth texture and stores it. The
    // branch below is for the renderer's own depth image, either because the pass names no texture
    // or because it is multisampled.
    if (pp.depth_target && !pp.depth) {
      pp.depth_target->transition(cb, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
      att.depth = pp.depth_target->layer_view(p.depth->layer);
      att.depth_clear = p.depth->clear;
      att.store_depth = true;
    } else if (pp.depth) {
      // Each pass clears the shared depth image; the clear waits for the depth tests of passes before.
      VkImageMemoryBarrier b{};
      b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
      b.srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
      b.dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
      // The undefined old layout lets the earlier contents go, which is fine because each pass
      // clears this image before using it.
      b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
      b.newLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
      b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      b.image = pp.depth->handle();
      b.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
      const VkPipelineStageFlags stages =
          VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
      vkCmdPipelineBarrier(cb, stages, stages, 0, 0, nullptr, 0, nullptr, 1, &b);
      att.depth = pp.depth->view();
      if (pp.depth_target) {
        // The samples start cleared (a depth texture's one sample per pixel cannot be loaded into
        // them) and their first sample of each pixel is resolved into the texture.
        pp.depth_target->transition(cb, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
        att.depth_resolve = pp.depth_target->layer_view(p.depth->layer);
        // The samples need a clear value even if the pass gave none, so 0.0 is used then.
        att.depth_clear = p.depth->clear.value_or(0.0f);
      }
    }
    begin_pass(cb, att);
    record_draws(cb, p, pp);
    // Split only if both kinds are present; a pass with quads alone is timed whole under its own
    // label.
    if (!pp.quad_pipelines.empty() && !pp.draws.empty()) time_split(p.label + " quads");
    if (!pp.quad_pipelines.empty()) {
      const float w = static_cast<float>(pp.extent.width), h = static_cast<float>(pp.extent.height);
      GraphicsPipeline* bound = nullptr;
      for (std::size_t i = 0; i < p.quads.size(); ++i) {
        const auto& q = p.quads[i];
        GraphicsPipeline* pl = pp.quad_pipelines[i];
        // A quad whose pipeline is null is not drawn, but its place in the list is kept so that
        // the following quads still meet their own pipelines.
        if (!pl) continue;
        if (pl != bound) {
          vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pl->handle());
          bound = pl;
        }
        VkDescriptorSet set = quad_set(q.texture, q.sampler);
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pl->layout(), 0, 1, &set, 0, nullptr);
        // Pixel corners become clip coordinates from -1 to 1. On a target 800 wide, x0 = 200 gives
        // 200 / 800 * 2 - 1 = -0.5 and x1 = 600 gives 0.5. The width of 400 is pushed with its
        // inverse 0.0025; for a width of zero or less the inverse is 0, which avoids dividing by
        // zero.
        const float qw = q.x1 - q.x0, qh = q.y1 - q.y0;
        QuadPush push{{q.x0 / w * 2 - 1, q.y0 / h * 2 - 1, q.x1 / w * 2 - 1, q.y1 / h * 2 - 1},
                      {q.u0, q.v0, q.u1, q.v1},
                      {q.color[0], q.color[1], q.color[2], q.color[3]},
                      {qw, qh, qw > 0 ? 1 / qw : 0, qh > 0 ? 1 / qh : 0},
                      {}};
        std::copy(q.params.begin(), q.params.end(), push.params);
        vkCmdPushConstants(cb, pl->layout(), kGraphicsStages, 0, sizeof push, &push);
        // Four vertices for each quad; the corners travel in the push constants, so no vertex
        // buffer is bound for it.
        vkCmdDraw(cb, 4, 1, 0, 0);
      }
    }
    end_pass(cb);
    if (att.depth_resolve) {
      // The resolve writes in the colour output stage, which the depth texture's next use waits for.
      memory_barrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                     VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                         kDrawStages | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                     VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                         VK_ACCESS_SHADER_READ_BIT);
    }
    // Targets that later passes sample go to the read-only layout.
    auto to_sampled = [&](Texture* t) {
      if (t && (t->desc().usage & TextureUsage::Sampled)) t->transition(cb, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    };
    to_sampled(pp.texture);
    for (auto* t : pp.extra) to_sampled(t);
    to_sampled(pp.depth_target);
    time_end();
  }
}

// Binds only what differs from the draw before, so neighbouring draws that share state cost
// little. The remembered state lasts for this call alone, so each pass starts by binding
// everything it needs.
void VulkanRenderer::record_draws(VkCommandBuffer cb, const RenderPass& p, const PreparedPass& pp) {
  GraphicsPipeline* bound = nullptr;
  std::array<BindGroupId, MeshDraw::kMaxBindGroups> sets{};
  std::array<VertexBufferBinding, MeshDraw::kMaxVertexBuffers> vbs{};
  std::uint8_t vb_count = 0;
  BufferId ib = 0;
  std::uint64_t ib_offset = 0;
  IndexFormat ib_format = IndexFormat::Uint32;
  for (std::size_t k = 0; k < pp.draws.size(); ++k) {
    const MeshDraw& d = p.draws[pp.draws[k]];
    GraphicsPipeline* pl = pp.draw_pipelines[k];
    if (pl != bound) {
      vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pl->handle());
      bound = pl;
      // Another pipeline may have another layout, which can disturb bound sets, so they are all
      // bound again. Vertex and index buffers do not depend on the layout and stay remembered.
      sets.fill(0);
    }
    for (std::uint8_t i = 0; i < d.bind_group_count; ++i) {
      if (sets[i] == d.bind_groups[i]) continue;
      VkDescriptorSet set = bind_groups_.at(d.bind_groups[i]).set;
      vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pl->layout(), i, 1, &set, 0, nullptr);
      sets[i] = d.bind_groups[i];
    }
    // The counts are compared first, so the range compared after that is valid for both lists. A
    // change of offset alone also leads to a new binding.
    if (vb_count != d.vertex_buffer_count ||
        !std::equal(vbs.begin(), vbs.begin() + vb_count, d.vertex_buffers.begin())) {
      std::array<VkBuffer, MeshDraw::kMaxVertexBuffers> handles{};
      std::array<VkDeviceSize, MeshDraw::kMaxVertexBuffers> offsets{};
      for (std::uint8_t i = 0; i < d.vertex_buffer_count; ++i) {
        handles[i] = buffers_.at(d.vertex_buffers[i].buffer).buffer->handle();
        offsets[i] = d.vertex_buffers[i].offset;
      }
      // Vulkan requires at least one binding in this call. A draw without vertex buffers skips it,
      // but the remembered state below is still updated.
      if (d.vertex_buffer_count) vkCmdBindVertexBuffers(cb, 0, d.vertex_buffer_count, handles.data(), offsets.data());
      vbs = d.vertex_buffers;
      vb_count = d.vertex_buffer_count;
    }
    if (d.push_constant_bytes)
      vkCmdPushConstants(cb, pl->layout(), kGraphicsStages, 0, d.push_constant_bytes, d.push_constants.data());
    if (d.index_buffer) {
      if (ib != d.index_buffer || ib_offset != d.index_offset || ib_format != d.index_format) {
        vkCmdBindIndexBuffer(cb, buffers_.at(d.index_buffer).buffer->handle(), d.index_offset,
                             d.index_format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
        ib = d.index_buffer;
        ib_offset = d.index_offset;
        ib_format = d.index_format;
      }
      // One instance is drawn, but first_instance still reaches the vertex shader as its instance
      // index, so draws can use it to pick out their own data.
      vkCmdDrawIndexed(cb, d.count, 1, d.first, d.base_vertex, d.first_instance);
    } else {
      vkCmdDraw(cb, d.count, 1, d.first, d.first_instance);
    }
  }
}

// Captures copy into host buffers in the same submission.
std::vector<std::optional<VulkanRenderer::PendingCapture>> VulkanRenderer::record_captures(
    VkCommandBuffer cb, std::span<const PassTarget> captures, Prepared& plan) {
  std::vector<std::optional<PendingCapture>> pending;
  // Each request adds exactly one entry, empty if it cannot be met, so the results line up with
  // the captures asked for.
  for (auto& c : captures) {
    VkImage image = VK_NULL_HANDLE;
    VkImageLayout* layout = nullptr;
    Texture* tex = nullptr;
    CapturedImage img;
    if (c.texture && textures_.count(c.texture)) {
      tex = &texture(c.texture);
      image = tex->handle();
      img = {tex->desc().width, tex->desc().height, tex->desc().format, {}};
    } else if (auto it = plan.acquired.find(c.surface); c.surface && it != plan.acquired.end() &&
                                                        it->second.layout == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
      // A surface qualifies only if a pass of this frame drew into it, which its layout shows;
      // otherwise its image would have no contents to copy.
      image = it->second.frame.image;
      layout = &it->second.layout;
      img = {it->second.swapchain->extent().width,
             it->second.swapchain->extent().height,
             it->second.swapchain->format(),
             {}};
    }
    // The copy below reads one layer of a single-sampled colour image, texel by texel.
    // Block-compressed formats, depth formats, multisampled textures and textures with layers
    // therefore give an empty result.
    if (!image || format_block(img.format).width != 1 || is_depth(img.format) ||
        (tex && (tex->desc().samples != 1 || tex->desc().layers != 1))) {
      pending.emplace_back(std::nullopt);
      continue;
    }
    // The first factor is widened so that the product is worked out in 64 bits. An 800 by 600
    // image with 4 bytes per texel needs 1,920,000 bytes.
    const VkDeviceSize bytes = VkDeviceSize{img.width} * img.height * format_block(img.format).bytes;
    auto buf =
        std::make_unique<Buffer>(*device_, *allocator_, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryUse::Readback);
    VkImageLayout back = VK_IMAGE_LAYOUT_UNDEFINED;
    if (tex) {
      // The texture returns to the layout it had. An image cannot be moved into the undefined
      // layout, so one not used before ends in the read-only layout instead.
      back = tex->layout() == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : tex->layout();
      tex->transition(cb, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    } else {
      image_barrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, *layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    }
    // Row length and image height stay zero, which means tightly packed rows, matching the size
    // worked out above.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {img.width, img.height, 1};
    vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf->handle(), 1, &copy);
    if (tex)
      tex->transition(cb, back);
    else
      image_barrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *layout);
    pending.emplace_back(PendingCapture{std::move(buf), std::move(img)});
  }
  // Makes the copies visible to the host. The host still has to wait for the frame to finish
  // before it reads, which frame() does.
  if (std::any_of(pending.begin(), pending.end(), [](auto& p) { return p.has_value(); })) {
    memory_barrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                   VK_ACCESS_HOST_READ_BIT);
  }
  return pending;
}

// Read-backs asked for since the last frame copy into host buffers after every pass of this one.
void VulkanRenderer::record_readbacks(VkCommandBuffer cb, std::uint64_t serial) {
  bool any = false;
  for (auto& [id, r] : readbacks_) {
    // A serial other than zero means the copy was already recorded in an earlier frame, so each
    // request is copied once.
    if (r.serial) continue;
    auto b = buffers_.find(r.buffer);
    if (b == buffers_.end()) continue;
    // A single barrier before the first copy is enough for them all, because nothing between the
    // copies writes the source buffers. Frames without read-backs record none.
    if (!any) {
      memory_barrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
      any = true;
    }
    r.host =
        std::make_unique<Buffer>(*device_, *allocator_, r.size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryUse::Readback);
    VkBufferCopy copy{r.offset, 0, r.size};
    vkCmdCopyBuffer(cb, b->second.buffer->handle(), r.host->handle(), 1, &copy);
    // Marks the request as recorded and names the frame that must finish before its host buffer
    // holds the data.
    r.serial = serial;
  }
  if (any) {
    memory_barrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                   VK_ACCESS_HOST_READ_BIT);
  }
  // Read-backs of buffers destroyed before they were copied can never be answered.
  for (auto it = readbacks_.begin(); it != readbacks_.end();)
    it = !it->second.serial && !buffers_.count(it->second.buffer) ? readbacks_.erase(it) : std::next(it);
}

// Adds the change to the present layout as the last commands of the frame, after the captures have
// read the images. The GPU work waits for each image to be acquired and signals a semaphore that
// belongs to that image's index.
std::uint64_t VulkanRenderer::submit(VkCommandBuffer cb, Prepared& plan) {
  std::vector<VkSemaphore> waits, signals;
  for (auto& [id, a] : plan.acquired) {
    image_barrier(cb, a.frame.image, VK_IMAGE_ASPECT_COLOR_BIT, a.layout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    waits.push_back(a.frame.acquired);
    signals.push_back(a.swapchain->render_done(a.frame.index));
  }
  return frames_->submit(device_->queue(), waits, signals);
}

void VulkanRenderer::present(Prepared& plan) {
  // An out-of-date surface is recreated at its next acquire.
  for (auto& [id, a] : plan.acquired) {
    a.swapchain->present(a.frame.index);
    ++surfaces_[id].presented;
  }
}

// Attachments no pass of this frame used go once the frames that did are done with them.
void VulkanRenderer::release_unused_attachments(std::uint64_t serial) {
  for (auto it = attachments_.begin(); it != attachments_.end();) {
    if (it->second.used_in != serial) {
      // The texture moves into the deferred task, so erasing the entry does not destroy it at
      // once; frames still running on the GPU may be using it.
      defer([t = std::move(it->second.texture)]() mutable { t.reset(); });
      it = attachments_.erase(it);
    } else {
      ++it;
    }
  }
}

FrameResult VulkanRenderer::frame(std::span<const RenderPass> passes, std::span<const PassTarget> captures) {
  const std::uint64_t serial = frames_->current().serial();
  // Comes before recording, since begin_timing may reset the queries of the slot this frame takes
  // over.
  harvest_timings();
  Prepared plan = prepare(passes, serial);
  // Without captures, draws whose pipelines are still pending are left out and the frame goes
  // ahead without waiting for them.
  if (plan.pending && !captures.empty()) {
    // A frame that captures shows every draw: it finishes the pipelines its passes need.
    wait_for_pipelines();
    // The first plan is replaced as a whole, because its lists lack the draws whose pipelines were
    // not ready. No surface has been acquired yet, so preparing twice costs no swapchain image.
    plan = prepare(passes, serial);
  }
  acquire(passes, plan);
  VkCommandBuffer cb = frames_->current().commands();
  record_passes(cb, passes, plan, serial);
  auto pending = record_captures(cb, captures, plan);
  record_readbacks(cb, serial);
  // Placed after recording but before submission; this works because release is deferred rather
  // than done at once.
  release_unused_attachments(serial);
  const auto submitted = submit(cb, plan);
  present(plan);
  FrameResult out;
  out.problems = std::move(problems_);
  // A moved-from vector has no specified contents, so it is cleared to start the next frame's list
  // empty.
  problems_.clear();
  const bool any = std::any_of(pending.begin(), pending.end(), [](auto& p) { return p.has_value(); });
  // Only a frame with at least one successful capture waits for the GPU; the copies must be
  // complete before the mapped memory is read below.
  if (any) frames_->wait(submitted);
  for (auto& p : pending) {
    if (!p) {
      // Keeps the position of a capture that could not be made, so callers can match results to
      // requests by index.
      out.captures.push_back(std::nullopt);
      continue;
    }
    p->image.texels.resize(p->buffer->size());
    std::memcpy(p->image.texels.data(), p->buffer->mapped(), p->buffer->size());
    out.captures.push_back(std::move(p->image));
  }
  return out;
}

}  // namespace gpu::detail
