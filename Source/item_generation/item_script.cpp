/*
 * Exposes the C++ item record to Lua scripts and lets them append data rows to the item tables.
 * RegisterItemScriptModule hands over BuildItemsModule, which first registers the Point and Item
 * types, then creates the enumeration tables as globals, and last fills the module table with the
 * two row loaders and those same tables. Item members are bound together with their documentation,
 * mostly through templates, with hand-written Lua functions where a Point, an Item or a Player
 * crosses the boundary. The row loaders change the shared item tables and their mapping indexes,
 * and restore them if a load throws.
 */
#include "item_generation/item_script.hpp"

#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include <luabind/luabind.hpp>
#include <luabind/usertype.hpp>

#include "data/services.hpp"
#include "items/item.hpp"
#include "data/data_file.hpp"
#include "item_generation/item_rows_services.hpp"
#include "items/item_data.hpp"
#include "items/floor_services.hpp"
#include "items/item_vocabularies.hpp"
#include "lua/lua_docs.hpp"
#include "lua/lua_modules.hpp"
#include "players/player.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

// The hand-bound members further down are added under this name, so it must be the one the
// usertype is created with in InitItemUserType.
constexpr const char *ItemTypeName = "Item";
constexpr const char *PointTypeName = "Point";

using ItemType_ = luabind::usertype<Item>;

// Binds a property through a getter and setter pair instead of a plain field. Both are template
// arguments, so the binding is fixed at compile time, and the documentation is stored under the
// same key so that the two can't drift apart.
template <auto Get, auto Set>
void BindProperty(ItemType_ &type, lua_State *L, const char *key, std::string_view docType, std::string_view doc)
{
	type.property<Get, Set>(key);
	PutMemberDoc(type, L, key, docType, doc, MemberKind::ReadWrite);
}

// The counterpart of BindProperty for functions: Fn takes the item as its first parameter, and the
// script's own arguments follow. The signature string is documentation text; the compiler doesn't
// compare it with Fn, so change both together.
template <auto Fn>
void BindMethod(ItemType_ &type, lua_State *L, const char *key, std::string_view signature, std::string_view doc)
{
	type.method<Fn>(key);
	PutMemberDoc(type, L, key, signature, doc, MemberKind::Method);
}

// Gives the text of a fixed name buffer without reading past its end. A short name stops at its
// terminator; a buffer with no terminator gives a view of exactly ItemNameSize characters, where
// plain strlen would run on into the next field.
std::string_view BufferText(const char (&buffer)[ItemNameSize])
{
	return { buffer, strnlen(buffer, ItemNameSize) };
}

// The view points into the item's own buffer, so it holds only while the item lives and the name
// isn't rewritten.
std::string_view GetNameText(const Item &item) { return BufferText(item.name); }
std::string_view GetINameText(const Item &item) { return BufferText(item.iName); }
// The name fields are fixed arrays, so a script string of any length is passed with the buffer
// size and cut to fit instead of overrunning the record.
void SetName(Item &item, std::string_view text) { CopyUtf8Truncated(item.name, text, ItemNameSize); }
void SetIName(Item &item, std::string_view text) { CopyUtf8Truncated(item.iName, text, ItemNameSize); }

// The script's `clear` marks the item empty and keeps every other field (the record's own `clear` resets
// them all).
void ClearItem(Item &item) { item.type = ItemType::None; }
// From here on, member functions of Item are wrapped as free functions with the item as first
// parameter, the shape BindMethod is given. The rules stay in Item itself, so a change there
// reaches scripts without touching these wrappers.
bool IsEmpty(Item &item) { return item.isEmpty(); }
bool IsEquipment(Item &item) { return item.isEquipment(); }
bool IsWeapon(Item &item) { return item.isWeapon(); }
bool IsArmor(Item &item) { return item.isArmor(); }
bool IsGold(Item &item) { return item.isGold(); }
bool IsHelm(Item &item) { return item.isHelm(); }
bool IsShield(Item &item) { return item.isShield(); }
bool IsJewelry(Item &item) { return item.isJewelry(); }
bool IsScroll(Item &item) { return item.isScroll(); }
bool IsScrollOf(Item &item, SpellID spell) { return item.isScrollOf(spell); }
bool IsRune(Item &item) { return item.isRune(); }
bool IsRuneOf(Item &item, SpellID spell) { return item.isRuneOf(spell); }
bool IsUsable(Item &item) { return item.isUsable(); }
// The parameter order here is the argument order scripts use: seed, base index, createInfo.
// Reordering it would silently change what existing scripts pass, since all three are plain
// numbers to Lua.
bool KeyAttributesMatch(Item &item, uint32_t seed, int16_t index, uint16_t createInfo) { return item.keyAttributesMatch(seed, index, createInfo); }
UiFlags GetTextColor(Item &item) { return item.getTextColor(); }
UiFlags GetTextColorWithStatCheck(Item &item) { return item.getTextColorWithStatCheck(); }
// Copies the text into a std::string because getName() returns a temporary; a view into it could
// outlive its storage before Lua takes the text.
std::string GetDisplayName(Item &item) { return std::string(item.getName().str()); }
// Goes through the floor services rather than the item, as the animation setup isn't a member of
// Item.
void SetNewAnimation(Item &item, bool showAnimation) { GetFloorServices().SetItemAnimation(item, showAnimation); }

// Written as a raw Lua function because its second argument is a Player record, which this module
// doesn't register. Slot 1 holds the item, slot 2 the player, and returning 0 tells Lua there are
// no results.
int UpdateRequiredStatsCache(lua_State *L)
{
	Item &item = ItemType_::self(L, 1);
	// The static_cast from an untyped pointer is valid only because check_record has matched the
	// value in slot 2 against the "Player" record first; keep the name and the cast type in step.
	const auto &player = *static_cast<const Player *>(luabind::detail::check_record(L, 2, "Player", luabind::detail::record_offset<Player>));
	item.updateRequiredStatsCacheForPlayer(player);
	return 0;
}

// Hands the script the old contents as a new Item value while the item it was called on is emptied
// by pop(). The result is pushed by value, so it doesn't depend on the emptied record.
int PopItem(lua_State *L)
{
	Item &item = ItemType_::self(L, 1);
	ItemType_::push_value(L, item.pop());
	return 1;
}

// Reading `position` gives a copy of the Point. A script that writes `item.position.x = 5`
// therefore changes the copy and leaves the item where it was; to move the item it has to assign a
// whole Point back to `position`.
int GetPosition(lua_State *L)
{
	const Point position = ItemType_::self(L, 1).position;
	luabind::usertype<Point>::push_value(L, position);
	return 1;
}

// Called as a property write, so the stack holds the item in slot 1, the key in slot 2 and the new
// value in slot 3. The value is read from slot 3 as a Point, and its coordinates are copied into
// the item.
int SetPosition(lua_State *L)
{
	Item &item = ItemType_::self(L, 1);
	item.position = luabind::usertype<Point>::self(L, 3);
	return 0;
}

// Binds `position` by hand, since its value is a Point record rather than a number, flag or
// string. The getter and the setter are filed separately under "get" and "set"; each function is
// pushed right before the add_member call that files it, so the order of these lines matters.
void BindPosition(ItemType_ &type, lua_State *L, std::string_view docType, std::string_view doc)
{
	lua_pushcfunction(L, GetPosition);
	luabind::detail::add_member(L, ItemTypeName, "get", "position");
	lua_pushcfunction(L, SetPosition);
	luabind::detail::add_member(L, ItemTypeName, "set", "position");
	PutMemberDoc(type, L, "position", docType, doc, MemberKind::ReadWrite);
}

// The value is 64 bits wide because the flag tables go up to 2147483648, one more than a signed
// 32-bit integer can hold; a narrower type would turn that flag negative.
struct EnumName {
	const char *name;
	int64_t value;
};
// A view of one of the constant arrays below under the global name scripts use. The span owns
// nothing, which is fine here because those arrays live for the whole run.
struct EnumTable {
	const char *name;
	std::span<const EnumName> names;
};

// The numbers in these tables are written out rather than taken from the C++ enumerations, so a
// value that changes there must be changed here too. Scripts compare them with fields such as
// `item.type`.
constexpr EnumName ItemTypeNames[] = { { "Misc", 0 }, { "Sword", 1 }, { "Axe", 2 }, { "Bow", 3 }, { "Mace", 4 }, { "Shield", 5 }, { "LightArmor", 6 }, { "Helm", 7 }, { "MediumArmor", 8 }, { "HeavyArmor", 9 }, { "Staff", 10 }, { "Gold", 11 }, { "Ring", 12 }, { "Amulet", 13 }, { "None", -1 } };
// "None" (0) and "Invalid" (-1) are separate entries here, so a script testing for one doesn't
// catch the other.
constexpr EnumName ItemEquipTypeNames[] = { { "None", 0 }, { "OneHand", 1 }, { "TwoHand", 2 }, { "Armor", 3 }, { "Helm", 4 }, { "Ring", 5 }, { "Amulet", 6 }, { "Unequipable", 7 }, { "Belt", 8 }, { "Invalid", -1 } };
constexpr EnumName ItemClassNames[] = { { "None", 0 }, { "Weapon", 1 }, { "Armor", 2 }, { "Misc", 3 }, { "Gold", 4 }, { "Quest", 5 } };
// Flag values, each named effect being a single bit, so they combine by OR: FireArrows (8) with
// Knockback (2048) gives 2056. Test them with a bitwise AND, not with equality, as an item can
// carry several. Some bits have no name in this table.
constexpr EnumName ItemSpecialEffectNames[] = { { "None", 0 }, { "RandomStealLife", 2 }, { "RandomArrowVelocity", 4 }, { "FireArrows", 8 }, { "FireDamage", 16 }, { "LightningDamage", 32 }, { "DrainLife", 64 }, { "MultipleArrows", 512 }, { "Knockback", 2048 }, { "StealMana3", 8192 }, { "StealMana5", 16384 }, { "StealLife3", 32768 }, { "StealLife5", 65536 }, { "QuickAttack", 131072 }, { "FastAttack", 262144 }, { "FasterAttack", 524288 }, { "FastestAttack", 1048576 }, { "FastHitRecovery", 2097152 }, { "FasterHitRecovery", 4194304 }, { "FastestHitRecovery", 8388608 }, { "FastBlock", 16777216 }, { "LightningArrows", 33554432 }, { "Thorns", 67108864 }, { "NoMana", 134217728 }, { "HalfTrapDamage", 268435456 }, { "TripleDemonDamage", 1073741824 }, { "ZeroResistance", 2147483648 } };
// The numbering has gaps, for example from 3 to 6, so a script can't count through the values and
// expect a name for each.
constexpr EnumName ItemMiscIDNames[] = { { "None", 0 }, { "FullHeal", 2 }, { "Heal", 3 }, { "Mana", 6 }, { "FullMana", 7 }, { "ElixirStr", 10 }, { "ElixirMag", 11 }, { "ElixirDex", 12 }, { "ElixirVit", 13 }, { "Rejuv", 18 }, { "FullRejuv", 19 }, { "Scroll", 21 }, { "ScrollT", 22 }, { "Staff", 23 }, { "Book", 24 }, { "Ring", 25 }, { "Amulet", 26 }, { "Unique", 27 } };
constexpr EnumName SpellIDNames[] = { { "Null", 0 }, { "Firebolt", 1 }, { "Healing", 2 }, { "Lightning", 3 }, { "Flash", 4 }, { "Identify", 5 }, { "FireWall", 6 }, { "TownPortal", 7 }, { "StoneCurse", 8 }, { "Infravision", 9 }, { "Phasing", 10 }, { "ManaShield", 11 }, { "Fireball", 12 }, { "Guardian", 13 }, { "ChainLightning", 14 }, { "FlameWave", 15 }, { "DoomSerpents", 16 }, { "BloodRitual", 17 }, { "Nova", 18 }, { "Invisibility", 19 }, { "Inferno", 20 }, { "Golem", 21 }, { "Rage", 22 }, { "Teleport", 23 }, { "Apocalypse", 24 }, { "Etherealize", 25 }, { "ItemRepair", 26 }, { "StaffRecharge", 27 }, { "TrapDisarm", 28 }, { "Elemental", 29 }, { "ChargedBolt", 30 }, { "HolyBolt", 31 }, { "Resurrect", 32 }, { "Telekinesis", 33 }, { "HealOther", 34 }, { "BloodStar", 35 }, { "BoneSpirit", 36 }, { "Mana", 37 }, { "Magi", 38 }, { "Jester", 39 }, { "LightningWall", 40 }, { "Immolation", 41 }, { "Warp", 42 }, { "Reflect", 43 }, { "Berserk", 44 }, { "RingOfFire", 45 }, { "Search", 46 }, { "RuneOfFire", 47 }, { "RuneOfLight", 48 }, { "RuneOfNova", 49 }, { "RuneOfImmolation", 50 }, { "RuneOfStone", 51 }, { "Invalid", -1 } };
// Two names may share one number: Cleaver and FirstQuest are both 6, MapOfDoom and LastQuest both
// 22, which lets scripts write the quest items as a range. Lookup goes from name to number, so
// such doubles do no harm, but the reverse isn't unique.
constexpr EnumName ItemIndexNames[] = { { "Gold", 0 }, { "Warrior", 1 }, { "WarriorShield", 2 }, { "WarriorClub", 3 }, { "Rogue", 4 }, { "Sorcerer", 5 }, { "Cleaver", 6 }, { "FirstQuest", 6 }, { "SkeletonKingCrown", 7 }, { "InfravisionRing", 8 }, { "Rock", 9 }, { "OpticAmulet", 10 }, { "TruthRing", 11 }, { "Banner", 12 }, { "HarlequinCrest", 13 }, { "SteelVeil", 14 }, { "GoldenElixir", 15 }, { "Anvil", 16 }, { "Mushroom", 17 }, { "Brain", 18 }, { "FungalTome", 19 }, { "SpectralElixir", 20 }, { "BloodStone", 21 }, { "MapOfDoom", 22 }, { "LastQuest", 22 }, { "Ear", 23 }, { "Heal", 24 }, { "Mana", 25 }, { "Identify", 26 }, { "Portal", 27 }, { "ArmorOfValor", 28 }, { "FullHeal", 29 }, { "FullMana", 30 }, { "Rurozeva", 31 }, { "Lightforge", 32 }, { "VadavazStaff", 33 }, { "Resurrect", 34 }, { "Oil", 35 }, { "ShortStaff", 36 }, { "BardSword", 37 }, { "BardDagger", 38 }, { "RuneBomb", 39 }, { "Zozazuru", 40 }, { "Auric", 41 }, { "Note1", 42 }, { "Note2", 43 }, { "Note3", 44 }, { "FullNote", 45 }, { "BrownSuit", 46 }, { "GreySuit", 47 }, { "Book1", 114 }, { "Book2", 115 }, { "Book3", 116 }, { "Book4", 117 }, { "Barbarian", 139 }, { "ShortBattleBow", 148 }, { "RuneOfStone", 165 }, { "SorcererVhorak", 166 }, { "ArenaPotion", 167 }, { "None", -1 } };
// "3xDamageVsDemons" starts with a digit, so Lua can't read it with a dot; scripts need
// ItemEffectType["3xDamageVsDemons"]. These are plain numbers, not bits: a prefix or suffix power
// holds one of them at a time.
constexpr EnumName ItemEffectTypeNames[] = { { "ToHit", 0 }, { "ToHitCurse", 1 }, { "DamagePercent", 2 }, { "DamagePercentCurse", 3 }, { "ToHitDamagePercent", 4 }, { "ToHitDamagePercentCurse", 5 }, { "ArmorClassPercent", 6 }, { "ArmorClassPercentCurse", 7 }, { "FireResist", 8 }, { "LightningResist", 9 }, { "MagicResist", 10 }, { "AllResist", 11 }, { "SpellLevelAdd", 14 }, { "Charges", 15 }, { "FireDamage", 16 }, { "LightningDamage", 17 }, { "Strength", 19 }, { "StrengthCurse", 20 }, { "Magic", 21 }, { "MagicCurse", 22 }, { "Dexterity", 23 }, { "DexterityCurse", 24 }, { "Vitality", 25 }, { "VitalityCurse", 26 }, { "Attributes", 27 }, { "AttributesCurse", 28 }, { "GetHitCurse", 29 }, { "GetHit", 30 }, { "Life", 31 }, { "LifeCurse", 32 }, { "Mana", 33 }, { "ManaCurse", 34 }, { "Durability", 35 }, { "DurabilityCurse", 36 }, { "Indestructible", 37 }, { "Light", 38 }, { "LightCurse", 39 }, { "MultipleArrows", 41 }, { "FireArrows", 42 }, { "LightningArrows", 43 }, { "Thorns", 45 }, { "NoMana", 46 }, { "Fireball", 50 }, { "AbsorbHalfTrap", 52 }, { "Knockback", 53 }, { "StealMana", 55 }, { "StealLife", 56 }, { "TargetArmorClass", 57 }, { "FastAttack", 58 }, { "FastRecover", 59 }, { "FastBlock", 60 }, { "DamageModifier", 61 }, { "RandomArrowVelocity", 62 }, { "SetDamage", 63 }, { "SetDurability", 64 }, { "NoMinimumStrength", 65 }, { "Spell", 66 }, { "OneHand", 68 }, { "3xDamageVsDemons", 69 }, { "AllResistZero", 70 }, { "DrainLife", 72 }, { "RandomStealLife", 73 }, { "SetArmorClass", 75 }, { "AddArmorClassLife", 76 }, { "AddManaArmorClass", 77 }, { "ArmorClassCurse", 79 }, { "LastVhorak", 79 }, { "FireResistCurse", 80 }, { "LightResistCurse", 81 }, { "MagicResistCurse", 82 }, { "Devastation", 84 }, { "Decay", 85 }, { "Peril", 86 }, { "Jesters", 87 }, { "Crystalline", 88 }, { "Doppelganger", 89 }, { "ArmorClassDemon", 90 }, { "ArmorClassUndead", 91 }, { "ManaToLife", 92 }, { "LifeToMana", 93 }, { "Invalid", -1 } };
// A second set of bit flags, separate from ItemSpecialEffect although the numbers overlap: 8 means
// Jesters here but FireArrows there. Devastation (1) with Peril (4) gives 5.
constexpr EnumName ItemSpecialEffectAmNames[] = { { "None", 0 }, { "Devastation", 1 }, { "Decay", 2 }, { "Peril", 4 }, { "Jesters", 8 }, { "Doppelganger", 16 }, { "ACAgainstDemons", 32 }, { "ACAgainstUndead", 64 } };
// A table added here becomes a global; to appear in the module as well, its name must also go into
// the list at the end of BuildItemsModule.
constexpr EnumTable EnumTables[] = { { "ItemType", ItemTypeNames }, { "ItemEquipType", ItemEquipTypeNames }, { "ItemClass", ItemClassNames }, { "ItemSpecialEffect", ItemSpecialEffectNames }, { "ItemMiscID", ItemMiscIDNames }, { "SpellID", SpellIDNames }, { "ItemIndex", ItemIndexNames }, { "ItemEffectType", ItemEffectTypeNames }, { "ItemSpecialEffectAm", ItemSpecialEffectAmNames } };

// luaL_error raises a Lua error and doesn't come back; the return is there to satisfy the
// signature of a Lua function.
int RefuseEnumWrite(lua_State *L)
{
	return luaL_error(L, "the enumeration table is read-only");
}

/// Sets the global of the table's name to an empty view of its entries: reads find them, writes raise and
/// `pairs` finds nothing.
void RegisterEnumTable(lua_State *L, const EnumTable &table)
{
	// This table stays empty and becomes the global. Lua consults __newindex only for keys a table
	// lacks, so keeping the entries out of it makes an assignment to an existing name fail just
	// like one to a new name.
	lua_newtable(L);
	// The metatable, with room for the three fields set below; the entries table is then built on
	// top of it.
	lua_createtable(L, 0, 3);
	lua_createtable(L, 0, static_cast<int>(table.names.size()));
	for (const EnumName &entry : table.names) {
		lua_pushinteger(L, entry.value);
		lua_setfield(L, -2, entry.name);
	}
	// Takes the entries table off the stack and makes it the place where missing keys are looked
	// up. A name that isn't in it reads as nil, without an error.
	lua_setfield(L, -2, "__index");
	lua_pushcfunction(L, RefuseEnumWrite);
	lua_setfield(L, -2, "__newindex");
	// With __metatable set to false, getmetatable returns false instead of the real metatable, and
	// setmetatable raises an error, so a script can't reach the entries or swap the guard that
	// way.
	lua_pushboolean(L, 0);
	lua_setfield(L, -2, "__metatable");
	// Takes the metatable off the stack, and the next call takes the view itself, so the stack
	// ends as high as it started.
	lua_setmetatable(L, -2);
	lua_setglobal(L, table.name);
}

/// Runs the load with the data layer's errors turned into exceptions (the script gets them as Lua errors)
/// and the table and its index put back as they were when it fails.
template <typename Row, typename Position, typename Load>
void AddRowsForScript(std::vector<Row> &table, std::unordered_map<int32_t, Position> &index, Load &&load)
{
	// The row count is enough to undo the table because the loaders only append. With 200 rows
	// before and a failure after three new ones, resize(200) drops those three and leaves the
	// older rows alone.
	const std::size_t rows = table.size();
	// The index is copied whole, since new keys are mixed in with old ones and can't be cut off by
	// position as the rows can. This costs a full copy per call, successful or not.
	const std::unordered_map<int32_t, Position> savedIndex = index;
	// The custom base item names are shared state outside the table and its index, so they are
	// saved with them whichever of the two tables is being loaded.
	const StringMap<UniqueBaseItem> savedNames = CustomUniqueBaseItemNames;
	try {
		// Only errors that arrive as exceptions reach the catch block below; without this wrapper
		// a bad file would take the data layer's fatal path instead of giving the script an error.
		RunWithDataErrorsThrown(load);
	} catch (...) {
		table.resize(rows);
		index = savedIndex;
		CustomUniqueBaseItemNames = savedNames;
		// Rethrown after the restore, so the script still learns that nothing was added and why.
		throw;
	}
}

/// Mapping ids are 32-bit: a base outside that range is refused rather than cut to another one.
int32_t CheckedBaseMappingId(int64_t baseMappingId)
{
	// The check runs on the 64-bit value, before any narrowing. Without it 4294967301 would be cut
	// to 5, and the rows would be filed under ids the script never asked for.
	if (baseMappingId < std::numeric_limits<int32_t>::min() || baseMappingId > std::numeric_limits<int32_t>::max())
		throw std::out_of_range(fmt::format("no mapping id can be {}: mapping ids lie within {} ... {}", baseMappingId,
		    std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
	return static_cast<int32_t>(baseMappingId);
}

// The base is checked before the tables are copied or the file is opened, so an id out of range
// costs nothing and changes nothing.
void AddItemRows(std::string_view path, int64_t baseMappingId)
{
	const int32_t base = CheckedBaseMappingId(baseMappingId);
	AddRowsForScript(ItemTable, ItemMappingIndex, [&] {
		// Opening the file belongs inside the guarded load: there a missing file becomes a Lua
		// error for the script, while outside it the same call would be fatal.
		DataFile file = LoadDataFileOrDie(path);
		ReadItemDataRecords(file, path, base);
	});
}

// Works as AddItemRows does, but on the unique item table and its own index. Table and index must
// be passed as a matching pair, or a failed load would restore the wrong one.
void AddUniqueItemRows(std::string_view path, int64_t baseMappingId)
{
	const int32_t base = CheckedBaseMappingId(baseMappingId);
	AddRowsForScript(UniqueItemTable, UniqueItemMappingIndex, [&] {
		DataFile file = LoadDataFileOrDie(path);
		ReadUniqueItemRecords(file, path, base);
	});
}

} // namespace

void InitPointUserType(lua_State *L)
{
	luabind::usertype<Point> point(L, PointTypeName);
	point.property<&Point::x>("x").property<&Point::y>("y");
}

void PushPointValue(lua_State *L, int x, int y)
{
	luabind::usertype<Point>::push_value(L, Point { x, y });
}

// The keys given here are the names scripts use, so renaming one breaks scripts even when the C++
// field keeps its name. The type names in the third string, such as "ItemType", are documentation
// for plain numbers.
void InitItemUserType(lua_State *L)
{
	// Comes first because the `position` property pushes and reads Point values, which need their
	// type registered on the same state before a script touches them.
	InitPointUserType(L);
	ItemType_ type(L, ItemTypeName);
	BindMemberWithDoc<&Item::seed>(type, L, "seed", "number", "Randomly generated identifier");
	BindMemberWithDoc<&Item::createInfo>(type, L, "createInfo", "number", "Creation flags");
	BindMemberWithDoc<&Item::type>(type, L, "type", "ItemType", "Item type");
	BindMemberWithDoc<&Item::animFlag>(type, L, "animFlag", "boolean", "Animation flag");
	BindPosition(type, L, "Point", "Item world position");
	BindMemberWithDoc<&Item::delFlag>(type, L, "delFlag", "boolean", "Deletion flag");
	BindMemberWithDoc<&Item::selectionRegion>(type, L, "selectionRegion", "number", "Selection region");
	BindMemberWithDoc<&Item::postDraw>(type, L, "postDraw", "boolean", "Post-draw flag");
	BindMemberWithDoc<&Item::identified>(type, L, "identified", "boolean", "Identified flag");
	BindMemberWithDoc<&Item::magical>(type, L, "magical", "number", "Item quality");
	// The two names are character arrays, so they go through getter and setter functions instead
	// of being bound as fields.
	BindProperty<&GetNameText, &SetName>(type, L, "name", "string", "Item name");
	BindProperty<&GetINameText, &SetIName>(type, L, "iName", "string", "Identified item name");
	BindMemberWithDoc<&Item::loc>(type, L, "loc", "ItemEquipType", "Equipment location");
	// The script key differs from the field here: `class` is a reserved word in C++ but an
	// ordinary name in Lua, so `item.class` works in scripts.
	BindMemberWithDoc<&Item::itemClass>(type, L, "class", "ItemClass", "Item class");
	BindMemberWithDoc<&Item::curs>(type, L, "curs", "number", "Cursor index");
	BindMemberWithDoc<&Item::value>(type, L, "value", "number", "Item value");
	BindMemberWithDoc<&Item::ivalue>(type, L, "ivalue", "number", "Identified item value");
	BindMemberWithDoc<&Item::minDam>(type, L, "minDam", "number", "Minimum damage");
	BindMemberWithDoc<&Item::maxDam>(type, L, "maxDam", "number", "Maximum damage");
	BindMemberWithDoc<&Item::AC>(type, L, "AC", "number", "Armor class");
	BindMemberWithDoc<&Item::flags>(type, L, "flags", "ItemSpecialEffect", "Special effect flags");
	BindMemberWithDoc<&Item::miscId>(type, L, "miscId", "ItemMiscID", "Miscellaneous ID");
	BindMemberWithDoc<&Item::spell>(type, L, "spell", "SpellID", "Spell");
	BindMemberWithDoc<&Item::IDidx>(type, L, "IDidx", "ItemIndex", "Base item index");
	BindMemberWithDoc<&Item::charges>(type, L, "charges", "number", "Number of charges");
	BindMemberWithDoc<&Item::maxCharges>(type, L, "maxCharges", "number", "Maximum charges");
	BindMemberWithDoc<&Item::durability>(type, L, "durability", "number", "Durability");
	BindMemberWithDoc<&Item::maxDur>(type, L, "maxDur", "number", "Maximum durability");
	BindMemberWithDoc<&Item::PLDam>(type, L, "PLDam", "number", "Damage % bonus");
	BindMemberWithDoc<&Item::PLToHit>(type, L, "PLToHit", "number", "Chance to hit bonus");
	BindMemberWithDoc<&Item::PLAC>(type, L, "PLAC", "number", "Armor class % bonus");
	BindMemberWithDoc<&Item::PLStr>(type, L, "PLStr", "number", "Strength bonus");
	BindMemberWithDoc<&Item::PLMag>(type, L, "PLMag", "number", "Magic bonus");
	BindMemberWithDoc<&Item::PLDex>(type, L, "PLDex", "number", "Dexterity bonus");
	BindMemberWithDoc<&Item::PLVit>(type, L, "PLVit", "number", "Vitality bonus");
	BindMemberWithDoc<&Item::PLFR>(type, L, "PLFR", "number", "Fire resistance bonus");
	BindMemberWithDoc<&Item::PLLR>(type, L, "PLLR", "number", "Lightning resistance bonus");
	BindMemberWithDoc<&Item::PLMR>(type, L, "PLMR", "number", "Magic resistance bonus");
	BindMemberWithDoc<&Item::PLMana>(type, L, "PLMana", "number", "Mana bonus");
	BindMemberWithDoc<&Item::PLHP>(type, L, "PLHP", "number", "Life bonus");
	BindMemberWithDoc<&Item::PLDamMod>(type, L, "PLDamMod", "number", "Damage modifier bonus");
	BindMemberWithDoc<&Item::PLGetHit>(type, L, "PLGetHit", "number", "Damage from enemies bonus");
	BindMemberWithDoc<&Item::PLLight>(type, L, "PLLight", "number", "Light bonus");
	BindMemberWithDoc<&Item::splLvlAdd>(type, L, "splLvlAdd", "number", "Spell level bonus");
	BindMemberWithDoc<&Item::request>(type, L, "request", "boolean", "Request flag");
	BindMemberWithDoc<&Item::uid>(type, L, "uid", "number", "Unique item ID");
	BindMemberWithDoc<&Item::fMinDam>(type, L, "fMinDam", "number", "Fire minimum damage");
	BindMemberWithDoc<&Item::fMaxDam>(type, L, "fMaxDam", "number", "Fire maximum damage");
	BindMemberWithDoc<&Item::lMinDam>(type, L, "lMinDam", "number", "Lightning minimum damage");
	BindMemberWithDoc<&Item::lMaxDam>(type, L, "lMaxDam", "number", "Lightning maximum damage");
	BindMemberWithDoc<&Item::PLEnAc>(type, L, "PLEnAc", "number", "Damage target AC bonus");
	BindMemberWithDoc<&Item::prePower>(type, L, "prePower", "ItemEffectType", "Prefix power");
	BindMemberWithDoc<&Item::sufPower>(type, L, "sufPower", "ItemEffectType", "Suffix power");
	BindMemberWithDoc<&Item::vAdd1>(type, L, "vAdd1", "number", "Value addition 1");
	BindMemberWithDoc<&Item::vMult1>(type, L, "vMult1", "number", "Value multiplier 1");
	BindMemberWithDoc<&Item::vAdd2>(type, L, "vAdd2", "number", "Value addition 2");
	BindMemberWithDoc<&Item::vMult2>(type, L, "vMult2", "number", "Value multiplier 2");
	BindMemberWithDoc<&Item::minStr>(type, L, "minStr", "number", "Minimum strength required");
	BindMemberWithDoc<&Item::minMag>(type, L, "minMag", "number", "Minimum magic required");
	BindMemberWithDoc<&Item::minDex>(type, L, "minDex", "number", "Minimum dexterity required");
	BindMemberWithDoc<&Item::statFlag>(type, L, "statFlag", "boolean", "Equippable flag");
	BindMemberWithDoc<&Item::damAcFlags>(type, L, "damAcFlags", "ItemSpecialEffectAm", "Secondary special effect flags");
	BindMemberWithDoc<&Item::buff>(type, L, "buff", "number", "Secondary creation flags");
	// Bound by hand because PopItem works on the Lua stack itself. The function has to be on top
	// of the stack when add_member is called.
	lua_pushcfunction(L, PopItem);
	luabind::detail::add_member(L, ItemTypeName, "member", "pop");
	PutMemberDoc(type, L, "pop", "() -> Item", "Clears this item and returns the old value", MemberKind::Method);
	BindMethod<&ClearItem>(type, L, "clear", "() -> void", "Resets the item");
	BindMethod<&IsEmpty>(type, L, "isEmpty", "() -> boolean", "Checks whether this item is empty");
	BindMethod<&IsEquipment>(type, L, "isEquipment", "() -> boolean", "Checks if item is equipment");
	BindMethod<&IsWeapon>(type, L, "isWeapon", "() -> boolean", "Checks if item is a weapon");
	BindMethod<&IsArmor>(type, L, "isArmor", "() -> boolean", "Checks if item is armor");
	BindMethod<&IsGold>(type, L, "isGold", "() -> boolean", "Checks if item is gold");
	BindMethod<&IsHelm>(type, L, "isHelm", "() -> boolean", "Checks if item is a helm");
	BindMethod<&IsShield>(type, L, "isShield", "() -> boolean", "Checks if item is a shield");
	BindMethod<&IsJewelry>(type, L, "isJewelry", "() -> boolean", "Checks if item is jewelry");
	BindMethod<&IsScroll>(type, L, "isScroll", "() -> boolean", "Checks if item is a scroll");
	BindMethod<&IsScrollOf>(type, L, "isScrollOf", "(spell: SpellID) -> boolean", "Checks if item is a scroll of a given spell");
	BindMethod<&IsRune>(type, L, "isRune", "() -> boolean", "Checks if item is a rune");
	BindMethod<&IsRuneOf>(type, L, "isRuneOf", "(spell: SpellID) -> boolean", "Checks if item is a rune of a given spell");
	BindMethod<&IsUsable>(type, L, "isUsable", "() -> boolean", "Checks if item is usable");
	BindMethod<&KeyAttributesMatch>(type, L, "keyAttributesMatch", "(seed: number, idx: number, createInfo: number) -> boolean", "Checks if key attributes match");
	BindMethod<&GetTextColor>(type, L, "getTextColor", "() -> UiFlags", "Gets the text color");
	BindMethod<&GetTextColorWithStatCheck>(type, L, "getTextColorWithStatCheck", "() -> UiFlags", "Gets the text color with stat check");
	BindMethod<&SetNewAnimation>(type, L, "setNewAnimation", "(showAnimation: boolean) -> void", "Sets the new animation");
	// Also bound by hand, for the sake of its Player argument; the key must be the same in
	// add_member and PutMemberDoc, or the documentation would describe a member that doesn't
	// exist.
	lua_pushcfunction(L, UpdateRequiredStatsCache);
	luabind::detail::add_member(L, ItemTypeName, "member", "updateRequiredStatsCacheForPlayer");
	PutMemberDoc(type, L, "updateRequiredStatsCacheForPlayer", "(player: Player) -> void", "Updates the required stats cache", MemberKind::Method);
	BindMethod<&GetDisplayName>(type, L, "getName", "() -> string", "Gets the translated item name");
}

// The script gets its own record, so what it writes there doesn't reach `item`, and `item` needn't
// outlive the call.
void PushItemValue(lua_State *L, const Item &item)
{
	ItemType_::push_value(L, item);
}

void BuildItemsModule(lua_State *L, int table)
{
	// A relative index would go stale once something is pushed: with three values on the stack, -1
	// means slot 3, but after one more push it means slot 4. Turning it into 3 at the start keeps
	// it pointing at the module table.
	table = lua_absindex(L, table);
	InitItemUserType(L);
	for (const EnumTable &enumTable : EnumTables)
		RegisterEnumTable(L, enumTable);
	BindWithSignature<&AddItemRows>(L, table, "addItemDataFromTsv", "(path: string, baseMappingId: number)");
	BindWithSignature<&AddUniqueItemRows>(L, table, "addUniqueItemDataFromTsv", "(path: string, baseMappingId: number)");
	// Runs after the loop above, which creates the globals being published here. The names must
	// match those in EnumTables.
	for (const char *name : { "ItemType", "ItemEquipType", "ItemClass", "ItemMiscID", "ItemEffectType", "ItemIndex", "ItemSpecialEffect", "ItemSpecialEffectAm", "SpellID" })
		PublishGlobal(L, table, name);
}

// Passes on the module's name and its build function; no type or table is created at this point,
// as that needs the Lua state BuildItemsModule is given.
void RegisterItemScriptModule()
{
	RegisterLuaModule({ .name = "morvellianz.items", .build = BuildItemsModule });
}

} // namespace morvellian
