/*
 * Builds the text that describes an item under the cursor, and draws the box with a unique item's
 * powers. SetItemInfoText writes the name and its colour into HoverInfoText; the Add functions
 * then append lines for damage or armour, charges, powers, usage and requirements, to the floating
 * or the panel text as the floatingInfoBox option says. ItemPowerText turns one power into a line
 * from the numbers stored in the item, for the hover text and the box alike. AddIdentifiedItemInfo
 * also copies a unique into UniqueInfoItem and raises ShowUniqueItemInfo, the state that
 * DrawUniqueItemInfo works from.
 */
#include "item_generation/item_info.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "item_generation/item_names.hpp"
#include "items/item_data.hpp"
#include "levels/level_services.hpp"
#include "menus/menu_services.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "render/clx_draw.hpp"
#include "engine/ui_layout.hpp"
#include "render/ui_canvas.hpp"
#include "menus/engine_services.hpp"
#include "text/number_format.hpp"
#include "text/translate.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

// Raised by AddIdentifiedItemInfo for a unique; while it is false, DrawUniqueItemInfo returns at
// once.
bool ShowUniqueItemInfo = false;
// A copy, not a pointer, so the box can still be drawn after the hovered item has moved or gone.
// Its uid selects the table row and its fields supply the numbers.
Item UniqueInfoItem;

namespace {

// These three numbers are compared with the result of ActiveInputDevice in AddItemUsageInfo, so
// they must stay in step with what that call returns.
constexpr uint8_t InputKeyboardAndMouse = 1;
constexpr uint8_t InputGamepad = 2;
constexpr uint8_t InputVirtualGamepad = 3;
// Highest resistance shown, in percent; Resistance switches to the "MAX" wording from this value
// on.
constexpr int ResistanceCap = 75;

// Translates the pattern first and fills it in afterwards, so callers pass the untranslated text.
// The pattern is known only at run time, so fmt cannot check it while compiling: a translation
// whose placeholders do not fit the arguments makes fmt throw here.
template <typename... Args>
std::string Format(std::string_view pattern, Args &&...args)
{
	return fmt::format(fmt::runtime(TranslateText(pattern)), std::forward<Args>(args)...);
}

// For lines that are already translated and formatted. The option is read again for each line, so
// a changed setting takes effect from the next line on.
void AddDetail(std::string line)
{
	AddInfoLineFromString(std::move(line), *OptionsInstance().Gameplay.floatingInfoBox);
}

// Gives an empty view for an id that is negative or past the end of the spell table, so an item
// without a valid spell never indexes outside it.
std::string_view SpellName(SpellID spell)
{
	const int id = static_cast<int>(spell);
	return id >= 0 && static_cast<std::size_t>(id) < SpellTable().size() ? std::string_view(SpellTable()[id].name) : std::string_view {};
}

bool IsHeadless()
{
	return GetEngineServices().IsHeadless();
}

void AddDamageLine(const Item &item)
{
	// Equal bounds collapse into one number: 4 and 4 give "damage: 4", while 2 and 6 give "damage:
	// 2-6".
	if (item.minDam == item.maxDam) {
		// A maximum durability of 255 marks an indestructible item, here and in AddArmorLine; the
		// word then replaces the current and maximum durability.
		if (item.maxDur == 255)
			AddDetail(Format("damage: {:d}  Indestructible", item.minDam));
		else
			AddDetail(Format("damage: {:d}  Dur: {:d}/{:d}", item.minDam, item.durability, item.maxDur));
	} else if (item.maxDur == 255) {
		AddDetail(Format("damage: {:d}-{:d}  Indestructible", item.minDam, item.maxDam));
	} else {
		AddDetail(Format("damage: {:d}-{:d}  Dur: {:d}/{:d}", item.minDam, item.maxDam, item.durability, item.maxDur));
	}
}

void AddArmorLine(const Item &item)
{
	if (item.maxDur == 255)
		AddDetail(Format("armor: {:d}  Indestructible", item.AC));
	else
		AddDetail(Format("armor: {:d}  Dur: {:d}/{:d}", item.AC, item.durability, item.maxDur));
}

void AddChargesLine(const Item &item)
{
	AddDetail(Format("Charges: {:d}/{:d}", item.charges, item.maxCharges));
}

// Below 75 the real value is shown; from 75 on the capped pattern gets the cap itself. So 74
// prints as +74%, while 75 and 90 both print as +75% MAX.
std::string Resistance(std::string_view below, std::string_view capped, int value)
{
	return value < ResistanceCap ? Format(below, value) : Format(capped, ResistanceCap);
}

// The two patterns take a different number of arguments: `single` needs one placeholder, `range`
// two.
std::string RangeText(std::string_view single, std::string_view range, int low, int high)
{
	return low == high ? Format(single, low) : Format(range, low, high);
}

// Works on the numeric values of item_misc_id, so renumbering that enumeration or inserting into
// it changes which items get the "use" lines. Both ends of a range count: 20 qualifies, 21 does
// not.
bool ItemIsUsedWithRightClick(item_misc_id id)
{
	const int m = static_cast<int>(id);
	return (m >= 1 && m <= 20) || (m >= 30 && m <= 40) || (m >= 47 && m <= 51) || m == 55;
}

/// The usage lines shown with a gamepad or the virtual gamepad. The controller's button hints belong to
/// the panels; until they draw them, only the effect lines of an item used from the inventory are shown.
void ControllerItemHints(const Item &item, bool used)
{
	if (used)
		AddItemEffectInfo(item.miscId);
}

} // namespace

void AddInfoLine(std::string_view line, bool floating)
{
	std::string &target = floating ? HoverInfoText.floating : HoverInfoText.text;
	// The line break goes in front of a new line and only when there is text already, so the
	// result has no leading or trailing break.
	if (!target.empty())
		target += '\n';
	target += line;
}

// Same joining rule as AddInfoLine, but it takes ownership of the string and moves it into an
// empty target instead of copying it.
void AddInfoLineFromString(std::string line, bool floating)
{
	std::string &target = floating ? HoverInfoText.floating : HoverInfoText.text;
	if (target.empty()) {
		target = std::move(line);
		return;
	}
	target += '\n';
	target += line;
}

void AddItemDetailLine(std::string_view line)
{
	AddInfoLine(line, *OptionsInstance().Gameplay.floatingInfoBox);
}

// Replaces the panel text rather than adding to it, so it has to run before the functions that
// append lines. The floating text is left as it is.
void SetItemInfoText(const Item &item)
{
	// A gold pile's value is its number of pieces, which picks singular or plural as well as the
	// number shown. The grouped number is already text, hence the {:s} placeholder. Returning here
	// keeps the name and quality rules below away from gold.
	if (item.isGold()) {
		HoverInfoText.text = fmt::format(fmt::runtime(TranslatePlural("{:s} gold piece", "{:s} gold pieces", item.value)), FormatIntegerGrouped(item.value));
		HoverInfoText.colour = UiFlags::ColorWhite;
		return;
	}
	if (item.isEmpty())
		HoverInfoText.text.clear();
	else if (!item.identified || item.createInfo == 0 || item.magical == item_quality::Normal)
		HoverInfoText.text = PlainItemName(item).str();
	else
		HoverInfoText.text = item.getName().str();
	// The colour follows the quality even when the name above is the plain one, so an unidentified
	// magic item shows its plain name in blue.
	switch (item.magical) {
	case item_quality::Magic: HoverInfoText.colour = UiFlags::ColorBlue; break;
	case item_quality::Unique: HoverInfoText.colour = UiFlags::ColorWhitegold; break;
	default: HoverInfoText.colour = UiFlags::ColorWhite; break;
	}
}

// Lines appear in the order of the calls: damage or armour, charges, prefix power, suffix power,
// the unique mark, then usage and requirements. A headless game returns first, so it neither
// builds text nor touches the unique box state.
void AddIdentifiedItemInfo(const Item &item)
{
	if (IsHeadless())
		return;
	if (item.itemClass == item_class::Weapon)
		AddDamageLine(item);
	if (item.itemClass == item_class::Armor)
		AddArmorLine(item);
	// Tested by misc id and apart from the item class, so the charges follow the damage line of a
	// staff. A staff without charges gets no line.
	if (item.miscId == item_misc_id::Staff && item.maxCharges != 0)
		AddChargesLine(item);
	// Invalid means that the item has no power in this place; without the test ItemPowerText would
	// fall to its default text.
	if (item.prePower != item_effect_type::Invalid)
		AddItemDetailLine(ItemPowerText(item.prePower, item));
	if (item.sufPower != item_effect_type::Invalid)
		AddItemDetailLine(ItemPowerText(item.sufPower, item));
	if (item.magical == item_quality::Unique) {
		AddItemDetailLine(TranslateText("unique item"));
		ShowUniqueItemInfo = true;
		UniqueInfoItem = item;
	}
	AddItemRequirementsInfo(item);
}

// Never names a power: a weapon or armour of more than normal quality only gets "Not Identified"
// after its basic numbers. The unique box state is not touched either.
void AddUnidentifiedItemInfo(const Item &item)
{
	if (IsHeadless())
		return;
	if (item.itemClass == item_class::Weapon) {
		AddDamageLine(item);
		if (item.miscId == item_misc_id::Staff && item.maxCharges > 0)
			AddChargesLine(item);
		if (item.magical != item_quality::Normal)
			AddItemDetailLine(TranslateText("Not Identified"));
	} else if (item.itemClass == item_class::Armor) {
		AddArmorLine(item);
		if (item.magical != item_quality::Normal)
			AddItemDetailLine(TranslateText("Not Identified"));
		if (item.miscId == item_misc_id::Staff && item.maxCharges > 0)
			AddChargesLine(item);
	} else if (item.isJewelry()) {
		AddItemDetailLine(TranslateText("Not Identified"));
	}
	AddItemRequirementsInfo(item);
}

// Usage lines come first and are added even when nothing is required, because the early return
// stands after that call.
void AddItemRequirementsInfo(const Item &item)
{
	AddItemUsageInfo(item);
	// The cast brings each requirement into 0 to 255, so a value held in a signed byte as -56
	// reads as 200. The zero tests and the printed numbers use the same converted values.
	const auto strength = static_cast<uint8_t>(item.minStr);
	const auto magic = static_cast<uint8_t>(item.minMag);
	const auto dexterity = static_cast<uint8_t>(item.minDex);
	if (strength == 0 && magic == 0 && dexterity == 0)
		return;
	// One line collects the requirements that are not zero; each part brings its own leading
	// space, as in "Required: 30 Str 20 Dex".
	std::string line { TranslateText("Required:") };
	if (strength != 0)
		line += Format(" {:d} Str", strength);
	if (magic != 0)
		line += Format(" {:d} Mag", magic);
	if (dexterity != 0)
		line += Format(" {:d} Dex", dexterity);
	AddDetail(std::move(line));
}

void AddItemUsageInfo(const Item &item)
{
	// An ear keeps a level in its value field. It and the auric item below return early, so no
	// input device hint follows.
	if (item.miscId == item_misc_id::Ear) {
		AddDetail(fmt::format(fmt::runtime(TranslateWithContext("player", "Level: {:d}")), item.value));
		return;
	}
	if (item.miscId == item_misc_id::Auric) {
		AddItemDetailLine(TranslateText("Doubles gold capacity"));
		return;
	}
	const bool used = ItemIsUsedWithRightClick(item.miscId);
	// Scrolls that need a second click on a target: the ScrollT kind except Flash, and from the
	// plain Scroll kind only Identify and Town Portal.
	const bool readThenTarget = (item.miscId == item_misc_id::ScrollT && item.spell != SpellID::Flash)
	    || (item.miscId == item_misc_id::Scroll && (item.spell == SpellID::Identify || item.spell == SpellID::TownPortal));
	switch (GetLevelServices().ActiveInputDevice()) {
	case InputKeyboardAndMouse:
		// The first match wins, so the order matters: the targeting scrolls must be tested before
		// the general scroll test, whose line leaves out the second click.
		if (item.miscId == item_misc_id::MapOfDoom) {
			AddItemDetailLine(TranslateText("Right-click to view"));
		} else if (used) {
			AddItemEffectInfo(item.miscId);
			AddItemDetailLine(TranslateText("Right-click to use"));
		} else if (readThenTarget) {
			AddItemDetailLine(TranslateText("Right-click to read, then\nleft-click to target"));
		} else if (item.isScroll() || item.miscId == item_misc_id::Book || item.miscId == item_misc_id::Note) {
			AddItemDetailLine(TranslateText("Right-click to read"));
		}
		break;
	case InputGamepad:
	case InputVirtualGamepad:
		ControllerItemHints(item, used);
		break;
	// For any other device number the item gets no usage line.
	default: break;
	}
}

void AddItemEffectInfo(item_misc_id miscId)
{
	// Long effects are split into two patterns that are translated one by one and become two info
	// lines; leaving out `second` gives one line.
	auto lines = [](std::string_view first, std::string_view second = {}) {
		AddItemDetailLine(TranslateText(first));
		if (!second.empty())
			AddItemDetailLine(TranslateText(second));
	};
	switch (miscId) {
	case item_misc_id::FullHeal: lines("restore all life"); break;
	case item_misc_id::Heal: lines("restore some life"); break;
	case item_misc_id::Mana: lines("restore some mana"); break;
	case item_misc_id::FullMana: lines("restore all mana"); break;
	case item_misc_id::ElixirStr: lines("increase strength"); break;
	case item_misc_id::ElixirMag: lines("increase magic"); break;
	case item_misc_id::ElixirDex: lines("increase dexterity"); break;
	case item_misc_id::ElixirVit: lines("increase vitality"); break;
	case item_misc_id::Rejuv: lines("restore some life and mana"); break;
	case item_misc_id::FullRejuv: lines("restore all life and mana"); break;
	case item_misc_id::OilAccuracy: lines("increases a weapon's", "chance to hit"); break;
	case item_misc_id::OilMastery: lines("greatly increases a", "weapon's chance to hit"); break;
	case item_misc_id::OilSharpness: lines("increases a weapon's", "damage potential"); break;
	case item_misc_id::OilDeath: lines("greatly increases a weapon's", "damage potential - not bows"); break;
	case item_misc_id::OilSkill: lines("reduces attributes needed", "to use armor or weapons"); break;
	case item_misc_id::OilBlacksmith: lines("restores 20% of an", "item's durability"); break;
	case item_misc_id::OilFortitude: lines("increases an item's", "current and max durability"); break;
	case item_misc_id::OilPermanence: lines("makes an item indestructible"); break;
	case item_misc_id::OilHardening: lines("increases the armor class", "of armor and shields"); break;
	case item_misc_id::OilImperviousness: lines("greatly increases the armor", "class of armor and shields"); break;
	case item_misc_id::RuneOfFire:
	case item_misc_id::GreaterRuneOfFire: lines("sets fire trap"); break;
	case item_misc_id::RuneOfLight:
	case item_misc_id::GreaterRuneOfLight: lines("sets lightning trap"); break;
	case item_misc_id::RuneOfStone: lines("sets petrification trap"); break;
	case item_misc_id::ArenaPotion: lines("restore all life and mana", "(works only in arenas)"); break;
	default: break;
	}
}

// The power only selects the wording; the numbers come from the item's own fields. Two powers that
// feed the same field therefore show the same number, such as ToHit and Doppelganger with PLToHit.
// Fixed texts are returned as views, formatted ones as strings.
StringOrView ItemPowerText(item_effect_type power, const Item &item)
{
	using enum item_effect_type;
	const auto has = [&](ItemSpecialEffect flag) { return HasAnyOf(item.flags, flag); };
	switch (power) {
	case ToHit:
	// The + in the format prints the sign of either kind, so a bonus and its curse share one text:
	// 10 gives "+10%" and -10 gives "-10%".
	case ToHitCurse: return Format("chance to hit: {:+d}%", item.PLToHit);
	case DamagePercent:
	case DamagePercentCurse: return Format("{:+d}% damage", item.PLDam);
	case ToHitDamagePercent:
	case ToHitDamagePercentCurse:
	case Doppelganger: return Format("to hit: {:+d}%, {:+d}% damage", item.PLToHit, item.PLDam);
	case ArmorClassPercent:
	case ArmorClassPercentCurse: return Format("{:+d}% armor", item.PLAC);
	case FireResist:
	case FireResistCurse: return Resistance("Resist Fire: {:+d}%", "Resist Fire: {:+d}% MAX", item.PLFR);
	case LightningResist:
	case LightResistCurse: return Resistance("Resist Lightning: {:+d}%", "Resist Lightning: {:+d}% MAX", item.PLLR);
	case MagicResist:
	case MagicResistCurse: return Resistance("Resist Magic: {:+d}%", "Resist Magic: {:+d}% MAX", item.PLMR);
	// Fire resistance stands for all the resistances in this line, just as strength stands for all
	// attributes further down.
	case AllResist: return Resistance("Resist All: {:+d}%", "Resist All: {:+d}% MAX", item.PLFR);
	case SpellLevelAdd:
		if (item.splLvlAdd > 0)
			return fmt::format(fmt::runtime(TranslatePlural("spells are increased {:d} level", "spells are increased {:d} levels", item.splLvlAdd)),
			    item.splLvlAdd);
		// The wording already says "decreased", so the number is negated for both the plural
		// choice and the text: -2 gives "decreased 2 levels".
		if (item.splLvlAdd < 0)
			return fmt::format(fmt::runtime(TranslatePlural("spells are decreased {:d} level", "spells are decreased {:d} levels", -item.splLvlAdd)),
			    -item.splLvlAdd);
		return TranslateText("spell levels unchanged (?)");
	case Charges: return TranslateText("Extra charges");
	case FireDamage: return RangeText("Fire hit damage: {:d}", "Fire hit damage: {:d}-{:d}", item.fMinDam, item.fMaxDam);
	case LightningDamage: return RangeText("Lightning hit damage: {:d}", "Lightning hit damage: {:d}-{:d}", item.lMinDam, item.lMaxDam);
	case Strength:
	case StrengthCurse: return Format("{:+d} to strength", item.PLStr);
	case Magic:
	case MagicCurse: return Format("{:+d} to magic", item.PLMag);
	case Dexterity:
	case DexterityCurse: return Format("{:+d} to dexterity", item.PLDex);
	case Vitality:
	case VitalityCurse: return Format("{:+d} to vitality", item.PLVit);
	case Attributes:
	case AttributesCurse: return Format("{:+d} to all attributes", item.PLStr);
	case GetHitCurse:
	case GetHit: return Format("{:+d} damage from enemies", item.PLGetHit);
	case Life:
	// Life and mana are held in 64ths of a point, so the shift by 6 gives whole points: 640 shows
	// as +10. A negative value rounds downwards: -65 shows as -2.
	case LifeCurse: return Format("Hit Points: {:+d}", item.PLHP >> 6);
	case Mana:
	case ManaCurse: return Format("Mana: {:+d}", item.PLMana >> 6);
	case Durability: return TranslateText("high durability");
	case DurabilityCurse: return TranslateText("decreased durability");
	case Indestructible: return TranslateText("indestructible");
	case Light: return Format("+{:d}% light radius", 10 * item.PLLight);
	// The minus sign is part of the text, so the negative field is turned positive: a PLLight of
	// -4 gives "-40% light radius". One step of light counts as 10%.
	case LightCurse: return Format("-{:d}% light radius", -10 * item.PLLight);
	case MultipleArrows: return TranslateText("multiple arrows per shot");
	case FireArrows: return RangeText("fire arrows damage: {:d}", "fire arrows damage: {:d}-{:d}", item.fMinDam, item.fMaxDam);
	case LightningArrows: return RangeText("lightning arrows damage {:d}", "lightning arrows damage {:d}-{:d}", item.lMinDam, item.lMaxDam);
	case Thorns: return TranslateText("attacker takes 1-3 damage");
	case NoMana: return TranslateText("user loses all mana");
	case Fireball: return RangeText("fireball damage: {:d}", "fireball damage: {:d}-{:d}", item.fMinDam, item.fMaxDam);
	case AbsorbHalfTrap: return TranslateText("absorbs half of trap damage");
	case Knockback: return TranslateText("knocks target back");
	// The power does not say how much is stolen; the item's flags do, and the 3% flag is tested
	// before the 5% one.
	case StealMana:
		if (has(ItemSpecialEffect::StealMana3))
			return TranslateText("hit steals 3% mana");
		if (has(ItemSpecialEffect::StealMana5))
			return TranslateText("hit steals 5% mana");
		return std::string_view {};
	case StealLife:
		if (has(ItemSpecialEffect::StealLife3))
			return TranslateText("hit steals 3% life");
		if (has(ItemSpecialEffect::StealLife5))
			return TranslateText("hit steals 5% life");
		return std::string_view {};
	case TargetArmorClass: return TranslateText("penetrates target's armor");
	// One power covers several speeds, told apart by the item's flags. The first flag found in
	// this order decides the text; FastRecover below works the same way.
	case FastAttack:
		if (has(ItemSpecialEffect::QuickAttack))
			return TranslateText("quick attack");
		if (has(ItemSpecialEffect::FastAttack))
			return TranslateText("fast attack");
		if (has(ItemSpecialEffect::FasterAttack))
			return TranslateText("faster attack");
		if (has(ItemSpecialEffect::FastestAttack))
			return TranslateText("fastest attack");
		return TranslateText("Another ability (NW)");
	case FastRecover:
		if (has(ItemSpecialEffect::FastHitRecovery))
			return TranslateText("fast hit recovery");
		if (has(ItemSpecialEffect::FasterHitRecovery))
			return TranslateText("faster hit recovery");
		if (has(ItemSpecialEffect::FastestHitRecovery))
			return TranslateText("fastest hit recovery");
		return TranslateText("Another ability (NW)");
	case FastBlock: return TranslateText("fast block");
	case DamageModifier:
		return fmt::format(fmt::runtime(TranslatePlural("adds {:d} point to damage", "adds {:d} points to damage", item.PLDamMod)), item.PLDamMod);
	case RandomArrowVelocity: return TranslateText("fires random speed arrows");
	case SetDamage: return TranslateText("unusual item damage");
	case SetDurability: return TranslateText("altered durability");
	case NoMinimumStrength: return TranslateText("no strength requirement");
	case Spell:
		// Shows the maximum charges, unlike AddChargesLine, which also prints what is left.
		return fmt::format(fmt::runtime(TranslatePlural("{:d} {:s} charge", "{:d} {:s} charges", item.maxCharges)), item.maxCharges,
		    TranslateWithContext("spell", SpellName(item.spell)));
	case OneHand: return TranslateText("one handed sword");
	case TripleDamageVsDemons: return TranslateText("+200% damage vs. demons");
	case AllResistZero: return TranslateText("All Resistance equals 0");
	case DrainLife: return TranslateText("constantly lose hit points");
	case RandomStealLife: return TranslateText("life stealing");
	// Prints the item's whole armour class without a sign, not a change to it.
	case SetArmorClass:
	case ArmorClassCurse: return Format("armor class: {:d}", item.AC);
	case AddArmorClassLife: return RangeText("lightning damage: {:d}", "lightning damage: {:d}-{:d}", item.fMinDam, item.fMaxDam);
	case AddManaArmorClass: return TranslateText("charged bolts on hits");
	case Devastation: return TranslateText("occasional triple damage");
	case Decay: return Format("decaying {:+d}% damage", item.PLDam);
	case Peril: return TranslateText("2x dmg to monst, 1x to you");
	case Jesters: return TranslateText("Random 0 - 600% damage");
	case Crystalline: return Format("low dur, {:+d}% damage", item.PLDam);
	case ArmorClassDemon: return TranslateText("extra AC vs demons");
	case ArmorClassUndead: return TranslateText("extra AC vs undead");
	case ManaToLife: return TranslateText("50% Mana moved to Health");
	case LifeToMana: return TranslateText("40% Health moved to Mana");
	default: return TranslateText("Another ability (NW)");
	}
}

namespace {

// The left and top edges belong to the rectangle, the right and bottom ones do not: with x 0 and
// width 320, 319 is inside and 320 is outside.
bool Contains(const Rectangle &rect, Point point)
{
	return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y && point.y < rect.y + rect.height;
}

// True only while the character panel is open and the cursor is over the left panel; in every
// other case the box goes beside the right panel.
bool BoxStandsRightOfLeftPanel()
{
	return OpenPanels.CharacterPanelOpen && Contains(LeftPanelRect(), MousePosition);
}

} // namespace

// Top left corner of the box, 320 pixels to the right of the left panel's origin or to the left of
// the right panel's. With the right panel at x 960 the box starts at 640.
Point UniqueInfoBoxPosition()
{
	if (BoxStandsRightOfLeftPanel())
		return { LeftPanelRect().x + 320, LeftPanelRect().y };
	return { RightPanelRect().x - 320, RightPanelRect().y };
}

void DrawUniqueItemInfo(const Surface &out, std::optional<ClxSprite> background)
{
	// The uid indexes the unique table directly below, so a negative or too large one has to stop
	// here.
	if (!ShowUniqueItemInfo || UniqueInfoItem.uid < 0 || static_cast<std::size_t>(UniqueInfoItem.uid) >= UniqueItemTable.size())
		return;
	const UniqueItemData &unique = UniqueItemTable[UniqueInfoItem.uid];
	const Rectangle left = LeftPanelRect();
	const Rectangle right = RightPanelRect();
	// UniqueInfoBoxPosition asks the same question again, so the cursor and panel state must not
	// change between the two calls, or frame and text would land on different sides.
	const bool rightOfLeft = BoxStandsRightOfLeftPanel();
	const Point box = UniqueInfoBoxPosition();
	if (background)
		RenderClxSprite(out, rightOfLeft ? Point { left.x + 344, left.y + 327 } : Point { right.x - 296, right.y + 327 }, *background);
	// Both cases give the same inset from the box corner, 27 across and 28 down: 347 - 320 on one
	// side, 320 - 293 on the other.
	const int x = rightOfLeft ? left.x + 347 : right.x - 293;
	const int y = (rightOfLeft ? left.y : right.y) + 28;
	// With panels open on both sides and too little room between them, the box place beside the
	// right panel falls inside the left panel. The area is then filled three times instead of
	// once.
	const bool darkenThrice = AnyLeftPanelOpen() && AnyRightPanelOpen() && Contains(left, { right.x - 320, right.y });
	for (int i = 0; i < (darkenThrice ? 3 : 1); ++i)
		FillSurfaceRect(out, x, y, 265, 297);
	MenuServices &menus = GetMenuServices();
	menus.DrawString(out, TranslateText(unique.name), { box.x + 32, box.y + 56, 257, 0 }, UiFlags::AlignCenter, 1, 0);
	// Makes the divider under the name by copying a strip 3 pixels high from the box's top edge,
	// just above the filled area. It reads pixels already on the surface, so the background must
	// be drawn before it.
	BlitSurfaceRect(out, out, { box.x + 26, box.y + 25, 267, 3 }, { box.x + 26, box.y + 98 });
	int powers = 0;
	// Counting stops at the first Invalid entry, so a power stored after a gap would not be shown;
	// the bound of 6 is tested first to stay inside the array.
	while (powers < 6 && unique.powers[powers].type != item_effect_type::Invalid)
		++powers;
	// Keeps the list roughly centred: each power raises the start by 12, half of the 24 added
	// before each entry. One power is drawn at box.y + 188, while the first of six is at box.y +
	// 128.
	int lineY = box.y + 56 + 120 - 12 * powers;
	const auto centredWhite = static_cast<UiFlags>(static_cast<uint32_t>(UiFlags::AlignCenter) | static_cast<uint32_t>(UiFlags::ColorWhite));
	for (int i = 0; i < powers; ++i) {
		lineY += 24;
		// The table gives the kind of power, the copied item the rolled numbers. Wrapping to 257
		// pixels, the width given to DrawString, can add line breaks.
		const std::string text = menus.WordWrapText(ItemPowerText(unique.powers[i].type, UniqueInfoItem), 257, 0, 1);
		menus.DrawString(out, text, { box.x + 32, lineY, 257, 0 }, centredWhite, 1, 0);
		// Lines are the breaks plus one, so a power wrapped onto two lines moves the next one down
		// by two line heights and they do not overlap.
		const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
		lineY += menus.GetTextLineHeight(text, 0) * lines;
	}
}

} // namespace morvellian
