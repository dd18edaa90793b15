#pragma once
// The Survivors mode's interface state, copied out of the core: `copy_core_snapshot_for_survivors` asks
// the core for its Survivors record (the version-6 layout, else the version-5 one), checks it and turns
// it into an owned `SurvivorsUiSnapshot` for the run HUD, the draft and the core driver's rolling origin.
// A record that fails a check gives nothing, without a message.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/frame/core/core_start.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::survivors_ui_bridge {

struct SurvivorsUiOffer {
  std::string name, description, requirements;
  std::uint32_t rank = 0, max_rank = 0;
  std::uint32_t kind = 0;  // 0 weapon, 1 passive gift, 2 blood rite
  bool evolved = false, enabled = false;
  friend bool operator==(const SurvivorsUiOffer&, const SurvivorsUiOffer&) = default;
};

struct SurvivorsUiWeapon {
  std::string name;
  std::uint32_t rank = 0, max_rank = 0;
  bool evolved = false;
  friend bool operator==(const SurvivorsUiWeapon&, const SurvivorsUiWeapon&) = default;
};

struct SurvivorsUiSnapshot {
  std::vector<SurvivorsUiOffer> offers;     // always the record's three draft cards
  std::vector<SurvivorsUiWeapon> weapons;   // filled slots of kind 0, in record order
  std::vector<SurvivorsUiWeapon> passives;  // filled slots of kind 1
  std::pair<std::int64_t, std::int64_t> world_origin{0, 0};
  std::uint32_t revision = 0, level = 0, rerolls = 0, skips = 0, banishes = 0;
  std::uint32_t act = 0, difficulty = 0, act_seconds = 0, total_seconds = 0, kills = 0;
  std::uint32_t stat_points = 0, gear_sync = 0;
  std::uint32_t world_seed = 0;  // 0 from a version-5 record
  bool in_run = false, active = false, finished = false, busy = false;
  bool boss_pending = false;
  bool rolling_world = false;
  friend bool operator==(const SurvivorsUiSnapshot&, const SurvivorsUiSnapshot&) = default;
};

inline constexpr std::uint32_t kMaxFilledSlots = 16;

// Decodes a record the core answered for `expected_version` (a version-5 copy has its last 8 bytes
// zero); none when its version differs or it counts more than 16 filled slots.
std::optional<SurvivorsUiSnapshot> decode_survivors_record(const SurvivorsUiState& record,
                                                           std::uint32_t expected_version);

// The core's current Survivors state; the handle is only the proof that the core runs.
std::optional<SurvivorsUiSnapshot> copy_core_snapshot_for_survivors(const core::CoreHandle& core);

}  // namespace skarvendel_host::survivors_ui_bridge
