/*
 * Creates, places, restores and removes companion heroes, which in a solo game live in records 1
 * and 2 of `PlayerTable`. `HireCompanion` builds one with `SetupCompanionHero` and puts it on the
 * map with `PlaceCompanionNearLeader`; level changes and loaded games use the same placement. A
 * slot's state is spread over its record, its hired and down flags and its entry in
 * `CompanionOrders`, so code that fills or empties a slot has to keep these in step. The hireling
 * queries near the end read the installed `HirelingServices` instead of the slot flags.
 */
#include "companions/companion_hiring.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "companions/hireling_requests.hpp"
#include "companions/hireling_services.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "inventory/cursor.hpp"
#include "item_generation/item_generation.hpp"
#include "items/item_data.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "player_actions/hero_creation.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/companion_party.hpp"
#include "players/player_experience.hpp"
#include "players/player_graphics.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {

namespace {

constexpr int PlacementRadius = 4;
constexpr int MapLimit = 111;

HirelingServices *hirelings = nullptr;

/// The installed services, else those of the hireling table.
HirelingServices &Installed()
{
	return hirelings != nullptr ? *hirelings : TableHirelingServices();
}

bool IsSoloPartyOfThree()
{
	return !MultiplayerFlag && PlayerTable.size() == 3;
}

bool IsSlot(int slot)
{
	return slot == 1 || slot == 2;
}

Player &SlotRecord(int slot)
{
	return PlayerTable[static_cast<size_t>(slot)];
}

/// The first tile in squares of radius 1 to 4 around the centre (x outer, y inner, the centre skipped,
/// both coordinates within the map) that the test accepts.
template <typename Accept>
std::optional<Point> FindTileAround(Point centre, Accept accept)
{
	// Each radius walks its full square again, not just the outer ring, but the inner tiles were
	// already refused a round earlier, so closer squares still win. Radius 1 begins at offset
	// (-1,-1), then (-1,0).
	for (int radius = 1; radius <= PlacementRadius; ++radius) {
		for (int dx = -radius; dx <= radius; ++dx) {
			for (int dy = -radius; dy <= radius; ++dy) {
				if (dx == 0 && dy == 0)
					continue;
				const Point tile { centre.x + dx, centre.y + dy };
				if (tile.x < 0 || tile.y < 0 || tile.x > MapLimit || tile.y > MapLimit)
					continue;
				if (accept(tile))
					return tile;
			}
		}
	}
	return std::nullopt;
}

bool IsOnCurrentLevel(const Player &player)
{
	return player._pActive && player.plrlevel == CurrentLevel && player._pOnSetLevel == OnSetLevel;
}

/// A hero of the class made by the hero creation, which must not move the game's random sequence.
void CreateHeroKeepingRandomState(Player &player, uint8_t heroClass)
{
	const uint32_t randomState = GetGameRandomState();
	CreatePlayer(player, heroClass);
	SetGameRandomSeed(randomState);
}

void SetName(Player &player, std::string_view name)
{
	// Clearing first and copying at most one byte less than the field leaves a terminating zero
	// even for a name that has to be cut.
	std::memset(player._pName, 0, sizeof(player._pName));
	std::memcpy(player._pName, name.data(), std::min(name.size(), sizeof(player._pName) - 1));
}

void WaitInTown(int slot)
{
	if (CurrentLevelType != DTYPE_TOWN)
		return;
	CompanionOrder &order = CompanionOrders[static_cast<size_t>(slot)];
	order.kind = CompanionOrderKind::HoldOrder;
	order.action = "waiting-in-town";
}

Item MakeKitItem(int16_t base)
{
	Item item;
	SetItemBaseAttributes(item, base);
	SetItemSeed(item);
	item.identified = true;
	return item;
}

bool MatchesKind(const Player &companion, const ItemData &row, int kind)
{
	switch (kind) {
	case 0:
		// Class 0 is limited to one-handed weapons because kind 1 gives the same class a shield
		// for the other hand.
		if (companion._pClass == 0)
			return (row.itemType == ItemType::Sword || row.itemType == ItemType::Mace) && row.equipType == item_equip_type::OneHand;
		if (companion._pClass == 1)
			return row.itemType == ItemType::Bow;
		return row.itemType == ItemType::Staff;
	case 1: return companion._pClass == 0 && row.itemType == ItemType::Shield;
	case 2: return row.itemType == ItemType::LightArmor || row.itemType == ItemType::MediumArmor || row.itemType == ItemType::HeavyArmor;
	case 3: return row.itemType == ItemType::Helm;
	default: return false;
	}
}

void ForgetUnlistedHirelings()
{
	const std::vector<HirelingEntry> listed = Installed().Hirelings();
	std::erase_if(HirelingOrders, [&](const auto &entry) {
		// An entry survives only while its id is among the listed hirelings; an empty list clears
		// them all.
		return std::none_of(listed.begin(), listed.end(), [&](const HirelingEntry &hireling) { return hireling.id == entry.first; });
	});
}

} // namespace

HirelingServices &GetHirelingServices()
{
	return Installed();
}

// The services are not owned, so they must stay alive while installed. The previous pointer is
// returned so a caller can put it back; it is null when the table's services were in use.
HirelingServices *SetHirelingServices(HirelingServices *services)
{
	HirelingServices *previous = hirelings;
	hirelings = services;
	return previous;
}

int32_t CompanionHirePrice(int characterLevel)
{
	const int32_t level = std::max(1, characterLevel);
	// Level 1 gives 2 x (5 x 1 x 6 + 10) = 80 and level 10 gives 2 x (5 x 10 x 15 + 10) = 1520;
	// zero and negative levels cost the same as level 1.
	return 2 * (5 * level * (level + 5) + 10);
}

HireResult HireCompanion(Player &player, uint8_t heroClass)
{
	if (!IsSoloPartyOfThree() || IsSurvivorsMode() || &player != LocalPlayer() || CurrentLevelType != DTYPE_TOWN || heroClass > 2)
		return HireResult::NotPossibleHere;
	// The class is tested before the free slot, so a full party asked for a class it already has
	// answers `ClassAlreadyHired`, not `NoFreeSlot`.
	for (const int slot : { 1, 2 }) {
		if (IsCompanionSlotHired(slot) && SlotRecord(slot)._pClass == heroClass)
			return HireResult::ClassAlreadyHired;
	}
	int slot = 0;
	for (const int candidate : { 1, 2 }) {
		if (!IsCompanionSlotHired(candidate)) {
			slot = candidate;
			break;
		}
	}
	if (slot == 0)
		return HireResult::NoFreeSlot;
	const int32_t price = CompanionHirePrice(player._pLevel);
	if (player._pGold < price)
		return HireResult::NotEnoughGold;
	TakeGoldFromInventory(player, price, false);
	player._pGold -= price;
	SetupCompanionHero(player, SlotRecord(slot), heroClass);
	SetCompanionSlotHired(slot, true);
	// Set before the placement because `PlaceCompanionNearLeader` turns the order into waiting in
	// town; the other way round the initial order would replace it.
	CompanionOrders[static_cast<size_t>(slot)] = InitialCompanionOrder();
	PlaceCompanionNearLeader(slot);
	return HireResult::Hired;
}

void SetupCompanionHero(const Player &leader, Player &companion, uint8_t heroClass)
{
	// The hero creation may reload the cursor sheets; they are put back as they were.
	const bool cursorLoaded = AreCursorGraphicsLoaded();
	if (cursorLoaded)
		FreeCursorGraphics();
	CreateHeroKeepingRandomState(companion, heroClass);
	if (cursorLoaded)
		LoadCursorGraphics();
	SetName(companion, CompanionClassName(heroClass));
	// Whatever the hero creation put in the inventory is removed. Items, count and grid describe
	// the same contents and are reset together.
	for (Item &item : companion._pInventory)
		item.clear();
	companion._pNumInv = 0;
	std::fill(std::begin(companion._pInvGrid), std::end(companion._pInvGrid), int8_t { 0 });
	companion._pGold = 0;
	companion._pFriendlyMode = true;
	// The level comes before the kit, since the item choice tests level and base attributes, and
	// the bonuses are recalculated last, once the kit is worn.
	RaiseCharacterLevelTo(companion, leader._pLevel);
	EquipCompanion(companion);
	RecalculatePlayerItems(companion, false);
}

void EquipCompanion(Player &companion)
{
	constexpr std::array<std::pair<int, BodySlot>, 4> Kit { {
		{ 0, BodySlot::LeftHand },
		{ 1, BodySlot::RightHand },
		{ 2, BodySlot::Chest },
		{ 3, BodySlot::Head },
	} };
	for (const auto &[kind, bodySlot] : Kit) {
		const int16_t base = ChooseCompanionItem(companion, kind);
		// With no qualifying row the body slot keeps what it has.
		if (base < 0)
			continue;
		Item &worn = companion._pEquipment[static_cast<size_t>(bodySlot)];
		// A worn item of the chosen base is only repaired, so repeated calls keep it; any other
		// item in that place is replaced.
		if (worn.isEmpty() || worn.IDidx != base)
			worn = MakeKitItem(base);
		else
			worn.durability = worn.maxDur;
	}
	for (Item &item : companion._pBelt)
		item.clear();
	const bool sorcerer = companion._pClass == 2;
	// Class 2 gets three healing potions in belt slots 0 to 2 and four mana potions in 3 to 6; the
	// other classes get four healing potions.
	for (int slot = 0; slot < (sorcerer ? 3 : 4); ++slot)
		companion._pBelt[slot] = MakeKitItem(IDI_HEAL);
	if (sorcerer) {
		for (int slot = 3; slot <= 6; ++slot)
			companion._pBelt[slot] = MakeKitItem(IDI_MANA);
	}
}

int16_t ChooseCompanionItem(const Player &companion, int kind)
{
	int16_t best = -1;
	int bestValue = -1;
	for (size_t index = 0; index < ItemTable.size(); ++index) {
		const ItemData &row = ItemTable[index];
		if (row.dropRate == 0 || row.spell != SpellID::Null || (row.miscId != item_misc_id::None && row.miscId != item_misc_id::Staff))
			continue;
		if (!IsItemAvailable(static_cast<int>(index)) || !MatchesKind(companion, row, kind))
			continue;
		// Base attributes are compared rather than current ones, so the choice does not depend on
		// bonuses from items already worn.
		if (companion._pLevel < row.minMonsterLevel || companion._pBaseStr < row.minStrength || companion._pBaseMag < row.minMagic
		    || companion._pBaseDex < row.minDexterity)
			continue;
		const int value = kind == 0 ? row.minDamage + row.maxDamage : row.minArmor;
		// Strictly greater keeps the earlier row on a tie: damage 2-6 and 3-5 both count 8.
		// Starting from -1 lets a row of value 0 qualify.
		if (value > bestValue) {
			bestValue = value;
			best = static_cast<int16_t>(index);
		}
	}
	return best;
}

bool DismissCompanion(const Player &player, int slot)
{
	if (!IsSoloPartyOfThree() || IsSurvivorsMode() || !IsSlot(slot) || !IsCompanionSlotHired(slot) || &player != LocalPlayer())
		return false;
	Player &companion = SlotRecord(slot);
	// Map, monster targets and missiles are cleared while the record still says where the
	// companion is; the reset below wipes that.
	if (IsOnCurrentLevel(companion)) {
		RemovePlayerFromMap(companion);
		ClearMonsterTargetsOn(companion);
		RemovePlayerMissiles(companion);
	}
	companion = Player();
	SetCompanionSlotHired(slot, false);
	SetCompanionSlotDown(slot, false);
	CompanionOrders[static_cast<size_t>(slot)] = InitialCompanionOrder();
	return true;
}

void ClearCompanionSlots()
{
	for (const int slot : { 1, 2 }) {
		SetCompanionSlotHired(slot, false);
		SetCompanionSlotDown(slot, false);
		// The flags can be cleared in any game, but the records only when the table has the solo
		// layout; otherwise records 1 and 2 may not exist or may belong to other players.
		if (IsSoloPartyOfThree())
			SlotRecord(slot) = Player();
	}
}

void RestoreCompanionSlot(int slot, bool down)
{
	if (!IsSoloPartyOfThree() || IsSurvivorsMode() || !IsSlot(slot))
		return;
	Player &companion = SlotRecord(slot);
	// Stays out of play until a successful placement sets it active again.
	companion._pActive = false;
	companion._pFriendlyMode = true;
	SetCompanionSlotHired(slot, true);
	SetCompanionSlotDown(slot, down);
	if (down) {
		// Both life values drop by the same amount so that their difference is kept: base 3200 and
		// current 4480 become -1280 and 0, still 1280 apart.
		companion._pHPBase -= companion._pHitPoints;
		companion._pHitPoints = 0;
	}
	if (const Player *hero = LocalPlayer(); hero != nullptr)
		RaiseCharacterLevelTo(companion, hero->_pLevel);
}

namespace {

/// A companion with less than one point of life is marked down and stays where it is; one not marked down
/// is placed next to the hero.
void FollowToDungeonLevel(int slot)
{
	if (SlotRecord(slot)._pHitPoints < 64)
		SetCompanionSlotDown(slot, true);
	else if (!IsCompanionSlotMarkedDown(slot))
		PlaceCompanionNearLeader(slot);
}

} // namespace

void BringCompanionsAlong()
{
	Player *hero = LocalPlayer();
	if (!IsSoloPartyOfThree() || hero == nullptr)
		return;
	if (IsSurvivorsMode()) {
		// Survivors ignores the hired flags and skips `EquipCompanion`: a record not yet active
		// gets a fresh hero with what the hero creation gives, and an active one is left alone, so
		// a second call does not recreate it.
		for (const int slot : { 1, 2 }) {
			Player &companion = SlotRecord(slot);
			if (companion._pActive)
				continue;
			const Player &first = SlotRecord(1);
			const std::optional<Point> tile = FindTileAround(TileOf(*hero), [&](Point at) {
				// Slot 1 may have been placed in the round before, so its tile is refused
				// explicitly for slot 2.
				if (slot == 2 && first._pActive && at == TileOf(first))
					return false;
				return IsPositionFreeForPlayer(companion, at);
			});
			if (!tile)
				continue;
			const uint8_t heroClass = slot == 1 ? 1 : 2;
			CreateHeroKeepingRandomState(companion, heroClass);
			SetName(companion, CompanionClassName(heroClass));
			companion._pActive = true;
			companion._pFriendlyMode = true;
			companion.plrlevel = hero->plrlevel;
			companion._pOnSetLevel = hero->_pOnSetLevel;
			companion.position.tile = companion.position.future = companion.position.old = { static_cast<uint8_t>(tile->x), static_cast<uint8_t>(tile->y) };
			StartStand(companion, Direction::South);
			LoadAllPlayerGraphics(companion);
			WaitInTown(slot);
		}
		return;
	}
	for (const int slot : { 1, 2 }) {
		if (!IsCompanionSlotHired(slot))
			continue;
		Player &companion = SlotRecord(slot);
		if (CurrentLevelType == DTYPE_TOWN) {
			// In town revival comes first, then the kit, then the placement, which recalculates
			// the item bonuses and loads the graphics with the new equipment on.
			if (IsCompanionSlotMarkedDown(slot)) {
				SetCompanionSlotDown(slot, false);
				ReviveCompanionHero(companion);
			}
			EquipCompanion(companion);
			PlaceCompanionNearLeader(slot);
		} else {
			FollowToDungeonLevel(slot);
		}
	}
}

void BringCompanionsToNewLevel()
{
	if (!IsSoloPartyOfThree() || LocalPlayer() == nullptr || IsSurvivorsMode())
		return;
	for (const int slot : { 1, 2 }) {
		if (!IsCompanionSlotHired(slot))
			continue;
		// Unlike `BringCompanionsAlong`, arriving in town here neither revives a companion marked
		// down nor renews the kit.
		if (CurrentLevelType != DTYPE_TOWN)
			FollowToDungeonLevel(slot);
		else if (!IsCompanionSlotMarkedDown(slot))
			PlaceCompanionNearLeader(slot);
	}
}

// The down flag is not touched here; the caller clears it.
void ReviveCompanionHero(Player &companion)
{
	companion._pHitPoints = companion._pMaxHP;
	companion._pHPBase = companion._pMaxHPBase;
	companion._pMana = companion._pMaxMana;
	companion._pManaBase = companion._pMaxManaBase;
	companion._pInvincible = false;
	SetMode(companion, PlayerMode::Stand);
}

bool PlaceCompanionNearLeader(int slot)
{
	const Player *hero = LocalPlayer();
	if (!IsSlot(slot) || PlayerTable.size() != 3 || hero == nullptr)
		return false;
	Player &companion = SlotRecord(slot);
	const Player &other = SlotRecord(slot == 1 ? 2 : 1);
	const std::optional<Point> tile = FindTileAround(TileOf(*hero), [&](Point at) {
		if (IsOnCurrentLevel(other) && at == TileOf(other))
			return false;
		return IsPositionFreeForPlayer(companion, at);
	});
	if (!tile)
		return false;
	// Has to come before the lines below overwrite level and tile, because both this test and the
	// removal concern the old place.
	if (IsOnCurrentLevel(companion))
		RemovePlayerFromMap(companion);
	companion.plrlevel = hero->plrlevel;
	companion._pOnSetLevel = hero->_pOnSetLevel;
	companion.position.tile = companion.position.future = { static_cast<uint8_t>(tile->x), static_cast<uint8_t>(tile->y) };
	ClearPlayerWalkPath(companion);
	SetDestAction(companion, DestAction::None);
	companion._pChangingLevel = false;
	companion._pFriendlyMode = true;
	RecalculatePlayerItems(companion, false);
	companion._pActive = true;
	LoadAllPlayerGraphics(companion);
	InitPlayerOnLevelEntry(companion, false);
	StartStand(companion, Direction::South);
	WaitInTown(slot);
	return true;
}

Player *CompanionLeader(const Player &player)
{
	if (MultiplayerFlag) {
		// The index comes from pointer arithmetic, so `player` must be an element of
		// `PlayerTable`, not a copy.
		const int index = static_cast<int>(&player - PlayerTable.data());
		for (const HirelingEntry &entry : Installed().Hirelings()) {
			if (entry.record == index && entry.owner >= 0 && static_cast<size_t>(entry.owner) < PlayerTable.size())
				return &PlayerTable[static_cast<size_t>(entry.owner)];
		}
	}
	return LocalPlayer();
}

int OwnHirelingIndex()
{
	if (!MultiplayerFlag)
		return 0;
	for (const HirelingEntry &entry : Installed().Hirelings()) {
		// The first match in list order wins. Record 255 is skipped explicitly, and the range
		// tests precede the table access.
		if (entry.owner == static_cast<int32_t>(MyPlayerId) && entry.record != 255 && entry.record >= 0
		    && static_cast<size_t>(entry.record) < PlayerTable.size() && PlayerTable[static_cast<size_t>(entry.record)]._pActive)
			return entry.record;
	}
	return 0;
}

bool IsOwnHireling(int index)
{
	if (!MultiplayerFlag || index <= 0)
		return false;
	const std::vector<HirelingEntry> listed = Installed().Hirelings();
	// Unlike `OwnHirelingIndex`, this does not ask for the record to be active.
	return std::any_of(listed.begin(), listed.end(), [&](const HirelingEntry &entry) {
		return entry.record == index && entry.owner == static_cast<int32_t>(MyPlayerId);
	});
}

int32_t HirelingIdOf(const Player &player)
{
	const int index = static_cast<int>(&player - PlayerTable.data());
	for (const HirelingEntry &entry : Installed().Hirelings()) {
		if (entry.record == index)
			return entry.id;
	}
	return 0;
}

bool CreateHirelingCompanion(const Player &leader, Player &companion, uint8_t heroClass)
{
	// An unknown class is refused before any order is dropped or the record is changed. On success
	// the hero is only created, not placed on the map.
	if (heroClass > 2)
		return false;
	ForgetUnlistedHirelings();
	SetupCompanionHero(leader, companion, heroClass);
	return true;
}

} // namespace morvellian
