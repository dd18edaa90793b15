/*
 * Turns the host's look records into an aim, a walking hero and network commands. ApplyLookInput
 * stores each record in HostLook; UpdateFirstPersonControl then carries its angles into
 * FirstPersonControl, walks from the axes, tracks the melee swing and refreshes the overlay's
 * target. IsHostLookActive is the gate behind the camera queries, the tick and the actions, and
 * HostControlsMovement narrows it for the primary and interact actions. Those two send commands
 * and leave the hero itself unchanged. The three state objects are globals shared by all of this,
 * so ResetFirstPersonState clears them together.
 */
#include "first_person/first_person.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "camera/camera_math.hpp"
#include "first_person/facing_services.hpp"
#include "first_person/first_person_services.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"

namespace morvellian {

HostLookState HostLook;
FirstPersonControlState FirstPersonControl;
CameraViewOverlayState CameraViewOverlay;

namespace {

constexpr uint8_t CommandWalk = 1;
constexpr uint8_t CommandRangedAtTile = 11;
constexpr uint8_t CommandOperate = 13;
constexpr uint8_t CommandDisarm = 14;
constexpr uint8_t CommandTalkMonster = 15;
constexpr uint8_t CommandTalkTowner = 24;
constexpr uint8_t CommandPickUpToInventory = 37;
constexpr uint8_t CommandPickUp = 38;
constexpr uint8_t CommandMeleeAtTile = 54;
constexpr int32_t LastActionWalk = 1;
constexpr int32_t LastActionAttackTile = 5;
constexpr int8_t PlayerModeMeleeAttack = 4;
constexpr int32_t CursorKindDisarm = 5;
constexpr int32_t CursorKindTargeting = 9;

// NaN would pass through std::clamp unchanged, since every comparison with it is false, and would
// then sit in the aim. An infinite value also becomes 0 and not the nearest limit: a pitch of
// +infinity looks level, not 75 degrees up.
float FiniteOrZero(float v)
{
	return std::isfinite(v) ? v : 0.0F;
}

// Just the low four bits decide, so 0x04 and 0x14 both count as a bow.
bool IsBow(const Player &player)
{
	return (player._pGfxNum & 0xF) == 4;
}

bool IsTown()
{
	return CurrentLevelType == DTYPE_TOWN;
}

// The parameter stays 0 for commands that need no more than a tile, such as walking; picking up
// passes the item's index and talking to a towner passes the hovered monster index.
void SendLocation(uint8_t command, Point tile, int32_t param = 0)
{
	GetMultiplayerServices().SendLocationParam1Command(true, command, tile.x, tile.y, param);
}

CameraMode CurrentCameraMode()
{
	return *OptionsInstance().Graphics.cameraMode;
}

void SetCameraMode(CameraMode mode)
{
	OptionsInstance().Graphics.cameraMode.SetValue(mode);
}

} // namespace

bool ApplyLookInput(const FirstPersonLook &look)
{
	// These copies must be taken before the first write: s refers to the stored record itself, so
	// without them the comparison at the end would set the new values against themselves.
	const FirstPersonLook before = HostLook.look;
	const float aimYaw = FirstPersonControl.aimYaw;
	const float aimPitch = FirstPersonControl.aimPitch;
	const bool crosshairHidden = CameraViewOverlay.crosshairHidden;
	FirstPersonLook &s = HostLook.look;
	s.flags = look.flags;
	s.yaw = WrapAngle(FiniteOrZero(look.yaw));
	s.pitch = std::clamp(FiniteOrZero(look.pitch), -MaxLookPitch, MaxLookPitch);
	s.moveYaw = WrapAngle(FiniteOrZero(look.moveYaw));
	s.forward = std::clamp(FiniteOrZero(look.forward), -1.0F, 1.0F);
	s.right = std::clamp(FiniteOrZero(look.right), -1.0F, 1.0F);
	// While the pointer is captured for mouse look (bit 1) outside XR (bit 3) the host draws its own aim
	// reticle in the window's middle; the overlay then leaves its crosshair out so that only one is shown.
	CameraViewOverlay.crosshairHidden = (s.flags & LookWalksHero) != 0 && (s.flags & LookInIsometric) == 0;
	// The check reads the flags stored just above. A record that switches host look on therefore
	// moves the aim at once, while one that switches it off leaves the aim at its last angles.
	if (IsHostLookActive()) {
		FirstPersonControl.aimYaw = s.yaw;
		FirstPersonControl.aimPitch = s.pitch;
	}
	// The aim is compared apart from the record because it can change while the record stays the
	// same, for instance when a game has started since the last record and host look has come into
	// force.
	return !(s == before) || aimYaw != FirstPersonControl.aimYaw || aimPitch != FirstPersonControl.aimPitch
	    || crosshairHidden != CameraViewOverlay.crosshairHidden;
}

// Nothing is cached, so host look can end between two records, for example when the player chooses
// the isometric camera without flag bit 3. The test for a local player is part of the rule:
// callers dereference LocalPlayer() without a check of their own once this has returned true.
bool IsHostLookActive()
{
	FirstPersonServices &services = GetFirstPersonServices();
	const uint32_t flags = HostLook.look.flags;
	return (flags & LookOn) != 0 && services.IsHost3DView()
	    && (CurrentCameraMode() != CameraMode::Isometric || (flags & LookInIsometric) != 0) && services.IsGameRunning()
	    && LocalPlayer() != nullptr;
}

// Host look can be in force in the isometric view through flag bit 3; the camera view is then
// still off.
bool IsCameraViewActive()
{
	return IsHostLookActive() && CurrentCameraMode() != CameraMode::Isometric;
}

bool IsThirdPersonCameraView()
{
	return IsCameraViewActive() && CurrentCameraMode() == CameraMode::ThirdPerson;
}

bool CameraViewShowsSwingArc()
{
	return IsCameraViewActive() && CurrentCameraMode() == CameraMode::FirstPerson;
}

ViewTarget ViewTargetFromHover(const FirstPersonHover &hover, Point heroTile, bool inTown)
{
	ViewTarget target;
	if (hover.monster >= 0) {
		target.kind = inTown ? ViewTargetKind::Towner : ViewTargetKind::Monster;
		target.index = hover.monster;
	} else if (hover.player >= 0) {
		target.kind = ViewTargetKind::Hero;
		target.index = hover.player;
	} else if (hover.item >= 0) {
		target.kind = ViewTargetKind::FloorItem;
		target.index = hover.item;
	} else if (hover.object >= 0) {
		target.kind = ViewTargetKind::Object;
		target.index = hover.object;
	} else {
		return target;
	}
	// The larger of the two axis distances counts, so diagonals are in reach. From a hero at (50,
	// 50), a target at (51, 49) gives 1 and is in reach; one at (52, 50) gives 2 and is not.
	target.inReach = std::max(std::abs(hover.tile.x - heroTile.x), std::abs(hover.tile.y - heroTile.y)) <= 1;
	return target;
}

bool HostControlsMovement()
{
	FirstPersonServices &services = GetFirstPersonServices();
	return IsHostLookActive() && (HostLook.look.flags & LookWalksHero) != 0 && !services.IsUiBlockingWorldInput()
	    && !services.IsAltHeld();
}

bool IsFirstPersonControlActive()
{
	return IsHostLookActive();
}

std::optional<int> GetAimFacing()
{
	if (!IsHostLookActive())
		return std::nullopt;
	return YawToFacing(FirstPersonControl.aimYaw);
}

void UpdateFirstPersonControl()
{
	if (IsHostLookActive()) {
		// ApplyLookInput leaves the aim alone while host look is off, so the first active tick
		// picks up the angles here, before walking and swing tracking run.
		FirstPersonControl.aimYaw = HostLook.look.yaw;
		FirstPersonControl.aimPitch = HostLook.look.pitch;
		HostLook.hostLookWasActive = true;
		WalkFromMovementAxes();
		TrackMeleeSwing();
		// The target is rebuilt each tick and emptied when host look runs in the isometric view,
		// so no old target lingers after a camera change.
		CameraViewOverlay.target = IsCameraViewActive()
		    ? ViewTargetFromHover(GetFirstPersonServices().Hover(), ToPoint(LocalPlayer()->position.tile), IsTown())
		    : ViewTarget {};
		return;
	}
	// Runs once, on the first tick after host look ended. The flag is cleared even without a hero,
	// so the stop is not tried again on later ticks.
	if (HostLook.hostLookWasActive) {
		if (Player *hero = LocalPlayer(); hero != nullptr)
			StopAxisWalk(*hero);
		HostLook.hostLookWasActive = false;
	}
}

void ResetFirstPersonState()
{
	HostLook = {};
	FirstPersonControl = {};
	CameraViewOverlay = {};
}

// Swings are found from changes of the player mode between ticks. Entering the melee mode starts
// the timer and notes the life of nearby monsters; while the mode lasts, a noted monster that has
// lost life triggers the hit feedback.
void TrackMeleeSwing()
{
	const Player *hero = LocalPlayer();
	if (hero == nullptr)
		return;
	FirstPersonControlState &s = FirstPersonControl;
	const int8_t mode = hero->_pMode;
	if (mode != PlayerModeMeleeAttack) {
		s.previousPlayerMode = static_cast<uint8_t>(mode);
		s.trackedMonsters.clear();
		return;
	}
	const uint32_t now = GetFirstPersonServices().GetTicksMs();
	if (s.previousPlayerMode != PlayerModeMeleeAttack) {
		// A bow starts no swing timer, but the monsters around the hero are noted all the same, so
		// hit feedback still works.
		if (!IsBow(*hero)) {
			s.timers.swingActive = true;
			s.timers.swingStartMs = now;
			s.timers.swingToggle = !s.timers.swingToggle;
		}
		s.trackedMonsters.clear();
		if (!IsTown()) {
			for (size_t i = 0; i < ActiveMonsterCount; ++i) {
				const uint32_t index = ActiveMonsters[i];
				const Monster &monster = Monsters[index];
				const Point m = monster.tile();
				// Takes the block of five by five tiles around the hero. Life is noted on the
				// swing's first tick, so the loop below finds no loss until a later one.
				if (std::max(std::abs(m.x - hero->position.tile.x), std::abs(m.y - hero->position.tile.y)) <= 2)
					s.trackedMonsters.emplace_back(index, monster.life);
			}
		}
	}
	// The lower limit of 1 keeps the division below from dividing by zero. The feedback lasts four
	// ticks' worth of time: at 20 ticks per second, 4000 / 20 = 200 ms.
	const int speed = std::max(1, *OptionsInstance().Gameplay.tickRate);
	for (auto &[index, life] : s.trackedMonsters) {
		const int32_t now_life = Monsters[index].life;
		if (now_life < life) {
			s.timers.hitFeedbackUntilMs = now + static_cast<uint32_t>(4000 / speed);
			// Lowering the noted life makes each loss count once. A drop from 100 to 80 sets the
			// end time, and the next tick compares 80 with 80 and does nothing.
			life = now_life;
		}
	}
	s.previousPlayerMode = static_cast<uint8_t>(mode);
}

// Returning false hands the click back to the caller, as when something is hovered. Returning true
// consumes it even where no command was sent, so the caller does not act on it as well.
bool TryFirstPersonPrimaryAction(bool forced)
{
	if (!HostControlsMovement())
		return false;
	FirstPersonServices &services = GetFirstPersonServices();
	const FirstPersonHover hover = services.Hover();
	if (hover.item >= 0 || hover.object >= 0 || hover.monster >= 0 || hover.player >= 0)
		return false;
	Player &hero = *LocalPlayer();
	const bool walkStyle = CurrentCameraMode() == CameraMode::ThirdPerson && (HostLook.look.flags & LookThirdPersonWalks) != 0;
	// Outside town the click attacks, unless the third-person walking style is on and Shift is not
	// held. In town it falls through to walking, forced or not.
	if (!IsTown() && (!walkStyle || forced)) {
		services.SetLastMouseAction(LastActionAttackTile);
		if (IsBow(hero)) {
			SendLocation(CommandRangedAtTile, hover.tile);
			return true;
		}
		// Melee follows the view and not the cursor: a hero at (40, 40) with yaw 0 strikes (40,
		// 41). The hovered tile serves when the step would leave the map's range of 0 to 111.
		const Point step = FacingOffset(YawToFacing(FirstPersonControl.aimYaw));
		Point target { hero.position.tile.x + step.x, hero.position.tile.y + step.y };
		if (target.x < 0 || target.x > 111 || target.y < 0 || target.y > 111)
			target = hover.tile;
		SendLocation(CommandMeleeAtTile, target);
		return true;
	}
	if (!services.HostPointerOnWorld())
		return true;
	if (hero.IsDead() || services.PauseState() == 2 || services.IsChangingLevel())
		return true;
	services.SetLastMouseAction(LastActionWalk);
	SendLocation(CommandWalk, hover.tile);
	return true;
}

// The first kind that applies wins: item, object, talk, then trigger. A case that is hovered but
// not allowed, such as an item under a cursor other than the hand or a blocked shrine, falls
// through to the next. A dungeon monster that does not talk gets no command of its own, so this
// action does not attack.
void OnFirstPersonInteract()
{
	FirstPersonServices &services = GetFirstPersonServices();
	if (!IsHostLookActive() || !HostControlsMovement())
		return;
	const Player &hero = *LocalPlayer();
	if (hero.IsDead() || services.PauseState() == 2 || services.IsChangingLevel())
		return;
	const FirstPersonHover hover = services.Hover();
	const int32_t cursor = GetItemServices().CurrentCursor();
	if (hover.item >= 0 && cursor == CursorHand) {
		SendLocation(services.IsInventoryOpen() ? CommandPickUpToInventory : CommandPickUp, hover.tile, hover.item);
		return;
	}
	if (hover.object >= 0 && !services.IsBlockedCripplingShrine(hover.object)) {
		SendLocation(cursor == CursorKindDisarm ? CommandDisarm : CommandOperate, hover.tile);
		return;
	}
	if (hover.monster >= 0) {
		if (IsTown()) {
			SendLocation(CommandTalkTowner, hover.tile, hover.monster);
			return;
		}
		if (services.IsMonsterTalking(hover.monster)) {
			GetMultiplayerServices().SendParam1Command(true, CommandTalkMonster, hover.monster);
			return;
		}
	}
	if (services.IsTriggerUnderCursor() && services.HostPointerOnWorld())
		SendLocation(CommandWalk, hover.tile);
}

void CycleCameraMode()
{
	switch (CurrentCameraMode()) {
	case CameraMode::Isometric: SetCameraMode(CameraMode::FirstPerson); break;
	case CameraMode::FirstPerson: SetCameraMode(CameraMode::ThirdPerson); break;
	// The default takes the third-person mode and would also bring an unknown value back to
	// isometric.
	default: SetCameraMode(CameraMode::Isometric); break;
	}
}

void ToggleFirstPerson()
{
	SetCameraMode(CurrentCameraMode() == CameraMode::FirstPerson ? CameraMode::Isometric : CameraMode::FirstPerson);
}

void ApplyCursorActionInFirstPerson()
{
	if (IsHostLookActive() && GetItemServices().CurrentCursor() == CursorKindTargeting)
		GetFirstPersonServices().UseCursorActionOnTarget();
}

const FirstPersonTimers &GetFirstPersonTimers()
{
	return FirstPersonControl.timers;
}

} // namespace morvellian
