/*
 * Gives the drawing code snapshots of the game state and stores the few results that drawing hands
 * back. Queries read the global tables for monsters, missiles, objects, floor items and level
 * graphics at the moment of the call, and those taking an index or a tile answer with a fallback
 * when it is out of range. ActiveMissiles has to run before SetMissileRenderPosition, because it
 * fills the record list that the index refers to. The three service objects sit in slots, which
 * callers reach through the Get and Set functions at the end.
 */
#include "item_labels/item_labels.hpp"
#include "world_view/world_view_services.hpp"

#include "companions/companion_orders.hpp"
#include "companions/companion_panel.hpp"
#include "floor/floor_items.hpp"

#include "towners/towners.hpp"

#include <algorithm>
#include <vector>

#include "lua/lua_events.hpp"
#include "world_view/floating_numbers.hpp"
#include "world_view/frame_overlay_services.hpp"
#include "world_view/hd_view_services.hpp"
#include "world_view/world_sprites.hpp"
#include "world_view/world_tables.hpp"
#include "store_screen/store_screen.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "missiles/missile.hpp"
#include "missiles/missile_processing.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "multiplayer/async_net.hpp"
#include "objects/object.hpp"
#include "panels/panel_state.hpp"
#include "players/player_map.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<WorldViewServices> worldSlot;
ServiceSlot<HdViewServices> hdSlot;
ServiceSlot<FrameOverlayServices> overlaySlot;

bool InMonsterTable(size_t index)
{
	return index < MonsterTable.size();
}

/// The active missiles as the last `ActiveMissiles` read them, and the records they were read from.
/// Refilled in place, so a frame allocates nothing once the list has been this long before.
std::vector<MissileSprite> missileSprites;
// Runs index for index with missileSprites, since both are cleared and filled together. The
// pointers lead into ActiveMissileList, so a missile must not be destroyed between ActiveMissiles
// and the last SetMissileRenderPosition that names it.
std::vector<Missile *> missileRecords;

/// Frame (1-based frame - 1) of a sprite list; none without a list or for a frame it does not hold.
std::optional<ClxSprite> SpriteFrameOf(const std::optional<ClxSpriteList> &list, int64_t frame)
{
	// With 8 sprites, frame 8 gives sprite 7, while frames 0 and 9 give none. The range is checked
	// on the signed 64-bit value, before the cast to unsigned could turn a negative frame into a
	// large one.
	if (!list || frame < 1 || frame > list->numSprites())
		return std::nullopt;
	return list->ClxSpriteAt(static_cast<uint32_t>(frame - 1));
}

MissileSprite ToMissileSprite(const Missile &missile)
{
	const MissilePosition &position = missile.position;
	MissileSprite sprite;
	const auto kind = static_cast<size_t>(missile.missileId);
	// A negative id becomes a huge size_t, so this one comparison rejects ids on both sides of the
	// table; such a missile gets movement kind 0.
	sprite.movementKind = kind < MissileDataTable.size() ? static_cast<uint8_t>(MissileDataTable[kind].movementDistribution) : 0;
	sprite.offset = position.offset;
	sprite.velocity = position.velocity;
	sprite.travelled = position.traveled;
	sprite.tile = { position.tile.x, position.tile.y };
	sprite.startTile = { position.start.x, position.start.y };
	sprite.sprite = SpriteFrameOf(missile.spriteFrames, missile.animFrame);
	sprite.xOffset = missile.animWidth2;
	sprite.draw = missile.drawFlag;
	sprite.lit = missile.lightFlag;
	sprite.pre = missile.preFlag;
	sprite.uniqueColours = missile.uniqueTrn != 0;
	if (sprite.uniqueColours) {
		// The colour table is passed on only at its full 256 entries, one for each 8-bit colour,
		// because the bare pointer carries no length. Without a caster or a full table
		// uniqueColours stays true while casterTrn is left as it was initialised, so the two have
		// to be tested separately.
		if (const Monster *caster = GetMissileSourceMonster(missile); caster != nullptr && caster->uniqueTrn.size() == 256)
			sprite.casterTrn = caster->uniqueTrn.data();
	}
	return sprite;
}

} // namespace

LevelPieceTables WorldViewServices::PieceTables()
{
	LevelPieceTables tables;
	tables.flags = PieceFlags;
	tables.micros = &PieceMicros[0][0];
	tables.pieceCount = MaxPieces;
	tables.microTileCount = MicroTileCount;
	// LevelGfx keeps ownership of the pixels and only their address and size go out, so the tables
	// have to be fetched again once the level graphics are replaced.
	tables.tileData = { LevelGfx.tilePixels.get(), LevelGfx.tilePixelSize };
	// Only a plain sprite list can serve here; with no art loaded, or with a sheet,
	// SpecialPieceSprites keeps its initial value.
	if (!LevelGfx.specialArt.empty() && !LevelGfx.specialArt.isSheet())
		tables.SpecialPieceSprites = LevelGfx.specialArt.list();
	return tables;
}

int8_t WorldViewServices::PlayerMapCell(Point tile)
{
	return InWorldGrid(tile.x, tile.y) ? PlayerMap[tile.x][tile.y] : 0;
}

int WorldViewServices::PlayerUnderCursor()
{
	// The item services hold the cursor targets; the monster, object and floor item queries below
	// read the same targets record.
	return GetItemServices().targets.player;
}

int16_t WorldViewServices::MonsterMapCell(Point tile)
{
	return InWorldGrid(tile.x, tile.y) ? MonsterMap[tile.x][tile.y] : 0;
}

std::optional<ClxSprite> WorldViewServices::TownPersonForDrawing(size_t index)
{
	if (index >= TownPeople.size())
		return std::nullopt;
	const Towner &towner = TownPeople[index];
	// A towner's animFrame counts from 0, unlike the frames of missiles and objects: with 4
	// sprites 0 to 3 are valid, and no 1 is subtracted.
	if (!towner.sprites || towner.animFrame >= towner.sprites->numSprites())
		return std::nullopt;
	return towner.sprites->ClxSpriteAt(towner.animFrame);
}

std::optional<MonsterSprite> WorldViewServices::MonsterForDrawing(size_t index)
{
	if (!InMonsterTable(index))
		return std::nullopt;
	const Monster &monster = MonsterTable[index];
	// Has to come before the uses of monster.type() below. The namespace is spelled out because
	// inside this class the bare name means the member function LevelMonsterTypeCount.
	if (monster.typeSlot >= morvellian::LevelMonsterTypeCount)
		return std::nullopt;
	MonsterSprite sprite;
	sprite.sprite = AnimationFrameSprite(monster.anim);
	if (!sprite.sprite) {
		// A graphic the type has no frames for (the rally of a kind without a special animation of its own)
		// shows the standing frame of the monster's facing rather than nothing.
		const std::optional<ClxSpriteList> stand = monster.type().anims[static_cast<size_t>(MonsterGraphic::Stand)].ForDirection(monster.facing);
		// When the standing graphic is missing too, the result is still returned with an empty
		// sprite, so a caller must test sprite.sprite as well as the outer optional.
		if (stand && stand->numSprites() > 0)
			sprite.sprite = stand->ClxSpriteAt(0);
	}
	sprite.walk = monster.position.GetWalkOffset(IsMonsterWalking(monster), static_cast<Direction>(monster.facing), monster.anim);
	sprite.correction = GetMonsterCorrectionOffset(monster);
	sprite.mode = static_cast<uint8_t>(monster.mode);
	sprite.direction = monster.facing;
	sprite.hidden = monster.hasFlag(MFLAG_HIDDEN);
	sprite.uniqueTrn = monster.uniqueTrn.size() == 256 ? monster.uniqueTrn.data() : nullptr;
	// The name is only for the log; a type whose record is not loaded has none.
	if (const UniqueMonsterRecord *unique = monster.uniqueRecord(); unique != nullptr)
		sprite.name = unique->name;
	else if (const int16_t typeId = monster.type().typeId; typeId >= 0 && static_cast<size_t>(typeId) < MonsterDataTable.size())
		sprite.name = MonsterDataTable[static_cast<size_t>(typeId)].name;
	return sprite;
}

Displacement WorldViewServices::GetMonsterCorrectionOffset(const Monster &monster)
{
	// The index comes from pointer subtraction, so the reference must be to an element of
	// MonsterTable itself; a local copy of a monster would give a meaningless index.
	const AsyncPixels correction = GetMonsterSmoothingOffset(static_cast<int>(&monster - MonsterTable.data()));
	return { correction.x, correction.y };
}

Displacement WorldViewServices::GetPlayerCorrectionOffset(const Player &player)
{
	const AsyncPixels correction = GetPlayerSmoothingOffset(PlayerIndexOf(player));
	return { correction.x, correction.y };
}

bool WorldViewServices::IsCompanionOrderOverlayShown()
{
	// Without the namespace this would call the member function itself without end; the other
	// forwarders that share a name with a free function need it for the same reason.
	return morvellian::IsCompanionOrderOverlayShown();
}

void FrameOverlayServices::DrawCompanionOrderTexts(const Surface &ui)
{
	DrawCompanionPanel(ui);
}

int WorldViewServices::MonsterUnderCursor()
{
	return GetItemServices().targets.monster;
}

std::optional<ObjectSprite> WorldViewServices::ObjectAtTile(Point tile)
{
	const DungeonObject *object = FindObjectAtTile(tile, true);
	if (object == nullptr)
		return std::nullopt;
	ObjectSprite sprite;
	sprite.id = static_cast<int>(object - Objects.data());
	// This is the object's own position, not the tile that was asked for.
	sprite.tile = object->position;
	sprite.sprite = SpriteFrameOf(object->sprites, object->frame);
	sprite.lit = object->lit;
	sprite.preDraw = object->drawFirst;
	return sprite;
}

int WorldViewServices::ObjectUnderCursor()
{
	return GetItemServices().targets.object;
}

int8_t WorldViewServices::ItemMapCell(Point tile)
{
	return InFloorItemMap(tile) ? GroundItemTable.FloorItemMap[tile.x][tile.y] : int8_t { 0 };
}

const Item *WorldViewServices::GroundItem(int index)
{
	return index >= 0 && index < MaxFloorItems ? &GroundItemTable.FloorItemSlots[index] : nullptr;
}

int WorldViewServices::ItemUnderCursor()
{
	return GetItemServices().targets.floorItem;
}

bool WorldViewServices::IsStoreOpen()
{
	return morvellian::IsStoreOpen();
}

std::span<const MissileSprite> WorldViewServices::ActiveMissiles()
{
	// Clearing keeps the capacity, which is what makes the refill free of allocations. It also
	// ends the use of the span returned by the previous call, so callers must not hold one across
	// calls.
	missileSprites.clear();
	missileRecords.clear();
	for (Missile &missile : ActiveMissileList) {
		missileSprites.push_back(ToMissileSprite(missile));
		missileRecords.push_back(&missile);
	}
	return missileSprites;
}

void WorldViewServices::SetMissileRenderPosition(size_t index, Point tile, Displacement offset)
{
	// The grid check also protects the narrowing below, where an x of -1 would be stored as 255.
	// Before the first ActiveMissiles the record list is empty and every index is ignored.
	if (index >= missileRecords.size() || !InWorldGrid(tile.x, tile.y))
		return;
	MissilePosition &position = missileRecords[index]->position;
	position.renderTile = { static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y) };
	position.renderOffset = offset;
}

bool WorldViewServices::MissilePreDrawFlag()
{
	return MissilePreDrawPresent;
}

bool WorldViewServices::IsMissileBlockedByTile(Point tile)
{
	// Tiles off the grid count as blocked, and testing that first keeps TilePieceFlags from being
	// asked about them.
	if (!InWorldGrid(tile.x, tile.y) || (TilePieceFlags(tile) & PieceBlocksMissiles) != 0)
		return true;
	const DungeonObject *object = FindObjectAtTile(tile, true);
	// A tile without an object lets missiles through; one with an object does so only if its
	// missilesPass is set.
	return object != nullptr && !object->missilesPass;
}

std::optional<MissileGraphicSprites> WorldViewServices::MissileGraphic(int graphic)
{
	if (graphic < 0 || static_cast<size_t>(graphic) >= MissileSpriteTable.size())
		return std::nullopt;
	const MissileSpriteData &data = MissileSpriteTable[static_cast<size_t>(graphic)];
	if (data.sprite.empty())
		return std::nullopt;
	return MissileGraphicSprites { data.sprite.data(), data.sprite.numLists(), data.width2 };
}

size_t WorldViewServices::LevelMonsterTypeCount()
{
	return morvellian::LevelMonsterTypeCount;
}

int16_t WorldViewServices::LevelMonsterTypeId(size_t slot)
{
	// The bound is the size of the whole table, not the number of types in the level, so a slot
	// beyond that number still returns what its record holds; -1 is the answer only past the
	// table's end.
	return slot < LevelMonsterTypes.size() ? LevelMonsterTypes[slot].typeId : int16_t { -1 };
}

DeathAnimation WorldViewServices::LevelMonsterTypeDeath(size_t slot)
{
	if (slot >= LevelMonsterTypes.size())
		return {};
	const MonsterAnimation &death = LevelMonsterTypes[slot].anims[static_cast<size_t>(MonsterGraphic::Death)];
	return { death.frames, death.listCount, death.frameCount, death.width };
}

void WorldViewServices::SetLevelMonsterTypeCorpseId(size_t slot, uint8_t id)
{
	if (slot < LevelMonsterTypes.size())
		LevelMonsterTypes[slot].corpseKind = id;
}

std::span<const uint32_t> WorldViewServices::ActiveMonsters()
{
	// The count is capped at the array's size, so a count of 250 over an array of 200 would give
	// 200 entries. The span views the live array, and later changes to it show through.
	return { morvellian::ActiveMonsters.data(), std::min(ActiveMonsterCount, morvellian::ActiveMonsters.size()) };
}

CorpseMonster WorldViewServices::MonsterForCorpse(size_t index)
{
	if (!InMonsterTable(index))
		return {};
	const Monster &monster = MonsterTable[index];
	return { monster.isUnique(), monster.typeSlot, monster.corpseKind, monster.lightId };
}

void WorldViewServices::SetMonsterCorpseId(size_t index, uint8_t id)
{
	if (InMonsterTable(index))
		MonsterTable[index].corpseKind = id;
}

void FrameOverlayServices::DrawFloatingNumbers(const Surface &out, Point firstTile, Point offset)
{
	morvellian::DrawFloatingNumbers(out, firstTile, offset);
}

void FrameOverlayServices::DrawFloatingNumbersOverView(const Surface &ui, std::optional<Point> (*place)(Point tile))
{
	morvellian::DrawFloatingNumbersAt(ui, place);
}

void FrameOverlayServices::RaiseGameDrawComplete()
{
	LuaGameDrawComplete();
}

// Apart from IsStoreOpen, the panel queries from here on read the shared OpenPanels at each call,
// so a panel that opens or closes in the middle of a frame changes the next answer.
bool FrameOverlayServices::AutomapActive()
{
	return OpenPanels.automap;
}

bool FrameOverlayServices::IsStoreOpen()
{
	return morvellian::IsStoreOpen();
}

void FrameOverlayServices::DrawStoreScreen(const Surface &ui)
{
	DrawStore(ui);
}

bool FrameOverlayServices::QuestTextActive()
{
	return OpenPanels.questText;
}

bool FrameOverlayServices::IsInventoryOpen()
{
	return OpenPanels.InventoryOpen;
}

bool FrameOverlayServices::IsSpellBookOpen()
{
	return OpenPanels.SpellBookOpen;
}

bool FrameOverlayServices::IsCharacterPanelOpen()
{
	return OpenPanels.CharacterPanelOpen;
}

bool FrameOverlayServices::IsQuestLogOpen()
{
	return OpenPanels.questLog;
}

bool FrameOverlayServices::IsStashOpen()
{
	return OpenPanels.StashOpen;
}

bool FrameOverlayServices::IsSpellListShown()
{
	return OpenPanels.SpellListOpen;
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
	return OpenPanels.ChatHistoryOpen;
}

bool FrameOverlayServices::IsChatInputOpen()
{
	return OpenPanels.chatOpen;
}

WorldViewServices &GetWorldViewServices()
{
	return worldSlot.Get();
}

// A reference obtained earlier from GetWorldViewServices stays bound to its old object, so fetch
// it again after a change.
WorldViewServices *SetWorldViewServices(WorldViewServices *services)
{
	return worldSlot.Set(services);
}

void HdViewServices::OfferGroundItemLabel(int item, Point position)
{
	QueueItemLabel(item, position);
}

void HdViewServices::DrawGroundItemLabels(const Surface &ui)
{
	DrawItemLabels(ui);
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
