/*
 * Turns classic sprite frames into HD interface layers and decides which of them may still show.
 * Coverage masks are decoded and cut in surface coordinates, and the tracker stores each new layer
 * with the pixels under it. At the end of a frame UpdateLayerVisibility compares those pixels with
 * the finished frame, fills the owner map and drops mostly hidden layers. Resize has to precede
 * AddLayer, since a tracker of size 0 clips every layer away.
 */
#include "hd_packs/ui_layers.hpp"

#include <algorithm>

#include "render/clx_sprite.hpp"

namespace morvellian::hd_ui {

namespace {

bool Empty(const Rectangle &r)
{
	return r.width <= 0 || r.height <= 0;
}

// An empty rectangle adds nothing, so bounds can start out empty without its corner stretching the
// result.
Rectangle Union(const Rectangle &a, const Rectangle &b)
{
	if (Empty(a))
		return b;
	if (Empty(b))
		return a;
	const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
	const int32_t x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
	return { x0, y0, x1 - x0, y1 - y0 };
}

} // namespace

Rectangle IntersectRect(const Rectangle &a, const Rectangle &b)
{
	const int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
	// The far edges are summed in 64 bits so that they cannot wrap; x 0 width 10 against x 6 width
	// 10 gives width 4.
	const int64_t x1 = std::min(int64_t { a.x } + a.width, int64_t { b.x } + b.width);
	const int64_t y1 = std::min(int64_t { a.y } + a.height, int64_t { b.y } + b.height);
	if (x1 <= x0 || y1 <= y0)
		return { static_cast<int32_t>(x0), static_cast<int32_t>(y0), 0, 0 };
	return { static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0) };
}

CoverageMask CutMask(const CoverageMask &mask, const Rectangle &rect)
{
	const Rectangle r = IntersectRect({ mask.x, mask.y, mask.width, mask.height }, rect);
	CoverageMask out { r.x, r.y, r.width, r.height, {} };
	if (Empty(r))
		return out;
	out.bytes.resize(static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
	for (int32_t row = 0; row < r.height; ++row) {
		// Offsets count from the mask's own corner: a mask at (10, 20) of width 8 cut at (12, 21)
		// starts at byte 1 x 8 + 2 = 10.
		const uint8_t *from = mask.bytes.data() + static_cast<size_t>(r.y + row - mask.y) * static_cast<size_t>(mask.width) + static_cast<size_t>(r.x - mask.x);
		std::copy_n(from, r.width, out.bytes.data() + static_cast<size_t>(row) * static_cast<size_t>(r.width));
	}
	return out;
}

void AndMask(CoverageMask &mask, const CoverageMask &other)
{
	for (int32_t row = 0; row < mask.height; ++row) {
		for (int32_t column = 0; column < mask.width; ++column) {
			uint8_t &b = mask.bytes[static_cast<size_t>(row) * static_cast<size_t>(mask.width) + static_cast<size_t>(column)];
			if (b != 0 && other.at(mask.x + column, mask.y + row) == 0)
				b = 0;
		}
	}
}

CoverageMask DecodeClxCoverage(const uint8_t *frame, uint32_t frameSize, int32_t left, int32_t top, const Rectangle &over)
{
	CoverageMask mask { over.x, over.y, std::max(over.width, 0), std::max(over.height, 0), {} };
	// Zeroed before the checks, so a frame they reject yields a mask of the requested size
	// covering nothing.
	mask.bytes.assign(static_cast<size_t>(mask.width) * static_cast<size_t>(mask.height), 0);
	if (frame == nullptr || frameSize < 6 || mask.empty())
		return mask;
	const uint16_t header = ClxReadU16(frame);
	const uint16_t width = ClxReadU16(frame + 2);
	const uint16_t height = ClxReadU16(frame + 4);
	if (header >= frameSize || width == 0 || height == 0)
		return mask;
	// Runs go from the sprite's bottom row upwards, so decoding ends once row drops below 0.
	CoverageDecodeState state { height - 1, width, 0, left, top };
	const uint8_t *p = frame + header;
	const uint8_t *end = frame + frameSize;
	while (p < end && state.row >= 0) {
		const uint8_t control = *p;
		const unsigned n = ClxRunLength(control);
		if (ClxIsTransparent(control)) {
			// Advance without marking: a run over a mask of no area.
			CoverageMask none;
			MarkCoverageRun(n, state, none);
			++p;
			continue;
		}
		MarkCoverageRun(n, state, mask);
		// A fill run takes two bytes, a literal run its control byte and n pixels, so n = 5 skips
		// 6. The minimum keeps p from passing the end when the last run is cut short.
		p += std::min<ptrdiff_t>(ClxIsFill(control) ? 2 : 1 + n, end - p);
	}
	return mask;
}

size_t CountCovered(const CoverageMask &mask)
{
	return static_cast<size_t>(std::count_if(mask.bytes.begin(), mask.bytes.end(), [](uint8_t b) { return b != 0; }));
}

void AppendLayer(std::vector<Layer> &layers, Layer layer, size_t limit)
{
	// Pruning first lets the layers hidden by the new one make room before the oldest is pushed
	// out.
	layers.erase(PruneCoveredEntries(layers.begin(), layers.end(), layer.coverage), layers.end());
	while (!layers.empty() && layers.size() >= limit)
		layers.erase(layers.begin());
	layers.push_back(std::move(layer));
}

void LayerTracker::Resize(int32_t width, int32_t height)
{
	width_ = std::max(width, 0);
	height_ = std::max(height, 0);
	layers_.clear();
	owners_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
	written_.clear();
	changed_ = {};
}

void LayerTracker::ClearLayers()
{
	// written_ is kept, as the next update that finds layers needs it to clear the owner values
	// left in the map.
	layers_.clear();
	changed_ = {};
}

void LayerTracker::AddLayer(Layer layer, const uint8_t *pixels, int pitch)
{
	const Rectangle visible = IntersectRect(layer.visible(), { 0, 0, width_, height_ });
	if (Empty(visible) || pixels == nullptr)
		return;
	// Coverage and snapshot share this clipped rectangle and have no row padding, so one index
	// serves both in UpdateLayerVisibility.
	layer.coverage = CutMask(layer.coverage, visible);
	layer.snapshot.resize(static_cast<size_t>(visible.width) * static_cast<size_t>(visible.height));
	for (int32_t row = 0; row < visible.height; ++row)
		std::copy_n(pixels + static_cast<ptrdiff_t>(visible.y + row) * pitch + visible.x, visible.width, layer.snapshot.data() + static_cast<size_t>(row) * static_cast<size_t>(visible.width));
	AppendLayer(layers_, std::move(layer), MaxLayers);
}

void LayerTracker::RemoveLayersIn(const Rectangle &rect)
{
	layers_.erase(PruneOverlappingEntries(layers_.begin(), layers_.end(), rect.x, rect.y, rect.width, rect.height), layers_.end());
}

std::vector<uint8_t> LayerTracker::usable() const
{
	std::vector<uint8_t> out;
	out.reserve(layers_.size());
	for (const Layer &layer : layers_)
		out.push_back(layer.usable);
	return out;
}

void UpdateLayerVisibility(LayerTracker &tracker, const uint8_t *pixels, int pitch, const std::function<bool(const Layer &)> &exempt)
{
	std::vector<Layer> &layers = tracker.layers_;
	const Rectangle frame { 0, 0, tracker.width_, tracker.height_ };
	Rectangle bounds;
	for (const Layer &layer : layers)
		bounds = Union(bounds, IntersectRect(layer.visible(), frame));
	tracker.changed_ = bounds;
	for (Layer &layer : layers)
		layer.usable = 0;
	// With nothing to compare, the layers go, but the owner map and written_ stay for a later
	// update to clear.
	if (Empty(bounds) || pixels == nullptr) {
		tracker.layers_.clear();
		tracker.changed_ = {};
		return;
	}
	uint16_t *owners = tracker.owners_.data();
	const auto ownerAt = [&](int32_t x, int32_t y) -> uint16_t & { return owners[static_cast<size_t>(y) * static_cast<size_t>(tracker.width_) + static_cast<size_t>(x)]; };
	for (const Rectangle &r : tracker.written_) {
		for (int32_t y = r.y; y < r.y + r.height; ++y)
			std::fill_n(&ownerAt(r.x, y), r.width, uint16_t { 0 });
	}
	tracker.written_.clear();
	for (const Layer &layer : layers) {
		const Rectangle r = IntersectRect(layer.visible(), frame);
		if (!Empty(r))
			tracker.written_.push_back(r);
	}

	// List order matters: a later layer overwrites the marks of earlier ones where their pixels
	// overlap.
	for (size_t i = 0; i < layers.size(); ++i) {
		Layer &layer = layers[i];
		layer.usable = exempt(layer) ? 1 : 0;
		// Ids start at 1 because 0 hides nothing; MaxLayers keeps them below the clamp.
		const auto id = static_cast<uint16_t>(std::min<size_t>(i + 1, 0x8000));
		const uint16_t mark = layer.usable != 0 ? 0 : id;
		const Rectangle v = layer.visible();
		const Rectangle r = IntersectRect(v, frame);
		for (int32_t y = r.y; y < r.y + r.height; ++y) {
			const size_t rowStart = static_cast<size_t>(y - v.y) * static_cast<size_t>(v.width);
			const uint8_t *current = pixels + static_cast<ptrdiff_t>(y) * pitch;
			for (int32_t x = r.x; x < r.x + r.width; ++x) {
				const size_t k = rowStart + static_cast<size_t>(x - v.x);
				const uint8_t reference = k < layer.snapshot.size() ? layer.snapshot[k] : current[x];
				if (current[x] != reference)
					ownerAt(x, y) = id;
				else if (layer.coverage.bytes[k] != 0)
					ownerAt(x, y) = mark;
			}
		}
	}

	std::vector<uint8_t> survives(layers.size(), 0);
	bool anyDropped = false;
	for (size_t i = 0; i < layers.size(); ++i) {
		const Layer &layer = layers[i];
		// An exempt layer i shows where the owner is at most i; its own id i + 1 marks pixels
		// changed since its snapshot, which do not count. Another layer also counts its own id,
		// its normal mark: layer 2 then accepts owners 0 to 3.
		const size_t threshold = std::min<size_t>(layer.usable != 0 ? i : i + 1, 0xFFFF);
		const Rectangle v = layer.visible();
		const Rectangle r = IntersectRect(v, frame);
		// With 10 covered pixels, 2 shown keep the layer and 1 drops it; a layer covering nothing
		// is dropped too.
		size_t total = 0, shown = 0;
		for (int32_t y = r.y; y < r.y + r.height; ++y) {
			for (int32_t x = r.x; x < r.x + r.width; ++x) {
				if (layer.coverage.bytes[static_cast<size_t>(y - v.y) * static_cast<size_t>(v.width) + static_cast<size_t>(x - v.x)] == 0)
					continue;
				++total;
				if (ownerAt(x, y) <= threshold)
					++shown;
			}
		}
		// At least a fifth visible: shown >= 0.2 x total, in integers.
		survives[i] = total > 0 && shown * 5 >= total ? 1 : 0;
		anyDropped = anyDropped || survives[i] == 0;
	}
	if (!anyDropped)
		return;

	// newId[v]: the surviving layers among the old layers 0 .. v - 1.
	std::vector<uint16_t> newId(layers.size() + 1, 0);
	// If layer 1 of three is dropped, newId becomes 0, 1, 1, 2: owner 3 turns into 2 and still
	// names the same layer, while owner 2 turns into 1 and still hides layer 0.
	for (size_t i = 0; i < layers.size(); ++i)
		newId[i + 1] = static_cast<uint16_t>(newId[i] + survives[i]);
	// Outside this frame's written areas the map holds 0, so one pass over their union renumbers each
	// pixel once.
	for (int32_t y = bounds.y; y < bounds.y + bounds.height; ++y) {
		for (int32_t x = bounds.x; x < bounds.x + bounds.width; ++x) {
			uint16_t &owner = ownerAt(x, y);
			owner = newId[std::min<size_t>(owner, layers.size())];
		}
	}
	std::vector<Layer> kept;
	for (size_t i = 0; i < layers.size(); ++i) {
		if (survives[i] != 0)
			kept.push_back(std::move(layers[i]));
	}
	// changed_ and written_ still span the dropped layers, so the next full update clears their
	// areas too.
	tracker.layers_ = std::move(kept);
}

} // namespace morvellian::hd_ui
