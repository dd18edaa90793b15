// The converted town at night on a plain app: graded copies of both material kinds (the factors, the
// specular level, sharing, regrades, meshes outside the environment, dungeons) and the ground fill under
// ray-traced lighting.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "app/look/v2a_env_art/night_grading.hpp"
#include "ecs/hierarchy.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

using engine::Color;
using engine::Handle;
using engine::MeshMaterial3d;
using engine::StandardMaterial;

// A NaN compares false with every number, so a single range test can let it through. The cases
// below want it to count as 0 for the specular level and as no fill for the ground.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A small app with the two grading systems and the ground fill in one schedule, with no order set
// between them. Look settings are deliberately not inserted, because running without them is a
// case of its own. Level type 0 is the town.
struct NightApp {
  engine::App app;
  explicit NightApp(std::uint8_t level_type = 0) {
    app.insert_resource(engine::Assets<StandardMaterial>{});
    app.insert_resource(engine::Assets<TerrainMaterial>{});
    app.insert_resource(EnvTextures{});
    v2a_env::CapturedLevel level;
    level.level_type = level_type;
    app.insert_resource(std::move(level));
    app.init_resource<NightGraded<StandardMaterial>>();
    app.init_resource<NightGraded<TerrainMaterial>>();
    app.add_systems(engine::Update, ecs::system(&grade_town_night_standard, "grade_town_night_standard"));
    app.add_systems(engine::Update, ecs::system(&grade_town_night_blended, "grade_town_night_blended"));
    app.add_systems(engine::Update, ecs::system(&apply_ground_fill, "apply_ground_fill"));
  }
  ecs::World& world() { return app.world(); }
  engine::Assets<StandardMaterial>& standard() { return world().resource_mut<engine::Assets<StandardMaterial>>(); }
  engine::Assets<TerrainMaterial>& blended() { return world().resource_mut<engine::Assets<TerrainMaterial>>(); }
  NightGraded<StandardMaterial>& graded() { return world().resource_mut<NightGraded<StandardMaterial>>(); }
  NightGraded<TerrainMaterial>& graded_blends() { return world().resource_mut<NightGraded<TerrainMaterial>>(); }
  void set_level(std::uint8_t type) { world().resource_mut<v2a_env::CapturedLevel>().level_type = type; }
  // The first call inserts default settings, so even reading through this helper ends the state
  // without settings. A test of that state must not call it.
  look::LookSettings& look() {
    if (!world().contains_resource<look::LookSettings>()) world().insert_resource(look::LookSettings{});
    return world().resource_mut<look::LookSettings>();
  }
  ecs::Entity converted_root() { return world().spawn(V2aEnvEntity{}); }
  // Without a parent the mesh gets no ChildOf at all. That is a different case from a parent that
  // is not converted art, and the sharing test uses both.
  template <class M>
  ecs::Entity mesh(const Handle<M>& m, std::optional<ecs::Entity> parent) {
    const ecs::Entity e = world().spawn(MeshMaterial3d<M>{m});
    if (parent) world().insert(e, ecs::ChildOf{*parent});
    return e;
  }
  // Gives the material the entity shows now, which grading may have swapped for a copy. The
  // component is dereferenced unchecked, so the entity must have been made with this material
  // kind.
  template <class M>
  engine::AssetId<M> material_of(ecs::Entity e) {
    return world().get<MeshMaterial3d<M>>(e)->handle.id();
  }
  void run(int frames = 1) {
    for (int i = 0; i < frames; ++i) app.update();
  }
};

// Taking the events empties the store's queue, so the count covers only the time since the last
// take. For the same reason a second count for another id in the same store, without a run
// between, would find nothing.
template <class M>
int modified_count(engine::Assets<M>& store, engine::AssetId<M> id) {
  int n = 0;
  for (const auto& e : store.take_events()) n += e.is(engine::AssetEvent<M>::Kind::Modified, id) ? 1 : 0;
  return n;
}

// The colour channels all differ and alpha is not 1, so a swapped channel or a darkened alpha
// shows up. Roughness and emission are set as well, to prove that a copy takes them over
// unchanged.
StandardMaterial day_material(Handle<engine::Image> texture) {
  StandardMaterial m;
  m.base_color = Color::linear_rgba(0.5f, 0.25f, 0.8f, 0.6f);
  m.base_color_texture = std::move(texture);
  m.perceptual_roughness = 0.7f;
  m.reflectance = 0.5f;
  m.emissive = Color::linear_rgba(0.1f, 0.2f, 0.3f, 1.0f);
  return m;
}

TEST(NightGrading, TheSpecularLevelAndReflectanceFactorFollowTheTownLook) {
  EXPECT_EQ(night_specular_level(nullptr), 1.0f);
  // Levels above 1 pass through without an upper limit; negative ones and NaN become 0, which also
  // keeps the square root in the reflectance factor defined.
  const std::pair<float, float> cases[] = {{1.0f, 1.0f}, {0.25f, 0.25f}, {2.0f, 2.0f},
                                           {0.0f, 0.0f}, {-0.5f, 0.0f},  {kNan, 0.0f}};
  for (const auto& [v, t] : cases) {
    SCOPED_TRACE(v);
    look::LookSettings look;
    look.town.v2a_specular = v;
    look.dungeon.v2a_specular = 0.75f;  // the dungeon section is not read
    EXPECT_EQ(night_specular_level(&look), t);
  }
  EXPECT_NEAR(night_reflectance_factor(1.0f), 0.6336f, 5e-5f);
  EXPECT_FLOAT_EQ(night_reflectance_factor(1.0f), std::sqrt(0.40144402f));
  // The level sits under the root, so a quarter of the level halves the factor: 0.6336 becomes
  // 0.3168.
  EXPECT_FLOAT_EQ(night_reflectance_factor(0.25f), std::sqrt(0.40144402f * 0.25f));
  EXPECT_EQ(night_reflectance_factor(0.0f), 0.0f);
}

// Both kinds at t = 1 and t = 0.25, through the systems: base colour x (0.4, 0.4, 0.42) with alpha kept,
// reflectance x sqrt(0.40144402 t), the blend's tints darkened alike; every other field the source's.
TEST(NightGrading, ConvertedMeshesOfBothKindsShowGradedCopiesAndTheSourcesStay) {
  // This store is not in the app's world. Only handle ids are compared, so a reserved handle with
  // no image behind it is enough.
  engine::Assets<engine::Image> images;
  const Handle<engine::Image> texture = images.reserve_handle();
  const StandardMaterial day = day_material(texture);
  TerrainMaterial blend{day, {}};
  blend.extension.uniform.tint = {0.9f, 0.8f, 0.7f, 0.5f};
  blend.extension.uniform.base_tint = {0.2f, 0.4f, 0.6f, 0.25f};
  blend.extension.uniform.surface = {3, 0.9f, 0.13f, 1};
  blend.extension.under_albedo = texture;

  // The empty optional leaves the settings out, which must give the same result as level 1.
  for (const std::optional<float> specular : {std::optional<float>{}, std::optional(0.25f)}) {
    SCOPED_TRACE(specular ? "v2a_specular 0.25" : "no look settings");
    NightApp n;
    if (specular) n.look().town.v2a_specular = *specular;
    // About 0.6336 without settings and 0.3168 at 0.25, so the source's reflectance of 0.5 ends
    // near 0.317 and 0.158. The base colour does not depend on the level: 0.2, 0.1, 0.336 in both
    // rounds.
    const float s = std::sqrt(0.40144402f * specular.value_or(1.0f));
    const auto source = n.standard().add(day);
    const auto blend_source = n.blended().add(blend);
    const ecs::Entity root = n.converted_root();
    const ecs::Entity wall = n.mesh(source, root);
    const ecs::Entity ground = n.mesh(blend_source, root);
    n.run();

    const auto copy_id = n.material_of<StandardMaterial>(wall);
    // Stops here if nothing was graded, since the checks below would then compare the source with
    // itself.
    ASSERT_NE(copy_id, source.id());
    const StandardMaterial& copy = *n.standard().get(copy_id);
    EXPECT_EQ(copy.base_color, Color::linear_rgba(0.5f * 0.4f, 0.25f * 0.4f, 0.8f * 0.42f, 0.6f));
    EXPECT_FLOAT_EQ(copy.reflectance, 0.5f * s);
    EXPECT_EQ(copy.perceptual_roughness, 0.7f);
    EXPECT_EQ(copy.emissive, day.emissive);
    ASSERT_TRUE(copy.base_color_texture);
    EXPECT_EQ(copy.base_color_texture->id(), texture.id());
    EXPECT_EQ(*n.standard().get(source), day) << "the source material is shared and never modified";

    const auto blend_copy_id = n.material_of<TerrainMaterial>(ground);
    ASSERT_NE(blend_copy_id, blend_source.id());
    const TerrainMaterial& b = *n.blended().get(blend_copy_id);
    EXPECT_EQ(b.base.base_color, copy.base_color);
    EXPECT_FLOAT_EQ(b.base.reflectance, 0.5f * s);
    // Both tints get the same factors as the base colour, with blue at 0.42, and keep their fourth
    // component.
    EXPECT_EQ(b.extension.uniform.tint, (std::array<float, 4>{0.9f * 0.4f, 0.8f * 0.4f, 0.7f * 0.42f, 0.5f}));
    EXPECT_EQ(b.extension.uniform.base_tint, (std::array<float, 4>{0.2f * 0.4f, 0.4f * 0.4f, 0.6f * 0.42f, 0.25f}));
    EXPECT_EQ(b.extension.uniform.surface, blend.extension.uniform.surface);
    EXPECT_EQ(b.extension.under_albedo, blend.extension.under_albedo);
    EXPECT_EQ(*n.blended().get(blend_source), blend);

    EXPECT_EQ(n.graded().copies.size(), 1u);
    EXPECT_EQ(n.graded().graded_ids, (std::unordered_set{copy_id}));
    EXPECT_EQ(n.graded_blends().graded_ids, (std::unordered_set{blend_copy_id}));
  }
}

TEST(NightGrading, OneCopyPerSourceNeverGradedAgainAndOnlyForConvertedMeshes) {
  NightApp n;
  const auto source = n.standard().add(day_material({}));
  // Only the id of this handle is compared below; no image is ever added for it.
  const auto height = engine::Assets<engine::Image>{}.reserve_handle();
  // Height maps are looked up by material id. A copy has an id of its own, so without an entry of
  // its own it would lose the relief of its source.
  n.world().resource_mut<EnvTextures>().parallax_maps[source.id()] = {height, 0.04f};
  const ecs::Entity root = n.converted_root();
  const ecs::Entity node = n.world().spawn(ecs::ChildOf{root});  // a streamed scene's inner node
  // Two levels below the converted root, so the grading has to follow the whole parent chain and
  // not just the direct parent.
  const ecs::Entity a = n.mesh(source, node);
  const ecs::Entity b = n.mesh(source, root);
  const ecs::Entity outside = n.mesh(source, n.world().spawn());  // under a node that is not converted art
  const ecs::Entity loose = n.mesh(source, std::nullopt);
  // The id exists but the store holds no material for it, so there is nothing to copy and the mesh
  // must keep its handle.
  const auto later = n.standard().reserve_handle();  // not loaded yet
  const ecs::Entity waiting = n.mesh(later, root);
  // Several frames, so that a system grading its own copies again would show up as a second copy
  // or a changed id.
  n.run(3);

  const auto copy = n.material_of<StandardMaterial>(a);
  EXPECT_NE(copy, source.id());
  EXPECT_EQ(n.material_of<StandardMaterial>(b), copy) << "two meshes of one source share its copy";
  EXPECT_EQ(n.material_of<StandardMaterial>(outside), source.id());
  EXPECT_EQ(n.material_of<StandardMaterial>(loose), source.id());
  EXPECT_EQ(n.material_of<StandardMaterial>(waiting), later.id());
  EXPECT_EQ(n.graded().copies.size(), 1u);
  const auto& parallax = n.world().resource<EnvTextures>().parallax_maps;
  ASSERT_TRUE(parallax.contains(copy));
  EXPECT_EQ(parallax.at(copy).first.id(), height.id());
  EXPECT_EQ(parallax.at(copy).second, 0.04f);

  // A mesh given the copy itself keeps it, and the copy's colour is graded once (0.5 x 0.4, not x 0.16).
  const ecs::Entity shown = n.mesh(*n.standard().get_strong_handle(copy), root);
  n.run(2);
  EXPECT_EQ(n.material_of<StandardMaterial>(shown), copy);
  EXPECT_FLOAT_EQ(n.standard().get(copy)->base_color.r, 0.5f * 0.4f);
  EXPECT_EQ(n.graded().copies.size(), 1u);
  EXPECT_EQ(n.graded().graded_ids.size(), 1u);

  // The late material arrives and the mesh's handle is set again: it is graded then.
  n.standard().insert(later.id(), day_material({}));
  // The same handle is written again on purpose. Writing the component marks it as changed, and
  // the grading reacts to changed handles, as the dungeon wall in the next test also shows.
  n.world().get_mut<MeshMaterial3d<StandardMaterial>>(waiting)->handle = later;
  n.run();
  const auto late_copy = n.material_of<StandardMaterial>(waiting);
  EXPECT_NE(late_copy, later.id());
  EXPECT_NE(late_copy, copy);
  EXPECT_EQ(n.graded().copies.size(), 2u);

  // A source that has gone is dropped with its copy the next time a copy is made.
  n.standard().remove(later.id());
  const auto third = n.standard().add(day_material({}));
  n.mesh(third, root);
  n.run();
  // Before the clean-up there would be three: the first source, the late one and this one. The
  // late one's entry goes, and its copy's id leaves graded_ids with it.
  EXPECT_EQ(n.graded().copies.size(), 2u);
  EXPECT_TRUE(n.graded().copies.contains(source.id()));
  EXPECT_TRUE(n.graded().copies.contains(third.id()));
  EXPECT_FALSE(n.graded().graded_ids.contains(late_copy));
}

// A change of v2a_specular rewrites every copy in one frame without new ones; in a dungeon nothing is
// graded, and a change made there is carried in on the first frame back in the town.
TEST(NightGrading, ASpecularChangeRegradesTheCopiesInTheTownOnly) {
  NightApp n;
  n.look().town.v2a_specular = 1.0f;
  const auto source = n.standard().add(day_material({}));
  const auto blend_source = n.blended().add(TerrainMaterial{day_material({}), {}});
  const ecs::Entity root = n.converted_root();
  const ecs::Entity wall = n.mesh(source, root);
  const ecs::Entity ground = n.mesh(blend_source, root);
  n.run(2);
  const auto copy = n.material_of<StandardMaterial>(wall);
  const auto blend_copy = n.material_of<TerrainMaterial>(ground);
  EXPECT_FLOAT_EQ(n.standard().get(copy)->reflectance, 0.5f * std::sqrt(0.40144402f));
  // Discards the events from adding and first grading the materials, so that the counts below
  // start at zero.
  n.standard().take_events();
  n.blended().take_events();

  n.look().town.v2a_specular = 0.0f;
  n.run();
  EXPECT_EQ(n.standard().get(copy)->reflectance, 0.0f);
  EXPECT_EQ(n.blended().get(blend_copy)->base.reflectance, 0.0f);
  EXPECT_FLOAT_EQ(n.standard().get(copy)->base_color.r, 0.5f * 0.4f) << "the source's contents, graded once";
  // One event for each copy: the regrade writes a copy once and keeps its id, so the meshes need
  // no new handle.
  EXPECT_EQ(modified_count(n.standard(), copy), 1);
  EXPECT_EQ(modified_count(n.blended(), blend_copy), 1);
  EXPECT_EQ(n.material_of<StandardMaterial>(wall), copy);
  EXPECT_EQ(n.graded().copies.size(), 1u);
  // The source and its one copy.
  EXPECT_EQ(n.standard().len(), 2u) << "no new copy";
  EXPECT_EQ(n.graded().last_specular, 0.0f);
  n.run();
  EXPECT_EQ(modified_count(n.standard(), copy), 0) << "an unchanged level writes nothing";

  // In a dungeon: no grading of new meshes, no regrade, the town's copies kept.
  n.set_level(1);
  // The new level must stay unnoticed here. last_specular remains 0, so 0.5 still counts as a
  // change when the town comes back; had it been stored in the dungeon, the copies would keep
  // their old reflectance.
  n.look().town.v2a_specular = 0.5f;
  const auto dungeon_source = n.standard().add(day_material({}));
  const ecs::Entity dungeon_wall = n.mesh(dungeon_source, root);
  n.run(2);
  EXPECT_EQ(n.material_of<StandardMaterial>(dungeon_wall), dungeon_source.id());
  EXPECT_EQ(n.standard().get(copy)->reflectance, 0.0f);
  EXPECT_EQ(n.graded().last_specular, 0.0f);
  EXPECT_EQ(n.graded().copies.size(), 1u);

  n.set_level(0);
  n.run();
  // 0.5 x sqrt(0.2007) is about 0.224, reached in a single frame for both material kinds.
  EXPECT_FLOAT_EQ(n.standard().get(copy)->reflectance, 0.5f * std::sqrt(0.40144402f * 0.5f));
  EXPECT_FLOAT_EQ(n.blended().get(blend_copy)->base.reflectance, 0.5f * std::sqrt(0.40144402f * 0.5f));
  EXPECT_EQ(n.graded().last_specular, 0.5f);
  EXPECT_EQ(n.material_of<StandardMaterial>(dungeon_wall), dungeon_source.id())
      << "its handle has not changed since the dungeon frame";

  // A negative level is graded as 0.
  n.look().town.v2a_specular = -1.0f;
  n.run();
  EXPECT_EQ(n.standard().get(copy)->reflectance, 0.0f);
  EXPECT_EQ(n.graded().last_specular, 0.0f);
}

TEST(NightGrading, TheGroundFillGlowsOnlyUnderRayTracingInTheTown) {
  struct Case {
    const char* name;
    bool look, rt;
    std::uint8_t level_type;
    float fill;
    bool on;
  };
  // The first row is the only one that glows, and each other row changes one condition of it. In
  // the row without settings the ray-tracing flag and the fill are never written anywhere.
  const Case cases[] = {
      {"rt on, town, 60", true, true, 0, 60.0f, true},
      {"rt off", true, false, 0, 60.0f, false},
      {"no look settings", false, true, 0, 60.0f, false},
      {"dungeon", true, true, 1, 60.0f, false},
      {"fill 0", true, true, 0, 0.0f, false},
      {"fill negative", true, true, 0, -5.0f, false},
      {"fill NaN", true, true, 0, kNan, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NightApp n(c.level_type);
    if (c.look) {
      n.look().rt_active = c.rt;
      n.look().town.rt_ground_fill = c.fill;
      // The dungeon section asks for the same fill in every row. The dungeon row can therefore
      // only be dark because of its level type, and the rows with an unusable town fill show that
      // this value is not used instead.
      n.look().dungeon.rt_ground_fill = 60.0f;
    }
    engine::Assets<engine::Image> images;
    const Handle<engine::Image> texture = images.reserve_handle();
    StandardMaterial ground = day_material(texture);
    ground.base_color = Color::linear_rgba(0.5f, 0.4f, 0.3f, 1.0f);
    // Starts black, which is also the target when the fill is off, so the off rows can demand that
    // nothing is written at all.
    ground.emissive = Color::black();
    const auto plain = n.standard().add(ground);
    // The store already has its own copy of the textured version, so the variable can be reused.
    // The blend and the material that is not ground are untextured too.
    ground.base_color_texture.reset();
    const auto untextured = n.standard().add(ground);
    const auto blend = n.blended().add(TerrainMaterial{ground, {}});
    // Two ground entities share the first material; the ground is not below converted art here, so the
    // grading leaves these materials as they are.
    for (int i = 0; i < 2; ++i) n.world().spawn(MeshMaterial3d<StandardMaterial>{plain}, V2aGround{});
    n.world().spawn(MeshMaterial3d<StandardMaterial>{untextured}, V2aGround{});
    n.world().spawn(MeshMaterial3d<TerrainMaterial>{blend}, V2aGround{});
    const auto other = n.standard().add(ground);
    n.world().spawn(MeshMaterial3d<StandardMaterial>{other});  // not the ground
    n.standard().take_events();
    n.blended().take_events();
    n.run();

    // Emission is the base colour times the fill: 0.5, 0.4 and 0.3 times 60 give 30, 24 and 18,
    // with alpha 1.
    const Color lit = c.on ? Color::linear_rgba(30.0f, 24.0f, 18.0f, 1.0f) : Color::black();
    EXPECT_EQ(n.standard().get(plain)->emissive, lit);
    EXPECT_EQ(n.standard().get(untextured)->emissive, lit);
    EXPECT_EQ(n.blended().get(blend)->base.emissive, lit);
    EXPECT_EQ(n.standard().get(other)->emissive, Color::black());
    // The glow reuses the ground's own colour texture, so it keeps the pattern of the floor. A
    // ground without a texture glows evenly and gets none.
    const auto& emissive_texture = n.standard().get(plain)->emissive_texture;
    EXPECT_EQ(emissive_texture.has_value(), c.on);
    if (emissive_texture) {
      EXPECT_EQ(emissive_texture->id(), texture.id());
    }
    EXPECT_FALSE(n.standard().get(untextured)->emissive_texture);
    // Written once when it changes (the shared material too), never when it already holds the target.
    EXPECT_EQ(modified_count(n.standard(), plain.id()), c.on ? 1 : 0);
    EXPECT_EQ(modified_count(n.blended(), blend.id()), c.on ? 1 : 0);
    n.run();
    EXPECT_EQ(modified_count(n.standard(), plain.id()), 0);

    if (c.on) {
      // Ray tracing off: black again with no emissive texture, written once.
      n.look().rt_active = false;
      n.run();
      EXPECT_EQ(n.standard().get(plain)->emissive, Color::black());
      EXPECT_FALSE(n.standard().get(plain)->emissive_texture);
      EXPECT_EQ(n.blended().get(blend)->base.emissive, Color::black());
      EXPECT_EQ(modified_count(n.standard(), plain.id()), 1);
    }
  }
}

// The fill lands on the ground's graded copy: a regrade resets the copy's emission to the source's and the
// next run writes the fill again.
TEST(NightGrading, TheFillIsWrittenAgainOnARegradedGroundCopy) {
  NightApp n;
  n.look().rt_active = true;
  n.look().town.rt_ground_fill = 10.0f;
  StandardMaterial day = day_material({});
  day.emissive = Color::black();
  const auto source = n.standard().add(day);
  const ecs::Entity root = n.converted_root();
  const ecs::Entity ground = n.mesh(source, root);
  // Here the ground also lies below converted art, so both the grading and the fill work on it. In
  // the test above only the fill did.
  n.world().insert(ground, V2aGround{});
  // Two frames, because in either order of the systems the copy exists by the second one and the
  // fill can land on it.
  n.run(2);
  const auto copy = n.material_of<StandardMaterial>(ground);
  ASSERT_NE(copy, source.id());
  // The fill multiplies the copy's darkened colour, not the source's: 0.2, 0.1 and 0.336 times 10
  // give 2, 1 and 3.36.
  const Color lit = Color::linear_rgba(0.5f * 0.4f * 10.0f, 0.25f * 0.4f * 10.0f, 0.8f * 0.42f * 10.0f, 1.0f);
  EXPECT_EQ(n.standard().get(copy)->emissive, lit);
  EXPECT_EQ(n.standard().get(source)->emissive, Color::black());
  // The fill and the ray-tracing flag stay as they are, so only the regrade can take the emission
  // away, and the fill has to return without any change to its own settings.
  n.look().town.v2a_specular = 0.5f;
  n.run(2);  // the two systems are unordered: the fill is back at the latest one frame after the regrade
  EXPECT_EQ(n.standard().get(copy)->emissive, lit);
  EXPECT_FLOAT_EQ(n.standard().get(copy)->reflectance, 0.5f * std::sqrt(0.40144402f * 0.5f));
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
