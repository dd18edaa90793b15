#pragma once
// A synthetic installation of the sequel for the importer recipes that the launcher ships: a CASC
// storage holding a small unit for every model of a mapping recipe, a box for every level model of an
// environment recipe and a texture for every terrain material, beside the authored cathedral's
// textures, the interface files and the town portal of the converter suites. Granny files hold their
// flat images, as the archive tool's flattening leaves them. Kept apart from the launcher's headers,
// whose names the converter's share.
#include <filesystem>
#include <string>
#include <vector>

namespace launcher::test {

// Writes the storage below `game`; the error text of a recipe that cannot be read, else empty.
std::string write_sequel_install_for(const std::filesystem::path& game, const std::string& mapping_recipe,
                                     const std::string& environment_recipe);

// The model keys of a mapping recipe, in the converter's order (empty when it cannot be read).
std::vector<std::string> mapping_model_keys(const std::string& mapping_recipe);

// What the game host says of a published conversion folder: the error text of its reader of
// mapping.resolved.json or of env/env.resolved.json, else empty.
std::string host_reads_converted_art(const std::filesystem::path& glb_folder);

}  // namespace launcher::test
