// The gear look of hero models (which weapon, shield, bow and armour nodes show), the crowd's model
// budget and the entity lookups, as pure decisions; the look pass, the ground patches and the load
// audit on hand-built model trees; the hovered model's outline shells.
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <cmath>
#include <limits>

#include "app/world/entities/clips.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/lookup.hpp"
#include "app/world/entities/looks.hpp"
#include "app/world/entities/outline.hpp"
#include "nerith_look/outline.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/pbr/material.hpp"
#include "headless_app_test.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::entities {
namespace {

// Each row gives a node name, the hero's graphic code and the decision expected for that pair. The
// rows split the code by hex digit: the low digit picks the weapon and whether a shield goes with
// it, the high digit picks the armour class. So 0x13 shows attach:sword, attach:shield_med and the
// med body parts, while 0x35 shows attach:axe and the hvy parts.
TEST(GearParts, ConvertedHeroPartsFollowTheGraphicCode) {
  struct Case {
    const char* name;
    std::uint32_t graphic;
    // NotGear and Hide are different answers: a node that is not gear is left as it is, while Hide
    // marks gear the hero does not wear.
    GearPartDecision want;
  };
  using D = GearPartDecision;
  // Several rows pin down the name matching. attach:shield_medium is hidden, so a shared beginning
  // with shield_med is not enough. nohelm_mesh contains "helm" yet follows its armour class, and
  // Helm_A is hidden although its class matches. HELMET shows that letter case does not count
  // there, and Body_med without a colon is no part at all.
  const Case cases[] = {
      {"attach:sword", 0x13, D::Show},         {"attach:shield_med", 0x13, D::Show},
      {"attach:shield_lit", 0x13, D::Hide},    {"attach:bow", 0x13, D::Hide},
      {"attach:shield_medium", 0x13, D::Hide}, {"attach:lantern", 0x13, D::NotGear},
      {"Body_med:nohelm_mesh", 0x13, D::Show}, {"Body_lit:nohelm_mesh", 0x13, D::Hide},
      {"Body_med:Helm_A", 0x13, D::Hide},      {"Anything:HELMET", 0x00, D::Hide},
      {"Body_xyz:cloth", 0x13, D::NotGear},    {"Body_med", 0x13, D::NotGear},
      {"attach:shield_hvy", 0x35, D::Hide},  // heavy armour class 3; an axe carries no shield
      {"attach:axe", 0x35, D::Show},           {"Legs_hvy:plate", 0x35, D::Show},
      {"attach:mace", 0x07, D::Show},          {"attach:shield_lit", 0x07, D::Show},
      {"attach:staff", 0x08, D::Show},
  };
  // The code is printed in decimal on a failure, so 0x13 reads as 19.
  for (const Case& c : cases) EXPECT_EQ(gear_part_visible(c.name, c.graphic), c.want) << c.name << " " << c.graphic;
}

// The selection takes the gear and a model's node stems and returns the stems to show. A weapon
// without a node of its own falls back in steps: Large_Axe takes Axe_RIGHT when the model has it
// and Sword_RIGHT when it does not. In town that last fallback is dropped and nothing is shown.
TEST(GearParts, HeroPackGearSelection) {
  // This model has a held node, a stowed node and an empty sheath for the same sword. Outside town
  // the held sword goes with the empty sheath; in town the stowed one replaces both. Shield_LEFT
  // must stay out as long as Buckler_LEFT matches by name.
  const std::vector<std::string> sword_model = {"Broad_Sword_RIGHT", "Broad_Sword_Town_Stowed",
                                                "Broad_Sword_Sheath_Empty", "Buckler_LEFT", "Shield_LEFT"};
  // Long_Bow goes by the node name Hunters_Bow. The two general bow nodes at the end of the list
  // must not appear beside that pair, or two bows would be drawn.
  const std::vector<std::string> bow_model = {"Hunters_Bow_LEFT", "Hunters_Bow_Town_Stowed", "Quiver_Back",
                                              "Arrow_01",         "Bow_Town_Stowed",         "Bow_Plain_LEFT"};
  // Nothing here is named after Short_Bow, so the general nodes stand in: Bow_Town_Stowed in town
  // and Bow_Plain_LEFT outside.
  const std::vector<std::string> plain_bow = {"Bow_Town_Stowed", "Bow_Plain_LEFT", "Quiver"};
  // With no stowed node the sword stays in the hand even in town. The two scabbards with a place
  // in their name are shown with it, but the bare name Scabbard is not selected.
  const std::vector<std::string> scabbards = {"Short_Sword_RIGHT", "Scabbard_Hip", "Town_Scabbard_Back", "Scabbard"};
  // A row needs a weapon name and a graphic code that agree. The low digit is 2 for a sword, 3 for
  // a sword with a shield, 4 for a bow and 5 for an axe; the row with code 9 selects nothing
  // although it names a sword.
  const auto look = [](std::string weapon, std::string shield, std::uint32_t graphic, bool town, bool attacking = false,
                       bool dead = false) {
    PackGear g;
    // The order matters: the weapon is item 0 and the shield item 1.
    g.items = {std::move(weapon), std::move(shield)};
    g.graphic = graphic;
    g.in_town = town;
    g.attacking = attacking;
    g.dead = dead;
    return g;
  };
  using Set = std::set<std::string>;
  struct Case {
    const char* what;
    PackGear gear;
    std::vector<std::string> names;
    Set want;
  };
  // The flags have a precedence. The arrow appears for an attacking bow outside town, but the town
  // row also sets attacking and gets no Arrow_01. A dead hero selects nothing, whatever the items
  // say.
  const Case cases[] = {
      {"sword and shield out of town",
       look("Broad_Sword", "Buckler", 0x13, false),
       sword_model,
       {"Broad_Sword_RIGHT", "Buckler_LEFT", "Broad_Sword_Sheath_Empty"}},
      {"sword and shield in town",
       look("Broad_Sword", "Buckler", 0x13, true),
       sword_model,
       {"Broad_Sword_Town_Stowed", "Buckler_LEFT"}},
      {"the unique sword shows the broad sword",
       look("Rurozeva's_Edge", "", 0x02, false),
       sword_model,
       {"Broad_Sword_RIGHT", "Broad_Sword_Sheath_Empty"}},
      {"an axe without its own node", look("Large_Axe", "", 0x05, false), {"Axe_RIGHT", "Sword_RIGHT"}, {"Axe_RIGHT"}},
      {"an axe on a sword-only model", look("Large_Axe", "", 0x05, false), {"Sword_RIGHT"}, {"Sword_RIGHT"}},
      {"nothing in town on a sword-only model", look("Large_Axe", "", 0x05, true), {"Sword_RIGHT"}, {}},
      {"no empty sheath: every scabbard, in town too; no stowed node: the held one",
       look("Short_Sword", "", 0x02, true),
       scabbards,
       {"Short_Sword_RIGHT", "Scabbard_Hip", "Town_Scabbard_Back"}},
      {"a long bow out of town", look("Long_Bow", "", 0x04, false), bow_model, {"Hunters_Bow_LEFT", "Quiver_Back"}},
      {"a long bow attacking",
       look("Long_Bow", "", 0x04, false, true),
       bow_model,
       {"Hunters_Bow_LEFT", "Quiver_Back", "Arrow_01"}},
      {"a long bow in town",
       look("Long_Bow", "", 0x04, true, true),
       bow_model,
       {"Hunters_Bow_Town_Stowed", "Quiver_Back"}},
      {"a bow without its pair, in town", look("Short_Bow", "", 0x04, true), plain_bow, {"Bow_Town_Stowed", "Quiver"}},
      {"a bow without its pair, out of town",
       look("Short_Bow", "", 0x04, false),
       plain_bow,
       {"Bow_Plain_LEFT", "Quiver"}},
      {"a dying hero shows nothing", look("Broad_Sword", "Buckler", 0x13, false, false, true), sword_model, {}},
      {"unarmed", look("", "", 0x00, false), sword_model, {}},
      {"graphic 9", look("Broad_Sword", "", 0x09, false), sword_model, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(select_pack_gear(c.gear, c.names), c.want) << c.what;
  // The numeric suffix is cut before the test, and "Left" is accepted as well as the "LEFT" used
  // in the lists above.
  EXPECT_TRUE(is_gear_stem(name_stem("Bow_Left.003")));
  // Without a side or a stowed ending the word alone does not make a node gear, so the look pass
  // would leave such a node as it is.
  EXPECT_FALSE(is_gear_stem(name_stem("Bow")));
  EXPECT_EQ(name_stem("Shield_LEFT.001"), "Shield_LEFT");
}

TEST(EntityLookups, CrowdKeysStemsFeetAndMedians) {
  // Id 7 is the one earlier choice, so the same position can be refused with the first set and
  // accepted with the second.
  const std::set<std::uint32_t> none, chosen{7};
  EXPECT_FALSE(crowd_candidate_key({7, 25, 0}, 0, 0, none, true)) << "25 units, not chosen before";
  EXPECT_FALSE(crowd_candidate_key({8, 25, 0}, 0, 0, chosen, true));
  // 25 units lie beyond the 22 allowed to a newcomer but within the 26 allowed to a monster chosen
  // before.
  ASSERT_TRUE(crowd_candidate_key({7, 25, 0}, 0, 0, chosen, true));
  EXPECT_FLOAT_EQ(crowd_candidate_key({7, 25, 0}, 0, 0, chosen, true)->first, 616.0f);
  EXPECT_FLOAT_EQ(crowd_candidate_key({7, 21, 0}, 0, 0, chosen, true)->first, 432.0f);
  EXPECT_FLOAT_EQ(crowd_candidate_key({8, 40, 0}, 0, 0, chosen, false)->first, 1600.0f) << "no radius: kept";
  // The second part of the key is the id, so two monsters at the same distance still have a fixed
  // order and the choice does not flicker between them.
  EXPECT_EQ(crowd_candidate_key({8, 3, 4}, 1, 0, none, true)->second, 8u);

  // An even count gives the upper of the two middle values and no average: 1, 2, 3, 4 yields 3,
  // not 2.5.
  EXPECT_EQ(axis_median({3, 1, 2, 4}), 3.0f);
  EXPECT_EQ(axis_median({-1, -5, 2}), -1.0f);
  // NaN compares false with every number, so sorting with a plain "less than" has no valid order.
  // The check asks only that the result is a number, not which one.
  EXPECT_TRUE(std::isnan(axis_median({std::numeric_limits<float>::quiet_NaN(), 1, 2})) == false);

  ecs::World world;
  const ecs::Entity foot = world.spawn(ecs::Name("foot_l.001"));
  const ecs::Entity hand = world.spawn(ecs::Name("hand_R"));
  const ecs::Entity anon = world.spawn();
  // Foot nodes are matched by their full name, so "foot_l.001" is not "foot_l", although the stem
  // lookup below cuts the suffix and returns "foot_l".
  EXPECT_FALSE(is_foot_node(world, foot, {"foot_l"}));
  EXPECT_TRUE(is_foot_node(world, hand, {"foot_l", "hand_R"}));
  EXPECT_EQ(entity_name_stem(world, foot), "foot_l");
  EXPECT_EQ(entity_name_stem(world, hand), "hand_R");
  EXPECT_FALSE(entity_name_stem(world, anon));
  // From here foot is a child of anon. The search goes downwards only, so it finds foot from anon
  // but not anon from foot.
  world.insert(foot, ecs::ChildOf{anon});
  EXPECT_TRUE(has_matching_descendant(world, anon, [&](ecs::Entity e) { return e == foot; }));
  EXPECT_FALSE(has_matching_descendant(world, foot, [&](ecs::Entity e) { return e == anon; }));
  // The handle is stale after this. The lookups have to answer false or empty for it, since a
  // caller may still hold an entity that has just been removed.
  world.despawn(hand);
  EXPECT_FALSE(is_foot_node(world, hand, {"hand_R"}));
  EXPECT_FALSE(chain_transform(world, hand));

  engine::AnimationClip clip;
  const auto knee = engine::AnimationTargetId::from_name("knee");
  clip.add_curve_to_target(knee, engine::VariableCurve{});
  // A record holds the index of the parent and the node's animation target. Node 0 is the root,
  // nodes 1 and 3 hang below it, and node 2 hangs below node 1. Node 2 has no target of its own,
  // so it can count as moved only through its parent chain.
  const NodeRecord nodes[] = {
      {std::nullopt, std::nullopt}, {0, knee}, {1, std::nullopt}, {0, engine::AnimationTargetId::from_name("arm")}};
  EXPECT_FALSE(node_is_animated(0, nodes, clip));
  EXPECT_TRUE(node_is_animated(1, nodes, clip));
  EXPECT_TRUE(node_is_animated(2, nodes, clip)) << "below an animated node";
  EXPECT_FALSE(node_is_animated(3, nodes, clip)) << "a target the clip does not move";
  EXPECT_FALSE(node_is_animated(2, nodes, engine::AnimationClip{}));
}

TEST(EntityLookups, TheModelBudgetTurnsOnInCrowdsAndKeepsTheNearest) {
  // The ids start at 1 and the distance from the hero grows with the id, so the nearest n monsters
  // are exactly the ids 1 to n.
  const auto crowd = [](std::uint32_t n) {
    std::vector<BudgetMonster> m;
    for (std::uint32_t i = 0; i < n; ++i) m.push_back({i + 1, static_cast<float>(i), 0});
    return m;
  };
  const engine::Vec2 hero{0, 0};
  ModelBudget b;
  // While the budget is off the limit simply equals the monster count and all of them are
  // detailed. That count is then the starting point when the budget turns on.
  update_model_budget(b, true, crowd(23), hero, std::nullopt);
  EXPECT_FALSE(b.on);
  EXPECT_EQ(b.limit, 23u);
  EXPECT_EQ(b.detailed.size(), 23u);
  // 24 is the count that turns the budget on. The limit moves from the previous 23 to 21 and does
  // not drop to 20 at once, so few models change in one pass.
  update_model_budget(b, true, crowd(24), hero, std::nullopt);
  EXPECT_TRUE(b.on);
  EXPECT_EQ(b.limit, 21u) << "towards 20 by at most 2";
  update_model_budget(b, true, crowd(20), hero, std::nullopt);
  EXPECT_TRUE(b.on) << "stays on down to 20";
  update_model_budget(b, true, crowd(19), hero, std::nullopt);
  EXPECT_FALSE(b.on);
  EXPECT_EQ(b.limit, 19u);

  ModelBudget big;
  // This pass leaves the budget off with a limit of 23, from which the steps below start.
  update_model_budget(big, true, crowd(23), hero, std::nullopt);
  std::vector<std::uint64_t> limits;
  for (int i = 0; i < 6; ++i) {
    // Each pass lowers the limit by 2 until less than 2 is left: 23 becomes 21, 19, 17 and 15, and
    // the last step to 14 is a single one.
    update_model_budget(big, true, crowd(30), hero, std::uint64_t{2560} * 1440);
    limits.push_back(big.limit);
  }
  EXPECT_EQ(limits, (std::vector<std::uint64_t>{21, 19, 17, 15, 14, 14})) << "30 monsters on a large window aim at 14";
  // The nearest 14, within 22 units.
  EXPECT_EQ(big.detailed, (std::set<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  ModelBudget small = big;
  // The limit also climbs by at most 2 a pass: the copy starts at 14 and reaches 16 on its way to
  // 20.
  update_model_budget(small, true, crowd(30), hero, std::uint64_t{1600} * 900);
  EXPECT_EQ(small.limit, 16u) << "small windows aim at 20";

  // Without a hero there is no point to measure distances from, so nobody is detailed.
  update_model_budget(big, true, crowd(30), std::nullopt, std::nullopt);
  EXPECT_TRUE(big.detailed.empty()) << "no local hero";
  // When the budget does not apply the limit becomes 0. That differs from a crowd that is merely
  // too small, which leaves the limit at its count.
  update_model_budget(big, false, crowd(30), hero, std::nullopt);
  EXPECT_FALSE(big.on);
  EXPECT_EQ(big.limit, 0u);
}

TEST(EntityLookups, TheDetailBudgetsTargetsStepsAndRadii) {
  // At the default spacing of 0.5 the thirtieth monster stands 14.5 units away. The whole crowd is
  // within the radius, and the limit alone decides.
  const auto crowd = [](std::uint32_t n, float spacing = 0.5f) {
    std::vector<BudgetMonster> m;
    for (std::uint32_t i = 0; i < n; ++i) m.push_back({i + 1, spacing * static_cast<float>(i), 0});
    return m;
  };
  const engine::Vec2 hero{0, 0};
  // The on and off thresholds, one pass each from an off budget and from an on budget.
  struct Threshold {
    bool was_on;
    std::uint32_t count;
    bool on;
  };
  for (const Threshold& t : {Threshold{false, 23, false}, Threshold{false, 24, true}, Threshold{true, 20, true},
                             Threshold{true, 19, false}}) {
    ModelBudget b;
    // Setting the state by hand tests the gap between the two thresholds: counts from 20 to 23
    // keep whatever state the budget had.
    b.on = t.was_on;
    update_model_budget(b, true, crowd(t.count), hero, std::nullopt);
    EXPECT_EQ(b.on, t.on) << t.count << " monsters, on before: " << t.was_on;
  }
  // The target by window: the limit settles at it from 30, two a pass.
  struct Window {
    std::uint64_t width, height, target;
  };
  for (const Window& w : {Window{2560, 1440, 14}, Window{1920, 1080, 14}, Window{1600, 900, 20}}) {
    ModelBudget b;
    // From 30 the target 20 is reached in the fifth pass and 14 in the eighth, so ten passes leave
    // room to show that the limit then stays put.
    b.limit = 30;
    std::vector<std::uint64_t> limits;
    for (int i = 0; i < 10; ++i) {
      update_model_budget(b, true, crowd(30), hero, w.width * w.height);
      limits.push_back(b.limit);
    }
    EXPECT_EQ(limits.front(), 28u) << w.width;
    EXPECT_EQ(limits[1], 26u) << w.width;
    EXPECT_EQ(limits.back(), w.target) << w.width << " x " << w.height;
  }
  // The radius: a monster already detailed keeps its model to 26 tiles, a newcomer only to 22.
  ModelBudget b;
  b.on = true;
  b.limit = 20;
  const std::vector<BudgetMonster> far = {{1, 24, 0}, {2, 0, 25.9f}, {3, 26.1f, 0}};
  // These 18 stand within 1.7 units and take 18 of the 20 places. With the three far ones the
  // crowd counts 21, enough to keep the budget on.
  std::vector<BudgetMonster> many = crowd(18, 0.1f);
  for (auto m : far) many.push_back({m.id + 100, m.x, m.z});
  update_model_budget(b, true, many, hero, std::nullopt);
  // Two places are still free here, so it is the radius of 22 that keeps this monster out.
  EXPECT_FALSE(b.detailed.contains(101)) << "a newcomer at 24 tiles";
  // Adding the ids to the result of the last pass makes them incumbents for the next one. Ids 101
  // and 102 then take the two remaining places.
  b.detailed.insert({101, 102, 103});
  update_model_budget(b, true, many, hero, std::nullopt);
  EXPECT_TRUE(b.detailed.contains(101)) << "an incumbent at 24 tiles";
  EXPECT_TRUE(b.detailed.contains(102)) << "an incumbent at 25.9 tiles";
  EXPECT_FALSE(b.detailed.contains(103)) << "past 26 tiles";
  // The incumbent ranks before a newcomer less than 9 nearer in squared distance.
  const std::set<std::uint32_t> kept = {1};
  // The incumbent is farther away but ranks first: 100 - 9 = 91 against 92 for the newcomer.
  // Without this margin two monsters at nearly the same distance would keep swapping their models.
  const auto incumbent = crowd_candidate_key({1, 10, 0}, 0, 0, kept, true);
  const auto newcomer = crowd_candidate_key({2, std::sqrt(92.0f), 0}, 0, 0, kept, true);
  ASSERT_TRUE(incumbent && newcomer);
  EXPECT_LT(*incumbent, *newcomer);
}

// Hand-built model trees in an app with the entity plugin: the look pass, ground patches, the audit.
class ModelLookTest : public host_test::HeadlessAppTest {
 protected:
  // The base class creates the app, so it has to run first. The log is kept from debug level up
  // because the tests count and read the lines the passes write.
  void SetUp() override {
    HeadlessAppTest::SetUp();
    app->add_plugins(EntityPlugin{});
    sink = keep_module_log("skarvendel_host::app::entities", spdlog::level::debug);
  }
  ecs::World& world() { return app->world(); }
  // Builds one named node below the parent, visible by inheritance. The mesh component is optional
  // because the look pass treats a tree without any mesh as a scene that has not arrived yet.
  ecs::Entity node(ecs::Entity parent, const char* name, bool mesh = false) {
    const ecs::Entity e = world().spawn(ecs::Name(name), engine::Transform{}, engine::Visibility::Inherited);
    if (mesh) world().insert(e, engine::Mesh3d{});
    world().insert(e, engine::ChildOf{parent});
    return e;
  }
  // Returns a copy and expects the entity to have a visibility; there is no check for a missing
  // one.
  engine::Visibility visibility(ecs::Entity e) { return *world().get<engine::Visibility>(e); }
  // Compares the raw message text, without the time and level a formatted line would have. The
  // payload is not terminated by a zero, so its size is passed along.
  std::vector<std::string> lines(const char* start) {
    std::vector<std::string> out;
    for (const auto& m : sink->last_raw()) {
      std::string s(m.payload.data(), m.payload.size());
      if (s.starts_with(start)) out.push_back(s);
    }
    return out;
  }
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
};

TEST_F(ModelLookTest, APackLookShowsItsGearOnceTheSceneExistsAndOnlyWritesChanges) {
  PackGear gear;
  gear.items = {"Broad_Sword", "Buckler"};
  gear.graphic = 0x13;
  ModelLook look;
  look.pack = gear;
  const ecs::Entity model = world().spawn(engine::Transform{}, engine::Visibility::Inherited, ModelLook{look});
  // The model has no children at this point, so the wanted gear must not be recorded as applied.
  // Otherwise the nodes that arrive later would never be sorted out.
  app->update();
  EXPECT_FALSE(world().get<ModelLook>(model)->applied_pack) << "no scene yet: pending";

  const ecs::Entity body = node(model, "Body", true);
  const ecs::Entity held = node(body, "Broad_Sword_RIGHT");
  const ecs::Entity blade = node(held, "Blade", true);
  const ecs::Entity stowed = node(body, "Broad_Sword_Town_Stowed");
  const ecs::Entity stowed_blade = node(stowed, "Blade.001", true);
  const ecs::Entity buckler = node(body, "Buckler_LEFT");
  const ecs::Entity other_shield = node(body, "Shield_LEFT.001");
  app->update();
  // The applied copy is what the pass compares with the wanted gear; when they are equal the model
  // is skipped.
  EXPECT_EQ(world().get<ModelLook>(model)->applied_pack, gear);
  EXPECT_EQ(visibility(held), engine::Visibility::Inherited);
  EXPECT_EQ(visibility(blade), engine::Visibility::Inherited);
  EXPECT_EQ(visibility(stowed), engine::Visibility::Hidden);
  EXPECT_EQ(visibility(stowed_blade), engine::Visibility::Hidden) << "the whole subtree";
  EXPECT_EQ(visibility(buckler), engine::Visibility::Inherited);
  EXPECT_EQ(visibility(other_shield), engine::Visibility::Hidden) << "its stem Shield_LEFT is not selected";
  EXPECT_EQ(visibility(body), engine::Visibility::Inherited) << "not a gear node";
  EXPECT_EQ(lines("HD pack gear:").size(), 1u);

  app->update();
  EXPECT_EQ(world().resource<EntityWriteStats>().frame_writes, 0u) << "applied: nothing to do";

  gear.in_town = true;
  // Only the wanted gear is changed. It now differs from the applied copy in its town flag, and
  // that difference alone makes the pass run again for this model.
  world().get_mut<ModelLook>(model)->pack = gear;
  app->update();
  EXPECT_EQ(visibility(held), engine::Visibility::Hidden);
  EXPECT_EQ(visibility(stowed), engine::Visibility::Inherited);
  EXPECT_EQ(visibility(stowed_blade), engine::Visibility::Inherited);
  EXPECT_EQ(world().get<ModelLook>(model)->applied_pack, gear);

  // A model without gear nodes is done as soon as it has a mesh.
  ModelLook plain;
  plain.pack = gear;
  const ecs::Entity bare = world().spawn(engine::Transform{}, engine::Visibility::Inherited, ModelLook{plain});
  // With a mesh in the tree the scene counts as present. The gear is recorded as applied although
  // no node was switched, so the model is not searched again each frame.
  node(node(bare, "Root"), "Mesh", true);
  app->update();
  EXPECT_EQ(world().get<ModelLook>(bare)->applied_pack, gear);
}

TEST_F(ModelLookTest, AConvertedHeroShowsItsAttachmentsAndTheAuditReportsOncePerScene) {
  ModelLook look;
  look.gfx = 0x13;
  // The model name is what the audit prints as the asset. The component is also needed for the
  // ready event to count, since a look without a wanted clip is not treated as a model root.
  WantedClip clip;
  clip.model = "hero.glb";
  clip.resolved = true;
  const ecs::Entity model =
      world().spawn(engine::Transform{}, engine::Visibility::Inherited, ModelLook{look}, WantedClip{clip});
  const ecs::Entity armature = node(model, "Armature");
  const ecs::Entity sword = node(armature, "attach:sword");
  node(sword, "sword_mesh", true);
  // The bow node has no mesh, so it counts among the controlled nodes but not among the audit's
  // meshes.
  const ecs::Entity bow = node(armature, "attach:bow");
  const ecs::Entity medium = node(armature, "Torso_med:mesh", true);
  const ecs::Entity light = node(armature, "Torso_lit:mesh", true);
  node(armature, "R_Foot");
  app->update();
  const ModelLook& applied = *world().get<ModelLook>(model);
  EXPECT_EQ(applied.applied_gfx_state, 1u);
  EXPECT_EQ(applied.applied_gfx, 0x13u);
  EXPECT_EQ(visibility(sword), engine::Visibility::Inherited);
  EXPECT_EQ(visibility(bow), engine::Visibility::Hidden);
  EXPECT_EQ(visibility(medium), engine::Visibility::Inherited);
  EXPECT_EQ(visibility(light), engine::Visibility::Hidden);
  ASSERT_EQ(lines("V2A gear 0x13").size(), 1u);
  // The four controlled nodes are the two attachments and the two torso parts. The equipped list
  // names attachments only, so the visible Torso_med:mesh is not in it.
  EXPECT_NE(lines("V2A gear 0x13")[0].find("4 controlled nodes, equipped [\"attach:sword\"]"), std::string::npos);
  EXPECT_TRUE(lines("Model loaded audit").empty()) << "no scene ready yet";

  // A ready scene is audited once, after the look is applied again.
  world().trigger(engine::SceneInstanceReady{model, engine::InstanceId{5}});
  app->update();
  // The second frame is there to show that no second audit line follows.
  app->update();
  const auto audit = lines("Model loaded audit");
  ASSERT_EQ(audit.size(), 1u);
  // The audit prints the code in decimal: 0x13 is 19.
  EXPECT_NE(audit[0].find("asset=hero.glb gfx=Some(19) pack=None"), std::string::npos) << audit[0];
  // Three nodes have a mesh and two of them are visible: the one below attach:sword and the medium
  // torso. The light torso is hidden.
  EXPECT_NE(audit[0].find("meshes=2/3"), std::string::npos) << audit[0];
  EXPECT_NE(audit[0].find("selected=[\"attach:sword\", \"Torso_med:mesh\"]"), std::string::npos) << audit[0];
  EXPECT_NE(audit[0].find("foot_joints=[(\"R_Foot\""), std::string::npos) << audit[0];
  EXPECT_FALSE(world().get<ModelLook>(model)->audit_pending);
}

TEST_F(ModelLookTest, GroundPatchesUnderModelsAreHidden) {
  // The look component is what makes this tree a model; the level below has none, so its patch is
  // left alone.
  const ecs::Entity model = world().spawn(engine::Transform{}, engine::Visibility::Inherited, ModelLook{});
  const ecs::Entity level = world().spawn(engine::Transform{}, engine::Visibility::Inherited);
  // The material name sits on the primitive, two levels below the root, so the pass has to climb
  // the parents to find out whether a model is above.
  const auto patch = [&](ecs::Entity parent, const char* material) {
    const ecs::Entity e = node(node(parent, "Mesh"), "Primitive", true);
    world().insert(e, engine::GltfMaterialName{material});
    return e;
  };
  const ecs::Entity sand = patch(model, "Sand"), lower = patch(model, "sand"), floor = patch(level, "floor_grunge1");
  app->update();
  EXPECT_EQ(visibility(sand), engine::Visibility::Hidden);
  EXPECT_EQ(visibility(lower), engine::Visibility::Inherited) << "names are compared exactly";
  EXPECT_EQ(visibility(floor), engine::Visibility::Inherited) << "no model above it";
  *world().get_mut<engine::Visibility>(sand) = engine::Visibility::Inherited;
  app->update();
  EXPECT_EQ(visibility(sand), engine::Visibility::Inherited) << "only newly added names are handled";
}

TEST_F(ModelLookTest, EachMeshOfTheHoveredModelGetsAShellThatIsHiddenAndReusedWhenTheHoverMoves) {
  // The width is limited to 2 to 12 and divided by 4: 1 counts as 2 and gives 0.5, 4 gives 1, and
  // 20 counts as 12 and gives 3.
  EXPECT_FLOAT_EQ(outline::outline_units(1), 0.5f) << "widths below 2 count as 2";
  EXPECT_FLOAT_EQ(outline::outline_units(4), 1.0f);
  EXPECT_FLOAT_EQ(outline::outline_units(20), 3.0f) << "and above 12 as 12";

  engine::Mesh triangle;
  triangle.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION,
                            std::vector<engine::Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  triangle.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::vector<engine::Vec3>{{0, 0, 2}, {0, 0, 1}, {1, 0, 0}});
  const auto mesh = world().resource_mut<engine::Assets<engine::Mesh>>().add(triangle);
  const auto material =
      world().resource_mut<engine::Assets<engine::StandardMaterial>>().add(engine::StandardMaterial{});
  // Each model gets three meshes, every one under its own parent node, all sharing one mesh and
  // one material handle. The record id on the root links the tree to the scene's entity with the
  // same id.
  const auto model = [&](std::uint32_t id) {
    const ecs::Entity root = world().spawn(GameEntity{id, 1, 0}, engine::Transform{}, engine::Visibility::Inherited);
    std::vector<ecs::Entity> meshes;
    for (int i = 0; i < 3; ++i) {
      const ecs::Entity m = node(node(root, "Armature"), "Body", true);
      world().get_mut<engine::Mesh3d>(m)->handle = mesh;
      world().insert(m, engine::MeshMaterial3d<engine::StandardMaterial>{material});
      meshes.push_back(m);
    }
    return std::pair{root, meshes};
  };
  const auto [first, first_meshes] = model(0x1000001);
  const auto [second, second_meshes] = model(0x1000002);
  const ecs::Entity joint = node(first, "Hips");
  // The three meshes of the first model now cover three cases: a plain one, a skinned one and one
  // that is excluded.
  world().insert(first_meshes[1], engine::SkinnedMesh{{}, {joint}});
  world().insert(first_meshes[2], NoModelOutline{});
  SceneState scene;
  HostEntity a{}, b{};
  a.id = 0x1000001;
  a.kind = b.kind = 1;
  b.id = 0x1000002;
  // Both records are flagged on purpose: the order in the list decides, and only the first one is
  // outlined.
  a.flags = b.flags = HostEntityFlagUnderCursor;
  scene.entities = {a, b};
  world().insert_resource(std::move(scene));
  app->update();

  // A shell is a child of the mesh it outlines, so it is looked for among the children and
  // recognised by its marker component.
  const auto shell_of = [&](ecs::Entity m) -> std::optional<ecs::Entity> {
    if (const auto* kids = world().get<ecs::Children>(m))
      for (ecs::Entity k : kids->list)
        if (world().get<outline::ModelOutline>(k)) return k;
    return std::nullopt;
  };
  const auto shown = [&](ecs::Entity e) { return visibility(e) != engine::Visibility::Hidden; };
  const auto shell = shell_of(first_meshes[0]), skinned = shell_of(first_meshes[1]);
  ASSERT_TRUE(shell && skinned) << "one shell per mesh of the first hovered record";
  EXPECT_FALSE(shell_of(first_meshes[2])) << "a mesh marked for no outline";
  EXPECT_FALSE(shell_of(second_meshes[0])) << "only the first hovered record";
  EXPECT_TRUE(shown(*shell));
  EXPECT_EQ(*world().get<engine::Name>(*shell), engine::Name("Hovered model outline"));
  EXPECT_EQ(world().get<engine::SkinnedMesh>(*skinned)->joints, std::vector<ecs::Entity>{joint})
      << "the skinned mesh's shell deforms with its joints";
  EXPECT_FALSE(world().get<engine::SkinnedMesh>(*shell));
  using nerith_look::outline::ModelOutlineMaterial;
  const auto& shell_material = world().get<engine::MeshMaterial3d<ModelOutlineMaterial>>(*shell)->handle;
  EXPECT_EQ(shell_material, world().get<engine::MeshMaterial3d<ModelOutlineMaterial>>(*skinned)->handle)
      << "one material per kind";
  const auto* m = world().resource<engine::Assets<ModelOutlineMaterial>>().get(shell_material);
  ASSERT_TRUE(m);
  // The colour is given in sRGB but stored in linear values, so the expected value is converted
  // before the comparison.
  EXPECT_EQ(m->colour, engine::Color::srgba(0.86f, 0.12f, 0.08f, 1.0f).to_linear_array()) << "the monster colour";
  EXPECT_EQ(m->size, (std::array<float, 4>{1.0f, 0.05f, 0, 0})) << "width 4: one pixel, tolerance 0.05";
  EXPECT_EQ(world().get<engine::Mesh3d>(*shell)->handle, mesh) << "the shell draws the mesh itself";
  app->update();
  EXPECT_EQ(world().resource<EntityWriteStats>().frame_writes, 0u) << "a still hover writes nothing";
  // A new width rewrites the kind's material once; widths past 12 act as 12.
  world().resource_mut<outline::HoverOutlineSettings>().width = 20;
  app->update();
  // Both visible shells share the material, so one write is enough for the two of them.
  EXPECT_EQ(world().resource<EntityWriteStats>().frame_writes, 1u);
  EXPECT_EQ(world().resource<engine::Assets<ModelOutlineMaterial>>().get(shell_material)->size[0], 3.0f);
  app->update();
  EXPECT_EQ(world().resource<EntityWriteStats>().frame_writes, 0u);

  // The hover moves to the second model and back; with outlines off every shell hides.
  world().resource_mut<SceneState>().entities[0].flags = 0;
  // The second record has been flagged all along and becomes the first hovered one as soon as the
  // flag of record 0 is gone.
  app->update();
  EXPECT_FALSE(shown(*shell));
  ASSERT_TRUE(shell_of(second_meshes[0]));
  EXPECT_TRUE(shown(*shell_of(second_meshes[0])));
  world().resource_mut<SceneState>().entities[0].flags = HostEntityFlagUnderCursor;
  app->update();
  // The same entity comes back: a shell is hidden, not removed, when the hover leaves, so moving
  // back and forth does not pile up entities.
  EXPECT_EQ(shell_of(first_meshes[0]), shell) << "reused";
  EXPECT_TRUE(shown(*shell));
  EXPECT_FALSE(shown(*shell_of(second_meshes[0])));
  // The first record is still flagged here, so the shells hide because of the setting and not
  // because the hover ended.
  world().resource_mut<outline::HoverOutlineSettings>().enabled = false;
  app->update();
  EXPECT_FALSE(shown(*shell));
  EXPECT_FALSE(shown(*skinned));
}

}  // namespace
}  // namespace skarvendel_host::app::entities
