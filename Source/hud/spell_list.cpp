/*
 * Lays out and draws the local player's spell list, finds the cell under the pointer, and keeps
 * the readied spell and the quick-spell slots. One layout walk serves drawing, hover tests and
 * cursor placement, so a cell is found exactly where it is drawn. Nothing is cached: the entries
 * are rebuilt from the player's spell masks and the pointer position on each call. Selecting and
 * binding both go through GetSpellListHover, then write a spell and source pair into the player.
 * Quick slots keep such pairs too, and are checked against the masks again before use.
 */
#include "hud/spell_list.hpp"

#include <string>

#include <fmt/format.h>

#include "controls/input_mode.hpp"
#include "fonts/fonts.hpp"
#include "hud/main_loop_services.hpp"
#include "hud/spell_icons.hpp"
#include "item_generation/item_info.hpp"
#include "levels/level_grids.hpp"
#include "options/language_code_entry.hpp"
#include "players/player_attributes.hpp"
#include "players/player_spells.hpp"
#include "text/translate.hpp"
#include "menus/menu_services.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "render/ui_canvas.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

constexpr int CellSize = 56;
constexpr int RowCells = 11;
constexpr SpellSource ListedSources[] = { SpellSource::Skill, SpellSource::Spell, SpellSource::Scroll, SpellSource::Staff };

bool IsRealSource(uint8_t source)
{
	return source <= static_cast<uint8_t>(SpellSource::Staff);
}

int ClassSkill(const Player &player)
{
	return static_cast<int>(GetClassStartingLoadout(player._pClass).skill);
}

/// Walks the list's layout, calling `visit` with each cell's location, source and spell.
template <typename Visit>
void WalkSpellList(const Player &player, Visit &&visit)
{
	const Rectangle &panel = MainPanelRect();
	const int rowStart = panel.x + 572;
	// Eleven cells of 56 pixels lie between the two limits: x offsets run 572, 516 and so on down
	// to 12, and the next step lands on -44, which starts a new row above. The wrap tests for
	// equality, so the distance must stay a multiple of CellSize.
	const int rowEnd = panel.x - 44;
	int x = rowStart;
	int y = panel.y - 17;
	const auto advance = [&] {
		x -= CellSize;
		if (x == rowEnd) {
			x = rowStart;
			y -= CellSize;
		}
	};
	const int spellCount = static_cast<int>(SpellDataTable.size());
	for (const SpellSource source : ListedSources) {
		const uint64_t mask = SpellMask(player, source);
		for (int spell = 1; spell < spellCount; ++spell) {
			if ((mask & SpellBit(spell)) == 0)
				continue;
			visit(Point { x, y }, source, spell);
			advance();
		}
		// Leaves the blank cell between groups. With a single skill at offset 572, offset 516
		// stays empty and the spells start at 460. A group that ends exactly at a row's end gets
		// no blank, since the next one starts on a fresh row anyway.
		if (mask != 0 && x != rowStart)
			advance();
	}
}

bool AllowedInTown(int spell)
{
	return IsValidSpell(spell) && (SpellDataTable[static_cast<size_t>(spell)].flags & SpellFlagAllowedInTown) != 0;
}

bool InTown()
{
	return CurrentLevelType == DTYPE_TOWN;
}

// The patterns are translated at run time, so fmt cannot check them while compiling. A translation
// must keep placeholders that fit the arguments, or fmt throws.
std::string Format(std::string_view pattern, auto... args)
{
	return fmt::format(fmt::runtime(pattern), args...);
}

struct SourceLook {
	std::string_view label;
	uint8_t dungeonColour;
	uint8_t townColour;
};

// Indexed by SpellSource, so the order must follow the enum, and there is no row for Unavailable.
// The dungeon colours equal entry 0x92 of the icon table for each source (Spell: 0xB1 + 4 = 181),
// and 245 is that entry for Unavailable.
constexpr SourceLook SourceLooks[] = {
	{ "Skill", 146, 146 },
	{ "Spell", 181, 245 },
	{ "Scroll", 165, 245 },
	{ "Staff", 213, 245 },
};

/// The local player is in the town and not on a set level.
bool LocalPlayerInTown(const Player &player)
{
	return player.plrlevel == 0 && !player._pOnSetLevel;
}

/// The hovered entry's description in the info box.
void DescribeHoveredEntry(const Player &player, const SpellListEntry &entry)
{
	const std::string_view name = TranslateWithContext("spell", SpellDataTable[static_cast<size_t>(entry.spell)].name);
	switch (entry.source) {
	case SpellSource::Skill:
		HoverInfoText.text = Format(TranslateText("{:s} Skill"), name);
		break;
	case SpellSource::Spell: {
		HoverInfoText.text = Format(TranslateText("{:s} Spell"), name);
		if (entry.spell == static_cast<int>(SpellID::HolyBolt))
			AddInfoLine(TranslateText("Damages undead only"), false);
		const int level = GetSpellLevel(player, entry.spell);
		if (level == 0)
			AddInfoLine(TranslateText("Spell Level 0 - Unusable"), false);
		else
			AddInfoLineFromString(Format(TranslateText("Spell Level {:d}"), level), false);
		break;
	}
	case SpellSource::Scroll: {
		HoverInfoText.text = Format(TranslateText("Scroll of {:s}"), name);
		const int scrolls = CountScrollsOfSpell(player, static_cast<SpellID>(entry.spell));
		AddInfoLineFromString(Format(TranslatePlural("{:d} Scroll", "{:d} Scrolls", scrolls), scrolls), false);
		break;
	}
	case SpellSource::Staff: {
		HoverInfoText.text = Format(TranslateText("Staff of {:s}"), name);
		const int charges = player._pEquipment[static_cast<int>(BodySlot::LeftHand)].charges;
		AddInfoLineFromString(Format(TranslatePlural("{:d} Charge", "{:d} Charges", charges), charges), false);
		break;
	}
	case SpellSource::Unavailable: break;
	}
	// Looks the key up by the entry's own source, so the same spell from a book and from a scroll
	// can show different keys.
	if (const std::optional<std::string> key = GetSpellHotkeyName(entry.spell, entry.source, false))
		AddInfoLineFromString(Format(TranslateText("Spell Hotkey {:s}"), *key), false);
}

} // namespace

void DrawSpellHotkeyLabel(const Surface &out, Point cell, std::string_view name)
{
	const int width = MeasureTextWidth(name, 0, 1);
	// Right-aligns the name: with cell.x 100 and a name 20 pixels wide, the text starts at 131 and
	// ends at 151.
	const int x = cell.x + 51 - width;
	DrawString(out, name, { x, cell.y - 51, out.w() - x, 0 }, { UiFlags::Outlined | UiFlags::ColorWhite, 1, -1 });
}

void DrawSpellTypeLabel(const Surface &out, Point cell, std::string_view label, uint8_t colour)
{
	DrawLargeSpellIconBorder(out, cell, colour);
	const std::string_view text = TranslateText(label);
	const int width = MeasureTextWidth(text, 0, 1);
	const std::string_view language = CurrentLanguageCode();
	// Chinese, Japanese and Korean labels are drawn 4 pixels higher than the others.
	const bool cjk = language.starts_with("zh") || language.starts_with("ja") || language.starts_with("ko");
	const int x = cell.x + 28 - width / 2;
	const int y = cell.y - (cjk ? 19 : 15);
	DrawString(out, text, { x, y, out.w() - x, 0 }, { UiFlags::Outlined | UiFlags::ColorWhite, 1, -1 });
}

void DrawSelectedSpellIcon(const Surface &out)
{
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return;
	int spell = player->_pReadySpell;
	const uint8_t stored = player->_pReadySpellType;
	// A stored type above Staff cannot be used as a real source, so the icon falls back to the
	// Unavailable tint.
	SpellSource source = IsRealSource(stored) ? static_cast<SpellSource>(stored) : SpellSource::Unavailable;
	if (!IsValidSpell(spell)) {
		// Id 0 still has an icon frame, so the panel shows a greyed icon instead of nothing when
		// no valid spell is readied.
		spell = 0;
		source = SpellSource::Unavailable;
	}
	// Learnt spells alone get the level and castability checks here; skills, scrolls and staff
	// spells keep their tint unless the town rule below greys them.
	if (source == SpellSource::Spell
	    && (GetSpellLevel(*player, spell) == 0
	        || CheckSpellCastable(*player, static_cast<SpellID>(spell), static_cast<uint8_t>(SpellSource::Spell), true) != SpellCheckResult::Castable))
		source = SpellSource::Unavailable;
	if (InTown() && source != SpellSource::Unavailable && !AllowedInTown(spell))
		source = SpellSource::Unavailable;
	const Rectangle &panel = MainPanelRect();
	const Point cell { panel.x + 565, panel.y + 119 };
	SetSpellIconTrn(source);
	DrawLargeSpellIcon(out, cell, spell);
	// Uses the stored type rather than the tinted source, so the key name stays visible while the
	// icon is greyed.
	if (const std::optional<std::string> key = GetSpellHotkeyName(spell, static_cast<SpellSource>(stored), true))
		DrawSpellHotkeyLabel(out, cell, *key);
}

void DrawSpellSelectionList(const Surface &out)
{
	// Cleared before the player check, so an old description is gone even when nothing can be
	// drawn.
	HoverInfoText.text.clear();
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return;
	const bool townColours = LocalPlayerInTown(*player);
	for (const SpellListEntry &entry : BuildSpellListEntries()) {
		SpellSource tint = entry.source;
		if (InTown() && !AllowedInTown(entry.spell))
			tint = SpellSource::Unavailable;
		if (entry.source == SpellSource::Spell && GetSpellLevel(*player, entry.spell) == 0)
			tint = SpellSource::Unavailable;
		SetSpellIconTrn(tint);
		DrawLargeSpellIcon(out, entry.location, entry.spell);
		if (const std::optional<std::string> key = GetSpellHotkeyName(entry.spell, entry.source, true))
			DrawSpellHotkeyLabel(out, entry.location, *key);
		if (!entry.hovered)
			continue;
		// Indexed by the entry's source and not by the tint: the tint may be Unavailable (4),
		// which would run past the four rows of SourceLooks.
		const SourceLook &look = SourceLooks[static_cast<size_t>(entry.source)];
		DrawSpellTypeLabel(out, entry.location, look.label, townColours ? look.townColour : look.dungeonColour);
		DescribeHoveredEntry(*player, entry);
	}
}

uint64_t SpellMask(const Player &player, SpellSource source)
{
	switch (source) {
	case SpellSource::Skill: return player._pSkillSpells;
	case SpellSource::Spell: return player._pBookSpells;
	case SpellSource::Scroll: return player._pScrollSpells;
	case SpellSource::Staff: return player._pItemSpells;
	default: return 0;
	}
}

std::vector<SpellListEntry> BuildSpellListEntries()
{
	std::vector<SpellListEntry> entries;
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return entries;
	WalkSpellList(*player, [&](Point cell, SpellSource source, int spell) {
		// The bounds are half-open, so neighbouring cells 56 pixels apart never both count as
		// hovered.
		const bool hovered = MousePosition.x >= cell.x && MousePosition.x < cell.x + CellSize && MousePosition.y >= cell.y - CellSize
		    && MousePosition.y < cell.y;
		entries.push_back({ cell, source, static_cast<int8_t>(spell), hovered });
	});
	return entries;
}

bool GetSpellListHover(int &spell, SpellSource &source)
{
	spell = -1;
	source = SpellSource::Unavailable;
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return false;
	for (const SpellListEntry &entry : BuildSpellListEntries()) {
		if (!entry.hovered)
			continue;
		spell = entry.spell;
		// The class skill may also be listed under another source; readying or binding it from
		// such a cell still records Skill.
		source = spell == ClassSkill(*player) ? SpellSource::Skill : entry.source;
		return true;
	}
	return false;
}

void PlaceCursorOnSelectedSpell()
{
	OpenPanels.SpellListOpen = true;
	const Rectangle &panel = MainPanelRect();
	// Defaults to the middle of the first cell: 572 + 28 = 600 across and -17 - 28 = -45 down from
	// the panel's corner.
	Point target { panel.x + 600, panel.y - 45 };
	const Player *player = LocalPlayer();
	if (player != nullptr && IsValidSpell(player->_pReadySpell)) {
		bool found = false;
		WalkSpellList(*player, [&](Point cell, SpellSource source, int spell) {
			// Spell and source must both match, because one spell can have a cell in several
			// groups.
			if (found || spell != player->_pReadySpell || static_cast<uint8_t>(source) != player->_pReadySpellType)
				return;
			target = { cell.x + 28, cell.y - 28 };
			found = true;
		});
	}
	SetCursorPosition(target);
}

void ApplySpellListSelection()
{
	// Closing comes first, so a click outside the cells also closes the list and leaves the
	// readied spell alone.
	OpenPanels.SpellListOpen = false;
	int spell;
	SpellSource source;
	Player *player = LocalPlayer();
	if (player == nullptr || !GetSpellListHover(spell, source))
		return;
	player->_pReadySpell = static_cast<int8_t>(spell);
	player->_pReadySpellType = static_cast<uint8_t>(source);
	GetMenuServices().RedrawEverything();
}

void AssignQuickSpellSlot(int slot)
{
	Player *player = LocalPlayer();
	int spell;
	SpellSource source;
	if (player == nullptr || slot < 0 || slot >= NumHotkeys || !GetSpellListHover(spell, source))
		return;
	// Compares the pair, so a spell may sit in one slot as a learnt spell and in another as a
	// scroll.
	const auto holds = [&](int k) {
		return player->_pHotkeySpells[k] == spell && player->_pHotkeySpellTypes[k] == static_cast<uint8_t>(source);
	};
	if (holds(slot)) {
		player->_pHotkeySpells[slot] = -1;
		return;
	}
	// Clears the pair from other slots before binding, which keeps it in at most one slot. Writing
	// -1 to the spell is enough to empty a slot: the leftover type matches nothing, since listed
	// ids start at 1.
	for (int k = 0; k < NumHotkeys; ++k) {
		if (holds(k))
			player->_pHotkeySpells[k] = -1;
	}
	player->_pHotkeySpells[slot] = static_cast<int8_t>(spell);
	player->_pHotkeySpellTypes[slot] = static_cast<uint8_t>(source);
}

bool IsQuickSpellSlotUsable(int slot)
{
	const Player *player = LocalPlayer();
	if (player == nullptr || slot < 0 || slot >= NumHotkeys)
		return false;
	const int spell = player->_pHotkeySpells[slot];
	const uint8_t source = player->_pHotkeySpellTypes[slot];
	if (!IsValidSpell(spell) || !IsRealSource(source))
		return false;
	// Asks the current mask on each use, because a bound scroll or staff spell may no longer be
	// available to the player.
	return (SpellMask(*player, static_cast<SpellSource>(source)) & SpellBit(spell)) != 0;
}

void SelectQuickSpellSlot(int slot)
{
	if (!IsQuickSpellSlotUsable(slot))
		return;
	// The usability check has already ruled out a missing player and a slot out of range.
	Player &player = *LocalPlayer();
	player._pReadySpell = player._pHotkeySpells[slot];
	player._pReadySpellType = player._pHotkeySpellTypes[slot];
	GetMenuServices().RedrawEverything();
}

std::optional<std::string> GetSpellHotkeyName(int spell, SpellSource source, bool shortName)
{
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return std::nullopt;
	for (int k = 0; k < NumHotkeys; ++k) {
		if (player->_pHotkeySpells[k] != spell || player->_pHotkeySpellTypes[k] != static_cast<uint8_t>(source))
			continue;
		// Slots count from 0 and action names from 1, so slot 0 is "QuickSpell1".
		const std::string action = "QuickSpell" + std::to_string(k + 1);
		Options &options = OptionsInstance();
		if (CurrentControlMode == InputDeviceKind::Gamepad)
			return std::string(options.Padmapper.InputNameForAction(action, shortName));
		return std::string(options.Keymapper.KeyNameForAction(action));
	}
	return std::nullopt;
}

} // namespace morvellian
