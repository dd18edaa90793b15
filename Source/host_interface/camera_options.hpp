#pragma once
// The camera options as one small record for the host's own options screen, the camera mode and zoom,
// and the host's look input. Values from the host are checked and clamped before they reach the options,
// so a bad value never lands in the settings file; the setters act only while the core is embedded.
#include "host_interface/host_api.hpp"

namespace morvellian {

void ReadCameraOptions(CameraOptions &options);
/// Ignores the whole record when its field of view, sensitivity or distance is not finite.
void ApplyCameraOptions(const CameraOptions &options);
/// Modes above 2 become 2 ("Third person").
void SetCameraModeOption(uint32_t mode);
/// Ignores a distance that is not finite.
void SetCameraZoom(float distance, int32_t style);

} // namespace morvellian
