#include "players/player_services.hpp"

#include <cstring>

#include "engine/palette/palette.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<PlayerServices> slot;

Player *PlayerInSlot(int player)
{
	return player >= 0 && static_cast<std::size_t>(player) < PlayerTable.size() ? &PlayerTable[player] : nullptr;
}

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
	morvellian::LoadClassData();
}

void PlayerServices::FreePlayerGraphics(int player)
{
	if (Player *record = PlayerInSlot(player); record != nullptr) {
		for (OwnedClxSpriteSet &sheet : record->_pAnimSheets)
			sheet.reset();
	}
}

void PlayerServices::LoadPlayerGraphic(Player & /*player*/, player_graphic /*graphic*/)
{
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

void PlayerServices::CyclePoisonedWaterPalette()
{
	StepPoisonedWaterPalette();
}

std::string_view PlayerServices::PlayerName(int player)
{
	const Player *record = PlayerInSlot(player);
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
	return player == nullptr || player->_pFriendlyMode;
}

} // namespace morvellian
