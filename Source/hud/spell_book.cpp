#include "hud/spell_book.hpp"

#include "engine/lifecycle.hpp"
#include "levels/level_grids.hpp"
#include "menus/menu_services.hpp"
#include "panels/panel_layout.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "render/ui_canvas.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

const std::array<std::array<int8_t, SpellBookSlots>, SpellBookPages> SpellBookTable { {
	{ 0, 1, 30, 31, 2, 34, 20 },
	{ 32, 6, 33, 3, 7, 4, 8 },
	{ 10, 11, 29, 12, 15, 14, 13 },
	{ 18, 21, 23, 24, 36, 35, 25 },
	{ 40, 41, 42, 43, 44, 45, 46 },
	{ -1, -1, -1, -1, -1, -1, -1 },
} };

int32_t SpellBookPage = 0;

namespace {

int TabWidth()
{
	return ExpansionActive ? 61 : 76;
}

/// Whether the player can cast a learnt spell now. The players' casting rules (mana, mode) are not in the
/// tree yet, so every spell of a level above 0 counts as castable.
bool IsSpellCastable(const Player &player, int spell)
{
	(void)player;
	(void)spell;
	return true;
}

bool Inside(Point point, int left, int top, int width, int height)
{
	return point.x >= left && point.x < left + width && point.y >= top && point.y < top + height;
}

} // namespace

int SpellBookPageCount()
{
	return ExpansionActive ? 5 : 4;
}

int SpellBookSpellAt(const Player &player, int page, int slot)
{
	if (page < 0 || page >= SpellBookPages || slot < 0 || slot >= SpellBookSlots)
		return -1;
	if (page == 0 && slot == 0)
		return static_cast<int>(GetClassStartingLoadout(player._pClass).skill);
	return SpellBookTable[page][slot];
}

SpellSource GetSpellBookIconType(int spell, bool checkTown)
{
	const Player *player = InspectedPlayer() != nullptr ? InspectedPlayer() : LocalPlayer();
	if (player == nullptr)
		return SpellSource::Unavailable;
	SpellSource source;
	if (spell == static_cast<int>(GetClassStartingLoadout(player->_pClass).skill) || (player->_pSkillSpells & SpellBit(spell)) != 0)
		source = SpellSource::Skill;
	else if ((player->_pItemSpells & SpellBit(spell)) != 0)
		source = SpellSource::Staff;
	else
		source = SpellSource::Spell;
	if (source == SpellSource::Spell && (GetSpellLevel(*player, spell) == 0 || !IsSpellCastable(*player, spell)))
		source = SpellSource::Unavailable;
	if (checkTown && CurrentLevelType == DTYPE_TOWN && source != SpellSource::Unavailable) {
		const bool allowed = IsValidSpell(spell) && (SpellsData[spell].flags & SpellFlagAllowedInTown) != 0;
		if (!allowed)
			source = SpellSource::Unavailable;
	}
	return source;
}

void HandleSpellBookClick()
{
	const Rectangle panel = RightPanelRect();
	const Point pointer = MousePosition;
	Player *local = LocalPlayer();
	if (local == nullptr)
		return;
	if (Inside(pointer, panel.x + 11, panel.y + 18, 37, 296)) {
		if (InspectedPlayer() != nullptr && InspectedPlayer() != local)
			return;
		const int slot = (pointer.y - (panel.y + 18)) / 43;
		const int spell = SpellBookSpellAt(*local, SpellBookPage, slot);
		if (!IsValidSpell(spell))
			return;
		const uint64_t bit = SpellBit(spell);
		if (((local->_pSkillSpells | local->_pBookSpells | local->_pItemSpells) & bit) == 0)
			return;
		SpellSource source = SpellSource::Spell;
		if ((local->_pSkillSpells & bit) != 0)
			source = SpellSource::Skill;
		else if ((local->_pItemSpells & bit) != 0)
			source = SpellSource::Staff;
		local->_pReadySpell = static_cast<int8_t>(spell);
		local->_pReadySpellType = static_cast<uint8_t>(source);
		GetMenuServices().RedrawEverything();
		return;
	}
	if (Inside(pointer, panel.x + 7, panel.y + 320, 305, 29)) {
		int column = pointer.x - (panel.x + 7);
		if (!ExpansionActive && column > 152)
			--column;
		SpellBookPage = column / TabWidth();
	}
}

} // namespace morvellian
