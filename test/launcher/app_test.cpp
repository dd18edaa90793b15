/*
 * Drives the launcher's state and actions directly, with callbacks in place of file dialogs and
 * job operations. A job test sets `app.operations`, triggers an action, and drains the job's
 * messages until it finishes; only then does it read what the worker recorded. The other tests
 * check pure results: log splitting, the runtime told from a file name, requests built from the
 * settings, and the search for the package folder. Files are made in temporary folders, while
 * paths such as /packs/hd.zip are only passed along.
 */
#include <gtest/gtest.h>

#include "app/actions.hpp"
#include "app/launcher_app.hpp"
#include "assets/package_root.hpp"
#include "launcher/job_fixture.hpp"

namespace {

using namespace launcher::app;
using launcher::test::drain_until_finished;
using launcher::test::TempDir;
using launcher::test::write_text;
namespace fs = std::filesystem;
namespace jobs = launcher::jobs;

// Copies the log into a vector, so that it can be compared with a literal list in one step.
std::vector<std::string> log_of(const LauncherApp& app) { return {app.import_log.begin(), app.import_log.end()}; }

TEST(LauncherApp, LogLinesAreSplitAndTheLogKeepsTheLast300) {
  LauncherApp app;
  // A CR before the LF belongs to the line end, and the last LF closes "b" without opening an
  // empty line.
  push_log_lines(app, "a\r\nb\n");
  EXPECT_EQ(log_of(app), (std::vector<std::string>{"a", "b"}));
  // Empty text adds no line, whereas a lone LF adds one empty line.
  push_log_lines(app, "");
  push_log_lines(app, "\n");
  // A CR that is not followed by LF stays in the line; "e" counts as a line although nothing ends
  // it.
  push_log_lines(app, "c\r\rd\ne");
  EXPECT_EQ(log_of(app), (std::vector<std::string>{"a", "b", "", "c\r\rd", "e"}));

  // 400 lines join the five already there, 405 in all. Keeping 300 drops the five and 0 to 99, so
  // the log starts at "100".
  std::string many;
  for (int i = 0; i < 400; ++i) many += std::to_string(i) + "\n";
  push_log_lines(app, many);
  ASSERT_EQ(app.import_log.size(), kImportLogLines);
  EXPECT_EQ(app.import_log.front(), "100");
  EXPECT_EQ(app.import_log.back(), "399");
}

// Only the last path component counts, in upper or lower case and with more text after the name.
// "/morvellianz/host" fails because the name is a folder there, "/games/" because its file name is
// empty, and "morvellian" because it lacks the final letter.
TEST(LauncherApp, TheClassicCoreIsToldByItsFileName) {
  // clang-format off
  const std::pair<const char*, bool> cases[] = {
      {"/games/morvellianz.exe", true}, {"MorvellianZ-debug", true}, {"bin/MORVELLIANZ.app", true},
      {"/games/skarvendel_host.exe", false}, {"/games/", false}, {"morvellian", false}, {"", false},
      {"/morvellianz/host", false},
  };
  // clang-format on
  for (const auto& [path, classic] : cases) EXPECT_EQ(is_classic_executable(path), classic) << path;

  launcher::settings::Settings s;
  // Choosing a game also sets the runtime. The second choice has to overwrite Classic, not merely
  // leave a default alone.
  choose_game(s, "/games/morvellianz.exe");
  EXPECT_EQ(s.runtime, launcher::settings::GameRuntime::Classic);
  choose_game(s, "/games/skarvendel_host");
  EXPECT_EQ(s.runtime, launcher::settings::GameRuntime::Nerith);
}

TEST(LauncherApp, OneJobRunsAtATimeAndASetupCheckWaitsForIt) {
  LauncherApp app;
  // Atomic because this thread sets it while the worker polls it. `checked_games` needs no lock:
  // it is read only after the job has finished.
  std::atomic<bool> release{false};
  std::vector<std::optional<fs::path>> checked_games;
  // Holds the job open until the test lets go, so the requests below are certain to meet a running
  // job.
  app.operations.converted_cache_status = [&](const jobs::RefreshStatus& r, jobs::JobContext&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    checked_games.push_back(r.game);
    return launcher::assets::SetupCheck{};
  };
  app.settings.game = "/games/host";
  app.settings.v2a_dir = "/cache";
  request_setup_check(app);
  ASSERT_TRUE(app.job);
  EXPECT_EQ(app.job_label, "Preparing\u2026");
  // The snapshot records the launch settings as they were at the request; here only the game and
  // the cache folder are set.
  EXPECT_EQ(app.last_check_snapshot, (LaunchSnapshot{"/games/host", {}, {}, "/cache", {}}));
  EXPECT_FALSE(app.check_pending);

  // A second request while the job runs is dropped; a second check waits.
  start_background_job(app, jobs::ClearImportedAssets{});
  // Changed while the first check is still running, so the second request has a different snapshot
  // to record.
  app.settings.game.clear();
  request_setup_check(app);
  EXPECT_TRUE(app.check_pending);
  // The snapshot moves to the newest settings at once, even though the check for them has yet to
  // start.
  EXPECT_EQ(app.last_check_snapshot.game, std::nullopt);

  // Must come before draining: the worker sends no Finished message while it waits for this flag.
  release = true;
  const auto messages = drain_until_finished(app.job->messages);
  ASSERT_FALSE(messages.empty());
  const auto& finished = std::get<jobs::Finished>(messages.back());
  ASSERT_TRUE(finished.result);
  // The result is a status, so the job that ran was the check and not the dropped clearing of
  // assets.
  EXPECT_TRUE(std::holds_alternative<jobs::Status>(*finished.result));
  // One check ran, with the game it was requested for: the job works on its own copy of the
  // settings. The pending check is not started by draining the messages.
  EXPECT_EQ(checked_games, (std::vector<std::optional<fs::path>>{fs::path("/games/host")}));
}

TEST(LauncherActions, RenderModesAndFolderLines) {
  EXPECT_EQ(render_mode_info("classic").label, "Classic");
  EXPECT_EQ(render_mode_info("3d").label, "3D (preview)");
  // Modes are matched exactly, case included, and everything else falls back to HD 2D; even "3D"
  // and "Classic" do.
  for (const char* other : {"hd", "HD", "3D", "", "Classic"})
    EXPECT_EQ(render_mode_info(other).label, "HD 2D") << other;
  EXPECT_EQ(render_mode_info("hd").description.size(), 81u);
  EXPECT_EQ(path_label_text(std::nullopt), "No folder selected");
  EXPECT_EQ(path_label_text(fs::path("/packs/\xFF")), "/packs/\xEF\xBF\xBD");
}

TEST(LauncherActions, TheSoundImportRequestNeedsTheGameExecutable) {
  const TempDir dir("sound-request");
  const launcher::assets::UserDirs dirs{dir / "launcher", dir / "hd", dir / "models", dir / "mods"};
  launcher::settings::Settings s;
  // The folder exists but is no file, so existence alone does not pass for an executable.
  s.game = dir.path();
  EXPECT_EQ(build_sound_import_request(s, dirs, "/v2a").error().text,
            "Choose the game executable in Launch options before importing sounds");
  s.game = dir / "absent";
  EXPECT_FALSE(build_sound_import_request(s, dirs, "/v2a"));

  // The file has to exist for the request to succeed, and its name makes `choose_game` pick the
  // classic runtime.
  write_text(dir / "morvellianz", "#!/bin/sh\n");
  choose_game(s, dir / "morvellianz");
  s.data_dir = "/data";
  const auto request = build_sound_import_request(s, dirs, "/v2a");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->executable, dir / "morvellianz");
  EXPECT_EQ(request->game_dir, "/v2a");
  EXPECT_EQ(request->sound_library, dir / "mods");
  EXPECT_EQ(request->data_dir, fs::path("/data"));
  // The stamp lies with the converted models, not in the sound library it describes.
  EXPECT_EQ(request->stamp_path, dir / "models" / "sounds-stamp.json");
  EXPECT_TRUE(request->classic_runtime);

  s.v2a_install = "/v2a";
  const auto clear = clear_import_request(s, dirs);
  EXPECT_EQ(clear.models_dir, dir / "models");
  EXPECT_EQ(clear.sounds_dir, dir / "mods");
  // The game's install, its data and the HD folder are named as protected, so clearing the imports
  // has to leave them alone. The comparison fixes their order too.
  EXPECT_EQ(clear.protected_dirs, (std::vector<fs::path>{"/v2a", "/data", dir / "hd"}));
}

// The HD install: straight away, onto the launcher's own pack, or after copying in a pack in use.
TEST(LauncherActions, ChoosingAnHdPack) {
  const TempDir dir("hd-choice");
  // The operations run on worker threads, so their notes in `seen` are taken under a lock.
  std::mutex seen_mutex;
  std::vector<std::string> seen;
  auto run_app = [&](LauncherApp& app) {
    app.dirs = {dir / "launcher", dir / "hd", dir / "models", dir / "mods"};
    app.operations.install_hd_pack = [&](const jobs::InstallHdPack& r,
                                         jobs::JobContext&) -> launcher::Result<jobs::HdInstalled> {
      std::lock_guard lock(seen_mutex);
      seen.push_back("install " + r.source.string() + (r.add_on ? " add-on" : ""));
      return jobs::HdInstalled{r.destination};
    };
    app.operations.install_hd_reference = [&](const jobs::InstallHdReference& r,
                                              jobs::JobContext&) -> launcher::Result<jobs::HdInstalled> {
      std::lock_guard lock(seen_mutex);
      seen.push_back("base " + r.reference.string());
      return jobs::HdInstalled{r.destination};
    };
  };
  std::vector<PickRequest> asked;
  // Makes a dialog that notes what it was asked and gives a fixed answer; none stands for a
  // cancelled dialog. The answer is copied into the callback, `asked` is shared by all of them.
  auto picker = [&](std::optional<fs::path> answer) {
    return [&asked, answer](const PickRequest& r) {
      asked.push_back(r);
      return answer;
    };
  };

  LauncherApp cancelled;
  run_app(cancelled);
  // A status set beforehand shows that cancelling leaves the old message in place and starts no
  // job.
  cancelled.status = {"kept", true};
  choose_hd_pack(cancelled, true, picker(std::nullopt));
  EXPECT_EQ(cancelled.status.text, "kept");
  EXPECT_FALSE(cancelled.job);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].folder);
  EXPECT_EQ(asked[0].title, "Import an HD pack folder");

  LauncherApp fresh;
  run_app(fresh);
  fresh.status = {"old", true};
  // Without a setup check there is no known base pack, so the ZIP is installed directly and not as
  // an add-on.
  choose_hd_pack(fresh, false, picker(fs::path("/packs/hd.zip")));
  EXPECT_EQ(asked[1].title, "Import HD pack or 3D add-on ZIP");
  EXPECT_EQ(asked[1].filter_name, "HD pack ZIP");
  EXPECT_EQ(asked[1].extension, "zip");
  EXPECT_EQ(fresh.status, Status{});
  ASSERT_TRUE(fresh.job);
  drain_until_finished(fresh.job->messages);
  EXPECT_TRUE(fresh.job_queue.empty());

  // A ready pack outside the launcher's folder is copied in first; the new pack goes onto it.
  LauncherApp outside;
  run_app(outside);
  outside.setup_check.emplace();
  outside.setup_check->hd = {"ready", dir / "elsewhere", true};
  choose_hd_pack(outside, false, picker(fs::path("/packs/addon.zip")));
  ASSERT_TRUE(outside.job);
  drain_until_finished(outside.job->messages);
  // Draining reads the first job's messages but does not start the next one, so the add-on is
  // still queued and can be inspected.
  ASSERT_EQ(outside.job_queue.size(), 1u);
  const auto& queued = std::get<jobs::InstallHdPack>(outside.job_queue.front());
  EXPECT_EQ(queued.source, "/packs/addon.zip");
  EXPECT_TRUE(queued.add_on);

  // A ready pack in the launcher's own folder is the base itself.
  LauncherApp own;
  run_app(own);
  own.setup_check.emplace();
  own.setup_check->hd = {"ready", dir / "hd", true};
  choose_hd_pack(own, true, picker(fs::path("/packs/addon")));
  ASSERT_TRUE(own.job);
  drain_until_finished(own.job->messages);
  EXPECT_TRUE(own.job_queue.empty());

  // "/packs/addon.zip" is missing because its job never left the queue. The order is fixed, since
  // each app's job is drained before the next app starts.
  EXPECT_EQ(seen, (std::vector<std::string>{"install /packs/hd.zip", "base " + (dir / "elsewhere").string(),
                                            "install /packs/addon add-on"}));
}

TEST(PackageRoot, TheMarkerFileNamesThePackage) {
  const TempDir dir("package");
  const fs::path package = dir / "pkg";
  write_text(package / "PACKAGE.json", "{}");
  write_text(package / "bin" / "deep" / "tool", "");
  // A folder with the marker's name must not count as the marker.
  fs::create_directories(dir / "folder-marker" / "PACKAGE.json");

  // Only the folder of the given file is looked at, and the file itself need not exist; from
  // bin/tool the marker one level up is not found.
  EXPECT_EQ(launcher::assets::package_root_beside(package / "skarvendel_host.exe"), package);
  EXPECT_EQ(launcher::assets::package_root_beside(package / "bin" / "tool"), std::nullopt);
  EXPECT_EQ(launcher::assets::package_root_beside(dir / "folder-marker" / "x"), std::nullopt);
  EXPECT_EQ(launcher::assets::package_root_beside("/"), std::nullopt);

  // Climbs from the given folder through its parents. The start has to be a folder: the file
  // bin/deep/tool gives none although a package lies above it.
  EXPECT_EQ(launcher::assets::find_package_root(package), package);
  EXPECT_EQ(launcher::assets::find_package_root(package / "bin" / "deep"), package);
  EXPECT_EQ(launcher::assets::find_package_root(package / "bin" / "deep" / "tool"), std::nullopt);
  EXPECT_EQ(launcher::assets::find_package_root(dir / "folder-marker"), std::nullopt);

  // A relative path is taken against the current folder.
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process. It is put back before the first assertion,
  // because a failing ASSERT leaves the test at once.
  fs::current_path(package / "bin");
  const auto relative = launcher::assets::find_package_root("deep");
  const auto beside = launcher::assets::package_root_beside("../host.exe");
  fs::current_path(before);
  ASSERT_TRUE(relative);
  // Compares which folder is meant rather than how it is spelled, since a path made from a
  // relative one may be written differently.
  EXPECT_TRUE(fs::equivalent(*relative, package));
  ASSERT_TRUE(beside);
  EXPECT_TRUE(fs::equivalent(*beside, package));
}

}  // namespace
