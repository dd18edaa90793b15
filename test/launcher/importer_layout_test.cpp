// The importer folder the source build lays out beside the launcher program, and the launcher's default
// settings finding it there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "assets/asset_locations.hpp"
#include "assets/installs.hpp"
#include "jobs/art_import.hpp"
#include "launcher/job_fixture.hpp"
#include "settings/settings.hpp"

namespace {

using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::write_text;
namespace fs = std::filesystem;
namespace assets = launcher::assets;
namespace jobs = launcher::jobs;

const fs::path kBuiltImporter = fs::path(LAUNCHER_PROGRAM_DIR) / "resources" / "v2a-import";

bool executable(const fs::path& path) {
  return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

TEST(ImporterLayout, TheBuildPlacesTheRealProgramsWhereTheImportStartsThem) {
  ::unsetenv(jobs::kConverterOverrideVariable);
  const TempDir cache("layout-cache");
  const auto programs = jobs::find_import_programs(kBuiltImporter, cache.path());
  ASSERT_TRUE(programs) << kBuiltImporter;
  EXPECT_EQ(programs->converter, kBuiltImporter / "bin" / "v2a-convert");
  EXPECT_EQ(programs->archive_tool, kBuiltImporter / "bin" / "v2atool");
  // The copies are the programs just built, not an older build's.
  EXPECT_EQ(read_text(programs->converter), read_text(V2A_CONVERT_PROGRAM));
  EXPECT_EQ(read_text(programs->archive_tool), read_text(V2ATOOL_PROGRAM));
  EXPECT_TRUE(executable(programs->converter));
  EXPECT_TRUE(executable(programs->archive_tool));
}

// A program folder laid out like the build's, with the recipes the player adds, in each place the
// launcher looks beside its program.
TEST(ImporterLayout, DefaultSettingsFindTheImporterBesideTheProgram) {
  ::unsetenv(jobs::kConverterOverrideVariable);
  const launcher::settings::Settings defaults = launcher::settings::default_settings();
  ASSERT_FALSE(defaults.importer);

  struct Case {
    const char* name;
    const char* program;   // the launcher's folder, below the case's folder
    const char* importer;  // where the recipes and bin lie, or "" for none
  };
  const Case cases[] = {
      {"resources", "app", "app/resources/v2a-import"},
      {"bundle", "app/MacOS", "app/MacOS/../Resources/v2a-import"},
      {"beside", "app", "app"},
      {"no recipes", "app", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir("layout");
    const fs::path program = dir / c.program;
    const bool has_recipes = *c.importer != '\0';
    const fs::path importer = has_recipes ? dir / c.importer : program / "resources" / "v2a-import";
    fs::create_directories(importer);
    fs::copy(kBuiltImporter / "bin", importer / "bin");
    if (has_recipes) {
      write_text(importer / "mapping.toml", "");
      write_text(importer / "env_mapping.toml", "");
    }

    const std::vector<fs::path> folders = assets::importer_tool_folders(program);
    if (!has_recipes) {
      // The programs alone are no importer folder: the launcher asks the player for one.
      EXPECT_TRUE(std::ranges::none_of(
          folders, [&](const fs::path& folder) { return folder.native().starts_with(dir.path().native()); }));
      continue;
    }
    // The program's folder and its "resources/v2a-import" lead to one folder: it is listed once.
    EXPECT_EQ(std::ranges::count(folders, importer), 1);
    const auto picked = assets::choose_import_tool_dir(defaults.importer, folders);
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, importer);
    const auto programs = jobs::find_import_programs(*picked, dir / "cache");
    ASSERT_TRUE(programs);
    EXPECT_EQ(programs->converter, importer / "bin" / "v2a-convert");
    EXPECT_EQ(programs->archive_tool, importer / "bin" / "v2atool");
  }
}

}  // namespace
