#pragma once
// The data the entity presenters share: the components of an entity root and of its sprite quad, the
// billboard assets (the unit quad and a placeholder material per kind and style), the material cache of
// the sprite frames and the counter of component writes.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/asset/image.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::entities {

// The core's entity kinds in index order.
enum class EntityKind : std::uint8_t { Player = 0, Monster, Towner, Object, Item, Missile, Corpse };
inline constexpr std::size_t kEntityKinds = 7;

// The world position the entity root is to take.
struct MotionTarget {
  engine::Vec3 position;
  friend bool operator==(const MotionTarget&, const MotionTarget&) = default;
};

// What a root shows: its entity's model (by path, scene and the model sources' revision), its
// placeholder quad, a fire plate or a portal marker (class 0 the town portal, 1 the red portal); a root
// whose key changes is spawned anew.
struct VisualKey {
  enum Shows : std::uint8_t { Placeholder, Model, Fire, Portal } shows = Placeholder;
  std::uint8_t portal_class = 0;
  std::string model_path;
  std::uint64_t scene = 0, revision = 0;
  friend bool operator==(const VisualKey&, const VisualKey&) = default;
};

// While present, the spawner asks the core for every player's weapon and shield names (the hero pack
// models' gear and the pass's change test); without it the names are empty.
struct PlayerGearLookup {};

// What the spawner gave the root: its key, its billboard child or its model root, the style it shows,
// and for a model its clip for each of the game's animations.
struct Visual {
  VisualKey key;
  ecs::Entity billboard{};
  std::uint8_t style = 0;
  bool hidden = false;
  std::optional<ecs::Entity> model_root;
  bool budget_dropped = false;                    // shows a billboard because the crowd's model budget left it out
  std::optional<std::string> fixed_clip;          // a rule's one clip, by name
  std::optional<std::uint64_t> fixed_clip_index;  // or by index
  std::shared_ptr<const std::map<std::string, std::optional<std::string>>> clips;
};

// A camera-facing sprite quad: the image of the frame it shows (none while it shows its placeholder),
// the quad centre's sideways distance from the root along the camera's right axis, the entity's kind and
// its style (0 plain, 1 highlighted, 2 dimmed).
struct BillboardQuad {
  std::optional<engine::Handle<engine::Image>> frame_image;
  float offset = 0;
  std::uint8_t kind = 0;
  std::uint8_t style = 0;
  bool unique = false;  // a unique monster's placeholder is a quarter larger
};

struct BillboardAssets {
  engine::Handle<engine::Mesh> quad;
  // By kind x 3 + style.
  std::array<engine::Handle<engine::StandardMaterial>, kEntityKinds * 3> placeholders;
  const engine::Handle<engine::StandardMaterial>& placeholder(std::uint8_t kind, std::uint8_t style) const {
    return placeholders[std::size_t{kind < kEntityKinds ? kind : 0u} * 3 + (style < 3 ? style : 0u)];
  }
};

// The placeholder sprite of a kind: 32 x 64 RGBA, rows from the top.
std::vector<std::uint8_t> placeholder_pixels(std::uint8_t kind);
engine::StandardMaterial placeholder_material(std::uint8_t kind, std::uint8_t style,
                                              engine::Handle<engine::Image> image);

// A sprite frame to show: where it lies in its image, its size and anchor in classic pixels, its tint.
struct SpriteFrame {
  engine::Vec2 uv_scale{1, 1}, uv_offset{0, 0};
  engine::Vec2 size{0, 0}, anchor{0, 0};
  engine::Handle<engine::Image> image;
  std::array<float, 3> tint{1, 1, 1};
  bool tinted = false;
};

// The quad's scale, height and sideways offset for a frame at the classic pixel scale (45.254833 pixels
// per world unit across, 39.191837 up) with its anchor on the root's origin.
struct QuadPlacement {
  engine::Vec3 scale;
  float height = 0;
  float offset = 0;
};
QuadPlacement frame_placement(engine::Vec2 size, engine::Vec2 anchor);
// The placeholder's size by kind (a unique monster's 1.3125 x 1.9375); it stands on the ground, a
// missile's is centred; a dead entity's lies at 35 % of its kind's standing height.
QuadPlacement placeholder_placement(std::uint8_t kind, bool dead = false, bool unique = false);

engine::StandardMaterial frame_material(const SpriteFrame& frame, std::uint8_t kind, std::uint8_t style);
// The unit quad in the x-y plane, its texture coordinates mapped into the frame's rectangle.
engine::Mesh quad_mesh(engine::Vec2 uv_scale, engine::Vec2 uv_offset);

// The frame materials, shared by every billboard that shows the same image in the same tint and style,
// and the quads, shared by every billboard that shows the same rectangle; a material does not depend on
// the rectangle, so an animating sprite or an atlas page that is packed anew only adds quads. An entry no
// billboard took for 600 runs is dropped at every 240th run.
struct FrameMaterialKey {
  engine::AssetId<engine::Image> image;
  std::array<std::uint32_t, 3> bits{};  // tint (bit for bit)
  bool missile = false, highlighted = false, tinted = false;
  friend bool operator==(const FrameMaterialKey&, const FrameMaterialKey&) = default;
};
struct FrameMaterialKeyHash {
  std::size_t operator()(const FrameMaterialKey& k) const;
};
// A quad's texture rectangle: uv scale and offset, bit for bit.
struct QuadMeshKey {
  std::array<std::uint32_t, 4> bits{};
  friend bool operator==(const QuadMeshKey&, const QuadMeshKey&) = default;
};
struct QuadMeshKeyHash {
  std::size_t operator()(const QuadMeshKey& k) const;
};
struct BillboardMaterialCache {
  struct Entry {
    engine::Handle<engine::StandardMaterial> material;
    std::uint64_t last_use = 0;
  };
  struct MeshEntry {
    engine::Handle<engine::Mesh> mesh;
    std::uint64_t last_use = 0;
  };
  std::uint64_t runs = 0;
  std::unordered_map<FrameMaterialKey, Entry, FrameMaterialKeyHash> materials;
  std::unordered_map<QuadMeshKey, MeshEntry, QuadMeshKeyHash> meshes;
  std::uint64_t art_generation_seen = ~std::uint64_t{0};
  std::uint64_t scene_tick_seen = ~std::uint64_t{0};
  std::uint32_t potions_loaded_seen = 0;
  std::uint64_t spawn_serial = 0, spawn_serial_seen = ~std::uint64_t{0};  // counts spawns, despawns, restyles
};
FrameMaterialKey frame_material_key(const SpriteFrame& frame, std::uint8_t kind, std::uint8_t style);
QuadMeshKey quad_mesh_key(const SpriteFrame& frame);
// More materials or quads than this, and each run drops those the last run did not take: a page packed
// anew again and again leaves no trail of quads for its old cells.
inline constexpr std::size_t kIdleQuadLimit = 64;
// Counts the run and, at each 240th, drops the entries unused for more than 599 runs; past the limit,
// drops those the last run did not take.
void count_billboard_run(BillboardMaterialCache& cache);

// The converted sequel's potion images for potions lying on the floor (each absent when its file is).
struct PotionImages {
  std::optional<engine::Handle<engine::Image>> health, mana, rejuvenation, full_rejuvenation;
};
// The potion image for a floor item's graphic number (health 32, 35; mana 0, 39, 40; rejuvenation 37;
// full rejuvenation 33), or none.
const std::optional<engine::Handle<engine::Image>>* potion_image(const PotionImages& images, std::uint32_t graphic);

// A glowing fire plate shown for a fire missile without a model, and its shared mesh and material.
struct V2aFire {};
struct FirePlateAssets {
  engine::Handle<engine::Mesh> mesh;
  engine::Handle<engine::StandardMaterial> material;
};
// Whether a missile type shows a fire plate (firebolt, fireball, fire arrow).
bool shows_fire_plate(std::uint32_t missile_type);
// A sphere of `radius` from an icosahedron whose faces are split in four `subdivisions` times.
engine::Mesh icosphere(float radius, std::uint32_t subdivisions);
// The plate's glowing, unlit, double-sided material over its image.
engine::StandardMaterial fire_plate_material(engine::Handle<engine::Image> image);
// The plate's spin and pulse at `seconds` of the clock: rotation q_y(3.2 t) q_z(1.8 t), scale
// 0.9 + 0.12 sin(14 t).
std::pair<engine::Quat, float> fire_plate_pose(float seconds);

// Component writes by the entity presenters: this frame's and in all (a still scene writes none).
struct EntityWriteStats {
  std::uint64_t frame_writes = 0, total_writes = 0;
  void add(std::uint64_t n = 1) {
    frame_writes += n;
    total_writes += n;
  }
};

}  // namespace skarvendel_host::app::entities
