// Dynamic components, interned names, runtime-owned arrays and checked component handles.
#include "nerith_host/components.hpp"

#include <cstring>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "ecs/raw/world.hpp"
#include "nerith_host/runtime.hpp"

namespace nerith_host {
namespace {

// Describes components to the entity world at run time and gives checked access to their bytes.
// Registration interns the name, translates type codes into members and has the world set the
// layout; the resulting id is what handles carry. Each typed getter and setter goes through one
// path that validates the handle, finds the current data pointer, checks the byte range and copies
// the value. Interned names and arrays are held as runtime resources, so they last as long as the
// runtime.
ecs::raw::MemberType member_type(std::uint8_t code) {
  static constexpr ecs::raw::MemberType types[] = {
      ecs::raw::MemberType::U8,  ecs::raw::MemberType::U16, ecs::raw::MemberType::U32,  ecs::raw::MemberType::U64,
      ecs::raw::MemberType::I8,  ecs::raw::MemberType::I16, ecs::raw::MemberType::I32,  ecs::raw::MemberType::I64,
      ecs::raw::MemberType::F32, ecs::raw::MemberType::F64, ecs::raw::MemberType::Bool, ecs::raw::MemberType::String};
  // Codes 0 to 11 index the table, so 8 is F32 and 11 is String; a larger code becomes a
  // pointer-sized Uptr.
  return code < std::size(types) ? types[code] : ecs::raw::MemberType::Uptr;
}

// Order counts: the same members in another order are a different layout, since their offsets
// could differ.
bool same_members(const std::vector<ecs::raw::Member>& a, const std::vector<ecs::raw::Member>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].type != b[i].type) return false;
  return true;
}

// The field [offset, offset + width) must lie within the component's data.
void check_field(const ComponentHandle& handle, std::uint32_t offset, std::size_t width) {
  const ecs::raw::TypeInfo* info = current_world().type_info(handle.component);
  // An unknown component counts as 0 bytes, so every access to it stops. With 12 bytes, a 4-byte
  // field fits at offset 8 but not at 9.
  const std::size_t size = info == nullptr ? 0 : info->size;
  if (std::size_t{offset} + width > size)
    stop(fmt::format("component field at offset {} with {} bytes lies outside the component ({} bytes)", offset, width,
                     size));
}

template <class T>
T get_field(const ComponentHandle& handle, std::uint32_t offset) {
  void* data = component_data_ptr(handle);
  if (data == nullptr) return T{};
  check_field(handle, offset, sizeof(T));
  T value;
  std::memcpy(&value, static_cast<const std::byte*>(data) + offset, sizeof(T));
  return value;
}

template <class T>
void set_field(const ComponentHandle& handle, std::uint32_t offset, T value) {
  void* data = component_data_ptr(handle);
  if (data == nullptr) return;
  check_field(handle, offset, sizeof(T));
  std::memcpy(static_cast<std::byte*>(data) + offset, &value, sizeof(T));
  // The world is told after the write, so that whatever reacts to the change finds the new value.
  // Detached data, with entity 0, has no owner to report.
  if (handle.entity != 0) current_world().modified(handle.entity, handle.component);
}

}  // namespace

RuntimeAllocations::~RuntimeAllocations() {
  // Memory from the aligned form of operator new must be freed with the same alignment.
  for (auto& [address, a] : arrays) ::operator delete (address, std::align_val_t{a.alignment});
}

const char* intern_c_string(std::string_view name) {
  auto interned = runtime_resource(kInternedNamesKey);
  const std::string key(name);
  if (auto it = interned->names.find(key); it != interned->names.end()) return it->c_str();
  // Checked only on a miss: a name with a nul is never inserted, so a hit cannot contain one.
  if (name.find('\0') != std::string_view::npos) stop("component name contains nul");
  return interned->names.insert(key).first->c_str();
}

std::expected<std::uint64_t, Error> register_flecs_struct(StructSchema schema) {
  ecs::raw::World& world = current_world();
  // Without members or without type codes there is no layout to set, so the name is registered as
  // a plain entity.
  if (schema.member_names.empty() || schema.type_codes.empty()) {
    const char* name = intern_c_string(schema.name);
    const ecs::raw::EntityId made = world.entity_init({name, {}});
    if (const ecs::raw::EntityId found = world.lookup(name)) return found;
    return made;
  }
  const char* name = intern_c_string(schema.name);
  const ecs::raw::EntityId existing = world.lookup(name);
  const ecs::raw::EntityId component = existing != 0 ? existing : world.entity_init({name, {}});
  std::vector<ecs::raw::Member> members;
  for (std::size_t i = 0; i < schema.member_names.size(); ++i) {
    // Indices 0 to 31 are accepted, so a 33rd member stops the program.
    if (i >= kMaxStructMembers)
      stop(
          fmt::format("index out of range: a component has at most {} members, member {} given", kMaxStructMembers, i));
    if (i >= schema.type_codes.size())
      stop(fmt::format("index out of range: no type code for member {} of {} type codes", i, schema.type_codes.size()));
    members.push_back(ecs::raw::Member{schema.member_names[i], member_type(schema.type_codes[i]), 0});
  }
  if (existing != 0) {
    // The same layout again gives the component; another layout would let field offsets run past it.
    const ecs::raw::TypeInfo* info = world.type_info(existing);
    if (info != nullptr && same_members(info->members, members)) return existing;
    return std::unexpected(
        Error{fmt::format("component {} is already registered with a different layout", schema.name)});
  }
  auto laid_out = world.set_struct(component, members);
  if (!laid_out) return std::unexpected(Error{laid_out.error().message});
  return component;
}

// A singleton is stored on its own component entity, which is why the id is passed twice here and
// in singleton_data_ptr.
void make_singleton(std::uint64_t component) { current_world().add(component, component); }

void make_inheritable(std::uint64_t component) {
  // Instances then share the prefab's value through IsA instead of getting their own copy.
  current_world().add(component, ecs::raw::make_pair(ecs::raw::kOnInstantiate, ecs::raw::kInherit));
}

void* singleton_data_ptr(std::uint64_t component) {
  ecs::raw::World& world = current_world();
  const ecs::raw::TypeInfo* info = world.type_info(component);
  if (info == nullptr || info->size == 0) return nullptr;
  return world.ensure(component, component);
}

ComponentHandle component_handle_new(void* data, std::uint64_t entity, std::uint64_t component) {
  ComponentHandle handle;
  handle.runtime = current_runtime_id();
  handle.data = data;
  handle.entity = entity;
  handle.component = component;
  // Data made while the world defers changes may not be reachable through the entity yet, so the
  // epoch records how long the raw pointer may be used.
  if (current_world().is_deferred()) handle.deferred_epoch = defer_epoch();
  return handle;
}

void* component_data_ptr(const ComponentHandle& handle) {
  if (handle.runtime != current_runtime_id()) stop_assert_eq("component belongs to a different runtime");
  if (!runtime_is_open(handle.runtime)) stop("component runtime is closed");
  if (handle.entity == 0) return handle.data;
  ecs::raw::World& world = current_world();
  if (!world.is_alive(handle.entity)) stop("component owner is stale");
  // The pointer of an owned component is looked up afresh each time, because adding or removing
  // components can move the entity's data. The stored pointer is used only when the lookup finds
  // nothing, the world is still deferred and the epoch is the one the handle was made in.
  if (void* data = world.get_mut(handle.entity, handle.component)) return data;
  if (!world.is_deferred()) stop("component was removed from its owner");
  if (!handle.deferred_epoch || *handle.deferred_epoch != defer_epoch())
    stop_assert_eq("deferred component storage has expired");
  return handle.data;
}

std::uint8_t component_get_u8(const ComponentHandle& h, std::uint32_t offset) {
  return get_field<std::uint8_t>(h, offset);
}
std::uint16_t component_get_u16(const ComponentHandle& h, std::uint32_t offset) {
  return get_field<std::uint16_t>(h, offset);
}
std::uint32_t component_get_u32(const ComponentHandle& h, std::uint32_t offset) {
  return get_field<std::uint32_t>(h, offset);
}
float component_get_f32(const ComponentHandle& h, std::uint32_t offset) { return get_field<float>(h, offset); }
void component_set_u8(const ComponentHandle& h, std::uint32_t offset, std::uint8_t v) { set_field(h, offset, v); }
void component_set_i16(const ComponentHandle& h, std::uint32_t offset, std::int16_t v) { set_field(h, offset, v); }
void component_set_i32(const ComponentHandle& h, std::uint32_t offset, std::int32_t v) { set_field(h, offset, v); }
void component_set_f32(const ComponentHandle& h, std::uint32_t offset, float v) { set_field(h, offset, v); }

void* runtime_alloc_array(std::size_t width, std::size_t count) {
  if (width != 1 && width != 2 && width != 4 && width != 8) stop("runtime arrays have elements of 1, 2, 4 or 8 bytes");
  if (count == 0) return nullptr;
  // Dividing avoids the overflow it tests for: with 64-bit sizes and width 8, a count of 2^61
  // would wrap to 0 bytes and is stopped.
  if (count > std::numeric_limits<std::size_t>::max() / width) stop("runtime array size overflows");
  const std::size_t size = count * width;
  void* address = ::operator new (size, std::align_val_t{width});
  auto allocations = runtime_resource(kRuntimeAllocationsKey);
  allocations->arrays.emplace(address, RuntimeAllocation{width, size});
  return address;
}

}  // namespace nerith_host
