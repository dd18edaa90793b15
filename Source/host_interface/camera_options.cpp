/*
 * Moves camera settings between the host's record and the game's options, and hands the host's
 * look input to the first-person control. The extern "C" functions are thin entry points. The mode
 * and look ones also ask the gameplay services whether host acts are allowed, and record a demo
 * event after applying the change. Whole records and zoom changes store distance and style through
 * one shared helper. The options hold rounded whole numbers, so a value read back can differ
 * slightly from the one sent.
 */
#include "host_interface/camera_options.hpp"

#include <algorithm>
#include <cmath>

#include "camera/camera_math.hpp"
#include "first_person/first_person.hpp"
#include "engine/lifecycle.hpp"
#include "engine/gameplay_services.hpp"
#include "host_interface/host_first_person.hpp"
#include "host_interface/host_interface.hpp"
#include "options/options.hpp"
#include "players/player.hpp"

namespace morvellian {

namespace {

// Callers rule out NaN first: std::clamp passes it through and lround has no defined result for
// it. Halves round away from zero, so 72.5 becomes 73.
int32_t RoundClamped(float value, float low, float high)
{
	return static_cast<int32_t>(std::lround(std::clamp(value, low, high)));
}

// Distance is kept in tenths: 2.34 is stored as 23 and reads back as 2.3, while 9 is cut to 6 and
// stored as 60. Any style but 1 selects over the shoulder.
void StoreDistanceAndStyle(float distance, uint32_t style)
{
	GraphicsOptions &graphics = OptionsInstance().Graphics;
	graphics.thirdPersonDistance.SetValue(static_cast<int>(std::lround(std::clamp(distance, 0.8F, 6.0F) * 10)));
	graphics.thirdPersonStyle.SetValue(style == 1 ? ThirdPersonStyle::OrbitChase : ThirdPersonStyle::OverTheShoulder);
}

} // namespace

void ReadCameraOptions(CameraOptions &options)
{
	const Options &all = OptionsInstance();
	const GraphicsOptions &graphics = all.Graphics;
	options = {};
	options.fieldOfView = static_cast<float>(*graphics.firstPersonFieldOfView);
	options.mouseSensitivity = static_cast<float>(*all.Gameplay.mouseSensitivity3D);
	options.distance = static_cast<float>(*graphics.thirdPersonDistance) / 10;
	options.style = static_cast<uint32_t>(*graphics.thirdPersonStyle);
	options.flags = (*graphics.firstPersonHeadBob ? CameraOptionFlagHeadBob : 0) | (*graphics.firstPersonFullBody ? CameraOptionFlagFullBody : 0)
	    | (*all.Gameplay.invertMouseY3D ? CameraOptionFlagInvertY : 0) | (*graphics.firstPersonWeapon ? CameraOptionFlagWeapon : 0);
}

void ApplyCameraOptions(const CameraOptions &options)
{
	if (!EmbeddedFlag)
		return;
	if (!std::isfinite(options.fieldOfView) || !std::isfinite(options.mouseSensitivity) || !std::isfinite(options.distance))
		return;
	Options &all = OptionsInstance();
	GraphicsOptions &graphics = all.Graphics;
	graphics.firstPersonFieldOfView.SetValue(RoundClamped(options.fieldOfView, 60, 110));
	all.Gameplay.mouseSensitivity3D.SetValue(RoundClamped(options.mouseSensitivity, 1, 20));
	// A flag missing from the record switches its option off, so the host has to send the full
	// set, not just the flags it changes.
	graphics.firstPersonHeadBob.SetValue((options.flags & CameraOptionFlagHeadBob) != 0);
	graphics.firstPersonFullBody.SetValue((options.flags & CameraOptionFlagFullBody) != 0);
	all.Gameplay.invertMouseY3D.SetValue((options.flags & CameraOptionFlagInvertY) != 0);
	graphics.firstPersonWeapon.SetValue((options.flags & CameraOptionFlagWeapon) != 0);
	StoreDistanceAndStyle(options.distance, options.style);
}

void SetCameraModeOption(uint32_t mode)
{
	if (!EmbeddedFlag)
		return;
	OptionsInstance().Graphics.cameraMode.SetValue(static_cast<CameraMode>(std::min<uint32_t>(mode, 2)));
}

void SetCameraZoom(float distance, int32_t style)
{
	if (!EmbeddedFlag || !std::isfinite(distance))
		return;
	// A negative style wraps to a large unsigned number and so ends up as over the shoulder.
	StoreDistanceAndStyle(distance, static_cast<uint32_t>(style));
}

} // namespace morvellian

using namespace morvellian;

extern "C" void HostGetCameraOptions(CameraOptions *options)
{
	if (options != nullptr)
		ReadCameraOptions(*options);
}

extern "C" void HostSetCameraOptions(const CameraOptions *options)
{
	if (options != nullptr)
		ApplyCameraOptions(*options);
}

extern "C" void HostSetCameraMode(uint32_t mode)
{
	// The camera mode decides whether the host's look aims and walks the hero: a demo records the change.
	GameplayServices &gameplay = GetGameplayServices();
	// SetCameraModeOption tests the embedded flag too, but its early return would not stop the
	// recording below.
	if (!EmbeddedFlag || !gameplay.HostActsAllowed())
		return;
	SetCameraModeOption(mode);
	DemoMessage act;
	act.type = DemoMessageType::HostViewEvent;
	// Read back from the option, so the demo gets the limited mode: a request for 7 is recorded as
	// 2.
	act.view = { DemoViewChange::CameraMode, static_cast<uint8_t>(*OptionsInstance().Graphics.cameraMode) };
	gameplay.RecordHostAct(act, true);
}

extern "C" void HostSetCameraZoom(float distance, int32_t style)
{
	SetCameraZoom(distance, style);
}

extern "C" void HostSubmitLook(const LookInput *look)
{
	constexpr uint32_t LookContractVersion = 6;
	if (look == nullptr || !EmbeddedFlag || HostContractVersion() < LookContractVersion)
		return;
	InstallHostFirstPersonServices();
	// A replay takes the recorded look instead of the live one.
	GameplayServices &gameplay = GetGameplayServices();
	if (!gameplay.HostActsAllowed())
		return;
	// The record's roll carries the movement yaw and its axes the forward and sideways pushes.
	const bool changed = ApplyLookInput(FirstPersonLook { look->flags, look->yaw, look->pitch, look->roll, look->axisX, look->axisY });
	// Read after ApplyLookInput, so the demo holds the look as HostLook has it then, not the raw
	// argument.
	const FirstPersonLook &taken = HostLook.look;
	DemoMessage act;
	act.type = DemoMessageType::HostLookEvent;
	act.look = { taken.flags, taken.yaw, taken.pitch, taken.moveYaw, taken.forward, taken.right };
	gameplay.RecordHostAct(act, changed);
}
