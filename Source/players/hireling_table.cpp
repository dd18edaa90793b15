/*
 * Keeps the list of hirelings, their seats among player records 1..3 and their orders, and decides
 * whether a hire may go ahead. A caller normally asks CheckHire first, then takes a seat from
 * FindFreeSlot and passes it to Add. SeatBenched and ReleaseSlot move records between the seats
 * and the tavern, and both choose through the same seat search. That search needs the mask from
 * HumanPlayerMask, which in turn asks the table which active records are hirelings, so seats and
 * mask must be kept in step.
 */
#include "players/hireling_table.hpp"

#include <algorithm>

#include "multiplayer/multiplayer_services.hpp"
#include "players/player.hpp"

namespace morvellian {

namespace {

constexpr uint8_t SeatBit(uint8_t index)
{
	return static_cast<uint8_t>(1U << index);
}

constexpr bool IsSeat(uint8_t index)
{
	return index >= 1 && index <= 3;
}

// Indexed by the numeric value of HirelingResult, so the texts must stay in the order of the enum.
// A new code needs its text here and a higher HirelingHighestResult, which sets the array's size.
constexpr std::array<std::string_view, HirelingHighestResult + 1> ResultKeys { "accepted", "malformed", "unavailable", "not-owner", "no-such-hireling",
	"not-enough-gold", "owner-limit", "room-full", "no-free-slot", "not-at-tavern", "bad-class", "bad-order", "refused", "owner-dead", "already-hired" };

} // namespace

std::string_view HirelingResultKey(uint8_t code)
{
	return code < ResultKeys.size() ? ResultKeys[code] : "unknown";
}

bool ValidateHirelingList(std::span<const HirelingSlot> list)
{
	if (list.size() > HirelingLimit)
		return false;
	uint8_t seats = 0;
	for (size_t i = 0; i < list.size(); ++i) {
		const HirelingSlot &record = list[i];
		if (record.id == 0 || record.owner > 3 || record.hirelingClass >= HirelingClassCount || record.order > HirelingHighestOrder)
			return false;
		if (record.playerIndex != HirelingBenched) {
			// IsSeat runs first because SeatBit shifts by the index and a value such as 200 would
			// be an undefined shift. Seats 3 and 1 give the mask 0b1010; a second record at seat 3
			// then meets its own bit and the list is refused. Benched records skip this, so
			// several may wait at once.
			if (!IsSeat(record.playerIndex) || (seats & SeatBit(record.playerIndex)) != 0)
				return false;
			seats |= SeatBit(record.playerIndex);
		}
		for (size_t j = 0; j < i; ++j) {
			if (list[j].id == record.id)
				return false;
		}
	}
	return true;
}

void HirelingTable::Reset()
{
	records_.clear();
	nextHirelingId_ = 1;
	nextSeatStamp_ = 1;
}

uint32_t HirelingTable::Add(uint8_t owner, uint8_t hirelingClass, uint8_t index)
{
	if (records_.size() >= HirelingLimit || owner > 3 || hirelingClass >= HirelingClassCount || !IsSeat(index) || FindBySlot(index) != nullptr)
		return 0;
	HirelingSlot record;
	record.id = static_cast<uint32_t>(nextHirelingId_);
	record.owner = owner;
	record.playerIndex = index;
	record.hirelingClass = hirelingClass;
	record.seatStamp = nextSeatStamp_;
	records_.push_back(record);
	++nextHirelingId_;
	++nextSeatStamp_;
	return record.id;
}

bool HirelingTable::Replace(std::span<const HirelingSlot> list)
{
	if (!ValidateHirelingList(list))
		return false;
	records_.assign(list.begin(), list.end());
	return true;
}

const HirelingSlot *HirelingTable::FindById(uint32_t id) const
{
	const auto found = std::ranges::find(records_, id, &HirelingSlot::id);
	return found != records_.end() ? &*found : nullptr;
}

const HirelingSlot *HirelingTable::FindBySlot(uint8_t index) const
{
	if (index == HirelingBenched)
		return nullptr;
	const auto found = std::ranges::find(records_, index, &HirelingSlot::playerIndex);
	return found != records_.end() ? &*found : nullptr;
}

HirelingSlot *HirelingTable::SeatedAt(uint8_t index)
{
	// Dropping const is allowed here because this method is itself non-const and the record lives
	// in the table's own vector.
	return const_cast<HirelingSlot *>(FindBySlot(index));
}

uint8_t HirelingTable::RemoveById(uint32_t id)
{
	const auto found = std::ranges::find(records_, id, &HirelingSlot::id);
	if (found == records_.end())
		return HirelingBenched;
	// The seat is read before the erase, which invalidates the iterator. A benched record also
	// yields 255, so that value alone does not tell whether a record was erased.
	const uint8_t seat = found->playerIndex;
	records_.erase(found);
	return seat;
}

int HirelingTable::CountOwnedBy(uint8_t owner) const
{
	return static_cast<int>(std::ranges::count(records_, owner, &HirelingSlot::owner));
}

uint8_t HirelingTable::FreeSeatOutside(uint8_t taken) const
{
	for (uint8_t i = 3; i >= 1; --i) {
		if ((taken & SeatBit(i)) == 0 && FindBySlot(i) == nullptr)
			return i;
	}
	return HirelingBenched;
}

uint8_t HirelingTable::FindFreeSlot(uint8_t humans) const
{
	return FreeSeatOutside(humans);
}

std::vector<HirelingMove> HirelingTable::SeatBenched(uint8_t humans)
{
	// The pointers stay valid because the loop below changes fields only and never adds or erases
	// a record. Sorting pointers leaves the order of the list itself as it was.
	std::vector<HirelingSlot *> benched;
	for (HirelingSlot &record : records_) {
		if (record.playerIndex == HirelingBenched)
			benched.push_back(&record);
	}
	std::ranges::sort(benched, {}, &HirelingSlot::id);
	std::vector<HirelingMove> seated;
	for (HirelingSlot *record : benched) {
		// The search is repeated for each record since the seat given in the last pass is now
		// taken. With humans 0b0011 and ids 4, 7 and 9 waiting, 4 gets seat 3, 7 gets seat 2 and 9
		// keeps waiting, as seat 1 is in the mask.
		const uint8_t seat = FreeSeatOutside(humans);
		if (seat == HirelingBenched)
			break;
		record->playerIndex = seat;
		record->seatStamp = nextSeatStamp_++;
		seated.push_back({ record->id, HirelingBenched, seat });
	}
	return seated;
}

std::optional<HirelingMove> HirelingTable::ReleaseSlot(uint8_t index, uint8_t excluded)
{
	HirelingSlot *record = SeatedAt(index);
	if (record == nullptr)
		return std::nullopt;
	record->playerIndex = HirelingBenched;
	// The old seat is added to the mask because the record has just left it and it would otherwise
	// count as free. From seat 3 with excluded 0b0001 the mask is 0b1001, which leaves 2, then 1.
	// If neither is free the record stays benched and keeps its old stamp.
	const uint8_t seat = FreeSeatOutside(static_cast<uint8_t>(excluded | SeatBit(index)));
	if (seat != HirelingBenched) {
		record->playerIndex = seat;
		record->seatStamp = nextSeatStamp_++;
	}
	return HirelingMove { record->id, index, seat };
}

bool HirelingTable::SetOrder(uint8_t index, uint8_t order, int32_t target, uint8_t x, uint8_t y)
{
	HirelingSlot *record = SeatedAt(index);
	if (record == nullptr || order > HirelingHighestOrder)
		return false;
	record->order = order;
	record->orderTarget = target;
	record->orderX = x;
	record->orderY = y;
	return true;
}

uint8_t HirelingTable::MaskToOwners(uint8_t mask) const
{
	unsigned result = mask;
	for (const HirelingSlot &record : records_) {
		// The test reads the untouched mask and not the result, so a bit just set for an owner is
		// not taken for a seat. With mask 0b1100, seat 3 owned by 0 and seat 2 owned by 1, the
		// result is 0b0011.
		if (!IsSeat(record.playerIndex) || (mask & SeatBit(record.playerIndex)) == 0)
			continue;
		result &= ~static_cast<unsigned>(SeatBit(record.playerIndex));
		result |= 1U << record.owner;
	}
	return static_cast<uint8_t>(result & 0xFF);
}

HirelingResult HirelingTable::CheckHire(uint8_t owner, uint8_t hirelingClass, uint8_t humans, int32_t gold, int32_t price, bool atTavern) const
{
	// The checks run in a fixed order and the first that fails names the answer. Bit 0 is forced
	// on, so player 0 counts as human whatever the mask says.
	if (owner > 3 || ((humans | 1) & SeatBit(owner)) == 0)
		return HirelingResult::Malformed;
	if (hirelingClass >= HirelingClassCount)
		return HirelingResult::BadClass;
	if (!atTavern)
		return HirelingResult::NotAtTavern;
	// Tested before the limit of two, so an owner of two who asks for a class already held hears
	// AlreadyHired and not OwnerLimit.
	if (std::ranges::any_of(records_, [&](const HirelingSlot &record) { return record.owner == owner && record.hirelingClass == hirelingClass; }))
		return HirelingResult::AlreadyHired;
	if (CountOwnedBy(owner) >= 2)
		return HirelingResult::OwnerLimit;
	if (records_.size() >= HirelingLimit)
		return HirelingResult::RoomFull;
	if (FindFreeSlot(humans) == HirelingBenched)
		return HirelingResult::NoFreeSlot;
	// Gold equal to the price is enough. Nothing is deducted or reserved here.
	if (price < 0 || gold < price)
		return HirelingResult::NotEnoughGold;
	return HirelingResult::Accepted;
}

HirelingResult HirelingTable::CheckOwnerOfSlot(uint8_t requester, uint8_t index) const
{
	const HirelingSlot *record = FindBySlot(index);
	if (record == nullptr)
		return HirelingResult::NoSuchHireling;
	return record->owner == requester ? HirelingResult::Accepted : HirelingResult::NotOwner;
}

HirelingTable &Hirelings()
{
	static HirelingTable table;
	return table;
}

std::span<const HirelingSlot> GetHirelingSlots()
{
	// The span looks into the live table, so it must not be kept across a call that adds, removes
	// or replaces records.
	return Hirelings().Slots();
}

uint8_t HumanPlayerMask(std::size_t playerCount, std::span<const uint32_t> netStatus, std::span<const bool> active, const HirelingTable &table)
{
	// Also keeps playerCount - 1 below from wrapping round when the count is 0.
	if (playerCount < 2)
		return 1;
	uint8_t mask = 1;
	const size_t last = std::min<size_t>(3, playerCount - 1);
	for (size_t i = 1; i <= last; ++i) {
		const auto index = static_cast<uint8_t>(i);
		const bool connected = i < netStatus.size() && (netStatus[i] & PlayerStatusConnected) != 0;
		// A seated hireling makes its player record active too, so an active record counts as
		// human only when no hireling sits there. A connected index counts in either case.
		const bool activeHuman = i < active.size() && active[i] && table.FindBySlot(index) == nullptr;
		if (connected || activeHuman)
			mask |= SeatBit(index);
	}
	return mask;
}

uint8_t HumanPlayerMask()
{
	std::array<bool, 4> active {};
	for (size_t i = 0; i < active.size() && i < PlayerTable.size(); ++i)
		active[i] = PlayerTable[i]._pActive;
	const std::span<const uint32_t> status(GetMultiplayerServices().PlayerNetStatus);
	return HumanPlayerMask(PlayerTable.size(), status, active, Hirelings());
}

} // namespace morvellian
