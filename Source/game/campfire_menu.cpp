/*
 * Builds the camp screen from the profile, runs it, and turns the chosen row into an action. The
 * menu loop rebuilds the whole screen on each pass, so a purchase or a toggle shows up simply
 * because the profile is read again. Rows are matched to codes by position: the order in which the
 * builder adds entries and the index-to-code mapping must change together. Codes that leave the
 * menu end the loop and stay in the global choice for the caller, while the rest are applied to
 * the profile and the loop goes on.
 */
#include "game/campfire_menu.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <SDL.h>
#include <fmt/format.h>

#include "game/campfire_profile_services.hpp"
#include "menus/frontend_background.hpp"
#include "survivors/survivors_profile.hpp"
#include "utils/display.hpp"

namespace morvellian {

int32_t CampfireChoice = -1;

namespace {

constexpr int32_t ItemWidth = 600;
constexpr int32_t ItemLeft = 20;

struct CampUpgrade {
	std::string_view name;
	std::string_view effect; ///< with "{}" for the shown value
	uint32_t step;           ///< the shown value per level
};

// The order matters: a position here is also the index into the profile's ranks, the index passed
// to the purchase, and the offset from the first upgrade code.
constexpr std::array<CampUpgrade, 4> CampUpgrades { {
	{ "Might", "+{} damage", 2 },
	{ "Vitality", "+{} max life", 5 },
	{ "Quickening", "-{}% cooldown", 5 },
	{ "Soul Reach", "+{} pickup radius", 1 },
} };

constexpr UiFlags Disabled = UiFlags::ElementDisabled | UiFlags::ColorUiSilver;

Rectangle ItemRect(int32_t originX, int32_t originY, int32_t offset, int32_t height)
{
	return { originX + ItemLeft, originY + offset, ItemWidth, height };
}

// Shows the total the next level would give, not the current one: Vitality at level 3 reads "+20
// max life", from 5 * (3 + 1).
ListScreenEntry UpgradeEntry(const SurvivorsProfile &profile, uint32_t index)
{
	const CampUpgrade &upgrade = CampUpgrades[index];
	const uint32_t level = profile.giftRank[index];
	const uint32_t cost = CampUpgradeCost(profile, index);
	const int32_t code = CampfireFirstUpgrade + static_cast<int32_t>(index);
	// A cost of 0 marks a finished upgrade. It has to be caught before the shard comparison below,
	// which no balance could fail against 0 and which would leave the row enabled.
	if (cost == 0)
		return { fmt::format("{} {}/10 - mastered", upgrade.name, level), code, Disabled };
	const uint32_t shown = upgrade.step * std::min<uint32_t>(level + 1, 10);
	// The pattern comes from the table at run time, so fmt needs the runtime wrapper to accept it.
	const std::string effect = fmt::format(fmt::runtime(upgrade.effect), shown);
	return { fmt::format("{} {}/10 - {} - {} shards", upgrade.name, level, effect, cost), code,
		profile.soulShards < cost ? Disabled : UiFlags::None };
}

} // namespace

std::string SurvivorsDifficultyName(uint32_t difficulty)
{
	static constexpr std::array<std::string_view, 3> Names { "Normal", "Nightmare", "Hell" };
	// Values past the end are clamped, so 3 or more reads "Hell".
	return std::string(Names[std::min<size_t>(difficulty, Names.size() - 1)]);
}

ListScreen BuildCampfireScreen(const SurvivorsProfile &profile, const std::string &status, int32_t originX, int32_t originY)
{
	ListScreen screen;
	screen.texts.push_back({ "SURVIVORS - THE CAMPFIRE", ItemRect(originX, originY, 160, 30),
	    UiFlags::AlignCenter | UiFlags::ColorUiGold | UiFlags::FontSize24 });
	screen.texts.push_back({ fmt::format("Soul Shards: {}   Hunts: {}   Victories: {}   Kills: {}\nBest: {:02}:{:02}   Level {}   Acts: {}   Bosses: {}",
	                             profile.soulShards, profile.hunts, profile.victories, profile.kills, profile.bestSeconds / 60,
	                             profile.bestSeconds % 60, profile.bestLevel, profile.acts, profile.bosses),
	    ItemRect(originX, originY, 196, 40), UiFlags::AlignCenter | UiFlags::ColorUiSilver | UiFlags::FontSize12 });
	screen.texts.push_back({ status, ItemRect(originX, originY, 436, 30), UiFlags::AlignCenter | UiFlags::ColorUiSilver | UiFlags::FontSize12 });

	screen.listTop = ItemRect(originX, originY, 240, 19);
	screen.lineHeight = 19;
	screen.spacing = 1;
	screen.listFlags = UiFlags::AlignCenter | UiFlags::ColorUiGold | UiFlags::FontSize12;
	std::vector<ListScreenEntry> &entries = screen.entries;
	entries.push_back({ fmt::format("Start hunt - {}", SurvivorsDifficultyName(profile.selectedDifficulty)), CampfireStartHunt });
	entries.push_back({ "Cooperative hunt - host / join", CampfireCoopHunt });
	entries.push_back({ "Shop gear - select hero", CampfireCampShop });
	for (uint32_t index = 0; index < CampUpgrades.size(); ++index)
		entries.push_back(UpgradeEntry(profile, index));
	// Both branches add exactly one entry, which keeps the rows below at the same index whether or
	// not a difficulty is unlocked.
	if (profile.unlockedDifficulty > 0) {
		entries.push_back({ fmt::format("Change difficulty: {} (unlocked through {})", SurvivorsDifficultyName(profile.selectedDifficulty),
		                        SurvivorsDifficultyName(profile.unlockedDifficulty)),
		    CampfireDifficulty });
	} else {
		entries.push_back({ "Difficulty: Normal - win a hunt to unlock Nightmare", CampfireDifficulty, Disabled });
	}
	entries.push_back({ profile.autoMelee ? "Auto melee: ON - Edge strikes nearby" : "Auto melee: OFF - left click to strike", CampfireAutoMelee });
	entries.push_back({ "Back to main menu", CampfireBack });
	return screen;
}

// The first three rows have codes out of sequence. From row 3 on, the code is the row less 2: row
// 3 gives 1, the first upgrade, and row 9 gives 7, back.
int32_t CampfireCodeOfEntry(std::size_t index)
{
	switch (index) {
	case 0: return CampfireStartHunt;
	case 1: return CampfireCoopHunt;
	case 2: return CampfireCampShop;
	default: return static_cast<int32_t>(index) - 2;
	}
}

void ApplyCampfireChoice(int32_t code)
{
	const SurvivorsProfile &profile = GetSurvivorsProfile();
	if (code >= CampfireFirstUpgrade && code < CampfireFirstUpgrade + static_cast<int32_t>(CampUpgrades.size())) {
		BuyCampUpgrade(static_cast<uint32_t>(code - CampfireFirstUpgrade));
	} else if (code == CampfireDifficulty) {
		// Steps through the unlocked difficulties and wraps: with 1 unlocked, 0 goes to 1 and 1
		// returns to 0.
		SetSurvivorsDifficulty((profile.selectedDifficulty + 1) % (profile.unlockedDifficulty + 1));
	} else if (code == CampfireAutoMelee) {
		SetSurvivorsAutoMelee(!profile.autoMelee);
	}
}

bool CampfireMenu()
{
	const FrontendScreenKind previous = SetFrontendScreen(FrontendScreenKind::SurvivorsCamp);
	bool play = false;
	// A purchase, a difficulty change or a toggle rebuilds the screen on the entry chosen, so that the next
	// Enter acts on it again rather than on the hunt at the top.
	std::size_t selection = 0;
	while (true) {
		const Rectangle &ui = GetUiRectangle();
		ListScreen screen = BuildCampfireScreen(GetSurvivorsProfile(), GetSurvivorsProfileStatus(), ui.x, ui.y);
		screen.initialSelection = selection;
		// A purchase can leave its own row disabled, when the remaining shards no longer cover the
		// next level or the upgrade is mastered.
		screen.keepDisabledSelection = true;
		UiLoadBackground(MainMenuBackground);
		UiAddBackground(screen);
		CampfireChoice = -1;
		const ListScreenResult result = RunListScreen(screen);
		UiFreeBackground();
		selection = result.index;
		if (result.end == ListScreenEnd::Chosen)
			CampfireChoice = CampfireCodeOfEntry(result.index);
		else
			CampfireChoice = CampfireBack;
		// A quit also carries the back code, so the loop ends below without applying anything.
		if (result.end == ListScreenEnd::Quit)
			RepostQuitRequest();
		if (CampfireChoice == CampfireStartHunt || CampfireChoice == CampfireCoopHunt || CampfireChoice == CampfireCampShop) {
			play = true;
			break;
		}
		if (CampfireChoice == CampfireBack)
			break;
		ApplyCampfireChoice(CampfireChoice);
		// A fresh screen serial, so that the host sees the rebuilt texts as a new screen.
		SetFrontendScreen(FrontendScreenKind::SurvivorsCamp);
	}
	RestoreFrontendScreen(previous);
	return play;
}

} // namespace morvellian
