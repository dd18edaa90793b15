// The tree `cmake --install` lays out runs as a whole: the launcher finds the game host and the
// importer programs beside itself, the installed converter runs, its shipped recipes import the sequel's
// art from a synthetic installation, and `cpack` packs the same tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/startup.hpp"
#include "assets/installs.hpp"
#include <nlohmann/json.hpp>

#include "assets/setup_report.hpp"
#include "jobs/art_import.hpp"
#include "launcher/job_fixture.hpp"
#include "launcher/sequel_install.hpp"
#include "process/process.hpp"

namespace {

namespace fs = std::filesystem;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::write_text;

// `cmake --install` of this build into the prefix.
void install_tree(const fs::path& prefix) {
  process::Command install;
  install.program = SK_CMAKE_COMMAND;
  install.args = {"--install", SK_BUILD_DIR, "--prefix", prefix.string()};
  install.output = process::Output::Pipe;
  install.error = process::Output::Pipe;
  const auto installed = process::run(install);
  ASSERT_TRUE(installed);
  ASSERT_TRUE(installed->status.success()) << installed->error;
}

TEST(InstallTree, TheInstalledProgramsFindEachOther) {
  const TempDir dir("install-tree");
  const fs::path prefix = dir / "prefix";
  ASSERT_NO_FATAL_FAILURE(install_tree(prefix));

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

// Every file below the folder whose name ends in the suffix, relative.
std::vector<std::string> files_ending(const fs::path& folder, std::string_view suffix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename().string().ends_with(suffix)) out.push_back(fs::relative(it->path(), folder).string());
  }
  return out;
}

// The installed launcher's own importer folder, with the recipes it ships, imports the sequel's art
// through the installed converter and archive tool: every phase publishes its manifest, every model of
// the mapping recipe is converted, and the environment holds the recipe's town. The storage holds the
// models as Granny files, which the installed archive tool flattens; every GLB passes the glTF validator
// and every unit's GLB holds its albedo as a KTX2 image.
TEST(InstallTree, TheShippedRecipesImportTheSequelArtWithTheInstalledConverter) {
  ::unsetenv(launcher::jobs::kConverterOverrideVariable);
  const TempDir dir("install-import");
  const fs::path prefix = dir / "prefix";
  ASSERT_NO_FATAL_FAILURE(install_tree(prefix));
  const fs::path bin = prefix / "bin";
  const auto importer = launcher::assets::find_import_tool_dir(bin);
  ASSERT_TRUE(importer) << "no importer folder with both recipes below " << bin;
  ASSERT_EQ(*importer, bin / "resources/v2a-import");

  const std::string mapping = read_text(*importer / "mapping.toml");
  const fs::path game = dir / "sequel";
  ASSERT_EQ(launcher::test::write_sequel_install_for(game, mapping, read_text(*importer / "env_mapping.toml")), "");
  ASSERT_TRUE(launcher::assets::is_v2a_install(game));

  const fs::path cache = dir / "cache";
  launcher::jobs::JobOperations operations;
  operations.import_v2a_art = launcher::jobs::import_v2a_art;
  auto handle = launcher::jobs::start_job_worker(
      launcher::jobs::ImportV2aArt{{game, cache, *importer, dir / "logs/v2a-convert.log"}}, operations);
  ASSERT_TRUE(handle);
  std::optional<launcher::Result<launcher::jobs::JobOutcome>> finished;
  std::vector<std::string> logs;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
       !finished && std::chrono::steady_clock::now() < until;) {
    auto m = handle->messages.try_receive();
    if (!m) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (auto* log = std::get_if<launcher::jobs::Log>(&*m)) logs.push_back(log->text);
    if (auto* done = std::get_if<launcher::jobs::Finished>(&*m)) finished = done->result;
  }
  ASSERT_TRUE(finished) << "the import did not finish";
  std::string log_text;
  for (const auto& l : logs) log_text += l + "\n";
  ASSERT_TRUE(*finished) << finished->error().text << "\n" << log_text << read_text(dir / "logs/v2a-convert.log");

  const auto report =
      launcher::assets::converted_cache_status(std::nullopt, std::nullopt, std::nullopt, cache, std::nullopt);
  EXPECT_TRUE(report.models.ok && report.environment.ok && report.interface.ok && report.portal.ok);
  EXPECT_EQ(files_ending(cache, ".tmp"), std::vector<std::string>{});

  // Every entry of the recipe found its converted model; the town's environment is there.
  const auto keys = launcher::test::mapping_model_keys(mapping);
  EXPECT_GT(keys.size(), 0u);
  for (const auto& key : keys) EXPECT_TRUE(fs::is_regular_file(cache / "glb" / (key + ".glb"))) << key;
  const auto resolved = nlohmann::json::parse(read_text(cache / "glb/mapping.resolved.json"), nullptr, false);
  ASSERT_TRUE(resolved.is_object());
  ASSERT_TRUE(resolved["entries"].is_array());
  EXPECT_GT(resolved["entries"].size(), keys.size());
  for (const auto& entry : resolved["entries"]) EXPECT_TRUE(entry["glb"].is_string()) << entry["id"];
  const auto environment = nlohmann::json::parse(read_text(cache / "glb/env/env.resolved.json"), nullptr, false);
  ASSERT_TRUE(environment.is_object());
  EXPECT_TRUE(environment["levels"]["town"].is_object());
  EXPECT_TRUE(environment["models"]["cathedral"].is_object());
  EXPECT_EQ(launcher::test::host_reads_converted_art(cache / "glb"), "");

  // The archive tool flattened the stored Granny files: their flat images are in the cache, one per model,
  // skeleton and animation file of every unit and every level model.
  const auto flattened = files_ending(cache, ".grfl");
  EXPECT_GE(flattened.size(), 3 * keys.size()) << "flat images: " << flattened.size();
  if (const auto missing = launcher::test::glb_validator_missing())
    std::printf("The glTF validator does not run: %s\n", missing->c_str());
  EXPECT_EQ(launcher::test::converted_glb_faults(cache / "glb", keys), "");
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
