#pragma once
// The frame-level interface the render layer draws through, with two back-ends:
//   Vulkan: the objects of this layer on a chosen adapter, with two frames in flight (gpu/frame.hpp):
//   uploads are recorded into the frame being prepared, destruction waits only for the frames that
//   may still use an object, and a frame waits for the GPU only when it captures a target.
//   Null: no device; it keeps textures and buffers on the CPU and records every frame's passes and
//   draws, so that CPU tests of host modules run anywhere.
// A frame is a list of passes in order. A render pass draws into one target (a texture made with
// RenderTarget usage, or a window surface) and any further colour targets, with an optional clear,
// then mesh draws (with a depth buffer the pass clears, or a depth texture it names, and multisampling
// resolved into the target where the pass asks for it), then textured, tinted quads in target pixels.
// A pass with a depth texture and no colour target draws depth only (shadow maps, depth prepasses).
// A compute pass runs dispatches; each dispatch declares the buffers and textures it reads and writes,
// and the renderer puts the barriers between passes and dispatches that those accesses need. Captures
// read targets back after the passes; small buffer read-backs are delivered once the frame that copied
// them has finished on the GPU, without waiting for it.
// Mesh draws and dispatches name a pipeline (made from a description; equal descriptions give the
// same id). The device pipeline is compiled from GLSL on first use for each set of target formats and
// sample count, on a worker thread where the device allows it: a draw whose pipeline is not ready yet
// is left out of that frame (a frame never waits for one), except in frames that capture, which finish
// the pipelines they need first so that the picture is whole. A pipeline whose shaders do not compile
// is reported once in the frame's problems and its draws are left out. With a pipeline cache path the
// SPIR-V and the driver's pipeline cache are read at creation and written back (atomically) at
// destruction or on save_pipeline_cache(), so that a second run compiles nothing it compiled before.
// A draw that names an object destroyed since (or a bind group whose buffer or texture was
// destroyed) is left out.
//   auto r = gpu::Renderer::create({.backends = gpu::Backends::vulkan(), .validation = true});

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gpu/acceleration_structure.hpp"
#include "gpu/backend_access.hpp"
#include "gpu/descriptor.hpp"
#include "gpu/image.hpp"
#include "gpu/instance.hpp"
#include "gpu/pipeline.hpp"
#include "gpu/ray_features.hpp"
#include "gpu/sampler.hpp"
#include "gpu/types.hpp"

namespace gpu {

using TextureId = std::uint64_t;  // 0 is no texture (a quad or binding then uses plain white)
using SurfaceId = std::uint64_t;
using BufferId = std::uint64_t;
using BindGroupId = std::uint64_t;
using PipelineId = std::uint64_t;
using ReadbackId = std::uint64_t;

struct QuadDraw {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // target pixels, top left origin
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  std::array<float, 4> color{1, 1, 1, 1};  // linear, multiplies the texture
  TextureId texture = 0;
  SamplerDesc sampler;
  // An interface material: a fragment shader of the shader registry drawn in place of the plain
  // textured one, with its parameters (see quad_common.glsl); empty for the plain quad.
  std::string fragment_shader{};
  std::array<float, 16> params{};
  friend bool operator==(const QuadDraw&, const QuadDraw&) = default;
};

struct BufferDesc {
  std::uint64_t size = 0;
  std::uint32_t usage = BufferUsage::CopyDst;
  friend bool operator==(const BufferDesc&, const BufferDesc&) = default;
};

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  BindingKind kind = BindingKind::UniformBuffer;
  friend bool operator==(const BindGroupLayoutEntry&, const BindGroupLayoutEntry&) = default;
};

// One binding of a group, seen by the vertex and fragment stages: a buffer range (size 0: to the end)
// or a texture with its sampler.
struct BindGroupEntry {
  std::uint32_t binding = 0;
  BindingKind kind = BindingKind::UniformBuffer;
  BufferId buffer = 0;
  std::uint64_t offset = 0, size = 0;
  TextureId texture = 0;
  SamplerDesc sampler;
  friend bool operator==(const BindGroupEntry&, const BindGroupEntry&) = default;
};
struct BindGroupDesc {
  std::vector<BindGroupEntry> entries;
};

struct RenderPipelineDesc {
  // Paths in the shader registry; without a fragment shader the pipeline writes depth only.
  std::string vertex_shader, fragment_shader;
  std::vector<std::pair<std::string, std::string>> defines;
  std::vector<VertexBufferLayout> vertex_buffers;
  std::vector<std::vector<BindGroupLayoutEntry>> bind_group_layouts;  // set 0, 1, ...
  std::uint32_t push_constant_bytes = 0;
  BlendMode blend = BlendMode::Opaque;  // of the first colour target; further targets are not blended
  CullMode cull = CullMode::Back;       // front faces wind counter-clockwise on screen
  bool depth_test = true, depth_write = true;
  // Which fragments pass the depth test (see DepthCompare): nearer or equal unless asked otherwise.
  DepthCompare depth_compare = DepthCompare::NearerOrEqual;
  // Depth bias (in reversed depth: towards the viewer) and clamping, for shadow maps.
  float depth_bias_constant = 0, depth_bias_slope = 0;
  bool depth_clamp = false;
  friend bool operator==(const RenderPipelineDesc&, const RenderPipelineDesc&) = default;
};

struct ComputePipelineDesc {
  std::string shader;  // path in the shader registry
  std::vector<std::pair<std::string, std::string>> defines;
  std::vector<std::vector<BindGroupLayoutEntry>> bind_group_layouts;
  std::uint32_t push_constant_bytes = 0;
  friend bool operator==(const ComputePipelineDesc&, const ComputePipelineDesc&) = default;
};

struct VertexBufferBinding {
  BufferId buffer = 0;
  std::uint64_t offset = 0;
  friend bool operator==(const VertexBufferBinding&, const VertexBufferBinding&) = default;
};

struct MeshDraw {
  static constexpr std::size_t kMaxBindGroups = 4, kMaxVertexBuffers = 8, kMaxPushConstantBytes = 128;
  PipelineId pipeline = 0;
  std::array<BindGroupId, kMaxBindGroups> bind_groups{};
  std::uint8_t bind_group_count = 0;
  std::array<VertexBufferBinding, kMaxVertexBuffers> vertex_buffers{};
  std::uint8_t vertex_buffer_count = 0;
  BufferId index_buffer = 0;  // 0: not indexed
  std::uint64_t index_offset = 0;
  IndexFormat index_format = IndexFormat::Uint32;
  std::uint32_t count = 0;  // indices, or vertices when not indexed
  std::uint32_t first = 0;
  std::int32_t base_vertex = 0;
  // The draw's one instance is numbered this (the vertex stage's gl_InstanceIndex): a per-draw value of
  // 32 bits for shaders that read it; no vertex buffer steps per instance.
  std::uint32_t first_instance = 0;
  std::array<std::uint8_t, kMaxPushConstantBytes> push_constants{};
  std::uint8_t push_constant_bytes = 0;
  friend bool operator==(const MeshDraw&, const MeshDraw&) = default;
};

struct PassTarget {
  TextureId texture = 0;
  SurfaceId surface = 0;
  friend bool operator==(const PassTarget&, const PassTarget&) = default;
};

// A further colour target of a pass (drawn into by fragment outputs 1, 2, ...), of the pass's size.
struct ColorTarget {
  TextureId texture = 0;
  std::uint32_t layer = 0;
  std::optional<std::array<float, 4>> clear;  // none keeps what it holds
  friend bool operator==(const ColorTarget&, const ColorTarget&) = default;
};

// A depth texture (Depth32Float, RenderTarget use) a pass draws with in place of the depth buffer it
// would clear itself: one layer of it, cleared to `clear` (reversed depth: 0 is far) or kept.
struct DepthTarget {
  TextureId texture = 0;
  std::uint32_t layer = 0;
  std::optional<float> clear = 0.0f;
  friend bool operator==(const DepthTarget&, const DepthTarget&) = default;
};

enum class Access : std::uint8_t { Read, Write, ReadWrite };

// A buffer or texture a dispatch (or a pass) reads or writes; a texture written by a dispatch is a
// storage image (Storage use).
struct ResourceAccess {
  BufferId buffer = 0;
  TextureId texture = 0;
  Access access = Access::Read;
  friend bool operator==(const ResourceAccess&, const ResourceAccess&) = default;
};

struct ComputeDispatch {
  PipelineId pipeline = 0;
  std::array<BindGroupId, MeshDraw::kMaxBindGroups> bind_groups{};
  std::uint8_t bind_group_count = 0;
  std::array<std::uint8_t, MeshDraw::kMaxPushConstantBytes> push_constants{};
  std::uint8_t push_constant_bytes = 0;
  std::uint32_t x = 1, y = 1, z = 1;  // workgroups
  // An indirect dispatch takes its group counts from this buffer (three uints at `indirect_offset`,
  // written earlier in the frame; made with BufferUsage::Indirect) in place of x, y and z.
  BufferId indirect = 0;
  std::uint64_t indirect_offset = 0;
  std::vector<ResourceAccess> accesses;
  // When passes are timed, a labelled dispatch starts a timed part of its pass under this label (the
  // dispatches after it, up to the next labelled one, count in it).
  std::string label;
  friend bool operator==(const ComputeDispatch&, const ComputeDispatch&) = default;
};

struct RenderPass {
  std::string label;                          // names the pass in recordings and messages
  PassTarget target;                          // none with a depth target: a depth-only pass
  std::optional<std::array<float, 4>> clear;  // linear colour; none keeps what the target holds
  std::vector<ColorTarget> color_targets;     // further colour targets
  std::optional<DepthTarget> depth;
  // Samples per pixel; above 1 the pass draws into a multisampled image kept for this target and
  // count, resolved into the target at its end. A count the device lacks falls to the next lower one.
  // With a depth texture the pass's depth samples start cleared (to the depth target's clear value, or
  // far where it keeps the texture's contents) and their first sample is resolved into the texture at
  // its end. Passes with further colour targets draw with one sample.
  std::uint32_t samples = 1;
  std::vector<MeshDraw> draws;
  std::vector<QuadDraw> quads;
  // A compute pass: no target, only dispatches, in order.
  bool compute = false;
  std::vector<ComputeDispatch> dispatches;
  // What the pass's draws read besides their bind groups' uniforms (buffers written by dispatches of
  // this frame), so that the barriers come before it.
  std::vector<ResourceAccess> reads;
};

struct CapturedImage {
  std::uint32_t width = 0, height = 0;
  Format format = Format::Rgba8Unorm;
  std::vector<std::uint8_t> texels;
};

struct FrameResult {
  // One per requested capture, in order; none where the target could not be read.
  std::vector<std::optional<CapturedImage>> captures;
  // What left draws out of the frame without failing it (an interface material's shader that does
  // not compile, reported the first time).
  std::vector<Error> problems;
};

// One memory heap of the device: its size, whether it is device-local, and, where the device reports
// them (VK_EXT_memory_budget), the budget it grants this process and the bytes in use.
struct MemoryHeap {
  std::uint64_t size = 0;
  bool device_local = false;
  std::optional<std::uint64_t> budget = std::nullopt, usage = std::nullopt;
};

struct MemoryReport {
  std::uint64_t reserved_bytes = 0, used_bytes = 0;
  // The device's heaps, in its order; empty when the back-end reports none.
  std::vector<MemoryHeap> heaps = {};
  // The heaps carry budget and usage figures.
  bool budget_query = false;
};

// What the pipeline machinery did since the renderer was made.
struct PipelineStats {
  std::uint64_t pipelines = 0;              // descriptions made (create_render_pipeline, create_compute_pipeline)
  std::uint64_t device_pipelines = 0;       // device pipelines created (per target formats and samples)
  std::uint64_t shader_compiles = 0;        // GLSL sources compiled (SPIR-V neither in memory nor on disk)
  std::uint64_t driver_cache_hits = 0;      // device pipelines the driver reported as served by its cache
  std::uint64_t cached_shaders_loaded = 0;  // SPIR-V entries read from the cache file
  std::uint64_t pending = 0;                // device pipelines being compiled now
  std::uint64_t failed = 0;                 // pipelines whose shaders or creation failed
  // Device pipelines made from scratch: compiled from GLSL, and not served by the driver's cache.
  std::uint64_t from_scratch = 0;
};

// Where a render pipeline's device pipelines stand: Unknown (no such pipeline), Queued (none asked for
// yet: no frame has drawn with it), Compiling (one is being compiled), Ready (every one asked for is made),
// ShaderFailed (a shader did not compile), CreationFailed (the device refused the pipeline).
enum class PipelineState : std::uint8_t { Unknown, Queued, Compiling, Ready, ShaderFailed, CreationFailed };

// Fence waits that blocked the CPU: on a frame slot taken up again (the CPU two frames ahead of the
// GPU), and all others (captures, texture reads, resizes), which stall the frame loop.
struct FrameStats {
  std::uint64_t frames = 0;
  std::uint64_t slot_waits = 0, stall_waits = 0;
};

// The GPU time of one frame's passes, measured by timestamp queries: each recorded pass (by its label,
// in frame order) from its start to its end (a pass with mesh draws and quads in two entries: the draws
// under its label, the quads under its label and " quads"; a compute pass with labelled dispatches in
// one entry per labelled run, see ComputeDispatch::label), and the whole frame from its first pass's
// start to its last pass's end.
struct PassTiming {
  std::string label;
  double gpu_ms = 0;
};
struct FrameTimings {
  std::uint64_t frame = 0;  // the frame's serial (FrameStats::frames when it was submitted)
  double gpu_ms = 0;
  std::vector<PassTiming> passes;
};

// The period at which the profile and the frame benches time passes: one frame in this many.
inline constexpr std::uint32_t kSampledPassTiming = 8;

struct BufferReadback {
  enum class State : std::uint8_t { Pending, Ready, Unknown };
  State state = State::Unknown;  // Unknown: no such read-back (never asked, taken already, or its buffer went)
  std::vector<std::uint8_t> bytes;
};

struct RendererDesc {
  Backends backends = Backends::vulkan();
  PowerPreference power_preference = PowerPreference::HighPerformance;
  bool validation = false;
  // Validation and driver messages (warnings and errors).
  MessageCallback on_message;
  // Where the compiled shaders and the driver's pipeline cache are kept between runs; none: in memory.
  std::optional<std::filesystem::path> pipeline_cache_path;
  // Device pipelines are compiled on a worker thread (where the back-end has devices); off, each is
  // compiled in the frame that first needs it.
  bool async_pipelines = true;
};

class Renderer {
 public:
  // Tries Vulkan first when allowed, then Null.
  static std::expected<std::unique_ptr<Renderer>, Error> create(const RendererDesc& desc);
  virtual ~Renderer() = default;

  virtual Backend backend() const = 0;
  virtual const AdapterInfo& adapter() const = 0;
  // Whether the validation layers are on (asked for and installed).
  virtual bool validation_enabled() const { return false; }
  // Whether textures of the format can be made with the usage (block-compressed formats need the
  // device's compression support).
  virtual bool supports_format(Format format, std::uint32_t usage) const = 0;
  // The highest supported sample count not above `samples` (at least 1).
  virtual std::uint32_t supported_samples(std::uint32_t samples) const = 0;

  virtual std::expected<TextureId, Error> create_texture(const TextureDesc& desc) = 0;
  virtual void destroy_texture(TextureId id) = 0;
  // Tightly packed texels of a rectangle of one level.
  virtual std::expected<void, Error> write_texture(TextureId id, std::uint32_t level, const Rect& rect,
                                                   std::span<const std::uint8_t> texels) = 0;
  // Level 0; waits for the frames that wrote it.
  virtual std::expected<std::vector<std::uint8_t>, Error> read_texture(TextureId id) = 0;

  virtual std::expected<BufferId, Error> create_buffer(const BufferDesc& desc) = 0;
  virtual void destroy_buffer(BufferId id) = 0;
  virtual std::expected<void, Error> write_buffer(BufferId id, std::uint64_t offset,
                                                  std::span<const std::uint8_t> bytes) = 0;

  virtual std::expected<BindGroupId, Error> create_bind_group(const BindGroupDesc& desc) = 0;
  virtual void destroy_bind_group(BindGroupId id) = 0;
  virtual std::expected<PipelineId, Error> create_render_pipeline(const RenderPipelineDesc& desc) = 0;
  virtual std::expected<PipelineId, Error> create_compute_pipeline(const ComputePipelineDesc& desc) = 0;
  // Blocks until every device pipeline being compiled is done.
  virtual void wait_for_pipelines() {}
  // Whether the compute pipeline's device pipeline is made, so that its dispatches run this frame (the
  // first call starts its compile; false for an unknown or failed one). A module whose results must
  // come from a dispatch (a read-back) dispatches once this holds.
  virtual bool compute_pipeline_ready(PipelineId id) { return id != 0; }
  virtual PipelineStats pipeline_stats() const { return {}; }
  // Where the render pipeline's device pipelines stand (a failure wins over compiling, compiling over
  // ready); never waits. Back-ends without devices report a known pipeline Ready.
  virtual PipelineState render_pipeline_state(PipelineId id) const = 0;
  // Starts making the render pipeline's device pipeline for a pass with these colour formats, a depth
  // attachment or none, and the sample count, as its first draw in such a pass would; never waits. So a
  // pipeline can be ready before the frame that first draws with it. Back-ends without devices do nothing.
  virtual void prepare_render_pipeline(PipelineId id, std::span<const Format> colors, bool depth,
                                       std::uint32_t samples) {
    (void)id, (void)colors, (void)depth, (void)samples;
  }
  // Starts making the render pipeline's device pipelines for every pass `like`'s device pipelines were
  // made for (their colour formats, depth and sample count); never waits. So a variant of a pipeline can
  // be ready before its draws move to it. Back-ends without devices do nothing.
  virtual void prepare_render_pipeline_like(PipelineId id, PipelineId like) { (void)id, (void)like; }
  // Writes the pipeline cache file now (nothing without a path).
  virtual std::expected<void, Error> save_pipeline_cache() { return {}; }
  // The label of every render pipeline made so far, in the order they were made: the fragment shader's
  // path (the vertex shader's when it has none).
  virtual std::vector<std::string> pipeline_labels() const = 0;

  // A surface on an SDL window created with SDL_WINDOW_VULKAN.
  virtual std::expected<SurfaceId, Error> create_surface(void* sdl_window, std::uint32_t width,
                                                         std::uint32_t height) = 0;
  virtual void resize_surface(SurfaceId id, std::uint32_t width, std::uint32_t height) = 0;
  // Whether the surface's frames wait for vertical sync (the default for a new surface).
  virtual void set_surface_vsync(SurfaceId id, bool vsync) = 0;
  virtual void destroy_surface(SurfaceId id) = 0;
  // Presented frames of the surface so far.
  virtual std::uint64_t presented(SurfaceId id) const = 0;

  virtual std::expected<FrameResult, Error> render_frame(std::span<const RenderPass> passes,
                                                         std::span<const PassTarget> captures) = 0;
  virtual MemoryReport memory() const = 0;
  virtual FrameStats frame_stats() const { return {}; }
  // Per-pass GPU timing: on, the passes of one frame in every `every` are timed with timestamp queries
  // and the times of the latest timed frame that has finished on the GPU are kept (read without waiting
  // for it). Timestamps are not free on every device (on the software one each costs a flush), so a
  // measuring mode that also reports the frame's wall time samples frames (kSampledPassTiming) rather
  // than slowing each one. Returns whether the device can time passes (none on the Null back-end or a
  // queue without timestamps).
  virtual bool set_pass_timing(bool /*on*/, std::uint32_t /*every*/ = 1) { return false; }
  // The latest finished timed frame's pass times; none before one finished or with timing off.
  virtual std::optional<FrameTimings> pass_timings() const { return std::nullopt; }
  // Waits until every submitted frame has finished on the GPU, at most `timeout_ns` nanoseconds; true
  // when they all finished in time (false on a timeout or a device error).
  virtual bool wait_for_submitted(std::uint64_t /*timeout_ns*/) { return true; }

  // Copies `size` bytes of the buffer at `offset` once the passes of the next frame rendered are done
  // (the buffer needs CopySrc use); the bytes can be taken once that frame has finished on the GPU.
  virtual std::expected<ReadbackId, Error> read_buffer_later(BufferId buffer, std::uint64_t offset,
                                                             std::uint64_t size) = 0;
  // The read-back's bytes when they are there (Ready: taken, the id is spent), else Pending; never waits.
  virtual BufferReadback take_readback(ReadbackId id) = 0;

  // Which of the ray-tracing features the device serves itself and which the software path serves
  // (gpu/ray_features.hpp); none at all without a device.
  virtual RayTracingReport ray_tracing_report() const { return no_ray_tracing(); }

  // Bottom-level acceleration structures (gpu/acceleration_structure.hpp). On the software path they
  // are records without a device object; the counters are kept on every back-end.
  BlasHandle create_blas(const BlasDesc& desc);
  // Records one build of every entry (an empty list still records the call) into a command encoder of
  // its own with the label, and submits it.
  void build_blases(std::string_view encoder_label, std::span<const BlasBuildEntry> entries);
  // Asks the structure for its compacted size; it becomes ready once the work submitted so far has
  // finished. False when its flags do not allow compaction or it was asked before.
  bool request_compaction(const BlasHandle& blas);
  // The compacted copy of a structure whose compaction is ready; null otherwise.
  BlasHandle compact_blas(const Blas& blas);
  const AccelerationStructureStats& acceleration_structure_stats() const { return *as_stats_; }
  // The labels of the encoders build_blases submitted, the latest 64, oldest first.
  const std::vector<std::string>& build_encoder_labels() const { return build_labels_; }
  // Runs `fn` once the GPU has finished all work submitted so far (on the thread that renders frames,
  // during a later render_frame or at destruction).
  virtual void on_submitted_work_done(std::move_only_function<void()> fn) = 0;

  // The back-end's own objects (gpu/backend_access.hpp); null where it offers none.
  virtual BackendAccess* backend_access() { return nullptr; }
  // An encoder that records through backend_access().
  std::unique_ptr<CommandEncoder> create_command_encoder(std::string label) {
    return std::make_unique<CommandEncoder>(std::move(label), backend_access());
  }
  // A top-level structure, with a device object where the back-end's access makes one.
  TlasHandle create_tlas(const TlasDesc& desc);

 private:
  std::shared_ptr<AccelerationStructureStats> as_stats_ = std::make_shared<AccelerationStructureStats>();
  std::vector<std::string> build_labels_;
};

std::unique_ptr<Renderer> create_vulkan_renderer(const RendererDesc& desc);  // throws GpuException
std::unique_ptr<Renderer> create_null_renderer();

// A pipeline's label in `pipeline_labels`.
std::string pipeline_label(const RenderPipelineDesc& desc);

// The refusal of a pipeline description beyond what draws and dispatches carry; none when it fits.
std::optional<Error> pipeline_limits_error(const RenderPipelineDesc& desc);
std::optional<Error> pipeline_limits_error(const ComputePipelineDesc& desc);

// The layout of a bind group's entries (binding and kind, in order).
std::vector<BindGroupLayoutEntry> layout_of(const BindGroupDesc& desc);

}  // namespace gpu
