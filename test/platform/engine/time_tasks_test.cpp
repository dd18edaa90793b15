// Clocks with manual steps, the fixed loop, frame count and task pools.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "engine/engine.hpp"

namespace {

using namespace engine;
using namespace std::chrono_literals;

// Drives an App with a manual clock, so each update advances time by a chosen step, and checks
// what the game, real and fixed clocks and the frame counter then hold. The strategy is inserted
// before the first update so that every frame uses it. The task test instead runs work on the
// shared pools and waits for it before reading results.
TEST(EngineTime, ManualStepsDriveTimeFixedUpdateAndFrameCount) {
  App app;
  app.add_plugins(default_plugins());
  app.insert_resource(TimeUpdateStrategy::manual(25ms));
  app.world().resource_mut<FixedTime>().set_timestep(10ms);
  std::vector<float> deltas;
  std::vector<double> fixed_elapsed;
  std::vector<float> fixed_deltas;
  app.add_systems(Update, system([&](ecs::Res<Time> t) { deltas.push_back(t->delta_secs()); }));
  // The same Res<Time> reads 0.01 here and 0.025 in Update.
  app.add_systems(FixedUpdate, system([&](ecs::Res<Time> t) {
                    fixed_elapsed.push_back(t->elapsed_secs_f64());
                    fixed_deltas.push_back(t->delta_secs());
                  }));
  // A frame of 25 ms holds two steps and leaves 5 ms, which lifts the next frame to three: 2 + 3 +
  // 2 + 3 = 10. Dropping the rest would give 8.
  for (int i = 0; i < 4; ++i) app.update();
  EXPECT_EQ(deltas, (std::vector<float>(4, 0.025f)));
  // 100 ms of game time at 10 ms per step: ten fixed steps, each seeing the fixed clock.
  ASSERT_EQ(fixed_elapsed.size(), 10u);
  EXPECT_NEAR(fixed_elapsed.back(), 0.1, 1e-9);
  for (float d : fixed_deltas) EXPECT_FLOAT_EQ(d, 0.01f);
  EXPECT_NEAR(app.world().resource<Time>().elapsed_secs_f64(), 0.1, 1e-9);
  EXPECT_NEAR(app.world().resource<RealTime>().elapsed_secs_f64(), 0.1, 1e-9);
  EXPECT_EQ(app.world().resource<FrameCount>().value, 4u);
}

TEST(EngineTime, LongFramesCountAtMostMaxDelta) {
  App app;
  app.add_plugins(default_plugins());
  app.insert_resource(TimeUpdateStrategy::manual(2s));
  app.update();
  // The 2 s step is cut to 0.25 s for game time, while the real clock keeps all of it.
  EXPECT_FLOAT_EQ(app.world().resource<Time>().delta_secs(), 0.25f);
  EXPECT_FLOAT_EQ(app.world().resource<RealTime>().delta_secs(), 2.0f);
}

TEST(EngineTasks, SpawnPollAndScope) {
  auto task = TaskPools::compute().spawn([] { return 6 * 7; });
  auto value = task.block();
  EXPECT_EQ(value, 42);
  EXPECT_FALSE(task.poll_once().has_value());  // taken once only

  auto failing = TaskPools::io().spawn([]() -> int { throw std::runtime_error("no"); });
  while (!failing.is_finished()) std::this_thread::yield();
  // The exception is held in the task and thrown to whoever polls it; a failed task still counts
  // as finished, or the wait above would not end.
  EXPECT_THROW(failing.poll_once(), std::runtime_error);

  std::atomic<int> sum{0};
  std::vector<int> parts(100);
  TaskPools::compute().scope([&](Scope& s) {
    for (int i = 0; i < 100; ++i)
      s.spawn([&, i] {
        // Each task writes its own element, so parts needs no lock; sum is shared and therefore
        // atomic. Scope returns after its tasks are done, so both can be read right after it.
        parts[i] = i;
        sum += i;
      });
  });
  EXPECT_EQ(sum.load(), 4950);
  EXPECT_EQ(parts[99], 99);

  auto background = TaskPools::async_compute().spawn([] {});
  background.block();
  EXPECT_TRUE(background.is_finished());
}

}  // namespace
