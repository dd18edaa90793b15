/*
 * Keeps a CPU copy of the sprite atlas and the per-entity art tables, answers where an entity's
 * picture lies, and carries atlas changes to the GPU. update_entity_art fills EntityArt; a new
 * page then goes out whole through sync_atlas_image, while later changes travel as patches through
 * extract_atlas_patches to upload_atlas_patches. The atlas_rebuild flag decides between the two
 * paths: while it is set, waiting patches are dropped, because the CPU copy already contains them.
 * art_generation rises when the tables or the atlas image are replaced.
 */
#include "app/world/art/entity_art.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "app/frame/core/record_text.hpp"
#include "engine/render/render.hpp"
#include "engine/render/render_world.hpp"

namespace skarvendel_host::app::art {

namespace {

// The sum is made in 64 bits so that it cannot wrap: start 4294967295 with length 10 and limit
// 1024 gives 1024, where a 32-bit sum would give 9.
std::uint32_t saturating_end(std::uint32_t start, std::uint32_t length, std::uint32_t limit) {
  const std::uint64_t end = std::uint64_t{start} + length;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, limit));
}

bool same_quad(const HostAtlasSpriteQuad& a, const HostAtlasSpriteQuad& b) {
  return a.entityId == b.entityId && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.spriteWidth == b.spriteWidth && a.spriteHeight == b.spriteHeight && a.anchorX == b.anchorX &&
         a.anchorY == b.anchorY && a.reserved == b.reserved;
}

// With equal sizes, finding every id of `a` in `b` proves that both hold the same ids, so one
// direction is enough.
bool same_quads(const std::unordered_map<std::uint32_t, HostAtlasSpriteQuad>& a,
                const std::unordered_map<std::uint32_t, HostAtlasSpriteQuad>& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [id, quad] : a) {
    const auto it = b.find(id);
    if (it == b.end() || !same_quad(quad, it->second)) return false;
  }
  return true;
}

// A frame that is empty or whose byte count is not width x 4 x height is ignored and the earlier
// page stays. A page of the known size yields one patch per new revision; a first or resized page
// replaces the copy and asks for a rebuild.
void take_atlas(EntityArt& art, const core::AtlasFrameView& frame) {
  const std::uint64_t length = std::uint64_t{frame.width} * 4 * frame.height;
  if (length == 0 || frame.pixels.size() != length) return;
  if (art.atlas_width == frame.width && art.atlas_height == frame.height && art.atlas_pixels.size() == length) {
    if (art.atlas_revision && *art.atlas_revision == frame.revision) return;
    art.atlas_revision = frame.revision;
    // A negative origin would turn into a huge unsigned value, be clamped to the page edge and end
    // in the whole-page case below.
    std::uint32_t x0 = std::min(static_cast<std::uint32_t>(frame.dirty_x), frame.width);
    std::uint32_t y0 = std::min(static_cast<std::uint32_t>(frame.dirty_y), frame.height);
    std::uint32_t x1 = saturating_end(static_cast<std::uint32_t>(frame.dirty_x),
                                      static_cast<std::uint32_t>(frame.dirty_width), frame.width);
    std::uint32_t y1 = saturating_end(static_cast<std::uint32_t>(frame.dirty_y),
                                      static_cast<std::uint32_t>(frame.dirty_height), frame.height);
    // A new revision with an empty rectangle does not tell what changed, so the whole page becomes
    // the patch. On a page 512 wide, dirty_x 600 clamps both x0 and x1 to 512 and lands here.
    if (x0 >= x1 || y0 >= y1) {
      x0 = y0 = 0;
      x1 = frame.width;
      y1 = frame.height;
    }
    AtlasPatch patch{{}, x0, y0, x1 - x0, y1 - y0};
    const std::size_t row_bytes = std::size_t{patch.width} * 4;
    patch.pixels.resize(row_bytes * patch.height);
    for (std::uint32_t y = y0; y < y1; ++y) {
      // The page copy and the frame have the same size and so share this offset: width 256, x0 10
      // and y 2 give (512 + 10) x 4 = 2088. The patch has its own row numbering from 0.
      const std::size_t at = (std::size_t{y} * frame.width + x0) * 4;
      std::memcpy(art.atlas_pixels.data() + at, frame.pixels.data() + at, row_bytes);
      std::memcpy(patch.pixels.data() + std::size_t{y - y0} * row_bytes, frame.pixels.data() + at, row_bytes);
    }
    art.pending_patches.push_back(std::move(patch));
    return;
  }
  art.atlas_width = frame.width;
  art.atlas_height = frame.height;
  art.atlas_pixels.assign(frame.pixels.begin(), frame.pixels.end());
  art.atlas_rebuild = true;
  // Waiting patches were cut for the replaced page and may not fit the new size.
  art.pending_patches.clear();
  art.atlas_revision = frame.revision;
}

// A zero image dimension is divided as 1, which keeps the result finite before any page has
// arrived.
engine::Vec2 uv_scale_of(float w, float h, std::uint32_t image_w, std::uint32_t image_h) {
  return {w / static_cast<float>(image_w ? image_w : 1), h / static_cast<float>(image_h ? image_h : 1)};
}

}  // namespace

// The new tables are built aside and compared with the stored ones, so a tick that changes nothing
// leaves the generation alone. For a repeated entity id the last record wins. New atlas pixels
// alone do not raise the generation here, since they move no rectangle.
void update_entity_art(EntityArt& art, const core::AtlasFrameView& frame) {
  take_atlas(art, frame);
  std::unordered_map<std::uint32_t, HostAtlasSpriteQuad> quads;
  for (const HostAtlasSpriteQuad& q : frame.quads) quads.insert_or_assign(q.entityId, q);
  core::PoseTable poses;
  core::refresh_pose_table(poses, frame.poses);
  std::unordered_set<std::uint32_t> changed_sheets;
  std::unordered_map<std::uint32_t, HdSpriteFrame> hd;
  for (const HostHdSpriteFrame& r : frame.hd_frames) {
    // Written as a negation so that a NaN scale is rejected too; resolve_entity_art divides by
    // this scale.
    if (!(r.scale > 0) || r.sheetWidth == 0 || r.sheetHeight == 0) continue;
    // A record without a path relies on the one remembered for its sheet id, and is skipped if
    // there is none. The shared string is replaced only when its text differs.
    if (r.path) {
      std::string text = core::c_string_text(r.path).value_or("");
      const auto known = art.sheet_paths.find(r.sheetId);
      if (known == art.sheet_paths.end() || *known->second != text)
        art.sheet_paths[r.sheetId] = std::make_shared<const std::string>(std::move(text));
    }
    const auto path = art.sheet_paths.find(r.sheetId);
    if (path == art.sheet_paths.end()) continue;
    const SheetKey key{path->second, r.sheetWidth, r.sheetHeight};
    // A new path or size means the id now stands for another image; a sheet id seen for the first
    // time counts as changed as well.
    if (const auto k = art.sheet_keys.find(r.sheetId); k == art.sheet_keys.end() || !(k->second == key)) {
      art.sheet_keys.insert_or_assign(r.sheetId, key);
      changed_sheets.insert(r.sheetId);
    }
    hd.insert_or_assign(r.entityId, HdSpriteFrame{r.cellX,
                                                  r.cellY,
                                                  r.cellWidth,
                                                  r.cellHeight,
                                                  r.sheetWidth,
                                                  r.sheetHeight,
                                                  r.anchorX,
                                                  r.anchorY,
                                                  r.sheetId,
                                                  r.scale,
                                                  {r.tint[0], r.tint[1], r.tint[2], r.tint[3]},
                                                  (r.flags & 4) != 0});
  }
  // A retained frame lives only while its entity still has an HD frame and its sheet id still
  // means the same image. When an entity goes from a loaded sheet to one still loading, the old
  // frame therefore stays available to draw.
  std::erase_if(art.retained_frames, [&](const auto& item) {
    return !hd.contains(item.first) || changed_sheets.contains(item.second.sheet_id);
  });
  for (const auto& [id, f] : hd)
    if (sheet_image(art, f.sheet_id)) art.retained_frames.insert_or_assign(id, f);
  // changed_sheets needs its own check: the HD frames hold a sheet id but no path, so a new file
  // under the same id would compare equal.
  if (changed_sheets.empty() && same_quads(quads, art.sprite_quads) && poses == art.pose_table && hd == art.hd_frames)
    return;
  art.sprite_quads = std::move(quads);
  art.pose_table = std::move(poses);
  art.hd_frames = std::move(hd);
  ++art.art_generation;
}

// Goes from sheet id to key to load state, and gives nothing if a step is missing or the sheet is
// not ready. Ids with the same path and size share one state.
std::optional<engine::Handle<engine::Image>> sheet_image(const EntityArt& art, std::uint32_t sheet_id) {
  const auto key = art.sheet_keys.find(sheet_id);
  if (key == art.sheet_keys.end()) return std::nullopt;
  const auto state = art.sheet_states.find(key->second);
  if (state == art.sheet_states.end() || !state->second.ready()) return std::nullopt;
  return std::get<engine::Handle<engine::Image>>(state->second.state);
}

// Tries the current HD frame, then the retained one, then the atlas quad; the first with an image
// wins. With none of them the result keeps kind None and no image.
ResolvedArt resolve_entity_art(const EntityArt& art, std::uint32_t entity_id) {
  ResolvedArt out;
  const auto from_hd = [&](const HdSpriteFrame& f, engine::Handle<engine::Image> image) {
    // A cell 128 wide at x 256 in a sheet 1024 wide gives scale 0.125 and offset 0.25; at 4 sheet
    // pixels per classic pixel its size is 32.
    out.uv_scale = uv_scale_of(f.width, f.height, f.sheet_width, f.sheet_height);
    out.uv_offset = uv_scale_of(f.x, f.y, f.sheet_width, f.sheet_height);
    out.size = {f.width / f.scale, f.height / f.scale};
    out.anchor = {f.anchor_x / f.scale, f.anchor_y / f.scale};
    out.image = std::move(image);
    out.tint = f.tint;
    out.frame_flag = f.frame_flag;
    out.kind = ArtKind::Hd;
    return out;
  };
  for (const auto* table : {&art.hd_frames, &art.retained_frames})
    if (const auto f = table->find(entity_id); f != table->end())
      if (auto image = sheet_image(art, f->second.sheet_id)) return from_hd(f->second, std::move(*image));
  const auto it = art.sprite_quads.find(entity_id);
  if (it == art.sprite_quads.end() || !art.atlas_image) return out;
  const HostAtlasSpriteQuad& q = it->second;
  out.uv_scale = uv_scale_of(q.width, q.height, art.atlas_width, art.atlas_height);
  out.uv_offset = uv_scale_of(q.x, q.y, art.atlas_width, art.atlas_height);
  out.size = {static_cast<float>(q.spriteWidth ? q.spriteWidth : 1),
              static_cast<float>(q.spriteHeight ? q.spriteHeight : 1)};
  // anchorY is read as a signed 16-bit value, so the bits 0xFFFD mean -3.
  out.anchor = {static_cast<float>(q.anchorX), static_cast<float>(static_cast<std::int16_t>(q.anchorY))};
  out.image = art.atlas_image;
  out.kind = ArtKind::Atlas;
  return out;
}

engine::Image atlas_image(const EntityArt& art) {
  engine::Image image;
  image.size = {art.atlas_width, art.atlas_height, 1};
  image.mip_level_count = 1;
  image.format = engine::TextureFormat::Rgba8UnormSrgb;
  // EntityArt keeps its own pixels, because take_atlas goes on writing later changes into them.
  image.data = art.atlas_pixels;
  image.sampler = engine::ImageSampler::nearest();
  image.asset_usage = engine::RenderAssetUsages::RENDER_WORLD;
  return image;
}

void sync_atlas_image(ecs::World& world) {
  auto* art = world.get_resource_mut<EntityArt>();
  auto* images = world.get_resource_mut<engine::Assets<engine::Image>>();
  if (!art || !images || !art->atlas_rebuild) return;
  art->atlas_rebuild = false;
  engine::Image image = atlas_image(*art);
  // A later page goes in under the existing id, so the stored handle stays the same and
  // extract_atlas_patches sees no change of image.
  if (!art->atlas_image)
    art->atlas_image = images->add(std::move(image));
  else
    images->insert(art->atlas_image->id(), std::move(image));
  ++art->art_generation;
  if (auto* stats = world.get_resource_mut<AtlasUploadStats>()) {
    const std::uint64_t bytes = art->atlas_pixels.size();
    stats->frame_bytes += bytes;
    stats->total_bytes += bytes;
    ++stats->rebuilds;
  }
}

void extract_atlas_patches(ecs::World& render) {
  ecs::World* main = render.resource<engine::MainWorld>().world;
  auto* queue = render.get_resource_mut<RenderAtlasPatches>();
  if (!main || !queue) return;
  auto* art = main->get_resource_mut<EntityArt>();
  if (!art) return;
  std::optional<engine::AssetId<engine::Image>> id;
  if (art->atlas_image) id = art->atlas_image->id();
  // Patches still queued for another image must not reach this one's texture.
  if (id != queue->atlas_id) {
    queue->atlas_id = id;
    queue->patches.clear();
  }
  // The flag is only read here; sync_atlas_image clears it when it builds the image from the full
  // page.
  if (art->atlas_rebuild) {
    art->pending_patches.clear();
    queue->patches.clear();
    return;
  }
  auto* stats = main->get_resource_mut<AtlasUploadStats>();
  // The sizes are counted before the move, which leaves the patch's pixel vector without its
  // contents.
  for (AtlasPatch& patch : art->pending_patches) {
    if (stats) {
      stats->frame_bytes += patch.pixels.size();
      stats->total_bytes += patch.pixels.size();
      ++stats->patches;
    }
    queue->patches.push_back(std::move(patch));
  }
  art->pending_patches.clear();
}

// Until the device and the atlas's GPU image exist, the early returns leave the queue as it is, so
// the patches wait for a later frame.
void upload_atlas_patches(ecs::World& render) {
  auto* queue = render.get_resource_mut<RenderAtlasPatches>();
  const auto* device = render.get_resource<engine::RenderDevice>();
  if (!queue || queue->patches.empty() || !render.contains_resource<engine::GpuImages>() || !device ||
      !device->renderer || !queue->atlas_id)
    return;
  auto& images = render.resource_mut<engine::GpuImages>();
  auto found = images.images.find(*queue->atlas_id);
  if (found == images.images.end()) return;
  engine::GpuImage& gpu = found->second;
  // The queue is emptied before the writes, so a patch that does not fit or fails to write is not
  // tried again.
  std::vector<AtlasPatch> patches = std::move(queue->patches);
  queue->patches.clear();
  bool changed = false;
  for (const AtlasPatch& p : patches) {
    // Bounds are checked against the real texture, in 64 bits: x 1000 with width 64 does not fit a
    // texture 1024 wide.
    if (p.width == 0 || p.height == 0 || std::uint64_t{p.x} + p.width > gpu.desc.width ||
        std::uint64_t{p.y} + p.height > gpu.desc.height)
      continue;
    auto written = device->renderer->write_texture(gpu.texture, 0, {p.x, p.y, p.width, p.height}, p.pixels);
    if (!written) {
      engine::report_render_error(render, written.error());
      continue;
    }
    changed = true;
    queue->written_bytes += p.pixels.size();
  }
  // Shadow maps of casters masked by the atlas see the new texels.
  if (changed) images.mark_changed(gpu);
}

namespace {

// A new frame's counts start at zero before anything is handed over.
void start_upload_frame(ecs::ResMut<AtlasUploadStats> stats) {
  // Mutable access is taken only when there is a count to clear.
  if (stats->frame_bytes != 0) stats.get_mut().frame_bytes = 0;
}

}  // namespace

// Without a render app only the main-world half is registered. The upload sits between
// PrepareResources and Draw, so a frame draws with the patches written in it.
void ArtPlugin::build(engine::App& app) {
  app.init_resource<EntityArt>();
  app.init_resource<AtlasUploadStats>();
  app.add_systems(engine::First, ecs::system(&start_upload_frame, "skarvendel_host::app::art::start_upload_frame"));
  app.add_systems(engine::Update, ecs::system(&sync_atlas_image, "skarvendel_host::app::art::sync_atlas_image"));
  if (auto* sub = app.render_app()) {
    auto& rw = sub->world();
    rw.insert_resource(RenderAtlasPatches{});
    rw.schedules()
        .entry(engine::ExtractSchedule)
        .add_systems(ecs::system(&extract_atlas_patches, "skarvendel_host::app::art::extract_atlas_patches"));
    rw.schedules()
        .entry(engine::Render)
        .add_systems(ecs::system(&upload_atlas_patches, "skarvendel_host::app::art::upload_atlas_patches")
                         .after(engine::RenderSet::PrepareResources)
                         .before(engine::RenderSet::Draw));
  }
}

}  // namespace skarvendel_host::app::art
