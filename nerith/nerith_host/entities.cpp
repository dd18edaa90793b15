// Checked entity handles and expression queries.
#include "nerith_host/entities.hpp"

#include <fmt/format.h>

#include "files/utf8.hpp"

namespace nerith_host {
namespace {

// Checks the handle; callers check before they reach the world, so a foreign handle reports its kind.
std::uint64_t checked(const RuntimeEntity& entity) {
  auto raw = entity_check(entity);
  if (!raw) stop(fmt::format("entity is foreign, closed, or stale: {}", runtime_error_name(raw.error())));
  return *raw;
}

std::uint64_t relationship_of(Relation relation) {
  switch (relation.kind) {
    case RelationKind::IsA: return ecs::raw::kIsA;
    case RelationKind::ChildOf: return ecs::raw::kChildOf;
    case RelationKind::Custom: return relation.relationship;
  }
  return relation.relationship;
}

void check_query(const RuntimeQuery& query) {
  if (query.runtime != current_runtime_id()) stop_assert_eq("query belongs to a different runtime");
  if (!runtime_is_open(query.runtime)) stop("query runtime is closed");
}

}  // namespace

// The order matters. An id from another runtime could match a live entity here, so the runtime is
// compared before the world is asked. Outside a runtime, a handle with runtime id 0 passes that
// comparison and is reported as Closed, because 0 is never open.
std::expected<std::uint64_t, RuntimeError> entity_check(const RuntimeEntity& entity) {
  if (entity.runtime != current_runtime_id()) return std::unexpected(RuntimeError::WrongRuntime);
  if (!runtime_is_open(entity.runtime)) return std::unexpected(RuntimeError::Closed);
  if (!current_world().is_alive(entity.entity)) return std::unexpected(RuntimeError::StaleEntity);
  return entity.entity;
}

std::uint64_t entity_check_runtime(const RuntimeEntity& entity) {
  current_world();  // outside a runtime scope this stops before the handle is judged
  return checked(entity);
}

void* entity_get_component(const RuntimeEntity& entity, std::uint64_t component) {
  const std::uint64_t e = entity_check_runtime(entity);
  return current_world().get_mut(e, component);
}

RuntimeEntity entity_named(const EntityDescription& desc, bool instance, std::uint64_t base) {
  if (desc.name && desc.name->find('\0') != std::string::npos) stop("entity name contains nul");
  ecs::raw::World& world = current_world();
  std::vector<ecs::raw::Id> add;
  if (desc.components) {
    add.assign(desc.components->begin(), desc.components->end());
    if (desc.prefab) add.push_back(ecs::raw::kPrefab);
  }
  ecs::raw::EntityId e;
  if (instance) {
    e = world.create_with(ecs::raw::make_pair(ecs::raw::kIsA, base));
  } else {
    e = world.entity_init({desc.name ? std::string_view(*desc.name) : std::string_view(), add});
  }
  return RuntimeEntity{current_runtime_id(), e};
}

// Stamps the id with the current runtime without testing it; a stale id is caught when the handle
// is next checked for liveness.
RuntimeEntity entity_from_raw(std::uint64_t raw) { return RuntimeEntity{current_runtime_id(), raw}; }

std::uint64_t entity_raw_id(const RuntimeEntity& entity) {
  // Liveness is not tested, so the id of a deleted entity can still be read while its runtime is
  // open.
  if (entity.runtime != current_runtime_id()) stop_assert_eq("entity belongs to a different runtime");
  if (!runtime_is_open(entity.runtime)) stop("entity runtime is closed");
  return entity.entity;
}

void entity_add_component(const RuntimeEntity& entity, std::uint64_t id) {
  const std::uint64_t e = checked(entity);
  current_world().add(e, id);
}

void entity_remove_component(const RuntimeEntity& entity, std::uint64_t id) {
  const std::uint64_t e = checked(entity);
  current_world().remove(e, id);
}

bool entity_has_component(const RuntimeEntity& entity, std::uint64_t id) {
  const std::uint64_t e = checked(entity);
  return current_world().has(e, id);
}

void* entity_ensure_component(const RuntimeEntity& entity, std::uint64_t component) {
  const std::uint64_t e = checked(entity);
  ecs::raw::World& world = current_world();
  const ecs::raw::TypeInfo* info = world.type_info(component);
  // A component without data has no bytes to point at, so it gives null and is not added.
  if (info == nullptr || info->size == 0) return nullptr;
  return world.ensure(e, component);
}

void entity_add_relation(const RuntimeEntity& entity, Relation relation, std::uint64_t target) {
  const std::uint64_t e = checked(entity);
  current_world().add(e, ecs::raw::make_pair(relationship_of(relation), target));
}

void entity_set_parent(const RuntimeEntity& entity, std::uint64_t parent) {
  checked(entity);
  entity_add_relation(entity, Relation{RelationKind::ChildOf, 0}, parent);
}

std::vector<std::uint64_t> entity_targets(const RuntimeEntity& entity, Relation relation) {
  const std::uint64_t e = checked(entity);
  ecs::raw::World& world = current_world();
  std::vector<std::uint64_t> out;
  // Targets are asked for by index until the world answers 0: with two targets, indices 0 and 1
  // are collected and index 2 ends the loop.
  for (std::int32_t i = 0;; ++i) {
    const std::uint64_t t = world.target(e, relationship_of(relation), i);
    if (t == 0) break;
    out.push_back(t);
  }
  return out;
}

std::uint64_t entity_parent(const RuntimeEntity& entity) {
  const std::uint64_t e = checked(entity);
  return current_world().parent(e);
}

std::vector<std::uint64_t> entity_children(const RuntimeEntity& entity) {
  const std::uint64_t e = checked(entity);
  return current_world().children(e);
}

std::string entity_name(const RuntimeEntity& entity) {
  const std::uint64_t e = checked(entity);
  const std::string_view name = current_world().name(e);
  // A name that is not valid UTF-8 is given as an empty string, so callers receive only valid
  // text.
  return files::is_valid_utf8(name) ? std::string(name) : std::string();
}

void entity_set_name(const RuntimeEntity& entity, std::string_view name) {
  const std::uint64_t e = checked(entity);
  if (name.find('\0') != std::string_view::npos) stop("entity name contains nul");
  // A name already held by a sibling would leave two entities under one name.
  if (!current_world().set_name(e, name)) stop(fmt::format("entity name already in use: {}", name));
}

// Takes a bare id, so none of the handle checks run; the caller must know that the id belongs to
// the current world.
void entity_delete_raw(std::uint64_t raw) { current_world().destroy(raw); }

std::uint64_t component_by_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) stop("component name contains nul");
  return current_world().lookup(name);
}

// Only stores the expression and the current runtime; syntax errors appear in query_build, which
// must succeed before iteration.
RuntimeQuery query_new(std::optional<std::uint64_t> entity, std::string_view expr) {
  if (expr.find('\0') != std::string_view::npos) stop("query expression contains nul");
  RuntimeQuery q;
  q.expr = std::string(expr);
  q.runtime = current_runtime_id();
  q.desc.expr = q.expr;
  if (entity) q.desc.entity = *entity;
  return q;
}

std::expected<void, Error> query_build(RuntimeQuery& query) {
  check_query(query);
  ecs::raw::World& world = current_world();
  // An iterator of the previous build must not outlive the query it walks, so it is dropped first.
  query.iter.reset();
  query.ended = false;
  auto built = ecs::raw::Query::parse(world, query.desc.expr);
  if (!built) {
    // After a failed build no query is left, so query_next answers false and query_iter_begin
    // stops.
    query.query.reset();
    return std::unexpected(
        Error{fmt::format("invalid query expression \"{}\": {}", query.expr, built.error().message)});
  }
  query.query = std::move(*built);
  if (query.desc.entity != 0 && world.is_alive(query.desc.entity))
    world.add(query.desc.entity, ecs::raw::make_pair(ecs::raw::kPoly, ecs::raw::kQuery));
  return {};
}

// Restarts the iteration, also when one is under way or has reached its end.
void query_iter_begin(RuntimeQuery& query) {
  check_query(query);
  if (!query.query) stop("query was not built before its iteration began");
  query.iter = query.query->iter(current_world());
  query.ended = false;
}

// Advances to the next batch of rows, starting an iteration itself if none was begun. Once it has
// answered false it keeps doing so until query_iter_begin or a successful query_build allows a new
// pass, so a finished loop does not silently restart.
bool query_next(RuntimeQuery& query) {
  check_query(query);
  if (!query.query || query.ended) return false;
  if (!query.iter) query.iter = query.query->iter(current_world());
  if (query.iter->next()) return true;
  query.iter.reset();
  query.ended = true;
  return false;
}

std::vector<std::uint64_t> query_entities(const RuntimeQuery& query) {
  check_query(query);
  if (!query.iter || query.iter->count() == 0) return {};
  const auto ids = query.iter->entities();
  return std::vector<std::uint64_t>(ids.begin(), ids.end());
}

std::vector<void*> query_field_rows(const RuntimeQuery& query, std::size_t field) {
  check_query(query);
  if (!query.iter) return {};
  const std::size_t n = query.iter->count();
  if (n == 0) return {};
  // A shared value is stored once for the whole batch, so a step of 0 points every row at it. With
  // 3 rows of 12 bytes the offsets are 0, 12 and 24, or 0, 0 and 0 when shared.
  const std::size_t s = query.iter->field_is_shared(field) ? 0 : query.iter->field_size(field);
  auto* base = static_cast<std::byte*>(query.iter->field(field));
  std::vector<void*> rows(n);
  // A field without data still gives n entries, all null, so the rows stay in step with
  // query_entities.
  for (std::size_t i = 0; i < n; ++i) rows[i] = base == nullptr ? nullptr : base + i * s;
  return rows;
}

QueryColumn query_field_column(const RuntimeQuery& query, std::size_t field) {
  check_query(query);
  if (!query.iter || query.iter->count() == 0) return {};
  QueryColumn column;
  column.data = query.iter->field(field);
  if (column.data == nullptr) return {};
  column.size = query.iter->field_size(field);
  column.count = query.iter->count();
  // The count above is the number of rows even when this is set; data then holds a single value,
  // so a reader must not step through it.
  column.shared = query.iter->field_is_shared(field);
  return column;
}

std::span<const std::uint64_t> query_entity_span(const RuntimeQuery& query) {
  check_query(query);
  if (!query.iter || query.iter->count() == 0) return {};
  // Nothing is copied here, so the span should be read before the iterator moves on or is dropped.
  return query.iter->entities();
}

// Makes no check that stops, so it can be called after the runtime has closed, when it does
// nothing. The iterator goes before the query it was made from, and a second call finds no query
// left.
void query_drop(RuntimeQuery& query) {
  if (runtime_is_open(query.runtime) && query.query) {
    query.iter.reset();
    query.query.reset();
  }
}

}  // namespace nerith_host
