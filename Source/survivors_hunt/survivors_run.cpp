#include "survivors_hunt/survivors_run.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "coop/coop_storage.hpp"
#include "engine/lifecycle.hpp"
#include "hud/player_messages.hpp"
#include "levels/level_grids.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/tile_tests.hpp"
#include "multiplayer/game_data.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "players/player_attributes.hpp"
#include "players/player_modes.hpp"
#include "survivors/survivors_services.hpp"
#include "floor/remote_items.hpp"
#include "survivors_hunt/coop_channel.hpp"
#include "survivors_hunt/coop_protocol.hpp"
#include "survivors_hunt/encircle_ring.hpp"
#include "survivors_hunt/hunt_rules.hpp"
#include "survivors_hunt/hunter_build.hpp"
#include "survivors_hunt/hunter_weapons.hpp"
#include "survivors_hunt/survivors_hero.hpp"
#include "survivors_hunt/survivors_playtest.hpp"
#include "survivors_hunt/survivors_sectors.hpp"
#include "text/ui_flags.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

namespace {

struct ActRow {
	const char *name;
	const char *guardian;
	uint8_t level;
};
constexpr ActRow ActTable[HuntActs] = {
	{ "CATHEDRAL", "THE GRAVEWARDEN", 1 },
	{ "CATACOMBS", "THE OSSUARY TYRANT", 5 },
	{ "CAVERNS", "THE MAGMA DEVOURER", 9 },
	{ "BURNING HELL", "THE ABYSSAL MARSHAL", 13 },
	{ "THRONE OF SKARVENDE", "THE LORD OF SKARVENDE", 15 },
};
constexpr const char *DifficultyNames[] = { "NORMAL", "NIGHTMARE", "HELL" };

SurvivorsRun Run;
bool CampFlag = false;

void Message(const std::string &text)
{
	AddPlayerMessageTimed(text, UiFlags::ColorWhitegold);
}

bool IsAsyncCoop()
{
	return IsAsyncNetActive();
}

bool IsCoopClient()
{
	return IsAsyncNetActive() && !IsWorldAuthority();
}

SurvivorsHunter &LocalHunter()
{
	return Run.hunters[LocalHunterSlot()];
}

bool IsRemovedFromPlay(const Monster &monster)
{
	return monster.finished != 0;
}

bool IsGolem(const Monster &monster)
{
	return monster.hasFlag(MFLAG_GOLEM);
}

/// The level's monster type slots that a hunt spawns.
std::vector<size_t> SpawnableTypes()
{
	std::vector<size_t> types;
	for (size_t slot = 0; slot < LevelMonsterTypeCount; ++slot) {
		const int16_t id = LevelMonsterTypes[slot].typeId;
		if (id != MT_SKING && id != MT_GOLEM && id != MT_VHORAK && id != MT_INVALID)
			types.push_back(slot);
	}
	return types;
}

int Chebyshev(Point a, Point b)
{
	return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

uint32_t RunSeed()
{
	return HuntSeed(CurrentGameData.gameSeed[0], CurrentGameData.gameSeed[1]);
}

void HealFully(Player &player)
{
	player._pHitPoints = player._pMaxHP;
	player._pHPBase = player._pMaxHPBase;
	RedrawLifeDisplayOf(player);
}

void StartSurvivorsAct()
{
	Run.actIntroShown = true;
	Run.souls.clear();
	ClearEncircleRing();
	Run.monsterCounted.fill(false);
	Run.soulReaper = -1;
	Run.actBoss = -1;
	// The level's own monsters never take part in a hunt.
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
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
		HealFully(*player);
		if (fallen) {
			StartStand(*player, static_cast<Direction>(player->_pDir));
			if (player == LocalPlayer())
				LocalPlayerDeadFlag = false;
		}
	}
	const uint32_t act = std::min(Run.act, HuntActs - 1);
	Message(fmt::format("Act {}: {} - {}. Survive four minutes, then defeat the guardian.", act + 1, ActTable[act].name, SurvivorsDifficultyLabel(Run.difficulty)));
}

void AdvanceSurvivorsAct(uint32_t actSeconds)
{
	if (Run.victory)
		return;
	if (actSeconds >= HuntActSeconds && !Run.guardianDue)
		Run.guardianDue = true;
	if (!Run.guardianDue || !Run.guardianDefeated)
		return;
	if (IsAsyncCoop() && !GetSurvivorsServices().SurvivorsAuthorityGate())
		return;
	Run.victory = Run.actsCleared == HuntActs - 1;
	Run.actsCleared += 1;
	if (!Run.victory)
		Run.act += 1;
	Run.guardianDue = false;
	Run.guardianDefeated = false;
	if (Run.victory) {
		Run.runOver = true;
		SaveSurvivorsProgress();
		Message("The Lord of Skarvende has fallen. Return to Survivors Camp for your rewards.");
		return;
	}
	for (uint32_t slot = 0; slot < Run.hunters.size(); ++slot) {
		if (!Run.hunters[slot].inRun)
			continue;
		SelectHunterBuild(slot);
		GrantHunterMaxLife(15);
	}
	SelectHunterBuild(LocalHunterSlot());
	Message("Act cleared: expedition vigor grants +15 maximum life. Your build carries forward.");
	Run.actTick = 0;
	Run.soulReaperPending = false;
	Run.levelSequence += 1;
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

void AddSoul(Point tile, int32_t value)
{
	for (SoulDrop &drop : Run.souls) {
		if (drop.x == tile.x && drop.y == tile.y) {
			drop.value += value;
			return;
		}
	}
	if (Run.souls.size() >= MaxSoulDrops) {
		Run.souls.front().value += value;
		return;
	}
	Run.souls.push_back({ tile.x, tile.y, value });
}

/// The tile of spawn attempt j around a hunter's tile (the walk of a square ring of radius 7..11, plus 2
/// for ordinary spawns).
Point SpawnOffset(uint32_t base, uint32_t attempt, bool guardian)
{
	const uint32_t v = base + 17 * attempt;
	const int r = static_cast<int>((v / 8) % 5 + 7 + (guardian ? 0 : 2));
	const int t = static_cast<int>(v % static_cast<uint32_t>(8 * r));
	if (t < 2 * r)
		return { t - r, -r };
	if (t < 4 * r)
		return { r, t - 3 * r };
	if (t < 6 * r)
		return { 5 * r - t, r };
	return { -r, 7 * r - t };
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
	ClearPendingPutItems();
	Run = SurvivorsRun {};
	ResetCoopJoins();
	ResetCoopChannel();
	ClearEncircleRing();
	SurvivorsModeActive = on;
	ResetSurvivorsSectors();
	ResetAllHunterBuilds(LocalHunterSlot());
	if (on) {
		LoadSurvivorsProfile();
		Run.difficulty = std::min(GetSurvivorsSelectedDifficulty(), 2U);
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

bool IsSurvivorsPaused()
{
	if (!SurvivorsModeActive)
		return false;
	if (Run.runOver || Run.travelPending)
		return true;
	return !IsAsyncCoop() && LocalHunter().draftOpen;
}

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

void ScaleSurvivorsMonster(Monster &monster, bool guardian, bool soulReaper, uint32_t hunters)
{
	Run.monsterCounted[MonsterIndexOf(monster)] = false;
	const HuntMonsterScale scale = ScaleHuntMonster(guardian, soulReaper, Run.wave, Run.act, Run.difficulty, hunters);
	monster.maxLife = monster.life = scale.life;
	// Both hit chances, the plain and the special one, are the hunt's: the monster's own.
	monster.golemHitChance = scale.hitChance;
	monster.flags |= MFLAG_OWN_HIT_CHANCE;
	monster.minDamage = monster.maxDamage = scale.damage;
	monster.flags &= ~(MFLAG_NO_ENEMY | MFLAG_HIDDEN);
	// The goal counter (the monster's 16-bit state) starts afresh.
	monster.goalData1 = 0;
}

void SpawnSurvivorsMonster(bool guardian)
{
	if (ActiveMonsterCount >= (guardian ? HuntGuardianSpawnLimit : HuntOrdinarySpawnLimit))
		return;
	const std::vector<size_t> types = SpawnableTypes();
	if (types.empty())
		return;
	const uint32_t s = Run.spawnCounter++;
	std::array<Player *, 4> living;
	const uint32_t count = CollectLivingHunters(living);
	if (count == 0)
		return;
	Player &target = *living[s % count];
	const Point hunterTile = TileOf(target);
	std::optional<Point> tile;
	for (uint32_t attempt = 0; attempt < 128 && !tile; ++attempt) {
		const Point offset = SpawnOffset(37 * s, attempt, guardian);
		const Point candidate { (hunterTile.x + offset.x) & 0xFF, (hunterTile.y + offset.y) & 0xFF };
		if (candidate.x < MonsterMapSize && candidate.y < MonsterMapSize && IsTileWalkable(candidate) && !IsTileOccupied(candidate))
			tile = candidate;
	}
	if (!tile)
		return;
	const size_t type = types[(Run.wave / 3 + s) % types.size()];
	Monster *monster = SpawnMonster(*tile, DirectionTo(*tile, hunterTile), type, true);
	if (monster == nullptr)
		return;
	const uint32_t hunters = count;
	bool reaper = false;
	if (guardian) {
		ScaleSurvivorsMonster(*monster, true, false, hunters);
		monster->ai = static_cast<uint8_t>(MonsterAiId::SkeletonMelee);
		monster->flags &= ~MFLAG_ALLOW_SPECIAL;
		StartMonsterStand(*monster, DirectionTo(*tile, hunterTile));
	} else if (Run.soulReaperPending) {
		Run.soulReaperPending = false;
		reaper = true;
		ScaleSurvivorsMonster(*monster, false, true, hunters);
	} else {
		ScaleSurvivorsMonster(*monster, false, false, hunters);
	}
	monster->alertTicks = 255;
	monster->enemy = static_cast<uint8_t>(&target - PlayerTable.data());
	monster->enemyTile = target.position.tile;
	const auto index = static_cast<int32_t>(MonsterIndexOf(*monster));
	if (guardian) {
		Run.actBoss = index;
		Message(fmt::format("{} blocks the way. Defeat the act boss!", SurvivorsGuardianName(Run.act)));
	} else if (reaper) {
		Run.soulReaper = index;
		Message("A Soul Reaper enters the hunt!");
	}
}

void ProcessEncircle()
{
	if (Run.guardianDue || Run.actBoss >= 0)
		return;
	const uint32_t seed = RunSeed();
	const uint32_t act = Run.act;
	const uint32_t seconds = Run.actTick / Run.tickRate;
	if (static_cast<int32_t>(act) != Run.ringAct) {
		Run.ringAct = static_cast<int32_t>(act);
		Run.ringsThisAct = 0;
		Run.nextRingSecond = FirstRingSecond(act, seed);
	}
	if (seconds < Run.nextRingSecond || seconds > 228)
		return;
	std::array<Player *, 4> living;
	const uint32_t hunters = CollectLivingHunters(living);
	const std::vector<size_t> types = SpawnableTypes();
	const uint32_t size = RingSize(Run.difficulty, Run.ringsThisAct, hunters, act, static_cast<uint32_t>(ActiveMonsterCount));
	if (types.empty() || hunters == 0 || size == 0) {
		Run.nextRingSecond = seconds + 8;
		return;
	}
	const RingChoice choice = ChooseRing(act, seed, Run.levelSequence, Run.ringsThisAct, hunters, static_cast<uint32_t>(types.size()));
	Player &centre = *living[choice.centreHunter];
	EncircleRingRequest request;
	request.target = &centre;
	request.monsterType = static_cast<uint32_t>(types[choice.monsterType]);
	request.count = size;
	request.phase = choice.phase;
	request.now = Run.runTick;
	request.ticksPerSecond = Run.tickRate;
	request.onSpawn = [hunters](Monster &monster) { ScaleSurvivorsMonster(monster, false, false, hunters); };
	if (SpawnEncircleRing(request) == 0) {
		Run.nextRingSecond = seconds + 8;
		return;
	}
	Run.ringsThisAct += 1;
	Run.nextRingSecond = NextRingSecond(static_cast<uint32_t>(Run.ringAct), seed, Run.ringsThisAct, seconds);
	if (hunters >= 2)
		Message(fmt::format("{} is surrounded! Break through the ring!", centre._pName));
	else
		Message("SURROUNDED! Break through the ring!");
}

int NearestLivingHunterSlot(Point from)
{
	int best = -1;
	int bestDistance = 0;
	for (uint32_t slot = 0; slot < Run.hunters.size(); ++slot) {
		const Player *player = GetSurvivorsHunterPlayer(slot);
		if (!Run.hunters[slot].inRun || player == nullptr || !IsSurvivorsHunterHere(slot) || player->_pHitPoints < 64)
			continue;
		const int distance = Chebyshev(from, TileOf(*player));
		if (best < 0 || distance < bestDistance) {
			best = static_cast<int>(slot);
			bestDistance = distance;
		}
	}
	return best;
}

void ProcessActBossAttacks()
{
	if (Run.actBoss < 0)
		return;
	Monster &boss = Monsters[static_cast<size_t>(Run.actBoss)];
	if (IsRemovedFromPlay(boss) || boss.life <= 0)
		return;
	const int damage = static_cast<int>(4 * Run.difficulty + 2 * Run.act + 6);
	const Point from = boss.tile();
	auto launch = [&](MissileID id, Point to, int direction) {
		if (Missile *missile = SpawnMissile(from, to, direction, id, TargetKind::Players, Run.actBoss, damage, 1, nullptr))
			missile->damage = damage;
	};
	if (Run.runTick % (3 * Run.tickRate) == 0) {
		for (int direction = 0; direction < 8; ++direction) {
			const Point step = DirectionOffset(direction);
			launch(MissileID::Firebolt, { from.x + step.x, from.y + step.y }, direction);
		}
	}
	if (Run.runTick % (2 * Run.tickRate) == 0) {
		const int slot = NearestLivingHunterSlot(from);
		if (slot < 0)
			return;
		const Point hunter = TileOf(*GetSurvivorsHunterPlayer(static_cast<uint32_t>(slot)));
		const int direction = DirectionTo(from, hunter);
		const MissileID id = Run.act >= 2 ? MissileID::Fireball : MissileID::Firebolt;
		const Point left = DirectionOffset((direction + 7) % 8);
		const Point right = DirectionOffset((direction + 1) % 8);
		launch(id, hunter, direction);
		launch(id, { hunter.x + left.x, hunter.y + left.y }, direction);
		launch(id, { hunter.x + right.x, hunter.y + right.y }, direction);
	}
}

void ProcessSurvivorsDeaths()
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		const uint32_t index = ActiveMonsters[i];
		Monster &monster = Monsters[index];
		if (IsGolem(monster) || IsRemovedFromPlay(monster))
			continue;
		const bool dead = monster.life <= 0 || monster.mode == MonsterMode::Death;
		if (dead && !Run.monsterCounted[index]) {
			Run.kills += 1;
			const auto signedIndex = static_cast<int32_t>(index);
			const int32_t value = signedIndex == Run.actBoss ? 60 : signedIndex == Run.soulReaper ? 20
			                                                                                      : 2;
			if (signedIndex == Run.soulReaper)
				Run.soulReaper = -1;
			if (signedIndex == Run.actBoss) {
				Run.bossesDefeated += 1;
				Run.actBoss = -1;
				Run.guardianDefeated = true;
				uint32_t total = 60;
				for (const SoulDrop &drop : Run.souls)
					total += static_cast<uint32_t>(std::max(drop.value, 0));
				const uint32_t parked = TakeParkedSouls();
				total = parked > UINT32_MAX - total ? UINT32_MAX : total + parked;
				Run.souls.clear();
				for (SurvivorsHunter &hunter : Run.hunters) {
					if (hunter.inRun)
						hunter.soulExperience += total;
				}
			} else {
				AddSoul(monster.tile(), value);
			}
		}
		Run.monsterCounted[index] = dead;
	}
}

void OpenDraftIfDue()
{
	SurvivorsHunter &hunter = Run.hunters[SelectedHunterBuildSlot()];
	if (hunter.draftOpen || hunter.soulExperience < SoulLevelNeed(hunter.level))
		return;
	hunter.draftOpen = true;
	hunter.draftCount += 1;
	DrawDraftOffers();
}

void CompleteLevelUp()
{
	SurvivorsHunter &hunter = Run.hunters[SelectedHunterBuildSlot()];
	hunter.soulExperience -= std::min(hunter.soulExperience, SoulLevelNeed(hunter.level));
	hunter.level += 1;
	hunter.draftOpen = false;
	SelectedHunterBuild().shared.draftOpen = 0;
	if (Player *hero = GetSurvivorsHunterPlayer(SelectedHunterBuildSlot()); hero != nullptr) {
		// Five attribute points, never more than the hero's attributes can still take up to the class limits.
		hero->_pStatPts = std::min({ 255, std::max(GezOzudadingAttributeRoom(*hero), 0), std::clamp(hero->_pStatPts, 0, 255) + 5 });
		if (!IsAsyncCoop() || hero->_pHitPoints > 0)
			HealFully(*hero);
	}
	OpenDraftIfDue();
}

void CollectSouls()
{
	for (size_t i = 0; i < Run.souls.size();) {
		const SoulDrop soul = Run.souls[i];
		bool taken = false;
		for (uint32_t slot = 0; slot < Run.hunters.size() && !taken; ++slot) {
			const Player *hero = GetSurvivorsHunterPlayer(slot);
			if (!Run.hunters[slot].inRun || hero == nullptr || !IsSurvivorsHunterHere(slot) || hero->_pHitPoints <= 0)
				continue;
			SelectHunterBuild(slot);
			const int range = static_cast<int>(GetSoulPickupRange()) + 2;
			if (Chebyshev(TileOf(*hero), { soul.x, soul.y }) > range)
				continue;
			for (SurvivorsHunter &hunter : Run.hunters) {
				if (hunter.inRun)
					hunter.soulExperience += static_cast<uint32_t>(std::max(soul.value, 0));
			}
			taken = true;
		}
		if (taken)
			Run.souls.erase(Run.souls.begin() + static_cast<std::ptrdiff_t>(i));
		else
			++i;
	}
	for (uint32_t slot = 0; slot < Run.hunters.size(); ++slot) {
		if (!Run.hunters[slot].inRun)
			continue;
		SelectHunterBuild(slot);
		OpenDraftIfDue();
	}
	SelectHunterBuild(LocalHunterSlot());
}

namespace {

bool DraftRequestAllowed(int kind, uint32_t index)
{
	SelectHunterBuild(LocalHunterSlot());
	if (!SurvivorsModeActive || !LocalHunter().draftOpen)
		return false;
	if ((kind == 1 || kind == 4) && index > 2)
		return false;
	if (kind == 1 && Run.runOver)
		return false;
	return true;
}

} // namespace

bool SurvivorsDraftPick(uint32_t index)
{
	if (!DraftRequestAllowed(1, index))
		return false;
	if (IsAsyncCoop() && LocalPlayer() != nullptr && LocalPlayer()->_pHitPoints <= 0)
		return false;
	// A cooperative client's choices are requests that the authority decides.
	if (IsCoopClient())
		return QueueDraftRequest(0, static_cast<uint8_t>(index));
	if (!TakeDraftOffer(index))
		return false;
	CompleteLevelUp();
	return true;
}

bool SurvivorsDraftReroll()
{
	if (!DraftRequestAllowed(2, 0))
		return false;
	if (IsCoopClient())
		return QueueDraftRequest(1, 0);
	if (!RerollDraft())
		return false;
	LocalHunter().draftCount += 1;
	return true;
}

bool SurvivorsDraftSkip()
{
	if (!DraftRequestAllowed(3, 0))
		return false;
	if (IsCoopClient())
		return QueueDraftRequest(2, 0);
	if (!CanSkipDraft())
		return false;
	SkipDraft();
	CompleteLevelUp();
	return true;
}

bool SurvivorsDraftBanish(uint32_t index)
{
	if (!DraftRequestAllowed(4, index))
		return false;
	if (IsCoopClient())
		return QueueDraftRequest(3, static_cast<uint8_t>(index));
	if (!BanishDraftOffer(index))
		return false;
	LocalHunter().draftCount += 1;
	return true;
}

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
	const bool won = Run.victory && hunter.baseActs == 0;
	Run.shardsEarned = SurvivorsHuntReward(kills, acts, bosses, won);
	const bool recorded = RecordSurvivorsHunt(kills, hunter.level, acts, bosses, seconds, won, Run.difficulty);
	if (!recorded)
		Message("Survivors progress could not be saved. Check the Survivors Camp status.");
	return recorded;
}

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
		if (Chebyshev(monster.tile(), tile) == 1)
			KnockMonsterBack(monster, tile);
	}
}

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
	ClearEncircleRing();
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
	if (!Run.started) {
		Run.started = true;
		Run.tickRate = HuntTickRate(CurrentGameData.tickRate);
		SurvivorsHunter &hunter = LocalHunter();
		hunter.campBonuses = GetSurvivorsGiftBonuses();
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
		anyAlive = anyAlive || (Run.hunters[slot].inRun && player != nullptr && IsSurvivorsHunterHere(slot) && player->_pHitPoints > 0);
	}
	if (!anyAlive) {
		Run.runOver = true;
		SaveSurvivorsProgress();
		return;
	}
	AlertMonsters();
	ProcessSurvivorsDeaths();
	ProcessSurvivorsSector(Run.souls, Run.actBoss, Run.soulReaper);
	if (TryPartyTravel())
		return;
	CollectSouls();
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
	if (Run.guardianDue && Run.actBoss < 0 && !Run.guardianDefeated)
		SpawnSurvivorsMonster(true);
	if (ArmsSoulReaper(Run.actTick, Run.tickRate))
		Run.soulReaperPending = true;
	if (IsOrdinarySpawnTick(Run.actTick, Run.runTick, Run.tickRate, Run.wave)) {
		for (uint32_t i = 0; i < OrdinarySpawnsPerTick(Run.wave); ++i)
			SpawnSurvivorsMonster(false);
	}
	ProcessEncircle();
	UpdateEncircleRing(Run.runTick);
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

namespace {

/// The run behind the core's Survivors services.
class RunServices final : public SurvivorsServices, public SurvivorsRunServices {
public:
	bool IsSurvivorsCampMode() override { return morvellian::IsSurvivorsCampMode(); }
	bool IsSurvivorsRunWon() override { return SurvivorsModeActive && Run.victory; }
	bool IsSurvivorsRunOver() override { return morvellian::IsSurvivorsRunOver(); }
	bool IsSurvivorsTravelPending() override { return SurvivorsModeActive && Run.travelPending; }
	bool IsSurvivorsWorldHeld() override { return IsSurvivorsPaused(); }
	/// The authority's decisions wait while the co-op storage has failed, a hunter is not registered or
	/// changed gear is not written yet (outside a co-op hunt and on a client: always allowed).
	bool SurvivorsAuthorityGate() override { return CoopAuthorityGate(); }
	bool AreLocalChoicesHeldBack() override { return IsSurvivorsRequestPending(); }
	bool PlayerMayAct(int player) override { return SurvivorsPlayerMayAct(player); }
	int32_t CoopSyncState() override { return GetCoopGearStatus(); }
	bool IsHunterSyncAllowed(int player) override { return morvellian::IsHunterSyncAllowed(player); }
	uint64_t HunterGearToken(int slot) override { return slot >= 0 ? GetHunterGearToken(static_cast<uint32_t>(slot)) : 0; }
	uint64_t HunterLedgerSequence(int slot) override { return slot >= 0 ? GetHunterLedgerSequence(static_cast<uint32_t>(slot)) : 0; }
	uint32_t GetSurvivorsLevelSequence() override { return SurvivorsModeActive ? Run.levelSequence : 0; }
	uint32_t GetSurvivorsConfirmedSequence() override { return SurvivorsModeActive ? Run.confirmedSequence : 0; }
	void NoteLedgerConfirmation(uint64_t sequence) override
	{
		if (IsCoopClient())
			morvellian::NoteLedgerConfirmation(sequence);
	}
	int64_t GetSurvivorsSectorMapId() override { return GetSurvivorsSectors().built ? GetSurvivorsSectors().mapId : 0; }
	bool ApplyAuthoritativeSector(int64_t x, int64_t y, int64_t id) override
	{
		const int64_t before = GetSurvivorsSectorMapId();
		if (!morvellian::ApplyAuthoritativeSector(x, y, id))
			return false;
		// The souls a client holds lie in the window before the authority's shift.
		if (id != before)
			Run.souls.clear();
		return true;
	}
	bool IsSurvivorsDraftPending() override { return morvellian::IsSurvivorsDraftPending(); }
	void SurvivorsFrameUpdate() override { ProcessSurvivorsPlaytest(); }
	void SurvivorsTick() override { ProcessSurvivors(); }
	void PrepareSurvivorsHero(Player &player) override { RestoreSurvivorsHero(player); }
	void SurvivorsAfterGame() override
	{
		if (SurvivorsModeActive)
			SaveSurvivorsProgress();
	}
	bool SurvivorsDamageGate(int player) override
	{
		if (player < 0 || static_cast<size_t>(player) >= PlayerTable.size())
			return true;
		return AllowSurvivorsHunterHit(PlayerTable[static_cast<size_t>(player)]);
	}
	void SurvivorsOnPlayerHurt(int player) override
	{
		if (player >= 0 && static_cast<size_t>(player) < PlayerTable.size())
			KnockBackAdjacentMonsters(PlayerTable[static_cast<size_t>(player)]);
	}
	SurvivorsHud FillSurvivorsHud() override
	{
		SurvivorsHud hud;
		if (!SurvivorsModeActive)
			return hud;
		hud.act = static_cast<int32_t>(std::min(Run.act, HuntActs - 1) + 1);
		hud.difficulty = static_cast<int32_t>(Run.difficulty);
		hud.actSeconds = static_cast<int32_t>(Run.actTick / Run.tickRate);
		hud.runSeconds = static_cast<int32_t>(Run.runTick / Run.tickRate);
		hud.hunterLevel = static_cast<int32_t>(LocalHunter().level);
		hud.kills = static_cast<int32_t>(Run.kills);
		hud.actsDone = static_cast<int32_t>(Run.actsCleared);
		hud.bosses = static_cast<int32_t>(Run.bossesDefeated);
		hud.bossPhase = Run.guardianDue;
		return hud;
	}
	SurvivorsHuntCounters HuntCounters() override
	{
		SurvivorsHuntCounters counters;
		if (!SurvivorsModeActive)
			return counters;
		counters.wave = static_cast<int32_t>(Run.wave);
		counters.broadcast = IsCoopClient() ? Run.lastAppliedBroadcast : Run.broadcastSequence;
		counters.localSlot = LocalHunterSlot();
		counters.coopPaused = Run.coopPaused;
		counters.travelPending = Run.travelPending;
		counters.runOver = Run.runOver;
		for (size_t slot = 0; slot < Run.hunters.size(); ++slot) {
			const SurvivorsHunter &hunter = Run.hunters[slot];
			counters.hunters[slot] = { hunter.inRun, hunter.draftOpen, static_cast<int32_t>(hunter.level), hunter.soulExperience, hunter.ledgerSequence };
		}
		return counters;
	}
	SurvivorsDraft LocalDraft() override
	{
		SelectHunterBuild(LocalHunterSlot());
		const HunterBuildSnapshot build = SnapshotHunterBuild();
		SurvivorsDraft draft;
		draft.rerolls = static_cast<int32_t>(build.rerolls);
		draft.skips = static_cast<int32_t>(build.skips);
		draft.banishes = static_cast<int32_t>(build.banishes);
		for (size_t i = 0; i < GiftWeaponCount; ++i)
			draft.ranks[i] = static_cast<int32_t>(build.weaponRanks[i]);
		for (size_t i = 0; i < GiftPassiveCount; ++i)
			draft.ranks[GiftWeaponCount + i] = static_cast<int32_t>(build.passiveRanks[i]);
		for (size_t i = 0; i < draft.banished.size(); ++i)
			draft.banished[i] = build.banished[i] != 0;
		const std::array<DraftCard, 3> cards = BuildDraftCards();
		for (size_t i = 0; i < cards.size(); ++i) {
			draft.offers[i].giftId = static_cast<int32_t>(cards[i].id);
			draft.offers[i].canTake = cards[i].selectable;
			draft.offers[i].name = cards[i].name;
			draft.offers[i].description = cards[i].description;
			draft.offers[i].note = cards[i].detail;
		}
		return draft;
	}
	std::string GiftName(int32_t giftId) override { return GetGiftName(static_cast<uint32_t>(giftId)); }
	bool SurvivorsDraftPick(int offer) override { return offer >= 0 && morvellian::SurvivorsDraftPick(static_cast<uint32_t>(offer)); }
	bool SurvivorsDraftAction1() override { return SurvivorsDraftReroll(); }
	bool SurvivorsDraftAction2() override { return SurvivorsDraftSkip(); }
	bool SurvivorsDraftPickSecond(int offer) override { return offer >= 0 && SurvivorsDraftBanish(static_cast<uint32_t>(offer)); }
	bool SurvivorsDraftBanish(int offer) override { return offer >= 0 && morvellian::SurvivorsDraftBanish(static_cast<uint32_t>(offer)); }
	void OnLevelLoaded() override { OnSurvivorsLevelEntered(); }
	bool UsesSurvivorsSectorLayout() override { return IsRollingSectorsEnabled(); }
	bool IsMissileAllowed(int missile) override { return IsMissileKindAllowed(missile); }
	bool IsMonsterMarkedForSector(int monster) override { return morvellian::IsMonsterMarkedForSector(monster); }
	bool RequestSurvivorsTravel() override { return RequestPartyTravel(); }
	uint32_t SurvivorsLevelSeed(uint32_t seed) override
	{
		arrivalSeed_ = MixSectorLevelSeed(seed);
		return arrivalSeed_;
	}
	void AdjustViewPosition() override
	{
		ViewPosition = PickSectorArrivalTile(ViewPosition, arrivalSeed_);
		Run.sectorArrivalPending = false;
	}
	SurvivorsSectorMap SectorMap() override
	{
		const SurvivorsSectorState &sectors = GetSurvivorsSectors();
		if (!sectors.built)
			return {};
		return { sectors.tiling.originX, sectors.tiling.originY, static_cast<int32_t>(GetSurvivorsSectorSeed()) };
	}

private:
	uint32_t arrivalSeed_ = 0;
};

} // namespace

void InstallSurvivorsRun()
{
	static RunServices services;
	// Services installed before (a test's) stay in place.
	if (SurvivorsServices *previous = SetSurvivorsServices(&services); previous != nullptr && previous != &services)
		SetSurvivorsServices(previous);
	if (SurvivorsRunServices *previous = SetSurvivorsRunServices(&services); previous != nullptr && previous != &services)
		SetSurvivorsRunServices(previous);
}

} // namespace morvellian
