#pragma once
// The monster data tables: one row per monster type (txtdata\monsters\monstdat.tsv) and per unique monster
// (txtdata\monsters\unique_monstdat.tsv), the built-in type ids, and the names that their columns use.
//
// `MonsterTypeTable` is indexed by the monster type id: slots 0..137 are the built-in ids of
// `MonsterIdNames` (a row with such an id overwrites its slot whole), other ids are appended from slot 138
// in the order they are first read (`ExtraMonsterTypeIds`), up to 200 types. `MonsterSpriteNames` keeps one
// entry per distinct sprite name and is never cleared, so sprite indices stay valid across reloads.
// `LoadMonsterData` rebuilds both tables and raises "MonsterDataLoaded" and "UniqueMonsterDataLoaded",
// through which mods add rows (the scripts' "addMonsterDataFromTsv", "addUniqueMonsterDataFromTsv"). Every
// error in a row ends the program with a message that names the file, row and column; a full table or a
// repeated new id ends it under "Loading Monster Data Failed". Code must not keep references into the
// tables across a load.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_file.hpp"
#include "utils/string_map.hpp"
#include "world/object_data.hpp"

namespace morvellian {

/// The built-in monster type ids.
enum MonsterTypeId : int16_t {
	MT_INVALID = -1,
	MT_NZOMBIE = 0,
	MT_BZOMBIE,
	MT_GZOMBIE,
	MT_YZOMBIE,
	MT_RFALLSP,
	MT_DFALLSP,
	MT_YFALLSP,
	MT_BFALLSP,
	MT_WSKELAX,
	MT_TSKELAX,
	MT_RSKELAX,
	MT_XSKELAX,
	MT_RFALLSD,
	MT_DFALLSD,
	MT_YFALLSD,
	MT_BFALLSD,
	MT_NSCAV,
	MT_BSCAV,
	MT_WSCAV,
	MT_YSCAV,
	MT_WSKELBW,
	MT_TSKELBW,
	MT_RSKELBW,
	MT_XSKELBW,
	MT_WSKELSD,
	MT_TSKELSD,
	MT_RSKELSD,
	MT_XSKELSD,
	MT_INVILORD,
	MT_SNEAK,
	MT_STALKER,
	MT_UNSEEN,
	MT_ILLWEAV,
	MT_LRDSAYTR,
	MT_NGOATMC,
	MT_BGOATMC,
	MT_RGOATMC,
	MT_GGOATMC,
	MT_FIEND,
	MT_BLINK,
	MT_GLOOM,
	MT_FAMILIAR,
	MT_NGOATBW,
	MT_BGOATBW,
	MT_RGOATBW,
	MT_GGOATBW,
	MT_NACID,
	MT_RACID,
	MT_BACID,
	MT_XACID,
	MT_SKING,
	MT_CLEAVER,
	MT_FAT,
	MT_MUDMAN,
	MT_TOAD,
	MT_FLAYED,
	MT_WYRM,
	MT_CAVSLUG,
	MT_DVLWYRM,
	MT_DEVOUR,
	MT_NMAGMA,
	MT_YMAGMA,
	MT_BMAGMA,
	MT_WMAGMA,
	MT_HORNED,
	MT_MUDRUN,
	MT_FROSTC,
	MT_OBLORD,
	MT_BONEDMN,
	MT_REDDTH,
	MT_LTCHDMN,
	MT_UDEDBLRG,
	MT_INCIN,
	MT_FLAMLRD,
	MT_DOOMFIRE,
	MT_HELLBURN,
	MT_STORM,
	MT_RSTORM,
	MT_STORML,
	MT_MAEL,
	MT_BIGFALL,
	MT_WINGED,
	MT_GARGOYLE,
	MT_BLOODCLW,
	MT_DEATHW,
	MT_MEGA,
	MT_GUARD,
	MT_VTEXLRD,
	MT_BALROG,
	MT_NSNAKE,
	MT_RSNAKE,
	MT_BSNAKE,
	MT_GSNAKE,
	MT_NBLACK,
	MT_RTBLACK,
	MT_BTBLACK,
	MT_RBLACK,
	MT_UNRAV,
	MT_HOLOWONE,
	MT_PAINMSTR,
	MT_REALWEAV,
	MT_SUCCUBUS,
	MT_SNOWWICH,
	MT_HLSPWN,
	MT_SOLBRNR,
	MT_COUNSLR,
	MT_MAGISTR,
	MT_CABALIST,
	MT_ADVOCATE,
	MT_GOLEM,
	MT_VHORAK,
	MT_DARKMAGE,
	MT_HELLBOAR,
	MT_STINGER,
	MT_PSYCHORB,
	MT_ARACHNON,
	MT_FELLTWIN,
	MT_HORKSPWN,
	MT_VENMTAIL,
	MT_NECRMORB,
	MT_SPIDLORD,
	MT_LASHWORM,
	MT_TORCHANT,
	MT_HORKDMN,
	MT_DEFILER,
	MT_GRAVEDIG,
	MT_TOMBRAT,
	MT_FIREBAT,
	MT_SKLWING,
	MT_LICH,
	MT_CRYPTDMN,
	MT_HELLBAT,
	MT_BONEDEMN,
	MT_ARCHLICH,
	MT_BICLOPS,
	MT_FLESTHNG,
	MT_REAPER,
	MT_DARAZO,
	NUM_DEFAULT_MTYPES,
};
inline constexpr int MaxMonsterTypes = 200;

/// AI ids; "Invalid" (-1) and "FireMan" have no routine.
enum class MonsterAiId : int8_t {
	Invalid = -1,
	Zombie,
	Fat,
	SkeletonMelee,
	SkeletonRanged,
	Scavenger,
	Rhino,
	GoatMelee,
	GoatRanged,
	Fallen,
	Magma,
	SkeletonKing,
	Bat,
	Gargoyle,
	Butcher,
	Succubus,
	Sneak,
	Storm,
	FireMan,
	Vodirev,
	Acid,
	AcidUnique,
	Golem,
	Duve,
	Dezozidov,
	Snake,
	Counselor,
	Mega,
	Vhorak,
	Vadavaz,
	VadavazSuccubus,
	Zivuravar,
	Warlord,
	FireBat,
	Torchant,
	HorkDemon,
	Lich,
	ArchLich,
	Psychorb,
	Necromorb,
	BoneDemon,
};
inline constexpr int MonsterAiCount = 40;

enum class MonsterAvailability : uint8_t {
	Never = 0,
	Always = 1,
	Retail = 2
};
enum class MonsterClass : uint8_t {
	Undead = 0,
	Demon = 1,
	Animal = 2
};
enum class UniqueMonsterPack : uint8_t {
	None = 0,
	Independent = 1,
	Leashed = 2
};

/// `abilityFlags` and the monster's flags.
enum MonsterFlag : uint16_t {
	MFLAG_HIDDEN = 0x1,
	MFLAG_LOCK_ANIMATION = 0x2,
	MFLAG_ALLOW_SPECIAL = 0x4,
	/// The monster's hit chances are its own (`Monster::golemHitChance`), not its type's: a player's golem
	/// and a Survivors monster scaled to its hunt. The monster data cannot set it.
	MFLAG_OWN_HIT_CHANCE = 0x8,
	MFLAG_TARGETS_MONSTER = 0x10,
	MFLAG_GOLEM = 0x20,
	MFLAG_QUEST_COMPLETE = 0x40,
	MFLAG_KNOCKBACK = 0x80,
	MFLAG_SEARCH = 0x100,
	MFLAG_CAN_OPEN_DOOR = 0x200,
	MFLAG_NO_ENEMY = 0x400,
	MFLAG_BERSERK = 0x800,
	MFLAG_NOLIFESTEAL = 0x1000,
};

/// `MonsterResistance` bits.
enum MonsterResistance : uint16_t {
	RESIST_MAGIC = 0x1,
	RESIST_FIRE = 0x2,
	RESIST_LIGHTNING = 0x4,
	IMMUNE_MAGIC = 0x8,
	IMMUNE_FIRE = 0x10,
	IMMUNE_LIGHTNING = 0x20,
	IMMUNE_ACID = 0x80,
};

/// Animation kinds in file-letter order "nwahds".
inline constexpr int MonsterAnimCount = 6;

struct MonsterTypeRecord {
	std::string name;
	std::string soundSuffix;
	std::string trnFile;
	uint16_t spriteIndex = 0;
	MonsterAvailability availability = MonsterAvailability::Never;
	uint16_t width = 0;
	uint16_t image = 0;
	bool hasSpecial = false;
	bool hasSpecialSound = false;
	std::array<int8_t, MonsterAnimCount> frames {};
	std::array<int8_t, MonsterAnimCount> rate {};
	int8_t minDunLvl = 0;
	int8_t maxDunLvl = 0;
	int8_t level = 0;
	uint16_t hitPointsMinimum = 0;
	uint16_t hitPointsMaximum = 0;
	MonsterAiId ai = MonsterAiId::Invalid;
	uint16_t abilityFlags = 0;
	uint8_t intelligence = 0;
	uint8_t toHit = 0;
	int8_t animFrameNum = 0;
	uint8_t minDamage = 0;
	uint8_t maxDamage = 0;
	uint8_t toHitSpecial = 0;
	int8_t animFrameNumSpecial = 0;
	uint8_t minDamageSpecial = 0;
	uint8_t maxDamageSpecial = 0;
	uint8_t reducePlayerStrength = 0;
	uint8_t reducePlayerMagic = 0;
	uint8_t reducePlayerDexterity = 0;
	uint8_t reducePlayerVitality = 0;
	uint8_t reducePlayerMaxHP = 0;
	uint8_t reducePlayerMaxMana = 0;
	uint8_t armorClass = 0;
	MonsterClass monsterClass = MonsterClass::Undead;
	uint8_t resistance = 0;
	uint8_t resistanceHell = 0;
	uint8_t selectionRegion = 0;
	uint16_t treasure = 0;
	uint16_t exp = 0;
};

struct UniqueMonsterRecord {
	int16_t type = MT_INVALID;
	std::string name;
	std::string trnName;
	uint8_t level = 0;
	uint16_t maxHp = 0;
	MonsterAiId ai = MonsterAiId::Invalid;
	uint8_t intelligence = 0;
	uint8_t minDamage = 0;
	uint8_t maxDamage = 0;
	uint16_t resistance = 0;
	uint8_t reducePlayerStrength = 0;
	uint8_t reducePlayerMagic = 0;
	uint8_t reducePlayerDexterity = 0;
	uint8_t reducePlayerVitality = 0;
	uint8_t reducePlayerMaxHP = 0;
	uint8_t reducePlayerMaxMana = 0;
	UniqueMonsterPack monsterPack = UniqueMonsterPack::None;
	uint8_t customToHit = 0;
	uint8_t customArmorClass = 0;
	int16_t talkMessage = -1;
};
/// A monster names its unique row in a byte whose 255 means "not unique".
inline constexpr size_t MaxUniqueMonsters = 255;

/// Treasure words.
inline constexpr uint16_t TreasureNone = 0x4000;
inline constexpr uint16_t TreasureUniqueItem = 0x8000;

extern std::vector<MonsterTypeRecord> MonsterTypeTable;
extern std::vector<UniqueMonsterRecord> UniqueMonsterTable;
extern StringMap<int16_t> ExtraMonsterTypeIds;
extern std::vector<std::string> MonsterSpriteNames;

/// The 140 names of the built-in ids in value order: "MT_INVALID" (-1) ... "NUM_DEFAULT_MTYPES" (138).
std::span<const std::string_view> MonsterIdNames();
/// The 41 AI names in value order: "Invalid" (-1), "Zombie" (0) ... "BoneDemon" (39).
std::span<const std::string_view> MonsterAiIdNames();

// Name parsers: the value, or the detail text of the error.
std::expected<int16_t, std::string> ParseMonsterTypeId(std::string_view name);
std::expected<MonsterAiId, std::string> ParseMonsterAiId(std::string_view name);
std::expected<MonsterAvailability, std::string> ParseMonsterAvailability(std::string_view name);
std::expected<MonsterClass, std::string> ParseMonsterClass(std::string_view name);
std::expected<uint16_t, std::string> ParseMonsterAbilityFlag(std::string_view name);
std::expected<uint16_t, std::string> ParseResistanceFlag(std::string_view name);
std::expected<uint16_t, std::string> ParseMonsterTreasure(std::string_view text);
std::expected<UniqueMonsterPack, std::string> ParseUniqueMonsterPack(std::string_view name);

/// Reads every row of a monstdat-format file into the type table; with `grow`, room for the file's rows
/// is reserved first.
void LoadMonsterTypeRows(DataFile &file, std::string_view fileName, bool grow);
/// Appends every row of a unique_monstdat-format file.
void LoadUniqueMonsterRows(DataFile &file, std::string_view fileName);

/// Loads both tables from scratch, giving scripts their turn after each.
void LoadMonsterData();

[[nodiscard]] const std::string &GetMonsterSpriteName(const MonsterTypeRecord &record);
[[nodiscard]] size_t MonsterSpriteNameCount();

} // namespace morvellian
