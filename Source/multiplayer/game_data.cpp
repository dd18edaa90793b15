/*
 * Holds the running game's record, the per-slot and game-wide network state and the mode flags,
 * and answers from them who may change the world. Most of those questions build on
 * IsAsyncNetActive and on the local slot, which comes from an installed query, so the answers
 * follow the state at the time of the call. InitGameData only returns a filled record and leaves
 * CurrentGameData alone. MarkPlayerLeft notes a departure in NetSlots and then calls the installed
 * handler.
 */
#include "multiplayer/game_data.hpp"

#include <fmt/format.h>

#include "engine/lifecycle.hpp"
#include "mods/identity.hpp"
#include "options/options.hpp"

namespace morvellian {

GameData CurrentGameData;
std::array<NetSlotState, 4> NetSlots;
NetGameState NetGame;
AsyncModeFlags AsyncMode;

namespace {

PlayerDepartureHandler departureHandler = nullptr;
LocalSlotQuery localSlotQuery = nullptr;

uint8_t LocalSlot()
{
	return localSlotQuery != nullptr ? localSlotQuery() : 0;
}

bool HasPermanentPortalMod()
{
	for (std::string_view id : OptionsInstance().Mods.GetActiveModList()) {
		if (id == "permanent_cathedral_portal")
			return true;
	}
	return false;
}

} // namespace

GameData InitGameData(bool multiplayer, uint8_t difficulty, int survivorsProfileValue, bool survivorsMode)
{
	const Options &options = OptionsInstance();
	GameData data;
	// Both the option and the active mod are needed: && binds tighter than ?:, so the whole
	// condition picks 1 or 0.
	data.cathedralPortal = *options.Gameplay.cathedralPortal && HasPermanentPortalMod() ? 1 : 0;
	data.syncMode = multiplayer ? HostAuthoritativeSyncMode : 0;
	// Bit 0 marks the Survivors game and the profile value sits above it: value 3 gives 3 * 2 + 1
	// = 7.
	data.modeByte = survivorsMode ? static_cast<uint8_t>(survivorsProfileValue * 2 + 1) : 0;
	data.gameId = GetGameProgramId();
	data.difficulty = difficulty;
	data.tickRate = static_cast<uint8_t>(*options.Gameplay.tickRate);
	data.runInTown = *options.Gameplay.runInTown ? 1 : 0;
	data.theoQuest = *options.Gameplay.theoQuest ? 1 : 0;
	data.cowQuest = *options.Gameplay.cowQuest ? 1 : 0;
	data.friendlyFire = *options.Gameplay.friendlyFire ? 1 : 0;
	data.fullQuests = !multiplayer || *options.Gameplay.multiplayerFullQuests ? 1 : 0;
	data.smoothMovement = *options.Gameplay.smoothMovement ? 1 : 0;
	return data;
}

PlayerDepartureHandler SetPlayerDepartureHandler(PlayerDepartureHandler handler)
{
	PlayerDepartureHandler previous = departureHandler;
	departureHandler = handler;
	return previous;
}

void MarkPlayerLeft(int slot, uint32_t reason)
{
	if (slot < 0 || slot >= static_cast<int>(NetSlots.size()))
		return;
	// The handler takes no arguments, so the slot's state has to be written before it runs.
	NetSlots[slot].left = true;
	NetSlots[slot].leaveReason = reason;
	if (departureHandler != nullptr)
		departureHandler();
}

LocalSlotQuery SetLocalSlotQuery(LocalSlotQuery query)
{
	LocalSlotQuery previous = localSlotQuery;
	localSlotQuery = query;
	return previous;
}

uint8_t LocalPlayerSlot()
{
	return LocalSlot();
}

bool IsAsyncNetActive()
{
	return AsyncMode.enabled && MultiplayerFlag && CurrentGameData.syncMode == HostAuthoritativeSyncMode;
}

bool IsWorldAuthority()
{
	return !(IsAsyncNetActive() && LocalSlot() != 0);
}

bool IsAuthoritativeForPlayer(int player)
{
	if (IsAsyncNetActive())
		return LocalSlot() == 0;
	return player == LocalSlot();
}

bool IsApplyingAuthorityCommand()
{
	return AsyncMode.applyingCommand;
}

bool IsTownerTalkOnBehalf()
{
	return AsyncMode.townerTalkOnBehalf;
}

bool IsLocalWorldChangeAllowed()
{
	if (IsAsyncNetActive() && LocalSlot() != 0)
		return AsyncMode.applyingWorld;
	return true;
}

} // namespace morvellian
