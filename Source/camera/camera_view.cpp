/*
 * Copies the camera mode option into the shared view state when called.
 */
#include "camera/camera_view.hpp"

#include "options/options.hpp"

namespace morvellian {

CameraViewState CameraView;

void UpdateCameraView()
{
	CameraView.mode = static_cast<int32_t>(*OptionsInstance().Graphics.cameraMode);
}

} // namespace morvellian
