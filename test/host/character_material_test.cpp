// Character surfaces: the switches, the physical material response and the installation of actor meshes
// with their rim passes through the plugin on a headless app.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "app/look/character_material/character_material.hpp"
#include "app/look/character_material/edge_light.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/world_query.hpp"
#include "engine/scene/scene.hpp"
#include "headless_app.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::character_material {
namespace {

// Sets just the three values that the surface classes adjust and leaves the others at their
// defaults.
engine::StandardMaterial surface(float roughness, float metallic, float reflectance) {
  engine::StandardMaterial m;
  m.perceptual_roughness = roughness;
  m.metallic = metallic;
  m.reflectance = reflectance;
  return m;
}

// --- The switches ---

TEST(CharacterSurfaceSettings, SwitchesAreReadAsTheirRulesSay) {
  // One row of switch texts in the order surface_settings_from takes them. A null pointer stands
  // for a variable that is not set.
  struct Case {
    const char* rim;
    const char* strength;
    const char* power;
    const char* wrap;
    const char* debug;
    CharacterSurfaceSettings want;
  };
  const CharacterSurfaceSettings d;
  // Returns a copy of the defaults with one edit, so a row states just what its switches change.
  auto with = [&](auto f) {
    CharacterSurfaceSettings s = d;
    f(s);
    return s;
  };
  // The first byte can never occur in UTF-8 text. The whole value must then count as not set,
  // although it ends in "off". The closing zero is written out because this is a plain list of
  // characters.
  const char invalid[] = {'\xff', 'o', 'f', 'f', 0};
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, nullptr, d},
      {"0", nullptr, nullptr, nullptr, nullptr, with([](auto& s) { s.enabled = false; })},
      {"OFF", nullptr, nullptr, nullptr, nullptr, with([](auto& s) { s.enabled = false; })},
      {"oFf", nullptr, nullptr, nullptr, nullptr, with([](auto& s) { s.enabled = false; })},
      {"no", nullptr, nullptr, nullptr, nullptr, d},
      {"false", nullptr, nullptr, nullptr, nullptr, d},
      {" off", nullptr, nullptr, nullptr, nullptr, d},
      {"00", nullptr, nullptr, nullptr, nullptr, d},
      {invalid, nullptr, nullptr, nullptr, nullptr, d},
      {nullptr, "2.5", "1", "0.2", nullptr, with([](auto& s) {
         s.strength = 2.5f;
         // The text asks for 1, and power has a lower limit of 1.5.
         s.power = 1.5f;
         s.wrap = 0.2f;
       })},
      {nullptr, "-1", "9", "1e3", nullptr, with([](auto& s) {
         // Numbers out of range are clamped and not refused: -1 becomes 0, 9 becomes the upper
         // limit of 8 for power, and 1e3 becomes the upper limit of 0.4 for wrap.
         s.strength = 0.0f;
         s.power = 8.0f;
         s.wrap = 0.4f;
       })},
      {nullptr, "+3", "nan", "inf", nullptr, with([](auto& s) { s.strength = 3.0f; })},
      {nullptr, "1.0x", "abc", "", nullptr, d},
      {nullptr, "0.5 ", " 2", "+-1", nullptr, d},
      {nullptr, nullptr, "6E-1", nullptr, nullptr, with([](auto& s) { s.power = 1.5f; })},
      {nullptr, nullptr, nullptr, nullptr, "presence", with([](auto& s) { s.debug = RimDebugView::Presence; })},
      {nullptr, nullptr, nullptr, nullptr, "normal", with([](auto& s) { s.debug = RimDebugView::Normals; })},
      {nullptr, nullptr, nullptr, nullptr, "fresnel", with([](auto& s) { s.debug = RimDebugView::Fresnel; })},
      {nullptr, nullptr, nullptr, nullptr, "Normal", d},
      {nullptr, nullptr, nullptr, nullptr, "normals", d},
      {nullptr, nullptr, nullptr, nullptr, "1", d},
  };
  // Text that is not wholly a finite number falls back to the default, so "1.0x", "0.5 " and "nan"
  // change nothing, while "+3" and "6E-1" are read. "6E-1" is 0.6 and is then raised to 1.5. The
  // rim switch ignores case; the debug names do not.
  for (const Case& c : cases) {
    // A null pointer is shown as "-", since a null string must not be streamed. The trace names
    // the failing row.
    SCOPED_TRACE(testing::Message() << (c.rim ? c.rim : "-") << " " << (c.strength ? c.strength : "-") << " "
                                    << (c.power ? c.power : "-") << " " << (c.wrap ? c.wrap : "-") << " "
                                    << (c.debug ? c.debug : "-"));
    EXPECT_EQ(surface_settings_from(c.rim, c.strength, c.power, c.wrap, c.debug), c.want);
  }
}

TEST(CharacterSurfaceSettings, TheRimUniformIsEightyBytesInFieldOrder) {
  CharacterRimUniform u;
  // The five groups of four hold 1 to 20 in field order, so float number i must read i + 1. A
  // swapped field or a gap between fields would shift the numbers.
  u.source0 = {1, 2, 3, 4};
  u.source1 = {5, 6, 7, 8};
  u.direction0 = {9, 10, 11, 12};
  u.direction1 = {13, 14, 15, 16};
  u.shape = {17, 18, 19, 20};
  const auto bytes = character_rim_bind_group(u);
  for (int i = 0; i < 20; ++i) {
    float f = 0;
    // Copying the bytes out avoids reading a float through a byte pointer that may not be aligned
    // for it.
    std::memcpy(&f, bytes.data() + i * 4, 4);
    EXPECT_EQ(f, static_cast<float>(i + 1));
  }
  engine::MaterialBindings b;
  CharacterRimExtension{u}.write_bindings(b);
  ASSERT_EQ(b.uniforms().size(), 1u);
  EXPECT_EQ(b.uniforms()[0].binding, 100u);
  // Five groups of four floats at four bytes each make the 80 bytes.
  EXPECT_EQ(b.uniforms()[0].bytes.size(), 80u);
  EXPECT_EQ(RimMaterial::shaders().fragment, kShaderPath);
  EXPECT_TRUE(RimMaterial::shaders().vertex.empty()) << "every other stage is the standard material's";
}

// --- The physical material response ---

TEST(CharacterSurfaceMaterial, NamesClassTheirSurfaces) {
  EXPECT_EQ(classify_surface("IRON_GREAVES"), SurfaceClass::Metal);
  EXPECT_EQ(classify_surface("body_plate"), SurfaceClass::Metal) << "metal is tried first";
  EXPECT_EQ(classify_surface("Face"), SurfaceClass::Skin);
  EXPECT_EQ(classify_surface("LeatherBoots"), SurfaceClass::Cloth);
  EXPECT_EQ(classify_surface("horn"), SurfaceClass::Other);
  EXPECT_EQ(classify_surface(""), SurfaceClass::Other);
  // The two leading bytes are not ASCII and stay as they are. What follows, "RON", matches no
  // metal word.
  EXPECT_EQ(classify_surface("\xc3\x8dRON"), SurfaceClass::Other) << "only ASCII letters are lowered";
}

TEST(CharacterSurfaceMaterial, RoughnessMetalnessAndReflectanceMoveIntoTheClassRanges) {
  engine::StandardMaterial iron;
  // Each value starts outside metal's range: 0.9 comes down to the roughness ceiling of 0.52, and
  // metalness and reflectance come up to their floors of 0.65 and 0.5.
  iron.perceptual_roughness = 0.9f;
  iron.metallic = 0.2f;
  iron.reflectance = 0.3f;
  const auto metal = physical_material(iron, classify_surface("IRON_GREAVES"));
  EXPECT_FLOAT_EQ(metal.perceptual_roughness, 0.52f);
  EXPECT_FLOAT_EQ(metal.metallic, 0.65f);
  EXPECT_FLOAT_EQ(metal.reflectance, 0.5f);

  engine::StandardMaterial skin;
  skin.perceptual_roughness = 0.1f;
  skin.metallic = 0.3f;
  skin.reflectance = 0.2f;
  // A weak handle with a default id is enough: what counts is that the slot is filled, not that an
  // image exists.
  skin.metallic_roughness_texture = engine::Handle<engine::Image>::weak_from(engine::AssetId<engine::Image>{});
  const auto textured = physical_material(skin, SurfaceClass::Skin);
  EXPECT_FLOAT_EQ(textured.perceptual_roughness, 0.1f) << "the texture keeps roughness";
  EXPECT_FLOAT_EQ(textured.metallic, 0.3f) << "and metalness";
  // Reflectance is still raised to the floor for skin, since the texture's hold covers just
  // roughness and metalness.
  EXPECT_FLOAT_EQ(textured.reflectance, 0.52f);
  skin.reflectance = 0.7f;
  EXPECT_FLOAT_EQ(physical_material(skin, SurfaceClass::Skin).reflectance, 0.7f) << "a floor, not a value";

  engine::StandardMaterial cloth;
  cloth.perceptual_roughness = 0.1f;
  // The same roughness of 0.1 rises to a different floor for each class: 0.62 for cloth and 0.42
  // for other surfaces.
  EXPECT_FLOAT_EQ(physical_material(cloth, SurfaceClass::Cloth).perceptual_roughness, 0.62f);
  EXPECT_FLOAT_EQ(physical_material(cloth, SurfaceClass::Other).perceptual_roughness, 0.42f);
  EXPECT_FLOAT_EQ(physical_material(cloth, SurfaceClass::Other).metallic, 0.0f) << "no metallic floor";

  engine::StandardMaterial unlit = iron;
  // An unlit material comes back unchanged even in the metal class, although its roughness of 0.9
  // is above the ceiling.
  unlit.unlit = true;
  EXPECT_EQ(physical_material(unlit, SurfaceClass::Metal), unlit);

  engine::StandardMaterial mask;
  mask.alpha_mode = engine::AlphaMode::mask(0.33f);
  // A masked material hands over its own threshold. Opaque and blended ones have none and get
  // 0.04.
  EXPECT_FLOAT_EQ(surface_alpha_cutoff(mask), 0.33f);
  EXPECT_FLOAT_EQ(surface_alpha_cutoff(iron), 0.04f);
  engine::StandardMaterial blend;
  blend.alpha_mode = engine::AlphaMode::blend();
  EXPECT_FLOAT_EQ(surface_alpha_cutoff(blend), 0.04f);

  CharacterSurfaceSettings tuned;
  tuned.strength = 2.0f;
  tuned.debug = RimDebugView::Fresnel;
  const RimMaterial rim = rim_material(metal, SurfaceClass::Metal, 0.33f, tuned);
  EXPECT_EQ(rim.base.alpha_mode, engine::AlphaMode::add());
  EXPECT_FLOAT_EQ(rim.base.perceptual_roughness, 0.52f);
  // No light has been chosen yet, so the colours and directions are zero. The 3 in the last place
  // is the Fresnel debug view.
  EXPECT_EQ(rim.extension.edge_light.source0, (std::array<float, 4>{0, 0, 0, 3}));
  EXPECT_EQ(rim.extension.edge_light.direction0, (std::array<float, 4>{}));
  // Strength 2 times metal's 0.6 gives 1.2. Power and wrap keep their defaults, and the cutoff is
  // passed through as given.
  EXPECT_EQ(rim.extension.edge_light.shape, (std::array<float, 4>{1.2f, 4.5f, 0.08f, 0.33f}));
  const auto props = rim.properties();
  // The pass adds light on top of a mesh that is already drawn, so it leaves the depth buffer
  // alone.
  EXPECT_FALSE(props.depth_write);
}

// --- The installation ---

class SurfaceInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
    // The environment belongs to the whole process, so a value set outside the test must be
    // removed before the app reads its switches.
    unsetenv("SKARVENDEL_CHARACTER_RIM");
  }
  // Builds the app here and not in SetUp, so that a test can open its log capture first and choose
  // the rim switch. The variable has to be set before the plugin is added, because the settings
  // are read and logged during this call.
  void start(const char* rim = nullptr) {
    if (rim) setenv("SKARVENDEL_CHARACTER_RIM", rim, 1);
    app.emplace();
    app->add_plugins(host_test::headless_plugins());
    app->add_plugins(CharacterMaterialPlugin{});
    root = world().spawn(WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
    mesh = world().resource_mut<engine::Assets<engine::Mesh>>().add(engine::Mesh{});
  }
  void TearDown() override {
    unsetenv("SKARVENDEL_GPU_BACKEND");
    unsetenv("SKARVENDEL_CHARACTER_RIM");
  }
  ecs::World& world() { return app->world(); }
  engine::Handle<engine::StandardMaterial> material(engine::StandardMaterial m = {}) {
    return world().resource_mut<engine::Assets<engine::StandardMaterial>>().add(m);
  }
  // A game entity under the world root with a scene copy under it.
  ecs::Entity actor(std::uint32_t id, std::uint8_t kind) {
    // The id and kind go on the outer entity, but the scene copy under it is what the caller gets.
    // Meshes are attached to that copy, and despawning it leaves the game entity alive. Kinds 0, 1
    // and 2 are treated as actors in these tests; 3 and 6 are not.
    const ecs::Entity game = world().spawn(entities::GameEntity{id, kind}, engine::Transform{},
                                           engine::Visibility::Inherited, ecs::ChildOf{root});
    return world().spawn(engine::SceneInstance{}, engine::Transform{}, engine::Visibility::Inherited,
                         ecs::ChildOf{game});
  }
  // Both the parent and the material name may be left out, which the tests use to build meshes
  // that cannot be installed yet or at all.
  ecs::Entity primitive(std::optional<ecs::Entity> parent, const engine::Handle<engine::StandardMaterial>& m,
                        std::optional<std::string> name = std::nullopt) {
    const ecs::Entity e = world().spawn(engine::Mesh3d{mesh}, engine::MeshMaterial3d<engine::StandardMaterial>{m},
                                        engine::Transform{}, engine::Visibility::Inherited);
    if (parent) world().insert(e, ecs::ChildOf{*parent});
    if (name) world().insert(e, engine::GltfMaterialName{*name});
    return e;
  }
  const engine::Handle<engine::StandardMaterial>& worn(ecs::Entity e) {
    return world().get<engine::MeshMaterial3d<engine::StandardMaterial>>(e)->handle;
  }
  const engine::StandardMaterial& standard(const engine::Handle<engine::StandardMaterial>& h) {
    return *world().resource<engine::Assets<engine::StandardMaterial>>().get(h);
  }
  const engine::Handle<RimMaterial>& rim_of(ecs::Entity e) {
    // Call this just for an installed mesh with the rim switched on: neither the component pointer
    // nor the optional pass is checked.
    const ActorSurface* s = world().get<ActorSurface>(e);
    return world().get<engine::MeshMaterial3d<RimMaterial>>(*s->rim_pass)->handle;
  }
  std::size_t rim_passes() {
    std::size_t n = 0;
    engine::render::detail::for_each<ecs::Entity, ecs::With<CharacterRimPass>>(world(), [&](ecs::Entity) { ++n; });
    return n;
  }

  // Optional because the app cannot be built before start() has set up the environment.
  std::optional<engine::App> app;
  ecs::Entity root;
  engine::Handle<engine::Mesh> mesh;
};

TEST_F(SurfaceInstallTest, ActorMeshesGetTheirOwnPhysicalAndRimMaterialsSharedPerSource) {
  LogCapture log;
  start();
  const auto iron = material(surface(0.9f, 0.2f, 0.3f));
  engine::StandardMaterial mask;
  mask.alpha_mode = engine::AlphaMode::mask(0.33f);
  const auto masked = material(mask);
  const ecs::Entity first = actor(0x01000001, 1), second = actor(0x01000002, 1);
  const ecs::Entity a = primitive(first, iron, "IRON_GREAVES"), b = primitive(first, iron, "IRON_GREAVES");
  const ecs::Entity c = primitive(second, iron, "IRON_GREAVES");
  const ecs::Entity m = primitive(first, masked, "Cloak");
  // A skinned mesh: its rim pass deforms with it.
  engine::SkinnedMesh skinning;
  skinning.inverse_bindposes = world().resource_mut<engine::Assets<engine::SkinnedMeshInverseBindposes>>().add({});
  // Joints may be any live entities here, as the test checks that they are carried over and not
  // how the mesh deforms.
  skinning.joints = {first, root};
  // A copy is inserted so that the local value is still there to compare with the pass's skinning.
  world().insert(m, engine::SkinnedMesh(skinning));
  // Not actors: an object, a corpse, and a mesh under the world root without a game entity.
  const ecs::Entity object = primitive(actor(0x03000001, 3), iron, "IRON_GREAVES");
  const ecs::Entity corpse = primitive(actor(0x06000001, 6), iron, "IRON_GREAVES");
  // All three rejected meshes carry the same source and name as the installed ones, so their place
  // in the hierarchy is all that can rule them out.
  const ecs::Entity scenery = primitive(root, iron, "IRON_GREAVES");
  app->update();

  for (ecs::Entity e : {a, b, c, m}) ASSERT_TRUE(world().has<ActorSurface>(e));
  EXPECT_EQ(worn(a), worn(b)) << "two meshes of one monster share the physical material";
  EXPECT_EQ(rim_of(a), rim_of(b)) << "and the rim material";
  EXPECT_NE(worn(a), worn(c)) << "the same model on another monster gets its own";
  EXPECT_NE(rim_of(a), rim_of(c));
  // The mesh no longer wears the source: installation creates a new material and swaps the handle
  // in the slot.
  EXPECT_NE(worn(a), iron);
  EXPECT_FLOAT_EQ(standard(worn(a)).perceptual_roughness, 0.52f);
  EXPECT_FLOAT_EQ(standard(worn(a)).metallic, 0.65f);
  EXPECT_FLOAT_EQ(standard(worn(a)).reflectance, 0.5f);
  EXPECT_FLOAT_EQ(standard(iron).perceptual_roughness, 0.9f) << "the source stays as it was";
  const auto& rims = world().resource<engine::Assets<RimMaterial>>();
  EXPECT_FLOAT_EQ(rims.get(rim_of(m))->extension.edge_light.shape[3], 0.33f);
  EXPECT_FLOAT_EQ(rims.get(rim_of(a))->extension.edge_light.shape[3], 0.04f);
  EXPECT_FLOAT_EQ(rims.get(rim_of(a))->extension.edge_light.shape[0], 0.8f * 0.6f);
  // One entry each for iron on the first actor, iron on the second and the masked material on the
  // first. Meshes a and b share an entry.
  EXPECT_EQ(world().resource<SurfaceCache>().entries.size(), 3u);

  // Kept as an entity id so that its removal can be checked after the material is replaced.
  const ecs::Entity pass = *world().get<ActorSurface>(a)->rim_pass;
  EXPECT_EQ(world().get<ecs::ChildOf>(pass)->parent, a);
  EXPECT_EQ(world().get<engine::Mesh3d>(pass)->handle, mesh);
  EXPECT_TRUE(world().has<engine::NotShadowCaster>(pass));
  EXPECT_TRUE(world().has<engine::NotShadowReceiver>(pass));
  EXPECT_EQ(world().get<ecs::Name>(pass)->value, "Character surface edge light");
  EXPECT_FALSE(world().has<engine::SkinnedMesh>(pass));
  ASSERT_TRUE(world().has<engine::SkinnedMesh>(*world().get<ActorSurface>(m)->rim_pass));
  EXPECT_EQ(*world().get<engine::SkinnedMesh>(*world().get<ActorSurface>(m)->rim_pass), skinning)
      << "the same inverse bind poses and joints";
  EXPECT_TRUE(world().has<raytrace::NoRaytracing>(pass));

  for (ecs::Entity e : {object, corpse, scenery}) {
    EXPECT_FALSE(world().has<ActorSurface>(e));
    EXPECT_EQ(worn(e), iron);
  }
  EXPECT_EQ(rim_passes(), 4u);
  EXPECT_EQ(log.count("character surfaces installed: 4 actor primitives, 4 forward rim passes"), 1u);

  // Still frames do nothing; a despawned actor's materials go a frame later.
  app->update();
  EXPECT_EQ(rim_passes(), 4u);
  EXPECT_EQ(log.count("character surfaces installed"), 1u);
  // Mesh c and its rim pass hang below this scene copy and go with it, which takes the passes from
  // four to three.
  world().despawn(second);
  app->update();
  EXPECT_EQ(world().resource<SurfaceCache>().entries.size(), 2u);

  // A new material in the slot is installed again from it, with a fresh rim pass.
  const auto skin = material(surface(0.1f, 0.0f, 0.5f));
  // The slot now holds a plain source instead of the installed physical material, and that
  // difference starts a new installation.
  world().get_mut<engine::MeshMaterial3d<engine::StandardMaterial>>(a)->handle = skin;
  app->update();
  EXPECT_FALSE(world().is_alive(pass));
  // Roughness 0.1 is raised to the lower end of metal's range, 0.26.
  EXPECT_FLOAT_EQ(standard(worn(a)).perceptual_roughness, 0.26f) << "still named IRON_GREAVES: metal";
  // The fresh pass of a and the passes of b and m. The old pass of a must be gone, or there would
  // be four.
  EXPECT_EQ(rim_passes(), 3u);
}

TEST_F(SurfaceInstallTest, WithTheRimOffMaterialsAreInstalledWithoutRimPasses) {
  LogCapture log;
  start("0");
  EXPECT_TRUE(
      log.contains("character surfaces: physical material response, rim=false strength=0.8 power=4.5 "
                   "wrap=0.08 debug=0"));
  const ecs::Entity e = primitive(actor(1, 0), material(), "Tunic");
  app->update();
  ASSERT_TRUE(world().has<ActorSurface>(e));
  // The component marks the mesh as handled even when no pass was made, so its optional is empty
  // here.
  EXPECT_FALSE(world().get<ActorSurface>(e)->rim_pass);
  EXPECT_EQ(rim_passes(), 0u);
  EXPECT_FLOAT_EQ(standard(worn(e)).perceptual_roughness, 0.62f);
  EXPECT_EQ(log.count("character surfaces installed: 1 actor primitives, 0 forward rim passes"), 1u);
}

TEST_F(SurfaceInstallTest, TheDefaultSwitchesAreLogged) {
  LogCapture log;
  start();
  EXPECT_TRUE(
      log.contains("character surfaces: physical material response, rim=true strength=0.8 power=4.5 "
                   "wrap=0.08 debug=0"));
}

TEST_F(SurfaceInstallTest, AMeshWithoutAParentIsTriedFor120RunsAndThenLeftUntilItsMaterialChanges) {
  start();
  const ecs::Entity loose = primitive(std::nullopt, material(), "Skin");
  // The counter goes up by one per update and reaches 120 while the mark is still there. The
  // update after that, number 121, removes it.
  for (int run = 1; run <= 120; ++run) {
    app->update();
    ASSERT_TRUE(world().has<SurfacePending>(loose)) << run;
    ASSERT_EQ(world().get<SurfacePending>(loose)->runs, run);
  }
  app->update();
  EXPECT_FALSE(world().has<SurfacePending>(loose)) << "dropped after 120 runs";
  // Attached now, it still waits for a change of its material slot.
  const ecs::Entity host = actor(9, 2);
  world().insert(loose, ecs::ChildOf{host});
  app->update();
  EXPECT_FALSE(world().has<ActorSurface>(loose));
  // Nothing is assigned: taking mutable access is enough to flag the component as changed, and
  // that puts the mesh back in line.
  world().get_mut<engine::MeshMaterial3d<engine::StandardMaterial>>(loose);
  app->update();
  EXPECT_TRUE(world().has<ActorSurface>(loose));
  EXPECT_FLOAT_EQ(standard(worn(loose)).reflectance, 0.52f);
}

TEST_F(SurfaceInstallTest, AMeshWaitsForItsMaterialToLoadAndMeshesWithoutNamesOrSceneAreLeftOut) {
  start();
  // The handle is valid, but the store has no material under it until the insert further down.
  const auto later = world().resource_mut<engine::Assets<engine::StandardMaterial>>().reserve_handle();
  const ecs::Entity game =
      world().spawn(entities::GameEntity{5, 1}, engine::Transform{}, engine::Visibility::Inherited, ecs::ChildOf{root});
  // Hangs directly under the game entity with no scene copy between, so its material name alone
  // must qualify it.
  const ecs::Entity waiting = primitive(game, later, "Skin");
  const ecs::Entity plain = primitive(game, material());  // no material name and no scene copy
  app->update();
  app->update();
  ASSERT_TRUE(world().has<SurfacePending>(waiting));
  // Two updates have passed and the count is still 0: waiting for a material to load does not use
  // up the 120 tries.
  EXPECT_EQ(world().get<SurfacePending>(waiting)->runs, 0);
  EXPECT_FALSE(world().has<ActorSurface>(plain));
  // Fills the reserved id, so the handle on the mesh does not change. The pending mark is what
  // keeps the mesh being looked at until the material arrives.
  world().resource_mut<engine::Assets<engine::StandardMaterial>>().insert(later.id(), engine::StandardMaterial{});
  app->update();
  EXPECT_TRUE(world().has<ActorSurface>(waiting));
  EXPECT_FALSE(world().has<SurfacePending>(waiting));
}

}  // namespace
}  // namespace skarvendel_host::app::character_material
