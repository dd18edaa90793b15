/*
 * Hands out the installed player services and gives the built-in bodies of those that need only
 * the player table. Most bodies look a record up by slot or as the local player, then read or set
 * a few fields; a missing record yields an empty or zero result, or no action. The rest pass the
 * call on to the free functions of the player code.
 */
#include "players/player_services.hpp"

#include <cstdlib>
#include <cstring>

#include "palette/palette.hpp"
#include "levels/level_grids.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "players/player_graphics.hpp"
#include "players/player_map.hpp"
#include "players/world_services.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<PlayerServices> slot;

} // namespace

PlayerServices &GetPlayerServices()
{
	return slot.Get();
}

PlayerServices *SetPlayerServices(PlayerServices *services)
{
	return slot.Set(services);
}

void PlayerServices::LoadClassData()
{
	// The qualified name reaches the free function; a bare LoadClassData() would call this method
	// again without end.
	morvellian::LoadClassData();
}

void PlayerServices::FreePlayerGraphics(int player)
{
	if (Player *record = PlayerInSlot(player); record != nullptr)
		morvellian::FreePlayerGraphics(*record, true);
}

void PlayerServices::LoadPlayerGraphic(Player &player, player_graphic graphic)
{
	morvellian::LoadPlayerGraphic(player, graphic);
}

void PlayerServices::SyncPlayerSprites(Player &player)
{
	morvellian::SyncPlayerSprites(player);
}

bool PlayerServices::IsPositionFreeForPlayer(const Player &player, Point tile)
{
	// The bounds come first because the tile is used directly as an index below.
	if (tile.x < 0 || tile.y < 0 || tile.x >= PlayerMapSize || tile.y >= PlayerMapSize)
		return false;
	const int8_t cell = PlayerMap[tile.x][tile.y];
	// A cell holds the slot plus one, with either sign: 3 and -3 both mean slot 2. The player's
	// own cell counts as free.
	return cell == 0 || std::abs(cell) - 1 == PlayerIndexOf(player);
}

void PlayerServices::ClearDungeonMessageFlags()
{
	if (Player *player = LocalPlayer(); player != nullptr) {
		player->_pDungeonMsgs = 0;
		player->_pDungeonMsgs2 = 0;
	}
}

void PlayerServices::PlaceLocalPlayerOnFirstLevel()
{
	if (Player *player = LocalPlayer(); player != nullptr) {
		player->plrlevel = 1;
		player->_pOnSetLevel = false;
		player->_pSectionStartLevel = 1;
	}
}

int PlayerServices::LocalPlayerId()
{
	return MyPlayerId;
}

LocalPlayerPlace PlayerServices::LocalPlacement()
{
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return {};
	return { player->plrlevel, player->_pOnSetLevel, { player->position.tile.x, player->position.tile.y } };
}

PlayerOnLevel PlayerServices::PlayerOnCurrentLevel(int player)
{
	const Player *record = PlayerInSlot(player);
	if (record == nullptr)
		return {};
	const bool here = record->_pOnSetLevel == OnSetLevel && record->plrlevel == CurrentLevel;
	// The false is heldByAuthority, which these services never set.
	return { record->_pActive, here, false, record->_pHitPoints, { record->position.tile.x, record->position.tile.y } };
}

void PlayerServices::ClearLevelChangePending()
{
	if (Player *player = LocalPlayer(); player != nullptr)
		player->_pChangingLevel = false;
}

void PlayerServices::CyclePoisonedWaterPalette()
{
	WaterPaletteFadeStep();
}

std::string_view PlayerServices::PlayerName(int player)
{
	const Player *record = PlayerInSlot(player);
	// strnlen stops at the array's end, so a name that fills it needs no terminator. The view
	// points into the record and must not outlive it.
	return record != nullptr ? std::string_view(record->_pName, strnlen(record->_pName, sizeof(record->_pName))) : std::string_view {};
}

int32_t PlayerServices::PlayerLife(int player)
{
	const Player *record = PlayerInSlot(player);
	return record != nullptr ? record->_pHitPoints : 0;
}

bool PlayerServices::IsLocalPlayerFriendly()
{
	const Player *player = LocalPlayer();
	// With no local player the answer is friendly.
	return player == nullptr || player->_pFriendlyMode;
}

} // namespace morvellian
