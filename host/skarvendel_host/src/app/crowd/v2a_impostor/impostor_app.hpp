#pragma once
// The baked impostors in the app: with "--v2a-dir", `add_impostor_manifests` loads every impostor
// folder of the converted models (v2a_impostor.hpp), keeps the map as the resource `ImpostorManifests`
// for the impostor runtime's lookups, logs the accepted count and each refused folder with its reason,
// and counts the sheets' bytes in the texture pool's budget.
#include "app/crowd/v2a_impostor/v2a_impostor.hpp"
#include "engine/engine.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::v2a_impostor {

struct ImpostorManifests {
  ImpostorMap map;
};

// Every accepted impostor's sheets, by folder and then in clip order.
std::vector<ImpostorSheetEntry> impostor_map_sheets(const ImpostorMap& map);

void add_impostor_manifests(engine::App& app, const HostOptions& options);

}  // namespace skarvendel_host::app::v2a_impostor
