#pragma once
// Shared by the world view suites: the embedded display at a size and zoom with the fixture's level and
// colours, the frame read back through the host frame record, its hash, and a PNG of it for review.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <png.h>

#include "engine/back_buffer.hpp"
#include "view/animation.hpp"
#include "view/view_geometry.hpp"
#include "world_view/game_frame.hpp"
#include "fixtures/world/world_fixture.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_frame.hpp"
#include "host_interface/host_interface.hpp"
#include "options/options.hpp"

namespace morvellian::test {

/// The display, the level and the frame hooks of one drawing size and zoom.
class WorldFrame {
public:
	WorldFrame(int width, int height, int zoom)
	{
		SetHostRequestedSize(width, height);
		InitEmbeddedDisplay();
		world_fixture::InstallColours();
		OptionsInstance().Graphics.zoomLevel.SetValue(zoom);
		OptionsInstance().Gameplay.smoothMovement.SetValue(true);
		OptionsInstance().Graphics.perPixelLighting.SetValue(false);
		ComputeViewportGeometry();
		TickFraction = 64;
		world.Install();
		// The view hooks follow the level's view tile and the local player.
		InstallWorldFrame();
		previousHooks_ = SetGameFrameHooks({ [] { return true; }, [] { return true; }, nullptr, nullptr, nullptr });
	}
	~WorldFrame()
	{
		SetGameFrameHooks(previousHooks_);
		world.Uninstall();
		ShutdownDisplay();
	}
	WorldFrame(const WorldFrame &) = delete;
	WorldFrame &operator=(const WorldFrame &) = delete;

	/// The frame as the host reads it.
	static const HostFrame &ReadBack()
	{
		UpdateHostUiLayer();
		return *HostGetFrame();
	}

	world_fixture::TestWorld world;

private:
	GameFrameHooks previousHooks_;
};

/// FNV-1a over the RGBA layer.
inline uint64_t HashFrame(const HostFrame &frame)
{
	uint64_t hash = 14695981039346656037ULL;
	const size_t size = static_cast<size_t>(frame.uiWidth) * frame.uiHeight * 4;
	for (size_t i = 0; i < size; ++i) {
		hash ^= frame.uiPixels[i];
		hash *= 1099511628211ULL;
	}
	return hash;
}

/// Writes the frame as a PNG into the folder named by SK_WORLD_FRAME_PNG_DIR, when it is set.
inline void WriteFramePngForReview(const HostFrame &frame, const std::string &name)
{
	const char *folder = std::getenv("SK_WORLD_FRAME_PNG_DIR");
	if (folder == nullptr)
		return;
	const std::string path = std::string(folder) + "/" + name + ".png";
	std::FILE *file = std::fopen(path.c_str(), "wb");
	if (file == nullptr)
		return;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	png_init_io(png, file);
	png_set_IHDR(png, info, frame.uiWidth, frame.uiHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
	    PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	for (uint32_t y = 0; y < frame.uiHeight; ++y)
		png_write_row(png, const_cast<png_bytep>(frame.uiPixels + static_cast<size_t>(y) * frame.uiWidth * 4));
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	std::fclose(file);
}

} // namespace morvellian::test
