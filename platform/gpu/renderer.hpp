#pragma once
// The frame-level interface the render layer draws through, with two back-ends:
//   Vulkan: the objects of this layer on a chosen adapter, with two frames in flight (gpu/frame.hpp):
//   uploads are recorded into the frame being prepared, destruction waits only for the frames that
//   may still use an object, and a frame waits for the GPU only when it captures a target.
//   Null: no device; it keeps textures and buffers on the CPU and records every frame's passes and
//   draws, so that CPU tests of host modules run anywhere.
// A frame is a list of passes, each over one target (a texture made with RenderTarget usage, or a
// window surface) with an optional clear, then mesh draws (with a depth buffer the pass clears, and
// multisampling resolved into the target where the pass asks for it), then textured, tinted quads in
// target pixels; captures read targets back after the passes.
// Mesh draws name a render pipeline (made from a description; equal descriptions give the same id, and
// the device pipeline is compiled from GLSL on first use for each target format and sample count), bind
// groups of buffers and textures, vertex and index buffers and push constants. A draw that names an
// object destroyed since (or a bind group whose buffer or texture was destroyed) is left out.
//   auto r = gpu::Renderer::create({.backends = gpu::Backends::vulkan(), .validation = true});

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gpu/descriptor.hpp"
#include "gpu/image.hpp"
#include "gpu/instance.hpp"
#include "gpu/pipeline.hpp"
#include "gpu/sampler.hpp"
#include "gpu/types.hpp"

namespace gpu {

using TextureId = std::uint64_t;  // 0 is no texture (a quad or binding then uses plain white)
using SurfaceId = std::uint64_t;
using BufferId = std::uint64_t;
using BindGroupId = std::uint64_t;
using PipelineId = std::uint64_t;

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
  std::string vertex_shader, fragment_shader;  // paths in the shader registry
  std::vector<std::pair<std::string, std::string>> defines;
  std::vector<VertexBufferLayout> vertex_buffers;
  std::vector<std::vector<BindGroupLayoutEntry>> bind_group_layouts;  // set 0, 1, ...
  std::uint32_t push_constant_bytes = 0;
  BlendMode blend = BlendMode::Opaque;
  CullMode cull = CullMode::Back;  // front faces wind counter-clockwise on screen
  bool depth_test = true, depth_write = true;
  friend bool operator==(const RenderPipelineDesc&, const RenderPipelineDesc&) = default;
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
  std::array<std::uint8_t, kMaxPushConstantBytes> push_constants{};
  std::uint8_t push_constant_bytes = 0;
  friend bool operator==(const MeshDraw&, const MeshDraw&) = default;
};

struct PassTarget {
  TextureId texture = 0;
  SurfaceId surface = 0;
  friend bool operator==(const PassTarget&, const PassTarget&) = default;
};

struct RenderPass {
  PassTarget target;
  std::optional<std::array<float, 4>> clear;  // linear colour; none keeps what the target holds
  // Samples per pixel; above 1 the pass draws into a multisampled image kept for this target and
  // count, resolved into the target at its end. A count the device lacks falls to the next lower one.
  std::uint32_t samples = 1;
  std::vector<MeshDraw> draws;
  std::vector<QuadDraw> quads;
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

struct MemoryReport {
  std::uint64_t reserved_bytes = 0, used_bytes = 0;
};

struct RendererDesc {
  Backends backends = Backends::vulkan();
  PowerPreference power_preference = PowerPreference::HighPerformance;
  bool validation = false;
  // Validation and driver messages (warnings and errors).
  MessageCallback on_message;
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
};

std::unique_ptr<Renderer> create_vulkan_renderer(const RendererDesc& desc);  // throws GpuException
std::unique_ptr<Renderer> create_null_renderer();

// A pipeline's label in `pipeline_labels`.
std::string pipeline_label(const RenderPipelineDesc& desc);

// The layout of a bind group's entries (binding and kind, in order).
std::vector<BindGroupLayoutEntry> layout_of(const BindGroupDesc& desc);

}  // namespace gpu
