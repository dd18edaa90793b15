// Tables as the typed layers see them: views of one table, and the walk over the tables that hold
// some ids and lack others.
#include <algorithm>

#include "ecs/raw/world_impl.hpp"

namespace ecs::raw {

std::uint32_t TableView::index() const { return table_->index; }
std::size_t TableView::count() const { return table_->entities.size(); }
std::size_t TableView::capacity() const { return table_->capacity; }
std::uint32_t TableView::row_moves() const { return table_->row_moves; }
std::span<const EntityId> TableView::entities() const { return table_->entities; }
std::span<const Id> TableView::type() const { return table_->type; }
// Null both when the table lacks the id and when the id is a tag without data; `has` tells the two
// apart.
void* TableView::column(Id id) const {
  const std::int32_t c = table_->column_index(id);
  return c < 0 ? nullptr : table_->columns[static_cast<std::size_t>(c)].data;
}
// Gives the address of the column's data pointer, not its value, so a caller that keeps it reads
// the current address even after the data has moved.
std::byte* const* TableView::column_slot(Id id) const {
  const std::int32_t c = table_->column_index(id);
  return c < 0 ? nullptr : &table_->columns[static_cast<std::size_t>(c)].data;
}
std::size_t TableView::column_size(Id id) const {
  const std::int32_t c = table_->column_index(id);
  return c < 0 ? 0 : table_->columns[static_cast<std::size_t>(c)].size;
}
bool TableView::has(Id id) const { return table_->find(id) >= 0; }

void World::each_table(std::span<const Id> with, std::span<const Id> without,
                       const std::function<void(const TableView&)>& fn) const {
  const Impl& m = *impl_;
  // Prefab tables are skipped unless the caller names kPrefab in either list.
  const bool wants_prefab = std::find(with.begin(), with.end(), kPrefab) != with.end() ||
                            std::find(without.begin(), without.end(), kPrefab) != without.end();
  auto visit = [&](const Table& t) {
    // Also passes over retired tables, which are always empty.
    if (t.entities.empty() || (t.has_prefab && !wants_prefab)) return;
    for (Id id : with)
      if (t.find(id) < 0) return;
    for (Id id : without)
      if (t.find(id) >= 0) return;
    fn(TableView(&t));
  };
  if (with.empty()) {
    for (const auto& t : m.tables) visit(*t);
    return;
  }
  // Every match must be in the list of each wanted id, so walking the shortest is enough: with
  // lists of 200 and 3 tables, only 3 are visited. An id without a list ends the walk, and `visit`
  // still tests all the ids.
  const std::vector<std::uint32_t>* smallest = nullptr;
  for (Id id : with) {
    auto it = m.id_index.find(id);
    if (it == m.id_index.end()) return;
    if (smallest == nullptr || it->second.size() < smallest->size()) smallest = &it->second;
  }
  // The list is walked in place, so `fn` must not cause new tables to be made.
  for (std::uint32_t t : *smallest) visit(*m.tables[t]);
}

std::size_t World::table_count() const { return impl_->tables.size(); }

}  // namespace ecs::raw
