/*
 * Draws a shrine's kind by rejection: a candidate from GameRandomBelow is thrown away and redrawn
 * until it fits the level type and the game kind. Both public draws share DrawShrineKind and
 * differ only in whether kind 8 may come out. A separate check tells whether the gameplay option
 * blocks a given object.
 */
#include "objects/shrines.hpp"

#include <array>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "objects/object.hpp"
#include "options/options.hpp"

namespace morvellian {

namespace {

using enum ShrineAvailability;

// Indexed by shrine kind, so the order is the data: kinds 2, 3, 8 and 32 are for single player
// only, 18 and 25 for multiplayer only.
constexpr std::array<ShrineAvailability, ShrineKindCount> Availability { Any, Any, SinglePlayerOnly, SinglePlayerOnly, Any, Any, Any,
	Any, SinglePlayerOnly, Any, Any, Any, Any, Any, Any, Any, Any, Any, MultiplayerOnly, Any, Any, Any, Any, Any, Any,
	MultiplayerOnly, Any, Any, Any, Any, Any, Any, SinglePlayerOnly, Any };

/// Kind 7 (Enchanted) needs the doors and chests of the first two level types.
constexpr int EnchantedShrine = 7;
/// Kind 8 (Thaumaturgic) refills chests: never drawn by the operate-time rule.
constexpr int ThaumaturgicShrine = 8;

int DrawShrineKind(bool allowThaumaturgic)
{
	// Kinds 26 to 33 can come out only while AshmournActive is set.
	const int count = AshmournActive ? ShrineKindCount : ClassicShrineKindCount;
	while (true) {
		const int kind = GameRandomBelow(count);
		if (kind < 0 || kind >= ShrineKindCount)
			continue;
		if (!allowThaumaturgic && kind == ThaumaturgicShrine)
			continue;
		if (kind == EnchantedShrine && CurrentLevelType != DTYPE_CATHEDRAL && CurrentLevelType != DTYPE_CATACOMBS)
			continue;
		const ShrineAvailability availability = Availability[kind];
		if (MultiplayerFlag ? availability == SinglePlayerOnly : availability == MultiplayerOnly)
			continue;
		return kind;
	}
}

} // namespace

ShrineAvailability GetShrineAvailability(int kind)
{
	// A kind outside 0..33 has no table entry and counts as Any.
	return kind >= 0 && kind < ShrineKindCount ? Availability[kind] : Any;
}

int RandomShrineKind()
{
	return DrawShrineKind(false);
}

int RandomShrineKindAtSpawn()
{
	return DrawShrineKind(true);
}

bool IsBlockedCripplingShrine(const DungeonObject &object)
{
	if (!*OptionsInstance().Gameplay.disableCripplingShrines)
		return false;
	switch (object.type) {
	case OBJ_SHRINEL:
	case OBJ_SHRINER: return object.param1 == 9 || object.param1 == 16 || object.param1 == 23 || object.param1 == 33;
	case OBJ_GOATSHRINE:
	case OBJ_CAULDRON: return true;
	default: return false;
	}
}

} // namespace morvellian
