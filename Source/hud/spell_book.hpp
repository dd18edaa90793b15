#pragma once
// The spell book: the right-hand panel listing the inspected player's spells, skills and staff spell page
// by page; a click on an icon readies that spell for the local player, a click on a tab turns the page.
#include <array>
#include <cstdint>

#include "hud/spell_list.hpp"

namespace morvellian {

struct Player;

inline constexpr int SpellBookPages = 6;
inline constexpr int SpellBookSlots = 7;
/// The spell of each page and slot; -1 empty, 0 on page 0 slot 0 for the inspected player's class skill.
extern const std::array<std::array<int8_t, SpellBookSlots>, SpellBookPages> SpellBookTable;

/// The current page (0 to 3, or 0 to 4 with the expansion).
extern int32_t SpellBookPage;
/// The number of tab pages: 5 with the expansion, else 4.
[[nodiscard]] int SpellBookPageCount();
/// The spell at a page and slot for the player (the class skill for page 0, slot 0).
[[nodiscard]] int SpellBookSpellAt(const Player &player, int page, int slot);

/// The source an icon of the spell book shows for the inspected player.
[[nodiscard]] SpellSource GetSpellBookIconType(int spell, bool checkTown);

/// A left click at the pointer while the spell book is open.
void HandleSpellBookClick();

} // namespace morvellian
