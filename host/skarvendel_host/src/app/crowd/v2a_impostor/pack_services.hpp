#pragma once
// What the impostor sprites take from the pack catalogue: the frame of a look's pack for a facing, the
// camera's angles, the progress and the phase.
#include <cstdint>
#include <optional>

#include "app/crowd/v2a_impostor/v2a_impostor.hpp"

namespace skarvendel_host::app::v2a_impostor::runtime {

inline std::optional<ImpostorFrame> select_impostor_frame(const ImpostorMap& catalogue, const ImpostorModelRef& look,
                                                          std::uint32_t direction, float yaw, float pitch,
                                                          float progress, float phase) {
  return impostor_frame(catalogue, look, direction, yaw, pitch, true, progress, phase);
}

}  // namespace skarvendel_host::app::v2a_impostor::runtime
