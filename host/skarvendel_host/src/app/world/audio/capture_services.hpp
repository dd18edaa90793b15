#pragma once
// What the audio plugin takes from the offline capture: the capture's state resource, switched on by
// SKARVENDEL_CAPTURE_AUDIO ("true" or "1").
#include "app/world/audio/capture.hpp"

namespace skarvendel_host::app::audio {

// The offline audio capture of the run: whether it records, its pending clips and the native mix.
using AudioCaptureState = OfflineAudioCapture;

}  // namespace skarvendel_host::app::audio
