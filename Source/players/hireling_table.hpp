#pragma once
// The hireling table of a host-authoritative multiplayer game: who hired which hireling and which player
// record embodies it. A hireling sits in one of the player records 1..3 that no human holds, or waits at
// the tavern (record 255) until one frees; at most 8 hirelings are on the books. Only the authority changes
// the table; the clients take its copy from the world state as a whole (`Replace`). The operations here are
// pure bookkeeping: no player record and no message is touched.
//
// Also the hireling requests' result codes and the mask of the player records humans hold.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "players/companion_party.hpp"

namespace morvellian {

inline constexpr std::size_t HirelingLimit = 8;
inline constexpr uint8_t HirelingBenched = 255;
inline constexpr uint8_t HirelingClassCount = 3;
/// The highest companion order kind a hireling takes (`CompanionOrderKind::GuardOrder`).
inline constexpr uint8_t HirelingHighestOrder = static_cast<uint8_t>(CompanionOrderKind::GuardOrder);

/// One hireling, in the field order of the world state's hireling list (`SnapshotHireling`).
struct HirelingSlot {
	uint32_t id = 0;
	uint8_t owner = 0;                     ///< the hiring human's player index 0..3
	uint8_t playerIndex = HirelingBenched; ///< the seat 1..3, 255 at the tavern
	uint8_t hirelingClass = 0;             ///< 0 Warrior, 1 Rogue, 2 Sorcerer
	uint8_t order = 0;                     ///< a `CompanionOrderKind`, 0..6
	int32_t seatStamp = 0;                 ///< new each time the record gets a seat
	int32_t orderTarget = -1;              ///< the monster of "aim" and "attack"
	uint8_t orderX = 0;                    ///< the tile of "move"
	uint8_t orderY = 0;
	std::array<uint8_t, 2> reserved {};

	bool operator==(const HirelingSlot &) const = default;
};

/// The answer to a hireling request.
enum class HirelingResult : uint8_t {
	Accepted = 0,
	Malformed = 1,
	Unavailable = 2,
	NotOwner = 3,
	NoSuchHireling = 4,
	NotEnoughGold = 5,
	OwnerLimit = 6,
	RoomFull = 7,
	NoFreeSlot = 8,
	NotAtTavern = 9,
	BadClass = 10,
	BadOrder = 11,
	Refused = 12,
	OwnerDead = 13,
	AlreadyHired = 14,
};
inline constexpr uint8_t HirelingHighestResult = 14;

/// The key text of a result code ("accepted", "malformed", ...), "unknown" for any other value.
[[nodiscard]] std::string_view HirelingResultKey(uint8_t code);

/// The list holds at most 8 records, ids non-zero and distinct, owner at most 3, class at most 2, order
/// at most 6, and each seat 1..3 (or 255) used by one record only.
[[nodiscard]] bool ValidateHirelingList(std::span<const HirelingSlot> list);

/// A record that moved: (id, old seat, new seat); 255 stands for the tavern.
struct HirelingMove {
	uint32_t id = 0;
	uint8_t oldIndex = HirelingBenched;
	uint8_t newIndex = HirelingBenched;
	bool operator==(const HirelingMove &) const = default;
};

class HirelingTable {
public:
	/// No records; the next id and the next seat stamp are 1.
	void Reset();
	/// A new record seated at `index` (1..3, free) for the owner (0..3) and class (0..2); its id, or 0
	/// and nothing changed when refused.
	uint32_t Add(uint8_t owner, uint8_t hirelingClass, uint8_t index);
	/// Takes a copy of the list; false and the table unchanged when the list is not valid.
	bool Replace(std::span<const HirelingSlot> list);
	[[nodiscard]] std::span<const HirelingSlot> Slots() const { return records_; }
	[[nodiscard]] const HirelingSlot *FindById(uint32_t id) const;
	/// The record seated at the index; none for 255.
	[[nodiscard]] const HirelingSlot *FindBySlot(uint8_t index) const;
	/// Erases the record; its former seat, 255 when no record had the id.
	uint8_t RemoveById(uint32_t id);
	[[nodiscard]] int CountOwnedBy(uint8_t owner) const;
	/// The free seat outside the mask, tried 3, 2, 1; 255 when none.
	[[nodiscard]] uint8_t FindFreeSlot(uint8_t humans) const;
	/// Seats the records at the tavern, oldest id first, until no seat is free.
	std::vector<HirelingMove> SeatBenched(uint8_t humans);
	/// Unseats the record at the index and seats it at another free seat outside `excluded` and the index
	/// itself (255 when none is free); nothing when nothing sits there.
	std::optional<HirelingMove> ReleaseSlot(uint8_t index, uint8_t excluded);
	/// Stores the order of the record seated at the index; false when none sits there or the order is
	/// above 6.
	bool SetOrder(uint8_t index, uint8_t order, int32_t target, uint8_t x, uint8_t y);
	/// The mask with each seated hireling's bit moved to its owner's.
	[[nodiscard]] uint8_t MaskToOwners(uint8_t mask) const;
	/// Whether the owner may hire a hireling of the class now.
	[[nodiscard]] HirelingResult CheckHire(uint8_t owner, uint8_t hirelingClass, uint8_t humans, int32_t gold, int32_t price, bool atTavern) const;
	/// Whether the requester owns the hireling seated at the index.
	[[nodiscard]] HirelingResult CheckOwnerOfSlot(uint8_t requester, uint8_t index) const;

	[[nodiscard]] int32_t NextHirelingId() const { return nextHirelingId_; }
	[[nodiscard]] int32_t NextSeatStamp() const { return nextSeatStamp_; }

private:
	HirelingSlot *SeatedAt(uint8_t index);
	/// The first seat 3, 2, 1 outside the taken mask with nothing seated; 255 when none.
	[[nodiscard]] uint8_t FreeSeatOutside(uint8_t taken) const;

	std::vector<HirelingSlot> records_;
	int32_t nextHirelingId_ = 1;
	int32_t nextSeatStamp_ = 1;
};

/// The process's one table.
HirelingTable &Hirelings();
[[nodiscard]] std::span<const HirelingSlot> GetHirelingSlots();

/// The mask of player indices held by humans, bit i for index i, bit 0 always set: from the player count,
/// each index's network status and whether its record is active and seated by no hireling.
[[nodiscard]] uint8_t HumanPlayerMask(std::size_t playerCount, std::span<const uint32_t> netStatus, std::span<const bool> active, const HirelingTable &table);
/// The same for the running game.
[[nodiscard]] uint8_t HumanPlayerMask();

} // namespace morvellian
