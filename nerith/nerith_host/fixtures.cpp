// Fixture ids, the fixture subtree and relations, and the capture of fixture checkpoints.
#include "nerith_host/fixtures.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "ecs/raw/world.hpp"
#include "nerith_host/context.hpp"
#include "nerith_host/entities.hpp"

namespace nerith_host {
namespace {

// The last id, with all bits set. The counter stops here instead of wrapping round to 0, which
// ensure_fixture_id reads as no id yet.
constexpr FixtureId kMaxFixtureId = ~FixtureId{0};
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// A counter of 0 counts as 1, so 0 is not handed out. With the counter at 5 this returns 5 and
// leaves 6; at kMaxFixtureId it returns that id and stays there.
FixtureId take_new_id(FixtureRuntime& fixture) {
  const FixtureId id = fixture.next_fixture_id == 0 ? 1 : fixture.next_fixture_id;
  fixture.next_fixture_id = id == kMaxFixtureId ? id : id + 1;
  return id;
}

// The counter stays above every id in use, also ids assigned from outside it (a replayed creation, a
// restored checkpoint), so that no new entity takes an id that one already has.
void raise_counter_above(FixtureRuntime& fixture, FixtureId id) {
  const FixtureId next = fixture.next_fixture_id == 0 ? 1 : fixture.next_fixture_id;
  // With the next id at 5, an id of 9 moves the counter to 10, while an id of 3 leaves it alone.
  if (id >= next) fixture.next_fixture_id = id == kMaxFixtureId ? id : id + 1;
}

// Keeps the two maps mirror images, dropping whatever either side pointed to before. If entity 5
// had id 7 and now gets id 9, which entity 6 had, then 7->5 and 6->9 are erased and 5->9 and 9->5
// remain.
void record_both_ways(FixtureRuntime& fixture, std::uint64_t entity, FixtureId id) {
  raise_counter_above(fixture, id);
  if (auto it = fixture.entity_to_fixture.find(entity); it != fixture.entity_to_fixture.end()) {
    if (it->second != id) {
      // The old id's entry goes only while it still names this entity; otherwise it belongs to
      // another entity and must stay.
      if (auto back = fixture.fixture_to_entity.find(it->second);
          back != fixture.fixture_to_entity.end() && back->second == entity)
        fixture.fixture_to_entity.erase(back);
    }
    it->second = id;
  } else {
    fixture.entity_to_fixture.emplace(entity, id);
  }
  if (auto it = fixture.fixture_to_entity.find(id); it != fixture.fixture_to_entity.end()) {
    if (it->second != entity) {
      if (auto fwd = fixture.entity_to_fixture.find(it->second);
          fwd != fixture.entity_to_fixture.end() && fwd->second == id)
        fixture.entity_to_fixture.erase(fwd);
    }
    it->second = entity;
  } else {
    fixture.fixture_to_entity.emplace(id, entity);
  }
}

void write_id(void* value, FixtureId id) {
  // The id is stored as two 8-byte words, which ensure_fixture_id reads back from the same
  // offsets. memcpy makes no demand on the alignment of the value.
  const std::uint64_t high = fixture_id_high(id), low = fixture_id_low(id);
  std::memcpy(static_cast<std::byte*>(value) + kFixtureEntityIdHighOffset, &high, 8);
  std::memcpy(static_cast<std::byte*>(value) + kFixtureEntityIdLowOffset, &low, 8);
}

// A writable FixtureEntityId value of the entity, adding the component; null when it carries no data.
void* fixture_value(std::uint64_t entity, std::uint64_t fixture_component) {
  ecs::raw::World& world = current_world();
  const ecs::raw::TypeInfo* info = world.type_info(fixture_component);
  // A type too small for both words of the id is refused, as write_id would run past its end. A
  // dead entity is refused before ensure can add anything to it.
  if (info == nullptr || info->size < kFixtureEntityIdSize || !world.is_alive(entity)) return nullptr;
  return world.ensure(entity, fixture_component);
}

bool has_poly_pair(std::uint64_t entity) {
  for (ecs::raw::Id id : current_world().type(entity))
    if (ecs::raw::is_pair(id) && ecs::raw::pair_first_index(id) == ecs::raw::entity_index(ecs::raw::kPoly)) return true;
  return false;
}

void subtree_into(std::uint64_t entity, std::vector<std::uint64_t>& out) {
  // Returning before the push prunes the whole branch. The test covers the starting entity too, so
  // a root with such a pair gives an empty list.
  if (has_poly_pair(entity)) return;
  out.push_back(entity);
  for (std::uint64_t child : current_world().children(entity)) subtree_into(child, out);
}

// Writes the lowest byte first on any host: 0x01020304 at 8 puts 04 03 02 01 into bytes 8 to 11.
// The row must already reach to at + 4.
void append_le32(std::vector<std::uint8_t>& row, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) row[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A size beyond 32 bits sticks at the largest value instead of wrapping to a small one.
std::uint32_t clamp_u32(std::size_t v) {
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

// Appends `n` bytes at `data` to the blob and writes the reference into the row's slot.
void put_blob(ComponentChunk& chunk, std::vector<std::uint8_t>& row, std::size_t slot, const void* data,
              std::size_t n) {
  // The row arrives zeroed, so leaving the slot alone is what writes the zeros. A null pointer and
  // an empty string therefore look the same in a checkpoint.
  if (data == nullptr || n == 0) return;  // (0, 0)
  // The offset has to be read before the insert, as it is the old end of the blob. With 10 bytes
  // present and a 3-byte string, the slot gets 10 and 3 and the blob grows to 13.
  const std::uint32_t offset = clamp_u32(chunk.blob.size());
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  chunk.blob.insert(chunk.blob.end(), bytes, bytes + n);
  append_le32(row, slot, offset);
  append_le32(row, slot + 4, clamp_u32(n));
}

}  // namespace

RuntimeStrings::~RuntimeStrings() {
  // Runs when runtime_state_drop clears the resources. An object that was moved from has an empty
  // list, so each string is freed once.
  auto free_fn = ecs::raw::os_get_api().free_;
  for (char* s : strings) free_fn != nullptr ? free_fn(s) : std::free(s);
}

// Codes 11 to 22 take 8 bytes for a 4-byte offset and a 4-byte length into the blob. Code 23 also
// takes 8 bytes but holds the value itself, so the slot size alone does not tell a blob;
// is_blob_type does.
std::uint32_t chunk_slot_size(std::uint8_t type_code, std::uint32_t member_size) {
  if (type_code <= 10) return type_code_size(type_code);
  if (type_code <= 23) return 8;
  return member_size;
}

bool is_blob_type(std::uint8_t type_code) { return type_code >= 11 && type_code <= 22; }

// Turns an element count into bytes: 5 elements of code 16 are 40 bytes. Codes outside the blob
// range also give 1, so check is_blob_type first.
std::uint32_t blob_element_size(std::uint8_t type_code) {
  switch (type_code) {
    case 14:
    case 18: return 2;
    case 15:
    case 19:
    case 21: return 4;
    case 16:
    case 20:
    case 22: return 8;
    default: return 1;
  }
}

// Packs the slots in schema order without padding, so a row offset is not the field's offset in
// the component. Captured fields with slots of 4 and 8 bytes get row offsets 0 and 4 and a
// row_size of 12. A schema with no captured field gives row_size 0.
std::vector<ChunkMember> chunk_layout(const SchemaDescription& schema, std::uint32_t& row_size) {
  std::vector<ChunkMember> members;
  std::uint32_t offset = 0;
  row_size = 0;
  for (const SchemaFieldDescription& f : schema.fields) {
    // capture_fixture_checkpoint applies the same test and matches fields to members by position,
    // so the two tests must change together.
    if (f.class_ != ReplayClass::Simulated && f.class_ != ReplayClass::Network) continue;
    ChunkMember m;
    m.name = f.name;
    m.type_name = f.type_name;
    m.row_offset = offset;
    m.slot_size = chunk_slot_size(f.type_code, f.size);
    m.blob = is_blob_type(f.type_code);
    m.class_ = f.class_;
    m.type_code = f.type_code;
    // Added in 64 bits so that the sum cannot wrap before it is compared with the 32-bit limit.
    const std::uint64_t end = std::uint64_t{offset} + m.slot_size;
    offset = end > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(end);
    row_size = std::max(row_size, offset);
    members.push_back(std::move(m));
  }
  return members;
}

// The id in the component wins over the maps, and they are brought into line with it.
FixtureId ensure_fixture_id(FixtureRuntime& fixture, std::uint64_t entity, std::uint64_t fixture_component) {
  void* value = fixture_value(entity, fixture_component);
  FixtureId id = 0;
  if (value != nullptr) {
    std::uint64_t high = 0, low = 0;
    std::memcpy(&high, static_cast<const std::byte*>(value) + kFixtureEntityIdHighOffset, 8);
    std::memcpy(&low, static_cast<const std::byte*>(value) + kFixtureEntityIdLowOffset, 8);
    id = fixture_id_from_words(high, low);
    auto owner = fixture.fixture_to_entity.find(id);
    // A stored id that is mapped to another entity is treated as a copy. If entity 8 holds id 3
    // while 3 maps to entity 5, entity 8 gets a new id and 5 keeps its own.
    if (id == 0 || (owner != fixture.fixture_to_entity.end() && owner->second != entity)) {
      id = take_new_id(fixture);
      write_id(value, id);
    }
  } else {
    // With no component value to write to, the id lives only in the runtime's maps.
    id = take_new_id(fixture);
  }
  record_both_ways(fixture, entity, id);
  return id;
}

FixtureId ensure_fixture_id(std::uint64_t entity, std::uint64_t fixture_component) {
  // The borrow is exclusive, so a caller already holding the fixture runtime must use the other
  // form; a second borrow stops the program.
  auto fixture = runtime_resource(kFixtureRuntimeKey);
  return ensure_fixture_id(*fixture, entity, fixture_component);
}

// Unlike ensure_fixture_id, this takes the id away from an entity that has it: record_both_ways
// drops that entity's mapping, while its component value stays as it was. On failure the maps are
// unchanged.
std::expected<void, std::string> assign_fixture_id(FixtureRuntime& fixture, std::uint64_t entity,
                                                   std::uint64_t fixture_component, FixtureId id) {
  void* value = fixture_value(entity, fixture_component);
  if (value == nullptr)
    return std::unexpected(
        fmt::format("failed to acquire fixture id component {} for entity {}", fixture_component, entity));
  write_id(value, id);
  record_both_ways(fixture, entity, id);
  return {};
}

std::expected<void, std::string> assign_fixture_id(std::uint64_t entity, std::uint64_t fixture_component,
                                                   FixtureId id) {
  auto fixture = runtime_resource(kFixtureRuntimeKey);
  return assign_fixture_id(*fixture, entity, fixture_component, id);
}

// Asks the maps alone. An id that sits in a component but has not been through ensure_fixture_id
// or assign_fixture_id is not found.
std::optional<FixtureId> fixture_id_of(std::uint64_t entity) {
  auto fixture = runtime_resource(kFixtureRuntimeKey);
  auto it = fixture->entity_to_fixture.find(entity);
  if (it == fixture->entity_to_fixture.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint64_t> entity_of_fixture(FixtureId id) {
  auto fixture = runtime_resource(kFixtureRuntimeKey);
  auto it = fixture->fixture_to_entity.find(id);
  if (it == fixture->fixture_to_entity.end()) return std::nullopt;
  return it->second;
}

// Leaves the component value and the counter alone, so the id is not handed out again, and a later
// ensure_fixture_id on a live entity can take it up from the component.
void forget_fixture_entity(FixtureRuntime& fixture, std::uint64_t entity) {
  auto it = fixture.entity_to_fixture.find(entity);
  if (it == fixture.entity_to_fixture.end()) return;
  const FixtureId id = it->second;
  fixture.entity_to_fixture.erase(it);
  if (auto back = fixture.fixture_to_entity.find(id); back != fixture.fixture_to_entity.end() && back->second == entity)
    fixture.fixture_to_entity.erase(back);
}

void forget_fixture_entity(std::uint64_t entity) {
  auto fixture = runtime_resource(kFixtureRuntimeKey);
  forget_fixture_entity(*fixture, entity);
}

// Walks the live hierarchy, so it has to run while the children still hang below the entity.
void forget_fixture_subtree(FixtureRuntime& fixture, std::uint64_t entity) {
  for (std::uint64_t child : current_world().children(entity))
    if (!has_poly_pair(child)) forget_fixture_subtree(fixture, child);
  forget_fixture_entity(fixture, entity);
}

void forget_fixture_subtree(std::uint64_t entity) {
  auto fixture = runtime_resource(kFixtureRuntimeKey);
  forget_fixture_subtree(*fixture, entity);
}

std::vector<std::uint64_t> fixture_subtree(std::uint64_t root) {
  std::vector<std::uint64_t> out;
  if (!current_world().is_alive(root)) return out;
  subtree_into(root, out);
  return out;
}

EntityRelations entity_relations(std::uint64_t entity) {
  ecs::raw::World& world = current_world();
  EntityRelations out;
  for (ecs::raw::Id id : world.type(entity)) {
    if (!ecs::raw::is_pair(id)) continue;
    const std::uint32_t first = ecs::raw::pair_first_index(id);
    const std::uint64_t target = ecs::raw::pair_second_index(id);
    if (target == 0 || first == 0) continue;
    // Names and parents have fields of their own in FixtureEntityRecord, so their pairs are not
    // listed among the relations.
    if (first == ecs::raw::entity_index(ecs::raw::kIdentifier) || first == ecs::raw::entity_index(ecs::raw::kPoly) ||
        first == ecs::raw::entity_index(ecs::raw::kChildOf))
      continue;
    if (first == ecs::raw::entity_index(ecs::raw::kIsA)) {
      out.is_a.push_back(target);
      continue;
    }
    // A pair holds only the 32-bit index of its relationship, so the world is asked for the full
    // id. When it gives 0, the bare index is kept.
    const std::uint64_t relationship = world.alive_id(first);
    out.pairs.emplace_back(relationship != 0 ? relationship : first, target);
  }
  return out;
}

FixtureCheckpoint capture_fixture_checkpoint(std::uint64_t root, std::uint64_t fixture_component, std::uint64_t tick,
                                             const SchemaSnapshot& schemas) {
  ecs::raw::World& world = current_world();
  auto lengths_guard = runtime_resource(kArrayLengthsKey);
  const auto& lengths = lengths_guard->lengths;
  // Both borrows last until the function returns. Code called from here must be handed the fixture
  // runtime instead of asking for it again.
  auto fixture = runtime_resource(kFixtureRuntimeKey);

  fixture->fixture_component = fixture_component;
  fixture->root = root;
  fixture->tick = tick;
  fixture->schemas = schemas;

  FixtureCheckpoint cp;
  const std::vector<std::uint64_t> entities = fixture_subtree(root);
  std::unordered_map<std::uint64_t, FixtureId> captured;
  // All ids are settled before any record or value is read: a record needs its parent's id, and
  // ensure_fixture_id may add a component to an entity.
  for (std::uint64_t e : entities) {
    const FixtureId id = ensure_fixture_id(*fixture, e, fixture_component);
    cp.ids.push_back(id);
    captured[e] = id;
  }

  for (std::size_t i = 0; i < entities.size(); ++i) {
    const std::uint64_t e = entities[i];
    FixtureEntityRecord r;
    // Names that are not valid UTF-8 read as empty, as entity_name gives them.
    r.name = entity_name(RuntimeEntity{current_runtime_id(), e});
    EntityRelations rel = entity_relations(e);
    r.is_a = std::move(rel.is_a);
    r.pairs = std::move(rel.pairs);
    r.fixture_id = cp.ids[i];
    r.prefab = world.owns(e, ecs::raw::kPrefab);
    const std::uint64_t parent = world.parent(e);
    // The root's parent lies outside the subtree, so the root keeps a parent id of 0.
    if (auto it = captured.find(parent); parent != 0 && it != captured.end()) r.parent_fixture_id = it->second;
    r.entity = e;
    cp.records.push_back(std::move(r));
  }

  for (const SchemaDescription& schema : schemas.schemas) {
    if (schema.class_ == ReplayClass::Interface || schema.class_ == ReplayClass::HostResource) continue;
    // The ids travel in the records and in each chunk's fixture_ids, so their component needs no
    // chunk.
    if (schema.component == fixture_component) continue;
    ComponentChunk chunk;
    chunk.name = schema.name;
    chunk.component = schema.component;
    chunk.members = chunk_layout(schema, chunk.row_size);
    const ecs::raw::TypeInfo* info = world.type_info(schema.component);
    const std::size_t value_size = info == nullptr ? 0 : info->size;
    for (std::uint64_t e : entities) {
      // Only the entity's own values: an inherited one comes back through the is-a link it is read through.
      if (!world.owns(e, schema.component)) continue;
      auto fid = fixture->entity_to_fixture.find(e);
      if (fid == fixture->entity_to_fixture.end()) continue;
      chunk.fixture_ids.push_back(fid->second);
      // Without captured fields, being listed in fixture_ids is the whole record, and no row
      // follows.
      if (chunk.row_size == 0) continue;
      const auto* value = static_cast<const std::byte*>(world.get(e, schema.component));
      // Starts as zeros, which is what a skipped member leaves behind. The row is appended even
      // when nothing was copied, so row i of the chunk belongs to fixture_ids[i].
      std::vector<std::uint8_t> row(chunk.row_size, 0);
      std::size_t member_index = 0;
      for (const SchemaFieldDescription& f : schema.fields) {
        if (f.class_ != ReplayClass::Simulated && f.class_ != ReplayClass::Network) continue;
        // The index must advance before any of the skips below, or later fields would be written
        // into the wrong slots.
        const ChunkMember& m = chunk.members[member_index++];
        if (value == nullptr) continue;
        if (m.blob) {
          // A pointer field that does not lie within the value reads as null.
          if (std::size_t{f.offset} + sizeof(void*) > value_size) continue;
          const void* ptr = nullptr;
          std::memcpy(&ptr, value + f.offset, sizeof(void*));
          if (ptr == nullptr) continue;
          if (f.type_code == 11) {
            // The length leaves out the terminating zero byte.
            put_blob(chunk, row, m.row_offset, ptr, std::strlen(static_cast<const char*>(ptr)));
          } else {
            // A bare pointer does not tell its length, so it is looked up by address and field
            // offset; an array without an entry stays empty. A count of 3 with code 15 copies 12
            // bytes.
            auto it = lengths.find({reinterpret_cast<std::uintptr_t>(ptr), f.offset});
            if (it == lengths.end()) continue;
            put_blob(chunk, row, m.row_offset, ptr, it->second * blob_element_size(f.type_code));
          }
          continue;
        }
        // Fixed members: the bytes at the member's offset, as far as value and slot both reach.
        const std::size_t copy = m.slot_size;
        // A member that does not fit whole is skipped, not cut short: 4 bytes at offset 6 of an
        // 8-byte value would end at 10.
        if (std::size_t{f.offset} + copy > value_size) continue;
        std::memcpy(row.data() + m.row_offset, value + f.offset, copy);
      }
      chunk.rows.insert(chunk.rows.end(), row.begin(), row.end());
    }
    // A component that no captured entity owns leaves no chunk.
    if (!chunk.fixture_ids.empty()) cp.chunks.push_back(std::move(chunk));
  }

  cp.events = fixture->events;
  cp.schemas = schemas;
  cp.header.tick = tick;
  // The header takes the number before it is raised, and the counter stays at its maximum instead
  // of wrapping.
  cp.header.sequence = fixture->next_sequence;
  if (fixture->next_sequence != kMaxU64) ++fixture->next_sequence;
  cp.header.entity_count = clamp_u32(cp.ids.size());
  cp.header.chunk_count = clamp_u32(cp.chunks.size());
  cp.header.event_count = clamp_u32(cp.events.size());
  fixture->headers.push_back(cp.header);
  // The subtree lists the root first, so the first id is the root's; an empty capture gives 0.
  cp.root_fixture_id = cp.ids.empty() ? 0 : cp.ids.front();
  return cp;
}

void enter_replay() {
  auto fixture = runtime_resource(kFixtureRuntimeKey);
  // A depth rather than a flag, so replays can nest. runtime_tick holds the fixture tick still
  // while it is above 0.
  if (fixture->replay_depth != kMaxU64) ++fixture->replay_depth;
}

void leave_replay() {
  auto fixture = runtime_resource(kFixtureRuntimeKey);
  if (fixture->replay_depth > 0) --fixture->replay_depth;
}

}  // namespace nerith_host
