// The Vulkan renderer's set-up and its resources: the device and allocator, textures, buffers, bind
// groups, samplers, surfaces, memory reports and buffer read-back requests.

#include <algorithm>
#include <cstring>

#include "gpu/readback.hpp"
#include "gpu/vulkan_renderer_internal.hpp"

namespace gpu::detail {

namespace {

// Stages of the shaders that read bind groups.
constexpr VkShaderStageFlags kAllStages =
    VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;

// Transfer-destination use is added whatever the caller asked for, because write_buffer fills
// device-local buffers through recorded uploads; the CopyDst bit therefore changes nothing here.
// Vertex | Uniform, which is 1 | 4 = 5, gives the transfer-destination, vertex and uniform bits.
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

// Flattens the entries to binding, kind, binding, kind and so on, so two lists have equal keys
// exactly when they hold the same entries in the same order. That is why set_layout sorts before
// it asks for a key.
std::vector<std::uint32_t> layout_key(const std::vector<BindGroupLayoutEntry>& l) {
  std::vector<std::uint32_t> k;
  for (auto& e : l) {
    k.push_back(e.binding);
    k.push_back(static_cast<std::uint32_t>(e.kind));
  }
  return k;
}

}  // namespace

// The order of the steps matters, since later ones use members made by earlier ones: set_layout
// needs device_, and upload needs frames_. The white textures are uploaded by commands recorded
// into the current frame, not by a submission made here.
VulkanRenderer::VulkanRenderer(const RendererDesc& desc) : desc_(desc) {
  InstanceDesc idesc;
  idesc.validation = desc.validation;
  idesc.on_message = desc.on_message;
  idesc.extensions = surface_instance_extensions();
  instance_ = Instance::create(idesc);
  auto adapter = choose_adapter(*instance_, desc.power_preference);
  if (!adapter) throw GpuException({ErrorKind::Unsupported, "no Vulkan 1.3 adapter"});
  // The last argument follows whether the instance has VK_KHR_surface, the same test
  // create_surface makes before it builds a swapchain.
  device_ = Device::create(*instance_, *adapter, instance_->has_extension("VK_KHR_surface"));
  allocator_ = std::make_unique<Allocator>(*device_);
  // The pointer stays good while set_layouts_ grows, because the map holds each layout through a
  // unique_ptr.
  quad_layout_ = &set_layout({{0, BindingKind::SampledImage}});
  pool_ = std::make_unique<DescriptorPool>(*device_);
  frames_ = std::make_unique<FrameRing>(*device_, *allocator_);
  shaders_ = std::make_unique<ShaderCache>(ShaderRegistry::global());
  open_pipeline_cache();
  // Without async_pipelines, compiler_ stays null.
  if (desc.async_pipelines) compiler_ = std::make_unique<CompileQueue>();
  const auto& limits = device_->properties().limits;
  // Sample counts are bit flags whose value is the count itself. The intersection keeps those that
  // colour and depth targets both support: colour 1|2|4|8 = 15 and depth 1|4 = 5 leave 5, so 1 or
  // 4 samples. supported_samples picks from this mask.
  sample_counts_ = limits.framebufferColorSampleCounts & limits.framebufferDepthSampleCounts;
  // Stands in for texture id 0 in sampled-image bindings and quad sets, so a shader that
  // multiplies by its texture gets its other colour unchanged.
  white_ = std::make_unique<Texture>(
      *device_, *allocator_, TextureDesc{1, 1, 1, Format::Rgba8Unorm, TextureUsage::Sampled | TextureUsage::CopyDst});
  const std::uint8_t white[4] = {255, 255, 255, 255};
  upload(*white_, 0, {0, 0, 1, 1}, white, false);
  TextureDesc cube{1, 1, 1, Format::Rgba8Unorm, TextureUsage::Sampled | TextureUsage::CopyDst};
  cube.layers = 6;
  cube.cube = true;
  // A cube binding needs a cube view, so the flat white texture can't serve there.
  white_cube_ = std::make_unique<Texture>(*device_, *allocator_, cube);
  // Six faces of one texel, four bytes each: 24 bytes, all 255.
  const std::vector<std::uint8_t> white_faces(6 * 4, 255);
  upload(*white_cube_, 0, {0, 0, 1, 1}, white_faces, false);
  // Timestamps of the graphics queue, masked to the bits it writes; none where it has none.
  std::uint32_t families = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(device_->physical(), &families, nullptr);
  std::vector<VkQueueFamilyProperties> family_props(families);
  vkGetPhysicalDeviceQueueFamilyProperties(device_->physical(), &families, family_props.data());
  const std::uint32_t bits =
      device_->queue_family() < families ? family_props[device_->queue_family()].timestampValidBits : 0;
  // A shift by 64 would be undefined, so 64 valid bits are handled apart. 36 bits give a mask of
  // 2^36 - 1, and 0 bits give 1 - 1 = 0, which marks a queue without timestamps.
  timestamp_mask_ = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  // timestampPeriod is in nanoseconds per tick, so this is milliseconds per tick: a period of 1
  // gives 0.000001.
  timestamp_ms_ = static_cast<double>(limits.timestampPeriod) / 1e6;
}

// maxBufferSize isn't part of the core limits structure; it comes from the maintenance4
// properties, chained through pNext and filled by a second query. The returned list is positional,
// so its order must follow the fields of DeviceLimits, as must that of null_device_limits.
DeviceLimits VulkanRenderer::limits() const {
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

// Tears the members down so that users go before what they use: resources before the allocator,
// everything made from the device before the device, and the instance last.
VulkanRenderer::~VulkanRenderer() {
  // The compile queue's jobs use the device and the caches: it goes first.
  compiler_.reset();
  // Shutdown: the one place that waits for the device to go idle.
  if (device_) device_->wait_idle();
  // Must come before cache_ is destroyed below. The result is dropped, so a failed save doesn't
  // stop the shutdown.
  if (desc_.pipeline_cache_path) (void)save_pipeline_cache();
  for (auto& t : timing_slots_)
    if (t.pool) vkDestroyQueryPool(device_->handle(), t.pool, nullptr);
  // The frames hold the functions passed to defer, some of which call pool_->free or release
  // textures and buffers. They go while pool_ and allocator_ still exist.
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

RayTracingReport VulkanRenderer::ray_tracing_report() const {
  return report_for(query_ray_capabilities(device_->physical()));
}

// Copy uses add no requirement to the feature mask. A depth format used as a render target needs
// the depth-stencil feature in place of the colour one.
bool VulkanRenderer::supports_format(Format format, std::uint32_t usage) const {
  VkFormatFeatureFlags need = 0;
  if (usage & TextureUsage::Sampled) need |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
  if (usage & TextureUsage::RenderTarget)
    need |= format == Format::Depth32Float ? VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT
                                           : VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
  if (usage & TextureUsage::Storage) need |= VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
  // A block wider than one texel marks the Bc formats, which need the device's block compression
  // whatever the format query would say.
  if (format_block(format).width > 1 && !device_->block_compression()) return false;
  return device_->supports_format(format, need);
}

// Gives the largest supported power of two not above the request, and at most 16. With a mask of 5
// and a request of 8, 16 is too large, 8 isn't in the mask and 4 is returned. Requests of 0 or 1
// give 1.
std::uint32_t VulkanRenderer::supported_samples(std::uint32_t samples) const {
  for (std::uint32_t s = 16; s > 1; s /= 2)
    if (s <= samples && (sample_counts_ & s)) return s;
  return 1;
}

std::expected<TextureId, Error> VulkanRenderer::create_texture(const TextureDesc& desc) {
  return guarded([&] {
    if (!supports_format(desc.format, desc.usage))
      throw GpuException({ErrorKind::Unsupported, "texture format not supported for that use by this adapter"});
    const auto id = next_++;
    textures_.emplace(id, TextureEntry{std::make_unique<Texture>(*device_, *allocator_, desc), 0, {}});
    return id;
  });
}

// Takes the texture out of everything that refers to it before its release is deferred: bind
// groups are marked stale, and cached quad sets and the attachments made for it as a target are
// dropped. Frames still in flight may use these objects, hence defer and no immediate release. An
// unknown id is ignored.
void VulkanRenderer::destroy_texture(TextureId id) {
  auto it = textures_.find(id);
  if (it == textures_.end()) return;
  mark_stale(it->second.bind_groups);
  // erase returns the next iterator, so the loop steps forward by hand only when nothing was
  // removed.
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

std::expected<void, Error> VulkanRenderer::write_texture(TextureId id, std::uint32_t level, const Rect& rect,
                                                         std::span<const std::uint8_t> texels) {
  return guarded([&] {
    auto& e = texture_entry(id);
    // Checks the rectangle and byte count before upload takes staging memory and copies the
    // texels.
    e.texture->check_upload(level, rect, texels.size());
    const auto serial = frames_->current().serial();
    // The last argument is true when the texture was already written in this same frame, so that
    // record_upload can take the earlier write into account. written_in changes after the upload
    // succeeds.
    upload(*e.texture, level, rect, texels, e.written_in == serial);
    e.written_in = serial;
  });
}

std::expected<std::vector<std::uint8_t>, Error> VulkanRenderer::read_texture(TextureId id) {
  return guarded([&] {
    auto& t = *texture_entry(id).texture;
    // Submits and finishes the work recorded so far, so that the texels read include earlier
    // writes and draws. This stalls the caller, unlike read_buffer_later.
    frames_->flush_and_wait(device_->queue());
    return gpu::read_texture(*device_, *allocator_, t);
  });
}

std::expected<BufferId, Error> VulkanRenderer::create_buffer(const BufferDesc& desc) {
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

// Bind groups naming the buffer go stale at once, while the buffer itself lives on until its
// deferred release, since recorded commands may still read it.
void VulkanRenderer::destroy_buffer(BufferId id) {
  auto it = buffers_.find(id);
  if (it == buffers_.end()) return;
  mark_stale(it->second.bind_groups);
  defer([b = std::move(it->second.buffer)]() mutable { b.reset(); });
  buffers_.erase(it);
}

std::expected<void, Error> VulkanRenderer::write_buffer(BufferId id, std::uint64_t offset,
                                                        std::span<const std::uint8_t> bytes) {
  return guarded([&] {
    auto it = buffers_.find(id);
    if (it == buffers_.end()) throw GpuException({ErrorKind::Internal, "no such buffer"});
    auto& e = it->second;
    // Comparing against the space left avoids an overflow in offset + size. For a buffer of 256
    // bytes, a write of 100 at offset 200 fails because 100 > 56. The first test keeps the
    // subtraction from wrapping below zero.
    if (offset > e.desc.size || bytes.size() > e.desc.size - offset)
      throw GpuException({ErrorKind::Internal, "buffer write out of range"});
    auto& f = frames_->current();
    record_buffer_upload(f, e.buffer->handle(), offset, bytes, e.written_in == f.serial());
    e.written_in = f.serial();
    buffers_written_ = true;
  });
}

// Works in two passes over the entries: the first refuses bad ones, the second writes descriptors
// and links the group with its resources. Those links run both ways, so that destroying a resource
// can mark the group stale and destroying the group can unlink it.
std::expected<BindGroupId, Error> VulkanRenderer::create_bind_group(const BindGroupDesc& desc) {
  return guarded([&] {
    BindGroupRec rec;
    rec.layout = &set_layout(layout_of(desc));
    // Check every entry before the set is made, so that a refused group leaves nothing behind.
    for (auto& e : desc.entries) {
      if (e.kind == BindingKind::SampledImage || e.kind == BindingKind::SampledCube) {
        auto t = textures_.find(e.texture);
        // Id 0 is allowed for sampled bindings and gets a white texture below. The test on
        // e.texture also keeps the next condition from dereferencing the end iterator.
        if (e.texture && t == textures_.end())
          throw GpuException({ErrorKind::Internal, "bind group names a missing texture"});
        if (e.texture && t->second.texture->desc().cube != (e.kind == BindingKind::SampledCube))
          throw GpuException({ErrorKind::Internal, kCubeBindingMismatch});
      } else if (e.kind == BindingKind::StorageImage) {
        auto t = textures_.find(e.texture);
        // A storage image has no white fallback: its id must name a texture, made with Storage
        // use.
        if (t == textures_.end()) throw GpuException({ErrorKind::Internal, "bind group names a missing texture"});
        if (!(t->second.texture->desc().usage & TextureUsage::Storage))
          throw GpuException({ErrorKind::Internal, "storage image binding of a texture without Storage use"});
      } else {
        auto b = buffers_.find(e.buffer);
        if (b == buffers_.end()) throw GpuException({ErrorKind::Internal, "bind group names a missing buffer"});
        // An offset equal to the buffer size is refused even for size 0, because size 0 stands for
        // the rest of the buffer and that rest would be empty.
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
        // Size 0 becomes VK_WHOLE_SIZE, from the offset to the end of the buffer.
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

// Unlinks the group from its resources, then defers the return of its descriptor set, which
// recorded frames may still use. A resource may have been destroyed first, so each is looked up
// again. One listed twice is harmless: the second erase finds nothing.
void VulkanRenderer::destroy_bind_group(BindGroupId id) {
  auto it = bind_groups_.find(id);
  if (it == bind_groups_.end()) return;
  for (auto t : it->second.textures)
    if (auto e = textures_.find(t); e != textures_.end()) e->second.bind_groups.erase(id);
  for (auto b : it->second.buffers)
    if (auto e = buffers_.find(b); e != buffers_.end()) e->second.bind_groups.erase(id);
  defer([this, set = it->second.set] { pool_->free(set); });
  bind_groups_.erase(it);
}

std::expected<SurfaceId, Error> VulkanRenderer::create_surface(void* sdl_window, std::uint32_t width,
                                                               std::uint32_t height) {
  return guarded([&] {
    if (!instance_->has_extension("VK_KHR_surface"))
      throw GpuException({ErrorKind::Unsupported, "no surface extensions"});
    VkSurfaceKHR surface = create_sdl_surface(instance_->handle(), sdl_window);
    std::unique_ptr<Swapchain> sc;
    try {
      sc = std::make_unique<Swapchain>(*device_, surface, width, height);
    } catch (...) {
      // A constructor that throws runs no destructor for its object, so the surface has to be
      // destroyed here before the exception goes on.
      vkDestroySurfaceKHR(instance_->handle(), surface, nullptr);
      throw;
    }
    const auto id = next_++;
    surfaces_[id] = Surface{std::move(sc), 0};
    return id;
  });
}

void VulkanRenderer::resize_surface(SurfaceId id, std::uint32_t width, std::uint32_t height) {
  if (auto it = surfaces_.find(id); it != surfaces_.end()) {
    // Frames in flight may still use the swapchain images that the resize replaces.
    frames_->wait_all();
    it->second.swapchain->resize(width, height);
  }
}

// Asking for the mode already in force returns without waiting or recreating the swapchain.
void VulkanRenderer::set_surface_vsync(SurfaceId id, bool vsync) {
  if (auto it = surfaces_.find(id); it != surfaces_.end() && it->second.swapchain->vsync() != vsync) {
    frames_->wait_all();
    it->second.swapchain->set_vsync(vsync);
  }
}

void VulkanRenderer::destroy_surface(SurfaceId id) {
  if (!surfaces_.count(id)) return;
  // The swapchain is destroyed at once, not through defer, so the frames that use its images must
  // be finished first.
  frames_->wait_all();
  drop_attachments_of(PassTarget{0, id});
  surfaces_.erase(id);
}

std::uint64_t VulkanRenderer::presented(SurfaceId id) const {
  auto it = surfaces_.find(id);
  return it == surfaces_.end() ? 0 : it->second.presented;
}

MemoryReport VulkanRenderer::memory() const {
  MemoryReport m;
  m.reserved_bytes = allocator_->reserved_bytes();
  m.used_bytes = allocator_->used_bytes();
  VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
  budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
  VkPhysicalDeviceMemoryProperties2 props{};
  props.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
  // The budget structure is chained only where the device offers the memory budget; otherwise
  // budget_query is false and the heaps keep their default budget and usage.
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

// Notes a request and returns without recording a copy or waiting. Serial 0 and the null host
// buffer mean that no frame carries the copy yet; take_readback is then polled with the id.
std::expected<ReadbackId, Error> VulkanRenderer::read_buffer_later(BufferId buffer, std::uint64_t offset,
                                                                   std::uint64_t size) {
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

BufferReadback VulkanRenderer::take_readback(ReadbackId id) {
  auto it = readbacks_.find(id);
  if (it == readbacks_.end()) return {};
  auto& r = it->second;
  // Serial 0 is tested first, so is_done is asked only about a frame that was really given the
  // copy. The host memory may be read once that frame is done.
  if (!r.serial || !frames_->is_done(r.serial)) return {BufferReadback::State::Pending, {}};
  BufferReadback out{BufferReadback::State::Ready, std::vector<std::uint8_t>(r.size)};
  std::memcpy(out.bytes.data(), r.host->mapped(), r.size);
  // The result can be taken once: a later call with this id finds no entry and gets a default
  // BufferReadback, as an unknown id does.
  readbacks_.erase(it);
  return out;
}

// Bind groups that name a destroyed texture or buffer are left out of later draws.
void VulkanRenderer::mark_stale(const std::unordered_set<BindGroupId>& groups) {
  // Only the flag changes. The record and its descriptor set stay until destroy_bind_group is
  // called for the group.
  for (auto g : groups)
    if (auto b = bind_groups_.find(g); b != bind_groups_.end()) b->second.stale = true;
}

void VulkanRenderer::defer(std::move_only_function<void()> fn) {
  try {
    // current() is evaluated before fn is moved into the argument, so when it throws, fn is still
    // whole for the call in the handler.
    frames_->current().defer(std::move(fn));
  } catch (const GpuException&) {
    // Without a frame to attach to, wait for the device and release now.
    device_->wait_idle();
    fn();
  }
}

// Copies the texels into the frame's staging memory and records the transfer to the texture. The
// caller's span may go away once this returns.
void VulkanRenderer::upload(Texture& t, std::uint32_t level, const Rect& rect, std::span<const std::uint8_t> texels,
                            bool after_write) {
  auto& f = frames_->current();
  // Buffer-to-image copies need offsets that are multiples of the block size. The sizes in
  // format_block, 1 to 16 bytes, all divide 16.
  const auto align = std::max<VkDeviceSize>(16, format_block(t.desc().format).bytes);
  auto span = f.staging().allocate(texels.size(), align);
  std::memcpy(span.data, texels.data(), texels.size());
  t.record_upload(f.commands(), span.buffer, span.offset, level, rect, after_write);
}

VulkanRenderer::TextureEntry& VulkanRenderer::texture_entry(TextureId id) {
  auto it = textures_.find(id);
  if (it == textures_.end()) throw GpuException({ErrorKind::Internal, "no such texture"});
  return it->second;
}

Texture* VulkanRenderer::find_texture(TextureId id) {
  auto it = textures_.find(id);
  return it == textures_.end() ? nullptr : it->second.texture.get();
}

// One layout for each set of bindings, whatever order a pipeline or a bind group lists them in: the two
// must be made of the same layout to be bound together.
const DescriptorSetLayout& VulkanRenderer::set_layout(std::vector<BindGroupLayoutEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.binding < b.binding; });
  auto key = layout_key(entries);
  if (auto it = set_layouts_.find(key); it != set_layouts_.end()) return *it->second;
  std::vector<Binding> bindings;
  for (auto& e : entries) bindings.push_back({e.binding, e.kind, kAllStages});
  auto l = std::make_unique<DescriptorSetLayout>(*device_, std::move(bindings));
  return *set_layouts_.emplace(std::move(key), std::move(l)).first->second;
}

// Equal descriptions share one sampler. New ones are appended and none is removed before shutdown,
// so the indices that quad_set uses in its keys stay fixed, and the unique_ptr keeps returned
// references good as the vector grows.
Sampler& VulkanRenderer::sampler(const SamplerDesc& d) {
  for (auto& s : samplers_)
    if (s->desc() == d) return *s;
  samplers_.push_back(std::make_unique<Sampler>(*device_, d));
  return *samplers_.back();
}

std::uint32_t VulkanRenderer::sampler_index(const SamplerDesc& d) {
  auto& s = sampler(d);
  for (std::uint32_t i = 0; i < samplers_.size(); ++i)
    if (samplers_[i].get() == &s) return i;
  return 0;
}

// Caches one descriptor set for each pair of texture and sampler; id 0 draws with the white
// texture. destroy_texture drops a texture's sets, since they would go on naming its destroyed
// view.
VkDescriptorSet VulkanRenderer::quad_set(TextureId id, const SamplerDesc& sd) {
  const auto key = std::make_pair(id, sampler_index(sd));
  if (auto it = quad_sets_.find(key); it != quad_sets_.end()) return it->second;
  Texture& t = id ? texture(id) : *white_;
  VkDescriptorSet set = pool_->allocate(*quad_layout_);
  write_image(*device_, set, 0, t.view(), sampler(sd).handle());
  quad_sets_[key] = set;
  return set;
}

// Creates the texture on first use of a key and afterwards hands back the same one, stamped with
// the serial of the frame using it. If creation throws, the empty entry stays and the next call
// tries again.
Texture& VulkanRenderer::attachment(const AttachmentKey& key, std::uint64_t serial) {
  auto& a = attachments_[key];
  if (!a.texture)
    a.texture = std::make_unique<Texture>(
        *device_, *allocator_,
        TextureDesc{key.width, key.height, 1, key.format, TextureUsage::RenderTarget, key.samples});
  a.used_in = serial;
  return *a.texture;
}

// Matches on the target alone, so attachments of any size, format or sample count go. Their
// textures are released through defer because frames in flight may still draw to them.
void VulkanRenderer::drop_attachments_of(const PassTarget& target) {
  for (auto it = attachments_.begin(); it != attachments_.end();) {
    if (it->first.target == target) {
      defer([t = std::move(it->second.texture)]() mutable { t.reset(); });
      it = attachments_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace gpu::detail

namespace gpu {

// A set-up failure leaves here as an exception, such as the GpuException for a missing adapter; it
// isn't turned into an Error.
std::unique_ptr<Renderer> create_vulkan_renderer(const RendererDesc& desc) {
  return std::make_unique<detail::VulkanRenderer>(desc);
}

// Fixed figures in the order used by VulkanRenderer::limits: buffers of 256 MiB (256 << 20 =
// 268435456 bytes), storage ranges of 128 MiB, and so on to 16384 bytes of compute shared memory.
DeviceLimits null_device_limits() { return {256ull << 20, 128ull << 20, 1000, 16, 8, 256, 256, 16384}; }

// limits isn't reached through the Renderer interface here, hence the cast. A renderer that is
// neither Vulkan nor Null gives no value.
std::optional<DeviceLimits> device_limits(const Renderer& renderer) {
  if (const auto* vulkan = dynamic_cast<const detail::VulkanRenderer*>(&renderer)) return vulkan->limits();
  if (renderer.backend() == Backend::Null) return null_device_limits();
  return std::nullopt;
}

}  // namespace gpu
