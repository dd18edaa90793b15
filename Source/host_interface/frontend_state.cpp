/*
 * Fills the records by which the host reads the front-end screen and the Survivors run, and passes
 * its menu commands on. The copying extern "C" functions at the end check the pointer and the
 * record size, then call the builders above them. A builder clears its record and sets the version
 * before filling in the rest; the two Survivors ones stop there unless an embedded level runs in
 * Survivors mode with a local player. No state is kept here between calls.
 */
#include "host_interface/frontend_state.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/lifecycle.hpp"
#include "host_interface/fnv_hash.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/host_requests.hpp"
#include "menus/frontend_screen.hpp"
#include "players/player.hpp"
#include "host_interface/survivors_mode_services.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

constexpr int32_t FirstPassiveGift = SurvivorsWeaponSlots;
constexpr int32_t FirstRite = SurvivorsGiftSlots;
constexpr int32_t WeaponMaxRank = 6;
constexpr int32_t PassiveMaxRank = 5;
constexpr int32_t RiteMaxRank = 1;
// A weapon offered at this rank or above is marked ready to evolve; the next rank, WeaponMaxRank,
// counts as evolved.
constexpr int32_t WeaponEvolveRank = 5;

template <size_t N>
void CopyText(char (&field)[N], std::string_view text)
{
	CopyUtf8Truncated(field, text, N);
}

int32_t MaxRankOf(int32_t giftId)
{
	if (giftId >= 0 && giftId < FirstPassiveGift)
		return WeaponMaxRank;
	if (giftId >= FirstPassiveGift && giftId < FirstRite)
		return PassiveMaxRank;
	return RiteMaxRank;
}

uint32_t GiftClassOf(int32_t giftId)
{
	if (giftId >= 0 && giftId < FirstPassiveGift)
		return 0;
	if (giftId >= FirstPassiveGift && giftId < FirstRite)
		return 1;
	return 2;
}

} // namespace

void BuildFrontendState(FrontendState &state)
{
	const FrontendPublished &published = PublishedFrontend();
	state = {};
	state.version = FrontendStateVersion;
	state.screenKind = IsGameRunningEmbedded() ? FrontendScreenNone : static_cast<uint32_t>(published.kind);
	state.serial = published.serial;
	state.selected = published.selected;
	state.heroClass = published.heroClass;
	state.heroLevel = published.heroLevel;
	CopyText(state.heroName, published.heroName);
	CopyText(state.title, published.title);
	CopyText(state.body, published.body);
	// Entries beyond the record's fixed array are dropped, and `entryCount` reports those copied,
	// not those published.
	const size_t count = std::min(published.entries.size(), std::size(state.entries));
	for (size_t i = 0; i < count; ++i) {
		const FrontendListItem &item = published.entries[i];
		CopyText(state.entries[i].text, item.text);
		state.entries[i].value = item.value;
		state.entries[i].enabled = item.enabled ? 1 : 0;
	}
	state.entryCount = static_cast<uint32_t>(count);
}

void GetSurvivorsUiState(SurvivorsUiState &state)
{
	state = {};
	state.version = SurvivorsUiStateVersion;
	SurvivorsServices &survivors = GetSurvivorsServices();
	SurvivorsRunServices *run = GetSurvivorsRunServices();
	const Player *player = LocalPlayer();
	// `run` may be null, so this test has to come before its first use. On return the record is
	// the cleared one, with `offerToken` 0.
	if (!EmbeddedFlag || !IsGameRunningEmbedded() || player == nullptr || run == nullptr || !survivors.IsSurvivorsMode())
		return;

	const SurvivorsHudInfo hud = run->FillSurvivorsHud();
	state.act = hud.act;
	state.difficulty = hud.difficulty;
	state.actSeconds = hud.actSeconds;
	state.runSeconds = hud.runSeconds;
	state.kills = hud.kills;
	state.bossPhase = hud.bossPhase ? 1 : 0;
	state.hunterLevel = hud.hunterLevel;
	state.statPoints = std::max(player->_pStatPts, 0);
	state.coopSyncState = survivors.CoopSyncState();
	const bool hasMap = HasSurvivorsSectorMap();
	if (hasMap) {
		const SurvivorsSectorMap map = survivors.SectorMap();
		state.sectorMapX = map.x;
		state.sectorMapY = map.y;
		state.sectorSeed = map.seed;
	}
	const SurvivorsDraft draft = run->LocalDraft();

	state.flags = SurvivorsUiFlagRun;
	if (SurvivorsDraftTextFor())
		state.flags |= SurvivorsUiFlagDraft;
	if (survivors.IsSurvivorsRunWon())
		state.flags |= SurvivorsUiFlagWon;
	if (hasMap)
		state.flags |= SurvivorsUiFlagSectorMap;
	state.rerolls = draft.rerolls;
	state.skips = draft.skips;
	state.banishes = draft.banishes;

	// A digest of the draft: the counters, the flags set so far, the ranks, offers and bans.
	// Barring a collision, a change in one of them gives another token. The order of adding is
	// part of the result.
	Fnv1aHash token;
	for (const int32_t value : { state.hunterLevel, state.rerolls, state.skips, state.banishes })
		token.Add(static_cast<uint32_t>(value));
	token.Add(state.flags);
	for (const int32_t rank : draft.ranks)
		token.Add(static_cast<uint32_t>(rank));
	for (const SurvivorsDraftOffer &offer : draft.offers)
		token.Add(static_cast<uint32_t>(offer.giftId));
	for (const bool banished : draft.banished)
		token.Add(banished ? 1 : 0);
	// Zero is kept for the record without a run.
	state.offerToken = token.value != 0 ? token.value : 1;
	// Set after the token is taken, so that a choice becoming pending does not by itself change
	// the token.
	if (survivors.AreLocalChoicesHeldBack() || IsSurvivorsChoicePending())
		state.flags |= SurvivorsUiFlagChoicePending;

	for (size_t i = 0; i < draft.offers.size(); ++i) {
		const SurvivorsDraftOffer &from = draft.offers[i];
		SurvivorsOffer &offer = state.offers[i];
		// Ids outside the rank table have no stored rank and count as 0: `rankWhenTaken` is then
		// min(0 + 1, 1) = 1. A weapon at rank 5 gives min(6, 6) = 6 and is ready to evolve.
		const int32_t rank = from.giftId >= 0 && from.giftId < SurvivorsGiftSlots ? draft.ranks[from.giftId] : 0;
		offer.maxRank = MaxRankOf(from.giftId);
		offer.rankWhenTaken = std::min(rank + 1, offer.maxRank);
		offer.giftClass = GiftClassOf(from.giftId);
		// An offer that cannot be taken keeps its slot, with `present` 0, so the places match
		// those of the draft.
		offer.present = from.canTake ? 1 : 0;
		offer.readyToEvolve = offer.giftClass == 0 && rank >= WeaponEvolveRank ? 1 : 0;
		offer.giftId = from.giftId;
		CopyText(offer.name, from.name);
		CopyText(offer.description, from.description);
		CopyText(offer.note, from.note);
	}

	for (int32_t id = 0; id < SurvivorsGiftSlots; ++id) {
		const int32_t rank = draft.ranks[id];
		if (rank <= 0)
			continue;
		// Packed without gaps: with ranks only at ids 0 and 2, the gifts land in places 0 and 1.
		// `giftCount` starts at 0 from the reset above. Rites lie past the loop's end and are not
		// listed.
		SurvivorsGift &gift = state.gifts[state.giftCount++];
		const bool passive = id >= FirstPassiveGift;
		gift.rank = rank;
		gift.maxRank = passive ? PassiveMaxRank : WeaponMaxRank;
		gift.evolved = !passive && rank >= WeaponMaxRank ? 1 : 0;
		gift.passive = passive ? 1 : 0;
		CopyText(gift.name, survivors.GiftName(id));
	}
}

bool GetSurvivorsHuntStatus(SurvivorsHuntStatus &status)
{
	status = {};
	status.version = SurvivorsHuntStatusVersion;
	SurvivorsRunServices *run = GetSurvivorsRunServices();
	// The record is already cleared at this point, so a false result never leaves old numbers in
	// it.
	if (!EmbeddedFlag || !IsGameRunningEmbedded() || LocalPlayer() == nullptr || run == nullptr || !GetSurvivorsServices().IsSurvivorsMode())
		return false;
	const SurvivorsHuntCounters counters = run->HuntCounters();
	status.flags = (counters.coopPaused ? SurvivorsHuntFlagCoopPaused : 0) | (counters.travelPending ? SurvivorsHuntFlagTravelPending : 0)
	    | (counters.runOver ? SurvivorsHuntFlagRunOver : 0);
	status.wave = counters.wave;
	status.broadcast = counters.broadcast;
	status.gearStatus = GetSurvivorsServices().CoopSyncState();
	status.localSlot = counters.localSlot;
	for (size_t slot = 0; slot < counters.hunters.size(); ++slot) {
		const SurvivorsHunterCounters &hunter = counters.hunters[slot];
		SurvivorsHunterStatus &to = status.hunters[slot];
		to.flags = (hunter.inRun ? SurvivorsHunterFlagInRun : 0) | (hunter.draftOpen ? SurvivorsHunterFlagDraftOpen : 0);
		to.level = hunter.level;
		to.soulExperience = hunter.soulExperience;
		to.ledgerSequence = hunter.ledgerSequence;
	}
	return true;
}

} // namespace morvellian

using namespace morvellian;

extern "C" bool SubmitFrontendCommand(uint32_t screenSerial, uint32_t type, uint32_t index)
{
	// The range check comes before the cast, so only numbers from Choose to Delete become a
	// command type. Commands are refused while a level runs.
	if (!EmbeddedFlag || IsGameRunningEmbedded() || type < FrontendCommandChoose || type > FrontendCommandDelete)
		return false;
	return PostFrontendCommand({ screenSerial, static_cast<FrontendCommandType>(type), index });
}

extern "C" bool CopyFrontendState(FrontendState *state, uint32_t size)
{
	if (!EmbeddedFlag || state == nullptr || size != sizeof(FrontendState))
		return false;
	BuildFrontendState(*state);
	return true;
}

extern "C" bool HostGetSurvivorsUiState(void *destination, uint32_t size)
{
	if (destination == nullptr || (size != SurvivorsUiStateSize && size != SurvivorsUiStateV5Size))
		return false;
	SurvivorsUiState state;
	GetSurvivorsUiState(state);
	// The V5 size gets the first bytes of the same record, so `version` is changed to match the
	// layout asked for.
	if (size == SurvivorsUiStateV5Size)
		state.version = 5;
	std::memcpy(destination, &state, size);
	// The destination is written even when this is false; it then holds nothing but the version.
	return EmbeddedFlag;
}

extern "C" bool HostGetSurvivorsHunt(SurvivorsHuntStatus *status, uint32_t size)
{
	if (status == nullptr || size != sizeof(SurvivorsHuntStatus))
		return false;
	return GetSurvivorsHuntStatus(*status);
}
