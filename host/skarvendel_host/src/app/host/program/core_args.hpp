#pragma once
// The game core's argument list, built from the host options and the core's assets folder: the game
// arguments first, then the host's "--host-" switches, the scratch folders of offscreen and scripted
// runs, the assets folder and the "--set" entries.
#include <filesystem>
#include <string>
#include <vector>

#include "app/frame/options/host_options.hpp"

namespace skarvendel_host {

// The scratch folder of offscreen and scripted runs: "skarvendel-host-run-<pid>" in the temporary folder.
std::filesystem::path scratch_run_folder();
// Removes the scratch folder at the end of such a run, when it is a folder of this user (never what
// another user or a link put in its place).
void remove_scratch_run_folder();

std::vector<std::string> build_core_args(const HostOptions& options, const std::string& assets_dir);

// The core's assets folder: "assets" next to the program when it holds txtdata/spells/spelldat.tsv or the
// core's own archive morvellianz.mpq, else the folder configured at build time (empty when none).
std::string find_core_assets_dir(const std::filesystem::path& program_dir);

}  // namespace skarvendel_host
