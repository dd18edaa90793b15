// The frame record's entity list keeps what it found between frames (the tiles holding corpses, each
// monster's animation). On the cathedral's first level with its monsters moving, fighting, dying and
// leaving corpses, every tick's list and sprite references must be byte for byte those of the same frame
// found from scratch.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/game/game_test_support.hpp"
#include "core/host_interface/fresh_process.hpp"
#include "core/host_interface/host_ticks.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "host_interface/frame_lists.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_frame.hpp"
#include "host_interface/host_interface.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_combat.hpp"
#include "world_view/corpses.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"

namespace morvellian {
namespace {

using test::TickUntil;

struct FrameLists {
	std::vector<HostEntity> entities;
	std::vector<HostSpriteRef> sprites;
};

FrameLists TakeFrameLists()
{
	const HostFrame &frame = *HostGetFrame();
	FrameLists lists;
	lists.entities.assign(frame.entities, frame.entities + frame.entityCount);
	const std::span<const HostSpriteRef> sprites = HostSpriteRefList();
	lists.sprites.assign(sprites.begin(), sprites.end());
	return lists;
}

bool SameBytes(const auto &a, const auto &b)
{
	return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

void KeptAndFreshListsRun(const test::DataTree &tree)
{
	test::Args args = test::HeroArgs(tree);
	ApplyRenderMode(0);
	HostInitConfig config { 7, args.argc(), args.argv(), 1280, 720 };
	ASSERT_TRUE(HostInit(&config)) << HostLastError();
	const test::ShutdownAtScopeEnd shutdown;
	ASSERT_TRUE(test::TickUntilRunning(test::LocalHeroStands));
	TickUntil([] { return false; }, 20);
	Player &hero = *LocalPlayer();
	test::SeedLevelsAndGame();
	StartNewLvl(hero, LevelChangeEvent::NextLevel, 1);
	ASSERT_TRUE(test::TickUntilRunning([&] { return CurrentLevel == 1 && hero.plrlevel == 1 && ModeOf(hero) == PlayerMode::Stand; }));
	hero._pInvincible = true;
	ASSERT_GT(ActiveMonsterCount, 4U);
	ASSERT_FALSE(CorpseTable().empty());

	// The hero stands beside the first monster, so that it and its neighbours come at him and fight.
	const Monster &first = Monsters[ActiveMonsters[0]];
	hero.position.tile = { static_cast<uint8_t>(first.position.tile.x + 2), first.position.tile.y };
	PlacePlayerOnFreeTile(hero);

	int compared = 0;
	int moved = 0;
	bool corpseSeen = false;
	std::set<uint16_t> animationsSeen;
	std::vector<HostEntity> last;
	for (int tick = 0; tick < 160; ++tick) {
		if (tick == 40 || tick == 80) {
			// Monsters die (their death animation) and corpses lie where they fell (the synthetic monster
			// types leave none of their own).
			for (size_t i = tick / 40; i < ActiveMonsterCount && i < 4; i += 2) {
				Monster &monster = Monsters[ActiveMonsters[i]];
				if (monster.mode != MonsterMode::Death)
					KillMonster(monster, 0, false);
				PlaceCorpse(monster.tile(), static_cast<uint8_t>(1 + i % CorpseTable().size()), static_cast<uint8_t>(i & 7));
			}
		}
		if (tick == 120)
			PlaceCorpse(Monsters[ActiveMonsters[0]].tile(), 0, 0);
		HostTick(50, nullptr);
		const FrameLists kept = TakeFrameLists();
		KeepFrameEntityFindings(false);
		const FrameLists fresh = TakeFrameLists();
		KeepFrameEntityFindings(true);
		ASSERT_TRUE(SameBytes(kept.entities, fresh.entities)) << "tick " << tick << ": the entity lists differ";
		ASSERT_TRUE(SameBytes(kept.sprites, fresh.sprites)) << "tick " << tick << ": the sprite references differ";
		++compared;
		for (const HostEntity &e : kept.entities) {
			if (e.kind == 6)
				corpseSeen = true;
			if (e.kind != 1)
				continue;
			animationsSeen.insert(e.animation);
			for (const HostEntity &before : last) {
				if (before.id == e.id && (before.x != e.x || before.z != e.z))
					++moved;
			}
		}
		last = kept.entities;
	}
	EXPECT_EQ(compared, 160);
	// The run showed what the kept findings depend on changing.
	EXPECT_GT(moved, 0) << "no monster moved";
	EXPECT_GE(animationsSeen.size(), 2U) << "the monsters showed one animation only";
	EXPECT_TRUE(corpseSeen) << "no corpse was listed";
}

TEST(FrameEntityFindingsTest, ListsKeptBetweenFramesAreTheListsFoundFromScratchOnARunningLevel)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	fresh_process::RunWithDeadline(std::chrono::minutes(3), [&] { KeptAndFreshListsRun(tree); });
}

} // namespace
} // namespace morvellian
