#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/launcher_app.hpp"
#include "launcher/job_fixture.hpp"
#include "settings/settings_file.hpp"

namespace {

using namespace launcher::settings;
using launcher::app::LauncherApp;
using launcher::app::save_launcher_settings;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::write_text;
namespace fs = std::filesystem;

TEST(SettingsLoad, TheSettingsFileComesFirstAndIsNormalised) {
  const TempDir dir("load-file");
  write_text(dir / "settings.json", "{\"version\": 2, \"render_mode\": \"3d\", \"resolution\": [1, 1]}");
  write_text(dir / "launcher-settings.txt", "HdDir=/ignored");
  const LoadedSettings loaded = load_launcher_settings(dir / "settings.json", dir / "launcher-settings.txt");
  EXPECT_FALSE(loaded.error);
  EXPECT_FALSE(loaded.unusable);
  EXPECT_EQ(loaded.settings.render_mode, "hd");
  EXPECT_EQ(loaded.settings.resolution, (std::array<std::uint32_t, 2>{640, 480}));
  EXPECT_FALSE(loaded.settings.hd_dir);
}

TEST(SettingsLoad, TheOlderTextFileIsTheFallback) {
  const TempDir dir("load-legacy");
  const std::string legacy =
      "Graphics.Width=100\r\nGraphics.Height=2000\nAutoResolution=0\nDataDir=\nHdDir=/packs/hd\n";
  write_text(dir / "launcher-settings.txt", legacy);
  const LoadedSettings loaded = load_launcher_settings(dir / "settings.json", dir / "launcher-settings.txt");
  EXPECT_FALSE(loaded.error);
  EXPECT_FALSE(loaded.settings.data_dir);
  EXPECT_EQ(loaded.settings.hd_dir, fs::path("/packs/hd"));
  EXPECT_EQ(loaded.settings.legacy_options, legacy);
  EXPECT_EQ(loaded.settings.resolution, (std::array<std::uint32_t, 2>{640, 2000}));  // normalised
  EXPECT_FALSE(loaded.settings.auto_resolution);

  // No old file, an unknown one, or one that is not UTF-8: the defaults, quietly.
  EXPECT_EQ(load_launcher_settings(dir / "settings.json", dir / "absent.txt").settings, default_settings());
  EXPECT_EQ(load_launcher_settings(dir / "settings.json", std::nullopt).settings, default_settings());
  write_text(dir / "bad.txt", "HdDir=/\xFF");
  const LoadedSettings bad = load_launcher_settings(dir / "settings.json", dir / "bad.txt");
  EXPECT_EQ(bad.settings, default_settings());
  EXPECT_FALSE(bad.error);
}

TEST(SettingsLoad, AnUnusableFileGivesTheDefaultsAndTheStatusText) {
  const TempDir dir("load-bad");
  write_text(dir / "typed.json", "{\"use_hd\": \"yes\"}");
  const LoadedSettings typed = load_launcher_settings(dir / "typed.json", std::nullopt);
  EXPECT_EQ(typed.settings, default_settings());
  ASSERT_TRUE(typed.error);
  EXPECT_EQ(*typed.error,
            "Could not read saved launcher settings: " + parse_settings_json("{\"use_hd\": \"yes\"}").error().text);
  EXPECT_EQ(typed.unusable, dir / "typed.json");

  write_text(dir / "binary.json", "{\"game\": \"\xFF\"}");
  const LoadedSettings binary = load_launcher_settings(dir / "binary.json", std::nullopt);
  EXPECT_EQ(binary.settings, default_settings());
  EXPECT_EQ(*binary.error, "Could not open launcher settings: stream did not contain valid UTF-8");
  EXPECT_EQ(binary.unusable, dir / "binary.json");

  fs::create_directories(dir / "folder.json");
  const LoadedSettings folder = load_launcher_settings(dir / "folder.json", std::nullopt);
  ASSERT_TRUE(folder.error);
  EXPECT_TRUE(folder.error->starts_with("Could not open launcher settings: ")) << *folder.error;
}

LauncherApp app_saving_to(const fs::path& path) {
  LauncherApp app;
  app.settings = default_settings();
  app.settings_path = path;
  return app;
}

TEST(SettingsSave, WritesOnlyWhenTheTextChanged) {
  const TempDir dir("save-once");
  const fs::path path = dir / "nested" / "settings.json";
  LauncherApp app = app_saving_to(path);
  save_launcher_settings(app);
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(read_text(path), *settings_to_json_text(app.settings));
  EXPECT_EQ(app.last_saved_text, read_text(path));

  // Unchanged: the file is not touched, even when it changed on disk meanwhile.
  write_text(path, "changed elsewhere");
  save_launcher_settings(app);
  EXPECT_EQ(read_text(path), "changed elsewhere");

  // The classic options are mirrored into the settings before each save.
  app.legacy_options.width = 1024;
  save_launcher_settings(app);
  EXPECT_NE(read_text(path).find("Graphics.Width=1024"), std::string::npos);
  EXPECT_EQ(parse_settings_json(read_text(path))->legacy_options, legacy_options_text(app.legacy_options));
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

// A settings file the user made private (or shared with a group) keeps its permissions when a save
// replaces it; a new one gets the default ones.
TEST(SettingsSave, TheReplacedFileKeepsItsPermissions) {
  const TempDir dir("save-mode");
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
    SCOPED_TRACE(mode);
    const fs::path path = dir / ("settings-" + std::to_string(mode) + ".json");
    write_text(path, "{}");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    LauncherApp app = app_saving_to(path);
    save_launcher_settings(app);
    EXPECT_EQ(read_text(path), app.last_saved_text);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, mode);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  LauncherApp fresh = app_saving_to(dir / "new.json");
  save_launcher_settings(fresh);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "new.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(SettingsSave, ABareFileNameIsWrittenInTheCurrentFolder) {
  const TempDir dir("save-bare");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  LauncherApp app = app_saving_to("s.json");
  save_launcher_settings(app);
  fs::current_path(before);
  EXPECT_EQ(read_text(dir / "s.json"), app.last_saved_text);
  EXPECT_FALSE(app.status.error);
}

TEST(SettingsSave, AFailedWriteIsReportedAndTriedAgain) {
  const TempDir dir("save-fail");
  write_text(dir / "blocker", "a file where the folder should be");
  LauncherApp app = app_saving_to(dir / "blocker" / "settings.json");
  save_launcher_settings(app);
  EXPECT_TRUE(app.status.error);
  EXPECT_TRUE(app.status.text.starts_with("Could not save launcher choices: ")) << app.status.text;
  EXPECT_TRUE(app.last_saved_text.empty());

  fs::remove(dir / "blocker");
  app.status = {};
  save_launcher_settings(app);
  EXPECT_FALSE(app.status.error);
  EXPECT_TRUE(fs::exists(dir / "blocker" / "settings.json"));

  // A path the text form cannot hold writes nothing and says nothing.
  app.settings.data_dir = fs::path(std::string("/\xFF"));
  write_text(dir / "blocker" / "settings.json", "kept");
  save_launcher_settings(app);
  EXPECT_EQ(read_text(dir / "blocker" / "settings.json"), "kept");
  EXPECT_FALSE(app.status.error);
}

// Two launchers started at once on one unreadable file: each takes the copy from the bytes it read, so
// the second one's first save cannot put the first one's defaults into the kept copy; a later readable
// document never replaces the kept copy either.
TEST(SettingsSave, TwoLaunchersOnOneUnreadableFileKeepTheUsersFile) {
  const TempDir dir("save-aside-two");
  const fs::path path = dir / "settings.json";
  const std::string edited = "{\"game\": \"/games/host\", \"use_hd\": fals}";
  write_text(path, edited);
  const LoadedSettings first = load_launcher_settings(path, std::nullopt);
  const LoadedSettings second = load_launcher_settings(path, std::nullopt);
  EXPECT_EQ(read_text(dir / "settings.json.unreadable"), edited) << "taken when the file is read";

  LauncherApp a = app_saving_to(path);
  a.settings = first.settings;
  a.unusable_settings = first.unusable;
  save_launcher_settings(a);
  LauncherApp b = app_saving_to(path);
  b.settings = second.settings;
  b.settings.rt = !b.settings.rt;  // something to save
  b.unusable_settings = second.unusable;
  save_launcher_settings(b);
  EXPECT_FALSE(b.status.error) << b.status.text;
  EXPECT_EQ(read_text(dir / "settings.json.unreadable"), edited);

  // A third start finds a readable file: nothing is kept, the copy stays.
  const LoadedSettings third = load_launcher_settings(path, std::nullopt);
  EXPECT_FALSE(third.unusable);
  EXPECT_EQ(read_text(dir / "settings.json.unreadable"), edited);
}

// A settings path that names a device or a file above the cap starts on the defaults with the cap named.
TEST(SettingsLoad, AFileAboveTheCapIsRefusedByItsCap) {
  const TempDir dir("load-cap");
  const fs::path big = dir / "settings.json";
  write_text(big, "{}");
  fs::resize_file(big, (1u << 20) + 1);
  for (const fs::path& path : {fs::path("/dev/zero"), big}) {
    const LoadedSettings loaded = load_launcher_settings(path, std::nullopt);
    ASSERT_TRUE(loaded.error) << path;
    EXPECT_EQ(*loaded.error, "Could not open launcher settings: larger than 1 MiB, the cap for a settings file");
    EXPECT_EQ(loaded.unusable, path);
    EXPECT_EQ(loaded.settings.data_dir, default_settings().data_dir);
  }
}

// The kept copy has the permission bits of the file it copies, also where an older copy with others was.
TEST(SettingsSave, TheKeptCopyHasTheModeOfTheUnreadableFile) {
  const TempDir dir("save-aside-mode");
  const fs::path path = dir / "s.json";
  const fs::path kept = dir / "s.json.unreadable";
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0644}, mode_t{0400}}) {
    const std::string edited = "{\"use_hd\": fals" + std::to_string(mode) + "}";
    if (fs::exists(path)) {
      ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    }
    write_text(path, edited);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    if (fs::exists(kept)) {
      ASSERT_EQ(::chmod(kept.c_str(), 0666), 0);
    }
    const LoadedSettings loaded = load_launcher_settings(path, std::nullopt);
    ASSERT_EQ(loaded.kept_as, kept) << std::oct << mode;
    EXPECT_EQ(read_text(kept), edited);
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, mode) << std::oct << mode;
  }
}

TEST(SettingsSave, AnUnreadableFileIsKeptAsideBeforeTheFirstSaveReplacesIt) {
  const TempDir dir("save-aside");
  const fs::path path = dir / "settings.json";
  const std::string edited = "{\"game\": \"/games/host\", \"use_hd\": fals}";
  write_text(path, edited);
  const LoadedSettings loaded = load_launcher_settings(path, std::nullopt);
  LauncherApp app = app_saving_to(path);
  app.settings = loaded.settings;
  app.unusable_settings = loaded.unusable;
  EXPECT_EQ(loaded.kept_as, dir / "settings.json.unreadable") << "kept when read";
  save_launcher_settings(app);
  EXPECT_EQ(read_text(dir / "settings.json.unreadable"), edited);
  EXPECT_EQ(read_text(path), app.last_saved_text);
  EXPECT_FALSE(app.unusable_settings);
  ASSERT_FALSE(app.import_log.empty());
  EXPECT_NE(app.import_log.back().find("settings.json.unreadable"), std::string::npos);

  // Later saves leave the copy alone.
  app.settings.rt = true;
  save_launcher_settings(app);
  EXPECT_EQ(read_text(dir / "settings.json.unreadable"), edited);

  // When the copy cannot be made, the file is not replaced.
  if (::geteuid() != 0) {
    write_text(path, edited);
    ::chmod(path.c_str(), 0);
    LauncherApp locked = app_saving_to(path);
    locked.unusable_settings = path;
    save_launcher_settings(locked);
    ::chmod(path.c_str(), 0644);
    EXPECT_TRUE(locked.status.error);
    EXPECT_EQ(read_text(path), edited);
  }
}

}  // namespace
