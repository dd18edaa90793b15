// Plugins and their lifecycle, plugin groups, the runner and AppExit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.hpp"

namespace {

using namespace engine;

// Checks how an App adds plugins, drives them through their stages and ends its run. The small
// plugins below append to this shared log as their stages are called, so a test that compares the
// log clears it first and then reads back the exact order. The runner tests record frames and
// system calls in locals captured by reference, which works because those systems run while the
// test function is still active.
std::vector<std::string> g_calls;

struct Alpha : NamedPlugin<Alpha> {
  static constexpr std::string_view kName = "test::alpha::AlphaPlugin";
  int value = 1;
  int polls_until_ready = 0;
  void build(App&) override { g_calls.push_back("alpha.build " + std::to_string(value)); }
  // The count is compared before it is lowered, so a start value of 3 answers false three times
  // and true on the fourth call, while 0 is ready at once.
  bool ready(App&) override { return polls_until_ready-- <= 0; }
  void finish(App&) override { g_calls.push_back("alpha.finish"); }
  void cleanup(App&) override { g_calls.push_back("alpha.cleanup"); }
};
struct Beta : NamedPlugin<Beta> {
  static constexpr std::string_view kName = "test::beta::BetaPlugin";
  void build(App&) override { g_calls.push_back("beta.build"); }
  void finish(App&) override { g_calls.push_back("beta.finish"); }
  void cleanup(App&) override { g_calls.push_back("beta.cleanup"); }
};
struct Gamma : NamedPlugin<Gamma> {
  static constexpr std::string_view kName = "test::gamma::GammaPlugin";
  void build(App&) override { g_calls.push_back("gamma.build"); }
};
struct Repeatable : NamedPlugin<Repeatable> {
  static constexpr std::string_view kName = "test::repeat::RepeatablePlugin";
  void build(App&) override { g_calls.push_back("repeat.build"); }
  bool is_unique() const override { return false; }
};

TEST(EnginePlugins, LifecycleRunsInOrderAndWaitsForReady) {
  g_calls.clear();
  App app;
  Alpha slow;
  slow.polls_until_ready = 3;
  app.add_plugins(std::move(slow), Beta{});
  EXPECT_TRUE(app.is_plugin_added<Alpha>());
  EXPECT_FALSE(app.is_plugin_added<Gamma>());
  // The build calls have already happened inside add_plugins; the state stays at Adding until the
  // app is run.
  EXPECT_EQ(app.plugins_state(), PluginsState::Adding);
  app.set_runner(run_once);
  EXPECT_EQ(app.run(), AppExit::success());
  // Stages run across all plugins in turn: both finish calls come before the first cleanup, and
  // Beta's finish waits for Alpha to become ready.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"alpha.build 1", "beta.build", "alpha.finish", "beta.finish",
                                               "alpha.cleanup", "beta.cleanup"}));
}

TEST(EnginePlugins, UniqueNamesAreEnforced) {
  App app;
  app.add_plugins(Alpha{});
  EXPECT_THROW(app.add_plugins(Alpha{}), std::logic_error);
  app.add_plugins(Repeatable{}, Repeatable{});
  // One Alpha and two repeatable plugins; the Alpha that was refused leaves no entry behind.
  EXPECT_EQ(app.plugin_names().size(), 3u);
}

TEST(EnginePlugins, GroupSetAddAfterAndDisable) {
  g_calls.clear();
  PluginGroup g;
  g.add(Alpha{}).add(Beta{});
  Alpha replaced;
  replaced.value = 2;
  // Set swaps the plugin in place and keeps its position, and disable keeps the entry in the name
  // list but stops it from being built.
  auto group = std::move(g).set(replaced).add_after<Alpha>(Gamma{}).disable<Beta>();
  EXPECT_EQ(group.names(), (std::vector<std::string>{"test::alpha::AlphaPlugin", "test::gamma::GammaPlugin",
                                                     "test::beta::BetaPlugin"}));
  EXPECT_FALSE(group.enabled<Beta>());
  EXPECT_THROW(PluginGroup().set(Alpha{}), std::logic_error);
  App app;
  app.add_plugins(std::move(group));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"alpha.build 2", "gamma.build"}));
  EXPECT_FALSE(app.is_plugin_added<Beta>());
}

TEST(EnginePlugins, DefaultPluginsHoldWhatExists) {
  auto names = default_plugins().names();
  EXPECT_EQ(names, (std::vector<std::string>{"engine::tasks::TaskPoolPlugin", "engine::time::FrameCountPlugin",
                                             "engine::time::TimePlugin", "engine::transform::TransformPlugin",
                                             "engine::transform::VisibilityPlugin"}));
}

TEST(EngineRunner, LoopEndsOnAppExitAndAnErrorWins) {
  App app;
  int frames = 0;
  app.add_systems(Update, system([&](ecs::MessageWriter<AppExit> exit) {
                    if (++frames == 3) {
                      exit.write(AppExit::success());
                      // Both messages are written in the same frame, success first. The error must
                      // still decide the result, and the loop must end without a fourth frame.
                      exit.write(AppExit::error(4));
                    }
                  }));
  EXPECT_EQ(app.run(), AppExit::error(4));
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(AppExit::error(0).code, 1);  // an error never reads as success
}

TEST(EngineRunner, ExclusiveSystemsRunSchedulesAndStartupRunsOnce) {
  App app;
  std::vector<std::string> seen;
  const auto custom = ScheduleLabel::custom("Side");
  app.add_systems(custom, system([&] { seen.push_back("side"); }));
  app.add_systems(PreStartup, system([&] { seen.push_back("pre"); }));
  app.add_systems(PostStartup, system([&] { seen.push_back("post"); }));
  app.add_systems(Startup, system([&](ecs::World& w) {
                    seen.push_back("startup");
                    // The nested schedule runs to its end inside the startup system, so its entry
                    // falls before the one from PostStartup. Nothing else triggers it, which is
                    // why the second update adds no further entry.
                    w.run_schedule(custom);
                  }));
  app.update();
  app.update();
  EXPECT_EQ(seen, (std::vector<std::string>{"pre", "startup", "side", "post"}));
  EXPECT_THROW(app.world().run_schedule(ScheduleLabel::custom("Absent")), std::logic_error);
}

}  // namespace
