#pragma once
// Ground dressing: alpha-blended terrain decals baked into object models. The model conversion leaves
// out every triangle group whose material is ground dressing.

#include "value/value.hpp"

namespace v2a_convert::model {

// True when an element of the material's "Maps" has "Usage" "AlbedoTexture" and a
// "Map" -> "Texture" -> "FromFileName" string that, with '\' turned into '/' and ASCII letters
// lower-cased, contains "env/texture/global/decal/" or "env/texture/terrain/".
bool is_ground_dressing(const value::Value& material);

}  // namespace v2a_convert::model
