/*
 * Reads the water options, advances the animation time and picks the chunks to draw. The clock
 * carries state from one frame to the next, so step_water_clock should see each frame once: it
 * compares the new tick with the one it stored last time. The option reading and the chunk choice
 * keep no state of their own.
 */
#include "app/look/water/water_clock.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace skarvendel_host::app::water {

namespace {

// Only the value is lowered, so `word` must be given in lower case. The cast matters because
// tolower is undefined for negative char values.
bool same_text(const char* value, std::string_view word) {
  if (value == nullptr) return false;
  const std::string_view v(value);
  return v.size() == word.size() && std::equal(v.begin(), v.end(), word.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

bool switched_off(const char* value) { return same_text(value, "0") || same_text(value, "off"); }

}  // namespace

WaterSettings water_settings(const char* water, const char* waves, const char* foam) {
  WaterSettings s;
  if (switched_off(water)) s.enabled = false;
  if (same_text(water, "low")) {
    s.subdivisions = 2;
    s.river_chunk_budget = 16;
  }
  s.waves = !switched_off(waves);
  s.foam = !switched_off(foam);
  return s;
}

WaterSettings water_settings_from_environment() {
  return water_settings(std::getenv("SKARVENDEL_WATER"), std::getenv("SKARVENDEL_WATER_WAVES"),
                        std::getenv("SKARVENDEL_WATER_FOAM"));
}

void step_water_clock(WaterClock& clock, std::uint32_t tick, std::uint32_t level_revision, bool held,
                      float frame_delta_seconds) {
  // The test for a lower tick comes before the subtraction, which is unsigned and would wrap to a
  // huge number.
  const bool jump = !clock.initialized || level_revision != clock.level_revision || tick < clock.native_tick ||
                    tick - clock.native_tick >= 5;
  clock.previous_clock_seconds = clock.clock_seconds;
  // Time grows only between ticks. At tick 100 the clock reads 5.0 s, a 0.016 s frame later 5.016
  // s, and at tick 101 exactly 5.05 s. A held frame also returns to the tick's exact time.
  if (!held && !jump && tick == clock.native_tick)
    clock.interpolation_seconds = std::min(std::max(frame_delta_seconds, 0.0f) + clock.interpolation_seconds, 0.05f);
  else
    clock.interpolation_seconds = 0;
  clock.clock_seconds = static_cast<float>(tick) * 0.05f + clock.interpolation_seconds;
  // Equal times give the previous and current wave the same shape, so the jump leaves no false
  // motion.
  if (jump) clock.previous_clock_seconds = clock.clock_seconds;
  clock.native_tick = tick;
  clock.level_revision = level_revision;
  clock.initialized = true;
}

std::vector<bool> select_water_chunks(const std::vector<ChunkCandidate>& chunks, engine::Vec3 focus, bool active,
                                      std::uint32_t river_budget) {
  std::vector<bool> selected(chunks.size(), false);
  if (!active) return selected;
  struct Entry {
    std::size_t index;
    float distance_squared;
  };
  std::vector<Entry> candidates;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (!chunks[i].surface_shown) continue;
    const float d2 = (chunks[i].center_world - focus).length_squared();
    // The limit is 26 squared, which saves a square root. A NaN distance fails the test too, and
    // so never reaches the sort, whose ordering it would break.
    if (d2 < 676.0f) candidates.push_back({i, d2});
  }
  std::sort(candidates.begin(), candidates.end(), [&](const Entry& a, const Entry& b) {
    const ChunkCandidate &ca = chunks[a.index], &cb = chunks[b.index];
    if (ca.basin != cb.basin) return ca.basin;
    if (a.distance_squared != b.distance_squared) return a.distance_squared < b.distance_squared;
    return ca.entity < cb.entity;
  });
  std::uint32_t basins = 0, rivers = 0;
  for (const Entry& e : candidates) {
    std::uint32_t& taken = chunks[e.index].basin ? basins : rivers;
    // Basins and rivers are counted apart, so neither kind uses up the other's places.
    if (taken < (chunks[e.index].basin ? 4u : river_budget)) {
      selected[e.index] = true;
      ++taken;
    }
  }
  return selected;
}

}  // namespace skarvendel_host::app::water
