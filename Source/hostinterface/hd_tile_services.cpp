/*
 * Passes the world drawing's tile calls on to the HD tile functions, and gathers the result for
 * the HD frame record. During a frame the view services receive floors, pieces and the zoom;
 * afterwards the frame sources mark the overlay pixels and collect set, quads, viewport and order
 * map. The collected data sits in one process-wide `TileInputs`, so each collection overwrites the
 * one before.
 */
#include "hostinterface/hd_tile_services.hpp"

#include <vector>

#include "hostinterface/hd_frame_record.hpp"
#include "render3d/hd_tiles.hpp"
#include "world_view/hd_view_services.hpp"

namespace morvellian {

namespace {

class HdTileViewServices final : public HdViewServices {
public:
	bool HdTileSetUsable() override { return IsHdTileSetUsable(); }
	bool IsHdTileLayerActive() override { return IsHdTileFrameActive(); }
	void HdTilesBeginFrame(const Surface &world, bool embedded) override
	{
		BeginHdTileFrame(world.surface, { world.region.x, world.region.y, world.region.w, world.region.h }, embedded);
	}
	void HdTilesOfferPiece(Point tile, uint16_t piece, Point position, int light, bool transparent) override
	{
		AddHdCellQuads(tile.x, tile.y, piece, position.x, position.y, light, transparent);
	}
	void HdTilesOfferFloor(Point tile, uint16_t piece, Point position, int light) override
	{
		AddHdFloorQuads(tile.x, tile.y, piece, position.x, position.y, light);
	}
	void HdTilesOfferSpecialPiece(Point tile, int special, Point position, int light, bool transparent) override
	{
		AddHdSpecialQuads(tile.x, tile.y, special, position.x, position.y, light, transparent);
	}
	// Opens a capture at the position; `HdTilesEndTile` closes it, so the two calls belong
	// together around a tile's drawing.
	void HdTilesMarkOccupied(Point position) override { BeginHdTileCapture(position.x, position.y); }
	void HdTilesEndTile() override { EndHdTileCapture(); }
	void HdTilesEndContent(const Surface &world) override
	{
		(void)world;
		EndHdWorldPass();
	}
	void HdTilesApplyZoom(const ZoomedViewRect &rect) override
	{
		ZoomHdTileFrame(rect.destinationWidth, rect.destinationX, rect.zoom, rect.sourceX, rect.sourceY);
	}
	// The qualified name reaches the free function; unqualified, the call would find this method
	// and recurse without end.
	void ResetHdTileAtlas() override { morvellian::ResetHdTileAtlas(); }
};

// Owns the storage behind the collected inputs, since `inputs.tileSet` points at `set` in the same
// object.
struct TileInputs {
	const TilePageDescription *converted = nullptr;
	HdTileSetSource set;
	std::vector<HdTileQuadSource> quads;
	HdFrameInputs inputs;
};

TileInputs &Inputs()
{
	static TileInputs inputs;
	return inputs;
}

/// The set's pages and images as the frame record takes them; converted once per description, which
/// lives for the process.
void ConvertSet(TileInputs &in, const TilePageDescription &description)
{
	// Sets are told apart by address alone, so returning to the last converted description costs
	// nothing, while switching to another rebuilds both lists.
	if (in.converted == &description)
		return;
	in.converted = &description;
	in.set.scale = static_cast<float>(description.scale);
	in.set.pages.clear();
	for (const TilePage &page : description.pages)
		in.set.pages.push_back({ page.file, page.width, page.height });
	in.set.images.clear();
	// Pages and images are copied in the description's order, so an entry keeps its position in
	// the converted lists.
	for (const TileImage &image : description.images) {
		in.set.images.push_back(
		    { image.page, { static_cast<float>(image.x), static_cast<float>(image.y), static_cast<float>(image.width), static_cast<float>(image.height) } });
	}
}

const HdFrameInputs *CollectTileInputs()
{
	TileInputs &in = Inputs();
	// Resetting first means that without an active description the caller still gets a valid
	// pointer, to default inputs with nothing left from the previous frame.
	in.inputs = {};
	in.quads.clear();
	const TilePageDescription *description = GetActiveTileDescription();
	if (description == nullptr)
		return &in.inputs;
	ConvertSet(in, *description);
	// Set on each collection, outside `ConvertSet`, which returns early when the description has
	// not changed.
	in.set.setIndex = GetHdTileSetIndex();
	for (const HdTileQuad &quad : GetHdTileQuads())
		in.quads.push_back({ static_cast<int32_t>(quad.image), { quad.x, quad.y, quad.width, quad.height }, quad.light, quad.transparent != 0 });
	in.inputs.tileSet = &in.set;
	in.inputs.tileQuads = in.quads;
	const HdTileViewport viewport = GetHdTileViewport();
	in.inputs.tileViewport[0] = viewport.x;
	in.inputs.tileViewport[1] = viewport.y;
	in.inputs.tileViewport[2] = viewport.width;
	in.inputs.tileViewport[3] = viewport.height;
	const HdTileOrderBuffer &order = GetHdTileOrderBuffer();
	in.inputs.tileMap = { order.values(), order.width(), order.height(), {} };
	return &in.inputs;
}

void CloseTileFrame(bool world, const uint8_t *pixels, int pitch, int width, int height)
{
	if (!world)
		return;
	// Starts as the caller's pitch and goes through `Undo`, so the marking below uses the pitch
	// that belongs to the pixels `Undo` returned.
	int untintedPitch = pitch;
	const uint8_t *untinted = GetViewTintCapture().Undo(pixels, pitch, width, height, untintedPitch);
	MarkHdOverlayPixels(untinted, untintedPitch, width, height);
}

} // namespace

void InstallHdTileServices()
{
	// Static because only its address is handed over, and the object has to outlive this call.
	static HdTileViewServices services;
	SetHdViewServices(&services);
	SetHdFrameSources({ CloseTileFrame, [] { ResetHdTileAtlas(); }, CollectTileInputs });
}

} // namespace morvellian
