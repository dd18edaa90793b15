#pragma once
// The runtime's surface for the host: component schemas registered with a replay class for every
// component and field, entity creation and deletion that leave lifecycle events for fixture entities,
// and entity, component and query operations passed through to the runtime core. Everything here needs
// an entered runtime.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nerith_host/entities.hpp"
#include "nerith_host/fixture_records.hpp"
#include "nerith_host/resources.hpp"

namespace nerith_api {

using nerith_host::ComponentSchema;
using nerith_host::EntityDescription;
using nerith_host::ReplayClass;
using nerith_host::RuntimeEntity;
using nerith_host::RuntimeQuery;
using nerith_host::SchemaSnapshot;

using nerith_host::component_by_name;
using nerith_host::entity_from_raw;
using nerith_host::entity_raw_id;
using nerith_host::entity_set_parent;
using nerith_host::query_build;
using nerith_host::query_iter_begin;
using nerith_host::query_next;

// Replay class of a component by its name, and of a field by its name and type code.
ReplayClass component_replay_class(std::string_view name);
ReplayClass field_replay_class(ReplayClass component, std::string_view field, std::uint8_t type_code);
// Offsets laid out naturally from the type codes.
std::vector<std::uint32_t> natural_offsets(const std::vector<std::uint8_t>& type_codes);

// Registers the component and its schema; gives the component id. A name already registered with
// another layout is refused and leaves the registry as it was.
std::expected<std::uint64_t, nerith_host::Error> register_component_schema(std::string_view name,
                                                                           const std::vector<std::string>& field_names,
                                                                           const std::vector<std::uint8_t>& type_codes,
                                                                           const std::vector<std::uint32_t>& offsets,
                                                                           std::uint32_t size);
SchemaSnapshot list_component_schemas();

// Scope: the entity new entities are placed under, from an optional resolver; 0 without one.
using ScopeResolver = std::uint64_t (*)();
void set_scope_resolver(ScopeResolver resolver);
std::uint64_t current_scope_entity();

// Told of every registered schema: the name and the component id.
using RegistrationListener = void (*)(std::string_view name, std::uint64_t component);
void add_registration_listener(RegistrationListener listener);

RuntimeEntity entity_create(const std::optional<EntityDescription>& desc);
void entity_delete(std::uint64_t raw);

RuntimeQuery query_from_expr(std::string_view expr, std::optional<std::uint64_t> entity);
std::vector<RuntimeEntity> query_collect_entities(const RuntimeQuery& query);

// Fields of the built-in input singletons written by replay and restore.
void set_directional_input(float x, float y);
void set_keyboard_space(bool value);
void set_keyboard_t(bool value);

// Runtime resources of the API.
struct SchemaRegistry {
  std::map<std::string, ComponentSchema> schemas;
};
struct ComponentIds {
  std::map<std::string, std::uint64_t> ids;
};
struct RegistrationListeners {
  std::vector<RegistrationListener> listeners;
};
struct FixtureRelations {
  std::vector<std::uint64_t> relations;
};
struct ScopeResolverSlot {
  ScopeResolver resolver = nullptr;
};
inline constexpr nerith_host::RuntimeResourceKey<SchemaRegistry> kSchemaRegistryKey{[] { return SchemaRegistry{}; }};
inline constexpr nerith_host::RuntimeResourceKey<ComponentIds> kComponentIdsKey{[] { return ComponentIds{}; }};
inline constexpr nerith_host::RuntimeResourceKey<RegistrationListeners> kRegistrationListenersKey{
    [] { return RegistrationListeners{}; }};
FixtureRelations fixture_relations_default();
inline constexpr nerith_host::RuntimeResourceKey<FixtureRelations> kFixtureRelationsKey{&fixture_relations_default};
inline constexpr nerith_host::RuntimeResourceKey<ScopeResolverSlot> kScopeResolverKey{
    [] { return ScopeResolverSlot{}; }};

}  // namespace nerith_api
