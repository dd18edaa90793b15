#pragma once
// The item vocabularies: the enumerations that item records and tables store, and the parsers that turn
// the names the item data files use into their values. Names match exactly (case-sensitive, no trimming);
// a parser returns the value or its error text, which the column reader reports.
//
// `CustomUniqueBaseItemNames` holds the unique base names that base item rows define while they load (values
// 70 to 126); `LoadItemData` empties it. The name tables are exposed in file form for whoever must write
// names back or publish them (scripts).
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "utils/enum_flags.hpp"
#include "utils/string_map.hpp"

namespace morvellian {

enum class item_class : uint8_t {
	None = 0,
	Weapon = 1,
	Armor = 2,
	Misc = 3,
	Gold = 4,
	Quest = 5
};

enum class item_equip_type : int8_t {
	Invalid = -1,
	None = 0,
	OneHand = 1,
	TwoHand = 2,
	Armor = 3,
	Helm = 4,
	Ring = 5,
	Amulet = 6,
	Unequipable = 7,
	Belt = 8,
};

enum class ItemType : int8_t {
	None = -1,
	Misc = 0,
	Sword = 1,
	Axe = 2,
	Bow = 3,
	Mace = 4,
	Shield = 5,
	LightArmor = 6,
	Helm = 7,
	MediumArmor = 8,
	HeavyArmor = 9,
	Staff = 10,
	Gold = 11,
	Ring = 12,
	Amulet = 13,
};

enum class item_quality : uint8_t {
	Normal = 0,
	Magic = 1,
	Unique = 2
};

enum class AffixAlignment : uint8_t {
	Any = 0,
	Evil = 1,
	Good = 2
};

/// The kinds of item an affix fits (flags of the affix's `itemTypes`).
enum class AffixItemType : uint8_t {
	None = 0,
	Misc = 0x01,
	Bow = 0x02,
	Staff = 0x04,
	Weapon = 0x08,
	Shield = 0x10,
	Armor = 0x20,
};

/// Special effects of an item (flags of `Item::flags`).
enum class ItemSpecialEffect : uint32_t {
	None = 0,
	RandomStealLife = 0x2,
	RandomArrowVelocity = 0x4,
	FireArrows = 0x8,
	FireDamage = 0x10,
	LightningDamage = 0x20,
	DrainLife = 0x40,
	MultipleArrows = 0x200,
	Knockback = 0x800,
	StealMana3 = 0x2000,
	StealMana5 = 0x4000,
	StealLife3 = 0x8000,
	StealLife5 = 0x10000,
	QuickAttack = 0x20000,
	FastAttack = 0x40000,
	FasterAttack = 0x80000,
	FastestAttack = 0x100000,
	FastHitRecovery = 0x200000,
	FasterHitRecovery = 0x400000,
	FastestHitRecovery = 0x800000,
	FastBlock = 0x1000000,
	LightningArrows = 0x2000000,
	Thorns = 0x4000000,
	NoMana = 0x8000000,
	HalfTrapDamage = 0x10000000,
	TripleDemonDamage = 0x40000000,
	ZeroResistance = 0x80000000,
};

/// The expansion's secondary special effects (flags of `Item::damAcFlags`).
enum class ItemSpecialEffectAm : uint8_t {
	None = 0,
	Devastation = 0x1,
	Decay = 0x2,
	Peril = 0x4,
	Jesters = 0x8,
	Doppelganger = 0x10,
	ACAgainstDemons = 0x20,
	ACAgainstUndead = 0x40,
};

template <typename E>
concept ItemFlagSet = std::is_same_v<E, ItemSpecialEffect> || std::is_same_v<E, ItemSpecialEffectAm> || std::is_same_v<E, AffixItemType>;

template <ItemFlagSet E>
constexpr E operator|(E a, E b)
{
	return static_cast<E>(std::to_underlying(a) | std::to_underlying(b));
}
template <ItemFlagSet E>
constexpr E operator&(E a, E b)
{
	return static_cast<E>(std::to_underlying(a) & std::to_underlying(b));
}
template <ItemFlagSet E>
constexpr E operator~(E a)
{
	return static_cast<E>(~std::to_underlying(a));
}
template <ItemFlagSet E>
constexpr E &operator|=(E &a, E b)
{
	return a = a | b;
}
template <ItemFlagSet E>
constexpr E &operator&=(E &a, E b)
{
	return a = a & b;
}

/// What a usable or special item does.
enum class item_misc_id : int8_t {
	None = 0,
	UseFirst = 1,
	FullHeal = 2,
	Heal = 3,
	Mana = 6,
	FullMana = 7,
	ElixirStr = 10,
	ElixirMag = 11,
	ElixirDex = 12,
	ElixirVit = 13,
	Rejuv = 18,
	FullRejuv = 19,
	UseLast = 20,
	Scroll = 21,
	ScrollT = 22,
	Staff = 23,
	Book = 24,
	Ring = 25,
	Amulet = 26,
	Unique = 27,
	OilFirst = 29,
	OilOf = 30,
	OilAccuracy = 31,
	OilMastery = 32,
	OilSharpness = 33,
	OilDeath = 34,
	OilSkill = 35,
	OilBlacksmith = 36,
	OilFortitude = 37,
	OilPermanence = 38,
	OilHardening = 39,
	OilImperviousness = 40,
	OilLast = 41,
	MapOfDoom = 42,
	Ear = 43,
	SpectralElixir = 44,
	RuneFirst = 46,
	RuneOfFire = 47,
	RuneOfLight = 48,
	GreaterRuneOfLight = 49,
	GreaterRuneOfFire = 50,
	RuneOfStone = 51,
	RuneLast = 52,
	Auric = 53,
	Note = 54,
	ArenaPotion = 55,
};

/// The effect of an item power; Invalid (255 in a byte) is no effect.
enum class item_effect_type : int8_t {
	Invalid = -1,
	ToHit = 0,
	ToHitCurse = 1,
	DamagePercent = 2,
	DamagePercentCurse = 3,
	ToHitDamagePercent = 4,
	ToHitDamagePercentCurse = 5,
	ArmorClassPercent = 6,
	ArmorClassPercentCurse = 7,
	FireResist = 8,
	LightningResist = 9,
	MagicResist = 10,
	AllResist = 11,
	SpellLevelAdd = 14,
	Charges = 15,
	FireDamage = 16,
	LightningDamage = 17,
	Strength = 19,
	StrengthCurse = 20,
	Magic = 21,
	MagicCurse = 22,
	Dexterity = 23,
	DexterityCurse = 24,
	Vitality = 25,
	VitalityCurse = 26,
	Attributes = 27,
	AttributesCurse = 28,
	GetHitCurse = 29,
	GetHit = 30,
	Life = 31,
	LifeCurse = 32,
	Mana = 33,
	ManaCurse = 34,
	Durability = 35,
	DurabilityCurse = 36,
	Indestructible = 37,
	Light = 38,
	LightCurse = 39,
	MultipleArrows = 41,
	FireArrows = 42,
	LightningArrows = 43,
	Thorns = 45,
	NoMana = 46,
	Fireball = 50,
	AbsorbHalfTrap = 52,
	Knockback = 53,
	StealMana = 55,
	StealLife = 56,
	TargetArmorClass = 57,
	FastAttack = 58,
	FastRecover = 59,
	FastBlock = 60,
	DamageModifier = 61,
	RandomArrowVelocity = 62,
	SetDamage = 63,
	SetDurability = 64,
	NoMinimumStrength = 65,
	Spell = 66,
	OneHand = 68,
	TripleDamageVsDemons = 69,
	AllResistZero = 70,
	DrainLife = 72,
	RandomStealLife = 73,
	SetArmorClass = 75,
	AddArmorClassLife = 76,
	AddManaArmorClass = 77,
	ArmorClassCurse = 79,
	FireResistCurse = 80,
	LightResistCurse = 81,
	MagicResistCurse = 82,
	Devastation = 84,
	Decay = 85,
	Peril = 86,
	Jesters = 87,
	Crystalline = 88,
	Doppelganger = 89,
	ArmorClassDemon = 90,
	ArmorClassUndead = 91,
	ManaToLife = 92,
	LifeToMana = 93,
};

/// Frames of the item cursor sprites that the rules name.
enum class ItemCursorGraphic : uint8_t {
	GoldSmall = 4,
	GoldMedium = 5,
	GoldLarge = 6,
	Amulet = 45,
	BookGrey = 86,
	BookRed = 87,
	BookBlue = 88,
	None = 255,
};

/// The base that unique items refer to; 70 to 126 are names that base item rows define.
using UniqueBaseItem = uint8_t;
inline constexpr UniqueBaseItem UniqueBaseInvalid = 255;
inline constexpr UniqueBaseItem FirstCustomUniqueBase = 70;
inline constexpr int UniqueBaseNameLimit = 127;

/// Named rows of the stock base item table (the item index is a plain row number; tables may grow).
inline constexpr int16_t IDI_NONE = -1;
inline constexpr int16_t IDI_GOLD = 0;
inline constexpr int16_t IDI_WARRIOR = 1;
inline constexpr int16_t IDI_SORCERER = 5;
inline constexpr int16_t IDI_MUSHROOM = 17;
inline constexpr int16_t IDI_FUNGALTM = 19;
inline constexpr int16_t IDI_SPECELIX = 20;
inline constexpr int16_t IDI_MAPOFDOOM = 22;
inline constexpr int16_t IDI_EAR = 23;
inline constexpr int16_t IDI_HEAL = 24;
inline constexpr int16_t IDI_MANA = 25;
inline constexpr int16_t IDI_PORTAL = 27;
inline constexpr int16_t IDI_LGTFORGE = 32;
inline constexpr int16_t IDI_OIL = 35;
inline constexpr int16_t IDI_BARDSWORD = 37;
inline constexpr int16_t IDI_RUNEBOMB = 39;
inline constexpr int16_t IDI_BARDDAGGER = 38;
inline constexpr int16_t IDI_GREYSUIT = 47;
inline constexpr int16_t IDI_AURIC = 41;
inline constexpr int16_t IDI_NUM_DEFAULT_ITEMS = 168;

/// One name of a vocabulary with its value.
struct VocabularyName {
	std::string_view name;
	int32_t value;
};

/// The names of each vocabulary in their file form, in table order.
std::span<const VocabularyName> ItemClassNames();
std::span<const VocabularyName> ItemEquipTypeNames();
std::span<const VocabularyName> ItemTypeNames();
std::span<const VocabularyName> AffixAlignmentNames();
std::span<const VocabularyName> AffixItemTypeNames();
std::span<const VocabularyName> ItemSpecialEffectNames();
std::span<const VocabularyName> ItemMiscIdNames();
std::span<const VocabularyName> ItemEffectTypeNames();
std::span<const VocabularyName> ItemCursorGraphicNames();
std::span<const VocabularyName> UniqueBaseItemNames();
std::span<const VocabularyName> ItemIndexNames();

/// Unique base names that base item rows defined, with their values.
extern StringMap<UniqueBaseItem> CustomUniqueBaseItemNames;

std::expected<item_class, std::string> ParseItemClass(std::string_view name);
std::expected<item_equip_type, std::string> ParseItemEquipType(std::string_view name);
std::expected<ItemType, std::string> ParseItemType(std::string_view name);
std::expected<AffixAlignment, std::string> ParseAffixAlignment(std::string_view name);
/// One flag name of the affix item kinds.
std::expected<uint8_t, std::string> ParseAffixItemType(std::string_view name);
/// One flag name of the special effects.
std::expected<uint32_t, std::string> ParseItemSpecialEffect(std::string_view name);
std::expected<item_misc_id, std::string> ParseItemMiscId(std::string_view name);
std::expected<item_effect_type, std::string> ParseItemEffectType(std::string_view name);
/// A name, the empty text (255: no picture) or a frame number (leading digits, 0 to 255).
std::expected<uint8_t, std::string> ParseItemCursorGraphic(std::string_view name);
/// A built-in name, then a defined one; numbers are not accepted.
std::expected<UniqueBaseItem, std::string> ParseUniqueBaseItem(std::string_view name);
/// As `ParseUniqueBaseItem`, defining the next value for a name it does not find (up to 126).
std::expected<UniqueBaseItem, std::string> ParseOrDefineUniqueBaseItem(std::string_view name);
std::expected<int16_t, std::string> ParseItemIndex(std::string_view name);

enum class ParseUInt8Error : uint8_t {
	Invalid,
	OutOfRange
};
/// The leading decimal digits as a value in [lowest, highest]; text after the digits is ignored.
std::expected<uint8_t, ParseUInt8Error> ParseUInt8InRange(std::string_view text, uint8_t lowest, uint8_t highest);

} // namespace morvellian
