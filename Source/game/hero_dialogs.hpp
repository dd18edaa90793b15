#pragma once
// The front end's hero selection dialogs as list screens (menus/list_screen.hpp), published for the host
// as the front end's hero selection: the hero list of the saved heroes and "New Hero" (nine rows at once,
// scrolling to keep the selection in view, with a scroll bar), with the selected hero shown to the host
// (`SetFrontendHero`) and Delete asking before the hero goes; a new hero's class choice and name; in
// single player the choice between a hero's saved game and a new one, and a new game's difficulty
// ("Normal", "Nightmare" from hero level 20, "Hell" from 30; not for a Survivors hunt, which plays its
// camp's). With no saved hero the dialog opens on the class choice.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "game/hero_choice.hpp"
#include "menus/list_screen.hpp"

namespace morvellian {

class ListHeroSelectionDialogs : public HeroSelectionDialogs {
public:
	int RunHeroSelectMultiDialog(const HeroDialogCallbacks &callbacks, uint32_t &slot) override;
	/// A new game's difficulty comes back in `difficulty` (it starts on the one that comes in).
	int RunHeroSelectSingleDialog(const HeroDialogCallbacks &callbacks, uint32_t &slot, int32_t &difficulty) override;
};

/// The text of the hero list's last row.
inline constexpr std::string_view NewHeroText = "New Hero";
/// The saved heroes' save slots end before this one.
inline constexpr std::size_t HeroSlotCount = 99;
/// The hero list's rows shown at once.
inline constexpr std::size_t HeroListRows = 9;

/// The hardest difficulty open to a hero of the level (0 Normal, 1 Nightmare, 2 Hell).
[[nodiscard]] int32_t HeroOpenDifficulty(uint8_t heroLevel);

/// The hero list: a row per hero (its value the save slot), then "New Hero" (value -1), disabled while
/// every slot holds a hero; the row of the hero in `slot` is selected first. More than 63 heroes make a
/// list that the host leaves to the core (menus/frontend_screen.hpp).
[[nodiscard]] ListScreen BuildHeroListScreen(const std::vector<HeroSummary> &heroes, bool multiplayer, uint32_t slot);

/// Why a new hero's name is refused: none for a name that is not blank and that no listed hero has
/// (compared ignoring ASCII case).
[[nodiscard]] std::optional<std::string_view> HeroNameProblem(std::string_view name, const std::vector<HeroSummary> &heroes);

} // namespace morvellian
