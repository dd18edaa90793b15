#pragma once
// The lower body as the last frame drew it, for a capture sidecar: the main camera's clip-from-world
// matrix and, per lower-body and closed-waist mesh, the palette it was skinned with and its rest vertices
// (positions, joints, weights) and triangles, so that a reader can skin the same vertices itself and
// compare the picture. Null when no lower body was ever built.
#include <nlohmann/json.hpp>

#include "ecs/world.hpp"

namespace skarvendel_host::app::first_person {

nlohmann::json lower_body_report(ecs::World& world);

}  // namespace skarvendel_host::app::first_person
