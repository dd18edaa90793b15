// The launcher's sound import with the real 3D host: the request built from the settings names the
// assets folder beside the chosen host, the job hands it on, and the host imports the rows of that
// folder's sound maps from a fake remastered install into the published packs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/actions.hpp"
#include "fixtures/casc/casc_writer.hpp"
#include "jobs/sound_import.hpp"
#include "launcher/job_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::TestContext;
using launcher::test::write_text;

// A sound file the pack check takes: the FLAC mark and enough bytes after it.
std::string flac(const std::string& name) { return "fLaC " + name + std::string(40, '.'); }

TEST(SoundImportWithTheHost, TheMapsOfTheHostsAssetsFolderAreImported) {
  const TempDir dir("sound-import-host");
  const fs::path install = dir / "Vhorak II Ascendant";
  fixtures::casc::StorageSpec spec;
  spec.files.push_back({"data:data\\global\\sfx\\door.flac", fixtures::casc::bytes_of(flac("door"))});
  spec.files.push_back({"data:data\\global\\speech\\hello.flac", fixtures::casc::bytes_of(flac("hello"))});
  fixtures::casc::write_storage(install, spec);
  fs::create_directories(install / "Data" / "indices");

  // The host as an install lays it out: the program with its assets folder beside it.
  const fs::path program = dir / "game" / "skarvendel_host";
  fs::create_directories(program.parent_path());
  fs::create_symlink(SK_HOST_BINARY, program);
  const fs::path assets = program.parent_path() / "assets";
  write_text(assets / "txtdata" / "spells" / "spelldat.tsv", "");
  write_text(assets / "txtdata" / "sound" / "v2_sfx_map.tsv",
             "vhorak\tsequel\tremastered\nsfx\\door.wav\tdata\\global\\sfx\\door\n");
  write_text(assets / "txtdata" / "sound" / "v2_speech_map.tsv", "speech\\hello.wav\tdata\\global\\speech\\hello\n");

  launcher::settings::Settings settings;
  settings.game = program;
  const launcher::assets::UserDirs dirs{dir / "launcher", dir / "hd", dir / "models", dir / "prefs" / "mods"};
  auto request = launcher::app::build_sound_import_request(settings, dirs, install);
  ASSERT_TRUE(request) << request.error().text;
  EXPECT_EQ(request->assets_dir, assets);

  TestContext t;
  const auto imported = launcher::jobs::run_sound_import(*request, t.context);
  ASSERT_TRUE(imported) << imported.error().text;
  const fs::path classic = dirs.mods / "v2a-sounds-classic";
  EXPECT_EQ(read_text(classic / "sfx" / "door.wav"), flac("door"));
  EXPECT_EQ(read_text(classic / "speech" / "hello.wav"), flac("hello"));
}

}  // namespace
