/*
 * Shows the spell book on the right panel and turns clicks in it into a readied spell or another
 * page. SpellBookSpellAt maps page and slot to a spell for drawing and clicking alike, so both
 * agree on what stands in a row. The page drawn is the inspected player's, or the local one's when
 * nobody is inspected, but a spell can be readied only from the local player's own book.
 * GetSpellBookIconType decides what a spell counts as, which sets its icon's tint and its texts.
 * AshmournActive has to be settled before LoadSpellBookArt, because the tab width depends on it.
 */
#include "hud/spell_book.hpp"

#include <fmt/format.h>

#include "engine/lifecycle.hpp"
#include "fonts/fonts.hpp"
#include "hud/hud_drawing.hpp"
#include "hud/player_services.hpp"
#include "hud/spell_icons.hpp"
#include "levels/level_grids.hpp"
#include "menus/menu_services.hpp"
#include "missiles/spell_damage.hpp"
#include "panels/panel_layout.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "players/player_spells.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_loading.hpp"
#include "render/ui_canvas.hpp"
#include "text/translate.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

// Spell numbers by page and row; -1 marks an empty row. SpellBookSpellAt does not use the 0 at the
// very start, as it puts the class's own skill there.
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

// Five tabs of 61 fill 305 pixels, but four of 76 only 304; SpellBookTabLeft and
// SpellBookPageAtColumn deal with the pixel left over.
int TabWidth()
{
	return AshmournActive ? 61 : 76;
}

OwnedClxSpriteSet SpellBookBackground;
OwnedClxSpriteSet SpellBookTabs;

bool IsSpellCastable(const Player &player, int spell)
{
	return CheckSpellCastable(player, static_cast<SpellID>(spell), static_cast<uint8_t>(SpellSource::Spell), true) == SpellCheckResult::Castable;
}

const Player *BookOwner()
{
	return InspectedPlayer() != nullptr ? InspectedPlayer() : LocalPlayer();
}

// The patterns are translated at run time, so fmt cannot check them while compiling; a translation
// has to keep placeholders that fit the arguments.
std::string Format(std::string_view pattern, auto... args)
{
	return fmt::format(fmt::runtime(pattern), args...);
}

/// The second line and the right-hand texts of a spell of a book's row.
void DrawSpellBookDetails(const Surface &out, const Player &player, int spell, int y)
{
	// Asked without the town rule, so that a skill or staff spell barred in town still gets its
	// own text there instead of a level and mana.
	const SpellSource source = GetSpellBookIconType(spell, false);
	if (source == SpellSource::Skill) {
		DrawSpellBookLine(out, { 0, y + 18 }, TranslateText("Skill"));
		return;
	}
	if (source == SpellSource::Staff) {
		const int charges = player._pEquipment[static_cast<int>(BodySlot::LeftHand)].charges;
		DrawSpellBookLine(out, { 0, y + 18 }, Format(TranslatePlural("Staff ({:d} charge)", "Staff ({:d} charges)", charges), charges));
		return;
	}
	const int level = GetSpellLevel(player, spell);
	DrawSpellBookLine(out, { 0, y }, Format(TranslateWithContext("spellbook", "Level {:d}"), level), UiFlags::AlignRight);
	if (level == 0) {
		DrawSpellBookLine(out, { 0, y + 18 }, TranslateText("Unusable"), UiFlags::AlignRight);
	} else if (spell == static_cast<int>(SpellID::BoneSpirit)) {
		DrawSpellBookLine(out, { 0, y + 18 }, TranslateText("Dmg: 1/3 target hp"), UiFlags::AlignRight);
	} else if (const auto [minimum, maximum] = GetSpellDamageRange(static_cast<SpellID>(spell), level); minimum != -1) {
		// A minimum of -1 means that there is no range to show, and then this line's right side
		// stays blank.
		const bool heals = spell == static_cast<int>(SpellID::Healing) || spell == static_cast<int>(SpellID::HealOther);
		DrawSpellBookLine(out, { 0, y + 18 }, Format(TranslateText(heals ? "Heals: {:d} - {:d}" : "Damage: {:d} - {:d}"), minimum, maximum), UiFlags::AlignRight);
	}
	// Costs are in 1/64 points and the fraction is dropped: 660 shows as 10.
	const int mana = GetSpellManaCost(player, static_cast<SpellID>(spell)) / 64;
	DrawSpellBookLine(out, { 0, y + 18 }, Format(TranslateWithContext("spellbook", "Mana: {:d}"), mana));
}

bool Inside(Point point, int left, int top, int width, int height)
{
	return point.x >= left && point.x < left + width && point.y >= top && point.y < top + height;
}

} // namespace

int SpellBookPageCount()
{
	return AshmournActive ? 5 : 4;
}

int SpellBookPageAtColumn(int column)
{
	// Takes out the extra pixel between the second and third of the four tabs. Column 229, where
	// the last tab starts, becomes 228 and gives page 3. Column 304 becomes 303 and also gives 3;
	// unchanged it would give 4, one past the last page.
	if (!AshmournActive && column > 152)
		--column;
	return column / TabWidth();
}

int SpellBookSpellAt(const Player &player, int page, int slot)
{
	if (page < 0 || page >= SpellBookPages || slot < 0 || slot >= SpellBookSlots)
		return -1;
	if (page == 0 && slot == 0)
		return static_cast<int>(GetClassStartingLoadout(player._pClass).skill);
	return SpellBookTable[page][slot];
}

std::expected<void, std::string> LoadSpellBookArt()
{
	std::expected<OwnedClxSpriteSet, std::string> background = TryLoadCelSprite("data\\spellbk", 320);
	if (!background)
		return std::unexpected(std::move(background.error()));
	std::expected<OwnedClxSpriteSet, std::string> tabs = TryLoadCelSprite("data\\spellbkb", static_cast<uint16_t>(TabWidth()));
	if (!tabs)
		return std::unexpected(std::move(tabs.error()));
	// Both sets are loaded before either is replaced. If the small icons then fail, their error is
	// returned with these two already stored.
	SpellBookBackground = std::move(*background);
	SpellBookTabs = std::move(*tabs);
	return LoadSmallSpellIcons();
}

void FreeSpellBookArt()
{
	SpellBookBackground.reset();
	SpellBookTabs.reset();
	FreeSmallSpellIcons();
}

int SpellBookTabLeft(int page)
{
	int x = TabWidth() * page;
	// With four tabs the left edges are 0, 76, 153 and 229.
	if (!AshmournActive && (page == 2 || page == 3))
		++x;
	return x;
}

void DrawSpellBookLine(const Surface &out, Point point, std::string_view text, UiFlags flags)
{
	const Rectangle panel = RightPanelRect();
	DrawString(out, text, { panel.x + point.x + 56 + 2, panel.y + point.y, 246, 43 }, { UiFlags::ColorWhite | flags, 1, -1 });
}

void DrawSpellBookPage(const Surface &out)
{
	const Player *player = BookOwner();
	if (player == nullptr)
		return;
	const Rectangle panel = RightPanelRect();
	const auto at = [&](Point point) { return Point { panel.x + point.x, panel.y + point.y }; };
	if (const std::optional<ClxSprite> background = FrameOf(SpellBookBackground, 0))
		RenderClxSprite(out, at({ 0, 351 }), *background);
	// Tested before the cast, which would turn a negative page into a huge frame number.
	if (SpellBookPage >= 0) {
		if (const std::optional<ClxSprite> tab = FrameOf(SpellBookTabs, static_cast<uint32_t>(SpellBookPage)))
			RenderClxSprite(out, at({ SpellBookTabLeft(SpellBookPage) + 7, 348 }), *tab);
	}

	const uint64_t known = player->_pSkillSpells | player->_pBookSpells | player->_pItemSpells;
	const bool ownBook = player == LocalPlayer();
	for (int slot = 0; slot < SpellBookSlots; ++slot) {
		const int y = 19 + 43 * slot;
		const int spell = SpellBookSpellAt(*player, SpellBookPage, slot);
		// The validity test comes first so that no bit is worked out for an empty row's -1.
		if (!IsValidSpell(spell) || (known & SpellBit(spell)) == 0)
			continue;
		// Unlike the detail texts, the icon follows the town rule. The tint has to be set before
		// the icon is drawn.
		const SpellSource tint = GetSpellBookIconType(spell, true);
		SetSpellIconTrn(tint);
		const Point icon = at({ 11, y + 36 });
		DrawSmallSpellIcon(out, icon, spell);
		// The type has to match as well, because the same spell can be readied from different
		// sources. Another player's book shows no border.
		if (ownBook && spell == player->_pReadySpell && static_cast<uint8_t>(tint) == player->_pReadySpellType) {
			SetSpellIconTrn(SpellSource::Skill);
			DrawSmallSpellIconBorder(out, icon);
		}
		DrawSpellBookLine(out, { 0, y }, TranslateWithContext("spell", SpellDataTable[static_cast<size_t>(spell)].name));
		DrawSpellBookDetails(out, *player, spell, y);
	}
}

SpellSource GetSpellBookIconType(int spell, bool checkTown)
{
	const Player *player = BookOwner();
	if (player == nullptr)
		return SpellSource::Unavailable;
	SpellSource source;
	// The first match wins: the class's skill or another skill, then an item's spell, then the
	// rest. A spell both learnt and given by an item therefore counts as Staff.
	if (spell == static_cast<int>(GetClassStartingLoadout(player->_pClass).skill) || (player->_pSkillSpells & SpellBit(spell)) != 0)
		source = SpellSource::Skill;
	else if ((player->_pItemSpells & SpellBit(spell)) != 0)
		source = SpellSource::Staff;
	else
		source = SpellSource::Spell;
	// Only spells from the book are tested for level and castability; skills and item spells skip
	// this.
	if (source == SpellSource::Spell && (GetSpellLevel(*player, spell) == 0 || !IsSpellCastable(*player, spell)))
		source = SpellSource::Unavailable;
	if (checkTown && CurrentLevelType == DTYPE_TOWN && source != SpellSource::Unavailable) {
		const bool allowed = IsValidSpell(spell) && (SpellDataTable[spell].flags & SpellFlagAllowedInTown) != 0;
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
		// Rows are 43 high and start 18 below the panel's top. The strip's last offset, 295, gives
		// 295 / 43 = 6, which is the last slot.
		const int slot = (pointer.y - (panel.y + 18)) / 43;
		const int spell = SpellBookSpellAt(*local, SpellBookPage, slot);
		if (!IsValidSpell(spell))
			return;
		const uint64_t bit = SpellBit(spell);
		if (((local->_pSkillSpells | local->_pBookSpells | local->_pItemSpells) & bit) == 0)
			return;
		// Follows the icon's precedence of skill, item, then book, but tests neither level,
		// castability nor town.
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
	// Pages can be turned in an inspected player's book too, since only the icon strip returns
	// early for it. Offsets run from 0 to 304, which give pages 0 to 4 with five tabs and 0 to 3
	// with four.
	if (Inside(pointer, panel.x + 7, panel.y + 320, 305, 29))
		SpellBookPage = SpellBookPageAtColumn(pointer.x - (panel.x + 7));
}

} // namespace morvellian
