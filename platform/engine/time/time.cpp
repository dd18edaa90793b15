/*
 * Advances the clocks once per frame and turns game time into fixed steps. In First, update_time
 * moves real time on, by the wall clock or a manual step, and then game time by that delta, capped
 * at max_delta. run_fixed_main_loop spends the game delta on FixedUpdate runs, and count_frame,
 * from a plugin of its own, adds one in Last.
 */
#include "engine/time/time.hpp"

#include <algorithm>

namespace engine::inline time {

namespace {

void update_time(ecs::World& world) {
  auto& strategy = world.resource<TimeUpdateStrategy>();
  auto& real = world.resource_mut<RealTime>();
  if (strategy.kind == TimeUpdateStrategy::Kind::ManualDuration)
    real.advance_by(strategy.step);
  else
    real.update_with_instant(std::chrono::steady_clock::now());
  auto& time = world.resource_mut<Time>();
  time.advance_by(std::min(real.delta(), time.max_delta()));
}

// Runs FixedUpdate once per whole timestep of game time accumulated; Time reads the fixed clock meanwhile.
void run_fixed_main_loop(ecs::World& world) {
  const Time game = world.resource<Time>();
  world.resource_mut<FixedTime>().accumulate(game.delta());
  // With the default timestep of 15.625 ms, a 40 ms frame runs twice and leaves 8.75 ms for later
  // frames.
  while (world.resource_mut<FixedTime>().expend()) {
    world.resource_mut<Time>() = world.resource<FixedTime>().clock();
    world.try_run_schedule(FixedUpdate);
  }
  auto restored = game;
  world.resource_mut<Time>() = restored;
}

void count_frame(ecs::ResMut<FrameCount> frames) { frames.get_mut().value += 1; }

}  // namespace

void TimePlugin::build(App& app) {
  app.init_resource<Time>()
      .init_resource<RealTime>()
      .init_resource<FixedTime>()
      .init_resource<TimeUpdateStrategy>()
      .add_systems(First, system(update_time, "engine::time::update_time").in_set<TimeSystems>())
      .add_systems(RunFixedMainLoop, system(run_fixed_main_loop, "engine::time::run_fixed_main_loop"));
}

void FrameCountPlugin::build(App& app) {
  app.init_resource<FrameCount>().add_systems(Last, system(count_frame, "engine::time::count_frame"));
}

}  // namespace engine::inline time
