// The GPU crowd's takeover of sprite-drawn monsters, frame by frame through the crowd plugin on the Null
// back-end (crowd_gameplay_fixture.hpp): monsters with billboards under their host entities whose
// converted model is the ready walker, judged by the real readiness step over the renderer stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "app/crowd/crowd_gpu/crowd_gpu_plugin.hpp"
#include "app/crowd/crowd_gpu/gameplay_sprites.hpp"
#include "app/crowd/crowd_gpu/present.hpp"
#include "app/crowd/crowd_gpu/readiness.hpp"
#include "app/crowd/crowd_gpu/sprite_gameplay.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/world/entity_index.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/survivors_ui_state/survivors_ui_state.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/pbr/light.hpp"
#include "crowd_gameplay_fixture.hpp"
#include "log_capture.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay::sprites {
namespace {

using namespace engine;

using crowd_gameplay_fixture::kLoading;
using crowd_gameplay_fixture::kWalker;

using crowd_gameplay_fixture::Monster;
using crowd_gameplay_fixture::WalkerSource;

// Adds to the base bench the monsters by host id and the readers the tests judge by. A lookup goes
// from the id to the monster's billboard entity, which is the key of `gameplay().actors`, and from
// there to the crowd actor, so a host id can never be used on that map directly.
struct Bench : crowd_gameplay_fixture::GameplayBench {
  // Shared with the walker source, which gets the same pointer in the constructor, so a test can
  // still name other models after the bench is built.
  std::shared_ptr<std::map<std::uint32_t, std::string>> models =
      std::make_shared<std::map<std::uint32_t, std::string>>();
  std::map<std::uint32_t, Monster> monsters;

  // An absent limit leaves the plugin's default in place. It is an optional because 0 is a real
  // limit that takes no monster.
  explicit Bench(std::optional<std::uint32_t> limit = std::nullopt, gpu::Backends backends = gpu::Backends::null(),
                 bool stand_in = true)
      : GameplayBench(backends, stand_in) {
    add_walker_source(models);
    if (limit) gameplay().limit.kept = *limit;
  }

  SpriteGameplay& gameplay() { return t.world().resource_mut<SpriteGameplay>(); }
  void monster(std::uint32_t id, float x, float z, std::uint8_t flags = 0) {
    monsters[id] = billboard_monster(id, x, z, flags);
  }

  // Gives null while the monster has no actor. The pointer leads into the plugin's map, so tests
  // that outlive a change copy the `actor` entity out before the next update. The id must have
  // been added with `monster()`, since `at` throws for others.
  const SpriteActor* actor_of(std::uint32_t id) {
    const auto& actors = gameplay().actors;
    auto it = actors.find(monsters.at(id).billboard);
    return it == actors.end() ? nullptr : &it->second;
  }
  // False both for a monster without an actor and for one whose actor is kept hidden; a test that
  // must tell the two apart looks at `actor_of` as well.
  bool active(std::uint32_t id) {
    const SpriteActor* a = actor_of(id);
    return a && a->active;
  }
  // The mark sits on the host entity, not on the billboard or the actor.
  bool reserved(std::uint32_t id) { return t.world().get<entities::GpuCrowdActive>(monsters.at(id).host); }
  bool wears_own(std::uint32_t id) {
    const Monster& m = monsters.at(id);
    return t.world().get<MeshMaterial3d<StandardMaterial>>(m.billboard)->handle.id() == m.own.id();
  }
  // The crowd hides a billboard by exchanging its material for one shared hidden material, so the
  // handle tells which side draws the monster; `wears_own` compares with the handle kept in the
  // Monster record.
  bool wears_hidden(std::uint32_t id) {
    return t.world().get<MeshMaterial3d<StandardMaterial>>(monsters.at(id).billboard)->handle.id() ==
           gameplay().hidden_material.id();
  }
  // Needs an existing actor that has a Visibility, as both are dereferenced.
  Visibility actor_visibility(std::uint32_t id) { return *t.world().get<Visibility>(actor_of(id)->actor); }
  // A monster shown by the crowd: active, its host marked, its actor shown and its billboard hidden.
  void expect_shown(std::uint32_t id) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(active(id));
    EXPECT_TRUE(reserved(id));
    EXPECT_TRUE(wears_hidden(id));
    EXPECT_EQ(actor_visibility(id), Visibility::Inherited);
  }
  // A monster shown by its sprite with its own material, its actor kept hidden.
  void expect_sprite_with_hidden_actor(std::uint32_t id) {
    SCOPED_TRACE(id);
    // An assertion, because the checks below dereference the actor. It ends only this helper, and
    // the calling test goes on.
    ASSERT_TRUE(actor_of(id));
    EXPECT_FALSE(active(id));
    EXPECT_FALSE(reserved(id));
    EXPECT_TRUE(wears_own(id));
    EXPECT_TRUE(t.world().contains(actor_of(id)->actor));
    EXPECT_EQ(actor_visibility(id), Visibility::Hidden);
  }
};

// Walks one monster through the whole takeover: nothing spawned while the pipelines are queued,
// then a hidden actor, then the mark on the host, then the switch. The sprite keeps its own
// material until the last step, so no frame lacks the monster.
TEST(CrowdGameplaySprites, FromTheFirstReadyRunToTheFirstShownMonsterAtLeastTwoRunsPass) {
  Bench b;
  b.monster(21, 3, 0);
  b.renderer->status = PipelineStatus::Queued;
  for (int i = 0; i < 8; ++i) b.update();
  EXPECT_FALSE(b.actor_of(21)) << "no actor while the key is Pending";
  EXPECT_TRUE(b.wears_own(21));
  EXPECT_EQ(b.gameplay().prewarms.size(), 1u) << "the key's prewarm";

  b.renderer->status = PipelineStatus::Created;
  ASSERT_TRUE(b.run_until([&] { return b.actor_of(21) != nullptr; }));
  // `run_until` stops at the first run that has an actor, so this is the run of the spawn. If that
  // is run 12, the monster may be active in run 15 at the earliest.
  const std::uint32_t spawned = b.runs;
  const ecs::Entity actor = b.actor_of(21)->actor;
  EXPECT_EQ(b.t.world().get<ecs::ChildOf>(actor)->parent, b.monsters[21].host);
  EXPECT_EQ(b.t.world().get<CrowdActor>(actor)->model, kWalker);
  EXPECT_EQ(b.t.world().get<CrowdActor>(actor)->clip, "walk");
  EXPECT_EQ(b.actor_visibility(21), Visibility::Hidden) << "spawned hidden";
  EXPECT_TRUE(b.wears_own(21));

  ASSERT_TRUE(b.run_until([&] { return b.active(21); }));
  EXPECT_GE(b.runs - spawned, 3u) << "spawn, then marker, then active";
  b.expect_shown(21);
  const auto* playback = b.t.world().get<Playback>(actor);
  ASSERT_TRUE(playback);
  EXPECT_EQ(playback->clip, std::optional<std::string>("walk"));
  EXPECT_EQ(b.t.world().get<Transform>(actor)->scale, Vec3(0.5f, 0.5f, 0.5f)) << "the model's placement";
}

// Counts, after the update, the billboards whose material and the crowd actors whose visibility changed.
struct Changes {
  // The counts add up over updates; a test starts again from zero by inserting a new resource.
  std::uint32_t materials = 0, visibilities = 0;
};
// Entities with CrowdPrewarm are left out of the second query, so that only actors standing for
// monsters are counted.
void count_changes(
    ecs::Query<ecs::Entity, ecs::With<entities::BillboardQuad>, ecs::Changed<MeshMaterial3d<StandardMaterial>>> b,
    ecs::Query<ecs::Entity, ecs::With<CrowdActor>, ecs::Without<CrowdPrewarm>, ecs::Changed<Visibility>> a,
    ecs::ResMut<Changes> changes) {
  for (auto item : b) {
    (void)item;
    ++changes.get_mut().materials;
  }
  for (auto item : a) {
    (void)item;
    ++changes.get_mut().visibilities;
  }
}

TEST(CrowdGameplaySprites, AStillSceneWritesNoBillboardMaterialOrActorVisibility) {
  Bench b;
  b.monster(21, 3, 0);
  b.monster(22, 4, 0);
  // Inserted before the system is added, because `count_changes` takes it as a ResMut.
  b.t.world().insert_resource(Changes{});
  b.t.app.add_systems(Last, ecs::system(&count_changes, "test::count_changes"));
  ASSERT_TRUE(b.run_until([&] { return b.active(21) && b.active(22); }));
  // One more update lets the writes of the switch itself be counted before the counters are
  // replaced, so that what follows is the still scene alone.
  b.update();
  b.t.world().insert_resource(Changes{});
  for (int i = 0; i < 5; ++i) b.update();
  EXPECT_EQ(b.t.world().resource<Changes>().materials, 0u);
  EXPECT_EQ(b.t.world().resource<Changes>().visibilities, 0u);
  b.expect_shown(21);
}

// Leaving and returning are not symmetric: the sprite is back in the very update that sees the
// highlight, while the return takes two, one for the host's mark and one for the switch.
TEST(CrowdGameplaySprites, AHighlightedMonsterShowsItsSpriteAndReturnsOneRunAfterTheHighlight) {
  Bench b;
  b.monster(21, 3, 0);
  ASSERT_TRUE(b.run_until([&] { return b.active(21); }));
  const ecs::Entity actor = b.actor_of(21)->actor;

  // Bit 0x01 is the highlight; the diagnostics test sets the same bit and finds `highlighted=true`
  // in the log.
  b.entry(21).flags |= 0x01;
  b.update();
  b.expect_sprite_with_hidden_actor(21);
  EXPECT_EQ(b.actor_of(21)->actor, actor) << "the actor stays";

  b.entry(21).flags &= ~0x01;
  b.update();
  EXPECT_FALSE(b.active(21)) << "the marker is queued first";
  EXPECT_TRUE(b.reserved(21));
  b.update();
  b.expect_shown(21);
  EXPECT_EQ(b.actor_of(21)->actor, actor) << "no new spawn";
}

// A key that falls back to Pending keeps what it already shows but lets no new monster in. Monster
// 22 is added together with the light so that it meets the key in exactly that state.
TEST(CrowdGameplaySprites, APendingKeyAfterAViewChangeKeepsTheShownMonsters) {
  Bench b;
  b.monster(21, 3, 0);
  ASSERT_TRUE(b.run_until([&] { return b.active(21); }));
  // `begin()` is enough, since the one monster wears the one model and so there is a single key.
  const std::uint64_t generation = b.gameplay().prewarms.begin()->second.generation;

  // A shadow-casting light changes the views' signature: the key is judged again under a new generation.
  b.t.world().spawn(DirectionalLight{.shadows_enabled = true}, Transform{});
  b.monster(22, 4, 0);
  b.update();
  EXPECT_GT(b.gameplay().prewarms.begin()->second.generation, generation);
  b.expect_shown(21);
  EXPECT_FALSE(b.actor_of(22)) << "a monster not yet shown waits for Ready";
  b.update();
  b.expect_shown(21);

  ASSERT_TRUE(b.run_until([&] { return b.active(22); }));
  b.expect_shown(21);
}

// A failed key gives the sprites back but keeps the actors, hidden; leaving the run, in the next
// test, despawns them.
TEST(CrowdGameplaySprites, AFailedKeyShowsEverySpriteAgainWithTheActorsKeptHidden) {
  Bench b;
  b.monster(21, 3, 0);
  b.monster(22, 4, 0);
  ASSERT_TRUE(b.run_until([&] { return b.active(21) && b.active(22); }));

  b.renderer->status = PipelineStatus::ProcessingFailed;
  ASSERT_TRUE(b.run_until([&] { return !b.active(21) && !b.active(22); }));
  b.update();  // the markers' removal applied
  b.expect_sprite_with_hidden_actor(21);
  b.expect_sprite_with_hidden_actor(22);
  // The renderer still reports the failure in these runs, and nothing may switch back or lose its
  // actor meanwhile.
  for (int i = 0; i < 5; ++i) b.update();
  EXPECT_FALSE(b.active(21)) << "Failed stands until the views change";
  b.expect_sprite_with_hidden_actor(22);
}

TEST(CrowdGameplaySprites, LeavingTheRunDespawnsEveryActorAndRestoresEveryMaterial) {
  Bench b;
  b.monster(21, 3, 0);
  b.monster(22, 4, 0);
  ASSERT_TRUE(b.run_until([&] { return b.active(21) && b.active(22); }));
  // Copied now, because the update below empties the map they are read from.
  const ecs::Entity a = b.actor_of(21)->actor, c = b.actor_of(22)->actor;

  b.t.world().resource_mut<survivors_ui::SurvivorsUiState>().in_run = 0;
  b.update();
  EXPECT_TRUE(b.gameplay().actors.empty());
  EXPECT_FALSE(b.t.world().contains(a));
  EXPECT_FALSE(b.t.world().contains(c));
  for (std::uint32_t id : {21u, 22u}) {
    EXPECT_FALSE(b.reserved(id)) << id;
    EXPECT_TRUE(b.wears_own(id)) << id;
  }
  EXPECT_TRUE(b.gameplay().remembered.empty());
  EXPECT_FALSE(b.gameplay().prewarms.empty()) << "the prewarm stays until a second after it was last wanted";
  ASSERT_TRUE(b.run_until([&] { return b.gameplay().prewarms.empty(); }, 80));
}

// Both ways out must do the same within one update: despawn the actor, clear the mark and give the
// billboard its own material. The other monster must not notice.
TEST(CrowdGameplaySprites, AMonsterThatLeavesTheListOrBecomesInvisibleLosesItsActor) {
  for (const bool invisible : {false, true}) {
    SCOPED_TRACE(invisible);
    Bench b;
    b.monster(21, 3, 0);
    b.monster(22, 4, 0);
    ASSERT_TRUE(b.run_until([&] { return b.active(21) && b.active(22); }));
    const ecs::Entity actor = b.actor_of(21)->actor;
    if (invisible) {
      // The entry stays in the host's list here and only its flag changes.
      b.entry(21).flags |= HostEntityFlagHidden;
    } else {
      // Only the host's list loses the entry. The bench's own record stays, so the helpers below
      // can still find the host entity and the billboard.
      std::erase_if(b.scene().entities, [](const HostEntity& e) { return e.id == 21; });
    }
    b.update();
    EXPECT_FALSE(b.actor_of(21));
    EXPECT_FALSE(b.t.world().contains(actor));
    EXPECT_FALSE(b.reserved(21));
    EXPECT_TRUE(b.wears_own(21));
    b.expect_shown(22);
  }
}

// The distances are 9, 2, 5 and 2 for monsters 21 to 24. With limit 2 and 22 still loading, 22
// holds one place and 24 takes the other; 23 does not move up, since places are given out by
// distance before readiness is looked at.
TEST(CrowdGameplaySprites, TheLimitTakesTheNearestAndAModelStillLoadingTakesAPlace) {
  struct Case {
    const char* name;
    std::uint32_t limit;
    std::map<std::uint32_t, std::string> models;  // other models than the ready walker
    std::vector<std::uint32_t> shown;
  };
  const Case cases[] = {
      {"limit 2: the two nearest", 2, {}, {22, 24}},
      {"equal distances: the lower id", 1, {}, {22}},
      {"the nearest still loading takes the only place", 1, {{22, kLoading}}, {}},
      {"the nearest still loading takes one of two places", 2, {{22, kLoading}}, {24}},
      {"limit 0 takes none", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(c.limit);
    *b.models = c.models;
    b.monster(21, 9, 0);
    // Added before 22, so the tie at distance 2 cannot come out right merely by the order of
    // adding.
    b.monster(24, 0, 2);  // as near as 22
    b.monster(22, 2, 0);
    b.monster(23, 5, 0);
    // A fixed number of runs, because some cases expect nothing to be shown and there is no event
    // to wait for.
    for (int i = 0; i < 20; ++i) b.update();
    std::vector<std::uint32_t> shown;
    // Ascending ids, the order in which the expected lists are written.
    for (std::uint32_t id : {21u, 22u, 23u, 24u}) {
      if (b.active(id)) {
        shown.push_back(id);
      } else {
        // A monster that is not shown must have no actor at all, not even a hidden one.
        EXPECT_FALSE(b.actor_of(id)) << id;
      }
    }
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(CrowdGameplaySprites, SixHundredMonstersWithTheDefaultLimitGiveThe512Nearest) {
  Bench b;
  // 7919 and 600 have no common factor, so the product modulo 600 takes each value from 0 to 599
  // once, in a scattered order. For i = 1 it gives 119: monster 1119 at x = 119. The choice by
  // distance therefore cannot lean on the order of adding.
  for (std::uint32_t i = 0; i < 600; ++i) b.monster(1000 + (i * 7919) % 600, static_cast<float>((i * 7919) % 600), 0);
  // Waits for the nearest and the farthest monster within the limit, 1000 at x = 0 and 1511 at x =
  // 511; 1512 is the first one left out.
  ASSERT_TRUE(b.run_until([&] { return b.gameplay().actors.size() == 512 && b.active(1000) && b.active(1511); }));
  for (int i = 0; i < 3; ++i) b.update();
  EXPECT_EQ(b.gameplay().actors.size(), 512u);
  std::uint32_t shown = 0;
  for (const auto& [id, m] : b.monsters) {
    const bool near = id < 1512;  // monster 1000 + k stands at x = k
    EXPECT_EQ(b.active(id), near) << id;
    shown += b.active(id) ? 1 : 0;
  }
  EXPECT_EQ(shown, 512u);
}

// With more than one world root a key gets no prewarm, and without a prewarm it never becomes
// ready, so no actor follows.
TEST(CrowdGameplaySprites, WithTwoWorldRootsNoNewKeyGetsAPrewarm) {
  Bench b;
  b.t.world().spawn(WorldRoot{}, Transform{}, Visibility{});
  b.monster(21, 3, 0);
  for (int i = 0; i < 10; ++i) b.update();
  EXPECT_TRUE(b.gameplay().prewarms.empty());
  EXPECT_FALSE(b.actor_of(21));
}

TEST(CrowdGameplaySprites, LimitZeroRemovesActorsThatExistedBeforeTheFirstRun) {
  Bench b(0);
  b.monster(21, 3, 0);
  const ecs::Entity actor = b.t.world().spawn(CrowdActor{kWalker, {}, "walk"}, Transform{}, Visibility::Hidden,
                                              ecs::ChildOf{b.monsters[21].host});
  // Entered by hand under the billboard's entity, as the plugin keys its own entries, and not
  // active, so the plugin finds an actor it did not spawn in this test.
  b.gameplay().actors[b.monsters[21].billboard] = SpriteActor{{kWalker, {}}, actor, b.monsters[21].host, false};
  b.update();
  EXPECT_TRUE(b.gameplay().actors.empty());
  EXPECT_FALSE(b.t.world().contains(actor));
}

// A monster that changes from its model to its sprite hands over its phase, and the crowd actor
// spawned later must go on from there instead of starting the clip again.
TEST(CrowdGameplaySprites, TheActorContinuesTheHandedOverPhase) {
  Bench b;
  b.monster(21, 3, 0);
  // Keeps the actor from spawning, so that the phase record exists while the monster is still
  // drawn as a sprite.
  b.renderer->status = PipelineStatus::Queued;
  ASSERT_TRUE(b.run_until([&] { return b.gameplay().phases.contains(21); }));
  // As the recorder leaves it for a monster just shown as its model, of the same model, clip and mode.
  SpritePhase record = b.gameplay().phases.at(21);
  ASSERT_EQ(record.mode, 0u) << "a clock loop over the walk clip's 1 s";
  // 0.375 has an exact binary form, so rounding cannot blur the comparison.
  record.phase = 0.375f;
  record.updated_at = b.t.world().resource<Time>().elapsed_secs_f64();
  b.gameplay().hand_over[21] = record;
  b.update();
  EXPECT_FALSE(b.gameplay().hand_over.contains(21)) << "taken out by the sprite path";
  EXPECT_FLOAT_EQ(b.gameplay().phases.at(21).phase, 0.375f) << "taken as it is";

  b.renderer->status = PipelineStatus::Created;
  ASSERT_TRUE(b.run_until([&] { return b.active(21); }));
  const Playback& p = *b.t.world().get<Playback>(b.actor_of(21)->actor);
  // Counted from the record's own time, so the run that took the record over is part of the span.
  // The clip lasts 1 s, so seconds add to the phase directly: 0.4 s later 0.775 is expected.
  const double elapsed = b.t.world().resource<Time>().elapsed_secs_f64() - record.updated_at;
  EXPECT_FLOAT_EQ(p.phase, wrap_sprite_phase(0.375f + static_cast<float>(elapsed))) << "the clip goes on from there";
  // Compared exactly, as the playback and the phase record must hold the same value.
  EXPECT_EQ(p.phase, b.gameplay().phases.at(21).phase);
}

TEST(CrowdGameplaySprites, EachChangeOfTheShownStateIsLoggedWithDiagnostics) {
  LogCapture log;
  ::setenv(kCrowdDiagnosticsVariable, "", 1);
  Bench b;
  b.monster(21, 3, 0);
  // Kept instead of asserted here, because a failed assertion would leave the test before the
  // variable is unset.
  const bool shown = b.run_until([&] { return b.active(21); });
  b.entry(21).flags |= 0x01;
  b.update();
  ::unsetenv(kCrowdDiagnosticsVariable);
  ASSERT_TRUE(shown);
  // One line for the takeover and one for the highlight; the runs in between, with no change of
  // state, add none.
  EXPECT_EQ(log.count("GPU crowd transition: id=21 source=sprite"), 2u);
  EXPECT_TRUE(
      log.contains("GPU crowd transition: id=21 source=sprite active=true gate=ready complete=true "
                   "highlighted=false reserved=true"))
      << log.text();
  EXPECT_TRUE(log.contains("id=21 source=sprite active=false gate=")) << log.text();
  // The line of the switch back still says `reserved=true`: it reports the mark as it was when the
  // decision fell.
  EXPECT_TRUE(log.contains("complete=true highlighted=true reserved=true")) << log.text();
}

TEST(CrowdGameplaySprites, NothingIsTakenOverOutsideTheTakeoversConditions) {
  struct Case {
    const char* name;
    // Applied after the monster is added and before the first update, so no run sees the
    // conditions complete.
    std::function<void(Bench&)> change;
  };
  const Case cases[] = {
      {"the classic view",
       [](Bench& b) { b.t.world().insert_resource(render_mode::RenderMode{render_mode::kRenderClassic}); }},
      {"no render mode", [](Bench& b) { b.t.world().remove_resource<render_mode::RenderMode>(); }},
      {"the core loading", [](Bench& b) { b.scene().core_loading = 1; }},
      {"no Survivors run", [](Bench& b) { b.t.world().remove_resource<survivors_ui::SurvivorsUiState>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.monster(21, 3, 0);
    c.change(b);
    for (int i = 0; i < 12; ++i) b.update();
    EXPECT_FALSE(b.actor_of(21));
    // The conditions stop the takeover before its first step: not even the key is prewarmed.
    EXPECT_TRUE(b.gameplay().prewarms.empty());
    EXPECT_TRUE(b.wears_own(21));
  }
}

// On the Vulkan back-end (lavapipe, validation on) over the renderer's own tables in place of the
// stand-in: 100 sprite-drawn monsters with the limit 20 give exactly 20 shown by the crowd, the 20
// nearest, each switch logged.
TEST(CrowdGameplaySpritesGpu, AHundredMonstersWithTheLimit20GiveExactly20ShownByTheCrowd) {
  LogCapture log;
  ::setenv(kCrowdDiagnosticsVariable, "", 1);
  Bench b(20u, gpu::Backends::vulkan(), false);
  // The variable is unset before the skip, because GTEST_SKIP returns from the test.
  if (!b.t.renderer() || b.t.renderer()->backend() != gpu::Backend::Vulkan) {
    ::unsetenv(kCrowdDiagnosticsVariable);
    GTEST_SKIP() << "no Vulkan adapter";
  }
  // The camera looks from x = 50 while the monsters expected in the crowd stand at x = 0 to 19, so
  // nearness is not measured from the camera.
  Camera cam;
  cam.target = RenderTarget::image(b.t.images().add(Image::new_render_target(64, 36, TextureFormat::Rgba8UnormSrgb)));
  b.t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.8f, 16.0f / 9.0f, 0.1f, 200.0f),
                    Transform::from_xyz(50, 10, 60));
  for (std::uint32_t k = 0; k < 100; ++k) b.monster(1000 + k, static_cast<float>(k), 0);  // 1000 + k at x = k
  auto shown = [&] {
    std::uint32_t n = 0;
    for (const auto& [id, m] : b.monsters) n += b.active(id) ? 1 : 0;
    return n;
  };
  // The device pipelines compile on the renderer's thread; the cap is far above what they take.
  bool all = false;
  for (int i = 0; i < 3000 && !all; ++i) {
    b.update();
    all = shown() == 20;
    std::this_thread::yield();
  }
  // Further runs after the count first reached 20, so that a limit exceeded later would show.
  for (int i = 0; i < 3; ++i) b.update();
  ::unsetenv(kCrowdDiagnosticsVariable);
  ASSERT_TRUE(all) << "after " << b.runs << " runs";
  EXPECT_EQ(shown(), 20u);
  for (const auto& [id, m] : b.monsters) {
    if (id < 1020)
      b.expect_shown(id);
    else
      EXPECT_TRUE(b.wears_own(id)) << id;
  }
  // Exactly 20 lines in the whole run means that each shown monster was switched on once and none
  // went off and on again.
  EXPECT_EQ(log.count("source=sprite active=true"), 20u) << log.text();
  b.t.expect_no_errors();
}

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu::gameplay::sprites
