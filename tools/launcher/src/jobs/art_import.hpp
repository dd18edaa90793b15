// The sequel's art import: the converter runs once per phase ("models", "environment", "ui",
// "portal") into the work folder C/.import-work/content, which survives failures, cancellation and a
// killed launcher, so that the next attempt reuses every finished phase whose component still checks
// out; the finished work folder's "glb" is then published over C/glb in one step and the import record
// C/import-stamp.json written. An import whose record still matches the installation, the importer
// tools and the published files, with all four components whole, converts nothing.
//   Programs: I/bin/v2a-convert (or the program that SKARVENDEL_V2A_CONVERTER names) and the archive
// tool I/bin/v2atool, else C/bin/v2atool.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "error.hpp"
#include "jobs/child_process.hpp"
#include "jobs/import_work.hpp"
#include "jobs/worker.hpp"

namespace launcher::jobs {

inline constexpr const char* kConverterOverrideVariable = "SKARVENDEL_V2A_CONVERTER";

struct ArtPhase {
  std::string_view key;
  std::string_view label;
  std::string_view command;
  std::string_view recipe;  // empty: the phase has no recipe file
};
inline constexpr std::array<ArtPhase, 4> kArtPhases = {{
    {"models", "Converting mapped models", "mapping-all", "mapping.toml"},
    {"environment", "Building level environments", "environment", "env_mapping.toml"},
    {"ui", "Extracting V2A interface", "ui", ""},
    {"portal", "Extracting Town Portal fields", "portal", ""},
}};

// The canonical paths a phase run is given.
struct ArtPhaseInputs {
  std::filesystem::path converter;
  std::filesystem::path game_dir;
  std::filesystem::path content;  // the work folder W: the converter's cache folder
  std::filesystem::path archive_tool;
  std::filesystem::path importer;
  std::filesystem::path requested_importer;  // as in the request: the recipe fingerprints read it
};

// Runs the four phases in order, reusing those recorded complete whose components are whole in W/glb.
Result<void> run_art_phases(const ArtPhaseInputs& inputs, ImportWork& work, const std::shared_ptr<ImportLog>& log,
                            JobContext& context);

// Copies the live models into the seed folder, or copies nothing (and logs why) when the live cache
// has names a portable cache may not hold: the phases then convert everything afresh.
Result<void> seed_from_existing_models(const std::filesystem::path& models, const std::filesystem::path& seed,
                                       JobContext& context);

// The programs an import with the importer tools I and the cache folder C starts.
struct ImportPrograms {
  std::filesystem::path converter;
  std::filesystem::path archive_tool;
};
// The converter: the program SKARVENDEL_V2A_CONVERTER names, else I/bin/v2a-convert.
std::filesystem::path converter_program(const std::filesystem::path& tools_dir);
// Both programs when both are regular files, else nothing (the import then fails with the missing
// programs' text).
std::optional<ImportPrograms> find_import_programs(const std::filesystem::path& tools_dir,
                                                   const std::filesystem::path& cache_root);

Result<ArtImported> import_v2a_art(const ArtImportRequest& request, JobContext& context);

}  // namespace launcher::jobs
