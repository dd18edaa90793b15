#pragma once
// What the impostor sprites take from the 3D views' setup and the sheet residency: whether any light
// probe lights the views, and whether a resident sheet's image can no longer serve.
#include "app/crowd/impostor/view_signature.hpp"
#include "app/crowd/v2a_impostor/impostor_runtime.hpp"
#include "app/crowd/v2a_impostor/runtime.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::v2a_impostor::runtime {

inline bool has_light_probes(const impostor::RenderConfig& views) { return impostor::any_light_probe(views); }

// Its load failed, or it is loaded but not an 8-bit RGBA image of the recorded size; false while loading.
inline bool atlas_image_unusable(const ResidentAtlas& atlas, const engine::AssetServer& server,
                                 const engine::Assets<engine::Image>& images) {
  return impostor_image_stale(server.load_state(atlas.image.untyped_id()), images.get(atlas.image.id()),
                              atlas.decoded_bytes);
}

}  // namespace skarvendel_host::app::v2a_impostor::runtime
