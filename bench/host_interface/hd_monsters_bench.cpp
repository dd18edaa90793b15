// A dungeon frame's monsters in the HD 2D mode against the same monsters drawn classic: 30 monsters of
// three types, one of them with a unique of its own colours.
//   BM_HdMonsters: the overlay's frame start (with the pin update) and each monster's look lookup, pose
//     and queued HD sprite.
//   BM_ClassicMonsters: each monster's classic sprite rendered into the back buffer.
// Run a release build: host_interface_bench --benchmark_filter=Monsters
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/back_buffer.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/clx/clx_writer.hpp"
#include "host_interface/hd_monsters.hpp"
#include "host_interface/hd_tile_services.hpp"
#include "host_interface/host_interface.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "render/clx_draw.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_sprite_index.hpp"
#include "world_view/hd_view_services.hpp"

namespace morvellian {
namespace {

// Each benchmark builds a Scene, which fills the game's global monster tables and sets up the
// display, then times one frame's worth of monsters over and over. The HD run asks the view
// services to draw each monster between a frame start and a reset. The classic run reads the same
// Monsters entries and draws their sprites itself. Both use the same 640 x 352 region and screen
// points and count monsters as items, so their item rates compare directly.
constexpr int MonsterCount = 30;
constexpr int TypeCount = 3;

uint32_t Hd2DMode()
{
	return 2;
}

// Makes 8 lists, one per facing, of 10 identical 96 x 96 frames in a single colour. The Scene
// repeats these numbers in anims[0], frameCount and the sheet's list count, so they must change
// together.
std::vector<uint8_t> StandSheet(uint8_t colour)
{
	std::vector<std::vector<uint8_t>> lists;
	for (int d = 0; d < 8; d++) {
		std::vector<std::vector<uint8_t>> frames;
		for (int f = 0; f < 10; f++)
			frames.push_back(clx_fixture::EncodeFrame({ 96, 96, std::vector<uint8_t>(96 * 96, colour) }, std::nullopt));
		lists.push_back(clx_fixture::MakeList(frames));
	}
	return clx_fixture::MakeSheet(lists);
}

/// The level's three monster types and 30 monsters standing in a row, with an HD pack of their looks.
class Scene {
public:
	Scene()
	{
		// The process id keeps two runs at the same time from sharing, or deleting, each other's
		// pack.
		pack = std::filesystem::temp_directory_path() / ("hd_monsters_bench_" + std::to_string(::getpid()));
		std::filesystem::create_directories(pack);
		static const char *names[] = { "Zombie\\Zombie", "Fallen\\Fallen", "Skelaxe\\Skelaxe" };
		std::ofstream sprites(pack / "sprites.txt");
		for (const char *look : { "zombie", "zombie+u_gharbad", "fallen", "skelaxe" }) {
			for (const char *pose : { "stand", "walk", "attack", "hit", "death" }) {
				for (const char *d : { "s", "sw", "w", "nw", "n", "ne", "e", "se" })
					sprites << "clip monster/" << look << "/" << pose << "/" << d << " hd/" << look << ".png 10 5 256 256 128 240 1\n";
			}
		}
		// Closing flushes the buffered lines, so the index is complete on disk before SelectHdPack
		// is given the folder.
		sprites.close();
		SetHostRequestedSize(640, 480);
		InitEmbeddedDisplay();
		SelectHdPack(pack.string(), false);
		SetHostRenderModeSource(Hd2DMode);
		EmbeddedFlag = true;
		InstallHdTileServices();
		MonsterSpriteNames.assign(std::begin(names), std::end(names));
		MonsterTypeTable.assign(TypeCount, MonsterTypeRecord {});
		UniqueMonsterTable.assign(1, UniqueMonsterRecord {});
		UniqueMonsterTable[0].trnName = "Monsters\\Zombie\\Gharbad.trn";
		CurrentLevel = 3;
		CurrentLevelType = DTYPE_CATHEDRAL;
		// Slot, type id, sprite index and sheet all share the number t: slot 1 leads to type 1,
		// the name Fallen\\Fallen and a sheet of colour 41.
		for (int t = 0; t < TypeCount; t++) {
			MonsterTypeTable[static_cast<size_t>(t)].spriteIndex = static_cast<uint16_t>(t);
			sheets.push_back(StandSheet(static_cast<uint8_t>(40 + t)));
			LevelMonsterTypes[static_cast<size_t>(t)] = {};
			LevelMonsterTypes[static_cast<size_t>(t)].typeId = static_cast<int16_t>(t);
			// The pointer stays good while sheets grows, because moving an inner vector keeps its
			// heap buffer at the same address.
			LevelMonsterTypes[static_cast<size_t>(t)].anims[0] = { sheets.back().data(), 8, 96, 10, 3 };
		}
		LevelMonsterTypeCount = TypeCount;
		for (int i = 0; i < MonsterCount; i++) {
			Monster &m = Monsters[static_cast<size_t>(i)];
			m = Monster {};
			// Type, facing and frame cycle separately: monster 13 gets type 1, facing 5, tile (23,
			// 20) and frame 3.
			m.typeSlot = static_cast<uint8_t>(i % TypeCount);
			m.facing = static_cast<uint8_t>(i % 8);
			m.position.tile = { static_cast<uint8_t>(10 + i), 20 };
			m.anim.sprites = ClxSpriteSheet(sheets[m.typeSlot].data(), 8).list(m.facing);
			m.anim.frameCount = 10;
			m.anim.ticksPerFrame = 3;
			m.anim.frame = static_cast<int8_t>(i % 10);
			ActiveMonsters[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
		}
		// Set after the loop, which resets each Monster. Monster 0 is in slot 0, so the unique is
		// a zombie, and its id is the index of the one row in UniqueMonsterTable.
		Monsters[0].uniqueId = 0;
		Monsters[0].uniqueTrn.assign(256, 7);
		ActiveMonsterCount = MonsterCount;
	}
	~Scene()
	{
		// The benchmark library may call a function several times to settle its iteration count,
		// so the globals must be ready for another Scene. The counts drop to zero before sheets is
		// freed, which happens after this body.
		ActiveMonsterCount = 0;
		LevelMonsterTypeCount = 0;
		EmbeddedFlag = false;
		SelectHdPack("", true);
		SetHostRenderModeSource(nullptr);
		ShutdownDisplay();
		std::filesystem::remove_all(pack);
	}
	// All 30 monsters fit in one row, with x from 16 to 538 and y at 120; index 30 would start a
	// second row at y 160.
	static Point ScreenPoint(int i) { return { 16 + 18 * (i % 30), 120 + 40 * (i / 30) }; }

	std::filesystem::path pack;
	std::vector<std::vector<uint8_t>> sheets;
};

void BM_HdMonsters(benchmark::State &state)
{
	Scene scene;
	const Surface world(GetBackBufferSdlSurface(), SDL_Rect { 0, 0, 640, 352 });
	HdViewServices &hd = GetHdViewServices();
	for (auto _ : state) {
		hd.HdSpritesBeginFrame(world, true);
		int drawn = 0;
		for (int i = 0; i < MonsterCount; i++)
			drawn += hd.DrawHdMonster(static_cast<size_t>(i), Scene::ScreenPoint(i), false, 3) ? 1 : 0;
		// A monster left to the classic path would make the HD time look too short, so a miss is
		// reported as an error.
		if (drawn != MonsterCount)
			state.SkipWithError("a monster stayed classic");
		hd.ResetHdSpriteFrame();
	}
	state.SetItemsProcessed(state.iterations() * MonsterCount);
}
BENCHMARK(BM_HdMonsters);

void BM_ClassicMonsters(benchmark::State &state)
{
	Scene scene;
	const Surface world(GetBackBufferSdlSurface(), SDL_Rect { 0, 0, 640, 352 });
	for (auto _ : state) {
		for (int i = 0; i < MonsterCount; i++) {
			const Monster &m = Monsters[static_cast<size_t>(i)];
			RenderClxSprite(world, Scene::ScreenPoint(i), m.anim.sprites->ClxSpriteAt(static_cast<uint32_t>(m.anim.frame)));
		}
		// Makes the compiler treat the written pixels as read, so it can't drop the drawing.
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * MonsterCount);
}
BENCHMARK(BM_ClassicMonsters);

} // namespace
} // namespace morvellian
