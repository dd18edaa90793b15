// Plays act 1 of a Survivors run on the sample monster world inside the embedded core: the test host
// starts the core through the host interface and ticks it, and the core plays one game tick of the run
// (the run's tick through the installed Survivors run, then the monster tick) per frame it presents. It
// prints, per tick, a hash of the run record, the hunters with their builds and souls, and the monster
// table; then a summary line. The probe kills the hunt monster nearest the hero within six tiles every ten
// ticks and takes offer 0 of every draft. With "paced" it also runs the game loop's pass before each tick
// (where the autonomous playtest moves and drafts) and waits 50 ms after it.
// Usage: survivors_probe <seed> <ticks> [paced]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "engine/back_buffer.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "fixtures/test_host/test_host.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_tick.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player.hpp"
#include "survivors/survivors_profile.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/encircle_ring.hpp"
#include "survivors_hunt/hunter_build.hpp"
#include "survivors_hunt/survivors_run.hpp"
#include "utils/fnv1a.hpp"

namespace morvellian {
namespace {

template <typename T>
void Add(uint64_t &hash, const T &value)
{
	hash = Fnv1a64(std::string_view(reinterpret_cast<const char *>(&value), sizeof(value)), hash);
}

uint64_t RunHash()
{
	const SurvivorsRun &run = GetSurvivorsRun();
	uint64_t hash = test::MonsterStateHash();
	for (const uint32_t value : { run.runTick, run.actTick, run.tickRate, run.wave, run.kills, run.bossesDefeated, run.spawnCounter, run.ringsThisAct, run.nextRingSecond, run.act, run.actsCleared, run.levelSequence })
		Add(hash, value);
	for (const int32_t value : { run.soulReaper, run.actBoss, run.ringAct })
		Add(hash, value);
	for (const bool flag : { run.started, run.runOver, run.guardianDue, run.guardianDefeated, run.soulReaperPending, run.victory, run.travelPending })
		Add(hash, flag);
	for (const bool counted : run.monsterCounted)
		Add(hash, counted);
	for (const SoulDrop &soul : run.souls)
		Add(hash, soul);
	for (uint32_t slot = 0; slot < run.hunters.size(); ++slot) {
		const SurvivorsHunter &hunter = run.hunters[slot];
		for (const uint32_t value : { hunter.level, hunter.soulExperience, hunter.draftCount })
			Add(hash, value);
		Add(hash, hunter.invulnerableUntil);
		Add(hash, hunter.inRun);
		Add(hash, hunter.draftOpen);
		const HunterBuild &build = HunterBuildOf(slot);
		Add(hash, build.shared);
		Add(hash, build.nextFireTick);
		Add(hash, build.generator);
	}
	const Player &hero = PlayerTable[0];
	for (const int32_t value : { hero._pHitPoints, hero._pMaxHP, hero._pStatPts })
		Add(hash, value);
	for (const HeldRingMonster &held : HeldRingMonsters()) {
		for (const uint32_t value : { held.monsterIndex, uint32_t { held.savedAi }, held.releaseTick })
			Add(hash, value);
	}
	return hash;
}

/// The hunt monster nearest the hero within six tiles (the lower index on a tie).
Monster *NearestPrey(Point hero)
{
	Monster *best = nullptr;
	int bestDistance = 7;
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		if (monster.finished != 0 || monster.life <= 0 || monster.hasFlag(MFLAG_GOLEM))
			continue;
		const int distance = std::max(std::abs(monster.tile().x - hero.x), std::abs(monster.tile().y - hero.y));
		if (distance < bestDistance || (distance == bestDistance && best != nullptr && MonsterIndexOf(monster) < MonsterIndexOf(*best))) {
			best = &monster;
			bestDistance = distance;
		}
	}
	return best;
}

/// The core script: sets up the world and the run, then plays `ticks` ticks, one per presented frame.
int PlayRun(uint32_t seed, long ticks, bool paced)
{
	test::ScratchPrefPath prefPath;
	test::HeroTables tables;
	test::SampleMonsterWorld world;
	test::SampleMonsterWorld::InstallWanderAi();
	if (!world.Populate(seed)) {
		std::fputs("the sample level could not be populated\n", stderr);
		return 1;
	}
	world.MarkSight();
	SurvivorsProfile profile;
	profile.giftRank[3] = 4; // a wider soul pickup
	if (!WriteSurvivorsProfileFile(SurvivorsProfilePath(), profile)) {
		std::fputs("the profile could not be written\n", stderr);
		return 1;
	}
	PlayerTable[0]._pClass = 2;
	std::strcpy(PlayerTable[0]._pName, "Probe");
	CurrentGameData = GameData {};
	CurrentGameData.gameSeed = { seed, seed * 7919U, 0, 0 };
	InstallSurvivorsRun();
	SetSurvivorsMode(true);
	SurvivorsRunServices *services = GetSurvivorsRunServices();
	if (services == nullptr) {
		std::fputs("no Survivors run is installed\n", stderr);
		return 1;
	}
	SurvivorsRun &run = GetSurvivorsRun();
	uint32_t drafts = 0;
	uint32_t maxWave = 0;
	for (long t = 0; t < ticks; ++t) {
		// Paced like the game loop: its pass (the playtest's moves and drafts) and 50 ms per tick.
		if (paced)
			GetSurvivorsServices().SurvivorsFrameUpdate();
		if (IsSurvivorsDraftPending()) {
			drafts += services->SurvivorsDraftPick(0) ? 1 : 0;
		}
		services->SurvivorsTick();
		if (!IsSurvivorsPaused())
			ProcessMonsters();
		// The hero's kills: a fixed rule, so that souls, levels and drafts come into play.
		const Point hero { PlayerTable[0].position.tile.x, PlayerTable[0].position.tile.y };
		if (t % 10 == 0) {
			if (Monster *prey = NearestPrey(hero))
				prey->life = 0;
		}
		for (size_t i = 0; i < ActiveMonsterCount; ++i) {
			Monster &monster = Monsters[ActiveMonsters[i]];
			if (monster.life <= 0 && monster.finished == 0 && run.monsterCounted[ActiveMonsters[i]]) {
				RemoveMonsterFromMap(monster);
				monster.finished = 1;
			}
		}
		DeleteMonsterList();
		maxWave = std::max(maxWave, run.wave);
		std::fputs(fmt::format("{} {:016x}\n", t, RunHash()).c_str(), stdout);
		PresentFrame();
		if (paced) {
			// The playtest moves by the wall clock, so on a busy machine it makes more moves a tick and may
			// walk the hero into death; a paced run is left early, so the hero is kept alive through it.
			SetPlayerHitPoints(PlayerTable[0], PlayerTable[0]._pMaxHP);
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
	}
	std::fputs(fmt::format("summary rings {} drafts {} kills {} level {} wave {} monsters {}\n", run.ringsThisAct, drafts, run.kills, run.hunters[0].level, maxWave, ActiveMonsterCount).c_str(), stdout);
	SetSurvivorsMode(false);
	return 0;
}

} // namespace
} // namespace morvellian

int main(int argc, char **argv)
{
	if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "paced") == 0)) {
		std::fputs("usage: survivors_probe <seed> <ticks> [paced]\n", stderr);
		return 2;
	}
	const bool paced = argc == 4;
	const auto seed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
	const long ticks = std::strtol(argv[2], nullptr, 10);
	int status = 1;
	test_host::SetCoreScript([&](int, char **) {
		status = morvellian::PlayRun(seed, ticks, paced);
		return status;
	});
	test_host::TestHost host;
	if (!host.Start({ "survivors_probe" })) {
		std::fputs("the core did not start\n", stderr);
		return 1;
	}
	// One host tick per frame the core presents; the core ends after its last tick.
	while (host.Tick().ended == 0) { }
	std::fflush(stdout);
	return status;
}
