#pragma once
// The three steps of time travel through the API: take a checkpoint of the fixture now, restore any tick
// from the newest checkpoint at or before it and replay the recorded events up to it, and keep the
// timeline's pending events in step with the live log.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "nerith_api/replay_events.hpp"
#include "nerith_host/fixtures.hpp"
#include "nerith_host/timeline.hpp"

namespace nerith_api {

// The root defaults to the current scope entity, the tick to the fixture tick. A root that is not alive
// gives a checkpoint without entities.
nerith_host::FixtureCheckpoint take_fixture_checkpoint(std::optional<std::uint64_t> root,
                                                       std::optional<std::uint64_t> tick);
std::expected<std::uint64_t, std::string> restore_fixture_tick(const nerith_host::Timeline& timeline,
                                                               std::uint64_t target_tick,
                                                               std::optional<std::uint64_t> root);
std::size_t sync_timeline_events(nerith_host::Timeline& timeline);
RngReplayState rng_state_snapshot();
std::vector<ReplayEvent> event_log_snapshot();
void clear_fixture_relations(std::uint64_t root);

}  // namespace nerith_api
