// The GPU crowd's takeover of monsters drawn as converted models, frame by frame through the crowd plugin
// on the Null back-end (crowd_gameplay_fixture.hpp): model roots of the ready walker under their host
// entities, each with an animation player standing at a phase the test sets, judged by the real readiness
// step over the renderer stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "app/look/character_material/character_material.hpp"
#include "app/crowd/crowd_gpu/gameplay_models.hpp"
#include "app/crowd/crowd_gpu/sprite_phase.hpp"
#include "app/world/entities/clips.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/visual_rules.hpp"
#include "crowd_gameplay_fixture.hpp"
#include "engine/animation/graph.hpp"
#include "engine/animation/player.hpp"
#include "engine/scene/scene.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay {
namespace {

using namespace engine;
using crowd_gameplay_fixture::kWalker;
using entities::ClipRef;

using crowd_gameplay_fixture::ModelMonster;

constexpr float kFrameStep = 0.016f;  // one frame of the manual clock over the walker's 1 s clip

struct Bench : crowd_gameplay_fixture::GameplayBench {
  using GameplayBench::GameplayBench;
  std::map<std::uint32_t, ModelMonster> monsters;

  Gameplay& gameplay() { return t.world().resource_mut<Gameplay>(); }

  // A monster as the entity systems leave one drawn as its converted model (crowd_gameplay_fixture.hpp).
  void monster(std::uint32_t id, std::optional<ClipRef> clip = ClipRef::named("walk"), float seek = 0.3f) {
    monsters[id] = model_monster(id, std::move(clip), seek);
  }

  const ModelActor* actor_of(std::uint32_t id) {
    auto it = gameplay().actors.find(monsters.at(id).root);
    return it == gameplay().actors.end() ? nullptr : &it->second;
  }
  bool active(std::uint32_t id) {
    const ModelActor* a = actor_of(id);
    return a && a->active;
  }
  Visibility root_visibility(std::uint32_t id) { return *t.world().get<Visibility>(monsters.at(id).root); }
  float model_phase(std::uint32_t id) {
    return *entities::wanted_clip_phase(*t.world().get<entities::WantedClip>(monsters.at(id).root), t.world());
  }
  // Drawn by the crowd: the actor shows, the model is hidden with its graph held, the host is marked.
  void expect_crowd(std::uint32_t id) {
    SCOPED_TRACE(id);
    const ModelMonster& m = monsters.at(id);
    EXPECT_TRUE(active(id));
    EXPECT_EQ(*t.world().get<Visibility>(actor_of(id)->actor), Visibility::Inherited);
    EXPECT_EQ(root_visibility(id), Visibility::Hidden);
    EXPECT_TRUE(t.world().get<entities::GpuCrowdActive>(m.host));
    EXPECT_TRUE(t.world().get<HeldGraph>(m.player));
    EXPECT_FALSE(t.world().get<AnimationGraphHandle>(m.player));
  }
  // Drawn as its model: shown with its graph back, the host unmarked.
  void expect_model(std::uint32_t id) {
    SCOPED_TRACE(id);
    const ModelMonster& m = monsters.at(id);
    EXPECT_FALSE(active(id));
    EXPECT_EQ(root_visibility(id), Visibility::Inherited);
    EXPECT_FALSE(t.world().get<entities::GpuCrowdActive>(m.host));
    EXPECT_FALSE(t.world().get<HeldGraph>(m.player));
    ASSERT_TRUE(t.world().get<AnimationGraphHandle>(m.player));
    EXPECT_EQ(t.world().get<AnimationGraphHandle>(m.player)->handle.id(), graph.id());
  }
};

TEST(CrowdGameplayModels, NoActorBeforeReadyAndNoneForAClipChosenByIndex) {
  Bench b;
  b.monster(21);
  b.monster(22, ClipRef::index(0));
  b.renderer->status = PipelineStatus::Queued;
  for (int i = 0; i < 8; ++i) b.update();
  EXPECT_FALSE(b.actor_of(21)) << "Pending";
  b.expect_model(21);

  b.renderer->status = PipelineStatus::Created;
  ASSERT_TRUE(b.run_until([&] { return b.active(21); }));
  b.expect_crowd(21);
  EXPECT_FALSE(b.actor_of(22)) << "a clip chosen by index";
  b.expect_model(22);
  const ecs::Entity actor = b.actor_of(21)->actor;
  EXPECT_EQ(b.t.world().get<ecs::ChildOf>(actor)->parent, b.monsters[21].host);
  EXPECT_EQ(b.t.world().get<Transform>(actor)->translation, Vec3(0, 0.25f, 0)) << "the model root's placement";
}

TEST(CrowdGameplayModels, AVerdictOfAnotherGenerationIsIgnored) {
  for (const bool same_generation : {false, true}) {
    SCOPED_TRACE(same_generation);
    Bench b;
    b.monster(21);
    b.renderer->status = PipelineStatus::Queued;
    for (int i = 0; i < 6; ++i) b.update();
    ASSERT_EQ(b.gameplay().prewarms.size(), 1u);
    const PrewarmEntry& entry = b.gameplay().prewarms.begin()->second;
    // A Ready verdict written for the prewarm just before the gameplay reads it.
    auto& table = *b.t.world().resource<ProbeReadiness>().table;
    table.records[entry.actor.bits] =
        impostor::Observation{impostor::Clock::now(), same_generation ? entry.generation : entry.generation + 1, 1};
    b.update();
    EXPECT_EQ(b.actor_of(21) != nullptr, same_generation);
  }
}

TEST(CrowdGameplayModels, AHighlightShowsTheModelAndTheSameActorReturnsAfterIt) {
  Bench b;
  b.monster(21);
  ASSERT_TRUE(b.run_until([&] { return b.active(21); }));
  const ecs::Entity actor = b.actor_of(21)->actor;
  b.update();  // the graph held
  b.expect_crowd(21);

  b.entry(21).flags |= 0x01;
  b.update();
  b.expect_model(21);
  EXPECT_EQ(*b.t.world().get<Visibility>(actor), Visibility::Hidden);

  b.entry(21).flags &= ~0x01;
  b.update();
  b.expect_crowd(21);
  EXPECT_EQ(b.actor_of(21)->actor, actor) << "no new spawn";
}

TEST(CrowdGameplayModels, AMonsterInvisibleOrReplacedByAMeshLosesItsActorInTheSameRun) {
  for (const std::uint8_t flag : {std::uint8_t{0x04}, std::uint8_t{0x10}}) {
    SCOPED_TRACE(int(flag));
    Bench b;
    b.monster(21);
    ASSERT_TRUE(b.run_until([&] { return b.active(21); }));
    b.update();
    const ecs::Entity actor = b.actor_of(21)->actor;
    b.entry(21).flags |= flag;
    b.update();
    EXPECT_FALSE(b.actor_of(21));
    EXPECT_FALSE(b.t.world().contains(actor));
    b.expect_model(21);
  }
}

TEST(CrowdGameplayModels, LeavingTheRunRemovesEveryActorInTheNextRun) {
  Bench b;
  b.monster(21);
  b.monster(22);
  ASSERT_TRUE(b.run_until([&] { return b.active(21) && b.active(22); }));
  b.update();
  b.t.world().resource_mut<survivors_ui::SurvivorsUiState>().in_run = 0;
  b.update();
  EXPECT_TRUE(b.gameplay().actors.empty());
  b.expect_model(21);
  b.expect_model(22);
  EXPECT_FALSE(b.gameplay().prewarms.empty()) << "until a second after it was last wanted";
}

TEST(CrowdGameplayModels, ThePhaseIsHandedOverInBothDirections) {
  Bench b;
  b.monster(21, ClipRef::named("walk"), 0.3f);
  ASSERT_TRUE(b.run_until([&] { return b.active(21); }));
  const Playback& started = *b.t.world().get<Playback>(b.actor_of(21)->actor);
  EXPECT_LT(std::abs(started.phase - 0.3f), kFrameStep) << "the crowd starts where the model stands";

  // While the crowd draws it, the model is kept at the crowd's phase, so that it shows from there.
  for (int i = 0; i < 10; ++i) b.update();
  const Playback& p = *b.t.world().get<Playback>(b.actor_of(21)->actor);
  const double now = b.t.world().resource<Time>().elapsed_secs_f64();
  const float crowd = sprites::wrap_sprite_phase(static_cast<float>(now - p.start) + p.phase);
  b.entry(21).flags |= 0x01;
  b.update();
  b.expect_model(21);
  const float model = b.model_phase(21);
  EXPECT_GT(crowd, 0.3f + 5 * kFrameStep) << "the crowd has moved on";
  EXPECT_LT(std::abs(model - crowd), 2 * kFrameStep) << "shown again where the crowd was";
}

TEST(CrowdGameplayModels, EachSwitchIsLoggedWithDiagnostics) {
  LogCapture log;
  ::setenv(kCrowdDiagnosticsVariable, "", 1);
  Bench b;
  b.monster(21);
  const bool shown = b.run_until([&] { return b.active(21); });
  b.entry(21).flags |= 0x01;
  b.update();
  ::unsetenv(kCrowdDiagnosticsVariable);
  ASSERT_TRUE(shown);
  EXPECT_EQ(log.count("GPU crowd transition: id=21 source=model active=true"), 1u) << log.text();
  EXPECT_EQ(log.count("GPU crowd transition: id=21 source=model active=false"), 1u) << log.text();
}

// On the Vulkan back-end (lavapipe, validation on) with the renderer's own tables in place of the stand-in:
// 40 monsters drawn as the walker switch to crowd actors once the renderer has made what their key's
// prewarm needs, each switch logged, and none before the key's verdict is Ready. The walker's pose buffer
// holds the identity and each model root draws the walker's two primitives with the character surface
// their model would wear, so the frame drawn by the crowd matches the one drawn by the models (shown again
// by a highlight) within 2 levels.
TEST(CrowdGameplayModelsGpu, MonstersSwitchOnceTheRendererHasPreparedTheirKey) {
  LogCapture log;
  ::setenv(kCrowdDiagnosticsVariable, "", 1);
  Bench b(gpu::Backends::vulkan(), false);
  if (!b.t.renderer() || b.t.renderer()->backend() != gpu::Backend::Vulkan) {
    ::unsetenv(kCrowdDiagnosticsVariable);
    GTEST_SKIP() << "no Vulkan adapter";
  }
  const auto target = b.t.images().add(Image::new_render_target(64, 36, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::black());
  b.t.world().spawn(Camera3d{}, std::move(cam), Projection::perspective(0.8f, 16.0f / 9.0f, 0.1f, 100.0f),
                    Transform::from_xyz(0.5f, 0.5f, 3));
  auto& walker = std::get<CrowdReady>(b.t.world().resource_mut<CrowdRegistry>().models.at(kWalker));
  std::vector<std::uint8_t> identity;
  for (int frame = 0; frame < 4; ++frame)
    for (float f : Mat4::identity().to_cols_array()) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&f);
      identity.insert(identity.end(), bytes, bytes + sizeof f);
    }
  b.t.world().resource_mut<Assets<ShaderStorageBuffer>>().get_mut(walker.pose_buffer)->data = identity;
  // The character surface a model of the stand-in walker wears: its primitives have no material and no name.
  const auto model_material = b.t.materials().add(
      character_material::physical_material(StandardMaterial{}, character_material::SurfaceClass::Other));
  b.t.world().spawn(DirectionalLight{.illuminance = 1000, .shadows_enabled = true},
                    Transform::from_rotation(Quat::from_axis_angle({1, 0, 0}, -1.0f)));
  constexpr std::uint32_t kMonsters = 40;
  for (std::uint32_t id = 1; id <= kMonsters; ++id) {
    b.monster(id);
    b.draw_walker_under(b.monsters.at(id).root, model_material);
  }
  auto all_active = [&] {
    for (std::uint32_t id = 1; id <= kMonsters; ++id)
      if (!b.active(id)) return false;
    return true;
  };
  // The device pipelines compile on the renderer's thread; the cap is far above what they take.
  bool shown = false;
  for (int i = 0; i < 3000 && !shown; ++i) {
    b.update();
    shown = all_active();
    std::this_thread::yield();
  }
  ::unsetenv(kCrowdDiagnosticsVariable);
  ASSERT_TRUE(shown) << "after " << b.runs << " runs";
  for (std::uint32_t id = 1; id <= kMonsters; ++id) b.expect_crowd(id);
  EXPECT_EQ(log.count("source=model active=true"), kMonsters) << log.text();
  const std::string text = log.text();
  ASSERT_NE(text.find(": Ready;"), std::string::npos);
  EXPECT_LT(text.find(": Pending;"), text.find(": Ready;")) << "the key's probe was Pending first";

  const auto by_crowd = b.t.capture(target);
  for (std::uint32_t id = 1; id <= kMonsters; ++id) b.entry(id).flags |= 0x01;
  ASSERT_TRUE(b.run_until([&] {
    for (std::uint32_t id = 1; id <= kMonsters; ++id)
      if (b.active(id)) return false;
    return true;
  }));
  const auto by_models = b.t.capture(target);
  ASSERT_TRUE(by_crowd && by_models);
  int worst = 0, lit = 0;
  for (std::size_t i = 0; i < by_crowd->data->size(); i += 4) {
    for (int k = 0; k < 3; ++k)
      worst = std::max(worst, std::abs(int((*by_crowd->data)[i + k]) - int((*by_models->data)[i + k])));
    lit += (*by_models->data)[i] > 0 ? 1 : 0;
  }
  ::testing::Test::RecordProperty("lit_pixels", lit);
  ::testing::Test::RecordProperty("worst_level_difference", worst);
  EXPECT_GT(lit, 40) << "the walker's primitives are in view";
  EXPECT_LE(worst, 2) << "the crowd draws the monsters where and as their models do";
  b.t.expect_no_errors();
}

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu::gameplay
