// Entity records, archetype tables and the moves of rows between them, values, relations, deferral and
// stepping.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ecs/raw/world_impl.hpp"

namespace ecs::raw {

// Gives the position of `pattern` in `type`, or -1. An exact id is found by binary search, which
// relies on `type` being sorted. A pair with a wildcard half is compared with each id in turn and
// gives the first match, so a caller that wants all matches asks again, as remove_now does.
std::int32_t Table::find(Id pattern) const {
  const bool wild = is_pair(pattern) && (pair_first_index(pattern) == entity_index(kWildcard) ||
                                         pair_second_index(pattern) == entity_index(kWildcard));
  if (!wild) {
    auto it = std::lower_bound(type.begin(), type.end(), pattern);
    return it != type.end() && *it == pattern ? static_cast<std::int32_t>(it - type.begin()) : -1;
  }
  for (std::size_t i = 0; i < type.size(); ++i)
    if (id_matches(pattern, type[i])) return static_cast<std::int32_t>(i);
  return -1;
}

namespace {

std::byte* aligned_alloc_bytes(std::size_t bytes, std::size_t alignment) {
  return static_cast<std::byte*>(::operator new (bytes == 0 ? 1 : bytes, std::align_val_t{alignment}));
}
void aligned_free_bytes(std::byte* p, std::size_t alignment) {
  if (p != nullptr) ::operator delete (p, std::align_val_t{alignment});
}

void construct_value(const Column& c, void* dst) {
  if (c.info->hooks.construct)
    c.info->hooks.construct(dst, 1);
  else
    std::memset(dst, 0, c.size);
}
void destroy_value(const TypeInfo* info, void* p) {
  if (info->hooks.destroy) info->hooks.destroy(p, 1);
}
// Copies the bytes of one value; the common small sizes inline, since a row move copies one value per
// column and a library call for each costs more than the copy.
inline void copy_bytes(void* dst, const void* src, std::size_t size) {
  switch (size) {
    case 4: std::memcpy(dst, src, 4); return;
    case 8: std::memcpy(dst, src, 8); return;
    case 12: std::memcpy(dst, src, 12); return;
    case 16: std::memcpy(dst, src, 16); return;
    default: std::memcpy(dst, src, size);
  }
}

// Move-constructs dst from src, then destroys src.
[[gnu::always_inline]] inline void relocate_value(const TypeInfo* info, std::size_t size, void* dst, void* src) {
  if (info->hooks.move) {
    info->hooks.move(dst, src, 1);
    destroy_value(info, src);
  } else {
    // Without a move hook the bytes themselves change place, so the source's destroy hook is not
    // run: it would end the value that now lives at `dst`.
    copy_bytes(dst, src, size);
  }
}
// `dst` must hold no live value; instantiate destroys the freshly constructed one first.
void copy_value(const TypeInfo* info, std::size_t size, void* dst, const void* src) {
  if (info->hooks.copy)
    info->hooks.copy(dst, src, 1);
  else
    std::memcpy(dst, src, size);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Internal operations, kept out of the public header.

struct WorldOps {
  static World::Impl& impl(World& w) { return *w.impl_; }

  // Finds the table for exactly this set of ids or makes it. `type` must be sorted, because the
  // vector itself is the lookup key: the same ids in another order would give a second table.
  static Table& table_for(World& w, std::vector<Id> type) {
    World::Impl& m = *w.impl_;
    auto it = m.table_by_type.find(type);
    if (it != m.table_by_type.end()) return *m.tables[it->second];
    auto t = std::make_unique<Table>();
    t->index = static_cast<std::uint32_t>(m.tables.size());
    t->type = std::move(type);
    for (Id id : t->type) {
      const TypeInfo* info = w.type_info(id);
      // column_of runs parallel to type, while columns holds just the ids that carry data. For a
      // type of tag, 8-byte value, tag, 4-byte value, column_of becomes {-1, 0, -1, 1}.
      if (info != nullptr && info->size > 0) {
        t->column_of.push_back(static_cast<std::int32_t>(t->columns.size()));
        t->columns.push_back(Column{id, info, info->size, info->alignment, nullptr});
      } else {
        t->column_of.push_back(-1);
      }
      if (id == kPrefab) t->has_prefab = true;
      if (is_pair(id) && pair_first_index(id) == entity_index(kIsA)) ++m.is_a_tables;
      m.id_index[id].push_back(t->index);
      // A pair is also listed under its three wildcard forms, so holders and destroy_now can look
      // up (R, *) or (*, T) without scanning the tables. A table with two pairs of one
      // relationship is listed twice under (R, *).
      if (is_pair(id)) {
        const EntityId rel = make_entity_id(pair_first_index(id), 0);
        const EntityId tgt = make_entity_id(pair_second_index(id), 0);
        m.id_index[make_pair(rel, kWildcard)].push_back(t->index);
        m.id_index[make_pair(kWildcard, tgt)].push_back(t->index);
        m.id_index[make_pair(kWildcard, kWildcard)].push_back(t->index);
      }
    }
    m.table_by_type.emplace(t->type, t->index);
    m.tables.push_back(std::move(t));
    return *m.tables.back();
  }

  // Gives the table for `src`'s ids plus `id`, which `src` must not hold yet, or the type would
  // name it twice. The result is cached as an edge, so later adds of the same id skip the type
  // lookup.
  static Table& table_with(World& w, Table& src, Id id) {
    if (auto it = src.add_edges.find(id); it != src.add_edges.end()) return *w.impl_->tables[it->second];
    std::vector<Id> type = src.type;
    // Inserting at the lower bound keeps the type sorted: {5, 9} plus 7 becomes {5, 7, 9}.
    type.insert(std::lower_bound(type.begin(), type.end(), id), id);
    const std::uint32_t src_index = src.index;
    Table& dst = table_for(w, std::move(type));  // may reallocate the table list, not the tables
    w.impl_->tables[src_index]->add_edges.emplace(id, dst.index);
    return dst;
  }

  static Table& table_without(World& w, Table& src, Id id) {
    if (auto it = src.remove_edges.find(id); it != src.remove_edges.end()) return *w.impl_->tables[it->second];
    std::vector<Id> type = src.type;
    type.erase(std::remove(type.begin(), type.end(), id), type.end());
    const std::uint32_t src_index = src.index;
    Table& dst = table_for(w, std::move(type));
    w.impl_->tables[src_index]->remove_edges.emplace(id, dst.index);
    return dst;
  }

  static void reserve(Table& t, std::size_t needed) {
    if (needed <= t.capacity) return;
    // Grows to the largest of 8, double and `needed`: 0 to 8, then 8 to 16 when a ninth row comes.
    // All columns share this capacity, and pointers into the old blocks are dead afterwards.
    const std::size_t cap = std::max<std::size_t>({8, t.capacity * 2, needed});
    for (Column& c : t.columns) {
      std::byte* fresh = aligned_alloc_bytes(cap * c.size, c.alignment);
      if (c.data != nullptr) {
        if (c.info->hooks.move) {
          for (std::size_t r = 0; r < t.entities.size(); ++r)
            relocate_value(c.info, c.size, fresh + r * c.size, c.at(r));
        } else {
          std::memcpy(fresh, c.data, t.entities.size() * c.size);
        }
        aligned_free_bytes(c.data, c.alignment);
      }
      c.data = fresh;
    }
    t.capacity = cap;
  }

  // Adds `e` as the last row and returns its number. The column cells of that row are raw memory:
  // the caller must construct or relocate a value into each and then set the entity's record.
  static std::uint32_t append_row(World& w, Table& t, EntityId e) {
    // Growing comes before push_back because reserve relocates t.entities.size() rows, and the new
    // row has no values yet.
    reserve(t, t.entities.size() + 1);
    t.entities.push_back(e);
    ++t.row_moves;
    (void)w;
    return static_cast<std::uint32_t>(t.entities.size() - 1);
  }

  // Removes a row whose values were already moved out or destroyed; the last row fills the hole.
  static void remove_row(World& w, Table& t, std::uint32_t row) {
    // Needs a non-empty table. With rows 0 to 4 and row 1 removed, row 4 moves into slot 1 and its
    // entity's record is set to 1; removing row 4 just shortens the list. The removed entity's
    // record is left to the caller.
    const std::size_t last = t.entities.size() - 1;
    if (row != last) {
      for (Column& c : t.columns) relocate_value(c.info, c.size, c.at(row), c.at(last));
      t.entities[row] = t.entities[last];
      w.impl_->records[entity_index(t.entities[row])].row = row;
      ++t.row_moves;
    }
    t.entities.pop_back();
  }

  // remove_row for a table whose values have no move hooks.
  static void remove_plain_row(World& w, Table& t, std::uint32_t row) {
    const std::size_t last = t.entities.size() - 1;
    if (row != last) {
      for (Column& c : t.columns) copy_bytes(c.at(row), c.at(last), c.size);
      t.entities[row] = t.entities[last];
      w.impl_->records[entity_index(t.entities[row])].row = row;
      ++t.row_moves;
    }
    t.entities.pop_back();
  }

  // True when some table names `e` as an is-a base.
  static bool is_a_base(const World& w, EntityId e) {
    if (w.impl_->is_a_tables == 0) return false;
    auto it = w.impl_->id_index.find(make_pair(kIsA, e));
    return it != w.impl_->id_index.end() && !it->second.empty();
  }

  // True when the change adds or takes away the (OnInstantiate, Inherit) pair, which decides
  // whether queries accept a base's value for this component. A null table stands for an entity
  // that does not exist on that side.
  static bool inherit_differs(const Table* src, const Table* dst) {
    const Id inherit = make_pair(kOnInstantiate, kInherit);
    return (src != nullptr && src->find(inherit) >= 0) != (dst != nullptr && dst->find(inherit) >= 0);
  }
  // Called before an entity's ids change from those of `src` to those of `dst` (or it comes or goes).
  static void note_type_change(World& w, EntityId e, const Table* src, const Table* dst) {
    note_type_change(w, e, inherit_differs(src, dst));
  }
  static void note_type_change(World& w, EntityId e, bool inherit_changed) {
    // A new epoch makes each query test its is-a tables again at its next update. That is needed
    // when a component starts or stops being inherited, or when a base's own ids change, since
    // either can alter what instances match.
    if (inherit_changed || is_a_base(w, e)) ++w.impl_->is_a_epoch;
  }

  static bool has_notifications(const Table& t) {
    for (const Column& c : t.columns)
      if (c.info->hooks.on_add || c.info->hooks.on_remove) return true;
    return false;
  }

  // The plan of a move from `src` to `dst`, made on the first move between the two.
  static const MovePlan& move_plan(World& w, Table& src, const Table& dst) {
    // Going from columns {A, B} to {A, C} gives source_column {0, -1} and dropped {1}: A is taken
    // over, C is constructed, B goes. This half depends on the two types alone, so it is made
    // once.
    auto [it, fresh] = src.move_plans.try_emplace(dst.index);
    MovePlan& plan = it->second;
    if (fresh) {
      plan.source_column.reserve(dst.columns.size());
      for (const Column& dc : dst.columns) plan.source_column.push_back(src.column_index(dc.id));
      for (std::uint32_t c = 0; c < src.columns.size(); ++c)
        if (dst.find(src.columns[c].id) < 0) plan.dropped.push_back(c);
      plan.inherit_changed = inherit_differs(&src, &dst);
    }
    // Hooks can change after the plan was made, so the parts that depend on them are worked out
    // again whenever hooks_epoch differs.
    if (plan.hooks_epoch != w.impl_->hooks_epoch) {
      auto plain = [](const Table& t) {
        for (const Column& c : t.columns)
          if (c.info->hooks.move || c.info->hooks.destroy) return false;
        return true;
      };
      plan.trivial = plain(src) && plain(dst);
      plan.notify = has_notifications(src) || has_notifications(dst);
      plan.hooks_epoch = w.impl_->hooks_epoch;
    }
    return plan;
  }

  // Moves an entity's row to `dst`, keeping the values of ids both tables hold.
  static void move_entity(World& w, EntityId e, Table& dst) {
    Table& src = *w.impl_->tables[w.impl_->records[entity_index(e)].table];
    if (&src == &dst) return;
    move_entity(w, e, src, dst, move_plan(w, src, dst));
  }
  // `plan_ref` has to be the plan stored in src.move_plans for `dst`, because move_plan refreshes
  // that stored object in place. The two tables have to differ.
  static void move_entity(World& w, EntityId e, Table& src, Table& dst, const MovePlan& plan_ref) {
    World::Impl& m = *w.impl_;
    Record& rec0 = m.records[entity_index(e)];
    if (plan_ref.hooks_epoch != m.hooks_epoch) move_plan(w, src, dst);  // refreshes `notify`
    const MovePlan& plan = plan_ref;
    note_type_change(w, e, plan.inherit_changed);
    const bool notify = plan.notify;
    // Operations that the hooks ask for are queued until the move is complete; run at once, they
    // could shift rows or move the entity while its values are split between two tables.
    if (notify) w.defer_begin();
    // Taken before the hooks run: a hook may call World::create, which is not deferred and can
    // grow the record list, leaving rec0 dangling. The record is looked up anew further down for
    // the same reason.
    const std::uint32_t srow = rec0.row;
    if (notify) {
      for (std::uint32_t c : plan.dropped)
        if (const Column& sc = src.columns[c]; sc.info->hooks.on_remove) sc.info->hooks.on_remove(w, e, sc.at(srow));
    }
    const std::uint32_t drow = append_row(w, dst, e);
    if (plan.trivial) {
      // No value of either table has a move or a destructor of its own: copy the bytes.
      for (std::size_t i = 0; i < dst.columns.size(); ++i) {
        Column& dc = dst.columns[i];
        const std::int32_t sc = plan.source_column[i];
        if (sc >= 0)
          copy_bytes(dc.at(drow), src.columns[static_cast<std::size_t>(sc)].at(srow), dc.size);
        else
          construct_value(dc, dc.at(drow));
      }
      remove_plain_row(w, src, srow);
    } else {
      for (std::size_t i = 0; i < dst.columns.size(); ++i) {
        Column& dc = dst.columns[i];
        const std::int32_t sc = plan.source_column[i];
        if (sc >= 0)
          relocate_value(dc.info, dc.size, dc.at(drow), src.columns[static_cast<std::size_t>(sc)].at(srow));
        else
          construct_value(dc, dc.at(drow));
      }
      // Dropped values must be destroyed before remove_row, which relocates the last row into
      // these cells as into raw storage.
      for (std::uint32_t c : plan.dropped) destroy_value(src.columns[c].info, src.columns[c].at(srow));
      remove_row(w, src, srow);
    }
    Record& rec = m.records[entity_index(e)];
    rec.table = dst.index;
    rec.row = drow;
    if (notify) {
      // on_add runs once the record points to the new row, so a hook that looks the entity up
      // finds it in `dst`. The defer_end below can then run what the hooks queued, which may move
      // or destroy the entity, so callers must not assume it is still in `dst`.
      for (std::size_t i = 0; i < dst.columns.size(); ++i)
        if (const Column& dc = dst.columns[i]; plan.source_column[i] < 0 && dc.info->hooks.on_add)
          dc.info->hooks.on_add(w, e, dc.at(drow));
      w.defer_end();
    }
  }

  // Ids that add_all and remove_all may take in one move: plain ids and pairs of no built-in
  // relationship and no wildcard (those have side effects of their own: names, instances, matching).
  static bool movable_together(Id id) {
    if (!is_pair(id)) return id != kWildcard;
    return !is_tag_relationship(pair_first_index(id)) && pair_second_index(id) != entity_index(kWildcard);
  }

  // Order counts: {A, B} and {B, A} are two different bundles.
  static bool same_ids(std::span<const Id> a, const std::vector<Id>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  // The bundle edge of `ids` from `src`, made on first use; null when the ids cannot move together.
  static const BundleEdge* bundle_edge(World& w, Table& src, std::span<const Id> ids, bool adding) {
    if (ids.empty()) return nullptr;
    // The bundle used last is tried first, then the map, which is keyed by the first id alone. So
    // {A, B} and {A, C} share a slot, and one replaces the other.
    const BundleEdge*& last = adding ? src.last_add_bundle : src.last_remove_bundle;
    if (last != nullptr && same_ids(ids, last->ids)) return last;
    auto& bundles = adding ? src.add_bundles : src.remove_bundles;
    auto it = bundles.find(ids[0]);
    if (it != bundles.end() && same_ids(ids, it->second.ids)) return last = &it->second;
    for (Id id : ids)
      if (!movable_together(id)) return nullptr;
    const std::uint32_t src_index = src.index;
    Table* dst = &src;
    // Walks over the single edges, passing ids that need no step: adding {A, B} to a table that
    // holds A takes one step, for B. The walk picks tables; no row moves yet.
    for (Id id : ids) {
      const bool holds = dst->find(id) >= 0;
      if (adding && !holds) dst = &table_with(w, *dst, id);
      if (!adding && holds) dst = &table_without(w, *dst, id);
    }
    Table& from = *w.impl_->tables[src_index];  // table_with may have grown the table list
    BundleEdge edge;
    edge.ids.assign(ids.begin(), ids.end());
    edge.table = dst->index;
    // A null plan means that no move is needed, as the table already holds (or lacks) all the ids.
    edge.plan = dst == &from ? nullptr : &move_plan(w, from, *dst);
    for (Id id : ids) edge.columns.push_back(adding ? dst->column_index(id) : -1);
    auto& home = adding ? from.add_bundles : from.remove_bundles;
    const BundleEdge*& home_last = adding ? from.last_add_bundle : from.last_remove_bundle;
    return home_last = &(home.insert_or_assign(ids[0], std::move(edge)).first->second);
  }

  static void add_all_now(World& w, EntityId e, std::span<const Id> ids, std::span<void*> slots) {
    World::Impl& m = *w.impl_;
    Table& src = *m.tables[m.records[entity_index(e)].table];
    const BundleEdge* edge = bundle_edge(w, src, ids, true);
    if (edge == nullptr) {
      for (Id each : ids) add_now(w, e, each);
      // The addresses are read after the last add, since each add may move the row and with it the
      // values already there.
      for (std::size_t i = 0; i < slots.size() && i < ids.size(); ++i) slots[i] = w.get_mut(e, ids[i]);
      return;
    }
    Table& dst = *m.tables[edge->table];
    if (edge->plan != nullptr) move_entity(w, e, *m.tables[m.records[entity_index(e)].table], dst, *edge->plan);
    // A notification may have moved or destroyed the entity meanwhile: then each value is looked up again.
    const Record& rec = m.records[entity_index(e)];
    const bool in_place = edge->plan == nullptr || !edge->plan->notify || (w.is_alive(e) && rec.table == edge->table);
    for (std::size_t i = 0; i < slots.size() && i < ids.size(); ++i) {
      const std::int32_t c = in_place ? edge->columns[i] : -1;
      slots[i] = c >= 0 ? dst.columns[static_cast<std::size_t>(c)].at(rec.row) : w.get_mut(e, ids[i]);
    }
  }

  static void remove_all_now(World& w, EntityId e, std::span<const Id> ids) {
    World::Impl& m = *w.impl_;
    Table& src = *m.tables[m.records[entity_index(e)].table];
    const BundleEdge* edge = bundle_edge(w, src, ids, false);
    if (edge == nullptr) {
      // Liveness is tested before each id, because a hook run by the previous removal may have
      // destroyed the entity.
      for (Id each : ids)
        if (w.is_alive(e)) remove_now(w, e, each);
      return;
    }
    if (edge->plan != nullptr)
      move_entity(w, e, *m.tables[m.records[entity_index(e)].table], *m.tables[edge->table], *edge->plan);
  }

  // Names are found by (parent index, name), with 0 for no parent, so the key has to follow a
  // change of parent: "wheel" goes from (1000, "wheel") to (0, "wheel") when its ChildOf pair is
  // removed.
  static void rename_scope(World& w, EntityId e, std::uint32_t old_parent, std::uint32_t new_parent) {
    World::Impl& m = *w.impl_;
    Record& rec = m.records[entity_index(e)];
    if (rec.name.empty() || old_parent == new_parent) return;
    auto it = m.names.find(std::pair{old_parent, rec.name});
    if (it != m.names.end() && it->second == entity_index(e)) m.names.erase(it);
    // emplace leaves an existing entry in place: if the new parent already has a child of that
    // name, that child stays the one found by it.
    m.names.emplace(std::pair{new_parent, rec.name}, entity_index(e));
  }

  static std::uint32_t parent_index(const World& w, EntityId e) { return entity_index(w.parent(e)); }

  static bool inherits(const World& w, Id id) {
    const EntityId c = is_pair(id) ? w.alive_id(pair_first_index(id)) : id;
    return c != 0 && w.is_alive(c) && w.owns(c, make_pair(kOnInstantiate, kInherit));
  }

  // Copies the base's components into a new instance, except shared (inherited) ones.
  static void instantiate(World& w, EntityId e, EntityId base) {
    if (!w.is_alive(base)) return;
    const std::vector<Id> base_type(w.type(base).begin(), w.type(base).end());
    for (Id id : base_type) {
      // An instance of a prefab is not a prefab itself, so queries that do not name Prefab can
      // still match it.
      if (id == kPrefab) continue;
      if (is_pair(id) &&
          (pair_first_index(id) == entity_index(kChildOf) || pair_first_index(id) == entity_index(kIsA) ||
           pair_first_index(id) == entity_index(kIdentifier)))
        continue;
      // Inherited ids stay on the base and are read through the is-a pair; an id that the entity
      // already owns keeps its present value.
      if (inherits(w, id) || w.owns(e, id)) continue;
      add_now(w, e, id);
      const TypeInfo* info = w.type_info(id);
      if (info != nullptr && info->size > 0) {
        // Both addresses are taken after add_now, which may grow or reshuffle tables. The cell
        // holds a constructed value by then, so it is destroyed before the copy is built in it.
        void* dst = w.get_mut(e, id);
        const void* src = w.get(base, id);
        destroy_value(info, dst);
        copy_value(info, info->size, dst, src);
      }
    }
  }

  static void add_now(World& w, EntityId e, Id id) {
    World::Impl& m = *w.impl_;
    // An id already owned is left as it is: no hook runs and its value stays.
    if (w.owns(e, id)) return;
    std::uint32_t old_parent = 0;
    const bool child_of = is_pair(id) && pair_first_index(id) == entity_index(kChildOf);
    Table* src = m.tables[m.records[entity_index(e)].table].get();
    if (child_of) {
      // The old ChildOf pair is dropped on the way, so a single move goes from {X, (ChildOf,
      // 1000)} to {X, (ChildOf, 1001)}. The old parent is read now, as after the move the type
      // names the new one.
      old_parent = parent_index(w, e);
      const std::int32_t pos = src->find(make_pair(kChildOf, kWildcard));
      if (pos >= 0) src = &table_without(w, *src, src->type[static_cast<std::size_t>(pos)]);
    }
    Table& dst = table_with(w, *src, id);
    move_entity(w, e, dst);
    if (child_of) rename_scope(w, e, old_parent, pair_second_index(id));
    if (is_pair(id) && pair_first_index(id) == entity_index(kIsA)) instantiate(w, e, w.alive_id(pair_second_index(id)));
  }

  // Removes the id, or every id a wildcard pair matches.
  static void remove_now(World& w, EntityId e, Id id) {
    World::Impl& m = *w.impl_;
    // Each round removes one match and looks the entity's table up again, because the move changed
    // it. An exact id takes one round and a second that finds nothing; (IsA, *) with two bases
    // takes three.
    while (true) {
      Table& src = *m.tables[m.records[entity_index(e)].table];
      const std::int32_t pos = src.find(id);
      if (pos < 0) return;
      const Id actual = src.type[static_cast<std::size_t>(pos)];
      const bool child_of = is_pair(actual) && pair_first_index(actual) == entity_index(kChildOf);
      // Has to be read before the move, while the type still holds the pair.
      const std::uint32_t old_parent = child_of ? parent_index(w, e) : 0;
      move_entity(w, e, table_without(w, src, actual));
      if (child_of) rename_scope(w, e, old_parent, 0);
      if (!w.is_alive(e)) return;
    }
  }

  // Pairs keep only entity indices, so once an index is reused a pair naming the old entity would name
  // the new one. The (now empty) tables whose type names the entity are therefore taken out of reach.
  static void retire_tables_naming(World& w, EntityId e) {
    World::Impl& m = *w.impl_;
    std::vector<std::uint32_t> doomed;
    // Catches the entity used as a component, as a relationship and as a target. Table 0, the home
    // of entities without ids, is left out; marking a table at once keeps it from being listed
    // twice.
    for (Id pattern : {Id{e}, make_pair(e, kWildcard), make_pair(kWildcard, e)})
      if (auto it = m.id_index.find(pattern); it != m.id_index.end())
        for (std::uint32_t t : it->second)
          if (t != 0 && !m.tables[t]->retired) {
            m.tables[t]->retired = true;
            doomed.push_back(t);
          }
    if (doomed.empty()) return;
    for (std::uint32_t t : doomed) {
      Table& table = *m.tables[t];
      // With the key gone, table_for makes a new table if the same ids come up again. The old one
      // stays in m.tables, so the indices that records and query matches hold remain valid.
      m.table_by_type.erase(table.type);
      table.add_edges.clear();
      table.remove_edges.clear();
      table.move_plans.clear();
      table.add_bundles.clear();
      table.remove_bundles.clear();
      table.last_add_bundle = table.last_remove_bundle = nullptr;
    }
    for (auto& [id, list] : m.id_index) std::erase_if(list, [&](std::uint32_t t) { return m.tables[t]->retired; });
    // Live tables may have cached routes to the retired ones. A bundle edge points to a plan in
    // the same table for the same destination, so both are erased together; the last-used pointers
    // are reset because they may point to an erased edge.
    for (auto& table : m.tables) {
      if (table->retired) continue;
      std::erase_if(table->add_edges, [&](const auto& edge) { return m.tables[edge.second]->retired; });
      std::erase_if(table->remove_edges, [&](const auto& edge) { return m.tables[edge.second]->retired; });
      std::erase_if(table->move_plans, [&](const auto& plan) { return m.tables[plan.first]->retired; });
      std::erase_if(table->add_bundles, [&](const auto& edge) { return m.tables[edge.second.table]->retired; });
      std::erase_if(table->remove_bundles, [&](const auto& edge) { return m.tables[edge.second.table]->retired; });
      table->last_add_bundle = table->last_remove_bundle = nullptr;
    }
  }

  static void destroy_now(World& w, EntityId e) {
    World::Impl& m = *w.impl_;
    if (!w.is_alive(e)) return;
    // Children first, then every id that names the entity.
    for (EntityId child : w.holders(make_pair(kChildOf, e))) destroy_now(w, child);
    // Holders are collected first: remove_now moves rows and can create tables, which would change
    // the lists being walked.
    std::vector<std::pair<EntityId, Id>> stale;
    const Id patterns[] = {e, make_pair(e, kWildcard), make_pair(kWildcard, e)};
    for (Id pattern : patterns) {
      auto it = m.id_index.find(pattern);
      if (it == m.id_index.end()) continue;
      for (std::uint32_t ti : it->second) {
        const Table& t = *m.tables[ti];
        for (Id id : t.type)
          if (id_matches(pattern, id))
            for (EntityId holder : t.entities)
              if (holder != e) stale.emplace_back(holder, id);
      }
    }
    // An entry may come twice, as a table with two matching pairs is listed twice; remove_now
    // returns at once when the id is gone.
    for (auto [holder, id] : stale)
      if (w.is_alive(holder)) remove_now(w, holder, id);
    if (!w.is_alive(e)) return;  // a notification may have destroyed it meanwhile
    retire_tables_naming(w, e);
    // Hooks see the row whole, and what they queue waits until the entity is fully gone; apply
    // then skips operations on it.
    w.defer_begin();
    {
      Record& rec = m.records[entity_index(e)];
      Table& t = *m.tables[rec.table];
      for (const Column& c : t.columns)
        if (c.info->hooks.on_remove) c.info->hooks.on_remove(w, e, c.at(rec.row));
    }
    // Looked up again, as a hook may have created entities and grown the record list.
    Record& rec2 = m.records[entity_index(e)];
    Table& t2 = *m.tables[rec2.table];
    note_type_change(w, e, &t2, nullptr);
    for (const Column& c : t2.columns) destroy_value(c.info, c.at(rec2.row));
    remove_row(w, t2, rec2.row);
    if (!rec2.name.empty()) {
      auto it = m.names.find(std::pair{parent_index(w, e), rec2.name});
      if (it == m.names.end() || it->second != entity_index(e)) it = m.names.end();
      if (it != m.names.end()) m.names.erase(it);
      // Sweeps out every other key that still leads to this index, so that a later entity with the
      // same index is not found under an old name. This walks the whole name map.
      for (auto n = m.names.begin(); n != m.names.end();)
        n = n->second == entity_index(e) ? m.names.erase(n) : std::next(n);
    }
    if (auto info = m.type_infos.find(e); info != m.type_infos.end()) {
      // When the entity is itself a component, its TypeInfo is kept: columns of retired tables
      // still point to it, and the destructor reads their hooks.
      m.retired_type_infos.push_back(std::move(info->second));
      m.type_infos.erase(info);
    }
    Record& done = m.records[entity_index(e)];
    done.name.clear();
    done.alive = false;
    done.table = 0;
    done.row = 0;
    // The new generation makes the id of the life now ending fail is_alive. It stays within 31
    // bits, so 0x7fffffff is followed by 0.
    done.generation = (done.generation + 1) & 0x7fffffffu;
    m.free_indices.push_back(entity_index(e));
    --m.alive;
    w.defer_end();
  }

  static void apply(World& w, DeferredOp& op) {
    switch (op.kind) {
      case OpKind::Add:
        if (w.is_alive(op.entity)) add_now(w, op.entity, op.id);
        break;
      case OpKind::Remove:
        if (w.is_alive(op.entity)) remove_now(w, op.entity, op.id);
        break;
      case OpKind::Destroy: destroy_now(w, op.entity); break;
      case OpKind::Modified:
        if (w.is_alive(op.entity)) w.modified(op.entity, op.id);
        break;
      case OpKind::Set:
        if (w.is_alive(op.entity)) {
          add_now(w, op.entity, op.id);
          void* dst = w.get_mut(op.entity, op.id);
          // Null when hooks of the add took the id away or destroyed the entity; the staged value
          // then has no home and is destroyed.
          if (dst != nullptr) {
            destroy_value(op.info, dst);
            // The staged value is used up by this, so just its memory is left to free.
            relocate_value(op.info, op.info->size, dst, op.staged);
          } else {
            destroy_value(op.info, op.staged);
          }
        } else {
          destroy_value(op.info, op.staged);
        }
        aligned_free_bytes(op.staged, op.info->alignment);
        op.staged = nullptr;
        break;
    }
  }

  // The nearest is-a base (depth first, in type order) that owns `id`; 0 when none. Bounded depth
  // keeps an is-a cycle from looping.
  static EntityId base_holding(const World& w, EntityId e, Id id, int depth) {
    if (depth > 32) return 0;
    for (std::int32_t i = 0;; ++i) {
      const EntityId base = w.target(e, kIsA, i);
      if (base == 0) return 0;
      if (base == e) continue;
      if (w.owns(base, id)) return base;
      if (EntityId deeper = base_holding(w, base, id, depth + 1)) return deeper;
    }
  }
};

// ---------------------------------------------------------------------------------------------
// World

World::World() : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.records.resize(kFirstUserIndex);
  // The first table made gets index 0 and has no ids; create and create_at put new entities there
  // by that index.
  Table& root = WorldOps::table_for(*this, {});
  struct Builtin {
    EntityId id;
    const char* name;
  };
  const Builtin builtins[] = {{kWildcard, "*"},
                              {kChildOf, "ChildOf"},
                              {kIsA, "IsA"},
                              {kPrefab, "Prefab"},
                              {kIdentifier, "Identifier"},
                              {kPoly, "Poly"},
                              {kOnInstantiate, "OnInstantiate"},
                              {kInherit, "Inherit"},
                              {kQuery, "Query"}};
  for (const Builtin& b : builtins) {
    Record& r = m.records[entity_index(b.id)];
    r.alive = true;
    r.table = root.index;
    r.row = WorldOps::append_row(*this, root, b.id);
    ++m.alive;
    set_name(b.id, b.name);
  }
}

World::~World() {
  Impl& m = *impl_;
  // A queued Set owns its staged value until it is applied, so what is still waiting is destroyed
  // and freed here.
  for (DeferredOp& op : m.queue) {
    if (op.kind == OpKind::Set && op.staged != nullptr) {
      destroy_value(op.info, op.staged);
      aligned_free_bytes(op.staged, op.info->alignment);
    }
  }
  // Retired tables are in the list too. Destroy hooks run but on_remove does not; the TypeInfos
  // are still there, since impl_ goes after this body.
  for (auto& t : m.tables) {
    for (Column& c : t->columns) {
      if (c.info->hooks.destroy)
        for (std::size_t r = 0; r < t->entities.size(); ++r) c.info->hooks.destroy(c.at(r), 1);
      aligned_free_bytes(c.data, c.alignment);
    }
  }
}

void World::fatal(std::string_view text) const {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  // The hook may return; std::abort below ends the process in that case.
  if (auto hook = os_get_api().abort_) hook();
  std::abort();
}

EntityId World::create() {
  Impl& m = *impl_;
  std::uint32_t index;
  // The index freed last is reused first. If it was in use before, destroy_now has already raised
  // its generation, so the new id differs from the old one.
  if (!m.free_indices.empty()) {
    index = m.free_indices.back();
    m.free_indices.pop_back();
  } else {
    if (m.records.size() >= 0x7fffffffu) fatal("entity index space exhausted");
    index = static_cast<std::uint32_t>(m.records.size());
    m.records.emplace_back();
  }
  Record& r = m.records[index];
  const EntityId e = make_entity_id(index, r.generation);
  r.alive = true;
  r.table = 0;
  WorldOps::note_type_change(*this, e, nullptr, m.tables[0].get());
  r.row = WorldOps::append_row(*this, *m.tables[0], e);
  ++m.alive;
  return e;
}

std::expected<EntityId, Error> World::create_at(EntityId id) {
  Impl& m = *impl_;
  auto refuse = [&](const char* why) {
    char text[160];
    std::snprintf(text, sizeof text, "cannot create entity %llu: %s", static_cast<unsigned long long>(id), why);
    return std::unexpected(Error{text});
  };
  if (id == 0 || is_pair(id)) return refuse("not an entity id");
  const std::uint32_t index = entity_index(id);
  if (index < kFirstUserIndex) return refuse("its index is reserved for built-in entities");
  if (index >= 0x7fffffffu) return refuse("its index lies beyond the entity index space");
  if (index < m.records.size()) {
    if (m.records[index].alive) return refuse("its index is alive");
    // A dead index is on the free list; recently freed ones sit at the back, so look there first.
    auto it = std::find(m.free_indices.rbegin(), m.free_indices.rend(), index);
    // A reverse iterator's base() is one past its element, hence the step: with {5, 9, 7} and `it`
    // on 9, it.base() is at 7 and next(it).base() at 9.
    if (it != m.free_indices.rend()) m.free_indices.erase(std::next(it).base());
  } else {
    const std::uint32_t first_new = static_cast<std::uint32_t>(m.records.size());
    m.records.resize(std::size_t{index} + 1);
    std::vector<std::uint32_t> skipped;
    skipped.reserve(index - first_new);
    // With 1000 records and index 1003 asked for, 1002, 1001 and 1000 go to the front of the free
    // list. create takes from the back, so it uses up the indices already there and then 1000,
    // 1001, 1002.
    for (std::uint32_t i = index; i-- > first_new;) skipped.push_back(i);
    m.free_indices.insert(m.free_indices.begin(), skipped.begin(), skipped.end());
  }
  Record& r = m.records[index];
  r.generation = entity_generation(id);
  r.alive = true;
  r.table = 0;
  WorldOps::note_type_change(*this, id, nullptr, m.tables[0].get());
  r.row = WorldOps::append_row(*this, *m.tables[0], id);
  ++m.alive;
  return id;
}

EntityId World::create_with(Id id) {
  const EntityId e = create();
  // Inside a deferral the entity comes back without `id`, as the add is queued.
  add(e, id);
  return e;
}

void World::destroy(EntityId e) {
  if (is_alive(e) && entity_index(e) < kFirstUserIndex) fatal("built-in entities cannot be deleted");
  if (impl_->defer_depth > 0) {
    impl_->queue.push_back({OpKind::Destroy, e, 0, nullptr, nullptr});
    return;
  }
  WorldOps::destroy_now(*this, e);
}

bool World::is_alive(EntityId e) const {
  if (e == 0 || is_pair(e)) return false;
  const std::uint32_t index = entity_index(e);
  if (index >= impl_->records.size()) return false;
  const Record& r = impl_->records[index];
  // An id from an earlier life of the index has another generation and counts as dead: after one
  // destroy and reuse, generation 0 no longer matches the record's 1.
  return r.alive && r.generation == entity_generation(e);
}

EntityId World::alive_id(std::uint32_t index) const {
  if (index == 0 || index >= impl_->records.size() || !impl_->records[index].alive) return 0;
  return make_entity_id(index, impl_->records[index].generation);
}

std::size_t World::alive_count() const { return impl_->alive; }

void World::add(EntityId e, Id id) {
  check_alive(*this, e, "add");
  if (id == 0) fatal("add of the null id");
  if (impl_->defer_depth > 0) {
    impl_->queue.push_back({OpKind::Add, e, id, nullptr, nullptr});
    return;
  }
  WorldOps::add_now(*this, e, id);
}

void World::add_all(EntityId e, std::span<const Id> ids, std::span<void*> slots) {
  check_alive(*this, e, "add");
  for (Id id : ids)
    if (id == 0) fatal("add of the null id");
  if (impl_->defer_depth > 0) {
    // One Add per id is queued, so they are later applied one by one, not as a bundle. The slots
    // are null even for ids the entity already owns.
    for (Id id : ids) impl_->queue.push_back({OpKind::Add, e, id, nullptr, nullptr});
    for (void*& slot : slots) slot = nullptr;
    return;
  }
  WorldOps::add_all_now(*this, e, ids, slots);
}

void World::remove_all(EntityId e, std::span<const Id> ids) {
  check_alive(*this, e, "remove");
  if (impl_->defer_depth > 0) {
    for (Id id : ids) impl_->queue.push_back({OpKind::Remove, e, id, nullptr, nullptr});
    return;
  }
  WorldOps::remove_all_now(*this, e, ids);
}

void World::remove(EntityId e, Id id) {
  check_alive(*this, e, "remove");
  if (impl_->defer_depth > 0) {
    impl_->queue.push_back({OpKind::Remove, e, id, nullptr, nullptr});
    return;
  }
  WorldOps::remove_now(*this, e, id);
}

bool World::owns(EntityId e, Id id) const {
  if (!is_alive(e)) return false;
  const Record& r = impl_->records[entity_index(e)];
  return impl_->tables[r.table]->find(id) >= 0;
}

bool World::has(EntityId e, Id id) const {
  if (owns(e, id)) return true;
  // These describe the entity itself, so a base's answer does not count: an instance of a prefab
  // is not reported as a prefab.
  if (id == kPrefab ||
      (is_pair(id) && (pair_first_index(id) == entity_index(kChildOf) || pair_first_index(id) == entity_index(kIsA))))
    return false;
  return WorldOps::base_holding(*this, e, id, 0) != 0;
}

const void* World::get(EntityId e, Id id) const {
  if (!is_alive(e)) return nullptr;
  const Record& r = impl_->records[entity_index(e)];
  const Table& t = *impl_->tables[r.table];
  // The entity's own value hides one from a base. The address holds until the row moves or the
  // table grows.
  if (const std::int32_t c = t.column_index(id); c >= 0) return t.columns[static_cast<std::size_t>(c)].at(r.row);
  const EntityId base = WorldOps::base_holding(*this, e, id, 0);
  return base == 0 ? nullptr : get_mut_const(base, id);
}

// Lets QueryIter::field hand out a base's shared value from a const world. Bases of `e` are not
// searched, so the caller must pass the entity that holds the value.
void* World::get_mut_const(EntityId e, Id id) const {
  if (!is_alive(e)) return nullptr;
  const Record& r = impl_->records[entity_index(e)];
  const Table& t = *impl_->tables[r.table];
  const std::int32_t c = t.column_index(id);
  return c < 0 ? nullptr : t.columns[static_cast<std::size_t>(c)].at(r.row);
}

// Bases are left out, so writing through an instance cannot change a value it shares.
void* World::get_mut(EntityId e, Id id) {
  if (!is_alive(e)) return nullptr;
  const Record& r = impl_->records[entity_index(e)];
  const Table& t = *impl_->tables[r.table];
  const std::int32_t c = t.column_index(id);
  return c < 0 ? nullptr : t.columns[static_cast<std::size_t>(c)].at(r.row);
}

void* World::ensure(EntityId e, Id id) {
  check_alive(*this, e, "ensure");
  if (void* p = get_mut(e, id)) return p;
  const TypeInfo* info = type_info(id);
  // An id without data gives null and is not added.
  if (info == nullptr || info->size == 0) return nullptr;
  Impl& m = *impl_;
  if (m.defer_depth > 0) {
    // A second call in the same deferral gets the same staged value, so earlier writes to it are
    // kept.
    for (DeferredOp& op : m.queue)
      if (op.kind == OpKind::Set && op.entity == e && op.id == id) return op.staged;
    // A block of its own, so the address stays good while the queue grows.
    std::byte* staged = aligned_alloc_bytes(info->size, info->alignment);
    if (info->hooks.construct)
      info->hooks.construct(staged, 1);
    else
      std::memset(staged, 0, info->size);
    m.queue.push_back({OpKind::Set, e, id, staged, info});
    return staged;
  }
  WorldOps::add_now(*this, e, id);
  return get_mut(e, id);
}

void World::modified(EntityId e, Id id) {
  if (impl_->defer_depth > 0) {
    impl_->queue.push_back({OpKind::Modified, e, id, nullptr, nullptr});
    return;
  }
  // on_set runs for a value the entity itself owns; one found through a base triggers nothing.
  // Neither ensure nor a queued Set calls it, so writers report their change here.
  const TypeInfo* info = type_info(id);
  if (info == nullptr || !info->hooks.on_set) return;
  if (void* p = get_mut(e, id)) info->hooks.on_set(*this, e, p);
}

std::span<const Id> World::type(EntityId e) const {
  if (!is_alive(e)) return {};
  return impl_->tables[impl_->records[entity_index(e)].table]->type;
}

bool World::locate(EntityId e, TableView& table, std::size_t& row) const {
  if (!is_alive(e)) return false;
  const Record& r = impl_->records[entity_index(e)];
  table = TableView(impl_->tables[r.table].get());
  row = r.row;
  return true;
}

EntityId World::target(EntityId e, EntityId relationship, std::int32_t index) const {
  if (index < 0) return 0;
  std::int32_t seen = 0;
  for (Id id : type(e)) {
    if (!is_pair(id) || pair_first_index(id) != entity_index(relationship)) continue;
    // With is-a pairs to 1000 and 1001, in that type order, index 0 gives 1000, 1 gives 1001 and 2
    // gives 0.
    if (seen++ == index) return alive_id(pair_second_index(id));
  }
  return 0;
}

EntityId World::parent(EntityId e) const { return target(e, kChildOf, 0); }

std::vector<EntityId> World::children(EntityId e) const { return holders(make_pair(kChildOf, e)); }

// Returns a copy, so callers can change the world while walking it; destroy_now does so with the
// children.
std::vector<EntityId> World::holders(Id id) const {
  std::vector<EntityId> out;
  auto it = impl_->id_index.find(id);
  if (it == impl_->id_index.end()) return out;
  for (std::uint32_t t : it->second) {
    const Table& table = *impl_->tables[t];
    out.insert(out.end(), table.entities.begin(), table.entities.end());
  }
  return out;
}

void World::defer_begin() { ++impl_->defer_depth; }

void World::defer_end() {
  Impl& m = *impl_;
  if (m.defer_depth <= 0) fatal("defer_end without defer_begin");
  if (--m.defer_depth > 0) return;
  while (!m.queue.empty()) {
    // The batch is taken out first: applying an operation can queue more, and a hook's own
    // deferral can run this function again within the loop. The outer loop goes on until nothing
    // is left.
    std::vector<DeferredOp> ops = std::move(m.queue);
    m.queue.clear();
    for (DeferredOp& op : ops) WorldOps::apply(*this, op);
  }
}

bool World::is_deferred() const { return impl_->defer_depth > 0; }

void World::add_system(std::function<void(World&, float)> system) { impl_->systems.push_back(std::move(system)); }

bool World::progress(float delta_seconds) {
  Impl& m = *impl_;
  float dt = delta_seconds;
  // A delta of 0 asks for measured time. The first measurement has nothing to compare with and
  // gives 0; after readings of 1000000000 and 1016000000 the step is 0.016. Without a `now_` hook
  // it stays 0.
  if (dt == 0.0f) {
    if (auto now = os_get_api().now_) {
      const std::uint64_t t = now();
      dt = m.last_now == 0 ? 0.0f : static_cast<float>(static_cast<double>(t - m.last_now) / 1e9);
      m.last_now = t;
    }
  }
  m.delta = dt;
  // Adds, removes and destroys from all systems are applied after the last one has run, so they do
  // not shift rows under a system that walks a query, and later systems do not see them yet.
  defer_begin();
  for (std::size_t i = 0; i < m.systems.size(); ++i) m.systems[i](*this, dt);
  defer_end();
  m.time += dt;
  ++m.frames;
  // quit does not cut the frame short; it shows in the result of this call.
  return !m.quit;
}

void World::quit() { impl_->quit = true; }
bool World::should_quit() const { return impl_->quit; }
std::uint64_t World::frame_count() const { return impl_->frames; }
double World::world_time() const { return impl_->time; }
float World::delta_time() const { return impl_->delta; }

}  // namespace ecs::raw
