#pragma once
// The companion party of a solo game: the local hero in player record 0 and two companions in records 1
// and 2 (the companion slots), each moved by the companion behaviour and steered by a party order. This
// holds who is in the party (the slots' hired and down flags), the order record every companion has (the
// behaviour, the bridge and the panel share it), the addressees of typed and clicked orders, the order
// flash, and the count of shots a companion released. Giving orders, hiring and placing companions and
// the panel live with the companions (companions/).
//
// In a multiplayer game the same order record serves each hireling of the hireling system, one record per
// hireling id.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "utils/rectangle.hpp"

namespace morvellian {

struct Player;

enum class CompanionOrderKind : int32_t {
	FollowOrder = 0,
	AimOrder = 1,
	HoldOrder = 2,
	FireOrder = 3,
	AttackOrder = 4,
	MoveOrder = 5,
	GuardOrder = 6,
};

/// The order's word in the protocol and in chat; "follow" for a value outside the kinds.
[[nodiscard]] std::string_view CompanionOrderWord(CompanionOrderKind kind);

/// The last step the bridge sent and the companion accepted.
struct CompanionStep {
	std::string kind; ///< "walk", "engage", "stand" or empty
	int32_t tileX = 0;
	int32_t tileY = 0;
	int32_t monster = -1;
	int32_t serial = 0; ///< the order serial the step belongs to
	bool done = true;
	uint32_t startTick = 0;
	uint32_t endTick = 0;
	bool hasEndTick = false;
	std::string endedReason;
};

/// The last step menu offered to the bridge.
struct CompanionMenu {
	int32_t serial = -1; ///< -1: no menu
	uint32_t buildTick = 0;
	std::vector<std::string> steps;
};

struct CompanionOrder {
	CompanionOrderKind kind = CompanionOrderKind::FollowOrder;
	int32_t target = -1;    ///< the monster the companion works on now, chosen by the behaviour
	int32_t focus = -1;     ///< the monster the order names
	uint32_t focusSeed = 0; ///< the focus monster's spawn seed when the order was given
	int32_t tileX = 0;
	int32_t tileY = 0;
	bool hasTile = false;
	int32_t serial = 0;
	int32_t walks = 0;
	int32_t releases = 0;
	std::string_view action = "idle";
	CompanionStep step;
	CompanionMenu menu;
	// The behaviour's memory of the last failed cast.
	int32_t lastCastError = 0;
	bool castErrorShown = false;
	uint32_t castErrorTime = 0;
	// The reflexes' memory.
	bool lowLifeLatch = false;
	bool drankRecently = false;
	uint32_t lastDrinkTick = 0;
	bool retreatStarted = false;
	uint8_t activeReflex = 0;  ///< 0 none, 3 retreat, 4 recover
	uint8_t lastDrinkKind = 0; ///< 1 healing, 2 mana
	// Catching up with the leader.
	uint32_t catchUpStartTick = 0;
	bool catchUpTracking = false;
	int32_t catchUpDistance = 0;
};

/// The record of a new hire or a new hireling entry.
[[nodiscard]] CompanionOrder InitialCompanionOrder();

/// The order records of slots 1 and 2 (entry 0 is unused).
extern std::array<CompanionOrder, 3> CompanionOrders;
/// The order records of the hirelings of a multiplayer game, by hireling id.
extern std::map<int32_t, CompanionOrder> HirelingOrders;

/// Slot of the companion last addressed by typed orders or whose dialog was opened; 0 none.
extern int32_t CompanionAddressee;
/// Slot that receives Ctrl+click orders.
extern int32_t ClickAddressee;

/// The marker of the last order, shown for 1,500 ms.
struct OrderFlashState {
	int32_t tileX = 0;
	int32_t tileY = 0;
	int32_t monster = -1;
	CompanionOrderKind kind = CompanionOrderKind::FollowOrder;
	uint32_t startTime = 0;
	bool active = false;
};
extern OrderFlashState OrderFlash;

// Party membership; every answer is false in a multiplayer game.
/// Exactly three player records, and Survivors mode is on or a slot is active.
[[nodiscard]] bool IsCompanionPartyActive();
/// Survivors mode off, slot 1 or 2, exactly three records and the slot hired.
[[nodiscard]] bool IsCompanionSlotActive(int slot);
/// The party is active and the record is active and record 1 or 2.
[[nodiscard]] bool IsCompanionPlayer(const Player &player);
/// Hired, and marked down or in a dungeon with less than one hit point.
[[nodiscard]] bool IsCompanionSlotDown(int slot);
/// The slot's flags; slots other than 1 and 2 read false and ignore changes.
[[nodiscard]] bool IsCompanionSlotHired(int slot);
[[nodiscard]] bool IsCompanionSlotMarkedDown(int slot);
void SetCompanionSlotHired(int slot, bool hired);
void SetCompanionSlotDown(int slot, bool down);
/// The slot (1, 2) of a companion record, 0 for any other.
[[nodiscard]] int CompanionSlotOf(const Player &player);
/// A companion's name and role word: "Warrior", "Rogue", "Sorcerer" for classes 0, 1, 2.
[[nodiscard]] std::string_view CompanionClassName(uint8_t heroClass);

/// A ranged attack or spell of a player was released: a companion counts it, and a `Fire` order becomes
/// `Hold` with the action "shot-released" (same serial).
void OnCompanionShotReleased(const Player &player);

} // namespace morvellian
