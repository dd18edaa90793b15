#pragma once
// Entity handles that remember their runtime, checked before every use, and queries from expressions,
// built lazily and iterated one table chunk at a time. Everything here needs an entered runtime.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/raw/world.hpp"
#include "nerith_host/context.hpp"
#include "nerith_host/runtime.hpp"
#include "nerith_host/stop.hpp"

namespace nerith_host {

struct RuntimeEntity {
  RuntimeId runtime;
  std::uint64_t entity = 0;
};

enum class RelationKind : std::uint8_t { IsA = 0, ChildOf = 1, Custom = 2 };
struct Relation {
  RelationKind kind = RelationKind::IsA;
  std::uint64_t relationship = 0;  // for Custom
};

struct EntityDescription {
  std::optional<std::string> name;
  std::optional<std::vector<std::uint64_t>> components;
  bool prefab = false;
  bool scope = false;
};

// The entity check: the raw id, or WrongRuntime, Closed or StaleEntity.
std::expected<std::uint64_t, RuntimeError> entity_check(const RuntimeEntity& entity);
// The raw id of an entity of the entered runtime; stops with "ECS operations require RuntimeContext::run"
// outside a runtime scope and with "entity is foreign, closed, or stale" for any other runtime's entity, a
// closed runtime's or a deleted one.
std::uint64_t entity_check_runtime(const RuntimeEntity& entity);
// The entity's own data of the component, or null when it does not carry it (or the component is a tag).
void* entity_get_component(const RuntimeEntity& entity, std::uint64_t component);

RuntimeEntity entity_named(const EntityDescription& desc, bool instance, std::uint64_t base);
RuntimeEntity entity_from_raw(std::uint64_t raw);
std::uint64_t entity_raw_id(const RuntimeEntity& entity);
void entity_add_component(const RuntimeEntity& entity, std::uint64_t id);
void entity_remove_component(const RuntimeEntity& entity, std::uint64_t id);
bool entity_has_component(const RuntimeEntity& entity, std::uint64_t id);
void* entity_ensure_component(const RuntimeEntity& entity, std::uint64_t component);
void entity_add_relation(const RuntimeEntity& entity, Relation relation, std::uint64_t target);
void entity_set_parent(const RuntimeEntity& entity, std::uint64_t parent);
std::vector<std::uint64_t> entity_targets(const RuntimeEntity& entity, Relation relation);
std::uint64_t entity_parent(const RuntimeEntity& entity);
std::vector<std::uint64_t> entity_children(const RuntimeEntity& entity);
std::string entity_name(const RuntimeEntity& entity);
void entity_set_name(const RuntimeEntity& entity, std::string_view name);
void entity_delete_raw(std::uint64_t raw);
std::uint64_t component_by_name(std::string_view name);

struct QueryDesc {
  std::string expr;
  std::uint64_t entity = 0;
};

struct RuntimeQuery {
  std::string expr;
  RuntimeId runtime;
  QueryDesc desc;
  std::optional<ecs::raw::Query> query;
  std::optional<ecs::raw::QueryIter> iter;  // present while an iteration is in progress
  bool ended = false;                       // the last iteration ran out; `query_iter_begin` starts another
};

RuntimeQuery query_new(std::optional<std::uint64_t> entity, std::string_view expr);
// Builds the query; an expression the world cannot parse leaves it unbuilt and gives the reason.
std::expected<void, Error> query_build(RuntimeQuery& query);
void query_iter_begin(RuntimeQuery& query);
bool query_next(RuntimeQuery& query);
std::vector<std::uint64_t> query_entities(const RuntimeQuery& query);
// The address of field f's value for each entity of the batch; a value shared through an is-a base
// gives the same address for every entity.
std::vector<void*> query_field_rows(const RuntimeQuery& query, std::size_t field);
// Field f of the batch as one column: `count` values of `size` bytes each from `data`; a value shared
// through an is-a base is one value for every row (`shared`, `data` its address). An absent optional or
// a Not term gives no data.
struct QueryColumn {
  void* data = nullptr;
  std::size_t size = 0;
  std::size_t count = 0;
  bool shared = false;
};
QueryColumn query_field_column(const RuntimeQuery& query, std::size_t field);
// The entities of the batch, valid until the iteration moves on.
std::span<const std::uint64_t> query_entity_span(const RuntimeQuery& query);
void query_drop(RuntimeQuery& query);

}  // namespace nerith_host
