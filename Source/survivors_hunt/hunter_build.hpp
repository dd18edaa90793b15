#pragma once
// A Survivors hunter's build: its ten weapons and six passives with their ranks, the gifts it banished, the
// level-up draft of three offers with its rerolls, skips and banishes, and the seeded generator that draws
// the offers. Four builds, one per hunter slot; the gift operations work on the selected one.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "survivors/survivors_profile.hpp"

namespace morvellian {

struct Player;

/// A gift's id: 0 to 9 the weapons, 10 to 15 the passives (passive index = id - 10), 16 to 18 the rites;
/// `GiftNone` in an offer slot means no offer.
using GiftId = uint32_t;

inline constexpr uint32_t GiftWeaponCount = 10;
inline constexpr uint32_t GiftPassiveCount = 6;
inline constexpr GiftId GiftFirstPassive = 10;
inline constexpr GiftId GiftFirstRite = 16;
inline constexpr GiftId GiftBloodRite = 16;
inline constexpr GiftId GiftLifeRite = 17;
inline constexpr GiftId GiftSoulRite = 18;
inline constexpr GiftId GiftNone = 19;
inline constexpr uint32_t HunterWeaponSlots = 6;
inline constexpr uint32_t HunterBuildSlots = 4;

enum GiftPassive : uint32_t {
	PassiveMight,
	PassiveQuickening,
	PassiveSoulReach,
	PassiveFortitude,
	PassiveRenewal,
	PassiveMultiplicity
};

struct WeaponGift {
	const char *name;
	const char *evolvedName;
	const char *description;
	uint32_t partner; ///< passive index
	uint32_t cooldownMs;
	uint32_t damagePercent;
	const char *evolutionText;
};
[[nodiscard]] const WeaponGift &GetWeaponGift(uint32_t weapon);

/// The part of a build that the host record and the cooperative checkpoints carry.
struct HunterBuildSnapshot {
	std::array<uint32_t, GiftWeaponCount> weaponRanks {};
	std::array<uint32_t, GiftPassiveCount> passiveRanks {};
	std::array<uint8_t, 16> banished {};
	std::array<GiftId, 3> offers { GiftNone, GiftNone, GiftNone };
	uint32_t rerolls = 3;
	uint32_t skips = 2;
	uint32_t banishes = 2;
	uint8_t draftOpen = 0;
	std::array<uint8_t, 3> padding {};
};
static_assert(sizeof(HunterBuildSnapshot) == 108);

struct HunterBuild {
	HunterBuildSnapshot shared;
	Player *player = nullptr;
	SurvivorsGiftBonuses camp;
	std::array<uint32_t, GiftWeaponCount> nextFireTick {};
	uint32_t riteDamage = 0;
	uint32_t ritePickup = 0;
	uint32_t stormRingTurn = 0;
	uint32_t generator = 1;
};

void SelectHunterBuild(uint32_t slot);
[[nodiscard]] uint32_t SelectedHunterBuildSlot();
[[nodiscard]] HunterBuild &SelectedHunterBuild();
[[nodiscard]] HunterBuild &HunterBuildOf(uint32_t slot);
/// Resets the four builds and selects `localSlot`.
void ResetAllHunterBuilds(uint32_t localSlot);
void ResetHunterBuild();
/// Starts the selected build for a run: the camp bonuses, the offer seed and the class's weapons.
void BeginHunterBuild(Player &player, const SurvivorsGiftBonuses &camp, uint32_t seed);
/// The selected hunter gains `amount` whole points of maximum life and heals by as much.
void GrantHunterMaxLife(uint32_t amount);

[[nodiscard]] HunterBuildSnapshot SnapshotHunterBuild();
/// Refuses a snapshot that breaks a bound; otherwise it replaces the slot's shared part.
bool ApplyHunterBuild(uint32_t slot, const HunterBuildSnapshot &snapshot);

[[nodiscard]] uint32_t GetSoulPickupRange();
[[nodiscard]] uint32_t OwnedWeaponCount(const HunterBuildSnapshot &build);
[[nodiscard]] bool IsGiftEligible(GiftId id);
[[nodiscard]] std::vector<GiftId> CollectEligibleGifts();
void DrawDraftOffers();
[[nodiscard]] GiftId PickReplacementGift(const std::array<GiftId, 3> &offers);
bool TakeDraftOffer(uint32_t index);
bool RerollDraft();
bool BanishDraftOffer(uint32_t index);
[[nodiscard]] bool CanSkipDraft();
void SkipDraft();

[[nodiscard]] std::string GetGiftName(GiftId id);

struct DraftCard {
	GiftId id = GiftNone;
	uint32_t rank = 0;
	uint32_t nextRank = 0;
	uint32_t maxRank = 0;
	bool isWeapon = false;
	bool evolutionReady = false;
	bool selectable = false;
	std::string name;
	std::string description;
	std::string detail;
};
[[nodiscard]] std::array<DraftCard, 3> BuildDraftCards();

} // namespace morvellian
