// Dungeon decor: the levels furnished, sets built whole, the flame cap, props with their flames and
// footprints, the deterministic walk, equal order keys, the shipped recipe's models and the switch that
// turns decor off.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <unistd.h>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/capture.hpp"
#include "app/look/v2a_env_art/decor.hpp"
#include "app/look/v2a_env_art/details.hpp"
#include "app/look/v2a_env_art/grass.hpp"
#include "app/look/v2a_env_art/ground.hpp"
#include "app/look/v2a_env_art/mesh_builders.hpp"
#include "app/look/v2a_env_art/models.hpp"
#include "app/look/v2a_env_art/soot.hpp"
#include "app/look/v2a_env_art/detail_rules.hpp"
#include "app/look/v2a_env_art/town_places.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "app/look/v2a_env_art/wall_sockets.hpp"
#include "engine/render/world_query.hpp"
#include "app/look/v2a_env_art/v2a_env_art.hpp"
#include "fixtures/v2a_manifest/manifest_writer.hpp"
#include "log_capture.hpp"
#include "v2a_env_art_fixture.hpp"

namespace skarvendel_host::app::v2a_env_art {
namespace {

using namespace v2a_env_art_fixture;

// An environment whose decor models are unit boxes one model unit high (0.75 m at the default scale),
// except the floor scatter's, which lie flat (0.15 m).
v2a_env::EnvFile decor_contract(std::initializer_list<std::string_view> names) {
  v2a_env::EnvFile contract;
  for (const std::string_view name : names) {
    const bool flat = name.starts_with("decor_bones") || name.starts_with("decor_gore") ||
                      name.starts_with("decor_grave") || name == "decor_weapons";
    contract.models[std::string(name)] = v2a_env::EnvModel{
        fmt::format("env/decor/{}.glb", name), {-0.5f, 0, -0.5f}, {0.5f, flat ? 0.2f : 1.0f, 0.5f}, {}};
  }
  return contract;
}
v2a_env::EnvFile every_decor_model() {
  return decor_contract({"decor_crates1",     "decor_crates2", "decor_crates4",      "decor_barrel", "decor_sacks",
                         "decor_candle_rack", "decor_brazier", "decor_candle_stand", "decor_urn1",   "decor_urn2",
                         "decor_urn5",        "decor_candles", "decor_table_long",   "decor_stool",  "decor_shield",
                         "decor_bones1",      "decor_bones2",  "decor_bones3",       "decor_bones4", "decor_weapons"});
}

// Sixty-four rooms of 10 x 10 cells, 3 cells of rock apart.
WalledRoom many_rooms() {
  WalledRoom level(4, 4, 10, 10);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      if (i || j) level.room(4 + 13 * i, 4 + 13 * j, 10, 10);
  return level;
}

struct DecorPlacement {
  DetailWorld d;
  v2a_env::EnvFile contract = every_decor_model();
  std::vector<::HostEntity> entities;
  EnvModelContext context() { return {d.world, d.root, contract, "v2a", nullptr, std::nullopt, std::nullopt}; }
  DecorCounts place(const WalledRoom& room) {
    EnvModelContext ctx = context();
    return place_dungeon_decor(ctx, room.analysis, room.captured, entities);
  }
  struct Spawned {
    std::string name;
    engine::Transform t;
    friend bool operator==(const Spawned&, const Spawned&) = default;
  };
  // The decor's entities (models and flames) in spawn order.
  std::vector<Spawned> spawned() {
    std::vector<std::pair<ecs::Entity, Spawned>> out;
    engine::render::detail::for_each<ecs::Entity, const engine::Name&, const engine::Transform&,
                                     ecs::With<V2aEnvEntity>>(d.world, [&](auto item) {
      auto& [e, n, t] = item;
      if (n.value.starts_with("V2A dungeon decor ") || n.value.starts_with("V2A decor flame "))
        out.push_back({e, {n.value, t}});
    });
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Spawned> list;
    for (auto& [e, s] : out) list.push_back(std::move(s));
    return list;
  }
  std::size_t models_named(std::string_view model) { return d.named(fmt::format("V2A dungeon decor {}", model)); }
};

// Which levels are furnished: the cathedral and the catacombs, not the town, the caves, a level with open
// floor or an environment without decor models.
TEST(EnvDecor, OnlyCathedralAndCatacombLevelsWithDecorModelsAreFurnished) {
  struct Case {
    std::uint8_t type;
    bool open_floor, decor_models, furnished;
  };
  for (const Case& c : std::vector<Case>{{1, false, true, true},
                                         {2, false, true, true},
                                         {4, false, true, true},
                                         {0, false, true, false},
                                         {3, false, true, false},
                                         {5, false, true, false},
                                         {1, true, true, false},
                                         {1, false, false, false}}) {
    WalledRoom room;
    room.captured.level_type = c.type;
    if (c.open_floor) room.captured.open_floor = std::pair<std::int64_t, std::int64_t>{0, 0};
    DecorPlacement run;
    if (!c.decor_models) run.contract = decor_contract({"crates1", "wall_torch"});
    const DecorCounts counts = run.place(room);
    const std::string label =
        fmt::format("type {} open floor {} decor models {}", c.type, c.open_floor, c.decor_models);
    EXPECT_EQ(counts.corner_sets + counts.wall_sets > 0, c.furnished) << label;
    EXPECT_EQ(run.spawned().size(), c.furnished ? counts.models + counts.lit : 0u) << label;
  }
}

// A set is laid out whole in the anchor frame, or not at all.
TEST(EnvDecor, ASetIsBuiltWholeOrNotAtAll) {
  WalledRoom room;
  const LevelTopology topology = level_topology(room.analysis);
  v2a_env::EnvFile contract = every_decor_model();
  contract.models["decor_huge"] = v2a_env::EnvModel{"env/decor/huge.glb", {-10, 0, -10}, {10, 1, 10}, {}};
  contract.models["decor_long"] = v2a_env::EnvModel{"env/decor/long.glb", {-0.2f, 0, -1}, {0.2f, 1, 1}, {}};
  const DecorGround ground{contract, topology, room.analysis.height};
  // The south wall at z = 10, the room to +z; a frame at x = 20 along +x.
  const DecorFrame wall{20, 10, 1, 0, 0, 1};
  const std::array table{
      DecorItem{DecorMode::Floor, 0, DecorFlameKind::None, 0, "decor_table_long", 0, 0, 0.6f},
      DecorItem{DecorMode::Stacked, 0, DecorFlameKind::Candle, 0.85f, "decor_candles", 0.15f, 0, 0.3f}};
  const std::array candles_alone{table[1]};
  const std::array missing{table[0], DecorItem{DecorMode::Floor, 0, DecorFlameKind::None, 0, "decor_none", 0, 0, 1}};
  const std::array huge{DecorItem{DecorMode::Floor, 0, DecorFlameKind::None, 0, "decor_huge", 0, 0, 1}};
  const std::array crate{DecorItem{DecorMode::Floor, 0, DecorFlameKind::None, 0, "decor_crates1", 0, 0, 0.6f}};
  struct Case {
    std::string_view label;
    std::span<const DecorItem> items;
    DecorFrame frame;
    bool built;
  };
  for (const Case& c : std::vector<Case>{{"table with candles", table, wall, true},
                                         {"stacked without a table", candles_alone, wall, false},
                                         {"a missing model", missing, wall, false},
                                         {"scaled below 0.2", huge, wall, false},
                                         {"a floor prop in the rock", crate, {20, 10, 1, 0, 0, -1}, false},
                                         {"a floor prop by the room's end", crate, {39.8f, 15, 1, 0, 0, 1}, false}})
    EXPECT_EQ(build_decor_set(ground, c.items, c.frame, 0.62f, false).has_value(), c.built) << c.label;

  // The table (0.75 wide, scaled 0.8 to a size of 0.6) stands 0.05 clear of the wall, the candles on its top.
  const auto laid = build_decor_set(ground, table, wall, 0.62f, false);
  ASSERT_TRUE(laid && laid->size() == 2);
  const PlacedDecorItem& t = (*laid)[0];
  const PlacedDecorItem& on = (*laid)[1];
  EXPECT_NEAR(t.scale, 0.8f, 1e-5f);
  EXPECT_NEAR(t.x, 20.0f, 1e-5f);
  EXPECT_NEAR(t.z, 10.0f + 0.3f + 0.05f, 1e-5f);
  EXPECT_NEAR(t.height, 0.6f, 1e-5f);
  EXPECT_NEAR(t.radius, 0.3f, 1e-5f);
  EXPECT_NEAR(t.yaw, 0.0f, 1e-5f);
  EXPECT_NEAR(on.x, 20.15f, 1e-5f);
  EXPECT_NEAR(on.z, t.z, 1e-5f);
  EXPECT_NEAR(on.y, t.y + t.height, 1e-5f);
  EXPECT_EQ(on.flame, DecorFlameKind::Candle);
  // The depth bound scales a floor prop down; a model deeper than wide turns 90 degrees; a corner set steps
  // along by half the prop and turns toward the room.
  const auto bounded = build_decor_set(ground, crate, wall, 0.3f, false);
  ASSERT_TRUE(bounded);
  EXPECT_NEAR((*bounded)[0].scale, 0.4f, 1e-5f);
  const std::array long_one{DecorItem{DecorMode::Floor, 0, DecorFlameKind::None, 0, "decor_long", 0, 0, 1.5f}};
  const auto turned = build_decor_set(ground, long_one, wall, std::nullopt, false);
  ASSERT_TRUE(turned);
  EXPECT_NEAR((*turned)[0].yaw, 90.0f, 1e-5f);
  const auto corner = build_decor_set(ground, crate, {10, 10, 1, 0, 0, 1}, 1.05f, true);
  ASSERT_TRUE(corner);
  EXPECT_NEAR((*corner)[0].x, 10.0f + 0.3f + 0.05f, 1e-5f);
  EXPECT_NEAR((*corner)[0].yaw, -22.5f, 1e-5f);
  const auto other_corner = build_decor_set(ground, crate, {40, 10, -1, 0, 0, 1}, 1.05f, true);
  ASSERT_TRUE(other_corner);
  EXPECT_NEAR((*other_corner)[0].yaw, 22.5f, 1e-5f);
}

// Past 48 flames a set with lights is refused whole, while unlit sets still place.
TEST(EnvDecor, TheFlameCapRefusesLitSetsOnly) {
  const PlacedDecorItem candle{DecorFlameKind::Candle, 0.85f, "decor_candles", 20, 15, 0, 1, 0, 0.75f, 0.375f};
  const PlacedDecorItem brazier{DecorFlameKind::Brazier, 0.96f, "decor_brazier", 22, 15, 0, 1, 0, 0.75f, 0.375f};
  const PlacedDecorItem crate{DecorFlameKind::None, 0, "decor_crates1", 24, 15, 0, 1, 0, 0.75f, 0.375f};
  struct Case {
    std::uint32_t flames_before;
    std::vector<PlacedDecorItem> set;
    bool placed;
  };
  for (const Case& c : std::vector<Case>{{0, {candle, brazier}, true},
                                         {47, {candle}, true},
                                         {47, {candle, brazier}, false},
                                         {48, {brazier}, false},
                                         {48, {crate}, true},
                                         {48, {crate, crate}, true}}) {
    DecorPlacement run;
    EnvModelContext ctx = run.context();
    DecorRun placed;
    placed.counts.lit = c.flames_before;
    EXPECT_EQ(spawn_decor_set(ctx, c.set, placed), c.placed) << c.flames_before << " " << c.set.size();
    EXPECT_EQ(run.spawned().size(), c.placed ? c.set.size() + placed.counts.lit - c.flames_before : 0u);
    EXPECT_EQ(placed.occupied.size(), c.placed ? c.set.size() : 0u);
  }
  // A whole level of candle racks and crate piles stops at 48 flames and goes on placing crates.
  const WalledRoom level = many_rooms();
  DecorPlacement run;
  run.contract = decor_contract({"decor_candle_rack", "decor_crates1", "decor_candle_stand", "decor_crates2"});
  const DecorCounts counts = run.place(level);
  EXPECT_EQ(counts.lit, 48u);
  EXPECT_EQ(counts.candles, 48u);
  EXPECT_EQ(run.d.named("V2A decor flame CandleRack") + run.d.named("V2A decor flame Candle"), 48u);
  const auto list = run.spawned();
  std::size_t last_flame = 0, crates_after = 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].name.starts_with("V2A decor flame ")) last_flame = i;
  for (std::size_t i = last_flame; i < list.size(); ++i)
    if (list[i].name.starts_with("V2A dungeon decor decor_crates")) ++crates_after;
  EXPECT_GT(crates_after, 0u) << "unlit sets go on after the last flame";
}

// What a placed prop is: its streamed model, a Structure when it is taller than 1.3, a flame light at its
// flame height; the bookshelf is moved so that its footprint centre sits on the place.
TEST(EnvDecor, APropIsItsStreamedModelWithItsFlameAndFootprint) {
  DecorPlacement run;
  run.contract.models["decor_bookshelf"] = v2a_env::EnvModel{"env/decor/bookshelf.glb", {0, 0, 0}, {2, 3, 1}, {}};
  EnvModelContext ctx = run.context();
  DecorRun placed;
  const std::vector<PlacedDecorItem> set{
      {DecorFlameKind::CandleRack, 0.62f, "decor_candle_rack", 20, 15, 90, 1.2f, 0.25f, 0.9f, 0.45f},
      {DecorFlameKind::None, 0, "decor_bookshelf", 30, 15, 0, 1.0f, 0, 2.25f, 0.75f}};
  ASSERT_TRUE(spawn_decor_set(ctx, set, placed));
  EXPECT_EQ(placed.counts, (DecorCounts{0, 0, 0, 2, 1, 1, 0}));
  std::map<std::string, std::pair<engine::Transform, std::string>> models;
  engine::render::detail::for_each<const engine::Name&, const engine::Transform&, const v2a_env::StreamedScene&,
                                   const engine::ChildOf&>(run.d.world, [&](auto item) {
    auto& [n, t, scene, parent] = item;
    EXPECT_EQ(parent.parent, run.d.root);
    models[n.value] = {t, scene.path};
  });
  ASSERT_EQ(models.size(), 2u);
  const auto& [rack, rack_path] = models.at("V2A dungeon decor decor_candle_rack");
  EXPECT_EQ(rack_path, "v2a://env/decor/decor_candle_rack.glb");
  EXPECT_EQ(rack.translation, (engine::Vec3{20, 0.25f, 15}));
  EXPECT_NEAR(rack.scale.x, 1.2f * 0.75f, 1e-6f);
  EXPECT_NEAR(2.0f * std::atan2(rack.rotation.y, rack.rotation.w), std::numbers::pi_v<float> / 2.0f, 1e-5f);
  const auto& [shelf, shelf_path] = models.at("V2A dungeon decor decor_bookshelf");
  EXPECT_EQ(shelf_path, "v2a://env/decor/bookshelf.glb");
  EXPECT_NEAR(shelf.translation.x, 30.0f - 0.75f, 1e-5f);
  EXPECT_NEAR(shelf.translation.z, 15.0f - 0.375f, 1e-5f);
  std::vector<v2a_env::Structure> structures;
  engine::render::detail::for_each<const v2a_env::Structure&>(run.d.world,
                                                              [&](auto item) { structures.push_back(item); });
  ASSERT_EQ(structures.size(), 1u) << "only the bookshelf is taller than 1.3";
  EXPECT_NEAR(structures[0].min_x, 29.25f, 1e-5f);
  EXPECT_NEAR(structures[0].max_x, 30.75f, 1e-5f);
  EXPECT_NEAR(structures[0].max_z, 15.375f, 1e-5f);
  std::size_t flames = 0;
  engine::render::detail::for_each<const engine::Name&, const engine::Transform&,
                                   const v2a_env::EnvironmentLightAnchor&, ecs::With<v2a_env::AtmosphereEmitter>>(
      run.d.world, [&](auto item) {
        auto& [n, t, a] = item;
        EXPECT_EQ(n.value, "V2A decor flame CandleRack");
        EXPECT_EQ(a.color, (std::array{1.0f, 0.63f, 0.29f}));
        EXPECT_EQ(a.size, 3.4f);
        EXPECT_EQ(a.kind, 4);
        EXPECT_EQ(t.scale, engine::Vec3::splat(0.34f));
        EXPECT_NEAR(t.translation.y, 0.25f + 0.9f * 0.62f, 1e-5f);
        ++flames;
      });
  EXPECT_EQ(flames, 1u);
}

// The walk over a level: the same level twice gives the same props in the same places; another level
// number reorders them; no set repeats within 9; game objects and the scatter's tile rules are kept.
TEST(EnvDecor, TheWalkIsDeterministicSpacedAndKeepsItsTiles) {
  const WalledRoom level = many_rooms();
  DecorPlacement first, again, other;
  const DecorCounts counts = first.place(level);
  EXPECT_GT(counts.corner_sets, 0u);
  EXPECT_GT(counts.wall_sets, 0u);
  EXPECT_GT(counts.floor_scatter, 0u);
  EXPECT_LE(counts.corner_sets, 36u);
  EXPECT_LE(counts.wall_sets, 64u);
  EXPECT_LE(counts.floor_scatter, 48u);
  EXPECT_LE(counts.lit, 48u);
  EXPECT_EQ(counts.lit, counts.candles + counts.braziers);
  EXPECT_EQ(again.place(level), counts);
  EXPECT_EQ(again.spawned(), first.spawned());
  WalledRoom renumbered = level;
  renumbered.captured.level_number = 2;
  other.place(renumbered);
  EXPECT_NE(other.spawned(), first.spawned());

  // One-prop sets stand where their set does: a model name never twice within 9 minus both props' reach.
  const auto list = first.spawned();
  for (std::size_t i = 0; i < list.size(); ++i)
    for (std::size_t j = i + 1; j < list.size(); ++j)
      if (list[i].name == list[j].name &&
          (list[i].name.ends_with("decor_crates1") || list[i].name.ends_with("decor_candle_rack") ||
           list[i].name.ends_with("decor_crates2"))) {
        EXPECT_GE(std::hypot(list[i].t.translation.x - list[j].t.translation.x,
                             list[i].t.translation.z - list[j].t.translation.z),
                  9.0f - 2.0f * 1.2f)
            << list[i].name;
      }

  // A game object keeps the props 1.25 (plus their reach) away.
  DecorPlacement kept;
  for (const auto& s : list) {
    if (!s.name.starts_with("V2A dungeon decor ")) continue;
    ::HostEntity object{};
    object.kind = 3;
    object.x = s.t.translation.x;
    object.z = s.t.translation.z;
    kept.entities.push_back(object);
  }
  kept.place(level);
  for (const auto& s : kept.spawned())
    for (const ::HostEntity& o : kept.entities)
      EXPECT_GE(std::hypot(s.t.translation.x - o.x, s.t.translation.z - o.z), 1.25f) << s.name;

  // Open floor everywhere but a water column every eighth: no scatter on the edge rows and columns nor next
  // to the water.
  WalledRoom open;
  std::fill(open.analysis.floor.begin(), open.analysis.floor.end(), 1);
  for (int r = 0; r < kGridSize; ++r)
    for (int c = 4; c < kGridSize; c += 8) open.analysis.water[static_cast<std::size_t>(r) * kGridSize + c] = 1;
  DecorPlacement scatter;
  scatter.contract = decor_contract({"decor_bones1", "decor_bones2", "decor_bones3", "decor_bones4", "decor_weapons"});
  const DecorCounts scattered = scatter.place(open);
  EXPECT_GT(scattered.floor_scatter, 10u);
  for (const auto& s : scatter.spawned()) {
    const int c = static_cast<int>(std::floor(s.t.translation.x)), r = static_cast<int>(std::floor(s.t.translation.z));
    EXPECT_TRUE(c >= 1 && c <= 110 && r >= 1 && r <= 110) << s.name << " " << c << " " << r;
    for (const int n : {c - 1, c, c + 1}) EXPECT_NE(n % 8, 4) << s.name << " by the water at " << c << " " << r;
  }
}

// The walk visits candidates ascending by order key; candidates of one key keep the order in which they
// were generated, also in lists long enough for an unstable sort to reorder them.
TEST(EnvDecor, EqualOrderKeysKeepTheirGenerationOrder) {
  std::vector<DecorCandidate> walk;
  for (int i = 0; i < 200; ++i)
    walk.push_back({{static_cast<float>(i), 0}, {1, 0}, {0, 1}, static_cast<std::uint32_t>((i * 7) % 3)});
  order_decor_walk(walk);
  ASSERT_EQ(walk.size(), 200u);
  for (std::size_t i = 1; i < walk.size(); ++i) {
    ASSERT_LE(walk[i - 1].order, walk[i].order) << i;
    if (walk[i - 1].order == walk[i].order) {
      EXPECT_LT(walk[i - 1].p.x, walk[i].p.x) << "key " << walk[i].order;
    }
  }
  // Two candidates of one point (the two sides of a corner) have one key and stay in generation order.
  std::vector<DecorCandidate> corner{
      {{5, 7}, {1, 0}, {0, 1}, 9}, {{5, 7}, {0, 1}, {1, 0}, 9}, {{2, 2}, {1, 0}, {0, 1}, 4}};
  order_decor_walk(corner);
  EXPECT_EQ(corner[0].order, 4u);
  EXPECT_EQ(corner[1].t.x, 1.0f);
  EXPECT_EQ(corner[2].t.z, 1.0f);
}

// The shipped environment recipe converts every model that the decor's sets and the wall sconces name, so
// that a converted game shows them.
TEST(EnvDecor, TheShippedRecipeNamesEveryDecorModel) {
  std::ifstream in(SK_SHIPPED_ENV_RECIPE);
  ASSERT_TRUE(in) << SK_SHIPPED_ENV_RECIPE;
  const std::string recipe((std::istreambuf_iterator<char>(in)), {});
  const std::vector<std::string_view> names = decor_model_names();
  EXPECT_EQ(names.size(), 38u);
  for (const std::string_view name : names) EXPECT_TRUE(name.starts_with("decor_")) << name;
  std::vector<std::string_view> wanted = names;
  wanted.push_back("decor_wall_torch");
  for (const std::string_view name : wanted)
    EXPECT_NE(recipe.find(fmt::format("\n[models.{}]\nmodel = \"", name)), std::string::npos) << name;
}

TEST(EnvDetails, OnlyExactlyZeroTurnsTheDecorOff) {
  const char* old = std::getenv("SKARVENDEL_V2A_DECOR");
  const std::string saved = old ? old : "";
  for (const auto& [value, on] : std::vector<std::pair<const char*, bool>>{
           {nullptr, true}, {"0", false}, {"1", true}, {"false", true}, {"off", true}, {" 0", true}, {"", true}}) {
    if (value)
      setenv("SKARVENDEL_V2A_DECOR", value, 1);
    else
      unsetenv("SKARVENDEL_V2A_DECOR");
    EXPECT_EQ(v2a_decor_enabled(), on) << (value ? value : "unset");
  }
  if (old)
    setenv("SKARVENDEL_V2A_DECOR", saved.c_str(), 1);
  else
    unsetenv("SKARVENDEL_V2A_DECOR");
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_env_art
