#include "hud/spell_list.hpp"

#include <string>

#include "controls/input_mode.hpp"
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
	const int spellCount = static_cast<int>(SpellsData.size());
	for (const SpellSource source : ListedSources) {
		const uint64_t mask = SpellMask(player, source);
		for (int spell = 1; spell < spellCount; ++spell) {
			if ((mask & SpellBit(spell)) == 0)
				continue;
			visit(Point { x, y }, source, spell);
			advance();
		}
		if (mask != 0 && x != rowStart)
			advance();
	}
}

} // namespace

uint64_t SpellBit(int spell)
{
	return spell >= 1 && spell <= 64 ? uint64_t { 1 } << (spell - 1) : 0;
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

int GetSpellLevel(const Player &player, int spell)
{
	if (spell < 0 || spell >= MaxSpellLevels)
		return 0;
	const int level = player._pSpellLevelBonus + player._pSpellLevels[spell];
	return level > 0 ? level : 0;
}

std::vector<SpellListEntry> BuildSpellListEntries()
{
	std::vector<SpellListEntry> entries;
	const Player *player = LocalPlayer();
	if (player == nullptr)
		return entries;
	WalkSpellList(*player, [&](Point cell, SpellSource source, int spell) {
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
		source = spell == ClassSkill(*player) ? SpellSource::Skill : entry.source;
		return true;
	}
	return false;
}

void PlaceCursorOnSelectedSpell()
{
	OpenPanels.spellSelect = true;
	const Rectangle &panel = MainPanelRect();
	Point target { panel.x + 600, panel.y - 45 };
	const Player *player = LocalPlayer();
	if (player != nullptr && IsValidSpell(player->_pReadySpell)) {
		bool found = false;
		WalkSpellList(*player, [&](Point cell, SpellSource source, int spell) {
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
	OpenPanels.spellSelect = false;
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
	const auto holds = [&](int k) {
		return player->_pHotkeySpells[k] == spell && player->_pHotkeySpellTypes[k] == static_cast<uint8_t>(source);
	};
	if (holds(slot)) {
		player->_pHotkeySpells[slot] = -1;
		return;
	}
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
	return (SpellMask(*player, static_cast<SpellSource>(source)) & SpellBit(spell)) != 0;
}

void SelectQuickSpellSlot(int slot)
{
	if (!IsQuickSpellSlotUsable(slot))
		return;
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
		const std::string action = "QuickSpell" + std::to_string(k + 1);
		Options &options = OptionsInstance();
		if (ActiveInputMode == InputDeviceKind::Gamepad)
			return std::string(options.Padmapper.InputNameForAction(action, shortName));
		return std::string(options.Keymapper.KeyNameForAction(action));
	}
	return std::nullopt;
}

} // namespace morvellian
