#pragma once
// The 8-bit drawing surface of the core and its plain drawing primitives.
//
// A `Surface` is a non-owning view of an 8-bit paletted SDL surface through a clip rectangle (its
// region). Every coordinate given to an operation is relative to the region, and no primitive writes
// outside it. The primitives here: rectangle copies (plain and skipping colour 0), the darkening fill,
// colour blends through the palette's blend table, solid fills and solid or blended lines. Each reports
// what it wrote to the HD light capture (see engine/hd_capture.hpp) so that the host's 3D view stays
// hidden under it.
#include <cstdint>

#include <SDL.h>

#include "utils/rectangle.hpp"

namespace morvellian {

struct Surface {
	/// The SDL surface: 8 bits per pixel, paletted. Not owned.
	SDL_Surface *surface = nullptr;
	/// The clip rectangle inside `surface`; assumed to lie within it.
	SDL_Rect region {};

	Surface() = default;
	explicit Surface(SDL_Surface *sdlSurface)
	    : surface(sdlSurface)
	    , region { 0, 0, sdlSurface != nullptr ? sdlSurface->w : 0, sdlSurface != nullptr ? sdlSurface->h : 0 }
	{
	}
	Surface(SDL_Surface *sdlSurface, SDL_Rect clip)
	    : surface(sdlSurface)
	    , region(clip)
	{
	}

	[[nodiscard]] int w() const { return region.w; }
	[[nodiscard]] int h() const { return region.h; }
	[[nodiscard]] int pitch() const { return surface->pitch; }

	/// The byte of point (x, y) of the region.
	[[nodiscard]] uint8_t *at(int x, int y) const
	{
		return static_cast<uint8_t *>(surface->pixels) + static_cast<ptrdiff_t>(region.y + y) * surface->pitch + region.x + x;
	}
	/// The region's top-left pixel.
	[[nodiscard]] uint8_t *begin() const { return at(0, 0); }

	/// A view of a part of this surface's region; the rectangle is relative to the region and is not clipped.
	[[nodiscard]] Surface subregion(int x, int y, int width, int height) const
	{
		return Surface(surface, SDL_Rect { region.x + x, region.y + y, width, height });
	}
};

/// What a drawing primitive reports of a write (relative to the surface's region): the back buffer's touched
/// area, and in the HD light capture's overlay state the tags under it cleared, so that the 3D view does
/// not show through what the primitive drew.
void NotePrimitiveWritten(const Surface &out, Rectangle rect);

/// Copies a rectangle of the source (relative to its region) to the target point of the destination,
/// clipped to the destination's region.
void BlitSurfaceRect(const Surface &dst, const Surface &src, Rectangle srcRect, Point target);

/// As `BlitSurfaceRect`, but source pixels of colour 0 are left out (transparent).
void BlitSurfaceRectTransparent(const Surface &dst, const Surface &src, Rectangle srcRect, Point target);

/// Darkens the rectangle: every pixel p becomes BlendTable[0][p].
void FillSurfaceRect(const Surface &out, int x, int y, int width, int height);

/// Every pixel p of the rectangle becomes BlendTable[colour][p].
void BlendSurfaceRect(const Surface &out, int x, int y, int width, int height, uint8_t colour);

/// Every pixel p of the rectangle becomes table[p] (a table of 256 colours).
void TranslateSurfaceRect(const Surface &out, Rectangle rect, const uint8_t *table);

/// Fills the rectangle with the colour, row by row.
void FillSurfaceRectRows(const Surface &out, int x, int y, int width, int height, uint8_t colour);

/// Sets `length` pixels to the right of and including the point.
void DrawHorizontalLine(const Surface &out, Point from, int length, uint8_t colour);

/// Sets `length` pixels downward from and including the point.
void DrawVerticalLine(const Surface &out, Point from, int length, uint8_t colour);

/// Sets a frame two pixels thick along the inside of the rectangle (its whole area when it is less than
/// five pixels wide or high), clipped to the region.
void DrawRectangleFrame(const Surface &out, Rectangle rect, uint8_t colour);

/// Blends every pixel of the horizontal line with the colour through the blend table.
void BlendHorizontalLine(const Surface &out, Point from, int length, uint8_t colour);

/// Blends every pixel of the vertical line with the colour through the blend table.
void BlendVerticalLine(const Surface &out, Point from, int length, uint8_t colour);

/// Fills `dst` with `src` at half size: each output pixel is the blend of the blends of the two pixel
/// pairs of its 2 x 2 source block, where a `transparent` pixel takes its partner's value (two stay
/// transparent). A block past the source's last row or column repeats that row or column.
void DownscaleSurfaceByHalf8(const Surface &src, const Surface &dst, uint8_t transparent);

/// Scales a 32-bit surface (colour in bytes 0-2, alpha in byte 3) bilinearly onto the destination's size.
/// The steps are 16.16 fixed point; colours are weighted by alpha, so a transparent pixel lends no colour to
/// its neighbours, and a pixel of alpha 0 is all zero. Reads stay inside the source (its last column and row
/// stand in for the neighbours past the edge). Nothing for a missing, empty or non-32-bit surface.
void ScaleSurfaceBilinear32(const SDL_Surface *source, SDL_Surface *destination);

} // namespace morvellian
