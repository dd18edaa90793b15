/*
 * Checks how sound packs are validated, how an import job drives the game executable, and how
 * finished packs are published or rolled back. The validation tests build small packs on disk and
 * compare the summary or the fault text. The job tests start a shell script in place of the game;
 * it writes two packs into a staging folder, which the job validates and then moves into the
 * library. A stamp file records the source and outputs of a finished import, and a later run that
 * matches it skips the script. Publishing is also called directly with a rename that fails on cue,
 * to reach the rollback.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "assets/sound_packs.hpp"
#include "jobs/import_records.hpp"
#include "jobs/sound_import.hpp"
#include "launcher/sound_fixture.hpp"

namespace {

using namespace launcher::jobs;
using launcher::assets::validate_sound_pack;
using launcher::test::make_sound_pack;
using launcher::test::make_steam_install;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::TestContext;
using launcher::test::write_fake_host;
using launcher::test::write_text;
namespace fs = std::filesystem;

std::string validation_of(const fs::path& pack) {
  auto checked = validate_sound_pack(pack);
  return checked ? *checked : "error: " + checked.error().text;
}

// The size has to be at least 12: the subtraction is unsigned and would wrap below that. The
// header's length is passed because the literal holds zero bytes.
std::string wave(std::size_t size) { return std::string("RIFF\0\0\0\0WAVE", 12) + std::string(size - 12, '0'); }

// The cases pin the smallest accepted sizes, 44 bytes for a WAV and 42 for a FLAC (4 + 38), by
// also trying one byte less. Eight bytes are too few to be read at all, which gives a different
// error. In the rounded case 1,250,044 bytes print as 1.3 MB, so a megabyte is 1,000,000 bytes
// here.
TEST(SoundPacks, ValidationSummarisesAPackOrNamesItsFirstFault) {
  const TempDir dir("sound-packs");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // adds to a pack with a manifest
    std::string expected;                       // a path in it is relative to the pack
  };
  const std::string nesting_33 = [] {
    std::string p;
    for (int i = 0; i < 33; ++i) p += "d/";
    return p;
  }();
  // clang-format off
  const Case cases[] = {
      {"one-wave", [](const fs::path& p) { write_text(p / "Sound.WAV", wave(44)); }, "1 sounds \u00b7 0.0 MB"},
      {"rounded", [](const fs::path& p) { write_text(p / "a.wav", wave(1250000)); write_text(p / "b.wav", wave(44)); },
       "2 sounds \u00b7 1.3 MB"},
      {"flac", [](const fs::path& p) { write_text(p / "x.wav", "fLaC" + std::string(38, '0')); }, "1 sounds \u00b7 0.0 MB"},
      {"short-flac", [](const fs::path& p) { write_text(p / "x.wav", "fLaC" + std::string(37, '0')); },
       "error: Unsupported audio data: {}/x.wav"},
      {"short-wave", [](const fs::path& p) { write_text(p / "x.wav", wave(43)); }, "error: Unsupported audio data: {}/x.wav"},
      {"eight-bytes", [](const fs::path& p) { write_text(p / "x.wav", "RIFFabcd"); },
       "error: Unreadable sound {}/x.wav: failed to fill whole buffer"},
      {"ogg-only", [](const fs::path& p) { write_text(p / "x.ogg", "OggS"); }, "error: Sound pack contains no imported sounds"},
      {"reserved", [](const fs::path& p) { write_text(p / "sfx" / "aux.wav", wave(44)); },
       "error: Reserved Windows asset path: sfx/aux.wav"},
      {"reserved-folder", [](const fs::path& p) { fs::create_directories(p / "con"); },
       "error: Reserved Windows asset path: con"},
      {"trailing-dot", [](const fs::path& p) { write_text(p / "x.", ""); }, "error: Unsafe asset path: x."},
      {"file-link", [](const fs::path& p) { fs::create_symlink("/etc/hostname", p / "x.wav"); },
       "error: Sound pack contains a file link"},
      {"folder-link", [](const fs::path& p) { fs::create_directory_symlink("/tmp", p / "sfx"); },
       "error: Sound pack contains a file link"},
      {"fifo", [](const fs::path& p) { ::mkfifo((p / "pipe").c_str(), 0600); }, "error: Sound pack contains a special file"},
      {"level-32", [&](const fs::path& p) {
         // A level takes two characters, so the first 64 give 32 nested folders with the sound in
         // the deepest, which is still accepted. The full 66 characters go one level deeper and
         // are refused.
         fs::create_directories(p / nesting_33.substr(0, 64));
         write_text(p / nesting_33.substr(0, 64) / "x.wav", wave(44));
       }, "1 sounds \u00b7 0.0 MB"},
      {"level-33", [&](const fs::path& p) { fs::create_directories(p / nesting_33); },
       "error: Sound pack directory nesting exceeds 32 levels"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const fs::path pack = dir / c.name;
    write_text(pack / "manifest.ini", "[mod]\n");
    c.make(pack);
    std::string expected = c.expected;
    // The pack's path is known only at run time, so {} stands for it in the table and is filled in
    // here.
    if (const auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, pack.string());
    EXPECT_EQ(validation_of(pack), expected) << c.name;
  }
}

// The section is looked for as plain text in its exact case: capitals fail, while [mod] inside a
// comment line passes.
TEST(SoundPacks, TheManifestMustHoldTheModSectionWithinItsLimit) {
  const TempDir dir("sound-manifest");
  // The text [mod] has 5 bytes, so padding it by 65536 - 5 makes a manifest of exactly 64 KiB,
  // which is accepted; one space more makes 65537 bytes and is refused.
  const struct {
    const char* name;
    std::string manifest;
    // Null where the expected text holds the manifest's path, which depends on the temporary
    // folder.
    const char* expected;
  } cases[] = {
      {"capitals", "[MOD]\n", "error: Sound pack has no valid completed import manifest"},
      {"comment", "; written by [mod] tools\n", "1 sounds \u00b7 0.0 MB"},
      {"exact-limit", "[mod]" + std::string(65536 - 5, ' '), "1 sounds \u00b7 0.0 MB"},
      {"over-limit", "[mod]" + std::string(65536 - 4, ' '), "error: Sound pack manifest exceeds 64 KiB"},
      {"empty", "", nullptr},
  };
  for (const auto& c : cases) {
    const fs::path pack = dir / c.name;
    write_text(pack / "manifest.ini", c.manifest);
    write_text(pack / "a.wav", wave(44));
    if (c.expected) {
      EXPECT_EQ(validation_of(pack), c.expected) << c.name;
    } else {
      EXPECT_EQ(validation_of(pack), "error: Not a nonempty regular file: " + (pack / "manifest.ini").string());
    }
  }
  // The target passed on its own in the loop above, so the link itself is what gets refused.
  fs::create_directory_symlink(dir / "comment", dir / "linked");
  EXPECT_EQ(validation_of(dir / "linked"), "error: Sound pack contains a directory link or special file");
  EXPECT_FALSE(launcher::assets::sound_pack_status(std::nullopt, "v2a-sounds-classic").ok);
  const auto status = launcher::assets::sound_pack_status(dir.path(), "comment");
  EXPECT_TRUE(status.ok);
  EXPECT_EQ(status.path, dir / "comment");
}

class SoundImportJob : public ::testing::Test {
 protected:
  SoundImportJob() : dir_("sound-job") {
    make_steam_install(install_);
    write_fake_host(host_);
  }
  // The values are given by position and have to follow the field order of SoundImportRequest. A
  // test changes just the fields it is about; without a stamp path, which is the default here, no
  // record of the import is kept.
  SoundImportRequest request() const {
    return {host_, install_, library_, std::nullopt, std::nullopt, false, std::nullopt};
  }
  // Reads back what the script was started with, one argument per line. The loop relies on the
  // newline that printf puts after the last argument; without it, npos + 1 would wrap to 0 and the
  // scan would start over.
  std::vector<std::string> host_args() const {
    std::vector<std::string> lines;
    std::string text = read_text(fs::path(host_.string() + ".args"));
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t nl = text.find('\n', at);
      lines.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    return lines;
  }
  // Entries beside the library: the install lock and nothing left of staging.
  std::vector<std::string> beside_library() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(library_.parent_path())) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before tests compare them
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Has to be declared before the three paths, whose initialisers use it.
  TempDir dir_;
  fs::path install_ = dir_ / "Vhorak II Ascendant";
  fs::path host_ = dir_ / "bin" / "skarvendel_host";
  fs::path library_ = dir_ / "prefs" / "mods";
};

TEST_F(SoundImportJob, TheHostWritesThePacksWhichAreValidatedAndPublished) {
  // An old pack and a foreign mod are in place first: the former has to be replaced, the latter
  // left alone.
  make_sound_pack(library_ / "v2a-sounds-classic", "old");
  write_text(library_ / "other-mod" / "manifest.ini", "[mod]\n");
  TestContext t;
  const auto imported = import_v2a_sounds(request(), t.context);
  ASSERT_TRUE(imported) << imported.error().text;
  EXPECT_EQ(imported->folder, library_);
  EXPECT_FALSE(imported->unchanged);

  const fs::path game = fs::canonical(install_);
  const auto args = host_args();
  // Stops the test here if the count is off, since the lines below index into the vector.
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 4),
            (std::vector<std::string>{"--import-v2-sounds", "v2a", "--v2a-game-dir", game.string()}));
  EXPECT_EQ(args[4], "--sound-output-dir");
  // Staging is made beside the library under a name the test cannot know in full, so its beginning
  // and end are checked.
  EXPECT_TRUE(args[5].starts_with((library_.parent_path() / ".skarvendel-stage-").string())) << args[5];
  EXPECT_TRUE(args[5].ends_with("/sound-packs"));

  for (const char* pack : {"v2a-sounds-classic", "v2a-sounds-advanced"}) {
    EXPECT_EQ(read_text(library_ / pack / "manifest.ini"), std::string("[mod]\nname=") + pack + "\n");
  }
  EXPECT_TRUE(fs::exists(library_ / "other-mod" / "manifest.ini"));
  EXPECT_EQ(beside_library(), (std::vector<std::string>{".skarvendel-install.lock", "mods"}));

  // Flattens progress and log messages into one list, which fixes their order relative to each
  // other. The counts are printed when there is a total, so done 0 of 2 becomes "Validating
  // imported sound packs 0/2".
  std::vector<std::string> seen;
  while (auto m = t.messages.try_receive()) {
    if (const auto* p = std::get_if<Progress>(&*m)) {
      seen.push_back(p->label + (p->total ? " " + std::to_string(p->done) + "/" + std::to_string(*p->total) : ""));
    } else if (const auto* l = std::get_if<Log>(&*m)) {
      if (!l->text.starts_with("Running ")) seen.push_back("log " + l->text);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Importing owned V2A classic and remastered sounds",
                      "log writing sound packs",
                      "Validating imported sound packs 0/2",
                      "log v2a-sounds-classic: 1 sounds \u00b7 0.0 MB",
                      "Validating imported sound packs 1/2",
                      "log v2a-sounds-advanced: 1 sounds \u00b7 0.0 MB",
                      "Publishing classic and remastered sounds 2/2",
                      "log Installed V2A classic and remastered sounds in " + library_.string(),
                  }));
}

TEST_F(SoundImportJob, TheClassicCoreTakesItsOwnOptions) {
  SoundImportRequest r = request();
  // In this mode the host gets one folder as both save and config directory, and the install path
  // as a setting. There is no --sound-output-dir, so the script writes to the mods folder under
  // the config directory, and the job has to pick up the packs there.
  r.classic_runtime = true;
  r.data_dir = "relative/data";
  TestContext t;
  ASSERT_TRUE(import_v2a_sounds(r, t.context));
  const auto args = host_args();
  ASSERT_EQ(args.size(), 10u);
  EXPECT_EQ(args[0], "--import-v2-sounds");
  EXPECT_EQ(args[2], "--save-dir");
  EXPECT_TRUE(args[3].ends_with("/native-import"));
  EXPECT_EQ(args[4], "--config-dir");
  EXPECT_EQ(args[5], args[3]);
  EXPECT_EQ(args[6], "--set");
  EXPECT_EQ(args[7], "Audio.Vhorak II Ascendant Path=" + fs::canonical(install_).string());
  EXPECT_EQ(args[8], "--data-dir");
  EXPECT_EQ(args[9], "relative/data");
  EXPECT_TRUE(fs::exists(library_ / "v2a-sounds-advanced" / "sfx" / "hit.wav"));
}

TEST_F(SoundImportJob, RefusalsBeforeTheHostRuns) {
  TestContext t;
  SoundImportRequest r = request();
  r.game_dir = dir_ / "not-an-install";
  fs::create_directories(r.game_dir);
  EXPECT_TRUE(
      import_v2a_sounds(r, t.context).error().text.starts_with("Choose your Vhorak II: Ascendant install folder."));

  // A store installation needs its indices.
  const fs::path store = dir_ / "store";
  write_text(store / ".build.info", "Branch!STRING:0|Version!STRING:0\n");
  fs::create_directories(store / "Data");
  r.game_dir = store;
  EXPECT_TRUE(import_v2a_sounds(r, t.context).error().text.starts_with("Choose your Vhorak II"));

  // Starting from a new request leaves one wrong field at a time.
  r = request();
  r.executable = dir_ / "absent-host";
  EXPECT_TRUE(import_v2a_sounds(r, t.context)
                  .error()
                  .text.starts_with("Select a game executable with V2A sound import support: "));

  r = request();
  r.sound_library = install_ / "mods";
  EXPECT_EQ(import_v2a_sounds(r, t.context).error().text, "Sound output cannot be inside the owned V2A installation");
  // The script writes its arguments file before anything else, so a missing file proves that none
  // of the requests refused so far started it.
  EXPECT_FALSE(fs::exists(fs::path(host_.string() + ".args")));
  // A library at install_/mods would have its staging folder directly in the installation, so that
  // is where leftovers are looked for.
  for (const auto& e : fs::directory_iterator(install_)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".skarvendel-stage-")) << e.path();
  }

  TestContext cancelled;
  // The stop is requested before the job starts, so an otherwise valid request ends with the
  // cancel text.
  cancelled.context.cancel.request_stop();
  EXPECT_EQ(import_v2a_sounds(request(), cancelled.context).error().text, kCancelledText);
}

TEST_F(SoundImportJob, AFailingHostOrALinkedPackLeavesTheLibraryAlone) {
  make_sound_pack(library_ / "v2a-sounds-classic", "old");
  // Now the script prints an error line and exits with 3 before it writes a pack; the job's error
  // has to carry both the code and that line.
  write_fake_host(host_, 3);
  TestContext t;
  const auto failed = import_v2a_sounds(request(), t.context);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text.find("exited with exit code: 3"), std::string::npos) << failed.error().text;
  EXPECT_NE(failed.error().text.find("error: the sequel storage cannot be read"), std::string::npos);
  EXPECT_EQ(read_text(library_ / "v2a-sounds-classic" / "manifest.ini"), "[mod]\nname=old\n");
  EXPECT_EQ(beside_library(), (std::vector<std::string>{".skarvendel-install.lock", "mods"}));

  // An existing pack that is a link is refused while publishing; it stays, the new packs go.
  fs::remove_all(library_ / "v2a-sounds-classic");
  make_sound_pack(dir_ / "real-pack");
  fs::create_directory_symlink(dir_ / "real-pack", library_ / "v2a-sounds-classic");
  // Brings back the working script, so this run gets as far as publishing.
  write_fake_host(host_);
  const auto linked = import_v2a_sounds(request(), t.context);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().text,
            "Sound publication failed; previous packs restored: Existing sound pack is a link or "
            "special file: " +
                (library_ / "v2a-sounds-classic").string());
  EXPECT_TRUE(fs::is_symlink(library_ / "v2a-sounds-classic"));
  EXPECT_FALSE(fs::exists(library_ / "v2a-sounds-advanced"));
  EXPECT_EQ(beside_library(), (std::vector<std::string>{".skarvendel-install.lock", "mods"}));
}

// The record of a finished import lets the next run skip the import while nothing changed.
TEST_F(SoundImportJob, AnUnchangedImportIsSkippedAndAChangedImporterImportsAgain) {
  const fs::path stamp = dir_ / "cache" / "sounds-stamp.json";
  const fs::path args_file = host_.string() + ".args";
  SoundImportRequest r = request();
  r.stamp_path = stamp;
  // Deletes the arguments file before the job, so its presence afterwards tells whether the host
  // ran in this very run and not in an earlier one.
  auto run = [&](const SoundImportRequest& req, std::vector<std::string>& logs) {
    fs::remove(args_file);
    TestContext t;
    auto imported = import_v2a_sounds(req, t.context);
    logs = t.take_logs();
    return imported;
  };
  auto has = [](const std::vector<std::string>& logs, const std::string& line) {
    return std::ranges::find(logs, line) != logs.end();
  };

  std::vector<std::string> logs;
  auto first = run(r, logs);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_FALSE(first->unchanged);
  EXPECT_TRUE(has(logs, "Importing V2A sounds: no previous import recorded"));
  const auto recorded = read_import_stamp(stamp);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->source.build, "1.0.3.1234");
  // Maps paths relative to the library to sizes in bytes. The advanced manifest has 6 bytes of
  // section line, 5 of name=, 19 of pack name and a newline, 31 in all; the classic name is one
  // letter shorter, hence 30.
  EXPECT_EQ(recorded->outputs, (OutputInventory{{"v2a-sounds-advanced/manifest.ini", 31},
                                                {"v2a-sounds-advanced/sfx/hit.wav", 44},
                                                {"v2a-sounds-classic/manifest.ini", 30},
                                                {"v2a-sounds-classic/sfx/hit.wav", 44}}));

  auto second = run(r, logs);
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_TRUE(second->unchanged);
  EXPECT_EQ(second->folder, library_);
  EXPECT_EQ(logs, (std::vector<std::string>{"V2A sounds from build 1.0.3.1234 are already imported and unchanged."}));
  EXPECT_FALSE(fs::exists(args_file));

  // The listing still matches, but the manifest lost its section: the packs are imported again.
  write_text(library_ / "v2a-sounds-classic" / "manifest.ini", "[xyz]\nname=v2a-sounds-classic\n");
  // The text [xyz] is as long as [mod], so the file still has 30 bytes and agrees with the record.
  // It takes the validation of the pack itself to notice the change.
  auto invalid = run(r, logs);
  ASSERT_TRUE(invalid) << invalid.error().text;
  EXPECT_FALSE(invalid->unchanged);
  EXPECT_TRUE(has(logs, "Previous sound import fails validation; importing again"));
  EXPECT_TRUE(fs::exists(args_file));

  // The classic runtime is another importer.
  SoundImportRequest classic = r;
  // The copy keeps the stamp path, so this run meets the record of the other importer. The
  // differing converter value forces an import even though the packs are intact.
  classic.classic_runtime = true;
  auto switched = run(classic, logs);
  ASSERT_TRUE(switched) << switched.error().text;
  EXPECT_FALSE(switched->unchanged);
  EXPECT_TRUE(has(logs, "Importing V2A sounds: the importer changed"));
  EXPECT_TRUE(fs::exists(args_file));
  ASSERT_TRUE(read_import_stamp(stamp));
  EXPECT_NE(read_import_stamp(stamp)->source.converter, recorded->source.converter);
  auto again = run(classic, logs);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->unchanged);

  // Without a stamp path every run imports and nothing is recorded.
  fs::remove(stamp);
  auto unrecorded = run(request(), logs);
  ASSERT_TRUE(unrecorded);
  EXPECT_FALSE(unrecorded->unchanged);
  EXPECT_TRUE(fs::exists(args_file));
  EXPECT_FALSE(fs::exists(stamp));
  // The packs from the run before are in place, yet without a record they do not count as
  // imported.
  auto unrecorded_again = run(request(), logs);
  ASSERT_TRUE(unrecorded_again);
  EXPECT_FALSE(unrecorded_again->unchanged);
}

// Publishing with a rename that fails for the second new pack, and optionally for every restore.
class SoundPublish : public SoundImportJob {
 protected:
  void SetUp() override {
    make_sound_pack(library_ / "v2a-sounds-classic", "old classic");
    make_sound_pack(library_ / "v2a-sounds-advanced", "old advanced");
  }
  // Fills staging with two new packs and publishes them through a rename that can fail. The caller
  // owns staging, so a test can look into it afterwards and ask whether it is to be kept.
  launcher::Result<void> publish(StagingDir& staging, bool restore_fails) {
    const fs::path packs = staging.path() / "sound-packs";
    make_sound_pack(packs / "v2a-sounds-classic", "new classic");
    make_sound_pack(packs / "v2a-sounds-advanced", "new advanced");
    auto faulty = [&](const fs::path& from, const fs::path& to) {
      // Matches the source path, so this fails just the move of the new advanced pack out of
      // staging; by then the new classic pack is in the library.
      if (from == packs / "v2a-sounds-advanced") return std::make_error_code(std::errc::permission_denied);
      // Former packs are moved aside into previous-sounds, so a move out of that folder is a
      // restore.
      if (restore_fails && from.parent_path().filename() == "previous-sounds") {
        return std::make_error_code(std::errc::io_error);
      }
      return rename_path(from, to);
    };
    TestContext t;
    return publish_sound_packs(staging, packs, library_, t.context, faulty);
  }
  std::string manifest(const fs::path& pack) const { return read_text(pack / "manifest.ini"); }
};

// Both former packs were set aside and the new classic one had arrived when the advanced one was
// denied. The new pack has to leave again before the old one can take its place.
TEST_F(SoundPublish, AFailureMidwayPutsTheFormerPacksBack) {
  auto staging = create_staging_dir(library_);
  ASSERT_TRUE(staging);
  const auto failed = publish(*staging, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "Sound publication failed; previous packs restored: Permission denied (os error 13)");
  EXPECT_EQ(manifest(library_ / "v2a-sounds-classic"), "[mod]\nname=old classic\n");
  EXPECT_EQ(manifest(library_ / "v2a-sounds-advanced"), "[mod]\nname=old advanced\n");
  EXPECT_FALSE(staging->keep());
}

TEST_F(SoundPublish, AFailedRestoreKeepsTheFormerPacksInStaging) {
  auto staging = create_staging_dir(library_);
  ASSERT_TRUE(staging);
  const auto stuck = publish(*staging, true);
  ASSERT_FALSE(stuck);
  const fs::path aside = staging->path() / "previous-sounds";
  // Both restores fail, so the error appears twice, joined by a semicolon, after the cause of the
  // failed publication. The text ends with the folder where the packs can be found.
  EXPECT_EQ(stuck.error().text,
            "Sound publication failed (Permission denied (os error 13)); restore needs attention (Input/output error "
            "(os error 5); Input/output error (os error 5)). Previous packs remain at " +
                aside.string());
  // Staging now holds the former packs, which are no longer in the library; removing it as usual
  // would lose them.
  EXPECT_TRUE(staging->keep());
  EXPECT_EQ(manifest(aside / "v2a-sounds-classic"), "[mod]\nname=old classic\n");
  EXPECT_EQ(manifest(aside / "v2a-sounds-advanced"), "[mod]\nname=old advanced\n");
  // The new classic pack that had arrived was taken out again.
  EXPECT_FALSE(fs::exists(library_ / "v2a-sounds-classic"));
}

}  // namespace
