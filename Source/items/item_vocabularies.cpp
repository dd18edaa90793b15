/*
 * Turns the text of item data files into enumeration values by searching fixed name tables, and
 * lends those tables out as spans. The parsers share one linear search, which yields a 32-bit
 * value or an error text, and a cast to the type each caller wants. Cursor graphics and unique
 * bases accept more than their tables hold: the first also takes an empty text or a frame number,
 * the second also names defined at run time. Those run-time names sit in a global map, the one
 * piece of mutable state here. Lookup results for unique bases therefore depend on what has been
 * defined before, while the other parsers give the same answer at any time.
 */
#include "items/item_vocabularies.hpp"

#include <fmt/format.h>

namespace morvellian {

// ParseOrDefineUniqueBaseItem adds to this map and derives the next value from its size. Empty it
// as a whole: erasing a single entry would lower the size, and the next new name would receive a
// value that another name still holds.
StringMap<UniqueBaseItem> CustomUniqueBaseItemNames;

namespace {

// The one error text for a name that is not found. It does not include the offending name, so a
// caller that wants to report it must add it.
constexpr std::string_view UnknownEnumValue = "Unknown enum value";

// clang-format off
constexpr VocabularyName ClassNames[] {
	{ "None", 0 }, { "Weapon", 1 }, { "Armor", 2 }, { "Misc", 3 }, { "Gold", 4 }, { "Quest", 5 },
};
// clang-format on

// clang-format off
constexpr VocabularyName EquipTypeNames[] {
	{ "None", 0 }, { "One-handed", 1 }, { "Two-handed", 2 }, { "Armor", 3 }, { "Helm", 4 }, { "Ring", 5 },
	{ "Amulet", 6 }, { "Unequippable", 7 }, { "Belt", 8 },
};
// clang-format on

// clang-format off
constexpr VocabularyName TypeNames[] {
	{ "Misc", 0 }, { "Sword", 1 }, { "Axe", 2 }, { "Bow", 3 }, { "Mace", 4 }, { "Shield", 5 }, { "LightArmor", 6 },
	{ "Helm", 7 }, { "MediumArmor", 8 }, { "HeavyArmor", 9 }, { "Staff", 10 }, { "Gold", 11 }, { "Ring", 12 },
	{ "Amulet", 13 }, { "None", -1 },
};
// clang-format on

constexpr VocabularyName AlignmentNames[] {
	{ "Any", 0 },
	{ "Evil", 1 },
	{ "Good", 2 },
};

// clang-format off
constexpr VocabularyName AffixTypeNames[] {
	{ "Misc", 0x1 }, { "Bow", 0x2 }, { "Staff", 0x4 }, { "Weapon", 0x8 }, { "Shield", 0x10 }, { "Armor", 0x20 },
};
// clang-format on

// clang-format off
constexpr VocabularyName SpecialEffectNames[] {
	{ "RandomStealLife", 0x2 }, { "RandomArrowVelocity", 0x4 }, { "FireArrows", 0x8 }, { "FireDamage", 0x10 },
	{ "LightningDamage", 0x20 }, { "DrainLife", 0x40 }, { "MultipleArrows", 0x200 }, { "Knockback", 0x800 },
	{ "StealMana3", 0x2000 }, { "StealMana5", 0x4000 }, { "StealLife3", 0x8000 }, { "StealLife5", 0x10000 },
	{ "QuickAttack", 0x20000 }, { "FastAttack", 0x40000 }, { "FasterAttack", 0x80000 }, { "FastestAttack", 0x100000 },
	{ "FastHitRecovery", 0x200000 }, { "FasterHitRecovery", 0x400000 }, { "FastestHitRecovery", 0x800000 },
	{ "FastBlock", 0x1000000 }, { "LightningArrows", 0x2000000 }, { "Thorns", 0x4000000 }, { "NoMana", 0x8000000 },
	{ "HalfTrapDamage", 0x10000000 }, { "TripleDemonDamage", 0x40000000 },
	{ "ZeroResistance", static_cast<int32_t>(0x80000000U) },
};
// clang-format on

// clang-format off
constexpr VocabularyName MiscIdNames[] {
	{ "NONE", 0 }, { "USEFIRST", 1 }, { "FULLHEAL", 2 }, { "HEAL", 3 }, { "MANA", 6 }, { "FULLMANA", 7 },
	{ "ELIXSTR", 10 }, { "ELIXMAG", 11 }, { "ELIXDEX", 12 }, { "ELIXVIT", 13 }, { "REJUV", 18 }, { "FULLREJUV", 19 },
	{ "USELAST", 20 }, { "SCROLL", 21 }, { "SCROLLT", 22 }, { "STAFF", 23 }, { "BOOK", 24 }, { "RING", 25 },
	{ "AMULET", 26 }, { "UNIQUE", 27 }, { "OILFIRST", 29 }, { "OILOF", 30 }, { "OILACC", 31 }, { "OILMAST", 32 },
	{ "OILSHARP", 33 }, { "OILDEATH", 34 }, { "OILSKILL", 35 }, { "OILBSMTH", 36 }, { "OILFORT", 37 },
	{ "OILPERM", 38 }, { "OILHARD", 39 }, { "OILIMP", 40 }, { "OILLAST", 41 }, { "MAPOFDOOM", 42 }, { "EAR", 43 },
	{ "SPECELIX", 44 }, { "RUNEFIRST", 46 }, { "RUNEF", 47 }, { "RUNEL", 48 }, { "GR_RUNEL", 49 }, { "GR_RUNEF", 50 },
	{ "RUNES", 51 }, { "RUNELAST", 52 }, { "AURIC", 53 }, { "NOTE", 54 }, { "ARENAPOT", 55 },
};
// clang-format on

// clang-format off
constexpr VocabularyName EffectTypeNames[] {
	{ "TOHIT", 0 }, { "TOHIT_CURSE", 1 }, { "DAMP", 2 }, { "DAMP_CURSE", 3 }, { "TOHIT_DAMP", 4 },
	{ "TOHIT_DAMP_CURSE", 5 }, { "ACP", 6 }, { "ACP_CURSE", 7 }, { "FIRERES", 8 }, { "LIGHTRES", 9 },
	{ "MAGICRES", 10 }, { "ALLRES", 11 }, { "SPLLVLADD", 14 }, { "CHARGES", 15 }, { "FIREDAM", 16 }, { "LIGHTDAM", 17 },
	{ "STR", 19 }, { "STR_CURSE", 20 }, { "MAG", 21 }, { "MAG_CURSE", 22 }, { "DEX", 23 }, { "DEX_CURSE", 24 },
	{ "VIT", 25 }, { "VIT_CURSE", 26 }, { "ATTRIBS", 27 }, { "ATTRIBS_CURSE", 28 }, { "GETHIT_CURSE", 29 },
	{ "GETHIT", 30 }, { "LIFE", 31 }, { "LIFE_CURSE", 32 }, { "MANA", 33 }, { "MANA_CURSE", 34 }, { "DUR", 35 },
	{ "DUR_CURSE", 36 }, { "INDESTRUCTIBLE", 37 }, { "LIGHT", 38 }, { "LIGHT_CURSE", 39 }, { "MULT_ARROWS", 41 },
	{ "FIRE_ARROWS", 42 }, { "LIGHT_ARROWS", 43 }, { "THORNS", 45 }, { "NOMANA", 46 }, { "FIREBALL", 50 },
	{ "ABSHALFTRAP", 52 }, { "KNOCKBACK", 53 }, { "STEALMANA", 55 }, { "STEALLIFE", 56 }, { "TARGAC", 57 },
	{ "FASTATTACK", 58 }, { "FASTRECOVER", 59 }, { "FASTBLOCK", 60 }, { "DAMMOD", 61 }, { "RNDARROWVEL", 62 },
	{ "SETDAM", 63 }, { "SETDUR", 64 }, { "NOMINSTR", 65 }, { "SPELL", 66 }, { "ONEHAND", 68 }, { "3XDAMVDEM", 69 },
	{ "ALLRESZERO", 70 }, { "DRAINLIFE", 72 }, { "RNDSTEALLIFE", 73 }, { "SETAC", 75 }, { "ADDACLIFE", 76 },
	{ "ADDMANAAC", 77 }, { "AC_CURSE", 79 }, { "LASTVHORAK", 79 }, { "FIRERES_CURSE", 80 }, { "LIGHTRES_CURSE", 81 },
	{ "MAGICRES_CURSE", 82 }, { "DEVASTATION", 84 }, { "DECAY", 85 }, { "PERIL", 86 }, { "JESTERS", 87 },
	{ "CRYSTALLINE", 88 }, { "DOPPELGANGER", 89 }, { "ACDEMON", 90 }, { "ACUNDEAD", 91 }, { "MANATOLIFE", 92 },
	{ "LIFETOMANA", 93 },
};
// clang-format on

// clang-format off
constexpr VocabularyName CursorGraphicNames[] {
	{ "POTION_OF_FULL_MANA", 0 }, { "SCROLL_OF", 1 }, { "GOLD_SMALL", 4 }, { "GOLD_MEDIUM", 5 }, { "GOLD_LARGE", 6 },
	{ "THE_BLEEDER", 8 }, { "BRAMBLE", 9 }, { "RING_OF_TRUTH", 10 }, { "RING_OF_OMBRE", 11 }, { "RING", 12 },
	{ "RING_OF_ENGAGEMENT", 13 }, { "CONSTRICTING_RING", 14 }, { "SPECTRAL_ELIXIR", 15 }, { "ARENA_POTION", 16 },
	{ "GOLDEN_ELIXIR", 17 }, { "EMPYREAN_BAND", 18 }, { "EAR_SORCERER", 19 }, { "EAR_WARRIOR", 20 },
	{ "EAR_ROGUE", 21 }, { "BLOOD_STONE", 25 }, { "OIL", 30 }, { "ELIXIR_OF_VITALITY", 31 },
	{ "POTION_OF_HEALING", 32 }, { "POTION_OF_FULL_REJUVENATION", 33 }, { "ELIXIR_OF_MAGIC", 34 },
	{ "POTION_OF_FULL_HEALING", 35 }, { "ELIXIR_OF_DEXTERITY", 36 }, { "POTION_OF_REJUVENATION", 37 },
	{ "ELIXIR_OF_STRENGTH", 38 }, { "POTION_OF_MANA", 39 }, { "BRAIN", 40 }, { "OPTIC_AMULET", 44 }, { "AMULET", 45 },
	{ "WIZARDSPIKE", 50 }, { "DAGGER", 51 }, { "BLACK_RAZOR", 53 }, { "TIRMALDS_DIRK", 54 }, { "BLADE", 56 },
	{ "BASTARD_SWORD", 57 }, { "THE_EXECUTIONERS_BLADE", 58 }, { "MACE", 59 }, { "LONG_SWORD", 60 },
	{ "BROAD_SWORD", 61 }, { "FALCHION", 62 }, { "MORNING_STAR", 63 }, { "SHORT_SWORD", 64 }, { "CLAYMORE", 65 },
	{ "CLUB", 66 }, { "SABRE", 67 }, { "GRYPHONS_CLAW", 68 }, { "SPIKED_CLUB", 70 }, { "SCIMITAR", 72 },
	{ "FULL_HELM", 75 }, { "MAGIC_ROCK", 76 }, { "HELM_OF_SPIRITS", 77 }, { "THE_UNDEAD_CROWN", 78 },
	{ "ROYAL_CIRCLET", 79 }, { "FOOLS_CREST", 80 }, { "HARLEQUIN_CREST", 81 }, { "HELM", 82 }, { "BUCKLER", 83 },
	{ "VEIL_OF_STEEL", 85 }, { "BOOK_GREY", 86 }, { "BOOK_RED", 87 }, { "BOOK_BLUE", 88 }, { "BLACK_MUSHROOM", 89 },
	{ "SKULL_CAP", 90 }, { "CAP", 91 }, { "TORN_FLESH_OF_SOULS", 92 }, { "THINKING_CAP", 93 }, { "CROWN", 95 },
	{ "MAP_OF_THE_STARS", 96 }, { "FUNGAL_TOME", 97 }, { "GREAT_HELM", 98 }, { "OVERLORDS_HELM", 99 },
	{ "BATTLE_AXE", 101 }, { "HUNTERS_BOW", 102 }, { "FIELD_PLATE", 103 }, { "STONECLEAVER", 104 },
	{ "SMALL_SHIELD", 105 }, { "CLEAVER", 106 }, { "STUDDED_LEATHER_ARMOR", 107 }, { "DEADLY_HUNTER", 108 },
	{ "SHORT_STAFF", 109 }, { "TWO_HANDED_SWORD", 110 }, { "CHAIN_MAIL", 111 }, { "SMALL_AXE", 112 },
	{ "KITE_SHIELD", 113 }, { "SCALE_MAIL", 114 }, { "SPLIT_SKULL_SHIELD", 116 }, { "DRAGONS_BREACH", 117 },
	{ "SHORT_BOW", 118 }, { "LONG_BATTLE_BOW", 119 }, { "LONG_WAR_BOW", 120 }, { "WAR_HAMMER", 121 }, { "MAUL", 122 },
	{ "LONG_STAFF", 123 }, { "WAR_STAFF", 124 }, { "TAVERN_SIGN", 126 }, { "HARD_LEATHER_ARMOR", 127 }, { "RAGS", 128 },
	{ "QUILTED_ARMOR", 129 }, { "FLAIL", 131 }, { "TOWER_SHIELD", 132 }, { "COMPOSITE_BOW", 133 },
	{ "GREAT_SWORD", 134 }, { "LEATHER_ARMOR", 135 }, { "SPLINT_MAIL", 136 }, { "ROBE", 137 },
	{ "THE_RAINBOW_CLOAK", 138 }, { "ANVIL_OF_FURY", 140 }, { "BROAD_AXE", 141 }, { "LARGE_AXE", 142 },
	{ "GREAT_AXE", 143 }, { "AXE", 144 }, { "BLACKOAK_SHIELD", 146 }, { "LARGE_SHIELD", 147 }, { "GOTHIC_SHIELD", 148 },
	{ "CLOAK", 149 }, { "CAPE", 150 }, { "FULL_PLATE_MAIL", 151 }, { "GOTHIC_PLATE", 152 }, { "BREAST_PLATE", 153 },
	{ "RING_MAIL", 154 }, { "STAFF_OF_VADAVAZ", 155 }, { "ARDHEMARS_VALOR", 157 }, { "THE_NEEDLER", 158 },
	{ "VELTS_LIGHT_PLATE", 159 }, { "THE_GRIZZLY", 160 }, { "THE_GRANDFATHER", 161 }, { "THE_PROTECTOR", 162 },
	{ "MESSERSCHMIDTS_REAVER", 163 }, { "WINDFORCE", 164 }, { "SHORT_WAR_BOW", 165 }, { "COMPOSITE_STAFF", 166 },
	{ "SHORT_BATTLE_BOW", 167 }, { "YSOLDES_RING", 168 }, { "AMULET_OF_WARDING", 170 }, { "DRAVIKS_RING", 173 },
	{ "MERCURIAL_RING", 176 }, { "RING_OF_THUNDER", 177 }, { "GIANTS_KNUCKLE", 179 }, { "AURIC_AMULET", 180 },
	{ "RING_OF_THE_MYSTICS", 181 }, { "ACOLYTES_AMULET", 183 }, { "RING_OF_MAGMA", 184 }, { "GLADIATORS_RING", 186 },
	{ "RUNE_BOMB", 187 }, { "ZOZAZURU", 188 }, { "TORN_NOTE_1", 189 }, { "TORN_NOTE_2", 190 }, { "TORN_NOTE_3", 191 },
	{ "RECONSTRUCTED_NOTE", 192 }, { "RUNE_OF_FIRE", 193 }, { "GREATER_RUNE_OF_FIRE", 194 },
	{ "RUNE_OF_LIGHTNING", 195 }, { "GREATER_RUNE_OF_LIGHTNING", 196 }, { "RUNE_OF_STONE", 197 }, { "GREY_SUIT", 198 },
	{ "BROWN_SUIT", 199 }, { "EATER_OF_SOULS", 200 }, { "ARMOR_OF_GLOOM", 203 }, { "BONE_CHAIN_ARMOR", 204 },
	{ "THUNDERCLAP", 205 }, { "DIAMONDEDGE", 206 }, { "FLAMBEAU", 209 }, { "GNAT_STING", 210 }, { "BLITZEN", 219 },
	{ "DEMON_PLATE_ARMOR", 225 }, { "BOVINE", 226 },
};
// clang-format on

// clang-format off
constexpr VocabularyName UniqueBaseNames[] {
	{ "NONE", 0 }, { "SHORTBOW", 1 }, { "LONGBOW", 2 }, { "HUNTBOW", 3 }, { "COMPBOW", 4 }, { "WARBOW", 5 },
	{ "BATTLEBOW", 6 }, { "DAGGER", 7 }, { "FALCHION", 8 }, { "CLAYMORE", 9 }, { "BROADSWR", 10 }, { "SABRE", 11 },
	{ "SCIMITAR", 12 }, { "LONGSWR", 13 }, { "BASTARDSWR", 14 }, { "TWOHANDSWR", 15 }, { "GREATSWR", 16 },
	{ "CLEAVER", 17 }, { "LARGEAXE", 18 }, { "BROADAXE", 19 }, { "SMALLAXE", 20 }, { "BATTLEAXE", 21 },
	{ "GREATAXE", 22 }, { "MACE", 23 }, { "MORNSTAR", 24 }, { "SPIKCLUB", 25 }, { "MAUL", 26 }, { "WARHAMMER", 27 },
	{ "FLAIL", 28 }, { "LONGSTAFF", 29 }, { "SHORTSTAFF", 30 }, { "COMPSTAFF", 31 }, { "QUARSTAFF", 32 },
	{ "WARSTAFF", 33 }, { "SKULLCAP", 34 }, { "HELM", 35 }, { "GREATHELM", 36 }, { "CROWN", 37 }, { "RAGS", 39 },
	{ "STUDARMOR", 40 }, { "CLOAK", 41 }, { "ROBE", 42 }, { "CHAINMAIL", 43 }, { "LEATHARMOR", 44 },
	{ "BREASTPLATE", 45 }, { "CAPE", 46 }, { "PLATEMAIL", 47 }, { "FULLPLATE", 48 }, { "BUCKLER", 49 },
	{ "SMALLSHIELD", 50 }, { "LARGESHIELD", 51 }, { "KITESHIELD", 52 }, { "GOTHSHIELD", 53 }, { "RING", 54 },
	{ "AMULET", 56 }, { "SKCROWN", 57 }, { "INFRARING", 58 }, { "OPTAMULET", 59 }, { "TRING", 60 }, { "HARCREST", 61 },
	{ "MAPOFDOOM", 62 }, { "ELIXIR", 63 }, { "ARMOFVAL", 64 }, { "STEELVEIL", 65 }, { "RUROZEVA", 66 },
	{ "LGTFORGE", 67 }, { "LAZSTAFF", 68 }, { "BOVINE", 69 }, { "INVALID", 255 },
};
// clang-format on

// clang-format off
constexpr VocabularyName ItemIndexTable[] {
	{ "IDI_NONE", -1 }, { "IDI_GOLD", 0 }, { "IDI_WARRIOR", 1 }, { "IDI_WARRSHLD", 2 }, { "IDI_WARRCLUB", 3 },
	{ "IDI_ROGUE", 4 }, { "IDI_SORCERER", 5 }, { "IDI_CLEAVER", 6 }, { "IDI_SKCROWN", 7 }, { "IDI_INFRARING", 8 },
	{ "IDI_ROCK", 9 }, { "IDI_OPTAMULET", 10 }, { "IDI_TRING", 11 }, { "IDI_BANNER", 12 }, { "IDI_HARCREST", 13 },
	{ "IDI_STEELVEIL", 14 }, { "IDI_GLDNELIX", 15 }, { "IDI_ANVIL", 16 }, { "IDI_MUSHROOM", 17 }, { "IDI_BRAIN", 18 },
	{ "IDI_FUNGALTM", 19 }, { "IDI_SPECELIX", 20 }, { "IDI_BLDSTONE", 21 }, { "IDI_MAPOFDOOM", 22 }, { "IDI_EAR", 23 },
	{ "IDI_HEAL", 24 }, { "IDI_MANA", 25 }, { "IDI_IDENTIFY", 26 }, { "IDI_PORTAL", 27 }, { "IDI_ARMOFVAL", 28 },
	{ "IDI_FULLHEAL", 29 }, { "IDI_FULLMANA", 30 }, { "IDI_RUROZEVA", 31 }, { "IDI_LGTFORGE", 32 },
	{ "IDI_LAZSTAFF", 33 }, { "IDI_RESURRECT", 34 }, { "IDI_OIL", 35 }, { "IDI_SHORTSTAFF", 36 },
	{ "IDI_BARDSWORD", 37 }, { "IDI_BARDDAGGER", 38 }, { "IDI_RUNEBOMB", 39 }, { "IDI_ZOZAZURU", 40 },
	{ "IDI_AURIC", 41 }, { "IDI_NOTE1", 42 }, { "IDI_NOTE2", 43 }, { "IDI_NOTE3", 44 }, { "IDI_FULLNOTE", 45 },
	{ "IDI_BROWNSUIT", 46 }, { "IDI_GREYSUIT", 47 }, { "IDI_BOOK1", 114 }, { "IDI_BOOK2", 115 }, { "IDI_BOOK3", 116 },
	{ "IDI_BOOK4", 117 }, { "IDI_BARBARIAN", 139 }, { "IDI_SHORT_BATTLE_BOW", 148 }, { "IDI_RUNEOFSTONE", 165 },
	{ "IDI_SORCERER_VHORAK", 166 }, { "IDI_ARENAPOT", 167 }, { "IDI_NUM_DEFAULT_ITEMS", 168 },
};
// clang-format on

std::expected<int32_t, std::string> FindName(std::span<const VocabularyName> names, std::string_view name)
{
	// The first match wins. Several names may share a value, as AC_CURSE and LASTVHORAK do with
	// 79, but a name repeated within one table would make its later entry unreachable.
	for (const VocabularyName &entry : names) {
		// No table holds an empty name, so an empty text falls through to the error here; a parser
		// that gives blank cells a meaning has to test for them itself.
		if (entry.name == name)
			return entry.value;
	}
	return std::unexpected(std::string(UnknownEnumValue));
}

// Narrows a table value to the type of the vocabulary. The cast checks nothing, so a value added
// to a table must fit T: the int8_t enumerations end at 127, the uint8_t ones at 255.
template <typename T>
std::expected<T, std::string> FindNameAs(std::span<const VocabularyName> names, std::string_view name)
{
	auto value = FindName(names, name);
	if (!value.has_value())
		return std::unexpected(std::move(value.error()));
	// Negative entries survive the cast to a signed type, so "None" in the item types becomes
	// ItemType::None with -1. For an unsigned T the value wraps, which the special effects rely on
	// for their top bit.
	return static_cast<T>(*value);
}

} // namespace

// This and the following accessors return views of constant arrays with static storage, so a
// caller may keep a span for the life of the program and need not copy the names.
std::span<const VocabularyName> ItemClassNames() { return ClassNames; }
// item_equip_type::Invalid (-1) has no entry, so no text in a data file can produce it.
std::span<const VocabularyName> ItemEquipTypeNames() { return EquipTypeNames; }
// The table ends with "None" (-1) after "Amulet" (13), so a position in the span must not be taken
// for the value.
std::span<const VocabularyName> ItemTypeNames() { return TypeNames; }
std::span<const VocabularyName> AffixAlignmentNames() { return AlignmentNames; }
// The entries are single bits, and AffixItemType::None has no name; a set without flags has to be
// written as something other than a name from this list.
std::span<const VocabularyName> AffixItemTypeNames() { return AffixTypeNames; }
// The values are signed, so "ZeroResistance" shows up as -2147483648. Cast it to uint32_t before
// using it as a flag or publishing it.
std::span<const VocabularyName> ItemSpecialEffectNames() { return SpecialEffectNames; }
std::span<const VocabularyName> ItemMiscIdNames() { return MiscIdNames; }
// When writing names back from values, 79 matches two entries; a search from the front gives
// "AC_CURSE".
std::span<const VocabularyName> ItemEffectTypeNames() { return EffectTypeNames; }
std::span<const VocabularyName> ItemCursorGraphicNames() { return CursorGraphicNames; }
// Holds the built-in names alone. Names defined while loading are in CustomUniqueBaseItemNames, so
// code that needs the complete vocabulary must read both.
std::span<const VocabularyName> UniqueBaseItemNames() { return UniqueBaseNames; }
// The values have gaps, for example 47 is followed by 114, because just some rows of the item
// table have a name.
std::span<const VocabularyName> ItemIndexNames() { return ItemIndexTable; }

// The same word can have another value in another vocabulary, so the parser must match the column:
// "Misc" is 3 as a class, 0 as an item type and 0x1 as an affix item kind.
std::expected<item_class, std::string> ParseItemClass(std::string_view name)
{
	return FindNameAs<item_class>(ClassNames, name);
}

// The file spellings differ from the enumerators: "One-handed" gives OneHand, "Unequippable" gives
// Unequipable. The text "OneHand" is an error.
std::expected<item_equip_type, std::string> ParseItemEquipType(std::string_view name)
{
	return FindNameAs<item_equip_type>(EquipTypeNames, name);
}

std::expected<ItemType, std::string> ParseItemType(std::string_view name)
{
	return FindNameAs<ItemType>(TypeNames, name);
}

std::expected<AffixAlignment, std::string> ParseAffixAlignment(std::string_view name)
{
	return FindNameAs<AffixAlignment>(AlignmentNames, name);
}

// Returns the raw bit instead of the enumeration, so a caller can join several names with a
// bitwise or: "Bow" (0x2) and "Staff" (0x4) make 0x6. A list in one text, such as "Bow,Staff",
// matches no entry and must be split first.
std::expected<uint8_t, std::string> ParseAffixItemType(std::string_view name)
{
	return FindNameAs<uint8_t>(AffixTypeNames, name);
}

// "ZeroResistance" is stored as a negative int32_t because 0x80000000 does not fit that type as a
// positive number. The conversion to uint32_t is modulo 2^32 and restores exactly bit 31.
std::expected<uint32_t, std::string> ParseItemSpecialEffect(std::string_view name)
{
	return FindNameAs<uint32_t>(SpecialEffectNames, name);
}

std::expected<item_misc_id, std::string> ParseItemMiscId(std::string_view name)
{
	return FindNameAs<item_misc_id>(MiscIdNames, name);
}

// item_effect_type::Invalid has no name, and an empty text is an error too, so a caller must
// handle a blank power column before it calls this.
std::expected<item_effect_type, std::string> ParseItemEffectType(std::string_view name)
{
	return FindNameAs<item_effect_type>(EffectTypeNames, name);
}

// Reads digits from the very start of the text, so a sign or a leading space gives Invalid, while
// leading zeros are accepted: "007" is 7. With lowest above highest, every number is OutOfRange.
std::expected<uint8_t, ParseUInt8Error> ParseUInt8InRange(std::string_view text, uint8_t lowest, uint8_t highest)
{
	std::size_t i = 0;
	unsigned value = 0;
	for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
		value = value * 10 + static_cast<unsigned>(text[i] - '0');
		// Checking after each digit keeps value at 255 or less when the next one is added, so it
		// never exceeds 2559 and cannot overflow however long the text is. "300" passes with 3 and
		// 30, then stops at 300.
		if (value > 255)
			return std::unexpected(ParseUInt8Error::OutOfRange);
	}
	// The digit count, not the value, tells a text without digits from "0", since value is 0 in
	// both cases.
	if (i == 0)
		return std::unexpected(ParseUInt8Error::Invalid);
	// The caller's bounds apply once the whole number is read. Testing lowest inside the loop
	// would reject 12 at its first digit when lowest is 10.
	if (value < lowest || value > highest)
		return std::unexpected(ParseUInt8Error::OutOfRange);
	return static_cast<uint8_t>(value);
}

// Tries the name, then the empty text, then a number. "BOOK_GREY" and "86" both give 86, and "255"
// gives the same result as an empty text.
std::expected<uint8_t, std::string> ParseItemCursorGraphic(std::string_view name)
{
	if (auto named = FindNameAs<uint8_t>(CursorGraphicNames, name); named.has_value())
		return named;
	// This has to come before the number parser, which reports a text without digits as Invalid
	// and would turn a blank cell into an error.
	if (name.empty())
		return std::to_underlying(ItemCursorGraphic::None);
	if (auto frame = ParseUInt8InRange(name, 0, 255); frame.has_value())
		return *frame;
	// Both number errors end here, so "256" and a misspelled name give the same message.
	return std::unexpected(std::string(UnknownEnumValue));
}

// Does not change the map. A defined name is found from the moment ParseOrDefineUniqueBaseItem has
// stored it, so the rows that define names must be read before the rows that refer to them.
std::expected<UniqueBaseItem, std::string> ParseUniqueBaseItem(std::string_view name)
{
	if (auto named = FindNameAs<UniqueBaseItem>(UniqueBaseNames, name); named.has_value())
		return named;
	// The built-in table is searched first, and a name found there is never added to the map by
	// ParseOrDefineUniqueBaseItem, so the two sources do not compete for a name.
	if (auto it = CustomUniqueBaseItemNames.find(name); it != CustomUniqueBaseItemNames.end())
		return it->second;
	return std::unexpected(std::string(UnknownEnumValue));
}

// Values are given out in the order in which new names appear. With an empty map, "A1", "B1", "A1"
// give 70, 71, 70, so reordering the data rows can change the numbers. An empty text counts as an
// unknown name here and takes a value as well.
std::expected<UniqueBaseItem, std::string> ParseOrDefineUniqueBaseItem(std::string_view name)
{
	if (auto known = ParseUniqueBaseItem(name); known.has_value())
		return known;
	// The built-in names end at 69, apart from INVALID at 255. A new built-in name with the value
	// 70 would collide with the first defined one unless FirstCustomUniqueBase moves up with it.
	const std::size_t value = FirstCustomUniqueBase + CustomUniqueBaseItemNames.size();
	// The limit is exclusive: with 56 names stored the next value is 126 and is accepted, with 57
	// it is 127 and is refused. The map stays unchanged on refusal, and names already defined
	// still resolve.
	if (value >= static_cast<std::size_t>(UniqueBaseNameLimit)) {
		return std::unexpected(fmt::format("Could not define new unique base item \"{}\", since the maximum number of {} has already been reached.",
		    name, UniqueBaseNameLimit));
	}
	// The failed lookup above shows that the name is new, so this inserts and the size grows by
	// one for the next call. The map gets its own copy of the text, because the view may point
	// into a buffer that does not outlive the load.
	CustomUniqueBaseItemNames.emplace(std::string(name), static_cast<UniqueBaseItem>(value));
	return static_cast<UniqueBaseItem>(value);
}

// Accepts the listed names and not row numbers: "IDI_GOLD" gives 0, but the text "0" is an error.
// Rows that a mod appends have no name here. "IDI_NONE" is a successful result of -1, so check the
// value before indexing a table with it.
std::expected<int16_t, std::string> ParseItemIndex(std::string_view name)
{
	return FindNameAs<int16_t>(ItemIndexTable, name);
}

} // namespace morvellian
