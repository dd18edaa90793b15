#pragma once
// The missiles of the current level: the missile record, the list that holds them in creation order, and
// `SpawnMissile`, the one way that players, monsters, traps, objects, spells and other missiles create a
// missile.
//
// The list owns its records and never moves them, so a `Missile` reference stays valid until the record
// is removed (`DeleteFlaggedMissiles` and `ClearMissiles`, missiles/missile_processing.hpp). Missiles that
// are spawned while the per-tick walk runs are appended and processed in the same tick.
#include <cstdint>
#include <list>
#include <optional>

#include "render/clx_sprite.hpp"
#include "view/animation.hpp"
#include "utils/rectangle.hpp"
#include "world/missile_data.hpp"

namespace morvellian {

struct Player;
struct Monster;

/// Whom a missile can hit: Monsters (a player's missile: monsters and other players), Players (a
/// monster's or a trap's), Both.
enum class TargetKind : uint8_t {
	Monsters = 0,
	Players = 1,
	Both = 2
};

/// A missile's place: screen-pixel offsets and 16.16 fixed-point pixel vectors, and tiles of the level
/// grid.
struct MissilePosition {
	Displacement offset;
	/// Pixels per tick, 16.16.
	Displacement velocity;
	/// Pixels travelled from `start`, 16.16.
	Displacement traveled;
	WorldTilePosition tile;
	WorldTilePosition start;
	/// Where the missile was last drawn.
	WorldTilePosition renderTile;
	Displacement renderOffset;
};

struct Missile {
	MissileID missileId = MissileID::Arrow;
	MissilePosition position;
	/// The sprite list of the direction drawn (0..15).
	int32_t direction = 0;
	int32_t spellLevel = 0;
	/// The missile has ended; it leaves the list at the next deletion pass.
	bool deleteFlag = false;
	uint8_t graphic = MissileGraphicNone;
	MissileGraphicFlags spriteFlags = MissileGraphicFlags::None;
	std::optional<ClxSpriteList> spriteFrames;
	int32_t animDelay = 0;
	int32_t animLength = 0;
	uint16_t animWidth = 0;
	int16_t animWidth2 = 0;
	int32_t animCounter = 0;
	/// +1 or -1.
	int32_t animStep = 0;
	/// 1-based.
	int32_t animFrame = 0;
	bool drawFlag = false;
	/// Drawn with its tile's light (otherwise unlit).
	bool lightFlag = false;
	/// Drawn before the other things on its tile.
	bool preFlag = false;
	/// The colour translation of the unique monster that fired it, plus 1; 0 for none.
	int32_t uniqueTrn = 0;
	/// Remaining lifetime in ticks.
	int32_t range = 0;
	/// The creating player or monster; -1 for none (traps).
	int32_t source = -1;
	TargetKind targetKind = TargetKind::Monsters;
	int32_t damage = 0;
	/// The last collision test hit a target.
	bool hitFlag = false;
	/// Ticks travelled.
	int32_t distance = 0;
	int32_t lightId = -1;
	int32_t wanderIndex = 0;
	int32_t aux1 = 0;
	int32_t aux2 = 0;
	int32_t aux3 = 0;
	int32_t aux4 = 0;
	int32_t aux5 = 0;
	int32_t aux6 = 0;
	int32_t aux7 = 0;
	bool limitReached = false;
	/// The occupancy of the tile last examined by the collision test.
	uint16_t lastCollisionTarget = 0;
};

/// What `SpawnMissile` hands a creation handler.
struct AddMissileParameter {
	WorldTilePosition destination;
	uint8_t direction = 0;
	Missile *parent = nullptr;
	/// Set by a handler that refuses the missile (it then also sets the missile's `deleteFlag`).
	bool cancelled = false;
};

/// The level's missiles in creation order.
extern std::list<Missile> Missiles;

/// Creates a missile of the kind at the source tile and runs its creation handler; none when the
/// Survivors mode forbids the kind, the kind has no data row, or the handler refused it. Without a cast
/// sound the kind's own plays; -1 plays none.
Missile *SpawnMissile(Point source, Point destination, int direction, MissileID id, TargetKind targetKind, int sourceIndex,
    int damage, int spellLevel, Missile *parent = nullptr, std::optional<int16_t> castSound = std::nullopt);

/// The player who fired the missile (a Monsters or Both missile with a source), or null.
[[nodiscard]] Player *GetMissileSourcePlayer(const Missile &missile);
/// The monster who fired the missile (a Players missile whose source slot holds a monster of one of the
/// level's types), or null.
[[nodiscard]] Monster *GetMissileSourceMonster(const Missile &missile);

} // namespace morvellian
