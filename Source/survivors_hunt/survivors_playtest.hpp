#pragma once
// The autonomous playtest: with `SKARVENDEL_SURVIVORS_PLAYTEST` set to exactly "1" and a non-empty log path
// in `SKARVENDEL_SURVIVORS_PLAYTEST_LOG`, the local hero plays on its own: it walks toward the guardian or
// the nearest soul away from hostile missiles, and with a quarter of its life or more strikes the monster
// beside it (below that it keeps away from monsters too); it drinks a belt potion when low and takes the
// best gift of each draft. The run appends one JSON object per line to the log: a start line, a snapshot every
// 10 seconds of real time, damage and gift events, and one "finished" or "abandoned" line. It uses only
// what a player could do and changes no rule.
#include <array>
#include <cstdint>

namespace morvellian {

/// Milliseconds of a monotonic clock; tests install their own.
using PlaytestClock = uint64_t (*)();
PlaytestClock SetSurvivorsPlaytestClock(PlaytestClock clock);
/// Quick-uses a belt potion of a kind (0 healing); the game installs it.
using BeltPotionUser = void (*)(int kind);
void SetSurvivorsBeltPotionUser(BeltPotionUser user);

/// Reads the environment and opens the log on the first call of a run; then whether the playtest is on.
bool InitSurvivorsPlaytest();
/// On every pass of the game loop: the due log lines and the autonomous move or draft choice.
void ProcessSurvivorsPlaytest();
/// At the end of a run: the "abandoned" line when it was not over, the pause option restored, the log
/// closed; the next run reads the environment again.
void EndSurvivorsPlaytest();

/// The playtest's score of a draft offer (a gift id) for the local hero.
[[nodiscard]] int ScorePlaytestGift(int32_t giftId, int32_t rank, int32_t life, int32_t maxLife, uint32_t act);
/// The offer the playtest takes: the highest score, the earlier offer on a tie.
[[nodiscard]] int ChoosePlaytestOffer(const std::array<int, 3> &scores);

} // namespace morvellian
