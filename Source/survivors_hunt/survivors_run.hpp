#pragma once
// The Survivors run: the one run record, its per-tick driver `ProcessSurvivors` (acts, waves, the guardian
// phase, victory and defeat), the monsters it spawns and scales and the souls their deaths leave, the soul
// pickup and level-up drafts of the hunters, the hit grace, and recording the finished run in the
// profile. `InstallSurvivorsRun` puts it behind the Survivors services the core calls.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "monsters/monster.hpp"
#include "survivors/survivors_profile.hpp"

namespace morvellian {

struct Player;

struct SoulDrop {
	int32_t x = 0;
	int32_t y = 0;
	int32_t value = 0;
};
inline constexpr size_t MaxSoulDrops = 1024;

struct SurvivorsHunter {
	bool inRun = false;
	bool draftOpen = false;
	uint32_t level = 1;
	uint32_t soulExperience = 0;
	uint32_t draftCount = 0;
	/// The sequence of the last draft request of this hunter that the authority counted.
	uint32_t lastRequest = 0;
	/// The random non-zero token of a hunter in a co-op run (drawn when it joins the run's broadcasts).
	uint64_t gearToken = 0;
	// The authority's record of the hunter's stored gear: its identity (all zero: session-only gear), the
	// number of ledger writes that included it, and the gear hash at the last write or at registration.
	bool registered = false;
	bool identitySet = false;
	bool gearPersistent = false;
	std::array<uint8_t, 32> gearIdentity {};
	uint64_t ledgerSequence = 0;
	uint64_t registeredGearHash = 0;
	/// Authority: the ledger sequence of the last checkpoint sent whole to the hunter's client, and the
	/// highest one it acknowledged.
	uint64_t sentCheckpointToken = 0;
	uint64_t ackedCheckpointToken = 0;
	/// Authority: the level sequence the hunter's client confirmed.
	uint32_t hunterSequence = 0;
	uint32_t baseKills = 0;
	uint32_t baseActs = 0;
	uint32_t baseBosses = 0;
	uint32_t baseSeconds = 0;
	SurvivorsGiftBonuses campBonuses {};
	uint64_t invulnerableUntil = 0;
	bool graceActive = false;
};

struct SurvivorsRun {
	bool started = false;
	bool actIntroShown = false;
	bool runOver = false;
	bool progressSaved = false;
	uint32_t shardsEarned = 0;
	bool travelPending = false;
	/// The co-op storage failed: the authority's decisions are refused for the rest of the run.
	bool coopPaused = false;
	/// Authority: the sequence of the last state broadcast; client: of the last one applied.
	uint32_t broadcastSequence = 0;
	uint32_t lastAppliedBroadcast = 0;
	uint32_t levelSequence = 0;
	/// Client: the level sequence whose level is in place.
	uint32_t confirmedSequence = 0;
	// Legacy sectors: the party's sector, its last step and the travel request.
	int32_t sectorX = 0;
	int32_t sectorY = 0;
	int32_t lastStepX = 0;
	int32_t lastStepY = 0;
	bool travelRequested = false;
	bool sectorArrivalPending = false;
	uint32_t arrivalTick = 0;
	bool guardianDefeated = false;
	uint32_t runTick = 0;
	uint32_t actTick = 0;
	uint32_t tickRate = 20;
	uint32_t difficulty = 0;
	uint32_t wave = 1;
	uint32_t kills = 0;
	uint32_t bossesDefeated = 0;
	bool soulReaperPending = false;
	int32_t soulReaper = -1;
	int32_t actBoss = -1;
	uint32_t spawnCounter = 0;
	int32_t ringAct = -1;
	uint32_t ringsThisAct = 0;
	uint32_t nextRingSecond = 0;
	uint32_t act = 0;
	uint32_t actsCleared = 0;
	bool guardianDue = false;
	bool victory = false;
	std::array<bool, MaxMonsters> monsterCounted {};
	std::vector<SoulDrop> souls;
	std::array<SurvivorsHunter, 4> hunters {};
};

/// The run record (its `active` flag is `SurvivorsModeActive`).
[[nodiscard]] SurvivorsRun &GetSurvivorsRun();
/// The monster index of the act's boss while a run is active, else -1.
[[nodiscard]] int32_t GetSurvivorsActBoss();
[[nodiscard]] uint32_t LocalHunterSlot();

void SetSurvivorsMode(bool on);
void SetSurvivorsCampMode(bool on);
[[nodiscard]] bool IsSurvivorsCampMode();
[[nodiscard]] bool IsSurvivorsRunOver();
[[nodiscard]] bool IsSurvivorsDraftPending();
[[nodiscard]] bool IsSurvivorsPaused();
void ProcessSurvivors();
/// Records the run in the profile, once per run; false when the profile write failed.
bool SaveSurvivorsProgress();
/// False drops a positive hit on the player.
[[nodiscard]] bool AllowSurvivorsHunterHit(const Player &player);
void KnockBackAdjacentMonsters(const Player &player);
void OnSurvivorsLevelEntered();
[[nodiscard]] bool IsSurvivorsHunterHere(uint32_t slot);
[[nodiscard]] Player *GetSurvivorsHunterPlayer(uint32_t slot);

/// The living hunters' players in slot order; returns their count.
uint32_t CollectLivingHunters(std::array<Player *, 4> &hunters);
/// Spawns at most one monster of the hunt (an ordinary one or the act's guardian).
void SpawnSurvivorsMonster(bool guardian);
void ScaleSurvivorsMonster(Monster &monster, bool guardian, bool soulReaper, uint32_t hunters);
void ProcessEncircle();
void ProcessActBossAttacks();
void ProcessSurvivorsDeaths();
/// The living hunter the guardian aims at: the nearest, the lower slot on a tie; none: -1.
[[nodiscard]] int NearestLivingHunterSlot(Point from);

void CollectSouls();
void OpenDraftIfDue();
void CompleteLevelUp();
/// The local hunter's draft requests: 1 take (offer index), 2 reroll, 3 skip, 4 banish (offer index).
bool SurvivorsDraftPick(uint32_t index);
bool SurvivorsDraftReroll();
bool SurvivorsDraftSkip();
bool SurvivorsDraftBanish(uint32_t index);

/// The dungeon level an act is played on.
[[nodiscard]] uint8_t HuntActDungeonLevel(uint32_t act);
/// The act's and the difficulty's display names.
[[nodiscard]] const char *SurvivorsActName(uint32_t act);
[[nodiscard]] const char *SurvivorsGuardianName(uint32_t act);
/// "NORMAL", "NIGHTMARE", "HELL" (above 2: "HELL").
[[nodiscard]] const char *SurvivorsDifficultyLabel(uint32_t difficulty);

/// Makes the run the Survivors services of the core, unless other services are installed.
void InstallSurvivorsRun();

} // namespace morvellian
