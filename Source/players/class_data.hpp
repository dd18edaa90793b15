#pragma once
// The class tables and the experience table, read from data files: the class list
// (txtdata\classes\classdat.tsv), and for every class from its folder the attributes with the life and
// mana factors, the starting loadout, the sprite names and frame widths, the animation frame counts and
// the speech sounds; and the experience thresholds (txtdata\Experience.tsv).
//
// `LoadClassData` replaces every table; every error in a file ends the program with its message. The
// getters take a class number below `GetNumPlayerClasses()`; a number at or above it ends the program
// instead of reading past the tables. Life and mana factors are fixed point in 1/64 units.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "world/spell_data.hpp"

namespace morvellian {

inline constexpr std::size_t MaxPlayerClasses = 255;
inline constexpr int NumHeroSpeeches = 103;

enum class PlayerClassFlag : uint8_t {
	None = 0,
	CriticalStrike = 1,
	DualWield = 2,
	IronSkin = 4,
	NaturalResistance = 8
};

struct ClassData {
	std::string className;
	std::string folderName;
	uint8_t portrait = 0;
	std::string inventoryPicture;
};

struct ClassAttributes {
	uint8_t classFlags = 0; ///< PlayerClassFlag bits
	uint8_t baseStr = 0;
	uint8_t baseMag = 0;
	uint8_t baseDex = 0;
	uint8_t baseVit = 0;
	uint8_t maxStr = 0;
	uint8_t maxMag = 0;
	uint8_t maxDex = 0;
	uint8_t maxVit = 0;
	int16_t adjLife = 0;
	int16_t adjMana = 0;
	int16_t lvlLife = 0;
	int16_t lvlMana = 0;
	int16_t chrLife = 0;
	int16_t chrMana = 0;
	int16_t itmLife = 0;
	int16_t itmMana = 0;

	[[nodiscard]] bool HasFlag(PlayerClassFlag flag) const { return (classFlags & static_cast<uint8_t>(flag)) != 0; }
};

struct ClassCombatData {
	uint8_t blockBonus = 0;
	uint8_t baseMeleeToHit = 0;
	uint8_t baseRangedToHit = 0;
	uint8_t baseMagicToHit = 0;
};

struct ClassStartingLoadout {
	SpellID skill = SpellID::Null;
	SpellID spell = SpellID::Null;
	uint8_t spellLevel = 0;
	std::array<int16_t, 5> items {};
	uint16_t gold = 0;
};

struct ClassSprites {
	std::string classPath;
	char classChar = 0;
	std::string trn;
	uint8_t stand = 0;
	uint8_t walk = 0;
	uint8_t attack = 0;
	uint8_t bow = 0;
	uint8_t swHit = 0;
	uint8_t block = 0;
	uint8_t lightning = 0;
	uint8_t fire = 0;
	uint8_t magic = 0;
	uint8_t death = 0;
};

struct ClassAnimationData {
	int8_t unarmedFrames = 0;
	int8_t unarmedActionFrame = 0;
	int8_t unarmedShieldFrames = 0;
	int8_t unarmedShieldActionFrame = 0;
	int8_t swordFrames = 0;
	int8_t swordActionFrame = 0;
	int8_t swordShieldFrames = 0;
	int8_t swordShieldActionFrame = 0;
	int8_t bowFrames = 0;
	int8_t bowActionFrame = 0;
	int8_t axeFrames = 0;
	int8_t axeActionFrame = 0;
	int8_t maceFrames = 0;
	int8_t maceActionFrame = 0;
	int8_t maceShieldFrames = 0;
	int8_t maceShieldActionFrame = 0;
	int8_t staffFrames = 0;
	int8_t staffActionFrame = 0;
	int8_t idleFrames = 0;
	int8_t walkingFrames = 0;
	int8_t blockingFrames = 0;
	int8_t deathFrames = 0;
	int8_t castingFrames = 0;
	int8_t recoveryFrames = 0;
	int8_t townIdleFrames = 0;
	int8_t townWalkingFrames = 0;
	int8_t castingActionFrame = 0;
};

/// The hero speech names in id order (the lines of sounds.tsv).
std::span<const std::string_view> HeroSpeechNames();
/// The lines of animations.tsv in file order.
std::span<const std::string_view> ClassAnimationNames();

/// The experience table, then the class list, then every class's files.
void LoadClassData();

[[nodiscard]] std::size_t GetNumPlayerClasses();
[[nodiscard]] const ClassData &GetClassData(uint8_t playerClass);
[[nodiscard]] const ClassAttributes &GetClassAttributes(uint8_t playerClass);
[[nodiscard]] const ClassCombatData &GetClassCombatData(uint8_t playerClass);
[[nodiscard]] const ClassStartingLoadout &GetClassStartingLoadout(uint8_t playerClass);
[[nodiscard]] const ClassSprites &GetClassSprites(uint8_t playerClass);
[[nodiscard]] const ClassAnimationData &GetClassAnimationData(uint8_t playerClass);
/// The sound of that speech for the class; -1 when the class has none for it.
[[nodiscard]] int16_t GetClassSpeechSound(uint8_t playerClass, int speech);

/// Number of experience thresholds (at most 255): the highest character level.
[[nodiscard]] uint8_t ExperienceTableMaxLevel();
/// 0 for level 0; the threshold of the level; the last one above the highest level.
[[nodiscard]] uint32_t GetExperienceThreshold(int level);

enum class FixedPointError : uint8_t {
	NotANumber,
	OutOfRange
};
/// A number with up to seven fraction digits as signed 16-bit 64ths, halves rounding up ("1.5" is 96,
/// "-0.5" is -32); a value outside the 16 bits is out of range, never wrapped.
std::expected<int16_t, FixedPointError> ParseFixedPoint64(std::string_view text);

} // namespace morvellian
