#pragma once
// A small binding layer over the Lua 5.4 C API.
//
// - `function<Fn>()` makes a C++ function a Lua function. Each argument must already be a Lua value of
//   the parameter's kind: a string for text (numbers are not converted), a Lua integer for integral types
//   (a float is refused even without a fraction, with `inexact_integer_message`; the value is cut to the
//   parameter's width, as a C++ conversion does), any number for enumerations (truncated toward zero,
//   then cut to the enumeration's width), a boolean for bool, a number for floating types, a callable
//   value (a function, or a table or userdata whose metatable has "__call") or nil for `callable`. A
//   wrong kind raises the usual Lua argument error in the calling script before the C++ function runs; a
//   C++ exception thrown by it becomes a Lua error with the exception's text. Results are pushed without
//   raising while any C++ object lives (a string that Lua has no memory for becomes the memory error,
//   raised once the C++ result is gone), so no error skips a destructor.
// - `push_callable_object<Fn>` makes a userdata whose call runs Fn (the userdata itself is not passed).
// - `usertype<T>` (usertype.hpp) binds a C++ record: properties, methods and static members, with `__eq`,
//   `__pairs` and (for records held by value) `__gc`. A userdata holds a copy of the record
//   (`push_value`) or a handle whose key is resolved to the record on each access (`push_handle`).
// - `callable` keeps a Lua value alive in the registry so that C++ can call it later.
// - `set_function<Fn>(L, table, name)` stores such a function in a table.
// - `protected_call` and `run_chunk` run Lua code and hand back the error text instead of raising it.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <lua.hpp>

namespace luabind {

// Whether the value at `index` can be called: a function, or a table or userdata whose metatable has a
// "__call" field.
bool is_callable(lua_State* L, int index);

// A reference to a Lua value in the state's registry, released when the object goes. Move-only. One made
// from nil or a missing argument is empty and pushes nil; a default-made one has no state and pushes
// nothing.
class callable {
 public:
  callable() = default;
  callable(lua_State* L, int index);
  callable(callable&& other) noexcept;
  callable& operator=(callable&& other) noexcept;
  callable(const callable&) = delete;
  callable& operator=(const callable&) = delete;
  ~callable();

  [[nodiscard]] bool empty() const { return ref_ == LUA_NOREF || ref_ == LUA_REFNIL; }
  [[nodiscard]] lua_State* state() const { return L_; }
  // Pushes the value onto the state's stack.
  void push() const;

 private:
  void release();
  lua_State* L_ = nullptr;
  int ref_ = LUA_NOREF;
};

// Pushes the text without raising: false when Lua has no memory for it, with the error value pushed in
// its place, to be raised once no object that needs destroying is left.
bool push_text(lua_State* L, std::string_view text);

// The argument error for a float where an integer is wanted.
inline constexpr const char* inexact_integer_message =
    "not a numeric type that fits exactly an integer (number maybe has significant decimals)";

namespace detail {

template <typename T>
using bare = std::remove_cvref_t<T>;

template <typename T>
constexpr bool is_text = std::is_same_v<bare<T>, std::string_view> || std::is_same_v<bare<T>, std::string>;

template <typename T>
constexpr bool is_integer = std::is_integral_v<bare<T>> && !std::is_same_v<bare<T>, bool>;

template <typename T>
constexpr bool is_enum = std::is_enum_v<bare<T>>;

// Checks that argument `index` suits T; raises the Lua argument error otherwise. Only trivially
// destructible objects live while it may raise (a Lua error unwinds without running destructors).
template <typename T>
void check_argument(lua_State* L, int index) {
  if constexpr (is_text<T>) {
    if (lua_type(L, index) != LUA_TSTRING) luaL_typeerror(L, index, "string");
  } else if constexpr (std::is_same_v<bare<T>, bool>) {
    if (lua_type(L, index) != LUA_TBOOLEAN) luaL_typeerror(L, index, "boolean");
  } else if constexpr (is_integer<T>) {
    if (lua_type(L, index) != LUA_TNUMBER) luaL_typeerror(L, index, "integer");
    if (!lua_isinteger(L, index)) luaL_argerror(L, index, inexact_integer_message);
  } else if constexpr (is_enum<T>) {
    if (lua_type(L, index) != LUA_TNUMBER) luaL_typeerror(L, index, "number");
  } else if constexpr (std::is_floating_point_v<bare<T>>) {
    if (lua_type(L, index) != LUA_TNUMBER) luaL_typeerror(L, index, "number");
  } else if constexpr (std::is_same_v<bare<T>, callable>) {
    if (!lua_isnoneornil(L, index) && !is_callable(L, index)) luaL_typeerror(L, index, "function");
  } else {
    static_assert(sizeof(T) == 0, "no Lua argument conversion for this type");
  }
}

// A number as an integer: an integer as it is, a float truncated toward zero (NaN and floats beyond the
// 64-bit range give 0).
lua_Integer to_integer_truncated(lua_State* L, int index);

template <typename T>
bare<T> get_argument(lua_State* L, int index) {
  if constexpr (is_text<T>) {
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return bare<T>(std::string_view(text, length));
  } else if constexpr (std::is_same_v<bare<T>, bool>) {
    return lua_toboolean(L, index) != 0;
  } else if constexpr (is_integer<T>) {
    return static_cast<bare<T>>(lua_tointeger(L, index));
  } else if constexpr (is_enum<T>) {
    return static_cast<bare<T>>(static_cast<std::underlying_type_t<bare<T>>>(to_integer_truncated(L, index)));
  } else if constexpr (std::is_same_v<bare<T>, callable>) {
    return callable(L, index);
  } else {
    return static_cast<bare<T>>(lua_tonumber(L, index));
  }
}

// Pushes the result; false (the error value pushed instead) when Lua had no memory for it.
template <typename T>
bool push_result(lua_State* L, T&& value) {
  if constexpr (is_text<T>) {
    return push_text(L, std::string_view(value));
  } else if constexpr (std::is_same_v<bare<T>, bool>) {
    lua_pushboolean(L, value ? 1 : 0);
  } else if constexpr (is_integer<T>) {
    lua_pushinteger(L, static_cast<lua_Integer>(value));
  } else if constexpr (is_enum<T>) {
    lua_pushinteger(L, static_cast<lua_Integer>(value));
  } else if constexpr (std::is_floating_point_v<bare<T>>) {
    lua_pushnumber(L, static_cast<lua_Number>(value));
  } else {
    static_assert(sizeof(T) == 0, "no Lua result conversion for this type");
  }
  return true;
}

// The count of results of a call whose result was pushed, or -1 when an error value waits to be raised.
template <typename T>
int pushed_results(lua_State* L, T&& value) {
  return push_result(L, std::forward<T>(value)) ? 1 : -1;
}

template <typename Signature>
struct function_traits;

template <typename R, typename... Args>
struct function_traits<R (*)(Args...)> {
  using result = R;
  using arguments = std::tuple<Args...>;
};

// Calls Fn with the Lua arguments from stack index First on; `self` (a pointer or nothing) goes first. The
// count of results, or -1 when an error value waits to be raised (by `guarded`, once the arguments and
// the result are gone).
template <auto Fn, int First, typename... Self, std::size_t... I>
int call(lua_State* L, std::index_sequence<I...>, Self*... self) {
  using traits = function_traits<decltype(Fn)>;
  using arguments = typename traits::arguments;
  constexpr std::size_t skip = sizeof...(Self);
  if constexpr (std::is_void_v<typename traits::result>) {
    Fn(*self..., get_argument<std::tuple_element_t<I + skip, arguments>>(L, static_cast<int>(I) + First)...);
    return 0;
  } else {
    return pushed_results(
        L, Fn(*self..., get_argument<std::tuple_element_t<I + skip, arguments>>(L, static_cast<int>(I) + First)...));
  }
}

template <auto Fn, int First, std::size_t Skip, std::size_t... I>
void check_all(lua_State* L, std::index_sequence<I...>) {
  using arguments = typename function_traits<decltype(Fn)>::arguments;
  static_cast<void>(L);  // unused when Fn takes no arguments
  (check_argument<std::tuple_element_t<I + Skip, arguments>>(L, static_cast<int>(I) + First), ...);
}

// Runs the call (which returns its count of results, -1 with an error value pushed); a C++ exception
// becomes a Lua error with its text. The error is raised once no object with a destructor is left.
template <typename Call>
int guarded(lua_State* L, Call&& body) {
  int results = 0;
  {
    std::string error;
    bool thrown = false;
    try {
      results = body();
    } catch (const std::exception& e) {
      error = e.what();
      thrown = true;
    }
    if (thrown) {
      push_text(L, error);
      results = -1;
    }
  }
  if (results < 0) return lua_error(L);
  return results;
}

template <auto Fn, int First = 1>
int thunk(lua_State* L) {
  using arguments = typename function_traits<decltype(Fn)>::arguments;
  constexpr auto indices = std::make_index_sequence<std::tuple_size_v<arguments>>{};
  check_all<Fn, First, 0>(L, indices);
  return guarded(L, [L, indices] { return call<Fn, First>(L, indices); });
}

}  // namespace detail

// The Lua function that calls Fn (a plain function pointer) with checked arguments.
template <auto Fn>
lua_CFunction function() {
  return &detail::thunk<Fn>;
}

// Sets table[name] = the Lua function of Fn; `table` is a stack index.
template <auto Fn>
void set_function(lua_State* L, int table, const char* name) {
  table = lua_absindex(L, table);
  lua_pushcfunction(L, function<Fn>());
  lua_setfield(L, table, name);
}

// Pushes a userdata whose call runs Fn with the call's arguments after the userdata itself; `type(value)`
// is "userdata". Its metatable is shared by every such value of Fn.
template <auto Fn>
void push_callable_object(lua_State* L) {
  lua_newuserdatauv(L, 0, 0);
  lua_createtable(L, 0, 2);
  lua_pushcfunction(L, (&detail::thunk<Fn, 2>));
  lua_setfield(L, -2, "__call");
  lua_pushliteral(L, "callable object");
  lua_setfield(L, -2, "__name");
  lua_setmetatable(L, -2);
}

// Restores the stack top when it goes out of scope.
class stack_guard {
 public:
  explicit stack_guard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
  ~stack_guard() { lua_settop(L_, top_); }
  stack_guard(const stack_guard&) = delete;
  stack_guard& operator=(const stack_guard&) = delete;

 private:
  lua_State* L_;
  int top_;
};

// Calls the function below its `nargs` arguments on the stack, protected, with a traceback in the error
// text. On success `nresults` results are left on the stack; on failure nothing is, and the error is
// returned.
std::expected<void, std::string> protected_call(lua_State* L, int nargs, int nresults);

// Loads and runs a chunk of Lua source, protected; the error text on failure.
std::expected<void, std::string> run_chunk(lua_State* L, std::string_view source, const char* chunk_name);

}  // namespace luabind
