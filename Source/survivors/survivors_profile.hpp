#pragma once
// The Survivors meta-progress profile: Soul Shards, lifetime totals and bests, the difficulties, auto
// melee and the four permanent gifts; its text file "survivors-profile.dat" in the save folder with a
// FNV-1a checksum line and a backup; hunts, gift purchases and the camp settings; and the camp screen's
// status message. A file that exists but cannot be read (nor its backup) is never overwritten.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvellian {

struct SurvivorsProfile {
	uint32_t soulShards = 0;
	uint32_t kills = 0;
	uint32_t hunts = 0;
	uint32_t acts = 0;
	uint32_t bosses = 0;
	uint32_t victories = 0;
	uint32_t bestSeconds = 0;
	uint32_t bestLevel = 0;
	uint32_t unlockedDifficulty = 0;
	uint32_t selectedDifficulty = 0;
	bool autoMelee = true;
	std::array<uint32_t, 4> giftRank {};

	bool operator==(const SurvivorsProfile &) const = default;
};

struct SurvivorsGiftBonuses {
	int32_t damageBonus = 0;
	int32_t cooldownRank = 0;
	int32_t pickupRadiusBonus = 0;
	int32_t maxLifeBonus = 0;
	int32_t rerollBonus = 0;
	bool autoMelee = true;
};

inline constexpr std::size_t MaxProfileFileSize = 4096;

[[nodiscard]] bool ValidateSurvivorsProfile(const SurvivorsProfile &profile);
/// The file text (always version 2); empty when the profile is not valid.
[[nodiscard]] std::string SerializeSurvivorsProfile(const SurvivorsProfile &profile);
/// None when the text is not a valid profile file (version 1 or 2).
[[nodiscard]] std::optional<SurvivorsProfile> ParseSurvivorsProfile(std::string_view bytes);
[[nodiscard]] std::optional<SurvivorsProfile> ReadSurvivorsProfileFile(const std::string &path);
/// Backs the valid existing file up to path + ".bak", then writes the profile atomically. Both files take the
/// existing file's permission bits (a private profile and its backup stay private).
bool WriteSurvivorsProfileFile(const std::string &path, const SurvivorsProfile &profile);
/// Writes path + ".tmp", flushes it and moves it over the target; a failure leaves the target untouched. With
/// `mode` the new file has those permission bits, else those of a regular file it replaces.
bool WriteProfileFileAtomically(const std::string &path, std::string_view bytes, std::optional<uint32_t> mode = std::nullopt);

/// The save folder's "survivors-profile.dat" (a platform path).
[[nodiscard]] std::string SurvivorsProfilePath();
const SurvivorsProfile &GetSurvivorsProfile();
bool LoadSurvivorsProfile();
bool SaveSurvivorsProfile();
bool RecordSurvivorsHunt(uint32_t kills, uint32_t level, uint32_t acts, uint32_t bosses, uint32_t seconds, bool won, uint32_t difficulty);
bool PurchaseSurvivorsGift(uint32_t index);
bool SetSurvivorsDifficulty(uint32_t difficulty);
bool SetSurvivorsAutoMelee(bool on);
[[nodiscard]] uint32_t SurvivorsGiftCost(const SurvivorsProfile &profile, uint32_t index);
[[nodiscard]] uint32_t SurvivorsHuntReward(uint32_t kills, uint32_t acts, uint32_t bosses, bool won);
SurvivorsGiftBonuses GetSurvivorsGiftBonuses();
uint32_t GetSurvivorsSelectedDifficulty();
[[nodiscard]] const std::string &GetSurvivorsProfileStatus();
/// Forgets the loaded profile and its state (a new start of the module; tests).
void ResetSurvivorsProfileState();

} // namespace morvellian
