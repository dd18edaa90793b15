// The render sub-app: extraction from the main world, image and mesh uploads, window surfaces, the
// frame's passes (camera clears, samples and the interface quads extracted by the interface modules;
// other modules add mesh draws), drawing,
// screenshot delivery and error handling.

#include <spdlog/spdlog.h>

#include <algorithm>
#include <iterator>
#include <deque>
#include <map>
#include <variant>
#include <mutex>
#include <unordered_set>

#include "engine/asset/asset.hpp"
#include "engine/default_plugins.hpp"
#include "engine/render/formats.hpp"
#include "engine/render/mesh_allocator.hpp"
#include "engine/render/render.hpp"
#include "engine/render/compile_wait.hpp"
#include "engine/render/extract.hpp"
#include "engine/render/render_graph.hpp"
#include "engine/render/render_world.hpp"
#include "engine/render/ui_draw.hpp"
#include "engine/render/world_query.hpp"
#include "block_textures/block.hpp"
#include "engine/input/input.hpp"
#include "engine/window/window.hpp"

namespace engine::inline render {

namespace {

using detail::for_each;

// ---- main-world resources

struct RenderErrorHandlerSlot {
  // May be empty, as RenderPlugin::build inserts it; report then falls back to
  // default_render_error_policy.
  RenderErrorHandler handler;
};

// ---- render-world resources

struct ImageChange {
  // Full replaces the whole texture, Regions writes rectangles into level 0 of a texture that is
  // already there, and Remove destroys it.
  enum class Kind : std::uint8_t { Full, Regions, Remove };
  Kind kind = Kind::Full;
  AssetId<Image> id;
  Image image;  // Full: the image (dirty regions cleared)
  std::vector<std::pair<URect, std::vector<std::uint8_t>>> regions;
};

struct MeshChange {
  AssetId<Mesh> id;
  std::optional<Mesh> mesh;  // none: remove
};

struct ExtractedWindow {
  ecs::Entity entity;
  std::uint32_t width = 0, height = 0;
  void* handle = nullptr;
  bool vsync = true;
};

struct ExtractedCamera {
  ecs::Entity entity;
  std::int32_t order = 0;
  gpu::PassTarget target;  // filled in Queue
  std::optional<ecs::Entity> window;
  std::optional<AssetId<Image>> image;
  std::optional<std::array<float, 4>> clear;
  std::uint32_t samples = 1;
};

struct ExtractedScreenshot {
  ecs::Entity entity;
  std::optional<ecs::Entity> window;
  std::optional<AssetId<Image>> image;
};

// What one extraction took from the main world. extract_frame replaces it as a whole each frame,
// so anything that must outlast the frame belongs in RenderState; prepare_assets moves the asset
// changes there.
struct ExtractedFrame {
  std::vector<ImageChange> images;
  std::vector<MeshChange> meshes;
  RenderAssetUploadBudget upload_budget;
  std::vector<ExtractedWindow> windows;
  std::vector<ExtractedCamera> cameras;
  std::vector<ExtractedScreenshot> screenshots;
};

// The size, handle and vsync setting last applied to the surface. prepare_assets compares them
// with the window's to decide whether to resize, switch vsync or make the surface anew.
struct WindowSurface {
  gpu::SurfaceId surface = 0;
  std::uint32_t width = 0, height = 0;
  void* handle = nullptr;
  bool vsync = true;
};
struct WindowSurfaces {
  std::map<std::uint64_t, WindowSurface> surfaces;
};

struct FrameOutput {
  std::optional<gpu::FrameResult> result;
};

// Filled by the renderer's message callback and emptied in cleanup_frame. The mutex is needed
// because a message can come from another thread, such as one that compiles pipelines.
struct MessageQueue {
  std::mutex mutex;
  std::vector<std::string> messages;
};

// State that lives across frames. `pending` holds an error raised before a main world was known,
// and `requested_screenshots` holds the main-world entities whose capture is under way, so that
// each is asked for once.
struct RenderState {
  bool stopped = false;
  bool started = false;
  std::optional<RenderError> pending;
  std::shared_ptr<MessageQueue> validation = std::make_shared<MessageQueue>();
  ecs::MessageCursor<AssetEvent<Image>> image_events;
  ecs::MessageCursor<AssetEvent<Mesh>> mesh_events;
  std::unordered_set<std::uint64_t> requested_screenshots;
  std::unordered_map<std::uint64_t, Mat4> previous_clip_from_world;  // by main-world camera, last frame's
  // Image and mesh changes not uploaded yet (past the upload budget), in the order they arrived.
  std::deque<std::variant<ImageChange, MeshChange>> queued_uploads;
};

RenderErrorKind kind_of(gpu::ErrorKind k) {
  switch (k) {
    case gpu::ErrorKind::OutOfMemory: return RenderErrorKind::OutOfMemory;
    case gpu::ErrorKind::Validation: return RenderErrorKind::Validation;
    case gpu::ErrorKind::DeviceLost: return RenderErrorKind::DeviceLost;
    default: return RenderErrorKind::Internal;
  }
}

ecs::World* main_world(ecs::World& render) { return render.resource<MainWorld>().world; }

// Asks the handler what to do and applies its answer. Without a main world there is neither a
// handler nor an app to end, so the error is parked in `pending`, where a later one replaces it;
// report_pending brings it back here.
void report(ecs::World& render, RenderError error) {
  auto& state = render.resource_mut<RenderState>();
  ecs::World* main = main_world(render);
  if (!main) {
    state.pending = std::move(error);
    return;
  }
  auto* slot = main->get_resource<RenderErrorHandlerSlot>();
  const auto policy = slot && slot->handler ? slot->handler(error, *main) : default_render_error_policy(error, *main);
  switch (policy) {
    case RenderErrorPolicy::Ignore: break;
    case RenderErrorPolicy::StopRendering: state.stopped = true; break;
    case RenderErrorPolicy::Shutdown:
      // Rendering stops at once, since the exit message is acted on by the app later and the
      // remaining render systems of this frame still run.
      state.stopped = true;
      main->write_message(AppExit::error(1));
      break;
  }
}

void report_gpu(ecs::World& render, const gpu::Error& e) { report(render, RenderError{kind_of(e.kind), e.message}); }

// The check that the render systems make before touching the device. It is false when no renderer
// could be created and from the moment a policy sets `stopped`, which is not set back.
bool renderer_usable(ecs::World& render) {
  return !render.resource<RenderState>().stopped && render.resource<RenderDevice>().renderer;
}

// ---- extraction (render world, main world through MainWorld)

std::optional<ecs::Entity> primary_window(ecs::World& main) {
  // Takes the first match, so a second entity marked as primary is ignored.
  std::optional<ecs::Entity> out;
  for_each<ecs::Entity, ecs::With<Window>, ecs::With<PrimaryWindow>>(main, [&](ecs::Entity e) {
    if (!out) out = e;
  });
  return out;
}

void extract_images(ecs::World& render, ecs::World& main) {
  auto& frame = render.resource_mut<ExtractedFrame>();
  auto& state = render.resource_mut<RenderState>();
  auto* events = main.get_resource<ecs::Messages<AssetEvent<Image>>>();
  auto* assets = main.get_resource<Assets<Image>>();
  if (!events || !assets) return;
  const auto& gpu_images = render.resource<GpuImages>();
  for (auto& [id, removed] : asset_changes(state.image_events, *events)) {
    // An asset can be added or changed and be gone again by the time its event is read, so a
    // missing asset counts as removed even when the event does not say so.
    const Image* img = assets->get(id);
    if (removed || !img) {
      frame.images.push_back({ImageChange::Kind::Remove, id, {}, {}});
      continue;
    }
    if (!(detail::usage_bits(img->asset_usage) & RenderAssetUsages::RENDER_WORLD)) continue;
    // The regions are handed over to the render world here; clearing them is bookkeeping, not a change
    // of the asset, so it bypasses the store's change events.
    auto& dirty = const_cast<Image*>(img)->dirty_regions;
    const GpuImage* existing = gpu_images.get(id);
    const auto fmt = detail::to_gpu_format(img->format);
    // Regions can be written only into a texture of the same size, format and level count. An
    // image that was decoded on the CPU has an RGBA8 texture, which differs from its own block
    // format, so it always takes the full path.
    const bool same = existing && fmt && existing->desc.width == img->size.width &&
                      existing->desc.height == img->size.height && existing->desc.format == *fmt &&
                      existing->desc.mip_levels == img->mip_level_count;
    if (same && !dirty.empty() && img->data) {
      ImageChange c{ImageChange::Kind::Regions, id, {}, {}};
      const auto bpp = format_info(img->format).block_bytes;
      for (auto& r : dirty) {
        // Empty rectangles and those reaching past the image are dropped, as copying them would
        // read outside the texel data.
        if (r.width() == 0 || r.height() == 0 || r.max.x > img->size.width || r.max.y > img->size.height) continue;
        const std::size_t row_bytes = std::size_t{r.width()} * bpp;
        std::vector<std::uint8_t> bytes(row_bytes * r.height());
        // Packs the rectangle's rows tightly. For an image 100 texels wide with 4 bytes each and a
        // rectangle starting at (10, 2), the copy starts at byte (2 * 100 + 10) * 4 = 840 and
        // steps 400 bytes per source row.
        copy_rect(bytes.data(), row_bytes, img->data->data() + (std::size_t{r.min.y} * img->size.width + r.min.x) * bpp,
                  std::size_t{img->size.width} * bpp, row_bytes, r.height());
        c.regions.emplace_back(r, std::move(bytes));
      }
      frame.images.push_back(std::move(c));
    } else {
      // The copy already holds what the dirty regions describe, so they are cleared in it and not
      // sent a second time.
      ImageChange c{ImageChange::Kind::Full, id, *img, {}};
      c.image.dirty_regions.clear();
      frame.images.push_back(std::move(c));
    }
    // Both kinds of change have taken the regions over; left in place, they would be sent again
    // with the image's next change.
    dirty.clear();
  }
}

// Meshes go to the render world when added or changed. A mesh kept only for the render world gives its data up in the main world once it is taken.
void extract_meshes(ecs::World& render, ecs::World& main) {
  auto& frame = render.resource_mut<ExtractedFrame>();
  auto& state = render.resource_mut<RenderState>();
  auto* events = main.get_resource<ecs::Messages<AssetEvent<Mesh>>>();
  auto* assets = main.get_resource<Assets<Mesh>>();
  if (!events || !assets) return;
  for (auto& [id, removed] : asset_changes(state.mesh_events, *events)) {
    const Mesh* mesh = assets->get(id);
    if (removed || !mesh) {
      frame.meshes.push_back({id, std::nullopt});
      continue;
    }
    // A mesh whose data was released has nothing left to send. Skipping it keeps its GPU buffers,
    // whereas passing it on would make upload_mesh drop them.
    if (mesh->data_released() || !(detail::usage_bits(mesh->asset_usage) & RenderAssetUsages::RENDER_WORLD)) continue;
    // The copy must be taken before release_data below empties the asset.
    frame.meshes.push_back({id, *mesh});
    // Handing the data over is bookkeeping, not a change of the asset, so it bypasses the store's events.
    if (!(detail::usage_bits(mesh->asset_usage) & RenderAssetUsages::MAIN_WORLD))
      const_cast<Mesh*>(mesh)->release_data();
  }
}

void extract_views(ecs::World& render, ecs::World& main) {
  auto& frame = render.resource_mut<ExtractedFrame>();
  const auto primary = primary_window(main);
  for_each<ecs::Entity, const Window&, ecs::Opt<RawWindowHandle>>(main, [&](auto item) {
    auto [e, w, raw] = item;
    frame.windows.push_back({e, w.resolution.physical_width, w.resolution.physical_height,
                             raw ? raw->sdl_window : nullptr, waits_for_vsync(w.present_mode)});
  });
  // An app that has no ClearColor resource gets the colour of a default-constructed one.
  const Color default_clear = main.get_resource<ClearColor>() ? main.resource<ClearColor>().color : ClearColor{}.color;
  auto& views = render.resource_mut<ExtractedViews>();
  views.views.clear();
  for_each<ecs::Entity, const Camera&, ecs::Opt<Msaa>, ecs::Opt<Projection>, ecs::Opt<GlobalTransform>,
           ecs::Opt<CameraTargetInfo>, ecs::Opt<VisibleEntities>, ecs::Has<Camera3d>>(main, [&](auto item) {
    auto [e, cam, msaa, projection, global, target, visible, is_3d] = item;
    if (!cam.is_active) return;
    ExtractedCamera c;
    c.entity = e;
    c.order = cam.order;
    // The enumerator's value is taken as the sample count; a camera without Msaa is drawn with one
    // sample.
    c.samples = msaa ? static_cast<std::uint32_t>(*msaa) : 1;
    // Only a 3D camera with both a projection and a transform becomes a view for mesh rendering.
    // Other active cameras still get a pass of their own, which is enough for a clear and
    // interface quads.
    if (is_3d && projection && global) {
      ExtractedView v;
      v.camera = e;
      v.order = cam.order;
      v.clip_from_world = clip_from_world(*projection, *global);
      v.clip_from_view = projection->clip_from_view();
      auto& previous = render.resource_mut<RenderState>().previous_clip_from_world;
      auto prev = previous.find(e.bits);
      // A camera that had no view last frame uses its current matrix as the previous one, so it
      // shows no motion in its first frame instead of a jump from an unrelated matrix.
      v.prev_clip_from_world = prev == previous.end() ? v.clip_from_world : prev->second;
      v.world_from_view = global->affine;
      v.orthographic = !projection->is_perspective();
      if (target) {
        v.width = target->physical_width;
        v.height = target->physical_height;
      }
      if (visible) v.visible = visible->entities;
      views.views.push_back(std::move(v));
    }
    // With no primary window, `window` stays empty; resolve then finds no target and queue_passes
    // skips the camera.
    switch (cam.target.kind) {
      case RenderTarget::Kind::PrimaryWindow: c.window = primary; break;
      case RenderTarget::Kind::Window: c.window = cam.target.window; break;
      case RenderTarget::Kind::Image: c.image = cam.target.image_handle.id(); break;
    }
    // Any other clear setting leaves `clear` empty, so the pass is queued without a clear colour.
    if (cam.clear_color.kind == ClearColorConfig::Kind::Default) c.clear = default_clear.to_linear_array();
    if (cam.clear_color.kind == ClearColorConfig::Kind::Custom) c.clear = cam.clear_color.color.to_linear_array();
    frame.cameras.push_back(c);
  });
  // Cameras of equal order keep the order in which the query gave them. Both lists are sorted in
  // the same way, so passes and views follow one another alike.
  std::stable_sort(frame.cameras.begin(), frame.cameras.end(), [](auto& a, auto& b) { return a.order < b.order; });
  std::stable_sort(views.views.begin(), views.views.end(), [](auto& a, auto& b) { return a.order < b.order; });
  // Replaced only after the loop above has read last frame's matrices. Rebuilding the map from
  // this frame's views also forgets cameras that are gone or inactive, so one that returns starts
  // without motion.
  auto& previous = render.resource_mut<RenderState>().previous_clip_from_world;
  previous.clear();
  for (auto& v : views.views) previous[v.camera.bits] = v.clip_from_world;

  auto& state = render.resource_mut<RenderState>();
  for_each<ecs::Entity, const Screenshot&>(main, [&](auto item) {
    auto [e, shot] = item;
    // The entity stays in the main world until its capture is delivered or given up, so it can be
    // seen here again; a failed insert means it was already asked for.
    if (!state.requested_screenshots.insert(e.bits).second) return;
    ExtractedScreenshot s{e, std::nullopt, std::nullopt};
    switch (shot.kind) {
      case Screenshot::Kind::PrimaryWindow: s.window = primary; break;
      case Screenshot::Kind::Window: s.window = shot.window; break;
      case Screenshot::Kind::Image: s.image = shot.target_image.id(); break;
    }
    frame.screenshots.push_back(s);
  });
}

void sync_entities(ecs::World& render, ecs::World&) {
  // Render entities mirror this frame's cameras.
  auto& map = render.resource_mut<RenderEntityMap>();
  // Render entities are made anew each frame: components that modules put on them last one frame,
  // and an id from RenderEntityMap must not be kept beyond it.
  for (auto& [bits, e] : map.to_render) render.despawn(e);
  map.to_render.clear();
  for (auto& c : render.resource<ExtractedFrame>().cameras)
    map.to_render[c.entity.bits] = render.spawn(MainEntity{c.entity});
}

void extract_frame(ecs::World& render) {
  // The reset comes before the check for a main world, so that a frame without one does not work
  // on the previous frame's cameras and windows.
  render.resource_mut<ExtractedFrame>() = ExtractedFrame{};
  render.resource_mut<ExtractStats>() = ExtractStats{};
  ecs::World* main = main_world(render);
  if (!main) return;
  extract_images(render, *main);
  extract_meshes(render, *main);
  if (auto* budget = main->get_resource<RenderAssetUploadBudget>())
    render.resource_mut<ExtractedFrame>().upload_budget = *budget;
  // extract_views has to run before sync_entities, which makes its render entities from the
  // cameras listed here.
  extract_views(render, *main);
  sync_entities(render, *main);
}

// ---- render schedule

void report_pending(ecs::World& render) {
  auto& state = render.resource_mut<RenderState>();
  // Errors from before the first extraction, such as a failed renderer creation in
  // RenderPlugin::build, reach the handler here. The slot is emptied before report is called
  // because report may fill it again.
  if (state.pending) {
    auto e = std::move(*state.pending);
    state.pending.reset();
    report(render, std::move(e));
  }
}

// The block decoder of a BC format, for devices without block compression; none for BC6H and BC7.
std::optional<std::pair<bc::Texels (*)(std::span<const std::uint8_t>), std::size_t>> block_decoder(gpu::Format f) {
  using F = gpu::Format;
  // The second value is the size of one 4x4 block in bytes: 8 for BC1 and BC4, 16 for BC2, BC3 and
  // BC5. decode_level needs it to step through the data.
  switch (f) {
    case F::Bc1RgbaUnorm:
    case F::Bc1RgbaSrgb:
      return std::pair{+[](std::span<const std::uint8_t> b) { return bc::Block(bc::Block::Bc1).decode(b); },
                       std::size_t{8}};
    case F::Bc2RgbaUnorm:
    case F::Bc2RgbaSrgb: return std::pair{&bc::decode_bc2_block, std::size_t{16}};
    case F::Bc3RgbaUnorm:
    case F::Bc3RgbaSrgb:
      return std::pair{+[](std::span<const std::uint8_t> b) { return bc::Block(bc::Block::Bc3).decode(b); },
                       std::size_t{16}};
    case F::Bc4RUnorm:
      return std::pair{+[](std::span<const std::uint8_t> b) { return bc::Block(bc::Block::Bc4).decode(b); },
                       std::size_t{8}};
    case F::Bc5RgUnorm:
      return std::pair{+[](std::span<const std::uint8_t> b) { return bc::Block(bc::Block::Bc5).decode(b); },
                       std::size_t{16}};
    default: return std::nullopt;
  }
}

// Makes the texture match the image and fills its levels. An existing texture is kept when its
// description is unchanged, so the same texture id then goes on being used; otherwise it is
// destroyed and a new one takes its slot. Images that cannot be shown return early.
void upload_full(ecs::World& render, gpu::Renderer& r, GpuImages& images, const ImageChange& c) {
  const auto fmt = detail::to_gpu_format(c.image.format);
  if (!fmt) {
    spdlog::warn("engine::render: image {} has a format the renderer does not take", c.id.debug_text());
    return;
  }
  // A level count of zero is read as one, so that at least the base level exists.
  gpu::TextureDesc desc{c.image.size.width, c.image.size.height, std::max(1u, c.image.mip_level_count), *fmt,
                        detail::to_gpu_usage(detail::usage_bits(c.image.usage), c.image.data.has_value())};
  const bool volume = c.image.dimension == TextureDimension::D3;
  if (volume) {
    // A 3D image: its slices, one level, never block-compressed.
    if (gpu::format_block(*fmt).width > 1) {
      spdlog::warn("engine::render: 3D image {} is block-compressed; it is not shown", c.id.debug_text());
      return;
    }
    desc.volume = true;
    desc.depth = std::max(1u, c.image.size.depth_or_array_layers);
    // The upload loop runs up to desc.mip_levels, so only the first level of a 3D image's data is
    // read.
    desc.mip_levels = 1;
  } else if (c.image.cube) {
    if (c.image.size.depth_or_array_layers != 6 || c.image.size.width != c.image.size.height) {
      spdlog::warn("engine::render: cube image {} is not six square faces; it is not shown", c.id.debug_text());
      return;
    }
    desc.layers = 6;
    desc.cube = true;
  }
  // Block-compressed texels go up as they are where the device takes them, else decoded to RGBA8.
  decltype(block_decoder(*fmt)) decoder;
  if (gpu::format_block(*fmt).width > 1 && !r.supports_format(*fmt, desc.usage)) {
    // The CPU decoder takes one layer: cube images of such formats are not shown either.
    if (!desc.cube) decoder = block_decoder(*fmt);
    if (!decoder) {
      spdlog::warn(
          "engine::render: image {} is block-compressed in a format this device does not take and that is not "
          "decoded on the CPU; it is not shown",
          c.id.debug_text());
      // A texture left from the image's earlier contents is removed, so that the image is missing
      // instead of showing old texels.
      if (auto* g = images.get(c.id)) {
        r.destroy_texture(g->texture);
        images.images.erase(c.id);
      }
      return;
    }
    // The decoded texture keeps the source's sRGB or linear reading, so sampling gives the same
    // colours as the compressed one would.
    desc.format = gpu::is_srgb(*fmt) ? gpu::Format::Rgba8Srgb : gpu::Format::Rgba8Unorm;
  }
  // operator[] adds an empty slot for a new image. The failure path below has to erase it again,
  // or lookups would find an entry without a texture.
  auto& slot = images.images[c.id];
  if (!slot.texture || !(slot.desc == desc)) {
    if (slot.texture) r.destroy_texture(slot.texture);
    slot = {};
    auto t = r.create_texture(desc);
    if (!t) {
      images.images.erase(c.id);
      report_gpu(render, t.error());
      return;
    }
    slot = {*t, desc, c.image.format, {}};
  }
  // Set even when the texture was reused: a decoded BC1 image and a plain RGBA8 one can have equal
  // descriptions but different source formats. The sampler can change without the texture doing so
  // either.
  slot.source_format = c.image.format;
  slot.sampler = detail::to_gpu_sampler(c.image.sampler);
  // An image without texels, such as a render target, needs just the texture.
  if (!c.image.data) return;
  // Levels are stored largest first, one after another.
  std::size_t offset = 0;
  std::vector<std::uint8_t> decoded;
  // For a 4x4 RGBA8 image with three levels, the levels take 64, 16 and 4 bytes and start at 0, 64
  // and 80. Each side is halved but stays at least 1.
  for (std::uint32_t level = 0; level < desc.mip_levels; ++level) {
    const std::uint32_t w = std::max(1u, desc.width >> level), h = std::max(1u, desc.height >> level);
    const auto bytes = level_size(c.image.format, w, h, desc.depth) * desc.layers;
    // Data that ends early fills the levels it holds completely; a partial level is not sent, as
    // the span would reach past the data.
    if (offset + bytes > c.image.data->size()) break;
    auto texels = std::span<const std::uint8_t>(*c.image.data).subspan(offset, bytes);
    if (decoder) {
      // Four bytes per texel, whatever the source format, since the texture was made as RGBA8
      // above.
      decoded.assign(std::size_t{w} * h * 4, 0);
      if (!bc::decode_level(decoder->first, decoder->second, w, h, texels, decoded)) break;
      texels = decoded;
    }
    auto ok = r.write_texture(slot.texture, level, {0, 0, w, h}, texels);
    if (!ok) {
      report_gpu(render, ok.error());
      return;
    }
    offset += bytes;
  }
}

// The runs of a large indexed triangle list (GpuMesh::runs) and its indices in their order; none for a
// smaller mesh or one without positions.
std::optional<Indices> index_runs(const Mesh& m, std::vector<GpuMesh::Run>& runs) {
  // Groups triangles that lie near each other into runs, each with its own bounding box, so that
  // parts of a large mesh can be told apart by place. Triangles are put into the cells of a flat
  // grid over the mesh and their indices rewritten cell by cell. Vertices stay where they are. The
  // caller must use the returned indices together with `runs`, as the runs' offsets point into
  // them.
  const Indices* idx = m.indices();
  const auto positions = m.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION);
  if (!idx || !positions || m.primitive_topology() != PrimitiveTopology::TriangleList) return std::nullopt;
  // Rounds down, so one or two indices left over at the end form no triangle and are not carried
  // into the new list.
  const std::size_t triangles = idx->len() / 3;
  if (triangles < GpuMesh::kRunsFrom) return std::nullopt;
  const std::optional<Aabb> box = m.compute_aabb();
  if (!box) return std::nullopt;
  // The grid's two axes: the widest two of the box.
  const Vec3 lo = box->min(), size = box->max() - lo;
  const float extent[3] = {size.x, size.y, size.z};
  // Three swaps sort the axes by extent, widest first. For extents (1, 5, 3) the result is a = 1,
  // b = 2, c = 0: the grid lies over y and z, and x is ignored.
  int a = 0, b = 1, c = 2;
  if (extent[b] > extent[a]) std::swap(a, b);
  if (extent[c] > extent[a]) std::swap(a, c);
  if (extent[c] > extent[b]) std::swap(b, c);
  // About kRunTriangles triangles a cell, the cells about as wide along both axes.
  const double cells = static_cast<double>(triangles) / GpuMesh::kRunTriangles;
  // For 16 cells over a box of 4 by 1, ratio is 4, along_a is round(sqrt(64)) = 8 and along_b is
  // ceil(16 / 8) = 2, which gives cells of 0.5 by 0.5. Limiting ratio to `cells` keeps a long thin
  // mesh to about `cells` by 1, and a zero second extent takes the same value without a division
  // by zero.
  const double ratio = extent[b] > 0.0f ? std::min<double>(extent[a] / extent[b], cells) : cells;
  const auto along_a = static_cast<std::size_t>(std::max(1.0, std::round(std::sqrt(cells * ratio))));
  const auto along_b = static_cast<std::size_t>(std::max(1.0, std::ceil(cells / static_cast<double>(along_a))));
  const auto axis = [](Vec3 v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; };
  const auto cell_of = [&](float v, int k, std::size_t count) {
    const float span = extent[k];
    // An axis without extent has a single usable cell, and dividing by its span would be a
    // division by zero.
    if (!(span > 0.0f)) return std::size_t{0};
    const auto cell = static_cast<std::size_t>(std::max(0.0f, (v - axis(lo, k)) / span * static_cast<float>(count)));
    // A value on the upper edge of the box gives exactly `count`, one past the last cell, so it is
    // brought back into that cell.
    return std::min(cell, count - 1);
  };
  // A counting sort of triangles by cell. `start` has one more entry than there are cells, so that
  // start[k] and start[k + 1] bound cell k once the counts are summed.
  std::vector<std::uint32_t> cell(triangles), start(along_a * along_b + 1, 0);
  for (std::size_t t = 0; t < triangles; ++t) {
    const Vec3 centre =
        ((*positions)[idx->get(t * 3)] + (*positions)[idx->get(t * 3 + 1)] + (*positions)[idx->get(t * 3 + 2)]) *
        (1.0f / 3.0f);
    cell[t] = static_cast<std::uint32_t>(cell_of(axis(centre, b), b, along_b) * along_a +
                                         cell_of(axis(centre, a), a, along_a));
    // Counting one place further along makes the running sum below turn counts into first
    // positions. For triangles in cells 1, 0, 1 the counts are 0, 1, 2 and the sums 0, 1, 3.
    ++start[cell[t] + 1];
  }
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<std::uint32_t> order(triangles);
  std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
  // `next` is a copy that moves on as cells fill, while `start` keeps the bounds. In the example
  // above, order becomes 1, 0, 2; triangles of one cell keep their original order.
  for (std::size_t t = 0; t < triangles; ++t) order[next[cell[t]]++] = static_cast<std::uint32_t>(t);
  std::vector<std::uint32_t> sorted;
  sorted.reserve(triangles * 3);
  for (std::size_t k = 0; k + 1 < start.size(); ++k) {
    // Empty cells make no run. The box below is started from the cell's first vertex, which an
    // empty cell does not have.
    if (start[k] == start[k + 1]) continue;
    Vec3 rlo = (*positions)[idx->get(order[start[k]] * 3)], rhi = rlo;
    for (std::uint32_t i = start[k]; i < start[k + 1]; ++i)
      for (int v = 0; v < 3; ++v) {
        const std::uint32_t vertex = idx->get(std::size_t{order[i]} * 3 + v);
        rlo = Vec3::min(rlo, (*positions)[vertex]);
        rhi = Vec3::max(rhi, (*positions)[vertex]);
        sorted.push_back(vertex);
      }
    // Triangle positions times three are index positions: in the example, cell 0 gives first 0 and
    // count 3, and cell 1 gives first 3 and count 6.
    runs.push_back({Aabb::from_min_max(rlo, rhi), start[k] * 3, (start[k + 1] - start[k]) * 3});
  }
  if (!idx->is_u16()) return Indices::u32(std::move(sorted));
  // The list is reordered but holds the same vertex numbers, so they still fit in 16 bits and the
  // index format of the mesh does not change.
  return Indices::u16(std::vector<std::uint16_t>(sorted.begin(), sorted.end()));
}

// Vertex and index buffers of a mesh: attributes one after another (each at a 16-byte boundary), in
// the order of their ids.
void upload_mesh(ecs::World& render, gpu::Renderer& r, GpuMeshes& meshes, const MeshChange& c) {
  auto drop = [&] {
    if (auto it = meshes.meshes.find(c.id); it != meshes.meshes.end()) {
      r.destroy_buffer(it->second.vertex_buffer);
      if (it->second.index_buffer) r.destroy_buffer(it->second.index_buffer);
      meshes.meshes.erase(it);
    }
  };
  // The old buffers go before anything is checked, so a changed mesh that is then refused or fails
  // to upload is not drawn with its earlier data. The same call carries out a removal, which has
  // no mesh.
  drop();
  if (!c.mesh) return;
  const Mesh& m = *c.mesh;
  if (m.count_vertices() == 0) return;
  // Every attribute needs a value per vertex, and every index a vertex: the GPU would read outside the
  // buffers otherwise.
  if (!m.is_consistent()) {
    spdlog::warn(
        "engine::render: mesh {} has attributes of different lengths or indices past its vertices; it is not drawn",
        c.id.debug_text());
    return;
  }
  GpuMesh g;
  g.topology = m.primitive_topology();
  g.vertex_count = static_cast<std::uint32_t>(m.count_vertices());
  std::uint64_t size = 0;
  for (auto& a : m.attributes()) {
    g.slots.push_back({a.attribute.id, a.attribute.format, size});
    // Rounds up to a multiple of 16: 20 bytes of data take 32, so the next attribute starts at 32.
    // The final sum is the size of the buffer.
    size += (a.bytes.size() + 15) / 16 * 16;
  }
  auto vb = r.create_buffer({size, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  if (!vb) {
    report_gpu(render, vb.error());
    return;
  }
  g.vertex_buffer = *vb;
  // Slots were added in the order of attributes(), so index i pairs each attribute with its
  // offset.
  for (std::size_t i = 0; i < m.attributes().size(); ++i)
    if (auto ok = r.write_buffer(g.vertex_buffer, g.slots[i].offset, m.attributes()[i].bytes); !ok)
      report_gpu(render, ok.error());
  // Fills g.runs as well. When it gives no indices, the mesh's own are used as they are and the
  // runs stay empty.
  const std::optional<Indices> in_runs = index_runs(m, g.runs);
  if (const Indices* idx = in_runs ? &*in_runs : m.indices(); idx && idx->len() > 0) {
    auto ib = r.create_buffer({idx->bytes().size(), gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst});
    if (!ib) {
      // `g` is not in the map yet, so nothing else would free the vertex buffer.
      r.destroy_buffer(g.vertex_buffer);
      report_gpu(render, ib.error());
      return;
    }
    g.index_buffer = *ib;
    g.index_format = idx->is_u16() ? gpu::IndexFormat::Uint16 : gpu::IndexFormat::Uint32;
    g.index_count = static_cast<std::uint32_t>(idx->len());
    if (auto ok = r.write_buffer(g.index_buffer, 0, idx->bytes()); !ok) report_gpu(render, ok.error());
  } else if (m.indices()) {
    // An index list with no entries names no triangles: drawn without an index buffer, the mesh would take
    // its vertices three by three instead.
    g.vertex_count = 0;
  }
  meshes.meshes[c.id] = std::move(g);
}

// The mesh's slices in the allocator's shared slabs, and the frame's record of what was placed.
void place_mesh(ecs::World& render, gpu::Renderer& r, MeshChange& c) {
  // Runs after upload_mesh, which only reads the change, so the mesh data is still whole here and
  // can be moved into the record at the end.
  auto& allocator = render.resource_mut<MeshAllocator>();
  auto& record = render.resource_mut<ExtractedMeshes>();
  const bool had = allocator.contains(c.id);
  const auto& settings = render.resource<MeshAllocatorSettings>();
  // A mesh that already has slices is kept up to date even after placement is switched off;
  // otherwise its slices would hold old data or outlive the mesh.
  if (!settings.place_meshes && !had) return;
  if (!c.mesh) {
    allocator.free(r, c.id);
    record.removed.push_back(c.id);
    return;
  }
  auto placed = allocator.allocate(r, c.id, *c.mesh, settings);
  if (!placed) report_gpu(render, placed.error());
  if (!placed || !*placed) {
    // allocate frees the earlier slices before it places, so a failed change leaves the mesh
    // without any and readers must treat it as removed.
    if (had) record.removed.push_back(c.id);
    return;
  }
  if (had) record.modified.push_back(c.id);
  record.extracted.emplace_back(c.id, std::move(*c.mesh));
}

// The bytes a change sends to the GPU (removals send none).
std::uint64_t upload_bytes(const ImageChange& c) {
  std::uint64_t n = 0;
  // An image without texels counts as zero, and so does a removal. For a Regions change the image
  // is empty and the rectangles below are counted instead.
  if (c.kind == ImageChange::Kind::Full && c.image.data) n = c.image.data->size();
  for (auto& [rect, bytes] : c.regions) n += bytes.size();
  return n;
}
std::uint64_t upload_bytes(const MeshChange& c) {
  if (!c.mesh) return 0;
  std::uint64_t n = 0;
  for (auto& a : c.mesh->attributes()) n += a.bytes.size();
  if (const Indices* idx = c.mesh->indices()) n += idx->bytes().size();
  return n;
}

// Applies queued asset changes within the frame's budget, then brings the window surfaces in line
// with the extracted windows. Both must be done before queue_passes, which looks up the textures
// and surfaces that cameras, quads and screenshots name.
void prepare_assets(ecs::World& render) {
  report_pending(render);
  if (!renderer_usable(render)) return;
  auto& r = *render.resource<RenderDevice>().renderer;
  auto& images = render.resource_mut<GpuImages>();
  auto& frame = render.resource_mut<ExtractedFrame>();
  auto& meshes = render.resource_mut<GpuMeshes>();
  // Meshes before images, as they arrived; what passes the budget waits for the next frame.
  auto& queue = render.resource_mut<RenderState>().queued_uploads;
  for (auto& c : frame.meshes) queue.emplace_back(std::move(c));
  for (auto& c : frame.images) queue.emplace_back(std::move(c));
  frame.meshes.clear();
  frame.images.clear();
  // Cleared even when no mesh changes, so that modules reading the record do not handle last
  // frame's placements twice.
  render.resource_mut<ExtractedMeshes>() = ExtractedMeshes{};
  render.resource_mut<MeshAllocator>().begin_frame();
  std::uint64_t sent = 0;
  bool any = false;
  // With a budget of 100 and changes of 60, 30 and 20 bytes, the first two go (90) and the third
  // waits, since 110 is over. The loop stops there and does not look for a smaller change further
  // back, so changes to one asset are applied in the order they came.
  while (!queue.empty()) {
    const std::uint64_t bytes = std::visit([](const auto& c) { return upload_bytes(c); }, queue.front());
    // The first change of a frame always goes, however large; the others only within the budget.
    if (any && frame.upload_budget.bytes_per_frame && sent + bytes > *frame.upload_budget.bytes_per_frame) break;
    sent += bytes;
    any = true;
    auto change = std::move(queue.front());
    queue.pop_front();
    if (auto* m = std::get_if<MeshChange>(&change)) {
      upload_mesh(render, r, meshes, *m);
      place_mesh(render, r, *m);
      continue;
    }
    const auto& c = std::get<ImageChange>(change);
    // Counts each image change taken from the queue, whatever its kind and whether or not the
    // upload succeeds.
    ++images.generation;
    switch (c.kind) {
      case ImageChange::Kind::Remove:
        if (auto* g = images.get(c.id)) {
          r.destroy_texture(g->texture);
          images.images.erase(c.id);
        }
        break;
      case ImageChange::Kind::Full:
        upload_full(render, r, images, c);
        // Looked up again because upload_full may have refused the image or erased its slot.
        if (auto it = images.images.find(c.id); it != images.images.end()) images.mark_changed(it->second);
        break;
      case ImageChange::Kind::Regions: {
        auto it = images.images.find(c.id);
        // Regions can arrive for an image whose texture is no longer there, for example after a
        // full upload queued before them failed; there is nothing to write into.
        if (it == images.images.end()) break;
        GpuImage* g = &it->second;
        images.mark_changed(*g);
        for (auto& [rect, bytes] : c.regions) {
          auto ok = r.write_texture(g->texture, 0, {rect.min.x, rect.min.y, rect.width(), rect.height()}, bytes);
          if (!ok) report_gpu(render, ok.error());
        }
        break;
      }
    }
  }
  // Window surfaces follow the window entities.
  auto& surfaces = render.resource_mut<WindowSurfaces>();
  const bool null_backend = r.backend() == gpu::Backend::Null;
  std::unordered_set<std::uint64_t> alive;
  for (auto& w : frame.windows) {
    if (!w.handle && !null_backend) continue;
    // A window of zero size is not marked alive, so a surface it had is destroyed below and made
    // again once the window has a size.
    if (w.width == 0 || w.height == 0) continue;
    alive.insert(w.entity.bits);
    auto it = surfaces.surfaces.find(w.entity.bits);
    // The surface belongs to the native window it was made from, so a new handle needs a new
    // surface. Setting `it` to end sends the window into the creation branch below.
    if (it != surfaces.surfaces.end() && it->second.handle != w.handle) {
      r.destroy_surface(it->second.surface);
      surfaces.surfaces.erase(it);
      it = surfaces.surfaces.end();
    }
    if (it == surfaces.surfaces.end()) {
      auto s = r.create_surface(w.handle, w.width, w.height);
      if (!s) {
        report_gpu(render, s.error());
        // No entry is stored, so creation is tried again in the next frame.
        continue;
      }
      // Vsync is set only when it is not wanted, which relies on a new surface starting with it
      // on.
      if (!w.vsync) r.set_surface_vsync(*s, false);
      surfaces.surfaces[w.entity.bits] = {*s, w.width, w.height, w.handle, w.vsync};
      continue;
    }
    if (it->second.width != w.width || it->second.height != w.height) {
      r.resize_surface(it->second.surface, w.width, w.height);
      it->second.width = w.width;
      it->second.height = w.height;
    }
    if (it->second.vsync != w.vsync) {
      r.set_surface_vsync(it->second.surface, w.vsync);
      it->second.vsync = w.vsync;
    }
  }
  // Goes by `alive` and not by window events, so closed windows and those that lost their handle
  // or size are all covered.
  for (auto it = surfaces.surfaces.begin(); it != surfaces.surfaces.end();) {
    if (!alive.count(it->first)) {
      r.destroy_surface(it->second.surface);
      it = surfaces.surfaces.erase(it);
    } else {
      ++it;
    }
  }
}

std::optional<gpu::PassTarget> resolve(ecs::World& render, std::optional<ecs::Entity> window,
                                       std::optional<AssetId<Image>> image) {
  // A window takes precedence over an image. In the result one of the two ids is set and the other
  // is 0.
  if (window) {
    auto& s = render.resource<WindowSurfaces>().surfaces;
    if (auto it = s.find(window->bits); it != s.end()) return gpu::PassTarget{0, it->second.surface};
    return std::nullopt;
  }
  if (image) {
    // A texture made without the render-target usage cannot be drawn to, so it counts as a missing
    // target.
    if (auto* g = render.resource<GpuImages>().get(*image); g && (g->desc.usage & gpu::TextureUsage::RenderTarget))
      return gpu::PassTarget{g->texture, 0};
  }
  return std::nullopt;
}

// A frame that captures shows what the frames after it show: before any pass asks whether its
// pipelines are ready (a compute pass whose pipeline is still compiling is left out of the frame), it
// finishes the compiles under way, so that what a screenshot holds does not depend on how fast they ran.
// With FinishCompilesEveryFrame every frame does.
void finish_compiles_for_captures(ecs::World& render) {
  const bool every = render.contains_resource<FinishCompilesEveryFrame>();
  // Nothing needs waiting for in a frame without captures, which lets ordinary frames go on while
  // pipelines compile.
  if ((!every && render.resource<ExtractedFrame>().screenshots.empty()) || !renderer_usable(render)) return;
  render.resource<RenderDevice>().renderer->wait_for_pipelines();
}

void queue_passes(ecs::World& render) {
  auto& plan = render.resource_mut<FramePlan>();
  // Starts the frame with an empty plan, even when nothing can be rendered, so that cleanup_frame
  // does not find last frame's captures in it.
  plan = FramePlan{};
  // The interface quads of every kind of node, in drawing order.
  auto quads = std::move(render.resource_mut<ExtractedUiQuads>().quads);
  // Emptied before the check for a usable renderer, so quads do not pile up while rendering is
  // stopped. The clear is needed because a moved-from vector is not guaranteed to be empty.
  render.resource_mut<ExtractedUiQuads>().quads.clear();
  if (!renderer_usable(render)) return;
  // Sorted once for all cameras; each pass then picks out its own quads in that order. Quads with
  // equal keys stay in the order they were extracted.
  std::stable_sort(quads.begin(), quads.end(), [](auto& a, auto& b) { return a.sort < b.sort; });
  auto& frame = render.resource_mut<ExtractedFrame>();
  const auto& images = render.resource<GpuImages>();
  for (auto& cam : frame.cameras) {
    auto target = resolve(render, cam.window, cam.image);
    if (!target) continue;
    gpu::RenderPass pass;
    pass.target = *target;
    pass.clear = cam.clear;
    pass.samples = cam.samples;
    for (auto& q : quads) {
      if (q.camera != cam.entity) continue;
      if (q.image) {
        auto* g = images.get(*q.image);
        // A quad whose image is not on the GPU yet, for instance because it waits past the upload
        // budget, is left out of this frame and not drawn untextured.
        if (!g || !(g->desc.usage & gpu::TextureUsage::Sampled)) continue;
        q.quad.texture = g->texture;
      }
      pass.quads.push_back(q.quad);
    }
    // The passes are queued in camera order. The prepasses, later passes and mesh draws start
    // empty here and are added to the plan's entry by other systems.
    pass.label = "main";
    plan.views.push_back({cam.entity, {}, std::move(pass), {}, {}, false});
  }
  for (auto& s : frame.screenshots) {
    auto target = resolve(render, s.window, s.image);
    if (!target) {
      spdlog::warn("engine::render: screenshot target is not on the GPU; nothing captured");
      if (auto* main = main_world(render)) main->despawn(s.entity);
      // Gives the request up: the entity is despawned and its id forgotten, so that no later frame
      // looks for it.
      render.resource_mut<RenderState>().requested_screenshots.erase(s.entity.bits);
      continue;
    }
    // The two lists grow together, because cleanup_frame matches capture i with entity i.
    plan.captures.push_back(*target);
    plan.capture_entities.push_back(s.entity);
  }
}

void draw_frame(ecs::World& render) {
  auto& out = render.resource_mut<FrameOutput>();
  // Without this, a frame that fails or is skipped would leave the previous result for
  // cleanup_frame to deliver.
  out.result.reset();
  if (!renderer_usable(render)) return;
  auto& plan = render.resource_mut<FramePlan>();
  const auto passes = plan.take_ordered();
  auto res = render.resource<RenderDevice>().renderer->render_frame(passes, plan.captures);
  if (!res) {
    report_gpu(render, res.error());
    return;
  }
  // Problems that did not stop the frame: they are reported one by one and the result is still
  // used.
  for (auto& e : res->problems) report_gpu(render, e);
  out.result = std::move(*res);
}

void cleanup_frame(ecs::World& render) {
  auto& state = render.resource_mut<RenderState>();
  std::vector<std::string> messages;
  {
    std::lock_guard lock(state.validation->mutex);
    // The messages are taken out under the lock and reported after it is released. A handler that
    // causes another message would otherwise wait on the mutex its own thread holds.
    messages.swap(state.validation->messages);
  }
  for (auto& m : messages) report(render, RenderError{RenderErrorKind::Validation, m});
  ecs::World* main = main_world(render);
  if (!main) return;
  auto& plan = render.resource<FramePlan>();
  auto& out = render.resource_mut<FrameOutput>();
  for (std::size_t i = 0; i < plan.capture_entities.size(); ++i) {
    const auto e = plan.capture_entities[i];
    // Each capture ends here whether it worked or not: its id is forgotten and its entity
    // despawned, so a failed screenshot is not tried again.
    render.resource_mut<RenderState>().requested_screenshots.erase(e.bits);
    const gpu::CapturedImage* cap =
        out.result && i < out.result->captures.size() && out.result->captures[i] ? &*out.result->captures[i] : nullptr;
    auto fmt = cap ? detail::from_gpu_format(cap->format) : std::nullopt;
    if (!cap || !fmt) {
      spdlog::warn("engine::render: screenshot could not be read back");
    } else {
      Image img;
      img.size = {cap->width, cap->height, 1};
      img.format = *fmt;
      img.data = cap->texels;
      img.usage = TextureUsages::COPY_DST | TextureUsages::TEXTURE_BINDING;
      // Kept for the main world only, so if the image is added to the assets, extract_images does
      // not send it back to the GPU.
      img.asset_usage = RenderAssetUsages::MAIN_WORLD;
      // The event is sent before the despawn below, while its target entity still exists.
      main->trigger_targets(ScreenshotCaptured{std::move(img)}, e);
    }
    main->despawn(e);
  }
  main->flush();
}

}  // namespace

void report_render_error(ecs::World& render, const gpu::Error& error) { report_gpu(render, error); }

std::vector<gpu::RenderPass> FramePlan::take_ordered() {
  // Puts the frame's passes into one list: those before all views, then for each view its
  // prepasses, main pass and later passes. It moves them out, so a second call does not give them
  // again, while the captures and their entities stay in the plan for cleanup_frame.
  std::vector<gpu::RenderPass> out = std::move(before_views);
  before_views.clear();
  for (auto& v : views) {
    std::move(v.prepasses.begin(), v.prepasses.end(), std::back_inserter(out));
    // Opaque draws, so before the blended ones.
    if (!v.module_lit)
      v.main.draws.insert(v.main.draws.begin(), std::make_move_iterator(v.module_lit_fallback.begin()),
                          std::make_move_iterator(v.module_lit_fallback.end()));
    // The fallback draws are dropped when a module lit the view, since they would draw the same
    // geometry a second time.
    v.module_lit_fallback.clear();
    out.push_back(std::move(v.main));
    std::move(v.after.begin(), v.after.end(), std::back_inserter(out));
    v.prepasses.clear();
    v.after.clear();
  }
  return out;
}

bool rendering_active(ecs::World& render) { return renderer_usable(render); }

void detail::add_render_default_plugins(PluginGroup& g) {
  // The plugins this layer needs are added only where the group lacks them, so settings the app
  // gave to its own stay in force.
  if (!g.contains<InputPlugin>()) g.add(InputPlugin{});
  if (!g.contains<WindowPlugin>()) g.add(WindowPlugin{});
  if (!g.contains<AssetPlugin>()) g.add(AssetPlugin{});
  if (!g.contains<ImagePlugin>()) g.add(ImagePlugin{});
  if (!g.contains<MeshPlugin>()) g.add(MeshPlugin{});
  g.add(RenderPlugin{}).add(CameraPlugin{}).add(UiPlugin{}).add(ScreenshotPlugin{});
}

RenderErrorPolicy default_render_error_policy(const RenderError& error, ecs::World&) {
  // Lost devices and exhausted memory would fail again in each following frame, so the app ends.
  // Other errors are logged and rendering goes on.
  switch (error.kind) {
    case RenderErrorKind::OutOfMemory:
    case RenderErrorKind::DeviceLost:
      spdlog::error("engine::render: {}; ending the app", error.message);
      return RenderErrorPolicy::Shutdown;
    case RenderErrorKind::Validation:
      spdlog::warn("engine::render: validation: {}", error.message);
      return RenderErrorPolicy::Ignore;
    default: spdlog::error("engine::render: {}", error.message); return RenderErrorPolicy::Ignore;
  }
}

void set_render_error_handler(App& app, RenderErrorHandler handler) {
  // Replaces an earlier handler. It may be called before or after the plugin is built, as build
  // inserts an empty slot only when there is none.
  app.insert_resource(RenderErrorHandlerSlot{std::move(handler)});
}

gpu::Renderer* app_renderer(App& app) {
  auto* sub = app.render_app();
  if (!sub) return nullptr;
  auto* dev = sub->world().get_resource<RenderDevice>();
  // Also null when the render sub-app is there but no renderer could be created.
  return dev ? dev->renderer.get() : nullptr;
}

void RenderPlugin::build(App& app) {
  GpuSettings s = settings;
  if (auto o = gpu::backend_override_from_env()) s.backends = *o;
  if (auto warning = gpu::backend_override_warning()) spdlog::warn("engine::render: {}", *warning);
  auto sub = std::make_unique<SubApp>();
  auto& rw = sub->world();
  // Inserted before the renderer is created, because the message callback needs its queue and a
  // failed creation needs `pending`.
  rw.insert_resource(RenderState{});
  auto validation = rw.resource<RenderState>().validation;

  gpu::RendererDesc desc;
  desc.backends = s.backends;
  desc.power_preference = s.power_preference;
  desc.validation = s.validation;
  desc.pipeline_cache_path = s.pipeline_cache_path;
  desc.async_pipelines = s.async_pipelines;
  // The callback holds its own share of the queue, so the queue stays valid for as long as the
  // renderer keeps the callback, whatever becomes of the render world.
  if (s.validation)
    desc.on_message = [validation](gpu::MessageSeverity, std::string_view m) {
      std::lock_guard lock(validation->mutex);
      validation->messages.emplace_back(m);
    };
  auto renderer = gpu::Renderer::create(desc);
  RenderAdapterInfo info;
  if (renderer) {
    const auto& a = (*renderer)->adapter();
    info = {a.name, a.driver, a.vendor_id, a.device_id, a.backend, a.driver_name, a.driver_info};
    rw.insert_resource(RenderDevice{std::shared_ptr<gpu::Renderer>(std::move(*renderer))});
  } else {
    rw.insert_resource(RenderDevice{});
    // No handler can be asked during build, so the error waits for the first prepare_assets. The
    // render world is still set up, and its systems do nothing without a renderer.
    rw.resource_mut<RenderState>().pending =
        RenderError{kind_of(renderer.error().kind), "no renderer: " + renderer.error().message};
  }
  app.insert_resource(info);
  // The render world lives as long as the app; its device is looked up at each query, so that one
  // replaced later (tests) is the one measured.
  app.insert_resource(RenderMemory{[render_world = &rw]() -> std::optional<gpu::MemoryReport> {
    const auto* device = render_world->get_resource<RenderDevice>();
    if (!device || !device->renderer) return std::nullopt;
    return device->renderer->memory();
  }});
  // A budget or handler that the app inserted before adding the plugin is kept.
  if (!app.world().contains_resource<RenderAssetUploadBudget>()) app.insert_resource(RenderAssetUploadBudget{});
  if (!app.world().contains_resource<RenderErrorHandlerSlot>()) app.insert_resource(RenderErrorHandlerSlot{});

  rw.insert_resource(MainWorld{});
  rw.insert_resource(RenderEntityMap{});
  rw.insert_resource(GpuImages{});
  rw.insert_resource(GpuMeshes{});
  rw.insert_resource(MeshAllocatorSettings{});
  rw.insert_resource(MeshAllocator{});
  rw.insert_resource(ExtractedMeshes{});
  rw.insert_resource(ExtractedViews{});
  rw.insert_resource(ExtractedFrame{});
  rw.insert_resource(ExtractedUiQuads{});
  rw.insert_resource(WindowSurfaces{});
  rw.insert_resource(FramePlan{});
  rw.insert_resource(FrameOutput{});
  rw.insert_resource(ExtractStats{});
  auto& schedules = rw.schedules();
  schedules.entry(RenderStartup);
  schedules.entry(ExtractSchedule).add_systems(ecs::system(&extract_frame));
  auto& render = schedules.entry(Render);
  // The chain gives the order the systems rely on: assets and surfaces are ready before passes are
  // queued, the graphs add to the plan before it is drawn, and captures are delivered last.
  render.configure_sets(ecs::chain_sets(RenderSet::ExtractCommands, RenderSet::PrepareAssets, RenderSet::PrepareMeshes,
                                        RenderSet::Queue, RenderSet::PrepareResources, RenderSet::PrepareBindGroups,
                                        RenderSet::Draw, RenderSet::Cleanup));
  render.add_systems(ecs::system(&finish_compiles_for_captures).in_set(RenderSet::ExtractCommands));
  render.configure_sets(ecs::set<AllocateMeshes>().in_set(RenderSet::PrepareAssets));
  render.add_systems(ecs::system(&prepare_assets).in_set<AllocateMeshes>());
  render.configure_sets(ecs::set<QueueViewPasses>().in_set(RenderSet::Queue));
  render.add_systems(ecs::system(&queue_passes).in_set<QueueViewPasses>());
  render.add_systems(ecs::system(&draw_frame).in_set(RenderSet::Draw));
  render.add_systems(ecs::system(&cleanup_frame).in_set(RenderSet::Cleanup));
  sub->set_update_schedule(Render);
  sub->set_extract([](ecs::World& main, ecs::World& rw) {
    // Set on each frame before any schedule runs, so that systems in RenderStartup and
    // ExtractSchedule can reach the main world.
    rw.resource_mut<MainWorld>().world = &main;
    auto& state = rw.resource_mut<RenderState>();
    if (!state.started) {
      state.started = true;
      rw.try_run_schedule(RenderStartup);
    }
    rw.try_run_schedule(ExtractSchedule);
  });
  // add_render_graph finds the sub-app through the app and returns without doing anything when
  // there is none, so the sub-app must be inserted first. `rw` remains valid, as the move passes
  // on the pointer and not the SubApp itself.
  app.insert_render_app(std::move(sub));
  detail::add_render_graph(app);
}

}  // namespace engine::inline render
