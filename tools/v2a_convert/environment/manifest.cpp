/*
 * Builds the JSON-like values of the environment manifest from finished conversion results. A LOD
 * entry is made during conversion and stored in the model's record; model_entry later wraps that
 * record in its contract, and build_manifest puts all entries under one object. Nothing is checked
 * here, so callers pass validated data.
 */
#include "environment/manifest.hpp"

#include "digest/sha256.hpp"

namespace v2a_convert::environment {

using value::Array;
using value::Value;

namespace {

Value numbers(const std::array<double, 3>& v) { return Value(Array{v[0], v[1], v[2]}); }

}  // namespace

Value lod_entry(std::string_view glb, std::uint64_t triangles, std::string_view sha256, double distance_tiles) {
  Value lod = Value::object();
  lod.set("distance_tiles", distance_tiles);
  lod.set("glb", glb);
  lod.set("sha256", sha256);
  lod.set("triangles", triangles);
  return lod;
}

Value model_entry(const ModelRecord& r, double scale) {
  Value contract = Value::object();
  contract.set("collision", "core_tiles_authoritative");
  // Ground rectangle as minimum X, minimum Z, maximum X, maximum Z; height is left out. Bounds
  // (-2, 0, -1) to (2, 5, 1) give [-2, -1, 2, 1].
  contract.set("footprint", Value(Array{r.bounds_min[0], r.bounds_min[2], r.bounds_max[0], r.bounds_max[2]}));
  contract.set("forward", "+Z");
  contract.set("lods", Value(r.lods));
  contract.set("normal_convention", "v2a_directx");
  contract.set("pivot", r.authored_pivot ? "authored" : "ground_footprint");
  contract.set("rt_representation", "triangles");
  contract.set("sockets", Value(r.sockets));
  contract.set("source_to_metres", SOURCE_TO_METRES);
  contract.set("source_units", "feet");
  contract.set("tile_x", "+X");
  contract.set("tile_y", "+Z");
  contract.set("tiles_per_metre", scale);
  contract.set("units", "metres");
  contract.set("up", "+Y");
  Value model = Value::object();
  model.set("bounds_max", numbers(r.bounds_max));
  model.set("bounds_min", numbers(r.bounds_min));
  model.set("contract", std::move(contract));
  model.set("glb", r.glb);
  model.set("sha256", r.sha256);
  return model;
}

Value build_manifest(std::string_view game_build, std::string_view recipe_text, double scale, Value levels,
                     Value materials, Value models) {
  Value manifest = Value::object();
  manifest.set("export_revision", 2);
  manifest.set("game_build", game_build);
  // A recipe without levels still yields an object, so readers of the manifest never meet null
  // here.
  manifest.set("levels", levels.is_null() ? Value::object() : std::move(levels));
  // Hashes the recipe text as given, so even a changed space or comment gives another value.
  manifest.set("mapping_sha256", digest::sha256_hex(recipe_text));
  manifest.set("materials", std::move(materials));
  manifest.set("models", std::move(models));
  manifest.set("scale", scale);
  manifest.set("source_policy", "player_owned_cache_only");
  manifest.set("version", 2);
  return manifest;
}

}  // namespace v2a_convert::environment
