#pragma once
// Shared helpers of the render suites: 8-bit SDL surfaces, a symmetric blend table and random images.
#include <cstdint>
#include <memory>
#include <random>

#include <SDL.h>

#include "engine/blend_tables.hpp"
#include "fixtures/clx/clx_writer.hpp"

namespace morvellian::render_test {

struct SdlSurfaceDeleter {
	void operator()(SDL_Surface *surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SdlSurfaceDeleter>;

inline SurfacePtr MakeSurface(int width, int height)
{
	return SurfacePtr(SDL_CreateRGBSurfaceWithFormat(0, width, height, 8, SDL_PIXELFORMAT_INDEX8));
}

inline uint8_t *Pixel(SDL_Surface *surface, int x, int y)
{
	return static_cast<uint8_t *>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch + x;
}

/// BlendTable[a][b] = (a + b) / 2: symmetric, with [a][a] = a.
inline void FillTestBlendTable()
{
	for (int a = 0; a < 256; ++a)
		for (int b = 0; b < 256; ++b)
			BlendTable[a][b] = static_cast<uint8_t>((a + b) / 2);
}

/// An image of few colours so that runs of every kind occur; about a third of it transparent.
inline clx_fixture::Image RandomImage(std::mt19937 &rng, unsigned width, unsigned height, uint8_t transparent)
{
	clx_fixture::Image image { width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height) };
	std::uniform_int_distribution<int> kind(0, 9);
	std::uniform_int_distribution<int> colour(0, 255);
	uint8_t current = static_cast<uint8_t>(colour(rng));
	for (uint8_t &p : image.pixels) {
		const int k = kind(rng);
		if (k < 3)
			p = transparent;
		else if (k < 7)
			p = current;
		else
			p = current = static_cast<uint8_t>(colour(rng));
		if (p == transparent && k >= 3)
			p = static_cast<uint8_t>(transparent + 1);
	}
	return image;
}

} // namespace morvellian::render_test
