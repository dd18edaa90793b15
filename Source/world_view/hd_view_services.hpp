#pragma once
// What the world drawing offers to the HD art and the 3D view: the HD tile layer, the HD sprite art, the
// HD interface's view rectangle and ground item labels, and the per-frame steps of the 3D view.
//
// Callers reach them through `GetHdViewServices()`. The built-in forms do nothing: the HD tile layer
// serves no level, the HD sprite art declines every sprite (so the classic drawing always happens). The
// embedded start-up installs the HD tiles and the HD sprites of heroes, town people, monsters, corpses, floor
// items and objects (host_interface/hd_tile_services.hpp); the 3D world's steps keep the built-in forms. Tests install a recording implementation with `SetHdViewServices`.
#include <cstddef>
#include <cstdint>

#include "engine/surface.hpp"
#include "view/view_geometry.hpp"
#include "items/item.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct CorpseRecord;
struct Player;

class HdViewServices {
public:
	virtual ~HdViewServices() = default;

	// The HD tile layer.
	/// The HD tile renderer can serve the current level (fractional zoom is then available).
	[[nodiscard]] virtual bool HdTileSetUsable() { return false; }
	[[nodiscard]] virtual bool IsHdTileLayerActive() { return false; }
	virtual void HdTilesBeginFrame(const Surface &world, bool embedded) { (void)world, (void)embedded; }
	virtual void HdTilesOfferPiece(Point tile, uint16_t piece, Point position, int light, bool transparent)
	{
		(void)tile, (void)piece, (void)position, (void)light, (void)transparent;
	}
	virtual void HdTilesOfferFloor(Point tile, uint16_t piece, Point position, int light) { (void)tile, (void)piece, (void)position, (void)light; }
	virtual void HdTilesOfferSpecialPiece(Point tile, int special, Point position, int light, bool transparent)
	{
		(void)tile, (void)special, (void)position, (void)light, (void)transparent;
	}
	virtual void HdTilesMarkOccupied(Point position) { (void)position; }
	virtual void HdTilesEndTile() { }
	virtual void HdTilesEndContent(const Surface &world) { (void)world; }
	virtual void HdTilesApplyZoom(const ZoomedViewRect &rect) { (void)rect; }
	/// Around the full-view tint pass (`DrawViewTint`): the view before and after the tint.
	virtual void HdCaptureViewBeforeTint(const Surface &ui, int limitHeight) { (void)ui, (void)limitHeight; }
	virtual void HdCaptureViewAfterTint(const Surface &ui) { (void)ui; }
	virtual void ResetHdTileAtlas() { }

	// The HD sprite art: each returns true when it drew the sprite.
	virtual bool DrawHdItem(const Item &item, Point position, int width, int light)
	{
		(void)item, (void)position, (void)width, (void)light;
		return false;
	}
	virtual bool DrawHdObject(int object, Point position, int width, int light)
	{
		(void)object, (void)position, (void)width, (void)light;
		return false;
	}
	virtual bool DrawHdMonster(size_t monster, Point position, bool infravision, int light)
	{
		(void)monster, (void)position, (void)infravision, (void)light;
		return false;
	}
	virtual bool DrawHdCorpse(const CorpseRecord &corpse, int direction, Point position, int light)
	{
		(void)corpse, (void)direction, (void)position, (void)light;
		return false;
	}
	virtual bool DrawHdPlayer(const Player &player, Point position, int light)
	{
		(void)player, (void)position, (void)light;
		return false;
	}
	virtual bool DrawHdTowner(size_t person, Point position)
	{
		(void)person, (void)position;
		return false;
	}
	virtual void HdSpritesBeginFrame(const Surface &world, bool captureWorld) { (void)world, (void)captureWorld; }
	virtual void HdSpritesFinishFrame(const ZoomedViewRect &rect) { (void)rect; }
	virtual void ReportHdOccluder(Point position, int width, int height) { (void)position, (void)width, (void)height; }
	/// Publishes the outline colour (-1 none) of the sprite being offered; returns the previous one.
	virtual int SetHdOutlineColour(int colour)
	{
		(void)colour;
		return -1;
	}
	virtual void RestoreHdOutlineColour() { }
	/// Drops the HD sprite layer's per-frame lists.
	virtual void ResetHdSpriteFrame() { }

	// The HD interface.
	virtual void SetHdUiViewRect(Rectangle rect) { (void)rect; }
	virtual void RefreshHdUi() { }
	/// The ground item labels (item_labels/item_labels.hpp): queued and drawn by default.
	virtual void OfferGroundItemLabel(int item, Point position);
	virtual void DrawGroundItemLabels(const Surface &ui);

	// The 3D view (its per-frame step, mouse look and control hints).
	virtual void UpdateViewProvider() { }
	[[nodiscard]] virtual bool IsMouseLookActive() { return false; }
	virtual void Draw3DViewHints(const Surface &ui) { (void)ui; }
};

HdViewServices &GetHdViewServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
HdViewServices *SetHdViewServices(HdViewServices *services);

} // namespace morvellian
