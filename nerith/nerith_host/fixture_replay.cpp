// Rebuilding a fixture from a checkpoint: the entities below the root are deleted and made again with
// their fixture ids, names, parents, relations and captured component values.
//
// Each entity comes back under the entity id it had at capture when that id is free, so relation targets,
// is-a bases and outside instances' links to prefabs inside the fixture name it again unchanged. An
// entity whose id is taken by a live entity comes back under a new id; what named its captured id is
// then re-pointed to the rebuilt entity through its fixture id.
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "ecs/raw/world.hpp"
#include "nerith_host/components.hpp"
#include "nerith_host/context.hpp"
#include "nerith_host/entities.hpp"
#include "nerith_host/fixtures.hpp"

namespace nerith_host {
namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr FixtureId kMaxFixtureId = ~FixtureId{0};

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kMaxU64 - b ? kMaxU64 : a + b; }

std::uint32_t read_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

bool has_poly_pair(std::uint64_t entity) {
  for (ecs::raw::Id id : current_world().type(entity))
    if (ecs::raw::is_pair(id) && ecs::raw::pair_first_index(id) == ecs::raw::entity_index(ecs::raw::kPoly)) return true;
  return false;
}

RuntimeEntity handle(std::uint64_t raw) { return RuntimeEntity{current_runtime_id(), raw}; }

const SchemaFieldDescription* schema_member(const SchemaDescription& schema, const std::string& name) {
  for (const SchemaFieldDescription& f : schema.fields)
    if (f.name == name) return &f;
  return nullptr;
}

// Writes one blob member's value at `dst` (the field's address in the component).
std::expected<void, std::string> write_blob(const ComponentChunk& chunk, const ChunkMember& m,
                                            const SchemaFieldDescription& f, const std::uint8_t* slot,
                                            std::byte* value) {
  if (m.slot_size < 8) return std::unexpected(fmt::format("failed to decode blob ref for field {}", m.name));
  if (m.slot_size > 8) return std::unexpected(fmt::format("blob ref for field {} has trailing bytes", m.name));
  const std::uint32_t o = read_le32(slot), n = read_le32(slot + 4);
  if (n != 0 && std::uint64_t{o} + n > chunk.blob.size()) {
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{o} + n, std::numeric_limits<std::uint32_t>::max());
    return std::unexpected(fmt::format("blob range {}..{} is invalid for field {}", o, end, m.name));
  }
  void* pointer = nullptr;
  const std::uint8_t* bytes = n == 0 ? nullptr : chunk.blob.data() + o;
  switch (f.type_code) {
    case 11: {
      if (n != 0) {
        if (std::memchr(bytes, 0, n) != nullptr)
          return std::unexpected(fmt::format("string field {} contains interior nul", m.name));
        auto dup = ecs::raw::os_get_api().strdup_;
        if (dup == nullptr) stop("Flecs strdup installed");
        const std::string text(reinterpret_cast<const char*>(bytes), n);
        char* copy = dup(text.c_str());
        runtime_resource(kRuntimeStringsKey)->strings.push_back(copy);
        pointer = copy;
      }
      break;
    }
    // clang-format off
    case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 22: {
      const std::uint32_t width = blob_element_size(f.type_code);
      if (n % width != 0)
        return std::unexpected(fmt::format("list member blob size {} is not aligned to element size {}", n, width));
      if (n != 0) {
        pointer = runtime_alloc_array(width, n / width);
        std::memcpy(pointer, bytes, n);
        runtime_resource(kArrayLengthsKey)->lengths[{reinterpret_cast<std::uintptr_t>(pointer), f.offset}] = n / width;
      }
      break;
    }
    // clang-format on
    default: return std::unexpected(fmt::format("unsupported blob member type {}", f.type_name));
  }
  std::memcpy(value + f.offset, &pointer, sizeof(void*));
  return {};
}

}  // namespace

std::uint64_t restore_external_isa_links(const std::vector<ExternalIsaLink>& links) {
  ecs::raw::World& world = current_world();
  std::uint64_t added = 0;
  for (const ExternalIsaLink& link : links) {
    if (!world.is_alive(link.instance) || !world.is_alive(link.prefab)) continue;
    world.add(link.instance, ecs::raw::make_pair(ecs::raw::kIsA, link.prefab));
    ++added;
  }
  return added;
}

std::expected<void, std::string> apply_fixture_checkpoint(std::uint64_t root, std::uint64_t fixture_component,
                                                          const FixtureCheckpoint& checkpoint) {
  enter_replay();
  std::expected<void, std::string> result;
  {
    auto fixture = runtime_resource(kFixtureRuntimeKey);
    result = apply_fixture_replay(root, fixture_component, checkpoint, *fixture);
  }
  leave_replay();
  return result;
}

std::expected<void, std::string> apply_fixture_replay(std::uint64_t root, std::uint64_t fixture_component,
                                                      const FixtureCheckpoint& checkpoint, FixtureRuntime& fixture) {
  ecs::raw::World& world = current_world();
  using Fail = std::unexpected<std::string>;

  // 1. Records, or records made from the ids alone.
  std::vector<FixtureEntityRecord> made;
  const std::vector<FixtureEntityRecord>* records = &checkpoint.records;
  if (checkpoint.records.empty() && !checkpoint.ids.empty()) {
    for (FixtureId id : checkpoint.ids) {
      FixtureEntityRecord r;
      r.fixture_id = id;
      r.parent_fixture_id = id == checkpoint.root_fixture_id ? 0 : checkpoint.root_fixture_id;
      made.push_back(std::move(r));
    }
    records = &made;
  }

  // 2. The root's record.
  if (checkpoint.root_fixture_id == 0) return Fail("checkpoint root entity is zero");
  const FixtureEntityRecord* root_record = nullptr;
  for (const FixtureEntityRecord& r : *records)
    if (r.fixture_id == checkpoint.root_fixture_id) {
      root_record = &r;
      break;
    }
  if (root_record == nullptr) return Fail("checkpoint is missing a root entity record");
  if (!world.is_alive(root)) return Fail(fmt::format("fixture root entity {} is not alive", root));

  // 3. Rewind the fixture state.
  fixture.fixture_component = fixture_component;
  fixture.schemas = checkpoint.schemas;
  fixture.tick = checkpoint.header.tick;
  fixture.root = root;
  fixture.events = checkpoint.events;
  fixture.headers.push_back(checkpoint.header);

  // 4. Outside instances of prefabs inside the fixture.
  const std::vector<std::uint64_t> subtree = fixture_subtree(root);
  const std::unordered_set<std::uint64_t> in_subtree(subtree.begin(), subtree.end());
  std::vector<ExternalIsaLink> links;
  for (std::uint64_t p : subtree)
    for (std::uint64_t x : world.holders(ecs::raw::make_pair(ecs::raw::kIsA, p)))
      if (!in_subtree.contains(x)) {
        auto fid = fixture.entity_to_fixture.find(p);
        links.push_back({x, p, fid == fixture.entity_to_fixture.end() ? 0 : fid->second});
      }

  // 5. Delete the root's children, except queries, observers and systems.
  for (std::uint64_t c : world.children(root)) {
    if (has_poly_pair(c)) continue;
    forget_fixture_subtree(fixture, c);
    world.destroy(c);
  }

  // 6. The root keeps its entity.
  if (!root_record->name.empty()) entity_set_name(handle(root), root_record->name);
  if (auto ok = assign_fixture_id(fixture, root, fixture_component, checkpoint.root_fixture_id); !ok) return ok;
  std::unordered_map<FixtureId, std::uint64_t, SeededHash> placed;
  placed[checkpoint.root_fixture_id] = root;

  std::uint64_t created_count = 0, isa_links = 0, pairs_added = 0, recreated = 0;
  std::vector<std::pair<std::uint64_t, const FixtureEntityRecord*>> created;

  // 7. Create the other entities, each under its captured id where that id is free. All entities are
  // made before any of them takes an id the world hands out, so a new id never takes the index that a
  // later record needs, and before any is-a link is added, so a link may name a record further on.
  std::vector<std::uint64_t> made_entity(records->size(), 0);
  for (std::size_t i = 0; i < records->size(); ++i) {
    const FixtureEntityRecord& r = (*records)[i];
    if (r.fixture_id == checkpoint.root_fixture_id || r.entity == 0 || world.is_alive(r.entity)) continue;
    if (auto e = world.create_at(r.entity)) {
      made_entity[i] = *e;
      ++recreated;
    }
  }
  // An entity whose id is in use comes back under a new id; relation targets and is-a bases naming its
  // captured index are re-pointed to it, since that index now names another entity or none.
  std::unordered_map<std::uint32_t, FixtureId> moved_index;
  for (std::size_t i = 0; i < records->size(); ++i) {
    const FixtureEntityRecord& r = (*records)[i];
    if (r.fixture_id == checkpoint.root_fixture_id || made_entity[i] != 0) continue;
    made_entity[i] = entity_named(EntityDescription{}, false, 0).entity;
    if (r.entity != 0) moved_index[ecs::raw::entity_index(r.entity)] = r.fixture_id;
  }
  auto translate = [&](std::uint64_t target) -> std::uint64_t {
    auto it = moved_index.find(ecs::raw::entity_index(target));
    if (it != moved_index.end())
      if (auto p = placed.find(it->second); p != placed.end()) return p->second;
    return target;
  };
  auto live = [&](std::uint64_t target) { return world.alive_id(ecs::raw::entity_index(target)); };

  for (std::size_t i = 0; i < records->size(); ++i) {
    const FixtureEntityRecord& r = (*records)[i];
    if (r.fixture_id == checkpoint.root_fixture_id) continue;
    const std::uint64_t e = made_entity[i];
    if (auto ok = assign_fixture_id(fixture, e, fixture_component, r.fixture_id); !ok) return ok;
    if (r.prefab) world.add(e, ecs::raw::kPrefab);
    placed[r.fixture_id] = e;
    created.emplace_back(e, &r);
    ++created_count;
  }
  // The first is-a base makes each entity an instance, once every entity is placed.
  for (auto& [e, r] : created) {
    if (r->is_a.empty()) continue;
    const std::uint64_t g = live(translate(r->is_a.front()));
    if (g == 0) continue;
    world.add(e, ecs::raw::make_pair(ecs::raw::kIsA, g));
    ++isa_links;
  }

  // 8. Parents, further is-a bases, pairs and names.
  for (auto& [e, r] : created) {
    std::uint64_t parent = root;
    if (r->parent_fixture_id != 0) {
      auto it = placed.find(r->parent_fixture_id);
      if (it == placed.end())
        return Fail(
            fmt::format("missing runtime parent entity for fixture id {}", fixture_id_text(r->parent_fixture_id)));
      parent = it->second;
    }
    entity_set_parent(handle(e), parent);
    for (std::size_t i = 1; i < r->is_a.size(); ++i) {
      if (r->is_a[i] == 0) continue;
      const std::uint64_t t = live(translate(r->is_a[i]));
      if (t == 0) continue;
      world.add(e, ecs::raw::make_pair(ecs::raw::kIsA, t));
      ++isa_links;
    }
    for (auto [relationship, target] : r->pairs) {
      if (relationship == 0 || target == 0) continue;
      world.add(e, ecs::raw::make_pair(translate(relationship), translate(target)));
      ++pairs_added;
    }
    if (!r->name.empty()) entity_set_name(handle(e), r->name);
  }

  // 9. Components that the checkpoint does not give an entity are removed from it.
  for (const SchemaDescription& schema : checkpoint.schemas.schemas) {
    if (schema.class_ != ReplayClass::Simulated && schema.class_ != ReplayClass::Network) continue;
    if (schema.component == fixture_component) continue;
    std::unordered_set<FixtureId, SeededHash> holders;
    for (const ComponentChunk& chunk : checkpoint.chunks)
      if (chunk.component == schema.component) {
        holders.insert(chunk.fixture_ids.begin(), chunk.fixture_ids.end());
        break;
      }
    for (const FixtureEntityRecord& r : *records) {
      auto it = placed.find(r.fixture_id);
      if (it == placed.end())
        return Fail(fmt::format("missing runtime entity for fixture id {} while removing stale components",
                                fixture_id_text(r.fixture_id)));
      if (world.owns(it->second, schema.component) && !holders.contains(r.fixture_id))
        entity_remove_component(handle(it->second), schema.component);
    }
  }

  // 10. Component values.
  std::uint64_t total_rows = 0;
  for (const ComponentChunk& chunk : checkpoint.chunks) {
    const SchemaDescription* schema = nullptr;
    for (const SchemaDescription& s : checkpoint.schemas.schemas)
      if (s.component == chunk.component) {
        schema = &s;
        break;
      }
    if (schema == nullptr) return Fail(fmt::format("missing component schema for {}", chunk.name));
    const std::uint64_t count = chunk.fixture_ids.size();
    if (chunk.row_size != 0) {
      const unsigned __int128 product = static_cast<unsigned __int128>(chunk.row_size) * count;
      const std::uint64_t expected = product > kMaxU64 ? kMaxU64 : static_cast<std::uint64_t>(product);
      if (chunk.rows.size() != expected)
        return Fail(fmt::format("component chunk {} has invalid row data length: expected {}, got {}", chunk.name,
                                expected, chunk.rows.size()));
    }
    for (std::size_t i = 0; i < chunk.fixture_ids.size(); ++i) {
      const FixtureId f = chunk.fixture_ids[i];
      auto it = placed.find(f);
      if (it == placed.end())
        return Fail(fmt::format("missing runtime entity for component {} fixture {}", chunk.name, fixture_id_text(f)));
      const std::uint64_t e = it->second;
      entity_add_component(handle(e), chunk.component);
      if (chunk.row_size == 0) continue;
      const ecs::raw::TypeInfo* info = world.type_info(chunk.component);
      auto* value =
          info == nullptr || info->size == 0 ? nullptr : static_cast<std::byte*>(world.ensure(e, chunk.component));
      if (value == nullptr)
        return Fail(fmt::format("failed to acquire writable component {} on entity {}", chunk.name, e));
      const std::uint8_t* row = chunk.rows.data() + i * chunk.row_size;
      for (const ChunkMember& m : chunk.members) {
        const SchemaFieldDescription* f = schema_member(*schema, m.name);
        if (f == nullptr) return Fail(fmt::format("missing member {} in component schema {}", m.name, chunk.name));
        if (std::uint64_t{m.row_offset} + m.slot_size > chunk.row_size)
          return Fail(fmt::format("field {} row range {}..{} exceeds row size {}", m.name, m.row_offset,
                                  std::uint64_t{m.row_offset} + m.slot_size, chunk.row_size));
        const std::uint32_t copy =
            m.blob ? static_cast<std::uint32_t>(sizeof(void*)) : chunk_slot_size(f->type_code, f->size);
        // A member that does not lie within the component's value would be written past it.
        if (std::uint64_t{f->offset} + copy > info->size)
          return Fail(fmt::format("field {} at offset {} lies outside component {} of {} bytes", m.name, f->offset,
                                  chunk.name, info->size));
        if (m.blob) {
          if (auto ok = write_blob(chunk, m, *f, row + m.row_offset, value); !ok) return ok;
          continue;
        }
        if (copy > m.slot_size)
          return Fail(fmt::format("field {} copy size {} exceeds slot size {}", m.name, copy, m.slot_size));
        std::memcpy(value + f->offset, row + m.row_offset, copy);
      }
      world.modified(e, chunk.component);
    }
    total_rows = sat_add(total_rows, count);
  }

  // 11. Outside instances get their is-a links back; one whose prefab came back under a new id follows it.
  for (ExternalIsaLink& link : links)
    if (auto it = placed.find(link.prefab_fixture_id); link.prefab_fixture_id != 0 && it != placed.end())
      link.prefab = it->second;
  const std::uint64_t external = restore_external_isa_links(links);

  // 12. Statistics, summary and counters.
  fixture.statistics.counters = {records->size(),          created_count, isa_links, pairs_added,
                                 checkpoint.chunks.size(), total_rows,    recreated, external};
  std::string summary;
  for (const ComponentChunk& chunk : checkpoint.chunks) {
    if (!summary.empty()) summary += ',';
    summary += fmt::format("{}={}", chunk.name, chunk.fixture_ids.size());
  }
  fixture.replay_summary = std::move(summary);
  FixtureId greatest = 0;
  for (const FixtureEntityRecord& r : *records) greatest = std::max(greatest, r.fixture_id);
  fixture.next_fixture_id = records->empty() ? 1 : (greatest == kMaxFixtureId ? greatest : greatest + 1);
  std::uint64_t seq = checkpoint.header.sequence;
  for (const ReplayEvent& ev : checkpoint.events) seq = std::max(seq, ev.sequence);
  fixture.next_sequence = sat_add(seq, 1);
  return {};
}

}  // namespace nerith_host
