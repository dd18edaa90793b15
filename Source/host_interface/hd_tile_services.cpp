/*
 * Forwards the world drawing's HD calls to the tile, sprite and interface modules, then gathers
 * what those modules recorded into one input structure for the HD frame record. During a world
 * view, one services object receives the calls; the sprite calls share the surface stored when the
 * sprite frame began. At the end of a frame the finished pixels go to the interface first and, if
 * a world was drawn, to the tile and sprite comparison with the view tint undone. The collector
 * then reads the results out of the modules into buffers that live for the process and are
 * refilled on each call.
 */
#include "host_interface/hd_tile_services.hpp"

#include <algorithm>
#include <vector>

#include "host_interface/hd_frame_record.hpp"
#include "host_interface/hd_items.hpp"
#include "host_interface/hd_monsters.hpp"
#include "host_interface/hd_objects.hpp"
#include "host_interface/hd_sprites.hpp"
#include "host_interface/level_mesh_services.hpp"
#include "level_mesh/hd_tiles.hpp"
#include "monsters/monster.hpp"
#include "objects/object.hpp"
#include "level_mesh/hd_ui.hpp"
#include "towners/towners.hpp"
#include "world_view/hd_view_services.hpp"

namespace morvellian {

namespace {

// Adapter between the view services interface and the free functions of the HD modules. Its only
// state is the surface of the current sprite frame and the stack of replaced outline colours, so
// the draw calls depend on HdSpritesBeginFrame having run for this view.
class HdTileViewServices final : public HdViewServices {
public:
	bool HdTileSetUsable() override { return IsHdTileSetUsable(); }
	bool IsHdTileLayerActive() override { return IsHdTileFrameActive(); }
	void HdTilesBeginFrame(const Surface &world, bool embedded) override
	{
		// Hands over the underlying surface and the view's region in it separately, because the
		// world is only a part of the back buffer.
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
	// Opens a capture at the tile's position; HdTilesEndTile closes it, so the two calls belong
	// together around one tile's drawing.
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
	void HdCaptureViewBeforeTint(const Surface &ui, int limitHeight) override { CaptureViewBeforeTint(ui, limitHeight); }
	void HdCaptureViewAfterTint(const Surface &ui) override { CaptureViewAfterTint(ui); }
	// The namespace qualifier matters: the member hides the free function of the same name, and an
	// unqualified call would recurse without end.
	void ResetHdTileAtlas() override { morvellian::ResetHdTileAtlas(); }
	bool DrawHdPlayer(const Player &player, Point position, int light) override { return DrawHdPlayerSprite(spriteWorld, player, position, light); }
	bool DrawHdItem(const Item &item, Point position, int width, int light) override
	{
		return morvellian::DrawHdItem(spriteWorld, item, position, width, light);
	}
	bool DrawHdObject(int object, Point position, int width, int light) override
	{
		// The range test comes first, so an index such as -1 or MaxObjects answers false without
		// touching the array. The monster and town person calls guard their tables the same way;
		// their unsigned index needs only the upper bound.
		return object >= 0 && object < MaxObjects && morvellian::DrawHdObject(spriteWorld, Objects[static_cast<size_t>(object)], position, width, light);
	}
	bool DrawHdMonster(size_t monster, Point position, bool infravision, int light) override
	{
		return monster < Monsters.size() && morvellian::DrawHdMonster(spriteWorld, Monsters[monster], position, infravision, light);
	}
	bool DrawHdCorpse(const CorpseRecord &corpse, int direction, Point position, int light) override
	{
		return morvellian::DrawHdCorpse(spriteWorld, corpse, static_cast<uint8_t>(direction), position, light);
	}
	bool DrawHdTowner(size_t person, Point position) override
	{
		return person < Towners.size() && DrawHdTownerSprite(spriteWorld, Towners[person], position);
	}
	void HdSpritesBeginFrame(const Surface &world, bool captureWorld) override
	{
		// Stored before anything is queued, since the draw and occluder calls receive only a
		// position and take their surface from here.
		spriteWorld = world;
		BeginHdSpriteFrame(world, captureWorld);
		PrepareHdItems();
		// Asked only after BeginHdSpriteFrame has received this view's enable flag; monster pins
		// are left alone while the sprites are inactive.
		if (IsHdSpritesActive())
			UpdateHdMonsterPins();
	}
	void HdSpritesFinishFrame(const ZoomedViewRect &rect) override
	{
		ApplyHdViewZoom({ rect.zoom, rect.sourceX, rect.sourceY, { rect.destinationX, rect.destinationY, rect.destinationWidth, rect.destinationHeight } });
	}
	void ReportHdOccluder(Point position, int width, int height) override { AddHdOccluderRect(spriteWorld, position, width, height); }
	int SetHdOutlineColour(int colour) override
	{
		// Outline scopes nest. With -1 current, setting 5 pushes -1 and setting 7 then pushes 5;
		// the two restores bring back 5 and then -1.
		savedOutlines.push_back(SetHdSpriteOutline(colour));
		return savedOutlines.back();
	}
	void RestoreHdOutlineColour() override
	{
		// A restore without a matching set leaves the current colour as it is.
		if (savedOutlines.empty())
			return;
		RestoreHdSpriteOutline(savedOutlines.back());
		savedOutlines.pop_back();
	}
	void ResetHdSpriteFrame() override { ClearHdSpriteFrame(); }
	void SetHdUiViewRect(Rectangle rect) override { ClearHdUiRect(rect.x, rect.y, rect.width, rect.height); }
	void RefreshHdUi() override { morvellian::RefreshHdUi(); }

private:
	/// The world view the sprites of the current frame are drawn into.
	Surface spriteWorld;
	/// The outline colours the open outline scopes replaced.
	std::vector<int> savedOutlines;
};

// Owns the converted data that `inputs` describes. The tile set is handed out by address, so this
// storage has to outlive the returned inputs.
struct TileInputs {
	const TilePageDescription *converted = nullptr;
	HdTileSetSource set;
	std::vector<HdTileQuadSource> quads;
	std::vector<HdUiSheetFrameSource> uiFrames;
	std::vector<HdUiLayerSource> uiLayers;
	std::vector<uint8_t> translations;
	std::vector<HdSpriteDrawSource> sprites;
	std::vector<uint8_t> spriteVisible;
	HdFrameInputs inputs;
};

// One instance, built on first use. Keeping it between frames preserves the converted tile set and
// lets the cleared vectors reuse their memory.
TileInputs &Inputs()
{
	static TileInputs inputs;
	return inputs;
}

/// The set's pages and images as the frame record takes them; converted once per description, which
/// lives for the process.
void ConvertSet(TileInputs &in, const TilePageDescription &description)
{
	// The address of the description is the cache key, so a repeated call for the active set costs
	// one comparison.
	if (in.converted == &description)
		return;
	in.converted = &description;
	in.set.scale = static_cast<float>(description.scale);
	in.set.pages.clear();
	for (const TilePage &page : description.pages)
		in.set.pages.push_back({ page.file, page.width, page.height });
	in.set.images.clear();
	for (const TileImage &image : description.images) {
		in.set.images.push_back(
		    { image.page, { static_cast<float>(image.x), static_cast<float>(image.y), static_cast<float>(image.width), static_cast<float>(image.height) } });
	}
}

/// The HD interface's tracker layers, owner map and translation tables as the frame record takes them.
void CollectInterfaceInputs(TileInputs &in)
{
	in.uiFrames.clear();
	in.uiLayers.clear();
	in.translations.clear();
	in.inputs.uiActive = IsHdUiActive();
	// The lists were emptied above, so an inactive interface leaves no layers of an earlier frame
	// behind.
	if (!in.inputs.uiActive)
		return;
	const hd_ui::LayerTracker &tracker = GetHdUiTracker();
	const SheetDescription &description = GetHdUiDescription();
	const std::vector<hd_ui::Layer> &layers = tracker.layers();
	// Needed for correctness, not just speed: each layer adds at most one frame, so the vector
	// never reallocates and the addresses stored in `source.frame` below stay valid.
	in.uiFrames.reserve(layers.size());
	for (size_t i = 0; i < layers.size(); ++i) {
		const hd_ui::Layer &layer = layers[i];
		HdUiLayerSource source;
		source.usable = layer.usable != 0;
		source.asset = layer.asset;
		source.colour = layer.colour;
		source.translation = layer.translation;
		source.opacity = layer.opacity;
		source.destination[0] = static_cast<float>(layer.destination.x);
		source.destination[1] = static_cast<float>(layer.destination.y);
		source.destination[2] = static_cast<float>(layer.destination.width);
		source.destination[3] = static_cast<float>(layer.destination.height);
		const Rectangle visible = layer.visible();
		source.visible[0] = visible.x;
		source.visible[1] = visible.y;
		source.visible[2] = visible.width;
		source.visible[3] = visible.height;
		// A negative asset is never looked up, and a failed lookup also leaves the layer without a
		// sheet frame.
		if (const SheetFrame *frame = layer.asset >= 0 ? HdUiFrameFor(layer.asset, layer.frame) : nullptr; frame != nullptr) {
			const Sheet &sheet = description.sheets[static_cast<size_t>(frame->sheet)];
			in.uiFrames.push_back({ frame->sheet, sheet.file, sheet.width, sheet.height, sheet.indexed,
			    { static_cast<float>(frame->x), static_cast<float>(frame->y), static_cast<float>(frame->w), static_cast<float>(frame->h) } });
			source.frame = &in.uiFrames.back();
		}
		// Added even without a frame, so entry i here remains layer i of the tracker.
		in.uiLayers.push_back(source);
	}
	in.inputs.uiLayers = in.uiLayers;
	const Rectangle area = tracker.changedArea();
	in.inputs.uiMap = { tracker.ownerMap(), tracker.width(), tracker.height(), { area.x, area.y, area.width, area.height } };
	// The tables are laid end to end, 256 bytes each: entry 10 of table 2 lands at 2 x 256 + 10 =
	// 522.
	for (const std::array<uint8_t, 256> &table : GetHdUiTranslationTables())
		in.translations.insert(in.translations.end(), table.begin(), table.end());
	in.inputs.translations = in.translations;
}

/// The HD sprite overlay's records, their visible flags and the occlusion mask.
void CollectSpriteInputs(TileInputs &in)
{
	in.sprites.clear();
	in.spriteVisible.clear();
	const HdSpritePage &page = GetHdSpritePage();
	for (const HdSpriteDrawRecord &record : GetHdSpriteRecords()) {
		HdSpriteDrawSource source;
		source.clip = record.clip;
		source.frame = record.frame;
		source.left = record.left;
		source.top = record.top;
		source.width = record.width;
		source.height = record.height;
		source.capture[0] = record.capture.x;
		source.capture[1] = record.capture.y;
		source.capture[2] = record.capture.width;
		source.capture[3] = record.capture.height;
		source.light = record.light;
		source.shadow = record.shadow;
		source.fullbright = record.fullbright;
		source.outline = record.outline;
		std::copy(std::begin(record.tint), std::end(record.tint), source.tint);
		source.baseline = record.baseline;
		in.sprites.push_back(source);
	}
	// Record i and page entry i are matched by position. The shorter list sets the count: 5
	// records with 3 entries give 3 flags.
	for (size_t i = 0; i < in.sprites.size() && i < page.entries.size(); i++)
		in.spriteVisible.push_back(page.entries[i].visible ? 1 : 0);
	in.inputs.sprites = in.sprites;
	in.inputs.spriteVisible = in.spriteVisible;
	in.inputs.spriteScale = GetHdSpriteScale();
	// Without sprites the map keeps the empty value from the reset in CollectTileInputs.
	if (!in.sprites.empty()) {
		const Rectangle dirty = GetHdSpriteDirtyRect();
		in.inputs.spriteMap = { page.mask, page.width, page.height, { dirty.x, dirty.y, dirty.width, dirty.height } };
	}
}

// Rebuilds the inputs from the modules' current state. The result points to the shared instance,
// and the next call overwrites it.
const HdFrameInputs *CollectTileInputs()
{
	TileInputs &in = Inputs();
	in.inputs = {};
	in.quads.clear();
	CollectInterfaceInputs(in);
	CollectSpriteInputs(in);
	const TilePageDescription *description = GetActiveTileDescription();
	// Interface and sprites were collected before this test, so they still reach the frame record
	// when no tile set is active.
	if (description == nullptr)
		return &in.inputs;
	ConvertSet(in, *description);
	// Set on each call, outside ConvertSet, which returns early for a description it has already
	// converted.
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

// Takes the finished frame before the inputs are collected, as the collector reads the masks and
// flags that these comparisons produce.
void CloseTileFrame(bool world, const uint8_t *pixels, int pitch, int width, int height)
{
	// Runs on the pixels as shown, and also for frames without a world view, such as a pure
	// interface screen.
	HdUiFinishFrame(pixels, pitch, width, height);
	if (!world)
		return;
	// Starts as the frame's own pitch and is passed along so the undo step can replace it; from
	// here on it belongs with `untinted`, not with `pixels`.
	int untintedPitch = pitch;
	const uint8_t *untinted = GetViewTintCapture().UndoViewTint(pixels, pitch, width, height, untintedPitch);
	MarkHdOverlayPixels(untinted, untintedPitch, width, height);
	// The sprite captures were taken while the world was being painted. Compared with tinted
	// pixels, areas that nothing covered would differ too and count as hidden.
	FinishHdSpriteFrame(untinted, untintedPitch, width, height);
}

} // namespace

void InstallHdTileServices()
{
	InstallHdUiRenderHooks();
	// Static because its address is registered below and used after this function returns.
	static HdTileViewServices services;
	SetHdViewServices(&services);
	// The three sources are the end-of-frame step, a reset that drops the tile atlas, refreshes
	// the interface and clears queued sprites, and the collector.
	SetHdFrameSources({ CloseTileFrame,
	    [] {
		    ResetHdTileAtlas();
		    RefreshHdUi();
		    ClearHdSpriteFrame();
	    },
	    CollectTileInputs });
}

} // namespace morvellian
