// Components of the world: registration from descriptions, struct layouts with natural alignment,
// hooks, and the type info of an id (of a pair: its relationship's, else its target's).
#include <algorithm>

#include "ecs/raw/world_impl.hpp"

namespace ecs::raw {

// A member's size also serves as its alignment in set_struct, which divides by it, so a result
// must be a power of two and never zero.
std::size_t member_type_size(MemberType type) {
  switch (type) {
    case MemberType::U8:
    case MemberType::I8:
    case MemberType::Bool: return 1;
    case MemberType::U16:
    case MemberType::I16: return 2;
    case MemberType::U32:
    case MemberType::I32:
    case MemberType::F32: return 4;
    case MemberType::U64:
    case MemberType::I64:
    case MemberType::F64: return 8;
    case MemberType::String:
    case MemberType::Uptr: return sizeof(void*);
  }
  return 1;
}

// When the name is already found, that entity is returned before the size, alignment and hooks are
// read, so they have no effect. A size of 0 makes an entity without type info, that is, a tag.
EntityId World::component_init(const ComponentDesc& desc) {
  if (!desc.name.empty())
    if (EntityId existing = lookup(desc.name); existing != 0) return existing;
  // The mask is zero when at most one bit is set: 8 & 7 is 0, while 12 & 11 is 8. Zero would pass
  // it too, and then divide by zero below, hence its own test.
  if (desc.alignment == 0 || (desc.alignment & (desc.alignment - 1)) != 0)
    fatal("component alignment must be a power of two");
  const EntityId c = create();
  if (!desc.name.empty()) set_name(c, desc.name);
  if (desc.size > 0) {
    auto info = std::make_unique<TypeInfo>();
    info->component = c;
    // Rows lie at multiples of the size, so it is rounded up to keep each row aligned: size 10
    // with alignment 8 gives 17 / 8 * 8 = 16.
    info->size = (desc.size + desc.alignment - 1) / desc.alignment * desc.alignment;
    info->alignment = desc.alignment;
    info->hooks = desc.hooks;
    impl_->type_infos.emplace(c, std::move(info));
  }
  return c;
}

std::expected<const TypeInfo*, Error> World::set_struct(EntityId component, std::span<const Member> members) {
  check_alive(*this, component, "set_struct");
  std::vector<Member> laid_out(members.begin(), members.end());
  std::size_t offset = 0, alignment = 1;
  for (Member& mem : laid_out) {
    const std::size_t s = member_type_size(mem.type);
    // Pads up to the next multiple of the member's size. Members U8, U32, U16 land at offsets 0, 4
    // and 8, and the tail padding after the loop turns the end at 10 into a size of 12.
    offset = (offset + s - 1) / s * s;
    mem.offset = static_cast<std::uint32_t>(offset);
    offset += s;
    alignment = std::max(alignment, s);
  }
  const std::size_t size = (offset + alignment - 1) / alignment * alignment;
  const std::string label(name(component).empty() ? std::string_view("(unnamed)") : name(component));
  Impl& m = *impl_;
  if (auto it = m.type_infos.find(component); it != m.type_infos.end()) {
    TypeInfo& info = *it->second;
    auto same_members = [&] {
      if (info.members.size() != laid_out.size()) return false;
      for (std::size_t i = 0; i < laid_out.size(); ++i)
        if (info.members[i].name != laid_out[i].name || info.members[i].type != laid_out[i].type) return false;
      return true;
    };
    // Type info made by component_init has no members, so the first matching layout fills them in.
    // Later calls must repeat the same names and types in the same order. The object is kept, so
    // pointers to it stay valid.
    if (info.size == size && info.alignment == alignment && (info.members.empty() || same_members())) {
      if (info.members.empty()) info.members = std::move(laid_out);
      return &info;
    }
    return std::unexpected(Error{"component " + label + " is already registered with a different layout"});
  }
  // Tables listed here were made while the component had no type info of its own. The test is for
  // tables, not rows, so even an emptied table refuses the layout.
  for (Id pattern : {Id{component}, make_pair(component, kWildcard)})
    if (auto it = m.id_index.find(pattern); it != m.id_index.end() && !it->second.empty())
      return std::unexpected(Error{"component " + label + " is in use and cannot get a layout"});
  auto info = std::make_unique<TypeInfo>();
  info->component = component;
  info->size = size;
  info->alignment = alignment;
  info->members = std::move(laid_out);
  const TypeInfo* result = info.get();
  m.type_infos.emplace(component, std::move(info));
  return result;
}

// Returns false without type info, or when a lifecycle hook would change while rows exist whose
// values were made under the old hooks. Other hooks can be replaced at any time.
bool World::set_hooks(EntityId component, ComponentHooks hooks) {
  auto it = impl_->type_infos.find(component);
  if (it == impl_->type_infos.end()) return false;
  TypeInfo& info = *it->second;
  const bool lifecycle_same = info.hooks.construct == hooks.construct && info.hooks.destroy == hooks.destroy &&
                              info.hooks.move == hooks.move && info.hooks.copy == hooks.copy;
  if (!lifecycle_same) {
    for (Id pattern : {Id{component}, make_pair(component, kWildcard)})
      if (auto idx = impl_->id_index.find(pattern); idx != impl_->id_index.end())
        for (std::uint32_t t : idx->second)
          if (!impl_->tables[t]->entities.empty()) return false;
  }
  info.hooks = std::move(hooks);
  // Makes the `notify` flag cached in each MovePlan stale, so it is worked out again.
  ++impl_->hooks_epoch;
  return true;
}

const TypeInfo* World::type_info(Id id) const {
  const Impl& m = *impl_;
  auto find = [&](EntityId e) -> const TypeInfo* {
    auto it = m.type_infos.find(e);
    return it == m.type_infos.end() ? nullptr : it->second.get();
  };
  if (!is_pair(id)) return find(id);
  const std::uint32_t rel = pair_first_index(id);
  // Tested before either part, so a ChildOf pair has no value even when its target is a component
  // with data.
  if (is_tag_relationship(rel)) return nullptr;
  // A pair holds only indices while type_infos is keyed by full ids, hence alive_id. Type info of
  // size 0 counts as none and lets the target decide.
  if (const TypeInfo* r = find(alive_id(rel)); r != nullptr && r->size > 0) return r;
  if (const TypeInfo* t = find(alive_id(pair_second_index(id))); t != nullptr && t->size > 0) return t;
  return nullptr;
}

}  // namespace ecs::raw
