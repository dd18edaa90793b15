#pragma once
// The plain records shared by the runtime's tick, fixtures, replay events, the timeline and the API:
// fixture ids, the fixture state every runtime keeps, checkpoint headers, replay events and component
// schemas with their replay classes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nerith_host/resources.hpp"

namespace nerith_host {

using FixtureId = unsigned __int128;  // 0: none; stored as two u64 words, high first
constexpr std::uint64_t fixture_id_high(FixtureId id) { return static_cast<std::uint64_t>(id >> 64); }
constexpr std::uint64_t fixture_id_low(FixtureId id) { return static_cast<std::uint64_t>(id); }
constexpr FixtureId fixture_id_from_words(std::uint64_t high, std::uint64_t low) {
  return (static_cast<FixtureId>(high) << 64) | low;
}
std::string fixture_id_text(FixtureId id);  // one decimal number

// Layout of the `FixtureEntityId` component: `high` at 0, `low` at 8, 16 bytes.
inline constexpr std::string_view kFixtureEntityIdName = "FixtureEntityId";
inline constexpr std::uint32_t kFixtureEntityIdHighOffset = 0;
inline constexpr std::uint32_t kFixtureEntityIdLowOffset = 8;
inline constexpr std::uint32_t kFixtureEntityIdSize = 16;

enum class ReplayClass : std::uint8_t { Simulated = 0, Network = 1, Interface = 2, HostResource = 3 };
std::string_view replay_class_name(ReplayClass c);

enum class ReplayEventKind : std::uint8_t {
  Custom = 0,
  Input = 1,
  Network = 2,
  Editor = 3,
  Rng = 4,
  Clock = 5,
  EntityLifecycle = 6,
};
std::string_view replay_event_kind_name(ReplayEventKind k);

struct ReplayEvent {
  std::vector<std::uint8_t> payload;
  std::uint64_t tick = 0;
  std::uint64_t sequence = 0;
  FixtureId fixture_id = 0;
  ReplayEventKind kind = ReplayEventKind::Custom;
};

// Type codes of fields: 0..10 scalars, 11 string, 12 list, 13..22 vectors, 23 pointer.
inline constexpr std::uint8_t kPointerTypeCode = 23;
std::string_view type_code_name(std::uint8_t code);  // "unknown" for codes above 23
std::uint32_t type_code_size(std::uint8_t code);
std::uint32_t type_code_alignment(std::uint8_t code);

struct SchemaField {
  std::string name;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  ReplayClass class_ = ReplayClass::Simulated;
  std::uint8_t type_code = 0;
};

struct SchemaFieldDescription {
  std::string name;
  std::string type_name;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  ReplayClass class_ = ReplayClass::Simulated;
  std::uint8_t type_code = 0;
};

struct ComponentSchema {
  std::string name;
  std::vector<SchemaField> fields;
  std::uint64_t component = 0;
  std::uint32_t size = 0;
  ReplayClass class_ = ReplayClass::Simulated;
};

struct SchemaDescription {
  std::string name;
  std::uint64_t component = 0;
  std::uint32_t size = 0;
  ReplayClass class_ = ReplayClass::Simulated;
  std::vector<SchemaFieldDescription> fields;
};

struct SchemaSnapshot {
  std::vector<SchemaDescription> schemas;
  std::uint32_t format = 1;
};

inline constexpr std::array<std::uint8_t, 8> kFixtureMagic = {'N', 'E', 'R', 'F', 'I', 'X', 0, 0};

struct FixtureHeader {
  std::array<std::uint8_t, 8> magic = kFixtureMagic;
  std::array<std::uint32_t, 2> format = {2, 1};
  std::uint64_t tick = 0;
  std::uint64_t sequence = 0;
  std::uint32_t entity_count = 0;
  std::uint32_t chunk_count = 0;
  std::uint32_t event_count = 0;
  std::array<std::uint8_t, 32> reserved{};
};

// Hashing with a random seed per map; nothing depends on the maps' iteration order.
struct SeededHash {
  std::uint64_t seed = 0;
  std::size_t operator()(std::uint64_t v) const noexcept { return std::hash<std::uint64_t>()(v ^ seed); }
  std::size_t operator()(FixtureId v) const noexcept {
    return std::hash<std::uint64_t>()(fixture_id_high(v) ^ seed) * 31u + std::hash<std::uint64_t>()(fixture_id_low(v));
  }
};

struct ReplayStatistics {
  std::array<std::uint64_t, 8> counters{};
};

struct FixtureRuntime {
  SchemaSnapshot schemas;
  std::unordered_map<std::uint64_t, FixtureId, SeededHash> entity_to_fixture;
  std::unordered_map<FixtureId, std::uint64_t, SeededHash> fixture_to_entity;
  FixtureId next_fixture_id = 0;  // 0 is read as 1
  std::vector<FixtureHeader> headers;
  std::vector<ReplayEvent> events;
  std::string replay_summary;
  std::uint64_t fixture_component = 0;
  std::uint64_t root = 0;
  std::uint64_t tick = 0;
  std::uint64_t next_sequence = 0;
  std::uint64_t replay_depth = 0;
  ReplayStatistics statistics;
};

FixtureRuntime fixture_runtime_default();

inline constexpr RuntimeResourceKey<FixtureRuntime> kFixtureRuntimeKey{&fixture_runtime_default};

}  // namespace nerith_host
