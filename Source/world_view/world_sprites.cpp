/*
 * Draws the sprites that stand on world tiles and keeps the per-frame map that ties each flying
 * missile to a tile. BuildMissileRenderMap has to run before a frame's tiles are drawn, because
 * DrawMissilesOnTile reads the missile copy and the tile chains it leaves in the shared RenderMap
 * storage. Items, objects, players and monsters are placed relative to the tile position, usually
 * offered to the HD art under a colour published by HdOutlineScope, and otherwise drawn as classic
 * sprites, shaded by light level or recoloured by a translation table. Whether players and
 * monsters show depends on the tile's lit flag and the local player's infravision.
 */
#include "world_view/world_sprites.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <SDL.h>

#include "engine/back_buffer.hpp"
#include "render/clx_draw.hpp"
#include "view/lighting.hpp"
#include "world_view/hd_view_services.hpp"
#include "world_view/lighting_services.hpp"
#include "levels/level_grids.hpp"
#include "players/player.hpp"
#include "players/player_graphics.hpp"
#include "text/translate.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

constexpr int TileWidthPixels = 64;
constexpr size_t MaxMonsters = 200;
constexpr uint8_t MonsterModePetrified = 15;
constexpr int32_t HitPointsOfOneLife = 64;
constexpr int ManaShieldGraphic = 9;
constexpr int ReflectionGraphic = 47;

bool InMap(Point tile)
{
	return InWorldGrid(tile.x, tile.y);
}

bool IsLitForLocalPlayer(Point tile)
{
	// The bounds test comes first, so a tile off the map counts as unlit and never indexes the
	// flag map.
	return InMap(tile) && (DungeonFlagMap[tile.x][tile.y] & TileLit) != 0;
}

bool LocalHasInfravision()
{
	const Player *local = LocalPlayer();
	return local != nullptr && local->_pInfravision;
}

bool OnDarkQuestMap()
{
	return OnSetLevel && SetLevelId >= 6 && SetLevelId <= 8;
}

int CentredX(Point position, ClxSprite sprite)
{
	// A 96-pixel sprite starts 16 pixels left of the tile's corner, a 32-pixel one 16 pixels right
	// of it.
	return position.x - (sprite.width() - TileWidthPixels) / 2;
}

/// Publishes the outline colour of the sprite offered to the HD art for as long as it lives.
class HdOutlineScope {
public:
	// The drawers pass -1 for a sprite that has no hover outline.
	explicit HdOutlineScope(int colour) { GetHdViewServices().SetHdOutlineColour(colour); }
	~HdOutlineScope() { GetHdViewServices().RestoreHdOutlineColour(); }
	// Not copyable, since a second object would restore the colour a second time, possibly while
	// the first is still in use.
	HdOutlineScope(const HdOutlineScope &) = delete;
	HdOutlineScope &operator=(const HdOutlineScope &) = delete;
};

void RenderThroughOrPlain(const Surface &out, Point position, ClxSprite sprite, const uint8_t *trn)
{
	if (trn != nullptr)
		RenderClxSpriteWithTrn(out, position, sprite, trn);
	else
		RenderClxSprite(out, position, sprite);
}

uint8_t PlayerOutlineColour(const Player &player)
{
	const uint8_t index = PlayerIndexOf(player);
	// Players from the fifth on share the first player's colour, which keeps the index inside the
	// four-entry table.
	return index < 4 ? PlayerOutlineColours[index] : PlayerOutlineColours[0];
}

/// The render map: per tile the chain of its entries in list order.
struct MissileRenderMap {
	/// The active missiles as the map was built from them; the frame's drawing reads these.
	std::vector<MissileSprite> missiles;
	// One entry per active missile, so an entry's position here equals the missile's index in the
	// copy.
	std::vector<MissileRenderEntry> entries;
	// Parallel to entries: the index of the next entry on the same tile, or -1 at the end of the
	// chain.
	std::vector<int32_t> next;
	// The tiles whose chain is not empty, each listed once, so that Clear need not sweep the whole
	// map.
	std::vector<Point> touched;
	// First and last entry of each tile's chain. Both are -1 for an empty tile, and both are set
	// as soon as the tile gets an entry.
	std::array<std::array<int32_t, MapSize>, MapSize> head;
	std::array<std::array<int32_t, MapSize>, MapSize> tail;

	MissileRenderMap()
	{
		missiles.reserve(512);
		entries.reserve(512);
		next.reserve(512);
		touched.reserve(512);
		for (auto &column : head)
			column.fill(-1);
		for (auto &column : tail)
			column.fill(-1);
	}

	void Clear()
	{
		// The heads must be reset while touched still lists them; a head left behind would point
		// into the emptied entries in the next frame.
		for (const Point &tile : touched) {
			head[tile.x][tile.y] = -1;
			tail[tile.x][tile.y] = -1;
		}
		touched.clear();
		missiles.clear();
		entries.clear();
		next.clear();
	}

	void Append(const MissileRenderEntry &entry)
	{
		entries.push_back(entry);
		next.push_back(-1);
		// An entry off the map stays in the list, which keeps the indices in step with the
		// missiles, but joins no chain and so is not drawn by the tile walk.
		if (!InMap(entry.tile))
			return;
		const auto at = static_cast<int32_t>(entries.size() - 1);
		int32_t &first = head[entry.tile.x][entry.tile.y];
		int32_t &last = tail[entry.tile.x][entry.tile.y];
		if (first == -1) {
			first = at;
			touched.push_back(entry.tile);
		} else {
			// Appending behind the tail keeps list order: entries 2, 5 and 7 on one tile give head
			// 2, next[2] = 5, next[5] = 7 and tail 7.
			next[static_cast<size_t>(last)] = at;
		}
		last = at;
	}
};

MissileRenderMap &RenderMap()
{
	// Built on the first call, when its constructor sets the chains to -1, and reused by every
	// later frame.
	static MissileRenderMap storage;
	return storage;
}

/// n / 64 to the nearest integer, halves away from zero.
int32_t RoundedTileSteps(int64_t n)
{
	// Negating before the division makes both signs round alike: 96 gives 2 and -96 gives -2,
	// while 31 and -31 give 0.
	return static_cast<int32_t>(n >= 0 ? (n + 32) / 64 : -((-n + 32) / 64));
}

/// Where a moving missile is drawn for tick progress g (0 ... 128).
MissileRenderEntry RenderPosition(size_t index, const MissileSprite &missile, int g)
{
	// Distances are 16.16 fixed point, so the shift leaves whole pixels. The 64-bit operands keep
	// velocity times progress from overflowing.
	const int64_t px = (int64_t { missile.travelled.x } + int64_t { missile.velocity.x } * g / 128) >> 16;
	const int64_t py = (int64_t { missile.travelled.y } + int64_t { missile.velocity.y } * g / 128) >> 16;
	// One tile step along x moves the screen position by (32, 16) and one along y by (-32, 16);
	// these two lines invert that. For px = 40, py = 20 they give sx = 1, sy = 0, and the offset
	// below keeps the remaining (8, 4).
	const int32_t sx = RoundedTileSteps(px + 2 * py);
	const int32_t sy = RoundedTileSteps(2 * py - px);
	return { index, { missile.startTile.x + sx, missile.startTile.y + sy },
		{ static_cast<int32_t>(px + 32 * (sy - sx)), static_cast<int32_t>(py - 16 * (sx + sy)) } };
}

bool CanHoldMissile(const MissileSprite &missile, Point tile)
{
	if (!InMap(tile))
		return false;
	WorldViewServices &world = GetWorldViewServices();
	// Only movement kind 1 is also stopped by a monster or player on the tile; other kinds are
	// tested against the tile alone.
	if (missile.movementKind == 1 && (world.MonsterMapCell(tile) != 0 || world.PlayerMapCell(tile) != 0))
		return false;
	return !world.IsMissileBlockedByTile(tile);
}

/// Frame 0 of a missile graphic's list for the direction 0 (the icons use the graphic's first list).
std::optional<ClxSprite> FirstMissileFrame(const MissileGraphicSprites &graphic)
{
	if (graphic.data == nullptr)
		return std::nullopt;
	// A list count of 0 means that the data is a single list rather than a sheet of lists.
	const ClxSpriteList list = graphic.listCount != 0 ? ClxSpriteSheet(graphic.data, graphic.listCount).list(0) : ClxSpriteList(graphic.data);
	if (list.numSprites() == 0)
		return std::nullopt;
	return list.ClxSpriteAt(0);
}

} // namespace

void RenderClxSpriteLit(const Surface &out, Point position, ClxSprite sprite, int light)
{
	if (light == 0)
		RenderClxSprite(out, position, sprite);
	else
		RenderClxSpriteWithTrn(out, position, sprite, ShadeTables[std::clamp(light, 0, 15)]);
}

void DrawGroundItem(const Surface &out, int index, Point position, int light)
{
	WorldViewServices &world = GetWorldViewServices();
	const Item *item = world.GroundItem(index);
	if (item == nullptr)
		return;
	const std::optional<ClxSprite> sprite = AnimationFrameSprite(item->animInfo);
	if (!sprite)
		return;
	const Point at { CentredX(position, *sprite), position.y };
	const bool outlined = !world.IsStoreOpen() && world.ItemUnderCursor() == index;
	const uint8_t outline = outlined ? world.ItemOutlineColour(*item) : 0;
	{
		// The scope ends before the label is offered below, so the outline colour covers only the
		// item's own drawing.
		const HdOutlineScope scope(outlined ? outline : -1);
		if (!GetHdViewServices().DrawHdItem(*item, at, sprite->width(), light)) {
			if (outlined)
				RenderClxOutlineIgnoringZero(out, outline, at, *sprite);
			RenderClxSpriteLit(out, at, *sprite, light);
		}
	}
	// The label waits until the drop animation reaches its last frame, except for cursor graphic
	// 76, which gets it at once. It is offered whichever art drew the item.
	if (item->animInfo.frame >= item->animInfo.frameCount - 1 || item->curs == 76)
		GetHdViewServices().OfferGroundItemLabel(index, at);
}

void DrawObjectSprite(const Surface &out, const ObjectSprite &object, Point tile, Point position, int light)
{
	if (!object.sprite)
		return;
	Point at { CentredX(position, *object.sprite), position.y };
	if (object.tile != tile) {
		const Point d { object.tile.x - tile.x, object.tile.y - tile.y };
		// Moves the sprite from the tile being drawn to the object's own tile: an object one tile
		// back along x has d = (-1, 0) and shifts by (-32, -16).
		at.x += 32 * (d.x - d.y);
		at.y += 16 * (d.x + d.y);
	}
	// The id test keeps an object with a negative id from matching a negative cursor value.
	const bool outlined = GetWorldViewServices().ObjectUnderCursor() == object.id && object.id >= 0;
	const HdOutlineScope scope(outlined ? ObjectOutlineColour : -1);
	if (GetHdViewServices().DrawHdObject(object.id, at, object.sprite->width(), light))
		return;
	if (outlined)
		RenderClxOutline(out, ObjectOutlineColour, at, *object.sprite);
	if (object.lit)
		RenderClxSpriteLit(out, at, *object.sprite, light);
	else
		RenderClxSprite(out, at, *object.sprite);
}

void DrawPlayerSprite(const Surface &out, const Player &player, Point tile, Point position, int light)
{
	WorldViewServices &world = GetWorldViewServices();
	const Displacement correction = world.GetPlayerCorrectionOffset(player);
	const Point corrected { position.x + correction.x, position.y + correction.y };

	// On an unlit tile a player is hidden unless the local player has infravision, the map is one
	// of the set levels 6 to 8, or the level is the town.
	const bool unlit = !IsLitForLocalPlayer(tile);
	if (unlit && !LocalHasInfravision() && !OnDarkQuestMap() && CurrentLevelType != DTYPE_TOWN)
		return;

	const std::optional<ClxSprite> sprite = GetPlayerCurrentSprite(player);
	if (!sprite)
		return;
	const Displacement walk = player.position.GetWalkOffset(player.IsWalking(), static_cast<Direction>(player._pDir), player._pAnimInfo);
	// The walk offset is part of the classic position only. The HD art and the effect icons
	// receive the corrected position without it.
	const Point at { CentredX(corrected, *sprite) + walk.x, corrected.y + walk.y };
	const bool local = &player == LocalPlayer();
	const bool underCursor = world.PlayerUnderCursor() == PlayerIndexOf(player);
	const uint8_t outline = PlayerOutlineColour(player);
	const HdOutlineScope scope(underCursor ? outline : -1);

	if (local && (CurrentLevelType == DTYPE_TOWN || player._pHitPoints >= HitPointsOfOneLife) && world.IsCompanionOrderOverlayShown())
		DrawCompanionOrderBadge(out, { at.x + sprite->width() / 2 - 8, at.y - sprite->height() - 23 });

	// Outside the hive and the crypt the local player is drawn at full brightness, whatever the
	// tile's light. In those two levels the same light rules apply as for other players.
	if (local && CurrentLevelType != DTYPE_HIVE && CurrentLevelType != DTYPE_CRYPT) {
		if (!GetHdViewServices().DrawHdPlayer(player, corrected, 0)) {
			if (underCursor)
				RenderClxOutline(out, outline, at, *sprite);
			RenderClxSprite(out, at, *sprite);
			DrawPlayerEffectIcons(out, player, corrected, false, 0);
		}
		return;
	}

	// Recoloured players are drawn from the classic sprite without an offer to the HD art.
	if (unlit || ((LocalHasInfravision() || OnDarkQuestMap()) && light > 8)) {
		if (underCursor)
			RenderClxOutline(out, outline, at, *sprite);
		RenderThroughOrPlain(out, at, *sprite, GetInfravisionTable());
		DrawPlayerEffectIcons(out, player, corrected, true, light);
		return;
	}

	// Players are drawn five levels brighter than their tile: light 12 becomes 7, and light 5 or
	// less is undimmed.
	const int dimmed = std::max(light - 5, 0);
	if (!GetHdViewServices().DrawHdPlayer(player, corrected, dimmed)) {
		if (underCursor)
			RenderClxOutline(out, outline, at, *sprite);
		RenderClxSpriteLit(out, at, *sprite, dimmed);
	}
	DrawPlayerEffectIcons(out, player, corrected, false, dimmed);
}

void DrawPlayerEffectIcons(const Surface &out, const Player &player, Point position, bool infravision, int light)
{
	const bool local = &player == LocalPlayer();
	// Callers pass the position before the walk offset, so it is added here. Passing the sprite's
	// own position would count the walk twice.
	const Displacement walk = player.position.GetWalkOffset(player.IsWalking(), static_cast<Direction>(player._pDir), player._pAnimInfo);
	const auto drawIcon = [&](int graphicId, Point at) {
		const std::optional<MissileGraphicSprites> graphic = GetWorldViewServices().MissileGraphic(graphicId);
		if (!graphic)
			return;
		const std::optional<ClxSprite> icon = FirstMissileFrame(*graphic);
		if (!icon)
			return;
		const Point iconAt { at.x + walk.x - graphic->xOffset, at.y + walk.y };
		if (local)
			RenderClxSprite(out, iconAt, *icon);
		else if (infravision)
			RenderThroughOrPlain(out, iconAt, *icon, GetInfravisionTable());
		else
			RenderClxSpriteLit(out, iconAt, *icon, light);
	};
	if (player._pManaShield)
		drawIcon(ManaShieldGraphic, position);
	if (player._pReflections != 0)
		drawIcon(ReflectionGraphic, { position.x, position.y + 16 });
}

void DrawMonsterOnTile(const Surface &out, Point tile, Point position, int light)
{
	WorldViewServices &world = GetWorldViewServices();
	// The map stores the index plus one, with the sign telling apart the tiles of a walk: 5 and -5
	// both name index 4, and 0 is an empty tile.
	const int cell = InMap(tile) ? world.MonsterMapCell(tile) : 0;
	if (cell == 0)
		return;
	const size_t index = static_cast<size_t>(std::abs(cell) - 1);
	const bool underCursor = world.MonsterUnderCursor() == static_cast<int>(index);

	if (CurrentLevelType == DTYPE_TOWN) {
		const std::optional<ClxSprite> sprite = world.TownPersonForDrawing(index);
		const HdOutlineScope scope(underCursor ? TownPersonOutlineColour : -1);
		// The HD art is asked even when there is no classic sprite, so a town person can appear
		// with HD art alone.
		if (GetHdViewServices().DrawHdTowner(index, position) || !sprite)
			return;
		const Point at { CentredX(position, *sprite), position.y };
		if (underCursor)
			RenderClxOutline(out, TownPersonOutlineColour, at, *sprite);
		RenderClxSprite(out, at, *sprite);
		return;
	}

	const bool lit = IsLitForLocalPlayer(tile);
	if (!lit) {
		const LevelPieceTables tables = world.PieceTables();
		const uint16_t piece = PieceMap[tile.x][tile.y];
		// A piece without known flags counts as solid, which hides the monster on an unlit tile.
		const uint8_t flags = piece < tables.pieceCount && tables.flags != nullptr ? tables.flags[piece] : LevelPieceTables::Solid;
		if (!LocalHasInfravision() || (flags & (LevelPieceTables::Solid | LevelPieceTables::BlocksMissiles)) != 0)
			return;
	}
	// Only indices below 200 reach the monster lookup; anything larger in the map is logged and
	// skipped.
	if (index >= MaxMonsters) {
		LogError("Draw Monster: tried to draw illegal monster {}", index);
		return;
	}
	const std::optional<MonsterSprite> monster = world.MonsterForDrawing(index);
	if (!monster || monster->hidden)
		return;
	const HdOutlineScope scope(underCursor ? MonsterOutlineColour : -1);
	const bool infravision = !lit || (LocalHasInfravision() && light > 8);
	if (GetHdViewServices().DrawHdMonster(index, position, infravision, light))
		return;
	if (!monster->sprite) {
		// Without a sprite there is no width to centre by; this call only logs the missing
		// graphic.
		DrawMonsterSprite(out, tile, position, *monster, light);
		return;
	}
	const Point at { CentredX(position, *monster->sprite) + monster->walk.x, position.y + monster->walk.y };
	if (underCursor)
		RenderClxOutline(out, MonsterOutlineColour, { at.x + monster->correction.x, at.y + monster->correction.y }, *monster->sprite);
	DrawMonsterSprite(out, tile, at, *monster, light);
}

void DrawMonsterSprite(const Surface &out, Point tile, Point position, const MonsterSprite &monster, int light)
{
	const Point at { position.x + monster.correction.x, position.y + monster.correction.y };
	if (!monster.sprite) {
		LogError("Draw Monster \"{}\": NULL Cel Buffer", TranslateWithContext("monster", monster.name));
		return;
	}
	if (!IsLitForLocalPlayer(tile)) {
		RenderThroughOrPlain(out, at, *monster.sprite, GetInfravisionTable());
		return;
	}
	// Later choices override earlier ones: infravision beats stone, and stone beats the unique
	// colours. A chosen table replaces the light shading; only without one does the light level
	// matter.
	const uint8_t *trn = monster.uniqueTrn;
	if (monster.mode == MonsterModePetrified)
		trn = GetStoneTable();
	if (LocalHasInfravision() && light > 8)
		trn = GetInfravisionTable();
	if (trn == nullptr)
		RenderClxSpriteLit(out, at, *monster.sprite, light);
	else
		RenderClxSpriteWithTrn(out, at, *monster.sprite, trn);
}

void DrawMissilesOnTile(const Surface &out, Point tile, Point position, bool pre, int light)
{
	if (!InMap(tile))
		return;
	const MissileRenderMap &map = RenderMap();
	const std::vector<MissileSprite> &missiles = map.missiles;
	for (int32_t at = map.head[tile.x][tile.y]; at != -1; at = map.next[static_cast<size_t>(at)]) {
		const MissileRenderEntry &entry = map.entries[static_cast<size_t>(at)];
		if (entry.missile >= missiles.size())
			continue;
		const MissileSprite &missile = missiles[entry.missile];
		// The caller draws each tile twice with opposite pre values, so a missile appears either
		// under or over the tile's other sprites.
		if (!missile.draw || missile.pre != pre || !missile.sprite)
			continue;
		const Point drawAt { position.x + entry.offset.x - missile.xOffset, position.y + entry.offset.y };
		if (missile.uniqueColours)
			RenderThroughOrPlain(out, drawAt, *missile.sprite, missile.casterTrn);
		else if (missile.lit)
			RenderClxSpriteLit(out, drawAt, *missile.sprite, light);
		else
			RenderClxSprite(out, drawAt, *missile.sprite);
	}
}

void BuildMissileRenderMap()
{
	MissileRenderMap &map = RenderMap();
	map.Clear();
	WorldViewServices &world = GetWorldViewServices();
	const std::span<const MissileSprite> active = world.ActiveMissiles();
	// Drawing reads this copy, so changes to the active list after this point do not show until
	// the next build.
	map.missiles.assign(active.begin(), active.end());
	const std::vector<MissileSprite> &missiles = map.missiles;
	for (size_t i = 0; i < missiles.size(); ++i) {
		const MissileSprite &missile = missiles[i];
		MissileRenderEntry entry { i, missile.tile, missile.offset };
		// A missile that does not move keeps its stored tile and offset.
		if (missile.movementKind != 0 && (missile.velocity.x != 0 || missile.velocity.y != 0)) {
			int g = TickFraction;
			entry = RenderPosition(i, missile, g);
			if (entry.tile != missile.tile && !CanHoldMissile(missile, entry.tile)) {
				// Steps progress back until the missile is on its own tile again; a free tile on
				// the way does not end the search. If no progress above 0 gets there, the stored
				// place is used.
				while (entry.tile != missile.tile) {
					if (g <= 1) {
						entry = { i, missile.tile, missile.offset };
						break;
					}
					--g;
					entry = RenderPosition(i, missile, g);
				}
			}
		}
		world.SetMissileRenderPosition(i, entry.tile, entry.offset);
		map.Append(entry);
	}
}

std::span<const MissileRenderEntry> MissileRenderEntries()
{
	// The span refers to the map's own vector, so the next BuildMissileRenderMap makes it stale.
	return RenderMap().entries;
}

uint8_t CompanionBadgeRimColour(uint32_t milliseconds)
{
	// The colour changes every 230 ms: 0 to 229 gives 193, 230 to 459 gives 201, and so on.
	return (milliseconds / 230) % 2 == 1 ? 201 : 193;
}

void DrawCompanionOrderBadge(const Surface &out, Point topLeft)
{
	static constexpr const char *Rows[16] = {
		"      #####      ",
		"    ##.....##    ",
		"   #...MMM...#   ",
		"  #...MMMMM...#  ",
		" #....MMMMM....# ",
		" #..M.MMMMM.M..# ",
		"#...M.MMMMM.M...#",
		"#...M..MMM..M...#",
		"#....M.....M....#",
		"#.....MMMMM.....#",
		" #......M......# ",
		" #....MMMMM....# ",
		"  #...........#  ",
		"   #.........#   ",
		"    ##.....##    ",
		"      #####      ",
	};
	const uint8_t rim = CompanionBadgeRimColour(SDL_GetTicks());
	NoteSurfaceWritten(out, { topLeft.x, topLeft.y, 17, 16 });
	for (int row = 0; row < 16; ++row) {
		const int y = topLeft.y + row;
		// Rows and columns are clipped one by one, so a badge partly outside the surface still
		// shows its visible part. Blank cells leave the pixels below untouched.
		if (y < 0 || y >= out.h())
			continue;
		for (int column = 0; column < 17; ++column) {
			const int x = topLeft.x + column;
			if (x < 0 || x >= out.w())
				continue;
			switch (Rows[row][column]) {
			case 'M': *out.at(x, y) = 241; break;
			case '.': *out.at(x, y) = 253; break;
			case '#': *out.at(x, y) = rim; break;
			default: break;
			}
		}
	}
}

} // namespace morvellian
