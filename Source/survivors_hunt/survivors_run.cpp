/*
 * Drives a hunt from one shared record, Run, which the draft and monster code reads and changes as
 * well. SetSurvivorsMode saves and replaces that record; after that ProcessSurvivors advances it,
 * playing a full tick in a solo game or on the co-op authority, while a client only shows what it
 * was sent. A tick settles deaths first, then travel, souls, clocks, act progress, spawns and
 * weapons. Clearing an act sets travelPending, which holds further ticks until the new level is in
 * place. Build calls work on the hunter last chosen with SelectHunterBuild, so loops over the
 * slots end by selecting the local one again.
 */
#include "survivors_hunt/survivors_run.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "coop/coop_storage.hpp"
#include "engine/lifecycle.hpp"
#include "hud/player_messages.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster_movement.hpp"
#include "multiplayer/game_data.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "survivors/survivors_services.hpp"
#include "floor/remote_items.hpp"
#include "survivors_hunt/coop_channel.hpp"
#include "survivors_hunt/coop_protocol.hpp"
#include "survivors_hunt/encircle_ring.hpp"
#include "survivors_hunt/gameplay_services.hpp"
#include "survivors_hunt/hunt_rules.hpp"
#include "survivors_hunt/hunter_build.hpp"
#include "survivors_hunt/hunter_weapons.hpp"
#include "survivors_hunt/run_record.hpp"
#include "survivors_hunt/survivors_playtest.hpp"
#include "survivors_hunt/survivors_sectors.hpp"
#include "text/ui_flags.hpp"

namespace morvellian {

namespace run_record {

SurvivorsRun Run;

} // namespace run_record

using namespace run_record;

namespace {

struct ActRow {
	const char *name;
	const char *guardian;
	uint8_t level;
};
// Indexed by act from 0. The lookups below clamp the index to the last act, so a too large act
// number yields the last row instead of reading past the table.
constexpr ActRow ActTable[HuntActs] = {
	{ "CATHEDRAL", "THE GRAVEWARDEN", 1 },
	{ "CATACOMBS", "THE OSSUARY TYRANT", 5 },
	{ "CAVERNS", "THE MAGMA DEVOURER", 9 },
	{ "BURNING HELL", "THE ABYSSAL MARSHAL", 13 },
	{ "THRONE OF SKARVENDE", "THE LORD OF SKARVENDE", 15 },
};
constexpr const char *DifficultyNames[] = { "NORMAL", "NIGHTMARE", "HELL" };

// Kept outside Run, so replacing the record does not clear it; SetSurvivorsMode does that itself.
bool CampFlag = false;

// Runs on the first hunt tick after a level entry, because OnSurvivorsLevelEntered clears
// actIntroShown. Monster indices and counted flags from the previous level would point at
// unrelated monsters here, so they are dropped before anything spawns.
void StartSurvivorsAct()
{
	Run.actIntroShown = true;
	Run.souls.clear();
	ClearRingMonsters();
	Run.monsterCounted.fill(false);
	Run.soulReaper = -1;
	Run.actBoss = -1;
	// The level's own monsters never take part in a hunt.
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		// Golems stay, as they do in the alert, knockback and death passes.
		if (IsGolem(monster))
			continue;
		RemoveMonsterFromMap(monster);
		monster.finished = 1;
	}
	for (uint32_t slot = 0; slot < Run.hunters.size(); ++slot) {
		Player *player = GetSurvivorsHunterPlayer(slot);
		if (!Run.hunters[slot].inRun || player == nullptr || !IsSurvivorsHunterHere(slot))
			continue;
		// A hunter who fell in the act before starts this one on its feet: healed, standing where it lay,
		// the local hero's death state over.
		const bool fallen = player->_pHitPoints <= 0;
		// The fallen state has to be read before this call, since healing raises the life it is
		// judged by.
		HealFully(*player);
		if (fallen) {
			StartStand(*player, static_cast<Direction>(player->_pDir));
			if (player == LocalPlayer())
				localPlayerDead = false;
		}
	}
	const uint32_t act = std::min(Run.act, HuntActs - 1);
	Message(fmt::format("Act {}: {} - {}. Survive four minutes, then defeat the guardian.", act + 1, ActTable[act].name, SurvivorsDifficultyLabel(Run.difficulty)));
}

// Clearing an act takes two things: the time has run out, which makes the guardian due, and the
// guardian is dead. Until both hold, this returns without changing the act.
void AdvanceSurvivorsAct(uint32_t actSeconds)
{
	if (Run.victory)
		return;
	if (actSeconds >= HuntActSeconds && !Run.guardianDue)
		Run.guardianDue = true;
	if (!Run.guardianDue || !Run.guardianDefeated)
		return;
	// When the authority gate refuses, both guardian flags stay set, so the same advance is tried
	// again on the next tick.
	if (IsAsyncCoop() && !GetSurvivorsServices().SurvivorsAuthorityGate())
		return;
	// Tested before the count goes up: with five acts, victory comes when four were already
	// cleared and the fifth falls. The act index then stays on the last act, so names and levels
	// looked up from it remain valid.
	Run.victory = Run.actsCleared == HuntActs - 1;
	Run.actsCleared += 1;
	if (!Run.victory)
		Run.act += 1;
	Run.guardianDue = false;
	Run.guardianDefeated = false;
	if (Run.victory) {
		// Must be set before the save and the return, because it is what stops later ticks and
		// reports the run as over.
		Run.runOver = true;
		SaveSurvivorsProgress();
		Message("The Lord of Skarvende has fallen. Return to Survivors Camp for your rewards.");
		return;
	}
	for (uint32_t slot = 0; slot < Run.hunters.size(); ++slot) {
		if (!Run.hunters[slot].inRun)
			continue;
		// GrantHunterMaxLife takes no slot and acts on the selected build, so each hunter is
		// selected before its grant.
		SelectHunterBuild(slot);
		GrantHunterMaxLife(15);
	}
	SelectHunterBuild(LocalHunterSlot());
	Message("Act cleared: expedition vigor grants +15 maximum life. Your build carries forward.");
	// Only the act clock restarts. runTick keeps counting through the whole run, as the grace
	// periods and the recorded time depend on it.
	Run.actTick = 0;
	Run.soulReaperPending = false;
	Run.levelSequence += 1;
	// Stops the rest of this tick and the ticks after it, so nothing spawns or attacks on the
	// level being left.
	Run.travelPending = true;
	PrepareSectorLevelExit();
	const uint8_t level = HuntActDungeonLevel(Run.act);
	if (Player *hero = LocalPlayer(); hero != nullptr) {
		if (level < NumLevels)
			hero->_pVisitedLevels[level] = false;
		ClearPlayerWalkPathAndAction(*hero);
		StartNewLvl(*hero, LevelChangeEvent::NextLevel, level);
	}
}

// Turns the grace deadline into the player's invincible flag and takes the flag back once the
// deadline has passed. With a deadline of 110 the flag holds at tick 109 and is cleared at tick
// 110. graceActive remembers that the flag came from here, so a hunter without grace is left
// alone.
void UpdateGracePeriods()
{
	for (uint32_t slot = 0; slot < Run.hunters.size(); ++slot) {
		SurvivorsHunter &hunter = Run.hunters[slot];
		Player *player = GetSurvivorsHunterPlayer(slot);
		if (!hunter.inRun || player == nullptr || !IsSurvivorsHunterHere(slot))
			continue;
		if (Run.runTick < hunter.invulnerableUntil) {
			player->_pInvincible = true;
			hunter.graceActive = true;
		} else if (hunter.graceActive) {
			player->_pInvincible = false;
			hunter.graceActive = false;
		}
	}
}

// Repeated each tick so that monsters do not lose interest. The stored target tile is refreshed
// for those hunting a player; one that targets another monster keeps its own, since its enemy
// number is not a player index.
void AlertMonsters()
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		if (monster.life <= 0 || IsRemovedFromPlay(monster) || IsGolem(monster))
			continue;
		monster.alertTicks = 255;
		if (!monster.hasFlag(MFLAG_TARGETS_MONSTER) && monster.enemy < PlayerTable.size())
			monster.enemyTile = PlayerTable[monster.enemy].position.tile;
	}
}

} // namespace

SurvivorsRun &GetSurvivorsRun()
{
	return Run;
}

int32_t GetSurvivorsActBoss()
{
	return SurvivorsModeActive ? Run.actBoss : -1;
}

uint32_t LocalHunterSlot()
{
	return std::min<uint32_t>(MyPlayerId, 3);
}

uint8_t HuntActDungeonLevel(uint32_t act)
{
	return ActTable[std::min(act, HuntActs - 1)].level;
}

const char *SurvivorsActName(uint32_t act)
{
	return ActTable[std::min(act, HuntActs - 1)].name;
}

const char *SurvivorsGuardianName(uint32_t act)
{
	return ActTable[std::min(act, HuntActs - 1)].guardian;
}

const char *SurvivorsDifficultyLabel(uint32_t difficulty)
{
	return DifficultyNames[std::min(difficulty, 2U)];
}

// The old run is closed while its record still exists: the playtest ends, progress is saved and
// invincibility lent by the hit grace is taken back. Only then is Run replaced, since saving reads
// the counters that the reset wipes. Switching on while already on therefore records the old run
// and starts a new one.
void SetSurvivorsMode(bool on)
{
	CampFlag = false;
	if (SurvivorsModeActive) {
		EndSurvivorsPlaytest();
		SaveSurvivorsProgress();
		for (uint32_t slot = 0; slot < Run.hunters.size(); ++slot) {
			Player *player = GetSurvivorsHunterPlayer(slot);
			if (Run.hunters[slot].graceActive && player != nullptr)
				player->_pInvincible = false;
		}
	}
	if (!on)
		ReleaseCoopAuthorityLock();
	ClearQueuedItemDrops();
	Run = SurvivorsRun {};
	ResetCoopJoins();
	ResetCoopChannel();
	ClearRingMonsters();
	SurvivorsModeActive = on;
	ResetSurvivorsSectors();
	ResetAllHunterBuilds(LocalHunterSlot());
	if (on) {
		LoadSurvivorsProfile();
		Run.difficulty = std::min(GetSurvivorsDifficulty(), 2U);
	}
}

void SetSurvivorsCampMode(bool on)
{
	CampFlag = on && SurvivorsModeActive;
}

bool IsSurvivorsCampMode()
{
	return SurvivorsModeActive && CampFlag;
}

bool IsSurvivorsRunOver()
{
	return SurvivorsModeActive && Run.runOver;
}

bool IsSurvivorsDraftPending()
{
	return SurvivorsModeActive && LocalHunter().draftOpen;
}

// A finished run or pending travel pauses every kind of game. An open draft pauses only a solo
// game; in co-op the hunt goes on for the others while one hunter chooses.
bool IsSurvivorsPaused()
{
	if (!SurvivorsModeActive)
		return false;
	if (Run.runOver || Run.travelPending)
		return true;
	return !IsAsyncCoop() && LocalHunter().draftOpen;
}

// Outside multiplayer the local hero always counts as present. Other slots need an active player
// on the same level number and the same kind of level, set level or not.
bool IsSurvivorsHunterHere(uint32_t slot)
{
	if (slot == LocalHunterSlot() && LocalPlayer() != nullptr && !MultiplayerFlag)
		return true;
	if (slot >= PlayerTable.size() || !PlayerTable[slot]._pActive)
		return false;
	const Player &player = PlayerTable[slot];
	return player._pOnSetLevel == OnSetLevel && player.plrlevel == CurrentLevel;
}

Player *GetSurvivorsHunterPlayer(uint32_t slot)
{
	if (slot == LocalHunterSlot())
		return LocalPlayer();
	return slot < PlayerTable.size() ? &PlayerTable[slot] : nullptr;
}

// Asks for 64 raw life, which is stricter than the test that keeps a run alive: a hunter with 1 to
// 63 is not collected here, yet still prevents defeat. Unused entries are null.
uint32_t CollectLivingHunters(std::array<Player *, 4> &hunters)
{
	uint32_t count = 0;
	hunters.fill(nullptr);
	for (uint32_t slot = 0; slot < Run.hunters.size(); ++slot) {
		Player *player = GetSurvivorsHunterPlayer(slot);
		if (Run.hunters[slot].inRun && player != nullptr && IsSurvivorsHunterHere(slot) && player->_pHitPoints >= 64)
			hunters[count++] = player;
	}
	return count;
}

// Records the local hunter's share: the run totals minus the base values in its record. With 120
// kills and a base of 50 it is credited 70. Each base is capped at its total, so the unsigned
// subtraction gives 0 instead of wrapping. A run that has not started, or was already handled,
// reports true without writing.
bool SaveSurvivorsProgress()
{
	SelectHunterBuild(LocalHunterSlot());
	if (!Run.started || Run.progressSaved)
		return true;
	Run.progressSaved = true;
	const SurvivorsHunter &hunter = LocalHunter();
	const uint32_t kills = Run.kills - std::min(hunter.baseKills, Run.kills);
	const uint32_t acts = Run.actsCleared - std::min(hunter.baseActs, Run.actsCleared);
	const uint32_t bosses = Run.bossesDefeated - std::min(hunter.baseBosses, Run.bossesDefeated);
	const uint32_t runSeconds = Run.runTick / Run.tickRate;
	const uint32_t seconds = runSeconds - std::min(hunter.baseSeconds, runSeconds);
	// A hunter whose base already holds cleared acts gets no credit for the win, even if the party
	// wins.
	const bool won = Run.victory && hunter.baseActs == 0;
	Run.shardsEarned = SurvivorsShardReward(kills, acts, bosses, won);
	const bool recorded = RecordSurvivorsRun(kills, hunter.level, acts, bosses, seconds, won, Run.difficulty);
	if (!recorded)
		Message("Survivors progress could not be saved. Check the Survivors Camp status.");
	return recorded;
}

// An accepted hit opens the grace period, and further hits are refused until it ends, so asking is
// not free of side effects: call it once per real hit. A co-op client always answers true and
// leaves the grace to the authority.
bool AllowSurvivorsHunterHit(const Player &player)
{
	if (!Run.started || IsCoopClient())
		return true;
	const size_t index = static_cast<size_t>(&player - PlayerTable.data());
	const size_t slot = &player == LocalPlayer() ? LocalHunterSlot() : index;
	if (slot >= Run.hunters.size())
		return true;
	SurvivorsHunter &hunter = Run.hunters[slot];
	if (!hunter.inRun)
		return true;
	if (Run.runTick < hunter.invulnerableUntil)
		return false;
	// Widened to 64 bits before adding, so a late run tick cannot wrap the deadline back to a
	// small number.
	hunter.invulnerableUntil = uint64_t { Run.runTick } + HitGraceTicks(Run.tickRate);
	Player &hit = const_cast<Player &>(player);
	if (!hit._pInvincible) {
		hit._pInvincible = true;
		hunter.graceActive = true;
	}
	return true;
}

void KnockBackAdjacentMonsters(const Player &player)
{
	if (!Run.started || IsCoopClient() || player.IsDead() || player._pHitPoints <= 0)
		return;
	const Point tile = TileOf(player);
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		const uint32_t index = ActiveMonsters[i];
		Monster &monster = Monsters[index];
		if (monster.life < 64 || IsRemovedFromPlay(monster) || IsGolem(monster) || static_cast<int32_t>(index) == Run.actBoss)
			continue;
		// Distance 1 covers the eight neighbouring tiles. A monster on the very same tile has
		// distance 0 and is not pushed.
		if (Chebyshev(monster.tile(), tile) == 1)
			KnockMonsterBack(monster, tile);
	}
}

// Clears everything tied to the old level: souls, ring monsters, monster indices and grace
// deadlines. Build the sector map here, before the next tick uses it.
void OnSurvivorsLevelEntered()
{
	if (!SurvivorsModeActive)
		return;
	BuildSurvivorsSectorMap();
	Run.arrivalTick = Run.runTick;
	// In a co-op hunt the travel ends when every hunter's level is in place.
	if (!IsAsyncCoop())
		Run.travelPending = false;
	else
		Run.confirmedSequence = Run.levelSequence;
	NoteCoopLevelEntered();
	Run.actIntroShown = false;
	Run.souls.clear();
	ClearRingMonsters();
	Run.monsterCounted.fill(false);
	Run.soulReaper = -1;
	Run.actBoss = -1;
	for (SurvivorsHunter &hunter : Run.hunters) {
		hunter.invulnerableUntil = 0;
		hunter.graceActive = false;
	}
}

namespace {

/// One tick of the hunt where it is decided: in a solo game or on the co-op authority.
void PlayHuntTick()
{
	if (CurrentLevelType == DTYPE_TOWN || Run.runOver || Run.travelPending || (!IsAsyncCoop() && LocalHunter().draftOpen))
		return;
	// The start waits for the first tick outside town, so a run abandoned before that has nothing
	// to save.
	if (!Run.started) {
		Run.started = true;
		Run.tickRate = HuntTickRate(CurrentGameData.tickRate);
		SurvivorsHunter &hunter = LocalHunter();
		hunter.campBonuses = GetCampBonuses();
		BeginHunterBuild(*LocalPlayer(), hunter.campBonuses, RunSeed() ^ 0x53555256U);
		GrantHunterMaxLife(20);
		hunter.inRun = true;
	}
	if (!Run.actIntroShown)
		StartSurvivorsAct();
	if (IsAsyncCoop()) {
		for (uint32_t slot = 0; slot < Run.hunters.size(); ++slot) {
			if (slot == LocalHunterSlot() || (slot < PlayerTable.size() && PlayerTable[slot]._pActive))
				continue;
			// A player who left: its hunter is forgotten, or its join under way.
			if (Run.hunters[slot].inRun || Run.hunters[slot].registered)
				ResetRemoteHunter(slot);
			else
				ResetCoopJoin(slot);
		}
	}
	bool anyAlive = false;
	for (uint32_t slot = 0; slot < Run.hunters.size(); ++slot) {
		const Player *player = GetSurvivorsHunterPlayer(slot);
		// A hunter on another level does not count, so the run ends once nobody in it stands alive
		// on this one.
		anyAlive = anyAlive || (Run.hunters[slot].inRun && player != nullptr && IsSurvivorsHunterHere(slot) && player->_pHitPoints > 0);
	}
	if (!anyAlive) {
		Run.runOver = true;
		SaveSurvivorsProgress();
		return;
	}
	AlertMonsters();
	// Deaths come before soul collection, so souls dropped now can be picked up in the same tick,
	// and before the act check, so a guardian's death can clear the act at once.
	ProcessSurvivorsDeaths();
	ProcessSurvivorsSector(Run.souls, Run.actBoss, Run.soulReaper);
	if (TryPartyTravel())
		return;
	CollectSouls();
	// Souls just collected may have opened a draft. Leaving here keeps both clocks still in a solo
	// game until the choice is made.
	if (!IsAsyncCoop() && LocalHunter().draftOpen)
		return;
	Run.runTick += 1;
	Run.actTick += 1;
	UpdateGracePeriods();
	const uint32_t actSeconds = Run.actTick / Run.tickRate;
	const uint32_t wave = HuntWave(Run.actTick, Run.tickRate, Run.act);
	if (wave != Run.wave) {
		Run.wave = wave;
		Run.soulReaperPending = true;
		Message(fmt::format("Wave {}: the darkness grows stronger.", wave));
	}
	AdvanceSurvivorsAct(actSeconds);
	if (Run.runOver || Run.travelPending)
		return;
	// The last condition matters while an advance is refused: the boss index is already -1 then,
	// and without it a second guardian would appear.
	if (Run.guardianDue && Run.actBoss < 0 && !Run.guardianDefeated)
		SpawnSurvivorsMonster(true);
	if (ArmsSoulReaper(Run.actTick, Run.tickRate))
		Run.soulReaperPending = true;
	if (IsOrdinarySpawnTick(Run.actTick, Run.runTick, Run.tickRate, Run.wave)) {
		for (uint32_t i = 0; i < OrdinarySpawnsPerTick(Run.wave); ++i)
			SpawnSurvivorsMonster(false);
	}
	ProcessEncircle();
	ProcessRingMonsters(Run.runTick);
	ProcessActBossAttacks();
	for (uint32_t slot = 0; slot < Run.hunters.size(); ++slot) {
		if (!Run.hunters[slot].inRun || !IsSurvivorsHunterHere(slot))
			continue;
		SelectHunterBuild(slot);
		ProcessHunterWeapons(Run.runTick, Run.tickRate, Run.hunters[slot].level);
	}
	SelectHunterBuild(LocalHunterSlot());
}

} // namespace

// Reselects the local build first, even when the hunt is idle, so code outside the tick finds the
// local hunter's build selected.
void ProcessSurvivors()
{
	SelectHunterBuild(LocalHunterSlot());
	if (!SurvivorsModeActive || CampFlag || LocalPlayer() == nullptr || (MultiplayerFlag && !IsAsyncNetActive()))
		return;
	ProcessCoopChannel();
	if (IsCoopClient()) {
		if (Run.runOver)
			SaveSurvivorsProgress();
		ShowCoopTravelHint();
		AdvanceRemoteHunterOverlays();
		return;
	}
	PlayHuntTick();
	BroadcastSurvivorsState();
	SendHunterActions();
}

} // namespace morvellian
