#pragma once
// The tests pointer picking runs on each candidate, and the autoplay's nearest-monster search.
//   sprite_hit_test          whether a 5 x 5 block round the pointer's pixel of a sprite has an opaque pixel
//   pixel_opaque_at          one pixel of any uncompressed format: alpha 0.5 or more (no alpha: opaque)
//   mask_row_hit             the fast path over RGBA8 bytes: one row of the block, alpha byte 128 or more
//   entity_has_marker        a core entity shown by an entity that passes the caller's filter (or a monster)
//   ancestor_game_entity     the core id on the entity or one of its 15 nearest ancestors
//   pick_filter              the ray cast's entity filter: core entities and the caller's marked entities
//   nearest_autoplay_target  the nearest living monster within a radius (the earlier record on a tie)
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>

#include "ecs/world.hpp"
#include "engine/asset/image.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::input {

struct HitPixel {
  std::int32_t x = 0, y = 0;
};

// None when the image has no width or height; (u, v) run 0..1 across the sprite.
std::optional<bool> sprite_hit_test(std::uint32_t width, std::uint32_t height, float u, float v,
                                    const engine::Image& image);
bool pixel_opaque_at(HitPixel hit, std::int32_t i, std::int32_t j, const engine::Image& image);
bool mask_row_hit(HitPixel hit, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                  std::int32_t j);

using EntityTest = std::function<bool(ecs::Entity)>;

bool entity_has_marker(const std::unordered_map<std::uint32_t, ecs::Entity>* index, const HostEntity& record,
                       const ecs::World& world, const EntityTest& filter, bool monsters_allowed);

// The entity among `e` and its 15 nearest ancestors that carries `GameEntity`.
std::optional<ecs::Entity> ancestor_with_game_entity(const ecs::World& world, ecs::Entity e);
std::optional<std::uint32_t> ancestor_game_entity(const ecs::World& world, ecs::Entity e);

// False for an entity that is itself a core entity other than a monster; else true when the first
// marker passes the entity, a core entity owns it, or a marker passes one of its 16 nearest ancestors.
bool pick_filter(const ecs::World& world, ecs::Entity e, std::span<const EntityTest> markers);

// The eligible monster record nearest to (a, b) within `radius`: alive, at finite x and z, in view when
// `require_view`; nullptr when there is none.
const HostEntity* nearest_autoplay_target(std::span<const HostEntity> records, float a, float b, float radius,
                                          bool require_view);

}  // namespace skarvendel_host::app::input
