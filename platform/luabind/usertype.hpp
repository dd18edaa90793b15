#pragma once
// Usertypes: C++ records seen by scripts as userdata with properties, methods and static members.
//
// A value is either held by the userdata (`push_value`, destroyed by `__gc`) or a handle (`push_handle`):
// a key that a resolver turns into the record on each access, so a handle kept past the record's life
// raises "<type> is no longer available" instead of reaching freed memory. Reading a key runs the
// property's getter or gives the method or static member; writing a key runs the property's setter, and
// a key without one raises "<type>.<key> cannot be written". `__eq` compares handles by key and values
// by `operator==` when T has one (else by identity); `__pairs` walks the properties with their values.
// Arguments of setters and methods are checked as for `function` (luabind.hpp).
#include <concepts>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "luabind/luabind.hpp"

namespace luabind {

// Turns a handle's key into its record, or null when the record is gone.
using resolver = void* (*)(std::uint64_t key);

namespace detail {

struct cell {
  resolver resolve;  // null: the record follows the cell
  std::uint64_t key;
};

// The record behind the userdata at `index` of the type `name`; raises the argument error for another
// value and the stale-handle error for a handle whose record is gone.
void* check_record(lua_State* L, int index, const char* name, std::size_t offset);
// Creates the type's metatable (or finds it) with its dispatch functions; leaves it on the stack.
void open_metatable(lua_State* L, const char* name, lua_CFunction equal, lua_CFunction collect);
// Stores the function on top of the stack in the metatable's table `which` ("get", "set", "member").
void add_member(lua_State* L, const char* name, const char* which, const char* key);

template <typename T>
constexpr std::size_t record_offset = (sizeof(cell) + alignof(T) - 1) / alignof(T) * alignof(T);

template <typename Member>
struct member_traits;
template <typename Class, typename Value>
struct member_traits<Value Class::*> {
  using value = Value;
};

}  // namespace detail

template <typename T>
class usertype {
 public:
  usertype(lua_State* L, const char* name) : L_(L), name_(name) {
    detail::open_metatable(L, name, &equal, std::is_trivially_destructible_v<T> ? nullptr : &collect);
    lua_pop(L, 1);
    type_name() = name;
  }

  // A read-only property: a data member pointer or `R (*)(const T&)`.
  template <auto Get>
  usertype& readonly(const char* key) {
    lua_pushcfunction(L_, &getter<Get>);
    detail::add_member(L_, name_, "get", key);
    return *this;
  }

  // A read-write property: a data member pointer, or a getter and a setter `void (*)(T&, V)`.
  template <auto Get, auto Set = Get>
  usertype& property(const char* key) {
    readonly<Get>(key);
    lua_pushcfunction(L_, &setter<Set>);
    detail::add_member(L_, name_, "set", key);
    return *this;
  }

  // A method `R (*)(T&, Args...)`, called as value:key(args).
  template <auto Fn>
  usertype& method(const char* key) {
    lua_pushcfunction(L_, &method_thunk<Fn>);
    detail::add_member(L_, name_, "member", key);
    return *this;
  }

  // A static member: the value on top of the stack (popped), read through any value of the type.
  usertype& static_member(const char* key) {
    detail::add_member(L_, name_, "member", key);
    return *this;
  }

  // Pushes a userdata that holds a copy of the record.
  static void push_value(lua_State* L, T value) {
    void* block = lua_newuserdatauv(L, detail::record_offset<T> + sizeof(T), 0);
    new (block) detail::cell{nullptr, 0};
    new (static_cast<char*>(block) + detail::record_offset<T>) T(std::move(value));
    luaL_setmetatable(L, type_name());
  }

  // Pushes a handle: the record is `resolve(key)` at each access.
  static void push_handle(lua_State* L, resolver resolve, std::uint64_t key) {
    void* block = lua_newuserdatauv(L, sizeof(detail::cell), 0);
    new (block) detail::cell{resolve, key};
    luaL_setmetatable(L, type_name());
  }

  // The record behind the value at `index`; raises a Lua error when it is not one or is gone.
  static T& self(lua_State* L, int index) {
    return *static_cast<T*>(detail::check_record(L, index, type_name(), detail::record_offset<T>));
  }

 private:
  static const char*& type_name() {
    static const char* name = nullptr;
    return name;
  }

  template <auto Get>
  static int getter(lua_State* L) {
    T& record = self(L, 1);
    if constexpr (std::is_member_object_pointer_v<decltype(Get)>) {
      if (!detail::push_result(L, record.*Get)) return lua_error(L);
      return 1;
    } else {
      return detail::guarded(L, [L, &record] { return detail::pushed_results(L, Get(record)); });
    }
  }

  template <auto Set>
  static int setter(lua_State* L) {
    T& record = self(L, 1);
    if constexpr (std::is_member_object_pointer_v<decltype(Set)>) {
      using value = typename detail::member_traits<decltype(Set)>::value;
      detail::check_argument<value>(L, 3);
      record.*Set = detail::get_argument<value>(L, 3);
      return 0;
    } else {
      using value = std::tuple_element_t<1, typename detail::function_traits<decltype(Set)>::arguments>;
      detail::check_argument<value>(L, 3);
      return detail::guarded(L, [L, &record] {
        Set(record, detail::get_argument<value>(L, 3));
        return 0;
      });
    }
  }

  template <auto Fn>
  static int method_thunk(lua_State* L) {
    using arguments = typename detail::function_traits<decltype(Fn)>::arguments;
    constexpr auto indices = std::make_index_sequence<std::tuple_size_v<arguments> - 1>{};
    T* record = &self(L, 1);
    detail::check_all<Fn, 2, 1>(L, indices);
    return detail::guarded(L, [L, record, indices] { return detail::call<Fn, 2>(L, indices, record); });
  }

  static int equal(lua_State* L) {
    auto* a = static_cast<detail::cell*>(luaL_testudata(L, 1, type_name()));
    auto* b = static_cast<detail::cell*>(luaL_testudata(L, 2, type_name()));
    bool same = false;
    if (a != nullptr && b != nullptr) {
      if (a->resolve != nullptr || b->resolve != nullptr) {
        same = a->resolve == b->resolve && a->key == b->key;
      } else if constexpr (std::equality_comparable<T>) {
        same = self(L, 1) == self(L, 2);
      } else {
        same = a == b;
      }
    }
    lua_pushboolean(L, same ? 1 : 0);
    return 1;
  }

  static int collect(lua_State* L) {
    auto* block = static_cast<detail::cell*>(luaL_testudata(L, 1, type_name()));
    if (block != nullptr && block->resolve == nullptr && block->key == 0) {
      std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(block) + detail::record_offset<T>))->~T();
      block->resolve = nullptr;
      block->key = 1;  // destroyed: a second run does nothing
    }
    return 0;
  }

  lua_State* L_;
  const char* name_;
};

}  // namespace luabind
