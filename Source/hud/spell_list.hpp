#pragma once
// The spell list ("speedbook"): the grid of large spell icons above the right half of the main panel
// with every skill, learnt spell, scroll spell and staff spell of the local player, grouped by source;
// the twelve quick-spell slots of the key and pad actions "QuickSpell1" to "QuickSpell12"; and the
// spell sources and spell levels that every spell display shares.
//
// Whether the list is shown is the panel flag `OpenPanels.SpellListOpen`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/surface.hpp"
#include "players/player_spells.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct Player;

/// Where a readied spell comes from.
enum class SpellSource : uint8_t {
	Skill = 0,
	Spell = 1,
	Scroll = 2,
	Staff = 3,
	Unavailable = 4,
};

/// The player's mask of spells of a source (bit id - 1 for spell id); 0 for Unavailable.
[[nodiscard]] uint64_t SpellMask(const Player &player, SpellSource source);

/// One cell of the list: the bottom-left pixel of a 56 x 56 cell in screen coordinates.
struct SpellListEntry {
	Point location;
	SpellSource source;
	int8_t spell;
	bool hovered;
};
/// The cells in layout order: sources Skill, Spell, Scroll, Staff, each by increasing id, rows of 11 from
/// right to left stacking upward, a blank cell between non-empty groups.
[[nodiscard]] std::vector<SpellListEntry> BuildSpellListEntries();
/// The hovered cell's spell and source (the class skill is always a Skill); false, -1 and Unavailable when
/// none is hovered.
bool GetSpellListHover(int &spell, SpellSource &source);

/// Opens the list with the pointer on the readied spell's cell (the first cell without one).
void PlaceCursorOnSelectedSpell();
/// Closes the list and readies the hovered entry.
void ApplySpellListSelection();

/// Binds the hovered entry to slot 0..11 (a spell is bound to at most one slot); unbinds it when the
/// slot already holds it.
void AssignQuickSpellSlot(int slot);
/// Readies the slot's spell when the local player still has it.
void SelectQuickSpellSlot(int slot);
/// The slot holds a valid spell of a real source that the local player has.
[[nodiscard]] bool IsQuickSpellSlotUsable(int slot);
/// The name of the key or pad input bound to the first slot holding the spell and source ("" when that
/// slot's action is unbound); none when no slot holds them.
[[nodiscard]] std::optional<std::string> GetSpellHotkeyName(int spell, SpellSource source, bool shortName);

/// The list's cells with their hotkey names; the hovered one gets its type label and its description in
/// the info box (which is cleared first).
void DrawSpellSelectionList(const Surface &out);
/// The readied spell's large icon on the control panel, tinted as it can be cast here, with its key.
void DrawSelectedSpellIcon(const Surface &out);
/// The key name ending 5 pixels inside the cell's right edge, 4 below its top.
void DrawSpellHotkeyLabel(const Surface &out, Point cell, std::string_view name);
/// The cell's frame in the colour and the translated label centred near its bottom.
void DrawSpellTypeLabel(const Surface &out, Point cell, std::string_view label, uint8_t colour);

} // namespace morvellian
