// The tree `cmake --install` lays out runs as a whole: the launcher finds the game host and the
// importer programs beside itself, the installed converter runs, and `cpack` packs the same tree.
#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "jobs/art_import.hpp"
#include "launcher/job_fixture.hpp"
#include "process/process.hpp"

namespace {

namespace fs = std::filesystem;
using launcher::test::TempDir;

TEST(InstallTree, TheInstalledProgramsFindEachOther) {
  const TempDir dir("install-tree");
  const fs::path prefix = dir / "prefix";
  process::Command install;
  install.program = SK_CMAKE_COMMAND;
  install.args = {"--install", SK_BUILD_DIR, "--prefix", prefix.string()};
  install.output = process::Output::Pipe;
  install.error = process::Output::Pipe;
  const auto installed = process::run(install);
  ASSERT_TRUE(installed);
  ASSERT_TRUE(installed->status.success()) << installed->error;

  const fs::path bin = prefix / "bin";
  for (const char* file : {"launcher", "skarvendel_host", "assets/morvellianz.mpq", "assets/fonts.mpq",
                           "resources/v2a-import/bin/v2a-convert", "resources/v2a-import/bin/v2atool"}) {
    EXPECT_TRUE(fs::is_regular_file(bin / file)) << file;
  }
  EXPECT_EQ(launcher::app::find_game_executable(bin), bin / "skarvendel_host");
  const auto programs = launcher::jobs::find_import_programs(bin / "resources/v2a-import", dir / "cache");
  ASSERT_TRUE(programs);
  EXPECT_EQ(programs->converter, bin / "resources/v2a-import/bin/v2a-convert");
  EXPECT_EQ(programs->archive_tool, bin / "resources/v2a-import/bin/v2atool");

  // The installed converter runs and answers with its usage error.
  process::Command convert;
  convert.program = programs->converter.string();
  convert.error = process::Output::Pipe;
  const auto converted = process::run(convert);
  ASSERT_TRUE(converted);
  EXPECT_FALSE(converted->status.success());
  EXPECT_TRUE(converted->error.starts_with("v2a-convert: error:")) << converted->error;
}

TEST(InstallTree, CpackPacksTheInstalledTree) {
  const TempDir dir("install-package");
  process::Command pack;
  pack.program = SK_CPACK_COMMAND;
  pack.args = {"--config", std::string(SK_BUILD_DIR) + "/CPackConfig.cmake", "-B", dir.path().string()};
  pack.output = process::Output::Pipe;
  pack.error = process::Output::Pipe;
  const auto packed = process::run(pack);
  ASSERT_TRUE(packed);
  ASSERT_TRUE(packed->status.success()) << packed->output << packed->error;
  fs::path archive;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().string().ends_with(".tar.gz")) archive = entry.path();
  }
  ASSERT_FALSE(archive.empty());
  process::Command list;
  list.program = SK_TAR;
  list.args = {"tzf", archive.string()};
  list.output = process::Output::Pipe;
  const auto listed = process::run(list);
  ASSERT_TRUE(listed && listed->status.success());
  for (const char* file : {"/bin/launcher", "/bin/skarvendel_host", "/bin/assets/morvellianz.mpq",
                           "/bin/resources/v2a-import/bin/v2a-convert", "/bin/resources/v2a-import/bin/v2atool"}) {
    EXPECT_NE(listed->output.find(file), std::string::npos) << file;
  }
}

}  // namespace
