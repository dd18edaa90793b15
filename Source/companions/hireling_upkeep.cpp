/*
 * Runs the hirelings on the world authority (hiring, orders, dismissal, seating, revival and their
 * ticks) and mirrors the authority's table on other peers. Requests enter through
 * HandleHirelingRequest and end in one reply event, while UpdateHirelings keeps seats, owners and
 * player records in step. A hireling exists both as a slot in the Hirelings() table and as the
 * Player record of its seat, or as a packed hero in `bench` while unseated, and these must change
 * together. Price, creation and behaviour come from the hooks, so they must be installed before a
 * hire can succeed.
 */
#include "companions/hireling_upkeep.hpp"

#include <algorithm>
#include <vector>

#include "companions/async_net_services.hpp"
#include "companions/companion_hiring.hpp"
#include "companions/companion_orders.hpp"
#include "companions/companion_searches.hpp"
#include "companions/hireling_requests.hpp"
#include "engine/lifecycle.hpp"
#include "items/item.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player_graphics.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/companion_party.hpp"
#include "players/player_experience.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "survivors/survivors_services.hpp"
#include "towners/towners.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

constexpr int32_t OnePoint = 64;
constexpr int TavernReach = 3;
constexpr int OrderReach = 20;
constexpr uint8_t HighestTile = 111;

HirelingHooks hooks;
// Packed heroes of unseated hirelings by hireling id. An entry goes when its hireling is seated
// again, fails to return or is dismissed.
std::map<uint32_t, PackedPlayer> bench;
// The seats as ApplyHirelingTable last saw them, kept to tell which ones a new table changes.
std::array<HirelingSlot, 4> slotCache {};
// Whether the previous update ran in town, so that an arrival is noticed once.
bool townFlag = false;

bool ProtocolOn()
{
	return IsAsyncNetActive();
}

bool OnAuthority()
{
	return ProtocolOn() && IsWorldAuthority();
}

bool InPlayerTable(size_t index)
{
	return index < PlayerTable.size();
}

Player &Record(uint8_t index)
{
	return PlayerTable[index];
}

bool OnActiveLevel(const Player &player)
{
	return IsPlayerOnActiveLevel(player);
}

void ResetRecord(uint8_t index)
{
	Record(index) = Player {};
}

bool AtTavern(const Player &requester)
{
	// On a set level plrlevel holds that level's own number, so the flag is tested along with it.
	if (requester._pOnSetLevel || requester.plrlevel != 0)
		return false;
	const Towner *keeper = FindTownerByType(TownerType::Tavern);
	return keeper != nullptr && TileDistance(TileOf(requester), keeper->position) <= TavernReach;
}

/// Takes `price` from the gold piles of the inventory list, first pile first (the belt and the stash are
/// not touched), then recounts the gold.
void PayFromInventory(Player &player, int32_t price)
{
	(void)TakeGoldFromInventory(player, price, false);
	player._pGold = CountInventoryGold(player);
	RecalculatePlayerItems(player, false);
}

void ClearHirelingPlayer(uint8_t index)
{
	Player &hireling = Record(index);
	if (!hireling._pActive)
		return;
	// The map grid belongs to the loaded level, so a hireling elsewhere has nothing to remove from
	// it. The map, targets and missiles are cleared while the record is still active.
	if (OnActiveLevel(hireling))
		RemovePlayerFromMap(hireling);
	ClearMonsterTargetsOn(hireling);
	RemovePlayerMissiles(hireling);
	hireling._pActive = false;
	hireling._pName[0] = '\0';
	FreePlayerGraphics(hireling);
}

void PlaceHirelingNearOwner(const HirelingSlot &record, uint8_t owner)
{
	Player &hireling = Record(record.playerIndex);
	// The hireling is placed on the level loaded here, so an owner who is missing or on another
	// level cannot be the anchor; the local player takes that part.
	const Player *anchor = InPlayerTable(owner) && Record(owner)._pActive && OnActiveLevel(Record(owner)) ? &Record(owner) : LocalPlayer();
	hireling._pActive = true;
	hireling._pFriendlyMode = true;
	hireling._pChangingLevel = false;
	if (OnSetLevel) {
		hireling.plrlevel = SetLevelId;
		hireling._pOnSetLevel = true;
		hireling._pVisitedSetLevels[SetLevelId] = true;
	} else {
		hireling.plrlevel = CurrentLevel;
		hireling._pOnSetLevel = false;
		// Finds the first level of a four-level section: 1 to 4 give 1, 7 gives ((7 - 1) & ~3) + 1
		// = 5, and 16 gives 13.
		if (CurrentLevel >= 1 && CurrentLevel <= 16)
			hireling._pSectionStartLevel = static_cast<uint8_t>(((CurrentLevel - 1) & ~3) + 1);
		hireling._pVisitedLevels[CurrentLevel] = true;
	}
	// The anchor already stands on this tile, so the hireling merely starts from it and the last
	// call of this function looks for a free one.
	if (anchor != nullptr)
		hireling.position.tile = hireling.position.future = anchor->position.tile;
	ClearPlayerWalkPath(hireling);
	SetDestAction(hireling, DestAction::None);
	FreePlayerGraphics(hireling);
	InitPlayerOnLevelEntry(hireling, true);
	PlacePlayerOnFreeTile(hireling);
}

bool RestoreHirelingFromPack(uint8_t index, const PackedPlayer &pack, uint8_t owner)
{
	// The wipe keeps anything of the seat's previous occupant out of the restored hero; the second
	// wipe below drops what a failed validation left behind.
	ResetRecord(index);
	if (!ValidateRemotePlayer(pack, Record(index))) {
		ResetRecord(index);
		return false;
	}
	if (hooks.sync != nullptr && InPlayerTable(owner))
		hooks.sync(Record(owner), Record(index), CurrentLevelType == DTYPE_TOWN);
	// The slot is looked up by seat, so the table must already show the hireling in its new seat
	// when this function is called.
	if (const HirelingSlot *record = Hirelings().FindBySlot(index); record != nullptr)
		PlaceHirelingNearOwner(*record, owner);
	return true;
}

void DismissHireling(uint32_t id)
{
	const HirelingSlot *record = Hirelings().FindById(id);
	if (record == nullptr)
		return;
	if (record->playerIndex != HirelingBenched) {
		// The hook finds the hireling's id through its player record, so it runs before the record
		// is cleared and the slot removed.
		if (hooks.release != nullptr && InPlayerTable(record->owner))
			hooks.release(Record(record->owner), Record(record->playerIndex));
		ClearHirelingPlayer(record->playerIndex);
	}
	bench.erase(id);
	(void)Hirelings().RemoveById(id);
}

void DismissAll(uint8_t owner)
{
	// The ids are collected first because DismissHireling removes slots from the table being
	// walked.
	std::vector<uint32_t> ids;
	for (const HirelingSlot &record : GetHirelingSlots()) {
		if (record.owner == owner)
			ids.push_back(record.id);
	}
	for (const uint32_t id : ids)
		DismissHireling(id);
}

HirelingResult ProcessHireRequest(Player &requester, uint8_t hirelingClass, HirelingEvent &reply)
{
	// Below one point of life the owner cannot hire outside town; in town the check does not
	// apply.
	if (CurrentLevelType != DTYPE_TOWN && requester._pHitPoints < OnePoint)
		return HirelingResult::OwnerDead;
	if (hooks.create == nullptr || hooks.price == nullptr)
		return HirelingResult::Unavailable;
	const uint8_t humans = HumanPlayerMask();
	// The price hook is not called for an unknown class; the class goes on to CheckHire with a
	// price of 0.
	const int32_t price = hirelingClass < HirelingClassCount ? hooks.price(requester, hirelingClass) : 0;
	const uint8_t owner = PlayerIndexOf(requester);
	const HirelingResult checked = Hirelings().CheckHire(owner, hirelingClass, humans, requester._pGold, price, AtTavern(requester));
	if (checked != HirelingResult::Accepted)
		return checked;
	const uint8_t seat = Hirelings().FindFreeSlot(humans);
	// Tested before ResetRecord, which would otherwise index past the player table.
	if (!InPlayerTable(seat))
		return HirelingResult::NoFreeSlot;
	ResetRecord(seat);
	if (!hooks.create(requester, Record(seat), hirelingClass)) {
		ResetRecord(seat);
		return HirelingResult::Refused;
	}
	// Gold is taken after the hero was created, so a refused hire costs nothing and leaves nothing
	// to undo but the record.
	PayFromInventory(requester, price);
	reply.hirelingId = Hirelings().Add(owner, hirelingClass, seat);
	reply.playerIndex = seat;
	if (const HirelingSlot *record = Hirelings().FindById(reply.hirelingId); record != nullptr)
		PlaceHirelingNearOwner(*record, owner);
	return HirelingResult::Accepted;
}

HirelingResult ProcessOrderRequest(const Player &requester, const HirelingRequest &request)
{
	// The seat number comes from the request, so ownership must be settled before it is used to
	// index the player table.
	const HirelingResult owned = Hirelings().CheckOwnerOfSlot(PlayerIndexOf(requester), request.playerIndex);
	if (owned != HirelingResult::Accepted)
		return owned;
	const auto kind = static_cast<CompanionOrderKind>(request.order);
	if (kind == CompanionOrderKind::AimOrder || kind == CompanionOrderKind::AttackOrder) {
		// The order of the two tests matters: the target may index Monsters once it is known to be
		// in play.
		if (!IsMonsterInPlay(request.target) || Monsters[static_cast<size_t>(request.target)].life < OnePoint)
			return HirelingResult::BadOrder;
	}
	// Reach is the larger of the two axis distances: from (50, 50) a move to (70, 55) is 20 away
	// and passes, one to (71, 50) is refused. The coordinates are unsigned, so no lower bound is
	// needed.
	if (kind == CompanionOrderKind::MoveOrder
	    && (request.x > HighestTile || request.y > HighestTile || TileDistance(TileOf(requester), { request.x, request.y }) > OrderReach))
		return HirelingResult::BadOrder;
	// The table records the order after the hook took it, so a refused order leaves the previous
	// one standing.
	if (hooks.order == nullptr
	    || !hooks.order(requester, Record(request.playerIndex), request.order, request.target, { request.x, request.y }))
		return HirelingResult::Refused;
	(void)Hirelings().SetOrder(request.playerIndex, request.order, request.target, request.x, request.y);
	return HirelingResult::Accepted;
}

/// The gold a hire costs the requester: the companion price at its character level (any class).
int32_t HirelingPriceOf(const Player &requester, uint8_t)
{
	return CompanionHirePrice(requester._pLevel);
}

/// Forgets the companion state kept for the hireling seated in the record.
void ReleaseHirelingCompanion(const Player &, Player &hireling)
{
	HirelingOrders.erase(HirelingIdOf(hireling));
}

/// Hands the order to the hireling's companion state; false when it refuses it.
bool OrderHirelingCompanion(const Player &, Player &hireling, uint8_t order, int32_t target, Point tile)
{
	return ApplyHirelingOrder(hireling, static_cast<CompanionOrderKind>(order), target, tile);
}

/// One tick of companion behaviour for the hireling of the record.
void ThinkHirelingCompanion(Player &hireling, const HirelingSlot &record)
{
	HirelingThink(hireling, static_cast<int32_t>(record.id));
}

/// The hireling's level rises to its owner's; with revive a fallen hireling comes back whole, equipped.
void SyncHirelingCompanion(const Player &owner, Player &hireling, bool revive)
{
	RaiseCharacterLevelTo(hireling, owner._pLevel);
	if (revive) {
		ReviveCompanionHero(hireling);
		EquipCompanion(hireling);
	}
}

} // namespace

void SetHirelingHooks(const HirelingHooks &installed)
{
	hooks = installed;
}

void RegisterHirelingHooks()
{
	HirelingHooks companion;
	companion.price = HirelingPriceOf;
	companion.create = CreateHirelingCompanion;
	companion.release = ReleaseHirelingCompanion;
	companion.order = OrderHirelingCompanion;
	companion.think = ThinkHirelingCompanion;
	companion.sync = SyncHirelingCompanion;
	SetHirelingHooks(companion);
}

HirelingSlot EmptyHirelingSlot()
{
	HirelingSlot empty;
	// Owner 255 matches no seat, so an empty slot is not taken for one of player 0's.
	empty.owner = 255;
	return empty;
}

void ResetHirelings()
{
	Hirelings().Reset();
	// Cleared together with the table; a leftover entry could match a new game's hireling by id
	// and stamp and hide it as unchanged.
	slotCache.fill(EmptyHirelingSlot());
	bench.clear();
	townFlag = false;
	ResetHirelingSerial();
	RegisterAsyncCommandHandler(HirelingEventCommandKind, OnHirelingEventCommand);
}

void PostHirelingEvent(const HirelingEvent &event)
{
	if (event.player == MyPlayerId) {
		PresentHirelingEvent(event);
		return;
	}
	// The command carries its recipient inside the event, and receivers drop those meant for
	// others. An event that cannot be queued is logged and lost; there is no retry.
	if (!SubmitAsyncCommand(HirelingEventCommandKind, WriteHirelingEvent(event)))
		LogInfo("Hireling event for player {} could not be queued", event.player);
}

void PostHirelingNotice(const HirelingSlot &record, HirelingNoticeKind kind)
{
	HirelingEvent notice;
	notice.player = record.owner;
	notice.kind = HirelingEventKind::Notice;
	notice.subKind = static_cast<uint8_t>(kind);
	notice.hirelingId = record.id;
	notice.playerIndex = record.playerIndex;
	notice.hirelingClass = record.hirelingClass;
	PostHirelingEvent(notice);
}

void HandleHirelingRequest(Player &requester, std::span<const uint8_t> payload)
{
	HirelingEvent reply;
	reply.player = PlayerIndexOf(requester);
	const std::optional<HirelingRequest> request = ParseHirelingRequest(payload);
	if (!request) {
		reply.result = static_cast<uint8_t>(HirelingResult::Malformed);
		PostHirelingEvent(reply);
		return;
	}
	reply.subKind = static_cast<uint8_t>(request->kind);
	reply.serial = request->serial;
	reply.playerIndex = request->playerIndex;
	// Filled in before the request runs, because a dismissal removes the slot these values come
	// from and takes its id from the reply.
	if (const HirelingSlot *seated = Hirelings().FindBySlot(request->playerIndex); seated != nullptr) {
		reply.hirelingId = seated->id;
		reply.hirelingClass = seated->hirelingClass;
	}
	// This result stands when the game has no hirelings, this peer is not the authority, or the
	// kind matches no case.
	HirelingResult result = HirelingResult::Unavailable;
	if (MultiplayerFlag && !IsSurvivorsMode() && OnAuthority()) {
		switch (request->kind) {
		case HirelingRequestKind::Hire:
			reply.hirelingClass = request->hirelingClass;
			// A hire has no seat yet, so whatever the request named is replaced;
			// ProcessHireRequest sets the real seat on success.
			reply.playerIndex = HirelingBenched;
			result = ProcessHireRequest(requester, request->hirelingClass, reply);
			break;
		case HirelingRequestKind::Dismiss:
			result = Hirelings().CheckOwnerOfSlot(reply.player, request->playerIndex);
			if (result == HirelingResult::Accepted)
				DismissHireling(reply.hirelingId);
			break;
		case HirelingRequestKind::Order:
			result = ProcessOrderRequest(requester, *request);
			break;
		}
	}
	reply.result = static_cast<uint8_t>(result);
	PostHirelingEvent(reply);
}

void DismissHirelingsOf(uint8_t owner)
{
	if (OnAuthority() && owner >= 1 && owner <= 3)
		DismissAll(owner);
}

void EvictHirelingFromSlot(uint8_t index)
{
	if (!ProtocolOn() || index >= 4 || !InPlayerTable(index) || Hirelings().FindBySlot(index) == nullptr)
		return;
	if (!IsWorldAuthority()) {
		// Works on a copy, since Replace rewrites the table that GetHirelingSlots shows.
		std::vector<HirelingSlot> moved(GetHirelingSlots().begin(), GetHirelingSlots().end());
		for (HirelingSlot &record : moved) {
			if (record.playerIndex == index)
				record.playerIndex = HirelingBenched;
		}
		(void)Hirelings().Replace(moved);
		// Emptying the cached seat makes a hireling that the next table puts there count as a
		// change, even with the same id and stamp.
		slotCache[index] = EmptyHirelingSlot();
		Record(index)._pActive = false;
		Record(index)._pName[0] = '\0';
		FreePlayerGraphics(Record(index));
		return;
	}
	PackedPlayer pack {};
	// Packed before ClearHirelingPlayer empties the name and switches the record off.
	PackPlayer(pack, Record(index));
	ClearHirelingPlayer(index);
	// Adding the seat's own bit keeps it from being handed straight back, even if the human mask
	// lacks the newcomer. For seat 2 the bit is 4, so a mask of 0001 becomes 0101.
	const std::optional<HirelingMove> move = Hirelings().ReleaseSlot(index, static_cast<uint8_t>(HumanPlayerMask() | (1U << index)));
	if (!move)
		return;
	const HirelingSlot *record = Hirelings().FindById(move->id);
	if (record == nullptr)
		return;
	if (move->newIndex == HirelingBenched) {
		bench[move->id] = pack;
		PostHirelingNotice(*record, HirelingNoticeKind::Displaced);
		return;
	}
	if (RestoreHirelingFromPack(move->newIndex, pack, record->owner)) {
		PostHirelingNotice(*record, HirelingNoticeKind::Moved);
	} else {
		// The old record is cleared and the new one failed, so the hireling has no hero left and
		// its slot must go too.
		LogInfo("Hireling {} could not move to slot {}", move->id, move->newIndex);
		(void)Hirelings().RemoveById(move->id);
	}
}

// The order of the steps matters. Humans get their seats first, then the hirelings of departed
// owners go, so that these do not take a seat when the benched ones are placed; the tick comes
// last, on the settled table. The local player is required because it is the fallback anchor for
// placement.
void UpdateHirelings()
{
	if (!OnAuthority() || LocalPlayer() == nullptr)
		return;
	const std::span<const uint32_t> status(GetMultiplayerServices().PlayerNetStatus);
	// Seats a human claimed.
	for (uint8_t i = 1; i <= 3 && InPlayerTable(i); ++i) {
		if (Hirelings().FindBySlot(i) != nullptr && (status[i] & PlayerStatusConnected) != 0)
			EvictHirelingFromSlot(i);
	}
	// The hirelings of owners who are no longer humans in the game.
	for (uint8_t owner = 1; owner <= 3; ++owner) {
		// An active record alone does not prove a human owner, since a seated hireling's record is
		// active too; the seat lookup tells them apart.
		const bool gone = !InPlayerTable(owner) || !Record(owner)._pActive || Hirelings().FindBySlot(owner) != nullptr;
		if (gone && Hirelings().CountOwnedBy(owner) > 0)
			DismissAll(owner);
	}
	// Back from the tavern.
	for (const HirelingMove &move : Hirelings().SeatBenched(HumanPlayerMask())) {
		const HirelingSlot *record = Hirelings().FindById(move.id);
		const auto packed = bench.find(move.id);
		// The pack stays on the bench until the restore succeeds. If any part is missing, the
		// hireling is dropped from bench and table alike, so no slot is left without a hero.
		if (record != nullptr && packed != bench.end() && InPlayerTable(move.newIndex)
		    && RestoreHirelingFromPack(move.newIndex, packed->second, record->owner)) {
			bench.erase(packed);
			PostHirelingNotice(*Hirelings().FindById(move.id), HirelingNoticeKind::Returned);
			continue;
		}
		LogInfo("Hireling {} could not return from the bench", move.id);
		bench.erase(move.id);
		(void)Hirelings().RemoveById(move.id);
	}
	// In town the hirelings are revived next to their owners; elsewhere each thinks.
	const bool inTown = CurrentLevelType == DTYPE_TOWN;
	// True on the first update after entering town, so seated hirelings are revived and placed
	// once per visit, not on each update.
	const bool arrived = inTown && !townFlag;
	townFlag = inTown;
	// The loop walks a copy, so a change the hooks make to the table cannot disturb it.
	const std::vector<HirelingSlot> seated(GetHirelingSlots().begin(), GetHirelingSlots().end());
	for (const HirelingSlot &record : seated) {
		if (record.playerIndex == HirelingBenched || !InPlayerTable(record.playerIndex))
			continue;
		Player &hireling = Record(record.playerIndex);
		const bool wasActive = hireling._pActive;
		// A hireling that fell and was left on another level is switched off here; the next update
		// in town revives and places it.
		if (wasActive && !inTown && hireling._pHitPoints < OnePoint && !OnActiveLevel(hireling)) {
			hireling._pActive = false;
			continue;
		}
		if (inTown && (arrived || !wasActive)) {
			if (hooks.sync != nullptr && InPlayerTable(record.owner))
				hooks.sync(Record(record.owner), hireling, true);
			PlaceHirelingNearOwner(record, record.owner);
		}
		// The flag is read again because the placement above switches the record on, so a hireling
		// revived now can also think in this call.
		if (hireling._pActive && OnActiveLevel(hireling) && hooks.think != nullptr)
			hooks.think(hireling, record);
	}
}

std::array<bool, 4> ApplyHirelingTable(std::span<const HirelingSlot> list)
{
	std::array<bool, 4> flags {};
	// A refused table changes neither the cache nor the flags, so the seats read as unchanged.
	if (!Hirelings().Replace(list))
		return flags;
	// With two player records the last seat is min(3, 1) = 1. An empty table gives 0, and the loop
	// condition then stops before any record is read.
	const size_t last = std::min<size_t>(3, PlayerTable.empty() ? 0 : PlayerTable.size() - 1);
	for (size_t i = 0; i <= last && !PlayerTable.empty(); ++i) {
		const auto index = static_cast<uint8_t>(i);
		const HirelingSlot *seated = Hirelings().FindBySlot(index);
		// The local player's own seat is treated as empty, so a table naming it cannot flag that
		// record for replacement.
		const HirelingSlot current = seated != nullptr && index != MyPlayerId ? *seated : EmptyHirelingSlot();
		const bool changed = current.id != slotCache[i].id || current.seatStamp != slotCache[i].seatStamp;
		// A seat is flagged when its hireling differs from the cached one, which includes a seat
		// just emptied, or when it is taken but its record is still inactive.
		flags[i] = index != MyPlayerId && (changed || (current.id != 0 && !Record(index)._pActive));
		slotCache[i] = current;
	}
	return flags;
}

bool IsHirelingSlot(int index)
{
	// Without the asynchronous protocol the answer is false, whatever the table holds.
	return ProtocolOn() && index >= 0 && index < 4 && Hirelings().FindBySlot(static_cast<uint8_t>(index)) != nullptr;
}

bool IsHirelingPlayer(const Player &player)
{
	const uint8_t index = PlayerIndexOf(player);
	return InPlayerTable(index) && IsHirelingSlot(index);
}

uint8_t HirelingMaskToOwners(uint32_t mask)
{
	// Peers other than the authority pass the mask on unchanged but for the cut to its low byte:
	// 0x1F3 gives 0xF3.
	return OnAuthority() ? Hirelings().MaskToOwners(static_cast<uint8_t>(mask & 0xFF)) : static_cast<uint8_t>(mask & 0xFF);
}

void SyncHirelingsWithOwner(const Player &owner)
{
	if (!OnAuthority() || hooks.sync == nullptr)
		return;
	const uint8_t index = PlayerIndexOf(owner);
	for (const HirelingSlot &record : GetHirelingSlots()) {
		// Benched hirelings are skipped because they have no record to sync; they catch up in
		// RestoreHirelingFromPack. The false passed below raises the level without reviving a
		// fallen hireling.
		if (record.owner == index && record.playerIndex != HirelingBenched && InPlayerTable(record.playerIndex))
			hooks.sync(owner, Record(record.playerIndex), false);
	}
}

const std::map<uint32_t, PackedPlayer> &HirelingBench()
{
	return bench;
}

} // namespace morvellian
