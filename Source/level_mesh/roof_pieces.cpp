/*
 * Appends roof geometry to a LevelMeshBuilder as textured quads and triangles. EmitGabledRoof
 * works in (across, y, along) coordinates and turns them into world axes through one lambda, so
 * the same code serves a ridge along x or along z. It fixes the slope's measurements first, since
 * the shingles, eave boards, ridge cap, gables and barge boards are all placed from them.
 * EmitPyramidRoof needs only four triangles around an apex. Neither function keeps state between
 * calls; the output is what they push into the builder.
 */
#include "level_mesh/roof_pieces.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace morvellian {

namespace {

constexpr float PixelsPerUnit = 39.191833F;

Vec3 Normalised(Vec3 v)
{
	const float length = std::sqrt(Dot(v, v));
	// Written as a negated comparison so that a NaN length also lands here; a zero-length vector
	// gives back the default Vec3 and avoids a division by zero.
	if (!(length > 1e-12F))
		return {};
	return v * (1.0F / length);
}

Vec3 Cross(Vec3 a, Vec3 b)
{
	return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}

/// A quad whose four corners carry texels of their own.
void EmitTexelQuad(LevelMeshBuilder &builder, const std::array<Vec3, 4> &corners, const std::array<TexelPoint, 4> &texels,
    const Vec3 &normal, uint8_t atlasKind, int32_t atlasIndex, uint32_t packed)
{
	// Taken before the four pushes, because the indices below count from the first new vertex. The
	// two triangles share the diagonal from corner 0 to corner 2.
	const auto base = static_cast<uint32_t>(builder.vertices.size());
	for (size_t i = 0; i < 4; ++i) {
		const Vec3 &p = corners[i];
		builder.vertices.push_back({ { p.x, p.y, p.z, 0, 0, normal.x, normal.y, normal.z, packed, 0 }, atlasKind, atlasIndex,
		    texels[i].u, texels[i].v });
	}
	for (const uint32_t i : { 0U, 1U, 2U, 0U, 2U, 3U })
		builder.indices.push_back(base + i);
}

} // namespace

void EmitGabledRoof(LevelMeshBuilder &builder, float x0, float z0, float x1, float z1, float eaveY, float slope, float maxRise,
    int32_t roofSquareIndex, int32_t gableWallIndex, float gableTexelOffset)
{
	// The ridge follows the longer side. K and J are the ends along it, C is the middle across it
	// and half the distance from there to the roof's outer edge.
	const bool ridgeAlongX = (x1 - x0) >= (z1 - z0);
	const float K = ridgeAlongX ? x0 : z0;
	const float J = ridgeAlongX ? x1 : z1;
	const float acrossLow = ridgeAlongX ? z0 : x0;
	const float acrossHigh = ridgeAlongX ? z1 : x1;
	const float C = (acrossLow + acrossHigh) * 0.5F;
	const float half = (acrossHigh - acrossLow) * 0.5F;
	// (across, y, along) to world.
	const auto at = [ridgeAlongX](float across, float y, float along) {
		return ridgeAlongX ? Vec3 { along, y, across } : Vec3 { across, y, along };
	};
	// Serves for normals too, because the axis swap has no offset: a direction passes through it
	// just as a point does.
	const auto direction = [&at](float across, float y, float along) { return Normalised(at(across, y, along)); };

	// The gable walls' sides stand half a unit inside the roof's edge, and the slope meets eaveY
	// there. The floor of 0.2 keeps rise / run from dividing by zero on a very narrow roof.
	const float run = std::max(half - 0.5F, 0.2F);
	const float rise = std::min(run * slope, maxRise);
	const float ridgeY = eaveY + rise;
	const float k = rise / run;
	// The slope runs on past the wall line, so the outer edge hangs below the eaves. With half 3
	// and slope 1 under a high maxRise, run and rise are 2.5, the ridge is at eaveY + 2.5 and the
	// edge at eaveY - 0.5.
	const float edgeY = ridgeY - k * half;
	const float drop = ridgeY - edgeY;
	const float slopeLength = std::sqrt(drop * drop + half * half);
	// About one course per unit of slope, at least one because the count is a divisor. A slope
	// 4.243 long gives 5 courses of 27.15 texels each; the 0.001 stops a rounding error from
	// adding a course to an exact length.
	const int courses = std::max(1, static_cast<int>(std::ceil(slopeLength - 0.001F)));
	const float texelsPerCourse = 32.0F * slopeLength / static_cast<float>(courses);

	// Unit segments along the ridge.
	struct Segment {
		float start, end, uEnd;
	};
	std::vector<Segment> segments;
	// The last segment may be shorter than a unit, and its uEnd shrinks with it so that the
	// texture isn't squeezed: a ridge of 2.5 units ends in a segment with uEnd 15.98.
	for (float m = K; m < J - 0.001F; m += 1.0F) {
		const float end = std::min(J, m + 1.0F);
		segments.push_back({ m, end, (end - m) * 32.0F - 0.02F });
	}

	for (const float s : { -1.0F, 1.0F }) {
		// At right angles to the slope: going outwards by half lowers the surface by drop, and (s
		// * drop, half) has a zero dot product with (s * half, -drop).
		const Vec3 normal = direction(s * drop, half, 0);
		// Texture row at a course's upper edge; the lower edge is at 31.98. At 27.15 texels per
		// course this is 4.87, which keeps 32 texels to a unit of slope.
		const float vIn = std::max(32.0F - texelsPerCourse + 0.02F, 0.02F);
		for (const Segment &seg : segments) {
			for (int i = 0; i < courses; ++i) {
				const float outer = (1.0F - static_cast<float>(i) / static_cast<float>(courses)) * half;
				const float inner = (1.0F - static_cast<float>(i + 1) / static_cast<float>(courses)) * half;
				// Brightens from 0.85 at the eaves to 1.05 at the ridge. The divisor is held at 1
				// or more for a roof with a single course.
				const float shade = 0.85F + 0.2F * static_cast<float>(i) / static_cast<float>(std::max(courses - 1, 1));
				EmitQuad(builder, at(C + s * outer, ridgeY - k * outer, seg.start), at(C + s * outer, ridgeY - k * outer, seg.end),
				    at(C + s * inner, ridgeY - k * inner, seg.end), at(C + s * inner, ridgeY - k * inner, seg.start), 0.02F, 31.98F,
				    seg.uEnd, vIn, normal, AtlasFloorSquare, roofSquareIndex, ShadeBits(shade));
			}
		}
		for (const Segment &seg : segments) {
			EmitQuad(builder, at(C + s * half, edgeY, seg.start), at(C + s * half, edgeY, seg.end), at(C + s * half, edgeY - 0.14F, seg.end),
			    at(C + s * half, edgeY - 0.14F, seg.start), 0.02F, 2, seg.uEnd, 6, direction(s, 0, 0), AtlasFloorSquare, roofSquareIndex,
			    0x4600);
		}
	}

	for (const Segment &seg : segments) {
		for (const float o : { -1.0F, 1.0F }) {
			EmitQuad(builder, at(C + 0.16F * o, ridgeY - 0.04F, seg.start), at(C + 0.16F * o, ridgeY - 0.04F, seg.end),
			    at(C, ridgeY + 0.08F, seg.end), at(C, ridgeY + 0.08F, seg.start), 0.02F, 20, seg.uEnd, 26, direction(o, 1, 0),
			    AtlasFloorSquare, roofSquareIndex, 0x4F00);
		}
	}

	const float V = static_cast<float>(wallTexelHeight - 1);
	// Texture rows count downwards, so a higher point takes a smaller row. The clamp repeats the
	// top row on gables taller than the wall tile instead of reading outside it.
	const auto gableV = [&](float y) { return std::clamp(V - ((y - eaveY) * PixelsPerUnit + gableTexelOffset), 0.0F, V); };
	for (const float P : { K + 0.5F, J - 0.5F }) {
		const float q = P < (K + J) * 0.5F ? -1.0F : 1.0F;
		const Vec3 normal = direction(0, 0, q);
		for (float t = -run; t < run - 0.001F; t += 1.0F) {
			const float stripEnd = std::min(run, t + 1.0F);
			std::vector<std::pair<float, float>> pieces;
			// The strip across the ridge line is split at 0 so that the gable has a vertex at its
			// peak. With run 2.5 the strip from -0.5 to 0.5 becomes two pieces; left whole, its
			// top would be a flat line below the ridge.
			if (t < 0 && stripEnd > 0) {
				pieces = { { t, 0.0F }, { 0.0F, stripEnd } };
			} else {
				pieces = { { t, stripEnd } };
			}
			for (const auto &[a, b] : pieces) {
				if (b - a < 0.001F)
					continue;
				// Measured from the strip's start, not the piece's, so the texture carries on
				// across the split: 0.02 to 15.98, then 16.02 to 31.98.
				const float ua = (a - t) * 32.0F + 0.02F;
				const float ub = std::max((b - t) * 32.0F - 0.02F, ua);
				const float topA = ridgeY - k * std::fabs(a);
				const float topB = ridgeY - k * std::fabs(b);
				EmitTexelQuad(builder, { at(C + a, eaveY, P), at(C + b, eaveY, P), at(C + b, topB, P), at(C + a, topA, P) },
				    { TexelPoint { ua, gableV(eaveY) }, TexelPoint { ub, gableV(eaveY) }, TexelPoint { ub, gableV(topB) },
				        TexelPoint { ua, gableV(topA) } },
				    normal, AtlasWallTile, gableWallIndex, 0xB300);
			}
		}
		// The barge boards hang at the roof's very end, half a unit outside the gable wall at P.
		const float R = q < 0 ? K : J;
		for (const float o : { -1.0F, 1.0F }) {
			EmitQuad(builder, at(C, ridgeY, R), at(C + o * half, edgeY, R), at(C + o * half, edgeY - 0.14F, R), at(C, ridgeY - 0.14F, R),
			    0.02F, 2, 30, 6, normal, AtlasFloorSquare, roofSquareIndex, 0x4600);
		}
	}
}

void EmitPyramidRoof(LevelMeshBuilder &builder, float x0, float z0, float x1, float z1, float baseY, float apexY,
    int32_t roofSquareIndex)
{
	const std::array<Vec3, 4> base { Vec3 { x0, baseY, z0 }, Vec3 { x1, baseY, z0 }, Vec3 { x1, baseY, z1 }, Vec3 { x0, baseY, z1 } };
	const Vec3 apex { (x0 + x1) * 0.5F, apexY, (z0 + z1) * 0.5F };
	for (size_t i = 0; i < 4; ++i) {
		const Vec3 &a = base[i];
		const Vec3 &b = base[(i + 1) % 4];
		Vec3 normal = Normalised(Cross(b - a, apex - a));
		// With this corner order the cross product points down and inwards: the first side gives
		// (0, -w * d / 2, w * h) for width w, depth d and height h. Turning it round makes it face
		// up and outwards when the apex is above the base.
		if (normal.y < 0)
			normal = normal * -1.0F;
		EmitTriangle(builder, a, b, apex, { 0.02F, 31.98F }, { 31.98F, 31.98F }, { 16, 0.02F }, normal, AtlasFloorSquare, roofSquareIndex,
		    0x6600);
	}
}

} // namespace morvellian
