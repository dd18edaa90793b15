// The look switches of the occlusion fade, the town art and the occluded-actor silhouettes as one table;
// the town-art switch's angle test and cross-fade; and the silhouettes' twins, radius, debug view and
// actor list, on the engine's Null back-end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "app/world/camera/camera.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/first_person/body_state.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/look/occluded_silhouette/occluded_silhouette.hpp"
#include "app/look/occlusion_fade/occlusion_fade.hpp"
#include "app/frame/scene_state.hpp"
#include "app/world/town_art/town_art.hpp"
#include "app/look/town_art_switch/town_art_switch.hpp"
#include "log_capture.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app {
namespace {

using namespace engine;
using occluded_silhouette::OccludedSilhouetteState;
using occlusion_fade::FadeState;
using town_art_switch::TownArtSwitch;

// Holds an environment variable at a value for one scope; a null value unsets it. The destructor
// leaves it unset, which the later tests that expect defaults depend on.
struct EnvVar {
  const char* name;
  explicit EnvVar(const char* n, const char* value) : name(n) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() { unsetenv(name); }
};

TEST(LookSwitches, OffInAnyCaseOrZeroTurnsEachFeatureOffAndLogsIt) {
  struct Case {
    const char* value;
    bool on;
  };
  // The match ignores case but is otherwise exact: nothing is trimmed, so " off" stays on, and
  // "00", "false", "no" and an empty value do not count as off.
  const Case cases[] = {{nullptr, true}, {"OFF", false}, {"Off", false}, {"0", false}, {"false", true},
                        {" off", true},  {"00", true},   {"no", true},   {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // The variables must be set before the plugins are added, because the switches are checked
    // below without a single update.
    EnvVar fade("SKARVENDEL_OCCLUSION_FADE", c.value), town("SKARVENDEL_TOWN_ART", c.value),
        silhouettes("SKARVENDEL_OCCLUDED_SILHOUETTES", c.value);
    // Captures before add_plugins, since the on and off lines are written while the plugins are
    // being added.
    LogCapture log;
    RenderTestApp t(gpu::Backends::null(), false, true, true);
    t.app.add_plugins(occlusion_fade::OcclusionFadePlugin{}, town_art_switch::TownArtPlugin{},
                      occluded_silhouette::OccludedSilhouettePlugin{});
    EXPECT_EQ(t.world().resource<FadeState>().enabled, c.on);
    EXPECT_EQ(t.world().resource<TownArtSwitch>().enabled, c.on);
    EXPECT_EQ(t.world().resource<OccludedSilhouetteState>().enabled, c.on);
    const char* word = c.on ? "on" : "off";
    EXPECT_TRUE(log.contains(std::string("occlusion fade: ") + word));
    EXPECT_TRUE(log.contains(std::string("occluded actor silhouettes: ") + word));
  }
}

TEST(TownArtSwitch, TheArtAngleHoldsWithinTheTolerancesAndAcrossTheWrap) {
  const float deg = 3.14159265f / 180.0f;
  camera::CameraRig rig;
  rig.pitch = 0.62f;
  struct Case {
    float yaw, art_yaw;
    bool at;
  };
  // The yaw tolerance lies between 2.5 and 2.7 degrees on either side. In the last row the two
  // angles are 0.02 radians apart across the wrap, about 1.1 degrees, although plain subtraction
  // gives nearly a full turn.
  const Case cases[] = {{(45 + 2.5f) * deg, 45 * deg, true},
                        {(45 + 2.7f) * deg, 45 * deg, false},
                        {(45 - 2.5f) * deg, 45 * deg, true},
                        {-3.14159265f + 0.01f, 3.14159265f - 0.01f, true}};
  for (const Case& c : cases) {
    rig.yaw = c.yaw;
    EXPECT_EQ(town_art_switch::at_art_angle(c.art_yaw, 0.62f, rig), c.at) << c.yaw;
  }
  // The loop leaves the yaw near minus pi, so it is put back on the art angle; the next check then
  // fails on pitch alone, which is off by 0.07 radians or about 4 degrees.
  rig.yaw = 45 * deg;
  EXPECT_FALSE(town_art_switch::at_art_angle(45 * deg, 0.62f + 0.07f, rig));
  // Yaw and pitch both match exactly here, so the third-person flag is the only thing that can
  // refuse the art.
  rig.third_person = true;
  EXPECT_FALSE(town_art_switch::at_art_angle(45 * deg, 0.62f, rig));
}

TEST(TownArtSwitch, AtTheArtAngleTheArtFadesInByFourPerSecondAndHidesAtZero) {
  RenderTestApp t(gpu::Backends::null(), false, true, true);
  t.app.add_plugins(occlusion_fade::OcclusionFadePlugin{}, town_art_switch::TownArtPlugin{});
  // A fixed step makes the fade exact: 0.1 s at four per second is 0.4 per update, whatever the
  // speed of the machine.
  t.app.insert_resource(TimeUpdateStrategy::manual(std::chrono::milliseconds(100)));
  SceneState scene;
  scene.in_game = 1;
  t.app.insert_resource(std::move(scene));
  camera::CameraRig rig;
  // 0.7853982 is 45 degrees and 0.0436 radians is about 2.5 degrees, so the camera is just inside
  // the tolerance and the log line prints 47.5.
  rig.yaw = 0.7853982f + 0.0436f;
  rig.pitch = 0.62f;
  t.app.insert_resource(rig);
  // The switch wants the art only if such a mesh exists, so the entity has to be there before the
  // first update.
  const ecs::Entity art = t.world().spawn(town_art::TownArtMesh{}, Transform{}, Visibility::Inherited);
  LogCapture log;
  std::vector<float> shown;
  // Updates in which the fade has not started yet are dropped from the front, so the checks do not
  // depend on which update first sees elapsed time. Five updates leave room for two of those and
  // the three steps needed.
  for (int i = 0; i < 5; ++i) {
    t.app.update();
    shown.push_back(t.world().resource<TownArtSwitch>().shown);
  }
  while (!shown.empty() && shown.front() == 0) shown.erase(shown.begin());
  ASSERT_GE(shown.size(), 3u);
  EXPECT_NEAR(shown[0], 0.4f, 1e-5f);
  EXPECT_NEAR(shown[1], 0.8f, 1e-5f);
  // The third step would reach 1.2 and is capped, hence the exact comparison.
  EXPECT_EQ(shown[2], 1.0f);
  // The occlusion fade's state receives the same share, which ties the two plugins together: this
  // test adds both.
  EXPECT_EQ(t.world().resource<FadeState>().town_share, 1.0f);
  EXPECT_EQ(*t.world().get<Visibility>(art), Visibility::Inherited);
  // One line in five updates shows that the switch logs the change and not the state of each
  // frame.
  EXPECT_EQ(log.count("town art: original art (camera yaw 47.5 pitch 35.5, art angle 45.0 / 35.5)"), 1u);
  // 2.7 degrees off: the houses come back and the art is hidden once it is gone.
  t.world().resource_mut<camera::CameraRig>().yaw = 0.7853982f + 0.0471f;
  // Going back takes three steps, 0.6, 0.2 and 0; the fourth update is slack.
  for (int i = 0; i < 4; ++i) t.app.update();
  EXPECT_EQ(t.world().resource<TownArtSwitch>().shown, 0.0f);
  EXPECT_EQ(*t.world().get<Visibility>(art), Visibility::Hidden);
  EXPECT_TRUE(log.contains("town art: reconstructed houses"));
}

TEST(TownArtSwitch, WithoutArtMeshesTheArtIsNeverWantedAndNothingIsLogged) {
  RenderTestApp t(gpu::Backends::null(), false, true, true);
  t.app.add_plugins(occlusion_fade::OcclusionFadePlugin{}, town_art_switch::TownArtPlugin{});
  t.app.insert_resource(TimeUpdateStrategy::manual(std::chrono::milliseconds(100)));
  SceneState scene;
  scene.in_game = 1;
  t.app.insert_resource(std::move(scene));
  camera::CameraRig rig;
  // Yaw and pitch sit exactly on the art angle, so the missing art mesh is the only reason left
  // for the houses to stay.
  rig.yaw = 0.7853982f;
  rig.pitch = 0.62f;
  t.app.insert_resource(rig);
  LogCapture log;
  for (int i = 0; i < 3; ++i) t.app.update();
  EXPECT_FALSE(t.world().resource<TownArtSwitch>().art_wanted);
  EXPECT_EQ(t.world().resource<FadeState>().town_share, 0.0f);
  EXPECT_FALSE(log.contains("town art:"));
}

// ---- silhouettes

TEST(OccludedSilhouettes, TheRadiusRuleClampsAndFallsBackAndAPlayerGetsAtLeast06) {
  struct Case {
    const char* value;
    float radius;
  };
  // Numbers are clamped to 0 to 4, so 5 gives 4 and -1 gives 0. Text that is no number, infinity
  // and an unset variable give the default 0.3 instead of a clamped value.
  const Case cases[] = {{"5", 4.0f}, {"-1", 0.0f}, {"abc", 0.3f}, {"inf", 0.3f}, {nullptr, 0.3f}, {"1.5", 1.5f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(occluded_silhouette::silhouette_radius_from(c.value), c.radius) << (c.value ? c.value : "unset");
  // The test process leaves the variable unset: 0.3.
  EXPECT_FLOAT_EQ(occluded_silhouette::build_silhouette_uniform(0, 1, AlphaMode::opaque()).shape[0], 0.6f);
  // Kind 1 keeps the 0.3 that kind 0, in the line above, has raised to 0.6.
  EXPECT_FLOAT_EQ(occluded_silhouette::build_silhouette_uniform(1, 1, AlphaMode::opaque()).shape[0], 0.3f);
  // Only "1" among these turns the debug view on; a word such as "true" does not.
  EXPECT_TRUE(occluded_silhouette::silhouette_debug_from("1"));
  EXPECT_FALSE(occluded_silhouette::silhouette_debug_from("true"));
  EXPECT_FALSE(occluded_silhouette::silhouette_debug_from(nullptr));
  // The last shape member is the alpha cut-off: a masked material passes on its own threshold, and
  // a blended one gets the small fixed value 0.04.
  EXPECT_FLOAT_EQ(occluded_silhouette::build_silhouette_uniform(1, 1, AlphaMode::mask(0.4f)).shape[3], 0.4f);
  EXPECT_FLOAT_EQ(occluded_silhouette::build_silhouette_uniform(1, 1, AlphaMode::blend()).shape[3], 0.04f);
  // The second argument is the strength, and 2.0 is stored as 1.
  EXPECT_FLOAT_EQ(occluded_silhouette::build_silhouette_uniform(1, 2.0f, AlphaMode::opaque()).colour[3], 1.0f);
}

// Fields not passed in are zero, so records differ in position by x alone.
HostEntity record(std::uint32_t id, std::uint8_t kind, float x, std::uint8_t flags = 0) {
  HostEntity e{};
  e.id = id;
  e.kind = kind;
  e.x = x;
  e.flags = flags;
  return e;
}

TEST(OccludedSilhouettes, SeventyActorsInViewFillTheListWithTheSixtyFourNearest) {
  std::vector<HostEntity> list;
  list.push_back(record(1, 0, 0, HostEntityFlagLocalHero));
  // With the hero at 0 and monsters at 1 to 69, x is also the distance from the hero, which makes
  // the expected cut easy to work out.
  for (std::uint32_t i = 0; i < 69; ++i) list.push_back(record(100 + i, 1, static_cast<float>(i + 1)));
  // This dead monster and the kind 4 record after it are nearer than any live monster. If either
  // were listed it would take a place and the farthest entry would be 62 or less.
  list.push_back(record(500, 1, 0.5f, HostEntityFlagDead));
  list.push_back(record(501, 4, 0.5f));
  const auto data = occluded_silhouette::silhouette_actor_data(list);
  EXPECT_EQ(data[0], 64.0f);
  float farthest = 0;
  bool hero = false;
  // The array is in groups of four floats. Group 0 starts with the count and entry i starts at i *
  // 4 with its x, so the first entry is at index 4.
  for (std::size_t i = 1; i <= 64; ++i) {
    farthest = std::max(farthest, data[i * 4]);
    hero = hero || data[i * 4] == 0.0f;
    EXPECT_EQ(data[i * 4 + 3], 0.5f);
  }
  // The hero at 0 and the monsters at 1 to 63 make exactly 64 entries.
  EXPECT_EQ(farthest, 63.0f) << "the hero and the 63 nearest monsters";
  EXPECT_TRUE(hero) << "the local hero is listed";
}

// An in-game world with only the silhouette plugin, where tests build actors by hand. The app
// member comes first because the constructor body uses it for everything else.
struct SilhouetteApp {
  RenderTestApp t{gpu::Backends::null(), false, true, true};
  ecs::Entity world_root{};
  Handle<StandardMaterial> material;
  SilhouetteApp() {
    t.app.add_plugins(occluded_silhouette::OccludedSilhouettePlugin{});
    world_root = t.world().spawn(WorldRoot{}, Transform{}, Visibility::Inherited);
    // One material is shared by the actors, so the number of cached silhouette materials depends
    // on their kinds alone.
    material = t.materials().add(StandardMaterial{});
    SceneState scene;
    scene.in_game = 1;
    t.app.insert_resource(std::move(scene));
  }
  // An actor root with one mesh below it; returns the mesh.
  ecs::Entity actor(std::uint32_t id, std::uint8_t kind) {
    // The id and kind have to agree with the record a test puts in the scene's entity list, as
    // flags such as the local hero's exist only there.
    const ecs::Entity root = t.world().spawn(entities::GameEntity{id, kind, 0}, Transform{}, Visibility::Inherited,
                                             ecs::ChildOf{world_root});
    // The mesh has no vertices: these tests look at components, not at pixels.
    return t.world().spawn(Mesh3d{t.meshes().add(Mesh(PrimitiveTopology::TriangleList))},
                           MeshMaterial3d<StandardMaterial>{material}, Transform{}, Visibility::Inherited,
                           ecs::ChildOf{root});
  }
  // Needs an update that has given the mesh its twin; before that the source component is null and
  // must not be dereferenced.
  Visibility twin_visibility(ecs::Entity mesh) {
    return *t.world().get<Visibility>(t.world().get<occluded_silhouette::SilhouetteSource>(mesh)->twin);
  }
};

TEST(OccludedSilhouettes, TwinsShowForLiveActorsOnlyAndNeverForTheLocalHeroOrInFirstPerson) {
  SilhouetteApp a;
  const ecs::Entity hero = a.actor(1, 0), monster = a.actor(2, 1), towner = a.actor(3, 2), item = a.actor(4, 4);
  auto& scene = a.t.world().resource_mut<SceneState>();
  scene.entities = {record(1, 0, 0, HostEntityFlagLocalHero), record(2, 1, 3), record(3, 2, 5), record(4, 4, 1)};
  a.t.app.update();
  EXPECT_TRUE(a.t.world().get<occluded_silhouette::NotSilhouetted>(item));
  // Asserted and not merely expected, because twin_visibility below dereferences this component.
  for (ecs::Entity e : {hero, monster, towner}) ASSERT_TRUE(a.t.world().get<occluded_silhouette::SilhouetteSource>(e));
  // A first-person body proxy under the hero's root never gets a twin.
  const ecs::Entity proxy = a.t.world().spawn(Mesh3d{a.t.meshes().add(Mesh(PrimitiveTopology::TriangleList))},
                                              MeshMaterial3d<StandardMaterial>{a.material}, Transform{},
                                              Visibility::Inherited, first_person::FirstPersonBodyProxy{},
                                              ecs::ChildOf{a.t.world().get<ecs::ChildOf>(hero)->parent});
  a.t.app.update();
  EXPECT_FALSE(a.t.world().get<occluded_silhouette::SilhouetteSource>(proxy));
  EXPECT_EQ(a.twin_visibility(hero), Visibility::Hidden);
  EXPECT_EQ(a.twin_visibility(monster), Visibility::Inherited);
  EXPECT_EQ(a.twin_visibility(towner), Visibility::Inherited);
  const auto& state = a.t.world().resource<OccludedSilhouetteState>();
  // The three actors share one source material but have kinds 0, 1 and 2, which makes three
  // entries; the item adds none.
  EXPECT_EQ(state.materials.size(), 3u) << "one material per (source material, kind)";
  // The hero is counted in the actor list although its own twin is hidden, while the item is left
  // out.
  EXPECT_EQ(state.last_actor_data[0], 3.0f);
  camera::CameraRig first_person;
  first_person.first_person = true;
  a.t.app.insert_resource(first_person);
  a.t.app.update();
  for (ecs::Entity e : {hero, monster, towner}) EXPECT_EQ(a.twin_visibility(e), Visibility::Hidden);
  EXPECT_EQ(a.t.world().resource<OccludedSilhouetteState>().last_actor_data[0], 3.0f) << "the list stays";
}

// The look's strength: above 1 applied as 1, a change rebuilds the cached materials' uniforms, 0 hides
// every twin and leaves the actor list as it was; without look settings the strength is 1.
TEST(OccludedSilhouettes, TheLookStrengthIsClampedRebuildsTheMaterialsAndZeroHidesEveryTwin) {
  EXPECT_EQ(occluded_silhouette::silhouette_strength(nullptr), 1.0f);
  SilhouetteApp a;
  // Only the monster gets a mesh; the hero exists just as a record, so a single material is
  // cached.
  const ecs::Entity monster = a.actor(2, 1);
  auto& scene = a.t.world().resource_mut<SceneState>();
  scene.entities = {record(1, 0, 0, HostEntityFlagLocalHero), record(2, 1, 3)};
  look::LookSettings look;
  look.characters.occluded_silhouette = 2.5f;
  a.t.app.insert_resource(look);
  a.t.app.update();
  // Looks up the state and the asset store again at each call, so it reads the uniforms as they
  // are after the latest update.
  auto strength_of_materials = [&] {
    const auto& state = a.t.world().resource<OccludedSilhouetteState>();
    const auto& materials = a.t.world().resource<Assets<occluded_silhouette::SilhouetteMaterial>>();
    std::vector<float> out;
    for (auto& [key, handle] : state.materials)
      out.push_back(materials.get(handle.id())->extension.silhouette.colour[3]);
    return out;
  };
  EXPECT_EQ(a.t.world().resource<OccludedSilhouetteState>().strength, 1.0f);
  EXPECT_EQ(strength_of_materials(), std::vector<float>{1.0f});
  EXPECT_EQ(a.twin_visibility(monster), Visibility::Inherited);
  // The result after this change is still one value, so the cached material was updated and no
  // second one was added beside it.
  a.t.world().resource_mut<look::LookSettings>().characters.occluded_silhouette = 0.4f;
  a.t.app.update();
  EXPECT_EQ(strength_of_materials(), std::vector<float>{0.4f});
  a.t.world().resource_mut<SceneState>().entities[1].x = 9.0f;  // moved while the strength is 0
  a.t.world().resource_mut<look::LookSettings>().characters.occluded_silhouette = 0.0f;
  a.t.app.update();
  EXPECT_EQ(a.twin_visibility(monster), Visibility::Hidden);
  EXPECT_EQ(strength_of_materials(), std::vector<float>{0.0f});
  // Index 8 is the x of the second entry, the monster. It still reads 3 and not the 9 set above,
  // so the list is not refreshed while the strength is 0.
  EXPECT_EQ(a.t.world().resource<OccludedSilhouetteState>().last_actor_data[8], 3.0f) << "the list stays as it was";
}

TEST(OccludedSilhouettes, AMeshSpawnedBeforeItsModelIsAttachedWaitsAndGetsItsTwinOnceAttached) {
  SilhouetteApp a;
  // Spawned without a parent, as there is no actor above it yet from which a kind could be taken.
  const ecs::Entity loose =
      a.t.world().spawn(Mesh3d{a.t.meshes().add(Mesh(PrimitiveTopology::TriangleList))},
                        MeshMaterial3d<StandardMaterial>{a.material}, Transform{}, Visibility::Inherited);
  a.t.app.update();
  a.t.app.update();
  ASSERT_TRUE(a.t.world().get<occluded_silhouette::SilhouettePending>(loose));
  // The counter goes up by one per update, hence 2 after the two above.
  EXPECT_EQ(a.t.world().get<occluded_silhouette::SilhouettePending>(loose)->count, 2);
  const ecs::Entity root =
      a.t.world().spawn(entities::GameEntity{7, 1, 0}, Transform{}, Visibility::Inherited, ecs::ChildOf{a.world_root});
  // From here the parent chain reaches a GameEntity, and the next update settles the mesh: the
  // pending mark goes and the twin is made.
  a.t.world().insert(loose, ecs::ChildOf{root});
  a.t.app.update();
  EXPECT_FALSE(a.t.world().get<occluded_silhouette::SilhouettePending>(loose));
  ASSERT_TRUE(a.t.world().get<occluded_silhouette::SilhouetteSource>(loose));
  const ecs::Entity twin = a.t.world().get<occluded_silhouette::SilhouetteSource>(loose)->twin;
  // The twin carries the id of the actor root above the mesh, the 7 given to GameEntity.
  EXPECT_EQ(a.t.world().get<occluded_silhouette::SilhouetteTwin>(twin)->core_id, 7u);
  EXPECT_EQ(a.t.world().get<ecs::Name>(twin)->value, "Occluded actor silhouette");
  // Under the world root with no actor between: never silhouetted.
  const ecs::Entity scenery = a.t.world().spawn(Mesh3d{a.t.meshes().add(Mesh(PrimitiveTopology::TriangleList))},
                                                MeshMaterial3d<StandardMaterial>{a.material}, Transform{},
                                                Visibility::Inherited, ecs::ChildOf{a.world_root});
  a.t.app.update();
  EXPECT_TRUE(a.t.world().get<occluded_silhouette::NotSilhouetted>(scenery));
}

}  // namespace
}  // namespace skarvendel_host::app
