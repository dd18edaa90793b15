#pragma once
// Fixtures: a root entity and everything below it through ChildOf. Every fixture entity carries a stable
// 128-bit fixture id (kept in `FixtureRuntime` and in its `FixtureEntityId` component); a checkpoint is a
// self-describing copy of the fixture at one tick (entities, names, parents, relations, the values of
// every captured component laid out by the schemas, and the event log). `apply_fixture_checkpoint`
// rebuilds the fixture from one. Everything here needs an entered runtime.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nerith_host/fixture_records.hpp"
#include "nerith_host/resources.hpp"

namespace nerith_host {

struct ChunkMember {
  std::string name;
  std::string type_name;
  std::uint32_t row_offset = 0;
  std::uint32_t slot_size = 0;
  bool blob = false;
  ReplayClass class_ = ReplayClass::Simulated;
  std::uint8_t type_code = 0;
  friend bool operator==(const ChunkMember&, const ChunkMember&) = default;
};

struct ComponentChunk {
  std::string name;
  std::vector<FixtureId> fixture_ids;
  std::vector<ChunkMember> members;
  std::vector<std::uint8_t> rows;
  std::vector<std::uint8_t> blob;
  std::uint64_t component = 0;
  std::uint32_t row_size = 0;
  friend bool operator==(const ComponentChunk&, const ComponentChunk&) = default;
};

struct FixtureEntityRecord {
  std::string name;
  std::vector<std::uint64_t> is_a;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;  // (relationship, target)
  FixtureId fixture_id = 0;
  FixtureId parent_fixture_id = 0;
  std::uint64_t entity = 0;
  bool prefab = false;  // carries the Prefab tag
  friend bool operator==(const FixtureEntityRecord&, const FixtureEntityRecord&) = default;
};

struct FixtureCheckpoint {
  std::vector<FixtureId> ids;
  std::vector<FixtureEntityRecord> records;
  SchemaSnapshot schemas;
  std::vector<ComponentChunk> chunks;
  std::vector<ReplayEvent> events;
  FixtureHeader header;
  FixtureId root_fixture_id = 0;
};

// The array length table: (array address, member byte offset in the component) -> element count.
struct ArrayLengths {
  std::map<std::pair<std::uintptr_t, std::uint32_t>, std::uint64_t> lengths;
};
inline constexpr RuntimeResourceKey<ArrayLengths> kArrayLengthsKey{[] { return ArrayLengths{}; }};

// Strings that restores duplicated into string members; freed when the runtime closes.
class RuntimeStrings {
 public:
  RuntimeStrings() = default;
  RuntimeStrings(RuntimeStrings&& o) noexcept : strings(std::move(o.strings)) { o.strings.clear(); }
  RuntimeStrings& operator=(RuntimeStrings&&) = delete;
  ~RuntimeStrings();
  std::vector<char*> strings;
};
inline constexpr RuntimeResourceKey<RuntimeStrings> kRuntimeStringsKey{[] { return RuntimeStrings{}; }};

// Row format of a chunk: the slot size of a member by type code, and the captured members of a schema.
std::uint32_t chunk_slot_size(std::uint8_t type_code, std::uint32_t member_size);
bool is_blob_type(std::uint8_t type_code);
std::uint32_t blob_element_size(std::uint8_t type_code);  // 1, 2, 4 or 8 for codes 11..22
std::vector<ChunkMember> chunk_layout(const SchemaDescription& schema, std::uint32_t& row_size);

// Fixture ids. The forms taking a `FixtureRuntime&` are for callers that already hold it.
FixtureId ensure_fixture_id(std::uint64_t entity, std::uint64_t fixture_component);
FixtureId ensure_fixture_id(FixtureRuntime& fixture, std::uint64_t entity, std::uint64_t fixture_component);
std::expected<void, std::string> assign_fixture_id(std::uint64_t entity, std::uint64_t fixture_component, FixtureId id);
std::expected<void, std::string> assign_fixture_id(FixtureRuntime& fixture, std::uint64_t entity,
                                                   std::uint64_t fixture_component, FixtureId id);
std::optional<FixtureId> fixture_id_of(std::uint64_t entity);
std::optional<std::uint64_t> entity_of_fixture(FixtureId id);
void forget_fixture_entity(std::uint64_t entity);
void forget_fixture_entity(FixtureRuntime& fixture, std::uint64_t entity);
void forget_fixture_subtree(std::uint64_t entity);
void forget_fixture_subtree(FixtureRuntime& fixture, std::uint64_t entity);

// The root and its descendants in pre-order, leaving out query, observer and system entities (those
// carrying a Poly pair) together with everything below them.
std::vector<std::uint64_t> fixture_subtree(std::uint64_t root);
struct EntityRelations {
  std::vector<std::uint64_t> is_a;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
};
EntityRelations entity_relations(std::uint64_t entity);

FixtureCheckpoint capture_fixture_checkpoint(std::uint64_t root, std::uint64_t fixture_component, std::uint64_t tick,
                                             const SchemaSnapshot& schemas);

// Raises and lowers the replay depth (saturating; never below 0).
void enter_replay();
void leave_replay();

// Rebuilds the fixture under `root` from the checkpoint. The replay depth is raised meanwhile.
std::expected<void, std::string> apply_fixture_checkpoint(std::uint64_t root, std::uint64_t fixture_component,
                                                          const FixtureCheckpoint& checkpoint);
std::expected<void, std::string> apply_fixture_replay(std::uint64_t root, std::uint64_t fixture_component,
                                                      const FixtureCheckpoint& checkpoint, FixtureRuntime& fixture);

struct ExternalIsaLink {
  std::uint64_t instance = 0;
  std::uint64_t prefab = 0;
  FixtureId prefab_fixture_id = 0;  // the prefab's fixture id, so the link can follow a prefab given a new id
};
std::uint64_t restore_external_isa_links(const std::vector<ExternalIsaLink>& links);

}  // namespace nerith_host
