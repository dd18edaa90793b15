#pragma once
// The Null back-end: no device. Textures live on the CPU (writes and reads work on their bytes), render
// targets keep whatever was written to them, surfaces count presents, and every frame's passes are
// recorded for tests to inspect.

#include <map>
#include <vector>

#include "gpu/renderer.hpp"

namespace gpu {

class NullRenderer final : public Renderer {
 public:
  NullRenderer();
  Backend backend() const override { return Backend::Null; }
  const AdapterInfo& adapter() const override { return info_; }
  std::expected<TextureId, Error> create_texture(const TextureDesc& desc) override;
  void destroy_texture(TextureId id) override;
  std::expected<void, Error> write_texture(TextureId id, std::uint32_t level, const Rect& rect,
                                           std::span<const std::uint8_t> texels) override;
  std::expected<std::vector<std::uint8_t>, Error> read_texture(TextureId id) override;
  std::expected<SurfaceId, Error> create_surface(void* sdl_window, std::uint32_t width, std::uint32_t height) override;
  void resize_surface(SurfaceId id, std::uint32_t width, std::uint32_t height) override;
  void destroy_surface(SurfaceId id) override;
  std::uint64_t presented(SurfaceId id) const override;
  std::expected<FrameResult, Error> render_frame(std::span<const RenderPass> passes,
                                                 std::span<const PassTarget> captures) override;
  MemoryReport memory() const override;

  struct RecordedFrame {
    std::vector<RenderPass> passes;
    std::vector<PassTarget> captures;
  };
  const std::vector<RecordedFrame>& frames() const { return frames_; }
  std::size_t draw_count() const;
  // Rectangles written to a texture since it was made, in order.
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
  std::size_t texture_count() const { return textures_.size(); }

 private:
  struct Tex {
    TextureDesc desc;
    std::vector<std::uint8_t> bytes;  // level 0
    std::vector<Rect> writes;
  };
  struct Surf {
    std::uint32_t width, height;
    std::uint64_t presented = 0;
  };
  AdapterInfo info_;
  std::map<TextureId, Tex> textures_;
  std::map<SurfaceId, Surf> surfaces_;
  std::vector<RecordedFrame> frames_;
  std::uint64_t next_ = 1;
};

}  // namespace gpu
