// The portal module in the host app over the fake core: the core's town portal and red portal records get
// aperture cards of their colour above their entity roots, shown in a game, and the frame's report lists
// both; the clock follows the core's tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/world/entities/game_entity.hpp"
#include "app/interface/loading/loading.hpp"
#include "app/world/portal/portal_clock.hpp"
#include "app/world/portal/portal_material.hpp"
#include "app/world/portal/portal_plugin.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/render/world_query.hpp"
#include "fake_core_app.hpp"

namespace skarvendel_host::app::portal {
namespace {

class PortalAppTest : public FakeCoreAppTest {};

TEST_F(PortalAppTest, PortalRecordsGetCardsOfTheirColourAndAreReported) {
  auto& app = build(offscreen());
  auto& s = fake_core::state();
  s.tick_result.running = 1;
  s.frame.anchorX = 20.5f;
  s.frame.anchorZ = 20.5f;
  HostEntity hero{};
  hero.id = 1;
  hero.flags = HostEntityFlagLocalHero;
  hero.x = hero.z = 20.5f;
  HostEntity town{};
  town.id = 0x05000001;
  town.kind = 5;
  town.type = kTownPortalType;
  town.x = 22.5f;
  town.z = 20.5f;
  HostEntity quest = town;
  quest.id = 0x05000002;
  quest.type = kRedPortalType;
  quest.x = 18.5f;
  s.entities_for_frame = {hero, town, quest};
  s.frame.entities = s.entities_for_frame.data();
  s.frame.entityCount = static_cast<std::uint32_t>(s.entities_for_frame.size());
  for (int i = 0; i < 20 && loading::loading_holds_core(app.world()); ++i) app.update();
  for (int i = 0; i < 4; ++i) app.update();

  auto& world = app.world();
  const auto& assets = world.resource<PortalAssets>();
  std::vector<std::pair<std::uint32_t, bool>> cards;  // core id, red material
  engine::render::detail::for_each<const Aperture&, const ecs::ChildOf&, const engine::MeshMaterial3d<PortalMaterial>&,
                                   const engine::Visibility&>(world, [&](auto item) {
    auto [marker, link, material, visibility] = item;
    EXPECT_NE(visibility, engine::Visibility::Hidden);
    cards.emplace_back(world.get<entities::GameEntity>(link.parent)->id, material.handle == assets.red);
  });
  std::sort(cards.begin(), cards.end());
  EXPECT_EQ(cards, (std::vector<std::pair<std::uint32_t, bool>>{{0x05000001, false}, {0x05000002, true}}));
  const nlohmann::json report = portal_report(world.resource<PortalSceneStats>());
  EXPECT_EQ(report["selected_portals"], 2);
  const PortalClock& clock = world.resource<PortalClock>();
  EXPECT_TRUE(clock.initialised);
  EXPECT_EQ(clock.last_tick, world.resource<SceneState>().tick);
}

}  // namespace
}  // namespace skarvendel_host::app::portal
