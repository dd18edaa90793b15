#pragma once
// The spell book: the right-hand panel listing the inspected player's spells, skills and staff spell page
// by page; a click on an icon readies that spell for the local player, a click on a tab turns the page.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "engine/surface.hpp"
#include "hud/spell_list.hpp"
#include "text/ui_flags.hpp"
#include "utils/rectangle.hpp"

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

/// The page of a column of the tab row (the classic row's gutter pixel after 152 belongs to page 2).
[[nodiscard]] int SpellBookPageAtColumn(int column);
/// The left edge of a page's tab in the tab row.
[[nodiscard]] int SpellBookTabLeft(int page);

/// "data\spellbk" (320 wide), "data\spellbkb" (one tab per page) and the small spell icons.
std::expected<void, std::string> LoadSpellBookArt();
/// Releases the book's art and the small icons.
void FreeSpellBookArt();

/// The open book of the inspected player (the local player when none is inspected).
void DrawSpellBookPage(const Surface &out);
/// One text of a row: the row's box at the right panel's (point.x + 58, point.y), 246 x 43, in white.
void DrawSpellBookLine(const Surface &out, Point point, std::string_view text, UiFlags flags = UiFlags::None);

/// The source an icon of the spell book shows for the inspected player.
[[nodiscard]] SpellSource GetSpellBookIconType(int spell, bool checkTown);

/// A left click at the pointer while the spell book is open.
void HandleSpellBookClick();

} // namespace morvellian
