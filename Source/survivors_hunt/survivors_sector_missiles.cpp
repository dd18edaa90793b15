// The window shift's missiles: which tiles and variables of each kind move, and the parked missiles' wait
// off the window and their return.
#include "survivors_hunt/survivors_sectors.hpp"

#include <algorithm>

#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/sector_window.hpp"
#include "view/lighting.hpp"

namespace morvellian {

using namespace sector_window;

namespace {

// The missile keeps its window tiles together with the origin they belong to, so this must run
// before the origin changes. ReturnParkedMissiles works out the shift from that origin.
void ParkMissile(Missile &missile)
{
	ParkedMissile parked;
	parked.missile = missile;
	parked.originX = OriginX();
	parked.originY = OriginY();
	ParkLight(parked.missile.lightId, parked);
	const int kind = static_cast<int>(missile.missileId);
	// These kinds wait without a time limit. With the start set to the present tile, a distant
	// start cannot keep them out when their tile comes back.
	if (kind >= 89 && kind <= 93)
		parked.missile.position.start = parked.missile.position.tile;
	Sectors.parkedMissiles.push_back(std::move(parked));
}

// A pair of zeros means that no tile is stored, so it must be neither tested nor shifted as one.
bool VariablesSet(const Missile &missile)
{
	return missile.aux1 != 0 || missile.aux2 != 0;
}

bool PairFits(int32_t a, int32_t b, int sx, int sy)
{
	return InWindow(a - sx, b - sy);
}

} // namespace

namespace sector_window {

void ShiftOrParkMissiles(int sx, int sy)
{
	for (auto it = Missiles.begin(); it != Missiles.end();) {
		// The preparation must come before the test, since it pulls stray start and render tiles
		// to the missile and so spares it from being parked.
		PrepareMissileShift(*it, sx, sy);
		if (MissileFitsWindow(*it, sx, sy)) {
			ShiftMissileTiles(*it, sx, sy);
			++it;
			continue;
		}
		ParkMissile(*it);
		it = Missiles.erase(it);
	}
}

} // namespace sector_window

// Class 0 moves only the three position tiles. Class 1 also moves the tile in aux1 and aux2, class
// 2 in addition aux4 and aux5, class 3 in addition aux5 and aux6. Class 4 shifts bounds in aux2 to
// aux6. Class 5 follows its caster and is never parked by the shift. Class 6 is the rest, which
// cannot be shifted.
int GetMissileShiftClass(int kind)
{
	static constexpr int Class0[] { 0, 2, 3, 5, 8, 9, 11, 12, 14, 20, 23, 25, 26, 36, 48, 52, 58, 59, 62, 64, 66, 76, 78 };
	static constexpr int Class1[] { 1, 4, 6, 7, 15, 21, 22, 24, 27, 41, 42, 49, 53, 56, 57, 70, 77, 81 };
	if (std::find(std::begin(Class0), std::end(Class0), kind) != std::end(Class0) || (kind >= 89 && kind <= 95) || (kind >= 103 && kind <= 107))
		return 0;
	if (std::find(std::begin(Class1), std::end(Class1), kind) != std::end(Class1) || (kind >= 72 && kind <= 75) || (kind >= 98 && kind <= 102))
		return 1;
	if (kind == 61 || kind == 63)
		return 2;
	if (kind == 38 || kind == 71)
		return 3;
	if (kind == 44)
		return 4;
	if (kind == 30 || kind == 39 || kind == 43 || kind == 85)
		return 5;
	return 6;
}

// With a built window, kinds of class 6 are refused unless listed: 13 is listed and passes, 10 is
// not and is refused. A new kind is therefore refused until it gets a class or an entry here.
bool IsMissileKindAllowed(int kind)
{
	static constexpr int Exempt[] { 13, 33, 37, 40, 45, 46, 47, 54, 55, 60, 67, 68, 69, 79, 80, 82, 83, 96, 97 };
	if (!HasSurvivorsSectorMap() || !Sectors.built || GetMissileShiftClass(kind) != 6)
		return true;
	return std::find(std::begin(Exempt), std::end(Exempt), kind) != std::end(Exempt);
}

// Changes tiles still in the coordinates before the shift; ShiftMissileTiles moves them
// afterwards. If the missile's own tile leaves the window, nothing is changed.
void PrepareMissileShift(Missile &missile, int sx, int sy)
{
	MissilePosition &p = missile.position;
	const int kind = static_cast<int>(missile.missileId);
	const bool tileFits = TileFits(p.tile, sx, sy);
	if (tileFits && (!TileFits(p.renderTile, sx, sy) || IsZero(p.renderTile)))
		p.renderTile = p.tile;
	// The start becomes the neighbour at x + 1, or x - 1 if that would leave the window: with sx =
	// -16 and tile x 95, 95 + 16 + 1 is 112, so the start gets x 94.
	if ((kind == 8 || kind == 23) && tileFits && !TileFits(p.start, sx, sy))
		p.start = { static_cast<uint8_t>(p.tile.x - sx + 1 > 111 ? p.tile.x - 1 : p.tile.x + 1), p.tile.y };
	if (kind >= 103)
		return;
	static constexpr int Restart[] { 0, 1, 4, 6, 7, 14, 21, 22, 24, 27, 49, 52, 53, 56, 57, 61, 63, 73, 74, 75, 77 };
	const bool restarts = std::find(std::begin(Restart), std::end(Restart), kind) != std::end(Restart) || (kind >= 98 && kind <= 102);
	if (!restarts || !tileFits)
		return;
	if (!TileFits(p.start, sx, sy)) {
		// For kind 14 the new start is the diagonal neighbour, which can itself lie outside; the
		// old start then stays and the missile gets parked.
		const WorldTilePosition moved = kind == 14 ? WorldTilePosition { static_cast<uint8_t>(p.tile.x - 1), static_cast<uint8_t>(p.tile.y - 1) } : p.tile;
		if (!TileFits(moved, sx, sy))
			return;
		// Example: a start moved from (10, 20) to (14, 21) gives dx 4 and dy 1, so the travelled
		// distance changes by -96 pixels across and -80 down, stored with 16 fraction bits.
		const int dx = moved.x - p.start.x;
		const int dy = moved.y - p.start.y;
		// The travelled distance from the new start keeps the missile at the same screen position.
		p.traveled.x += ((dy - dx) * 32) << 16;
		p.traveled.y += (-(dx + dy) * 16) << 16;
		p.start = moved;
	}
	if (!TileFits(p.renderTile, sx, sy))
		p.renderTile = p.tile;
	const int shiftClass = GetMissileShiftClass(kind);
	// A stored tile that would leave the window is replaced by the missile's own tile; otherwise
	// MissileFitsWindow would refuse the missile for it.
	if ((shiftClass == 1 || shiftClass == 2) && VariablesSet(missile) && !PairFits(missile.aux1, missile.aux2, sx, sy)) {
		missile.aux1 = p.tile.x;
		missile.aux2 = p.tile.y;
	}
}

bool MissileFitsWindow(const Missile &missile, int sx, int sy)
{
	const int shiftClass = GetMissileShiftClass(static_cast<int>(missile.missileId));
	// These fit without a test because ShiftMissileTiles can place them on their caster.
	if (shiftClass == 5)
		return true;
	// As this also holds on return, a parked missile of this class never comes back and only runs
	// out in CountDownParkedMissiles.
	if (shiftClass == 6)
		return false;
	const MissilePosition &p = missile.position;
	if (!TileFits(p.tile, sx, sy) || !TileFits(p.start, sx, sy) || !TileFits(p.renderTile, sx, sy))
		return false;
	if (shiftClass >= 1 && shiftClass <= 3 && VariablesSet(missile) && !PairFits(missile.aux1, missile.aux2, sx, sy))
		return false;
	return shiftClass != 3 || PairFits(missile.aux5, missile.aux6, sx, sy);
}

// Expects a missile that passed MissileFitsWindow with the same shift, as the position tiles of
// the other classes are moved here without a further test.
void ShiftMissileTiles(Missile &missile, int sx, int sy)
{
	MissilePosition &p = missile.position;
	const int kind = static_cast<int>(missile.missileId);
	const int shiftClass = GetMissileShiftClass(kind);
	if (shiftClass == 5) {
		// Kind 30 keeps its own place while its three tiles fit; otherwise it goes to the caster
		// like the rest of its class.
		if (kind == 30 && TileFits(p.tile, sx, sy) && TileFits(p.start, sx, sy) && TileFits(p.renderTile, sx, sy)) {
			MoveTile(p.tile, sx, sy);
			MoveTile(p.start, sx, sy);
			MoveTile(p.renderTile, sx, sy);
			return;
		}
		// The local player stands in when the missile has no active player as its source or is
		// aimed at players.
		const Player *caster = LocalPlayer();
		if (missile.targetKind != TargetKind::Players && missile.source >= 0 && static_cast<size_t>(missile.source) < PlayerTable.size()
		    && PlayerTable[static_cast<size_t>(missile.source)]._pActive)
			caster = &PlayerTable[static_cast<size_t>(missile.source)];
		if (caster == nullptr)
			return;
		// The players move later in the shift: the caster's tile is still the one before it.
		WorldTilePosition anchor = caster->position.tile;
		MoveTile(anchor, sx, sy);
		p.tile = p.start = p.renderTile = anchor;
		return;
	}
	if (shiftClass == 6)
		return;
	MoveTile(p.tile, sx, sy);
	MoveTile(p.start, sx, sy);
	MoveTile(p.renderTile, sx, sy);
	if (shiftClass >= 1 && shiftClass <= 3) {
		// p.tile has already been moved, so an unset pair gets the new coordinates directly, while
		// a set pair still needs the shift.
		if (VariablesSet(missile)) {
			missile.aux1 -= sx;
			missile.aux2 -= sy;
		} else {
			missile.aux1 = p.tile.x;
			missile.aux2 = p.tile.y;
		}
	}
	if (shiftClass == 2) {
		missile.aux4 -= sx;
		missile.aux5 -= sy;
	}
	if (shiftClass == 3) {
		missile.aux5 -= sx;
		missile.aux6 -= sy;
	}
	if (shiftClass == 4) {
		// aux2 and aux3 hold y values, aux4 to aux6 x values. Bounds pushed outside stop at the
		// edge: 10 with a shift of 16 gives -6 and becomes 1.
		missile.aux2 = std::clamp(missile.aux2 - sy, 1, 111);
		missile.aux3 = std::clamp(missile.aux3 - sy, 1, 111);
		missile.aux4 = std::clamp(missile.aux4 - sx, 1, 111);
		missile.aux5 = std::clamp(missile.aux5 - sx, 1, 111);
		missile.aux6 = std::clamp(missile.aux6 - sx, 1, 111);
	}
}

// Each call takes one from the range of a waiting missile, and one that reaches 0 is dropped in
// the same call. Kinds 89 to 93 do not age.
void CountDownParkedMissiles()
{
	std::erase_if(Sectors.parkedMissiles, [](ParkedMissile &parked) {
		const int kind = static_cast<int>(parked.missile.missileId);
		if (kind >= 89 && kind <= 93)
			return false;
		if (parked.missile.range > 0)
			parked.missile.range -= 1;
		return parked.missile.range <= 0;
	});
}

void ReturnParkedMissiles()
{
	for (auto it = Sectors.parkedMissiles.begin(); it != Sectors.parkedMissiles.end();) {
		const std::optional<Point> difference = OriginDifference(it->originX, it->originY);
		if (!difference) {
			++it;
			continue;
		}
		// The attempt works on a copy, because the preparation rewrites tiles. If it fails, the
		// parked missile keeps the tiles that match its stored origin.
		Missile copy = it->missile;
		PrepareMissileShift(copy, difference->x, difference->y);
		if (!MissileFitsWindow(copy, difference->x, difference->y)) {
			++it;
			continue;
		}
		ShiftMissileTiles(copy, difference->x, difference->y);
		// The light is fetched before the missile joins the list, so without a free light it stays
		// parked whole and is tried again on a later call.
		if (it->hasLight) {
			const int light = AddLight(ToPoint(copy.position.tile), it->lightRadius);
			if (light == NoLight) {
				++it;
				continue;
			}
			ChangeLightOffset(light, it->lightOffset);
			copy.lightId = light;
		}
		Missiles.push_back(std::move(copy));
		it = Sectors.parkedMissiles.erase(it);
	}
}

} // namespace morvellian
