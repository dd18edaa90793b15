#pragma once
// What the runtime's start-up, catalog install and phase capture take from the impostor runtime: its
// resource, the pack catalog that the start-up loads on a background task, and the readiness record the
// card pass shares with the render world.
#include <filesystem>

#include "app/crowd/v2a_impostor/impostor_runtime.hpp"
#include "app/crowd/v2a_impostor/v2a_impostor.hpp"

namespace skarvendel_host::app::v2a_impostor::runtime {

using ImpostorRuntime = Runtime;
using ImpostorRenderBridge = impostor::CardReadiness;

// The packs under the folder; `cache_digests` is handed to the loader.
inline ImpostorMap load_impostor_catalog(const std::filesystem::path& folder, bool cache_digests) {
  return load_impostor_manifests(folder, cache_digests);
}

}  // namespace skarvendel_host::app::v2a_impostor::runtime
