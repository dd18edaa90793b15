#pragma once
// What the host knows of the core's entity sprite art: a copy of the core's sprite atlas page with the
// changed rectangles still to reach the GPU, the atlas quad and pose of every entity, and a generation
// that counts the changes of resolved art. `update_entity_art` takes the core's sprite atlas frame after
// each tick in the 3D view; presenters ask `resolve_entity_art` where an entity's frame lies. The atlas
// reaches the GPU as one image (`sync_atlas_image`); afterwards only the changed rectangles are written
// into its texture, in the render world (`extract_atlas_patches`, `upload_atlas_patches`).
#include <array>
#include <compare>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/frame/core/core_readers.hpp"
#include "app/frame/core/frame_views.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::art {

// A changed rectangle of the atlas: its rows packed without gaps, width x 4 bytes each, top row first.
struct AtlasPatch {
  std::vector<std::uint8_t> pixels;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// An HD frame of an entity: its cell in the sheet, the sheet's size, its anchor (sheet pixels), the sheet
// id, the sheet pixels per classic pixel, its tint and its ghost flag.
struct HdSpriteFrame {
  float x = 0, y = 0, width = 0, height = 0;
  std::uint32_t sheet_width = 0, sheet_height = 0;
  float anchor_x = 0, anchor_y = 0;
  std::uint32_t sheet_id = 0;
  float scale = 0;
  std::array<float, 4> tint{1, 1, 1, 1};
  bool frame_flag = false;
  friend bool operator==(const HdSpriteFrame&, const HdSpriteFrame&) = default;
};

// The identity of an HD sheet image: its file and the sheet size the core gives it.
struct SheetKey {
  std::shared_ptr<const std::string> path;
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const SheetKey& a, const SheetKey& b) {
    return *a.path == *b.path && a.width == b.width && a.height == b.height;
  }
  friend std::strong_ordering operator<=>(const SheetKey& a, const SheetKey& b) {
    if (auto c = *a.path <=> *b.path; c != 0) return c;
    if (auto c = a.width <=> b.width; c != 0) return c;
    return a.height <=> b.height;
  }
};

// A sheet's load: ready with its image, loading in the background, or failed; with the frame it was
// last wanted in.
struct SheetState {
  struct Loading {
    std::shared_ptr<engine::Task<std::optional<engine::Image>>> task;
  };
  struct Failed {};
  std::variant<engine::Handle<engine::Image>, Loading, Failed> state = Failed{};
  std::uint64_t last_used = 0;
  bool ready() const { return std::holds_alternative<engine::Handle<engine::Image>>(state); }
  bool loading() const { return std::holds_alternative<Loading>(state); }
};

struct EntityArt {
  std::vector<std::uint8_t> atlas_pixels;  // RGBA, rows top to bottom
  std::uint32_t atlas_width = 0, atlas_height = 0;
  std::optional<std::uint32_t> atlas_revision;
  std::vector<AtlasPatch> pending_patches;
  bool atlas_rebuild = false;
  std::optional<engine::Handle<engine::Image>> atlas_image;
  std::unordered_map<std::uint32_t, HostAtlasSpriteQuad> sprite_quads;  // by entity id
  core::PoseTable pose_table;
  std::unordered_map<std::uint32_t, HdSpriteFrame> hd_frames;                         // by entity id
  std::unordered_map<std::uint32_t, std::shared_ptr<const std::string>> sheet_paths;  // by sheet id
  std::unordered_map<std::uint32_t, SheetKey> sheet_keys;                             // by sheet id
  std::map<SheetKey, SheetState> sheet_states;
  std::unordered_map<std::uint32_t, HdSpriteFrame> retained_frames;  // newest frame whose sheet was ready
  std::deque<SheetKey> sheet_queue;
  std::uint64_t art_generation = 0;
};

// The bytes that went towards the atlas texture: this frame's (patches handed to the render world and
// a recreated page), and in all.
struct AtlasUploadStats {
  std::uint64_t frame_bytes = 0, total_bytes = 0;
  std::uint64_t patches = 0, rebuilds = 0;
};

enum class ArtKind : std::uint8_t { Atlas = 0, Hd = 1, None = 2 };

// Where an entity's art lies: `uv` maps the unit square into the frame's rectangle (scale, then offset,
// in texture coordinates), size and anchor in classic pixels.
struct ResolvedArt {
  engine::Vec2 uv_scale{1, 1}, uv_offset{0, 0};
  engine::Vec2 size{0, 0}, anchor{0, 0};
  std::optional<engine::Handle<engine::Image>> image;
  std::array<float, 4> tint{1, 1, 1, 1};
  bool frame_flag = false;
  ArtKind kind = ArtKind::None;
};

void update_entity_art(EntityArt& art, const core::AtlasFrameView& frame);
ResolvedArt resolve_entity_art(const EntityArt& art, std::uint32_t entity_id);
// The image of an HD sheet id when its sheet has loaded.
std::optional<engine::Handle<engine::Image>> sheet_image(const EntityArt& art, std::uint32_t sheet_id);

// The atlas image: nearest filtering, clamped, sRGB, one level; kept for the render world.
engine::Image atlas_image(const EntityArt& art);

// The render world's queue of patches for the atlas texture.
struct RenderAtlasPatches {
  std::optional<engine::AssetId<engine::Image>> atlas_id;
  std::vector<AtlasPatch> patches;
  std::uint64_t written_bytes = 0;  // in all, into the texture
};

void sync_atlas_image(ecs::World& world);
void extract_atlas_patches(ecs::World& render);
void upload_atlas_patches(ecs::World& render);

struct ArtPlugin : engine::NamedPlugin<ArtPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::art::ArtPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::art
