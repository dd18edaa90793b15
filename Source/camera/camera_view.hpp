#pragma once
// The camera view that the "Camera Mode" option and the host's look input drive. Least until the 3D view
// code is built: this keeps the mode the view follows, its current yaw and pitch and the host's last
// look record for that code to read; nothing draws from it yet.
#include <cstdint>

namespace morvellian {

/// The host's look record, normalized (angles wrapped or clamped, axes within -1..1).
struct CameraLookInput {
	uint32_t flags = 0;
	float yaw = 0;
	float pitch = 0;
	float roll = 0;
	float axisX = 0;
	float axisY = 0;
};

struct CameraViewState {
	int32_t mode = 0; ///< the camera mode the view follows: 0 isometric, 1 first person, 2 third person
	float yaw = 0;
	float pitch = 0;
	CameraLookInput look;
};
extern CameraViewState CameraView;

/// Applies the "Camera Mode" option: the view follows it.
void UpdateCameraView();
/// Keeps the look record; with `applyAngles` the view takes its yaw and pitch at once.
void ApplyLookInput(const CameraLookInput &look, bool applyAngles);
/// Forgets the look record.
void ClearLookInput();

} // namespace morvellian
