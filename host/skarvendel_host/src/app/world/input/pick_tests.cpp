/*
 * Judges candidates under the pointer, by texel and by entity. `sprite_hit_test` turns texture
 * coordinates into a pixel and puts its 25 neighbours through `pixel_opaque_at`, which reads alpha
 * with `pixel_alpha`; `mask_row_hit` answers for one row straight from RGBA8 bytes with a matching
 * threshold. The entity tests climb `ChildOf` links for a bounded number of steps to find an owner
 * or a marked ancestor. Nothing is kept between calls, so each answer depends on the arguments
 * alone.
 */
#include "app/world/input/pick_tests.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "app/world/entities/game_entity.hpp"
#include "ecs/hierarchy.hpp"

namespace skarvendel_host::app::input {

namespace {

constexpr std::uint8_t kMonster = 1;
constexpr std::uint8_t kDead = 0x02, kOutOfView = 0x04;
// Bounds each climb through the parents, so that a cycle in the links cannot loop forever.
constexpr int kChain = 16;

// A floor that saturates and maps NaN to 0.
std::int32_t saturate_floor(float v) {
  // NaN is unequal to itself; casting it to an integer would be undefined.
  if (!(v == v)) return 0;
  const double f = std::floor(static_cast<double>(v));
  // Compared as doubles, which hold both limits exactly; as a float the upper one would round to
  // 2147483648.
  if (f <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (f >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(f);
}

// Example: 0x3800 has exponent 14 and mantissa 0, so 1024 x 2^(14 - 25) = 0.5. Exponent 0 has no
// implicit leading bit, hence the separate scale of 2^-24.
float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
  float m;
  if (exponent == 0)
    m = std::ldexp(static_cast<float>(mantissa), -24);
  else if (exponent == 31)
    m = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  else
    m = std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
  return sign ? -m : m;
}

// The alpha of pixel (x, y) of an uncompressed image, 1 for formats without alpha; none when the pixel
// cannot be read (no data, too little data, a compressed or depth format).
std::optional<float> pixel_alpha(const engine::Image& image, std::uint32_t x, std::uint32_t y) {
  using F = engine::TextureFormat;
  std::size_t bytes = 0;
  switch (image.format) {
    case F::R8Unorm: bytes = 1; break;
    case F::Rg8Unorm:
    case F::R16Unorm: bytes = 2; break;
    case F::Rgba8Unorm:
    case F::Rgba8UnormSrgb:
    case F::Bgra8Unorm:
    case F::Bgra8UnormSrgb:
    case F::R32Float: bytes = 4; break;
    case F::Rgba16Unorm:
    case F::Rgba16Float: bytes = 8; break;
    case F::Rgba32Float: bytes = 16; break;
    default: return std::nullopt;
  }
  if (!image.data) return std::nullopt;
  // Rows are taken as tightly packed from the start of the data. Widening before the
  // multiplication keeps large images from wrapping in 32 bits.
  const std::size_t at = (static_cast<std::size_t>(y) * image.width() + x) * bytes;
  if (at + bytes > image.data->size()) return std::nullopt;
  const std::uint8_t* p = image.data->data() + at;
  switch (image.format) {
    case F::Rgba8Unorm:
    case F::Rgba8UnormSrgb:
    case F::Bgra8Unorm:
    // Alpha is the fourth byte in RGBA and in BGRA order, so one case serves both.
    case F::Bgra8UnormSrgb: return static_cast<float>(p[3]) / 255.0f;
    case F::Rgba16Unorm: {
      std::uint16_t a;
      // Copied rather than cast, since a byte buffer promises no alignment for wider types.
      std::memcpy(&a, p + 6, 2);
      return static_cast<float>(a) / 65535.0f;
    }
    case F::Rgba16Float: {
      std::uint16_t a;
      std::memcpy(&a, p + 6, 2);
      return half_to_float(a);
    }
    case F::Rgba32Float: {
      float a;
      std::memcpy(&a, p + 12, 4);
      return a;
    }
    default: return 1.0f;
  }
}

std::optional<ecs::Entity> parent_of(const ecs::World& world, ecs::Entity e) {
  const auto* link = world.get<ecs::ChildOf>(e);
  if (!link) return std::nullopt;
  return link->parent;
}

}  // namespace

bool pixel_opaque_at(HitPixel hit, std::int32_t i, std::int32_t j, const engine::Image& image) {
  // Array and volume images count as not opaque, because the offset is worked out for a single
  // layer.
  if (image.size.depth_or_array_layers > 1) return false;
  // The sum is taken in 64 bits: a saturated hit of 2147483647 plus 2 would overflow an int32.
  const std::int64_t x = std::int64_t{hit.x} + i, y = std::int64_t{hit.y} + j;
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return false;
  const auto alpha = pixel_alpha(image, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  // For 8-bit alpha this is the same cut as in `mask_row_hit`: 128/255 = 0.502 passes, 127/255 =
  // 0.498 fails. An unreadable pixel counts as not opaque.
  return alpha && *alpha >= 0.5f;
}

std::optional<bool> sprite_hit_test(std::uint32_t width, std::uint32_t height, float u, float v,
                                    const engine::Image& image) {
  if (width == 0 || height == 0) return std::nullopt;
  const HitPixel hit{saturate_floor(u * static_cast<float>(width)), saturate_floor(v * static_cast<float>(height))};
  for (std::int32_t j = -2; j <= 2; ++j)
    for (std::int32_t i = -2; i <= 2; ++i)
      if (pixel_opaque_at(hit, i, j, image)) return true;
  return false;
}

bool mask_row_hit(HitPixel hit, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                  std::int32_t j) {
  const std::int64_t y = std::int64_t{hit.y} + j;
  if (y < 0 || y >= height) return false;
  for (std::int64_t x = std::int64_t{hit.x} - 2; x <= std::int64_t{hit.x} + 2; ++x) {
    if (x < 0 || x >= width) continue;
    // Byte 3 of the texel is its alpha: width 4, x 1, y 2 gives (2 x 4 + 1) x 4 + 3 = 39.
    const std::size_t at = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4 + 3;
    if (at < rgba.size() && rgba[at] >= 128) return true;
  }
  return false;
}

bool entity_has_marker(const std::unordered_map<std::uint32_t, ecs::Entity>* index, const HostEntity& record,
                       const ecs::World& world, const EntityTest& filter, bool monsters_allowed) {
  // The index may still name a despawned entity, hence the check for life before the filter runs.
  // Calling an empty `std::function` would throw, so an empty filter counts as no match and leaves
  // only the monster rule.
  if (index)
    if (const auto it = index->find(record.id);
        it != index->end() && world.is_alive(it->second) && filter && filter(it->second))
      return true;
  return monsters_allowed && record.kind == kMonster;
}

std::optional<ecs::Entity> ancestor_with_game_entity(const ecs::World& world, ecs::Entity e) {
  std::optional<ecs::Entity> at = e;
  // The first pass looks at `e` itself, so 16 passes reach 15 ancestors.
  for (int n = 0; n < kChain && at && world.is_alive(*at); ++n) {
    if (world.get<entities::GameEntity>(*at)) return at;
    at = parent_of(world, *at);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ancestor_game_entity(const ecs::World& world, ecs::Entity e) {
  const auto owner = ancestor_with_game_entity(world, e);
  if (!owner) return std::nullopt;
  return world.get<entities::GameEntity>(*owner)->id;
}

bool pick_filter(const ecs::World& world, ecs::Entity e, std::span<const EntityTest> markers) {
  // Comes before the markers, so that no marker can let in a core entity of another kind.
  if (const auto* own = world.get<entities::GameEntity>(e); own && own->kind != kMonster) return false;
  if (!markers.empty() && markers[0](e)) return true;
  if (ancestor_game_entity(world, e)) return true;
  // Starts at the parent: the entity itself is tested against the first marker only, its ancestors
  // against every marker.
  std::optional<ecs::Entity> at = parent_of(world, e);
  for (int n = 0; n < kChain && at && world.is_alive(*at); ++n) {
    for (const EntityTest& marker : markers)
      if (marker(*at)) return true;
    at = parent_of(world, *at);
  }
  return false;
}

const HostEntity* nearest_autoplay_target(std::span<const HostEntity> records, float a, float b, float radius,
                                          bool require_view) {
  const HostEntity* best = nullptr;
  float best_d2 = 0;
  const float r2 = radius * radius;
  for (const HostEntity& e : records) {
    if (e.kind != kMonster || (e.flags & kDead) || !std::isfinite(e.x) || !std::isfinite(e.z)) continue;
    if (require_view && (e.flags & kOutOfView)) continue;
    const float dx = e.x - a, dz = e.z - b, d2 = dx * dx + dz * dz;
    // Written as a negation so that a NaN distance, from a NaN centre or radius, is rejected too.
    if (!(d2 <= r2)) continue;
    if (!best || d2 < best_d2) {
      best = &e;
      best_d2 = d2;
    }
  }
  return best;
}

}  // namespace skarvendel_host::app::input
