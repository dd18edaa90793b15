// Entities shown as converted models: the clip time the game drives (walk strides, progress, fractions,
// hidden weights), the bow's string flex over attacks, and on a headless app the spawner's model roots
// with their clips resolved, started and shared, the scene-ready reset and the writes of a still scene.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "app/world/art/entity_art.hpp"
#include "app/world/entities/clips.hpp"
#include "app/world/entities/lookup.hpp"
#include "app/world/entities/visual_rules.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/asset/asset.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/world_query.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "fake_core.hpp"
#include "headless_app_test.hpp"
#include "app/frame/log.hpp"
#include "script_test_support.hpp"
#include "v2a_convert/node_tools.hpp"

namespace skarvendel_host::app::entities {
namespace {

namespace fx = fixtures::gltf_scenes;

// In Walk mode the phase grows by the distance covered divided by the stride, or, for a model
// without feet, by the change of the game's progress times the rate. The phase wraps at 1 and is
// multiplied by the duration. Progress and Fraction set the time directly and leave the phase
// alone; Free returns no time, and the clip runs by itself.
TEST(ClipPlayback, TheGameDrivesTheClipTime) {
  struct Case {
    const char* what;
    ClipMode mode;
    float rate, progress;
    std::optional<float> last_progress;
    bool feet;
    std::optional<engine::Vec3> last_position, parent;
    PlaybackSwitches switches;
    float phase_before;
    std::optional<float> time;  // duration 2 s
    float phase_after;
  };
  // The switches are given by position. The first is off in no_match, which makes the walk follow
  // the progress despite its feet. The third belongs to the weight of hidden models, as the last
  // check of this test shows.
  const PlaybackSwitches on{}, no_match{false, false, false}, classic{true, false, true};
  const engine::Vec3 o{0, 0, 0};
  // Some rows traced: from phase 0.25, 0.6 / 1.2 adds 0.5, so the phase is 0.75 and the time 1.5
  // s. From 0.75, 0.9 / 1.2 gives 1.5, which wraps to 0.5. Progress from 0.9 to 0.1 is -0.8 and
  // counts as a new cycle, +0.2, while 0.5 to 0.4 is a small step back and counts as 0. A seek
  // stops at 0.999 of the duration, 1.998 s.
  const Case cases[] = {
      {"0.6 units with stride 1.2 is half a cycle",
       ClipMode::Walk,
       1,
       0,
       {},
       true,
       o,
       engine::Vec3{0.6f, 0, 0},
       on,
       0.0f,
       1.0f,
       0.5f},
      {"the height does not count",
       ClipMode::Walk,
       1,
       0,
       {},
       true,
       o,
       engine::Vec3{0, 5, 0.6f},
       on,
       0.25f,
       1.5f,
       0.75f},
      {"the phase wraps", ClipMode::Walk, 1, 0, {}, true, o, engine::Vec3{0.9f, 0, 0}, on, 0.75f, 1.0f, 0.5f},
      {"a teleport adds nothing", ClipMode::Walk, 1, 0, {}, true, o, engine::Vec3{1.6f, 0, 0}, on, 0.25f, 0.5f, 0.25f},
      {"the first frame only records",
       ClipMode::Walk,
       1,
       0,
       {},
       true,
       {},
       engine::Vec3{3, 0, 0},
       on,
       0.25f,
       0.5f,
       0.25f},
      {"no feet: the progress from 0.9 to 0.1 is 0.2",
       ClipMode::Walk,
       1,
       0.1f,
       0.9f,
       false,
       {},
       o,
       on,
       0.0f,
       0.4f,
       0.2f},
      {"the rate scales the progress", ClipMode::Walk, 2, 0.3f, 0.2f, false, {}, o, on, 0.0f, 0.4f, 0.2f},
      {"stride matching off follows the progress", ClipMode::Walk, 1, 0.3f, 0.2f, true, o, engine::Vec3{0.6f, 0, 0},
       no_match, 0.0f, 0.2f, 0.1f},
      {"classic motion: factor 1", ClipMode::Walk, 3, 0.3f, 0.2f, true, o, engine::Vec3{0.6f, 0, 0}, classic, 0.0f,
       0.2f, 0.1f},
      {"a progress going back a little counts as 0", ClipMode::Walk, 1, 0.4f, 0.5f, false, {}, o, on, 0.3f, 0.6f, 0.3f},
      {"Progress 1 seeks to 0.999", ClipMode::Progress, 1, 1.0f, {}, false, {}, o, on, 0, 2 * 0.999f, 0},
      {"Fraction 1.7 as 1", ClipMode::Fraction, 1.7f, 0, {}, false, {}, o, on, 0, 2 * 0.999f, 0},
      {"Fraction -0.2 as 0", ClipMode::Fraction, -0.2f, 0, {}, false, {}, o, on, 0, 0.0f, 0},
      {"Free is not driven", ClipMode::Free, 1, 0.5f, {}, false, {}, o, on, 0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    WantedClip w;
    w.mode = c.mode;
    w.rate = c.rate;
    w.progress = c.progress;
    w.last_progress = c.last_progress;
    w.last_position = c.last_position;
    w.phase = c.phase_before;
    w.duration = 2.0f;
    w.stride = 1.2f;
    // A null pointer stands for a model with no measurable stride. The phase then follows the
    // progress, and the stride set above is not used.
    if (c.feet) w.feet = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"foot_l"});
    // The call returns the time and also changes the clip's phase, so both are checked below.
    const auto t = advance_clip(w, c.parent, 1.0f, c.switches);
    // This has to stop the test on a mismatch, because the next step reads the expected time
    // without another check.
    ASSERT_EQ(t.has_value(), c.time.has_value()) << c.what;
    if (t) {
      EXPECT_NEAR(*t, *c.time, 1e-5) << c.what;
    }
    EXPECT_NEAR(w.phase, c.phase_after, 1e-5) << c.what;
  }
  // The model's own scale stretches the stride: 0.6 units over 1.2 x 2 is a quarter.
  WantedClip w;
  w.mode = ClipMode::Walk;
  w.stride = 1.2f;
  w.duration = 1;
  w.feet = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"foot_l"});
  w.last_position = engine::Vec3{0, 0, 0};
  EXPECT_NEAR(*advance_clip(w, engine::Vec3{0, 0, 0.6f}, 2.0f, on), 0.25f, 1e-5);

  // Hidden models keep their time with weight 0.
  EXPECT_EQ(clip_weight(false, false, on), 1.0f);
  EXPECT_EQ(clip_weight(false, std::nullopt, on), 1.0f);
  EXPECT_EQ(clip_weight(true, false, on), 0.0f);
  EXPECT_EQ(clip_weight(false, true, on), 0.0f);
  EXPECT_EQ(clip_weight(true, true, PlaybackSwitches{true, true, false}), 1.0f);
}

TEST(BowFlex, BowNamesAndTheMergedCurves) {
  // Long_Bow is drawn with the Hunters_Bow model, and the apostrophe of Hunter's_Bow is dropped to
  // match the node names. Other bow names pass through unchanged, while anything that is not a bow
  // gives no name and therefore no flex.
  const std::pair<const char*, std::optional<std::string>> names[] = {
      {"Long_Bow", "Hunters_Bow"},     {"Short_Bow", "Short_Bow"},
      {"Hunter's_Bow", "Hunters_Bow"}, {"Long_Battle_Bow", "Long_Battle_Bow"},
      {"Short_Sword", std::nullopt},   {"", std::nullopt},
  };
  for (const auto& [item, bow] : names) EXPECT_EQ(v2a_bow_name(item), bow) << item;

  const auto a = engine::AnimationTargetId::from_name("hip"), b = engine::AnimationTargetId::from_name("knee"),
             c = engine::AnimationTargetId::from_name("ankle");
  // Two keys of three values each: the node moves from the origin to x. Element 3 of the values is
  // therefore the x of the second key, and the checks use it to tell which clip a curve came from.
  const auto curve = [](float end, float x) {
    engine::VariableCurve v;
    v.times = {0, end};
    v.values = {0, 0, 0, x, 0, 0};
    return v;
  };
  engine::AnimationClip base, flex;
  base.add_curve_to_target(a, curve(1, 1));
  base.add_curve_to_target(b, curve(1, 2));
  // The flex is half a millisecond longer than the attack. Taking the longer of the two durations
  // would give 1.0005, so the check for exactly 1 shows that the attack's length wins.
  flex.add_curve_to_target(b, curve(1.0005f, 3));
  flex.add_curve_to_target(c, curve(1.0005f, 4));
  const auto merged = merge_bow_flex(base, flex);
  EXPECT_EQ(merged.duration(), 1.0f) << "the attack's duration";
  ASSERT_TRUE(merged.curves_for_target(a));
  ASSERT_TRUE(merged.curves_for_target(b));
  ASSERT_TRUE(merged.curves_for_target(c));
  // Both clips move this node. Its curve must be replaced and not added, or two curves would drive
  // the same node.
  EXPECT_EQ(merged.curves_for_target(b)->size(), 1u) << "the flex replaces the base's knee";
  EXPECT_EQ(merged.curves_for_target(b)->front().values[3], 3.0f);
  EXPECT_EQ(merged.curves_for_target(a)->front().values[3], 1.0f);
}

TEST(BowFlex, TheArcherFixturePassesTheValidator) {
  // Without the validator on the machine the test is skipped and does not fail.
  if (auto missing = v2a_test::validator_missing("gltf-validator")) GTEST_SKIP() << *missing;
  const auto run = v2a_test::run_script("validate_gltf.mjs", fx::archer_glb(), ".glb");
  // Exceptions are turned off for the parser; bad output gives a discarded value, and the next
  // check then prints what the script really wrote.
  const auto report = nlohmann::json::parse(run.output, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << run.output;
  // Severity 0 is an error in the glTF validator's report; warnings and hints are allowed.
  for (const auto& m : report["messages"]) EXPECT_NE(m["severity"], 0) << m.dump();
}

// A model source that gives every monster the walker with a clip per game animation, and a rule's fixed
// clip index for type 7; heroes get the walker as an HD pack hero model; type 9 monsters count as
// converted sequel models (the detail budget's).
class TestModels final : public v2a_models::ModelSource {
 public:
  std::string_view name() const override { return "test"; }
  std::optional<v2a_models::EntityModel> resolve(const HostEntity& e,
                                                 const v2a_models::ResolveContext&) const override {
    // Only heroes and monsters get a model. For any other kind the empty answer leaves the entity
    // to its sprite.
    if (e.kind != 1 && e.kind != 0) return std::nullopt;
    v2a_models::EntityModel m;
    // The source name steers later behaviour: "hd3d" makes the model want the hero's gear, and
    // "v2a" lets the monster count towards the detail budget. "test" does neither, so the monsters
    // of most tests stay clear of both.
    m.source = e.kind == 0 ? "hd3d" : e.type == 9 ? "v2a" : "test";
    m.asset_path = "embedded://walker.glb";
    // Each entry maps a game animation to a clip of the walker. The names may differ, as for
    // standing, which plays "wave", and an animation can have no clip at all, as for death.
    m.clips = {{"walk", "walk"}, {"stand", "wave"}, {"attack", "attack"}, {"death", std::nullopt}};
    if (e.type == 7) m.clip_index = 9;
    return m;
  }
};

class EntityModelsTest : public host_test::HeadlessAppTest {
 protected:
  // The scene state and the model sources are put in place before the entity plugin is added. The
  // manual clock advances 16 ms a frame, so the time the clips see does not depend on how long the
  // test sleeps.
  void SetUp() override {
    HeadlessAppTest::SetUp();
    add_manual_clock(std::chrono::milliseconds(16));
    app->init_resource<SceneState>();
    v2a_models::ModelSources sources;
    sources.add(std::make_shared<TestModels>());
    app->insert_resource(std::move(sources));
    app->add_plugins(EntityPlugin{});
    auto& embedded = app->world().resource<engine::EmbeddedAssets>();
    embedded.insert("walker.glb", fx::walker_glb(2));
    embedded.insert("archer.glb", fx::archer_glb());
    app->world().spawn(WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
    sink = keep_module_log("skarvendel_host::app::entities");
  }
  SceneState& scene() { return app->world().resource_mut<SceneState>(); }
  ecs::World& world() { return app->world(); }
  // Gives an empty answer at three stages: the id is not in the index, the entity has no visual,
  // or the visual has no model.
  std::optional<ecs::Entity> model_root(std::uint32_t id) {
    const ecs::Entity* r = world().resource<EntityIndex>().find(id);
    if (!r) return std::nullopt;
    const Visual* v = world().get<Visual>(*r);
    return v ? v->model_root : std::nullopt;
  }
  // Expects that the model exists; the empty answers of model_root are not handled here.
  const WantedClip& clip(std::uint32_t id) { return *world().get<WantedClip>(*model_root(id)); }
  // Frames until every wanted clip is resolved (the models load in the background).
  void settle() {
    // With a sleep of 1 ms a frame this waits for at least about three seconds before giving up.
    for (int i = 0; i < 3000; ++i) {
      app->update();
      bool all = true;
      engine::render::detail::for_each<const WantedClip&>(world(),
                                                          [&](const WantedClip& w) { all = all && w.resolved; });
      // With no wanted clip in the world the flag stays true, so the first frames prove nothing.
      // At least four frames run before the result counts, which gives the spawner time to create
      // its models.
      if (all && i > 2) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A fatal failure returns from this helper only; the test that called it goes on.
    FAIL() << "clips unresolved";
  }
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const auto& m : sink->last_raw())
      if (m.level == spdlog::level::warn) out.emplace_back(m.payload.data(), m.payload.size());
    return out;
  }
  // The id holds the kind, 1, in its top byte and the index below it. With 8 frames per animation
  // the frame number gives the progress directly: frame 4 is 0.5.
  static HostEntity monster(std::uint32_t index, std::uint32_t type, std::uint16_t animation, float x) {
    HostEntity e = script_test::entity((1u << 24) | index, 1, x, 20.5f, 0, type);
    e.animation = animation;
    e.frameCount = 8;
    return e;
  }
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
};

TEST_F(EntityModelsTest, ModelsPlayTheGamesClipSharedPerModelAndAStillSceneWritesNothing) {
  const std::uint32_t a = (1u << 24) | 1, b = (1u << 24) | 2, c = (1u << 24) | 3, d = (1u << 24) | 4;
  // The four cover different cases: two walkers of one model, one of type 7 whose clip index lies
  // past the model's list, and one with an animation that has no clip.
  scene().entities = {monster(1, 5, 1, 10.5f), monster(2, 5, 1, 12.5f), monster(3, 7, 0, 14.5f),
                      monster(4, 5, 4, 16.5f)};
  scene().tick = 1;
  settle();
  std::size_t quads = 0;
  engine::render::detail::for_each<const BillboardQuad&>(world(), [&](const BillboardQuad&) { ++quads; });
  EXPECT_EQ(quads, 0u) << "entities with a model have no sprite quad";

  // Two walkers of one model share one graph and one stride measurement; walking starts paused.
  ASSERT_TRUE(clip(a).player);
  EXPECT_EQ(clip(a).clip, ClipRef::named("walk"));
  EXPECT_EQ(clip(a).mode, ClipMode::Walk);
  EXPECT_FLOAT_EQ(clip(a).duration, 1.0f);
  EXPECT_FALSE(clip(a).feet) << "no measurable stride: the phase follows the game";
  const auto& assets = world().resource<ModelAssets>();
  // One graph for four monsters: a and b share it, while c and d have nothing to play and must not
  // add an entry.
  EXPECT_EQ(assets.graphs.size(), 1u);
  EXPECT_EQ(assets.strides.size(), 1u);
  const auto* player = world().get<engine::AnimationPlayer>(*clip(b).player);
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->animation(engine::AnimationNodeIndex{clip(b).node}));
  // The clip is paused because its time is set by the game. If it ran as well, the animation
  // player would add its own time on top.
  EXPECT_TRUE(player->animation(engine::AnimationNodeIndex{clip(b).node})->is_paused());
  // Each monster has its own player, so their times can differ, but both use the same graph asset.
  EXPECT_EQ(*world().get<engine::AnimationGraphHandle>(*clip(a).player),
            *world().get<engine::AnimationGraphHandle>(*clip(b).player));

  // A clip index past the model's list: one warning, no playback; an animation without a clip: none.
  EXPECT_TRUE(clip(c).resolved);
  EXPECT_FALSE(clip(c).player);
  EXPECT_EQ(warnings(), std::vector<std::string>{"embedded://walker.glb: no animation Index(9)"});
  EXPECT_FALSE(clip(d).clip);
  EXPECT_FALSE(clip(d).player);

  // A still scene writes nothing.
  for (int frame = 0; frame < 3; ++frame) {
    // The tick stays the same here, as it does when several frames are drawn for one core frame.
    app->update();
    EXPECT_EQ(world().resource<EntityWriteStats>().frame_writes, 0u) << frame;
  }
  EXPECT_EQ(warnings().size(), 1u) << "the warning is written once";

  // The game's progress moves the walk; standing runs free.
  scene().entities[0].frame = 4;
  scene().entities[1].animation = 0;
  // The changed records are picked up with a new tick; the earlier frames with the old tick wrote
  // nothing.
  scene().tick = 2;
  app->update();
  app->update();
  // Frame 4 of 8. The phase starts at 0 and grows by this progress, and with a duration of 1 s the
  // seek time below is 0.5 as well.
  EXPECT_FLOAT_EQ(clip(a).progress, 0.5f);
  const auto* pa = world().get<engine::AnimationPlayer>(*clip(a).player);
  EXPECT_NEAR(pa->animation(engine::AnimationNodeIndex{clip(a).node})->seek_time(), 0.5f, 1e-5);
  EXPECT_EQ(clip(b).clip, ClipRef::named("wave"));
  EXPECT_EQ(clip(b).mode, ClipMode::Free);
  ASSERT_TRUE(clip(b).player);
  EXPECT_FALSE(world()
                   .get<engine::AnimationPlayer>(*clip(b).player)
                   ->animation(engine::AnimationNodeIndex{clip(b).node})
                   ->is_paused());
  // The second clip of the same model needs a graph of its own, so the cache is kept per model and
  // clip.
  EXPECT_EQ(assets.graphs.size(), 2u);

  // A hidden monster's clip keeps its time at weight 0.
  scene().entities[0].flags = HostEntityFlagHidden;
  scene().tick = 3;
  app->update();
  // The animation is still there and is only silenced, so the walk can go on from its time when
  // the monster appears again.
  EXPECT_EQ(pa->animation(engine::AnimationNodeIndex{clip(a).node})->weight(), 0.0f);
}

TEST_F(EntityModelsTest, ASceneReadyEventResetsLookAndClipOnce) {
  const std::uint32_t a = (1u << 24) | 1;
  scene().entities = {monster(1, 5, 1, 10.5f)};
  settle();
  const ecs::Entity m = *model_root(a);
  PackGear gear;
  gear.items = {"Short_Sword", ""};
  // The wanted and the applied gear are made equal, so the look pass by itself would see nothing
  // to do. Only the reset can bring the look back onto the new nodes.
  world().get_mut<ModelLook>(m)->pack = gear;
  world().get_mut<ModelLook>(m)->applied_pack = gear;
  world().get_mut<ModelLook>(m)->applied_gfx_state = 1;
  world().get_mut<ModelLook>(m)->look_flags[1] = 3;
  // The event acts at once: the checks that follow read the result before another frame has run.
  world().trigger(engine::SceneInstanceReady{m, engine::InstanceId{77}});
  const ModelLook& look = *world().get<ModelLook>(m);
  EXPECT_FALSE(look.applied_pack) << "cleared though it equals the wanted look";
  // Three states can be told apart: 0 for never applied, 1 for applied, and 2 after a reset. A new
  // scene brings fresh nodes, so the state 1 set above no longer holds.
  EXPECT_EQ(look.applied_gfx_state, 2u);
  EXPECT_EQ(look.look_flags[1], 0);
  EXPECT_TRUE(look.audit_pending);
  EXPECT_FALSE(clip(a).resolved);
  // The player belonged to the old scene's nodes, so the reference to it has to go together with
  // the resolved flag.
  EXPECT_FALSE(clip(a).player);
  // One frame is enough here, because the model's file was already loaded by settle.
  app->update();
  EXPECT_TRUE(clip(a).resolved) << "started again on the next frame";
  EXPECT_TRUE(clip(a).player);

  // Not a model root (a look without a wanted clip): nothing changes.
  const ecs::Entity preview = world().spawn(ModelLook{});
  // The same event on an entity without a wanted clip must not mark it for an audit or change its
  // look state.
  world().trigger(engine::SceneInstanceReady{preview, engine::InstanceId{78}});
  EXPECT_EQ(world().get<ModelLook>(preview)->applied_gfx_state, 0u);
  EXPECT_FALSE(world().get<ModelLook>(preview)->audit_pending);
}

TEST_F(EntityModelsTest, AHeldBowLaysItsStringFlexOverAttacksOfTheSameLength) {
  // A model root of the archer made by hand, so that the test alone says which clip it wants.
  const std::string model = "embedded://archer.glb";
  auto& server = world().resource<engine::AssetServer>();
  // No spawner takes part in this test, so the model's handle has to be entered by hand for the
  // clip pass to find the file under its name.
  world().resource_mut<ModelAssets>().models.emplace(model, server.load<engine::Gltf>(model));
  const ecs::Entity root = world().spawn(engine::Transform{}, engine::Visibility::Inherited);
  WantedClip wanted;
  wanted.model = model;
  wanted.want(ClipRef::named("attack"), ClipMode::Progress, 1, 0);
  ModelLook look;
  PackGear bow;
  bow.items = {"Short_Bow", ""};
  // The low digit 4 is the code for a bow. Together with the item name and being outside town it
  // makes the bow count as held.
  bow.graphic = 0x14;
  look.pack = bow;
  const ecs::Entity m =
      world().spawn(engine::SceneRoot{server.load<engine::Scene>(engine::GltfAssetLabel::scene(0).from_asset(model))},
                    engine::Transform{}, std::move(wanted), std::move(look));
  world().insert(m, engine::ChildOf{root});
  settle();

  // The attack and its flex differ by half a millisecond: merged.
  auto& assets = world().resource<ModelAssets>();
  // The merged clip is stored under a name of its own, so it does not take the place of the plain
  // attack, which the same model can need in town.
  const auto merged = assets.graphs.find({model, ClipRef::named("attack+bowflex_Short_Bow")});
  ASSERT_NE(merged, assets.graphs.end());
  const WantedClip& w = *world().get<WantedClip>(m);
  EXPECT_TRUE(w.player);
  EXPECT_EQ(w.clip, ClipRef::named("attack")) << "the wanted clip stays as it was written";
  EXPECT_FLOAT_EQ(w.duration, 1.0f);
  // The cache entry is a pair of the graph and the node in it; the clip is reached through that
  // node.
  const auto* graph = world().resource<engine::Assets<engine::AnimationGraph>>().get(merged->second.first);
  ASSERT_TRUE(graph);
  const auto* merged_clip =
      world().resource<engine::Assets<engine::AnimationClip>>().get(*graph->get(merged->second.second)->clip);
  ASSERT_TRUE(merged_clip);
  EXPECT_EQ(merged_clip->curves().size(), 3u) << "hip from the attack, knee and ankle from the flex";
  EXPECT_TRUE(warnings().empty());

  // The repeating attack's flex is half a second longer: the base attack and a warning.
  world().get_mut<WantedClip>(m)->want(ClipRef::named("attack_repeat"), ClipMode::Progress, 1, 0);
  app->update();
  // The entry carries the plain name. The difference of half a second is too large to merge,
  // whereas half a millisecond was accepted above.
  EXPECT_TRUE(assets.graphs.contains({model, ClipRef::named("attack_repeat")}));
  EXPECT_EQ(warnings(),
            std::vector<std::string>{"embedded://archer.glb: Named(\"attack_repeat+bowflex_Short_Bow_repeat\") "
                                     "durations differ, keeping the base clip"});

  // In town the bow is not drawn: the plain attack.
  bow.in_town = true;
  // The town flag is changed before the next clip is asked for, because the held bow is taken into
  // account when a clip is resolved.
  world().get_mut<ModelLook>(m)->pack = bow;
  world().get_mut<WantedClip>(m)->want(ClipRef::named("wave"), ClipMode::Progress, 1, 0);
  app->update();
  world().get_mut<WantedClip>(m)->want(ClipRef::named("attack"), ClipMode::Progress, 1, 0);
  app->update();
  // The plain attack now has its own entry beside the merged one.
  EXPECT_TRUE(assets.graphs.contains({model, ClipRef::named("attack")}));
}

TEST(HeroPoses, ThePosePlayback) {
  struct Case {
    bool looping;
    float progress;
    std::uint16_t frames;
    bool classic;
    ClipMode mode;
    float want;
  };
  // Without classic motion the progress passes through, and the mode is Free for a looping pose
  // and Progress otherwise. Classic motion rounds the progress down to whole frames: 0.49 x 8 =
  // 3.92 gives 3 / 8 = 0.375, and 0.999 gives 7 / 8 = 0.875. With 0 frames the progress is left as
  // it is, which avoids a division by zero.
  const Case cases[] = {
      {true, 0.3f, 8, false, ClipMode::Free, 0.3f},     {false, 0.3f, 8, false, ClipMode::Progress, 0.3f},
      {true, 0.49f, 8, true, ClipMode::Walk, 0.375f},   {false, 0.999f, 8, true, ClipMode::Progress, 0.875f},
      {false, 1.0f, 8, true, ClipMode::Progress, 1.0f}, {false, 0.49f, 0, true, ClipMode::Progress, 0.49f},
  };
  for (const Case& c : cases) {
    const auto [mode, progress] = pose_playback(c.looping, c.progress, c.frames, c.classic);
    EXPECT_EQ(mode, c.mode) << c.progress;
    EXPECT_FLOAT_EQ(progress, c.want) << c.progress;
  }
}

TEST_F(EntityModelsTest, AHeroPackModelPlaysThePosesFirstClipItHas) {
  world().insert_resource(art::EntityArt{});
  scene().entities = {script_test::entity(1, 0, 10.5f, 20.5f)};
  auto& poses = world().resource_mut<art::EntityArt>().pose_table;
  // The entry holds the candidate clips in order of preference, the progress and whether the pose
  // repeats. The walker has no "run_fast", so the second name has to be taken.
  poses[1] = core::PoseEntry{{"run_fast", "walk"}, 0.25f, false};
  scene().tick = 1;
  app->update();
  ASSERT_TRUE(model_root(1));
  // The pose takes effect once the model's glTF has loaded in the background.
  for (int i = 0; i < 3000 && !clip(1).player; ++i) {
    // The test waits for the player, not for the resolved flag, because the pose can only be
    // matched against the clip names once the file is there.
    app->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(clip(1).source, "hd3d");
  EXPECT_EQ(clip(1).clip, ClipRef::named("walk")) << "the first candidate the model has";
  EXPECT_EQ(clip(1).mode, ClipMode::Progress);
  EXPECT_FLOAT_EQ(clip(1).progress, 0.25f);
  ASSERT_TRUE(clip(1).player);
  ASSERT_TRUE(world().get<ModelLook>(*model_root(1))->pack) << "a hero pack model wants the hero's gear";

  // A new progress only moves the clip; a repeating pose runs free.
  world().resource_mut<art::EntityArt>().pose_table[1].phase = 0.5f;
  // The tick has not changed, so this also shows that poses are read every frame and not just once
  // per core frame.
  app->update();
  // The clip name is the same as before, so the animation is not started again; a restart would
  // make the movement jump.
  EXPECT_TRUE(clip(1).resolved);
  EXPECT_FLOAT_EQ(clip(1).progress, 0.5f);
  world().resource_mut<art::EntityArt>().pose_table[1] = core::PoseEntry{{"wave"}, 0.0f, true};
  app->update();
  EXPECT_EQ(clip(1).clip, ClipRef::named("wave"));
  EXPECT_EQ(clip(1).mode, ClipMode::Free);
  // Candidates the model lacks leave the clip as it was.
  world().resource_mut<art::EntityArt>().pose_table[1] = core::PoseEntry{{"dance"}, 0.0f, false};
  app->update();
  // The hero goes on with the last clip it could play and does not freeze in its rest pose.
  EXPECT_EQ(clip(1).clip, ClipRef::named("wave"));
}

TEST_F(EntityModelsTest, AWeaponChangeOrATurnUpdatesTheModelInPlace) {
  // The key is the hero's id and the slot, 0 for the weapon and 1 for the shield. This state is
  // shared by the whole test program, so it is cleared at the end for the tests that follow.
  fake_core::state().held_items = {{{1, 0}, "Broad_Sword"}, {{1, 1}, "Buckler"}};
  HostEntity hero = script_test::entity(1, 0, 10.5f, 20.5f);
  // The variant carries the graphic code, here a sword with a shield in medium armour.
  hero.variant = 0x13;
  hero.direction = 1;
  scene().entities = {hero};
  scene().tick = 1;
  app->update();
  const auto root = model_root(1);
  ASSERT_TRUE(root);
  ASSERT_TRUE(world().get<ModelLook>(*root)->pack);
  EXPECT_EQ(world().get<ModelLook>(*root)->pack->items, (std::array<std::string, 2>{"Broad_Sword", "Buckler"}));
  EXPECT_NEAR(world().get<engine::Transform>(*root)->rotation.w, 1.0f, 1e-6f) << "direction 1 faces ahead";

  // The same core frame with another weapon: the gear list forces a pass, the model stays.
  fake_core::state().held_items[{1, 0}] = "Long_Sword";
  app->update();
  // The same entity means that the model was updated in place. A respawn would load the scene
  // again and lose the running animation.
  EXPECT_EQ(model_root(1), root);
  EXPECT_EQ(world().get<ModelLook>(*root)->pack->items[0], "Long_Sword");

  // A turn in the next core frame turns the model child, no respawn.
  scene().entities[0].direction = 3;
  scene().tick = 2;
  app->update();
  EXPECT_EQ(model_root(1), root);
  // A rotation stores the sine of half its angle. From direction 1 to 3 is a turn of 90 degrees,
  // half of that is 45, and the negative sign gives the sense of the turn.
  const float quarter = std::sin(std::numbers::pi_v<float> / 4);
  EXPECT_NEAR(world().get<engine::Transform>(*root)->rotation.y, -quarter, 1e-6f) << "two steps of 45 degrees";
  fake_core::state().held_items.clear();
}

TEST_F(EntityModelsTest, ACrowdedSurvivorsRunKeepsTheNearestModelsAndShowsTheRestAsPlaceholders) {
  // The hero stands at x = 0 and monster i at x = i in the same row, so the index is also the
  // distance. Type 9 makes the monsters count for the budget.
  const auto records = [](std::uint32_t monsters) {
    HostEntity hero = script_test::entity(1, 0, 0.0f, 20.5f, HostEntityFlagLocalHero);  // beside the row
    std::vector<HostEntity> out{hero};
    for (std::uint32_t i = 1; i <= monsters; ++i) out.push_back(monster(i, 9, 0, static_cast<float>(i)));
    return out;
  };
  scene().in_game = 1;
  scene().survivors_run = 1;
  scene().level_number = 3;
  scene().entities = records(30);
  // The limit starts at 0 and grows by two with every new tick, so it reaches 20 at tick 10. The
  // two further ticks show that it stays there.
  for (std::uint32_t tick = 1; tick <= 12; ++tick) {
    scene().tick = tick;
    app->update();
  }
  const ModelBudget& budget = world().resource<ModelBudget>();
  EXPECT_TRUE(budget.on);
  EXPECT_EQ(budget.limit, 20u) << "two more a pass up to 20 without a window size";
  std::set<std::uint32_t> nearest;
  // Monster 20 stands 20 units away, still within the 22 allowed to a newcomer, so the limit and
  // not the radius draws the line.
  for (std::uint32_t i = 1; i <= 20; ++i) nearest.insert((1u << 24) | i);
  EXPECT_EQ(budget.detailed, nearest);
  for (std::uint32_t i = 1; i <= 30; ++i) {
    const std::uint32_t id = (1u << 24) | i;
    const Visual& v = *world().get<Visual>(*world().resource<EntityIndex>().find(id));
    EXPECT_EQ(v.model_root.has_value(), i <= 20) << i;
    // The flag separates a monster whose model was held back by the budget from one that never had
    // a model.
    EXPECT_EQ(v.budget_dropped, i > 20) << i;
    if (i > 20) {
      EXPECT_TRUE(world().get<BillboardQuad>(v.billboard)) << "a placeholder for " << i;
    }
  }
  const auto logged = [&](const char* start) {
    for (const auto& m : sink->last_raw())
      if (std::string_view(m.payload.data(), m.payload.size()).starts_with(start)) return true;
    return false;
  };
  EXPECT_TRUE(logged("monster detail budget on: 30 monsters"));
  EXPECT_EQ(budget.counted, 30u);

  // Down to 19 the budget goes off and every monster has its model again.
  scene().entities = records(19);
  scene().tick = 13;
  // One pass is enough to bring all the models back; the steps of two apply only while the budget
  // is on.
  app->update();
  EXPECT_FALSE(world().resource<ModelBudget>().on);
  for (std::uint32_t i = 1; i <= 19; ++i)
    EXPECT_TRUE(world().get<Visual>(*world().resource<EntityIndex>().find((1u << 24) | i))->model_root) << i;
  EXPECT_TRUE(logged("monster detail budget off: 19 monsters"));

  // Outside a Survivors run the budget does not apply.
  scene().survivors_run = 0;
  scene().entities = records(30);
  scene().tick = 14;
  app->update();
  EXPECT_FALSE(world().resource<ModelBudget>().on);
  EXPECT_TRUE(world().get<Visual>(*world().resource<EntityIndex>().find((1u << 24) | 30))->model_root);

  // Switched off, the same core frame gets a pass and every monster shows its model; switched on again,
  // the budget starts over as on entering a run: its limit climbs from 0, two a pass.
  scene().survivors_run = 1;
  scene().tick = 15;
  app->update();
  // The switch below can show an effect only if the budget is really on again, so the test stops
  // here if it is not.
  ASSERT_TRUE(world().resource<ModelBudget>().on);
  world().resource_mut<ModelBudget>().switched_off = true;
  // No new tick is given: the changed switch itself has to force a pass.
  app->update();
  EXPECT_FALSE(world().resource<ModelBudget>().on);
  // Turning the budget off resets its state but must keep the switch, or it would turn itself on
  // again in the next pass.
  EXPECT_TRUE(world().resource<ModelBudget>().switched_off);
  for (std::uint32_t i = 1; i <= 30; ++i)
    EXPECT_TRUE(world().get<Visual>(*world().resource<EntityIndex>().find((1u << 24) | i))->model_root) << i;
  EXPECT_TRUE(logged("monster detail budget off: 30 monsters"));
  world().resource_mut<ModelBudget>().switched_off = false;
  app->update();
  EXPECT_TRUE(world().resource<ModelBudget>().on);
  // Off by the switch counts as not applying, which sets the limit to 0 and not to the monster
  // count; the first pass then adds 2.
  EXPECT_EQ(world().resource<ModelBudget>().limit, 2u);
}

TEST(FirePlates, TheSphereAndThePulse) {
  const engine::Mesh sphere = icosphere(0.22f, 3);
  const auto positions = sphere.attribute_values<engine::Vec3>(engine::Mesh::ATTRIBUTE_POSITION);
  ASSERT_TRUE(positions);
  const auto points = *positions;
  // The twelve corners of the icosahedron are subdivided three times. Exactly 642 points means
  // that neighbouring triangles share their vertices.
  EXPECT_EQ(points.size(), 642u) << "10 x 4^3 + 2 vertices";
  for (const auto& p : points) ASSERT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 0.22f, 1e-5);
  // The starting values lie outside the expected range, so the first sample replaces both.
  float low = 10, high = 0;
  // One second in steps of 1 ms covers more than two periods of about 0.449 s, so both extremes
  // are met within the tolerance.
  for (int i = 0; i <= 1000; ++i) {
    const float scale = fire_plate_pose(static_cast<float>(i) * 0.001f).second;
    low = std::min(low, scale);
    high = std::max(high, scale);
  }
  EXPECT_NEAR(low, 0.78f, 1e-3);
  EXPECT_NEAR(high, 1.02f, 1e-3);
  // The scale swings by 0.12 around 0.9; after a full period it is back at the middle.
  EXPECT_NEAR(fire_plate_pose(2 * std::numbers::pi_v<float> / 14).second, 0.9f, 1e-5) << "one period";
  EXPECT_TRUE(shows_fire_plate(1) && shows_fire_plate(6) && shows_fire_plate(27));
  EXPECT_FALSE(shows_fire_plate(0));
}

// A fire missile shows the plate when the converted art has its image, and a sprite quad without it.
TEST(FirePlates, AFireMissileShowsThePlateOnlyWithTheConvertedArt) {
  // The process id in the name keeps test programs that run at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() / ("sk_fire_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "ui");
  // Only the existence of the file matters here: the plate is chosen when the app starts, not
  // after the image has been decoded.
  std::ofstream(dir / "ui/firebolt_plate.png") << "not read by this test";
  for (const bool with_art : {false, true}) {
    // The backend is read from the environment, so it must be set before the app is built. It is
    // removed again at the end of each round.
    setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
    engine::App app;
    app.add_plugins(host_test::headless_plugins());
    app.init_resource<SceneState>();
    app.add_plugins(EntityPlugin{with_art ? std::optional(dir) : std::nullopt});
    app.world().spawn(WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
    // The id has the kind, 5, in its top byte, and the last argument is the type, 1, one of those
    // that show a plate.
    app.world().resource_mut<SceneState>().entities = {script_test::entity((5u << 24) | 1, 5, 3.5f, 4.5f, 0, 1)};
    app.update();
    EXPECT_EQ(app.world().contains_resource<FirePlateAssets>(), with_art);
    std::size_t plates = 0, quads = 0;
    engine::render::detail::for_each<ecs::With<V2aFire>>(app.world(), [&](auto) { ++plates; });
    engine::render::detail::for_each<const BillboardQuad&>(app.world(), [&](const BillboardQuad&) { ++quads; });
    // The plate and the sprite quad exclude each other, so the missile is drawn exactly once in
    // both rounds.
    EXPECT_EQ(plates, with_art ? 1u : 0u);
    EXPECT_EQ(quads, with_art ? 0u : 1u);
    unsetenv("SKARVENDEL_GPU_BACKEND");
  }
  std::filesystem::remove_all(dir);
}

TEST(PotionImages, AFloorPotionShowsItsImageOnceLoaded) {
  const auto dir = std::filesystem::temp_directory_path() / ("sk_potion_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "ui");
  engine::Image mana;
  mana.size = {4, 4, 1};
  mana.format = engine::TextureFormat::Rgba8UnormSrgb;
  // 4 x 4 pixels with 4 bytes each make 64 bytes. Unlike in the fire test, this image is really
  // decoded, so it has to be a valid PNG.
  mana.data = std::vector<std::uint8_t>(64, 200);
  const auto png = engine::encode_png(mana);
  ASSERT_TRUE(png);
  std::ofstream(dir / "ui/potion_mana.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
  {
    // The app lives in a block of its own, so it is gone before the environment variable and the
    // folder it loads from are removed.
    engine::App app;
    app.add_plugins(host_test::headless_plugins());
    app.init_resource<SceneState>();
    app.add_plugins(art::ArtPlugin{}, EntityPlugin{dir});
    // The same folder is used in two ways: the plugin checks which files exist in it, and this
    // source lets the asset server load them.
    engine::register_asset_source(app, "v2a", dir.string());
    app.world().spawn(WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
    const std::uint32_t id = (4u << 24) | 1;
    app.world().resource_mut<SceneState>().entities = {script_test::entity(id, 4, 3.5f, 4.5f, 0, 39)};
    app.update();
    const auto& images = app.world().resource<PotionImages>();
    ASSERT_TRUE(images.mana);
    EXPECT_FALSE(images.health || images.rejuvenation || images.full_rejuvenation) << "only the mana file is there";
    const ecs::Entity root = *app.world().resource<EntityIndex>().find(id);
    const ecs::Entity quad = app.world().get<Visual>(root)->billboard;
    // The handle exists from the first frame, but the quad takes the image only after it has
    // loaded in the background, so the test runs frames until that happens.
    for (int i = 0; i < 3000 && !app.world().get<BillboardQuad>(quad)->frame_image; ++i) {
      app.update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(app.world().get<BillboardQuad>(quad)->frame_image);
    EXPECT_EQ(*app.world().get<BillboardQuad>(quad)->frame_image, *images.mana);
    const auto& t = *app.world().get<engine::Transform>(quad);
    EXPECT_NEAR(t.scale.x, 0.883883f, 1e-5);
    EXPECT_NEAR(t.scale.y, 1.020621f, 1e-5);
    // This is half of the height on the line above, which puts the lower edge of the quad on the
    // floor.
    EXPECT_NEAR(t.translation.y, 0.510310f, 1e-5);
    EXPECT_EQ(app.world().get<BillboardQuad>(quad)->offset, 0.0f);
  }
  unsetenv("SKARVENDEL_GPU_BACKEND");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace skarvendel_host::app::entities
