// The hunters' souls and drafts: the soul pickup, the level-up draft that opens when a hunter has the
// souls for it, and the local hunter's draft requests.
#include "survivors_hunt/player_services.hpp"
#include "survivors_hunt/survivors_run.hpp"

#include <algorithm>

#include "players/player_attributes.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/coop_channel.hpp"
#include "survivors_hunt/hunter_build.hpp"
#include "survivors_hunt/run_record.hpp"

namespace morvellian {

using namespace run_record;

// Works on the selected build's hunter, so callers select the slot first. Experience equal to the
// need is enough. An open draft blocks another, which keeps its offers from being redrawn.
void OpenDraftIfDue()
{
	SurvivorsHunter &hunter = Run.hunters[SelectedHunterBuildSlot()];
	if (hunter.draftOpen || hunter.soulExperience < SoulLevelNeed(hunter.level))
		return;
	hunter.draftOpen = true;
	hunter.draftCount += 1;
	DrawDraftOffers();
}

// Pays the need of the old level before raising it and keeps the rest: with a need of 10 and 25
// souls, 15 carry over. The closing call then opens the next draft at once if that is enough for
// the new level, so one large pickup leads to drafts one after another.
void CompleteLevelUp()
{
	SurvivorsHunter &hunter = Run.hunters[SelectedHunterBuildSlot()];
	hunter.soulExperience -= std::min(hunter.soulExperience, SoulLevelNeed(hunter.level));
	hunter.level += 1;
	hunter.draftOpen = false;
	SelectedHunterBuild().shared.draftOpen = 0;
	if (Player *hero = GetSurvivorsHunterPlayer(SelectedHunterBuildSlot()); hero != nullptr) {
		// Five attribute points, never more than the hero's attributes can still take up to the class limits.
		hero->_pStatPts = std::min({ 255, std::max(CountAllocatableAttributePoints(*hero), 0), std::clamp(hero->_pStatPts, 0, 255) + 5 });
		// In co-op a fallen hunter can level up from souls the others collect; it must not be
		// brought back to life by that.
		if (!IsAsyncCoop() || hero->_pHitPoints > 0)
			HealFully(*hero);
	}
	OpenDraftIfDue();
}

// Any living hunter within reach takes a soul for the whole party, and everyone in the run gets
// its full value, the fallen included. Drafts open only after all souls are counted.
void CollectSouls()
{
	for (size_t i = 0; i < Run.souls.size();) {
		const SoulDrop soul = Run.souls[i];
		bool taken = false;
		for (uint32_t slot = 0; slot < Run.hunters.size() && !taken; ++slot) {
			const Player *hero = GetSurvivorsHunterPlayer(slot);
			if (!Run.hunters[slot].inRun || hero == nullptr || !IsSurvivorsHunterHere(slot) || hero->_pHitPoints <= 0)
				continue;
			SelectHunterBuild(slot);
			// Reach depends on the selected build, hence the selection just before. A pickup range
			// of 3 reaches 5 tiles in each direction, diagonals included.
			const int range = static_cast<int>(GetSoulPickupRange()) + 2;
			if (Chebyshev(TileOf(*hero), { soul.x, soul.y }) > range)
				continue;
			for (SurvivorsHunter &hunter : Run.hunters) {
				if (hunter.inRun)
					hunter.soulExperience += static_cast<uint32_t>(std::max(soul.value, 0));
			}
			taken = true;
		}
		if (taken)
			Run.souls.erase(Run.souls.begin() + static_cast<std::ptrdiff_t>(i));
		else
			++i;
	}
	for (uint32_t slot = 0; slot < Run.hunters.size(); ++slot) {
		if (!Run.hunters[slot].inRun)
			continue;
		SelectHunterBuild(slot);
		OpenDraftIfDue();
	}
	SelectHunterBuild(LocalHunterSlot());
}

namespace {

// Selects the local build as a side effect, which the draft calls after it rely on. Offers are
// numbered 0 to 2, and only taking and banishing use the index.
bool DraftRequestAllowed(int kind, uint32_t index)
{
	SelectHunterBuild(LocalHunterSlot());
	if (!SurvivorsModeActive || !LocalHunter().draftOpen)
		return false;
	if ((kind == 1 || kind == 4) && index > 2)
		return false;
	if (kind == 1 && Run.runOver)
		return false;
	return true;
}

} // namespace

bool SurvivorsDraftPick(uint32_t index)
{
	if (!DraftRequestAllowed(1, index))
		return false;
	// A fallen hunter in co-op keeps its draft open and cannot take an offer until it is on its
	// feet again.
	if (IsAsyncCoop() && LocalPlayer() != nullptr && LocalPlayer()->_pHitPoints <= 0)
		return false;
	// A cooperative client's choices are requests that the authority decides.
	if (IsCoopClient())
		return QueueDraftRequest(0, static_cast<uint8_t>(index));
	if (!TakeDraftOffer(index))
		return false;
	CompleteLevelUp();
	return true;
}

bool SurvivorsDraftReroll()
{
	if (!DraftRequestAllowed(2, 0))
		return false;
	if (IsCoopClient())
		return QueueDraftRequest(1, 0);
	if (!RerollDraft())
		return false;
	// The count rises when a draft opens and when its offers change, so a reroll or banish gives
	// the same draft a new number.
	LocalHunter().draftCount += 1;
	return true;
}

bool SurvivorsDraftSkip()
{
	if (!DraftRequestAllowed(3, 0))
		return false;
	if (IsCoopClient())
		return QueueDraftRequest(2, 0);
	if (!CanSkipDraft())
		return false;
	SkipDraft();
	CompleteLevelUp();
	return true;
}

bool SurvivorsDraftBanish(uint32_t index)
{
	if (!DraftRequestAllowed(4, index))
		return false;
	if (IsCoopClient())
		return QueueDraftRequest(3, static_cast<uint8_t>(index));
	if (!BanishDraftOffer(index))
		return false;
	LocalHunter().draftCount += 1;
	return true;
}

} // namespace morvellian
