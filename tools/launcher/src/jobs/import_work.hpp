// The work folder of an art import inside the conversion cache (".import-work": its state
// "resume.json" and the converter's working cache "content"), kept across failed or cancelled
// attempts on the same installation so that the next attempt resumes phase by phase: a finished
// phase whose recipe files and outputs are unchanged is reused, a begun phase with the same recipe runs
// again over what it made (unfinished models pruned first), anything else is cleared and run afresh.
// Every change of the state is saved at once through a temporary file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"
#include "jobs/import_records.hpp"

namespace launcher::jobs {

struct ImportWork {
  std::filesystem::path work;
  std::filesystem::path content;
  ResumeState state;
  bool resumed = false;
};

enum class PhaseStep { Reuse, Run };

Result<ImportWork> open_import_work(const std::filesystem::path& cache, const std::filesystem::path& installation);
Result<void> save_import_state(const ImportWork& work);
Result<PhaseStep> begin_import_phase(ImportWork& work, std::string_view key, const std::filesystem::path& importer,
                                     bool outputs_ready);
Result<void> finish_import_phase(ImportWork& work, std::string_view key);
Result<OutputInventory> list_phase_outputs(const std::filesystem::path& content, std::string_view key);
bool is_phase_output(std::string_view key, std::string_view relative);
Result<void> prune_incomplete_models(const std::filesystem::path& content);

}  // namespace launcher::jobs
