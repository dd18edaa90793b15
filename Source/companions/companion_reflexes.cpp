/*
 * Decides whether a companion's survival needs override its order for this turn. RunReflexes
 * gathers the vitals, lets DecideReflex choose, drinks at most one potion and chooses again, then
 * retreats, recovers or hands the turn back to the order. The companion's order record doubles as
 * the memory between turns: the low-life latch, the time of the last drink, the active reflex and
 * whether a retreat was begun.
 */
#include "companions/companion_reflexes.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "companions/companion_behaviour.hpp"
#include "companions/companion_hiring.hpp"
#include "companions/companion_orders.hpp"
#include "companions/companion_searches.hpp"
#include "inventory/item_use.hpp"
#include "menus/menu_services.hpp"
#include "monsters/monster.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player_modes.hpp"
#include "players/player_spells.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

// The order is the order of preference in DrinkBeltPotion. Rejuvenation potions stand last in both
// lists, so they are spent only when no plain potion of the wanted sort is left.
constexpr std::array<item_misc_id, 4> HealingPotions { item_misc_id::Heal, item_misc_id::FullHeal, item_misc_id::Rejuv, item_misc_id::FullRejuv };
constexpr std::array<item_misc_id, 4> ManaPotions { item_misc_id::Mana, item_misc_id::FullMana, item_misc_id::Rejuv, item_misc_id::FullRejuv };

bool BeltHolds(const Player &player, const std::array<item_misc_id, 4> &kinds)
{
	return std::any_of(std::begin(player._pBelt), std::end(player._pBelt),
	    [&](const Item &item) { return !item.isEmpty() && std::find(kinds.begin(), kinds.end(), item.miscId) != kinds.end(); });
}

ReflexDecision RetreatOrRecover(const CompanionVitals &vitals)
{
	return vitals.nearest <= 3 ? ReflexDecision::Retreat : ReflexDecision::Recover;
}

// The product is taken in 64 bits, since life times 100 can overflow 32. The result is rounded
// down: 1919 of 6400 gives 29, below the limit of 30, while 1920 gives exactly 30. A maximum of 0
// counts as full life, so no reflex starts from it.
int LifePercent(const CompanionVitals &vitals)
{
	return vitals.maxLife > 0 ? static_cast<int>(static_cast<int64_t>(vitals.life) * 100 / vitals.maxLife) : 100;
}

void CloseStepForReflex(CompanionOrder &record)
{
	if (!record.step.done)
		EndCompanionStep(record, "reflex");
}

// True means the reflex keeps the turn; false clears the active reflex and lets the order run.
bool Retreat(Player &companion, CompanionOrder &record, int percentAtStart, int32_t maxLife)
{
	bool cancelAttack = false;
	if (IsShooting(companion)) {
		// A shot in progress is finished at half life or more. The percentage is the one from
		// before any potion this turn, so a companion that began at 45 and drank still breaks off.
		if (percentAtStart >= 50 || maxLife <= 0) {
			record.activeReflex = 0;
			return false;
		}
		cancelAttack = true;
	}
	if (ModeOf(companion) == PlayerMode::Stand || IsPlayerWalking(companion) || IsShooting(companion)) {
		// The tile is looked for before the shot is cancelled, so a shot is not wasted when there
		// is nowhere to go.
		const std::optional<Point> tile = FindRetreatTile(companion);
		if (!tile) {
			record.activeReflex = 0;
			return false;
		}
		if (cancelAttack)
			StartStand(companion, static_cast<Direction>(companion._pDir));
		if (!WalkTo(companion, *tile, record)) {
			record.activeReflex = 0;
			return false;
		}
		// DecideReflex reads this flag: once a retreat was begun, a ranged companion at 50 percent
		// or more stands its ground.
		record.retreatStarted = true;
		record.action = "retreat";
	}
	record.activeReflex = static_cast<uint8_t>(ReflexDecision::Retreat);
	CloseStepForReflex(record);
	return true;
}

// Keeps the turn on every path, so the order does not run while the companion recovers.
bool Recover(Player &companion, CompanionOrder &record)
{
	record.activeReflex = static_cast<uint8_t>(ReflexDecision::Recover);
	CloseStepForReflex(record);
	// A shot is broken off only when its target can no longer be hit.
	if (IsShooting(companion) && !CanHit(companion, record.target, false))
		StartStand(companion, static_cast<Direction>(companion._pDir));
	if (ModeOf(companion) != PlayerMode::Stand || HasWalkPath(companion))
		return true;
	const Player *leader = CompanionLeader(companion);
	// If regrouping fails, the code goes on to the ranged strike below.
	if (leader != nullptr && TileDistance(TileOf(companion), TileOf(*leader)) > 2 && Regroup(companion, record, 2))
		return true;
	if (IsRangedCompanion(companion)) {
		const int target = PickTarget(companion, record, TileOf(companion), 10);
		if (target >= 0 && CanHit(companion, target, false) && HasSpellMana(companion)) {
			CompanionStrike(companion, record, target);
			return true;
		}
	}
	record.action = "recover";
	return true;
}

} // namespace

CompanionVitals GatherVitals(const Player &companion)
{
	CompanionVitals vitals;
	vitals.life = companion._pHitPoints;
	vitals.maxLife = companion._pMaxHP;
	vitals.mana = companion._pMana;
	// A cost of 0 for the other classes keeps them from ever choosing a mana potion in
	// DecideReflex.
	vitals.spellCost = companion._pClass == 2 ? GetManaCost(companion, SpellID::Firebolt) : 0;
	vitals.hasHealing = BeltHolds(companion, HealingPotions);
	vitals.hasMana = BeltHolds(companion, ManaPotions);
	vitals.ranged = IsRangedCompanion(companion);
	const Point own { companion.position.tile.x, companion.position.tile.y };
	for (const uint32_t index : ActiveMonsterIndices()) {
		if (!IsCompanionEnemy(static_cast<int>(index)))
			continue;
		const Monster &monster = Monsters[index];
		const int distance = TileDistance(monster.tile(), own);
		// Adjacent means a distance of 0 or 1.
		if (distance < 2)
			++vitals.adjacent;
		vitals.nearest = std::min(vitals.nearest, distance);
	}
	return vitals;
}

// The tests run in order of urgency and the first match decides. The only thing written to the
// memory is the low-life latch, but that makes a second call in the same turn depend on the first.
ReflexDecision DecideReflex(const CompanionVitals &vitals, CompanionOrder &memory, uint32_t tick, int rate)
{
	if (rate <= 0)
		rate = 20;
	const int percent = LifePercent(vitals);
	// The gap between 30 and 60 stops flickering: latched at 25 percent, the companion still keeps
	// away at 45 and is released at 60.
	if (memory.lowLifeLatch && percent >= 60)
		memory.lowLifeLatch = false;
	// One and a half seconds between drinks: 30 ticks at a rate of 20. Before the first drink the
	// stored tick means nothing, so drankRecently is tested first.
	const bool fresh = !memory.drankRecently || tick - memory.lastDrinkTick >= static_cast<uint32_t>(3 * rate / 2);
	if (vitals.hasHealing && fresh && (percent < 40 || (vitals.adjacent >= 2 && percent < 60)))
		return ReflexDecision::Drink;
	if (vitals.spellCost > 0 && vitals.mana < vitals.spellCost && vitals.hasMana && fresh && vitals.nearest <= 10)
		return ReflexDecision::DrinkMana;
	// A companion that still has a healing potion but must wait to drink it is not latched here.
	if (percent < 30 && !vitals.hasHealing) {
		memory.lowLifeLatch = true;
		return RetreatOrRecover(vitals);
	}
	if (memory.lowLifeLatch)
		return RetreatOrRecover(vitals);
	// From here on only ranged companions react. With nobody adjacent, at 45 percent an enemy at
	// distance 2 causes a retreat and one at distance 3 does not.
	if (!vitals.ranged || (vitals.adjacent == 0 && (percent >= 50 || vitals.nearest > 2)))
		return ReflexDecision::None;
	if (memory.retreatStarted)
		return percent < 50 ? ReflexDecision::Retreat : ReflexDecision::None;
	return ReflexDecision::Retreat;
}

bool RunReflexes(Player &companion, CompanionOrder &record)
{
	const uint32_t tick = CompanionGameTick();
	const int rate = CompanionTickRate();
	CompanionVitals vitals = GatherVitals(companion);
	const int percentAtStart = LifePercent(vitals);
	ReflexDecision decision = DecideReflex(vitals, record, tick, rate);
	if (decision == ReflexDecision::Drink || decision == ReflexDecision::DrinkMana) {
		DrinkBeltPotion(companion, record, decision == ReflexDecision::Drink, tick);
		vitals = GatherVitals(companion);
		// After a drink the waiting time has just restarted, so this second decision cannot ask
		// for another potion.
		decision = DecideReflex(vitals, record, tick, rate);
	}
	const bool retreating = record.activeReflex == static_cast<uint8_t>(ReflexDecision::Retreat);
	// A companion told to hold may drink but does not leave its post. A retreat already under way
	// is still allowed to finish its walk.
	if (record.kind == CompanionOrderKind::HoldOrder || (decision != ReflexDecision::Retreat && decision != ReflexDecision::Recover)) {
		if (retreating && (ModeOf(companion) != PlayerMode::Stand || HasWalkPath(companion)))
			return true;
		record.activeReflex = 0;
		return false;
	}
	// A retreat in motion is not planned anew each turn, which could make the companion turn back
	// and forth.
	if (retreating && (IsPlayerWalking(companion) || HasWalkPath(companion)))
		return true;
	if (decision == ReflexDecision::Retreat)
		return Retreat(companion, record, percentAtStart, vitals.maxLife);
	return Recover(companion, record);
}

bool DrinkBeltPotion(Player &companion, CompanionOrder &record, bool healing, uint32_t tick)
{
	// Kinds form the outer loop, so a plain potion in a later slot is drunk before a rejuvenation
	// potion in the first.
	for (const item_misc_id kind : healing ? HealingPotions : ManaPotions) {
		for (int slot = 0; slot < MaxBeltItems; ++slot) {
			Item &item = companion._pBelt[slot];
			if (item.isEmpty() || item.miscId != kind)
				continue;
			UseItem(companion, kind, SpellID::Null, InvLocBeltFirst + slot);
			item.clear();
			RecalculateScrollSpells(companion);
			GetMenuServices().RedrawEverything();
			// Healing and mana potions share this one time stamp, so drinking either delays both.
			record.lastDrinkTick = tick;
			record.lastDrinkKind = healing ? 1 : 2;
			record.drankRecently = true;
			return true;
		}
	}
	return false;
}

std::string_view ReflexWord(ReflexDecision decision)
{
	switch (decision) {
	case ReflexDecision::Drink: return "drink";
	case ReflexDecision::DrinkMana: return "drink-mana";
	case ReflexDecision::Retreat: return "retreat";
	case ReflexDecision::Recover: return "recover";
	default: return {};
	}
}

} // namespace morvellian
