#pragma once
// What the scripts of each mod may spend, and who spent it (the scripting layer's own units use this;
// the rest of the core reaches it through lua_runtime.hpp).
//
// Code runs on behalf of an owner: a mod (its init script, its handlers, its towner options and
// everything they call) or the core's own scripts (owner 0: the events and inspect scripts, sandboxes
// without a mod). Every block of the state's memory carries its owner, so each mod's share is known; the
// state as a whole and each mod are capped. An outermost entry from the core into Lua gives every owner a
// fresh budget of instructions and of the game thread's processor time, shared by everything that entry
// runs for that owner (nested events, callbacks, coroutines). The count hook and the allocator check the
// budget, and so do the library calls that could run long without either (pattern matching, table walks),
// through `LuaSpendSteps`. The mods also share one budget of wall-clock time per frame of the game
// (`LuaBeginFrame`), so that several mods each within their own budget cannot hold a frame up together:
// the mod running when their sum passes it is stopped. An owner whose budget or memory is spent is stopped:
// every instruction of its code raises until control is back in the core, where a stopped mod is unloaded.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

namespace morvellian {

/// The state's memory cap in bytes, what malloc hands out counted.
inline constexpr std::size_t LuaMemoryLimit = 256u << 20;
/// What one mod's objects may take of it.
inline constexpr std::size_t LuaModMemoryLimit = 160u << 20;
/// Lua instructions that one owner may run in one entry from the core.
inline constexpr int64_t LuaInstructionBudget = 50'000'000;
/// Milliseconds of the game thread's processor time that one owner may take in one entry from the core
/// during play, and during a mods reload (init scripts and the data-loaded events).
inline constexpr int64_t LuaTimeBudgetMs = 200;
inline constexpr int64_t LuaReloadTimeBudgetMs = 1000;
/// Milliseconds of wall-clock time that all mods together may take in one frame of the game (the core's own
/// scripts and mods reloads are not counted): the frame waits for them even while the system holds the
/// game thread back, so this counts the wall clock where an owner's own budget counts processor time.
inline constexpr int64_t LuaFrameTimeBudgetMs = 400;

/// Why an owner was stopped.
enum class LuaStop : uint8_t {
	None,
	Instructions,
	Time,
	FrameTime,
	Memory,
};

/// The owner of the core's own scripts.
inline constexpr uint32_t LuaCoreOwner = 0;

/// What one owner holds and may still spend.
struct LuaOwnerAccount {
	std::string mod; ///< empty for the core
	std::size_t memory = 0;
	uint64_t entry = 0; ///< the outermost entry the two spends below belong to
	int64_t instructions = 0;
	int64_t nanoseconds = 0; ///< time run in that entry before it last became the running owner
	LuaStop stop = LuaStop::None;
	bool stopTaken = false;
	bool stopLogged = false;
	bool unloaded = false;
};

/// The memory accounts of one runtime's state; its allocator's user data. Blocks remember their owner,
/// so the record must outlive the state.
struct LuaMemory {
	std::size_t used = 0;
	std::size_t largeStrings = 0;
	std::vector<LuaOwnerAccount> owners { LuaOwnerAccount {} };
	/// The last refused request and the owner to blame: Lua asks again once after a full collection, and
	/// the memory is spent when that is refused too, or when nothing asks again.
	const void *refusedBlock = nullptr;
	std::size_t refusedOld = 0;
	std::size_t refusedNew = 0;
	std::optional<uint32_t> refusedBlame;
	bool refused = false;
};

/// The allocator of the runtime's state; `memory` is its `LuaMemory`.
void *LuaAllocate(void *memory, void *block, std::size_t oldSize, std::size_t newSize);
/// Makes the accounts the ones that owners, entries and budgets refer to (null: none).
void LuaUseMemory(LuaMemory *memory);

/// The owner record of the mod (made on first use; the same record across the runtime's reloads).
uint32_t LuaOwnerOfMod(std::string_view mod);
/// The owner's mod name (empty for the core).
[[nodiscard]] std::string_view LuaOwnerName(uint32_t owner);
/// The owner running now (the innermost).
[[nodiscard]] uint32_t LuaRunningOwner();
/// Bytes held by the owner's objects, and by the whole state.
[[nodiscard]] std::size_t LuaOwnerMemory(uint32_t owner);
[[nodiscard]] std::size_t LuaStateMemory();

/// Runs code on behalf of the owner from now until `LuaPopOwner`.
void LuaPushOwner(uint32_t owner);
void LuaPopOwner();

/// Marks the start and the end of an entry from the core into Lua; the outermost one gives every owner a
/// fresh budget. `reloading`: the entry belongs to a mods reload (its longer time budget).
void LuaBeginEntry(lua_State *L, bool reloading);
/// Returns true when this ended the outermost entry.
bool LuaEndEntry(lua_State *L);
[[nodiscard]] bool LuaInEntry();

/// A frame of the game begins: the mods' shared frame budget starts again, and the frame number counts on.
void LuaBeginFrame();
/// The game's frames end (the game closed): no frame budget applies until the next `LuaBeginFrame`.
void LuaEndFrames();
/// The number of the frame running now (a new one at every `LuaBeginFrame`), none while no frame runs.
[[nodiscard]] std::optional<uint64_t> LuaRunningFrame();

/// Why the owner is stopped (None when it runs freely).
[[nodiscard]] LuaStop LuaOwnerStop(uint32_t owner);
/// The owners stopped in the entry that just ended, each once; their stop stays until `LuaResetOwner`.
[[nodiscard]] std::optional<uint32_t> LuaTakeStoppedOwner();
/// Clears the owner's stop and marks it unloaded (or not).
void LuaResetOwner(uint32_t owner, bool unloaded);
[[nodiscard]] bool LuaOwnerUnloaded(uint32_t owner);
/// Whether a log line has told the owner's stop already; marks that one has.
[[nodiscard]] bool LuaOwnerStopLogged(uint32_t owner);
void LuaMarkOwnerStopLogged(uint32_t owner);
/// The text that tells why the owner stopped ("the script ran longer than its time budget of 200 ms").
[[nodiscard]] std::string LuaStopText(LuaStop stop);

/// Charges `steps` units of work (about one instruction each) to the running owner and checks its budget;
/// raises the stop error when it is spent. Only for C code with no object that needs destroying.
void LuaSpendSteps(lua_State *L, int64_t steps);

} // namespace morvellian
