#pragma once
// A companion's reflexes before it follows its order: drinking a healing or mana potion from the belt,
// stepping back from enemies when hurt, or recovering near the leader. Decided each tick from a small
// snapshot of the companion's vitals and the reflex memory of its order record.
// A reflex overrides the order and closes a running bridge step with the reason "reflex".
#include <cstdint>
#include <string_view>

#include "players/companion_party.hpp"
#include "players/player.hpp"

namespace morvellian {

struct CompanionVitals {
	int32_t life = 0;
	int32_t maxLife = 0;
	int32_t mana = 0;
	int32_t spellCost = 0; ///< a Sorcerer's Firebolt cost, else 0
	bool hasHealing = false;
	bool hasMana = false;
	bool ranged = false;
	int adjacent = 0; ///< enemies within one tile
	int nearest = 99; ///< the distance to the nearest enemy, 99 none
};

enum class ReflexDecision : uint8_t {
	None = 0,
	Drink = 1,
	DrinkMana = 2,
	Retreat = 3,
	Recover = 4,
};

[[nodiscard]] CompanionVitals GatherVitals(const Player &companion);
/// The reflex for the vitals; sets the low-life latch below 30% life without a healing potion and clears
/// it at 60% or more. `rate` is the game's ticks per second (0 reads as 20).
[[nodiscard]] ReflexDecision DecideReflex(const CompanionVitals &vitals, CompanionOrder &memory, uint32_t tick, int rate);
/// Acts on the reflexes this tick (drinks, retreats, recovers); true when a reflex acted and the order is
/// to wait.
bool RunReflexes(Player &companion, CompanionOrder &record);
/// Drinks the first belt potion of the kind (healing: Heal, FullHeal, Rejuv, FullRejuv; mana: Mana,
/// FullMana, Rejuv, FullRejuv) and remembers the drink; false when the belt holds none.
bool DrinkBeltPotion(Player &companion, CompanionOrder &record, bool healing, uint32_t tick);
/// "drink", "drink-mana", "retreat", "recover"; empty for none.
[[nodiscard]] std::string_view ReflexWord(ReflexDecision decision);

} // namespace morvellian
