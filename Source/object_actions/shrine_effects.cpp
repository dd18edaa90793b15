/*
 * Runs the use of a shrine, goat shrine or cauldron: the object is marked as used, its sound and
 * animation start, and param1 picks one of the effects 0 to 33. OperateShrine is the common path;
 * the goat shrine and the cauldron first draw param1 from the game's random generator, set to the
 * object's seed. The effects draw from a ShrineRandom of their own, started from that same seed,
 * so equal seeds give equal draws on every machine. Outside lockstep games the user's machine
 * applies most effects and the others only show their missiles.
 */
#include "object_actions/object_actions.hpp"

#include <algorithm>
#include <climits>
#include <ctime>
#include <vector>

#include "automap/automap.hpp"
#include "floor/floor_items.hpp"
#include "engine/random.hpp"
#include "item_generation/item_generation.hpp"
#include "items/item_services.hpp"
#include "items/item_data.hpp"
#include "items/item_vocabularies.hpp"
#include "levels/level_grids.hpp"
#include "menus/menu_services.hpp"
#include "messages/game_messages.hpp"
#include "missiles/missile.hpp"
#include "missiles/player_item_services.hpp"
#include "object_actions/action_support.hpp"
#include "object_actions/player_belongings.hpp"
#include "objects/shrines.hpp"
#include "panels/panel_state.hpp"
#include "players/player_attributes.hpp"
#include "players/player_experience.hpp"
#include "players/player_item_bonuses.hpp"
#include "world/item_creation_services.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

// One step of a linear congruential generator, modulo 2^32, returned as the magnitude of its
// signed value. INT32_MIN is passed through because its negation would overflow.
uint32_t ShrineRandom::NextValue()
{
	seed_ = seed_ * 22695477u + 1u;
	const auto value = static_cast<int32_t>(seed_);
	return static_cast<uint32_t>(value == INT32_MIN ? value : (value < 0 ? -value : value));
}

// Draws from the upper half of the value: from seed 1 the next value is 22695478, shifted right by
// 16 it is 346, and below 4 that gives 2. An n of zero or less returns 0 without using up a step
// of the seed.
int ShrineRandom::Below(int n)
{
	if (n <= 0)
		return 0;
	return static_cast<int>((static_cast<int32_t>(NextValue()) >> 16) % n);
}

namespace {

constexpr int16_t MaxSpellLevel = 15;

void Message(int id)
{
	QueueGameMessage(id, GameMessageDuration);
}

void Redraw()
{
	GetMenuServices().RedrawEverything();
}

void Recompute(Player &player)
{
	ComputePlayerItemValues(player, true);
	Redraw();
}

int LevelType()
{
	return CurrentLevelType;
}

// A maximum of 255 or 0 counts as no durability at all, so shrine 1 leaves such items alone.
bool HasDurability(const Item &item)
{
	return !item.isEmpty() && item.maxDur != 255 && item.maxDur != 0;
}

// This test and the next use ranges of the enumeration, so they depend on the order of the
// ItemType values.
bool IsWeaponType(ItemType type)
{
	return (type >= ItemType::Sword && type <= ItemType::Mace) || type == ItemType::Staff;
}

bool IsArmourType(ItemType type)
{
	return type >= ItemType::Shield && type <= ItemType::HeavyArmor;
}

bool KnowsSpell(const Player &player, int spell)
{
	// Spell n is bit n - 1 of the book mask. The range is tested first because a shift by a
	// negative count or by 64 or more is undefined.
	return spell >= 1 && spell <= 64 && (player._pBookSpells & (uint64_t { 1 } << (spell - 1))) != 0;
}

int CountKnownSpells(const Player &player)
{
	int count = 0;
	for (int spell = 1; spell <= 64; ++spell)
		count += KnowsSpell(player, spell) ? 1 : 0;
	return count;
}

/// Tells the others the local hero's new spell level. In a lockstep game every peer on the level made the
/// change itself on the use's tick, and a report, which can come before that tick, would make it twice.
void SendSpellLevel(const Player &player, int spell)
{
	if (IsLocalPlayer(player) && !IsLockstepNetGame())
		GetMultiplayerServices().SendParam2Command(false, CmdSpellLevel, spell, player._pSpellLevels[spell]);
}

void RefreshRequirements(Player &player)
{
	// Requirements are worked out again for the inventory, the belt and the store's items; body
	// slots are not walked.
	for (Item *item : CollectPlayerPackItems(player))
		RefreshItemRequirements(*item, player);
	GetItemServices().RefreshStoreItemRequirements();
}

/// Learns (or deepens) a bolt spell at the cost of a tenth of the base maximum mana.
void LearnBoltSpell(Player &player, SpellID spell)
{
	const int id = static_cast<int>(spell);
	player._pBookSpells |= uint64_t { 1 } << (id - 1);
	uint8_t &level = player._pSpellLevels[id];
	// Two levels are gained, stopping at 15: 12 becomes 14, and both 13 and 14 become 15. At 15
	// nothing is gained, but the mana is still paid below.
	if (level < MaxSpellLevel)
		level = level >= 14 ? MaxSpellLevel : static_cast<uint8_t>(level + 2);
	SendSpellLevel(player, id);
	RefreshRequirements(player);
	// The cost is computed once, before any field changes, so all four mana values drop by the
	// same amount: a base maximum of 645 costs 64.
	const int32_t lost = std::max(player._pMaxManaBase, 0) / 10;
	player._pMana -= lost;
	player._pMaxMana -= lost;
	player._pManaBase -= lost;
	player._pMaxManaBase -= lost;
	Redraw();
}

void RestoreMana(Player &player)
{
	player._pMana = player._pMaxMana;
	player._pManaBase = player._pMaxManaBase;
}

void RestoreLife(Player &player)
{
	player._pHitPoints = player._pMaxHP;
	player._pHPBase = player._pMaxHPBase;
}

/// A shrine's change of an attribute. In a lockstep game every peer on the level makes it on the use's tick,
/// so none is reported: a report can come before that tick, where the change would then be made twice.
void ModifyAttribute(Player &player, CharacterAttribute attribute, int delta)
{
	ModifyPlayerAttribute(player, attribute, delta, !IsLockstepNetGame());
}

void CastFromPlayer(Player &player, MissileID missile, Point target, int direction)
{
	const Point tile { player.position.tile.x, player.position.tile.y };
	SpawnMissile(tile, target, direction, missile, TargetKind::Monsters, PlayerIndexOf(player), 0, 2 * LevelType());
}

void ConvertPotions(Player &player)
{
	for (Item *item : CollectPlayerPackItems(player)) {
		if (item->type != ItemType::Misc)
			continue;
		int target = -1;
		if (item->miscId == item_misc_id::FullHeal || item->miscId == item_misc_id::FullMana)
			target = FindBaseItemByMiscId(static_cast<int>(item_misc_id::FullRejuv));
		else if (item->miscId == item_misc_id::Heal || item->miscId == item_misc_id::Mana)
			target = FindBaseItemByMiscId(static_cast<int>(item_misc_id::Rejuv));
		// A potion for which the item data holds no rejuvenation potion stays as it is.
		if (target < 0)
			continue;
		// The potion is rebuilt in place from other base data, but the seed it had is put back.
		const uint32_t seed = item->seed;
		SetItemBaseAttributes(*item, static_cast<int16_t>(target));
		item->seed = seed;
		item->statFlag = true;
	}
}

void FillEmptyCellsWithGold(Player &player, ShrineRandom &random)
{
	const int levelType = LevelType();
	for (int cell = 0; cell < NumInvGridElem; ++cell) {
		// Each free cell gets a pile of its own until the item array is full. The grid stores the
		// item's index plus one, since 0 means empty: the pile at index 6 is written as 7. With
		// level type 2 the amount is 10 plus a draw below 20.
		if (player._pInvGrid[cell] != 0 || player._pNumInv >= NumInvGridElem)
			continue;
		const int amount = 5 * levelType + random.Below(10 * levelType);
		Item &gold = player._pInventory[player._pNumInv];
		InitGoldItem(gold, amount);
		player._pInvGrid[cell] = static_cast<int8_t>(player._pNumInv + 1);
		++player._pNumInv;
		player._pGold += amount;
	}
}

/// Shrine 8 makes the level's opened chests closed again, each with a new seed.
void ReopenChests(ShrineRandom &random)
{
	ForEachLiveObject([&](DungeonObject &chest) {
		const bool isChest = (chest.type >= OBJ_CHEST1 && chest.type <= OBJ_CHEST3) || (chest.type >= OBJ_TCHEST1 && chest.type <= OBJ_TCHEST3);
		if (!isChest || chest.selectionRegion != 0)
			return;
		// Only chests that get reopened use up a draw, so the seeds depend on the order of the
		// walk and on which chests were open.
		chest.seed = random.NextValue();
		chest.selectionRegion = 1;
		chest.frame -= 2;
	});
}

int HourOfDay()
{
	const std::time_t now = std::time(nullptr);
	std::tm local {};
	// The -1 of a failed clock lies in none of the daytime ranges of shrine 32, which then treats
	// it as night.
	if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr)
		return -1;
	return local.tm_hour;
}

/// The heroes a shrine used by another touches on this machine: its own hero, or in a lockstep game, where
/// every peer on the level runs the use, every hero on the level but the user.
template <typename Fn>
void ForEachOtherHero(const Player &user, Fn &&fn)
{
	if (!IsLockstepNetGame()) {
		if (Player *me = LocalPlayer(); me != nullptr && me != &user)
			fn(*me);
		return;
	}
	for (Player &hero : PlayerTable) {
		if (&hero != &user && hero._pActive && IsPlayerOnActiveLevel(hero))
			fn(hero);
	}
}

void ApplyShrineEffect(Player &player, DungeonObject &shrine)
{
	const bool local = IsLocalPlayer(player);
	// Every lockstep peer on the level runs the hero's use on the same tick: each gives the effect to its
	// copy of the hero, so that their worlds stay alike. Messages and the map are the local player's alone.
	const bool applies = local || IsLockstepNetGame();
	const auto tell = [local](int id) {
		if (local)
			Message(id);
	};
	ShrineRandom random(shrine.seed);
	const Point shrineTile = shrine.position;
	const Point playerTile { player.position.tile.x, player.position.tile.y };
	const int facing = player._pDir;
	// Kinds 18 and 25 go on to the switch even here, because they act on heroes other than the
	// user, and this machine's own hero can be one of them.
	if (!applies && shrine.param1 != 18 && shrine.param1 != 25) {
		// Elsewhere only the missiles of the use come out here; the hero's own machine gives the rest.
		if (shrine.param1 == 4 || shrine.param1 == 11)
			CastFromPlayer(player, MissileID::ManaShield, playerTile, facing);
		else if (shrine.param1 == 10)
			CastFromPlayer(player, MissileID::Nova, playerTile, facing);
		else if (shrine.param1 == 15)
			SpawnMissile(playerTile, { 0, 0 }, 0, MissileID::Phasing, TargetKind::Monsters, PlayerIndexOf(player), 0, 2 * LevelType());
		else if (shrine.param1 == 8)
			ReopenChests(random);
		return;
	}
	switch (shrine.param1) {
	case 0:
		for (int a = 0; a < 4; ++a)
			ModifyAttribute(player, static_cast<CharacterAttribute>(a), -1);
		// The raised attribute has already lost 1 in the loop above, so it ends 5 up and the other
		// three 1 down, before any limits on attributes.
		ModifyAttribute(player, static_cast<CharacterAttribute>(random.Below(4)), 6);
		Recompute(player);
		tell(12);
		return;
	case 1: {
		bool anyEquipped = false;
		for (Item &item : player._pEquipment) {
			anyEquipped = anyEquipped || !item.isEmpty();
			if (!HasDurability(item))
				continue;
			item.maxDur += 10;
			item.durability = std::min(item.durability + 10, item.maxDur);
		}
		// Asked again after the raise, because a maximum of 245 has just become 255 and no longer
		// counts. The loop below ends only if some body slot still has durability.
		const bool anyDurable = std::any_of(std::begin(player._pEquipment), std::end(player._pEquipment), HasDurability);
		if (anyEquipped && anyDurable) {
			while (true) {
				Item &item = player._pEquipment[random.Below(NumBodySlots)];
				if (!HasDurability(item))
					continue;
				// The item drawn ends worse off than before: 30 of 40 was raised to 40 of 50 and
				// now falls to 20 of 30. Neither value goes below 1.
				item.durability = std::max(item.durability - 20, 1);
				item.maxDur = std::max(item.maxDur - 20, 1);
				break;
			}
		}
		tell(13);
		return;
	}
	case 2:
		for (Item *item : CollectPlayerItems(player)) {
			// A weapon whose maximum damage equals its minimum keeps it, so the range cannot turn
			// round.
			if (IsArmourType(item->type))
				item->AC = static_cast<int16_t>(item->AC + 2);
			else if (IsWeaponType(item->type) && item->maxDam > item->minDam)
				--item->maxDam;
		}
		ComputePlayerItemValues(player, true);
		tell(14);
		return;
	case 3:
		// In the hands anything but a shield gains damage, while in the inventory only weapon
		// types do. The belt is left out, and 255 is the ceiling.
		for (const BodySlot slot : { BodySlot::LeftHand, BodySlot::RightHand }) {
			Item &hand = player._pEquipment[static_cast<int>(slot)];
			if (!hand.isEmpty() && hand.type != ItemType::Shield && hand.maxDam < 255)
				++hand.maxDam;
		}
		for (int i = 0; i < std::clamp(player._pNumInv, 0, NumInvGridElem); ++i) {
			Item &item = player._pInventory[i];
			if (IsWeaponType(item.type) && item.maxDam < 255)
				++item.maxDam;
		}
		ComputePlayerItemValues(player, true);
		tell(15);
		return;
	case 4:
	case 11:
		CastFromPlayer(player, MissileID::ManaShield, playerTile, facing);
		tell(16);
		return;
	case 5:
		for (Item *item : CollectPlayerItems(player)) {
			if (item->type == ItemType::Staff)
				item->charges = item->maxCharges;
		}
		ComputePlayerItemValues(player, true);
		Redraw();
		tell(17);
		return;
	case 6:
		for (Item *item : CollectPlayerItems(player))
			item->durability = item->maxDur;
		tell(18);
		return;
	case 7: {
		const int spellCount = static_cast<int>(SpellDataTable.size());
		if (CountKnownSpells(player) > 1 && spellCount > 0) {
			int chosen = 0;
			// Draws until a known spell turns up. The table may hold few known ones, so the number
			// of attempts is bounded; if none is found, chosen stays 0 and no level changes.
			for (int attempt = 0; attempt < 1'000'000; ++attempt) {
				const int b = random.Below(spellCount);
				if (KnowsSpell(player, b + 1)) {
					chosen = b + 1;
					break;
				}
			}
			for (int spell = 1; spell <= 64 && chosen != 0; ++spell) {
				if (!KnowsSpell(player, spell))
					continue;
				uint8_t &level = player._pSpellLevels[spell];
				// The chosen spell pays one level and the others gain one: levels 3, 5 and 15 with
				// the second chosen become 4, 4 and 15. A level that cannot move is not reported.
				if (spell != chosen && level < MaxSpellLevel)
					++level;
				else if (spell == chosen && level > 0)
					--level;
				else
					continue;
				SendSpellLevel(player, spell);
			}
			RefreshRequirements(player);
		}
		tell(19);
		return;
	}
	case 8:
		ReopenChests(random);
		tell(20);
		return;
	case 9:
		LearnBoltSpell(player, SpellID::Firebolt);
		tell(21);
		return;
	case 16:
		LearnBoltSpell(player, SpellID::ChargedBolt);
		tell(28);
		return;
	case 23:
		LearnBoltSpell(player, SpellID::HolyBolt);
		tell(36);
		return;
	case 10:
		CastFromPlayer(player, MissileID::Nova, playerTile, facing);
		RestoreMana(player);
		tell(22);
		Redraw();
		return;
	case 12:
		ConvertPotions(player);
		Redraw();
		tell(24);
		return;
	case 13:
		ModifyAttribute(player, CharacterAttribute::Magic, 2);
		Recompute(player);
		tell(25);
		return;
	case 14:
		if (CurrentLevel > 3) {
			GetItemCreationServices().SpawnRandomItemOfType(shrineTile, false, 0, static_cast<int>(item_misc_id::FullRejuv), false);
			GetItemCreationServices().SpawnRandomItemOfType(shrineTile, false, 0, static_cast<int>(item_misc_id::FullRejuv), false);
		} else {
			GetItemCreationServices().SpawnRandomItemOfType(shrineTile, false, 0, static_cast<int>(item_misc_id::FullMana), false);
			GetItemCreationServices().SpawnRandomItemOfType(shrineTile, false, 0, static_cast<int>(item_misc_id::FullHeal), false);
		}
		RestoreMana(player);
		RestoreLife(player);
		Redraw();
		tell(26);
		return;
	case 15:
		SpawnMissile(playerTile, { 0, 0 }, 0, MissileID::Phasing, TargetKind::Monsters, PlayerIndexOf(player), 0, 2 * LevelType());
		tell(27);
		return;
	case 17:
		FillEmptyCellsWithGold(player, random);
		tell(29);
		return;
	case 18:
		tell(30);
		// The user gains nothing but the message; life and mana are filled for the others.
		ForEachOtherHero(player, [](Player &hero) {
			RestoreLife(hero);
			RestoreMana(hero);
			if (IsLocalPlayer(hero)) {
				Redraw();
				Message(31);
			}
		});
		return;
	case 19:
	case 20:
	case 21: {
		const CharacterAttribute attribute = shrine.param1 == 19 ? CharacterAttribute::Dexterity
		    : shrine.param1 == 20                                ? CharacterAttribute::Strength
		                                                         : CharacterAttribute::Vitality;
		ModifyAttribute(player, attribute, 2);
		Recompute(player);
		tell(shrine.param1 == 19 ? 32 : shrine.param1 == 20 ? 33
		                                                    : 34);
		return;
	}
	case 22:
		if (local) {
			for (int x = 0; x < AutomapSize; ++x)
				for (int y = 0; y < AutomapSize; ++y)
					RevealAutomapTile({ x, y }, 2);
			Message(35);
		}
		return;
	case 24:
		for (Item *item : CollectPlayerItems(player)) {
			if (item->magical != item_quality::Normal && !item->identified)
				item->identified = true;
		}
		ComputePlayerItemValues(player, true);
		Redraw();
		tell(37);
		return;
	case 25: {
		tell(38);
		// Every hero touched takes the same draw, the first of the shrine's seed.
		const int raised = random.Below(4);
		// One attribute rises by 1 and three fall by 1 for each hero touched, while the user's own
		// stay as they are.
		ForEachOtherHero(player, [raised](Player &hero) {
			for (int a = 0; a < 4; ++a)
				ModifyAttribute(hero, static_cast<CharacterAttribute>(a), a == raised ? 1 : -1);
			Recompute(hero);
			if (IsLocalPlayer(hero))
				Message(39);
		});
		return;
	}
	case 26:
		switch (player._pClass) {
		case 0: ModifyAttribute(player, CharacterAttribute::Strength, 2); break;
		case 1: ModifyAttribute(player, CharacterAttribute::Dexterity, 2); break;
		case 2: ModifyAttribute(player, CharacterAttribute::Magic, 2); break;
		case 3:
			ModifyAttribute(player, CharacterAttribute::Strength, 1);
			ModifyAttribute(player, CharacterAttribute::Dexterity, 1);
			break;
		case 4:
			ModifyAttribute(player, CharacterAttribute::Dexterity, 1);
			ModifyAttribute(player, CharacterAttribute::Magic, 1);
			break;
		case 5: ModifyAttribute(player, CharacterAttribute::Vitality, 2); break;
		default: break;
		}
		Recompute(player);
		// The fire starts at the shrine towards the user's tile and is aimed at players, with -1
		// where other effects pass the user's index. On level 10 it is given 22.
		SpawnMissile(shrineTile, playerTile, facing, MissileID::FireWall, TargetKind::Players, -1, 2 * CurrentLevel + 2, 0);
		tell(44);
		return;
	case 27:
		// Magic is worked out before the experience is cut, so the order of these two lines
		// matters. With 3500 the hero gains 3 and drops to 0; with 100000 the gain stops at 5 and
		// 95000 remain. The product is taken in 64 bits, since 95 times a large total would not
		// fit in 32.
		ModifyAttribute(player, CharacterAttribute::Magic, static_cast<int>(std::min<uint32_t>(player._pExperience / 1000, 5)));
		player._pExperience = player._pExperience <= 5000 ? 0 : static_cast<uint32_t>(uint64_t { player._pExperience } * 95 / 100);
		ComputePlayerItemValues(player, true);
		Redraw();
		tell(45);
		return;
	case 28: {
		// The half is fixed before anything is taken, so experience and price agree: 1001 gold
		// gives 500 experience and leaves 501.
		const int32_t half = player._pGold / 2;
		AddPlayerExperience(player, static_cast<uint32_t>(std::max(half, 0)), 0, !local);
		TakePlayerGold(player, half);
		Redraw();
		tell(46);
		return;
	}
	case 29:
		AddUnlimitedPlayerExperience(player, 1000u * CurrentLevel, !local);
		SpawnMissile(shrineTile, playerTile, facing, MissileID::FlashBottom, TargetKind::Players, -1, 3 * CurrentLevel + 2, 0);
		Redraw();
		tell(47);
		return;
	case 30:
		SpawnMissile(shrineTile, playerTile, facing, MissileID::TownPortal, TargetKind::Monsters, PlayerIndexOf(player), 0, 0);
		tell(48);
		return;
	case 31:
		RestoreMana(player);
		Redraw();
		tell(49);
		return;
	case 32: {
		// The hour is this machine's clock: lockstep peers whose clocks show other hours part here.
		const int hour = HourOfDay();
		if (hour >= 4 && hour <= 11) {
			tell(50);
			ModifyAttribute(player, CharacterAttribute::Dexterity, 2);
		} else if (hour >= 12 && hour <= 17) {
			tell(51);
			ModifyAttribute(player, CharacterAttribute::Strength, 2);
		} else if (hour >= 18 && hour <= 19) {
			tell(52);
			ModifyAttribute(player, CharacterAttribute::Magic, 2);
		} else {
			tell(53);
			ModifyAttribute(player, CharacterAttribute::Vitality, 2);
		}
		Recompute(player);
		return;
	}
	case 33: {
		bool hit = false;
		for (Item &item : player._pEquipment) {
			// The order of these tests is part of the result: an empty slot uses no draw, but an
			// item without durability does, which shifts the draws of the slots after it. Each
			// item has about one chance in three, and the first one hit ends the walk.
			if (item.isEmpty() || random.Below(3) != 0 || item.durability == 255 || item.durability == 0)
				continue;
			item.durability /= 2;
			hit = true;
			break;
		}
		// With no item hit the price is a third of the gold, rounded down: 1000 loses 333.
		if (!hit)
			TakePlayerGold(player, player._pGold / 3);
		tell(54);
		return;
	}
	default: return;
	}
}

} // namespace

// Expects param1 to hold the effect already. The selection region is cleared before the effect
// runs, so a second use returns at once.
void OperateShrine(Player &player, DungeonObject &shrine, int16_t sound)
{
	if (shrine.selectionRegion == 0)
		return;
	OpenPanels.goldDrop = false;
	shrine.selectionRegion = 0;
	PlayAt(sound, shrine);
	shrine.animated = true;
	shrine.animDelay = 1;
	ApplyShrineEffect(player, shrine);
	// Only the user's own machine reports the use, so a peer that runs it from a report does not
	// send it on again.
	if (IsLocalPlayer(player))
		SendObjectCommand(CmdOperateObject, shrine);
}

void OperateGoatShrine(Player &player, DungeonObject &shrine)
{
	// Setting the seed first makes the drawn kind repeatable, and the kind must be in param1
	// before OperateShrine reads it.
	SetGameRandomSeed(shrine.seed);
	shrine.param1 = RandomShrineKind();
	OperateShrine(player, shrine, 82);
	// Has to follow OperateShrine, which sets the delay to 1.
	shrine.animDelay = 2;
	Redraw();
}

void OperateCauldron(Player &player, DungeonObject &cauldron)
{
	SetGameRandomSeed(cauldron.seed);
	cauldron.param1 = RandomShrineKind();
	OperateShrine(player, cauldron, 71);
	// OperateShrine has just started the animation; the cauldron instead stops at frame 3, so
	// these lines must come after it. They also run when the cauldron was already used, and then
	// change nothing new.
	cauldron.frame = 3;
	cauldron.animated = false;
	Redraw();
}

} // namespace morvellian
