// The interface layer of a running game in the 3D view at 1280 x 720: the town and the cathedral's first
// level with its monsters moving, panels opened and closed, the automap, the classic HUD hidden and shown,
// the interface at 1x and enlarged from its canvas.
// In the 3D view a frame clears only what the last frames drew into the view's rows and the layer compares
// only what the frame wrote (the back buffer's write records). Its frame records must be those of the same
// run drawn with every frame recording the whole buffer: two runs of one seed, one each way, record every
// tick's serial (whether it moved), changed rectangle and pixels. In each run the layer's pixels must also be the whole
// conversion of the back buffer, tick by tick.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/game/game_test_support.hpp"
#include "core/host_interface/fresh_process.hpp"
#include "core/host_interface/host_ticks.hpp"
#include "engine/back_buffer.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/datatree/text_files.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "levels/level_grids.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "player_actions/level_changes.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "render/ui_canvas.hpp"
#include "utils/display.hpp"
#include "world_view/game_frame.hpp"

namespace morvellian {
namespace {

using test::TickUntil;

/// FNV-1a over bytes.
uint64_t Hash(const uint8_t *data, size_t size)
{
	uint64_t hash = 14695981039346656037ULL;
	for (size_t i = 0; i < size; ++i) {
		hash ^= data[i];
		hash *= 1099511628211ULL;
	}
	return hash;
}

/// The first pixel (as y * width + x) where the layer is not the whole conversion of the back buffer, or -1.
int64_t FirstUnconvertedPixel(const HostFrame &frame)
{
	const SDL_Surface *surface = GetBackBufferForReading();
	if (surface == nullptr || frame.uiPixels == nullptr || frame.uiWidth != static_cast<uint32_t>(surface->w)
	    || frame.uiHeight != static_cast<uint32_t>(surface->h))
		return 0;
	uint32_t palette[256] {};
	const SDL_Palette *colours = surface->format->palette;
	for (int i = 0; i < 256 && i < colours->ncolors; ++i) {
		const uint8_t rgba[4] = { colours->colors[i].r, colours->colors[i].g, colours->colors[i].b, 255 };
		std::memcpy(&palette[i], rgba, 4);
	}
	const uint32_t transparentRows = ClassicHudHidden ? frame.uiHeight : std::min<uint32_t>(frame.uiHeight, GetViewportHeight());
	const auto *pixels = static_cast<const uint8_t *>(surface->pixels);
	for (uint32_t y = 0; y < frame.uiHeight; ++y) {
		for (uint32_t x = 0; x < frame.uiWidth; ++x) {
			const uint8_t index = pixels[static_cast<size_t>(y) * surface->pitch + x];
			// Colour 0 of the view's rows lets the host's world show through, black of the darkest shade's
			// alpha where a shade covers it.
			uint8_t shade = 0;
			for (const BackBufferShade &s : BackBufferShades())
				if (s.rect.contains({ static_cast<int>(x), static_cast<int>(y) }))
					shade = std::max(shade, s.alpha);
			const uint8_t shaded[4] = { 0, 0, 0, shade };
			uint32_t seeThrough;
			std::memcpy(&seeThrough, shaded, 4);
			const uint32_t expected = y < transparentRows && index == 0 ? seeThrough : palette[index];
			uint32_t actual;
			std::memcpy(&actual, frame.uiPixels + (static_cast<size_t>(y) * frame.uiWidth + x) * 4, 4);
			if (actual != expected)
				return static_cast<int64_t>(y) * frame.uiWidth + x;
		}
	}
	return -1;
}

/// Ticks until the layer's serial stayed for five ticks in a row: the frames after a level's loading fall
/// a tick earlier or later from run to run, so the records start from a settled interface.
bool SettleInterface()
{
	uint32_t serial = HostGetFrame()->uiSerial;
	for (int tick = 0, still = 0; tick < 200; ++tick) {
		HostTick(50, nullptr);
		const uint32_t now = HostGetFrame()->uiSerial;
		still = now == serial ? still + 1 : 0;
		serial = now;
		if (still == 5)
			return true;
	}
	return false;
}

/// One run of the seed: every recorded tick's frame record as a line of the file.
void RecordedRun(const test::DataTree &tree, bool recordedWrites, const std::filesystem::path &records)
{
	test::Args args = test::HeroArgs(tree, "warrior", recordedWrites ? "save1" : "save2", recordedWrites ? "config1" : "config2");
	ApplyRenderMode(0);
	HostInitConfig config { 7, args.argc(), args.argv(), 1280, 720 };
	ASSERT_TRUE(HostInit(&config)) << HostLastError();
	const test::ShutdownAtScopeEnd shutdown;
	SetRecordedFrameWrites(recordedWrites);
	ASSERT_TRUE(test::TickUntilRunning(test::LocalHeroStands));
	TickUntil([] { return false; }, 20);
	ASSERT_TRUE(SettleInterface());
	Player &hero = *LocalPlayer();

	std::ofstream out(records);
	int unconverted = 0;
	// Whether the serial moved since the last tick: how often it moved while a level loaded depends on how
	// the loading's frames fell.
	uint32_t serial = HostGetFrame()->uiSerial;
	const auto record = [&](const char *phase, int ticks) {
		for (int i = 0; i < ticks; ++i) {
			HostTick(50, nullptr);
			const HostFrame &frame = *HostGetFrame();
			out << phase << ' ' << i << ": serial " << (frame.uiSerial != serial ? "moved" : "kept") << " dirty " << frame.uiDirtyX << ',' << frame.uiDirtyY << ' '
			    << frame.uiDirtyWidth << 'x' << frame.uiDirtyHeight << " pixels "
			    << Hash(frame.uiPixels, static_cast<size_t>(frame.uiWidth) * frame.uiHeight * 4) << '\n';
			serial = frame.uiSerial;
			if (const int64_t at = FirstUnconvertedPixel(frame); at >= 0 && ++unconverted <= 3)
				ADD_FAILURE() << phase << " tick " << i << ": the layer differs from the back buffer at " << at % frame.uiWidth << ','
				              << at / frame.uiWidth;
		}
	};
	const auto panels = [&](const char *phase) {
		record(phase, 6);
		OpenPanels.InventoryOpen = true;
		record("inventory", 4);
		OpenPanels.InventoryOpen = false;
		OpenPanels.CharacterPanelOpen = true;
		record("character", 4);
		OpenPanels.CharacterPanelOpen = false;
		record("closed", 4);
		OpenPanels.automap = true;
		record("automap", 4);
		OpenPanels.automap = false;
		ClassicHudHidden = true;
		record("hidden", 4);
		ClassicHudHidden = false;
		record("shown", 4);
	};
	panels("town");

	// The cathedral's first level, the same in both runs.
	test::SeedLevelsAndGame();
	StartNewLvl(hero, LevelChangeEvent::NextLevel, 1);
	ASSERT_TRUE(test::TickUntilRunning([&] { return CurrentLevel == 1 && hero.plrlevel == 1 && ModeOf(hero) == PlayerMode::Stand; }));
	hero._pInvincible = true;
	ASSERT_TRUE(SettleInterface());
	record("cathedral", 40);
	panels("cathedral, still");
	// The interface drawn on its canvas at 1.5x and enlarged into the frame.
	OptionsInstance().Graphics.uiScale.SetValue(6);
	OnUiScaleChanged();
	panels("scaled");
}

TEST(InterfaceRecordsTest, A3DRunDrawnThroughWriteRecordsGivesTheRecordsOfWholeFrames)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	const std::filesystem::path recorded = tree.Dir("out") / "recorded.txt";
	const std::filesystem::path whole = tree.Dir("out") / "whole.txt";
	fresh_process::RunWithDeadline(std::chrono::minutes(3), [&] { RecordedRun(tree, true, recorded); });
	fresh_process::RunWithDeadline(std::chrono::minutes(3), [&] { RecordedRun(tree, false, whole); });

	const std::vector<std::string> a = test::ReadLines(recorded);
	const std::vector<std::string> b = test::ReadLines(whole);
	ASSERT_GT(a.size(), 80U);
	ASSERT_EQ(a.size(), b.size());
	int mismatches = 0;
	for (size_t i = 0; i < a.size() && mismatches < 5; ++i) {
		if (a[i] != b[i]) {
			++mismatches;
			ADD_FAILURE() << "through the write records: " << a[i] << "\nwhole frames:          " << b[i];
		}
	}
}

} // namespace
} // namespace morvellian
