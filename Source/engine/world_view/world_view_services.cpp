/*
 * Answers the world view's questions from the monster, level, player-map and panel state, and
 * holds the slots through which the three service objects are fetched and replaced. Queries read
 * the game's tables at the time of the call and keep no copy here. Lookups by tile, monster index
 * or type slot check their range and give a neutral value outside it. Corpse ids are the exception
 * to reading: they are written back into the monster and type tables.
 */
#include "engine/world_view/world_view_services.hpp"

#include <algorithm>

#include "engine/world_view/frame_overlay_services.hpp"
#include "engine/world_view/hd_view_services.hpp"
#include "engine/world_view/world_sprites.hpp"
#include "inventory/store_screen.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "panels/panel_state.hpp"
#include "players/player_map.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

// One slot for each interface, so replacing one service leaves the other two as they are.
ServiceSlot<WorldViewServices> worldSlot;
ServiceSlot<HdViewServices> hdSlot;
ServiceSlot<FrameOverlayServices> overlaySlot;

// Tests the size of the table, not the active list, so an index that is not among the active
// monsters passes too.
bool InMonsterTable(size_t index)
{
	return index < Monsters.size();
}

} // namespace

LevelPieceTables WorldViewServices::PieceTables()
{
	LevelPieceTables tables;
	tables.flags = PieceFlags;
	// The two-dimensional table is passed as a pointer to its first element; the reader has to
	// work out the position of an entry itself.
	tables.micros = &PieceMicros[0][0];
	tables.pieceCount = MaxPieces;
	tables.microTileCount = MicroTileCount;
	// Borrowed from `LevelGfx`, so tables taken before the level's graphics are replaced must not
	// be used afterwards.
	tables.tileData = { LevelGfx.tilePixels.get(), LevelGfx.tilePixelSize };
	if (!LevelGfx.specialArt.empty() && !LevelGfx.specialArt.isSheet())
		tables.specialPieces = LevelGfx.specialArt.list();
	return tables;
}

int8_t WorldViewServices::PlayerMapCell(Point tile)
{
	// The grid is indexed x first, then y. A tile off the grid reads as 0 instead of reaching
	// outside the array.
	return InWorldGrid(tile.x, tile.y) ? PlayerMap[tile.x][tile.y] : 0;
}

int WorldViewServices::PlayerUnderCursor()
{
	return GetItemServices().targets.player;
}

int16_t WorldViewServices::MonsterMapCell(Point tile)
{
	return InWorldGrid(tile.x, tile.y) ? MonsterMap[tile.x][tile.y] : 0;
}

std::optional<MonsterSprite> WorldViewServices::MonsterForDrawing(size_t index)
{
	if (!InMonsterTable(index))
		return std::nullopt;
	const Monster &monster = Monsters[index];
	// The qualifier is needed: inside this class the bare name means the member function, not the
	// count.
	if (monster.typeSlot >= morvellian::LevelMonsterTypeCount)
		return std::nullopt;
	MonsterSprite sprite;
	sprite.sprite = AnimationFrameSprite(monster.anim);
	sprite.walk = monster.position.GetWalkOffset(IsMonsterWalking(monster), static_cast<Direction>(monster.facing), monster.anim);
	sprite.mode = static_cast<uint8_t>(monster.mode);
	sprite.direction = monster.facing;
	sprite.hidden = monster.hasFlag(MFLAG_HIDDEN);
	// A translation is passed on only when it has exactly 256 entries, one for each colour index;
	// otherwise the pointer is null. It points into the monster's own data, so the sprite must not
	// outlive that.
	sprite.uniqueTrn = monster.uniqueTrn.size() == 256 ? monster.uniqueTrn.data() : nullptr;
	// The name is only for the log; a type whose record is not loaded has none.
	if (const UniqueMonsterRecord *unique = monster.uniqueRecord(); unique != nullptr)
		sprite.name = unique->name;
	else if (const int16_t typeId = monster.type().typeId; typeId >= 0 && static_cast<size_t>(typeId) < MonsterTypeTable.size())
		sprite.name = MonsterTypeTable[static_cast<size_t>(typeId)].name;
	return sprite;
}

int WorldViewServices::MonsterUnderCursor()
{
	return GetItemServices().targets.monster;
}

int WorldViewServices::ObjectUnderCursor()
{
	return GetItemServices().targets.object;
}

int WorldViewServices::ItemUnderCursor()
{
	return GetItemServices().targets.floorItem;
}

bool WorldViewServices::IsStoreOpen()
{
	// Without the qualifier this would call itself without end.
	return morvellian::IsStoreOpen();
}

size_t WorldViewServices::LevelMonsterTypeCount()
{
	return morvellian::LevelMonsterTypeCount;
}

int16_t WorldViewServices::LevelMonsterTypeId(size_t slot)
{
	// Bounded by the table's size rather than the level's type count, so a slot past the count but
	// inside the table still returns what is stored there.
	return slot < LevelMonsterTypes.size() ? LevelMonsterTypes[slot].typeId : int16_t { -1 };
}

DeathAnimation WorldViewServices::LevelMonsterTypeDeath(size_t slot)
{
	if (slot >= LevelMonsterTypes.size())
		return {};
	const MonsterAnimation &death = LevelMonsterTypes[slot].anims[static_cast<size_t>(MonsterGraphic::Death)];
	// Matched to `DeathAnimation` by position, so a change in the order of its fields must be
	// repeated here.
	return { death.frames, death.listCount, death.frameCount, death.width };
}

void WorldViewServices::SetLevelMonsterTypeCorpseId(size_t slot, uint8_t id)
{
	if (slot < LevelMonsterTypes.size())
		LevelMonsterTypes[slot].corpseKind = id;
}

std::span<const uint32_t> WorldViewServices::ActiveMonsters()
{
	// A view of the live list, not a copy: its length is fixed at the call, while its entries
	// change with the array. The smaller of count and array size keeps the span inside the array.
	return { morvellian::ActiveMonsters.data(), std::min(ActiveMonsterCount, morvellian::ActiveMonsters.size()) };
}

CorpseMonster WorldViewServices::MonsterForCorpse(size_t index)
{
	// A bad index gives a default record, which the caller cannot tell from a real one by an
	// error.
	if (!InMonsterTable(index))
		return {};
	const Monster &monster = Monsters[index];
	return { monster.isUnique(), monster.typeSlot, monster.corpseKind, monster.lightId };
}

// Sets the id of this one monster; the id of its type is separate and is set by
// `SetLevelMonsterTypeCorpseId`. A bad index is ignored.
void WorldViewServices::SetMonsterCorpseId(size_t index, uint8_t id)
{
	if (InMonsterTable(index))
		Monsters[index].corpseKind = id;
}

// This and the panel queries below read `OpenPanels` directly; the store is the one asked through
// a function.
bool FrameOverlayServices::IsAutomapOpen()
{
	return OpenPanels.automap;
}

bool FrameOverlayServices::IsStoreOpen()
{
	return morvellian::IsStoreOpen();
}

bool FrameOverlayServices::IsQuestTextShown()
{
	return OpenPanels.questText;
}

bool FrameOverlayServices::IsInventoryOpen()
{
	return OpenPanels.inventory;
}

bool FrameOverlayServices::IsSpellBookOpen()
{
	return OpenPanels.spellbook;
}

bool FrameOverlayServices::IsCharacterPanelOpen()
{
	return OpenPanels.character;
}

bool FrameOverlayServices::IsQuestLogOpen()
{
	return OpenPanels.questLog;
}

bool FrameOverlayServices::IsStashOpen()
{
	return OpenPanels.stash;
}

bool FrameOverlayServices::IsSpellListShown()
{
	return OpenPanels.spellSelect;
}

bool FrameOverlayServices::IsGoldSplitDialogShown()
{
	return OpenPanels.goldDrop;
}

bool FrameOverlayServices::IsHelpScreenShown()
{
	return OpenPanels.help;
}

bool FrameOverlayServices::IsChatHistoryShown()
{
	return OpenPanels.chatLog;
}

bool FrameOverlayServices::IsChatInputOpen()
{
	return OpenPanels.chat;
}

WorldViewServices &GetWorldViewServices()
{
	return worldSlot.Get();
}

WorldViewServices *SetWorldViewServices(WorldViewServices *services)
{
	return worldSlot.Set(services);
}

HdViewServices &GetHdViewServices()
{
	return hdSlot.Get();
}

HdViewServices *SetHdViewServices(HdViewServices *services)
{
	return hdSlot.Set(services);
}

FrameOverlayServices &GetFrameOverlayServices()
{
	return overlaySlot.Get();
}

FrameOverlayServices *SetFrameOverlayServices(FrameOverlayServices *services)
{
	return overlaySlot.Set(services);
}

} // namespace morvellian
