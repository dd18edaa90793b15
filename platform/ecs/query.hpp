#pragma once
// Typed queries over the world's tables.
//   Query<Entity, const Transform&, Mut<Visibility>, With<MainCamera>, Without<X>>
//   for (auto [e, t, vis] : q) ...; q.get(e); q.single(); q.contains(e)
// Fetch terms: Entity, const T&, Mut<T>, Opt<T> (const T*, null when absent), Has<T> (bool).
// Filter terms: With<T>, Without<T>, Changed<T>, Added<T>, Or<F...>. A query with one fetch term yields
// that item itself; with several, a tuple.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ecs/world.hpp"

namespace ecs {

// Mutable access to a component or resource with change detection: get_mut() and set_if_neq() mark
// the value changed; get() and operator-> read without marking. `chunk`, when given, is the stamp of
// the value's whole table column (World::stamp_chunk_changed), read beside the value's own. A row's
// ticks lie in two tick columns of its table (TickPlaces); a resource keeps its ticks together.
// `block`, when given, is the block tick of the row's block (kRowBlockShift), raised with each mark.
template <class T>
class Mut {
 public:
  Mut(T* value, TickPlaces ticks, Tick last_run, Tick this_run, const ChunkStamp* chunk = nullptr,
      Tick* block = nullptr)
      : value_(value),
        changed_(ticks.changed_at),
        added_(ticks.added_at),
        block_(block),
        chunk_(chunk),
        last_run_(last_run),
        this_run_(this_run) {}
  Mut(T* value, ComponentTicks* ticks, Tick last_run, Tick this_run)
      : Mut(value, TickPlaces{&ticks->added, &ticks->changed}, last_run, this_run) {}
  const T& get() const { return *value_; }
  const T* operator->() const { return value_; }
  T& get_mut() {
    mark();
    return *value_;
  }
  // Assigns and marks only when the new value differs; returns whether it did.
  bool set_if_neq(T v) {
    if (*value_ == v) return false;
    *value_ = std::move(v);
    mark();
    return true;
  }
  // Access that does not mark (for writes the caller knows change nothing observable).
  T& bypass_change_detection() { return *value_; }
  bool is_changed() const {
    return tick_is_newer(*changed_, last_run_, this_run_) || (chunk_ && chunk_->is_newer(last_run_, this_run_));
  }
  bool is_added() const { return tick_is_newer(*added_, last_run_, this_run_); }
  void set_changed() { mark(); }

 private:
  void mark() {
    *changed_ = this_run_;
    if (block_) raise_tick(*block_, this_run_);
  }
  T* value_;
  Tick* changed_;
  const Tick* added_;
  Tick* block_;
  const ChunkStamp* chunk_;
  Tick last_run_, this_run_;
};

template <class T>
struct With {};
template <class T>
struct Without {};
template <class T>
struct Changed {};
template <class T>
struct Added {};
template <class... F>
struct Or {};
template <class T>
struct Has {};
template <class T>
struct Opt {};

namespace detail {

struct RowCtx {
  Tick last_run;
  Tick this_run;
};

template <class X>
struct Term;

template <>
struct Term<Entity> {
  static constexpr bool fetch = true;
  using Item = Entity;
  struct Cursor {
    const std::uint64_t* entities = nullptr;
  };
  static void init(World&) {}
  template <class V>
  static bool table_match(World&, const V&) {
    return true;
  }
  template <class V>
  static void set_table(Cursor& c, World&, const V& t) {
    c.entities = t.entities();
  }
  static Item get(const Cursor& c, std::size_t row, const RowCtx&) { return Entity{c.entities[row]}; }
  static bool filter(const Cursor&, std::size_t, const RowCtx&) { return true; }
};

template <class T>
struct CellCursor {
  T* values = nullptr;
  Tick* added = nullptr;
  Tick* changed = nullptr;
  ChunkStamp* stamp = nullptr;  // the table column's chunk stamp (value and change terms only)
  // Mut<T> terms: the block ticks row r raises are at blocks[r >> block_shift] (null when the column
  // keeps none). Changed<T> terms: the block ticks, one per block.
  Tick* blocks = nullptr;
  unsigned block_shift = 0;
};

// What a cell term does with the column's block ticks: nothing, raise them (Mut<T>) or skip by them
// (Changed<T>).
enum class BlockUse { None, Write, Read };

// What a query keeps of one table for a term: where the table keeps the term's value and tick
// columns, and the column's chunk stamp, looked up once when the table joins the query.
struct CellSlots {
  std::byte* const* values = nullptr;
  std::byte* const* added = nullptr;
  std::byte* const* changed = nullptr;
  ChunkStamp* stamp = nullptr;
};

template <class T, class V>
inline bool table_has(World& w, const V& t) {
  auto id = w.find_component_id<T>();
  return id && t.has(*id);
}
template <class T>
inline void write_blocks(CellCursor<T>& c, World& w, ChunkStamp& stamp) {
  c.blocks = w.writable_blocks(stamp);
  c.block_shift = kRowBlockShift;
}
template <class T, bool Stamped, bool Ticks, BlockUse Blocks, class V>
inline void table_cells(CellCursor<T>& c, World& w, const V& t) {
  auto ids = w.find_component_ids<T>();
  c.values = ids ? static_cast<T*>(t.column(ids->value)) : nullptr;
  if constexpr (Ticks) {
    c.added = c.values ? static_cast<Tick*>(t.column(ids->added)) : nullptr;
    c.changed = c.values ? static_cast<Tick*>(t.column(ids->changed)) : nullptr;
  }
  // A single entity's view has no stamps to read: Query::get folds them into the rows first. Its row's
  // block tick is found through the entity's table.
  if constexpr (Stamped && std::is_same_v<V, TableRef>) {
    c.stamp = c.values ? w.chunk_stamp(t, ids->changed) : nullptr;
    if constexpr (Blocks == BlockUse::Write)
      if (c.stamp) write_blocks(c, w, *c.stamp);
  } else if constexpr (Blocks == BlockUse::Write) {
    c.blocks = nullptr;
    c.block_shift = 0;
    TableRef table;
    std::size_t row = 0;
    if (c.values && w.raw().locate(Entity{t.bits}, table, row))
      if (Tick* blocks = w.writable_blocks(*w.chunk_stamp(table, ids->changed)))
        c.blocks = blocks + (row >> kRowBlockShift);
  }
}
template <class T, bool Stamped, bool Ticks>
inline CellSlots cell_slots(World& w, const TableRef& t) {
  CellSlots s;
  auto ids = w.find_component_ids<T>();
  if (!ids || !(s.values = t.column_slot(ids->value))) return s;
  if constexpr (Ticks) {
    s.added = t.column_slot(ids->added);
    s.changed = t.column_slot(ids->changed);
  }
  if constexpr (Stamped) s.stamp = w.chunk_stamp(t, ids->changed);
  return s;
}
// `Raise`: a Mut<T> term's items raise the block ticks; else the blocks are left to be worked out again.
template <class T, BlockUse Blocks, bool Raise>
inline void cached_cells(CellCursor<T>& c, const CellSlots& s, World& w) {
  c.values = s.values ? static_cast<T*>(static_cast<void*>(*s.values)) : nullptr;
  c.added = s.added ? static_cast<Tick*>(static_cast<void*>(*s.added)) : nullptr;
  c.changed = s.changed ? static_cast<Tick*>(static_cast<void*>(*s.changed)) : nullptr;
  c.stamp = s.stamp;
  if constexpr (Blocks == BlockUse::Write && Raise) {
    if (c.stamp) write_blocks(c, w, *c.stamp);
  } else if constexpr (Blocks == BlockUse::Write) {
    if (c.stamp) c.stamp->blocks_hold = false;
  } else if constexpr (Blocks == BlockUse::Read) {
    if (c.stamp) c.blocks = const_cast<Tick*>(w.readable_blocks(*c.stamp));
  }
}

// A term over one component's cells: its cursor is set from the slots its query keeps per table.
// `Stamped`: the term reads or writes the column's chunk stamp. `Ticks`: it reads or writes the rows'
// ticks (a term that only reads values leaves the tick columns alone, so a pass does not fetch them).
// `Blocks`: what it does with the column's block ticks.
template <class T, bool Stamped, bool Ticks = Stamped, BlockUse Blocks = BlockUse::None>
struct CellTerm {
  using Cursor = CellCursor<T>;
  static constexpr bool cached = true;
  template <class V>
  static void set_table(Cursor& c, World& w, const V& t) {
    table_cells<T, Stamped, Ticks, Blocks>(c, w, t);
  }
  static CellSlots slots(World& w, const TableRef& t) { return cell_slots<T, Stamped, Ticks>(w, t); }
  template <bool Raise = true>
  static void set_cached(Cursor& c, const CellSlots& s, World& w) {
    cached_cells<T, Blocks, Raise>(c, s, w);
  }
};

template <class T>
struct Term<const T&> : CellTerm<T, false> {
  static constexpr bool fetch = true;
  using Item = const T&;
  using Cursor = CellCursor<T>;
  static void init(World& w) { w.component_id<T>(); }
  template <class V>
  static bool table_match(World& w, const V& t) {
    return table_has<T>(w, t);
  }
  static Item get(const Cursor& c, std::size_t row, const RowCtx&) { return c.values[row]; }
  static bool filter(const Cursor&, std::size_t, const RowCtx&) { return true; }
};

template <class T>
struct Term<Mut<T>> : CellTerm<T, true, true, BlockUse::Write> {
  static constexpr bool fetch = true;
  using Item = Mut<T>;
  using Cursor = CellCursor<T>;
  static void init(World& w) { w.component_id<T>(); }
  template <class V>
  static bool table_match(World& w, const V& t) {
    return table_has<T>(w, t);
  }
  static Item get(const Cursor& c, std::size_t row, const RowCtx& x) {
    return Mut<T>(c.values + row, TickPlaces{c.added + row, c.changed + row}, x.last_run, x.this_run, c.stamp,
                  c.blocks ? c.blocks + (row >> c.block_shift) : nullptr);
  }
  // For a loop over a table whose column keeps no block ticks (Query::for_each): the same item, known
  // to have none, so that the loop is the one it was without them.
  static Item get_without_blocks(const Cursor& c, std::size_t row, const RowCtx& x) {
    return Mut<T>(c.values + row, TickPlaces{c.added + row, c.changed + row}, x.last_run, x.this_run, c.stamp);
  }
  static bool raises_blocks(const Cursor& c) { return c.blocks != nullptr; }
  static bool filter(const Cursor&, std::size_t, const RowCtx&) { return true; }
};

template <class T>
struct Term<Opt<T>> : CellTerm<T, false> {
  static constexpr bool fetch = true;
  using Item = const T*;
  using Cursor = CellCursor<T>;
  static void init(World& w) { w.component_id<T>(); }
  template <class V>
  static bool table_match(World&, const V&) {
    return true;
  }
  static Item get(const Cursor& c, std::size_t row, const RowCtx&) { return c.values ? c.values + row : nullptr; }
  static bool filter(const Cursor&, std::size_t, const RowCtx&) { return true; }
};

template <class T>
struct Term<Has<T>> {
  static constexpr bool fetch = true;
  using Item = bool;
  struct Cursor {
    bool present = false;
  };
  static void init(World& w) { w.component_id<T>(); }
  template <class V>
  static bool table_match(World&, const V&) {
    return true;
  }
  template <class V>
  static void set_table(Cursor& c, World& w, const V& t) {
    c.present = table_has<T>(w, t);
  }
  static Item get(const Cursor& c, std::size_t, const RowCtx&) { return c.present; }
  static bool filter(const Cursor&, std::size_t, const RowCtx&) { return true; }
};

struct NoCursor {};

template <class T>
struct Term<With<T>> {
  static constexpr bool fetch = false;
  using Cursor = NoCursor;
  static void init(World& w) { w.component_id<T>(); }
  template <class V>
  static bool table_match(World& w, const V& t) {
    return table_has<T>(w, t);
  }
  template <class V>
  static void set_table(Cursor&, World&, const V&) {}
  static bool filter(const Cursor&, std::size_t, const RowCtx&) { return true; }
};

template <class T>
struct Term<Without<T>> {
  static constexpr bool fetch = false;
  using Cursor = NoCursor;
  static void init(World& w) { w.component_id<T>(); }
  template <class V>
  static bool table_match(World& w, const V& t) {
    return !table_has<T>(w, t);
  }
  template <class V>
  static void set_table(Cursor&, World&, const V&) {}
  static bool filter(const Cursor&, std::size_t, const RowCtx&) { return true; }
};

// Changed<T> and Added<T>: rows whose change or add tick is newer than the system's last run.
template <class T, bool Change>
struct TickFilterTerm : CellTerm<T, Change, true, Change ? BlockUse::Read : BlockUse::None> {
  static constexpr bool fetch = false;
  static constexpr bool row_filter = true;
  using Cursor = CellCursor<T>;
  static void init(World& w) { w.component_id<T>(); }
  template <class V>
  static bool table_match(World& w, const V& t) {
    return table_has<T>(w, t);
  }
  static bool filter(const Cursor& c, std::size_t row, const RowCtx& x) {
    if constexpr (Change)
      return (c.stamp && c.stamp->is_newer(x.last_run, x.this_run)) ||
             tick_is_newer(c.changed[row], x.last_run, x.this_run);
    else
      return tick_is_newer(c.added[row], x.last_run, x.this_run);
  }
};

// A Changed<T> term of the query itself (not inside Or) also lets a pass skip whole blocks of rows: none
// of a block's rows passes unless its block tick or the column's chunk stamp is newer than the last run.
template <class T>
struct Term<Changed<T>> : TickFilterTerm<T, true> {
  static constexpr bool block_filter = true;
  static void init(World& w) { w.track_changes<T>(); }
  static bool block_open(const CellCursor<T>& c, std::size_t block, const RowCtx& x) {
    return (c.stamp && c.stamp->is_newer(x.last_run, x.this_run)) ||
           block_test(x.last_run, x.this_run)(c.blocks[block]);
  }
  // True when no block of the group (kBlockGroup blocks from block group * kBlockGroup) is open.
  static bool group_closed(const CellCursor<T>& c, std::size_t group, const RowCtx& x) {
    if (c.stamp && c.stamp->is_newer(x.last_run, x.this_run)) return false;
    // The block test four lanes at a time (the vector extension of GCC and Clang), whatever the target's
    // vectoriser settings.
    using Lanes = Tick __attribute__((vector_size(16)));
    using Mask = std::int32_t __attribute__((vector_size(16)));
    const BlockTest open = block_test(x.last_run, x.this_run);
    const Lanes past = {open.past, open.past, open.past, open.past};
    const Lanes below = {open.open_below, open.open_below, open.open_below, open.open_below};
    const Tick* blocks = c.blocks + group * kBlockGroup;
    Mask any = {0, 0, 0, 0};
    for (std::size_t i = 0; i < kBlockGroup; i += 4) {
      Lanes b;
      std::memcpy(&b, blocks + i, sizeof b);
      any |= (past - b) < below;
    }
    return (any[0] | any[1] | any[2] | any[3]) == 0;
  }
};

template <class T>
struct Term<Added<T>> : TickFilterTerm<T, false> {};

template <class X>
concept RowFiltered = requires {
  Term<X>::row_filter;
};
template <class X>
concept CachedCells = requires {
  Term<X>::cached;
};
template <class X>
concept BlockFiltered = requires {
  Term<X>::block_filter;
};

// Or<F...>: a table matches when any member matches; a row passes when any matching member passes.
template <class... F>
struct Term<Or<F...>> {
  static constexpr bool fetch = false;
  static constexpr bool row_filter = true;
  struct Cursor {
    std::tuple<typename Term<F>::Cursor...> subs;
    std::array<bool, sizeof...(F)> matched{};
  };
  static void init(World& w) { (Term<F>::init(w), ...); }
  template <class V>
  static bool table_match(World& w, const V& t) {
    return (Term<F>::table_match(w, t) || ...);
  }
  template <class V>
  static void set_table(Cursor& c, World& w, const V& t) {
    set_each(c, w, t, std::index_sequence_for<F...>{});
  }
  static bool filter(const Cursor& c, std::size_t row, const RowCtx& x) {
    return filter_each(c, row, x, std::index_sequence_for<F...>{});
  }

 private:
  template <std::size_t... I, class V>
  static void set_each(Cursor& c, World& w, const V& t, std::index_sequence<I...>) {
    ((c.matched[I] = Term<F>::table_match(w, t), c.matched[I] ? Term<F>::set_table(std::get<I>(c.subs), w, t) : void()),
     ...);
  }
  template <std::size_t... I>
  static bool filter_each(const Cursor& c, std::size_t row, const RowCtx& x, std::index_sequence<I...>) {
    return ((c.matched[I] && Term<F>::filter(std::get<I>(c.subs), row, x)) || ...);
  }
};

template <class X>
struct NormTerm {
  using type = X;
};
// `T&` and `const T&` both read; mutation goes through Mut<T>.
template <class T>
struct NormTerm<T&> {
  using type = const T&;
};

template <class... X>
struct FetchTuple;
template <>
struct FetchTuple<> {
  using type = std::tuple<>;
};
template <bool Fetch, class X, class Rest>
struct Prepend {
  using type = Rest;
};
template <class X, class... R>
struct Prepend<true, X, std::tuple<R...>> {
  using type = std::tuple<typename Term<X>::Item, R...>;
};
template <class X, class... R>
struct FetchTuple<X, R...> {
  using type = typename Prepend<Term<X>::fetch, X, typename FetchTuple<R...>::type>::type;
};
template <class Tuple, bool Single = (std::tuple_size_v<Tuple> == 1)>
struct ItemOf {
  using type = Tuple;
};
template <class Tuple>
struct ItemOf<Tuple, true> {
  using type = std::tuple_element_t<0, Tuple>;
};

}  // namespace detail

namespace detail {

// Ids a term asks the store's table match to require (And) or exclude (Not).
template <class X>
struct RawTerms {
  static void add(World&, std::vector<RawTerm>&) {}
};
template <class T>
void push_raw(World& w, std::vector<RawTerm>& out, bool without) {
  out.push_back({w.component_id<T>(), without});
}
template <class T>
struct RawTerms<const T&> {
  static void add(World& w, std::vector<RawTerm>& o) { push_raw<T>(w, o, false); }
};
template <class T>
struct RawTerms<Mut<T>> {
  static void add(World& w, std::vector<RawTerm>& o) { push_raw<T>(w, o, false); }
};
template <class T>
struct RawTerms<With<T>> {
  static void add(World& w, std::vector<RawTerm>& o) { push_raw<T>(w, o, false); }
};
template <class T>
struct RawTerms<Changed<T>> {
  static void add(World& w, std::vector<RawTerm>& o) { push_raw<T>(w, o, false); }
};
template <class T>
struct RawTerms<Added<T>> {
  static void add(World& w, std::vector<RawTerm>& o) { push_raw<T>(w, o, false); }
};
template <class T>
struct RawTerms<Without<T>> {
  static void add(World& w, std::vector<RawTerm>& o) { push_raw<T>(w, o, true); }
};

template <class X>
struct IsOr : std::false_type {};
template <class... F>
struct IsOr<Or<F...>> : std::true_type {};

// One entity seen as a one-row table, so that get() shares the terms' table code.
struct EntityView {
  const RawStore* raw;
  std::uint64_t bits;
  std::size_t size() const { return 1; }
  const std::uint64_t* entities() const { return &bits; }
  bool has(ComponentId id) const { return raw->has(Entity{bits}, id); }
  void* column(ComponentId id) const { return raw->get(Entity{bits}, id); }
};

// Chunk loops: how a term is handed to a chunk's body. Value terms give the table's column, filter
// terms without row tests give nothing; other terms cannot be taken a chunk at a time.
template <class X>
struct ChunkTerm {
  static constexpr bool supported = false;
};
template <class T>
struct ChunkTerm<const T&> {
  static constexpr bool supported = true, fetch = true, mut = false;
  using Pointer = const T*;
};
template <class T>
struct ChunkTerm<Mut<T>> {
  static constexpr bool supported = true, fetch = true, mut = true;
  using Pointer = T*;
};
template <class T>
struct ChunkTerm<With<T>> {
  static constexpr bool supported = true, fetch = false, mut = false;
};
template <class T>
struct ChunkTerm<Without<T>> {
  static constexpr bool supported = true, fetch = false, mut = false;
};

// Runs fn on row i of every column, for i below n. The columns of one table never overlap: saying so
// (restrict parameters, kept only while this stays a call of its own) spares the compiler a runtime
// overlap check, and a first loop over a multiple of 16 rows needs no remainder, so both loops are ones
// the -O2 vectoriser takes on.
template <class F, class... T>
[[gnu::noinline]] void each_row(std::size_t n, F& fn, T* __restrict... columns) {
  const std::size_t whole = n & ~std::size_t{15};
  for (std::size_t i = 0; i < whole; ++i) fn(columns[i]...);
  for (std::size_t i = whole; i < n; ++i) fn(columns[i]...);
}

}  // namespace detail

// The tables of one query: the store's cached match, narrowed by Or terms. Each update takes in only
// the tables created since the last one, and looks up once per table where its cell terms' columns and
// chunk stamps are kept; iteration skips the empty tables.
template <class... Items>
class QueryState {
  static constexpr bool kTableCheck = (detail::IsOr<typename detail::NormTerm<Items>::type>::value || ...);

 public:
  // Per table, one entry per term (empty for terms without cells).
  using TableSlots = std::array<detail::CellSlots, sizeof...(Items)>;

  explicit QueryState(World& world) {
    (detail::Term<typename detail::NormTerm<Items>::type>::init(world), ...);
    std::vector<detail::RawTerm> terms;
    (detail::RawTerms<typename detail::NormTerm<Items>::type>::add(world, terms), ...);
    match_ = world.raw().make_match(terms);
  }
  void update(World& world) {
    const std::size_t known = tables_.size();
    world.raw().new_tables(match_, tables_);
    if constexpr (kTableCheck) {
      const auto fresh = tables_.begin() + static_cast<std::ptrdiff_t>(known);
      tables_.erase(std::remove_if(fresh, tables_.end(), [&](const detail::TableRef& t) { return !matches(world, t); }),
                    tables_.end());
    }
    for (std::size_t i = slots_.size(); i < tables_.size(); ++i)
      slots_.push_back(slots_of(world, tables_[i], std::index_sequence_for<Items...>{}));
  }
  template <class V>
  static bool matches(World& world, const V& t) {
    return (detail::Term<typename detail::NormTerm<Items>::type>::table_match(world, t) && ...);
  }
  const std::vector<detail::TableRef>& tables() const { return tables_; }
  const TableSlots& slots(std::size_t table) const { return slots_[table]; }
  // What a pass reads first of a table (its row count, where its columns are, its chunk stamps), asked
  // of the cache while the table before it runs: over many small tables those reads, evicted by the
  // rows' own traffic, would otherwise each wait on memory before the table's loop can start. Inlined
  // always: GCC takes a call of it for one without effects (it only reads) and drops the call.
  [[gnu::always_inline]] void prefetch(std::size_t table) const {
    if (table >= tables_.size()) return;
    tables_[table].prefetch();
    for (const detail::CellSlots& s : slots_[table]) {
      if (s.values) __builtin_prefetch(s.values);
      if (s.changed) __builtin_prefetch(s.changed);
      if (s.stamp) __builtin_prefetch(s.stamp, 1);
    }
  }

 private:
  template <std::size_t... I>
  static TableSlots slots_of(World& world, const detail::TableRef& t, std::index_sequence<I...>) {
    return {slots_one<typename detail::NormTerm<Items>::type>(world, t)...};
  }
  template <class X>
  static detail::CellSlots slots_one(World& world, const detail::TableRef& t) {
    if constexpr (detail::CachedCells<X>)
      return detail::Term<X>::slots(world, t);
    else
      return {};
  }

  detail::RawStore::Match match_;
  std::vector<detail::TableRef> tables_;
  std::vector<TableSlots> slots_;  // by table
};

template <class... Items>
class Query {
  using Terms = std::tuple<detail::Term<typename detail::NormTerm<Items>::type>...>;
  using Cursors = std::tuple<typename detail::Term<typename detail::NormTerm<Items>::type>::Cursor...>;
  using FetchTuple = typename detail::FetchTuple<typename detail::NormTerm<Items>::type...>::type;
  static constexpr bool kSingle = std::tuple_size_v<FetchTuple> == 1;
  static constexpr bool kRowFilter = (detail::RowFiltered<typename detail::NormTerm<Items>::type> || ...);
  static constexpr bool kBlockFilter = (detail::BlockFiltered<typename detail::NormTerm<Items>::type> || ...);
  static constexpr std::size_t kBlockRows = std::size_t{1} << kRowBlockShift;
  static constexpr std::size_t kGroupRows = kBlockRows * kBlockGroup;

 public:
  using Item = typename detail::ItemOf<FetchTuple>::type;
  // What get() and single() hold: a single reference item comes as a reference_wrapper.
  using Found =
      std::conditional_t<std::is_reference_v<Item>, std::reference_wrapper<std::remove_reference_t<Item>>, Item>;

  Query(World& world, QueryState<Items...>& state, Tick last_run, Tick this_run)
      : world_(&world), state_(&state), ctx_{last_run, this_run} {
    state_->update(world);
  }

  class iterator {
   public:
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const Query* q, std::size_t table) : q_(q), table_(table) { enter_table(); }
    Item operator*() const { return q_->fetch(cursors_, row_); }
    iterator& operator++() {
      ++row_;
      settle();
      return *this;
    }
    bool operator==(const iterator& o) const { return table_ == o.table_ && row_ == o.row_; }

   private:
    friend class Query;
    // Settles on the first passing row of the tables from table_ on (row 0 of none past the last).
    // Inlined always: a range loop keeps the iterator in registers only while no call takes its address.
    [[gnu::always_inline]] void enter_table() {
      const auto& tables = q_->state_->tables();
      for (; table_ < tables.size(); ++table_) {
        q_->state_->prefetch(table_ + 2);
        const auto& t = tables[table_];
        size_ = t.size();
        if (size_ == 0) continue;
        // Its items raise their block ticks when written, whenever that is: an item may be kept and
        // written after a Changed<T> pass has worked the blocks out.
        q_->set_table(cursors_, t, q_->state_->slots(table_));
        row_ = q_->next_row(cursors_, 0, size_);
        if (row_ < size_) return;
      }
      row_ = 0;
    }
    void settle() {
      row_ = q_->next_row(cursors_, row_, size_);
      if (row_ < size_) return;
      ++table_;
      enter_table();
    }
    const Query* q_ = nullptr;
    std::size_t table_ = 0, row_ = 0, size_ = 0;
    Cursors cursors_{};
  };

  iterator begin() const { return iterator(this, 0); }
  iterator end() const {
    iterator it;
    it.table_ = state_->tables().size();
    return it;
  }
  const Query& iter() const { return *this; }

  std::optional<Found> get(Entity e) const {
    if (!world_->is_alive(e)) return std::nullopt;
    world_->fold_chunk_stamps();
    const detail::EntityView view{&world_->raw(), e.bits};
    if (!QueryState<Items...>::matches(*world_, view)) return std::nullopt;
    Cursors c{};
    set_table(c, view);
    if (!pass(c, 0)) return std::nullopt;
    return fetch(c, 0);
  }
  bool contains(Entity e) const { return get(e).has_value(); }
  // The one matching item; none when there are zero or several.
  std::optional<Found> single() const {
    auto it = begin();
    if (it == end()) return std::nullopt;
    std::optional<Found> out(*it);
    ++it;
    if (it != end()) return std::nullopt;
    return out;
  }
  bool is_empty() const { return begin() == end(); }
  std::size_t count() const {
    std::size_t n = 0;
    for (auto it = begin(); it != end(); ++it) ++n;
    return n;
  }
  Tick last_run() const { return ctx_.last_run; }

  // One call per matching, non-empty table: fn(n, columns...) with a pointer to the table's n values per
  // fetch term, in term order: `const T*` for `const T&`, `T*` for `Mut<T>`. A mutable column is stamped
  // changed as a whole (one chunk stamp) when its chunk is handed out. Only value terms and With/Without
  // filters can be taken a chunk at a time.
  template <class F>
  void for_each_chunk(F&& fn) const {
    static_assert((detail::ChunkTerm<typename detail::NormTerm<Items>::type>::supported && ...),
                  "for_each_chunk takes const T&, Mut<T>, With<T> and Without<T> terms only");
    Cursors c{};
    const auto& tables = state_->tables();
    for (std::size_t i = 0; i < tables.size(); ++i) {
      state_->prefetch(i + 2);
      const std::size_t n = tables[i].size();
      if (n == 0) continue;
      set_table(c, tables[i], state_->slots(i));
      std::apply(fn, std::tuple_cat(std::tuple<std::size_t>(n), chunk_columns(c, std::index_sequence_for<Items...>{})));
    }
  }
  // The rows of every chunk through fn(T&..., const U&...), one argument per fetch term (a `Mut<T>`
  // term gives `T&`); the loop runs over the chunk's columns as over plain arrays.
  template <class F>
  void for_each_row(F&& fn) const {
    for_each_chunk([&fn](std::size_t n, auto*... columns) { detail::each_row(n, fn, columns...); });
  }

  // Tight loop over matching rows without building iterators: fn(item) or fn(items...).
  template <class F>
  void for_each(F&& fn) const {
    Cursors c{};
    const auto& tables = state_->tables();
    for (std::size_t i = 0; i < tables.size(); ++i) {
      state_->prefetch(i + 2);
      const std::size_t n = tables[i].size();
      if (n == 0) continue;
      set_table(c, tables[i], state_->slots(i));
      if constexpr (kBlockFilter) {
        for (std::size_t group = 0, start = 0; start < n; ++group, start += kGroupRows) {
          if (group_closed(c, group)) continue;
          const std::size_t end = std::min(n, start + kGroupRows);
          for (std::size_t b = group * kBlockGroup, first = start; first < end; ++b, first += kBlockRows)
            if (block_open(c, b)) each_passing<true>(c, first, std::min(end, first + kBlockRows), fn);
        }
      } else if (raises_blocks(c)) {
        each_passing<true>(c, 0, n, fn);
      } else {
        each_passing<false>(c, 0, n, fn);
      }
    }
  }

 private:
  template <class V>
  void set_table(Cursors& c, const V& t) const {
    set_each(c, t, std::index_sequence_for<Items...>{});
  }
  template <class V, std::size_t... I>
  void set_each(Cursors& c, const V& t, std::index_sequence<I...>) const {
    (std::tuple_element_t<I, Terms>::set_table(std::get<I>(c), *world_, t), ...);
  }
  // A table of the state: cell terms from the slots the state keeps, the others as above. `Raise`: Mut<T>
  // items raise block ticks (else the table's blocks are left to be worked out again).
  template <bool Raise = true>
  void set_table(Cursors& c, const detail::TableRef& t, const typename QueryState<Items...>::TableSlots& slots) const {
    set_cached<Raise>(c, t, slots, std::index_sequence_for<Items...>{});
  }
  template <bool Raise, std::size_t... I>
  void set_cached(Cursors& c, const detail::TableRef& t, const typename QueryState<Items...>::TableSlots& slots,
                  std::index_sequence<I...>) const {
    (set_cached_one<I, Raise>(c, t, slots[I]), ...);
  }
  template <std::size_t I, bool Raise>
  void set_cached_one(Cursors& c, const detail::TableRef& t, const detail::CellSlots& slots) const {
    using T = std::tuple_element_t<I, Terms>;
    if constexpr (detail::CachedCells<typename detail::NormTerm<std::tuple_element_t<I, std::tuple<Items...>>>::type>)
      T::template set_cached<Raise>(std::get<I>(c), slots, *world_);
    else
      T::set_table(std::get<I>(c), *world_, t);
  }
  // `Blocks`: some Mut<T> term of the table raises block ticks (else its items are made without them).
  template <bool Blocks, class F>
  void each_passing(const Cursors& c, std::size_t first, std::size_t end, F& fn) const {
    for (std::size_t r = first; r < end; ++r) {
      if constexpr (kRowFilter)
        if (!pass(c, r)) continue;
      if constexpr (kSingle)
        fn(fetch<Blocks>(c, r));
      else
        std::apply(fn, fetch<Blocks>(c, r));
    }
  }
  bool raises_blocks(const Cursors& c) const { return raises_blocks_each(c, std::index_sequence_for<Items...>{}); }
  template <std::size_t... I>
  bool raises_blocks_each(const Cursors& c, std::index_sequence<I...>) const {
    return (raises_blocks_one<I>(c) || ...);
  }
  template <std::size_t I>
  bool raises_blocks_one(const Cursors& c) const {
    using T = std::tuple_element_t<I, Terms>;
    if constexpr (requires { T::raises_blocks(std::get<I>(c)); })
      return T::raises_blocks(std::get<I>(c));
    else
      return false;
  }
  // The first passing row from `row` on (n when none), passing over blocks that no row of can pass.
  std::size_t next_row(const Cursors& c, std::size_t row, std::size_t n) const {
    if constexpr (kBlockFilter) {
      while (row < n) {
        if (row % kGroupRows == 0 && group_closed(c, row / kGroupRows)) {
          row += kGroupRows;
          continue;
        }
        if (!block_open(c, row >> kRowBlockShift)) {
          row = (row | (kBlockRows - 1)) + 1;
          continue;
        }
        if (pass(c, row)) return row;
        ++row;
      }
      return n;
    } else {
      while (row < n && !pass(c, row)) ++row;
      return row;
    }
  }
  // A group is passed over when one of the query's Changed<T> terms has no open block in it.
  bool group_closed(const Cursors& c, std::size_t group) const {
    return group_closed_each(c, group, std::index_sequence_for<Items...>{});
  }
  template <std::size_t... I>
  bool group_closed_each(const Cursors& c, std::size_t group, std::index_sequence<I...>) const {
    return (group_closed_one<I>(c, group) || ...);
  }
  template <std::size_t I>
  bool group_closed_one(const Cursors& c, std::size_t group) const {
    if constexpr (detail::BlockFiltered<typename detail::NormTerm<std::tuple_element_t<I, std::tuple<Items...>>>::type>)
      return std::tuple_element_t<I, Terms>::group_closed(std::get<I>(c), group, ctx_);
    else
      return false;
  }
  bool block_open(const Cursors& c, std::size_t block) const {
    return block_open_each(c, block, std::index_sequence_for<Items...>{});
  }
  template <std::size_t... I>
  bool block_open_each(const Cursors& c, std::size_t block, std::index_sequence<I...>) const {
    return (block_open_one<I>(c, block) && ...);
  }
  template <std::size_t I>
  bool block_open_one(const Cursors& c, std::size_t block) const {
    if constexpr (detail::BlockFiltered<typename detail::NormTerm<std::tuple_element_t<I, std::tuple<Items...>>>::type>)
      return std::tuple_element_t<I, Terms>::block_open(std::get<I>(c), block, ctx_);
    else
      return true;
  }
  bool pass(const Cursors& c, std::size_t row) const {
    if constexpr (!kRowFilter)
      return true;
    else
      return pass_each(c, row, std::index_sequence_for<Items...>{});
  }
  template <std::size_t... I>
  bool pass_each(const Cursors& c, std::size_t row, std::index_sequence<I...>) const {
    return (std::tuple_element_t<I, Terms>::filter(std::get<I>(c), row, ctx_) && ...);
  }
  template <bool Blocks = true>
  Item fetch(const Cursors& c, std::size_t row) const {
    auto all = fetch_each<Blocks>(c, row, std::index_sequence_for<Items...>{});
    if constexpr (kSingle)
      return std::get<0>(std::move(all));
    else
      return all;
  }
  template <std::size_t I, bool Blocks>
  auto fetch_one(const Cursors& c, std::size_t row) const {
    using T = std::tuple_element_t<I, Terms>;
    if constexpr (!T::fetch)
      return std::tuple<>();
    else if constexpr (!Blocks && requires { T::get_without_blocks(std::get<I>(c), row, ctx_); })
      return std::tuple<typename T::Item>(T::get_without_blocks(std::get<I>(c), row, ctx_));
    else
      return std::tuple<typename T::Item>(T::get(std::get<I>(c), row, ctx_));
  }
  template <bool Blocks, std::size_t... I>
  FetchTuple fetch_each(const Cursors& c, std::size_t row, std::index_sequence<I...>) const {
    return std::tuple_cat(fetch_one<I, Blocks>(c, row)...);
  }

  template <std::size_t I>
  auto chunk_column(Cursors& c) const {
    using X = typename detail::NormTerm<std::tuple_element_t<I, std::tuple<Items...>>>::type;
    using C = detail::ChunkTerm<X>;
    if constexpr (!C::fetch) {
      return std::tuple<>();
    } else {
      auto& cursor = std::get<I>(c);
      if constexpr (C::mut) world_->stamp_chunk_changed(*cursor.stamp, ctx_.this_run);
      return std::tuple<typename C::Pointer>(cursor.values);
    }
  }
  template <std::size_t... I>
  auto chunk_columns(Cursors& c, std::index_sequence<I...>) const {
    return std::tuple_cat(chunk_column<I>(c)...);
  }

  World* world_;
  QueryState<Items...>* state_;
  detail::RowCtx ctx_;
};

}  // namespace ecs
