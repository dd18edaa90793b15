// Component schemas with replay classes, entity creation and deletion with lifecycle events, queries.
#include "nerith_api/api.hpp"

#include <algorithm>
#include <cctype>
#include <tuple>

#include "ecs/raw/world.hpp"
#include "nerith_api/replay_events.hpp"
#include "nerith_host/components.hpp"
#include "nerith_host/context.hpp"
#include "nerith_host/fixtures.hpp"

namespace nerith_api {
namespace {

using nerith_host::runtime_resource;

// Folds A to Z and leaves other bytes alone, so the result does not depend on the locale.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool contains_any(const std::string& s, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (s.find(w) != std::string::npos) return true;
  return false;
}

// Children go out before their parent: a root with children A and B, where A has a child C, gives
// C, A, B, root.
void collect_post_order(std::uint64_t entity, std::vector<std::uint64_t>& out) {
  for (std::uint64_t child : nerith_host::entity_children(entity_from_raw(entity))) collect_post_order(child, out);
  out.push_back(entity);
}

// Writes one field of a built-in singleton; a singleton without data is skipped.
template <class Set, class T>
void set_singleton_field(std::string_view component, std::uint32_t offset, Set set, T value) {
  // A singleton lives on its own component entity, which is why the same id fills both id
  // arguments of the handle below.
  const std::uint64_t c = component_by_name(component);
  if (c == 0) return;
  void* data = nerith_host::singleton_data_ptr(c);
  if (data == nullptr) return;
  set(nerith_host::component_handle_new(data, c, c), offset, value);
}

}  // namespace

// Matches substrings of the lowercased name, and the first group that hits decides. A name holding
// both "cursor" and "cache" is therefore Interface, not HostResource, and reordering the tests
// would reclassify such names.
ReplayClass component_replay_class(std::string_view name) {
  const std::string n = ascii_lower(name);
  if (contains_any(n, {"input", "cursor", "toggle", "browserstate", "uistate", "dragging"}))
    return ReplayClass::Interface;
  if (contains_any(n, {"networkmessage", "networkevent"})) return ReplayClass::Network;
  if (contains_any(n, {"physicsworld", "socket", "cache", "surface"})) return ReplayClass::HostResource;
  return ReplayClass::Simulated;
}

// A HostResource component makes all its fields HostResource. In other components a field is
// singled out by its pointer type code or its name: texture_id of NuklearTexture is HostResource
// although the component itself is Simulated. The remaining fields take the component's class.
ReplayClass field_replay_class(ReplayClass component, std::string_view field, std::uint8_t type_code) {
  const std::string n = ascii_lower(field);
  if (component == ReplayClass::HostResource || type_code == nerith_host::kPointerTypeCode || n == "pointer" ||
      n == "texture_id" || n == "socket" || (n.size() >= 4 && n.ends_with("_ptr")))
    return ReplayClass::HostResource;
  return component;
}

std::vector<std::uint32_t> natural_offsets(const std::vector<std::uint8_t>& type_codes) {
  std::vector<std::uint32_t> out;
  std::uint32_t offset = 0;
  for (std::uint8_t code : type_codes) {
    const std::uint32_t a = nerith_host::type_code_alignment(code);
    // Rounds up to the next multiple of the alignment, which must not be zero: offset 1 with
    // alignment 4 gives (1 + 3) / 4 * 4 = 4, while offset 8 stays 8.
    offset = (offset + a - 1) / a * a;
    out.push_back(offset);
    offset += nerith_host::type_code_size(code);
  }
  return out;
}

std::expected<std::uint64_t, nerith_host::Error> register_component_schema(std::string_view name,
                                                                           const std::vector<std::string>& field_names,
                                                                           const std::vector<std::uint8_t>& type_codes,
                                                                           const std::vector<std::uint32_t>& offsets,
                                                                           std::uint32_t size) {
  auto component = nerith_host::register_flecs_struct({std::string(name), field_names, type_codes});
  // Returning here, before the registries are written and the listeners run, keeps a refused
  // registration from leaving a trace in them.
  if (!component) return component;
  ComponentSchema schema;
  schema.name = std::string(name);
  schema.component = *component;
  schema.size = size;
  schema.class_ = component_replay_class(name);
  // Given offsets count only when there is one for each type code; otherwise the whole list is
  // replaced by natural offsets rather than filled up.
  const std::vector<std::uint32_t> laid = offsets.size() == type_codes.size() ? offsets : natural_offsets(type_codes);
  for (std::size_t j = 0; j < field_names.size(); ++j) {
    nerith_host::SchemaField f;
    f.name = field_names[j];
    // A field name without a type code is taken as a pointer, which also makes its replay class
    // HostResource.
    f.type_code = j < type_codes.size() ? type_codes[j] : nerith_host::kPointerTypeCode;
    f.offset = j < laid.size() ? laid[j] : 0;
    f.size = nerith_host::type_code_size(f.type_code);
    f.class_ = field_replay_class(schema.class_, f.name, f.type_code);
    schema.fields.push_back(std::move(f));
  }
  // Registering a name again overwrites its entry, so the registry holds one schema per name.
  runtime_resource(kSchemaRegistryKey)->schemas[schema.name] = schema;
  runtime_resource(kComponentIdsKey)->ids[schema.name] = *component;
  {
    // Listeners run after both registries are filled, so they can already find the new component
    // there by name.
    auto listeners = runtime_resource(kRegistrationListenersKey);
    for (RegistrationListener l : listeners->listeners) l(name, *component);
  }
  return *component;
}

SchemaSnapshot list_component_schemas() {
  std::vector<ComponentSchema> all;
  for (const auto& [name, s] : runtime_resource(kSchemaRegistryKey)->schemas) all.push_back(s);
  // The registry iterates by name; sorting by component id, with the name to break ties, gives the
  // snapshot a fixed order.
  std::sort(all.begin(), all.end(), [](const ComponentSchema& a, const ComponentSchema& b) {
    return std::tie(a.component, a.name) < std::tie(b.component, b.name);
  });
  SchemaSnapshot snap;
  for (ComponentSchema& s : all) {
    // These are copies, so sorting fields by offset leaves the registered field order untouched.
    std::sort(s.fields.begin(), s.fields.end(),
              [](const nerith_host::SchemaField& a, const nerith_host::SchemaField& b) {
                return std::tie(a.offset, a.name) < std::tie(b.offset, b.name);
              });
    nerith_host::SchemaDescription d;
    d.name = s.name;
    d.component = s.component;
    d.size = s.size;
    d.class_ = s.class_;
    for (const nerith_host::SchemaField& f : s.fields)
      d.fields.push_back(
          {f.name, std::string(nerith_host::type_code_name(f.type_code)), f.offset, f.size, f.class_, f.type_code});
    snap.schemas.push_back(std::move(d));
  }
  return snap;
}

void set_scope_resolver(ScopeResolver resolver) { runtime_resource(kScopeResolverKey)->resolver = resolver; }

std::uint64_t current_scope_entity() {
  ScopeResolver resolver = runtime_resource(kScopeResolverKey)->resolver;
  return resolver == nullptr ? 0 : resolver();
}

void add_registration_listener(RegistrationListener listener) {
  runtime_resource(kRegistrationListenersKey)->listeners.push_back(listener);
}

FixtureRelations fixture_relations_default() {
  FixtureRelations r;
  // The id is looked up when this default is built and kept as it is; clear_fixture_relations
  // skips an id of 0.
  r.relations.push_back(component_by_name("RectRelationship"));
  return r;
}

RuntimeEntity entity_create(const std::optional<EntityDescription>& desc) {
  const EntityDescription d = desc.value_or(EntityDescription{std::nullopt, std::nullopt, false, true});
  const RuntimeEntity e = nerith_host::entity_named(d, false, 0);
  if (d.scope) {
    const std::uint64_t scope = current_scope_entity();
    // The parent is set before the lifecycle payload is built, so the create event describes the
    // entity in its final place. A scope of 0 leaves the entity without a parent.
    if (scope != 0) entity_set_parent(e, scope);
  }
  // Prefabs leave no create event, and neither does an entity for which no payload is given.
  if (!d.prefab)
    if (auto ev = lifecycle_payload(e.entity, "create"))
      push_channel_event(ReplayEventKind::EntityLifecycle, ev->first, ev->second);
  return e;
}

void entity_delete(std::uint64_t raw) {
  // The deletion is recorded first, while the entity and its subtree can still be read.
  record_entity_deleted(raw);
  std::vector<std::uint64_t> doomed;
  // The subtree has to be gathered before the delete, since its children cannot be walked
  // afterwards. For an entity that is already dead the list stays empty, but the record and delete
  // calls still run.
  if (nerith_host::current_world().is_alive(raw)) collect_post_order(raw, doomed);
  for (std::uint64_t d : doomed) nerith_host::forget_fixture_entity(d);
  nerith_host::entity_delete_raw(raw);
}

RuntimeQuery query_from_expr(std::string_view expr, std::optional<std::uint64_t> entity) {
  return nerith_host::query_new(entity, expr);
}

std::vector<RuntimeEntity> query_collect_entities(const RuntimeQuery& query) {
  std::vector<RuntimeEntity> out;
  for (std::uint64_t e : nerith_host::query_entities(query)) out.push_back(entity_from_raw(e));
  return out;
}

// Offsets 0 and 4 are direction_x and direction_y in the built-in catalogue and must change
// together with that row.
void set_directional_input(float x, float y) {
  set_singleton_field("DirectionalInput", 0, nerith_host::component_set_f32, x);
  set_singleton_field("DirectionalInput", 4, nerith_host::component_set_f32, y);
}

void set_keyboard_space(bool value) {
  // Offset 6 is the space field of KeyboardInput; the bool is written as one byte, 0 or 1.
  set_singleton_field("KeyboardInput", 6, nerith_host::component_set_u8, static_cast<std::uint8_t>(value));
}

void set_keyboard_t(bool value) {
  // Offset 9 is the t field of KeyboardInput.
  set_singleton_field("KeyboardInput", 9, nerith_host::component_set_u8, static_cast<std::uint8_t>(value));
}

}  // namespace nerith_api
