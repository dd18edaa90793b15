#pragma once
// A synthetic installation of the sequel for the importer recipes that the launcher ships: a CASC
// storage holding a small unit for every model of a mapping recipe, a box for every level model of an
// environment recipe and a texture for every terrain material, beside the authored cathedral's
// textures, the interface files and the town portal of the converter suites. Every model, skeleton and
// animation file is a 64-bit Granny file, which the archive tool flattens; every unit's body has its
// albedo (BC1 blocks, which a GLB keeps as a KTX2 image), normal and ORM textures. Kept apart from the
// launcher's headers, whose names the converter's share.
#include <filesystem>
#include <optional>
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

// Why the glTF validator cannot run here, or nothing.
std::optional<std::string> glb_validator_missing();
// The faults of the GLBs below a published conversion folder, one per line, empty when there are none:
// every GLB the validator (when it can run) reports an error in, and every model of `unit_keys` whose GLB
// holds no KTX2 image.
std::string converted_glb_faults(const std::filesystem::path& glb_folder, const std::vector<std::string>& unit_keys);

}  // namespace launcher::test
