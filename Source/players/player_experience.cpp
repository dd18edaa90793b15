/*
 * Turns experience into character levels and keeps the local hero within the limits of the tables.
 * Kill shares and fixed grants both pass through `GainExperience`, which scales and caps the
 * amount, adds it and calls `RaiseCharacterLevel` until the total lies below the next threshold or
 * the maximum level is reached. Companions take another path: `RaiseCharacterLevelTo` lifts them
 * straight to a level and spends their points, while a hero's points wait in `_pStatPts`.
 * Thresholds are looked up by the current level, so `ValidateLocalPlayer` bounds `_pLevel` before
 * it checks the experience.
 */
#include "players/companion_party.hpp"
#include "players/player_experience.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/lifecycle.hpp"
#include "players/player_script_events.hpp"
#include "menus/menu_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "players/class_data.hpp"
#include "players/player_attributes.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/world_services.hpp"
#include "sound/effects.hpp"
#include "survivors/survivors_services.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

constexpr int16_t LevelUpSound = 39;
constexpr int16_t LevelUpChime = 47;
constexpr uint8_t ClassSorcerer = 2;

// The order matters: the weights, `invested`, `room` and `counts` in `DistributeStatPoints` use
// the same index.
constexpr CharacterAttribute Attributes[] = { CharacterAttribute::Strength, CharacterAttribute::Magic, CharacterAttribute::Dexterity,
	CharacterAttribute::Vitality };

// Each row adds up to 10, so ten points on a fresh hero of class 0 fall as 5, 0, 2 and 3 while
// there is room. An attribute of weight 0 gets points only once the weighted ones are full.
std::array<int, 4> DistributionWeights(uint8_t playerClass)
{
	switch (playerClass) {
	case 0: return { 5, 0, 2, 3 };
	case 1: return { 2, 0, 5, 3 };
	default: return { 1, 5, 1, 3 };
	}
}

// The class's starting value; what an attribute holds above it counts as points already invested.
int32_t ClassBase(const Player &player, CharacterAttribute attribute)
{
	const ClassAttributes &attributes = GetClassAttributes(player._pClass);
	switch (attribute) {
	case CharacterAttribute::Strength: return attributes.baseStr;
	case CharacterAttribute::Magic: return attributes.baseMag;
	case CharacterAttribute::Dexterity: return attributes.baseDex;
	case CharacterAttribute::Vitality: return attributes.baseVit;
	}
	return 0;
}

void RedrawOrbs(const Player &player)
{
	if (&player != LocalPlayer())
		return;
	GetMenuServices().RedrawComponent(LifeDisplay);
	GetMenuServices().RedrawComponent(ManaDisplay);
}

/// One level up of the level and its attribute points.
void StepLevel(Player &player)
{
	player._pLevel = player._pLevel == 255 ? 1 : std::min<int>(player._pLevel + 1, GetMaximumCharacterLevel());
	// With a room of 5 or more the pool grows by 5. With less it is set to the room instead of
	// raised by it: at room 3, a pool of 2 becomes 3.
	const int32_t room = GezOzudadingAttributeRoom(player);
	if (room > 4)
		player._pStatPts += 5;
	else
		player._pStatPts = room;
}

int32_t MaximumGoldPile()
{
	return AshmournActive ? 10000 : 5000;
}

} // namespace

uint8_t GetMaximumCharacterLevel()
{
	return ExperienceTableMaxLevel();
}

uint32_t GetNextExperienceThreshold(const Player &player)
{
	return GetExperienceThreshold(player._pLevel);
}

namespace {

/// Gives the experience, scaled by the level difference and, when `limited`, held to the multiplayer limit.
/// `everyPeer`: every peer gives it on the same tick (a lockstep kill), not only the one deciding the player.
void GainExperience(Player &player, uint32_t experience, int levelDifference, bool limited, bool everyPeer = false)
{
	// `everyPeer` lifts only the authority check; the dead and Survivors runs get nothing either
	// way.
	if ((!everyPeer && !IsAuthoritativeFor(player)) || player.IsDead() || IsSurvivorsMode())
		return;
	const uint8_t maximum = GetMaximumCharacterLevel();
	if (player._pLevel >= maximum)
		return;
	// Ten levels of difference double the grant or cancel it: 100 experience at difference 2 gives
	// 120, at -10 gives 0. Below -10 the product is negative, and the clamp brings it to 0 before
	// the cast to an unsigned type.
	const double scaled = std::trunc((levelDifference / 10.0 + 1.0) * experience);
	uint32_t amount = static_cast<uint32_t>(std::clamp(scaled, 0.0, 4294967295.0));
	// One grant is worth at most a twentieth of the next threshold and at most 200 per character
	// level, so 2000 at level 10.
	if (limited && MultiplayerFlag)
		amount = std::min({ amount, GetNextExperienceThreshold(player) / 20, static_cast<uint32_t>(player._pLevel) * 200 });
	// The script event gets the amount after the multiplayer limit but before the cut at the end
	// of the table.
	LuaOnPlayerGainExperience(player, amount);
	// The total stops at the last threshold. The comparison comes before the subtraction because
	// an unsigned difference would wrap for a total already above the cap.
	const uint32_t cap = GetExperienceThreshold(maximum);
	player._pExperience += std::min(amount, cap > player._pExperience ? cap - player._pExperience : 0);
	if (*OptionsInstance().Gameplay.experienceBar)
		GetMenuServices().RedrawEverything();
	// A single large grant can cross several thresholds; each pass raises the level by one and so
	// moves the next threshold.
	while (player._pLevel < maximum && player._pExperience >= GetNextExperienceThreshold(player))
		RaiseCharacterLevel(player);
	// The peers on other levels learn the new level from this; a lockstep peer on the hero's level has it.
	if (IsAuthoritativeFor(player))
		GetMultiplayerServices().SendParam1Command(false, CmdPlayerLevel, player._pLevel);
}

} // namespace

void AddPlayerExperience(Player &player, uint32_t experience, int levelDifference, bool everyPeer)
{
	GainExperience(player, experience, levelDifference, true, everyPeer);
}

void AddUnlimitedPlayerExperience(Player &player, uint32_t experience, bool everyPeer)
{
	GainExperience(player, experience, 0, false, everyPeer);
}

void ShareKillExperience(int monsterLevel, uint32_t experience, uint32_t playerMask)
{
	// An empty mask stays empty, so a kill credited to nobody gives nothing in single player too.
	if (!MultiplayerFlag && playerMask != 0)
		playerMask = 1U << MyPlayerId;
	int count = 0;
	for (size_t i = 0; i < PlayerTable.size() && i < 32; ++i) {
		if ((playerMask & (1U << i)) != 0)
			++count;
	}
	// Also keeps the division below from dividing by zero.
	if (count == 0)
		return;
	// Integer division drops the remainder: 100 among 3 players gives 33 each, and 1 is lost.
	const uint32_t share = experience / static_cast<uint32_t>(count);
	MultiplayerServices &net = GetMultiplayerServices();
	if (net.IsAsyncNetActive() && net.IsWorldAuthority()) {
		for (size_t i = 0; i < PlayerTable.size() && i < 32; ++i) {
			if ((playerMask & (1U << i)) != 0)
				AddPlayerExperience(PlayerTable[i], share, monsterLevel - PlayerTable[i]._pLevel);
		}
		return;
	}
	if (IsLockstepNetGame()) {
		// Every peer that runs this level kills the monster on the same tick, the heroes' own peers among
		// them: each gives every hero on the level its share, so that all level them up alike.
		for (size_t i = 0; i < PlayerTable.size() && i < 32; ++i) {
			Player &player = PlayerTable[i];
			// The share was divided by the whole mask, so a hero on another level still lowers it
			// although this peer grants that hero nothing.
			if ((playerMask & (1U << i)) != 0 && IsPlayerOnActiveLevel(player))
				GainExperience(player, share, monsterLevel - player._pLevel, true, true);
		}
		return;
	}
	Player *local = LocalPlayer();
	if (local != nullptr && (playerMask & (1U << MyPlayerId)) != 0)
		AddPlayerExperience(*local, share, monsterLevel - local->_pLevel);
}

void RaiseCharacterLevel(Player &player)
{
	StepLevel(player);
	RecalculatePlayerItems(player, true);
	const ClassAttributes &attributes = GetClassAttributes(player._pClass);
	// The gain goes to the current maximum and to the base maximum alike, so the distance between
	// the two stays the same.
	player._pMaxHP += attributes.lvlLife;
	player._pMaxHPBase += attributes.lvlLife;
	player._pHitPoints = player._pMaxHP;
	player._pHPBase = player._pMaxHPBase;
	player._pMaxMana += attributes.lvlMana;
	player._pMaxManaBase += attributes.lvlMana;
	// With the no-mana effect the maxima still rise, but the current mana is not refilled.
	if (!HasAnyOf(player._pIFlags, ItemSpecialEffect::NoMana)) {
		player._pMana = player._pMaxMana;
		player._pManaBase = player._pMaxManaBase;
	}
	RedrawOrbs(player);
	RecalculatePlayerItems(player, true);
	PlaySfx(LevelUpSound);
	PlaySfx(LevelUpChime);
	// The hired companions of a solo party follow the hero's level.
	if (&player == LocalPlayer() && !MultiplayerFlag && !IsSurvivorsMode() && PlayerTable.size() == 3) {
		// `RaiseCharacterLevelTo` does not call back into this method, so a companion's rise
		// starts no further round.
		for (const int slot : { 1, 2 }) {
			if (IsCompanionSlotHired(slot))
				RaiseCharacterLevelTo(PlayerTable[static_cast<size_t>(slot)], player._pLevel);
		}
	}
}

void RaiseCharacterLevelTo(Player &player, int level)
{
	if (player._pLevel >= level)
		return;
	// Read before the points are spent and life is written, since the choice at the end depends on
	// the state on entry.
	const bool dead = player.IsDead();
	const ClassAttributes &attributes = GetClassAttributes(player._pClass);
	while (player._pLevel < level && player._pLevel < GetMaximumCharacterLevel()) {
		StepLevel(player);
		player._pMaxHP += attributes.lvlLife;
		player._pMaxHPBase += attributes.lvlLife;
		player._pMaxMana += attributes.lvlMana;
		player._pMaxManaBase += attributes.lvlMana;
		// The threshold of the level before is where the new level begins: a companion raised to 5
		// holds the experience at which level 4 ends.
		player._pExperience = GetExperienceThreshold(player._pLevel - 1);
	}
	DistributeStatPoints(player);
	if (player._pClass == ClassSorcerer) {
		uint8_t &firebolt = player._pSpellLevels[static_cast<int>(SpellID::Firebolt)];
		// One spell level per three character levels, starting at 1: level 10 gives 4, and from
		// level 42 on the limit of 15 holds. A higher level already learned is kept.
		firebolt = static_cast<uint8_t>(std::max<int>(firebolt, std::min(player._pLevel / 3 + 1, MaxSpellLevel)));
	}
	if (dead) {
		// A dead companion gains the level and the maxima but is not revived by them.
		SetPlayerHitPoints(player, 0);
	} else {
		player._pHitPoints = player._pMaxHP;
		player._pHPBase = player._pMaxHPBase;
		player._pMana = player._pMaxMana;
		player._pManaBase = player._pMaxManaBase;
	}
	RecalculatePlayerItems(player, player._pActive);
}

void DistributeStatPoints(Player &player)
{
	const std::array<int, 4> weights = DistributionWeights(player._pClass);
	std::array<int, 4> invested {};
	std::array<int, 4> room {};
	for (size_t i = 0; i < 4; ++i) {
		const int32_t base = GetBaseAttributeValue(player, Attributes[i]);
		// Points from earlier calls count as well, so the weights steer the whole build and not
		// just the points spent now.
		invested[i] = std::max(0, base - ClassBase(player, Attributes[i]));
		room[i] = std::max(0, GetMaximumAttributeValue(player, Attributes[i]) - base);
	}
	std::array<int, 4> counts {};
	int spent = 0;
	for (int point = 0; point < player._pStatPts; ++point) {
		int best = -1;
		for (int j = 0; j < 4; ++j) {
			if (room[j] <= 0 || weights[j] <= 0)
				continue;
			// Picks the lowest (invested + 1) / weight, cross-multiplied to stay in integers; on a
			// tie the earlier attribute wins. A fresh hero of class 0 with 5 points gets strength,
			// vitality, strength, dexterity, strength.
			if (best < 0 || (invested[j] + 1) * weights[best] < weights[j] * (invested[best] + 1))
				best = j;
		}
		if (best < 0) {
			// Once the weighted attributes are full, the first one with room takes the point
			// whatever its weight.
			for (int j = 0; j < 4 && best < 0; ++j) {
				if (room[j] > 0)
					best = j;
			}
		}
		// Nothing has room left; the remaining points stay in the pool.
		if (best < 0)
			break;
		++invested[best];
		--room[best];
		++counts[best];
		++spent;
	}
	for (size_t i = 0; i < 4; ++i) {
		if (counts[i] != 0)
			ModifyPlayerAttribute(player, Attributes[i], counts[i]);
	}
	player._pStatPts -= spent;
}

void SetPlayerCharacterLevel(Player &player, int level)
{
	// The inner maximum keeps the upper bound at 1 or more even with an empty table, as
	// `std::clamp` requires bounds in order.
	player._pLevel = static_cast<uint8_t>(std::clamp<int>(level, 1, std::max<int>(1, GetMaximumCharacterLevel())));
}

void ValidateLocalPlayer()
{
	Player *local = LocalPlayer();
	if (local == nullptr)
		return;
	Player &player = *local;
	SetPlayerCharacterLevel(player, player._pLevel);
	if (GetExperienceThreshold(player._pLevel) < player._pExperience) {
		player._pExperience = GetExperienceThreshold(player._pLevel);
		if (*OptionsInstance().Gameplay.experienceBar)
			GetMenuServices().RedrawEverything();
	}
	// The piles are cut before the gold is counted below, so the stored total matches what the
	// piles hold afterwards.
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i) {
		Item &item = player._pInventory[i];
		if (item.isGold())
			item.value = std::min(item.value, MaximumGoldPile());
	}
	if (const int32_t gold = CountInventoryGold(player); gold != player._pGold)
		player._pGold = gold;
	const ClassAttributes &limits = GetClassAttributes(player._pClass);
	player._pBaseStr = std::min<int32_t>(player._pBaseStr, limits.maxStr);
	player._pBaseMag = std::min<int32_t>(player._pBaseMag, limits.maxMag);
	player._pBaseDex = std::min<int32_t>(player._pBaseDex, limits.maxDex);
	player._pBaseVit = std::min<int32_t>(player._pBaseVit, limits.maxVit);
	uint64_t allowed = 0;
	// Spell id n owns bit n - 1 of the mask, so ids start at 1 and end at 64, the last bit of 64
	// bits.
	for (size_t id = 1; id < SpellTable().size() && id <= 64; ++id) {
		if (SpellTable()[id].bookLevel == -1)
			continue;
		allowed |= uint64_t { 1 } << (id - 1);
		if (id < static_cast<size_t>(MaxSpellLevels))
			player._pSpellLevels[id] = std::min<uint8_t>(player._pSpellLevels[id], MaxSpellLevel);
	}
	// Drops the book spells whose table entry has book level -1 or does not exist.
	player._pBookSpells &= allowed;
	player._pInfravision = false;
}

} // namespace morvellian
