#include "camera/camera_view.hpp"

#include "options/options.hpp"

namespace morvellian {

CameraViewState CameraView;

void UpdateCameraView()
{
	CameraView.mode = static_cast<int32_t>(*OptionsInstance().Graphics.cameraMode);
}

void ApplyLookInput(const CameraLookInput &look, bool applyAngles)
{
	CameraView.look = look;
	if (!applyAngles)
		return;
	CameraView.yaw = look.yaw;
	CameraView.pitch = look.pitch;
}

void ClearLookInput()
{
	CameraView.look = {};
}

} // namespace morvellian
