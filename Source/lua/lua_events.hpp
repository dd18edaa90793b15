#pragma once
// Firing the script events: events[name].trigger(arguments) of the runtime's events table, called
// protected and bounded like every entry from the core. Without a runtime nothing happens; an events
// table, entry or trigger that is missing or cannot be called logs "events.<name>.trigger is not a
// function" once per firing; an error of the trigger is logged and the core goes on. Nothing flows back.
// The events with a monster or a player are fired by the areas that own those records
// (monsters/monster_script_events.hpp, players/player_script_events.hpp).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <lua.hpp>

namespace morvellian {

/// Pushes the event's arguments; returns how many.
using LuaEventArguments = int (*)(lua_State *L, const void *context);

/// Fires an event without arguments.
void LuaTriggerEvent(std::string_view name);
/// Fires an event with the arguments that `push` pushes (called with `context` inside the protected call).
void LuaTriggerEventWith(std::string_view name, LuaEventArguments push, const void *context);

void LuaGameDrawComplete();
/// Opens a new script game (its number) and fires "GameStart".
void LuaGameStart();
/// Closes the script game: the player and monster values that scripts kept from it stop resolving, and
/// the game's frames (their shared budget) end.
void LuaGameClosed();
/// The number of the game in progress for scripts (a new one at every start), 0 when none is.
[[nodiscard]] uint32_t LuaGameNumber();
/// The key of a script handle to a slot of a game record table: the game's number in the high half and
/// the slot in the low half, so a handle kept past its game never resolves, even once the slot holds a
/// record of a later game.
[[nodiscard]] uint64_t LuaGameHandleKey(uint32_t slot);
/// The slot of the key while its game is in progress and the slot is below `slots`; nothing otherwise.
[[nodiscard]] std::optional<uint32_t> LuaGameHandleSlot(uint64_t key, std::size_t slots);
void LuaItemDataLoaded();
void LuaUniqueItemDataLoaded();
void LuaMonsterDataLoaded();
void LuaUniqueMonsterDataLoaded();
void LuaLoadModsComplete();
/// "StoreOpened" with the towner's short name.
void LuaStoreOpened(std::string_view townerName);

} // namespace morvellian
