#include "palette/blend_builder.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "engine/blend_tables.hpp"
#include "palette/palette_tree_services.hpp"

namespace morvellian {

namespace {

/// Bytes of a subtree by its level: the root's 95, then 47, 23, 11, 5, and 2 for a leaf.
constexpr std::array<unsigned, 6> SubtreeSize { 95, 47, 23, 11, 5, 2 };
constexpr unsigned LeafLevel = 5;
constexpr unsigned EntriesOffset = 95;

/// The split axis of a node level: red, green, blue, red, green.
constexpr unsigned AxisOf(unsigned level)
{
	return level % 3;
}

uint8_t Component(const SDL_Color &colour, unsigned axis)
{
	return axis == 0 ? colour.r : axis == 1 ? colour.g
	                                        : colour.b;
}

/// The split of a set on one channel: the number of histogram bins walked until half the set (rounded
/// up) is counted, so one more than the median value; 0 for an empty set. Stored in one byte, a split of
/// 256 (every value 255) reads 0 and sends the whole set right, both here and in the search.
uint8_t MedianSplit(std::span<const SDL_Color, 256> palette, const std::vector<uint8_t> &indices, unsigned axis)
{
	if (indices.empty())
		return 0;
	std::array<unsigned, 256> histogram {};
	for (const uint8_t index : indices)
		histogram[Component(palette[index], axis)]++;
	const size_t total = indices.size();
	const size_t half = (total + 1) / 2;
	size_t sum = 0;
	unsigned bins = 0;
	while (bins < 256) {
		sum += histogram[bins++];
		if (sum >= half || sum == total)
			break;
	}
	return static_cast<uint8_t>(bins);
}

struct Builder {
	PaletteTree &tree;
	std::span<const SDL_Color, 256> palette;
	/// The colours of each leaf, by leaf number: bit k set where the path goes right at level k.
	std::array<std::vector<uint8_t>, 32> leaves;
	std::array<unsigned, 32> leafOffsets {};

	void Split(unsigned offset, unsigned level, unsigned leaf, const std::vector<uint8_t> &indices)
	{
		if (level == LeafLevel) {
			leaves[leaf] = indices;
			leafOffsets[leaf] = offset;
			return;
		}
		const unsigned axis = AxisOf(level);
		const uint8_t split = MedianSplit(palette, indices, axis);
		std::vector<uint8_t> left;
		std::vector<uint8_t> right;
		for (const uint8_t index : indices)
			(Component(palette[index], axis) < split ? left : right).push_back(index);
		const unsigned child = SubtreeSize[level + 1];
		tree.bytes[offset + 2 * child] = split;
		Split(offset, level + 1, leaf, left);
		Split(offset + child, level + 1, leaf | 1U << level, right);
	}

	/// The entries leaf by leaf in leaf number order, each leaf's in palette index order.
	void LayOutLeaves()
	{
		unsigned next = 0;
		for (unsigned j = 0; j < leaves.size(); ++j) {
			const unsigned offset = leafOffsets[j];
			if (leaves[j].empty()) {
				tree.bytes[offset] = 1;
				tree.bytes[offset + 1] = 0;
				continue;
			}
			tree.bytes[offset] = static_cast<uint8_t>(next);
			for (const uint8_t index : leaves[j]) {
				uint8_t *entry = &tree.bytes[EntriesOffset + 4 * next++];
				entry[0] = palette[index].r;
				entry[1] = palette[index].g;
				entry[2] = palette[index].b;
				entry[3] = index;
			}
			tree.bytes[offset + 1] = static_cast<uint8_t>(next - 1);
		}
	}
};

/// The search of one query: the near side first, then the far side unless no colour there can be closer
/// than the best found; within a leaf only a strictly closer entry replaces the best. The far side is
/// judged by the squared distance from the query to its whole cell (the gaps on every axis split so far),
/// which leaves out exactly the subtrees in which no entry could replace the best, so the result is the
/// one that testing the splitting plane alone finds, with fewer leaves read.
struct Search {
	const uint8_t *bytes;
	int query[3];
	uint32_t bestDistance = std::numeric_limits<uint32_t>::max();
	uint8_t best = 0;

	template <unsigned Level>
	void Visit(unsigned offset, uint32_t cellDistance, std::array<uint32_t, 3> gaps)
	{
		if constexpr (Level == LeafLevel) {
			// An empty leaf is {1, 0}, which the loop skips.
			const unsigned last = bytes[offset + 1];
			uint32_t bestSoFar = bestDistance;
			uint8_t found = best;
			for (unsigned i = bytes[offset]; i <= last; ++i) {
				const uint8_t *entry = bytes + EntriesOffset + 4 * i;
				const int dr = entry[0] - query[0];
				const int dg = entry[1] - query[1];
				const int db = entry[2] - query[2];
				const auto distance = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
				const bool closer = distance < bestSoFar;
				bestSoFar = closer ? distance : bestSoFar;
				found = closer ? entry[3] : found;
			}
			bestDistance = bestSoFar;
			best = found;
		} else {
			constexpr unsigned Child = SubtreeSize[Level + 1];
			constexpr unsigned Axis = AxisOf(Level);
			const int pivot = bytes[offset + 2 * Child];
			const int component = query[Axis];
			const bool left = component < pivot;
			Visit<Level + 1>(left ? offset : offset + Child, cellDistance, gaps);
			const int gap = pivot - component;
			const auto gapSquared = static_cast<uint32_t>(gap * gap);
			const uint32_t farDistance = cellDistance - gaps[Axis] + gapSquared;
			if (farDistance < bestDistance) {
				gaps[Axis] = gapSquared;
				Visit<Level + 1>(left ? offset + Child : offset, farDistance, gaps);
			}
		}
	}
};

PaletteTree CurrentTree;
/// Moves with every build of the current tree.
uint32_t currentTreeGeneration = 0;
int ExcludedFrom = -1;
int ExcludedTo = -1;

uint8_t BlendOf(std::span<const SDL_Color, 256> palette, int a, int b)
{
	const SDL_Color &ca = palette[a];
	const SDL_Color &cb = palette[b];
	return FindNearestPaletteColor(CurrentTree, (ca.r + cb.r) >> 1, (ca.g + cb.g) >> 1, (ca.b + cb.b) >> 1);
}

uint16_t PairEntry(int second, int first)
{
	return static_cast<uint16_t>((BlendTable[0][second] << 8) | BlendTable[0][first]);
}

} // namespace

void BuildPaletteTree(PaletteTree &tree, std::span<const SDL_Color, 256> palette, int from, int to)
{
	tree.bytes.fill(0);
	std::vector<uint8_t> indices;
	for (int i = 0; i < 256; ++i) {
		if (i < from || i > to)
			indices.push_back(static_cast<uint8_t>(i));
	}
	Builder builder { tree, palette, {} };
	builder.Split(0, 0, 0, indices);
	builder.LayOutLeaves();
}

uint8_t FindNearestPaletteColor(const PaletteTree &tree, int red, int green, int blue)
{
	Search search { tree.bytes.data(), { red, green, blue } };
	search.Visit<0>(0, 0, { 0, 0, 0 });
	return search.best;
}

uint8_t FindNearestPaletteColor(int red, int green, int blue)
{
	// The interface asks for the same few colours every frame (each string's colour): the answers over the
	// current tree are remembered, a few colours at a time.
	struct Remembered {
		uint32_t generation = 0;
		int red = -1, green = -1, blue = -1;
		uint8_t nearest = 0;
	};
	thread_local std::array<Remembered, 16> remembered {};
	Remembered &slot = remembered[static_cast<size_t>((red * 7 + green * 3 + blue) & 15)];
	if (slot.generation == currentTreeGeneration + 1 && slot.red == red && slot.green == green && slot.blue == blue)
		return slot.nearest;
	slot = { currentTreeGeneration + 1, red, green, blue, FindNearestPaletteColor(CurrentTree, red, green, blue) };
	return slot.nearest;
}

std::array<uint8_t, 256> QuarterBrightTable(std::span<const SDL_Color, 256> palette)
{
	std::array<uint8_t, 256> table {};
	for (size_t i = 0; i < table.size(); ++i)
		table[i] = FindNearestPaletteColor(CurrentTree, palette[i].r / 4, palette[i].g / 4, palette[i].b / 4);
	return table;
}

void GenerateBlendTables(std::span<const SDL_Color, 256> palette, int from, int to)
{
	ExcludedFrom = from;
	ExcludedTo = to;
	BuildPaletteKdTree(CurrentTree, palette, from, to);
	++currentTreeGeneration;
	for (int a = 0; a < 256; ++a) {
		BlendTable[a][a] = static_cast<uint8_t>(a);
		for (int b = 0; b < a; ++b)
			BlendTable[a][b] = BlendTable[b][a];
		for (int b = a + 1; b < 256; ++b)
			BlendTable[a][b] = BlendOf(palette, a, b);
	}
	for (int second = 0; second < 256; ++second)
		for (int first = 0; first < 256; ++first)
			PairBlendTable[(second << 8) | first] = PairEntry(second, first);
}

void UpdateBlendTablesForColor(std::span<const SDL_Color, 256> palette, int index)
{
	if (index < 0 || index > 255)
		return;
	BuildPaletteTree(CurrentTree, palette, ExcludedFrom, ExcludedTo);
	++currentTreeGeneration;
	for (int other = 0; other < 256; ++other) {
		const uint8_t blend = other == index ? static_cast<uint8_t>(index) : BlendOf(palette, index, other);
		BlendTable[index][other] = blend;
		BlendTable[other][index] = blend;
	}
	// Row 0 feeds every pair entry, so a new colour 0 renews them all.
	if (index == 0)
		RefreshPairBlendTable(0, 255);
	else
		RefreshPairBlendTable(index, index);
}

void RefreshPairBlendTable(int from, int to)
{
	from = std::max(from, 0);
	to = std::min(to, 255);
	for (int p = from; p <= to; ++p) {
		for (int i = 0; i < 256; ++i) {
			PairBlendTable[(p << 8) | i] = PairEntry(p, i);
			PairBlendTable[(i << 8) | p] = PairEntry(i, p);
		}
	}
}

} // namespace morvellian
