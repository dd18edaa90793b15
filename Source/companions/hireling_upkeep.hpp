#pragma once
// The hireling flow of a host-authoritative room. On the authority (player 0): deciding the hire, dismiss
// and order requests, building and placing a hireling's player record, moving a hireling out of a seat a
// joining human claims (to another free seat, or to the tavern bench with its hero packed), bringing
// benched hirelings back when a seat frees, dismissing the hirelings of a human who left, and every tick
// reviving hirelings in town and running their behaviour. On the other peers: taking the authority's
// table from the world state and telling which player records must be rebuilt. What a hireling does is the
// companion layer's, plugged in through `HirelingHooks`.
#include <array>
#include <cstdint>
#include <map>
#include <span>

#include "packing/packed_player.hpp"
#include "players/hireling_wire.hpp"
#include "players/player.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The companion layer's part; each hook may be absent.
struct HirelingHooks {
	int32_t (*price)(const Player &requester, uint8_t hirelingClass) = nullptr;
	/// Builds the hireling's hero in the freshly constructed record; false refuses the hire.
	bool (*create)(const Player &owner, Player &hireling, uint8_t hirelingClass) = nullptr;
	/// Drops the companion state of a hireling that leaves its seat for good.
	void (*release)(const Player &owner, Player &hireling) = nullptr;
	bool (*order)(const Player &owner, Player &hireling, uint8_t order, int32_t target, Point tile) = nullptr;
	void (*think)(Player &hireling, const HirelingSlot &record) = nullptr;
	/// Aligns the hireling with its owner; with revive a dead hireling comes back with full life and mana.
	void (*sync)(const Player &owner, Player &hireling, bool revive) = nullptr;
};
void SetHirelingHooks(const HirelingHooks &hooks);
/// The companion layer's hooks: the companion price, the companion hero with its kit, the order records
/// and the companion behaviour.
void RegisterHirelingHooks();

/// The empty value of a seat in the client's slot cache.
[[nodiscard]] HirelingSlot EmptyHirelingSlot();

/// The table, the slot cache, the bench, the town flag and the request serial back to their start; the
/// event command handler installed.
void ResetHirelings();
/// Authority: one player's request (its 15-byte input); the reply is posted.
void HandleHirelingRequest(Player &requester, std::span<const uint8_t> payload);
/// Authority, before each game tick.
void UpdateHirelings();
/// Moves the hireling seated at the index out of it (a human claims the seat).
void EvictHirelingFromSlot(uint8_t index);
/// Authority: dismisses every hireling of the owner (1..3).
void DismissHirelingsOf(uint8_t owner);
/// Client: takes the authority's table; per player index whether its record must be rebuilt (all false
/// when the list is refused).
std::array<bool, 4> ApplyHirelingTable(std::span<const HirelingSlot> list);

[[nodiscard]] bool IsHirelingSlot(int index);
[[nodiscard]] bool IsHirelingPlayer(const Player &player);
/// On the authority of the protocol: each seated hireling's bit moved to its owner; else the mask as it is.
[[nodiscard]] uint8_t HirelingMaskToOwners(uint32_t mask);
void SyncHirelingsWithOwner(const Player &owner);

/// Authority: an event for its player (shown here when it is the local player, else sent).
void PostHirelingEvent(const HirelingEvent &event);
void PostHirelingNotice(const HirelingSlot &record, HirelingNoticeKind kind);

/// The packed heroes of the hirelings waiting at the tavern, by id.
[[nodiscard]] const std::map<uint32_t, PackedPlayer> &HirelingBench();

} // namespace morvellian
