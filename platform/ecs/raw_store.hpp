#pragma once
// The typed world's view of the untyped entity world (platform/ecs/raw, namespace ecs::raw): entity
// ids, components described at run time with lifecycle hooks, archetype tables with contiguous columns,
// and cached table matching. The untyped world stays behind this file, so host code sees only the
// typed layer.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ecs {

// index | generation << 32; 0 is the null entity.
struct Entity {
  std::uint64_t bits = 0;
  static constexpr Entity from_parts(std::uint32_t index, std::uint32_t generation) {
    return Entity{std::uint64_t{index} | (std::uint64_t{generation} << 32)};
  }
  static constexpr Entity null() { return Entity{}; }
  constexpr std::uint32_t index() const { return static_cast<std::uint32_t>(bits); }
  constexpr std::uint32_t generation() const { return static_cast<std::uint32_t>(bits >> 32); }
  constexpr bool is_null() const { return bits == 0; }
  explicit constexpr operator bool() const { return bits != 0; }
  friend constexpr bool operator==(Entity, Entity) = default;
  friend constexpr auto operator<=>(Entity, Entity) = default;
};

}  // namespace ecs

template <>
struct std::hash<ecs::Entity> {
  std::size_t operator()(ecs::Entity e) const noexcept { return std::hash<std::uint64_t>()(e.bits); }
};

namespace ecs::detail {

using ComponentId = std::uint64_t;  // the component's id in the entity world
inline constexpr ComponentId kNoComponent = 0;

struct ComponentDesc {
  std::string name;
  std::size_t size = 0;
  std::size_t align = 1;
  // Values are constructed by the typed world in place; the store moves and destroys them.
  void (*destroy)(void* ptr, std::size_t count) = nullptr;
  void (*move)(void* dst, void* src, std::size_t count) = nullptr;  // construct dst from src
  void (*copy)(void* dst, const void* src, std::size_t count) = nullptr;
};

template <class C>
ComponentDesc describe(std::string_view name) {
  ComponentDesc d;
  d.name = std::string(name);
  d.size = sizeof(C);
  d.align = alignof(C);
  if constexpr (!std::is_trivially_destructible_v<C>)
    d.destroy = [](void* p, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) static_cast<C*>(p)[i].~C();
    };
  if constexpr (!std::is_trivially_copyable_v<C>) {
    d.move = [](void* dst, void* src, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) new (static_cast<C*>(dst) + i) C(std::move(static_cast<C*>(src)[i]));
    };
    if constexpr (std::is_copy_constructible_v<C>)
      d.copy = [](void* dst, const void* src, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) new (static_cast<C*>(dst) + i) C(static_cast<const C*>(src)[i]);
      };
    else
      d.copy = [](void*, const void*, std::size_t) { std::abort(); };  // the typed layer never copies
  }
  return d;
}

// One table of the entity world: the entities of one component set.
class TableRef {
 public:
  TableRef() = default;
  explicit TableRef(const void* table) : table_(table) {}
  std::size_t size() const;
  std::size_t capacity() const;  // rows the columns hold before they move to larger storage
  // Grows whenever a row takes a place in the table by a move (ecs::raw::TableView::row_moves).
  std::uint32_t row_moves() const;
  const std::uint64_t* entities() const;
  bool has(ComponentId id) const;
  void* column(ComponentId id) const;  // null when the table lacks the component
  // Where the table keeps the column's base address (null when it lacks the component): the same place
  // for the table's life, while the address in it moves as the table grows.
  std::byte* const* column_slot(ComponentId id) const;
  const void* id() const { return table_; }  // the same for every reference to one table
  // Asks the cache for the table's row count and column addresses (ecs::raw::TableView::prefetch),
  // ahead of the turn of a loop over many tables that reaches it. Only a hint: it reads nothing.
  void prefetch() const { __builtin_prefetch(table_); }

 private:
  const void* table_ = nullptr;
};

struct RawTerm {
  ComponentId id;
  bool without;
};

class RawStore {
 public:
  RawStore();
  ~RawStore();
  RawStore(const RawStore&) = delete;
  RawStore& operator=(const RawStore&) = delete;

  ComponentId register_component(const ComponentDesc& desc);

  Entity create();
  // An id that exists in the store but not yet in the typed world (no table a query sees grows);
  // materialize() makes it a live, empty typed entity.
  Entity reserve();
  bool materialize(Entity e);
  bool destroy(Entity e);
  bool alive(Entity e) const;
  bool has(Entity e, ComponentId id) const;
  bool owns(Entity e, ComponentId id) const;  // has, for an entity already known to be alive
  void* get(Entity e, ComponentId id) const;
  // The table and row of an entity of the store; false when it is not alive.
  bool locate(Entity e, TableRef& table, std::size_t& row) const;
  // Adds the component and gives its value slot, which the caller constructs in place.
  void* add_uninit(Entity e, ComponentId id);
  // Adds every component of `ids` in one move of the entity's row and gives their value slots in
  // `slots`, in the same order, for the caller to construct. The entity must be alive.
  void add_uninit(Entity e, std::span<const ComponentId> ids, std::span<void*> slots);
  bool remove(Entity e, ComponentId id);
  // Removes every component of `ids` the entity has, in one move of its row. The entity must be alive.
  void remove(Entity e, std::span<const ComponentId> ids);
  // The entity's components (the store's own marker left out).
  std::vector<ComponentId> components_of(Entity e) const;
  std::size_t entity_count() const;

  // A cached match of tables holding every `without == false` id and none of the others.
  class Match {
   public:
    Match() = default;
    struct State;

   private:
    friend class RawStore;
    std::shared_ptr<State> state_;
  };
  Match make_match(std::span<const RawTerm> terms);
  // Appends the matching tables created since the last call for this match, in creation order (empty
  // tables included). Typed entities carry no is-a pairs, so a table that matches once always does.
  void new_tables(const Match& m, std::vector<TableRef>& out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ecs::detail
