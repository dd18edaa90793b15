#include "gpu/null_backend.hpp"

#include <algorithm>
#include <cstring>

namespace gpu {

NullRenderer::NullRenderer() { info_ = AdapterInfo{"Null", "null", 0, 0, DeviceType::Other, Backend::Null}; }

std::unique_ptr<Renderer> create_null_renderer() { return std::make_unique<NullRenderer>(); }

std::expected<TextureId, Error> NullRenderer::create_texture(const TextureDesc& desc) {
  if (desc.width == 0 || desc.height == 0 || desc.mip_levels == 0) return std::unexpected(Error{ErrorKind::Internal, "texture of zero size"});
  Tex t;
  t.desc = desc;
  const auto b = format_block(desc.format);
  t.bytes.assign(std::size_t{(desc.width + b.width - 1) / b.width} * ((desc.height + b.height - 1) / b.height) * b.bytes, 0);
  const auto id = next_++;
  textures_.emplace(id, std::move(t));
  return id;
}

void NullRenderer::destroy_texture(TextureId id) { textures_.erase(id); }

std::expected<void, Error> NullRenderer::write_texture(TextureId id, std::uint32_t level, const Rect& r,
                                                       std::span<const std::uint8_t> texels) {
  auto it = textures_.find(id);
  if (it == textures_.end()) return std::unexpected(Error{ErrorKind::Internal, "no such texture"});
  auto& t = it->second;
  if (level >= t.desc.mip_levels) return std::unexpected(Error{ErrorKind::Internal, "upload to a missing mip level"});
  const std::uint32_t lw = std::max(1u, t.desc.width >> level), lh = std::max(1u, t.desc.height >> level);
  if (r.width == 0 || r.height == 0 || r.x > lw || r.y > lh || r.width > lw - r.x || r.height > lh - r.y)
    return std::unexpected(Error{ErrorKind::Internal, "upload rectangle leaves the texture"});
  const auto b = format_block(t.desc.format);
  const std::size_t row = std::size_t{(r.width + b.width - 1) / b.width} * b.bytes;
  const std::size_t rows = (r.height + b.height - 1) / b.height;
  if (texels.size() != row * rows) return std::unexpected(Error{ErrorKind::Internal, "upload byte count does not match"});
  if (level == 0) {
    const std::size_t stride = std::size_t{(t.desc.width + b.width - 1) / b.width} * b.bytes;
    for (std::size_t y = 0; y < rows; ++y)
      std::memcpy(t.bytes.data() + (r.y / b.height + y) * stride + (r.x / b.width) * b.bytes, texels.data() + y * row, row);
  }
  t.writes.push_back(r);
  return {};
}

std::expected<std::vector<std::uint8_t>, Error> NullRenderer::read_texture(TextureId id) {
  auto it = textures_.find(id);
  if (it == textures_.end()) return std::unexpected(Error{ErrorKind::Internal, "no such texture"});
  return it->second.bytes;
}

std::expected<SurfaceId, Error> NullRenderer::create_surface(void*, std::uint32_t width, std::uint32_t height) {
  const auto id = next_++;
  surfaces_[id] = Surf{width, height};
  return id;
}

void NullRenderer::resize_surface(SurfaceId id, std::uint32_t width, std::uint32_t height) {
  if (auto it = surfaces_.find(id); it != surfaces_.end()) it->second = Surf{width, height, it->second.presented};
}

void NullRenderer::destroy_surface(SurfaceId id) { surfaces_.erase(id); }

std::uint64_t NullRenderer::presented(SurfaceId id) const {
  auto it = surfaces_.find(id);
  return it == surfaces_.end() ? 0 : it->second.presented;
}

std::expected<FrameResult, Error> NullRenderer::render_frame(std::span<const RenderPass> passes,
                                                             std::span<const PassTarget> captures) {
  frames_.push_back({{passes.begin(), passes.end()}, {captures.begin(), captures.end()}});
  std::vector<SurfaceId> used;
  for (auto& p : passes) {
    if (p.target.texture && !textures_.count(p.target.texture)) return std::unexpected(Error{ErrorKind::Internal, "pass target is not a texture"});
    if (p.target.surface && std::find(used.begin(), used.end(), p.target.surface) == used.end()) used.push_back(p.target.surface);
  }
  FrameResult out;
  for (auto& c : captures) {
    if (auto it = textures_.find(c.texture); c.texture && it != textures_.end()) {
      out.captures.push_back(CapturedImage{it->second.desc.width, it->second.desc.height, it->second.desc.format, it->second.bytes});
    } else if (auto s = surfaces_.find(c.surface); c.surface && s != surfaces_.end()) {
      out.captures.push_back(CapturedImage{s->second.width, s->second.height, Format::Bgra8Srgb,
                                           std::vector<std::uint8_t>(std::size_t{s->second.width} * s->second.height * 4, 0)});
    } else {
      out.captures.push_back(std::nullopt);
    }
  }
  for (auto s : used)
    if (auto it = surfaces_.find(s); it != surfaces_.end()) ++it->second.presented;
  return out;
}

MemoryReport NullRenderer::memory() const {
  MemoryReport m;
  for (auto& [id, t] : textures_) m.used_bytes += t.bytes.size();
  m.reserved_bytes = m.used_bytes;
  return m;
}

std::size_t NullRenderer::draw_count() const {
  std::size_t n = 0;
  for (auto& f : frames_)
    for (auto& p : f.passes) n += p.quads.size();
  return n;
}

std::vector<Rect> NullRenderer::writes(TextureId id) const {
  auto it = textures_.find(id);
  return it == textures_.end() ? std::vector<Rect>{} : it->second.writes;
}

}  // namespace gpu
