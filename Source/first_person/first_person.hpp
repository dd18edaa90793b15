#pragma once
// First-person control from the host's look input. While the host draws the 3D world in its first- or
// third-person camera it sends look records (view angles, movement axes relative to a movement yaw and
// flags); the core keeps the aim from them, walks the hero from the axes, turns the primary and interact
// actions into commands aimed along the view, cycles the "Camera Mode" option and times melee swings
// and landed hits for the host.
//
// Yaw 0 points along +y of the tile map and pi/2 along +x: the unit step of yaw a is (sin a, cos a) and
// its right is (-cos a, sin a). Facings are the classic eight directions (camera/camera_math.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "first_person/first_person_services.hpp"
#include "players/player.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// LookInput flags.
inline constexpr uint32_t LookOn = 1 << 0;
inline constexpr uint32_t LookWalksHero = 1 << 1;
inline constexpr uint32_t LookThirdPersonWalks = 1 << 2;
inline constexpr uint32_t LookInIsometric = 1 << 3;

/// The host's look record as the core receives it.
struct FirstPersonLook {
	uint32_t flags = 0;
	float yaw = 0;
	float pitch = 0;
	float moveYaw = 0;
	float forward = 0;
	float right = 0;
	bool operator==(const FirstPersonLook &) const = default;
};

/// The last look record after sanitising.
struct HostLookState {
	FirstPersonLook look;
	bool hostLookWasActive = false;
};

struct FirstPersonTimers {
	uint32_t swingStartMs = 0;
	bool swingToggle = false;
	bool swingActive = false;
	uint32_t hitFeedbackUntilMs = 0;
};

struct FirstPersonControlState {
	float aimYaw = 0;
	float aimPitch = 0;
	bool axisWalking = false;
	Point lastAxisTarget { -1, -1 };
	uint32_t lastAxisTargetTime = 0;
	uint8_t previousPlayerMode = 0;
	std::vector<std::pair<uint32_t, int32_t>> trackedMonsters; ///< (monster, life) when a swing began
	FirstPersonTimers timers;
};

extern HostLookState HostLook;
extern FirstPersonControlState FirstPersonControl;

inline constexpr float MaxLookPitch = 1.308997F; // 75 degrees

/// Stores the sanitised record (a non-finite angle or axis becomes 0; angles wrapped, the pitch clamped
/// to 75 degrees, the axes to -1..1); while host look is then in force the aim takes its angles. Returns
/// whether the stored record, the aim or the crosshair changed.
bool ApplyLookInput(const FirstPersonLook &look);
/// Flags bit 0, the host draws the 3D world, "Camera Mode" is not "Isometric" (or flags bit 3), a game
/// runs and the local player exists.
[[nodiscard]] bool IsHostLookActive();
/// Host look, flags bit 1, nothing blocks world input and no Alt key is held.
[[nodiscard]] bool HostControlsMovement();
[[nodiscard]] bool IsFirstPersonControlActive();
/// The aim's facing while host look is in force.
[[nodiscard]] std::optional<int> GetAimFacing();
/// Host look is in force with "Camera Mode" First person or Third person: the host's camera drives the view.
[[nodiscard]] bool IsCameraViewActive();
/// The active camera view is the third-person one.
[[nodiscard]] bool IsThirdPersonCameraView();
/// The active camera view is the first-person one, which shows the melee swing as a 2D arc (no 3D weapon
/// model is drawn here).
[[nodiscard]] bool CameraViewShowsSwingArc();

/// What the camera view aims at, by the kinds the overlay names.
enum class ViewTargetKind : uint8_t {
	None = 0,
	Monster = 1,
	Hero = 2,
	FloorItem = 3,
	Object = 4,
	ObjectOther = 5,
	Info = 6,
	Towner = 7,
};
struct ViewTarget {
	ViewTargetKind kind = ViewTargetKind::None;
	int32_t index = -1;
	bool inReach = false;
};

/// What the camera view overlay shows besides the swing timers: the controls hint and the status
/// message until their end times (ticks in ms), the target and whether the crosshair is hidden.
struct CameraViewOverlayState {
	uint32_t hintUntilMs = 0;
	uint32_t messageUntilMs = 0;
	std::string message;
	ViewTarget target;
	/// Set from each look record: the host shows its mouse-look reticle, so the overlay draws none.
	bool crosshairHidden = false;
	/// The view looks around with the mouse and the pointer is not captured for it.
	bool pointerNotCaptured = false;
};
extern CameraViewOverlayState CameraViewOverlay;

/// The target from what the cursor hovers: a monster (a towner in town), a hero, a floor item or an
/// object, in reach when its tile is the hero's or one of its eight neighbours.
[[nodiscard]] ViewTarget ViewTargetFromHover(const FirstPersonHover &hover, Point heroTile, bool inTown);

/// Once per game-logic tick: the aim, walking from the axes and the melee swing tracking; when host look
/// ends, the axis walk is stopped.
void UpdateFirstPersonControl();
/// At each game start: host look off until the next record, everything cleared.
void ResetFirstPersonState();
/// The primary action under host control; true when it was consumed (`forced`: Shift held).
bool TryFirstPersonPrimaryAction(bool forced);
/// The "FirstPersonInteract" action.
void OnFirstPersonInteract();
/// "CycleCameraMode": Isometric -> First person -> Third person -> Isometric.
void CycleCameraMode();
/// "ToggleFirstPerson": Isometric when it is First person, else First person.
void ToggleFirstPerson();
/// After a belt item: a targeting cursor is applied at once under host look.
void ApplyCursorActionInFirstPerson();
[[nodiscard]] const FirstPersonTimers &GetFirstPersonTimers();
/// The swing and hit tracking of one tick (run by `UpdateFirstPersonControl`).
void TrackMeleeSwing();

// Walking from the movement axes.
/// Once per game tick while host look is in force.
void WalkFromMovementAxes();
/// Ends a walk the axes started: the hero halts on the tile it is entering.
void StopAxisWalk(Player &hero);
/// The smooth-style target for a unit direction: up to six tiles along it, else the best neighbour.
[[nodiscard]] std::optional<Point> FindAxisWalkTarget(const Player &hero, float vx, float vy);
/// Inside the map, free for the hero and, for a diagonal, past no solid corner.
[[nodiscard]] bool CanTakeStep(const Player &hero, Point from, Point to);
/// Path-search step rule: a diagonal needs both corner tiles inside the map and not solid.
[[nodiscard]] bool CanStepForHostPath(Point from, Point to);
/// The tile offset of a facing 0..7: (1,1), (0,1), (-1,1), (-1,0), (-1,-1), (0,-1), (1,-1), (1,0).
[[nodiscard]] Point FacingOffset(int facing);
/// The i-th of n evenly spaced tiles from `from` to `to` (coordinates rounded half away from zero).
[[nodiscard]] Point LinePoint(Point from, Point to, int i, int n);

} // namespace morvellian
