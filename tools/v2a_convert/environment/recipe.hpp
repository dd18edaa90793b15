// The environment recipe: the TOML file of the "environment" command, read into the converter's value
// tree (tables become objects in key order, a non-finite float becomes null). It names the models to
// build, each from hand-placed parts ("model", "parts") and from the entities that a sequel preset file
// holds inside a region ("preset", "region", "include", "exclude"), with their LODs, texture cap and
// sockets, the terrain materials and the level tables. The readers below check one piece each with the
// recipe's defaults, and part_list turns a model table into its placed source models. Lengths in the
// recipe and in preset files are feet; placement matrices are column-major and in metres.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "storage/asset_access.hpp"
#include "value/value.hpp"

namespace v2a_convert::environment {

template <class T>
using Result = std::expected<T, Error>;
using Matrix = std::array<double, 16>;

inline constexpr double METRES_PER_FOOT = 1 / 3.2808399;
inline constexpr double DEFAULT_SCALE = 0.75;
inline constexpr std::uint32_t DEFAULT_TEXTURE_EDGE = 1024;
inline constexpr Matrix IDENTITY{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One placed source model; column 3 of the matrix holds the translation.
struct EnvPart {
  std::string name;
  std::string model_path;
  Matrix matrix = IDENTITY;
  bool operator==(const EnvPart&) const = default;
};

// The value tree of the recipe text, or the TOML parser's message with its line and column.
Result<value::Value> read_recipe(std::string_view text);

// Tiles per metre: "scale" when it is a number, else 0.75; "invalid environment scale" unless above 0.
Result<double> recipe_scale(const value::Value& recipe);
// "lod" (0 when not a count), then the new values of "lods": 1 to 3 distinct values in 0..4.
// "invalid environment LOD", "invalid environment LODs".
Result<std::vector<std::uint64_t>> lod_list(const value::Value& model);
// min(max_edge, "tex" or 1024), 0 raised to 1.
std::uint32_t texture_edge_cap(const value::Value& model, std::uint32_t max_edge);
// The model's recipe sockets, each completed with "direction" [0, 0, 1] and "purpose" "debris".
// "socket has no name", "duplicate socket".
Result<value::Array> recipe_sockets(const value::Value& model);
// Ground and wall materials of every level must be keys of `materials`, placed, card and bridge models
// keys of `models`. "invalid levels", "ground material missing", "{}: missing material {}",
// "{}: missing model {}".
Result<void> check_levels(const value::Value& levels, const value::Value& materials, const value::Value& models);

// The parts of a model table in order: "model", the "parts" elements (recentred on their source
// model's mesh bounds where "center" says so), then the preset entities that the region and patterns
// select. Preset files are read through `access`; so are the flat images of centred parts.
Result<std::vector<EnvPart>> part_list(const value::Value& model, storage::AssetAccess& access);

// The last '/'-separated component without a trailing ".model".
std::string model_stem(std::string_view path);
// Whether one pattern matches the whole text; "*" matches any run of bytes, "?" one byte.
bool glob_any_match(std::span<const std::string> patterns, std::string_view text);
// A recipe part's matrix: uniform scale, then a rotation by yaw degrees about +Y, then the position in feet.
Matrix part_matrix(const std::array<double, 3>& position, double yaw, double scale);
// A preset entity's matrix from its position in feet, its quaternion (x, y, z, w, not normalised) and
// its scale per axis.
Matrix placement_matrix(const std::array<double, 3>& position, const std::array<double, 4>& orientation,
                        const std::array<double, 3>& scale);
// The region's values as numbers; "invalid region".
Result<std::vector<double>> collect_region(std::span<const value::Value> region);

}  // namespace v2a_convert::environment
