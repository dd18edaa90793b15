/*
 * Turns the frame's entity list into a ranked list of takeover candidates and supplies the limit
 * on how many are taken. The ranking holds pointers into the scene's entities, so it is valid only
 * while that list is unchanged.
 */
#include "app/crowd/crowd_gpu/sprite_selection.hpp"

#include <algorithm>
#include <cstdlib>

#include "app/frame/float_order.hpp"
#include "app/frame/plain_number.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay::sprites {

namespace {

constexpr std::uint8_t kMonster = 1;
// Either flag alone is enough to exclude a monster.
constexpr std::uint8_t kNotSpriteDrawn = HostEntityFlagHidden | HostEntityFlagPlaced3D;

}  // namespace

std::uint32_t sprite_limit_from(const char* value) {
  const auto parsed = value ? parse_plain_u32(value) : std::nullopt;
  return parsed ? std::min(*parsed, kMaxSpriteLimit) : kMaxSpriteLimit;
}

std::uint32_t SpriteLimit::get() {
  // Later changes to the environment have no effect on this record.
  if (!kept) kept = sprite_limit_from(std::getenv(kSpriteLimitVariable));
  return *kept;
}

std::vector<const HostEntity*> rank_sprite_candidates(const SceneState& scene) {
  const HostEntity* hero = local_hero_record(scene);
  const float hx = hero ? hero->x : 0.0f, hy = hero ? hero->height : 0.0f, hz = hero ? hero->z : 0.0f;
  struct Ranked {
    // An integer key gives even a NaN distance a fixed place; comparing such floats directly would
    // break the ordering the sort requires.
    std::int32_t distance;  // total-order key of the squared distance
    const HostEntity* record;
  };
  std::vector<Ranked> ranked;
  for (const HostEntity& e : scene.entities) {
    if (e.kind != kMonster || (e.flags & kNotSpriteDrawn)) continue;
    const float dx = e.x - hx, dy = e.height - hy, dz = e.z - hz;
    ranked.push_back({total_order_key(dx * dx + dy * dy + dz * dz), &e});
  }
  std::ranges::stable_sort(ranked, [](const Ranked& a, const Ranked& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    return a.record->id < b.record->id;
  });
  std::vector<const HostEntity*> out;
  out.reserve(ranked.size());
  for (const Ranked& r : ranked) out.push_back(r.record);
  return out;
}

}  // namespace skarvendel_host::app::crowd_gpu::gameplay::sprites
