#include "palette/blend_builder.hpp"

#include <algorithm>
#include <vector>

#include "engine/blend_tables.hpp"

namespace morvellian {

namespace {

struct ColourPoint {
	std::array<int, 3> c;
	uint8_t index;
};

/// A k-d tree over the palette colours that take part in the nearest-colour search. The tree is stored
/// in place: the median of each sub-range is its node, split on the channel of widest spread.
class ColourTree {
public:
	void Build(std::span<const SDL_Color, 256> palette, int skipFirst, int skipLast)
	{
		points_.clear();
		for (int i = 0; i < 256; ++i) {
			if (skipFirst >= 0 && i >= skipFirst && i <= skipLast)
				continue;
			points_.push_back({ { palette[i].r, palette[i].g, palette[i].b }, static_cast<uint8_t>(i) });
		}
		axes_.assign(points_.size(), 0);
		BuildRange(0, points_.size());
	}

	/// Index of the nearest colour; equal distances go to the lower palette index.
	[[nodiscard]] uint8_t Nearest(const std::array<int, 3> &target) const
	{
		Best best { INT32_MAX, 0 };
		Search(0, points_.size(), target, best);
		return best.index;
	}

private:
	struct Best {
		int distance;
		uint8_t index;
	};

	void BuildRange(std::size_t begin, std::size_t end)
	{
		if (end - begin <= 1)
			return;
		int axis = 0;
		int widest = -1;
		for (int a = 0; a < 3; ++a) {
			auto [lo, hi] = std::minmax_element(points_.begin() + begin, points_.begin() + end,
			    [a](const ColourPoint &x, const ColourPoint &y) { return x.c[a] < y.c[a]; });
			if (hi->c[a] - lo->c[a] > widest) {
				widest = hi->c[a] - lo->c[a];
				axis = a;
			}
		}
		const std::size_t mid = begin + (end - begin) / 2;
		std::nth_element(points_.begin() + begin, points_.begin() + mid, points_.begin() + end,
		    [axis](const ColourPoint &x, const ColourPoint &y) { return x.c[axis] < y.c[axis]; });
		axes_[mid] = static_cast<uint8_t>(axis);
		BuildRange(begin, mid);
		BuildRange(mid + 1, end);
	}

	void Search(std::size_t begin, std::size_t end, const std::array<int, 3> &target, Best &best) const
	{
		if (begin >= end)
			return;
		const std::size_t mid = begin + (end - begin) / 2;
		const ColourPoint &p = points_[mid];
		int d = 0;
		for (int a = 0; a < 3; ++a)
			d += (p.c[a] - target[a]) * (p.c[a] - target[a]);
		if (d < best.distance || (d == best.distance && p.index < best.index))
			best = { d, p.index };
		if (end - begin == 1)
			return;
		const int axis = axes_[mid];
		const int delta = target[axis] - p.c[axis];
		// Points on the split plane may sit on either side, so a tie must search both.
		if (delta <= 0) {
			Search(begin, mid, target, best);
			if (delta * delta <= best.distance)
				Search(mid + 1, end, target, best);
		} else {
			Search(mid + 1, end, target, best);
			if (delta * delta <= best.distance)
				Search(begin, mid, target, best);
		}
	}

	std::vector<ColourPoint> points_;
	std::vector<uint8_t> axes_;
};

ColourTree Tree;
int LastSkipFirst = -1;
int LastSkipLast = -1;

uint8_t BlendOf(std::span<const SDL_Color, 256> palette, int a, int b)
{
	if (a == b)
		return static_cast<uint8_t>(a);
	const SDL_Color &ca = palette[a];
	const SDL_Color &cb = palette[b];
	return Tree.Nearest({ (ca.r + cb.r) >> 1, (ca.g + cb.g) >> 1, (ca.b + cb.b) >> 1 });
}

uint16_t PairEntry(int hi, int lo)
{
	return static_cast<uint16_t>((BlendTable[0][hi] << 8) | BlendTable[0][lo]);
}

} // namespace

void BuildBlendTables(std::span<const SDL_Color, 256> palette, int skipFirst, int skipLast)
{
	LastSkipFirst = skipFirst;
	LastSkipLast = skipLast;
	Tree.Build(palette, skipFirst, skipLast);
	for (int a = 0; a < 256; ++a) {
		BlendTable[a][a] = static_cast<uint8_t>(a);
		for (int b = a + 1; b < 256; ++b) {
			const uint8_t blend = BlendOf(palette, a, b);
			BlendTable[a][b] = blend;
			BlendTable[b][a] = blend;
		}
	}
	for (int hi = 0; hi < 256; ++hi)
		for (int lo = 0; lo < 256; ++lo)
			BlendPairTable[(hi << 8) | lo] = PairEntry(hi, lo);
}

void RebuildBlendTableEntry(std::span<const SDL_Color, 256> palette, int index)
{
	if (index < 0 || index > 255)
		return;
	// The colour at `index` changed, so the search tree must see the new colour too.
	Tree.Build(palette, LastSkipFirst, LastSkipLast);
	for (int other = 0; other < 256; ++other) {
		const uint8_t blend = BlendOf(palette, index, other);
		BlendTable[index][other] = blend;
		BlendTable[other][index] = blend;
	}
	for (int v = 0; v < 256; ++v) {
		BlendPairTable[(index << 8) | v] = PairEntry(index, v);
		BlendPairTable[(v << 8) | index] = PairEntry(v, index);
	}
}

void RefreshBlendPairTable(int first, int last)
{
	first = std::max(first, 0);
	last = std::min(last, 255);
	for (int i = first; i <= last; ++i) {
		for (int v = 0; v < 256; ++v) {
			BlendPairTable[(i << 8) | v] = PairEntry(i, v);
			BlendPairTable[(v << 8) | i] = PairEntry(v, i);
		}
	}
}

} // namespace morvellian
