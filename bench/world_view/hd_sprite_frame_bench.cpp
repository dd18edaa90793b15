// Milliseconds per town frame of the generated test level at 1920 x 1080 with ten hero sprites: in the
// render mode "HD 2D" with a sprite index (argument 1) the local hero is queued as an HD sprite in the
// painter's order and nine more are queued after the world view, each over its captured background, and
// the occlusion is resolved at the hand-off to the host; against the same frame in the original graphics
// (argument 0), where the hero and the nine others are drawn as classic sprites. Allocations per frame
// after the first frames are counted too (the goal is zero).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "engine/back_buffer.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/allocations/allocation_counter.hpp"
#include "fixtures/hdpack/hd_pack.hpp"
#include "fixtures/world/world_fixture.hpp"
#include "host_interface/hd_frame_record.hpp"
#include "host_interface/hd_sprites.hpp"
#include "host_interface/host_interface.hpp"
#include "levels/level_grids.hpp"
#include "options/options.hpp"
#include "players/player.hpp"
#include "players/player_graphics.hpp"
#include "render/clx_draw.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_sprite_index.hpp"
#include "view/animation.hpp"
#include "view/view_geometry.hpp"
#include "world_view/game_frame.hpp"
#include "world_view/hd_view_services.hpp"

namespace {

using namespace morvellian;

uint32_t Mode = 2;
uint32_t CurrentMode()
{
	return Mode;
}

/// A pack with the synthetic sprite index only; its sheets are not needed to queue the clips.
std::filesystem::path WritePack()
{
	const std::filesystem::path pack = std::filesystem::temp_directory_path() / ("bench_hd_sprites_" + std::to_string(::getpid()));
	std::filesystem::create_directories(pack);
	std::ofstream(pack / "sprites.txt") << test::hdpack::SpriteIndex();
	return pack;
}

void HdSpriteFrame(benchmark::State &state)
{
	const bool hdSprites = state.range(0) != 0;
	const std::filesystem::path pack = WritePack();
	SetHostRequestedSize(1920, 1080);
	InitEmbeddedDisplay();
	world_fixture::InstallColours();
	OptionsInstance().Graphics.zoomLevel.SetValue(4);
	ComputeViewportGeometry();
	TickFraction = 64;
	world_fixture::TestWorld world;
	world.Install();
	InstallWorldFrame();
	SetGameFrameHooks({ [] { return true; }, [] { return true; }, nullptr, nullptr, nullptr });
	CurrentLevelType = DTYPE_TOWN;
	EmbeddedFlag = true;
	Mode = hdSprites ? 2 : 1;
	SetHostRenderModeSource(CurrentMode);
	ResetHdSpriteIndex();
	SelectHdPack(hdSprites ? pack.string() : std::string(), !hdSprites);

	const Player &hero = *LocalPlayer();
	const Surface buffer(GetBackBufferSdlSurface());
	const auto frame = [&] {
		RenderGameFrame();
		const std::optional<ClxSprite> sprite = GetPlayerCurrentSprite(hero);
		for (int i = 1; i < 10; ++i) {
			const Point at { 200 + i * 150, 300 + (i % 3) * 160 };
			if (!hdSprites || !GetHdViewServices().DrawHdPlayer(hero, at, 0)) {
				if (sprite)
					RenderClxSprite(buffer, at, *sprite);
			}
		}
		PrepareHdFrame(true);
	};
	for (int i = 0; i < 3; ++i)
		frame();
	if (hdSprites && GetHdSpriteRecords().size() != 10)
		state.SkipWithError("the frame did not queue ten HD sprites");
	const uint64_t before = fixtures::allocation_count();
	int64_t frames = 0;
	for (auto _ : state) {
		frame();
		++frames;
	}
	state.counters["allocations"] = benchmark::Counter(static_cast<double>(fixtures::allocation_count() - before) / static_cast<double>(frames));
	state.counters["sprites"] = static_cast<double>(GetHdSpriteRecords().size());

	ResetHdFrameState();
	ResetHdSpriteIndex();
	SelectHdPack("", true);
	SetHostRenderModeSource(nullptr);
	EmbeddedFlag = false;
	SetGameFrameHooks({});
	world.Uninstall();
	ShutdownDisplay();
	std::filesystem::remove_all(pack);
}
BENCHMARK(HdSpriteFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
