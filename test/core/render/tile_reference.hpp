#pragma once
// A deliberately naive tile renderer written from the tile format's description, pixel by pixel, that the
// tile renderer tests and benchmarks compare against: it decodes a block into a 32 x 32 grid of present
// pixels, then visits every present pixel, decides its place, its clipping and its mask class on its own,
// and writes it by the light-class table. It also writes the HD light side buffers when asked.
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/blend_tables.hpp"
#include "render/tile_format.hpp"

namespace morvellian::tile_reference {

/// Source byte of every tile pixel, -1 where the kind has no pixel; index r x 32 + c, r from the bottom.
using TileGrid = std::array<int, 32 * 32>;

inline int Width(int r)
{
	return r <= 15 ? 2 * (r + 1) : 2 * (31 - r);
}

inline TileGrid DecodeGrid(TileKind kind, const uint8_t *block, int height)
{
	TileGrid grid;
	grid.fill(-1);
	size_t at = 0;
	const auto take = [&](int r, int c) { grid[r * 32 + c] = block[at++]; };
	switch (kind) {
	case TileKind::Square:
		for (int r = 0; r < height; ++r)
			for (int c = 0; c < 32; ++c)
				take(r, c);
		break;
	case TileKind::TransparentSquare:
		for (int r = 0; r < height; ++r) {
			int c = 0;
			while (c < 32) {
				const int n = static_cast<int8_t>(block[at++]);
				if (n > 0)
					for (int i = 0; i < n; ++i)
						take(r, c++);
				else
					c -= n;
			}
		}
		break;
	case TileKind::LeftTriangle:
	case TileKind::RightTriangle:
	case TileKind::LeftTrapezoid:
	case TileKind::RightTrapezoid: {
		const bool left = kind == TileKind::LeftTriangle || kind == TileKind::LeftTrapezoid;
		const bool trapezoid = kind == TileKind::LeftTrapezoid || kind == TileKind::RightTrapezoid;
		for (int r = 0; r < (trapezoid ? 32 : 31); ++r) {
			const int w = (trapezoid && r >= 16) ? 32 : Width(r);
			for (int i = 0; i < w; ++i)
				take(r, left ? 32 - w + i : i);
		}
		break;
	}
	}
	return grid;
}

enum class Light {
	FullyDark,
	FullyLit,
	PartiallyLit
};

struct HdBuffers {
	uint8_t *tags = nullptr;
	uint8_t *lights = nullptr;
	uint8_t opaqueTag = 0;
	uint8_t blendTag = 0;
	const uint8_t *columnLights = nullptr;
};

/// Draws the tile into `pixels` (pitch bytes per row) inside the region (rx, ry, rw, rh) at (x, y)
/// relative to the region. Returns false when the mask does not accept the kind (and nothing was drawn).
inline bool Draw(uint8_t *pixels, int pitch, int rx, int ry, int rw, int rh, int x, int y, TileKind kind,
    const uint8_t *block, int height, TileMask mask, Light light, const uint8_t *table, const HdBuffers *hd = nullptr)
{
	if (static_cast<int>(mask) > 3)
		return true;
	if (mask == TileMask::Left && kind != TileKind::TransparentSquare && kind != TileKind::LeftTrapezoid)
		return false;
	if (mask == TileMask::Right && kind != TileKind::TransparentSquare && kind != TileKind::RightTrapezoid)
		return false;
	if (static_cast<int>(kind) > 5)
		return true;
	const TileGrid grid = DecodeGrid(kind, block, height);
	for (int r = 0; r < height; ++r) {
		for (int c = 0; c < 32; ++c) {
			const int s = grid[r * 32 + c];
			if (s < 0)
				continue;
			const int px = x + c;
			const int py = y - r;
			if (px < 0 || px >= rw || py < 0 || py >= rh)
				continue;
			bool blended = false;
			if (mask == TileMask::Transparent)
				blended = true;
			else if (mask == TileMask::Left)
				blended = c < 2 * r - 32;
			else if (mask == TileMask::Right)
				blended = c >= 64 - 2 * r;
			const size_t o = static_cast<size_t>(ry + py) * pitch + rx + px;
			uint8_t &d = pixels[o];
			if (light == Light::FullyLit)
				d = blended ? BlendTable[s][d] : static_cast<uint8_t>(s);
			else if (light == Light::PartiallyLit)
				d = blended ? BlendTable[d][table[s]] : table[s];
			else
				d = blended ? BlendTable[0][d] : 0;
			if (hd != nullptr) {
				if (light == Light::FullyDark) {
					hd->tags[o] = 0;
				} else {
					hd->tags[o] = blended ? hd->blendTag : hd->opaqueTag;
					hd->lights[o] = hd->columnLights[c];
				}
			}
		}
	}
	return true;
}

/// A random block of the kind: fixed-size kinds are random bytes; transparent squares get 32 rows of random
/// runs (transparent, drawn, and now and then a run of 0 columns) that add up to exactly 32 columns each.
inline std::vector<uint8_t> RandomBlock(std::mt19937 &rng, TileKind kind)
{
	std::uniform_int_distribution<int> byte(0, 255);
	std::vector<uint8_t> block;
	if (kind != TileKind::TransparentSquare) {
		const size_t size = kind == TileKind::Square ? 1024 : ((kind == TileKind::LeftTrapezoid || kind == TileKind::RightTrapezoid) ? 784 : 512);
		for (size_t i = 0; i < size; ++i)
			block.push_back(static_cast<uint8_t>(byte(rng)));
		return block;
	}
	for (int r = 0; r < 32; ++r) {
		int c = 0;
		while (c < 32) {
			const int n = std::uniform_int_distribution<int>(0, 32 - c)(rng);
			if (byte(rng) % 2 == 0) {
				block.push_back(static_cast<uint8_t>(static_cast<int8_t>(-n)));
			} else if (n > 0) {
				block.push_back(static_cast<uint8_t>(n));
				for (int i = 0; i < n; ++i)
					block.push_back(static_cast<uint8_t>(byte(rng)));
			}
			c += n;
		}
	}
	return block;
}

} // namespace morvellian::tile_reference
