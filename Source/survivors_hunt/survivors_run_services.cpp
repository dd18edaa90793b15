// The run behind the core's Survivors services, and its installation.
#include "survivors_hunt/survivors_run.hpp"

#include <algorithm>
#include <string>

#include "survivors/survivors_services.hpp"
#include "survivors_hunt/coop_channel.hpp"
#include "survivors_hunt/hunter_build.hpp"
#include "survivors_hunt/run_record.hpp"
#include "survivors_hunt/survivors_hero.hpp"
#include "survivors_hunt/survivors_playtest.hpp"
#include "survivors_hunt/survivors_sectors.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

using namespace run_record;

namespace {

/// The run behind the core's Survivors services.
class RunServices final : public SurvivorsServices, public SurvivorsRunServices {
public:
	// The morvellian:: prefix reaches the free function of the same name; without it the call
	// would find this member and recurse without end. The other prefixed calls in this class need
	// it for the same reason.
	bool IsSurvivorsCampMode() override { return morvellian::IsSurvivorsCampMode(); }
	// Run is read only while the mode is active, so state left in it from an earlier run does not
	// count as a victory.
	bool IsSurvivorsRunWon() override { return SurvivorsModeActive && Run.victory; }
	bool IsSurvivorsRunOver() override { return morvellian::IsSurvivorsRunOver(); }
	bool IsSurvivorsTravelPending() override { return SurvivorsModeActive && Run.travelPending; }
	bool IsSurvivorsWorldHeld() override { return IsSurvivorsPaused(); }
	/// The authority's decisions wait while the co-op storage has failed, a hunter is not registered or
	/// changed gear is not written yet (outside a co-op hunt and on a client: always allowed).
	bool SurvivorsAuthorityGate() override { return CoopAuthorityGate(); }
	bool AreLocalChoicesHeldBack() override { return IsSurvivorsRequestPending(); }
	bool PlayerMayAct(int player) override { return SurvivorsPlayerMayAct(player); }
	int32_t CoopSyncState() override { return GetCoopGearStatus(); }
	bool IsHunterSyncAllowed(int player) override { return morvellian::IsHunterSyncAllowed(player); }
	// A negative slot answers 0 before the conversion; -1 cast to uint32_t would otherwise ask for
	// slot 4294967295.
	uint64_t GetCoopIdentityValue(int slot) override { return slot >= 0 ? GetHunterGearToken(static_cast<uint32_t>(slot)) : 0; }
	uint64_t GetCoopCheckpointNumber(int slot) override { return slot >= 0 ? GetHunterLedgerSequence(static_cast<uint32_t>(slot)) : 0; }
	uint32_t GetSurvivorsLevelSequence() override { return SurvivorsModeActive ? Run.levelSequence : 0; }
	uint32_t GetSurvivorsConfirmedSequence() override { return SurvivorsModeActive ? Run.confirmedSequence : 0; }
	void NoteLedgerConfirmation(uint64_t sequence) override
	{
		// Only a client takes the confirmation; in other roles the call does nothing.
		if (IsCoopClient())
			morvellian::NoteLedgerConfirmation(sequence);
	}
	// 0 stands for a window that is not built, so ApplyAuthoritativeSector below can compare ids
	// without a separate check.
	int64_t GetSurvivorsSectorMapId() override { return GetSurvivorsSectors().built ? GetSurvivorsSectors().mapId : 0; }
	bool ApplyAuthoritativeSector(int64_t x, int64_t y, int64_t id) override
	{
		// The id must be read before the sector is applied, as applying it may change the map id
		// that this getter returns.
		const int64_t before = GetSurvivorsSectorMapId();
		if (!morvellian::ApplyAuthoritativeSector(x, y, id))
			return false;
		// The souls a client holds lie in the window before the authority's shift.
		if (id != before)
			Run.souls.clear();
		// True also when the id stayed the same; the souls are then kept, since their tiles still
		// refer to the same window.
		return true;
	}
	bool IsSurvivorsDraftPending() override { return morvellian::IsSurvivorsDraftPending(); }
	void SurvivorsFrameUpdate() override { ProcessSurvivorsPlaytest(); }
	void SurvivorsTick() override { ProcessSurvivors(); }
	void PrepareSurvivorsHero(Player &player) override { RestoreSurvivorsHero(player); }
	void SurvivorsAfterGame() override
	{
		if (SurvivorsModeActive)
			SaveSurvivorsProgress();
	}
	bool SurvivorsDamageGate(int player) override
	{
		// An index outside the player table does not block the hit: the gate answers true and
		// leaves the decision to the caller.
		if (player < 0 || static_cast<size_t>(player) >= PlayerTable.size())
			return true;
		return AllowSurvivorsHunterHit(PlayerTable[static_cast<size_t>(player)]);
	}
	void SurvivorsOnPlayerHurt(int player) override
	{
		// The index is checked before the cast, so a negative number cannot turn into a huge table
		// index.
		if (player >= 0 && static_cast<size_t>(player) < PlayerTable.size())
			KnockBackAdjacentMonsters(PlayerTable[static_cast<size_t>(player)]);
	}
	SurvivorsHudInfo FillSurvivorsHud() override
	{
		// Outside the mode the caller gets the struct's default values, not numbers from a
		// finished run.
		SurvivorsHudInfo hud;
		if (!SurvivorsModeActive)
			return hud;
		// The act counts from 0 in Run and from 1 on the HUD: act 0 shows as 1. The std::min keeps
		// an act past the last one at HuntActs.
		hud.act = static_cast<int32_t>(std::min(Run.act, HuntActs - 1) + 1);
		hud.difficulty = static_cast<int32_t>(Run.difficulty);
		// Ticks become whole seconds and the rest is dropped: at a tick rate of 20, 59 ticks show
		// as 2.
		hud.actSeconds = static_cast<int32_t>(Run.actTick / Run.tickRate);
		hud.runSeconds = static_cast<int32_t>(Run.runTick / Run.tickRate);
		hud.hunterLevel = static_cast<int32_t>(LocalHunter().level);
		hud.kills = static_cast<int32_t>(Run.kills);
		hud.actsDone = static_cast<int32_t>(Run.actsCleared);
		hud.bosses = static_cast<int32_t>(Run.bossesDefeated);
		hud.bossPhase = Run.guardianDue;
		return hud;
	}
	SurvivorsHuntCounters HuntCounters() override
	{
		SurvivorsHuntCounters counters;
		if (!SurvivorsModeActive)
			return counters;
		counters.wave = static_cast<int32_t>(Run.wave);
		// A client reports the last broadcast it applied, the other roles the number of their own
		// broadcast, so the two sides can be compared.
		counters.broadcast = IsCoopClient() ? Run.lastAppliedBroadcast : Run.broadcastSequence;
		counters.localSlot = LocalHunterSlot();
		counters.coopPaused = Run.coopPaused;
		counters.travelPending = Run.travelPending;
		counters.runOver = Run.runOver;
		// The slot index is shared by both arrays, so counters.hunters needs at least as many
		// entries as Run.hunters.
		for (size_t slot = 0; slot < Run.hunters.size(); ++slot) {
			const SurvivorsHunter &hunter = Run.hunters[slot];
			counters.hunters[slot] = { hunter.inRun, hunter.draftOpen, static_cast<int32_t>(hunter.level), hunter.soulExperience, hunter.ledgerSequence };
		}
		return counters;
	}
	SurvivorsDraft LocalDraft() override
	{
		// The selection comes first because SnapshotHunterBuild and BuildDraftCards take no slot.
		// It is not put back afterwards: the local hunter's build stays selected when this
		// returns.
		SelectHunterBuild(LocalHunterSlot());
		const HunterBuildSnapshot build = SnapshotHunterBuild();
		SurvivorsDraft draft;
		draft.rerolls = static_cast<int32_t>(build.rerolls);
		draft.skips = static_cast<int32_t>(build.skips);
		draft.banishes = static_cast<int32_t>(build.banishes);
		// One array holds both kinds of rank, weapons first: passive 0 lies at index
		// GiftWeaponCount, passive 2 at GiftWeaponCount + 2. Readers of draft.ranks depend on this
		// layout.
		for (size_t i = 0; i < GiftWeaponCount; ++i)
			draft.ranks[i] = static_cast<int32_t>(build.weaponRanks[i]);
		for (size_t i = 0; i < GiftPassiveCount; ++i)
			draft.ranks[GiftWeaponCount + i] = static_cast<int32_t>(build.passiveRanks[i]);
		for (size_t i = 0; i < draft.banished.size(); ++i)
			draft.banished[i] = build.banished[i] != 0;
		const std::array<DraftCard, 3> cards = BuildDraftCards();
		// Offer i is card i, and the same index comes back through SurvivorsDraftPick and
		// SurvivorsDraftBanish, so the order must not change here.
		for (size_t i = 0; i < cards.size(); ++i) {
			draft.offers[i].giftId = static_cast<int32_t>(cards[i].id);
			draft.offers[i].canTake = cards[i].selectable;
			draft.offers[i].name = cards[i].name;
			draft.offers[i].description = cards[i].description;
			draft.offers[i].note = cards[i].detail;
		}
		return draft;
	}
	std::string GiftName(int32_t giftId) override { return GetGiftName(static_cast<uint32_t>(giftId)); }
	// A negative offer is refused here, because as a uint32_t it would be a large positive card
	// index.
	bool SurvivorsDraftPick(int offer) override { return offer >= 0 && morvellian::SurvivorsDraftPick(static_cast<uint32_t>(offer)); }
	bool SurvivorsDraftAction1() override { return SurvivorsDraftReroll(); }
	bool SurvivorsDraftAction2() override { return SurvivorsDraftSkip(); }
	// The unqualified name finds this class's own SurvivorsDraftBanish(int), which checks the
	// offer again and then calls the free function, so this entry banishes the offer instead of
	// taking it.
	bool SurvivorsDraftPickSecond(int offer) override { return offer >= 0 && SurvivorsDraftBanish(static_cast<uint32_t>(offer)); }
	bool SurvivorsDraftBanish(int offer) override { return offer >= 0 && morvellian::SurvivorsDraftBanish(static_cast<uint32_t>(offer)); }
	void OnLevelLoaded() override { OnSurvivorsLevelEntered(); }
	bool UsesSurvivorsSectorLayout() override { return IsRollingSectorsEnabled(); }
	bool IsMissileAllowed(int missile) override { return IsMissileKindAllowed(missile); }
	bool IsMonsterMarkedForSector(int monster) override { return morvellian::IsMonsterMarkedForSector(monster); }
	// True means that the request was dealt with, not that a journey has begun; see
	// RequestPartyTravel.
	bool RequestSurvivorsTravel() override { return RequestPartyTravel(); }
	uint32_t SurvivorsLevelSeed(uint32_t seed) override
	{
		// The mixed seed is kept because AdjustViewPosition needs the same value later, so this
		// must run before it on each level change.
		arrivalSeed_ = MixSectorLevelSeed(seed);
		return arrivalSeed_;
	}
	void AdjustViewPosition() override
	{
		// PickSectorArrivalTile reads sectorArrivalPending, so the flag may be cleared only after
		// the call. Once it is cleared, a further call leaves the view position as it is.
		ViewPosition = PickSectorArrivalTile(ViewPosition, arrivalSeed_);
		Run.sectorArrivalPending = false;
	}
	SurvivorsSectorMap SectorMap() override
	{
		const SurvivorsSectorState &sectors = GetSurvivorsSectors();
		if (!sectors.built)
			return {};
		// The seed is passed as a signed number with the same bits: 4294967295 arrives as -1.
		return { sectors.tiling.originX, sectors.tiling.originY, static_cast<int32_t>(GetSurvivorsSectorSeed()) };
	}

private:
	// Written by SurvivorsLevelSeed and read by AdjustViewPosition; 0 until the first level seed
	// is asked for.
	uint32_t arrivalSeed_ = 0;
};

} // namespace

void InstallSurvivorsRun()
{
	// The static object outlives this function, so the registered pointers stay valid. A second
	// call finds &services already registered and changes nothing.
	static RunServices services;
	// Services installed before (a test's) stay in place.
	if (SurvivorsServices *previous = SetSurvivorsServices(&services); previous != nullptr && previous != &services)
		SetSurvivorsServices(previous);
	// The two registries are handled separately: a test may have replaced one of them while this
	// run serves the other.
	if (SurvivorsRunServices *previous = SetSurvivorsRunServices(&services); previous != nullptr && previous != &services)
		SetSurvivorsRunServices(previous);
}

} // namespace morvellian
