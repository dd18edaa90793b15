/*
 * Implements the renderer without a GPU: resources live in maps in host memory, and frames are
 * recorded instead of drawn. Textures, buffers, bind groups, pipelines, surfaces and read-backs
 * take their ids from one counter, next_. Creation and writes check their input and return an
 * Error; destroying a texture or buffer marks the bind groups that name it as stale, and
 * render_frame then leaves out the draws and dispatches using them. render_frame also fills
 * pending read-backs, trims the history, builds the captures and runs the work-done callbacks.
 * device_bytes_ follows the memory a device would need, which the memory limit is compared with.
 */
#include "gpu/null_backend.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace gpu {

// Answers native-access requests from the renderer's own maps. Being nested, it may use the
// private members of NullRenderer; it holds a plain reference, so it must not outlive the
// renderer, which owns it through access_.
class NullRenderer::StandInAccess final : public BackendAccess {
 public:
  StandInAccess(NullRenderer& r, Backend backend) : r_(r), backend_(backend) {}
  Backend backend() const override { return backend_; }
  std::optional<std::uint64_t> native_device() const override { return 1; }
  // The id doubles as the native handle and is given only while the buffer exists.
  std::optional<std::uint64_t> native_buffer(BufferId id) const override {
    return r_.buffers_.count(id) ? std::optional(id) : std::nullopt;
  }
  // Logs the query in size_queries_ before answering; of the three arguments only the count
  // affects the sizes.
  std::optional<TlasBuildSizes> tlas_build_sizes(std::uint64_t instances, std::uint32_t count,
                                                 std::uint32_t flags) const override {
    r_.size_queries_.push_back({instances, count, flags});
    return null_tlas_build_sizes(count);
  }
  // Goes through create_buffer, so the size is added to device_bytes_ and a size of 0 gives none.
  // The label and the native usage are kept in native_buffers_, since the buffer's own desc only
  // says Storage.
  std::optional<BufferId> create_native_buffer(std::string_view label, std::uint64_t size,
                                               NativeBufferUsage usage) override {
    auto id = r_.create_buffer({size, BufferUsage::Storage});
    if (!id) return std::nullopt;
    r_.native_buffers_[*id] = {std::string(label), usage, size};
    return *id;
  }
  // Hands out a fresh id from the shared counter and stores nothing about the desc.
  std::optional<std::uint64_t> create_native_tlas(const TlasDesc&) override { return r_.next_++; }

 protected:
  // The encoder's command list is the record.
  bool encode(CommandEncoder&, const EncodedCommand&) override { return true; }

 private:
  NullRenderer& r_;
  Backend backend_;
};

// info_ names the null back-end even when backend_access makes access_ report another one. Without
// that option access_ stays empty.
NullRenderer::NullRenderer(Options options) : options_(options) {
  info_ = AdapterInfo{"Null", "null", 0, 0, DeviceType::Other, Backend::Null};
  if (options_.backend_access) access_ = std::make_unique<StandInAccess>(*this, *options_.backend_access);
}

// A block wider than one texel marks a compressed format, which needs the block_compression option
// and is refused as a render target. Other formats pass for every use.
bool NullRenderer::supports_format(Format format, std::uint32_t usage) const {
  if (format_block(format).width > 1) return options_.block_compression && !(usage & TextureUsage::RenderTarget);
  return true;
}

// Rounds down to 8, 4, 2 or 1: 6 gives 4, 16 gives 8, and 0 or 1 falls through the loop to 1.
std::uint32_t NullRenderer::supported_samples(std::uint32_t samples) const {
  for (std::uint32_t s = 8; s > 1; s /= 2)
    if (s <= samples) return s;
  return 1;
}

std::unique_ptr<Renderer> create_null_renderer() { return std::make_unique<NullRenderer>(); }

// Checks the shape, then the format, then the memory limit. Nothing is stored or counted before
// all have passed, so a refused texture leaves the renderer unchanged.
std::expected<TextureId, Error> NullRenderer::create_texture(const TextureDesc& desc) {
  if (desc.width == 0 || desc.height == 0 || desc.mip_levels == 0 || desc.layers == 0 || desc.depth == 0)
    return std::unexpected(Error{ErrorKind::Internal, "texture of zero size"});
  if (!desc.volume && desc.depth != 1)
    return std::unexpected(Error{ErrorKind::Internal, "a 2D texture has a depth of 1"});
  if (desc.volume && (desc.layers != 1 || desc.samples != 1 || (desc.usage & TextureUsage::RenderTarget)))
    return std::unexpected(
        Error{ErrorKind::Internal, "a 3D texture has one layer and one sample and is not drawn into"});
  if (desc.cube && (desc.volume || desc.layers != 6 || desc.width != desc.height || desc.samples != 1))
    return std::unexpected(Error{ErrorKind::Internal, "a cube texture has six square layers and one sample"});
  if (!supports_format(desc.format, desc.usage))
    return std::unexpected(Error{ErrorKind::Unsupported, "texture format not supported for that use by this adapter"});
  Tex t;
  t.desc = desc;
  const auto b = format_block(desc.format);
  for (std::uint32_t level = 0; level < desc.mip_levels; ++level) {
    // Each level halves the size but stays at 1 or more: for 256 by 64, level 7 is 2 by 1. The cap
    // of 31 is needed because shifting a 32-bit value by 32 or more is undefined.
    const std::uint64_t w = std::max(1u, desc.width >> std::min(level, 31u));
    const std::uint64_t h = std::max(1u, desc.height >> std::min(level, 31u));
    // A partly covered block counts in full: a 5 by 5 level in 4 by 4 blocks of 16 bytes takes 2 *
    // 2 * 16 = 64 bytes. This is then multiplied by layers, samples and depth.
    t.device_bytes += (w + b.width - 1) / b.width * ((h + b.height - 1) / b.height) * b.bytes * desc.layers *
                      std::max(1u, desc.samples) * desc.depth;
  }
  if (options_.memory_limit && device_bytes_ + t.device_bytes > *options_.memory_limit)
    return std::unexpected(Error{ErrorKind::OutOfMemory, "out of device memory for a texture"});
  device_bytes_ += t.device_bytes;
  // Host memory holds just level 0 of the first layer, with every slice of a 3D texture, and
  // starts as zeros. The size of bytes can therefore be well below device_bytes.
  t.bytes.assign(std::size_t{(desc.width + b.width - 1) / b.width} * ((desc.height + b.height - 1) / b.height) *
                     b.bytes * desc.depth,
                 0);
  const auto id = next_++;
  textures_.emplace(id, std::move(t));
  return id;
}

// An unknown id is ignored. Groups naming the texture stay in the map but become stale, so
// groups_live refuses them from now on, and a new group has to be created.
void NullRenderer::destroy_texture(TextureId id) {
  auto found = textures_.find(id);
  if (found == textures_.end()) return;
  device_bytes_ -= found->second.device_bytes;
  textures_.erase(found);
  for (auto& [gid, g] : bind_groups_)
    for (auto& e : g.desc.entries)
      if ((e.kind == BindingKind::SampledImage || e.kind == BindingKind::SampledCube ||
           e.kind == BindingKind::StorageImage) &&
          e.texture == id)
        g.stale = true;
}

// The contents start as zeros. The size is added to device_bytes_ but, unlike a texture's, is not
// compared with the memory limit here.
std::expected<BufferId, Error> NullRenderer::create_buffer(const BufferDesc& desc) {
  if (desc.size == 0) return std::unexpected(Error{ErrorKind::Internal, "buffer of zero size"});
  const auto id = next_++;
  buffers_.emplace(id, Buf{desc, std::vector<std::uint8_t>(desc.size, 0)});
  device_bytes_ += desc.size;
  return id;
}

// Mirrors destroy_texture for the buffer bindings. A read-back still pending on this buffer is
// dropped by the next render_frame.
void NullRenderer::destroy_buffer(BufferId id) {
  auto found = buffers_.find(id);
  if (found == buffers_.end()) return;
  device_bytes_ -= found->second.desc.size;
  buffers_.erase(found);
  for (auto& [gid, g] : bind_groups_)
    for (auto& e : g.desc.entries)
      if ((e.kind == BindingKind::UniformBuffer || e.kind == BindingKind::StorageBuffer) && e.buffer == id)
        g.stale = true;
}

std::expected<void, Error> NullRenderer::write_buffer(BufferId id, std::uint64_t offset,
                                                      std::span<const std::uint8_t> bytes) {
  auto it = buffers_.find(id);
  if (it == buffers_.end()) return std::unexpected(Error{ErrorKind::Internal, "no such buffer"});
  auto& b = it->second;
  // Compares by subtraction because offset plus size could wrap round; the first test keeps the
  // subtraction from going below zero. In a buffer of 16 bytes, offset 12 takes 4 bytes but not 5.
  if (offset > b.desc.size || bytes.size() > b.desc.size - offset)
    return std::unexpected(Error{ErrorKind::Internal, "buffer write out of range"});
  std::memcpy(b.bytes.data() + offset, bytes.data(), bytes.size());
  // Tagged with the number of frames rendered so far, by which render_frame later decides when to
  // forget the write.
  buffer_writes_.push_back({id, offset, bytes.size(), frame_count_});
  return {};
}

// Checks each entry against the resources that exist now, then stores the desc together with its
// layout, which groups_live compares with what a pipeline wants.
std::expected<BindGroupId, Error> NullRenderer::create_bind_group(const BindGroupDesc& desc) {
  for (auto& e : desc.entries) {
    if (e.kind == BindingKind::SampledImage || e.kind == BindingKind::SampledCube) {
      auto t = textures_.find(e.texture);
      // Texture 0 is accepted for a sampled binding. Testing e.texture again in the next check
      // keeps it from reading through the end iterator in that case.
      if (e.texture && t == textures_.end())
        return std::unexpected(Error{ErrorKind::Internal, "bind group names a missing texture"});
      if (e.texture && t->second.desc.cube != (e.kind == BindingKind::SampledCube))
        return std::unexpected(Error{ErrorKind::Internal, kCubeBindingMismatch});
    } else if (e.kind == BindingKind::StorageImage) {
      // No exception for 0 here: a storage image must name an existing texture that has Storage
      // use.
      auto t = textures_.find(e.texture);
      if (t == textures_.end())
        return std::unexpected(Error{ErrorKind::Internal, "bind group names a missing texture"});
      if (!(t->second.desc.usage & TextureUsage::Storage))
        return std::unexpected(Error{ErrorKind::Internal, "storage image binding of a texture without Storage use"});
    } else {
      auto b = buffers_.find(e.buffer);
      if (b == buffers_.end()) return std::unexpected(Error{ErrorKind::Internal, "bind group names a missing buffer"});
      // The offset must lie inside the buffer and the size must fit in what follows: with 256
      // bytes, offset 256 always fails, and offset 192 leaves room for 64.
      if (e.offset >= b->second.desc.size || e.size > b->second.desc.size - e.offset)
        return std::unexpected(Error{ErrorKind::Internal, "bind group range leaves its buffer"});
    }
  }
  const auto id = next_++;
  bind_groups_.emplace(id, Group{desc, layout_of(desc), false});
  return id;
}

void NullRenderer::destroy_bind_group(BindGroupId id) { bind_groups_.erase(id); }

// An equal description returns the id it already has, so stats_.pipelines counts distinct
// pipelines. Finding it first also skips the limits check, which that entry passed when it was
// added.
std::expected<PipelineId, Error> NullRenderer::create_render_pipeline(const RenderPipelineDesc& desc) {
  for (auto& [id, p] : pipelines_)
    if (p == desc) return id;
  if (auto e = pipeline_limits_error(desc)) return std::unexpected(*e);
  const auto id = next_++;
  pipelines_.emplace(id, desc);
  ++stats_.pipelines;
  return id;
}

// A known pipeline is Ready unless compiling_ lists it.
PipelineState NullRenderer::render_pipeline_state(PipelineId id) const {
  if (!pipelines_.contains(id)) return PipelineState::Unknown;
  return compiling_.contains(id) ? PipelineState::Compiling : PipelineState::Ready;
}

// Works like create_render_pipeline, with a map of its own but the same id counter and the same
// pipeline count.
std::expected<PipelineId, Error> NullRenderer::create_compute_pipeline(const ComputePipelineDesc& desc) {
  for (auto& [id, p] : compute_pipelines_)
    if (p == desc) return id;
  if (auto e = pipeline_limits_error(desc)) return std::unexpected(*e);
  const auto id = next_++;
  compute_pipelines_.emplace(id, desc);
  ++stats_.pipelines;
  return id;
}

// Only registers the request. The bytes are taken in the next render_frame, so buffer writes made
// until then show up in the result.
std::expected<ReadbackId, Error> NullRenderer::read_buffer_later(BufferId buffer, std::uint64_t offset,
                                                                 std::uint64_t size) {
  auto it = buffers_.find(buffer);
  if (it == buffers_.end()) return std::unexpected(Error{ErrorKind::Internal, "no such buffer"});
  if (!(it->second.desc.usage & BufferUsage::CopySrc))
    return std::unexpected(Error{ErrorKind::Internal, "read-back of a buffer without CopySrc use"});
  // An empty range is refused along with one that runs past the end; the check here is what lets
  // render_frame copy the range without another.
  if (size == 0 || offset > it->second.desc.size || size > it->second.desc.size - offset)
    return std::unexpected(Error{ErrorKind::Internal, "read-back range leaves its buffer"});
  const auto id = next_++;
  readbacks_.emplace(id, Readback{buffer, offset, size, 0, {}});
  return id;
}

// A ready result is handed out once: its bytes are moved out and the entry is erased. A second
// call, like one with an unknown id, gets a default BufferReadback. A pending entry stays in
// place.
BufferReadback NullRenderer::take_readback(ReadbackId id) {
  auto it = readbacks_.find(id);
  if (it == readbacks_.end()) return {};
  if (!it->second.copied_in) return {BufferReadback::State::Pending, {}};
  BufferReadback out{BufferReadback::State::Ready, std::move(it->second.bytes)};
  readbacks_.erase(it);
  return out;
}

// Compares groups and wanted layouts position by position. The count is checked first, which keeps
// want[i] in range; a group that is gone, stale or of another layout fails the whole set.
bool NullRenderer::groups_live(const BindGroupId* groups, std::uint8_t count,
                               const std::vector<std::vector<BindGroupLayoutEntry>>& want) const {
  if (count != want.size()) return false;
  for (std::uint8_t i = 0; i < count; ++i) {
    auto g = bind_groups_.find(groups[i]);
    if (g == bind_groups_.end() || g->second.stale || g->second.layout != want[i]) return false;
  }
  return true;
}

// Decides whether render_frame records a dispatch; one that fails is left out with no error.
bool NullRenderer::dispatch_is_live(const ComputeDispatch& d) const {
  auto p = compute_pipelines_.find(d.pipeline);
  if (p == compute_pipelines_.end()) return false;
  if (!groups_live(d.bind_groups.data(), d.bind_group_count, p->second.bind_group_layouts)) return false;
  // An id of 0 in an access means none; any other must still exist.
  for (auto& a : d.accesses)
    if ((a.buffer && !buffers_.count(a.buffer)) || (a.texture && !textures_.count(a.texture))) return false;
  // An indirect dispatch is judged by its buffer and x, y and z are not looked at, while a direct
  // one needs all three above 0.
  if (d.indirect) return buffers_.count(d.indirect) && d.push_constant_bytes <= p->second.push_constant_bytes;
  return d.x > 0 && d.y > 0 && d.z > 0 && d.push_constant_bytes <= p->second.push_constant_bytes;
}

std::vector<std::string> NullRenderer::pipeline_labels() const {
  std::vector<std::string> out;
  out.reserve(pipelines_.size());
  for (const auto& [id, desc] : pipelines_) out.push_back(pipeline_label(desc));
  return out;
}

// The counterpart of dispatch_is_live for draws. An index buffer of 0 means none, a count of 0
// drops the draw, and push constants may take fewer bytes than the pipeline declares but not more.
bool NullRenderer::draw_is_live(const MeshDraw& d) const {
  auto p = pipelines_.find(d.pipeline);
  if (p == pipelines_.end()) return false;
  if (d.vertex_buffer_count != p->second.vertex_buffers.size()) return false;
  if (!groups_live(d.bind_groups.data(), d.bind_group_count, p->second.bind_group_layouts)) return false;
  // Attributes of one mesh often share a buffer; each distinct one is looked up once.
  for (std::uint8_t i = 0; i < d.vertex_buffer_count; ++i)
    if ((i == 0 || d.vertex_buffers[i].buffer != d.vertex_buffers[i - 1].buffer) &&
        !buffers_.count(d.vertex_buffers[i].buffer))
      return false;
  if (d.index_buffer && !buffers_.count(d.index_buffer)) return false;
  return d.count > 0 && d.push_constant_bytes <= p->second.push_constant_bytes;
}

// Checks everything before changing the texture. Texels are stored for level 0 of the first layer
// only; an upload to another level is checked and its rectangle noted, but its texels are not
// kept.
std::expected<void, Error> NullRenderer::write_texture(TextureId id, std::uint32_t level, const Rect& r,
                                                       std::span<const std::uint8_t> texels) {
  auto it = textures_.find(id);
  if (it == textures_.end()) return std::unexpected(Error{ErrorKind::Internal, "no such texture"});
  auto& t = it->second;
  if (level >= t.desc.mip_levels) return std::unexpected(Error{ErrorKind::Internal, "upload to a missing mip level"});
  if (t.desc.volume && level != 0)
    return std::unexpected(Error{ErrorKind::Internal, "a 3D texture takes level 0 only"});
  const std::uint32_t lw = std::max(1u, t.desc.width >> level), lh = std::max(1u, t.desc.height >> level);
  // Subtracting the origin from the level size avoids a sum that could wrap round; the tests of
  // r.x and r.y come first so that the differences cannot go below zero.
  if (r.width == 0 || r.height == 0 || r.x > lw || r.y > lh || r.width > lw - r.x || r.height > lh - r.y)
    return std::unexpected(Error{ErrorKind::Internal, "upload rectangle leaves the texture"});
  const auto b = format_block(t.desc.format);
  // Bytes in one row of blocks and the number of such rows: a 10 by 6 rectangle in 4 by 4 blocks
  // of 16 bytes has 2 rows of 48 bytes.
  const std::size_t row = std::size_t{(r.width + b.width - 1) / b.width} * b.bytes;
  const std::size_t rows = (r.height + b.height - 1) / b.height;
  // A 3D texture's rectangle goes through every slice, a layered one's through every layer (level 0 of
  // the first layer is kept).
  const std::size_t slices = t.desc.depth;
  if (texels.size() != row * rows * slices * t.desc.layers)
    return std::unexpected(Error{ErrorKind::Internal, "upload byte count does not match"});
  // The upload itself takes no device memory; it is refused when the total is already above the
  // limit, which buffers can cause.
  if (options_.memory_limit && device_bytes_ > *options_.memory_limit)
    return std::unexpected(Error{ErrorKind::OutOfMemory, "out of device memory for a texture upload"});
  if (level == 0) {
    const std::size_t stride = std::size_t{(t.desc.width + b.width - 1) / b.width} * b.bytes;
    const std::size_t slice = stride * ((t.desc.height + b.height - 1) / b.height);
    // Copies row by row, since the rectangle is packed tightly but the texture's rows are a full
    // stride apart. In a 16 by 16 texture with 4 by 4 blocks of 16 bytes the stride is 64, so a
    // rectangle at x 4, y 8 starts at 2 * 64 + 16 = 144. The first layer comes first in texels, so
    // later layers are never reached.
    for (std::size_t z = 0; z < slices; ++z)
      for (std::size_t y = 0; y < rows; ++y)
        std::memcpy(t.bytes.data() + z * slice + (r.y / b.height + y) * stride + (r.x / b.width) * b.bytes,
                    texels.data() + (z * rows + y) * row, row);
  }
  // Rectangles of every level are noted, and the oldest go first; at least the latest one is kept
  // even when the option is 0.
  t.writes.push_back(r);
  while (t.writes.size() > std::max<std::size_t>(1, options_.kept_texture_writes)) t.writes.pop_front();
  return {};
}

// Returns a copy of the stored bytes, so later writes do not change it.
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

// Builds the entry anew for the new size and carries over the present count and the vsync setting.
void NullRenderer::resize_surface(SurfaceId id, std::uint32_t width, std::uint32_t height) {
  if (auto it = surfaces_.find(id); it != surfaces_.end())
    it->second = Surf{width, height, it->second.presented, it->second.vsync};
}

void NullRenderer::set_surface_vsync(SurfaceId id, bool vsync) {
  if (auto it = surfaces_.find(id); it != surfaces_.end()) it->second.vsync = vsync;
}

bool NullRenderer::surface_vsync(SurfaceId id) const {
  auto it = surfaces_.find(id);
  return it != surfaces_.end() && it->second.vsync;
}

void NullRenderer::destroy_surface(SurfaceId id) { surfaces_.erase(id); }

std::uint64_t NullRenderer::presented(SurfaceId id) const {
  auto it = surfaces_.find(id);
  return it == surfaces_.end() ? 0 : it->second.presented;
}

// Recording and read-backs come before the check of the targets. A frame refused for a missing
// target therefore still counts in frame_count_ and stays in frames_, but it presents no surface
// and runs no callback.
std::expected<FrameResult, Error> NullRenderer::render_frame(std::span<const RenderPass> passes,
                                                             std::span<const PassTarget> captures) {
  // Raised before anything else, so that copied_in is at least 1 once set and 0 can mean not
  // copied yet.
  ++frame_count_;
  RecordedFrame rec{{}, {captures.begin(), captures.end()}};
  rec.passes.reserve(passes.size());
  for (auto& p : passes) {
    // Filled field by field instead of copied whole, because draws and dispatches go in only if
    // they pass their checks.
    RenderPass copy;
    copy.label = p.label;
    copy.target = p.target;
    copy.clear = p.clear;
    copy.color_targets = p.color_targets;
    copy.depth = p.depth;
    // As on the device: passes with further colour targets draw with one sample; one with a depth texture
    // draws depth samples of its own.
    copy.samples = !p.color_targets.empty() ? 1 : supported_samples(p.samples);
    copy.quads = p.quads;
    copy.compute = p.compute;
    copy.reads = p.reads;
    copy.draws.reserve(p.draws.size());
    for (auto& d : p.draws)
      if (draw_is_live(d)) copy.draws.push_back(d);
    for (auto& d : p.dispatches)
      if (dispatch_is_live(d)) copy.dispatches.push_back(d);
    rec.passes.push_back(std::move(copy));
  }
  // Read-backs asked for before this frame copy what their buffers hold now.
  for (auto& [rid, r] : readbacks_) {
    if (r.copied_in) continue;
    if (auto b = buffers_.find(r.buffer); b != buffers_.end()) {
      r.bytes.assign(b->second.bytes.begin() + static_cast<std::ptrdiff_t>(r.offset),
                     b->second.bytes.begin() + static_cast<std::ptrdiff_t>(r.offset + r.size));
      r.copied_in = frame_count_;
    }
  }
  // Drops the requests whose buffer was destroyed before a frame could copy it. Copied ones stay
  // until take_readback collects them, even if their buffer is gone.
  for (auto it = readbacks_.begin(); it != readbacks_.end();)
    it = !it->second.copied_in && !buffers_.count(it->second.buffer) ? readbacks_.erase(it) : std::next(it);
  frames_.push_back(std::move(rec));
  // Forget the frames past the kept ones, and the buffer writes made before the oldest kept frame.
  while (frames_.size() > std::max<std::size_t>(1, options_.kept_frames)) frames_.pop_front();
  // After frame 5 with two frames kept, 4 and 5, this is 3: a write tagged 3 was made between
  // frames 3 and 4 and stays, while one tagged 2 goes.
  const std::uint64_t oldest = frame_count_ - frames_.size();
  while (!buffer_writes_.empty() && buffer_writes_.front().before_frame < oldest) buffer_writes_.pop_front();
  std::vector<SurfaceId> used;
  for (auto& p : passes) {
    if (p.target.texture && !textures_.count(p.target.texture))
      return std::unexpected(Error{ErrorKind::Internal, "pass target is not a texture"});
    if (p.depth && !textures_.count(p.depth->texture))
      return std::unexpected(Error{ErrorKind::Internal, "pass depth target is not a texture"});
    // Lists each surface once, so its present count rises by one per frame however many passes
    // target it.
    if (p.target.surface && std::find(used.begin(), used.end(), p.target.surface) == used.end())
      used.push_back(p.target.surface);
  }
  FrameResult out;
  // Gives one result per capture in the order asked, with nullopt for a target that does not
  // exist, so that indexes match.
  for (auto& c : captures) {
    if (auto it = textures_.find(c.texture); c.texture && it != textures_.end()) {
      out.captures.push_back(
          CapturedImage{it->second.desc.width, it->second.desc.height, it->second.desc.format, it->second.bytes});
    } else if (auto s = surfaces_.find(c.surface); c.surface && s != surfaces_.end()) {
      // Nothing is drawn, so a surface is captured as zeros at its current size, 4 bytes per
      // pixel.
      out.captures.push_back(
          CapturedImage{s->second.width, s->second.height, Format::Bgra8Srgb,
                        std::vector<std::uint8_t>(std::size_t{s->second.width} * s->second.height * 4, 0)});
    } else {
      out.captures.push_back(std::nullopt);
    }
  }
  for (auto s : used)
    if (auto it = surfaces_.find(s); it != surfaces_.end()) ++it->second.presented;
  // This frame finishes the work submitted before it; callbacks registered while these run wait for the next.
  auto done = std::move(work_done_);
  // A moved-from container has unspecified contents, so it is emptied before the callbacks can add
  // to it. Looping over the local copy keeps such additions from disturbing the loop.
  work_done_.clear();
  for (auto& fn : done) fn();
  return out;
}

// used_bytes sums the host copies, while the heap's usage is device_bytes_, which also covers
// further levels, layers and samples. A heap is reported only when a memory limit is set.
MemoryReport NullRenderer::memory() const {
  MemoryReport m;
  for (auto& [id, t] : textures_) m.used_bytes += t.bytes.size();
  for (auto& [id, b] : buffers_) m.used_bytes += b.bytes.size();
  m.reserved_bytes = m.used_bytes;
  if (options_.memory_limit) {
    MemoryHeap heap{*options_.memory_limit, true, *options_.memory_limit, device_bytes_};
    if (!options_.reported_budget_usage.empty()) {
      // Each call takes the next reported pair, and the last one repeats: with two pairs, the
      // calls give the first, the second, the second and so on. The heap then shows these figures
      // instead of the limit and device_bytes_.
      const auto& [budget, usage] =
          options_.reported_budget_usage[std::min(reports_, options_.reported_budget_usage.size() - 1)];
      heap.budget = budget;
      heap.usage = usage;
    }
    // Counts reports even though the method is const, so asking for the memory moves the sequence
    // above forward.
    ++reports_;
    m.heaps.push_back(heap);
    m.budget_query = true;
  }
  return m;
}

// Covers the kept frames only, counting quads and the draws that passed draw_is_live; dispatches
// are not included.
std::size_t NullRenderer::draw_count() const {
  std::size_t n = 0;
  for (auto& f : frames_)
    for (auto& p : f.passes) n += p.quads.size() + p.draws.size();
  return n;
}

// Oldest first, limited to the rectangles still kept; an unknown id gives an empty list.
std::vector<Rect> NullRenderer::writes(TextureId id) const {
  auto it = textures_.find(id);
  return it == textures_.end() ? std::vector<Rect>{}
                               : std::vector<Rect>(it->second.writes.begin(), it->second.writes.end());
}

}  // namespace gpu
