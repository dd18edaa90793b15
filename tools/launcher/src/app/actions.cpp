/*
 * Turns choices made in the window into job requests and display text that several callers share.
 * An HD pack choice ends in a background job, or in two when the pack in use must first be copied
 * into the launcher's own folder. The sound import and clearing requests are only built here from
 * the settings and user folders; starting them is left to the caller.
 */
#include "app/actions.hpp"

#include "app/game_start.hpp"
#include "assets/package_root.hpp"
#include "files/utf8.hpp"

namespace launcher::app {

const RenderModeInfo& render_mode_info(std::string_view render_mode) {
  if (render_mode == "classic") return kRenderModes[1];
  if (render_mode == "3d") return kRenderModes[2];
  return kRenderModes[0];
}

std::string path_label_text(const std::optional<fs::path>& path) {
  return path ? files::lossy_utf8(path->string()) : std::string("No folder selected");
}

void choose_hd_pack(LauncherApp& app, bool pick_folder, const PathPicker& pick) {
  const PickRequest request = pick_folder ? PickRequest{true, "Import an HD pack folder", {}, {}}
                                          : PickRequest{false, "Import HD pack or 3D add-on ZIP", "HD pack ZIP", "zip"};
  const auto chosen = pick ? pick(request) : std::nullopt;
  if (!chosen) return;
  app.status = {};

  // base_ready needs a finished setup check that found a usable pack with a known path. Before a
  // check has finished, hd is null and the new pack goes in without a base.
  const assets::SetupStatus* hd = app.setup_check ? &app.setup_check->hd : nullptr;
  const bool base_ready = hd && hd->ok && hd->path;
  if (base_ready && !assets::same_folder(*hd->path, app.dirs.hd)) {
    // The pack in use lies outside the launcher's folder: copy it in first, then lay the new pack over it.
    app.job_queue.push_back(jobs::InstallHdPack{*chosen, app.dirs.hd, true});
    // The copy starts now while the new pack waits in job_queue; end_job starts it once the copy
    // has finished, and a failed copy empties the queue.
    start_background_job(app, jobs::InstallHdReference{*hd->path, app.dirs.hd});
    return;
  }
  // A pack already in the launcher's folder is the base the new one goes onto.
  start_background_job(app, jobs::InstallHdPack{*chosen, app.dirs.hd, base_ready});
}

Result<jobs::SoundImportRequest> build_sound_import_request(const settings::Settings& settings,
                                                            const assets::UserDirs& dirs, const fs::path& v2a_folder) {
  std::error_code ec;
  // The error_code overload makes an empty or missing path a plain false rather than an exception.
  if (!fs::is_regular_file(settings.game, ec)) {
    return fail("Choose the game executable in Launch options before importing sounds");
  }
  const bool classic = settings.runtime == settings::GameRuntime::Classic;
  return jobs::SoundImportRequest{
      .executable = settings.game,
      .game_dir = v2a_folder,
      .sound_library = dirs.mods,
      .data_dir = settings.data_dir,
      .stamp_path = dirs.models / "sounds-stamp.json",
      .classic_runtime = classic,
      .assets_dir = classic ? std::nullopt : host_assets_dir(settings.game),
  };
}

jobs::ClearImportedAssets clear_import_request(const settings::Settings& settings, const assets::UserDirs& dirs) {
  jobs::ClearImportedAssets request{dirs.models, dirs.mods, {}};
  if (settings.v2a_install) request.protected_dirs.push_back(*settings.v2a_install);
  if (settings.data_dir) request.protected_dirs.push_back(*settings.data_dir);
  // The HD folder is protected unconditionally, the other two only when set.
  request.protected_dirs.push_back(dirs.hd);
  return request;
}

}  // namespace launcher::app
