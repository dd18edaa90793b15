/*
 * Supplies the level services' built-in answers by passing calls on to the areas that own the
 * data, and keeps the slot through which callers reach the installed implementation. Quest states
 * go through the world services, while the other quest fields are read and written directly in the
 * quest record; without a record those reads give zero and the writes do nothing.
 */
#include "levels/level_services.hpp"

#include <algorithm>

#include "menus/engine_services.hpp"
#include "messages/game_messages.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/service_slot.hpp"
#include "world/quest_data.hpp"
#include "world/world_ids.hpp"
#include "world/world_services.hpp"

namespace morvellian {

namespace {

ServiceSlot<LevelServices> slot;

} // namespace

LevelServices &GetLevelServices()
{
	return slot.Get();
}

LevelServices *SetLevelServices(LevelServices *services)
{
	return slot.Set(services);
}

void SpawnObjectsOnPieces(int x0, int y0, int x1, int y1, std::initializer_list<std::pair<uint16_t, int>> objects)
{
	LevelServices &services = GetLevelServices();
	// The rectangle is cut to the map, so an x range of -3 to 10 visits columns 0 to 9.
	for (int y = std::max(y0, 0); y < std::min(y1, MapSize); ++y) {
		for (int x = std::max(x0, 0); x < std::min(x1, MapSize); ++x) {
			for (const auto &[piece, type] : objects) {
				if (PieceMap[x][y] == piece) {
					services.SpawnObject(type, { x, y });
					break;
				}
			}
		}
	}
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

bool LevelServices::LacksFullQuests()
{
	return !FullQuestsEnabled();
}

bool LevelServices::QuestAvailableHere(int quest)
{
	// The namespace is spelled out because the member of the same name hides the free function;
	// without it this would call itself endlessly.
	return morvellian::QuestAvailableHere(quest);
}

bool QuestAvailableHere(int quest)
{
	const Quest *record = FindQuest(quest);
	if (record == nullptr || OnSetLevel || record->level != CurrentLevel || record->state == QuestNotAvailable)
		return false;
	const QuestData *data = FindQuestData(quest);
	// A quest without a data entry counts as available; only one marked single-player-only depends
	// on `FullQuestsEnabled`.
	return data == nullptr || !data->isSinglePlayerOnly || FullQuestsEnabled();
}

uint8_t LevelServices::QuestVariable(int quest, int index)
{
	const Quest *record = FindQuest(quest);
	if (record == nullptr)
		return 0;
	// Any index other than 1 means the second variable.
	return index == 1 ? record->progress1 : record->progress2;
}

void LevelServices::SetQuestVariable(int quest, int index, uint8_t value)
{
	Quest *record = FindQuest(quest);
	if (record == nullptr)
		return;
	(index == 1 ? record->progress1 : record->progress2) = value;
}

int LevelServices::QuestLevel(int quest)
{
	const Quest *record = FindQuest(quest);
	return record != nullptr ? record->level : 0;
}

uint8_t LevelServices::QuestSetLevel(int quest)
{
	const Quest *record = FindQuest(quest);
	return record != nullptr ? static_cast<uint8_t>(record->setLevel) : 0;
}

Point LevelServices::QuestPosition(int quest)
{
	const Quest *record = FindQuest(quest);
	return record != nullptr ? record->tile : Point {};
}

void LevelServices::SetQuestPosition(int quest, Point tile)
{
	if (Quest *record = FindQuest(quest); record != nullptr)
		record->tile = tile;
}

void LevelServices::SendQuestCommand(bool highPriority, int quest)
{
	// The values are taken from the record at the time of the call, so a change to the quest has
	// to be made before sending.
	if (const Quest *record = FindQuest(quest); record != nullptr)
		GetMultiplayerServices().SendQuestCommand(highPriority, record->id, record->state, record->logged, record->progress1, record->progress2, record->message);
}

int LevelServices::SetLevelEntryDepth()
{
	// Asks the virtual `QuestLevel`, so an implementation that overrides it also changes this
	// answer.
	switch (SetLevelId) {
	case SL_SKELKING: return QuestLevel(Q_SKELKING);
	case SL_BONECHAMB: return QuestLevel(Q_SCHAMB);
	case SL_POISONWATER: return QuestLevel(Q_PWATER);
	case SL_VILEBETRAYER: return QuestLevel(Q_BETRAYER);
	default: return 0;
	}
}

uint8_t LevelServices::PieceFlags(uint16_t piece)
{
	// The bound keeps the index inside the table: 1378 is the last piece looked up, and 1379
	// already gives 0.
	return piece < MaxPieces ? morvellian::PieceFlags[piece] : 0;
}

std::expected<void, std::string> LevelServices::LoadPieceFlags()
{
	return LoadLevelSOLData();
}

std::expected<void, std::string> LevelServices::LoadPieceTable(std::unique_ptr<uint8_t[]> &celData, size_t &celSize,
    std::optional<ClxSpriteList> specialSprites)
{
	// Also sets the global `MicroTileCount`. `LoadMinData` hands no error back, so a return from
	// here always reports success.
	LoadMinData(celData, celSize, specialSprites, MicroTileCount);
	return {};
}

void LevelServices::SendLocationCommand(bool highPriority, uint8_t command, Point tile)
{
	GetMultiplayerServices().SendLocationCommand(highPriority, command, tile.x, tile.y);
}

void LevelServices::QueueGameMessage(int message, int durationMs)
{
	// Clamped before the cast, since -1 would otherwise become 4294967295 milliseconds.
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
	// Has to be a reference: writing to a copy would leave the shared targets that `CursorTile`
	// reads unchanged.
	CursorTargets &targets = GetItemServices().targets;
	targets.tileX = tile.x;
	targets.tileY = tile.y;
}

} // namespace morvellian
