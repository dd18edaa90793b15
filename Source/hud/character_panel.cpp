/*
 * Builds and draws the left-hand character panel from one table of rows. BuildCharacterPanelArt
 * renders the background, value boxes and translated labels once into a sprite; DrawCharacterPanel
 * then draws that sprite and runs the value function of each row that has one. Those functions
 * take no argument and reach the player through Shown, so a player must be inspected when they
 * run. The values are drawn before the attribute buttons, because one row clamps the unspent
 * points on which the buttons depend. Labels are part of the sprite, so a change of language shows
 * once the art is built again.
 */
#include "hud/character_panel.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "fonts/fonts.hpp"
#include "hud/character_panel_label_services.hpp"
#include "hud/character_panel_services.hpp"
#include "hud/front_end_services.hpp"
#include "hud/hud_drawing.hpp"
#include "options/language_code_entry.hpp"
#include "panels/panel_layout.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "players/player_attributes.hpp"
#include "players/player_experience.hpp"
#include "render/clx_encoding.hpp"
#include "render/clx_loading.hpp"
#include "render/paletted_surface.hpp"
#include "survivors/survivors_services.hpp"
#include "text/number_format.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace {

UiFlags BySign(int value)
{
	return value < 0 ? UiFlags::ColorRed : (value > 0 ? UiFlags::ColorBlue : UiFlags::ColorWhite);
}

/// The player the panel shows; the rows are drawn only while there is one.
Player &Shown()
{
	// DrawCharacterPanel tests for a null inspected player before it runs the rows; any other
	// caller of a row's value has to do the same, as the pointer is dereferenced here.
	return *InspectedPlayer();
}

ColouredText White(std::string text)
{
	return { std::move(text), UiFlags::ColorWhite };
}

ColouredText BaseAttribute(CharacterAttribute attribute)
{
	const Player &player = Shown();
	const int32_t base = GetBaseAttributeValue(player, attribute);
	// Whitegold marks a base value at its class maximum, the point at which AttributeButtonFrames
	// no longer offers a button.
	return { std::to_string(base), base == GetMaximumAttributeValue(player, attribute) ? UiFlags::ColorWhitegold : UiFlags::ColorWhite };
}

ColouredText CurrentAttribute(CharacterAttribute attribute)
{
	const Player &player = Shown();
	const int32_t base = GetBaseAttributeValue(player, attribute);
	const int32_t current = GetCurrentAttributeValue(player, attribute);
	// The colour follows the difference from the base: base 30 and current 25 give -5, so the 25
	// is red.
	return { std::to_string(current), BySign(current - base) };
}

ColouredText FormatResistance(int8_t percent)
{
	// The edges matter here: 0 is white, 1 to 74 blue, and 75 already whitegold.
	const UiFlags colour = percent == 0 ? UiFlags::ColorWhite
	    : percent < 0                   ? UiFlags::ColorRed
	    : percent < 75                  ? UiFlags::ColorBlue
	                                    : UiFlags::ColorWhitegold;
	return { fmt::format("{}%", percent), colour };
}

bool HoldsBow(const Player &player)
{
	// A bow is recognised in the left-hand slot only. ChanceToHit and Damage both change their
	// formula on this result.
	return player._pEquipment[static_cast<int>(BodySlot::LeftHand)].type == ItemType::Bow;
}

bool HasNoMana(const Player &player)
{
	return HasAnyOf(player._pIFlags, ItemSpecialEffect::NoMana);
}

UiFlags LifeColour(const Player &player)
{
	// A maximum pushed below its base stays white; red is left to CurrentLife for missing life.
	return player._pMaxHP > player._pMaxHPBase ? UiFlags::ColorBlue : UiFlags::ColorWhite;
}

UiFlags ManaColour(const Player &player)
{
	// Tested first, so the no-mana effect wins over a raised maximum.
	if (HasNoMana(player))
		return UiFlags::ColorRed;
	return player._pMaxMana > player._pMaxManaBase ? UiFlags::ColorBlue : UiFlags::ColorWhite;
}

ColouredText Level()
{
	const Player &player = Shown();
	// Comparing addresses limits the hunter level to the local player; another inspected player
	// shows the ordinary level in this mode too.
	if (IsSurvivorsMode() && &player == LocalPlayer())
		return White(std::to_string(FillSurvivorsHud().hunterLevel));
	return White(std::to_string(player._pLevel));
}

ColouredText NextLevel()
{
	const Player &player = Shown();
	// At the level cap the row shows a word, and no further threshold is looked up.
	if (player._pLevel >= GetMaximumCharacterLevel())
		return { std::string(TranslateText("None")), UiFlags::ColorWhitegold };
	return White(FormatUnsignedGrouped(GetNextExperienceThreshold(player)));
}

ColouredText UnspentPoints()
{
	// Unlike the other rows, this one writes to the player: points beyond what the attributes can
	// still take are dropped for good. With 5 points and room for 3, the player keeps 3. At zero
	// the text is empty and the box stays blank.
	Player &player = Shown();
	player._pStatPts = std::min(player._pStatPts, GetUnspentAttributeCapacity(player));
	return { player._pStatPts >= 1 ? std::to_string(player._pStatPts) : std::string(), UiFlags::ColorRed };
}

ColouredText ArmourClass()
{
	const Player &player = Shown();
	// Dexterity 33, level 10, _pIAC 20 and _pIBonusAC 5 give 6 + 20 + 20 + 5 = 51, the division
	// dropping its remainder. The colour reflects the bonus alone.
	return { std::to_string(player._pDexterity / 5 + 2 * player._pLevel + player._pIAC + player._pIBonusAC), BySign(player._pIBonusAC) };
}

ColouredText ChanceToHit()
{
	const Player &player = Shown();
	const ClassCombatData &combat = GetClassCombatData(player._pClass);
	// A bow counts dexterity in full, anything else counts half of it rounded down: dexterity 41
	// adds 41 or 20 before the level and the class base.
	const int32_t chance = HoldsBow(player) ? player._pDexterity + player._pLevel + combat.baseRangedToHit
	                                        : player._pDexterity / 2 + player._pLevel + combat.baseMeleeToHit;
	return { fmt::format("{}%", chance + player._pIBonusToHit), BySign(player._pIBonusToHit) };
}

ColouredText Damage()
{
	const Player &player = Shown();
	const int32_t percent = player._pIBonusDam;
	const int32_t flat = player._pIBonusDamMod;
	// The damage modifier counts half with a bow, except for the class that is at home with one.
	const int32_t modifier = HoldsBow(player) && player._pClass != 1 ? player._pDamageMod / 2 : player._pDamageMod;
	// The percentage applies to the item damage alone and is truncated before the flat bonus and
	// the modifier are added: minimum 5, percent 50, flat 2 and modifier 3 give 5 + 2 + 2 + 3 =
	// 12.
	const int32_t least = player._pIMinDam + player._pIMinDam * percent / 100 + flat + modifier;
	const int32_t most = player._pIMaxDam + percent * player._pIMaxDam / 100 + flat + modifier;
	return { fmt::format("{}-{}", least, most), BySign(percent) };
}

ColouredText CurrentLife()
{
	const Player &player = Shown();
	// Life is held in 64ths of a point, so the shift yields whole points while the colour compares
	// the unshifted values. With 4490 of 4500, current and maximum both read 70, yet the current
	// one is red.
	return { std::to_string(player._pHitPoints >> 6), player._pHitPoints != player._pMaxHP ? UiFlags::ColorRed : LifeColour(player) };
}

ColouredText MaximumMana()
{
	const Player &player = Shown();
	return { std::to_string(HasNoMana(player) ? 0 : player._pMaxMana >> 6), ManaColour(player) };
}

ColouredText CurrentMana()
{
	const Player &player = Shown();
	const bool none = HasNoMana(player);
	// Less than 64, one whole point, reads as 0. That includes negative mana, for which the shift
	// alone would give -1 or lower.
	const int32_t mana = none || player._pMana < 64 ? 0 : player._pMana >> 6;
	return { std::to_string(mana), none || player._pMana != player._pMaxMana ? UiFlags::ColorRed : ManaColour(player) };
}

} // namespace

// What a row leaves out decides how it is drawn: without a value function it gets neither box nor
// text, and without a label just its box, as in the second attribute column.
// BuildCharacterPanelArt addresses the column headers by index, so inserting a row before one of
// them means changing those numbers.
std::array<CharacterPanelField, 28> CharacterPanelLayout { {
	{ "", { 9, 14 }, 150, 0, [] { return White(Shown()._pName); } },
	{ "", { 161, 14 }, 149, 0, [] { return White(std::string(TranslateText(GetClassData(Shown()._pClass).className))); } },
	{ "Level", { 57, 52 }, 57, 45, Level },
	{ "Experience", { 211, 52 }, 99, 91, [] { return White(FormatUnsignedGrouped(Shown()._pExperience)); } },
	{ "Next level", { 211, 80 }, 99, 198, NextLevel },
	{ "Base", { 88, 114 }, 0, 44, nullptr },
	{ "Now", { 135, 114 }, 0, 44, nullptr },
	{ "Strength", { 88, 135 }, 45, 76, [] { return BaseAttribute(CharacterAttribute::Strength); } },
	{ "", { 135, 135 }, 45, 0, [] { return CurrentAttribute(CharacterAttribute::Strength); } },
	{ "Magic", { 88, 163 }, 45, 76, [] { return BaseAttribute(CharacterAttribute::Magic); } },
	{ "", { 135, 163 }, 45, 0, [] { return CurrentAttribute(CharacterAttribute::Magic); } },
	{ "Dexterity", { 88, 191 }, 45, 76, [] { return BaseAttribute(CharacterAttribute::Dexterity); } },
	{ "", { 135, 191 }, 45, 0, [] { return CurrentAttribute(CharacterAttribute::Dexterity); } },
	{ "Vitality", { 88, 219 }, 45, 76, [] { return BaseAttribute(CharacterAttribute::Vitality); } },
	{ "", { 135, 219 }, 45, 0, [] { return CurrentAttribute(CharacterAttribute::Vitality); } },
	{ "Points to distribute", { 88, 248 }, 45, 76, UnspentPoints },
	{ "Gold", { 211, 106 }, 0, 98, nullptr },
	{ "", { 211, 127 }, 99, 0, [] { return White(FormatIntegerGrouped(Shown()._pGold)); } },
	{ "Armor class", { 253, 163 }, 57, 68, ArmourClass },
	{ "Chance To Hit", { 253, 191 }, 57, 68, ChanceToHit },
	{ "Damage", { 253, 219 }, 57, 68, Damage },
	{ "Life", { 88, 284 }, 45, 76, [] { return ColouredText { std::to_string(Shown()._pMaxHP >> 6), LifeColour(Shown()) }; } },
	{ "", { 135, 284 }, 45, 0, CurrentLife },
	{ "Mana", { 88, 312 }, 45, 76, MaximumMana },
	{ "", { 135, 312 }, 45, 0, CurrentMana },
	{ "Resist magic", { 253, 256 }, 57, 68, [] { return FormatResistance(Shown()._pMagicResist); } },
	{ "Resist fire", { 253, 284 }, 57, 68, [] { return FormatResistance(Shown()._pFireResist); } },
	{ "Resist lightning", { 253, 313 }, 57, 68, [] { return FormatResistance(Shown()._pLightningResist); } },
} };

OwnedClxSpriteList CharacterPanelArt;
OwnedClxSpriteSet CharacterPanelButtonArt;
std::array<bool, 4> CharacterPanelButtonHeld {};

std::array<int, 4> AttributeButtonFrames(const Player &player, const std::array<bool, 4> &held)
{
	std::array<int, 4> frames {};
	if (&player != LocalPlayer() || player._pStatPts <= 0)
		return frames;
	for (int i = 0; i < 4; ++i) {
		// The cast relies on the enumerators 0 to 3 being the four attributes in the order of the
		// held flags and of ButtonBottoms in DrawCharacterPanel.
		const auto attribute = static_cast<CharacterAttribute>(i);
		// Attribute 2 gives frame 5 when up and 6 when held; one at its maximum keeps the 0 from
		// the initialisation.
		if (GetBaseAttributeValue(player, attribute) < GetMaximumAttributeValue(player, attribute))
			frames[static_cast<size_t>(i)] = held[static_cast<size_t>(i)] ? 2 * i + 2 : 2 * i + 1;
	}
	return frames;
}

bool IsCjkLanguage()
{
	// Matching the start of the code takes in regional variants such as "zh_TW".
	const std::string_view code = CurrentLanguageCode();
	return code.starts_with("zh") || code.starts_with("ja") || code.starts_with("ko");
}

void DrawCharacterPanelLabel(const Surface &out, const CharacterPanelField &field)
{
	if (field.label.empty())
		return;
	std::string label(TranslateText(field.label));
	if (field.labelWidth > 0)
		label = WordWrapText(label, field.labelWidth, 0, 0);
	const int lines = static_cast<int>(std::count(label.begin(), label.end(), '\n')) + 1;
	// A short label is centred within 24 rows; a taller wrapped one extends the box downwards from
	// the same top.
	const int height = std::max(24, lines * GetTextLineHeight(label, 0));
	Rectangle box { field.position.x, field.position.y, field.labelWidth, height };
	UiFlags align = UiFlags::AlignCenter;
	if (field.value) {
		// For "Level", at x 57 with label width 45, the box starts at 57 - 3 - 45 = 9, or at 10
		// with the narrower gap.
		box.x = field.position.x - (IsCjkLanguage() ? 2 : 3) - field.labelWidth;
		align = UiFlags::AlignRight;
	}
	DrawString(out, label, { box.x - 2, box.y + 2, box.width, box.height }, { align | UiFlags::VerticalCenter | UiFlags::ColorBlack, 0, -1 });
	DrawString(out, label, box, { align | UiFlags::VerticalCenter | UiFlags::ColorWhite, 0, -1 });
}

std::expected<void, std::string> BuildCharacterPanelArt()
{
	std::expected<OwnedClxSpriteSet, std::string> background = LoadClxExpected("data\\charbg.clx");
	if (!background)
		return std::unexpected(std::move(background.error()));
	const ClxSprite frame = background->listFor(0)[0];
	SdlSurfaceUniquePtr surface = CreatePalettedSurface(frame.width(), frame.height());
	const Surface out(surface.get());
	DrawSpriteTopLeft(out, { 0, 0 }, frame);
	// The pixels are on the surface by now, so the source art can go. The sprite frame was taken
	// from it and must not be used below this point.
	background->reset();

	// Holds the cap art until the boxes are drawn, since left, middle and right are taken from
	// these sets.
	std::array<OwnedClxSpriteSet, 3> caps;
	constexpr std::array<const char *, 3> CapFiles { "data\\boxleftend.clx", "data\\boxmiddle.clx", "data\\boxrightend.clx" };
	for (size_t i = 0; i < caps.size(); ++i) {
		std::expected<OwnedClxSpriteSet, std::string> cap = LoadClxExpected(CapFiles[i]);
		if (!cap)
			return std::unexpected(std::move(cap.error()));
		caps[i] = std::move(*cap);
	}
	const ClxSprite left = caps[0].listFor(0)[0];
	const ClxSprite middle = caps[1].listFor(0)[0];
	const ClxSprite right = caps[2].listFor(0)[0];

	const bool cjk = IsCjkLanguage();
	// The header rows must be placed before the loop draws their labels. Both cases assign a
	// value, so a rebuild in another language also moves them back.
	CharacterPanelLayout[5].position.y = cjk ? 112 : 114;
	CharacterPanelLayout[6].position.y = cjk ? 112 : 114;
	CharacterPanelLayout[16].position.y = cjk ? 105 : 106;
	for (const CharacterPanelField &field : CharacterPanelLayout) {
		if (field.value) {
			const Point at = field.position;
			DrawSpriteTopLeft(out, at, left);
			// The middle piece gets the width the caps leave: with caps 5 wide, a box of 45 leaves
			// 35.
			DrawSpriteInWindow(out, { at.x + left.width(), at.y, field.boxWidth - left.width() - right.width(), middle.height() }, { at.x + left.width(), at.y },
			    middle);
			DrawSpriteTopLeft(out, { at.x + field.boxWidth - right.width(), at.y }, right);
		}
		DrawPanelEntryLabel(out, field);
	}
	// Reached only when the background and caps have loaded; an earlier failure returns with the
	// previous panel sprite untouched.
	CharacterPanelArt = EncodeSurfaceAsClx(out, 1, std::nullopt);
	CharacterPanelButtonArt = LoadOptionalClxList("data\\charbut.clx");
	return {};
}

void FreeCharacterPanel()
{
	CharacterPanelArt.reset();
	CharacterPanelButtonArt.reset();
}

void DrawCharacterPanel(const Surface &out)
{
	if (CharacterPanelArt.empty())
		return;
	const Rectangle panel = LeftPanelRect();
	DrawSpriteTopLeft(out, { panel.x, panel.y }, CharacterPanelArt[0]);
	// The background appears even without an inspected player, but the rows and buttons need one.
	if (InspectedPlayer() == nullptr)
		return;
	for (const CharacterPanelField &field : CharacterPanelLayout) {
		if (!field.value)
			continue;
		const ColouredText text = field.value();
		// The text is inset 5 pixels at each side, so a box of 45 leaves 35 for the number.
		DrawString(out, text.text, { panel.x + field.position.x + 5, panel.y + field.position.y + 3, field.boxWidth - 10, 18 },
		    { text.colour | UiFlags::KerningFitSpacing | UiFlags::VerticalCenter | UiFlags::AlignCenter });
	}
	if (CharacterPanelButtonArt.empty())
		return;
	// Drawn after the values: the attribute-points row has kept the points to what can still be spent.
	constexpr std::array<int, 4> ButtonBottoms { 157, 185, 214, 242 };
	const ClxSpriteList buttons = CharacterPanelButtonArt.listFor(0);
	const std::array<int, 4> frames = AttributeButtonFrames(*InspectedPlayer(), CharacterPanelButtonHeld);
	for (size_t i = 0; i < frames.size(); ++i) {
		// Frame 0 means no button, and a sheet with too few frames just loses the buttons it
		// lacks. ButtonBottoms holds lower edges because RenderClxSprite places a sprite by its
		// bottom row.
		if (frames[i] > 0 && static_cast<uint32_t>(frames[i]) < buttons.numSprites())
			RenderClxSprite(out, { panel.x + 137, panel.y + ButtonBottoms[i] }, buttons[static_cast<uint32_t>(frames[i])]);
	}
}

} // namespace morvellian
