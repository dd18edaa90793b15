#pragma once
// The Vulkan renderer's class, shared by its sources (set-up and resources, pipelines, the frame), with
// the records it keeps and the helpers they share.

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gpu/allocator.hpp"
#include "gpu/buffer.hpp"
#include "gpu/descriptor.hpp"
#include "gpu/device.hpp"
#include "gpu/device_limits.hpp"
#include "gpu/frame.hpp"
#include "gpu/image.hpp"
#include "gpu/instance.hpp"
#include "gpu/pipeline.hpp"
#include "gpu/pipeline_cache.hpp"
#include "gpu/renderer.hpp"
#include "gpu/sampler.hpp"
#include "gpu/shader.hpp"
#include "gpu/swapchain.hpp"

namespace gpu::detail {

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

// The Vulkan back-end of Renderer: device, allocator, frames in flight, textures, buffers, samplers,
// bind groups, render and compute pipelines (device pipelines compiled per target formats and sample
// count on the compile queue, through the driver's pipeline cache, with the SPIR-V and the driver's
// cache kept in the pipeline cache file), the quad pipelines (plain, or with an interface material's
// fragment shader), depth and multisampled attachments, swapchains, buffer read-backs. A frame runs in
// named steps: prepare (everything that can fail is created before recording; a frame that captures
// first finishes the pipelines it needs), acquire, record passes (with the barriers the passes'
// targets and the dispatches' declared accesses need), captures and read-backs, submit, present; only
// a frame with captures waits for the GPU.
class VulkanRenderer final : public Renderer {
 public:
  explicit VulkanRenderer(const RendererDesc& desc);
  DeviceLimits limits() const;
  ~VulkanRenderer() override;
  Backend backend() const override { return Backend::Vulkan; }
  const AdapterInfo& adapter() const override { return device_->info(); }
  bool validation_enabled() const override { return instance_->validation_enabled(); }
  void on_submitted_work_done(std::move_only_function<void()> fn) override { defer(std::move(fn)); }
  BackendAccess* backend_access() override { return &access_; }
  RayTracingReport ray_tracing_report() const override;
  bool supports_format(Format format, std::uint32_t usage) const override;
  std::uint32_t supported_samples(std::uint32_t samples) const override;
  std::expected<TextureId, Error> create_texture(const TextureDesc& desc) override;
  void destroy_texture(TextureId id) override;
  std::expected<void, Error> write_texture(TextureId id, std::uint32_t level, const Rect& rect,
                                           std::span<const std::uint8_t> texels) override;
  std::expected<std::vector<std::uint8_t>, Error> read_texture(TextureId id) override;
  std::expected<BufferId, Error> create_buffer(const BufferDesc& desc) override;
  void destroy_buffer(BufferId id) override;
  std::expected<void, Error> write_buffer(BufferId id, std::uint64_t offset,
                                          std::span<const std::uint8_t> bytes) override;
  std::expected<BindGroupId, Error> create_bind_group(const BindGroupDesc& desc) override;
  void destroy_bind_group(BindGroupId id) override;
  std::vector<std::string> pipeline_labels() const override;
  std::expected<PipelineId, Error> create_render_pipeline(const RenderPipelineDesc& desc) override;
  std::expected<PipelineId, Error> create_compute_pipeline(const ComputePipelineDesc& desc) override;
  void wait_for_pipelines() override;
  bool compute_pipeline_ready(PipelineId id) override;
  PipelineState render_pipeline_state(PipelineId id) const override;
  void prepare_render_pipeline(PipelineId id, std::span<const Format> colors, bool depth,
                               std::uint32_t samples) override;
  void prepare_render_pipeline_like(PipelineId id, PipelineId like) override;
  PipelineStats pipeline_stats() const override;
  std::expected<void, Error> save_pipeline_cache() override;
  std::expected<SurfaceId, Error> create_surface(void* sdl_window, std::uint32_t width, std::uint32_t height) override;
  void resize_surface(SurfaceId id, std::uint32_t width, std::uint32_t height) override;
  void set_surface_vsync(SurfaceId id, bool vsync) override;
  void destroy_surface(SurfaceId id) override;
  std::uint64_t presented(SurfaceId id) const override;
  bool wait_for_submitted(std::uint64_t timeout_ns) override { return frames_->wait_all_for(timeout_ns); }
  MemoryReport memory() const override;
  FrameStats frame_stats() const override;
  bool set_pass_timing(bool on, std::uint32_t every) override;
  std::optional<FrameTimings> pass_timings() const override { return last_timings_; }
  std::expected<ReadbackId, Error> read_buffer_later(BufferId buffer, std::uint64_t offset,
                                                     std::uint64_t size) override;
  BufferReadback take_readback(ReadbackId id) override;
  std::expected<FrameResult, Error> render_frame(std::span<const RenderPass> passes,
                                                 std::span<const PassTarget> captures) override;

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

  // Resources: deferred destruction, uploads, layouts, samplers, quad sets and attachments.
  void mark_stale(const std::unordered_set<BindGroupId>& groups);
  void defer(std::move_only_function<void()> fn);
  void upload(Texture& t, std::uint32_t level, const Rect& rect, std::span<const std::uint8_t> texels,
              bool after_write);
  TextureEntry& texture_entry(TextureId id);
  Texture& texture(TextureId id) { return *texture_entry(id).texture; }
  Texture* find_texture(TextureId id);
  const DescriptorSetLayout& set_layout(std::vector<BindGroupLayoutEntry> entries);
  Sampler& sampler(const SamplerDesc& d);
  std::uint32_t sampler_index(const SamplerDesc& d);
  VkDescriptorSet quad_set(TextureId id, const SamplerDesc& sd);
  Texture& attachment(const AttachmentKey& key, std::uint64_t serial);
  void drop_attachments_of(const PassTarget& target);

  // Pipelines: the driver cache, the quad pipelines and the compile jobs of device pipelines.
  void open_pipeline_cache();
  GraphicsPipeline* quad_pipeline(Format f, std::uint32_t samples, bool has_depth, const std::string& fragment);
  template <class Rec, class Desc>
  Rec pipeline_rec(const Desc& desc);
  void run_compile(std::function<void()> job);
  template <class P, class Build>
  void compile_device_pipeline(std::shared_ptr<DevicePipeline<P>> v, Build build);
  template <class P, class Failure>
  P* compiled_pipeline(DevicePipeline<P>& v, bool& reported, Prepared& plan, Failure failure);
  GraphicsPipeline* render_pipeline(PipelineRec& rec, const VariantKey& key, Prepared& plan);
  ComputePipeline* compute_pipeline(ComputeRec& rec, Prepared& plan);

  // The frame's steps: timing, preparation, recording, submission and presentation.
  void harvest_timings();
  TimingSlot* begin_timing(VkCommandBuffer cb, std::size_t parts, std::uint64_t serial);
  bool groups_live(const BindGroupId* groups, std::uint8_t count,
                   const std::vector<const DescriptorSetLayout*>& want) const;
  bool draw_is_live(const MeshDraw& d, const PipelineRec& p) const;
  bool dispatch_is_live(const ComputeDispatch& d, const ComputeRec& p) const;
  void prepare_compute(const RenderPass& p, PreparedPass& pp, Prepared& plan);
  Texture* pass_texture(TextureId id, std::uint32_t layer, bool depth, PreparedPass& pp, const std::string& label);
  Prepared prepare(std::span<const RenderPass> passes, std::uint64_t serial);
  void acquire(std::span<const RenderPass> passes, Prepared& plan);
  void access_barrier(VkCommandBuffer cb, std::span<const ResourceAccess> accesses, VkPipelineStageFlags stages);
  bool used_as_storage(const ComputeDispatch& d, const ResourceAccess& a) const;
  void record_compute(VkCommandBuffer cb, const RenderPass& p, const PreparedPass& pp,
                      const std::function<void(std::string)>& time_split);
  void record_passes(VkCommandBuffer cb, std::span<const RenderPass> passes, Prepared& plan, std::uint64_t serial);
  void record_draws(VkCommandBuffer cb, const RenderPass& p, const PreparedPass& pp);
  std::vector<std::optional<PendingCapture>> record_captures(VkCommandBuffer cb, std::span<const PassTarget> captures,
                                                             Prepared& plan);
  void record_readbacks(VkCommandBuffer cb, std::uint64_t serial);
  std::uint64_t submit(VkCommandBuffer cb, Prepared& plan);
  void present(Prepared& plan);
  void release_unused_attachments(std::uint64_t serial);
  FrameResult frame(std::span<const RenderPass> passes, std::span<const PassTarget> captures);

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

}  // namespace gpu::detail
