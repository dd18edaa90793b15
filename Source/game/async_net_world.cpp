/*
 * Binds the host-authoritative network mode to the live game by filling a table of callbacks,
 * which `InstallAsyncNetWorld` hands over in one piece. The mode names players and monsters by
 * slot, and the lookups here answer with an empty default when a slot has none. The other
 * functions move a player to the authority's level, apply a received world on a client and advance
 * the client's own player between such worlds.
 */
#include "game/async_net_world.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "companions/hireling_upkeep.hpp"
#include "coop/coop_storage.hpp"
#include "engine/random.hpp"
#include "game/authority_commands.hpp"
#include "game/game_loop.hpp"
#include "game/game_menu.hpp"
#include "game/survivors_inputs.hpp"
#include "engine/gameplay_services.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/authority_rules.hpp"
#include "multiplayer/game_data.hpp"
#include "player_actions/action_world.hpp"
#include "player_actions/player_tick.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "players/player_services.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"
#include "towners/towners.hpp"
#include "world_snapshot/world_apply.hpp"
#include "world_snapshot/world_capture.hpp"

namespace morvellian {

namespace {

bool SlotActive(int slot)
{
	const Player *player = PlayerInSlot(slot);
	return player != nullptr && player->_pActive;
}

// Returns true only when the player was moved; the authority itself and a player already on its
// level are left alone. The section start is the first of each four levels: from level 6 it is (6
// - 1) / 4 * 4 + 1 = 5.
bool MoveToAuthorityLevel(int slot)
{
	Player *player = PlayerInSlot(slot);
	const Player *authority = LocalPlayer();
	if (player == nullptr || authority == nullptr || player == authority)
		return false;
	if (player->plrlevel == authority->plrlevel && player->_pOnSetLevel == authority->_pOnSetLevel)
		return false;
	player->plrlevel = authority->plrlevel;
	player->_pOnSetLevel = authority->_pOnSetLevel;
	// The level number indexes the visited tables, so it is checked first.
	if (authority->plrlevel < NumLevels)
		(authority->_pOnSetLevel ? player->_pVisitedSetLevels : player->_pVisitedLevels)[authority->plrlevel] = true;
	// In the dungeon the player's section entry becomes the first level of the authority's section.
	if (!authority->_pOnSetLevel && authority->plrlevel >= 1 && authority->plrlevel <= 16)
		player->_pSectionStartLevel = static_cast<uint8_t>((authority->plrlevel - 1) / 4 * 4 + 1);
	player->_pChangingLevel = false;
	// The level and position are set before the two service calls, which get only the slot and
	// work from the player's fields. The authority's own tile is just the starting point.
	player->position.tile = authority->position.tile;
	player->position.future = authority->position.tile;
	GetPlayerServices().InitPlayerOnLevelEntry(slot, false);
	GetPlayerServices().PlacePlayerOnFreeTile(slot);
	return true;
}

// Advances the local player by one step ahead of the authority's answer.
void PredictOwnPlayer()
{
	Player *local = LocalPlayer();
	if (local == nullptr)
		return;
	// The prediction must not move the game's random state: the authority's worlds carry it.
	const uint32_t state = GetGameRandomState();
	// A towner the player asked to talk to speaks once the predicted player stands next to it.
	int &towner = AsyncSession().pendingTownerTalk;
	// A reference into the session, so the request outlasts this call until the player is near
	// enough. A negative value means that none is waiting.
	if (towner >= 0 && static_cast<std::size_t>(towner) < Towners.size()) {
		const Point at = Towners[static_cast<std::size_t>(towner)].position;
		// The larger of the two axis distances: below 2 covers the towner's tile and the eight
		// around it.
		if (std::max(std::abs(at.x - local->position.tile.x), std::abs(at.y - local->position.tile.y)) < 2) {
			const int talk = towner;
			// The index is copied and the request cleared before the talk starts, so it is carried
			// out once.
			towner = -1;
			GetActionWorldServices().TalkToTownerIfNear(*local, talk);
		}
	}
	AdvanceOnePlayer(*local, true);
	// Puts back the state saved above, undoing random draws made by the talk or the step.
	SetGameRandomSeed(state);
}

} // namespace

AsyncTile TileOfSlot(int slot)
{
	const Player *player = PlayerInSlot(slot);
	return player != nullptr ? AsyncTile { player->position.tile.x, player->position.tile.y } : AsyncTile {};
}

int32_t LifeOfSlot(int slot)
{
	const Player *player = PlayerInSlot(slot);
	return player != nullptr ? player->_pHitPoints : 0;
}

bool ApplyWorldOnClient(const async::State &state, std::span<const async::Command> pending)
{
	// Read before the world is applied, because applying it can change the flag.
	const bool wasDead = AsyncSession().localWasDead;
	if (!ApplyAuthoritativeWorld(state, pending))
		return false;
	// Only the change from dead to alive closes the menu, so one that a living player has open
	// stays open when a world arrives.
	if (wasDead && !AsyncSession().localWasDead) {
		localPlayerDead = false;
		CloseGameMenu();
	}
	return true;
}

void InstallAsyncNetWorld()
{
	AsyncNetWorld world;
	world.playerActive = SlotActive;
	world.changingLevel = [](int slot) {
		const Player *player = PlayerInSlot(slot);
		return player != nullptr && player->_pChangingLevel;
	};
	world.playerTile = TileOfSlot;
	world.playerLife = LifeOfSlot;
	world.monsterTile = [](int slot) {
		// The slot indexes the monster table directly, so it is checked here; the player lookups
		// test for null instead.
		if (slot < 0 || slot >= MaxMonsters)
			return AsyncTile {};
		return AsyncTile { Monsters[slot].position.tile.x, Monsters[slot].position.tile.y };
	};
	// The entered travel epoch is the co-op hunt's level sequence (on a client the one in place), so that
	// an interaction opened before a travel does not count after it; outside Survivors co-op it is 0.
	world.worldKey = [] { return WorldKey(OnSetLevel, static_cast<int8_t>(SetLevelId), CurrentLevel, GetEnteredTravelEpoch()); };
	world.hirelingHeld = IsHirelingSlot;
	world.moveToAuthorityLevel = MoveToAuthorityLevel;
	world.encodeWorld = EncodeWorldSnapshot;
	world.applyWorld = ApplyWorldOnClient;
	world.applyCommand = AuthorityApplyPlayerCommand;
	world.predictLocalPlayer = PredictOwnPlayer;
	world.survivorsGate = [] { return GetSurvivorsServices().SurvivorsAuthorityGate(); };
	// Clearing `GameRunning` ends the game, and the translated message tells the player why.
	world.authorityLost = [](std::string_view message) {
		GameRunning = false;
		GetGameplayServices().AddPlayerMessageTimed(TranslateText(message), TextFlagColorWhitegold);
	};
	world.releaseCoopLock = ReleaseCoopAuthorityLock;
	world.showMessage = [](std::string_view message) { GetGameplayServices().AddPlayerMessageTimed(TranslateText(message), TextFlagColorWhitegold); };
	world.wrapSurvivorsInput = WrapSurvivorsInput;
	// Handed over last, when all the callbacks are set.
	SetAsyncNetWorld(world);
}

} // namespace morvellian
