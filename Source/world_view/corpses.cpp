/*
 * Keeps the level's table of corpse pictures and uses it to draw corpses and place the lights of
 * unique monsters. BuildCorpseTable fills the table and hands the ids to monster types and unique
 * monsters; the other functions compare or look up those ids through the bytes of CorpseMap. An id
 * is the entry's index plus one, which leaves 0 for no corpse. Drawing depends on a table built
 * for the current level.
 */
#include "world_view/corpses.hpp"

#include <array>
#include <optional>

#include "render/clx_draw.hpp"
#include "menus/engine_services.hpp"
#include "view/lighting.hpp"
#include "world_view/hd_view_services.hpp"
#include "world_view/world_sprites.hpp"
#include "world_view/world_view_services.hpp"
#include "levels/level_grids.hpp"

namespace morvellian {

namespace {

constexpr size_t MonsterTypeIds = 200;
constexpr int PetrifiedRemainsGraphic = 18;
constexpr int32_t PetrifiedRemainsFrame = 11;
constexpr uint16_t PetrifiedRemainsWidth = 128;

// Entries are only appended, so ids already handed out stay valid until the next rebuild. With 0
// entries the next id is 1; with 31 it is 0 and Add stores nothing.
struct CorpseTableStorage {
	std::array<CorpseRecord, MaxCorpseId> records {};
	size_t count = 0;

	/// The id the next entry gets, 0 when the map's 5 bits hold no more.
	[[nodiscard]] uint8_t NextId() const { return count < MaxCorpseId ? static_cast<uint8_t>(count + 1) : 0; }
	/// Appends the entry when there is room; returns its id or 0.
	uint8_t Add(const CorpseRecord &record)
	{
		const uint8_t id = NextId();
		if (id != 0)
			records[count++] = record;
		return id;
	}
} table;

CorpseRecord FromDeath(const DeathAnimation &death, uint8_t translation)
{
	// Frames count from 0, so a death animation of 16 frames leaves frame 15 lying on the floor.
	return { death.data, death.listCount, death.frameCount - 1, death.width, translation };
}

} // namespace

std::span<const CorpseRecord> CorpseTable()
{
	// The span views the shared storage, so a rebuild changes the records under a span taken
	// earlier.
	return { table.records.data(), table.count };
}

void BuildCorpseTable()
{
	WorldViewServices &world = GetWorldViewServices();
	table = {};
	// 0 means that the type has no entry yet. Slots with type ids 5, 9, 5 get corpse ids 1, 2, 1.
	std::array<uint8_t, MonsterTypeIds> idOfType {};

	const size_t types = world.LevelMonsterTypeCount();
	for (size_t slot = 0; slot < types; ++slot) {
		const int16_t typeId = world.LevelMonsterTypeId(slot);
		if (typeId < 0 || static_cast<size_t>(typeId) >= MonsterTypeIds)
			continue;
		uint8_t &id = idOfType[static_cast<size_t>(typeId)];
		// Types with the same id share the first one's entry.
		if (id == 0)
			id = table.Add(FromDeath(world.LevelMonsterTypeDeath(slot), 0));
		world.SetLevelMonsterTypeCorpseId(slot, id);
	}

	// The id after the types is left without an entry; the petrified remains take the one after it.
	table.Add({});
	// With two distinct types the ids are 1 and 2 for them, 3 for the blank entry and 4 for these
	// remains.
	CorpseRecord remains { nullptr, 0, PetrifiedRemainsFrame, PetrifiedRemainsWidth, 0 };
	// Without graphics the entry still takes its id, so the numbering is the same in a headless
	// run; DrawCorpse skips its null sprites.
	if (!GetEngineServices().IsHeadless()) {
		if (const std::optional<MissileGraphicSprites> graphic = world.MissileGraphic(PetrifiedRemainsGraphic)) {
			remains.sprites = graphic->data;
			remains.listCount = graphic->listCount;
		}
	}
	PetrifiedCorpseId = table.Add(remains);

	for (const uint32_t index : world.ActiveMonsters()) {
		const CorpseMonster monster = world.MonsterForCorpse(index);
		if (!monster.unique)
			continue;
		// The monster index is stored plus one because translation 0 means no unique colours;
		// DrawCorpse subtracts the one again. Uniques come last, so types get the scarce ids
		// first.
		uint8_t id = table.Add(FromDeath(world.LevelMonsterTypeDeath(monster.typeSlot), static_cast<uint8_t>(index + 1)));
		// No id left in the map's 5 bits: the unique's corpse is its type's, without its own colours.
		if (id == 0) {
			const int16_t typeId = world.LevelMonsterTypeId(monster.typeSlot);
			id = typeId >= 0 && static_cast<size_t>(typeId) < MonsterTypeIds ? idOfType[static_cast<size_t>(typeId)] : 0;
		}
		world.SetMonsterCorpseId(index, id);
	}
}

void MoveUniqueLightsToCorpses()
{
	WorldViewServices &world = GetWorldViewServices();
	for (const uint32_t index : world.ActiveMonsters()) {
		const CorpseMonster monster = world.MonsterForCorpse(index);
		if (!monster.unique || monster.lightId < 0)
			continue;
		std::optional<Point> corpse;
		// The break leaves only the inner loop; the test of corpse here ends the outer one.
		for (int x = 0; x < MapSize && !corpse; ++x) {
			for (int y = 0; y < MapSize; ++y) {
				// An empty byte holds no corpse, whatever id the monster has.
				if (CorpseMap[x][y] != 0 && (CorpseMap[x][y] & 0x1F) == monster.corpseId) {
					corpse = Point { x, y };
					break;
				}
			}
		}
		if (corpse)
			ChangeLightPosition(monster.lightId, *corpse);
		else
			RemoveLight(monster.lightId);
	}
}

void DrawCorpse(const Surface &out, Point tile, Point position, int light)
{
	const uint8_t byte = CorpseMap[tile.x][tile.y];
	// A byte of 0x45 splits into id 5 and direction 2.
	const size_t id = byte & 0x1F;
	const uint16_t direction = byte >> 5;
	if (id == 0 || id > table.count)
		return;
	const CorpseRecord &entry = table.records[id - 1];
	if (entry.sprites == nullptr)
		return;
	// A list count of 0 means one list for all directions, so the direction is neither checked nor
	// used for it.
	if (entry.listCount != 0 && direction >= entry.listCount)
		return;
	const ClxSpriteList list = entry.listCount != 0 ? ClxSpriteSheet(entry.sprites, entry.listCount).list(direction) : ClxSpriteList(entry.sprites);
	if (entry.frame < 0 || static_cast<uint32_t>(entry.frame) >= list.numSprites())
		return;
	const ClxSprite sprite = list.ClxSpriteAt(static_cast<uint32_t>(entry.frame));
	// Centres the sprite on the 64-pixel tile: a width of 128 moves it 32 pixels to the left.
	const Point at { position.x - (entry.width - 64) / 2, position.y };
	// The HD view gets the first try; when it returns true the classic sprite is not drawn.
	if (GetHdViewServices().DrawHdCorpse(entry, direction, at, light))
		return;
	if (entry.translation == 0) {
		RenderClxSpriteLit(out, at, sprite, light);
		return;
	}
	// A unique's corpse takes no tile light: it is drawn through its colour table, or plainly when
	// the monster record gives none.
	const std::optional<MonsterSprite> monster = GetWorldViewServices().MonsterForDrawing(entry.translation - 1U);
	if (monster && monster->uniqueTrn != nullptr)
		RenderClxSpriteWithTrn(out, at, sprite, monster->uniqueTrn);
	else
		RenderClxSprite(out, at, sprite);
}

} // namespace morvellian
