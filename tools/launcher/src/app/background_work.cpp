/*
 * Carries the results of the game process, the asset discovery and the background job into
 * LauncherApp, which holds the state they share. Each poll takes what is ready and returns. A
 * job's last message first changes the settings through apply_outcome, and then end_job decides
 * what follows: the next queued job, or a setup check if one is pending. Because check_pending is
 * only acted on when the queue is empty, a chain of jobs ends in a single check.
 */
#include "app/background_work.hpp"

#include <fmt/format.h>

#include "app/asset_job_services.hpp"
#include "app/companion_program_services.hpp"
#include "app/game_start.hpp"
#include "assets/installs.hpp"
#include "folders.hpp"
#include "overloaded.hpp"

namespace launcher::app {
namespace {

// Clears up the child and the companion program together, so neither outlives the other in the
// app's state. The status is set last and replaces whatever was shown before.
void end_game(LauncherApp& app, Status status) {
  stop_game(app);
  app.companion_program.reset();
  app.status = std::move(status);
}

void poll_game(LauncherApp& app) {
  if (!app.child) return;
  // The result has two layers: an error when the process could not be asked, and otherwise an
  // optional that stays empty while the game runs.
  const auto ended = app.child->try_wait();
  if (!ended) {
    end_game(app, {fmt::format("Could not check the game process: {}", ended.error()), true});
    return;
  }
  if (*ended) {
    const process::ExitStatus status = **ended;
    if (status.success()) {
      end_game(app, {"Game closed.", false});
    } else {
      end_game(app, {game_exit_text(status, app.game_log_path), true});
    }
    return;
  }
  // Reached only while the game is still running. A companion failure drops the companion and
  // reports it, but leaves the game alone.
  if (app.companion_program) {
    if (auto polled = poll_companion_program(*app.companion_program); !polled) {
      app.companion_program.reset();
      app.status = {fmt::format("Quillimar stopped ({}). The built-in AI plays your companions.", polled.error().text),
                    true};
    }
  }
}

void check_after_change(LauncherApp& app) {
  // The old report no longer describes the settings, so it goes at once; until a new one arrives,
  // start_game returns without launching. While a job is running the check is only marked as
  // pending, and end_job calls this again with a fresh snapshot.
  app.setup_check.reset();
  app.last_check_snapshot = launch_snapshot(app.settings);
  if (app.job) {
    app.check_pending = true;
  } else {
    start_background_job(app, setup_check_request(app.last_check_snapshot));
  }
}

void apply_discovery(LauncherApp& app, const DiscoveryResult& found) {
  settings::Settings& s = app.settings;
  // Discovery fills gaps only: a folder that is already set stays, even when candidates were
  // found, and an empty candidate list leaves the setting empty.
  auto take_first = [](std::optional<fs::path>& setting, const std::vector<fs::path>& candidates) {
    if (!setting && !candidates.empty()) setting = candidates.front();
  };
  take_first(s.data_dir, found.data);
  take_first(s.hd_dir, found.hd);
  take_first(s.v2a_dir, found.converted);
  take_first(s.v2a_install, found.v2a_installs);
  s.importer = select_importer_tools(s.importer, found.importer_tools);
  check_after_change(app);
}

void poll_discovery(LauncherApp& app) {
  if (!app.discovery || app.discovery_done) return;
  auto found = app.discovery->try_receive();
  if (!found) {
    // With nothing received and no sender left, no result can come, so polling ends and the
    // settings stay as they are.
    if (app.discovery->senders_gone()) app.discovery_done = true;
    return;
  }
  // A result that arrives during closing is dropped, as applying it would ask for a new setup
  // check.
  if (app.closing) return;
  app.discovery_done = true;
  apply_discovery(app, *found);
}

std::string cleared_text(std::size_t removed) {
  // Examples: 0 gives the nothing-to-clear text, 1 gives "1 folder" and 3 gives "3 folders".
  if (removed == 0) return "Nothing to clear; no V2A import was found.";
  return fmt::format(
      "Cleared the V2A import ({} folder{}). Your V2A installation, saves and other mods were not touched.", removed,
      removed == 1 ? "" : "s");
}

void apply_outcome(LauncherApp& app, jobs::JobOutcome& outcome) {
  settings::Settings& s = app.settings;
  std::visit(
      Overloaded{
          [&](SetupChecked& checked) {
            // Something changed while this check was running, so its report is stale. Dropping it
            // also keeps its paths out of the settings; end_job then starts the replacement.
            if (app.check_pending) return;
            const assets::SetupCheck& r = checked.report;
            if (r.hd.ok && r.hd.path) s.hd_dir = r.hd.path;
            // The characters' folder wins over the world folder. With neither path, v2a_dir keeps
            // its value.
            if (r.models.path) {
              s.v2a_dir = r.models.path;
            } else if (r.environment.path) {
              s.v2a_dir = r.environment.path;
            }
            // The move comes last because r refers to the same report and is read above.
            app.setup_check = std::move(checked.report);
          },
          [&](jobs::HdInstalled& installed) {
            s.hd_dir = installed.folder;
            s.use_hd = true;
            // A job still in the queue means this was the base copy, with the chosen pack yet to
            // be laid over it.
            app.status = {app.job_queue.empty() ? "HD art imported into your library."
                                                : "Base pack copied; importing the addition\u2026",
                          false};
            app.check_pending = true;
          },
          [&](V2aArtImported& imported) {
            s.v2a_dir = imported.folder;
            s.use_v2a = s.use_models = s.use_environment = true;
            app.status = {imported.unchanged ? "V2A art is already imported and unchanged; nothing was converted."
                                             : "V2A characters, world, interface and portal imported.",
                          false};
            app.check_pending = true;
          },
          [&](V2aSoundsImported& imported) {
            push_log_lines(app, fmt::format("Sound library: {}", imported.folder.string()));
            s.use_v2a = true;
            s.sound_pack = settings::SoundPack::V2aRemastered;
            app.status = {imported.unchanged ? "V2A sounds are already imported and unchanged. Remastered selected."
                                             : "V2A classic and remastered sounds imported. Remastered selected.",
                          false};
            app.check_pending = true;
          },
          [&](V2aImportCleared& cleared) {
            // The launcher's own converted folder, or one inside it, no longer exists.
            if (s.v2a_dir && path_within(s.v2a_dir->lexically_normal(), app.dirs.models.lexically_normal()))
              s.v2a_dir.reset();
            // The cleared sound packs can no longer be played, so the selection returns to the
            // original sounds.
            s.sound_pack = settings::SoundPack::Original;
            app.status = {cleared_text(cleared.removed.size()), false};
            app.check_pending = true;
          },
      },
      outcome);
}

// Handles one message; true for the job's last.
bool handle_message(LauncherApp& app, JobEvent& message) {
  return std::visit(Overloaded{
                        [&](jobs::Progress& p) {
                          app.job_label = std::move(p.label);
                          app.job_progress = JobProgress{p.done, p.total};
                          return false;
                        },
                        [&](jobs::Log& l) {
                          push_log_lines(app, l.text);
                          return false;
                        },
                        [&](jobs::Finished& f) {
                          if (!f.result) {
                            // Later jobs may build on the failed one, as a new HD pack does on its
                            // base copy, so none of them is started.
                            app.job_queue.clear();
                            push_log_lines(app, f.result.error().text);
                            app.status = {f.result.error().text, true};
                          } else {
                            apply_outcome(app, *f.result);
                          }
                          return true;
                        },
                    },
                    message);
}

void end_job(LauncherApp& app) {
  // The handle must go before anything new starts, since check_after_change only marks a check as
  // pending while app.job is set.
  app.job.reset();
  app.job_progress.reset();
  app.cancel_requested = false;
  if (!app.job_queue.empty()) {
    if (app.closing) return;
    JobRequest next = std::move(app.job_queue.front());
    app.job_queue.pop_front();
    start_background_job(app, std::move(next));
    return;
  }
  // Puts back the art and sound choices saved earlier, overriding what the import outcomes
  // switched on. This waits for the queue to empty, so that no later job in the chain changes them
  // again.
  if (app.saved_art_toggles) {
    settings::Settings& s = app.settings;
    s.use_v2a = app.saved_art_toggles->use_v2a;
    s.use_models = app.saved_art_toggles->use_models;
    s.use_environment = app.saved_art_toggles->use_environment;
    s.sound_pack = app.saved_art_toggles->sound_pack;
    app.saved_art_toggles.reset();
  }
  if (app.closing) return;
  if (app.check_pending) {
    // Cleared before the check starts; otherwise the check's own result would be discarded as
    // stale.
    app.check_pending = false;
    check_after_change(app);
  }
}

void poll_job(LauncherApp& app) {
  if (!app.job) return;
  bool finished = false;
  // Stops at the message limit, at an empty channel or at the job's last message. What remains in
  // the channel waits for the next call.
  for (std::size_t taken = 0; taken < kMessagesPerPoll && !finished; ++taken) {
    auto message = app.job->messages.try_receive();
    if (!message) break;
    finished = handle_message(app, *message);
  }
  if (finished) end_job(app);
}

}  // namespace

std::string game_exit_text(const process::ExitStatus& status, const std::optional<fs::path>& game_log) {
  return fmt::format("The game exited with {}.{}", process::status_text(status),
                     game_log ? fmt::format(" Game log: {}", game_log->string()) : std::string());
}

void poll_background_work(LauncherApp& app) {
  poll_game(app);
  poll_discovery(app);
  poll_job(app);
}

}  // namespace launcher::app
