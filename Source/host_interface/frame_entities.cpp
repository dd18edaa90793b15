#include <algorithm>
#include <cstring>
#include <span>
#include <cmath>
#include <optional>
#include <vector>

#include "floor/floor_items.hpp"
#include "host_interface/frame_lists.hpp"
#include "host_interface/world_record_services.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "objects/object.hpp"
#include "players/companion_party.hpp"
#include "players/player.hpp"
#include "players/player_graphics.hpp"
#include "level_mesh/level_mesh.hpp"
#include "level_mesh/placements.hpp"
#include "towners/towners.hpp"
#include "view/animation.hpp"
#include "view/lighting.hpp"
#include "world_view/corpses.hpp"
#include "world_view/world_view_services.hpp"
#include "world_view/world_sprites.hpp"

namespace morvellian {

namespace {

constexpr uint8_t KindHero = 0;
constexpr uint8_t KindMonster = 1;
constexpr uint8_t KindTowner = 2;
constexpr uint8_t KindObject = 3;
constexpr uint8_t KindItem = 4;
constexpr uint8_t KindMissile = 5;
constexpr uint8_t KindCorpse = 6;

constexpr uint8_t FlagUnderCursor = HostEntityFlagUnderCursor;
constexpr uint8_t FlagDead = HostEntityFlagDead;
constexpr uint8_t FlagHidden = HostEntityFlagHidden;
constexpr uint8_t FlagLocalHero = HostEntityFlagLocalHero;
constexpr uint8_t FlagPlaced3D = HostEntityFlagPlaced3D;

constexpr int32_t LifeOfOnePoint = 64;

uint16_t ClampU16(int64_t v)
{
	return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
}

/// (tick counter + the elapsed part of the running game tick) / ticks per frame, within 0..1.
float FrameProgress(const AnimationInfo &animation)
{
	const float fraction = animation.frozen ? 0.0F : static_cast<float>(TickFraction) / 128.0F;
	const float ticks = static_cast<float>(std::max<int>(animation.tickInFrame, 0)) + fraction;
	return std::clamp(ticks / static_cast<float>(std::max<int>(animation.ticksPerFrame, 1)), 0.0F, 1.0F);
}

std::optional<ClxSprite> ListFrame(const std::optional<ClxSpriteList> &list, int64_t index)
{
	if (!list || index < 0 || static_cast<uint64_t>(index) >= list->numSprites())
		return std::nullopt;
	return list->ClxSpriteAt(static_cast<uint32_t>(index));
}

bool Inside(const uint8_t *p, const uint8_t *begin, uint64_t size)
{
	return begin != nullptr && p >= begin && p < begin + size;
}

/// True when the shown list is one of the animation's lists: the animation itself, or one direction of its
/// sheet. Only the sheet's offset table is read; an animation that is not loaded has nothing to read.
bool ShowsFramesOf(const uint8_t *shown, const MonsterAnimation &animation)
{
	const uint8_t *frames = animation.frames;
	if (frames == nullptr)
		return false;
	if (animation.listCount == 0)
		return shown == frames;
	for (uint16_t d = 0; d < animation.listCount; ++d) {
		if (shown == frames + ClxReadU32(frames + 4 * static_cast<size_t>(d)))
			return true;
	}
	return false;
}

/// A solid piece with a wall face.
bool IsSolidWallTile(Point tile)
{
	const uint8_t flags = TilePieceFlags(tile);
	return (flags & PieceSolid) != 0 && (flags & (PieceLeftWallFace | PieceRightWallFace)) != 0;
}

bool IsLit(Point tile)
{
	return InWorldGrid(tile.x, tile.y) && (TileFlags()[tile.x][tile.y] & TileLit) != 0;
}

int LightRadius(int lightId)
{
	return lightId >= 0 && lightId < MaxLights ? Lights[lightId].radius : 0;
}

/// The corpse pass' tiles, kept between frames with the map they were found in and the map's revision
/// when it last read the same.
std::vector<uint32_t> corpseCells;
uint8_t corpseMapSeen[MapSize][MapSize];
uint64_t corpseMapSeenRevision = 0;
bool corpseCellsValid = false;
static_assert(sizeof(corpseMapSeen) == sizeof(CorpseMap));

/// The tiles whose corpse byte holds an id, in the map's row order (y, then x).
void FindCorpseCells(std::vector<uint32_t> &cells)
{
	cells.clear();
	constexpr uint64_t IdBits = 0x1F1F1F1F1F1F1F1FULL;
	for (int x = 0; x < MapSize; ++x) {
		const uint8_t *column = CorpseMap[x];
		// A column without a corpse, the usual case, costs one pass over its whole words.
		uint64_t any = 0;
		for (int at = 0; at + 8 <= MapSize; at += 8) {
			uint64_t word;
			std::memcpy(&word, column + at, sizeof(word));
			any |= word;
		}
		if ((any & IdBits) == 0 && MapSize % 8 == 0)
			continue;
		int y = 0;
		for (uint64_t word; y + 8 <= MapSize; y += 8) {
			std::memcpy(&word, column + y, sizeof(word));
			if ((word & IdBits) == 0)
				continue;
			for (int k = 0; k < 8; ++k) {
				if ((column[y + k] & 0x1F) != 0)
					cells.push_back(static_cast<uint32_t>((y + k) * MapSize + x));
			}
		}
		for (; y < MapSize; ++y) {
			if ((column[y] & 0x1F) != 0)
				cells.push_back(static_cast<uint32_t>(y * MapSize + x));
		}
	}
	std::sort(cells.begin(), cells.end());
}

/// Whether the passes keep what they found between frames (off: every frame is found from scratch).
bool keepBetweenFrames = true;

/// The most directions a type's animation may have for its lists to be remembered.
constexpr uint16_t RememberedLists = 16;

/// What the search for a monster's animation reads of its type: each animation's frames, list count and
/// list offsets. While a type reads the same, a monster showing the same list shows the same animation.
struct TypeAnimationRecord {
	const uint8_t *frames[MonsterAnimCount] {};
	uint16_t listCount[MonsterAnimCount] {};
	uint32_t offsets[MonsterAnimCount][RememberedLists] {};
	/// Moves whenever the type reads differently; 0 while it cannot be remembered (too many lists).
	uint32_t generation = 0;
	uint32_t nextGeneration = 1;

	/// Compares the type with the record and takes it when it differs.
	void Update(const LevelMonsterType &type)
	{
		bool same = generation != 0;
		for (int k = 0; k < MonsterAnimCount; ++k) {
			const MonsterAnimation &animation = type.anims[k];
			if (animation.listCount > RememberedLists) {
				generation = 0;
				return;
			}
			same = same && frames[k] == animation.frames && listCount[k] == animation.listCount;
			frames[k] = animation.frames;
			listCount[k] = animation.listCount;
			for (uint16_t d = 0; animation.frames != nullptr && d < animation.listCount; ++d) {
				const uint32_t offset = ClxReadU32(animation.frames + 4 * static_cast<size_t>(d));
				same = same && offsets[k][d] == offset;
				offsets[k][d] = offset;
			}
		}
		if (!same)
			generation = nextGeneration++;
	}
};
std::array<TypeAnimationRecord, MaxLevelMonsterTypes> typeAnimations;

/// A monster's last found animation: found for the list it showed, of its type at that type's generation.
struct MonsterAnimationFound {
	const uint8_t *shown = nullptr;
	uint32_t typeSlot = 0;
	uint32_t generation = 0;
	uint16_t animation = 0;
	bool found = false;
};
std::array<MonsterAnimationFound, MaxMonsters> monsterAnimations;

/// A monster's last place in the record: where its tile and offset put it and the ground height there,
/// over the level mesh of that generation (the height grids change only with a new mesh).
struct MonsterPlaceFound {
	Point tile;
	Displacement walk;
	int32_t meshGeneration = 0;
	float x = 0;
	float z = 0;
	float height = 0;
	bool found = false;
};
std::array<MonsterPlaceFound, MaxMonsters> monsterPlaces;

/// The index of the first of the type's animations whose lists include the shown one.
std::optional<uint16_t> FindMonsterAnimation(const uint8_t *shown, const LevelMonsterType &type)
{
	for (size_t k = 0; k < type.anims.size(); ++k) {
		if (ShowsFramesOf(shown, type.anims[k]))
			return static_cast<uint16_t>(k);
	}
	return std::nullopt;
}

/// Builds the records of one frame: the level mesh state for heights, and the two lists. The passes over
/// many entries are flattened: the lists' appends and the frame lookups are inlined into their loops.
struct EntityPass {
	std::vector<HostEntity> &entities;
	std::vector<HostSpriteRef> &sprites;
	const LevelMeshState &level = GetLevelMeshState();
	const CursorTargets &targets = GetItemServices().targets;
	const bool town = CurrentLevelType == DTYPE_TOWN;

	[[gnu::always_inline]] HostEntity &Append(uint8_t kind, uint32_t index, float x, float z, float lift = 0.0F)
	{
		HostEntity &e = entities.emplace_back();
		e.id = HostEntityId(kind, index);
		e.kind = kind;
		e.x = std::isfinite(x) ? x : 0.0F;
		e.z = std::isfinite(z) ? z : 0.0F;
		e.height = GetLevelGroundHeight(level, e.x, e.z) + lift;
		return e;
	}

	[[gnu::always_inline]] void Sprite(const HostEntity &e, const std::optional<ClxSprite> &frame, const uint8_t *translation = nullptr)
	{
		if (!frame || frame->width() == 0 || frame->height() == 0)
			return;
		HostSpriteRef &ref = sprites.emplace_back();
		ref.id = e.id;
		ref.frameData = frame->data();
		ref.dataSize = frame->pixelDataSize();
		ref.translation = translation;
	}

	void Animated(HostEntity &e, const AnimationInfo &animation)
	{
		e.frame = ClampU16(animation.frame);
		e.frameCount = ClampU16(animation.frameCount);
		e.frameProgress = FrameProgress(animation);
	}

	void Heroes()
	{
		const Player *local = LocalPlayer();
		for (size_t i = 0; i < PlayerTable.size(); ++i) {
			const Player &player = PlayerTable[i];
			if (!player._pActive || !IsPlayerOnActiveLevel(player))
				continue;
			const Direction facing = static_cast<Direction>(player._pDir);
			const Displacement walk = player.position.GetWalkOffsetShifted8(player.IsWalking(), facing, player._pAnimInfo);
			HostEntity &e = Append(KindHero, static_cast<uint32_t>(i + 1),
			    static_cast<float>(player.position.tile.x) + 0.5F + static_cast<float>(walk.x) / 256.0F,
			    static_cast<float>(player.position.tile.y) + 0.5F + static_cast<float>(walk.y) / 256.0F);
			e.type = player._pClass;
			e.variant = player._pGfxNum;
			e.direction = static_cast<uint8_t>(player._pDir & 7);
			// The sheet and the direction list whose frames the animation shows.
			if (player._pAnimInfo.sprites) {
				const uint8_t *shown = player._pAnimInfo.sprites->data();
				for (size_t g = 0; g < player._pAnimSheets.size(); ++g) {
					const OwnedClxSpriteSet &sheet = player._pAnimSheets[g];
					if (!Inside(shown, sheet.data(), sheet.dataSize()))
						continue;
					e.animation = static_cast<uint16_t>(g);
					for (uint16_t d = 0; sheet.isSheet() && d < sheet.numLists(); ++d)
						if (sheet.sheet()[d].data() == shown)
							e.direction = static_cast<uint8_t>(d & 7);
					break;
				}
			}
			Animated(e, player._pAnimInfo);
			if (targets.player == static_cast<int32_t>(i))
				e.flags |= FlagUnderCursor;
			if (player.IsDead() || player._pMode == PlayerModeDeath)
				e.flags |= FlagDead;
			if (&player == local) {
				e.flags |= FlagLocalHero;
				// The host's voice badge: the player is giving the companions orders.
				if (GetWorldViewServices().IsCompanionOrderOverlayShown())
					e.flags |= HostEntityFlagOrderOverlay;
			}
			if (IsCompanionPlayer(player))
				e.flags |= HostEntityFlagCompanion;
			Sprite(e, GetPlayerCurrentSprite(player));
		}
	}

	/// The record of one frame sprite, or false when the frame has no pixels to show.
	[[gnu::always_inline]] static bool SpriteRef(HostSpriteRef &ref, uint32_t id, const std::optional<ClxSprite> &frame, const uint8_t *translation)
	{
		if (!frame || frame->width() == 0 || frame->height() == 0)
			return false;
		ref.id = id;
		ref.frameData = frame->data();
		ref.dataSize = frame->pixelDataSize();
		ref.translation = translation;
		return true;
	}

	/// Every record is made in locals and stored whole: the byte fields of a record written in place may
	/// alias any global, which made the loop read the monster tables again after each of them.
	[[gnu::flatten]] void MonsterEntities()
	{
		const size_t typeCount = std::min(LevelMonsterTypeCount, LevelMonsterTypes.size());
		for (size_t t = 0; t < typeCount; ++t) {
			if (keepBetweenFrames)
				typeAnimations[t].Update(LevelMonsterTypes[t]);
		}
		const size_t count = std::min(ActiveMonsterCount, ActiveMonsters.size());
		const int32_t cursorMonster = town ? -1 : targets.monster;
		const bool keep = keepBetweenFrames;
		entities.reserve(entities.size() + count);
		sprites.reserve(sprites.size() + count);
		for (size_t i = 0; i < count; ++i) {
			const uint32_t index = ActiveMonsters[i];
			if (index >= Monsters.size())
				continue;
			const MonsterRecord &monster = Monsters[index];
			const Point tile = monster.tile();
			if (!InMonsterMap(tile) || monster.typeSlot >= LevelMonsterTypeCount)
				continue;
			const LevelMonsterType &type = monster.type();
			// A monster that does not walk stands at its offset (most of them, most of the time).
			const Displacement walk = IsMonsterWalking(monster)
			    ? monster.position.GetWalkOffsetShifted8(true, static_cast<Direction>(monster.facing), monster.anim)
			    : Displacement { monster.position.offsetX, monster.position.offsetY };
			HostEntity e {};
			e.id = HostEntityId(KindMonster, index + 1);
			e.kind = KindMonster;
			// Whole tiles and 1/256 steps: always finite. A monster that stays where it was keeps its place.
			const auto place = [&](MonsterPlaceFound &found) {
				found.x = static_cast<float>(tile.x) + 0.5F + static_cast<float>(walk.x) / 256.0F;
				found.z = static_cast<float>(tile.y) + 0.5F + static_cast<float>(walk.y) / 256.0F;
				found.height = GetLevelGroundHeight(level, found.x, found.z);
			};
			MonsterPlaceFound placeNow;
			MonsterPlaceFound &found = keep ? monsterPlaces[index] : placeNow;
			if (!keep || !found.found || found.tile != tile || found.walk != walk || found.meshGeneration != level.generation) {
				place(found);
				found.tile = tile;
				found.walk = walk;
				found.meshGeneration = level.generation;
				found.found = true;
			}
			e.x = found.x;
			e.z = found.z;
			e.height = found.height;
			e.type = type.typeId >= 0 ? static_cast<uint32_t>(type.typeId) : 0;
			e.variant = monster.isUnique() ? static_cast<uint32_t>(monster.uniqueId) + 1 : 0;
			e.direction = static_cast<uint8_t>(monster.facing & 7);
			if (monster.anim.sprites) {
				const uint8_t *shown = monster.anim.sprites->data();
				if (keep) {
					const uint32_t generation = typeAnimations[monster.typeSlot].generation;
					MonsterAnimationFound &last = monsterAnimations[index];
					if (generation == 0 || last.generation != generation || last.shown != shown || last.typeSlot != monster.typeSlot) {
						const std::optional<uint16_t> found = FindMonsterAnimation(shown, type);
						last = { shown, monster.typeSlot, generation, found.value_or(0), found.has_value() };
					}
					if (last.found)
						e.animation = last.animation;
				} else if (const std::optional<uint16_t> found = FindMonsterAnimation(shown, type)) {
					e.animation = *found;
				}
			}
			Animated(e, monster.anim);
			e.lightRadius = ClampU16(LightRadius(monster.lightId));
			uint8_t flags = 0;
			if (cursorMonster == static_cast<int32_t>(index))
				flags |= FlagUnderCursor;
			if (monster.life < LifeOfOnePoint || monster.mode == MonsterMode::Death)
				flags |= FlagDead;
			if (monster.hasFlag(MFLAG_HIDDEN) || (!town && !IsLit(tile)))
				flags |= FlagHidden;
			e.flags = flags;
			const uint8_t *translation = monster.uniqueTrn.size() == 256 ? monster.uniqueTrn.data() : nullptr;
			if (monster.mode == MonsterMode::Petrified)
				translation = GetStoneTrn();
			HostSpriteRef ref {};
			const bool drawn = SpriteRef(ref, e.id, AnimationFrameSprite(monster.anim), translation);
			entities.push_back(e);
			if (drawn)
				sprites.push_back(ref);
		}
	}

	void Corpses()
	{
		const std::span<const CorpseRecord> table = CorpseTable();
		// The tiles holding a corpse, in the map's row order (y, then x), depend on the map alone: they are
		// found again only when the map differs from the copy they were found in (a compare of the map costs
		// a fraction of the search, and corpses rarely change), and the map is compared only when it was
		// written since.
		std::vector<uint32_t> foundNow;
		std::vector<uint32_t> &cells = keepBetweenFrames ? corpseCells : foundNow;
		const uint64_t revision = CorpseMapRevision();
		if (!keepBetweenFrames) {
			FindCorpseCells(cells);
		} else {
			if (!corpseCellsValid || (revision != corpseMapSeenRevision && std::memcmp(corpseMapSeen, CorpseMap, sizeof(corpseMapSeen)) != 0)) {
				std::memcpy(corpseMapSeen, CorpseMap, sizeof(corpseMapSeen));
				corpseCellsValid = true;
				FindCorpseCells(cells);
			}
			corpseMapSeenRevision = revision;
		}
		for (const uint32_t cell : cells) {
			const int x = static_cast<int>(cell % MapSize);
			const int y = static_cast<int>(cell / MapSize);
			const uint8_t byte = CorpseMap[x][y];
			const uint8_t id = byte & 0x1F;
			if (id == 0 || id > table.size())
				continue;
			const CorpseRecord &record = table[id - 1U];
			if (record.sprites == nullptr)
				continue;
			const uint8_t direction = byte >> 5;
			const ClxSpriteList list = record.listCount != 0
			    ? ClxSpriteSheet(record.sprites, record.listCount)[std::min<uint16_t>(direction, record.listCount - 1U)]
			    : ClxSpriteList(record.sprites);
			const std::optional<ClxSprite> frame = ListFrame(list, record.frame);
			if (!frame)
				continue;
			HostEntity &e = Append(KindCorpse, static_cast<uint32_t>(x + MapSize * y + 1), static_cast<float>(x) + 0.5F, static_cast<float>(y) + 0.5F);
			e.type = id;
			e.direction = direction;
			e.frame = ClampU16(record.frame);
			e.frameCount = ClampU16(list.numSprites());
			e.flags = FlagDead;
			if (!town && !IsLit({ x, y }))
				e.flags |= FlagHidden;
			const uint8_t *translation = nullptr;
			if (record.translation != 0 && record.translation <= Monsters.size()) {
				const MonsterRecord &owner = Monsters[record.translation - 1U];
				translation = owner.uniqueTrn.size() == 256 ? owner.uniqueTrn.data() : nullptr;
			}
			Sprite(e, frame, translation);
		}
	}

	void TownerEntities()
	{
		if (!town)
			return;
		for (size_t i = 0; i < Towners.size(); ++i) {
			const Towner &towner = Towners[i];
			HostEntity &e = Append(KindTowner, static_cast<uint32_t>(i + 1), static_cast<float>(towner.position.x) + 0.5F,
			    static_cast<float>(towner.position.y) + 0.5F);
			e.type = static_cast<uint32_t>(towner.type);
			e.frame = towner.animFrame;
			e.frameCount = towner.sprites ? ClampU16(towner.sprites->numSprites()) : 0;
			if (targets.monster == static_cast<int32_t>(i))
				e.flags |= FlagUnderCursor;
			if (!towner.sprites)
				e.flags |= FlagHidden;
			Sprite(e, ListFrame(towner.sprites, towner.animFrame));
		}
	}

	/// The direction a bookcase looks: away from its first wall neighbour of the tried directions.
	static uint8_t BookcaseDirection(const ObjectRecord &object)
	{
		static constexpr uint8_t LeftFirst[] = { 3, 5, 7, 1 };
		static constexpr uint8_t RightFirst[] = { 5, 3, 7, 1 };
		const bool left = object.type == OBJ_BOOKSHELF || object.type == OBJ_BOOKCASEL;
		for (const uint8_t d : left ? LeftFirst : RightFirst) {
			Point tile = object.position;
			switch (d) {
			case 1: ++tile.y; break;
			case 3: --tile.x; break;
			case 5: --tile.y; break;
			default: ++tile.x; break;
			}
			if (IsSolidWallTile(tile))
				return static_cast<uint8_t>((d + 4) & 7);
		}
		return 0;
	}

	[[gnu::flatten]] void ObjectEntities()
	{
		for (int i = 0; i < std::clamp(ActiveObjectCount, 0, MaxObjects); ++i) {
			const int32_t index = ActiveObjects[i];
			if (index < 0 || index >= MaxObjects)
				continue;
			const ObjectRecord &object = Objects[index];
			if (!InWorldGrid(object.position.x, object.position.y))
				continue;
			HostEntity &e = Append(KindObject, static_cast<uint32_t>(index + 1), static_cast<float>(object.position.x) + 0.5F,
			    static_cast<float>(object.position.y) + 0.5F);
			e.type = object.type >= 0 ? static_cast<uint32_t>(object.type) : 0;
			e.frame = ClampU16(static_cast<int64_t>(object.frame) - 1);
			e.frameCount = ClampU16(object.animLen != 0 ? object.animLen : (object.sprites ? object.sprites->numSprites() : 0));
			switch (object.type) {
			case 5:
			case 6:
			case 7:
			case 68:
			case 69:
			case 70:
				e.animation = object.selectionRegion == 0 ? 2 : 0;
				break;
			case OBJ_SARC:
			case 108:
				if (object.selectionRegion != 0) {
					e.animation = 0;
				} else {
					const bool opening = object.animated && object.animLen != 0 && object.frame < object.animLen;
					e.animation = opening ? 1 : 2;
					e.frameProgress = object.animLen != 0 ? std::clamp(static_cast<float>(object.frame) / static_cast<float>(object.animLen), 0.0F, 1.0F) : 1.0F;
				}
				break;
			case 1:
			case 42:
			case 74:
			case 105:
				e.animation = object.param4 != 0 ? 2 : 0;
				e.direction = 1;
				break;
			case 2:
			case 43:
			case 75:
			case 106:
				e.animation = object.param4 != 0 ? 2 : 0;
				e.direction = 7;
				break;
			case OBJ_BOOKSHELF:
			case OBJ_BOOKCASEL:
			case OBJ_BOOKCASER:
			case OBJ_BOOKSHELFR:
				e.direction = BookcaseDirection(object);
				break;
			default: break;
			}
			if (object.lit)
				e.lightRadius = ClampU16(LightRadius(object.lightId));
			if (targets.object == index)
				e.flags |= FlagUnderCursor;
			if (object.breakState == -1)
				e.flags |= FlagDead;
			if (!object.sprites)
				e.flags |= FlagHidden;
			if (render3d::IsObjectHiddenByPlacement(index))
				e.flags |= FlagPlaced3D;
			Sprite(e, object.frame >= 1 ? ListFrame(object.sprites, static_cast<int64_t>(object.frame) - 1) : std::nullopt);
		}
	}

	[[gnu::flatten]] void Items()
	{
		for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
			const int slot = FloorItems.ActiveFloorItems[static_cast<size_t>(i)];
			if (slot < 0 || slot >= FloorItemSlotCount)
				continue;
			const Item &item = FloorItems.FloorItemSlots[static_cast<size_t>(slot)];
			HostEntity &e = Append(KindItem, static_cast<uint32_t>(slot + 1), static_cast<float>(item.position.x) + 0.5F,
			    static_cast<float>(item.position.y) + 0.5F);
			e.type = item.curs;
			e.variant = static_cast<uint32_t>(item.magical);
			Animated(e, item.animInfo);
			if (targets.floorItem == slot)
				e.flags |= FlagUnderCursor;
			Sprite(e, AnimationFrameSprite(item.animInfo));
		}
	}

	[[gnu::flatten]] void MissileEntities()
	{
		for (const MissileRecord &missile : Missiles) {
			const MissilePosition &p = missile.position;
			// The drawing offset: a = x / 32 and b = y / 16 of the screen offset, in tiles.
			const float a = static_cast<float>(p.offset.x) / 32.0F;
			const float b = static_cast<float>(p.offset.y) / 16.0F;
			// A missile in flight (it moves) hovers above the ground; a standing one lies on it.
			const bool flying = p.velocity.x != 0 || p.velocity.y != 0;
			HostEntity &e = Append(KindMissile, StableMissileId(missile), static_cast<float>(p.tile.x) + 0.5F + (a + b) / 2.0F,
			    static_cast<float>(p.tile.y) + 0.5F + (b - a) / 2.0F, flying ? 0.5F : 0.0F);
			e.type = static_cast<uint32_t>(missile.missileId);
			e.direction = static_cast<uint8_t>(missile.direction & 7);
			e.animation = ClampU16(missile.direction);
			e.frame = ClampU16(static_cast<int64_t>(missile.animFrame) - 1);
			e.frameCount = ClampU16(missile.animLength);
			e.frameProgress = std::clamp((static_cast<float>(std::max(missile.animCounter, 0)) + static_cast<float>(TickFraction) / 128.0F)
			        / static_cast<float>(std::max(missile.animDelay + 1, 1)),
			    0.0F, 1.0F);
			e.lightRadius = ClampU16(LightRadius(missile.lightId));
			if (!missile.drawFlag)
				e.flags |= FlagHidden;
			const uint8_t *translation = nullptr;
			if (missile.uniqueTrn != 0)
				if (const MonsterRecord *caster = GetMissileSourceMonster(missile); caster != nullptr && caster->uniqueTrn.size() == 256)
					translation = caster->uniqueTrn.data();
			Sprite(e, ListFrame(missile.spriteFrames, static_cast<int64_t>(missile.animFrame) - 1), translation);
		}
	}
};

} // namespace

void KeepFrameEntityFindings(bool on)
{
	keepBetweenFrames = on;
}

void AppendFrameEntities(std::vector<HostEntity> &entities, std::vector<HostSpriteRef> &sprites)
{
	EntityPass pass { entities, sprites };
	pass.Heroes();
	pass.MonsterEntities();
	pass.Corpses();
	pass.TownerEntities();
	pass.ObjectEntities();
	pass.Items();
	pass.MissileEntities();
}

} // namespace morvellian
