#include "game/hero_dialogs.hpp"

#include <algorithm>
#include <optional>
#include <cstring>
#include <string>

#include <SDL.h>
#include <fmt/format.h>

#include "chat/text_input.hpp"
#include "engine/back_buffer.hpp"
#include "engine/lifecycle.hpp"
#include "engine/surface.hpp"
#include "fonts/fonts.hpp"
#include "game/text_entry_screen.hpp"
#include "menus/frontend_screen.hpp"
#include "menus/list_screen.hpp"
#include "multiplayer/connection_choice.hpp"
#include "players/class_data.hpp"
#include "saves/hero_slots.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"
#include "utils/display.hpp"
#include "utils/log.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

constexpr int32_t NewHeroValue = -1;

std::string Translated(std::string_view text)
{
	return std::string(TranslateText(text));
}

std::string_view NameOf(const HeroSummary &hero)
{
	return { hero.name, strnlen(hero.name, sizeof(hero.name)) };
}

std::vector<HeroSummary> ListSavedHeroes(const HeroDialogCallbacks &callbacks)
{
	std::vector<HeroSummary> heroes;
	if (callbacks.listHeroes) {
		callbacks.listHeroes([&](const HeroSummary &hero) {
			heroes.push_back(hero);
			return true;
		});
	}
	return heroes;
}

void ShowHero(const HeroSummary *hero)
{
	if (hero != nullptr)
		SetFrontendHero(hero->heroClass, hero->level, NameOf(*hero));
	else
		SetFrontendHero(0, 0, {});
}

ListScreenResult RunScreenAs(const ListScreen &screen)
{
	SetFrontendScreen(FrontendScreenKind::HeroSelection);
	return RunListScreen(screen);
}

/// Asks before a hero is deleted; true for yes. "No" is selected first.
bool ConfirmDelete(const HeroSummary &hero)
{
	ListScreen screen = TitledListScreen(Translated("Delete Hero"),
	    std::string(TranslateText("Are you sure you want to delete the character")) + " \"" + std::string(NameOf(hero)) + "\"?");
	screen.entries = { { Translated("Yes"), 1 }, { Translated("No"), 0 } };
	screen.initialSelection = 1;
	const ListScreenResult result = RunScreenAs(screen);
	return result.end == ListScreenEnd::Chosen && screen.entries[result.index].value == 1;
}

/// The class of a new hero; none when the player backs out.
std::optional<uint8_t> ChooseClass()
{
	ListScreen screen = TitledListScreen(Translated("Choose Class"));
	const std::size_t classes = GetNumPlayerClasses();
	for (std::size_t c = 0; c < classes; ++c)
		screen.entries.push_back({ Translated(GetClassData(static_cast<uint8_t>(c)).className), static_cast<int32_t>(c) });
	if (screen.entries.empty())
		return std::nullopt;
	screen.onSelection = [](std::size_t index) { SetFrontendHero(static_cast<int32_t>(index), 0, {}); };
	const ListScreenResult result = RunScreenAs(screen);
	if (result.end != ListScreenEnd::Chosen)
		return std::nullopt;
	return static_cast<uint8_t>(screen.entries[result.index].value);
}

/// The name of a new hero of the class, prefilled with the class's name; none when the player backs out.
std::optional<std::string> EnterName(uint8_t heroClass, const std::vector<HeroSummary> &heroes)
{
	const std::string className = Translated(GetClassData(heroClass).className);
	return RunTextEntryScreen({ .title = TranslateText("Enter Name"),
	    .initial = className,
	    .maxLength = sizeof(HeroSummary::name) - 1,
	    .problemOf = [&](std::string_view name) -> std::optional<std::string> {
		    const std::optional<std::string_view> refused = HeroNameProblem(name, heroes);
		    return refused ? std::optional<std::string>(*refused) : std::nullopt;
	    },
	    .kind = FrontendScreenKind::HeroSelection });
}

/// Creates a new hero in the lowest free slot; none when the player backs out or creation fails.
std::optional<HeroSummary> CreateNewHero(const HeroDialogCallbacks &callbacks, const std::vector<HeroSummary> &heroes)
{
	while (true) {
		const std::optional<uint8_t> heroClass = ChooseClass();
		if (!heroClass)
			return std::nullopt;
		const std::optional<std::string> name = EnterName(*heroClass, heroes);
		if (!name)
			continue;
		HeroSummary hero;
		hero.saveNumber = FindFreeSaveSlot();
		hero.heroClass = *heroClass;
		CopyUtf8Truncated(hero.name, *name, sizeof(hero.name));
		if (hero.saveNumber >= HeroSlotCount || !callbacks.createHero || !callbacks.createHero(hero)) {
			LogError("cannot create the hero {}", *name);
			return std::nullopt;
		}
		ShowHero(&hero);
		return hero;
	}
}

/// The hero levels at which the harder difficulties open.
constexpr uint8_t NightmareLevel = 20;
constexpr uint8_t HellLevel = 30;

/// The difficulty of a new single-player game of the hero, starting on the one last played (or the
/// hardest open to the hero); none when the player backs out.
std::optional<int32_t> ChooseDifficulty(const HeroSummary &hero, int32_t last)
{
	const int32_t open = HeroOpenDifficulty(hero.level);
	// What opens the difficulties still locked to the hero.
	std::string locked;
	if (open < 1)
		locked = fmt::format(fmt::runtime(TranslateText("Nightmare opens at hero level {:d}, Hell at level {:d}.")), NightmareLevel, HellLevel);
	else if (open < 2)
		locked = fmt::format(fmt::runtime(TranslateText("Hell opens at hero level {:d}.")), HellLevel);
	ListScreen screen = TitledListScreen(Translated("Choose Difficulty"), locked);
	for (const ConnectionRow &row : DifficultyRows())
		screen.entries.push_back({ Translated(row.text), row.value, row.value > open ? UiFlags::ElementDisabled : UiFlags::None });
	screen.initialSelection = static_cast<std::size_t>(std::clamp(last, 0, open));
	const ListScreenResult result = RunScreenAs(screen);
	if (result.end != ListScreenEnd::Chosen)
		return std::nullopt;
	return screen.entries[result.index].value;
}

/// Continue the hero's saved game or start a new one; none when the player backs out.
std::optional<int> ChooseSavedOrNewGame(const HeroSummary &hero)
{
	ListScreen screen = TitledListScreen(NameOf(hero));
	screen.entries = { { Translated("Load Game"), HeroDialogContinue }, { Translated("New Game"), HeroDialogNewGame } };
	const ListScreenResult result = RunScreenAs(screen);
	if (result.end != ListScreenEnd::Chosen)
		return std::nullopt;
	return screen.entries[result.index].value;
}

/// The dialog; `slot` changes only when a hero is chosen or created. With a difficulty to choose, a new
/// game asks for it; backing out of that question goes back to the hero list.
int RunHeroDialog(const HeroDialogCallbacks &callbacks, uint32_t &slot, bool multiplayer, int32_t *difficulty)
{
	uint32_t start = slot;
	// A new game of the hero, after its difficulty when there is one to choose; false when backed out.
	const auto newGame = [&](const HeroSummary &hero) {
		if (difficulty == nullptr)
			return true;
		const std::optional<int32_t> chosen = ChooseDifficulty(hero, *difficulty);
		if (chosen)
			*difficulty = *chosen;
		return chosen.has_value();
	};
	while (true) {
		const std::vector<HeroSummary> heroes = ListSavedHeroes(callbacks);
		if (heroes.empty()) {
			const std::optional<HeroSummary> created = CreateNewHero(callbacks, heroes);
			if (!created)
				return HeroDialogBack;
			if (!newGame(*created)) {
				// The hero stays; the list comes back on it.
				start = created->saveNumber;
				if (ListSavedHeroes(callbacks).empty())
					return HeroDialogBack;
				continue;
			}
			slot = created->saveNumber;
			return HeroDialogNewGame;
		}
		ListScreen screen = BuildHeroListScreen(heroes, multiplayer, start);
		screen.onSelection = [&](std::size_t index) { ShowHero(index < heroes.size() ? &heroes[index] : nullptr); };
		screen.onDelete = [&](std::size_t index) { return index < heroes.size(); };
		const ListScreenResult result = RunScreenAs(screen);
		if (result.end == ListScreenEnd::Deleted) {
			const HeroSummary &hero = heroes[result.index];
			start = hero.saveNumber;
			if (ConfirmDelete(hero)) {
				if (callbacks.deleteHero && callbacks.deleteHero(hero)) {
					// The list comes back on the hero below the deleted one, else the one above.
					const std::size_t next = result.index + 1 < heroes.size() ? result.index + 1 : result.index - (result.index > 0 ? 1 : 0);
					start = heroes[next].saveNumber;
				} else {
					LogError("cannot delete the hero {}", NameOf(hero));
				}
			}
			continue;
		}
		if (result.end != ListScreenEnd::Chosen)
			return HeroDialogBack;
		if (result.index >= heroes.size()) {
			const std::optional<HeroSummary> created = CreateNewHero(callbacks, heroes);
			if (!created)
				continue;
			start = created->saveNumber;
			if (!newGame(*created))
				continue;
			slot = created->saveNumber;
			return HeroDialogNewGame;
		}
		const HeroSummary &hero = heroes[result.index];
		start = hero.saveNumber;
		if (multiplayer || !hero.hasSaved) {
			if (!newGame(hero))
				continue;
			slot = hero.saveNumber;
			return HeroDialogNewGame;
		}
		if (const std::optional<int> chosen = ChooseSavedOrNewGame(hero)) {
			if (*chosen == HeroDialogNewGame && !newGame(hero))
				continue;
			slot = hero.saveNumber;
			return *chosen;
		}
	}
}

} // namespace

ListScreen BuildHeroListScreen(const std::vector<HeroSummary> &heroes, bool multiplayer, uint32_t slot)
{
	ListScreen screen = TitledListScreen(Translated(multiplayer ? "Multi Player Characters" : "Single Player Characters"));
	screen.visibleRows = HeroListRows;
	screen.scrollBar = true;
	for (std::size_t i = 0; i < heroes.size(); ++i) {
		screen.entries.push_back({ std::string(NameOf(heroes[i])), static_cast<int32_t>(heroes[i].saveNumber) });
		if (heroes[i].saveNumber == slot)
			screen.initialSelection = i;
	}
	screen.entries.push_back({ Translated(NewHeroText), NewHeroValue, heroes.size() >= HeroSlotCount ? UiFlags::ElementDisabled : UiFlags::None });
	return screen;
}

std::optional<std::string_view> HeroNameProblem(std::string_view name, const std::vector<HeroSummary> &heroes)
{
	if (std::all_of(name.begin(), name.end(), [](char c) { return c == ' '; }))
		return TranslateText("Enter a name for the hero.");
	const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
	for (const HeroSummary &hero : heroes) {
		const std::string_view other = NameOf(hero);
		if (other.size() == name.size() && std::equal(other.begin(), other.end(), name.begin(), [&](char a, char b) { return lower(a) == lower(b); }))
			return TranslateText("A hero with this name already exists.");
	}
	return std::nullopt;
}

int32_t HeroOpenDifficulty(uint8_t heroLevel)
{
	return heroLevel >= HellLevel ? 2 : heroLevel >= NightmareLevel ? 1
	                                                                : 0;
}

int ListHeroSelectionDialogs::RunHeroSelectMultiDialog(const HeroDialogCallbacks &callbacks, uint32_t &slot)
{
	return RunHeroDialog(callbacks, slot, true, nullptr);
}

int ListHeroSelectionDialogs::RunHeroSelectSingleDialog(const HeroDialogCallbacks &callbacks, uint32_t &slot, int32_t &difficulty)
{
	// A Survivors hunt plays its camp's difficulty.
	return RunHeroDialog(callbacks, slot, false, GetSurvivorsServices().IsSurvivorsMode() ? nullptr : &difficulty);
}

} // namespace morvellian
