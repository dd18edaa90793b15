// The environment conversion of the "environment" command: every model of the recipe becomes one
// merged GLB per LOD entry (its parts' static models, the authored cathedral where the recipe asks for
// it), with sockets found in its first LOD; every terrain material becomes its PNG layers; the levels
// are checked; the manifest object comes back for the caller to write as env/env.resolved.json.
//
// Outputs are staged: every file is written whole under "env/.staging/" below the glb folder and moved
// to its final name only when the whole conversion has succeeded, so a failed or killed run leaves the
// previous environment as it was. Each finished model leaves a record there ("records/KEY.json": what
// its manifest entry needs, and an identity made of the game build, the texture format, the edge limit
// and the model's recipe table); a later run whose identity matches, and whose LOD files are still
// there with their recorded digests (staged or final), takes the model over without converting it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "error.hpp"
#include "storage/asset_access.hpp"
#include "value/value.hpp"

namespace v2a_convert::environment {

inline constexpr std::string_view STAGING_FOLDER = "env/.staging";

std::expected<value::Value, Error> convert_environment(storage::AssetAccess& access, std::string_view recipe_text,
                                                       std::string_view game_build, std::uint32_t max_texture_edge,
                                                       const std::filesystem::path& glb_root);

// "Invalid output path {}" unless every component of the relative path ("/" or "\" separated) is a
// plain name: not empty, not "." or "..", no drive.
std::expected<void, Error> check_relative_output(std::string_view relative);

}  // namespace v2a_convert::environment
