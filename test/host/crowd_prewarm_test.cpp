// The GPU crowd's prewarms and probe candidates: a key Ready through its prewarm before any actor, the
// 48-entry limit, renewals under new generations, the sticky candidate that parks the prewarm, and expiry
// after one second unwanted; the extraction's record of a probe and its completeness.
#include <gtest/gtest.h>

#include <limits>

#include "app/crowd/crowd_gpu/gameplay_diagnostics.hpp"
#include "app/crowd/crowd_gpu/prewarm.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/time/time.hpp"
#include "log_capture.hpp"
#include "engine/transform/transform.hpp"

namespace skarvendel_host::app::crowd_gpu {
namespace {

using impostor::Clock;
using namespace std::chrono_literals;

// Zero is never handed out: at the largest 64-bit value the increment wraps to 0, and the function
// moves on to 1.
TEST(CrowdPrewarm, GenerationsCountUpAndSkipZero) {
  std::uint64_t counter = 0;
  EXPECT_EQ(next_generation(counter), 1u);
  EXPECT_EQ(counter, 1u);
  counter = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(next_generation(counter), 1u);
}

// A main world with one world root, the prewarm table and a readiness table the test writes verdicts into.
struct Bench {
  ecs::World world;
  ecs::CommandQueue queue;
  // The initialiser spawns into the world, so the world member has to stay declared above this
  // one.
  ecs::Entity root = world.spawn();
  PrewarmTable table;
  // Prewarms and candidates both draw their generations from this one counter, as step() and
  // candidates() each pass it on.
  std::uint64_t counter = 0;
  impostor::ObservationTable readiness;
  // Time stands still unless a test moves this value, so verdicts stay fresh however slowly the
  // test runs.
  Clock::time_point now = Clock::now();

  CrowdKey key(int i = 0) { return CrowdKey{"models/walker" + std::to_string(i) + ".glb", {}}; }
  // An empty root list stands for the bench's single root. The state is returned as computed
  // before the queued commands are applied, but the world already shows their effect when the
  // caller gets it.
  ProbeState step(const CrowdKey& k, std::uint64_t signature = 1, double seconds = 0.0,
                  std::vector<ecs::Entity> roots = {}) {
    if (roots.empty()) roots = {root};
    ecs::Commands c(world, queue);
    const auto s = prewarm_step(c, table, counter, k, CrowdActor{k.model, k.overrides, "walk"}, roots, signature,
                                seconds, readiness, now);
    queue.apply(world);
    return s;
  }
  void candidates(const ActiveActors& active) {
    ecs::Commands c(world, queue);
    probe_candidate_step(c, readiness, table, active, counter, now);
    queue.apply(world);
  }
  // The seconds are a point on the same clock that step() is given, not a length of time.
  std::vector<PrewarmEntry> expire(const std::set<CrowdKey>& wanted, double seconds) {
    ecs::Commands c(world, queue);
    auto removed = expire_prewarms(c, table, wanted, seconds);
    queue.apply(world);
    return removed;
  }
  // The verdict is stored under the entity's bits with the generation it was judged for, so a test
  // can leave an outdated one behind by naming an old generation.
  void verdict(ecs::Entity e, std::uint64_t generation, ProbeState s) {
    readiness.records[e.bits] = impostor::Observation{now, generation, static_cast<std::uint8_t>(s)};
  }
  // This refers into the table itself: later steps show through it, and it must not be used once
  // the entry has expired.
  const PrewarmEntry& entry(int i = 0) { return table.at(key(i)); }
};

TEST(CrowdPrewarm, AKeyIsReadyThroughItsPrewarmBeforeAnyActor) {
  Bench b;
  EXPECT_EQ(b.step(b.key()), ProbeState::Pending);
  const PrewarmEntry& e = b.entry();
  EXPECT_EQ(e.generation, 1u);
  ASSERT_TRUE(b.world.contains(e.actor));
  EXPECT_EQ(b.world.get<CrowdPrewarm>(e.actor)->generation, 1u);
  EXPECT_EQ(b.world.get<CrowdActor>(e.actor)->model, b.key().model);
  EXPECT_EQ(b.world.get<ecs::ChildOf>(e.actor)->parent, b.root);
  EXPECT_EQ(*b.world.get<engine::Visibility>(e.actor), engine::Visibility::Inherited);

  b.verdict(e.actor, 1, ProbeState::Ready);
  EXPECT_EQ(b.step(b.key()), ProbeState::Ready);
  b.verdict(e.actor, 1, ProbeState::Failed);
  EXPECT_EQ(b.step(b.key()), ProbeState::Failed) << "a failed prewarm is passed on";

  // A view signature change renews the prewarm's generation: the old verdict stops counting.
  b.verdict(e.actor, 1, ProbeState::Ready);
  // Signature 2 differs from the 1 stored by the earlier steps, so the generation goes from 1 to 2
  // while the actor stays the same. The Ready verdict above carries 1 and no longer matches.
  EXPECT_EQ(b.step(b.key(), 2), ProbeState::Pending);
  EXPECT_EQ(b.entry().generation, 2u);
  EXPECT_EQ(b.world.get<CrowdPrewarm>(e.actor)->generation, 2u);
  EXPECT_EQ(b.table.size(), 1u) << "one prewarm per key";
}

TEST(CrowdPrewarm, ThereMustBeExactlyOneWorldRoot) {
  Bench b;
  const ecs::Entity second = b.world.spawn();
  EXPECT_EQ(b.step(b.key(), 1, 0.0, {b.root, second}), ProbeState::Pending);
  EXPECT_TRUE(b.table.empty());
  EXPECT_EQ(b.counter, 0u) << "no generation is taken";
}

TEST(CrowdPrewarm, The49thKeyGetsNone) {
  Bench b;
  // Keys 0 to 47 fill the table exactly, so key 48 is the first to be turned away.
  for (int i = 0; i < 48; ++i) b.step(b.key(i));
  EXPECT_EQ(b.table.size(), 48u);
  EXPECT_EQ(b.step(b.key(48)), ProbeState::Pending);
  EXPECT_EQ(b.table.size(), 48u);
  EXPECT_FALSE(b.table.contains(b.key(48)));
  // Once one expires, the waiting key gets its prewarm.
  std::set<CrowdKey> wanted;
  // Only key 0 is left out. All keys were stepped at 0.0, so at 1.0 it is the one entry that is
  // both unwanted and a full second old.
  for (int i = 1; i < 48; ++i) wanted.insert(b.key(i));
  EXPECT_EQ(b.expire(wanted, 1.0).size(), 1u);
  b.step(b.key(48));
  EXPECT_TRUE(b.table.contains(b.key(48)));
}

TEST(CrowdPrewarm, AnUnwantedKeyExpiresAfterOneSecond) {
  Bench b;
  b.step(b.key(), 1, 10.0);
  // The actor is copied out because the entry is gone by the time it is compared.
  const ecs::Entity actor = b.entry().actor;
  const ecs::Entity candidate = b.world.spawn();
  b.candidates({{b.key(), {candidate}}});
  ASSERT_TRUE(b.world.get<CrowdProbeCandidate>(candidate));

  // Ten seconds have passed since the step at 10.0, yet being wanted spares the entry. This run
  // does not move the entry's time to 20.0 either: the calls below still count from 10.0.
  EXPECT_TRUE(b.expire({b.key()}, 20.0).empty()) << "wanted in this run";
  EXPECT_TRUE(b.expire({}, 10.9).empty()) << "0.9 s unwanted";
  EXPECT_TRUE(b.world.contains(actor));
  // 11.0 - 10.0 is exactly one second, so the limit itself already expires the entry.
  const auto removed = b.expire({}, 11.0);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].actor, actor);
  EXPECT_TRUE(b.table.empty());
  EXPECT_FALSE(b.world.contains(actor)) << "the prewarm actor goes with its entry";
  EXPECT_FALSE(b.world.get<CrowdProbeCandidate>(candidate));
}

TEST(CrowdPrewarm, TheCandidateIsStickyParksThePrewarmAndMovesOn) {
  Bench b;
  b.step(b.key());
  const ecs::Entity actor = b.entry().actor;
  const ecs::Entity a = b.world.spawn(), c = b.world.spawn(), d = b.world.spawn();

  // The actor a was spawned before c but is listed after it, which shows that the choice goes by
  // entity and not by position in the list.
  b.candidates({{b.key(), {c, a}}});
  ASSERT_EQ(b.entry().candidate, a) << "the smallest active actor";
  const std::uint64_t g = b.entry().candidate_generation;
  EXPECT_EQ(b.world.get<CrowdProbeCandidate>(a)->generation, g);

  // Judged Ready: the prewarm actor is hidden, and the key is Ready through the candidate.
  b.verdict(a, g, ProbeState::Ready);
  // Parking needs this second run: the first one chose the candidate before any verdict on it
  // existed.
  b.candidates({{b.key(), {c, a}}});
  EXPECT_TRUE(b.entry().parked);
  EXPECT_EQ(*b.world.get<engine::Visibility>(actor), engine::Visibility::Hidden);
  EXPECT_EQ(key_readiness(b.table, b.key(), b.readiness, b.now), ProbeState::Ready);

  // A smaller actor joins: the candidate stays.
  const ecs::Entity zero{0};
  b.candidates({{b.key(), {zero, c, a}}});
  EXPECT_EQ(b.entry().candidate, a);
  EXPECT_EQ(b.entry().candidate_generation, g);

  // The candidate's monster died: the smallest remaining actor takes over under a new generation; not
  // yet judged, so the prewarm is shown again and judged afresh.
  const std::uint64_t prewarm_generation = b.entry().generation;
  // Again the smaller entity, c, is listed last.
  b.candidates({{b.key(), {d, c}}});
  EXPECT_EQ(b.entry().candidate, c);
  EXPECT_FALSE(b.world.get<CrowdProbeCandidate>(a));
  EXPECT_FALSE(b.entry().parked);
  // Without a new generation, a verdict from before the parking could count at once for the actor
  // that has just been shown again.
  EXPECT_GT(b.entry().generation, prewarm_generation);
  EXPECT_EQ(b.world.get<CrowdPrewarm>(actor)->generation, b.entry().generation);
  EXPECT_EQ(b.world.get<CrowdProbeCandidate>(c)->generation, b.entry().candidate_generation);
  EXPECT_EQ(*b.world.get<engine::Visibility>(actor), engine::Visibility::Inherited);
  // Neither c nor the renewed prewarm has a verdict under its present generation.
  EXPECT_EQ(key_readiness(b.table, b.key(), b.readiness, b.now), ProbeState::Pending);

  // No active actor left: no candidate.
  b.candidates({});
  EXPECT_FALSE(b.entry().candidate);
  EXPECT_FALSE(b.world.get<CrowdProbeCandidate>(c));
}

TEST(CrowdPrewarm, ParkedWithoutAReadyCandidateIsPending) {
  Bench b;
  b.step(b.key());
  const ecs::Entity a = b.world.spawn();
  b.candidates({{b.key(), {a}}});
  b.verdict(a, b.entry().candidate_generation, ProbeState::Ready);
  b.verdict(b.entry().actor, b.entry().generation, ProbeState::Ready);
  // The first run only named the candidate; this one reads its Ready verdict and parks the
  // prewarm.
  b.candidates({{b.key(), {a}}});
  ASSERT_TRUE(b.entry().parked);
  b.now += 600ms;  // the candidate's verdict is stale, the parked prewarm's does not count
  EXPECT_EQ(key_readiness(b.table, b.key(), b.readiness, b.now), ProbeState::Pending);
  // Key 1 was never stepped, so the lookup has to cope with a key that the table does not hold.
  EXPECT_EQ(key_readiness(b.table, b.key(1), b.readiness, b.now), ProbeState::Pending) << "a key without entry";
}

TEST(CrowdGameplayDiagnostics, ALineAtMostEveryTwoSecondsWhileInGame) {
  LogCapture log;
  ecs::World world;
  SceneState scene;
  scene.in_game = 1;
  world.insert_resource(scene);
  world.insert_resource(engine::Time{});
  world.insert_resource(GameplayDiagnosticsState{});
  world.spawn(entities::GpuCrowdActive{});
  // One hidden and one shown prewarm tell the two counts apart: both are probes, but only the
  // hidden one counts as parked.
  world.spawn(CrowdPrewarm{1}, engine::Visibility::Hidden);
  world.spawn(CrowdPrewarm{2}, engine::Visibility::Inherited);
  // Sets the clock to an absolute time, runs the system once and returns the total of lines logged
  // so far, not just those of this run.
  auto at = [&](double seconds) {
    world.resource_mut<engine::Time>().advance_to(
        std::chrono::duration_cast<engine::Duration>(std::chrono::duration<double>(seconds)));
    gameplay_diagnostics(world);
    return log.count("GPU crowd gameplay:");
  };
  EXPECT_EQ(at(1.9), 0u) << "the earliest line comes at 2 s";
  EXPECT_EQ(at(2.0), 1u);
  EXPECT_TRUE(
      log.contains("GPU crowd gameplay: active_actors=1 prewarm_probes=2 parked_probes=1 camera_env=0 "
                   "local_env=0 irradiance=0"));
  // Only 1.9 s have passed since the line at 2.0, so the total stays at 1.
  EXPECT_EQ(at(3.9), 1u);
  world.resource_mut<SceneState>().in_game = 0;
  // At 2.5 s after the last line one would be due, so it is the cleared flag alone that holds it
  // back.
  EXPECT_EQ(at(4.5), 1u) << "not in game";
  world.resource_mut<SceneState>().in_game = 1;
  // The held-back run at 4.5 did not restart the interval: counted from 2.0, 2.6 s have passed and
  // the line comes at once. Counted from 4.5 it would be only 0.1 s.
  EXPECT_EQ(at(4.6), 2u);
}

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu
