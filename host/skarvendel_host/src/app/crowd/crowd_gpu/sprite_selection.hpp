#pragma once
// Which sprite-drawn monsters the GPU crowd may take over: at most the sprite limit of them, nearest to
// the local hero first.
//   sprite_limit_from        SKARVENDEL_GPU_CROWD_SPRITE_LIMIT's value: an unsigned decimal with an optional
//                            "+", at most 512; unset, empty, anything else, negative or overflowing: 512
//   SpriteLimit              the limit as a system keeps it: read on first use, then fixed
//   rank_sprite_candidates   the monsters (kind 1) neither invisible (flag 4) nor replaced by a mesh (flag
//                            16), by squared distance from the hero's record ((0, 0, 0) without one) in the
//                            floats' total order, ties by ascending id
//   select_sprite_candidates walks that order: each candidate the caller's resolve step keeps takes one
//                            place of the limit, whatever is later done with it; the first one beyond the
//                            limit ends the walk, so no further candidate is resolved
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/frame/scene_state.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay::sprites {

inline constexpr std::uint32_t kMaxSpriteLimit = 512;
inline constexpr const char* kSpriteLimitVariable = "SKARVENDEL_GPU_CROWD_SPRITE_LIMIT";

// The limit of the variable's value (null when unset).
std::uint32_t sprite_limit_from(const char* value);

struct SpriteLimit {
  std::optional<std::uint32_t> kept;
  // The process's limit, read at the first call and kept for the life of this record.
  std::uint32_t get();
};

// The candidates of the frame's entity list, best first.
std::vector<const HostEntity*> rank_sprite_candidates(const SceneState& scene);

// The ranked candidates that `resolve` (record -> optional value) keeps, with their values, up to `limit`.
template <class Resolve>
auto select_sprite_candidates(std::span<const HostEntity* const> ranked, std::uint32_t limit, Resolve&& resolve) {
  using Value = typename std::invoke_result_t<Resolve&, const HostEntity&>::value_type;
  std::vector<std::pair<const HostEntity*, Value>> taken;
  for (const HostEntity* record : ranked) {
    auto value = resolve(*record);
    if (!value) continue;  // no billboard or no usable model: takes no place
    if (taken.size() + 1 > limit) break;
    taken.emplace_back(record, std::move(*value));
  }
  return taken;
}

}  // namespace skarvendel_host::app::crowd_gpu::gameplay::sprites
