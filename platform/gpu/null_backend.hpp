#pragma once
// The Null back-end: no device. Textures and buffers live on the CPU (writes and reads work on their
// bytes), render targets keep whatever was written to them, surfaces count presents, and the last
// frames' passes are recorded for tests to inspect: the quads, the mesh draws and the dispatches that
// name live objects (the draws a device would record). Dispatches run nothing: their buffers keep what
// was written to them, and read-backs return those bytes once the frame after the request has been
// rendered. Older frames are forgotten with their buffer writes, and
// each texture keeps its last writes only, so that a long run holds its memory flat. It takes
// block-compressed formats unless made without.

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "gpu/renderer.hpp"

namespace gpu {

class NullRenderer final : public Renderer {
 public:
  struct Options {
    bool block_compression = true;
    // Frames kept in the record (with the buffer writes made during them); at least 1.
    std::size_t kept_frames = 64;
    // Writes kept per texture, the latest.
    std::size_t kept_texture_writes = 256;
    // Device memory, in bytes: a texture whose whole mip chain would pass it is refused with
    // ErrorKind::OutOfMemory, as a device's would be, and texture writes fail the same way while more
    // than the limit is held (after set_memory_limit lowered it). Buffers count towards it but are not
    // refused. None: no limit.
    std::optional<std::uint64_t> memory_limit = std::nullopt;
    // With a limit, memory() reports one device-local heap of that size with a budget and usage: these
    // pairs (budget, usage) one per call, the last repeating; when empty, the limit and the bytes in use.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reported_budget_usage = {};
    // The back-end whose own objects backend_access() stands in for, as one with acceleration
    // structures: native handles are the layer's ids (structures get ids of their own), a top-level
    // build over n instances reports the sizes of null_tlas_build_sizes(n), and every call is recorded.
    // None: no backend-level access.
    std::optional<Backend> backend_access = std::nullopt;
  };
  NullRenderer() : NullRenderer(Options{}) {}
  explicit NullRenderer(Options options);
  ~NullRenderer() override {
    for (auto& fn : work_done_) fn();
  }
  Backend backend() const override { return Backend::Null; }
  const AdapterInfo& adapter() const override { return info_; }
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
  std::expected<PipelineId, Error> create_render_pipeline(const RenderPipelineDesc& desc) override;
  std::expected<PipelineId, Error> create_compute_pipeline(const ComputePipelineDesc& desc) override;
  PipelineStats pipeline_stats() const override {
    PipelineStats out = stats_;
    out.pending = compiling_.size();
    return out;
  }
  FrameStats frame_stats() const override { return {frame_count_, 0, 0}; }
  std::expected<ReadbackId, Error> read_buffer_later(BufferId buffer, std::uint64_t offset,
                                                     std::uint64_t size) override;
  BufferReadback take_readback(ReadbackId id) override;
  std::vector<std::string> pipeline_labels() const override;
  PipelineState render_pipeline_state(PipelineId id) const override;
  std::expected<SurfaceId, Error> create_surface(void* sdl_window, std::uint32_t width, std::uint32_t height) override;
  void resize_surface(SurfaceId id, std::uint32_t width, std::uint32_t height) override;
  void set_surface_vsync(SurfaceId id, bool vsync) override;
  // Whether the surface waits for vertical sync; false for an unknown surface.
  bool surface_vsync(SurfaceId id) const;
  void destroy_surface(SurfaceId id) override;
  std::uint64_t presented(SurfaceId id) const override;
  std::expected<FrameResult, Error> render_frame(std::span<const RenderPass> passes,
                                                 std::span<const PassTarget> captures) override;
  MemoryReport memory() const override;
  // Runs at the end of the next render_frame (the frame that finishes the work submitted so far).
  void on_submitted_work_done(std::move_only_function<void()> fn) override { work_done_.push_back(std::move(fn)); }
  BackendAccess* backend_access() override { return access_.get(); }

  // The stand-in access's record (Options::backend_access).
  struct SizeQuery {
    std::uint64_t instances = 0;
    std::uint32_t count = 0, flags = 0;
    friend bool operator==(const SizeQuery&, const SizeQuery&) = default;
  };
  struct NativeBuffer {
    std::string label;
    NativeBufferUsage usage;
    std::uint64_t size = 0;
  };
  const std::vector<SizeQuery>& tlas_size_queries() const { return size_queries_; }
  // The buffers made through the access, by id.
  const std::map<BufferId, NativeBuffer>& native_buffers() const { return native_buffers_; }

  struct RecordedFrame {
    std::vector<RenderPass> passes;
    std::vector<PassTarget> captures;
  };
  // The last Options::kept_frames frames, oldest first.
  const std::deque<RecordedFrame>& frames() const { return frames_; }
  // Forgets the recorded frames and buffer writes.
  void clear_frames() {
    frames_.clear();
    buffer_writes_.clear();
  }
  // Frames rendered since the renderer was made (recorded or cleared).
  std::uint64_t frame_count() const { return frame_count_; }
  // Quads and mesh draws of the frames in the record.
  std::size_t draw_count() const;
  // Rectangles written to a texture, in order: the last Options::kept_texture_writes since it was made.
  std::vector<Rect> writes(TextureId id) const;
  bool has_texture(TextureId id) const { return textures_.count(id) != 0; }
  const TextureDesc* texture_desc(TextureId id) const {
    auto it = textures_.find(id);
    return it == textures_.end() ? nullptr : &it->second.desc;
  }
  std::vector<TextureId> texture_ids() const {
    std::vector<TextureId> out;
    for (auto& [id, t] : textures_) out.push_back(id);
    return out;
  }
  std::size_t surface_count() const { return surfaces_.size(); }
  // Reports these render pipelines as still being compiled (Compiling, and counted as pending), as a
  // device back-end does while it makes them; an empty set makes every one ready again.
  void set_compiling(std::set<PipelineId> ids) { compiling_ = std::move(ids); }
  // Changes the device-memory limit, as another program taking memory would.
  void set_memory_limit(std::optional<std::uint64_t> limit) { options_.memory_limit = limit; }
  // Device memory held by textures (whole chains) and buffers.
  std::uint64_t device_bytes() const { return device_bytes_; }
  std::size_t texture_count() const { return textures_.size(); }

  // A buffer write: which buffer, where, how many bytes, and how many frames had been rendered before it.
  // Writes made before the oldest kept frame are forgotten with it.
  struct BufferWrite {
    BufferId buffer = 0;
    std::uint64_t offset = 0, size = 0;
    std::uint64_t before_frame = 0;
    friend bool operator==(const BufferWrite&, const BufferWrite&) = default;
  };
  const std::deque<BufferWrite>& buffer_writes() const { return buffer_writes_; }
  bool has_buffer(BufferId id) const { return buffers_.count(id) != 0; }
  const std::vector<std::uint8_t>* buffer_bytes(BufferId id) const {
    auto it = buffers_.find(id);
    return it == buffers_.end() ? nullptr : &it->second.bytes;
  }
  std::size_t buffer_count() const { return buffers_.size(); }
  const BindGroupDesc* bind_group(BindGroupId id) const {
    auto it = bind_groups_.find(id);
    return it == bind_groups_.end() ? nullptr : &it->second.desc;
  }
  std::size_t bind_group_count() const { return bind_groups_.size(); }
  const RenderPipelineDesc* pipeline(PipelineId id) const {
    auto it = pipelines_.find(id);
    return it == pipelines_.end() ? nullptr : &it->second;
  }
  const ComputePipelineDesc* compute_pipeline(PipelineId id) const {
    auto it = compute_pipelines_.find(id);
    return it == compute_pipelines_.end() ? nullptr : &it->second;
  }
  std::size_t pipeline_count() const { return pipelines_.size() + compute_pipelines_.size(); }

 private:
  struct Tex {
    TextureDesc desc;
    std::uint64_t device_bytes = 0;
    std::vector<std::uint8_t> bytes;  // level 0
    std::deque<Rect> writes;
  };
  struct Surf {
    std::uint32_t width, height;
    std::uint64_t presented = 0;
    bool vsync = true;
  };
  struct Buf {
    BufferDesc desc;
    std::vector<std::uint8_t> bytes;
  };
  struct Group {
    BindGroupDesc desc;
    std::vector<BindGroupLayoutEntry> layout;
    bool stale = false;
  };
  bool draw_is_live(const MeshDraw& d) const;
  bool dispatch_is_live(const ComputeDispatch& d) const;
  bool groups_live(const BindGroupId* groups, std::uint8_t count,
                   const std::vector<std::vector<BindGroupLayoutEntry>>& want) const;
  struct Readback {
    BufferId buffer = 0;
    std::uint64_t offset = 0, size = 0;
    std::uint64_t copied_in = 0;  // the frame that copied it; 0 while not rendered
    std::vector<std::uint8_t> bytes;
  };

  Options options_;
  AdapterInfo info_;
  std::map<TextureId, Tex> textures_;
  std::map<SurfaceId, Surf> surfaces_;
  std::unordered_map<BufferId, Buf> buffers_;
  std::unordered_map<BindGroupId, Group> bind_groups_;
  std::map<PipelineId, RenderPipelineDesc> pipelines_;
  std::map<PipelineId, ComputePipelineDesc> compute_pipelines_;
  std::map<ReadbackId, Readback> readbacks_;
  PipelineStats stats_;
  std::set<PipelineId> compiling_;
  std::deque<BufferWrite> buffer_writes_;
  std::deque<RecordedFrame> frames_;
  std::uint64_t frame_count_ = 0;
  std::uint64_t next_ = 1;
  std::uint64_t device_bytes_ = 0;  // textures' whole chains and buffers
  mutable std::size_t reports_ = 0;
  std::vector<std::move_only_function<void()>> work_done_;
  class StandInAccess;
  std::unique_ptr<BackendAccess> access_;
  std::vector<SizeQuery> size_queries_;
  std::map<BufferId, NativeBuffer> native_buffers_;
};

// The sizes the Null back-end's stand-in access reports for a top-level build over `count` instances.
constexpr TlasBuildSizes null_tlas_build_sizes(std::uint32_t count) {
  return {256 + 128 * std::uint64_t{count}, 512 + 192 * std::uint64_t{count}, 64 * std::uint64_t{count}};
}

}  // namespace gpu
