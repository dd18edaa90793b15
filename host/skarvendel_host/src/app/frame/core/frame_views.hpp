#pragma once
// Bounded, read-only views of the core's per-frame records, valid until the next `HostTick`:
// `view_core_frame` over the frame record (version 7) and `view_core_hd_frame` over the HD 2D frame.
// Each (pointer, count) pair becomes a span: empty when the count is 0 or the pointer null, and pixel
// blocks have their sizes computed in 32 bits. A missing record or one of another version gives no view;
// a list whose pointer is null while its count is not, or whose size cannot be real, is left empty. Every
// such defect is named in `problems`, which the caller logs.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/frame/core/pending_core_records.hpp"

namespace skarvendel_host::core {

using RecordProblems = std::vector<std::string>;

// One 40-byte vertex of the level mesh; its layout is the level mesh builder's.
struct LevelMeshVertex {
  std::array<std::uint8_t, 40> bytes;
};
static_assert(sizeof(LevelMeshVertex) == 40);

// The 16 bytes of the camera anchor: the point the core's camera follows, and its camera view option.
struct CameraAnchor {
  float x = 0, height = 0, z = 0;
  std::uint8_t camera_mode = 0;
};

// The entity records the host can use: a record of an unknown kind (above 6), with a position that is
// not a finite number, or whose index (the id's low 24 bits) is 0 or past its kind's table is left out,
// and each kind of defect is noted once with its count.
std::vector<HostEntity> checked_entities(std::span<const HostEntity> records, RecordProblems* problems);

struct HostFrameView {
  const HostFrame* frame = nullptr;
  std::uint32_t version = 0, tick = 0;
  std::uint32_t level_revision = 0;  // changes with every new level
  std::uint8_t level_type = 0, level_number = 0, set_level = 0;
  std::span<const LevelMeshVertex> mesh_vertices;
  std::span<const std::uint32_t> mesh_indices;
  std::span<const std::uint8_t> atlas_pixels;  // RGBA, atlas_width x atlas_height x 4 bytes
  std::uint32_t atlas_width = 0, atlas_height = 0;
  CameraAnchor camera_anchor;
  std::vector<HostEntity> entities;  // the records that passed `checked_entities`
  std::span<const HostLight> lights;
  std::uint32_t ui_generation = 0, ui_width = 0, ui_height = 0;
  std::span<const std::uint8_t> ui_pixels;  // RGBA, ui_width x ui_height x 4 bytes
  std::array<std::uint32_t, 4> ui_dirty{};  // x, y, width, height
  std::span<const HostSoundEvent> sound_events;
};

// One 16-bit image of the HD 2D frame with its rectangle.
struct HdMapView {
  std::span<const std::uint16_t> texels;  // width x height
  std::uint32_t width = 0, height = 0;
  std::array<std::int32_t, 4> area{};
};

struct HdFrameView {
  const HostHdFrame* frame = nullptr;
  std::array<std::uint32_t, 2> header{};  // frame serial, image generation
  std::span<const HostHdImageRecord> images;
  std::span<const HostHdLayerRecord> layers;
  HdMapView tile_map, sprite_map, interface_map;
  std::span<const std::uint8_t> palette;  // 1,024 bytes, or empty
  std::span<const std::uint8_t> blocks;   // translation tables, count x 256 bytes
  float scale = 1.0f;
};

std::optional<HostFrameView> view_core_frame(const HostFrame* frame, RecordProblems* problems = nullptr);
std::optional<HdFrameView> view_core_hd_frame(const HostHdFrame* frame, RecordProblems* problems = nullptr);
// The sprite atlas frame: its page (RGBA, width x height x 4 bytes, or empty), the rectangle changed
// since the last call, the quads and the poses.
struct AtlasFrameView {
  std::uint32_t revision = 0, width = 0, height = 0;
  std::int32_t dirty_x = 0, dirty_y = 0, dirty_width = 0, dirty_height = 0;
  std::span<const std::uint8_t> pixels;
  std::span<const HostAtlasSpriteQuad> quads;
  std::span<const HostPlayerAnimation> poses;
  std::span<const HostHdSpriteFrame> hd_frames;  // from HostGetHdSpriteFrames
};
std::optional<AtlasFrameView> view_sprite_atlas(const HostSpriteAtlasFrame* frame, RecordProblems* problems = nullptr);

// The core's HD sprite frame list.
std::span<const HostHdSpriteFrame> view_hd_sprite_frames(const HostHdSpriteFrame* frames, std::uint32_t count,
                                                         RecordProblems* problems = nullptr);

// The pose records of the sprite atlas frame (empty without a frame).
std::span<const HostPlayerAnimation> view_atlas_poses(const HostSpriteAtlasFrame* frame,
                                                      RecordProblems* problems = nullptr);

}  // namespace skarvendel_host::core
