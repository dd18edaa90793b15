#pragma once
// What the model LOD tasks take from the model LOD selection: its resource of queued meshes, the running
// build and the finished levels, under the name the tasks use for it.
#include "app/assets/model_lod/model_lod.hpp"

namespace skarvendel_host::app::model_lod {

using LodBank = ModelLodState;

}  // namespace skarvendel_host::app::model_lod
