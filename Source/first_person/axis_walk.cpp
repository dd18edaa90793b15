// Walking from the host's movement axes: "Smooth" aims up to six tiles ahead along the pushed direction
// and keeps re-sending it; "Tile steps" walks one tile at a time in the nearest of the eight directions.
// Both send ordinary walk commands.
#include <algorithm>
#include <array>
#include <cmath>

#include "camera/camera_math.hpp"
#include "engine/lifecycle.hpp"
#include "first_person/facing_services.hpp"
#include "first_person/first_person.hpp"
#include "first_person/first_person_services.hpp"
#include "levels/level_pieces.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "player_actions/walk_paths.hpp"
#include "view/animation.hpp"

namespace morvellian {

namespace {

constexpr uint8_t CommandWalk = 1;
constexpr uint32_t SmoothRepeatMs = 250;
constexpr uint32_t TileStepRepeatMs = 300;
// Indexed by facing 0 to 7, so the order matters: `FindAxisWalkTarget` also uses it to settle
// ties.
constexpr std::array<Point, 8> FacingOffsets { { { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 }, { -1, -1 }, { 0, -1 }, { 1, -1 }, { 1, 0 } } };

bool InMap(Point p)
{
	return p.x >= 0 && p.x < 112 && p.y >= 0 && p.y < 112;
}

// Solid inside the map; tiles outside count as not solid.
bool SolidInMap(Point p)
{
	return InMap(p) && IsTileSolid(p);
}

Point Add(Point a, Point b)
{
	return { a.x + b.x, a.y + b.y };
}

void SendWalk(Point target)
{
	GetMultiplayerServices().SendLocationCommand(true, CommandWalk, target.x, target.y);
}

// Any other value counts as a pending action, which the walking code here must not replace with a
// walk.
bool IsDestinationFree(const Player &hero)
{
	return hero._pDestAction == -1 || hero._pDestAction == -2;
}

} // namespace

Point FacingOffset(int facing)
{
	// The mask wraps any facing into 0 to 7: 8 becomes 0 and -1 becomes 7.
	return FacingOffsets[static_cast<size_t>(facing) & 7];
}

// Point i of n along the line, each axis rounded to the nearest tile. With n as the longer axis
// distance, successive points differ by at most one tile per axis: from (0, 0) to (6, 2), points 1
// and 2 are (1, 0) and (2, 1).
Point LinePoint(Point from, Point to, int i, int n)
{
	if (n <= 0)
		return from;
	auto at = [&](int a, int b) {
		return static_cast<int>(std::lround(a + static_cast<double>(b - a) * i / n));
	};
	return { at(from.x, to.x), at(from.y, to.y) };
}

bool CanTakeStep(const Player &hero, Point from, Point to)
{
	if (!InMap(to) || !IsPositionFreeForPlayer(hero, to))
		return false;
	// A diagonal step needs both tiles beside it open, so corners are not cut: (10, 10) to (11,
	// 11) tests (11, 10) and (10, 11).
	if (from.x != to.x && from.y != to.y)
		return !SolidInMap({ to.x, from.y }) && !SolidInMap({ from.x, to.y });
	return true;
}

// Tests only the corners of a diagonal step, not the destination tile; a straight step passes
// untested.
bool CanStepForHostPath(Point from, Point to)
{
	if (from.x == to.x || from.y == to.y)
		return true;
	return IsTileNotSolid({ to.x, from.y }) && IsTileNotSolid({ from.x, to.y });
}

std::optional<Point> FindAxisWalkTarget(const Player &hero, float vx, float vy)
{
	// The path starts at the tile being entered, while the aim below is measured from the exact
	// position within the step: tile 20 with offset 128 is 21.0, and a full push along x aims at
	// tile 27.
	const Point from = ToPoint(hero.position.future);
	const Point offset = GetFirstPersonServices().WalkOffset(hero);
	const float px = static_cast<float>(hero.position.tile.x) + 0.5F + static_cast<float>(offset.x) / 256.0F;
	const float py = static_cast<float>(hero.position.tile.y) + 0.5F + static_cast<float>(offset.y) / 256.0F;
	const Point far { static_cast<int>(std::floor(px + 6 * vx)), static_cast<int>(std::floor(py + 6 * vy)) };
	if (far != from) {
		const int n = std::max(std::abs(far.x - from.x), std::abs(far.y - from.y));
		Point last = from;
		for (int i = 1; i <= n; ++i) {
			const Point p = LinePoint(from, far, i, n);
			// The first blocked point ends the line, and the last one reached becomes the target.
			// If even the first is blocked, the neighbours are tried.
			if (!CanTakeStep(hero, last, p))
				break;
			last = p;
		}
		if (last != from)
			return last;
	}
	// The neighbours, best aligned first (equal cosines keep facing order).
	std::array<std::pair<float, int>, 8> order {};
	for (int d = 0; d < 8; ++d) {
		const Point o = FacingOffsets[d];
		const float len = std::sqrt(static_cast<float>(o.x * o.x + o.y * o.y));
		// Dividing by the length makes this a cosine, so diagonals gain nothing from being longer.
		// For a push of (1, 0), facing 7 scores 1 and facings 0 and 6 about 0.71.
		order[d] = { (static_cast<float>(o.x) * vx + static_cast<float>(o.y) * vy) / len, d };
	}
	std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
	for (const auto &[cosine, d] : order) {
		// The list is sorted, so the rest are worse still. The limit allows about 70 degrees away
		// from the push, which lets the hero slide along a wall but not turn back.
		if (cosine < 0.35F)
			return std::nullopt;
		const Point t1 = Add(from, FacingOffsets[d]);
		if (!CanTakeStep(hero, from, t1))
			continue;
		const Point t2 = Add(t1, FacingOffsets[d]);
		return CanTakeStep(hero, t1, t2) ? t2 : t1;
	}
	return std::nullopt;
}

void StopAxisWalk(Player &hero)
{
	FirstPersonControlState &s = FirstPersonControl;
	if (!s.axisWalking)
		return;
	s.axisWalking = false;
	// Forgetting the target lets the next push send its walk at once instead of waiting out the
	// repeat time.
	s.lastAxisTarget = { -1, -1 };
	// With path left to walk, asks for a walk to the tile already being entered, so that the hero
	// ends there and not at the old target.
	if (hero._pWalkPath[0] != -1 && IsDestinationFree(hero))
		SendWalk(ToPoint(hero.position.future));
}

void WalkFromMovementAxes()
{
	Player *hero = LocalPlayer();
	if (hero == nullptr)
		return;
	FirstPersonServices &services = GetFirstPersonServices();
	FirstPersonControlState &s = FirstPersonControl;
	const FirstPersonLook &look = HostLook.look;
	auto stop = [&] { StopAxisWalk(*hero); };
	if (services.IsUiBlockingWorldInput() || services.IsAltHeld() || (look.flags & LookWalksHero) == 0)
		return stop();
	if (hero->IsDead() || services.PauseState() != 0 || (!MultiplayerFlag && services.IsGameMenuOpen())
	    || services.IsTownerDialogActive() || services.QuestTextActive() || services.IsChangingLevel())
		return stop();
	// The sum of both axes is tested, so 0.2 forward and 0.1 right together count as a push.
	if (std::abs(look.forward) + std::abs(look.right) < 0.25F)
		return stop();
	// Returns without stopping: the walk state is kept, and a push still held resumes on a later
	// call.
	if (hero->_pMode >= 4 && hero->_pMode <= 9)
		return;
	if (!IsDestinationFree(*hero))
		return;
	const float a = look.moveYaw;
	// Turns the push by the yaw into map axes: at yaw 0, forward is (0, 1) and right is (-1, 0).
	float vx = std::sin(a) * look.forward - std::cos(a) * look.right;
	float vy = std::cos(a) * look.forward + std::sin(a) * look.right;
	const float len = std::sqrt(vx * vx + vy * vy);
	if (len < 0.0001F)
		return stop();
	vx /= len;
	vy /= len;
	// The game's clock: a replay repeats the walk's steps at the ticks the recording did.
	const uint32_t now = services.GameClockMs();
	if (*OptionsInstance().Gameplay.viewMovement3D == ViewMovement::TileSteps) {
		// Set before the wait below, so that releasing the axes in the middle of a step still
		// reaches the stop in `StopAxisWalk`.
		s.axisWalking = true;
		if (hero->_pMode != PlayerModeStand || ToPoint(hero->position.tile) != ToPoint(hero->position.future))
			return;
		const Point from = ToPoint(hero->position.tile);
		const Point target = Add(from, FacingOffsets[VectorToFacing(vx, vy)]);
		if (!CanTakeStep(*hero, from, target)) {
			s.axisWalking = false;
			return;
		}
		// A new tile is sent at once, the same one only after the repeat time. The unsigned
		// difference stays right when the clock wraps around.
		if (target != s.lastAxisTarget || now - s.lastAxisTargetTime > TileStepRepeatMs) {
			SendWalk(target);
			s.lastAxisTarget = target;
			s.lastAxisTargetTime = now;
		}
		return;
	}
	const std::optional<Point> target = FindAxisWalkTarget(*hero, vx, vy);
	if (!target)
		return stop();
	if (*target != s.lastAxisTarget || now - s.lastAxisTargetTime > SmoothRepeatMs) {
		SendWalk(*target);
		s.lastAxisTarget = *target;
		s.lastAxisTargetTime = now;
	}
	// Set even when nothing was sent this time, since the earlier command is still being followed
	// and a release must end it.
	s.axisWalking = true;
}

} // namespace morvellian
