#pragma once
// The layers of the HD interface: which HD frame stands in for which classic interface pixels, the mask
// operations the surface hooks carry them through, and the tracker of the presented surface with its
// end-of-frame visibility filter and per-pixel owner map.
//
// A layer's `coverage` mask lies exactly over its visible rectangle (1 where the classic sprite wrote).
// Owner map: at a pixel holding v, the layers with list index below v are hidden, those at v or above
// may show; 0 hides nothing.
#include <cstdint>
#include <functional>
#include <vector>

#include "hd_packs/sprite_coverage.hpp"
#include "utils/rectangle.hpp"

namespace morvellian::hd_ui {

struct Layer {
	int32_t asset = -1; ///< -1 for a colour fill
	int32_t frame = 0;
	Rectangle destination;
	CoverageMask coverage; ///< its rectangle is the visible rectangle
	int32_t translation = -1;
	float opacity = 1;
	uint32_t colour = 0;           ///< a fill's R, G, B, A bytes (low byte R)
	std::vector<uint8_t> snapshot; ///< tracker only: the presented pixels under the visible rectangle
	uint8_t usable = 0;            ///< tracker only: 1 when the filter of the last finish let its HD frame show

	[[nodiscard]] Rectangle visible() const { return { coverage.x, coverage.y, coverage.width, coverage.height }; }
};

/// The overlap of two rectangles; width and height 0 when they do not overlap.
[[nodiscard]] Rectangle IntersectRect(const Rectangle &a, const Rectangle &b);
/// The mask cut to the rectangle (pixels outside it dropped).
[[nodiscard]] CoverageMask CutMask(const CoverageMask &mask, const Rectangle &rect);
/// Clears every byte of `mask` that `other` does not cover.
void AndMask(CoverageMask &mask, const CoverageMask &other);
/// The mask of the pixels a CLX frame writes (fill and literal runs) with its top-left pixel at
/// (left, top), over the rectangle `over`.
[[nodiscard]] CoverageMask DecodeClxCoverage(const uint8_t *frame, uint32_t frameSize, int32_t left, int32_t top, const Rectangle &over);
[[nodiscard]] size_t CountCovered(const CoverageMask &mask);
/// Removes the layers whose visible rectangle and covered pixels the new mask covers, then appends the
/// layer, pushing out the oldest while more than `limit - 1` are held.
void AppendLayer(std::vector<Layer> &layers, Layer layer, size_t limit);

class LayerTracker {
public:
	static constexpr size_t MaxLayers = 4096;

	/// Drops every layer and makes an owner map of that size, all 0.
	void Resize(int32_t width, int32_t height);
	/// Drops every layer; the owner map keeps its values until the next finish.
	void ClearLayers();
	/// Adds a layer over the presented pixels: its visible rectangle clipped to the tracker (dropped when
	/// empty), its snapshot taken from them.
	void AddLayer(Layer layer, const uint8_t *pixels, int pitch);
	/// Removes the layers whose visible rectangle meets the rectangle (touching edges do not meet; an empty
	/// rectangle removes nothing).
	void RemoveLayersIn(const Rectangle &rect);

	[[nodiscard]] const std::vector<Layer> &layers() const { return layers_; }
	/// The layers' usable bytes in list order.
	[[nodiscard]] std::vector<uint8_t> usable() const;
	[[nodiscard]] const std::vector<uint16_t> &ownerMap() const { return owners_; }
	[[nodiscard]] const Rectangle &changedArea() const { return changed_; }
	[[nodiscard]] int32_t width() const { return width_; }
	[[nodiscard]] int32_t height() const { return height_; }

	friend void UpdateLayerVisibility(LayerTracker &tracker, const uint8_t *pixels, int pitch, const std::function<bool(const Layer &)> &exempt);

private:
	std::vector<Layer> layers_;
	std::vector<uint16_t> owners_;
	std::vector<Rectangle> written_;
	Rectangle changed_;
	int32_t width_ = 0;
	int32_t height_ = 0;
};

/// The end-of-frame update over the finished frame: owners are marked (a changed pixel goes to the layer
/// whose snapshot it no longer matches; a covered unchanged pixel to the layer, or to nobody for an exempt
/// one), layers of which less than a fifth stays visible are dropped and the owners renumbered. An exempt
/// layer is one whose HD frame may show (the tracker's usable bytes record the answers).
void UpdateLayerVisibility(LayerTracker &tracker, const uint8_t *pixels, int pitch, const std::function<bool(const Layer &)> &exempt);

} // namespace morvellian::hd_ui
