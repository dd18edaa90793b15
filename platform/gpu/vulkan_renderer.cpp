// The Vulkan back-end of Renderer: device, allocator, frames in flight, textures, buffers, samplers,
// bind groups, render and compute pipelines (device pipelines compiled per target formats and sample
// count on the compile queue, through the driver's pipeline cache, with the SPIR-V and the driver's
// cache kept in the pipeline cache file), the quad pipelines (plain, or with an interface material's
// fragment shader), depth and multisampled attachments, swapchains, buffer read-backs. A frame runs in
// named steps: prepare (everything that can fail is created before recording; a frame that captures
// first finishes the pipelines it needs), acquire, record passes (with the barriers the passes'
// targets and the dispatches' declared accesses need), captures and read-backs, submit, present; only
// a frame with captures waits for the GPU.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "gpu/allocator.hpp"
#include "gpu/buffer.hpp"
#include "gpu/command.hpp"
#include "gpu/descriptor.hpp"
#include "gpu/device.hpp"
#include "gpu/frame.hpp"
#include "gpu/image.hpp"
#include "gpu/instance.hpp"
#include "gpu/pipeline.hpp"
#include "gpu/pipeline_cache.hpp"
#include "gpu/readback.hpp"
#include "gpu/renderer.hpp"
#include "gpu/device_limits.hpp"
#include "gpu/sampler.hpp"
#include "gpu/shader.hpp"
#include "gpu/swapchain.hpp"
#include "gpu/vk_check.hpp"

namespace gpu {

namespace {

constexpr const char* kQuadVertex = "embedded://gpu/shaders/quad.vert";
constexpr const char* kQuadFragment = "embedded://gpu/shaders/quad.frag";

struct QuadPush {
  float rect[4];
  float uv[4];
  float color[4];
  float size[4];
  float params[16];
};

template <class F>
auto guarded(F&& fn) -> std::expected<decltype(fn()), Error> {
  try {
    if constexpr (std::is_void_v<decltype(fn())>) {
      fn();
      return {};
    } else {
      return fn();
    }
  } catch (const GpuException& e) {
    return std::unexpected(e.error);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error{ErrorKind::OutOfMemory, "host memory exhausted"});
  }
}

// Stages of the shaders that read bind groups.
constexpr VkShaderStageFlags kAllStages =
    VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;
// The access kinds a barrier may name for its stages (the others are invalid there).
VkAccessFlags accesses_of_stages(VkPipelineStageFlags stages, VkAccessFlags access) {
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
  return access & allowed;
}

constexpr VkPipelineStageFlags kDrawStages = VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
                                             VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                                             VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;

// The target formats, depth and sample count a device pipeline is made for.
struct VariantKey {
  std::vector<Format> colors;
  bool depth = false;
  std::uint32_t samples = 1;
  friend auto operator<=>(const VariantKey&, const VariantKey&) = default;
};

// A device pipeline being compiled, made or failed; written by the compile queue, read by frames.
template <class P>
struct DevicePipeline {
  enum State : int { Pending, Ready, Failed };
  std::atomic<int> state{Pending};
  bool shader_failed = false;  // the failure was a shader's (written before `state`)
  std::unique_ptr<P> pipeline;
  std::string error;
};

std::uint64_t desc_hash(const RenderPipelineDesc& d) {
  std::uint64_t h = hash_text(d.vertex_shader);
  h = hash_text(d.fragment_shader, h);
  for (auto& [k, v] : d.defines) h = hash_text(v, hash_text(k, h));
  h ^= d.vertex_buffers.size() * 0x9E3779B97F4A7C15ull + d.bind_group_layouts.size() * 31 + d.push_constant_bytes;
  h ^= static_cast<std::uint64_t>(d.blend) << 40 ^ static_cast<std::uint64_t>(d.cull) << 48;
  return h;
}

VkBufferUsageFlags vk_buffer_usage(std::uint32_t u) {
  VkBufferUsageFlags out = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (u & BufferUsage::Vertex) out |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  if (u & BufferUsage::Index) out |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
  if (u & BufferUsage::Uniform) out |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  if (u & BufferUsage::Storage) out |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  if (u & BufferUsage::CopySrc) out |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (u & BufferUsage::Indirect) out |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
  return out;
}

std::vector<std::uint32_t> layout_key(const std::vector<BindGroupLayoutEntry>& l) {
  std::vector<std::uint32_t> k;
  for (auto& e : l) {
    k.push_back(e.binding);
    k.push_back(static_cast<std::uint32_t>(e.kind));
  }
  return k;
}

class VulkanRenderer final : public Renderer {
 public:
  explicit VulkanRenderer(const RendererDesc& desc) : desc_(desc) {
    InstanceDesc idesc;
    idesc.validation = desc.validation;
    idesc.on_message = desc.on_message;
    idesc.extensions = surface_instance_extensions();
    instance_ = Instance::create(idesc);
    auto adapter = choose_adapter(*instance_, desc.power_preference);
    if (!adapter) throw GpuException({ErrorKind::Unsupported, "no Vulkan 1.3 adapter"});
    device_ = Device::create(*instance_, *adapter, instance_->has_extension("VK_KHR_surface"));
    allocator_ = std::make_unique<Allocator>(*device_);
    quad_layout_ = &set_layout({{0, BindingKind::SampledImage}});
    pool_ = std::make_unique<DescriptorPool>(*device_);
    frames_ = std::make_unique<FrameRing>(*device_, *allocator_);
    shaders_ = std::make_unique<ShaderCache>(ShaderRegistry::global());
    open_pipeline_cache();
    if (desc.async_pipelines) compiler_ = std::make_unique<CompileQueue>();
    const auto& limits = device_->properties().limits;
    sample_counts_ = limits.framebufferColorSampleCounts & limits.framebufferDepthSampleCounts;
    white_ = std::make_unique<Texture>(
        *device_, *allocator_, TextureDesc{1, 1, 1, Format::Rgba8Unorm, TextureUsage::Sampled | TextureUsage::CopyDst});
    const std::uint8_t white[4] = {255, 255, 255, 255};
    upload(*white_, 0, {0, 0, 1, 1}, white, false);
    TextureDesc cube{1, 1, 1, Format::Rgba8Unorm, TextureUsage::Sampled | TextureUsage::CopyDst};
    cube.layers = 6;
    cube.cube = true;
    white_cube_ = std::make_unique<Texture>(*device_, *allocator_, cube);
    const std::vector<std::uint8_t> white_faces(6 * 4, 255);
    upload(*white_cube_, 0, {0, 0, 1, 1}, white_faces, false);
    // Timestamps of the graphics queue, masked to the bits it writes; none where it has none.
    std::uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device_->physical(), &families, nullptr);
    std::vector<VkQueueFamilyProperties> family_props(families);
    vkGetPhysicalDeviceQueueFamilyProperties(device_->physical(), &families, family_props.data());
    const std::uint32_t bits =
        device_->queue_family() < families ? family_props[device_->queue_family()].timestampValidBits : 0;
    timestamp_mask_ = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    timestamp_ms_ = static_cast<double>(limits.timestampPeriod) / 1e6;
  }

  DeviceLimits limits() const {
    const auto& l = device_->properties().limits;
    VkPhysicalDeviceMaintenance4Properties m4{};
    m4.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES;
    VkPhysicalDeviceProperties2 props{};
    props.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    props.pNext = &m4;
    vkGetPhysicalDeviceProperties2(device_->physical(), &props);
    return {m4.maxBufferSize,
            l.maxStorageBufferRange,
            l.maxPerStageResources,
            l.maxVertexInputAttributes,
            l.maxPerStageDescriptorStorageBuffers,
            l.minUniformBufferOffsetAlignment,
            l.minStorageBufferOffsetAlignment,
            l.maxComputeSharedMemorySize};
  }

  ~VulkanRenderer() override {
    // The compile queue's jobs use the device and the caches: it goes first.
    compiler_.reset();
    // Shutdown: the one place that waits for the device to go idle.
    if (device_) device_->wait_idle();
    if (desc_.pipeline_cache_path) (void)save_pipeline_cache();
    for (auto& t : timing_slots_)
      if (t.pool) vkDestroyQueryPool(device_->handle(), t.pool, nullptr);
    frames_.reset();
    readbacks_.clear();
    surfaces_.clear();
    quad_pipelines_.clear();
    pipelines_.clear();
    compute_pipelines_.clear();
    if (cache_) vkDestroyPipelineCache(device_->handle(), cache_, nullptr);
    quad_sets_.clear();
    bind_groups_.clear();
    pool_.reset();
    set_layouts_.clear();
    samplers_.clear();
    attachments_.clear();
    textures_.clear();
    buffers_.clear();
    white_.reset();
    white_cube_.reset();
    allocator_.reset();
    device_.reset();
    instance_.reset();
  }

  Backend backend() const override { return Backend::Vulkan; }
  const AdapterInfo& adapter() const override { return device_->info(); }
  bool validation_enabled() const override { return instance_->validation_enabled(); }
  void on_submitted_work_done(std::move_only_function<void()> fn) override { defer(std::move(fn)); }
  BackendAccess* backend_access() override { return &access_; }
  RayTracingReport ray_tracing_report() const override {
    return report_for(query_ray_capabilities(device_->physical()));
  }

  bool supports_format(Format format, std::uint32_t usage) const override {
    VkFormatFeatureFlags need = 0;
    if (usage & TextureUsage::Sampled) need |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    if (usage & TextureUsage::RenderTarget)
      need |= format == Format::Depth32Float ? VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT
                                             : VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    if (usage & TextureUsage::Storage) need |= VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
    if (format_block(format).width > 1 && !device_->block_compression()) return false;
    return device_->supports_format(format, need);
  }

  std::uint32_t supported_samples(std::uint32_t samples) const override {
    for (std::uint32_t s = 16; s > 1; s /= 2)
      if (s <= samples && (sample_counts_ & s)) return s;
    return 1;
  }

  std::expected<TextureId, Error> create_texture(const TextureDesc& desc) override {
    return guarded([&] {
      if (!supports_format(desc.format, desc.usage))
        throw GpuException({ErrorKind::Unsupported, "texture format not supported for that use by this adapter"});
      const auto id = next_++;
      textures_.emplace(id, TextureEntry{std::make_unique<Texture>(*device_, *allocator_, desc), 0, {}});
      return id;
    });
  }

  void destroy_texture(TextureId id) override {
    auto it = textures_.find(id);
    if (it == textures_.end()) return;
    mark_stale(it->second.bind_groups);
    for (auto s = quad_sets_.begin(); s != quad_sets_.end();) {
      if (s->first.first == id) {
        defer([this, set = s->second] { pool_->free(set); });
        s = quad_sets_.erase(s);
      } else {
        ++s;
      }
    }
    drop_attachments_of(PassTarget{id, 0});
    defer([t = std::move(it->second.texture)]() mutable { t.reset(); });
    textures_.erase(it);
  }

  std::expected<void, Error> write_texture(TextureId id, std::uint32_t level, const Rect& rect,
                                           std::span<const std::uint8_t> texels) override {
    return guarded([&] {
      auto& e = texture_entry(id);
      e.texture->check_upload(level, rect, texels.size());
      const auto serial = frames_->current().serial();
      upload(*e.texture, level, rect, texels, e.written_in == serial);
      e.written_in = serial;
    });
  }

  std::expected<std::vector<std::uint8_t>, Error> read_texture(TextureId id) override {
    return guarded([&] {
      auto& t = *texture_entry(id).texture;
      frames_->flush_and_wait(device_->queue());
      return gpu::read_texture(*device_, *allocator_, t);
    });
  }

  std::expected<BufferId, Error> create_buffer(const BufferDesc& desc) override {
    return guarded([&] {
      if (desc.size == 0) throw GpuException({ErrorKind::Internal, "buffer of zero size"});
      const auto id = next_++;
      buffers_.emplace(id, BufferEntry{std::make_unique<Buffer>(*device_, *allocator_, desc.size,
                                                                vk_buffer_usage(desc.usage), MemoryUse::DeviceLocal),
                                       desc,
                                       0,
                                       {}});
      return id;
    });
  }

  void destroy_buffer(BufferId id) override {
    auto it = buffers_.find(id);
    if (it == buffers_.end()) return;
    mark_stale(it->second.bind_groups);
    defer([b = std::move(it->second.buffer)]() mutable { b.reset(); });
    buffers_.erase(it);
  }

  std::expected<void, Error> write_buffer(BufferId id, std::uint64_t offset,
                                          std::span<const std::uint8_t> bytes) override {
    return guarded([&] {
      auto it = buffers_.find(id);
      if (it == buffers_.end()) throw GpuException({ErrorKind::Internal, "no such buffer"});
      auto& e = it->second;
      if (offset > e.desc.size || bytes.size() > e.desc.size - offset)
        throw GpuException({ErrorKind::Internal, "buffer write out of range"});
      auto& f = frames_->current();
      record_buffer_upload(f, e.buffer->handle(), offset, bytes, e.written_in == f.serial());
      e.written_in = f.serial();
      buffers_written_ = true;
    });
  }

  std::expected<BindGroupId, Error> create_bind_group(const BindGroupDesc& desc) override {
    return guarded([&] {
      BindGroupRec rec;
      rec.layout = &set_layout(layout_of(desc));
      // Check every entry before the set is made, so that a refused group leaves nothing behind.
      for (auto& e : desc.entries) {
        if (e.kind == BindingKind::SampledImage || e.kind == BindingKind::SampledCube) {
          auto t = textures_.find(e.texture);
          if (e.texture && t == textures_.end())
            throw GpuException({ErrorKind::Internal, "bind group names a missing texture"});
          if (e.texture && t->second.texture->desc().cube != (e.kind == BindingKind::SampledCube))
            throw GpuException({ErrorKind::Internal, kCubeBindingMismatch});
        } else if (e.kind == BindingKind::StorageImage) {
          auto t = textures_.find(e.texture);
          if (t == textures_.end()) throw GpuException({ErrorKind::Internal, "bind group names a missing texture"});
          if (!(t->second.texture->desc().usage & TextureUsage::Storage))
            throw GpuException({ErrorKind::Internal, "storage image binding of a texture without Storage use"});
        } else {
          auto b = buffers_.find(e.buffer);
          if (b == buffers_.end()) throw GpuException({ErrorKind::Internal, "bind group names a missing buffer"});
          if (e.offset >= b->second.desc.size || e.size > b->second.desc.size - e.offset)
            throw GpuException({ErrorKind::Internal, "bind group range leaves its buffer"});
        }
      }
      rec.set = pool_->allocate(*rec.layout);
      const auto id = next_++;
      for (auto& e : desc.entries) {
        if (e.kind == BindingKind::SampledImage || e.kind == BindingKind::SampledCube ||
            e.kind == BindingKind::StorageImage) {
          Texture& t = e.texture                            ? *textures_.at(e.texture).texture
                       : e.kind == BindingKind::SampledCube ? *white_cube_
                                                            : *white_;
          if (e.kind != BindingKind::StorageImage)
            write_image(*device_, rec.set, e.binding, t.view(), sampler(e.sampler).handle());
          else
            write_storage_image(*device_, rec.set, e.binding, t.view());
          if (e.texture) {
            textures_.at(e.texture).bind_groups.insert(id);
            rec.textures.push_back(e.texture);
            if (e.kind == BindingKind::StorageImage) rec.storage_textures.push_back(e.texture);
          }
        } else {
          auto& b = buffers_.at(e.buffer);
          gpu::write_buffer(*device_, rec.set, e.binding, e.kind, b.buffer->handle(), e.offset,
                            e.size ? e.size : VK_WHOLE_SIZE);
          b.bind_groups.insert(id);
          rec.buffers.push_back(e.buffer);
        }
      }
      bind_groups_.emplace(id, std::move(rec));
      return id;
    });
  }

  void destroy_bind_group(BindGroupId id) override {
    auto it = bind_groups_.find(id);
    if (it == bind_groups_.end()) return;
    for (auto t : it->second.textures)
      if (auto e = textures_.find(t); e != textures_.end()) e->second.bind_groups.erase(id);
    for (auto b : it->second.buffers)
      if (auto e = buffers_.find(b); e != buffers_.end()) e->second.bind_groups.erase(id);
    defer([this, set = it->second.set] { pool_->free(set); });
    bind_groups_.erase(it);
  }

  std::vector<std::string> pipeline_labels() const override {
    std::vector<std::string> out;
    out.reserve(pipelines_.size());
    for (const auto& [id, rec] : pipelines_) out.push_back(pipeline_label(rec.desc));
    return out;
  }

  std::expected<PipelineId, Error> create_render_pipeline(const RenderPipelineDesc& desc) override {
    return guarded([&] {
      const auto h = desc_hash(desc);
      if (auto it = pipelines_by_hash_.find(h); it != pipelines_by_hash_.end())
        for (auto id : it->second)
          if (pipelines_.at(id).desc == desc) return id;
      if (auto e = pipeline_limits_error(desc)) throw GpuException(*e);
      PipelineRec rec;
      rec.desc = desc;
      for (auto& l : desc.bind_group_layouts) rec.layouts.push_back(&set_layout(l));
      const auto id = next_++;
      pipelines_.emplace(id, std::move(rec));
      pipelines_by_hash_[h].push_back(id);
      ++pipeline_descs_;
      return id;
    });
  }

  std::expected<PipelineId, Error> create_compute_pipeline(const ComputePipelineDesc& desc) override {
    return guarded([&] {
      for (auto& [id, p] : compute_pipelines_)
        if (p.desc == desc) return id;
      if (auto e = pipeline_limits_error(desc)) throw GpuException(*e);
      ComputeRec rec;
      rec.desc = desc;
      for (auto& l : desc.bind_group_layouts) rec.layouts.push_back(&set_layout(l));
      const auto id = next_++;
      compute_pipelines_.emplace(id, std::move(rec));
      ++pipeline_descs_;
      return id;
    });
  }

  void wait_for_pipelines() override {
    if (compiler_) compiler_->wait_idle();
  }

  bool compute_pipeline_ready(PipelineId id) override {
    auto it = compute_pipelines_.find(id);
    if (it == compute_pipelines_.end()) return false;
    Prepared unused;
    return compute_pipeline(it->second, unused) != nullptr;
  }

  PipelineState render_pipeline_state(PipelineId id) const override {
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

  void prepare_render_pipeline(PipelineId id, std::span<const Format> colors, bool depth,
                               std::uint32_t samples) override {
    auto it = pipelines_.find(id);
    if (it == pipelines_.end()) return;
    Prepared unused;
    render_pipeline(it->second, VariantKey{{colors.begin(), colors.end()}, depth, supported_samples(samples)}, unused);
  }

  void prepare_render_pipeline_like(PipelineId id, PipelineId like) override {
    auto it = pipelines_.find(id), from = pipelines_.find(like);
    if (it == pipelines_.end() || from == pipelines_.end() || it == from) return;
    std::vector<VariantKey> keys;
    for (const auto& [key, v] : from->second.variants) keys.push_back(key);
    for (const auto& key : keys) {
      Prepared unused;
      render_pipeline(it->second, key, unused);
    }
  }

  PipelineStats pipeline_stats() const override {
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

  std::expected<void, Error> save_pipeline_cache() override {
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

  std::expected<SurfaceId, Error> create_surface(void* sdl_window, std::uint32_t width, std::uint32_t height) override {
    return guarded([&] {
      if (!instance_->has_extension("VK_KHR_surface"))
        throw GpuException({ErrorKind::Unsupported, "no surface extensions"});
      VkSurfaceKHR surface = create_sdl_surface(instance_->handle(), sdl_window);
      std::unique_ptr<Swapchain> sc;
      try {
        sc = std::make_unique<Swapchain>(*device_, surface, width, height);
      } catch (...) {
        vkDestroySurfaceKHR(instance_->handle(), surface, nullptr);
        throw;
      }
      const auto id = next_++;
      surfaces_[id] = Surface{std::move(sc), 0};
      return id;
    });
  }

  void resize_surface(SurfaceId id, std::uint32_t width, std::uint32_t height) override {
    if (auto it = surfaces_.find(id); it != surfaces_.end()) {
      frames_->wait_all();
      it->second.swapchain->resize(width, height);
    }
  }

  void set_surface_vsync(SurfaceId id, bool vsync) override {
    if (auto it = surfaces_.find(id); it != surfaces_.end() && it->second.swapchain->vsync() != vsync) {
      frames_->wait_all();
      it->second.swapchain->set_vsync(vsync);
    }
  }

  void destroy_surface(SurfaceId id) override {
    if (!surfaces_.count(id)) return;
    frames_->wait_all();
    drop_attachments_of(PassTarget{0, id});
    surfaces_.erase(id);
  }

  std::uint64_t presented(SurfaceId id) const override {
    auto it = surfaces_.find(id);
    return it == surfaces_.end() ? 0 : it->second.presented;
  }

  bool wait_for_submitted(std::uint64_t timeout_ns) override { return frames_->wait_all_for(timeout_ns); }

  MemoryReport memory() const override {
    MemoryReport m;
    m.reserved_bytes = allocator_->reserved_bytes();
    m.used_bytes = allocator_->used_bytes();
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
    budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
    VkPhysicalDeviceMemoryProperties2 props{};
    props.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
    if (device_->memory_budget()) props.pNext = &budget;
    vkGetPhysicalDeviceMemoryProperties2(device_->physical(), &props);
    m.budget_query = device_->memory_budget();
    for (std::uint32_t i = 0; i < props.memoryProperties.memoryHeapCount; ++i) {
      const VkMemoryHeap& h = props.memoryProperties.memoryHeaps[i];
      MemoryHeap heap;
      heap.size = h.size;
      heap.device_local = (h.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0;
      if (m.budget_query) {
        heap.budget = budget.heapBudget[i];
        heap.usage = budget.heapUsage[i];
      }
      m.heaps.push_back(heap);
    }
    return m;
  }

  FrameStats frame_stats() const override {
    return {frames_->submitted(), frames_->waits().slot, frames_->waits().stall};
  }

  bool set_pass_timing(bool on, std::uint32_t every) override {
    pass_timing_ = on && timestamp_mask_ != 0;
    timing_every_ = std::max<std::uint32_t>(every, 1);
    if (!pass_timing_) last_timings_.reset();
    return timestamp_mask_ != 0;
  }

  std::optional<FrameTimings> pass_timings() const override { return last_timings_; }

  std::expected<ReadbackId, Error> read_buffer_later(BufferId buffer, std::uint64_t offset,
                                                     std::uint64_t size) override {
    return guarded([&] {
      auto it = buffers_.find(buffer);
      if (it == buffers_.end()) throw GpuException({ErrorKind::Internal, "no such buffer"});
      if (!(it->second.desc.usage & BufferUsage::CopySrc))
        throw GpuException({ErrorKind::Internal, "read-back of a buffer without CopySrc use"});
      if (size == 0 || offset > it->second.desc.size || size > it->second.desc.size - offset)
        throw GpuException({ErrorKind::Internal, "read-back range leaves its buffer"});
      const auto id = next_++;
      readbacks_.emplace(id, Readback{buffer, offset, size, 0, nullptr});
      return id;
    });
  }

  BufferReadback take_readback(ReadbackId id) override {
    auto it = readbacks_.find(id);
    if (it == readbacks_.end()) return {};
    auto& r = it->second;
    if (!r.serial || !frames_->is_done(r.serial)) return {BufferReadback::State::Pending, {}};
    BufferReadback out{BufferReadback::State::Ready, std::vector<std::uint8_t>(r.size)};
    std::memcpy(out.bytes.data(), r.host->mapped(), r.size);
    readbacks_.erase(it);
    return out;
  }

  std::expected<FrameResult, Error> render_frame(std::span<const RenderPass> passes,
                                                 std::span<const PassTarget> captures) override {
    return guarded([&] { return frame(passes, captures); });
  }

 private:
  struct TextureEntry {
    std::unique_ptr<Texture> texture;
    std::uint64_t written_in = 0;  // serial of the frame that last uploaded to it
    std::unordered_set<BindGroupId> bind_groups;
  };
  struct BufferEntry {
    std::unique_ptr<Buffer> buffer;
    BufferDesc desc;
    std::uint64_t written_in = 0;
    std::unordered_set<BindGroupId> bind_groups;
  };
  struct BindGroupRec {
    VkDescriptorSet set = VK_NULL_HANDLE;
    const DescriptorSetLayout* layout = nullptr;
    std::vector<TextureId> textures;
    std::vector<TextureId> storage_textures;  // those of them bound as storage images
    std::vector<BufferId> buffers;
    bool stale = false;  // a texture or buffer it names was destroyed
  };
  struct PipelineRec {
    RenderPipelineDesc desc;
    std::vector<const DescriptorSetLayout*> layouts;
    std::map<VariantKey, std::shared_ptr<DevicePipeline<GraphicsPipeline>>> variants;
    bool reported = false;  // a failure of it went into a frame's problems
  };
  struct ComputeRec {
    ComputePipelineDesc desc;
    std::vector<const DescriptorSetLayout*> layouts;
    std::shared_ptr<DevicePipeline<ComputePipeline>> device;
    bool reported = false;
  };
  struct Surface {
    std::unique_ptr<Swapchain> swapchain;
    std::uint64_t presented = 0;
  };
  struct Acquired {
    Swapchain* swapchain;
    Swapchain::Frame frame;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  };
  // Depth and multisampled colour images, kept while frames use them.
  struct AttachmentKey {
    PassTarget target;  // none for depth images, which passes of one size share
    Format format;
    std::uint32_t width, height, samples;
    friend auto operator<=>(const AttachmentKey& a, const AttachmentKey& b) {
      return std::tie(a.target.texture, a.target.surface, a.format, a.width, a.height, a.samples) <=>
             std::tie(b.target.texture, b.target.surface, b.format, b.width, b.height, b.samples);
    }
  };
  struct Attachment {
    std::unique_ptr<Texture> texture;
    std::uint64_t used_in = 0;
  };
  // What prepare found for one pass.
  struct PreparedPass {
    bool skip = false;
    Texture* texture = nullptr;   // texture target
    std::vector<Format> formats;  // of the colour targets, the pass's target first
    std::vector<Texture*> extra;  // further colour targets
    VkExtent2D extent{};
    std::uint32_t samples = 1;
    Texture* multisampled = nullptr;
    Texture* depth = nullptr;          // the shared depth buffer, cleared by the pass
    Texture* depth_target = nullptr;   // the pass's own depth texture
    std::vector<std::uint32_t> draws;  // indices of the draws that are recorded
    std::vector<GraphicsPipeline*> draw_pipelines;
    std::vector<GraphicsPipeline*> quad_pipelines;  // one per quad; none where its material failed
    std::vector<std::uint32_t> dispatches;
    std::vector<ComputePipeline*> dispatch_pipelines;
  };
  struct Prepared {
    std::vector<PreparedPass> passes;
    std::map<SurfaceId, Acquired> acquired;
    bool pending = false;  // a draw was left out because its pipeline is still being compiled
  };
  struct PendingCapture {
    std::unique_ptr<Buffer> buffer;
    CapturedImage image;
  };
  struct Readback {
    BufferId buffer = 0;
    std::uint64_t offset = 0, size = 0;
    std::uint64_t serial = 0;  // the frame that copies it; 0 while not recorded
    std::unique_ptr<Buffer> host;
  };
  // What the passes of this frame did to each buffer and texture so far, for the barriers.
  struct Hazard {
    VkPipelineStageFlags write_stages = 0;  // stages of writes not yet made visible
    VkPipelineStageFlags read_stages = 0;   // stages of reads since the last write
  };
  struct Stats {
    std::atomic<std::uint64_t> device_pipelines{0}, driver_hits{0}, pending{0}, failed{0}, from_scratch{0};
  };
  // The timestamp queries of one frame slot: two per timed part of a pass (its start and its end).
  struct TimingSlot {
    VkQueryPool pool = VK_NULL_HANDLE;
    std::uint32_t capacity = 0;
    std::uint64_t serial = 0;  // the frame whose times it holds, not read yet; 0: none
    std::vector<std::string> labels;
  };

  // Reads the times of the timed frames that have finished on the GPU (never waits); the newest is kept.
  void harvest_timings() {
    for (auto& t : timing_slots_) {
      if (!t.serial || !frames_->is_done(t.serial)) continue;
      const auto count = static_cast<std::uint32_t>(t.labels.size() * 2);
      std::vector<std::uint64_t> ticks(count);
      const bool read = count == 0 || vkGetQueryPoolResults(
                                          device_->handle(), t.pool, 0, count, ticks.size() * sizeof(std::uint64_t),
                                          ticks.data(), sizeof(std::uint64_t), VK_QUERY_RESULT_64_BIT) == VK_SUCCESS;
      if (read && (!last_timings_ || last_timings_->frame < t.serial)) {
        FrameTimings f;
        f.frame = t.serial;
        const auto span = [&](std::uint64_t a, std::uint64_t b) {
          return static_cast<double>(((b & timestamp_mask_) - (a & timestamp_mask_)) & timestamp_mask_) * timestamp_ms_;
        };
        for (std::size_t i = 0; i < t.labels.size(); ++i)
          f.passes.push_back({t.labels[i], span(ticks[2 * i], ticks[2 * i + 1])});
        if (count) f.gpu_ms = span(ticks.front(), ticks.back());
        last_timings_ = std::move(f);
      }
      t.serial = 0;
    }
  }

  // The current slot's queries, reset for a frame of at most `parts` timed parts.
  TimingSlot* begin_timing(VkCommandBuffer cb, std::size_t parts, std::uint64_t serial) {
    if (!pass_timing_ || serial % timing_every_ != 0) return nullptr;
    auto& t = timing_slots_[serial % kFramesInFlight];
    const auto need = static_cast<std::uint32_t>(std::max<std::size_t>(2, parts * 2));
    if (t.capacity < need) {
      // The slot's earlier frame has finished (its fence was waited for when the slot was taken up).
      if (t.pool) vkDestroyQueryPool(device_->handle(), t.pool, nullptr);
      t.pool = VK_NULL_HANDLE;
      t.capacity = 0;
      VkQueryPoolCreateInfo ci{};
      ci.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
      ci.queryType = VK_QUERY_TYPE_TIMESTAMP;
      ci.queryCount = std::max(need, 64u);
      vk_check(vkCreateQueryPool(device_->handle(), &ci, nullptr, &t.pool), "vkCreateQueryPool");
      t.capacity = ci.queryCount;
    }
    vkCmdResetQueryPool(cb, t.pool, 0, need);
    t.labels.clear();
    t.serial = serial;
    return &t;
  }

  // Bind groups that name a destroyed texture or buffer are left out of later draws.
  void mark_stale(const std::unordered_set<BindGroupId>& groups) {
    for (auto g : groups)
      if (auto b = bind_groups_.find(g); b != bind_groups_.end()) b->second.stale = true;
  }

  void defer(std::move_only_function<void()> fn) {
    try {
      frames_->current().defer(std::move(fn));
    } catch (const GpuException&) {
      // Without a frame to attach to, wait for the device and release now.
      device_->wait_idle();
      fn();
    }
  }

  void upload(Texture& t, std::uint32_t level, const Rect& rect, std::span<const std::uint8_t> texels,
              bool after_write) {
    auto& f = frames_->current();
    const auto align = std::max<VkDeviceSize>(16, format_block(t.desc().format).bytes);
    auto span = f.staging().allocate(texels.size(), align);
    std::memcpy(span.data, texels.data(), texels.size());
    t.record_upload(f.commands(), span.buffer, span.offset, level, rect, after_write);
  }

  TextureEntry& texture_entry(TextureId id) {
    auto it = textures_.find(id);
    if (it == textures_.end()) throw GpuException({ErrorKind::Internal, "no such texture"});
    return it->second;
  }
  Texture& texture(TextureId id) { return *texture_entry(id).texture; }
  Texture* find_texture(TextureId id) {
    auto it = textures_.find(id);
    return it == textures_.end() ? nullptr : it->second.texture.get();
  }

  // One layout for each set of bindings, whatever order a pipeline or a bind group lists them in: the two
  // must be made of the same layout to be bound together.
  const DescriptorSetLayout& set_layout(std::vector<BindGroupLayoutEntry> entries) {
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.binding < b.binding; });
    auto key = layout_key(entries);
    if (auto it = set_layouts_.find(key); it != set_layouts_.end()) return *it->second;
    std::vector<Binding> bindings;
    for (auto& e : entries) bindings.push_back({e.binding, e.kind, kAllStages});
    auto l = std::make_unique<DescriptorSetLayout>(*device_, std::move(bindings));
    return *set_layouts_.emplace(std::move(key), std::move(l)).first->second;
  }

  Sampler& sampler(const SamplerDesc& d) {
    for (auto& s : samplers_)
      if (s->desc() == d) return *s;
    samplers_.push_back(std::make_unique<Sampler>(*device_, d));
    return *samplers_.back();
  }

  std::uint32_t sampler_index(const SamplerDesc& d) {
    auto& s = sampler(d);
    for (std::uint32_t i = 0; i < samplers_.size(); ++i)
      if (samplers_[i].get() == &s) return i;
    return 0;
  }

  VkDescriptorSet quad_set(TextureId id, const SamplerDesc& sd) {
    const auto key = std::make_pair(id, sampler_index(sd));
    if (auto it = quad_sets_.find(key); it != quad_sets_.end()) return it->second;
    Texture& t = id ? texture(id) : *white_;
    VkDescriptorSet set = pool_->allocate(*quad_layout_);
    write_image(*device_, set, 0, t.view(), sampler(sd).handle());
    quad_sets_[key] = set;
    return set;
  }

  // The driver's pipeline cache, seeded from the cache file; the file's SPIR-V goes into the shader
  // cache. A file that cannot be used is reported and left to be replaced.
  void open_pipeline_cache() {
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
  GraphicsPipeline* quad_pipeline(Format f, std::uint32_t samples, bool has_depth, const std::string& fragment) {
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
  void run_compile(std::function<void()> job) {
    ++stats_.pending;
    if (compiler_)
      compiler_->push(std::move(job));
    else
      job();
  }

  // The device pipeline of a render pipeline for a pass's targets; none while it is being compiled
  // (prepared.pending is set) or when it failed (reported in the frame's problems once).
  GraphicsPipeline* render_pipeline(PipelineRec& rec, const VariantKey& key, Prepared& plan) {
    auto& slot = rec.variants[key];
    if (!slot) {
      slot = std::make_shared<DevicePipeline<GraphicsPipeline>>();
      run_compile([this, v = slot, desc = rec.desc, layouts = rec.layouts, key] {
        try {
          bool vc = false, fc = false;
          auto vs = shaders_->get(desc.vertex_shader, ShaderStage::Vertex, desc.defines, &vc);
          if (!vs) {
            v->shader_failed = true;
            throw GpuException({ErrorKind::Internal, vs.error()});
          }
          std::vector<std::uint32_t> fs_words;
          if (!desc.fragment_shader.empty()) {
            auto fs = shaders_->get(desc.fragment_shader, ShaderStage::Fragment, desc.defines, &fc);
            if (!fs) {
              v->shader_failed = true;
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
          v->pipeline = std::make_unique<GraphicsPipeline>(*device_, d);
          ++stats_.device_pipelines;
          if (v->pipeline->cache_hit()) ++stats_.driver_hits;
          if ((vc || fc) && !v->pipeline->cache_hit()) ++stats_.from_scratch;
          v->state.store(DevicePipeline<GraphicsPipeline>::Ready, std::memory_order_release);
        } catch (const GpuException& e) {
          v->error = e.error.message;
          ++stats_.failed;
          v->state.store(DevicePipeline<GraphicsPipeline>::Failed, std::memory_order_release);
        }
        --stats_.pending;
      });
    }
    switch (slot->state.load(std::memory_order_acquire)) {
      case DevicePipeline<GraphicsPipeline>::Ready: return slot->pipeline.get();
      case DevicePipeline<GraphicsPipeline>::Failed:
        if (!rec.reported) {
          rec.reported = true;
          problems_.push_back({ErrorKind::Internal, "render pipeline of " + rec.desc.vertex_shader + " and " +
                                                        rec.desc.fragment_shader +
                                                        " failed; its draws are left out: " + slot->error});
        }
        return nullptr;
      default: plan.pending = true; return nullptr;
    }
  }

  ComputePipeline* compute_pipeline(ComputeRec& rec, Prepared& plan) {
    if (!rec.device) {
      rec.device = std::make_shared<DevicePipeline<ComputePipeline>>();
      run_compile([this, v = rec.device, desc = rec.desc, layouts = rec.layouts] {
        try {
          bool compiled = false;
          auto cs = shaders_->get(desc.shader, ShaderStage::Compute, desc.defines, &compiled);
          if (!cs) throw GpuException({ErrorKind::Internal, cs.error()});
          ComputePipelineInfo d;
          d.compute = *cs;
          d.set_layouts = layouts;
          d.push_constant_bytes = desc.push_constant_bytes;
          d.cache = cache_;
          v->pipeline = std::make_unique<ComputePipeline>(*device_, d);
          ++stats_.device_pipelines;
          if (v->pipeline->cache_hit()) ++stats_.driver_hits;
          if (compiled && !v->pipeline->cache_hit()) ++stats_.from_scratch;
          v->state.store(DevicePipeline<ComputePipeline>::Ready, std::memory_order_release);
        } catch (const GpuException& e) {
          v->error = e.error.message;
          ++stats_.failed;
          v->state.store(DevicePipeline<ComputePipeline>::Failed, std::memory_order_release);
        }
        --stats_.pending;
      });
    }
    switch (rec.device->state.load(std::memory_order_acquire)) {
      case DevicePipeline<ComputePipeline>::Ready: return rec.device->pipeline.get();
      case DevicePipeline<ComputePipeline>::Failed:
        if (!rec.reported) {
          rec.reported = true;
          problems_.push_back({ErrorKind::Internal, "compute pipeline of " + rec.desc.shader +
                                                        " failed; its dispatches are left out: " + rec.device->error});
        }
        return nullptr;
      default: plan.pending = true; return nullptr;
    }
  }

  Texture& attachment(const AttachmentKey& key, std::uint64_t serial) {
    auto& a = attachments_[key];
    if (!a.texture)
      a.texture = std::make_unique<Texture>(
          *device_, *allocator_,
          TextureDesc{key.width, key.height, 1, key.format, TextureUsage::RenderTarget, key.samples});
    a.used_in = serial;
    return *a.texture;
  }

  void drop_attachments_of(const PassTarget& target) {
    for (auto it = attachments_.begin(); it != attachments_.end();) {
      if (it->first.target == target) {
        defer([t = std::move(it->second.texture)]() mutable { t.reset(); });
        it = attachments_.erase(it);
      } else {
        ++it;
      }
    }
  }

  bool groups_live(const BindGroupId* groups, std::uint8_t count,
                   const std::vector<const DescriptorSetLayout*>& want) const {
    if (count != want.size()) return false;
    for (std::uint8_t i = 0; i < count; ++i) {
      auto g = bind_groups_.find(groups[i]);
      if (g == bind_groups_.end() || g->second.stale || g->second.layout != want[i]) return false;
    }
    return true;
  }

  // Whether a draw names only live objects that fit its pipeline.
  bool draw_is_live(const MeshDraw& d, const PipelineRec& p) const {
    if (d.vertex_buffer_count != p.desc.vertex_buffers.size()) return false;
    if (!groups_live(d.bind_groups.data(), d.bind_group_count, p.layouts)) return false;
    // Attributes of one mesh often share a buffer; each distinct one is looked up once.
    for (std::uint8_t i = 0; i < d.vertex_buffer_count; ++i)
      if ((i == 0 || d.vertex_buffers[i].buffer != d.vertex_buffers[i - 1].buffer) &&
          !buffers_.count(d.vertex_buffers[i].buffer))
        return false;
    if (d.index_buffer && !buffers_.count(d.index_buffer)) return false;
    return d.count > 0 && d.push_constant_bytes <= p.desc.push_constant_bytes;
  }

  bool dispatch_is_live(const ComputeDispatch& d, const ComputeRec& p) const {
    if (!groups_live(d.bind_groups.data(), d.bind_group_count, p.layouts)) return false;
    for (auto& a : d.accesses) {
      if (a.buffer && !buffers_.count(a.buffer)) return false;
      if (a.texture && !textures_.count(a.texture)) return false;
    }
    if (d.indirect) {
      const auto b = buffers_.find(d.indirect);
      if (b == buffers_.end() || !(b->second.desc.usage & BufferUsage::Indirect) || d.indirect_offset % 4 != 0 ||
          d.indirect_offset + 12 > b->second.desc.size)
        return false;
      return d.push_constant_bytes <= p.desc.push_constant_bytes;
    }
    return d.x > 0 && d.y > 0 && d.z > 0 && d.push_constant_bytes <= p.desc.push_constant_bytes;
  }

  // ---- the frame's steps

  void prepare_compute(const RenderPass& p, PreparedPass& pp, Prepared& plan) {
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
  Texture* pass_texture(TextureId id, std::uint32_t layer, bool depth, PreparedPass& pp, const std::string& label) {
    Texture* t = find_texture(id);
    const bool fits =
        t && (t->desc().usage & TextureUsage::RenderTarget) && t->desc().samples == 1 &&
        is_depth(t->desc().format) == depth && layer < t->desc().layers &&
        (pp.extent.width == 0 || (t->desc().width == pp.extent.width && t->desc().height == pp.extent.height));
    if (!fits) {
      problems_.push_back(
          {ErrorKind::Internal, "pass " + label + " names a target it cannot draw into; it is left out"});
      return nullptr;
    }
    if (pp.extent.width == 0) pp.extent = {t->desc().width, t->desc().height};
    return t;
  }

  // Creates what the passes need (pipelines, descriptor sets, attachments) before anything is
  // recorded, so that a failure leaves no half-recorded frame.
  Prepared prepare(std::span<const RenderPass> passes, std::uint64_t serial) {
    Prepared out;
    for (auto& p : passes) {
      PreparedPass pp;
      if (p.compute) {
        prepare_compute(p, pp, out);
        out.passes.push_back(std::move(pp));
        continue;
      }
      if (p.target.texture) {
        auto& t = texture(p.target.texture);
        if (!(t.desc().usage & TextureUsage::RenderTarget) || t.desc().samples != 1)
          throw GpuException({ErrorKind::Internal, "pass target lacks render-target use"});
        pp.texture = &t;
        pp.formats.push_back(t.desc().format);
        pp.extent = {t.desc().width, t.desc().height};
      } else if (auto it = surfaces_.find(p.target.surface); p.target.surface && it != surfaces_.end()) {
        pp.formats.push_back(it->second.swapchain->format());
        pp.extent = it->second.swapchain->extent();
      } else if (!p.depth) {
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
      if (!pp.skip && (pp.extent.width == 0 || pp.extent.height == 0)) pp.skip = true;
      if (!pp.skip) {
        pp.samples = p.color_targets.empty() ? supported_samples(p.samples) : 1;
        const bool depth = p.depth || !p.draws.empty();
        const VariantKey key{pp.formats, depth, pp.samples};
        for (std::uint32_t i = 0; i < p.draws.size(); ++i) {
          auto pit = pipelines_.find(p.draws[i].pipeline);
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
          pp.multisampled =
              &attachment({p.target, pp.formats[0], pp.extent.width, pp.extent.height, pp.samples}, serial);
        // Quads draw into the pass's one target.
        const bool quads = !p.quads.empty() && pp.formats.size() == 1 && !p.color_targets.size();
        for (std::size_t i = 0; quads && i < p.quads.size(); ++i) {
          const bool same = i > 0 && p.quads[i].fragment_shader == p.quads[i - 1].fragment_shader;
          pp.quad_pipelines.push_back(
              same ? pp.quad_pipelines.back()
                   : quad_pipeline(pp.formats[0], pp.samples, pp.depth || pp.depth_target, p.quads[i].fragment_shader));
          quad_set(p.quads[i].texture, p.quads[i].sampler);
        }
      }
      out.passes.push_back(std::move(pp));
    }
    return out;
  }

  void acquire(std::span<const RenderPass> passes, Prepared& plan) {
    for (std::size_t i = 0; i < passes.size(); ++i) {
      const auto& p = passes[i];
      if (plan.passes[i].skip || !p.target.surface) continue;
      if (plan.acquired.count(p.target.surface)) continue;
      auto& s = surfaces_.at(p.target.surface);
      if (auto f = s.swapchain->acquire()) {
        plan.acquired.emplace(p.target.surface, Acquired{s.swapchain.get(), *f});
      }
    }
    for (std::size_t i = 0; i < passes.size(); ++i)
      if (passes[i].target.surface && !plan.acquired.count(passes[i].target.surface)) plan.passes[i].skip = true;
  }

  // The barrier that makes this frame's earlier accesses to the declared resources safe for an access
  // at `stages` (reads after writes; writes after reads and writes).
  void access_barrier(VkCommandBuffer cb, std::span<const ResourceAccess> accesses, VkPipelineStageFlags stages) {
    VkPipelineStageFlags src = 0;
    VkAccessFlags src_access = 0, dst_access = 0;
    for (auto& a : accesses) {
      auto& h = a.buffer ? buffer_hazards_[a.buffer] : texture_hazards_[a.texture];
      const bool writes = a.access != Access::Read;
      if (h.write_stages) {
        src |= h.write_stages;
        src_access |= VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
        dst_access |= VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT | VK_ACCESS_INDIRECT_COMMAND_READ_BIT |
                      VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | (writes ? VK_ACCESS_SHADER_WRITE_BIT : 0);
      } else if (writes && h.read_stages) {
        src |= h.read_stages;  // an execution dependency suffices after reads
      }
    }
    if (src) {
      VkMemoryBarrier mb{};
      mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
      mb.srcAccessMask = accesses_of_stages(src, src_access);
      mb.dstAccessMask = accesses_of_stages(stages, dst_access);
      vkCmdPipelineBarrier(cb, src, stages, 0, 1, &mb, 0, nullptr, 0, nullptr);
    }
    for (auto& a : accesses) {
      auto& h = a.buffer ? buffer_hazards_[a.buffer] : texture_hazards_[a.texture];
      if (a.access == Access::Read) {
        if (h.write_stages) h.write_stages = 0;
        h.read_stages |= stages;
      } else {
        h.write_stages = stages;
        h.read_stages = 0;
      }
    }
  }

  // Whether a dispatch uses a texture as a storage image (written, or bound as one), which it does in the
  // general layout; a texture it only samples is in the read-only one.
  bool used_as_storage(const ComputeDispatch& d, const ResourceAccess& a) const {
    if (a.access != Access::Read) return true;
    for (std::uint8_t i = 0; i < d.bind_group_count; ++i) {
      const auto& storage = bind_groups_.at(d.bind_groups[i]).storage_textures;
      if (std::find(storage.begin(), storage.end(), a.texture) != storage.end()) return true;
    }
    return false;
  }

  void record_compute(VkCommandBuffer cb, const RenderPass& p, const PreparedPass& pp,
                      const std::function<void(std::string)>& time_split) {
    for (std::size_t k = 0; k < pp.dispatches.size(); ++k) {
      const ComputeDispatch& d = p.dispatches[pp.dispatches[k]];
      ComputePipeline* pl = pp.dispatch_pipelines[k];
      if (!d.label.empty()) time_split(k == 0 ? std::string() : d.label);
      for (auto& a : d.accesses)
        if (a.texture)
          texture(a.texture).transition(
              cb, used_as_storage(d, a) ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      access_barrier(cb, d.accesses, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
      if (d.indirect) {
        const ResourceAccess counts{d.indirect, 0, Access::Read};
        access_barrier(cb, std::span(&counts, 1), VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT);
      }
      vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pl->handle());
      for (std::uint8_t i = 0; i < d.bind_group_count; ++i) {
        VkDescriptorSet set = bind_groups_.at(d.bind_groups[i]).set;
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pl->layout(), i, 1, &set, 0, nullptr);
      }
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

  void record_passes(VkCommandBuffer cb, std::span<const RenderPass> passes, Prepared& plan, std::uint64_t serial) {
    std::size_t labelled = 0;
    for (const auto& p : passes)
      labelled += std::count_if(p.dispatches.begin(), p.dispatches.end(), [](auto& d) { return !d.label.empty(); });
    TimingSlot* timing = begin_timing(cb, passes.size() * 2 + labelled, serial);
    const auto time_start = [&](const std::string& label) {
      if (!timing) return;
      vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, timing->pool,
                          static_cast<std::uint32_t>(timing->labels.size() * 2));
      timing->labels.push_back(label);
    };
    // A pass with mesh draws and quads is timed in two parts: the draws, then the quads.
    const auto time_split = [&](std::string label) {
      if (!timing) return;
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
    buffer_hazards_.clear();
    texture_hazards_.clear();
    if (buffers_written_) {
      // Buffer copies of this frame before any draw or dispatch reads them.
      VkMemoryBarrier mb{};
      mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
      mb.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      mb.dstAccessMask = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_INDEX_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT |
                         VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
      vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, kDrawStages | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1,
                           &mb, 0, nullptr, 0, nullptr);
      buffers_written_ = false;
    }
    if (compute_last_frame_ || std::any_of(passes.begin(), passes.end(), [](auto& p) { return p.compute; })) {
      // Shader writes of the frame before (dispatches) are seen by this frame's shaders.
      VkMemoryBarrier mb{};
      mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
      mb.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
      mb.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
      vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, kDrawStages | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                           0, 1, &mb, 0, nullptr, 0, nullptr);
    }
    compute_last_frame_ = std::any_of(passes.begin(), passes.end(), [](auto& p) { return p.compute; });
    bool after_pass = false;
    for (std::size_t i = 0; i < passes.size(); ++i) {
      const auto& p = passes[i];
      auto& pp = plan.passes[i];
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
      if (after_pass) {
        // A pass may draw over what an earlier pass of this frame left in the same image.
        VkMemoryBarrier mb{};
        mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
        mb.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        mb.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                           VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        const VkPipelineStageFlags stages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                            VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                            VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
        vkCmdPipelineBarrier(cb, stages, stages, 0, 1, &mb, 0, nullptr, 0, nullptr);
      }
      after_pass = true;
      if (!p.reads.empty()) access_barrier(cb, p.reads, kDrawStages);
      PassAttachments att;
      att.extent = pp.extent;
      if (pp.texture) {
        pp.texture->transition(cb, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        att.colors.push_back({pp.texture->view(), p.clear});
      } else if (p.target.surface) {
        auto& a = plan.acquired.at(p.target.surface);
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
      for (std::size_t k = 0; k < pp.extra.size(); ++k) {
        pp.extra[k]->transition(cb, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        att.colors.push_back({pp.extra[k]->layer_view(p.color_targets[k].layer), p.color_targets[k].clear});
      }
      if (pp.multisampled) {
        pp.multisampled->transition(cb, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        att.multisampled = pp.multisampled->view();
      }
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
          att.depth_clear = p.depth->clear.value_or(0.0f);
        }
      }
      begin_pass(cb, att);
      record_draws(cb, p, pp);
      if (!pp.quad_pipelines.empty() && !pp.draws.empty()) time_split(p.label + " quads");
      if (!pp.quad_pipelines.empty()) {
        const float w = static_cast<float>(pp.extent.width), h = static_cast<float>(pp.extent.height);
        GraphicsPipeline* bound = nullptr;
        for (std::size_t i = 0; i < p.quads.size(); ++i) {
          const auto& q = p.quads[i];
          GraphicsPipeline* pl = pp.quad_pipelines[i];
          if (!pl) continue;
          if (pl != bound) {
            vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pl->handle());
            bound = pl;
          }
          VkDescriptorSet set = quad_set(q.texture, q.sampler);
          vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pl->layout(), 0, 1, &set, 0, nullptr);
          const float qw = q.x1 - q.x0, qh = q.y1 - q.y0;
          QuadPush push{{q.x0 / w * 2 - 1, q.y0 / h * 2 - 1, q.x1 / w * 2 - 1, q.y1 / h * 2 - 1},
                        {q.u0, q.v0, q.u1, q.v1},
                        {q.color[0], q.color[1], q.color[2], q.color[3]},
                        {qw, qh, qw > 0 ? 1 / qw : 0, qh > 0 ? 1 / qh : 0},
                        {}};
          std::copy(q.params.begin(), q.params.end(), push.params);
          vkCmdPushConstants(cb, pl->layout(), kGraphicsStages, 0, sizeof push, &push);
          vkCmdDraw(cb, 4, 1, 0, 0);
        }
      }
      end_pass(cb);
      if (att.depth_resolve) {
        // The resolve writes in the colour output stage, which the depth texture's next use waits for.
        VkMemoryBarrier mb{};
        mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
        mb.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        mb.dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                           VK_ACCESS_SHADER_READ_BIT;
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                             VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                                 kDrawStages | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                             0, 1, &mb, 0, nullptr, 0, nullptr);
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

  void record_draws(VkCommandBuffer cb, const RenderPass& p, const PreparedPass& pp) {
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
        sets.fill(0);
      }
      for (std::uint8_t i = 0; i < d.bind_group_count; ++i) {
        if (sets[i] == d.bind_groups[i]) continue;
        VkDescriptorSet set = bind_groups_.at(d.bind_groups[i]).set;
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pl->layout(), i, 1, &set, 0, nullptr);
        sets[i] = d.bind_groups[i];
      }
      if (vb_count != d.vertex_buffer_count ||
          !std::equal(vbs.begin(), vbs.begin() + vb_count, d.vertex_buffers.begin())) {
        std::array<VkBuffer, MeshDraw::kMaxVertexBuffers> handles{};
        std::array<VkDeviceSize, MeshDraw::kMaxVertexBuffers> offsets{};
        for (std::uint8_t i = 0; i < d.vertex_buffer_count; ++i) {
          handles[i] = buffers_.at(d.vertex_buffers[i].buffer).buffer->handle();
          offsets[i] = d.vertex_buffers[i].offset;
        }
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
        vkCmdDrawIndexed(cb, d.count, 1, d.first, d.base_vertex, d.first_instance);
      } else {
        vkCmdDraw(cb, d.count, 1, d.first, d.first_instance);
      }
    }
  }

  // Captures copy into host buffers in the same submission.
  std::vector<std::optional<PendingCapture>> record_captures(VkCommandBuffer cb, std::span<const PassTarget> captures,
                                                             Prepared& plan) {
    std::vector<std::optional<PendingCapture>> pending;
    for (auto& c : captures) {
      VkImage image = VK_NULL_HANDLE;
      VkImageLayout* layout = nullptr;
      Texture* tex = nullptr;
      CapturedImage img;
      if (c.texture && textures_.count(c.texture)) {
        tex = &texture(c.texture);
        image = tex->handle();
        img = {tex->desc().width, tex->desc().height, tex->desc().format, {}};
      } else if (auto it = plan.acquired.find(c.surface);
                 c.surface && it != plan.acquired.end() &&
                 it->second.layout == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
        image = it->second.frame.image;
        layout = &it->second.layout;
        img = {it->second.swapchain->extent().width,
               it->second.swapchain->extent().height,
               it->second.swapchain->format(),
               {}};
      }
      if (!image || format_block(img.format).width != 1 || is_depth(img.format) ||
          (tex && (tex->desc().samples != 1 || tex->desc().layers != 1))) {
        pending.emplace_back(std::nullopt);
        continue;
      }
      const VkDeviceSize bytes = VkDeviceSize{img.width} * img.height * format_block(img.format).bytes;
      auto buf =
          std::make_unique<Buffer>(*device_, *allocator_, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryUse::Readback);
      VkImageLayout back = VK_IMAGE_LAYOUT_UNDEFINED;
      if (tex) {
        back = tex->layout() == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : tex->layout();
        tex->transition(cb, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
      } else {
        image_barrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, *layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
      }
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
    if (std::any_of(pending.begin(), pending.end(), [](auto& p) { return p.has_value(); })) {
      VkMemoryBarrier mb{};
      mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
      mb.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      mb.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
      vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0, nullptr, 0,
                           nullptr);
    }
    return pending;
  }

  // Read-backs asked for since the last frame copy into host buffers after every pass of this one.
  void record_readbacks(VkCommandBuffer cb, std::uint64_t serial) {
    bool any = false;
    for (auto& [id, r] : readbacks_) {
      if (r.serial) continue;
      auto b = buffers_.find(r.buffer);
      if (b == buffers_.end()) continue;
      if (!any) {
        VkMemoryBarrier mb{};
        mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
        mb.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
        mb.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &mb, 0,
                             nullptr, 0, nullptr);
        any = true;
      }
      r.host = std::make_unique<Buffer>(*device_, *allocator_, r.size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                        MemoryUse::Readback);
      VkBufferCopy copy{r.offset, 0, r.size};
      vkCmdCopyBuffer(cb, b->second.buffer->handle(), r.host->handle(), 1, &copy);
      r.serial = serial;
    }
    if (any) {
      VkMemoryBarrier mb{};
      mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
      mb.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      mb.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
      vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0, nullptr, 0,
                           nullptr);
    }
    // Read-backs of buffers destroyed before they were copied can never be answered.
    for (auto it = readbacks_.begin(); it != readbacks_.end();)
      it = !it->second.serial && !buffers_.count(it->second.buffer) ? readbacks_.erase(it) : std::next(it);
  }

  std::uint64_t submit(VkCommandBuffer cb, Prepared& plan) {
    std::vector<VkSemaphore> waits, signals;
    for (auto& [id, a] : plan.acquired) {
      image_barrier(cb, a.frame.image, VK_IMAGE_ASPECT_COLOR_BIT, a.layout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
      waits.push_back(a.frame.acquired);
      signals.push_back(a.swapchain->render_done(a.frame.index));
    }
    return frames_->submit(device_->queue(), waits, signals);
  }

  void present(Prepared& plan) {
    // An out-of-date surface is recreated at its next acquire.
    for (auto& [id, a] : plan.acquired) {
      a.swapchain->present(a.frame.index);
      ++surfaces_[id].presented;
    }
  }

  // Attachments no pass of this frame used go once the frames that did are done with them.
  void release_unused_attachments(std::uint64_t serial) {
    for (auto it = attachments_.begin(); it != attachments_.end();) {
      if (it->second.used_in != serial) {
        defer([t = std::move(it->second.texture)]() mutable { t.reset(); });
        it = attachments_.erase(it);
      } else {
        ++it;
      }
    }
  }

  FrameResult frame(std::span<const RenderPass> passes, std::span<const PassTarget> captures) {
    const std::uint64_t serial = frames_->current().serial();
    harvest_timings();
    Prepared plan = prepare(passes, serial);
    if (plan.pending && !captures.empty()) {
      // A frame that captures shows every draw: it finishes the pipelines its passes need.
      wait_for_pipelines();
      plan = prepare(passes, serial);
    }
    acquire(passes, plan);
    VkCommandBuffer cb = frames_->current().commands();
    record_passes(cb, passes, plan, serial);
    auto pending = record_captures(cb, captures, plan);
    record_readbacks(cb, serial);
    release_unused_attachments(serial);
    const auto submitted = submit(cb, plan);
    present(plan);
    FrameResult out;
    out.problems = std::move(problems_);
    problems_.clear();
    const bool any = std::any_of(pending.begin(), pending.end(), [](auto& p) { return p.has_value(); });
    if (any) frames_->wait(submitted);
    for (auto& p : pending) {
      if (!p) {
        out.captures.push_back(std::nullopt);
        continue;
      }
      p->image.texels.resize(p->buffer->size());
      std::memcpy(p->image.texels.data(), p->buffer->mapped(), p->buffer->size());
      out.captures.push_back(std::move(p->image));
    }
    return out;
  }

  RendererDesc desc_;
  std::unique_ptr<Instance> instance_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<Allocator> allocator_;
  std::map<std::vector<std::uint32_t>, std::unique_ptr<DescriptorSetLayout>> set_layouts_;
  const DescriptorSetLayout* quad_layout_ = nullptr;
  std::unique_ptr<DescriptorPool> pool_;
  std::unique_ptr<FrameRing> frames_;
  std::unique_ptr<ShaderCache> shaders_;
  VkPipelineCache cache_ = VK_NULL_HANDLE;
  std::unique_ptr<CompileQueue> compiler_;
  Stats stats_;
  std::uint64_t pipeline_descs_ = 0, shaders_loaded_ = 0;
  std::unique_ptr<Texture> white_;
  std::unique_ptr<Texture> white_cube_;  // texture 0 of a SampledCube binding
  std::uint32_t sample_counts_ = 1;
  std::map<TextureId, TextureEntry> textures_;
  std::unordered_map<BufferId, BufferEntry> buffers_;

  // The device and its buffers. The device is made without acceleration structures, so there are no
  // build sizes, no scratch memory with the structure-scratch usage and no structures to reach.
  class NativeAccess final : public BackendAccess {
   public:
    explicit NativeAccess(VulkanRenderer& r) : r_(r) {}
    Backend backend() const override { return Backend::Vulkan; }
    std::optional<std::uint64_t> native_device() const override {
      return reinterpret_cast<std::uint64_t>(r_.device_->handle());
    }
    std::optional<std::uint64_t> native_buffer(BufferId id) const override {
      auto it = r_.buffers_.find(id);
      if (it == r_.buffers_.end()) return std::nullopt;
      return reinterpret_cast<std::uint64_t>(it->second.buffer->handle());
    }
    std::optional<TlasBuildSizes> tlas_build_sizes(std::uint64_t, std::uint32_t, std::uint32_t) const override {
      return std::nullopt;
    }
    std::optional<BufferId> create_native_buffer(std::string_view, std::uint64_t, NativeBufferUsage) override {
      return std::nullopt;
    }
    std::optional<std::uint64_t> create_native_tlas(const TlasDesc&) override { return std::nullopt; }

   protected:
    // Structure barriers and builds need the device's acceleration structures.
    bool encode(CommandEncoder&, const EncodedCommand&) override { return false; }

   private:
    VulkanRenderer& r_;
  };
  NativeAccess access_{*this};
  std::unordered_map<BindGroupId, BindGroupRec> bind_groups_;
  std::map<PipelineId, PipelineRec> pipelines_;
  std::unordered_map<std::uint64_t, std::vector<PipelineId>> pipelines_by_hash_;
  std::map<PipelineId, ComputeRec> compute_pipelines_;
  std::vector<std::unique_ptr<Sampler>> samplers_;
  std::map<std::pair<TextureId, std::uint32_t>, VkDescriptorSet> quad_sets_;
  std::map<std::tuple<Format, std::uint32_t, bool, std::string>, std::unique_ptr<GraphicsPipeline>> quad_pipelines_;
  std::set<std::string> failed_fragments_;
  std::vector<Error> problems_;  // of the frame being made
  std::map<AttachmentKey, Attachment> attachments_;
  std::map<SurfaceId, Surface> surfaces_;
  std::map<ReadbackId, Readback> readbacks_;
  std::unordered_map<BufferId, Hazard> buffer_hazards_;
  std::unordered_map<TextureId, Hazard> texture_hazards_;
  bool buffers_written_ = false;
  bool compute_last_frame_ = false;
  std::uint64_t next_ = 1;
  std::uint64_t timestamp_mask_ = 0;
  double timestamp_ms_ = 0;  // per tick
  bool pass_timing_ = false;
  std::uint32_t timing_every_ = 1;  // one frame timed in this many
  std::array<TimingSlot, kFramesInFlight> timing_slots_{};
  std::optional<FrameTimings> last_timings_;
};

}  // namespace

std::unique_ptr<Renderer> create_vulkan_renderer(const RendererDesc& desc) {
  return std::make_unique<VulkanRenderer>(desc);
}

DeviceLimits null_device_limits() { return {256ull << 20, 128ull << 20, 1000, 16, 8, 256, 256, 16384}; }

std::optional<DeviceLimits> device_limits(const Renderer& renderer) {
  if (const auto* vulkan = dynamic_cast<const VulkanRenderer*>(&renderer)) return vulkan->limits();
  if (renderer.backend() == Backend::Null) return null_device_limits();
  return std::nullopt;
}

}  // namespace gpu
