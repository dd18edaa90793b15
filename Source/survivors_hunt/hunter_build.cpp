/*
 * Turns level-up drafts into weapon and passive ranks for the selected hunter. A slot is selected
 * first, BeginHunterBuild attaches a player and a seed, then a draft runs from DrawDraftOffers
 * through any rerolls and banishes to TakeDraftOffer or SkipDraft, which close it. IsGiftEligible
 * is the common gate: the draw, the replacement pick, the taking and the cards all ask it, so rank
 * caps, weapon slots and banishes are decided in one place. Snapshots copy the shared part alone;
 * cooldown ticks, rite totals, camp bonuses and the generator stay behind.
 */
#include "survivors_hunt/hunter_build.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "players/player.hpp"

namespace morvellian {

namespace {

// The row number is the weapon's gift id, so the rank arrays and the starting weapons in
// BeginHunterBuild depend on this order. The passive in the fourth column must reach rank 2 before
// the weapon may go from rank 5 to 6; after it come the cooldown in milliseconds and the damage
// percentage.
constexpr WeaponGift Weapons[GiftWeaponCount] = {
	{ "Ember", "ASHMOURN COVENANT", "homing aim, rapid fire bolts", PassiveMight, 650, 100, "each bolt adds a fireball" },
	{ "Warbow", "WINDFORCE", "arrows seek separate enemies", PassiveMultiplicity, 850, 100, "+2 aimed arrows" },
	{ "Fireball", "ARMAGEDDON", "explosions strike clustered foes", PassiveMight, 1600, 170, "+2 explosions" },
	{ "Charged Bolts", "THUNDERSTORM", "wandering bolts spread in a fan", PassiveQuickening, 1450, 65, "adds piercing lightning" },
	{ "Storm Ring", "EYE OF THE STORM", "piercing lightning in all directions", PassiveSoulReach, 2400, 80, "adds 8 charged bolts" },
	{ "Holy Bolt", "HEAVEN'S JUDGMENT", "slays undead; evolved adds lightning", PassiveRenewal, 1000, 180, "lightning strikes living foes" },
	{ "Fire Wall", "INFERNAL PRISON", "burning ground under pursuing foes", PassiveFortitude, 3000, 60, "more patches, double duration" },
	{ "Flame Wave", "SEA OF FLAMES", "broad waves pass through enemies", PassiveMultiplicity, 2600, 100, "wider flame fan" },
	{ "Blood Star", "BLOOD MOON", "magic stars hit several targets", PassiveRenewal, 1300, 125, "+2 magic stars" },
	{ "Sanctified Edge", "AEGIS OF HARROWMERE", "automatic melee swing at nearby foes", PassiveFortitude, 1800, 160, "cleaves adjacent foes" },
};

struct NamedGift {
	const char *name;
	const char *description;
};
// Ordered like GiftPassive, because partner values and passive ids both index it: gift 13 is row
// 13 - 10 = 3, Fortitude.
constexpr NamedGift Passives[GiftPassiveCount] = {
	{ "Might", "+4 damage to every weapon" },
	{ "Quickening", "5% faster independent cooldowns" },
	{ "Soul Reach", "+1 soul pickup range" },
	{ "Fortitude", "+10 maximum life, +4% elemental ward" },
	{ "Renewal", "regenerate 1 HP each second" },
	{ "Multiplicity", "+1 projectile to aimed weapons" },
};
constexpr NamedGift Rites[3] = {
	{ "Blood Rite", "+3 permanent damage for this run" },
	{ "Life Rite", "+5 maximum life for this run" },
	{ "Soul Rite", "+1 pickup range for this run" },
};

std::array<HunterBuild, HunterBuildSlots> SurvivorsHunterTable;
uint32_t SurvivorsCurrentHunter = 0;

// Advances a xorshift state and returns it. Zero would map to zero forever, so a build has to hold
// a nonzero state.
uint32_t StepGenerator(HunterBuild &build)
{
	uint32_t x = build.generator;
	x ^= x << 13;
	x ^= x >> 17;
	x ^= x << 5;
	build.generator = x;
	return x;
}

// Raises base and effective life together, in units of 1/64 point: 5 points become 320. Amounts
// above 1000 points count as 1000.
void GrantLife(Player *player, uint32_t amount)
{
	if (player == nullptr)
		return;
	const int32_t grant = static_cast<int32_t>(64 * std::min(amount, 1000U));
	const int32_t oldMaxBase = player->_pMaxHPBase;
	const int32_t oldMax = player->_pMaxHP;
	player->_pMaxHPBase += grant;
	player->_pMaxHP += grant;
	// Current life is cut to the old maximum before the grant, so it cannot end above the new one.
	// At 30 of 40 points, a grant of 10 gives 40 of 50.
	player->_pHPBase = std::min(player->_pHPBase, oldMaxBase) + grant;
	player->_pHitPoints = std::min(player->_pHitPoints, oldMax) + grant;
	RedrawLifeDisplayOf(*player);
}

} // namespace

const WeaponGift &GetWeaponGift(uint32_t weapon)
{
	return Weapons[std::min(weapon, GiftWeaponCount - 1)];
}

// Clamps instead of refusing, so slot 7 selects slot 3 and the selected index stays inside the
// table.
void SelectHunterBuild(uint32_t slot)
{
	SurvivorsCurrentHunter = std::min(slot, HunterBuildSlots - 1);
}

uint32_t SelectedHunterBuildSlot()
{
	return SurvivorsCurrentHunter;
}

HunterBuild &SelectedHunterBuild()
{
	return SurvivorsHunterTable[SurvivorsCurrentHunter];
}

HunterBuild &HunterBuildOf(uint32_t slot)
{
	return SurvivorsHunterTable[std::min(slot, HunterBuildSlots - 1)];
}

void ResetAllHunterBuilds(uint32_t localSlot)
{
	SurvivorsHunterTable.fill(HunterBuild {});
	SelectHunterBuild(localSlot);
}

// The player pointer goes back to null too, so drafts are not drawn and weapons do not fire until
// a player is attached again.
void ResetHunterBuild()
{
	SelectedHunterBuild() = HunterBuild {};
}

void BeginHunterBuild(Player &player, const SurvivorsGiftBonuses &camp, uint32_t seed)
{
	HunterBuild &build = SelectedHunterBuild();
	build = HunterBuild {};
	build.player = &player;
	build.camp = camp;
	build.generator = seed == 0 ? 0x9E3779B9U : seed;
	// Gives at most 3 + 10 = 13 rerolls, which is the bound ApplyHunterBuild accepts; the two
	// limits have to change together.
	build.shared.rerolls += static_cast<uint32_t>(std::clamp(camp.rerollBonus, 0, 10));
	GrantLife(&player, static_cast<uint32_t>(std::clamp(camp.maxLifeBonus, 0, 1000)));
	auto give = [&](uint32_t weapon) { build.shared.weaponRanks[weapon] = 1; };
	// The numbers given are rows of Weapons: class 3 starts with 9 and 4, Sanctified Edge and
	// Storm Ring, both at rank 1.
	switch (player._pClass) {
	case 0:
	case 5: give(9); break;
	case 1: give(1), give(5); break;
	case 2: give(0), give(3); break;
	case 3: give(9), give(4); break;
	case 4: give(1), give(8); break;
	default: give(0); break;
	}
}

void GrantHunterMaxLife(uint32_t amount)
{
	GrantLife(SelectedHunterBuild().player, amount);
}

HunterBuildSnapshot SnapshotHunterBuild()
{
	return SelectedHunterBuild().shared;
}

uint32_t OwnedWeaponCount(const HunterBuildSnapshot &build)
{
	return static_cast<uint32_t>(std::count_if(build.weaponRanks.begin(), build.weaponRanks.end(), [](uint32_t rank) { return rank != 0; }));
}

// All bounds are tested before the first write, so a refused snapshot leaves the slot untouched.
// Unlike the selecting calls, an out-of-range slot is an error here and is not clamped.
bool ApplyHunterBuild(uint32_t slot, const HunterBuildSnapshot &s)
{
	if (slot >= HunterBuildSlots || s.rerolls > 13 || s.skips > 2 || s.banishes > 2 || OwnedWeaponCount(s) > HunterWeaponSlots)
		return false;
	if (std::any_of(s.weaponRanks.begin(), s.weaponRanks.end(), [](uint32_t rank) { return rank > 6; })
	    || std::any_of(s.passiveRanks.begin(), s.passiveRanks.end(), [](uint32_t rank) { return rank > 5; })
	    || std::any_of(s.offers.begin(), s.offers.end(), [](uint32_t offer) { return offer > GiftNone; }))
		return false;
	HunterBuild &build = SurvivorsHunterTable[slot];
	build.shared = s;
	build.shared.padding = {};
	build.player = slot < PlayerTable.size() ? &PlayerTable[slot] : nullptr;
	return true;
}

// Sums in 64 bits so the addition cannot wrap, then caps the result: Soul Reach 5, rites 20 and
// camp 3 make 28, returned as 24. A negative camp bonus counts as zero.
uint32_t GetSoulPickupRange()
{
	const HunterBuild &build = SelectedHunterBuild();
	const uint64_t range = uint64_t { build.shared.passiveRanks[PassiveSoulReach] } + build.ritePickup + static_cast<uint32_t>(std::max(build.camp.pickupRadiusBonus, 0));
	return static_cast<uint32_t>(std::min<uint64_t>(range, 24));
}

bool IsGiftEligible(GiftId id)
{
	const HunterBuildSnapshot &build = SelectedHunterBuild().shared;
	if (id >= GiftFirstRite)
		return id <= GiftSoulRite;
	// Rites have already returned, so the id is below 16 and fits the banished array.
	if (build.banished[id] != 0)
		return false;
	if (id >= GiftFirstPassive)
		return build.passiveRanks[id - GiftFirstPassive] < 5;
	const uint32_t rank = build.weaponRanks[id];
	// A new weapon needs a free slot, while an owned one can still rise when all six are taken.
	if (rank == 0)
		return OwnedWeaponCount(build) < HunterWeaponSlots;
	if (rank <= 4)
		return true;
	// The last step is the evolution: Ember at rank 5 stays out of the draft until Might is at
	// least 2. Rank 6 falls through to false.
	if (rank == 5)
		return build.passiveRanks[Weapons[id].partner] >= 2;
	return false;
}

std::vector<GiftId> CollectEligibleGifts()
{
	std::vector<GiftId> gifts;
	for (GiftId id = 0; id < GiftFirstRite; ++id) {
		if (IsGiftEligible(id))
			gifts.push_back(id);
	}
	return gifts;
}

void DrawDraftOffers()
{
	HunterBuild &build = SelectedHunterBuild();
	if (build.player == nullptr)
		return;
	std::vector<GiftId> pool = CollectEligibleGifts();
	// Rites only fill a short pool. With one eligible gift, Blood Rite and Life Rite join it; the
	// pool therefore holds at least three entries and the modulo below never divides by zero.
	for (GiftId rite = GiftFirstRite; pool.size() < 3 && rite <= GiftSoulRite; ++rite)
		pool.push_back(rite);
	for (GiftId &offer : build.shared.offers) {
		const uint32_t x = StepGenerator(build);
		// The pick is erased from the pool, so the three offers differ. For example, x = 13 with
		// five entries takes entry 3, and the next pick is among four.
		const size_t pick = x % pool.size();
		offer = pool[pick];
		pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(pick));
	}
	build.shared.draftOpen = 1;
}

// Draws from the eligible gifts plus all three rites, less whatever is on offer now. The list can
// be empty only when the offers are the three rites and nothing else is eligible.
GiftId PickReplacementGift(const std::array<GiftId, 3> &offers)
{
	std::vector<GiftId> candidates = CollectEligibleGifts();
	candidates.insert(candidates.end(), { GiftBloodRite, GiftLifeRite, GiftSoulRite });
	std::erase_if(candidates, [&](GiftId id) { return std::find(offers.begin(), offers.end(), id) != offers.end(); });
	if (candidates.empty())
		return GiftBloodRite;
	return candidates[StepGenerator(SelectedHunterBuild()) % candidates.size()];
}

// Eligibility is asked again at the moment of taking, which also rejects an empty GiftNone offer
// and keeps the increments below within the rank caps.
bool TakeDraftOffer(uint32_t index)
{
	HunterBuild &build = SelectedHunterBuild();
	if (build.shared.draftOpen == 0 || index > 2 || !IsGiftEligible(build.shared.offers[index]))
		return false;
	const GiftId id = build.shared.offers[index];
	if (id < GiftFirstPassive) {
		build.shared.weaponRanks[id] += 1;
		// Zero makes the weapon ready on the next weapon tick, whatever cooldown was still
		// running.
		build.nextFireTick[id] = 0;
	} else if (id < GiftFirstRite) {
		build.shared.passiveRanks[id - GiftFirstPassive] += 1;
		if (id - GiftFirstPassive == PassiveFortitude)
			GrantLife(build.player, 10);
	} else if (id == GiftBloodRite) {
		build.riteDamage = std::min(build.riteDamage + 3, 1000U);
	} else if (id == GiftLifeRite) {
		GrantLife(build.player, 5);
	} else {
		build.ritePickup = std::min(build.ritePickup + 1, 20U);
	}
	build.shared.draftOpen = 0;
	return true;
}

bool RerollDraft()
{
	HunterBuild &build = SelectedHunterBuild();
	if (build.shared.draftOpen == 0 || build.shared.rerolls == 0)
		return false;
	build.shared.rerolls -= 1;
	const std::array<GiftId, 3> before = build.shared.offers;
	DrawDraftOffers();
	// A spent reroll must change something. If the draw repeats the same offers in the same order,
	// the first is swapped for a gift that is not among them.
	if (build.shared.offers == before)
		build.shared.offers[0] = PickReplacementGift(build.shared.offers);
	return true;
}

bool BanishDraftOffer(uint32_t index)
{
	HunterBuild &build = SelectedHunterBuild();
	if (build.shared.draftOpen == 0 || build.shared.banishes == 0 || index > 2 || build.shared.offers[index] >= GiftFirstRite)
		return false;
	build.shared.banishes -= 1;
	// Marked before the replacement is picked, so the gift is no longer eligible for this or later
	// draws. Rites were refused above, as they have no entry in this array.
	build.shared.banished[build.shared.offers[index]] = 1;
	build.shared.offers[index] = PickReplacementGift(build.shared.offers);
	return true;
}

bool CanSkipDraft()
{
	const HunterBuildSnapshot &build = SelectedHunterBuild().shared;
	return build.draftOpen != 0 && build.skips > 0;
}

void SkipDraft()
{
	if (!CanSkipDraft())
		return;
	HunterBuildSnapshot &build = SelectedHunterBuild().shared;
	build.skips -= 1;
	build.draftOpen = 0;
}

std::string GetGiftName(GiftId id)
{
	if (id < GiftFirstPassive)
		return Weapons[id].name;
	if (id < GiftFirstRite)
		return Passives[id - GiftFirstPassive].name;
	if (id <= GiftSoulRite)
		return Rites[id - GiftFirstRite].name;
	return "Unavailable";
}

std::array<DraftCard, 3> BuildDraftCards()
{
	const HunterBuildSnapshot &build = SelectedHunterBuild().shared;
	std::array<DraftCard, 3> cards;
	for (size_t k = 0; k < cards.size(); ++k) {
		DraftCard &card = cards[k];
		const GiftId id = build.offers[k];
		card.id = id;
		card.name = GetGiftName(id);
		// Cards can be built with no draft open; they then show the last offers but cannot be
		// chosen.
		card.selectable = build.draftOpen != 0 && IsGiftEligible(id);
		if (id < GiftFirstPassive) {
			const WeaponGift &weapon = Weapons[id];
			const char *partner = Passives[weapon.partner].name;
			card.isWeapon = true;
			card.rank = build.weaponRanks[id];
			card.nextRank = std::min(card.rank + 1, 6U);
			card.maxRank = 6;
			// Looks at the weapon's rank alone, since the draw admits a rank 5 weapon only when
			// its partner is already at 2.
			card.evolutionReady = card.rank >= 5;
			card.description = weapon.description;
			card.detail = fmt::format("Evolution: weapon V + {} II ({}/2)", partner, build.passiveRanks[weapon.partner]);
			if (card.evolutionReady) {
				card.name = weapon.evolvedName;
				card.description = fmt::format("EVOLVE {} - {}", weapon.evolvedName, weapon.evolutionText);
				card.detail = fmt::format("Evolution ready: {} II", partner);
			}
		} else if (id < GiftFirstRite) {
			const uint32_t passive = id - GiftFirstPassive;
			card.rank = build.passiveRanks[passive];
			card.nextRank = std::min(card.rank + 1, 5U);
			card.maxRank = 5;
			card.description = Passives[passive].description;
			card.detail = "Rank II evolves: ";
			bool first = true;
			// Collects the weapons that name this passive as partner, so Might reads "Rank II
			// evolves: Ember, Fireball".
			for (const WeaponGift &weapon : Weapons) {
				if (weapon.partner != passive)
					continue;
				card.detail += first ? "" : ", ";
				card.detail += weapon.name;
				first = false;
			}
		} else if (id <= GiftSoulRite) {
			card.nextRank = 1;
			card.maxRank = 1;
			card.description = Rites[id - GiftFirstRite].description;
			card.detail = "Repeatable rite. No weapon slot required.";
		} else {
			card.description = "Waiting for an authoritative draft.";
		}
	}
	return cards;
}

} // namespace morvellian
