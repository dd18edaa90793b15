#pragma once
// What the launcher application takes from the asset discovery and the background jobs: the discovery's
// candidate folders, the importer tools' choice, a job's request, its start, the messages it sends and the
// results it ends with, under the names the application uses for them.
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "assets/asset_locations.hpp"
#include "assets/installs.hpp"
#include "error.hpp"
#include "jobs/worker.hpp"

namespace launcher::app {

using DiscoveryResult = assets::AssetLocations;
using JobRequest = jobs::AssetJob;
using JobEvent = jobs::WorkerMessage;
using SetupChecked = jobs::Status;
using V2aArtImported = jobs::ArtImported;
using V2aSoundsImported = jobs::SoundsImported;
using V2aImportCleared = jobs::Cleared;

// The first folder that holds the importer tools, the setting's folder first; none when none does.
inline std::optional<std::filesystem::path> select_importer_tools(
    const std::optional<std::filesystem::path>& setting, const std::vector<std::filesystem::path>& candidates) {
  return assets::choose_import_tool_dir(setting, candidates);
}

// Starts one worker thread that runs the request with the job operations; the handle holds the receiver of
// its messages and the cancel and done flags. The error says why the thread could not start.
inline Result<jobs::JobHandle> spawn_job(JobRequest request, jobs::JobOperations operations) {
  return jobs::start_job_worker(std::move(request), std::move(operations));
}

}  // namespace launcher::app
