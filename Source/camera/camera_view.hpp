#pragma once
// The camera mode the view follows ("Camera Mode" option). The host's look record and the aim it gives
// are first-person control's (first_person/first_person.hpp).
#include <cstdint>

namespace morvellian {

struct CameraViewState {
	int32_t mode = 0; ///< the camera mode the view follows: 0 isometric, 1 first person, 2 third person
};
extern CameraViewState CameraView;

/// Applies the "Camera Mode" option: the view follows it.
void UpdateCameraView();

} // namespace morvellian
