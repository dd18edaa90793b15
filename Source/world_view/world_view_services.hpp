#pragma once
// What the world drawing reads of the world that other areas own: the level's piece tables, who stands on
// each tile, the sprites of monsters, town people, objects, ground items and missiles, and what the corpse
// table needs of the level's monster types.
//
// Callers reach them through `GetWorldViewServices()`. Real: the level's piece tables and tile data
// (levels/), the player map and what is under the cursor (players/, items/), the monster map, the monsters
// and their types (monsters/), the object table and map with the level's object graphics (objects/), and
// the missile list with the missile and missile sprite tables (missiles/, world/), and the town people of the
// towner table (towners/). A client of a host-authoritative game draws players and monsters with the slides
// of multiplayer/async_net.hpp. Tests install a world of their own with `SetWorldViewServices`.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "render/clx_sprite.hpp"
#include "view/animation.hpp"
#include "items/item.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct Monster;
struct Player;

/// The level's pieces as the world drawing reads them.
struct LevelPieceTables {
	/// The bits of `flags`.
	static constexpr uint8_t Solid = 0x01;
	static constexpr uint8_t BlocksMissiles = 0x04;
	/// The wall may turn transparent; its left half may, its right half may.
	static constexpr uint8_t Transparent = 0x08;
	static constexpr uint8_t LeftHalfTransparent = 0x10;
	static constexpr uint8_t RightHalfTransparent = 0x20;

	/// Flags per piece id.
	const uint8_t *flags = nullptr;
	/// 16 micro-tile words per piece id, one piece after the other; word 2 r is the left and word 2 r + 1
	/// the right half of row r from the bottom. 0 is none; else bits 12-14 the tile kind and bits 0-11 the
	/// block number.
	const uint16_t *micros = nullptr;
	size_t pieceCount = 0;
	/// Words used per piece (even).
	uint8_t microTileCount = 0;
	/// The tile blocks: the little-endian u32 at byte 4 b is the offset of block b in the same bytes, the one
	/// after it where the block ends.
	std::span<const uint8_t> tileData;
	/// The special pieces: `SpecialPieceMap` value n selects frame n - 1.
	std::optional<ClxSpriteList> SpecialPieceSprites;
};

/// A monster as the world drawing draws it.
struct MonsterSprite {
	/// The frame its animation shows now; none without a sprite list.
	std::optional<ClxSprite> sprite;
	/// Walking offset and the authoritative correction offset, in pixels.
	Displacement walk;
	Displacement correction;
	/// 2 walking south, 3 walking sideways, 15 petrified; the direction 0 ... 7.
	uint8_t mode = 0;
	uint8_t direction = 0;
	bool hidden = false;
	/// The unique monster's colour translation; null for an ordinary monster.
	const uint8_t *uniqueTrn = nullptr;
	/// The translated name for the log: the unique's name or the type's.
	std::string_view name;
};

/// An object on a tile.
struct ObjectSprite {
	/// The owner's id, for the HD art and the cursor.
	int id = -1;
	/// Its own tile (a large object is also found from its other tiles).
	Point tile;
	/// Frame (current frame - 1) of its sprite list.
	std::optional<ClxSprite> sprite;
	bool lit = false;
	bool preDraw = false;
};

/// A missile of the active list.
struct MissileSprite {
	/// 0 none, 1 stopped by monsters and players (the missile type's data).
	uint8_t movementKind = 0;
	/// Position offset in pixels; velocity and distance travelled in 1/65536 pixels.
	Displacement offset;
	Displacement velocity;
	Displacement travelled;
	Point tile;
	Point startTile;
	/// Frame (current frame - 1) of its sprite list, and the list's x offset.
	std::optional<ClxSprite> sprite;
	int32_t xOffset = 0;
	bool draw = false;
	bool lit = false;
	/// Drawn before the other sprites of its tile.
	bool pre = false;
	/// Drawn through the caster's unique colours (`casterTrn`; plainly when the caster has none).
	bool uniqueColours = false;
	const uint8_t *casterTrn = nullptr;
};

/// The sprites of a missile graphic: one list, or a sheet of one list per direction.
struct MissileGraphicSprites {
	const uint8_t *data = nullptr;
	uint16_t listCount = 0;
	int32_t xOffset = 0;
};

/// A death animation: one list or a sheet of one list per direction.
struct DeathAnimation {
	const uint8_t *data = nullptr;
	uint16_t listCount = 0;
	int32_t frameCount = 0;
	uint16_t width = 0;
};

/// A monster as the corpse table reads it.
struct CorpseMonster {
	bool unique = false;
	/// Its level monster type.
	size_t typeSlot = 0;
	uint8_t corpseId = 0;
	int lightId = -1;
};

class WorldViewServices {
public:
	virtual ~WorldViewServices() = default;

	// The level.
	[[nodiscard]] virtual LevelPieceTables PieceTables();

	// Players.
	/// The player map cell: index + 1, its complement while walking in, 0 for none.
	[[nodiscard]] virtual int8_t PlayerMapCell(Point tile);
	[[nodiscard]] virtual int PlayerUnderCursor();
	/// The offset a client of a host-authoritative game draws the player with, sliding it to where the
	/// last world put it; 0, 0 elsewhere.
	[[nodiscard]] virtual Displacement GetPlayerCorrectionOffset(const Player &player);
	/// The companions' order overlay or listening indication.
	[[nodiscard]] virtual bool IsCompanionOrderOverlayShown();

	// Monsters and town people (the town's monster map names town people).
	[[nodiscard]] virtual int16_t MonsterMapCell(Point tile);
	[[nodiscard]] virtual std::optional<MonsterSprite> MonsterForDrawing(size_t index);
	/// The offset a client of a host-authoritative game draws the monster with, sliding it to where the last
	/// world put it; 0, 0 elsewhere.
	[[nodiscard]] virtual Displacement GetMonsterCorrectionOffset(const Monster &monster);
	/// The current frame of towner `index` (towners/towners.hpp); none without sprites.
	[[nodiscard]] virtual std::optional<ClxSprite> TownPersonForDrawing(size_t index);
	/// The monster or town person under the cursor, -1 for none.
	[[nodiscard]] virtual int MonsterUnderCursor();

	// Objects.
	/// The object on the tile, also from the other tiles of a large object; its id is its slot.
	[[nodiscard]] virtual std::optional<ObjectSprite> ObjectAtTile(Point tile);
	[[nodiscard]] virtual int ObjectUnderCursor();

	// Ground items (floor/floor_items.hpp).
	/// The item map cell: ground item index + 1, 0 for none.
	[[nodiscard]] virtual int8_t ItemMapCell(Point tile);
	[[nodiscard]] virtual const Item *GroundItem(int index);
	[[nodiscard]] virtual int ItemUnderCursor();
	[[nodiscard]] virtual uint8_t ItemOutlineColour(const Item &item) { return morvellian::ItemOutlineColor(item, false); }
	[[nodiscard]] virtual bool IsStoreOpen();

	// Missiles.
	/// The active missiles in list order, read afresh on each call; the span holds until the next call.
	[[nodiscard]] virtual std::span<const MissileSprite> ActiveMissiles();
	/// Where missile `index` of the last `ActiveMissiles` was drawn this frame (a stopping missile stays
	/// there). A world that answers `ActiveMissiles` itself answers this too.
	virtual void SetMissileRenderPosition(size_t index, Point tile, Displacement offset);
	/// Some missile must be drawn before the other sprites of its tile.
	[[nodiscard]] virtual bool MissilePreDrawFlag();
	/// Outside the map, a missile-blocking piece, or an object that missiles cannot pass.
	[[nodiscard]] virtual bool IsMissileBlockedByTile(Point tile);
	/// The loaded sprites of a missile graphic; none for an unknown or unloaded graphic.
	[[nodiscard]] virtual std::optional<MissileGraphicSprites> MissileGraphic(int graphic);

	// What the corpse table reads of the level's monster types and monsters.
	[[nodiscard]] virtual size_t LevelMonsterTypeCount();
	[[nodiscard]] virtual int16_t LevelMonsterTypeId(size_t slot);
	[[nodiscard]] virtual DeathAnimation LevelMonsterTypeDeath(size_t slot);
	virtual void SetLevelMonsterTypeCorpseId(size_t slot, uint8_t id);
	/// The active monsters' indices, in active-list order.
	[[nodiscard]] virtual std::span<const uint32_t> ActiveMonsters();
	[[nodiscard]] virtual CorpseMonster MonsterForCorpse(size_t index);
	virtual void SetMonsterCorpseId(size_t index, uint8_t id);
};

WorldViewServices &GetWorldViewServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
WorldViewServices *SetWorldViewServices(WorldViewServices *services);

} // namespace morvellian
