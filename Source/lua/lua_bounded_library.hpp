#pragma once
// The standard library functions whose work is not bounded by the memory they make: pattern matching can
// take time that grows without bound in the pattern's length, and table and string walks can run over
// ranges that hold nothing. The state's own versions behave as the library's do (same results and
// errors) and spend their work on the running script's budget, so that no single call runs unbounded:
// string.find, match, gmatch, gsub and rep; table.concat, insert, remove, move and sort; utf8.len and
// offset.
#include <lua.hpp>

namespace morvellian {

/// Puts the bounded functions into the state's string, table and utf8 tables (after the libraries are
/// open, before any sandbox copies them).
void InstallBoundedLibrary(lua_State *L);

} // namespace morvellian
