// The converter's command line. One run performs one command:
//   convert GAME_DIR CACHE_DIR V2ATOOL UNIT_JSON          one unit by its storage path
//   mapping GAME_DIR CACHE_DIR V2ATOOL MAPPING_TOML KEY   one model of the mapping recipe
//   mapping-all | environment GAME_DIR CACHE_DIR V2ATOOL TOML
//   ui | portal GAME_DIR CACHE_DIR V2ATOOL
// Every command first checks the folders; its outputs go below CACHE_DIR/glb, each file written under a
// temporary name and renamed when complete; the files that one conversion returns together (the "ui"
// and "portal" outputs, a model's variant textures) are all written before the first is renamed, and
// a conversion that fails writes nothing. A failure prints one "v2a-convert: error: ..." line on
// standard error and ends with status 1; nothing goes to standard output.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command/conversions.hpp"
#include "mapping/recipe.hpp"

namespace v2a_convert::command {

inline constexpr std::uint32_t TEXTURE_EDGE_LIMIT = 1024;
inline constexpr std::string_view USAGE =
    "Unrecognised arguments. Usage: v2a-convert convert GAME_DIR CACHE_DIR V2ATOOL UNIT_JSON | mapping GAME_DIR "
    "CACHE_DIR V2ATOOL MAPPING_TOML MODEL_KEY | mapping-all GAME_DIR CACHE_DIR V2ATOOL MAPPING_TOML | environment "
    "GAME_DIR CACHE_DIR V2ATOOL ENV_TOML | ui|portal GAME_DIR CACHE_DIR V2ATOOL";

// Runs one command; its messages ("Converted ...") go to `messages`.
Result<void> convert_main(std::span<const std::string> args, const Conversions& conversions, std::FILE* messages);

// The program: decodes the arguments (after the program name), runs the command and prints the error
// line to `errors`. Returns the exit status.
int program_main(std::span<const char* const> args, const Conversions& conversions, std::FILE* errors);

// The error line without its line end: the text with every run of white space made one blank, after
// the command word when there is one.
std::string error_line(std::string_view text, const std::string* command_word);

// Writes a whole file under a temporary name beside it and renames it into place; an existing file
// that is read-only is refused. "Cannot write {}: {}" or the folder's "Cannot create folder {}: {}".
Result<void> write_output_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Result<void> create_output_folder(const std::filesystem::path& folder);
// The whole file as UTF-8 text, or "Cannot read recipe {}: {}".
Result<std::string> read_recipe_text(const std::filesystem::path& path);
// The all-models run of "mapping-all": every recipe model converted (or, in a glb folder whose identity
// file names this recipe and game build, taken over when complete), then mapping.resolved.json. Progress
// and resolution warnings go to `messages`.
Result<void> convert_all_models(storage::AssetAccess& access, const storage::BuildFile& build,
                                const Conversions& conversions, const std::filesystem::path& cache,
                                const std::filesystem::path& recipe, std::FILE* messages);
// The identity of the glb folder's models, directly in the cache folder.
inline constexpr std::string_view MAPPING_IDENTITY_FILE = ".v2a_mapping_identity";
// A key holding anything but ASCII letters, digits, "-" and "_".
bool is_unsafe_model_key(std::string_view key);
// The model's summary when its summary parses, its GLB header holds its size and every requested
// variant's textures exist below the glb folder; nothing otherwise.
std::optional<value::Value> load_complete_model(const std::filesystem::path& glb, const mapping::MappingModel& model);
// Whether the folder directly holds a regular file ending in ".json" or ".glb".
bool has_model_files(const std::filesystem::path& folder);

// The model name of "convert": the stem of the last component of the storage path.
Result<std::string> unit_file_stem(std::string_view unit_json);

}  // namespace v2a_convert::command
