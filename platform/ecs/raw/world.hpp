#pragma once
// A small deterministic entity world, single-threaded, with no real clock.
//
// What it offers:
//  - Entity ids of 64 bits: index | generation << 32 (0 is the null id). `create`, `destroy`, `is_alive`.
//    A destroyed index is reused (last freed first) with its generation (31 bits, wrapping) raised by
//    one, so stale ids stay detectable. Bit 63 is never set in an entity id; it marks a pair id (see `make_pair`).
//    `create_at` brings an entity into being under a given id (index and generation) when its index is
//    not alive, as restoring a saved state needs; an old copy of that id then names the new entity.
//  - Ids are entities or pairs (relationship, target). Built-in entities have fixed ids: ChildOf, IsA,
//    Prefab, Wildcard ("*"), Identifier, Poly, OnInstantiate, Inherit, Query. Deleting a parent deletes its
//    children; deleting any other entity removes every id that names it from the entities holding it.
//  - Names: one per entity, unique among the children of one parent; `lookup` resolves "a.b.c" paths
//    from the root.
//  - Components are entities with a `TypeInfo`: size, alignment, optional lifecycle hooks (construct,
//    destroy, move, copy) for non-trivial C++ values, optional add/remove/set notifications, and optional
//    struct members laid out naturally from `MemberType` codes. A trivially copyable value needs no hooks.
//  - Archetype storage: every set of ids (a type) has one table with a contiguous, aligned column per
//    data-carrying id. Adding or removing an id moves the entity's row to another table. Tables are
//    numbered in creation order and rows keep insertion order except that a removal moves the last row
//    into the hole, so the same operations always give the same order.
//  - Prefabs and is-a: adding (IsA, base) copies the base's components into the instance, except those
//    whose component carries (OnInstantiate, Inherit): those are shared and read through the base.
//    `has` and `get` see inherited components, `owns` and `get_mut` only the entity's own.
//  - Deferred mode: between `defer_begin` and the matching `defer_end`, structural operations (add,
//    remove, ensure of an absent component, destroy, modified) are queued and applied, in the order they
//    were made, when the outermost `defer_end` runs. `ensure` of an absent component gives staging
//    storage that the queued operation moves into the entity when it is applied.
//  - `progress` runs one step: the registered systems in registration order, inside deferred mode, then
//    the queued operations. Time comes from the given step, or from the OS hook clock when the step is 0.
//  - Queries: terms built in code or parsed from an expression ("A, !B, ?C, (ChildOf, parent), (R, *)");
//    iteration gives one table chunk at a time, tables in creation order. Tables holding Prefab are left
//    out unless a term names Prefab. No structural change may happen while a query is iterated unless the
//    world is deferred.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/raw/os_api.hpp"

namespace ecs::raw {

using EntityId = std::uint64_t;  // index | generation << 32
using Id = std::uint64_t;        // an entity id, or a pair (bit 63 set)

inline constexpr Id kPairFlag = std::uint64_t{1} << 63;

constexpr std::uint32_t entity_index(EntityId e) { return static_cast<std::uint32_t>(e); }
constexpr std::uint32_t entity_generation(EntityId e) { return static_cast<std::uint32_t>(e >> 32) & 0x7fffffffu; }
constexpr EntityId make_entity_id(std::uint32_t index, std::uint32_t generation) {
  return std::uint64_t{index} | (std::uint64_t{generation & 0x7fffffffu} << 32);
}
// A pair keeps the indices of its two parts: relationship in bits 32..62, target in bits 0..31.
constexpr Id make_pair(EntityId relationship, EntityId target) {
  return kPairFlag | (std::uint64_t{entity_index(relationship) & 0x7fffffffu} << 32) | entity_index(target);
}
constexpr bool is_pair(Id id) { return (id & kPairFlag) != 0; }
constexpr std::uint32_t pair_first_index(Id pair) { return static_cast<std::uint32_t>(pair >> 32) & 0x7fffffffu; }
constexpr std::uint32_t pair_second_index(Id pair) { return static_cast<std::uint32_t>(pair); }

// Built-in entities, present in every world with generation 0.
inline constexpr EntityId kWildcard = 1;       // "*": matches any relationship or target in a pair term
inline constexpr EntityId kChildOf = 2;        // (ChildOf, parent)
inline constexpr EntityId kIsA = 3;            // (IsA, base)
inline constexpr EntityId kPrefab = 4;         // tag: left out of queries that do not name it
inline constexpr EntityId kIdentifier = 5;     // relationship under which names are known to callers
inline constexpr EntityId kPoly = 6;           // relationship carried by queries and systems kept as entities
inline constexpr EntityId kOnInstantiate = 7;  // (OnInstantiate, Inherit) on a component: shared by instances
inline constexpr EntityId kInherit = 8;
inline constexpr EntityId kQuery = 9;                 // (Poly, Query) marks an entity that a query is attached to
inline constexpr std::uint32_t kFirstUserIndex = 64;  // indices below are reserved for built-ins

// Member types of struct components, with their natural sizes and alignments.
enum class MemberType : std::uint8_t { U8, U16, U32, U64, I8, I16, I32, I64, F32, F64, Bool, String, Uptr };
std::size_t member_type_size(MemberType type);  // String and Uptr: pointer-sized (8)

struct Member {
  std::string name;
  MemberType type = MemberType::U8;
  std::uint32_t offset = 0;  // computed by `set_struct`
};

class World;

// Lifecycle functions work on `count` consecutive values. Null means: construct zero-fills, destroy does
// nothing, move and copy copy bytes. `move` and `copy` construct into uninitialised `dst`; after `move`
// the world destroys `src`.
struct ComponentHooks {
  void (*construct)(void* dst, std::size_t count) = nullptr;
  void (*destroy)(void* ptr, std::size_t count) = nullptr;
  void (*move)(void* dst, void* src, std::size_t count) = nullptr;
  void (*copy)(void* dst, const void* src, std::size_t count) = nullptr;
  // Notifications, called after the value was added, before it is removed, and on `modified`.
  std::function<void(World&, EntityId, void*)> on_add;
  std::function<void(World&, EntityId, void*)> on_remove;
  std::function<void(World&, EntityId, void*)> on_set;
};

struct TypeInfo {
  EntityId component = 0;
  std::size_t size = 0;
  std::size_t alignment = 1;
  ComponentHooks hooks;
  std::vector<Member> members;  // empty unless described by `set_struct`
};

struct ComponentDesc {
  std::string name;  // empty: unnamed
  std::size_t size = 0;
  std::size_t alignment = 1;
  ComponentHooks hooks;
};

struct EntityDesc {
  std::string_view name;    // empty: unnamed; an existing entity of that name is given back
  std::span<const Id> add;  // ids added to the entity, in order
};

// One table: the entities of one type, with one column per data-carrying id.
class Table;
class TableView {
 public:
  TableView() = default;
  explicit TableView(const Table* table) : table_(table) {}
  std::uint32_t index() const;  // creation order of the table
  std::size_t count() const;
  std::size_t capacity() const;  // rows the columns hold before they move to larger storage
  // Grows whenever a row takes a place in the table by a move: appended, or moved from the end into the
  // hole a removed row left. Equal counts mean every row still sits where it was.
  std::uint32_t row_moves() const;
  std::span<const EntityId> entities() const;
  std::span<const Id> type() const;  // the ids of the table, sorted
  // The column of an id (for a pair with a wildcard, the first matching id), or null when the table
  // has no data for it. Values lie `column_size(id)` bytes apart.
  void* column(Id id) const;
  // Where the table keeps that column's base address, null when it has no data for the id: the place
  // stays the same for the table's life while the address in it moves as the table grows, so layers
  // that keep table lists look the column up once.
  std::byte* const* column_slot(Id id) const;
  std::size_t column_size(Id id) const;
  bool has(Id id) const;
  // Asks the cache for what a pass over the table reads first (its row count and column addresses),
  // for loops over many tables to call a table or two ahead. Only a hint: it reads nothing.
  void prefetch() const { __builtin_prefetch(table_); }

 private:
  const Table* table_ = nullptr;
};

// Query terms: And (must have), Not (must lack), Optional (field present when the table has it).
enum class TermOper : std::uint8_t { And, Not, Optional };
struct Term {
  Id id = 0;
  TermOper oper = TermOper::And;
};

struct Error {
  std::string message;
};

class Query;
class QueryIter;
struct TableMatch;  // internal: how one table satisfies a query

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Entities.
  EntityId create();
  EntityId create_with(Id id);  // a new entity holding one id
  // A new entity under exactly `id`, with no ids. Its index must not be alive; a dead index leaves the
  // free list, an index past the last one in use makes the indices before it free (handed out after the
  // ones freed earlier, lowest first). Refused, with the reason, for the null id, a pair, an index
  // reserved for built-ins or beyond the index space, and an index that is alive under any generation.
  std::expected<EntityId, Error> create_at(EntityId id);
  EntityId entity_init(const EntityDesc& desc);
  void destroy(EntityId e);                      // deferred while the world is deferred
  bool is_alive(EntityId e) const;               // index in range, live, same generation
  EntityId alive_id(std::uint32_t index) const;  // the live id of an index, or 0
  std::size_t alive_count() const;

  // Names.
  bool set_name(EntityId e, std::string_view name);  // false when a sibling already has the name
  std::string_view name(EntityId e) const;           // empty when unnamed
  EntityId lookup(std::string_view path) const;      // "a.b" from the root; 0 when not found

  // Components.
  EntityId component_init(const ComponentDesc& desc);  // an existing named component is given back
  // Lays the members out in order with natural alignment. Gives an error when the component already
  // has a type of another size or member list; the same layout again is accepted.
  std::expected<const TypeInfo*, Error> set_struct(EntityId component, std::span<const Member> members);
  // Replaces the hooks; refused (false) when lifecycle functions change while values are stored.
  bool set_hooks(EntityId component, ComponentHooks hooks);
  const TypeInfo* type_info(Id id) const;  // of an entity, or of a pair (relationship first, then target)

  void add(EntityId e, Id id);
  void remove(EntityId e, Id id);
  // Adds (removes) every id of the list with one move of the entity's row, where add (remove) of each
  // in turn would move it once per id. The outcome is the same as that of the single calls in order.
  // `slots`, when given, receives each id's value (get_mut), null while deferred or for a tag.
  void add_all(EntityId e, std::span<const Id> ids, std::span<void*> slots = {});
  void remove_all(EntityId e, std::span<const Id> ids);
  bool has(EntityId e, Id id) const;         // also through is-a bases
  bool owns(EntityId e, Id id) const;        // the entity's own ids only
  const void* get(EntityId e, Id id) const;  // own value, else an is-a base's; null when absent
  void* get_mut(EntityId e, Id id);          // own value only; null when absent
  // The own value, adding the component when absent (while deferred: staging storage, see above).
  void* ensure(EntityId e, Id id);
  void modified(EntityId e, Id id);            // calls on_set; queued while deferred
  std::span<const Id> type(EntityId e) const;  // the entity's own ids, sorted
  // The table and row of a live entity; false (and nothing written) when it is not alive.
  bool locate(EntityId e, TableView& table, std::size_t& row) const;
  EntityId target(EntityId e, EntityId relationship, std::int32_t index) const;  // 0 past the last
  EntityId parent(EntityId e) const;
  std::vector<EntityId> children(EntityId e) const;  // table order, then row order
  // Entities that hold `id` (a pair may use the wildcard), in table and row order.
  std::vector<EntityId> holders(Id id) const;

  // Deferred mode.
  void defer_begin();
  void defer_end();
  bool is_deferred() const;

  // Steps.
  void add_system(std::function<void(World&, float)> system);
  bool progress(float delta_seconds);  // false once `quit` was asked for
  void quit();
  bool should_quit() const;
  std::uint64_t frame_count() const;
  double world_time() const;  // sum of the steps' seconds
  float delta_time() const;   // the last step's seconds

  // Tables, for typed layers: every table that holds all of `with` (wildcard pairs allowed) and none of
  // `without`, in creation order. Empty tables are skipped, and so are tables holding Prefab unless
  // `with` or `without` names it.
  void each_table(std::span<const Id> with, std::span<const Id> without,
                  const std::function<void(const TableView&)>& fn) const;
  std::size_t table_count() const;

  // Fatal faults of the world go through the OS hook `abort_` (or std::abort when unset).
  [[noreturn]] void fatal(std::string_view text) const;

 private:
  void* get_mut_const(EntityId e, Id id) const;
  friend class Query;
  friend class QueryIter;
  friend class TableView;
  friend struct WorldOps;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A query: terms, matched against the world's tables. It keeps the tables it matched and tests only
// tables made since its last use, and tables with is-a pairs again after a change to what is-a bases
// or inherited components hold. Iterating allocates nothing once the tables are matched. Copies share
// that state.
class Query {
 public:
  Query() = default;
  // Expression grammar: terms separated by commas; a term is `Name`, `!Name`, `?Name`, or a pair
  // `(First, Second)` with either part a name or `*`, optionally prefixed by `!` or `?`. Names resolve
  // through `lookup`. An unknown name or a syntax fault gives an error naming it.
  static std::expected<Query, Error> parse(const World& world, std::string_view expr);
  static Query from_terms(std::vector<Term> terms);

  bool valid() const { return state_ != nullptr; }
  std::span<const Term> terms() const;
  QueryIter iter(const World& world) const;
  std::size_t count(const World& world) const;  // matched entities

  // For layers that keep table lists of their own: `update` brings the match up to date and gives its
  // number of entries; `entry(i)` gives the table of entry i while it matches (empty tables included).
  // Entries follow table creation order and are only appended; only the entry of a table with an is-a
  // pair can change whether it matches.
  std::size_t update(const World& world) const;
  std::optional<TableView> entry(std::size_t i) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Iteration over a query's matched, non-empty tables, one table chunk per `next`.
class QueryIter {
 public:
  QueryIter() = default;
  bool next();
  bool valid() const { return world_ != nullptr; }
  std::size_t count() const;
  std::span<const EntityId> entities() const;
  TableView table() const;
  // Field f is term f (0-based). Gives the base address and element size; an absent optional or a Not
  // term gives null and 0. A field read through an is-a base is shared: one value for every row.
  void* field(std::size_t f) const;
  std::size_t field_size(std::size_t f) const;
  bool field_is_shared(std::size_t f) const;

 private:
  friend class Query;
  void prefetch_after(std::size_t match) const;
  const World* world_ = nullptr;
  std::shared_ptr<Query::State> state_;
  std::shared_ptr<const std::vector<TableMatch>> matches_;
  std::size_t next_match_ = 0;
  std::size_t current_ = static_cast<std::size_t>(-1);
};

}  // namespace ecs::raw
