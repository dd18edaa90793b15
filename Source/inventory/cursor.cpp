/*
 * Loads the two cursor sheets, draws cursor and item pictures from them, and works out once per
 * frame what lies under the pointer. UpdateCursorTarget is the centre: it finds the tile, clears
 * the last frame's results, then tries item labels, panels and finally the map. The findings go
 * into the shared `targets` of the item services, where -1 means none. The map is searched through
 * the picture pixels first, then through fixed neighbour tiles, and trigger and portal texts are
 * considered only when neither gave a target. LoadCursorGraphics has to run before the sprite
 * functions can return a picture.
 */
#include "inventory/cursor.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "data/services.hpp"
#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "floor/floor_items.hpp"
#include "engine/gameplay_services.hpp"
#include "inventory/inventory_grid.hpp"
#include "inventory/inventory_panel.hpp"
#include "inventory/sprite_services.hpp"
#include "item_generation/item_info.hpp"
#include "item_labels/item_labels.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/triggers.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/object.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_loading.hpp"
#include "render/ui_canvas.hpp"
#include "inventory/stash_panel.hpp"
#include "menus/engine_services.hpp"
#include "store_screen/item_pictures.hpp"
#include "text/translate.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"
#include "world/world_services.hpp"
#include "menus/menu_services.hpp"

namespace morvellian {

namespace {

// These go out as the command ids in ApplyTelekinesisClick, so the receiving side must use the
// same numbers.
constexpr uint8_t CmdTelekinesisObject = 22;
constexpr uint8_t CmdTelekinesisMonster = 23;
constexpr uint8_t CmdTelekinesisItem = 36;
constexpr int TownPortalMissile = static_cast<int>(MissileID::TownPortal);
constexpr int RedPortalMissile = static_cast<int>(MissileID::RedPortal);

// Cursor ids run on from the first sheet into the second, so the frame count of the first decides
// where the second begins. An empty set means not loaded.
OwnedClxSpriteSet firstSheet;
OwnedClxSpriteSet secondSheet;
CursorHostHooks hostHooks;
CursorInputHooks inputHooks;

bool Ask(bool (*hook)())
{
	return hook != nullptr && hook();
}

// Guards the indexing of the tile maps, which have MapSize entries each way; test a tile with it
// before reading them.
bool InMap(Point tile)
{
	return tile.x >= 0 && tile.x < MapSize && tile.y >= 0 && tile.y < MapSize;
}

Point Offset(Point tile, int dx, int dy)
{
	return { tile.x + dx, tile.y + dy };
}

/// The widths file's text read whole; the fatal texts of a missing or short file.
std::optional<std::string> ReadWidths(std::string_view path, bool required)
{
	std::vector<std::byte> bytes;
	// An empty file counts as missing, the same as one that can't be read.
	if (ReadAsset(path, bytes) != AssetReadStatus::Ok || bytes.empty()) {
		if (required)
			FatalError("Missing widths");
		return std::nullopt;
	}
	return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// A sheet that is not required comes back empty on failure, which GetCursorSprite treats as having
// no second sheet.
OwnedClxSpriteSet LoadSheet(std::string_view path, const std::vector<uint16_t> &widths, bool required)
{
	// Each frame is converted with its own width from the table.
	std::expected<OwnedClxSpriteSet, std::string> sheet = TryLoadCelSprite(path, ClxFrameWidths(std::span<const uint16_t>(widths)));
	if (!sheet) {
		if (required)
			FatalError(sheet.error());
		return {};
	}
	return std::move(*sheet);
}

std::vector<uint16_t> ParseOrDie(const std::string &text)
{
	std::expected<std::vector<uint16_t>, std::string> widths = ParseCursorWidths(text);
	if (!widths)
		FatalError(widths.error());
	return std::move(*widths);
}

// Does no range test of its own. Callers get the tile's monster index first, and MonsterIndexAt
// already answers -1 outside the map.
bool IsLit(Point tile)
{
	return (DungeonFlagMap[tile.x][tile.y] & TileLit) != 0;
}

// A map cell holds the index plus one, possibly negated, so that 0 can mean empty: 5 and -5 both
// give index 4. A tile outside the map gives -1, like an empty one.
int MonsterIndexAt(Point tile)
{
	if (!InMap(tile))
		return -1;
	const int cell = MonsterMap[tile.x][tile.y];
	return cell == 0 ? -1 : std::abs(cell) - 1;
}

bool InTown()
{
	return CurrentLevelType == DTYPE_TOWN;
}

bool CursorIs(int32_t cursor)
{
	return GetItemServices().CurrentCursor() == cursor;
}

/// The region test of the monsters: the candidate tiles from front to back, every hit overwriting.
void SelectMonster(Point t, bool flip, const std::function<bool(int)> &wanted)
{
	CursorTargets &targets = GetItemServices().targets;
	// Each tile is paired with the selection region bit that a monster standing there must have.
	// Since a later hit replaces an earlier one, the order is the priority: the tile at (+1, +1)
	// beats the pointer's own tile, which beats the neighbour chosen by `flip`.
	const std::pair<Point, uint8_t> candidates[] = {
		{ flip ? Offset(t, 1, 2) : Offset(t, 2, 1), 4 },
		{ Offset(t, 2, 2), 4 },
		{ flip ? Offset(t, 0, 1) : Offset(t, 1, 0), 2 },
		{ t, 1 },
		{ Offset(t, 1, 1), 2 },
	};
	for (const auto &[tile, region] : candidates) {
		const int index = MonsterIndexAt(tile);
		if (index < 0 || index >= MaxMonsters || !IsLit(tile))
			continue;
		const Monster &monster = Monsters[index];
		if ((monster.data().selectionRegion & region) == 0 || !wanted(index))
			continue;
		targets.monster = index;
		targets.tileX = tile.x;
		targets.tileY = tile.y;
	}
}

// Towners are found through the same map as monsters and reported in `targets.monster`, so readers
// must check for town before using that index on a monster. The last tile with a hit wins here
// too, but neither light nor selection region is asked for.
void SelectTowner(Point t, bool flip)
{
	CursorTargets &targets = GetItemServices().targets;
	for (const Point tile : { flip ? Offset(t, 0, 1) : Offset(t, 1, 0), t, Offset(t, 1, 1) }) {
		const int index = MonsterIndexAt(tile);
		if (index < 0)
			continue;
		targets.monster = index;
		targets.tileX = tile.x;
		targets.tileY = tile.y;
	}
}

// Later steps overwrite earlier ones, so a living player at (+1, +1) wins over a body found
// before. The local player is left out throughout.
void SelectPlayer(Point t, bool flip)
{
	CursorTargets &targets = GetItemServices().targets;
	const Player *local = LocalPlayer();
	auto hit = [&](Point tile, bool aliveOnly) {
		if (!InMap(tile))
			return;
		Player *player = FindPlayerAtTile(tile);
		if (player == nullptr || player == local)
			return;
		// Outside town, the two neighbour tiles accept only players with at least 64 in
		// `_pHitPoints`; the pointer's own tile accepts others as well.
		if (aliveOnly && !InTown() && player->_pHitPoints < 64)
			return;
		targets.player = PlayerIndexOf(*player);
		targets.tileX = tile.x;
		targets.tileY = tile.y;
	};
	hit(flip ? Offset(t, 0, 1) : Offset(t, 1, 0), true);
	hit(t, false);
	// The table is walked for bodies because several players may lie on one tile; the last match
	// stays. The tile flag is tested first, which spares the walk on tiles without a body.
	auto bodiesOn = [&](Point tile) {
		if (!InMap(tile) || (DungeonFlagMap[tile.x][tile.y] & TileDeadPlayer) == 0)
			return;
		for (Player &player : PlayerTable) {
			if (&player != local && player._pActive && player.position.tile.x == tile.x && player.position.tile.y == tile.y) {
				targets.player = PlayerIndexOf(player);
				targets.tileX = tile.x;
				targets.tileY = tile.y;
			}
		}
	};
	bodiesOn(t);
	// With the resurrect cursor the nine tiles around the pointer are searched, so a body can be
	// picked without hitting its exact tile.
	if (CursorIs(CursorResurrect)) {
		for (int dx = -1; dx <= 1; ++dx) {
			for (int dy = -1; dy <= 1; ++dy)
				bodiesOn(Offset(t, dx, dy));
		}
	}
	hit(Offset(t, 1, 1), true);
}

// Unlike the monster search, the first hit returns at once, so the candidates are listed with the
// highest priority first: (+1, +1), the pointer's tile, then the neighbour.
bool SelectObject(Point t, bool flip)
{
	CursorTargets &targets = GetItemServices().targets;
	const std::pair<Point, uint8_t> candidates[] = { { Offset(t, 1, 1), 2 }, { t, 1 }, { flip ? Offset(t, 0, 1) : Offset(t, 1, 0), 2 } };
	for (const auto &[tile, region] : candidates) {
		if (!InMap(tile))
			continue;
		const DungeonObject *object = FindObjectAtTile(tile, true);
		if (object == nullptr || (object->selectionRegion & region) == 0)
			continue;
		targets.object = ObjectIndexOf(*object);
		targets.tileX = tile.x;
		targets.tileY = tile.y;
		return true;
	}
	return false;
}

// Goes through all three tiles and keeps the last hit, so an item at (+1, +1) wins over one on the
// pointer's tile.
bool SelectFloorItem(Point t, bool flip)
{
	CursorTargets &targets = GetItemServices().targets;
	bool found = false;
	const std::pair<Point, uint8_t> candidates[] = { { flip ? Offset(t, 0, 1) : Offset(t, 1, 0), 2 }, { t, 1 }, { Offset(t, 1, 1), 2 } };
	for (const auto &[tile, region] : candidates) {
		const int slot = FloorItemSlotAt(tile);
		if (slot < 0 || (FloorItems.FloorItemSlots[slot].selectionRegion & region) == 0)
			continue;
		targets.floorItem = slot;
		targets.tileX = tile.x;
		targets.tileY = tile.y;
		found = true;
	}
	return found;
}

/// Whether the mouse lies on an opaque pixel of a picture drawn with its bottom at the tile's screen
/// position, centred on the tile.
bool PictureHit(Point mouse, Point tile, std::optional<ClxSpriteList> sprites, int frame)
{
	if (!sprites || frame < 0 || static_cast<uint32_t>(frame) >= sprites->numSprites())
		return false;
	const ClxSprite sprite = (*sprites)[frame];
	const Point base = GetScreenPositionOfTile(tile);
	// A tile is 64 pixels wide, so a wider picture hangs over equally on both sides: at width 96
	// it starts 16 pixels left of the tile. The + 1 below puts the picture's last row exactly on
	// `base.y`.
	const int left = base.x - (sprite.width() - 64) / 2;
	const int top = base.y - sprite.height() + 1;
	const Point inside { mouse.x - left, mouse.y - top };
	if (inside.x < 0 || inside.y < 0 || inside.x >= sprite.width() || inside.y >= sprite.height())
		return false;
	return IsOpaqueSpritePixel(inside, sprite);
}

// Scans the tiles around the pointer from the lower screen rows upwards and stops at the first
// opaque pixel, so what is drawn in front wins. It must reach below the pointer's tile because
// tall pictures stand on tiles further down than the pixel being pointed at.
bool SelectPixelExact(Point t, Point mouse)
{
	CursorTargets &targets = GetItemServices().targets;
	const Player *local = LocalPlayer();
	const bool actorsExcluded = CursorIs(CursorResurrect) || CursorIs(CursorHealOther);
	for (int s = 6; s >= -1; --s) {
		for (int r = 1; r >= -1; --r) {
			// `s` steps down the screen by half a tile and `r` sideways by a whole one. With s = 3
			// and r = 1 the tile is (x + 2, y + 1); the extra 1 on y for odd `s` makes the half
			// step.
			const Point tile { t.x + r + s / 2, t.y - r + s / 2 + (s % 2 != 0 ? 1 : 0) };
			if (!InMap(tile))
				continue;
			auto select = [&](int32_t CursorTargets::*field, int32_t value) {
				targets.*field = value;
				targets.tileX = tile.x;
				targets.tileY = tile.y;
				return true;
			};
			const int monster = MonsterIndexAt(tile);
			if (monster >= 0 && monster < MaxMonsters && !actorsExcluded) {
				const Monster &record = Monsters[monster];
				if ((InTown() || (IsTargetableMonster(record) && IsLit(tile))) && PictureHit(mouse, tile, record.anim.sprites, record.anim.getFrameToUseForRendering()))
					return select(&CursorTargets::monster, monster);
			}
			if (Player *player = FindPlayerAtTile(tile); player != nullptr && player != local
			    && PictureHit(mouse, tile, player->_pAnimInfo.sprites, player->_pAnimInfo.getFrameToUseForRendering()))
				return select(&CursorTargets::player, PlayerIndexOf(*player));
			if (const DungeonObject *object = FindObjectAtTile(tile, true); object != nullptr && object->selectionRegion != 0) {
				// The picture is placed at the object's own position, which can differ from the
				// scanned tile, while `targets` keeps the scanned tile. The frame is counted from
				// 1 in the object and from 0 in the sprite list.
				const Point own = object->position;
				const Point shifted { tile.x + (own.x - tile.x), tile.y + (own.y - tile.y) };
				if (PictureHit(mouse, shifted, object->sprites, static_cast<int>(object->frame) - 1))
					return select(&CursorTargets::object, ObjectIndexOf(*object));
			}
			if (const int slot = FloorItemSlotAt(tile); slot >= 0) {
				const Item &item = FloorItems.FloorItemSlots[slot];
				if (PictureHit(mouse, tile, item.animInfo.sprites, item.animInfo.getFrameToUseForRendering()))
					return select(&CursorTargets::floorItem, slot);
			}
		}
	}
	return false;
}

bool SelectWorldTarget(Point t, bool flip, Point mouse)
{
	CursorTargets &targets = GetItemServices().targets;
	// Identify aims at no map target. Returning true also keeps the trigger and portal texts from
	// being looked up.
	if (CursorIs(CursorIdentify)) {
		targets.monster = targets.object = targets.floorItem = -1;
		targets.tileX = t.x;
		targets.tileY = t.y;
		return true;
	}
	// While a demo is played or recorded, or without a display, the pixel test is skipped and the
	// tile tests below decide alone.
	if (!GetGameplayServices().IsDemoActive() && !GetGameplayServices().IsDemoRecording() && !GetEngineServices().IsHeadless()
	    && SelectPixelExact(t, mouse))
		return true;
	if (InTown()) {
		SelectTowner(t, flip);
	} else if (!CursorIs(CursorResurrect) && !CursorIs(CursorHealOther)) {
		// The monster hovered in the frame before is tried alone first, so the target does not
		// jump between two monsters standing close together. Only when it no longer lies under the
		// pointer is the search repeated for every targetable monster.
		const int previous = targets.previousMonster;
		if (previous >= 0)
			SelectMonster(t, flip, [&](int index) { return index == previous && IsTargetableMonster(Monsters[index]); });
		if (targets.monster < 0)
			SelectMonster(t, flip, [](int index) { return IsTargetableMonster(Monsters[index]); });
	}
	if (targets.monster >= 0)
		return true;
	// Players, objects and floor items follow in this order, each tried only when the one before
	// found nothing.
	SelectPlayer(t, flip);
	if (targets.player >= 0)
		return true;
	if (SelectObject(t, flip))
		return true;
	return SelectFloorItem(t, flip);
}

bool Contains(const Rectangle &rect, Point point)
{
	return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y && point.y < rect.y + rect.height;
}

// Returns true when a panel takes the pointer, which stops the map search, even if nothing in the
// panel is hovered.
bool PanelUnderMouse(Point mouse)
{
	CursorTargets &targets = GetItemServices().targets;
	// Over the belt or the open inventory the hover names the displayed player's item there.
	if (Contains(MainPanelRect(), mouse)) {
		UpdateInventoryHover();
		return true;
	}
	if (OpenPanels.InventoryOpen && Contains(RightPanelRect(), mouse)) {
		UpdateInventoryHover();
		return true;
	}
	if (OpenPanels.SpellBookOpen && Contains(RightPanelRect(), mouse))
		return true;
	if (Contains(LeftPanelRect(), mouse)) {
		// The stash gives way to the character panel and quest log, which cover the same place,
		// and the visual store is hovered only when no left panel is open. Any other open left
		// panel still blocks the map through the last return.
		if (OpenPanels.StashOpen && !OpenPanels.CharacterPanelOpen && !OpenPanels.questLog) {
			StashPanel.hoveredItem = CheckStashItemHover(mouse);
			targets.stashSlot = StashPanel.hoveredItem == NoStashItem ? -1 : StashPanel.hoveredItem;
			return true;
		}
		if (!AnyLeftPanelOpen() && GetItemServices().IsVisualStoreOpen()) {
			targets.storeCell = GetItemServices().UpdateVisualStoreHover(mouse);
			return true;
		}
	}
	return AnyLeftPanelOpen() && Contains(LeftPanelRect(), mouse);
}

// Expects `targets` to hold the pointer's tile already. That tile is copied before the loop,
// because a match moves the target onto the portal; with overlapping portals the last one in the
// list sets the text.
void SetPortalHoverTexts()
{
	CursorTargets &targets = GetItemServices().targets;
	const Point tile { targets.tileX, targets.tileY };
	for (const Missile &missile : Missiles) {
		const int kind = static_cast<int>(missile.missileId);
		if (missile.deleteFlag || (kind != TownPortalMissile && kind != RedPortalMissile))
			continue;
		const Point at = ToPoint(missile.position.tile);
		if (!IsOnTriggerFootprint(at, tile))
			continue;
		targets.portalLabelShown = true;
		if (kind == TownPortalMissile) {
			HoverInfoText.text = TranslateText("Town Portal");
			// A source that is no index into the player table marks a portal without an owner. Its
			// text then names the entrance of the local player's section: 5, 9 and 13 have their
			// own text, and other values get the cathedral's.
			if (missile.source < 0 || static_cast<size_t>(missile.source) >= PlayerTable.size()) {
				HoverInfoText.text = TranslateText("Free town portal");
				const Player *local = LocalPlayer();
				const int section = local != nullptr ? local->_pSectionStartLevel : 1;
				const char *entrance = section == 5 ? "Catacombs level 5 entrance"
				    : section == 9                  ? "Caves level 9 entrance"
				    : section == 13                 ? "Hell level 13 entrance"
				                                    : "Cathedral level 1 entrance";
				HoverInfoText.text += '\n';
				HoverInfoText.text += TranslateText(entrance);
			} else {
				HoverInfoText.text += '\n';
				const Player &owner = PlayerTable[missile.source];
				// The length is bounded by strnlen, so a name filling the whole array without a
				// terminator is not read past its end.
				HoverInfoText.text += fmt::format(fmt::runtime(TranslateText("from {:s}")), std::string_view(owner._pName, strnlen(owner._pName, PlayerNameLength)));
			}
		} else {
			HoverInfoText.text = TranslateText("Portal to");
			HoverInfoText.text += '\n';
			HoverInfoText.text += TranslateText(OnSetLevel ? "level 15" : "The Unholy Altar");
		}
		targets.tileX = at.x;
		targets.tileY = at.y;
	}
}

/// A held action keeps its target while the last mouse action is one of these.
bool KeepsTarget(int lastMouseAction)
{
	// By the numbers of CursorInputHooks, 0 is no action and 2 and 5 are aimed at a tile, so there
	// is no target to hold and the hover goes on updating. Walking (1) and actions on a monster,
	// player or object keep theirs.
	return lastMouseAction != 0 && lastMouseAction != 2 && lastMouseAction != 5;
}

} // namespace

// "33\r\n32\n" gives 33 and 32, and empty text gives an empty table. For "12x" the 12 is taken,
// then the next round finds no digit at "x" and fails with "x" as the rest. A leading line break
// fails the same way.
std::expected<std::vector<uint16_t>, std::string> ParseCursorWidths(std::string_view text)
{
	std::vector<uint16_t> widths;
	size_t at = 0;
	while (at < text.size()) {
		uint32_t value = 0;
		bool overflow = false;
		const size_t start = at;
		while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
			value = value * 10 + static_cast<uint32_t>(text[at] - '0');
			// Holding the value at 65535 keeps further digits from overflowing the 32-bit number,
			// however many follow; the flag remembers the failure until the digits end.
			if (value > 65535) {
				overflow = true;
				value = 65535;
			}
			++at;
		}
		if (at == start || overflow)
			return std::unexpected(fmt::format("Failed to parse width value from: [{}]", text.substr(start)));
		widths.push_back(static_cast<uint16_t>(value));
		while (at < text.size() && (text[at] == '\r' || text[at] == '\n'))
			++at;
	}
	return widths;
}

void LoadCursorGraphics()
{
	const std::optional<std::string> firstWidths = ReadWidths("data\\inv\\objcurs-widths.txt", true);
	firstSheet = LoadSheet("data\\inv\\objcurs", ParseOrDie(*firstWidths), true);
	// The old second sheet is dropped first, so a reload without its widths file leaves none
	// behind. Once that file exists its text must parse, or it is fatal; only the sheet itself may
	// fail quietly.
	secondSheet = {};
	if (const std::optional<std::string> secondWidths = ReadWidths("data\\inv\\objcurs2-widths.txt", false))
		secondSheet = LoadSheet("data\\inv\\objcurs2", ParseOrDie(*secondWidths), false);
}

void FreeCursorGraphics()
{
	firstSheet = {};
	secondSheet = {};
}

bool AreCursorGraphicsLoaded()
{
	return !firstSheet.empty();
}

// Ids count from 1. If the first sheet had 100 frames, id 100 would be its last frame and 101
// frame 0 of the second. Ids below 1 or past both sheets give nothing, as does any id while the
// first sheet is not loaded.
std::optional<ClxSprite> GetCursorSprite(int32_t cursor)
{
	if (cursor < 1 || firstSheet.empty())
		return std::nullopt;
	const ClxSpriteList first = firstSheet.list();
	const auto count = static_cast<int32_t>(first.numSprites());
	if (cursor <= count)
		return first[static_cast<uint32_t>(cursor - 1)];
	if (secondSheet.empty())
		return std::nullopt;
	const ClxSpriteList second = secondSheet.list();
	const int32_t index = cursor - count - 1;
	if (index >= static_cast<int32_t>(second.numSprites()))
		return std::nullopt;
	return second[static_cast<uint32_t>(index)];
}

// Gives 0 by 0 for an id without a picture, so callers need not test for one.
SpriteSize GetCursorSpriteSize(int32_t cursor)
{
	const std::optional<ClxSprite> sprite = GetCursorSprite(cursor);
	return sprite ? SpriteSize { sprite->width(), sprite->height() } : SpriteSize {};
}

void DrawItemSprite(const Item &item, const Surface &out, Point bottomLeft, ClxSprite sprite)
{
	const Player *shown = InspectedPlayer();
	// The item's own `statFlag` is used for the local player; when another player is inspected,
	// usability is worked out against that player instead.
	const bool usable = shown == nullptr || shown == LocalPlayer() ? item.statFlag : CanPlayerUseItem(*shown, item);
	DrawItemPicture(out, bottomLeft, sprite, !usable);
}

void DrawCursorSprite(const Surface &out, Point bottomLeft, int32_t cursor)
{
	const std::optional<ClxSprite> sprite = GetCursorSprite(cursor);
	if (!sprite)
		return;
	const Player *local = LocalPlayer();
	if (cursor >= FirstItemCursor && local != nullptr && !local->_pHeldItem.isEmpty()) {
		// The outline goes first so that the picture covers its inner part. An item cursor with an
		// empty hand falls through to the plain drawing below.
		RenderClxOutline(out, ItemOutlineColor(local->_pHeldItem, true), bottomLeft, *sprite);
		DrawItemSprite(local->_pHeldItem, out, bottomLeft, *sprite);
		return;
	}
	RenderClxSprite(out, bottomLeft, *sprite);
}

bool PrepareCursorChange(int32_t cursor)
{
	ItemServices &items = GetItemServices();
	// The drop has to come before the clearing below, which would otherwise delete the held item.
	// Only action cursors trigger it: for a lower id the hand is emptied without a drop, so the
	// item must have been placed by then.
	if (items.CurrentCursor() >= FirstItemCursor && cursor >= CursorIdentify && cursor <= CursorHealOther && !DropHeldItemNearPlayer())
		return false;
	if (cursor < CursorHourglass) {
		if (Player *local = LocalPlayer(); local != nullptr)
			local->_pHeldItem.clear();
	}
	return true;
}

void InitCursorState()
{
	ItemServices &items = GetItemServices();
	items.ChangeCursor(CursorHand);
	items.targets = {};
	items.targets.tileX = ViewPosition.x;
	items.targets.tileY = ViewPosition.y;
}

// Returns the hooks that were installed before, so a caller can put them back later.
CursorHostHooks SetCursorHostHooks(const CursorHostHooks &hooks)
{
	return std::exchange(hostHooks, hooks);
}

CursorInputHooks SetCursorInputHooks(const CursorInputHooks &hooks)
{
	return std::exchange(inputHooks, hooks);
}

// Inverts the map projection. A zoom level of 4 leaves the mouse position unchanged and 8 halves
// it; the lower limit of 1 avoids dividing by zero.
MouseTile ConvertMouseToTile(Point mouse)
{
	const int zoom = std::max(GetEffectiveZoomLevel(), 1);
	// The unzoomed view position of the mouse, relative to the view tile's centre.
	const Point view = ViewPosition;
	const Point centre = GetScreenPositionOfTile(view);
	const double rx = mouse.x * 4.0 / zoom + 0.5 - (centre.x + 32);
	const double ry = mouse.y * 4.0 / zoom + 0.5 - (centre.y - 16);
	// x steps move (32, 16) on the screen, y steps (-32, 16).
	const int a = static_cast<int>(std::lround((rx / 32 + ry / 16) / 2));
	const int b = static_cast<int>(std::lround((ry / 16 - rx / 32) / 2));
	MouseTile result;
	result.tile = { std::clamp(view.x + a, 0, MapSize - 1), std::clamp(view.y + b, 0, MapSize - 1) };
	// True in the left half of the tile: in the same example 20 < 32. It uses the steps before
	// clamping, so the map's edge does not change it.
	result.flip = rx < 32.0 * (a - b);
	return result;
}

// Used while a held action keeps its target, when no new search is made. A target that died, was
// hidden or left the visible tiles is set to -1, so the action does not go on against it.
void RevalidateTargets()
{
	CursorTargets &targets = GetItemServices().targets;
	if (targets.monster >= 0 && targets.monster < MaxMonsters) {
		const Monster &monster = Monsters[targets.monster];
		const Point tile = monster.tile();
		if (monster.mode == MonsterMode::Death || monster.life < 64 || monster.hasFlag(MFLAG_HIDDEN) || !InMap(tile)
		    || (DungeonFlagMap[tile.x][tile.y] & TileVisible) == 0)
			targets.monster = -1;
	}
	if (targets.object >= 0 && (targets.object >= MaxObjects || Objects[targets.object].selectionRegion == 0))
		targets.object = -1;
	if (targets.player >= 0) {
		const Player *local = LocalPlayer();
		bool valid = static_cast<size_t>(targets.player) < PlayerTable.size();
		if (valid) {
			// The player must still be active on the local player's level and visible. Hit points
			// under 64 are accepted only on level 0, but the death mode ends the target anywhere.
			const Player &player = PlayerTable[targets.player];
			const Point tile { player.position.tile.x, player.position.tile.y };
			valid = player._pActive && player._pMode != PlayerModeDeath && player._pMode != static_cast<int8_t>(PlayerMode::Quit)
			    && local != nullptr && player._pOnSetLevel == local->_pOnSetLevel && player.plrlevel == local->plrlevel
			    && (player.plrlevel == 0 || player._pHitPoints >= 64) && InMap(tile) && (DungeonFlagMap[tile.x][tile.y] & TileVisible) != 0;
		}
		if (!valid)
			targets.player = -1;
	}
}

void UpdateCursorTarget()
{
	ItemServices &items = GetItemServices();
	CursorTargets &targets = items.targets;
	const bool hostMode = Ask(hostHooks.hostMode);
	if (!hostMode && Ask(hostHooks.pointerHeld))
		return;
	const Point mouse = MousePosition;
	Point hostTile;
	// A tile from the host comes before every other source. In host mode without one, the local
	// player's tile stands in, and the mouse is converted only outside host mode.
	const bool hasHostTile = hostHooks.hostTile != nullptr && hostHooks.hostTile(hostTile);
	MouseTile under;
	if (hasHostTile) {
		under.tile = hostTile;
	} else if (hostMode) {
		if (const Player *local = LocalPlayer(); local != nullptr)
			under.tile = { local->position.tile.x, local->position.tile.y };
	} else {
		under = ConvertMouseToTile(mouse);
	}

	auto nothingHovered = [&] {
		return targets.monster < 0 && targets.object < 0 && targets.floorItem < 0 && targets.inventorySlot < 0 && targets.stashSlot < 0 && targets.player < 0;
	};
	auto finish = [&] {
		// The tile is stored first because the portal search reads it from `targets`. Portals come
		// after the triggers, so their text replaces one set there.
		targets.tileX = under.tile.x;
		targets.tileY = under.tile.y;
		CheckTriggerUnderCursor();
		SetPortalHoverTexts();
	};
	// Without an installed `lastMouseAction` the kind is 0, which keeps nothing, so the normal
	// update runs even while a button is held.
	if (Ask(inputHooks.actionHeld) && KeepsTarget(inputHooks.lastMouseAction != nullptr ? inputHooks.lastMouseAction() : 0)) {
		RevalidateTargets();
		if (nothingHovered())
			finish();
		return;
	}

	// A ground item label under the pointer already made its item the cursor item (the 3D view's
	// labels are picked here, from the rectangles of the frame drawn last).
	if (hostMode && PickHostItemLabel())
		return;
	if (IsItemLabelHovered())
		return;

	// Saved before the clearing so that SelectWorldTarget can prefer this monster. It reaches back
	// one update only: a frame without a monster under the pointer ends the preference.
	targets.previousMonster = targets.monster;
	targets.monster = targets.object = targets.floorItem = targets.player = -1;
	targets.stashSlot = targets.storeCell = -1;
	StashPanel.hoveredItem = NoStashItem;
	// The belt is redrawn when an inventory or belt place was hovered, so that it does not keep
	// showing the old hover.
	if (targets.inventorySlot >= 0)
		GetMenuServices().RedrawComponent(BeltDisplay);
	targets.inventorySlot = -1;
	targets.portalLabelShown = false;
	ShowUniqueItemInfo = false;

	const Player *local = LocalPlayer();
	if (local != nullptr && local->_pInvincible && local->plrlevel != 0 && !items.IsVisualStoreOpen())
		return;
	// With an item in hand or the spell list open only the tile matters, so panels and map targets
	// are not searched.
	if ((local != nullptr && !local->_pHeldItem.isEmpty()) || OpenPanels.SpellListOpen) {
		targets.tileX = under.tile.x;
		targets.tileY = under.tile.y;
		return;
	}
	if ((!hostMode || Ask(hostHooks.corePanelsShown)) && PanelUnderMouse(mouse))
		return;
	bool selected = false;
	if (hostMode && !hasHostTile) {
		targets.tileX = under.tile.x;
		targets.tileY = under.tile.y;
		return;
	}
	if (hasHostTile)
		selected = hostHooks.selectTarget != nullptr && hostHooks.selectTarget();
	else
		selected = SelectWorldTarget(under.tile, under.flip, mouse);
	// Trigger and portal texts come last and only when nothing else was found, so they don't
	// replace a target's tile.
	if (!selected && nothingHovered())
		finish();
}

// The three tests are independent, so each kind of target that is set sends its own command. The
// cursor returns to the hand even when nothing was sent.
void ApplyTelekinesisClick()
{
	ItemServices &items = GetItemServices();
	const CursorTargets &targets = items.targets;
	MultiplayerServices &net = GetMultiplayerServices();
	if (targets.object >= 0 && !GetWorldServices().IsBlockedCripplingShrine(targets.object))
		net.SendLocationParam1Command(true, CmdTelekinesisObject, targets.tileX, targets.tileY, MyPlayerId);
	if (targets.floorItem >= 0)
		net.SendParam2Command(true, CmdTelekinesisItem, MyPlayerId, targets.floorItem);
	// Monsters that are talking or still have a talk text are left alone.
	if (targets.monster >= 0 && targets.monster < MaxMonsters && !IsMonsterTalking(Monsters[targets.monster]) && Monsters[targets.monster].talkText < 0)
		net.SendParam1Command(true, CmdTelekinesisMonster, targets.monster);
	items.ChangeCursor(CursorHand);
}

} // namespace morvellian
