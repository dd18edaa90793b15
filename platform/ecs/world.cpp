/*
 * Carries out the world's non-template work: running queued commands, tearing entities down,
 * keeping change ticks comparable as they wrap, dispatching observers and running schedules.
 * Change ticks live in three places: the rows, whole-column stamps waiting in chunk_pending_, and
 * block ticks over groups of rows. Folding moves the stamps into rows and blocks, so it has to
 * come before anything that reads or clamps row ticks directly.
 */
#include "ecs/hierarchy.hpp"
#include "ecs/schedule.hpp"
#include "ecs/system.hpp"
#include "ecs/world.hpp"

namespace ecs {

void CommandQueue::apply(World& world) {
  // Commands may queue more commands; run until the queue stays empty.
  while (!commands_.empty()) {
    // Running from a moved-out batch lets a command push into commands_ without invalidating this
    // loop.
    auto batch = std::move(commands_);
    commands_.clear();
    for (auto& c : batch) c(&world);
  }
}

World::World() : schedules_(std::make_unique<Schedules>()), main_thread_(std::this_thread::get_id()) {}

World::~World() {
  // A slot holds an untyped pointer, so only its stored destroy function can free the value; empty
  // slots are null.
  for (auto* slots : {&resources_, &non_send_})
    for (auto& s : *slots)
      if (s) s->destroy(s->ptr);
}

void World::despawn_one(Entity e) {
  if (!raw_.alive(e)) return;
  if (auto kids = get<Children>(e)) {
    // Copied because despawning a child can change this list or move the component that holds it.
    const auto list = kids->list;
    for (Entity c : list) despawn_one(c);
  }
  // A hook run for a descendant may have despawned this entity already.
  if (!raw_.alive(e)) return;
  // Leave the parent's Children first, then record every removed component.
  if (has<ChildOf>(e)) ChildOf::on_remove(*this, e);
  const auto child_of = *find_component_id<ChildOf>();
  for (auto id : raw_.components_of(e)) {
    // Tick columns are registered as components too, but have neither hooks nor a removal log.
    if (is_tick_column_.count(id)) continue;
    auto hook = on_remove_hooks_.find(id);
    if (hook != on_remove_hooks_.end() && id != child_of) hook->second(*this, e);
    removed_[id].write(e);
  }
  // The scan over all observers is paid only by entities that have observers of their own.
  if (observed_entities_.erase(e.bits))
    for (auto it = observers_.begin(); it != observers_.end();)
      it = it->first.target == e.bits ? observers_.erase(it) : std::next(it);
  raw_.destroy(e);
}

bool World::despawn(Entity e) {
  if (!raw_.alive(e)) return false;
  // Registers ChildOf even if it was never used, since despawn_one dereferences its id unchecked.
  component_id<ChildOf>();
  despawn_one(e);
  return true;
}

ChunkStamp* World::chunk_stamp(detail::TableRef table, detail::ComponentId changed) {
  const auto [it, fresh] = chunk_index_.try_emplace({table.id(), changed}, nullptr);
  if (fresh) {
    ChunkStamp& stamp = chunk_stamps_.emplace_back();
    stamp.table = table;
    stamp.changed = changed;
    // Catches tables first stamped after track_changes ran, which only updates stamps that already
    // exist.
    stamp.tracked = tracked_changes_.count(changed) != 0;
    it->second = &stamp;
  }
  return it->second;
}

void World::raise_row_block(Entity e, detail::ComponentId changed, Tick tick) {
  detail::TableRef table;
  std::size_t row = 0;
  if (!raw_.locate(e, table, row)) return;
  Tick* blocks = writable_blocks(*chunk_stamp(table, changed));
  // With 64 rows to a block, row 130 raises block 2.
  raise_tick(blocks[row >> kRowBlockShift], tick);
}

Tick* World::covered_blocks(ChunkStamp& stamp) {
  stamp.cover_rows();
  return stamp.blocks.data();
}

// Each block's tick becomes the newest of its rows' change ticks. Ticks are ordered by how far they lie
// past the oldest a tick can be read as from now (kTickCheckPeriod ahead, wrapped round), and a block is
// kept no older than kBlockMaxAge.
void World::rebuild_blocks(ChunkStamp& stamp) {
  stamp.cover_rows();
  const Tick now = change_tick_;
  // Subtracting base makes wrapped ticks comparable: with now = 100, tick 100 maps to 0xDFFFFFFF
  // and tick 90 to 0xDFFFFFF5, so a plain max picks the newer.
  const Tick base = now + kTickCheckPeriod + 1;
  const Tick oldest = static_cast<Tick>(now - kBlockMaxAge) - base;
  const auto* changed = static_cast<const Tick*>(stamp.table.column(stamp.changed));
  const std::size_t rows = stamp.table.size();
  for (std::size_t b = 0; b < stamp.blocks.size(); ++b) {
    // Blocks past the last row find no rows and keep this oldest value.
    Tick newest = oldest;
    const std::size_t end = std::min(rows, (b + 1) << kRowBlockShift);
    for (std::size_t r = b << kRowBlockShift; r < end; ++r)
      newest = std::max<Tick>(newest, static_cast<Tick>(changed[r] - base));
    stamp.blocks[b] = newest + base;
  }
  stamp.moves = stamp.table.row_moves();
  stamp.blocks_hold = true;
}

void World::fold_chunk_stamps_now() const {
  const Tick now = change_tick_;
  for (ChunkStamp* stamp : chunk_pending_) {
    auto* changed = static_cast<Tick*>(stamp->table.column(stamp->changed));
    const Tick age = now - stamp->tick;
    for (std::size_t r = 0, n = stamp->table.size(); r < n; ++r)
      if (static_cast<Tick>(now - changed[r]) > age) changed[r] = stamp->tick;
    stamp->set = false;
    if (stamp->tracked) {
      stamp->cover_rows();
      // Once the stamp is cleared, readers have only the blocks to go by, so each must be at least
      // as new as the stamp.
      for (Tick& block : stamp->blocks) raise_tick(block, stamp->tick);
    }
  }
  chunk_pending_.clear();
}

void World::check_change_ticks() {
  // Leaves no stamp set, so clamping the rows covers the stamped ticks as well.
  fold_chunk_stamps();
  const Tick now = change_tick_;
  std::vector<detail::TableRef> tables;
  for (const auto& ids : component_ids_) {
    if (ids.value == detail::kNoComponent) continue;
    const detail::RawTerm term{ids.value, false};
    tables.clear();
    raw_.new_tables(raw_.make_match(std::span(&term, 1)), tables);
    for (const auto& t : tables) {
      auto* added = static_cast<Tick*>(t.column(ids.added));
      auto* changed = static_cast<Tick*>(t.column(ids.changed));
      for (std::size_t r = 0, n = t.size(); r < n; ++r) {
        // A tick clamped to age 0xC0000000 is at most 0xE0000000 old one check period later, still
        // short of wrapping.
        clamp_tick(added[r], now);
        clamp_tick(changed[r], now);
      }
    }
  }
  // Block ticks are worked out anew from the clamped rows, which also keeps them within kBlockMaxAge.
  for (ChunkStamp& stamp : chunk_stamps_)
    if (stamp.tracked) rebuild_blocks(stamp);
  for (auto* slots : {&resources_, &non_send_})
    for (auto& s : *slots)
      if (s) {
        clamp_tick(s->ticks.added, now);
        clamp_tick(s->ticks.changed, now);
      }
  schedules_->check_change_ticks(now);
  for (auto& [key, list] : observers_)
    for (auto& o : list) clamp_tick(static_cast<System*>(o.state.get())->meta().last_run, now);
  last_tick_check_ = now;
}

void World::add_observer_entry(detail::TypeKey event, Entity target, ObserverEntry entry) {
  // Lets despawn_one tell cheaply whether the entity has observers to erase.
  if (!target.is_null()) ++observed_entities_[target.bits];
  observers_[{event, target.bits}].push_back(std::move(entry));
}

void World::trigger_erased(detail::TypeKey event, const void* data, Entity target) {
  // Copies, so that an observer may add observers while it runs.
  auto run = [&](std::uint64_t key) {
    auto it = observers_.find({event, key});
    if (it == observers_.end()) return;
    // The copies share ownership of each state, so an observer erased during the run stays valid
    // until the loop ends.
    auto list = it->second;
    for (auto& o : list) o.run(o.state.get(), *this, data, target);
  };
  run(0);
  // Looked up after the first round, so it sees target observers added or erased by it.
  if (!target.is_null()) run(target.bits);
}

void World::run_schedule(const ScheduleLabel& label) {
  if (!try_run_schedule(label)) throw std::logic_error("schedule does not exist: " + label.debug_name());
}

bool World::try_run_schedule(const ScheduleLabel& label) {
  auto s = schedules_->take(label);
  if (!s) return false;
  struct PutBack {
    Schedules& store;
    std::unique_ptr<Schedule>& s;
    // Returns the schedule even when a system throws; until then the store does not own it.
    ~PutBack() { store.put(std::move(s)); }
  } guard{*schedules_, s};
  s->run(*this);
  return true;
}

namespace detail {
void missing_resource(const SystemMeta& m, std::string_view type) {
  throw std::logic_error("system " + m.name + " needs resource " + std::string(type) + ", which does not exist");
}
}  // namespace detail

}  // namespace ecs
