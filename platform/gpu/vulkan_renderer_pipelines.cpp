// The Vulkan renderer's pipelines: render and compute pipelines compiled per target on the compile queue,
// the quad pipelines, and the driver's pipeline cache with its file.

#include <algorithm>

#include "gpu/vk_check.hpp"
#include "gpu/vulkan_renderer_internal.hpp"

namespace gpu::detail {

namespace {

constexpr const char* kQuadVertex = "embedded://gpu/shaders/quad.vert";
constexpr const char* kQuadFragment = "embedded://gpu/shaders/quad.frag";

std::uint64_t desc_hash(const RenderPipelineDesc& d) {
  std::uint64_t h = hash_text(d.vertex_shader);
  h = hash_text(d.fragment_shader, h);
  for (auto& [k, v] : d.defines) h = hash_text(v, hash_text(k, h));
  h ^= d.vertex_buffers.size() * 0x9E3779B97F4A7C15ull + d.bind_group_layouts.size() * 31 + d.push_constant_bytes;
  h ^= static_cast<std::uint64_t>(d.blend) << 40 ^ static_cast<std::uint64_t>(d.cull) << 48;
  return h;
}

}  // namespace

std::vector<std::string> VulkanRenderer::pipeline_labels() const {
  std::vector<std::string> out;
  out.reserve(pipelines_.size());
  for (const auto& [id, rec] : pipelines_) out.push_back(pipeline_label(rec.desc));
  return out;
}

// A new record of a pipeline's description: its limits checked and its bind group layouts made.
template <class Rec, class Desc>
Rec VulkanRenderer::pipeline_rec(const Desc& desc) {
  if (auto e = pipeline_limits_error(desc)) throw GpuException(*e);
  Rec rec;
  rec.desc = desc;
  for (auto& l : desc.bind_group_layouts) rec.layouts.push_back(&set_layout(l));
  return rec;
}

std::expected<PipelineId, Error> VulkanRenderer::create_render_pipeline(const RenderPipelineDesc& desc) {
  return guarded([&] {
    const auto h = desc_hash(desc);
    if (auto it = pipelines_by_hash_.find(h); it != pipelines_by_hash_.end())
      for (auto id : it->second)
        if (pipelines_.at(id).desc == desc) return id;
    auto rec = pipeline_rec<PipelineRec>(desc);
    const auto id = next_++;
    pipelines_.emplace(id, std::move(rec));
    pipelines_by_hash_[h].push_back(id);
    ++pipeline_descs_;
    return id;
  });
}

std::expected<PipelineId, Error> VulkanRenderer::create_compute_pipeline(const ComputePipelineDesc& desc) {
  return guarded([&] {
    for (auto& [id, p] : compute_pipelines_)
      if (p.desc == desc) return id;
    auto rec = pipeline_rec<ComputeRec>(desc);
    const auto id = next_++;
    compute_pipelines_.emplace(id, std::move(rec));
    ++pipeline_descs_;
    return id;
  });
}

void VulkanRenderer::wait_for_pipelines() {
  if (compiler_) compiler_->wait_idle();
}

bool VulkanRenderer::compute_pipeline_ready(PipelineId id) {
  auto it = compute_pipelines_.find(id);
  if (it == compute_pipelines_.end()) return false;
  Prepared unused;
  return compute_pipeline(it->second, unused) != nullptr;
}

PipelineState VulkanRenderer::render_pipeline_state(PipelineId id) const {
  auto it = pipelines_.find(id);
  if (it == pipelines_.end()) return PipelineState::Unknown;
  if (it->second.variants.empty()) return PipelineState::Queued;
  PipelineState out = PipelineState::Ready;
  for (const auto& [key, v] : it->second.variants) {
    const int state = v->state.load(std::memory_order_acquire);
    if (state == DevicePipeline<GraphicsPipeline>::Failed)
      return v->shader_failed ? PipelineState::ShaderFailed : PipelineState::CreationFailed;
    if (state == DevicePipeline<GraphicsPipeline>::Pending) out = PipelineState::Compiling;
  }
  return out;
}

void VulkanRenderer::prepare_render_pipeline(PipelineId id, std::span<const Format> colors, bool depth,
                                             std::uint32_t samples) {
  auto it = pipelines_.find(id);
  if (it == pipelines_.end()) return;
  Prepared unused;
  render_pipeline(it->second, VariantKey{{colors.begin(), colors.end()}, depth, supported_samples(samples)}, unused);
}

void VulkanRenderer::prepare_render_pipeline_like(PipelineId id, PipelineId like) {
  auto it = pipelines_.find(id), from = pipelines_.find(like);
  if (it == pipelines_.end() || from == pipelines_.end() || it == from) return;
  std::vector<VariantKey> keys;
  for (const auto& [key, v] : from->second.variants) keys.push_back(key);
  for (const auto& key : keys) {
    Prepared unused;
    render_pipeline(it->second, key, unused);
  }
}

PipelineStats VulkanRenderer::pipeline_stats() const {
  PipelineStats s;
  s.pipelines = pipeline_descs_;
  s.device_pipelines = stats_.device_pipelines.load();
  s.shader_compiles = shaders_->compilations();
  s.driver_cache_hits = stats_.driver_hits.load();
  s.cached_shaders_loaded = shaders_loaded_;
  s.pending = stats_.pending.load();
  s.failed = stats_.failed.load();
  s.from_scratch = stats_.from_scratch.load();
  return s;
}

std::expected<void, Error> VulkanRenderer::save_pipeline_cache() {
  if (!desc_.pipeline_cache_path) return {};
  if (compiler_) compiler_->wait_idle();
  PipelineCacheFile f;
  if (cache_) {
    std::size_t size = 0;
    if (vkGetPipelineCacheData(device_->handle(), cache_, &size, nullptr) == VK_SUCCESS) {
      f.driver.resize(size);
      if (vkGetPipelineCacheData(device_->handle(), cache_, &size, f.driver.data()) != VK_SUCCESS) f.driver.clear();
      f.driver.resize(std::min(size, f.driver.size()));
    }
  }
  f.shaders = shaders_->serialize();
  if (auto ok = write_pipeline_cache_file(*desc_.pipeline_cache_path, f); !ok)
    return std::unexpected(Error{ErrorKind::Internal, "pipeline cache not saved: " + ok.error()});
  return {};
}

// The driver's pipeline cache, seeded from the cache file; the file's SPIR-V goes into the shader
// cache. A file that cannot be used is reported and left to be replaced.
void VulkanRenderer::open_pipeline_cache() {
  std::vector<std::uint8_t> driver;
  if (desc_.pipeline_cache_path) {
    auto file = read_pipeline_cache_file(*desc_.pipeline_cache_path);
    if (!file) {
      if (desc_.on_message) desc_.on_message(MessageSeverity::Warning, "pipeline cache ignored: " + file.error());
    } else if (*file) {
      if (shaders_->load((*file)->shaders)) {
        shaders_loaded_ = shaders_->size();
        driver = std::move((*file)->driver);
      } else if (desc_.on_message) {
        desc_.on_message(MessageSeverity::Warning, "pipeline cache ignored: its shaders are damaged");
      }
    }
  }
  VkPipelineCacheCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
  ci.initialDataSize = driver.size();
  ci.pInitialData = driver.empty() ? nullptr : driver.data();
  if (vkCreatePipelineCache(device_->handle(), &ci, nullptr, &cache_) != VK_SUCCESS) {
    // Data the driver will not take: start from an empty cache.
    ci.initialDataSize = 0;
    ci.pInitialData = nullptr;
    vk_check(vkCreatePipelineCache(device_->handle(), &ci, nullptr, &cache_), "vkCreatePipelineCache");
  }
}

// The quad pipeline with the plain fragment shader (empty path) or an interface material's. A
// material shader that does not compile goes into the frame's problems once, and its quads are left
// out (null).
GraphicsPipeline* VulkanRenderer::quad_pipeline(Format f, std::uint32_t samples, bool has_depth,
                                                const std::string& fragment) {
  const auto key = std::make_tuple(f, samples, has_depth, fragment);
  if (auto it = quad_pipelines_.find(key); it != quad_pipelines_.end()) return it->second.get();
  if (failed_fragments_.count(fragment)) return nullptr;
  auto vs = shaders_->get(kQuadVertex, ShaderStage::Vertex);
  if (!vs) throw GpuException({ErrorKind::Internal, vs.error()});
  auto fs = shaders_->get(fragment.empty() ? kQuadFragment : fragment, ShaderStage::Fragment);
  if (!fs) {
    if (fragment.empty()) throw GpuException({ErrorKind::Internal, fs.error()});
    failed_fragments_.insert(fragment);
    problems_.push_back({ErrorKind::Internal, "interface material shader " + fragment + ": " + fs.error()});
    return nullptr;
  }
  GraphicsPipelineDesc d;
  d.vertex = *vs;
  d.fragment = *fs;
  d.set_layouts = {quad_layout_};
  d.push_constant_bytes = sizeof(QuadPush);
  d.color_formats = {f};
  // Quads blend over what the target holds; a format the device cannot blend into (a one-channel
  // float target, on some devices) takes their colour as it is.
  if (!device_->supports_format(f, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT)) d.blend = BlendMode::Opaque;
  d.samples = samples;
  d.has_depth = has_depth;
  d.cache = cache_;
  auto p = std::make_unique<GraphicsPipeline>(*device_, d);
  return quad_pipelines_.emplace(key, std::move(p)).first->second.get();
}

// Runs a compile job on the queue, or at once without one.
void VulkanRenderer::run_compile(std::function<void()> job) {
  ++stats_.pending;
  if (compiler_)
    compiler_->push(std::move(job));
  else
    job();
}

// Compiles a device pipeline on the compile queue and publishes it: `build(v, compiled)` makes the pipeline
// and tells whether a shader was compiled for it; a failure keeps its message for the frame's problems.
template <class P, class Build>
void VulkanRenderer::compile_device_pipeline(std::shared_ptr<DevicePipeline<P>> v, Build build) {
  run_compile([this, v = std::move(v), build = std::move(build)] {
    try {
      bool compiled = false;
      v->pipeline = build(*v, compiled);
      ++stats_.device_pipelines;
      if (v->pipeline->cache_hit()) ++stats_.driver_hits;
      if (compiled && !v->pipeline->cache_hit()) ++stats_.from_scratch;
      v->state.store(DevicePipeline<P>::Ready, std::memory_order_release);
    } catch (const GpuException& e) {
      v->error = e.error.message;
      ++stats_.failed;
      v->state.store(DevicePipeline<P>::Failed, std::memory_order_release);
    }
    --stats_.pending;
  });
}

// The compiled device pipeline; none while it is being compiled (prepared.pending is set) or when it failed
// (reported in the frame's problems once, as `failure()` and its error).
template <class P, class Failure>
P* VulkanRenderer::compiled_pipeline(DevicePipeline<P>& v, bool& reported, Prepared& plan, Failure failure) {
  switch (v.state.load(std::memory_order_acquire)) {
    case DevicePipeline<P>::Ready: return v.pipeline.get();
    case DevicePipeline<P>::Failed:
      if (!reported) {
        reported = true;
        problems_.push_back({ErrorKind::Internal, failure() + v.error});
      }
      return nullptr;
    default: plan.pending = true; return nullptr;
  }
}

// The device pipeline of a render pipeline for a pass's targets.
GraphicsPipeline* VulkanRenderer::render_pipeline(PipelineRec& rec, const VariantKey& key, Prepared& plan) {
  auto& slot = rec.variants[key];
  if (!slot) {
    slot = std::make_shared<DevicePipeline<GraphicsPipeline>>();
    compile_device_pipeline(slot, [this, desc = rec.desc, layouts = rec.layouts, key](
                                      DevicePipeline<GraphicsPipeline>& pipeline, bool& compiled) {
      bool compiled_fs = false;
      auto vs = shaders_->get(desc.vertex_shader, ShaderStage::Vertex, desc.defines, &compiled);
      if (!vs) {
        pipeline.shader_failed = true;
        throw GpuException({ErrorKind::Internal, vs.error()});
      }
      std::vector<std::uint32_t> fs_words;
      if (!desc.fragment_shader.empty()) {
        auto fs = shaders_->get(desc.fragment_shader, ShaderStage::Fragment, desc.defines, &compiled_fs);
        if (!fs) {
          pipeline.shader_failed = true;
          throw GpuException({ErrorKind::Internal, fs.error()});
        }
        fs_words = std::move(*fs);
      }
      GraphicsPipelineDesc d;
      d.vertex = *vs;
      d.fragment = fs_words;
      d.set_layouts = layouts;
      d.push_constant_bytes = desc.push_constant_bytes;
      d.color_formats = key.colors;
      d.blend = desc.blend;
      d.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
      d.vertex_buffers = desc.vertex_buffers;
      d.cull = desc.cull;
      d.has_depth = key.depth;
      d.depth_test = key.depth && desc.depth_test;
      d.depth_write = key.depth && desc.depth_write;
      d.depth_compare = desc.depth_compare;
      d.depth_bias_constant = desc.depth_bias_constant;
      d.depth_bias_slope = desc.depth_bias_slope;
      d.depth_clamp = desc.depth_clamp && device_->depth_clamp();
      d.samples = key.samples;
      d.cache = cache_;
      compiled = compiled || compiled_fs;
      return std::make_unique<GraphicsPipeline>(*device_, d);
    });
  }
  return compiled_pipeline(*slot, rec.reported, plan, [&] {
    return "render pipeline of " + rec.desc.vertex_shader + " and " + rec.desc.fragment_shader +
           " failed; its draws are left out: ";
  });
}

// The device pipeline of a compute pipeline.
ComputePipeline* VulkanRenderer::compute_pipeline(ComputeRec& rec, Prepared& plan) {
  if (!rec.device) {
    rec.device = std::make_shared<DevicePipeline<ComputePipeline>>();
    compile_device_pipeline(
        rec.device, [this, desc = rec.desc, layouts = rec.layouts](DevicePipeline<ComputePipeline>&, bool& compiled) {
          auto cs = shaders_->get(desc.shader, ShaderStage::Compute, desc.defines, &compiled);
          if (!cs) throw GpuException({ErrorKind::Internal, cs.error()});
          ComputePipelineInfo d;
          d.compute = *cs;
          d.set_layouts = layouts;
          d.push_constant_bytes = desc.push_constant_bytes;
          d.cache = cache_;
          return std::make_unique<ComputePipeline>(*device_, d);
        });
  }
  return compiled_pipeline(*rec.device, rec.reported, plan, [&] {
    return "compute pipeline of " + rec.desc.shader + " failed; its dispatches are left out: ";
  });
}

}  // namespace gpu::detail
