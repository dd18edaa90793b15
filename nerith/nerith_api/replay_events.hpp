#pragma once
// Replay events: the ordered log in `FixtureRuntime` of everything that comes from outside the
// deterministic simulation (input, clock, random-generator draws, fixture entity creation and deletion,
// custom host events), pushing them, and applying them again on replay through the built-in handlers of
// each kind and the registered custom handlers.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nerith_api/payload.hpp"
#include "nerith_host/fixture_records.hpp"
#include "nerith_host/fixtures.hpp"
#include "nerith_host/resources.hpp"

namespace nerith_api {

using nerith_host::ReplayEvent;
using nerith_host::ReplayEventKind;

// A custom handler: handled (true), not handled (false), or an error text.
using ReplayHandler = std::expected<bool, std::string> (*)(const ReplayEvent& event);

struct RngReplayState {
  std::uint64_t seed = 0;
  std::uint64_t state = 0;
  std::uint64_t draws = 0;
  friend bool operator==(const RngReplayState&, const RngReplayState&) = default;
};

std::uint64_t push_channel_event(std::uint8_t kind, std::optional<std::uint64_t> entity,
                                 std::vector<std::uint8_t> payload);
std::uint64_t push_channel_event(ReplayEventKind kind, std::optional<std::uint64_t> entity, std::string_view payload);
void register_replay_handler(ReplayHandler handler);
std::expected<bool, std::string> apply_replay_event(const ReplayEvent& event);
std::expected<std::uint64_t, std::string> apply_replay_events(const std::vector<ReplayEvent>& events);
std::expected<ReplayPayload, std::string> parse_replay_payload(const ReplayEvent& event);

// The lifecycle event for an entity inside the fixture root: (entity, payload), or nothing.
std::optional<std::pair<std::uint64_t, std::string>> lifecycle_payload(std::uint64_t entity, std::string_view action);
void record_entity_deleted(std::uint64_t entity);

std::expected<void, std::string> rebuild_rng_state(const std::vector<ReplayEvent>& events);
std::expected<void, std::string> rewind_event_log(const nerith_host::FixtureCheckpoint& checkpoint,
                                                  std::uint64_t target_tick, std::vector<ReplayEvent> kept);

struct ReplayHandlers {
  std::vector<ReplayHandler> handlers;
};
inline constexpr nerith_host::RuntimeResourceKey<ReplayHandlers> kReplayHandlersKey{[] { return ReplayHandlers{}; }};
inline constexpr nerith_host::RuntimeResourceKey<RngReplayState> kRngReplayStateKey{[] { return RngReplayState{}; }};

}  // namespace nerith_api
