#include "levels/level_services.hpp"

#include <algorithm>

#include "startup_services/startup_services.hpp"
#include "messages/game_messages.hpp"
#include "items/item_services.hpp"
#include "levels/level_pieces.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/service_slot.hpp"
#include "world/world_ids.hpp"
#include "world/world_services.hpp"

namespace morvellian {

namespace {

ServiceSlot<LevelServices> slot;

bool IsQuestId(int quest)
{
	return quest >= 0 && quest < QuestIdCount;
}

} // namespace

LevelServices &GetLevelServices()
{
	return slot.Get();
}

LevelServices *SetLevelServices(LevelServices *services)
{
	return slot.Set(services);
}

bool LevelServices::IsSurvivorsMode()
{
	return GetSurvivorsServices().IsSurvivorsMode();
}

int LevelServices::QuestState(int quest)
{
	return GetWorldServices().QuestState(quest);
}

void LevelServices::SetQuestState(int quest, int state)
{
	GetWorldServices().SetQuestState(quest, state);
}

Point LevelServices::QuestPosition(int quest)
{
	return IsQuestId(quest) ? questPositions_[quest] : Point {};
}

void LevelServices::SetQuestPosition(int quest, Point tile)
{
	if (IsQuestId(quest))
		questPositions_[quest] = tile;
}

uint8_t LevelServices::PieceFlags(uint16_t piece)
{
	return piece < MaxPieces ? morvellian::PieceFlags[piece] : 0;
}

std::expected<void, std::string> LevelServices::LoadPieceFlags()
{
	return LoadLevelSOLData();
}

std::expected<void, std::string> LevelServices::LoadPieceTable(std::unique_ptr<uint8_t[]> &celData, size_t &celSize,
    std::optional<ClxSpriteList> specialSprites)
{
	LoadMinData(celData, celSize, specialSprites, MicroTileCount);
	return {};
}

void LevelServices::SendLocationCommand(bool highPriority, uint8_t command, Point tile)
{
	GetMultiplayerServices().SendLocationCommand(highPriority, command, tile.x, tile.y);
}

void LevelServices::QueueGameMessage(int message, int durationMs)
{
	morvellian::QueueGameMessage(message, static_cast<uint32_t>(std::max(durationMs, 0)));
}

void LevelServices::PlaySfx(int effect)
{
	GetEngineServices().PlaySfx(effect);
}

Point LevelServices::CursorTile()
{
	const CursorTargets &targets = GetItemServices().targets;
	return { targets.tileX, targets.tileY };
}

void LevelServices::SetCursorTile(Point tile)
{
	CursorTargets &targets = GetItemServices().targets;
	targets.tileX = tile.x;
	targets.tileY = tile.y;
}

} // namespace morvellian
