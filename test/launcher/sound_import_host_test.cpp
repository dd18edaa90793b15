// The launcher's sound import with the real 3D host: the request built from the settings names the
// assets folder beside the chosen host, the job hands it on, and the host imports the rows of that
// folder's sound maps from a fake remastered install into the published packs; the record of the
// import is read back by Python, and refused libraries are left as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/actions.hpp"
#include "fixtures/casc/casc_writer.hpp"
#include "jobs/sound_import.hpp"
#include "launcher/job_fixture.hpp"
#include "launcher/python_check.hpp"

namespace {

namespace fs = std::filesystem;
using launcher::test::expect_python;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::TestContext;
using launcher::test::write_text;

// A sound file the pack check takes: the FLAC mark and enough bytes after it.
std::string flac(const std::string& name) { return "fLaC " + name + std::string(40, '.'); }

// A fake remastered install with two sounds, and the host as an install lays it out: the program with
// its assets folder, whose sound maps name those sounds, beside it.
class SoundImportWithTheHost : public ::testing::Test {
 protected:
  SoundImportWithTheHost() {
    fixtures::casc::StorageSpec spec;
    spec.files.push_back({"data:data\\global\\sfx\\door.flac", fixtures::casc::bytes_of(flac("door"))});
    spec.files.push_back({"data:data\\global\\speech\\hello.flac", fixtures::casc::bytes_of(flac("hello"))});
    fixtures::casc::write_storage(install_, spec);
    fs::create_directories(install_ / "Data" / "indices");

    fs::create_directories(program_.parent_path());
    fs::create_symlink(SK_HOST_BINARY, program_);
    write_text(assets_ / "txtdata" / "spells" / "spelldat.tsv", "");
    write_text(assets_ / "txtdata" / "sound" / "v2_sfx_map.tsv",
               "vhorak\tsequel\tremastered\nsfx\\door.wav\tdata\\global\\sfx\\door\n");
    write_text(assets_ / "txtdata" / "sound" / "v2_speech_map.tsv", "speech\\hello.wav\tdata\\global\\speech\\hello\n");
    settings_.game = program_;
  }
  launcher::jobs::SoundImportRequest request() const {
    auto made = launcher::app::build_sound_import_request(settings_, dirs_, install_);
    EXPECT_TRUE(made) << made.error().text;
    return *made;
  }
  // Runs the job; its log lines in `logs`.
  launcher::Result<launcher::jobs::SoundsImported> import(const launcher::jobs::SoundImportRequest& r,
                                                          std::vector<std::string>& logs) {
    TestContext t;
    auto imported = launcher::jobs::import_v2a_sounds(r, t.context);
    logs = t.take_logs();
    return imported;
  }
  static bool ran_the_host(const std::vector<std::string>& logs) {
    return std::ranges::any_of(logs, [](const std::string& line) { return line.starts_with("Running "); });
  }
  // Names beside the library other than the library and its install lock: leftover staging.
  std::vector<std::string> staging_left() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dirs_.mods.parent_path())) {
      const std::string name = e.path().filename().string();
      if (name != "mods" && name != ".skarvendel-install.lock") names.push_back(name);
    }
    return names;
  }
  TempDir dir_{"sound-import-host"};
  fs::path install_ = dir_ / "Vhorak II Ascendant";
  fs::path program_ = dir_ / "game" / "skarvendel_host";
  fs::path assets_ = program_.parent_path() / "assets";
  launcher::settings::Settings settings_;
  launcher::assets::UserDirs dirs_{dir_ / "launcher", dir_ / "hd", dir_ / "models", dir_ / "prefs" / "mods"};
};

TEST_F(SoundImportWithTheHost, TheMapsOfTheHostsAssetsFolderAreImported) {
  const auto r = request();
  EXPECT_EQ(r.assets_dir, assets_);
  TestContext t;
  const auto imported = launcher::jobs::run_sound_import(r, t.context);
  ASSERT_TRUE(imported) << imported.error().text;
  const fs::path classic = dirs_.mods / "v2a-sounds-classic";
  EXPECT_EQ(read_text(classic / "sfx" / "door.wav"), flac("door"));
  EXPECT_EQ(read_text(classic / "speech" / "hello.wav"), flac("hello"));
}

TEST_F(SoundImportWithTheHost, AFinishedImportIsRecordedAndNotRepeated) {
  const auto r = request();
  ASSERT_TRUE(r.stamp_path);
  std::vector<std::string> logs;
  const auto first = import(r, logs);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_FALSE(first->unchanged);
  EXPECT_TRUE(ran_the_host(logs));

  expect_python(*r.stamp_path,
                "s = json.load(open(path))\n"
                "assert s['version'] == 1 and s['launcher'] == '0.1.0', s\n"
                "assert isinstance(s['source']['converter'], int) and isinstance(s['source']['build_info'], int)\n"
                "assert s['outputs']['v2a-sounds-classic/sfx/door.wav'] == len('fLaC door') + 40, s\n"
                "assert all(k.split('/')[0] in ('v2a-sounds-classic', 'v2a-sounds-advanced') for k in s['outputs'])\n"
                "assert any(k.startswith('v2a-sounds-advanced/') for k in s['outputs'])\n");
  for (const char* pack : {"v2a-sounds-classic", "v2a-sounds-advanced"}) {
    expect_python(dirs_.mods / pack / "manifest.ini",
                  "c = configparser.ConfigParser()\nc.read(path)\nassert c.has_section('mod'), c.sections()\n");
  }

  const auto second = import(r, logs);
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_TRUE(second->unchanged);
  EXPECT_FALSE(ran_the_host(logs));
  EXPECT_TRUE(std::ranges::any_of(
      logs, [](const std::string& line) { return line.ends_with("are already imported and unchanged."); }));
}

TEST_F(SoundImportWithTheHost, RefusedLibrariesAreLeftAsTheyWere) {
  // A library inside the installation: refused before the host runs.
  auto inside = request();
  inside.sound_library = install_ / "mods";
  std::vector<std::string> logs;
  const auto refused = import(inside, logs);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Sound output cannot be inside the owned V2A installation");
  EXPECT_FALSE(ran_the_host(logs));
  EXPECT_FALSE(fs::exists(install_ / "mods"));

  // A classic pack that is a link to another folder: the host runs, publication refuses, the link stays.
  const fs::path elsewhere = dir_ / "elsewhere";
  write_text(elsewhere / "manifest.ini", "[mod]\nname=mine\n");
  fs::create_directories(dirs_.mods);
  fs::create_directory_symlink(elsewhere, dirs_.mods / "v2a-sounds-classic");
  const auto linked = import(request(), logs);
  ASSERT_FALSE(linked);
  EXPECT_TRUE(ran_the_host(logs));
  EXPECT_NE(linked.error().text.find("Existing sound pack is a link or special file"), std::string::npos)
      << linked.error().text;
  EXPECT_TRUE(fs::is_symlink(dirs_.mods / "v2a-sounds-classic"));
  EXPECT_EQ(read_text(elsewhere / "manifest.ini"), "[mod]\nname=mine\n");
  EXPECT_FALSE(fs::exists(dirs_.mods / "v2a-sounds-advanced"));
  EXPECT_EQ(staging_left(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(*request().stamp_path));
}

}  // namespace
