#pragma once
// The frame-level interface the render layer draws through, with two back-ends:
//   Vulkan: the objects of this layer on a chosen adapter, one synchronous submission per frame.
//   Null: no device; it keeps textures on the CPU and records every frame's passes and draws, so that
//   CPU tests of host modules run anywhere.
// A frame is a list of passes, each over one target (a texture made with RenderTarget usage, or a
// window surface) with an optional clear and textured, tinted quads in target pixels; captures read
// targets back after the passes.
//   auto r = gpu::Renderer::create({.backends = gpu::Backends::vulkan(), .validation = true});

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/instance.hpp"
#include "gpu/image.hpp"
#include "gpu/sampler.hpp"
#include "gpu/types.hpp"

namespace gpu {

using TextureId = std::uint64_t;  // 0 is no texture (a quad then uses plain white)
using SurfaceId = std::uint64_t;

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

struct PassTarget {
  TextureId texture = 0;
  SurfaceId surface = 0;
  friend bool operator==(const PassTarget&, const PassTarget&) = default;
};

struct RenderPass {
  PassTarget target;
  std::optional<std::array<float, 4>> clear;  // linear colour; none keeps what the target holds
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

  virtual std::expected<TextureId, Error> create_texture(const TextureDesc& desc) = 0;
  virtual void destroy_texture(TextureId id) = 0;
  // Tightly packed texels of a rectangle of one level.
  virtual std::expected<void, Error> write_texture(TextureId id, std::uint32_t level, const Rect& rect,
                                                   std::span<const std::uint8_t> texels) = 0;
  virtual std::expected<std::vector<std::uint8_t>, Error> read_texture(TextureId id) = 0;

  // A surface on an SDL window created with SDL_WINDOW_VULKAN.
  virtual std::expected<SurfaceId, Error> create_surface(void* sdl_window, std::uint32_t width, std::uint32_t height) = 0;
  virtual void resize_surface(SurfaceId id, std::uint32_t width, std::uint32_t height) = 0;
  virtual void destroy_surface(SurfaceId id) = 0;
  // Presented frames of the surface so far.
  virtual std::uint64_t presented(SurfaceId id) const = 0;

  virtual std::expected<FrameResult, Error> render_frame(std::span<const RenderPass> passes,
                                                         std::span<const PassTarget> captures) = 0;
  virtual MemoryReport memory() const = 0;
};

std::unique_ptr<Renderer> create_vulkan_renderer(const RendererDesc& desc);  // throws GpuException
std::unique_ptr<Renderer> create_null_renderer();

}  // namespace gpu
