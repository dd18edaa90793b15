// Entity names: each unique among its siblings, looked up by a dotted path from the root; and
// entities made from descriptions, found by name first.
#include <string>

#include "ecs/raw/world_impl.hpp"

namespace ecs::raw {

// A found entity is reused, and the ids are added on top of what it already has.
EntityId World::entity_init(const EntityDesc& desc) {
  EntityId e = desc.name.empty() ? 0 : lookup(desc.name);
  if (e == 0) {
    e = create();
    if (!desc.name.empty()) set_name(e, desc.name);
  }
  for (Id id : desc.add) add(e, id);
  return e;
}

bool World::set_name(EntityId e, std::string_view name) {
  check_alive(*this, e, "set_name");
  Impl& m = *impl_;
  Record& r = m.records[entity_index(e)];
  const std::uint32_t scope = entity_index(parent(e));
  if (!name.empty()) {
    auto it = m.names.find(std::pair{scope, std::string(name)});
    // Setting the name an entity already has succeeds; a sibling's name fails with nothing
    // changed.
    if (it != m.names.end()) return it->second == entity_index(e);
  }
  // The old key is built from r.name, so it must be erased before r.name is overwritten. An empty
  // new name stops here, leaving the entity unnamed.
  if (!r.name.empty()) {
    auto it = m.names.find(std::pair{scope, r.name});
    if (it != m.names.end() && it->second == entity_index(e)) m.names.erase(it);
  }
  r.name = std::string(name);
  if (!r.name.empty()) m.names.emplace(std::pair{scope, r.name}, entity_index(e));
  return true;
}

std::string_view World::name(EntityId e) const {
  if (!is_alive(e)) return {};
  return impl_->records[entity_index(e)].name;
}

EntityId World::lookup(std::string_view path) const {
  if (path.empty()) return 0;
  const Impl& m = *impl_;
  // set_name stores a name whole, dots included, so a root entity named "a.b" is found here and
  // wins over a child "b" of "a".
  if (auto it = m.names.find(std::pair{0u, std::string(path)}); it != m.names.end()) return alive_id(it->second);
  std::uint32_t scope = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    // For "a.b" the first pass finds "a" in scope 0 and makes its index the scope; the second
    // finds "b" there and returns it.
    const std::string part(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    auto it = m.names.find(std::pair{scope, part});
    if (it == m.names.end()) return 0;
    scope = it->second;
    if (dot == std::string_view::npos) return alive_id(scope);
    start = dot + 1;
  }
}

}  // namespace ecs::raw
