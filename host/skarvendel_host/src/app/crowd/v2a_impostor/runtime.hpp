#pragma once
// The impostor runtime's rules that need no world: a card's own animation phase, the billboard's
// remembered material, which sheets may be resident (at most 4 and 64 MiB of decoded texels), when a
// loaded sheet is unusable, a monster's animation progress and where a card stands.
//   advance_phase(tracker, clip, mode, rate, progress, dt, duration) -> the tracker's phase in [0, 1)
//   apply_remembered_material(map, billboard, slot, hidden, hide): swaps the billboard's material for the
//     hidden one and back, leaving alone a material another system put there meanwhile
//   rank_atlas_sheets(candidates) -> the sheets most candidates use, at most 4 within the budget
//   select_atlas_sheets(selection, candidates, prefetch, failed, resident sizes, now): the selection of
//     one frame with its one-second window and the prefetch top-up
//   impostor_image_stale(load state, image, decoded bytes): failed, not 8-bit RGBA of one layer, or of
//     another size than recorded
//   hidden_billboard_material(): what a billboard wears while something else draws its monster
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/world/entities/clips.hpp"
#include "ecs/raw_store.hpp"
#include "engine/asset/image.hpp"
#include "engine/asset/server.hpp"
#include "engine/math/math.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::v2a_impostor::runtime {

using Clock = std::chrono::steady_clock;
using ClipSelector = std::optional<entities::ClipRef>;

inline constexpr std::uint64_t kAtlasBudgetBytes = 67'108'864;
inline constexpr std::size_t kMaxSelectedSheets = 4;
inline constexpr std::uint32_t kPrewarmPerFrame = 32;

struct PhaseTracker {
  ClipSelector clip;
  std::uint32_t has_last_progress = 0;
  float last_progress = 0.0f;
  std::uint32_t mode = 0;
  float rate = 0.0f;
  float phase = 0.0f;
  float last_input = 0.0f;
};

// Mode 0 runs on time over the clip's duration (at least 1 ms); mode 1 follows the core's progress
// times the rate, a drop of more than half counting as a wrap; modes 2 and 3 hold the phase. A change
// of clip, mode or (modes 1 and 3) rate restarts at 0.
float advance_phase(PhaseTracker& tracker, const ClipSelector& clip, std::uint32_t mode, float rate, float progress,
                    float dt, float duration);

// Whether a snapshot or card plays the same thing: equal clips, equal modes, and for modes 1 and 3
// equal rates (exactly; NaN never matches).
bool same_playback(const ClipSelector& a, std::uint32_t mode_a, float rate_a, const ClipSelector& b,
                   std::uint32_t mode_b, float rate_b);

// Handles are compared by asset id.
template <class Handle>
void apply_remembered_material(std::map<ecs::Entity, Handle>& remembered, ecs::Entity billboard, Handle& slot,
                               const Handle& hidden, bool hide) {
  if (hide) {
    if (slot.id() == hidden.id()) return;
    remembered.insert_or_assign(billboard, slot);
    slot = hidden;
    return;
  }
  const auto it = remembered.find(billboard);
  if (it == remembered.end()) return;
  Handle own = std::move(it->second);
  remembered.erase(it);
  if (slot.id() == hidden.id()) slot = std::move(own);
}

// A sheet as a candidate or a prefetch entry knows it.
struct SheetWant {
  std::string sheet;  // "v2a://{folder}/{file}"
  std::uint64_t bytes = 0;
  std::uint32_t frames = 0;
};

std::set<std::string> rank_atlas_sheets(std::span<const SheetWant> candidates);

// (complete, total): the selected sheets' decoded bytes, each from the resident sizes, else the first
// candidate, else the first prefetch entry with it; incomplete at the first sheet found nowhere.
std::pair<bool, std::uint64_t> selected_sheet_bytes(const std::set<std::string>& selected,
                                                    const std::map<std::string, std::uint64_t>& resident,
                                                    std::span<const SheetWant> candidates,
                                                    const std::vector<SheetWant>* prefetch);

struct SheetSelection {
  std::set<std::string> selected, queued;
  std::optional<Clock::time_point> deadline;
};

void select_atlas_sheets(SheetSelection& selection, std::span<const SheetWant> candidates,
                         const std::vector<SheetWant>& prefetch, const std::set<std::string>& failed,
                         const std::map<std::string, std::uint64_t>& resident, Clock::time_point now);

bool impostor_image_stale(const engine::LoadState& state, const engine::Image* image, std::uint64_t decoded_bytes);

// Fully transparent (blended), unlit, double-sided, without face culling.
engine::StandardMaterial hidden_billboard_material();

// clamp((frame + f) / count, 0, 1) with f the clamped fraction (0 with classic motion); 0 for count 0.
float monster_progress(std::uint16_t frame, std::uint16_t frame_count, float fraction, bool classic_motion);

struct CardPlacement {
  engine::Vec3 translation;
  engine::Quat rotation;
  engine::Vec3 scale;
  friend bool operator==(const CardPlacement&, const CardPlacement&) = default;
};

// Turned about +Y by the camera yaw; the pivot offsets move the pack's ground pivot onto the origin.
CardPlacement card_placement(float width, float height, float horizontal_offset, float vertical_offset, float yaw);

}  // namespace skarvendel_host::app::v2a_impostor::runtime
