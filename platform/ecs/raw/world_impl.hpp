#pragma once
// Internal storage of the world: entity records, tables with aligned columns, the id index and the
// deferred queue. Shared by the world's and the query's sources only.

#include <cstdio>
#include <map>
#include <unordered_map>

#include "ecs/raw/world.hpp"

namespace ecs::raw {

// True when `id` is matched by `pattern` (equal, or a pair whose parts are equal or wildcards).
constexpr bool id_matches(Id pattern, Id id) {
  if (pattern == id) return true;
  if (!is_pair(pattern) || !is_pair(id)) return false;
  const std::uint32_t pf = pair_first_index(pattern), ps = pair_second_index(pattern);
  return (pf == entity_index(kWildcard) || pf == pair_first_index(id)) &&
         (ps == entity_index(kWildcard) || ps == pair_second_index(id));
}

// The built-in relationships whose pairs carry no value, and the wildcard.
inline bool is_tag_relationship(std::uint32_t index) {
  return index == entity_index(kChildOf) || index == entity_index(kIsA) || index == entity_index(kIdentifier) ||
         index == entity_index(kPoly) || index == entity_index(kOnInstantiate) || index == entity_index(kWildcard);
}

struct Column {
  Id id = 0;
  const TypeInfo* info = nullptr;
  std::size_t size = 0;
  std::size_t alignment = 1;
  std::byte* data = nullptr;
  void* at(std::size_t row) const { return data + row * size; }
};

// How a row moves from one table to another, worked out once for the pair and kept on the source table:
// for each destination column the source column it takes its value from (or -1: a new value), and the
// source columns the destination lacks, and whether the move changes how is-a matching sees the entity.
// `notify` caches whether either table has add or remove hooks,
// valid while `hooks_epoch` equals the world's.
struct MovePlan {
  std::vector<std::int32_t> source_column;
  std::vector<std::uint32_t> dropped;
  std::uint64_t hooks_epoch = ~std::uint64_t{0};
  bool notify = false;
  bool inherit_changed = false;  // one table holds (OnInstantiate, Inherit) and the other does not
  bool trivial = false;          // no column of either table has a move or destroy hook: bytes move as bytes
};

// Ids that add_all (remove_all) takes together, cached on the source table under the first of them: the
// table the row goes to, the plan of that move, and each id's column there (-1 for a tag).
struct BundleEdge {
  std::vector<Id> ids;
  std::uint32_t table = 0;
  const MovePlan* plan = nullptr;
  std::vector<std::int32_t> columns;
};

// What a pass over the table reads (its columns' addresses and its row count) leads it, in one cache
// line, so a loop over many tables can ask for that line ahead (TableView::prefetch).
class alignas(64) Table {
 public:
  std::vector<Column> columns;
  std::vector<EntityId> entities;
  std::size_t capacity = 0;
  std::uint32_t index = 0;
  // Counts the times a row took a place by a move (appended, or moved into the hole of a removed row),
  // so that layers which keep something per row position can tell when positions were taken anew.
  std::uint32_t row_moves = 0;
  std::vector<Id> type;                 // sorted
  std::vector<std::int32_t> column_of;  // per type position: column index, or -1 for ids without data
  bool has_prefab = false;
  bool retired = false;  // its type names a deleted entity: empty, and never reached again
  std::unordered_map<Id, std::uint32_t> add_edges;
  std::unordered_map<Id, std::uint32_t> remove_edges;
  std::unordered_map<std::uint32_t, MovePlan> move_plans;  // by destination table index (nodes never move)
  std::unordered_map<Id, BundleEdge> add_bundles;
  std::unordered_map<Id, BundleEdge> remove_bundles;
  // The bundle edge each way last taken from this table, tried before the map (a node of it, or null).
  const BundleEdge* last_add_bundle = nullptr;
  const BundleEdge* last_remove_bundle = nullptr;

  // Position of the first id matching `pattern` in `type`, or -1.
  std::int32_t find(Id pattern) const;
  std::int32_t column_index(Id pattern) const {
    const std::int32_t pos = find(pattern);
    return pos < 0 ? -1 : column_of[static_cast<std::size_t>(pos)];
  }
};

struct Record {
  std::uint32_t generation = 0;
  bool alive = false;
  std::uint32_t table = 0;
  std::uint32_t row = 0;
  std::string name;
};

enum class OpKind : std::uint8_t { Add, Remove, Set, Destroy, Modified };
struct DeferredOp {
  OpKind kind = OpKind::Add;
  EntityId entity = 0;
  Id id = 0;
  std::byte* staged = nullptr;  // Set: a constructed value owned by the queue
  const TypeInfo* info = nullptr;
};

struct World::Impl {
  std::vector<Record> records;
  std::vector<std::uint32_t> free_indices;
  std::size_t alive = 0;
  std::vector<std::unique_ptr<Table>> tables;
  std::map<std::vector<Id>, std::uint32_t> table_by_type;
  std::unordered_map<Id, std::vector<std::uint32_t>> id_index;  // id (and wildcard forms) -> tables
  std::unordered_map<EntityId, std::unique_ptr<TypeInfo>> type_infos;
  std::vector<std::unique_ptr<TypeInfo>> retired_type_infos;  // kept while retired tables point at them
  std::map<std::pair<std::uint32_t, std::string>, std::uint32_t, std::less<>> names;  // (parent index, name)
  // Moves on every change that can alter how a table with an is-a pair matches a query: a change to the
  // ids of an entity that some table names as an is-a base (or to whether one is alive), and a change to
  // whether a component is inherited. Queries match such tables again when it moved.
  std::uint64_t is_a_epoch = 0;
  std::uint64_t hooks_epoch = 0;  // moves whenever a component's hooks change (MovePlan::notify)
  std::size_t is_a_tables = 0;    // tables ever made with an is-a pair: none means no entity is a base
  std::int32_t defer_depth = 0;
  std::vector<DeferredOp> queue;
  std::vector<std::function<void(World&, float)>> systems;
  bool quit = false;
  std::uint64_t frames = 0;
  double time = 0.0;
  float delta = 0.0f;
  std::uint64_t last_now = 0;
};

// A fatal fault of the world unless `e` is alive; `what` names the operation.
inline void check_alive(const World& w, EntityId e, const char* what) {
  if (!w.is_alive(e)) {
    char text[160];
    std::snprintf(text, sizeof text, "%s on an entity that is not alive (%llu)", what,
                  static_cast<unsigned long long>(e));
    w.fatal(text);
  }
}

}  // namespace ecs::raw
