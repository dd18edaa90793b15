/*
 * Keeps the hired and down flags of companion slots 1 and 2 and answers from them, the game mode
 * and the player table who belongs to the party. A slot number is also the index of the
 * companion's player record, flags and order record. The table size is checked before a record is
 * indexed. A released shot is counted in the companion's order record and ends a fire order.
 */
#include "players/companion_party.hpp"

#include "engine/lifecycle.hpp"
#include "levels/level_grids.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {

std::array<CompanionOrder, 3> CompanionOrders {};
std::map<int32_t, CompanionOrder> HirelingOrders;
int32_t CompanionAddressee = 0;
int32_t ClickAddressee = 1;
OrderFlashState OrderFlash;

namespace {

struct SlotFlags {
	bool hired = false;
	bool down = false;
};
// Indexed by slot number; entry 0, the local hero's place, is not used.
std::array<SlotFlags, 3> slotFlags {};

bool IsSlot(int slot)
{
	return slot == 1 || slot == 2;
}

// Once this holds, records 1 and 2 can be indexed.
bool HasThreeRecords()
{
	return !MultiplayerFlag && PlayerTable.size() == 3;
}

} // namespace

std::string_view CompanionOrderWord(CompanionOrderKind kind)
{
	switch (kind) {
	case CompanionOrderKind::AimOrder: return "aim";
	case CompanionOrderKind::HoldOrder: return "hold";
	case CompanionOrderKind::FireOrder: return "fire";
	case CompanionOrderKind::AttackOrder: return "attack";
	case CompanionOrderKind::MoveOrder: return "move";
	case CompanionOrderKind::GuardOrder: return "guard";
	default: return "follow";
	}
}

CompanionOrder InitialCompanionOrder()
{
	return CompanionOrder {};
}

bool IsCompanionPartyActive()
{
	// Survivors mode is enough by itself, since slots never count as active there.
	return HasThreeRecords() && (IsSurvivorsMode() || IsCompanionSlotActive(1) || IsCompanionSlotActive(2));
}

bool IsCompanionSlotActive(int slot)
{
	return !IsSurvivorsMode() && IsSlot(slot) && HasThreeRecords() && slotFlags[static_cast<size_t>(slot)].hired;
}

bool IsCompanionPlayer(const Player &player)
{
	if (!IsCompanionPartyActive() || !player._pActive)
		return false;
	return &player == &PlayerTable[1] || &player == &PlayerTable[2];
}

bool IsCompanionSlotDown(int slot)
{
	if (!IsCompanionSlotHired(slot) || !HasThreeRecords())
		return false;
	// In town only the mark counts. Elsewhere hit points are in 64ths: 63 is down, 64 is not.
	return slotFlags[static_cast<size_t>(slot)].down || (CurrentLevelType != DTYPE_TOWN && PlayerTable[static_cast<size_t>(slot)]._pHitPoints < 64);
}

bool IsCompanionSlotHired(int slot)
{
	return IsSlot(slot) && slotFlags[static_cast<size_t>(slot)].hired;
}

bool IsCompanionSlotMarkedDown(int slot)
{
	return IsSlot(slot) && slotFlags[static_cast<size_t>(slot)].down;
}

void SetCompanionSlotHired(int slot, bool hired)
{
	// Leaves the down mark alone; the two flags are set separately.
	if (IsSlot(slot))
		slotFlags[static_cast<size_t>(slot)].hired = hired;
}

void SetCompanionSlotDown(int slot, bool down)
{
	if (IsSlot(slot))
		slotFlags[static_cast<size_t>(slot)].down = down;
}

// Compares addresses, so a copy of a companion's record gives 0.
int CompanionSlotOf(const Player &player)
{
	if (PlayerTable.size() != 3)
		return 0;
	if (&player == &PlayerTable[1])
		return 1;
	if (&player == &PlayerTable[2])
		return 2;
	return 0;
}

std::string_view CompanionClassName(uint8_t heroClass)
{
	switch (heroClass) {
	case 0: return "Warrior";
	case 1: return "Rogue";
	case 2: return "Sorcerer";
	default: return {};
	}
}

void OnCompanionShotReleased(const Player &player)
{
	if (!HasThreeRecords() || &player == LocalPlayer())
		return;
	const int slot = CompanionSlotOf(player);
	if (slot == 0)
		return;
	CompanionOrder &order = CompanionOrders[static_cast<size_t>(slot)];
	// Counted under any order, but only a fire order changes, so one such order stands for a
	// single shot.
	++order.releases;
	if (order.kind == CompanionOrderKind::FireOrder) {
		order.kind = CompanionOrderKind::HoldOrder;
		order.action = "shot-released";
	}
}

} // namespace morvellian
