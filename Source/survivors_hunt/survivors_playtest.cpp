/*
 * Plays a hunt by itself and logs it as lines of JSON. ProcessSurvivorsPlaytest is the repeated
 * step: it records damage and progress, then either picks a gift from an open draft or sends one
 * walk command. The first step in a started hunt reads the environment through
 * InitSurvivorsPlaytest, which opens the log and turns off pausing on focus loss.
 * EndSurvivorsPlaytest puts that option back and resets the shared State, so a later hunt starts
 * with a new check.
 */
#include "survivors_hunt/survivors_playtest.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "first_person/first_person.hpp"
#include "first_person/first_person_services.hpp"
#include "levels/level_grids.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/survivors_run.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

uint64_t SteadyMilliseconds()
{
	// A steady clock does not jump when the system time is changed, which the intervals and
	// wall_ms rely on.
	return static_cast<uint64_t>(
	    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

struct PlaytestState {
	// Set by the first check whether or not it succeeds; later checks return enabled until
	// EndSurvivorsPlaytest resets it.
	bool checked = false;
	bool enabled = false;
	bool finishedLogged = false;
	bool savedPauseOnFocusLoss = false;
	// Tells a saved option from the default false above, which must not be written back when
	// nothing was saved.
	bool pauseOptionSaved = false;
	// Raw life at the previous step; -1 means none seen yet, so the first step logs no damage.
	int32_t lastLifeSeen = -1;
	uint64_t start = 0;
	uint64_t nextMoveAt = 0;
	uint64_t nextRecordAt = 0;
	std::ofstream log;
};

PlaytestState State;
// The clock and the potion callback live outside State, so EndSurvivorsPlaytest leaves them set.
PlaytestClock Clock = SteadyMilliseconds;
BeltPotionUser PotionUser = nullptr;

constexpr uint64_t RecordInterval = 10'000;
constexpr uint64_t MoveInterval = 250;
constexpr Point MapCentre { 56, 56 };

uint32_t SimSeconds(const SurvivorsRun &run)
{
	return run.runTick / std::max<uint32_t>(run.tickRate, 1);
}

void Write(const std::string &line)
{
	State.log << line;
	// Flushing each line hands it to the system at once, so earlier records do not wait in the
	// stream's buffer if the game stops abruptly.
	State.log.flush();
}

void WriteRecord(const SurvivorsRun &run, const Player &hero, const char *kind, uint64_t now)
{
	const uint32_t rate = std::max<uint32_t>(run.tickRate, 1);
	// Life is written here in whole points, the 64ths shifted away, while the damage record keeps
	// the raw values.
	Write(fmt::format("{{\"kind\":\"{}\",\"wall_ms\":{},\"sim_seconds\":{},\"tick_rate\":{},\"class_id\":{},\"act\":{},\"act_seconds\":{},\"hp\":{},"
	                  "\"max_hp\":{},\"level\":{},\"kills\":{},\"monsters\":{},\"souls\":{},\"x\":{},\"y\":{},\"boss\":{},\"victory\":{}}}\n",
	    kind, now - State.start, SimSeconds(run), run.tickRate, hero._pClass, run.act + 1, run.actTick / rate, hero._pHitPoints >> 6,
	    hero._pMaxHP >> 6, run.hunters[LocalHunterSlot()].level, run.kills, ActiveMonsterCount, run.souls.size(), hero.position.tile.x,
	    hero.position.tile.y, run.actBoss, run.victory ? 1 : 0));
}

int Chebyshev(Point a, Point b)
{
	// Counts steps when a diagonal costs one: from (0, 0) to (3, -5) is 5.
	return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

bool IsGameMenuShown()
{
	return GetFirstPersonServices().IsGameMenuOpen();
}

void ChooseGift(SurvivorsRun &run, const Player &hero)
{
	SurvivorsRunServices *services = GetSurvivorsRunServices();
	if (services == nullptr)
		return;
	const SurvivorsDraft draft = services->LocalDraft();
	std::array<int, 3> scores {};
	for (size_t i = 0; i < scores.size(); ++i) {
		const int32_t id = draft.offers[i].giftId;
		// An id outside the gift slots must not index the ranks, so it counts as rank 0.
		const int32_t rank = id >= 0 && id < SurvivorsGiftSlots ? draft.ranks[static_cast<size_t>(id)] : 0;
		scores[i] = ScorePlaytestGift(id, rank, hero._pHitPoints, hero._pMaxHP, run.act);
	}
	const int choice = ChoosePlaytestOffer(scores);
	// A refused pick is not logged; if the draft is still open, the next step tries again.
	if (!services->SurvivorsDraftPick(choice))
		return;
	Write(fmt::format("{{\"kind\":\"gift\",\"sim_seconds\":{},\"choice\":{},\"item\":{},\"level\":{}}}\n", SimSeconds(run), choice,
	    draft.offers[static_cast<size_t>(choice)].giftId, run.hunters[LocalHunterSlot()].level));
}

Point MoveGoal(const SurvivorsRun &run, Point heroTile)
{
	// A living guardian outranks the souls, however near they are.
	if (run.actBoss >= 0 && static_cast<size_t>(run.actBoss) < Monsters.size() && Monsters[static_cast<size_t>(run.actBoss)].life > 0)
		return Monsters[static_cast<size_t>(run.actBoss)].tile();
	Point goal = MapCentre;
	int nearest = -1;
	for (const SoulDrop &soul : run.souls) {
		const int d = Chebyshev(heroTile, { soul.x, soul.y });
		if (nearest < 0 || d < nearest) {
			nearest = d;
			goal = { soul.x, soul.y };
		}
	}
	// With no soul within 16 tiles the goal circles, changing corner every 9 simulated seconds,
	// around the nearest soul or, with no souls, the map centre. At 20 seconds the index is 2, so
	// from the centre the goal is (68, 68).
	if (nearest < 0 || nearest > 16) {
		static constexpr Point Corners[4] { { -12, -12 }, { 12, -12 }, { 12, 12 }, { -12, 12 } };
		const Point corner = Corners[(SimSeconds(run) / 9) % 4];
		goal = { goal.x + corner.x, goal.y + corner.y };
	}
	return goal;
}

bool IsHuntedMonster(const Monster &monster)
{
	return monster.life > 0 && monster.finished == 0 && !monster.hasFlag(MFLAG_GOLEM);
}

/// The guardian lives or a soul lies within 16 tiles: the hero has something to walk to.
bool HasNearGoal(const SurvivorsRun &run, Point heroTile)
{
	// These tests have to match MoveGoal's guardian test and 16-tile limit, or the hero would set
	// out for a circling corner while it should hold its ground.
	if (run.actBoss >= 0 && static_cast<size_t>(run.actBoss) < Monsters.size() && Monsters[static_cast<size_t>(run.actBoss)].life > 0)
		return true;
	return std::any_of(run.souls.begin(), run.souls.end(), [&](const SoulDrop &soul) { return Chebyshev(heroTile, { soul.x, soul.y }) <= 16; });
}

int ScoreTile(Point candidate, Point firstStep, Point goal, bool avoidMonsters)
{
	// A tile further from the goal costs 12 and a tile further from the centre costs 1, so the
	// centre mostly settles near ties.
	int score = -Chebyshev(candidate, MapCentre) - 12 * Chebyshev(candidate, goal);
	for (size_t i = 0; avoidMonsters && i < ActiveMonsterCount; ++i) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		if (!IsHuntedMonster(monster))
			continue;
		const Point at = ToPoint(monster.position.future);
		const int d = Chebyshev(candidate, at);
		// The penalty grows with the square: a monster 2 tiles from the candidate costs 25 * 16 =
		// 400, as much as 33 tiles of extra distance to the goal.
		if (d < 6)
			score -= 25 * (6 - d) * (6 - d);
		// The first step is scored as well, since a clear end tile does not help if the way there
		// starts beside a monster.
		const int e = Chebyshev(firstStep, at);
		if (e < 3)
			score -= 150 * (3 - e);
	}
	for (const Missile &missile : Missiles) {
		// Missiles that target monsters are no threat to the hero and are skipped.
		if (missile.deleteFlag || missile.targetKind == TargetKind::Monsters)
			continue;
		const Point at = ToPoint(missile.position.tile);
		const int d = Chebyshev(candidate, at);
		if (d < 4)
			score -= 125 * (4 - d);
		if (Chebyshev(firstStep, at) < 2)
			score -= 300;
	}
	return score;
}

void MoveHero(const SurvivorsRun &run, const Player &hero)
{
	// Comes before the decision to stand still, so a fighting hero drinks too. With a maximum of
	// 6400, a life of 2000 drinks (6000 < 6400) but still fights (8000 >= 6400).
	if (hero._pHitPoints * 3 < hero._pMaxHP && PotionUser != nullptr)
		PotionUser(0);
	const Point from = TileOf(hero);
	const Point goal = MoveGoal(run, from);
	// With at least a quarter of its life the hero fights as a player would (a level-up's gift restores its
	// life): it holds its ground among the monsters, where its weapons strike them, and walks only for a soul
	// or the guardian; below that it keeps away from the monsters as well as their missiles.
	const bool fighting = hero._pHitPoints * 4 >= hero._pMaxHP;
	if (fighting && !HasNearGoal(run, from))
		return;
	int best = -1'000'000;
	Point target = from;
	for (int direction = 0; direction < 8; ++direction) {
		const Point step = DirectionOffset(direction);
		const Point first { from.x + step.x, from.y + step.y };
		if (!IsPositionFreeForPlayer(hero, first) || !CanStepForHostPath(from, first))
			continue;
		Point candidate = first;
		// Extends the line to at most 4 tiles and stops at the first blocked one, keeping the last
		// tile reached.
		for (int n = 2; n <= 4; ++n) {
			const Point next { candidate.x + step.x, candidate.y + step.y };
			if (!IsPositionFreeForPlayer(hero, next) || !CanStepForHostPath(candidate, next))
				break;
			candidate = next;
		}
		const int score = ScoreTile(candidate, first, goal, !fighting);
		// On equal scores the earlier direction stays.
		if (score > best) {
			best = score;
			target = candidate;
		}
	}
	// With all eight directions blocked the target is still the hero's own tile, and no command is
	// sent.
	if (target != from)
		GetMultiplayerServices().SendLocationCommand(true, 1, target.x, target.y);
}

} // namespace

PlaytestClock SetSurvivorsPlaytestClock(PlaytestClock clock)
{
	// Null selects the steady clock again; the previous clock is returned so that the caller can
	// put it back.
	return std::exchange(Clock, clock != nullptr ? clock : SteadyMilliseconds);
}

void SetSurvivorsBeltPotionUser(BeltPotionUser user)
{
	PotionUser = user;
}

int ScorePlaytestGift(int32_t giftId, int32_t rank, int32_t life, int32_t maxLife, uint32_t act)
{
	if (giftId >= 0 && giftId <= 9) {
		// Higher ranks score more, so the picks concentrate on gifts already held. Gift 2 at rank
		// 5 gets 45 + 70 + 25 + 80 = 220.
		int score = 9 * rank + 70;
		if (giftId == 2 || giftId == 4 || giftId == 8)
			score += 25;
		if (rank == 5)
			score += 80;
		return score;
	}
	if (giftId >= 10 && giftId <= 15) {
		static constexpr int Bases[6] { 70, 75, 95, 65, 105, 85 };
		// Here rank lowers the score, which spreads the picks: gift 14 at rank 1 gets 95, or 155
		// with less than half its life left.
		int score = Bases[giftId - 10] - 10 * rank;
		if ((giftId == 13 || giftId == 14) && life * 2 < maxLife)
			score += 60;
		// The limit is in 64ths of a point: 65 points of maximum life in act 0 and 15 more for
		// each later act.
		if (giftId == 13 && static_cast<int64_t>(maxLife) < 960 * static_cast<int64_t>(act) + 4160)
			score += 90;
		return score;
	}
	return 30;
}

int ChoosePlaytestOffer(const std::array<int, 3> &scores)
{
	// max_element returns the first maximum, so {95, 105, 105} picks offer 1.
	return static_cast<int>(std::max_element(scores.begin(), scores.end()) - scores.begin());
}

bool InitSurvivorsPlaytest()
{
	if (State.checked)
		return State.enabled;
	State.checked = true;
	const char *on = std::getenv("SKARVENDEL_SURVIVORS_PLAYTEST");
	const char *path = std::getenv("SKARVENDEL_SURVIVORS_PLAYTEST_LOG");
	if (on == nullptr || std::strcmp(on, "1") != 0 || path == nullptr || path[0] == '\0')
		return false;
	// Appending keeps the records of earlier hunts, and binary mode keeps line ends as written.
	State.log.open(path, std::ios::out | std::ios::app | std::ios::binary);
	State.enabled = State.log.good();
	if (!State.enabled)
		return false;
	OptionEntryBoolean &pause = OptionsInstance().Gameplay.pauseOnFocusLoss;
	// Saved before it is changed, so that EndSurvivorsPlaytest can restore the player's own
	// setting.
	State.savedPauseOnFocusLoss = *pause;
	State.pauseOptionSaved = true;
	pause.SetValue(false);
	// All three start at the present time, which makes the first record and the first move due at
	// once.
	State.start = State.nextMoveAt = State.nextRecordAt = Clock();
	Write("{\"kind\":\"native_production_playtest\",\"clock\":\"real_time\",\"cheats\":false}\n");
	LogInfo("Survivors autonomous playtest enabled; normal movement, gifts and belt potions only.");
	return true;
}

void ProcessSurvivorsPlaytest()
{
	SurvivorsRun &run = GetSurvivorsRun();
	Player *hero = LocalPlayer();
	// InitSurvivorsPlaytest stands last, so the environment is not read and no log is opened until
	// a hunt has started.
	if (!SurvivorsModeActive || hero == nullptr || !run.started || !InitSurvivorsPlaytest())
		return;
	if (State.lastLifeSeen >= 0 && hero->_pHitPoints < State.lastLifeSeen) {
		Write(fmt::format("{{\"kind\":\"damage\",\"sim_seconds\":{},\"before_fp\":{},\"after_fp\":{},\"missiles\":{}}}\n", SimSeconds(run),
		    State.lastLifeSeen, hero->_pHitPoints, Missiles.size()));
	}
	// Updated on gains too, so a later drop is measured from the healed value.
	State.lastLifeSeen = hero->_pHitPoints;
	const uint64_t now = Clock();
	// A record every 10 seconds while the run goes on, and one "finished" record when it ends: the end
	// panel may stand for as long as nobody leaves it, and the run's record does not change meanwhile.
	if (!State.finishedLogged && (run.runOver || now >= State.nextRecordAt)) {
		State.finishedLogged = run.runOver;
		State.nextRecordAt = now + RecordInterval;
		WriteRecord(run, *hero, run.runOver ? "finished" : "tick", now);
	}
	if (run.runOver || run.travelPending || CurrentLevelType == DTYPE_TOWN || IsGameMenuShown())
		return;
	// An open draft takes the whole step, and picks do not wait for the move interval.
	if (run.hunters[LocalHunterSlot()].draftOpen) {
		ChooseGift(run, *hero);
		return;
	}
	if (now < State.nextMoveAt)
		return;
	State.nextMoveAt = now + MoveInterval;
	MoveHero(run, *hero);
}

void EndSurvivorsPlaytest()
{
	if (!State.checked)
		return;
	if (State.pauseOptionSaved)
		OptionsInstance().Gameplay.pauseOnFocusLoss.SetValue(State.savedPauseOnFocusLoss);
	// A run that already logged "finished" gets no second closing record; this has to be written
	// before the log closes and State is reset.
	if (State.enabled && !State.finishedLogged)
		Write(fmt::format("{{\"kind\":\"abandoned\",\"sim_seconds\":{}}}\n", SimSeconds(GetSurvivorsRun())));
	State.log.close();
	State = PlaytestState {};
}

} // namespace morvellian
