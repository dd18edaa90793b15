/*
 * Holds the player records and the pointers to the local and inspected player, and carries out the
 * rules that act on a single record: item wear, item requirements, readied spells, overlay
 * animations and life changes. Wear flows from DamageWeapon through WearEquippedItem to
 * BreakEquipment, after which the item bonuses are recalculated. The network mode decides which
 * machine carries out a hit, and removals are announced only for the local player. Resizing the
 * table moves the records, so pointers to them must be renewed through ResetPlayerTable.
 */
#include "players/player.hpp"

#include <algorithm>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "menus/menu_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_services.hpp"
#include "players/world_services.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

std::vector<Player> PlayerTable;
uint8_t MyPlayerId = 0;

namespace {

// Neither pointer owns its player. The local player may also be a record outside PlayerTable, a
// case that ResetPlayerTable respects.
Player *localPlayer = nullptr;
Player *inspectedPlayer = nullptr;

} // namespace

bool WearEquippedItem(Player &player, BodySlot slot)
{
	Item &item = player._pEquipment[static_cast<int>(slot)];
	// A durability of 255 marks an item that does not wear. Otherwise an item at 2 drops to 1 and
	// survives, and one at 1 drops to 0 and breaks; true is returned for the break alone.
	if (item.durability == 255)
		return false;
	--item.durability;
	if (item.durability > 0)
		return false;
	BreakEquipment(player, slot);
	RecalculatePlayerItems(player, true);
	return true;
}

Item &Player::InventoryLocation(int location)
{
	// Body slots, bag and belt share one run of numbers, and each range subtracts its own start.
	// Nothing is checked here, so a number from outside should go through ItemAtInventoryLocation.
	if (location < InvLocInventoryFirst)
		return _pEquipment[location];
	if (location < InvLocBeltFirst)
		return _pInventory[location - InvLocInventoryFirst];
	return _pBelt[location - InvLocBeltFirst];
}

Item *ItemAtInventoryLocation(Player &player, int location)
{
	if (location < 0 || location >= InvLocBeltFirst + MaxBeltItems)
		return nullptr;
	// Only the first _pNumInv bag entries count as items, so a location past them gives null. The
	// clamp keeps a count out of range from widening that limit. Body slots and belt cells are
	// returned even when empty.
	if (location >= InvLocInventoryFirst && location < InvLocBeltFirst && location - InvLocInventoryFirst >= std::clamp(player._pNumInv, 0, NumInvGridElem))
		return nullptr;
	return &player.InventoryLocation(location);
}

Player::Player() = default;

Player *LocalPlayer()
{
	return localPlayer;
}

void SetLocalPlayer(Player *player)
{
	localPlayer = player;
}

Player *InspectedPlayer()
{
	return inspectedPlayer != nullptr ? inspectedPlayer : localPlayer;
}

void SetInspectedPlayer(Player *player)
{
	inspectedPlayer = player;
}

Player *PlayerInSlot(int slot)
{
	return slot >= 0 && static_cast<std::size_t>(slot) < PlayerTable.size() ? &PlayerTable[slot] : nullptr;
}

uint8_t PlayerIndexOf(const Player &player)
{
	// Pointer subtraction gives an index only for an element of PlayerTable; a record held
	// elsewhere must not be passed.
	return static_cast<uint8_t>(&player - PlayerTable.data());
}

bool IsPlayerOnActiveLevel(const Player &player)
{
	if (!player._pActive)
		return false;
	// The level number is compared only after the kind of level agrees, because plrlevel is
	// matched against the set level id in one case and the dungeon level in the other.
	if (OnSetLevel)
		return player._pOnSetLevel && player.plrlevel == SetLevelId;
	return !player._pOnSetLevel && player.plrlevel == CurrentLevel;
}

void ResetPlayerTable(std::size_t count)
{
	// Worked out before the clear, while the old address range can still be compared. A local
	// player outside the table is kept as it is; one inside would dangle and is pointed at its new
	// record below.
	const bool localWasInTable = localPlayer != nullptr && !PlayerTable.empty() && localPlayer >= PlayerTable.data()
	    && localPlayer < PlayerTable.data() + PlayerTable.size();
	PlayerTable.clear();
	// Resizing after a clear builds every record afresh, so nothing of the old players remains. If
	// MyPlayerId lies beyond the new count, the local player becomes null.
	PlayerTable.resize(count);
	if (localWasInTable || localPlayer == nullptr)
		localPlayer = MyPlayerId < PlayerTable.size() ? &PlayerTable[MyPlayerId] : nullptr;
	inspectedPlayer = nullptr;
}

void ClearPlayerWalkPath(Player &player)
{
	std::fill(std::begin(player._pWalkPath), std::end(player._pWalkPath), static_cast<int8_t>(-1));
}

AnimationFramesAndTicks GetAnimationFramesAndTicks(const Player &player, player_graphic graphic)
{
	switch (graphic) {
	case player_graphic::Stand: return { player._pIdleFrames, 4 };
	case player_graphic::Walk: return { player._pWalkingFrames, 1 };
	case player_graphic::Attack: return { player._pAttackFrames, 1 };
	case player_graphic::Hit: return { player._pRecoveryFrames, 1 };
	case player_graphic::Lightning:
	case player_graphic::Fire:
	case player_graphic::Magic: return { player._pCastingFrames, 1 };
	case player_graphic::Death: return { player._pDeathFrames, 2 };
	case player_graphic::Block: return { player._pBlockingFrames, 3 };
	}
	// Reached for a value outside the cases above. Zero frames make StartOverlayAnimation refuse
	// it.
	return { 0, 1 };
}

bool StartOverlayAnimation(Player &player, player_graphic graphic, uint8_t direction, bool force)
{
	if (player.IsDead())
		return false;
	if (player._pMode != PlayerModeStand && !player.IsWalking())
		return false;
	// The cooldown holds back a walking player only; a standing one may start at once.
	if (player.IsWalking() && player._pOverlayCooldown != 0)
		return false;
	const int8_t actionFrame = graphic == player_graphic::Attack ? player._pAttackActionFrame : player._pCastingActionFrame;
	if (!force && player._pOverlayActive) {
		const AnimationInfo &overlay = player._pOverlayAnimInfo;
		// A running overlay gives way once it reaches its action frame or its last frame. With 12
		// frames and action frame 8, a new one is refused on frames 0 to 7 and accepted from 8;
		// force skips this test.
		if (overlay.frame < overlay.frameCount - 1 && overlay.frame < actionFrame)
			return false;
	}
	GetPlayerServices().LoadPlayerGraphic(player, graphic);
	const AnimationFramesAndTicks animation = GetAnimationFramesAndTicks(player, graphic);
	if (animation.frames < 1)
		return false;
	player._pOverlayAnimInfo.setNewAnimation(std::nullopt, animation.frames, animation.ticksPerFrame, AnimationFlags::TickPending, 0, actionFrame);
	++player._pOverlayCount;
	player._pOverlayGraphic = static_cast<uint8_t>(graphic);
	player._pOverlayDir = direction;
	player._pOverlayActive = true;
	return true;
}

bool PlayerCanCleave(const Player &player)
{
	const Item &left = player._pEquipment[static_cast<int>(BodySlot::LeftHand)];
	const Item &right = player._pEquipment[static_cast<int>(BodySlot::RightHand)];
	auto eitherHolds = [&](ItemType type) { return left.type == type || right.type == type; };
	switch (player._pClass) {
	case 3:
		return left.type == ItemType::Staff || right.type == ItemType::Staff;
	case 4:
		return left.type == ItemType::Sword && right.type == ItemType::Sword;
	case 5:
		// The order of the tests decides mixed hands: an axe beside a shield still cleaves, while
		// a mace beside a shield does not. A sword counts only when it is the two-handed kind.
		if (eitherHolds(ItemType::Axe))
			return true;
		if (eitherHolds(ItemType::Shield))
			return false;
		if (eitherHolds(ItemType::Mace))
			return true;
		return (left.type == ItemType::Sword && left.loc == item_equip_type::TwoHand)
		    || (right.type == ItemType::Sword && right.loc == item_equip_type::TwoHand);
	default:
		return false;
	}
}

// Applies two kinds of wear in turn: the decay of weapons with that effect on every call, then a
// loss of durability with a chance of one in `chance`. The result is true only when an item broke
// and its slot was emptied.
bool DamageWeapon(Player &player, int chance)
{
	// Every lockstep peer runs the strike and wears the striker's weapon alike on its tick (the owner alone
	// announces a weapon that broke), so that the hero's items, bonuses and mode stay the same everywhere.
	if (!CarriesOutHitsOf(player))
		return false;

	for (BodySlot hand : { BodySlot::LeftHand, BodySlot::RightHand }) {
		Item &item = player._pEquipment[static_cast<int>(hand)];
		if (item.isEmpty() || item.itemClass != item_class::Weapon || !HasAnyOf(item.damAcFlags, ItemSpecialEffectAm::Decay))
			continue;
		item.PLDam = static_cast<int16_t>(item.PLDam - 5);
		// A bonus of -95 falls to -100 here and the weapon breaks. That ends the call before the
		// other hand or the durability roll is reached.
		if (item.PLDam <= -100) {
			BreakEquipment(player, hand);
			RecalculatePlayerItems(player, true);
			return true;
		}
		RecalculatePlayerItems(player, true);
	}

	if (!GameRandomOneIn(chance))
		return false;

	const ItemType leftType = player._pEquipment[static_cast<int>(BodySlot::LeftHand)].type;
	const ItemType rightType = player._pEquipment[static_cast<int>(BodySlot::RightHand)].type;
	bool wore = false;
	for (BodySlot hand : { BodySlot::LeftHand, BodySlot::RightHand }) {
		const Item &item = player._pEquipment[static_cast<int>(hand)];
		if (item.isEmpty() || item.itemClass != item_class::Weapon)
			continue;
		wore = true;
		if (item.durability == 255)
			return false;
		if (WearEquippedItem(player, hand))
			return true;
	}
	// A weapon was held and survived, so a shield in the other hand is spared. Shields wear below
	// only when the opposite hand is empty.
	if (wore)
		return false;
	if (leftType == ItemType::None && rightType == ItemType::Shield)
		return WearEquippedItem(player, BodySlot::RightHand);
	if (rightType == ItemType::None && leftType == ItemType::Shield)
		return WearEquippedItem(player, BodySlot::LeftHand);
	return false;
}

void Item::updateRequiredStatsCacheForPlayer(const Player &player)
{
	if (type == ItemType::Misc && miscId == item_misc_id::Book) {
		const int spellId = static_cast<int>(spell);
		// Starts from the spell table and not from the stored minMag, so repeated calls do not
		// pile up the raises. A spell id outside the table gives 0.
		int requirement = spellId >= 0 && static_cast<std::size_t>(spellId) < SpellTable().size() ? SpellTable()[spellId].minIntelligence : 0;
		const int known = spellId >= 0 && spellId < static_cast<int>(std::size(player._pSpellLevels)) ? player._pSpellLevels[spellId] : 0;
		// Each level already known raises the requirement by a fifth, up to 255.
		for (int level = 0; level < known; ++level) {
			requirement = std::min(255, requirement + 20 * requirement / 100);
			// Looks one raise ahead and goes straight to 255 if that raise would pass it. A base
			// of 50 with two known levels gives 60, then 72. A base of 200 with one gives 240, and
			// as 288 would follow, it ends at 255.
			if (requirement + 20 * requirement / 100 > 255) {
				requirement = 255;
				break;
			}
		}
		minMag = static_cast<uint8_t>(requirement);
	}
	// Must come after the book's requirement is renewed, since it compares against minMag.
	statFlag = IsItemValidForPlayer(player, *this) && player._pStrength >= minStr && player._pMagic >= minMag && player._pDexterity >= minDex;
}

bool CanPlayerUseItem(const Player &player, const Item &item)
{
	// Works on the stored requirements and leaves the item unchanged, so a book's minMag is only
	// as fresh as its last updateRequiredStatsCacheForPlayer.
	if (!IsItemValidForPlayer(player, item))
		return false;
	return player._pStrength >= item.minStr && player._pMagic >= item.minMag && player._pDexterity >= item.minDex;
}

void RecalculateScrollSpells(Player &player)
{
	player._pScrollSpells = 0;
	auto addScroll = [&](const Item &item) {
		// Relies on statFlag, so the items' requirement caches must be up to date before this
		// runs.
		if (item.isEmpty() || !item.isScroll() || !item.statFlag)
			return;
		const int spell = static_cast<int>(item.spell);
		// Spell 1 maps to bit 0 and spell 64 to bit 63; an id outside that range has no bit and
		// would make the shift invalid.
		if (spell >= 1 && spell <= 64)
			player._pScrollSpells |= uint64_t { 1 } << (spell - 1);
	};
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i)
		addScroll(player._pInventory[i]);
	for (const Item &item : player._pBelt)
		addScroll(item);
	// Has to follow the rebuilt mask, so that a readied scroll is dropped when its last copy is
	// gone.
	EnsureValidReadiedSpell(player);
}

void EnsureValidReadiedSpell(Player &player)
{
	const int spell = player._pReadySpell;
	auto offered = [&](uint64_t spells) { return spell >= 1 && spell <= 64 && (spells & (uint64_t { 1 } << (spell - 1))) != 0; };
	const uint8_t type = player._pReadySpellType;
	// Only scrolls and charges depend on items that can vanish, so the other types below 5 are
	// left alone. A readied spell of -1 is never offered and is cleared under these two types as
	// well.
	if ((type == SpellTypeScroll && !offered(player._pScrollSpells)) || (type == SpellTypeCharges && !offered(player._pItemSpells))
	    || type >= 5) {
		player._pReadySpell = -1;
		player._pReadySpellType = SpellTypeInvalid;
		GetMenuServices().RedrawEverything();
	}
}

void RedrawLifeDisplayOf(const Player &player)
{
	if (&player == LocalPlayer())
		GetMenuServices().RedrawComponent(LifeDisplay);
}

void RedrawManaDisplayOf(const Player &player)
{
	if (&player == LocalPlayer())
		GetMenuServices().RedrawComponent(ManaDisplay);
}

void SetPlayerHitPoints(Player &player, int32_t value)
{
	// The base moves by the same difference, which keeps the gap between the two values. From base
	// 40 and current 60, a value of 45 gives base 25 and current 45. It must run before the
	// current value is overwritten, and nothing is clamped.
	player._pHPBase += value - player._pHitPoints;
	player._pHitPoints = value;
	RedrawLifeDisplayOf(player);
}

namespace {

/// Empties the body slot; the local player's machine reports it with `mark` in the slot byte.
void ClearEquipmentSlot(Player &player, BodySlot slot, bool highPriority, uint8_t mark)
{
	// Another player's slot is emptied without a report from this machine. The mark is merged into
	// the slot number, so it must use bits that no body slot uses.
	if (&player == LocalPlayer())
		SendEquipmentRemoval(highPriority, static_cast<int32_t>(slot) | mark);
	player._pEquipment[static_cast<int>(slot)].clear();
}

} // namespace

void RemoveEquipment(Player &player, BodySlot slot, bool highPriority)
{
	ClearEquipmentSlot(player, slot, highPriority, 0);
}

void BreakEquipment(Player &player, BodySlot slot)
{
	// Bonuses are not recalculated here; the callers in this file run RecalculatePlayerItems right
	// after.
	ClearEquipmentSlot(player, slot, true, IsLockstepNetGame() ? WornOutEquipmentMark : 0);
}

bool IsAuthoritativeFor(const Player &player)
{
	// In an asynchronous game the machine of player 0 decides for every player. Otherwise each
	// machine decides for its own local player, which also covers a game without a network.
	if (GetMultiplayerServices().IsAsyncNetActive())
		return MyPlayerId == 0;
	return &player == LocalPlayer();
}

bool IsLockstepNetGame()
{
	return MultiplayerFlag && !GetMultiplayerServices().IsAsyncNetActive();
}

bool CarriesOutHitsOf(const Player &player)
{
	// In lockstep this holds on every machine for every player, so all of them apply the same wear
	// and take the same random rolls. Elsewhere a single authority does the work.
	return IsLockstepNetGame() || IsAuthoritativeFor(player);
}

} // namespace morvellian
