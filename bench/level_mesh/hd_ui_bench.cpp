// A 640 x 480 interface frame on the back buffer (a control panel, 40 item icons and 200 glyphs, each a
// registered interface sprite with an HD frame) and its end-of-frame visibility step, with the HD
// interface's layer tracking on against the same frame with no render hooks installed.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/back_buffer.hpp"
#include "engine/host_render_hooks.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/clx/clx_writer.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_sprite.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_ui.hpp"

using namespace morvellian;

namespace {

uint32_t HdRenderMode() { return 2; }

struct Scene {
	Scene()
	{
		// Each frame line names a sprite registered below, with forward slashes and no file
		// extension, and its last two numbers repeat the pixel size of the matching block list,
		// such as 28 28 for the icon.
		pack.WriteFile("p/ui.txt",
		    "sheet 0 ui/interface.png 1024 1024\n"
		    "frame ctrlpan/panel8 0 0 0 0 640 144\n"
		    "frame data/inv/objcurs#0 0 0 0 200 28 28\n"
		    "frame fonts/glyphs 0 0 100 200 8 12\n");
		SetScreenSize(640, 480);
		InitPaletteAndBackBuffer();
		EmbeddedFlag = true;
		SetHostRenderModeSource(HdRenderMode);
		SelectHdPack(pack.Dir("p").string(), false);
		OptionsInstance().Graphics.hdGraphics.SetValue(true);
		InitHdUi();
		// Read after InitHdUi, so that it keeps the hooks in place once setup is done; both
		// benchmarks set the global from this copy.
		hooks = InstalledHostRenderHooks;
		Register("ctrlpan\\panel8.cel", panel);
		Register("data\\inv\\objcurs#0", icon);
		Register("fonts\\glyphs.clx", glyph);
	}

	// Passes the address of the vector's own bytes, the same address DrawFrame draws from, so the
	// three lists must not be resized or replaced afterwards.
	void Register(const char *path, const std::vector<uint8_t> &list) const
	{
		if (hooks != nullptr)
			hooks->onSpriteDataLoaded(path, list.data(), list.size(), 0);
	}

	void DrawFrame() const
	{
		const Surface out = GetBackBufferSurface();
		RenderClxSprite(out, { 0, 479 }, ClxSpriteList(panel.data())[0]);
		// Ten icons to a row, 29 pixels apart for a width of 28: the last one, i = 39, lands at x
		// 581, y 147.
		for (int i = 0; i < 40; ++i)
			RenderClxSprite(out, { 320 + i % 10 * 29, 60 + i / 10 * 29 }, ClxSpriteList(icon.data())[0]);
		for (int i = 0; i < 200; ++i)
			RenderClxSprite(out, { 20 + i % 40 * 9, 200 + i / 40 * 13 }, ClxSpriteList(glyph.data())[0]);
		const SDL_Surface *back = GetBackBufferForReading();
		// Called directly and not through the hooks, so the frame without hooks pays for this step
		// too.
		HdUiFinishFrame(static_cast<const uint8_t *>(back->pixels), back->pitch, back->w, back->h);
	}

	test::DataTree pack;
	const HostRenderHooks *hooks = nullptr;
	std::vector<uint8_t> panel = clx_fixture::BlockList(640, 144, 1, 40, std::nullopt);
	std::vector<uint8_t> icon = clx_fixture::BlockList(28, 28, 1, 120, std::nullopt);
	std::vector<uint8_t> glyph = clx_fixture::BlockList(8, 12, 1, 200, 0);
};

Scene &TheScene()
{
	static Scene scene;
	return scene;
}

void BM_InterfaceFrameWithLayerTracking(benchmark::State &state)
{
	Scene &scene = TheScene();
	InstalledHostRenderHooks = scene.hooks;
	for (auto _ : state) {
		scene.DrawFrame();
		benchmark::DoNotOptimize(GetHdUiTracker().layers().size());
	}
	state.counters["layers"] = static_cast<double>(GetHdUiTracker().layers().size());
}
BENCHMARK(BM_InterfaceFrameWithLayerTracking);

void BM_InterfaceFrameWithoutHooks(benchmark::State &state)
{
	Scene &scene = TheScene();
	// Cleared only after TheScene(), because the first call runs the whole setup and copies this
	// global; when this benchmark runs alone, that first call is the one above.
	InstalledHostRenderHooks = nullptr;
	for (auto _ : state) {
		scene.DrawFrame();
		benchmark::ClobberMemory();
	}
	InstalledHostRenderHooks = scene.hooks;
}
BENCHMARK(BM_InterfaceFrameWithoutHooks);

} // namespace

BENCHMARK_MAIN();
