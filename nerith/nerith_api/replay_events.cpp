// Recording replay events and applying them: built-in input, random-generator, clock and lifecycle
// handling, then the custom handlers.
#include "nerith_api/replay_events.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "ecs/raw/world.hpp"
#include "files/utf8.hpp"
#include "nerith_api/api.hpp"
#include "nerith_host/context.hpp"

namespace nerith_api {
namespace {

using nerith_host::FixtureId;
using nerith_host::kFixtureRuntimeKey;
using nerith_host::runtime_resource;
using Result = std::expected<bool, std::string>;

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kMaxParentSteps = 4096;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kMaxU64 - b ? kMaxU64 : a + b; }

// Raises the replay depth for its lifetime.
struct ReplayScope {
  ReplayScope() { nerith_host::enter_replay(); }
  ~ReplayScope() { nerith_host::leave_replay(); }
  ReplayScope(const ReplayScope&) = delete;
  ReplayScope& operator=(const ReplayScope&) = delete;
};

Result apply_input(const ReplayPayload& p) {
  auto kind = payload_str(p, "kind");
  if (!kind) return false;
  if (*kind == "attack_start") {
    set_keyboard_space(payload_bool(p, "space").value_or(true));
    return true;
  }
  if (*kind == "move") {
    const bool moving = payload_bool(p, "moving").value_or(true);
    const auto dx = payload_i16(p, "dx"), dy = payload_i16(p, "dy");
    const float x = moving && dx ? static_cast<float>(*dx) / 1000.0f : 0.0f;
    const float y = moving && dy ? static_cast<float>(*dy) / 1000.0f : 0.0f;
    set_directional_input(x, y);
    set_keyboard_space(false);
    return true;
  }
  return false;
}

// The random-generator rules on a running state.
Result apply_rng_rules(const ReplayPayload& p, RngReplayState& rng) {
  auto action = payload_str(p, "action");
  if (!action) return false;
  if (*action == "seed" || *action == "set_seed") {
    auto seed = payload_u64(p, "seed");
    if (!seed) return std::unexpected(std::string("rng replay event missing seed"));
    rng.seed = *seed;
    rng.state = payload_u64(p, "state").value_or(*seed);
    rng.draws = payload_u64(p, "draw").value_or(0);
    return true;
  }
  if (*action == "draw" || *action == "next_u64" || *action == "advance") {
    auto state = payload_u64(p, "state");
    if (!state) return std::unexpected(std::string("rng replay event missing state"));
    if (auto seed = payload_u64(p, "seed")) rng.seed = *seed;
    rng.state = *state;
    rng.draws = payload_u64(p, "draw").value_or(sat_add(rng.draws, 1));
    return true;
  }
  return false;
}

Result apply_rng(const ReplayPayload& p) {
  auto rng = runtime_resource(kRngReplayStateKey);
  RngReplayState next = *rng;
  Result r = apply_rng_rules(p, next);
  if (r && *r) *rng = next;
  return r;
}

Result apply_clock(const ReplayPayload& p) {
  auto mode = payload_str(p, "mode");
  if (!mode) return false;
  auto fixture = runtime_resource(kFixtureRuntimeKey);
  if (*mode == "advance") {
    if (auto tick = payload_u64(p, "tick"))
      fixture->tick = *tick;
    else if (auto delta = payload_u64(p, "delta"))
      fixture->tick = sat_add(fixture->tick, *delta);
    return true;
  }
  if (*mode == "set") {
    if (auto tick = payload_u64(p, "tick")) fixture->tick = *tick;
    return true;
  }
  return false;
}

std::expected<FixtureId, std::string> lifecycle_fixture_id(const ReplayPayload& p, const ReplayEvent& event) {
  FixtureId id = payload_u128(p, "fixture_id").value_or(event.fixture_id);
  if (id == 0) return std::unexpected(std::string("fixture replay payload missing fixture id `fixture_id`"));
  return id;
}

void collect_post_order(std::uint64_t entity, std::vector<std::uint64_t>& out) {
  for (std::uint64_t child : nerith_host::current_world().children(entity)) collect_post_order(child, out);
  out.push_back(entity);
}

// Names come from recorded payloads: a name a sibling already holds is an error of the event, not a
// fault of the program.
std::expected<void, std::string> name_entity(std::uint64_t entity, const std::string& name) {
  if (name.empty()) return {};
  if (name.find('\0') != std::string::npos || !nerith_host::current_world().set_name(entity, name))
    return std::unexpected(fmt::format("fixture lifecycle name {} cannot be given to entity {}", name, entity));
  return {};
}

Result apply_lifecycle(const ReplayPayload& p, const ReplayEvent& event) {
  ReplayScope scope;
  auto action = payload_str(p, "action");
  if (!action) return false;
  if (*action == "create") {
    auto id = lifecycle_fixture_id(p, event);
    if (!id) return std::unexpected(id.error());
    const FixtureId parent_id = payload_u128(p, "parent_fixture_id").value_or(0);
    const std::string name = payload_str(p, "name").value_or("");
    std::uint64_t fixture_component = 0, root = 0;
    {
      auto fixture = runtime_resource(kFixtureRuntimeKey);
      fixture_component = fixture->fixture_component;
      root = fixture->root;
    }
    if (fixture_component == 0 || root == 0)
      return std::unexpected(std::string("fixture runtime is missing stable entity-id state"));
    if (auto existing = nerith_host::entity_of_fixture(*id)) {
      if (auto named = name_entity(*existing, name); !named) return std::unexpected(named.error());
      return true;
    }
    std::uint64_t parent = root;
    if (parent_id != 0) {
      auto found = nerith_host::entity_of_fixture(parent_id);
      if (!found)
        return std::unexpected(fmt::format("missing runtime parent entity for fixture lifecycle create {}",
                                           nerith_host::fixture_id_text(parent_id)));
      parent = *found;
    }
    // Named after it is placed, so the name is looked up among the parent's children, not at the top.
    EntityDescription desc;
    const RuntimeEntity e = entity_create(desc);
    entity_set_parent(e, parent);
    if (auto named = name_entity(e.entity, name); !named) return std::unexpected(named.error());
    if (auto ok = nerith_host::assign_fixture_id(e.entity, fixture_component, *id); !ok)
      return std::unexpected(ok.error());
    return true;
  }
  if (*action == "delete") {
    auto id = lifecycle_fixture_id(p, event);
    if (!id) return std::unexpected(id.error());
    auto entity = nerith_host::entity_of_fixture(*id);
    if (!entity || !nerith_host::current_world().is_alive(*entity)) return false;
    record_entity_deleted(*entity);
    std::vector<std::uint64_t> doomed;
    collect_post_order(*entity, doomed);
    for (std::uint64_t d : doomed) nerith_host::forget_fixture_entity(d);
    nerith_host::entity_delete_raw(*entity);
    return true;
  }
  return false;
}

Result dispatch_custom(const ReplayEvent& event) {
  const std::vector<ReplayHandler> handlers = runtime_resource(kReplayHandlersKey)->handlers;
  for (ReplayHandler h : handlers) {
    Result r = h(event);
    if (!r || *r) return r;
  }
  return false;
}

std::string_view payload_view(const ReplayEvent& event) {
  return {reinterpret_cast<const char*>(event.payload.data()), event.payload.size()};
}

std::string kind_name(ReplayEventKind kind) { return std::string(nerith_host::replay_event_kind_name(kind)); }

}  // namespace

std::uint64_t push_channel_event(std::uint8_t kind, std::optional<std::uint64_t> entity,
                                 std::vector<std::uint8_t> payload) {
  FixtureId fixture_id = 0;
  if (entity) fixture_id = nerith_host::fixture_id_of(*entity).value_or(0);
  auto fixture = runtime_resource(kFixtureRuntimeKey);
  ReplayEvent ev;
  ev.payload = std::move(payload);
  ev.tick = fixture->tick;
  ev.sequence = fixture->next_sequence;
  fixture->next_sequence = sat_add(fixture->next_sequence, 1);
  ev.fixture_id = fixture_id;
  ev.kind = static_cast<ReplayEventKind>(kind);
  fixture->events.push_back(std::move(ev));
  return fixture->events.back().sequence;
}

std::uint64_t push_channel_event(ReplayEventKind kind, std::optional<std::uint64_t> entity, std::string_view payload) {
  return push_channel_event(static_cast<std::uint8_t>(kind), entity,
                            std::vector<std::uint8_t>(payload.begin(), payload.end()));
}

void register_replay_handler(ReplayHandler handler) {
  auto list = runtime_resource(kReplayHandlersKey);
  if (std::find(list->handlers.begin(), list->handlers.end(), handler) == list->handlers.end())
    list->handlers.push_back(handler);
}

std::expected<ReplayPayload, std::string> parse_replay_payload(const ReplayEvent& event) {
  const std::string_view text = payload_view(event);
  if (!files::is_valid_utf8(text))
    return std::unexpected(fmt::format("fixture replay event {} payload is not utf-8", kind_name(event.kind)));
  return parse_payload_text(text);
}

std::expected<bool, std::string> apply_replay_event(const ReplayEvent& event) {
  switch (event.kind) {
    case ReplayEventKind::Input:
    case ReplayEventKind::Rng:
    case ReplayEventKind::Clock:
    case ReplayEventKind::EntityLifecycle: {
      auto p = parse_replay_payload(event);
      if (!p) return std::unexpected(p.error());
      Result r = event.kind == ReplayEventKind::Input   ? apply_input(*p)
                 : event.kind == ReplayEventKind::Rng   ? apply_rng(*p)
                 : event.kind == ReplayEventKind::Clock ? apply_clock(*p)
                                                        : apply_lifecycle(*p, event);
      if (!r || *r) return r;
      return dispatch_custom(event);
    }
    default: return dispatch_custom(event);
  }
}

std::expected<std::uint64_t, std::string> apply_replay_events(const std::vector<ReplayEvent>& events) {
  std::uint64_t handled = 0;
  for (const ReplayEvent& ev : events) {
    auto r = apply_replay_event(ev);
    if (!r) return std::unexpected(r.error());
    if (*r) handled = sat_add(handled, 1);
  }
  return handled;
}

std::optional<std::pair<std::uint64_t, std::string>> lifecycle_payload(std::uint64_t entity, std::string_view action) {
  std::uint64_t fixture_component = 0, root = 0;
  {
    auto fixture = runtime_resource(kFixtureRuntimeKey);
    if (fixture->replay_depth > 0) return std::nullopt;
    fixture_component = fixture->fixture_component;
    root = fixture->root;
  }
  if (fixture_component == 0 || root == 0 || entity == 0 || entity == root) return std::nullopt;
  ecs::raw::World& world = nerith_host::current_world();
  if (!world.is_alive(entity)) return std::nullopt;
  std::uint64_t at = entity;
  bool inside = false;
  for (std::size_t steps = 0; steps <= kMaxParentSteps; ++steps) {
    const std::uint64_t parent = world.parent(at);
    if (parent == 0 || parent == at) break;
    if (parent == root) {
      inside = true;
      break;
    }
    at = parent;
  }
  if (!inside) return std::nullopt;
  const FixtureId id = nerith_host::ensure_fixture_id(entity, fixture_component);
  const FixtureId parent_id = nerith_host::ensure_fixture_id(world.parent(entity), fixture_component);
  const std::string name = nerith_host::entity_name(entity_from_raw(entity));
  return std::pair{entity, fmt::format("action={};fixture_id={};parent_fixture_id={};name={}", action,
                                       nerith_host::fixture_id_text(id), nerith_host::fixture_id_text(parent_id),
                                       escape_payload_value(name))};
}

void record_entity_deleted(std::uint64_t entity) {
  if (auto ev = lifecycle_payload(entity, "delete"))
    push_channel_event(ReplayEventKind::EntityLifecycle, ev->first, ev->second);
}

std::expected<void, std::string> rebuild_rng_state(const std::vector<ReplayEvent>& events) {
  RngReplayState running;
  for (const ReplayEvent& ev : events) {
    if (ev.kind != ReplayEventKind::Rng) continue;
    auto p = parse_replay_payload(ev);
    if (!p) return std::unexpected(p.error());
    Result r = apply_rng_rules(*p, running);
    if (!r) return std::unexpected(r.error());
    if (!*r) return std::unexpected(std::string("unsupported rng replay event"));
  }
  *runtime_resource(kRngReplayStateKey) = running;
  return {};
}

std::expected<void, std::string> rewind_event_log(const nerith_host::FixtureCheckpoint& checkpoint,
                                                  std::uint64_t target_tick, std::vector<ReplayEvent> kept) {
  std::uint64_t highest = checkpoint.header.sequence;
  for (const ReplayEvent& ev : kept) highest = std::max(highest, ev.sequence);
  {
    auto fixture = runtime_resource(kFixtureRuntimeKey);
    fixture->tick = target_tick;
    fixture->next_sequence = sat_add(highest, 1);
    fixture->events = std::move(kept);
  }
  std::vector<ReplayEvent> log = runtime_resource(kFixtureRuntimeKey)->events;
  return rebuild_rng_state(log);
}

}  // namespace nerith_api
