#pragma once
// The missile data tables: per missile kind (txtdata\missiles\misdat.tsv, row N is `MissileID` N) its
// creation and per-tick handlers, sounds, graphic, damage type and blocking; per missile graphic
// (txtdata\missiles\missile_sprites.tsv, row N is `MissileGraphicId` N) its sprite files and animation
// timing. Also the loading and releasing of the missiles' sprites.
//
// Handlers are named in the table and stored as handler ids; the missile area runs the handler of each id.
// Identical 16-direction frame-delay and frame-length arrays are stored once and referred to by index.
// Every bad cell ends the program through the data layer's fatal-error path.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/clx_sprite.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

class DataFile;

/// The creation handlers, by their names in the table (None: no handler).
enum class MissileAddFn : uint8_t {
	None = 0,
	AddOpenNest,
	AddRuneOfFire,
	AddRuneOfLight,
	AddRuneOfNova,
	AddRuneOfImmolation,
	AddRuneOfStone,
	AddReflect,
	AddBerserk,
	AddHorkSpawn,
	AddJester,
	AddStealPotions,
	AddStealMana,
	AddSpectralArrow,
	AddWarp,
	AddLightningWall,
	AddBigExplosion,
	AddImmolation,
	AddLightningBow,
	AddMana,
	AddMagi,
	AddRingOfFire,
	AddSearch,
	AddChargedBoltBow,
	AddElementalArrow,
	AddArrow,
	AddPhasing,
	AddFirebolt,
	AddMagmaBall,
	AddTeleport,
	AddNovaBall,
	AddFireWall,
	AddFireball,
	AddLightningControl,
	AddLightning,
	AddMissileExplosion,
	AddWeaponExplosion,
	AddTownPortal,
	AddFlashBottom,
	AddFlashTop,
	AddManaShield,
	AddFlameWave,
	AddGuardian,
	AddChainLightning,
	AddRhino,
	AddGenericMagicMissile,
	AddAcid,
	AddAcidPuddle,
	AddStoneCurse,
	AddGolem,
	AddApocalypseBoom,
	AddHealing,
	AddHealOther,
	AddElemental,
	AddIdentify,
	AddWallControl,
	AddInfravision,
	AddFlameWaveControl,
	AddNova,
	AddRage,
	AddItemRepair,
	AddStaffRecharge,
	AddTrapDisarm,
	AddApocalypse,
	AddInferno,
	AddInfernoControl,
	AddChargedBolt,
	AddHolyBolt,
	AddResurrect,
	AddResurrectBeam,
	AddTelekinesis,
	AddBoneSpirit,
	AddRedPortal,
	AddVhorakApocalypse,
};

/// The per-tick handlers, by their names in the table (None: no handler).
enum class MissileProcessFn : uint8_t {
	None = 0,
	ProcessElementalArrow,
	ProcessArrow,
	ProcessGenericProjectile,
	ProcessNovaBall,
	ProcessAcidPuddle,
	ProcessFireWall,
	ProcessFireball,
	ProcessHorkSpawn,
	ProcessRune,
	ProcessLightningWall,
	ProcessBigExplosion,
	ProcessLightningBow,
	ProcessRingOfFire,
	ProcessSearch,
	ProcessImmolation,
	ProcessSpectralArrow,
	ProcessLightningControl,
	ProcessLightning,
	ProcessTownPortal,
	ProcessFlashBottom,
	ProcessFlashTop,
	ProcessFlameWave,
	ProcessGuardian,
	ProcessChainLightning,
	ProcessWeaponExplosion,
	ProcessMissileExplosion,
	ProcessAcidSplate,
	ProcessTeleport,
	ProcessStoneCurse,
	ProcessApocalypseBoom,
	ProcessRhino,
	ProcessWallControl,
	ProcessInfravision,
	ProcessApocalypse,
	ProcessFlameWaveControl,
	ProcessNova,
	ProcessRage,
	ProcessInferno,
	ProcessInfernoControl,
	ProcessChargedBolt,
	ProcessHolyBolt,
	ProcessElemental,
	ProcessBoneSpirit,
	ProcessResurrectBeam,
	ProcessRedPortal,
};

/// The missile graphics, in the order of the sprite table; None is no graphic.
enum class MissileGraphicId : uint8_t {
	Arrow = 0,
	Fireball,
	Guardian,
	Lightning,
	FireWall,
	MagmaBallExplosion,
	TownPortal,
	FlashBottom,
	FlashTop,
	ManaShield,
	BloodHit,
	BoneHit,
	MetalHit,
	FireArrow,
	DoomSerpents,
	Golem,
	Spurt,
	ApocalypseBoom,
	StoneCurseShatter,
	BigExplosion,
	Inferno,
	ThinLightning,
	BloodStar,
	BloodStarExplosion,
	MagmaBall,
	Krull,
	ChargedBolt,
	HolyBolt,
	HolyBoltExplosion,
	LightningArrow,
	FireArrowExplosion,
	Acid,
	AcidSplat,
	AcidPuddle,
	Etherealize,
	Elemental,
	Resurrect,
	BoneSpirit,
	RedPortal,
	VhorakApocalypseBoom,
	BloodStarBlue,
	BloodStarBlueExplosion,
	BloodStarYellow,
	BloodStarYellowExplosion,
	BloodStarRed,
	BloodStarRedExplosion,
	HorkSpawn,
	Reflect,
	OrangeFlare,
	BlueFlare,
	RedFlare,
	YellowFlare,
	Rune,
	YellowFlareExplosion,
	BlueFlareExplosion,
	RedFlareExplosion,
	BlueFlare2,
	OrangeFlareExplosion,
	BlueFlareExplosion2,
	None,
};
inline constexpr uint8_t MissileGraphicNone = static_cast<uint8_t>(MissileGraphicId::None);

enum class DamageType : uint8_t {
	Physical = 0,
	Fire = 1,
	Lightning = 2,
	Magic = 3,
	Acid = 4
};

/// `MissileData::flags`: the damage type in bits 0-2, and these.
inline constexpr uint8_t MissileDamageTypeMask = 7;
inline constexpr uint8_t MissileFlagArrow = 16;
inline constexpr uint8_t MissileFlagInvisible = 32;

enum class MissileMovementDistribution : uint8_t {
	None = 0,
	Blockable = 1,
	Unblockable = 2
};

/// `MissileSpriteData::flags`: one value, not a bit set.
enum class MissileGraphicFlags : uint8_t {
	None = 0,
	MonsterOwned = 1,
	NotAnimated = 2
};

struct MissileData {
	using AddFn = MissileAddFn;
	using ProcessFn = MissileProcessFn;

	AddFn addFn = AddFn::None;
	ProcessFn processFn = ProcessFn::None;
	int16_t castSound = -1;
	int16_t hitSound = -1;
	MissileGraphicId graphic = MissileGraphicId::None;
	uint8_t flags = 0;
	MissileMovementDistribution movementDistribution = MissileMovementDistribution::None;

	[[nodiscard]] DamageType damageType() const { return static_cast<DamageType>(flags & MissileDamageTypeMask); }
	[[nodiscard]] bool isArrow() const { return (flags & MissileFlagArrow) != 0; }
};

struct MissileSpriteData {
	/// One list, or a sheet of one list per direction; empty until loaded.
	OwnedClxSpriteSet sprite;
	uint16_t width = 0;
	int8_t width2 = 0;
	/// The file name stem under "missiles\".
	std::string name;
	/// 1: one file; otherwise one file per direction.
	uint8_t numFrames = 0;
	MissileGraphicFlags flags = MissileGraphicFlags::None;
	uint8_t frameDelayIndex = 0;
	uint8_t frameLengthIndex = 0;
};

using MissileFrameArray = std::array<uint8_t, 16>;

extern std::vector<MissileData> MissileDataTable;
extern std::vector<MissileSpriteData> MissileSpriteTable;
extern std::vector<MissileFrameArray> MissileFrameDelayArrays;
extern std::vector<MissileFrameArray> MissileFrameLengthArrays;

/// Loads the sprite table, then the missile table (at start-up and again after the mods' scripts).
void LoadMissileTables();
void LoadMissileData();
/// Also drops every loaded missile sprite.
void LoadMissileSprites();
/// The loaders over a table whose header has been skipped (`path` names it in errors).
void LoadMissileDataRows(const DataFile &file, std::string_view path);
void LoadMissileSpriteRows(const DataFile &file, std::string_view path);

/// The row of a missile kind; the caller passes a kind the table has.
[[nodiscard]] const MissileData &GetMissileData(MissileID id);
/// The row of a graphic; the caller passes a graphic the table has.
[[nodiscard]] MissileSpriteData &GetMissileSpriteData(uint8_t graphic);
/// The number of sprite records.
[[nodiscard]] std::size_t GetMissileDataCount();
/// The frame delay and frame count of a direction 0..15.
[[nodiscard]] uint8_t GetMissileFrameDelay(const MissileSpriteData &sprite, int direction);
[[nodiscard]] uint8_t GetMissileFrameLength(const MissileSpriteData &sprite, int direction);
/// The position of an equal array in the list, appending the array when there is none.
uint8_t InternMissileFrameArray(std::vector<MissileFrameArray> &list, const MissileFrameArray &array);

/// Loads one graphic's sprites unless they are loaded or it has no files. A missing single file gives the
/// reader's text; a missing file of a per-direction graphic is fatal.
std::expected<void, std::string> LoadMissileGraphics(MissileSpriteData &sprite);
/// Loads every graphic that monsters do not own (nothing without graphics); stops at the first error.
std::expected<void, std::string> InitMissileGraphics();
/// Releases every graphic's sprites; the tables stay.
void FreeMissileGraphics();

/// The handler names of the table, in id order from the id after None.
std::span<const std::string_view> MissileAddFnNames();
std::span<const std::string_view> MissileProcessFnNames();
/// The graphic names, in id order (None has no name).
std::span<const std::string_view> MissileGraphicNames();

// Cell parsers; the error is the text shown under the invalid-value message.
std::expected<MissileAddFn, std::string> ParseMissileAddFn(std::string_view name);
std::expected<MissileProcessFn, std::string> ParseMissileProcessFn(std::string_view name);
std::expected<int16_t, std::string> ParseMissileCastSound(std::string_view name);
std::expected<int16_t, std::string> ParseMissileHitSound(std::string_view name);
/// The empty text is None.
std::expected<MissileGraphicId, std::string> ParseMissileGraphicId(std::string_view name);
std::expected<uint8_t, std::string> ParseMissileDataFlag(std::string_view name);
std::expected<MissileGraphicFlags, std::string> ParseMissileGraphicFlags(std::string_view name);
std::expected<MissileMovementDistribution, std::string> ParseMissileMovementDistribution(std::string_view name);

} // namespace morvellian
