// Binds the typed world to the untyped entity world of platform/ecs/raw. This is the only file of the
// typed layer that includes that world's header, so the typed headers stay free of it.

#include "ecs/raw_store.hpp"

#include <cstring>
#include <type_traits>

#include "ecs/raw/world.hpp"

namespace ecs::detail {

static_assert(sizeof(::ecs::raw::TableView) == sizeof(void*) && std::is_trivially_copyable_v<::ecs::raw::TableView>,
              "TableRef holds a TableView as its bytes");

namespace {
void construct_nothing(void*, std::size_t) {}
::ecs::raw::TableView view_of(const void* bytes) {
  ::ecs::raw::TableView v;
  std::memcpy(static_cast<void*>(&v), &bytes, sizeof v);
  return v;
}
const void* bytes_of(const ::ecs::raw::TableView& v) {
  const void* p;
  std::memcpy(&p, static_cast<const void*>(&v), sizeof p);
  return p;
}
}  // namespace

std::size_t TableRef::size() const { return view_of(table_).count(); }
std::size_t TableRef::capacity() const { return view_of(table_).capacity(); }
std::uint32_t TableRef::row_moves() const { return view_of(table_).row_moves(); }
const std::uint64_t* TableRef::entities() const { return view_of(table_).entities().data(); }
bool TableRef::has(ComponentId id) const { return view_of(table_).has(id); }
void* TableRef::column(ComponentId id) const { return view_of(table_).column(id); }
std::byte* const* TableRef::column_slot(ComponentId id) const { return view_of(table_).column_slot(id); }

struct RawStore::Impl {
  ::ecs::raw::World world;
  // Every entity of the typed world carries this tag, which keeps the entity world's own entities
  // (components, built-ins) out of typed queries.
  ::ecs::raw::EntityId marker = 0;
};

struct RawStore::Match::State {
  ::ecs::raw::Query query;
  std::size_t seen = 0;  // entries of the query already handed out
};

RawStore::RawStore() : impl_(std::make_unique<Impl>()) {
  ::ecs::raw::ComponentDesc d;
  d.size = 0;
  impl_->marker = impl_->world.component_init(d);
}

RawStore::~RawStore() = default;

ComponentId RawStore::register_component(const ComponentDesc& desc) {
  ::ecs::raw::ComponentDesc d;  // unnamed: type names need not be unique entity names
  d.size = desc.size;
  d.alignment = desc.align;
  d.hooks.construct = construct_nothing;
  d.hooks.destroy = desc.destroy;
  d.hooks.move = desc.move;
  d.hooks.copy = desc.copy;
  return impl_->world.component_init(d);
}

Entity RawStore::create() {
  const auto e = impl_->world.create();
  impl_->world.add(e, impl_->marker);
  return Entity{e};
}

Entity RawStore::reserve() { return Entity{impl_->world.create()}; }

bool RawStore::materialize(Entity e) {
  if (e.bits == 0 || !impl_->world.is_alive(e.bits) || impl_->world.owns(e.bits, impl_->marker)) return false;
  impl_->world.add(e.bits, impl_->marker);
  return true;
}

bool RawStore::destroy(Entity e) {
  if (!alive(e)) return false;
  impl_->world.destroy(e.bits);
  return true;
}

// The marker is the store's first component, so it sorts first in the type of every typed entity; the
// full look-up covers any other order.
bool RawStore::alive(Entity e) const {
  const auto type = impl_->world.type(e.bits);  // empty unless alive
  return !type.empty() && (type[0] == impl_->marker || impl_->world.owns(e.bits, impl_->marker));
}

bool RawStore::has(Entity e, ComponentId id) const { return alive(e) && impl_->world.owns(e.bits, id); }
bool RawStore::owns(Entity e, ComponentId id) const { return impl_->world.owns(e.bits, id); }

void* RawStore::get(Entity e, ComponentId id) const {
  if (!alive(e)) return nullptr;
  return impl_->world.get_mut(e.bits, id);
}

bool RawStore::locate(Entity e, TableRef& table, std::size_t& row) const {
  ::ecs::raw::TableView view;
  if (!alive(e) || !impl_->world.locate(e.bits, view, row)) return false;
  table = TableRef(bytes_of(view));
  return true;
}

void* RawStore::add_uninit(Entity e, ComponentId id) {
  if (!alive(e)) return nullptr;
  impl_->world.add(e.bits, id);
  return impl_->world.get_mut(e.bits, id);
}

void RawStore::add_uninit(Entity e, std::span<const ComponentId> ids, std::span<void*> slots) {
  impl_->world.add_all(e.bits, ids, slots);
}

void RawStore::remove(Entity e, std::span<const ComponentId> ids) { impl_->world.remove_all(e.bits, ids); }

bool RawStore::remove(Entity e, ComponentId id) {
  if (!has(e, id)) return false;
  impl_->world.remove(e.bits, id);
  return true;
}

std::vector<ComponentId> RawStore::components_of(Entity e) const {
  std::vector<ComponentId> out;
  if (!alive(e)) return out;
  for (auto id : impl_->world.type(e.bits))
    if (id != impl_->marker) out.push_back(id);
  return out;
}

std::size_t RawStore::entity_count() const {
  std::size_t n = 0;
  const ::ecs::raw::Id with[] = {impl_->marker};
  impl_->world.each_table(with, {}, [&](const ::ecs::raw::TableView& t) { n += t.count(); });
  return n;
}

RawStore::Match RawStore::make_match(std::span<const RawTerm> terms) {
  std::vector<::ecs::raw::Term> t;
  t.push_back({impl_->marker, ::ecs::raw::TermOper::And});
  for (auto& r : terms) t.push_back({r.id, r.without ? ::ecs::raw::TermOper::Not : ::ecs::raw::TermOper::And});
  Match m;
  m.state_ = std::make_shared<Match::State>(Match::State{::ecs::raw::Query::from_terms(std::move(t))});
  return m;
}

void RawStore::new_tables(const Match& m, std::vector<TableRef>& out) const {
  auto& s = *m.state_;
  const std::size_t entries = s.query.update(impl_->world);
  for (; s.seen < entries; ++s.seen)
    if (auto table = s.query.entry(s.seen)) out.emplace_back(bytes_of(*table));
}

}  // namespace ecs::detail
