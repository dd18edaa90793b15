#pragma once
// The typed world: components of C++ types with change ticks, resources (and main-thread-only ones),
// message queues, observers, deferred command queues and the schedule store. Entities and component
// storage live in the untyped entity world of platform/ecs/raw, reached through detail::RawStore.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ecs/message.hpp"
#include "ecs/raw_store.hpp"
#include "ecs/type_info.hpp"

namespace ecs {

class World;

using Tick = std::uint32_t;

// Ticks wrap. Ages are measured back from the running system's tick and capped at kMaxTickAge; a
// check at least every kTickCheckPeriod ticks clamps stored ticks to that age, so that an old tick
// never wraps round to look new.
inline constexpr Tick kTickCheckPeriod = 0x20000000u;
inline constexpr Tick kMaxTickAge = 0xFFFFFFFFu - (2 * kTickCheckPeriod - 1);
// True when `tick` is newer than the system's last run, seen from its current run.
inline bool tick_is_newer(Tick tick, Tick last_run, Tick this_run) {
  const Tick since_tick = std::min<Tick>(this_run - tick, kMaxTickAge);
  const Tick since_run = std::min<Tick>(this_run - last_run, kMaxTickAge);
  return since_run > since_tick;
}
inline void clamp_tick(Tick& tick, Tick now) {
  if (static_cast<Tick>(now - tick) > kMaxTickAge) tick = now - kMaxTickAge;
}

// Rows are also seen in blocks of 2^kRowBlockShift for change detection: a block keeps a tick at least
// as new as every change tick of its rows (ChunkStamp::blocks), so a Changed<T> pass skips the blocks
// with nothing newer than its last run.
inline constexpr unsigned kRowBlockShift = 6;
// A block's tick is kept no older than this behind the world's tick, so that block ticks compare as ages
// in every case raise_tick meets.
inline constexpr Tick kBlockMaxAge = 0x80000000u;
// Raises a block's tick to `tick` unless it is as new already. A block's tick may be ahead of a writer's
// own tick by less than kTickCheckPeriod: inside a system the world writes with the tick after the
// system's run tick, which the system's own writes use.
inline void raise_tick(Tick& newest, Tick tick) {
  if (static_cast<Tick>(newest - tick) >= kTickCheckPeriod) newest = tick;
}
// False only when no row of a block with this tick can be newer than the last run (tick_is_newer): a
// block's tick ahead of this run (by up to kTickCheckPeriod) may cover rows whose ticks lie between the
// two runs. Both cases come to one comparison: counted back from kTickCheckPeriod past this run, the tick
// lies less than kTickCheckPeriod plus the age of the last run back.
struct BlockTest {
  Tick past;
  Tick open_below;
  bool operator()(Tick newest) const { return static_cast<Tick>(past - newest) < open_below; }
};
inline BlockTest block_test(Tick last_run, Tick this_run) {
  return {this_run + kTickCheckPeriod, kTickCheckPeriod + std::min<Tick>(this_run - last_run, kMaxTickAge)};
}
inline bool block_may_be_newer(Tick newest, Tick last_run, Tick this_run) {
  return block_test(last_run, this_run)(newest);
}
// Blocks are tested in groups of this many (a pass over clean rows tests a group in one vector loop).
inline constexpr std::size_t kBlockGroup = 16;

struct ComponentTicks {
  Tick added = 0;
  Tick changed = 0;
};

// Where a row keeps its two ticks. A component's ticks are two columns of its table, one of add ticks
// and one of change ticks, so a loop that marks rows changed writes one dense column of ticks (stores
// the vectoriser can combine) and no add ticks. `places->added` and `places->changed` are the ticks.
struct TickPlaces {
  Tick* added_at = nullptr;
  Tick* changed_at = nullptr;
  struct Ticks {
    Tick& added;
    Tick& changed;
    const Ticks* operator->() const { return this; }
  };
  Ticks operator->() const { return {*added_at, *changed_at}; }
};

// The chunk stamp of one table column (World::stamp_chunk_changed): one change tick for every row of
// the column, set by a chunk loop and cleared again once it is folded into the rows' own ticks. Its place
// stays the same for the world's life, so queries keep a pointer to it per table.
struct ChunkStamp {
  Tick tick = 0;
  bool set = false;
  detail::TableRef table;
  detail::ComponentId changed = detail::kNoComponent;  // the column of the rows' change ticks
  bool is_newer(Tick last_run, Tick this_run) const { return set && tick_is_newer(tick, last_run, this_run); }

  // Block ticks of the column's rows (see kRowBlockShift), kept while `tracked`: from the time a Changed<T>
  // query of the component exists. They hold while `moves` equals the table's row_moves (no row took a new
  // place since they were worked out from the rows); a reader works them out again otherwise. Writers of
  // rows' change ticks raise them; the whole-column stamp above counts beside them.
  bool tracked = false;
  bool blocks_hold = false;
  std::uint32_t moves = 0;
  // Covers the table's capacity in whole groups, so it moves only when the table's columns move.
  std::vector<Tick> blocks;
  // Gives a block to every row place of the table (new blocks are worked out before any reader trusts
  // them: the table grew, so a row took a new place).
  void cover_rows() {
    const std::size_t rows_per_group = kBlockGroup << kRowBlockShift;
    const std::size_t n = (table.capacity() + rows_per_group - 1) / rows_per_group * kBlockGroup;
    if (blocks.size() < n) blocks.resize(n, 0);
  }
};

// A component value and its ticks. They live in columns of their own in the same table, so that loops
// over values stay as dense as plain arrays.
template <class T>
struct CellRef {
  T* value = nullptr;
  TickPlaces ticks;
  explicit operator bool() const { return value != nullptr; }
};

// A component's columns: its values, and its rows' add and change ticks.
struct ComponentIds {
  detail::ComponentId value = detail::kNoComponent;
  detail::ComponentId added = detail::kNoComponent;
  detail::ComponentId changed = detail::kNoComponent;
  Messages<Entity>* removed = nullptr;  // the component's removal log (a node of World::removed_: never moves)
  bool tracked = false;                 // block ticks are kept for its rows (World::track_changes)
};

// Optional per-type behaviour, declared inside the component type:
//   using Required = std::tuple<A, B>;            components default-inserted with it when absent
//   static void on_insert(World&, Entity);        after the value is stored (new or replaced)
//   static void on_remove(World&, Entity);        before the value is removed or replaced
// Required components may also be declared from outside the type (for enums):
//   template <> struct ecs::RequiredComponents<Visibility> { using type = std::tuple<A, B>; };
template <class T>
struct RequiredComponents {
  using type = void;
};
template <class T>
requires requires { typename T::Required; }
struct RequiredComponents<T> {
  using type = typename T::Required;
};
template <class T>
concept HasRequired = !std::is_void_v<typename RequiredComponents<T>::type>;
template <class T>
concept HasOnInsert = requires(World& w, Entity e) {
  T::on_insert(w, e);
};
template <class T>
concept HasOnRemove = requires(World& w, Entity e) {
  T::on_remove(w, e);
};

class CommandQueue {
 public:
  template <class F>
  void push(F&& fn) {
    commands_.emplace_back([f = std::decay_t<F>(std::forward<F>(fn))](World* w) mutable { f(*w); });
  }
  bool empty() const { return commands_.empty(); }
  void apply(World& world);  // runs and clears; commands queued meanwhile run too, in order
  void append(CommandQueue&& other) {
    for (auto& c : other.commands_) commands_.push_back(std::move(c));
    other.commands_.clear();
  }

 private:
  // Pointer parameter: libstdc++ 12 cannot form move_only_function over a reference to an incomplete type.
  std::vector<std::move_only_function<void(World*)>> commands_;
};

class Schedules;
struct ScheduleLabel;

// Type-erased observer: a system whose first parameter is On<E>.
struct ObserverEntry {
  std::shared_ptr<void> state;
  void (*run)(void* state, World&, const void* event, Entity target);
};

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  detail::RawStore& raw() { return raw_; }
  const detail::RawStore& raw() const { return raw_; }

  // ---- ticks
  Tick change_tick() const { return change_tick_; }
  // Gives a system its run tick and moves the world past it, so that changes made after the run (by
  // commands or directly) are newer than that run.
  Tick increment_change_tick() { return change_tick_++; }
  // Moves the world's tick ahead by n without running anything (long idle spans, tests).
  void skip_ticks(Tick n) { change_tick_ += n; }
  // Clamps every stored tick (components, resources, systems) to at most kMaxTickAge behind now.
  void check_change_ticks();
  // Runs check_change_ticks when kTickCheckPeriod ticks have passed since the last check.
  void maybe_check_change_ticks() {
    if (static_cast<Tick>(change_tick_ - last_tick_check_) >= kTickCheckPeriod) check_change_ticks();
  }

  // Chunk stamps: a chunk loop marks a whole column of a table changed with one tick instead of one per
  // row. A query reads a table's stamp beside its rows' own ticks (the newer counts); whatever else reads
  // rows' ticks or moves rows between tables folds the stamps into the rows first, so a row keeps its
  // stamp when it moves and a row that enters a stamped table does not take that table's stamp.
  // The stamp place of a table column (`changed` is the column of the component's change ticks), made on
  // first use.
  ChunkStamp* chunk_stamp(detail::TableRef table, detail::ComponentId changed);
  // Of two stamps the younger one counts (ages are taken back from now, as ticks wrap).
  void stamp_chunk_changed(ChunkStamp& stamp, Tick tick) {
    if (!stamp.set) {
      stamp.tick = tick;
      stamp.set = true;
      chunk_pending_.push_back(&stamp);
    } else if (static_cast<Tick>(change_tick_ - tick) < static_cast<Tick>(change_tick_ - stamp.tick)) {
      stamp.tick = tick;
    }
  }
  // Writes every set chunk stamp into the rows it covers (where it is newer than the row's) and clears it.
  void fold_chunk_stamps() const {
    if (!chunk_pending_.empty()) fold_chunk_stamps_now();
  }
  // Keeps block ticks for component T from now on (a Changed<T> query asks for it).
  template <class T>
  void track_changes();
  // The block ticks a writer of the column's change ticks raises, or null when the column keeps none.
  Tick* writable_blocks(ChunkStamp& stamp) { return stamp.tracked ? covered_blocks(stamp) : nullptr; }
  // The block ticks a reader skips by, worked out from the rows again when rows took new places.
  const Tick* readable_blocks(ChunkStamp& stamp) {
    if (!stamp.blocks_hold || stamp.moves != stamp.table.row_moves()) rebuild_blocks(stamp);
    return stamp.blocks.data();
  }

  // ---- components
  template <class T>
  const ComponentIds& component_ids();
  template <class T>
  detail::ComponentId component_id() {
    return component_ids<T>().value;
  }
  template <class T>
  const ComponentIds* find_component_ids() const {
    const auto i = detail::type_index<T>();
    return i < component_ids_.size() && component_ids_[i].value != detail::kNoComponent ? &component_ids_[i] : nullptr;
  }
  template <class T>
  const detail::ComponentId* find_component_id() const {
    auto ids = find_component_ids<T>();
    return ids ? &ids->value : nullptr;
  }

  // ---- entities
  template <class... C>
  Entity spawn(C&&... components) {
    Entity e = raw_.create();
    if constexpr (sizeof...(C) > 0) insert(e, std::forward<C>(components)...);
    return e;
  }
  // An id for an entity that comes to life when spawn_reserved() runs (deferred spawns).
  Entity reserve_entity() { return raw_.reserve(); }
  bool spawn_reserved(Entity e) { return raw_.materialize(e); }
  bool is_alive(Entity e) const { return raw_.alive(e); }
  bool contains(Entity e) const { return raw_.alive(e); }
  // Despawns the entity and all its descendants; false when it was not alive.
  bool despawn(Entity e);

  template <class... C>
  void insert(Entity e, C&&... components) {
    (insert_one<std::remove_cvref_t<C>>(e, std::forward<C>(components)), ...);
  }
  template <class... T>
  void remove(Entity e) {
    (remove_one<T>(e), ...);
  }
  template <class T>
  bool has(Entity e) const {
    auto id = find_component_id<T>();
    return id && raw_.alive(e) && raw_.has(e, *id);
  }
  template <class T>
  const T* get(Entity e) const {
    auto ids = find_component_ids<T>();
    if (!ids || !raw_.alive(e)) return nullptr;
    return static_cast<const T*>(raw_.get(e, ids->value));
  }
  // Mutable access marks the component changed.
  template <class T>
  T* get_mut(Entity e) {
    auto c = cell<T>(e);
    if (!c) return nullptr;
    *c.ticks.changed_at = current_tick();
    note_row_changed(e, component_ids_[detail::type_index<T>()], current_tick());
    return c.value;
  }
  template <class T>
  CellRef<T> cell(Entity e) const {
    fold_chunk_stamps();
    auto ids = find_component_ids<T>();
    if (!ids || !raw_.alive(e)) return {};
    auto v = static_cast<T*>(raw_.get(e, ids->value));
    if (!v) return {};
    return {v, {static_cast<Tick*>(raw_.get(e, ids->added)), static_cast<Tick*>(raw_.get(e, ids->changed))}};
  }

  // ---- resources
  template <class T>
  void insert_resource(T value) {
    insert_resource_slot<T>(resources_, std::move(value));
  }
  template <class T>
  void init_resource() {
    if (!contains_resource<T>()) insert_resource<T>(make_default<T>());
  }
  template <class T>
  bool remove_resource() {
    return remove_slot<T>(resources_);
  }
  template <class T>
  bool contains_resource() const {
    return find_slot<T>(resources_) != nullptr;
  }
  template <class T>
  T* get_resource() const {
    auto s = find_slot<T>(resources_);
    return s ? static_cast<T*>(s->ptr) : nullptr;
  }
  template <class T>
  T* get_resource_mut() {
    auto s = find_slot<T>(resources_);
    if (!s) return nullptr;
    s->ticks.changed = current_tick();
    return static_cast<T*>(s->ptr);
  }
  template <class T>
  T& resource() const {
    auto p = get_resource<T>();
    if (!p) throw std::logic_error("resource does not exist: " + std::string(detail::type_name<T>()));
    return *p;
  }
  template <class T>
  T& resource_mut() {
    auto p = get_resource_mut<T>();
    if (!p) throw std::logic_error("resource does not exist: " + std::string(detail::type_name<T>()));
    return *p;
  }
  struct ResourceSlot {
    void* ptr = nullptr;
    void (*destroy)(void*) = nullptr;
    ComponentTicks ticks;
  };
  template <class T>
  ResourceSlot* resource_slot() const {
    return find_slot<T>(resources_);
  }

  // Main-thread-only resources: reaching them from another thread is a programming error.
  template <class T>
  void insert_non_send_resource(T value) {
    check_main_thread();
    insert_resource_slot<T>(non_send_, std::move(value));
  }
  template <class T>
  void init_non_send_resource() {
    if (!contains_non_send<T>()) insert_non_send_resource<T>(make_default<T>());
  }
  template <class T>
  bool remove_non_send_resource() {
    check_main_thread();
    return remove_slot<T>(non_send_);
  }
  template <class T>
  bool contains_non_send() const {
    return find_slot<T>(non_send_) != nullptr;
  }
  template <class T>
  ResourceSlot* non_send_slot() const {
    check_main_thread();
    return find_slot<T>(non_send_);
  }
  template <class T>
  T* get_non_send_resource() const {
    auto s = non_send_slot<T>();
    return s ? static_cast<T*>(s->ptr) : nullptr;
  }
  void check_main_thread() const {
    if (std::this_thread::get_id() != main_thread_)
      throw std::logic_error("main-thread resource reached from another thread");
  }

  // ---- messages
  template <class M>
  void add_message() {
    if (contains_resource<Messages<M>>()) return;
    insert_resource(Messages<M>{});
    message_updaters_.push_back([](World& w) { w.resource_mut<Messages<M>>().update(); });
  }
  template <class M>
  void write_message(M m) {
    auto q = get_resource_mut<Messages<M>>();
    if (!q) throw std::logic_error("message type not added: " + std::string(detail::type_name<M>()));
    q->write(std::move(m));
  }
  void update_messages() {
    for (auto& f : message_updaters_) f(*this);
  }

  // Entities whose component T was removed (or despawned), double-buffered like messages.
  template <class T>
  Messages<Entity>& removed_log() {
    return removed_[component_id<T>()];
  }
  // Advances the removal logs; the app calls it once per update.
  void clear_trackers() {
    for (auto& [id, log] : removed_) log.update();
  }

  // ---- observers (system functions whose first parameter is On<E>; see observer.hpp)
  template <class F>
  void add_observer(F&& fn);
  template <class F>
  void add_entity_observer(Entity target, F&& fn);
  template <class E>
  void trigger(const E& event) {
    trigger_erased(detail::type_key<E>(), &event, Entity{});
  }
  template <class E>
  void trigger_targets(const E& event, Entity target) {
    trigger_erased(detail::type_key<E>(), &event, target);
  }
  void add_observer_entry(detail::TypeKey event, Entity target, ObserverEntry entry);

  // ---- commands queued outside systems
  CommandQueue& command_queue() { return queue_; }
  void flush() { queue_.apply(*this); }

  // ---- schedules
  Schedules& schedules() { return *schedules_; }
  void run_schedule(const ScheduleLabel& label);
  bool try_run_schedule(const ScheduleLabel& label);

  // Tick stamped on changes made right now: inside a system its run tick, else the world's current tick.
  Tick current_tick() const { return change_tick_; }

 private:
  template <class T>
  T make_default() {
    if constexpr (requires(World & w) { T::from_world(w); })
      return T::from_world(*this);
    else
      return T{};
  }

  using Slots = std::vector<std::unique_ptr<ResourceSlot>>;
  template <class T>
  ResourceSlot* find_slot(const Slots& slots) const {
    const auto i = detail::type_index<T>();
    return i < slots.size() ? slots[i].get() : nullptr;
  }
  template <class T>
  void insert_resource_slot(Slots& slots, T value) {
    const auto i = detail::type_index<T>();
    if (i >= slots.size()) slots.resize(i + 1);
    if (slots[i]) {
      *static_cast<T*>(slots[i]->ptr) = std::move(value);
      slots[i]->ticks.changed = current_tick();
      return;
    }
    auto s = std::make_unique<ResourceSlot>();
    s->ptr = new T(std::move(value));
    s->destroy = [](void* p) { delete static_cast<T*>(p); };
    s->ticks = {current_tick(), current_tick()};
    slots[i] = std::move(s);
  }
  template <class T>
  bool remove_slot(Slots& slots) {
    const auto i = detail::type_index<T>();
    if (i >= slots.size() || !slots[i]) return false;
    auto s = std::move(slots[i]);
    s->destroy(s->ptr);
    return true;
  }

  template <class T>
  void insert_one(Entity e, T&& value) {
    using U = std::remove_cvref_t<T>;
    if (!raw_.alive(e)) return;
    const auto ids = component_ids<U>();
    const Tick now = current_tick();
    if (raw_.owns(e, ids.value)) {
      if constexpr (HasOnRemove<U>) U::on_remove(*this, e);
      auto c = cell<U>(e);
      if (!c) return;  // the hook despawned the entity
      *c.value = std::forward<T>(value);
      *c.ticks.changed_at = now;
      note_row_changed(e, component_ids_[detail::type_index<U>()], now);
    } else {
      // Build the value first: constructing it may not fail once its slot exists.
      U built(std::forward<T>(value));
      fold_chunk_stamps();  // the row moves to another table
      const detail::ComponentId columns[] = {ids.added, ids.changed, ids.value};
      void* slots[3];
      raw_.add_uninit(e, columns, slots);
      new (slots[0]) Tick{now};
      new (slots[1]) Tick{now};
      new (slots[2]) U(std::move(built));
      if constexpr (HasRequired<U>) insert_required(e, static_cast<typename RequiredComponents<U>::type*>(nullptr));
    }
    if constexpr (HasOnInsert<U>) U::on_insert(*this, e);
  }
  template <class... R>
  void insert_required(Entity e, std::tuple<R...>*) {
    ((has<R>(e) ? void() : insert_one<R>(e, make_default<R>())), ...);
  }
  template <class T>
  void remove_one(Entity e) {
    auto ids = find_component_ids<T>();
    if (!ids || !raw_.alive(e) || !raw_.owns(e, ids->value)) return;
    if constexpr (HasOnRemove<T>) {
      T::on_remove(*this, e);
      if (!raw_.alive(e)) return;
    }
    fold_chunk_stamps();  // the row moves to another table
    const detail::ComponentId columns[] = {ids->value, ids->added, ids->changed};
    raw_.remove(e, columns);
    ids->removed->write(e);
  }

  // Raises the block tick of the entity's row for a component whose block ticks are kept.
  void note_row_changed(Entity e, const ComponentIds& ids, Tick tick) {
    if (ids.tracked) raise_row_block(e, ids.changed, tick);
  }
  void raise_row_block(Entity e, detail::ComponentId changed, Tick tick);
  void rebuild_blocks(ChunkStamp& stamp);
  // Out of line, so that query loops over tables without block ticks stay as they were.
  Tick* covered_blocks(ChunkStamp& stamp);

  void trigger_erased(detail::TypeKey event, const void* data, Entity target);
  void despawn_one(Entity e);

  detail::RawStore raw_;
  Tick change_tick_ = 1;
  Tick last_tick_check_ = 1;
  std::vector<ComponentIds> component_ids_;  // by type index
  std::unordered_map<detail::ComponentId, bool> is_tick_column_;
  struct ChunkKey {
    const void* table;
    detail::ComponentId changed;
    bool operator==(const ChunkKey&) const = default;
  };
  struct ChunkKeyHash {
    std::size_t operator()(const ChunkKey& k) const {
      return std::hash<const void*>()(k.table) ^ (std::hash<std::uint64_t>()(k.changed) * 31);
    }
  };
  void fold_chunk_stamps_now() const;
  std::deque<ChunkStamp> chunk_stamps_;  // a deque: the places never move
  std::unordered_map<ChunkKey, ChunkStamp*, ChunkKeyHash> chunk_index_;
  std::unordered_map<detail::ComponentId, bool> tracked_changes_;  // change tick columns with block ticks
  // The set stamps. Mutable: folding changes where a change is kept, not what any tick reads as.
  mutable std::vector<ChunkStamp*> chunk_pending_;
  std::unordered_map<detail::ComponentId, void (*)(World&, Entity)> on_remove_hooks_;
  std::unordered_map<detail::ComponentId, Messages<Entity>> removed_;
  Slots resources_, non_send_;
  std::vector<std::function<void(World&)>> message_updaters_;
  struct ObserverKey {
    detail::TypeKey event;
    std::uint64_t target;
    bool operator==(const ObserverKey&) const = default;
  };
  struct ObserverKeyHash {
    std::size_t operator()(const ObserverKey& k) const {
      return std::hash<const void*>()(k.event) ^ (std::hash<std::uint64_t>()(k.target) * 31);
    }
  };
  std::unordered_map<ObserverKey, std::vector<ObserverEntry>, ObserverKeyHash> observers_;
  std::unordered_map<std::uint64_t, int> observed_entities_;
  CommandQueue queue_;
  std::unique_ptr<Schedules> schedules_;
  std::thread::id main_thread_;
};

template <class T>
const ComponentIds& World::component_ids() {
  const auto i = detail::type_index<T>();
  if (i >= component_ids_.size()) component_ids_.resize(i + 1);
  if (component_ids_[i].value == detail::kNoComponent) {
    ComponentIds ids;
    ids.value = raw_.register_component(detail::describe<T>(detail::type_name<T>()));
    ids.added = raw_.register_component(detail::describe<Tick>("added ticks"));
    ids.changed = raw_.register_component(detail::describe<Tick>("changed ticks"));
    is_tick_column_[ids.added] = true;
    is_tick_column_[ids.changed] = true;
    ids.removed = &removed_[ids.value];
    component_ids_[i] = ids;
    if constexpr (HasOnRemove<T>) on_remove_hooks_[ids.value] = &T::on_remove;
  }
  return component_ids_[i];
}

template <class T>
void World::track_changes() {
  component_ids<T>();
  ComponentIds& ids = component_ids_[detail::type_index<T>()];
  if (ids.tracked) return;
  ids.tracked = true;
  tracked_changes_[ids.changed] = true;
  for (ChunkStamp& stamp : chunk_stamps_)
    if (stamp.changed == ids.changed) {
      stamp.tracked = true;
      stamp.blocks_hold = false;
    }
}

}  // namespace ecs
