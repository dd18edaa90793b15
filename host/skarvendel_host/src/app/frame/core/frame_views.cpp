/*
 * Turns the core's raw records into views whose pointers and counts have been checked together.
 * Each view function refuses a missing record, then passes the lists and pixel blocks through a
 * Checker, which answers a defect with an empty span and a note. One bad list therefore leaves the
 * rest of the view usable. Spans still point into the core's memory; only the entities are copied,
 * because unusable records are filtered out of them.
 */
#include "app/frame/core/frame_views.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>

namespace skarvendel_host::core {

namespace {

// Far beyond any level's lists: a larger count is a corrupt record, not a list to read.
constexpr std::uint64_t kMaxListRecords = 1u << 22;

// Carries the caller's problem list through one view's checks. The list may be null, and the notes
// are then dropped while the checks still apply.
class Checker {
 public:
  explicit Checker(RecordProblems* problems) : problems_(problems) {}

  void note(std::string text) {
    if (problems_) problems_->push_back(std::move(text));
  }

  template <class T>
  std::span<const T> list(std::string_view what, const T* data, std::uint64_t count) {
    // An empty list is normal whatever its pointer, so it leaves no note. The limit below is
    // 4,194,304 records, itself still accepted.
    if (count == 0) return {};
    if (data == nullptr) {
      note(fmt::format("{}: a count of {} without a list", what, count));
      return {};
    }
    if (count > kMaxListRecords) {
      note(fmt::format("{}: a count of {} is past any list the core keeps", what, count));
      return {};
    }
    return {data, static_cast<std::size_t>(count)};
  }

  // `units` x `per_unit` elements (RGBA bytes, 16-bit texels, table bytes), a size the core computes
  // in 32 bits.
  template <class T>
  std::span<const T> block(std::string_view what, const T* data, std::uint64_t units, std::uint64_t per_unit) {
    // Computed in 64 bits so that a size past 32 bits is seen rather than wrapped: 65,536 x 65,536
    // texels make 4,294,967,296, one more than the largest size accepted.
    const std::uint64_t n = units * per_unit;
    if (n == 0) return {};
    if (n > 0xFFFFFFFFu) {
      note(fmt::format("{}: a size of {} does not fit 32 bits", what, n));
      return {};
    }
    if (data == nullptr) {
      note(fmt::format("{}: a size of {} without data", what, n));
      return {};
    }
    return {data, static_cast<std::size_t>(n)};
  }

  // Width and height stay set even when the texels are refused, so a reader must test the span and
  // not the size. A side that is zero or negative gives an empty span without a note.
  HdMapView map(std::string_view what, const HostHdMap& m) {
    HdMapView v;
    // A negative size counts as none.
    v.width = m.width > 0 ? static_cast<std::uint32_t>(m.width) : 0;
    v.height = m.height > 0 ? static_cast<std::uint32_t>(m.height) : 0;
    std::memcpy(v.area.data(), m.area, sizeof m.area);
    v.texels = block(what, m.pixels, std::uint64_t{v.width} * v.height, 1);
    return v;
  }

 private:
  RecordProblems* problems_;
};

// The size of each kind's table in the core, by kind: heroes, monsters, towners, objects, floor items,
// missiles (stable ids) and corpses (one per tile of the 112 x 112 map).
constexpr std::uint32_t kKindTableSize[] = {4, 200, 64, 127, 127, 0xFFFFFF, 112 * 112};

}  // namespace

// Keeps the order of the records that pass. A record is counted under the first test it fails, and
// the counts become at most three notes, however many records are bad.
std::vector<HostEntity> checked_entities(std::span<const HostEntity> records, RecordProblems* problems) {
  std::vector<HostEntity> out;
  out.reserve(records.size());
  std::size_t unknown = 0, not_finite = 0, past = 0;
  for (const HostEntity& e : records) {
    // Must come first: the kind indexes the size table further down.
    if (e.kind >= std::size(kKindTableSize)) {
      ++unknown;
      continue;
    }
    if (!std::isfinite(e.x) || !std::isfinite(e.height) || !std::isfinite(e.z)) {
      ++not_finite;
      continue;
    }
    // The id's high 8 bits are ignored here: 0x01000002 has index 2. Indexes start at 1, so a
    // hero's may be 1 to 4. For missiles the limit equals the mask, so only index 0 is refused.
    const std::uint32_t index = e.id & 0xFFFFFF;
    if (index == 0 || index > kKindTableSize[e.kind]) {
      ++past;
      continue;
    }
    out.push_back(e);
  }
  Checker check(problems);
  if (unknown) check.note(fmt::format("entities: {} of an unknown kind left out", unknown));
  if (not_finite) check.note(fmt::format("entities: {} with a position that is not a number left out", not_finite));
  if (past) check.note(fmt::format("entities: {} with an id past its table left out", past));
  return out;
}

std::optional<HostFrameView> view_core_frame(const HostFrame* frame, RecordProblems* problems) {
  Checker check(problems);
  if (frame == nullptr) {
    check.note("no frame record");
    return std::nullopt;
  }
  // Checked before the other fields are read, because a record of another version may lay them out
  // differently.
  if (frame->version != HostFrameRecordVersion) {
    check.note(fmt::format("frame record version {}, expected {}", frame->version, HostFrameRecordVersion));
    return std::nullopt;
  }
  HostFrameView v;
  v.frame = frame;
  v.version = frame->version;
  v.tick = frame->tick;
  v.level_revision = frame->levelRevision;
  v.level_type = frame->levelType;
  v.level_number = frame->levelNumber;
  v.set_level = frame->setLevelNumber;
  v.mesh_vertices = check.list("level mesh vertices", static_cast<const LevelMeshVertex*>(frame->meshVertices),
                               frame->meshVertexCount);
  v.mesh_indices = check.list("level mesh indices", frame->meshIndices, frame->meshIndexCount);
  v.atlas_width = frame->atlasWidth;
  v.atlas_height = frame->atlasHeight;
  // One side is widened before multiplying, otherwise the product would be taken in 32 bits and
  // could wrap to a small, plausible size.
  v.atlas_pixels =
      check.block("level atlas", frame->atlasPixels, std::uint64_t{frame->atlasWidth} * frame->atlasHeight, 4);
  v.camera_anchor = {frame->anchorX, frame->anchorHeight, frame->anchorZ, frame->cameraMode};
  // Two stages write to the same problem list: first the pointer and count, then each record.
  v.entities = checked_entities(check.list("entities", frame->entities, frame->entityCount), problems);
  v.lights = check.list("lights", frame->lights, frame->lightCount);
  v.ui_generation = frame->uiSerial;
  v.ui_width = frame->uiWidth;
  v.ui_height = frame->uiHeight;
  v.ui_pixels = check.block("interface layer", frame->uiPixels, std::uint64_t{frame->uiWidth} * frame->uiHeight, 4);
  v.ui_dirty = {frame->uiDirtyX, frame->uiDirtyY, frame->uiDirtyWidth, frame->uiDirtyHeight};
  v.sound_events = check.list("sound events", frame->soundEvents, frame->soundEventCount);
  return v;
}

std::optional<HdFrameView> view_core_hd_frame(const HostHdFrame* frame, RecordProblems* problems) {
  Checker check(problems);
  if (frame == nullptr) {
    check.note("no HD frame record");
    return std::nullopt;
  }
  HdFrameView v;
  v.frame = frame;
  v.header = {frame->serial, frame->imageGeneration};
  v.images = check.list("HD images", frame->images, frame->imageCount);
  v.layers = check.list("HD layers", frame->layers, frame->layerCount);
  v.tile_map = check.map("HD tile map", frame->tileMap);
  v.sprite_map = check.map("HD sprite map", frame->spriteMap);
  v.interface_map = check.map("HD interface map", frame->interfaceMap);
  // The record gives no length for the palette; 1,024 bytes is the fixed size relied on here. A
  // null palette leaves the span empty and is not noted.
  if (frame->palette != nullptr) v.palette = {frame->palette, 1024};
  v.blocks = check.block("HD translation tables", frame->translations, frame->translationCount, 256);
  v.scale = frame->spriteScale;
  return v;
}

// A missing atlas frame gives no view and, unlike the two frame records above, no note. The view's
// hd_frames stay empty here, as they come from a separate list that view_hd_sprite_frames checks.
std::optional<AtlasFrameView> view_sprite_atlas(const HostSpriteAtlasFrame* frame, RecordProblems* problems) {
  if (frame == nullptr) return std::nullopt;
  Checker check(problems);
  AtlasFrameView v;
  v.revision = frame->revision;
  v.width = frame->pageWidth;
  v.height = frame->pageHeight;
  v.dirty_x = frame->dirtyX;
  v.dirty_y = frame->dirtyY;
  v.dirty_width = frame->dirtyWidth;
  v.dirty_height = frame->dirtyHeight;
  v.pixels = check.block("sprite atlas page", frame->pixels, std::uint64_t{frame->pageWidth} * frame->pageHeight, 4);
  v.quads = check.list("sprite quads", frame->quads, frame->quadCount);
  v.poses = check.list("poses", frame->animations, frame->animationCount);
  return v;
}

std::span<const HostHdSpriteFrame> view_hd_sprite_frames(const HostHdSpriteFrame* frames, std::uint32_t count,
                                                         RecordProblems* problems) {
  return Checker(problems).list("HD sprite frames", frames, count);
}

// Reads the poses alone, without checking the page or the quads.
std::span<const HostPlayerAnimation> view_atlas_poses(const HostSpriteAtlasFrame* frame, RecordProblems* problems) {
  if (frame == nullptr) return {};
  return Checker(problems).list("poses", frame->animations, frame->animationCount);
}

}  // namespace skarvendel_host::core
