/*
 * Turns a recipe into staged GLB and texture files plus a manifest value. For each model it first
 * tries a record left by an earlier run, taking the recorded files over if their digests still
 * match, and otherwise converts the model and writes a new record. Outputs carries the state
 * shared by these steps: which relative paths are claimed, with what digest, and which of them
 * still wait in staging. Materials follow the models, the level check needs the results of both,
 * and only then does commit move the files to their final names. Failures come back as error
 * values.
 */
#include "environment/convert.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "cathedral/cathedral.hpp"
#include "digest/sha256.hpp"
#include "environment/manifest.hpp"
#include "environment/recipe.hpp"
#include "environment/scene.hpp"
#include "environment/terrain_material.hpp"
#include "environment/unit_services.hpp"
#include "files/atomic_write.hpp"
#include "model/helpers.hpp"
#include "sockets/sockets.hpp"
#include "storage/read_file.hpp"
#include "text/text.hpp"
#include "texture/ktx2_output.hpp"
#include "unit/unit.hpp"
#include "unit_convert/unit_convert.hpp"
#include "value/json.hpp"
#include "value/json_parse.hpp"

namespace v2a_convert::environment {
namespace fs = std::filesystem;
namespace {

using value::Array;
using value::Value;
using Bytes = std::vector<std::uint8_t>;

// Gives an unexpected value that converts to whichever result type the calling function returns,
// so one helper serves them all.
std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

constexpr std::string_view ARCHITECTURE = "vhorak1_cathedral_v1";
// Hashed into each model's identity. When the way models are written changes, this must change
// too, or records of the older form still match and their files are reused.
constexpr std::string_view IDENTITY_TAG = "environment-model-1";
// Step between LOD entries, counted by position in the list: the first starts at 0, the second at
// 14, the third at 28 tiles.
constexpr double LOD_DISTANCE_TILES = 14.0;

// Model keys become part of file names (the GLB paths and the record path), so separators, dots
// and colons are refused before a key is used for either.
bool plain_key(std::string_view key) {
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string shown(const fs::path& p) { return text::lossy_utf8(p.string()); }

// The environment's files of one run: staged under the staging folder, moved to their final names by
// commit. A path given twice must carry the same content.
class Outputs {
 public:
  explicit Outputs(fs::path root) : root_(std::move(root)), staging_(root_ / STAGING_FOLDER) {}

  // Stages one file. A repeated path with the same digest is a success and writes nothing; with
  // another digest it is an error. The path is claimed only after the write succeeded, so a
  // claimed path has its file.
  Result<void> write_relative_output(const std::string& relative, std::span<const std::uint8_t> bytes) {
    if (auto checked = check_relative_output(relative); !checked) return checked;
    const std::string digest = digest::sha256_hex(bytes);
    if (auto known = planned_.find(relative); known != planned_.end()) {
      if (known->second != digest) return fail(fmt::format("environment output {} is written twice", relative));
      return {};
    }
    // The full relative path is kept below staging: "env/models/a.glb" is staged as
    // "env/.staging/env/models/a.glb". This lets commit use the same relative path on both sides.
    const fs::path path = staging_ / relative;
    if (auto made = make_folder(path.parent_path()); !made) return made;
    if (auto written = files::write_file_atomic(path, bytes); !written)
      return fail(fmt::format("Cannot write {}: {}", shown(path), written.error()));
    planned_.emplace(relative, digest);
    staged_.push_back(relative);
    return {};
  }

  // Where a reused model's file is: staged by an earlier run, or already at its final name. Nothing
  // when neither holds the recorded content.
  enum class Found { Staged, Final, Missing };
  // Staging is tried before the final place, so when both hold the content the staged copy is the
  // one that commit moves.
  Found find(const std::string& relative, const std::string& sha256) const {
    if (holds(staging_ / relative, sha256)) return Found::Staged;
    if (holds(root_ / relative, sha256)) return Found::Final;
    return Found::Missing;
  }
  // Claims a file that already exists, under the same duplicate rule as write_relative_output. The
  // caller passes the place that find returned for this path and digest.
  Result<void> adopt(const std::string& relative, const std::string& sha256, Found where) {
    if (auto known = planned_.find(relative); known != planned_.end()) {
      if (known->second != sha256) return fail(fmt::format("environment output {} is written twice", relative));
      return {};
    }
    planned_.emplace(relative, sha256);
    // A file already at its final name must stay out of this list, because commit would look for
    // it in staging and fail.
    if (where == Found::Staged) staged_.push_back(relative);
    return {};
  }

  // Moves files in the order they were staged and stops at the first failure. Files moved before
  // that stay at their final names, where a later run's find can still recognise them by digest.
  Result<void> commit() {
    for (const std::string& relative : staged_) {
      const fs::path target = root_ / relative;
      if (auto made = make_folder(target.parent_path()); !made) return made;
      if (const std::error_code failed = files::replace_file(staging_ / relative, target))
        return fail(fmt::format("Cannot write {}: {}", shown(target), failed.message()));
    }
    // Clears what is left of the staged outputs, such as files of earlier runs that nobody
    // claimed. The records folder beside it is kept for the next run. An error here is ignored
    // because every output is already in place.
    std::error_code ignored;
    fs::remove_all(staging_ / "env", ignored);
    return {};
  }

  fs::path record_path(std::string_view key) const { return staging_ / "records" / (std::string(key) + ".json"); }

  Result<void> write_record(std::string_view key, const Value& record) {
    const fs::path path = record_path(key);
    if (auto made = make_folder(path.parent_path()); !made) return made;
    if (auto written = files::write_file_atomic(path, value::to_pretty_json(record)); !written)
      return fail(fmt::format("Cannot write {}: {}", shown(path), written.error()));
    return {};
  }

 private:
  static Result<void> make_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Success of create_directories alone is not relied on: the path must really be a folder,
    // otherwise the error is set here.
    if (!ec && !fs::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return fail(fmt::format("Cannot create folder {}: {}", shown(folder), ec.message()));
    return {};
  }
  // Compares the content itself, not size or time. A file that cannot be read counts as not
  // holding it, which leads to a new conversion, not to an error.
  static bool holds(const fs::path& path, const std::string& sha256) {
    auto bytes = storage::read_file(path, storage::OUTPUT_FILE_CAP);
    return bytes && digest::sha256_hex(*bytes) == sha256;
  }

  // Declared before staging_ because the constructor builds staging_ from root_, and members are
  // initialised in declaration order.
  fs::path root_;
  fs::path staging_;
  std::map<std::string, std::string> planned_;  // relative path to digest
  // The claimed paths that commit still has to move; a subset of the keys in planned_.
  std::vector<std::string> staged_;
};

// What makes a model's output: the converter's way of writing it, the game build, the edge limit and
// the model's recipe table.
std::string model_identity(std::string_view key, const Value& table, std::string_view game_build,
                           std::uint32_t max_edge) {
  return digest::sha256_hex(fmt::format("{}\n{}\n{}\n{}\n{}\n{}", IDENTITY_TAG, texture::OUTPUT_FORMAT, game_build,
                                        max_edge, key, value::to_json(table)));
}

Value numbers(const std::array<double, 3>& v) { return Value(Array{v[0], v[1], v[2]}); }

// Writes the fields that read_record demands. The two must change together: a field missing here
// makes every record unreadable, so each model would be converted again on every run.
Value record_value(const ModelRecord& r, const std::string& identity) {
  Value record = Value::object();
  record.set("authored_pivot", r.authored_pivot);
  record.set("bounds_max", numbers(r.bounds_max));
  record.set("bounds_min", numbers(r.bounds_min));
  record.set("glb", r.glb);
  record.set("identity", identity);
  record.set("lods", Value(r.lods));
  record.set("sha256", r.sha256);
  record.set("sockets", Value(r.sockets));
  return record;
}

// Needs a number at each of the three places; one that is not gives nothing, and read_record then
// rejects the whole record.
std::optional<std::array<double, 3>> vec3_of(const Value& v) {
  std::array<double, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto d = v[i].as_f64();
    if (!d) return std::nullopt;
    out[i] = *d;
  }
  return out;
}

// The record a finished earlier run left for this model, when its identity matches.
std::optional<ModelRecord> read_record(const Outputs& outputs, std::string_view key, const std::string& identity) {
  // A record that is missing, malformed or of another identity is no error; each case returns
  // nothing, and the caller converts the model.
  auto bytes = storage::read_file(outputs.record_path(key), storage::RECORD_CAP);
  if (!bytes) return std::nullopt;
  auto parsed = value::parse_json(*bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Value& v = *parsed;
  const std::string* stored = v["identity"].as_string();
  const std::string* glb = v["glb"].as_string();
  const std::string* sha = v["sha256"].as_string();
  const auto lo = vec3_of(v["bounds_min"]);
  const auto hi = vec3_of(v["bounds_max"]);
  const Array* lods = v["lods"].as_array();
  const Array* sockets = v["sockets"].as_array();
  const auto authored = v["authored_pivot"].as_bool();
  if (stored == nullptr || *stored != identity || glb == nullptr || sha == nullptr || !lo || !hi || lods == nullptr ||
      lods->empty() || sockets == nullptr || !authored)
    return std::nullopt;
  // reuse_model dereferences these two strings without a test of its own, so every LOD must be
  // checked here.
  for (const Value& lod : *lods) {
    if (!lod["glb"].is_string() || !lod["sha256"].is_string()) return std::nullopt;
  }
  // Filled by position, so this order must follow the field order of ModelRecord.
  return ModelRecord{*glb, *sha, *lo, *hi, *lods, *sockets, *authored};
}

// Takes a recorded model over when every one of its LOD files is still there as recorded.
Result<bool> reuse_model(Outputs& outputs, const ModelRecord& record) {
  // Looks up every LOD before adopting the first. If one is missing, nothing has been claimed yet,
  // and the new conversion can write the same paths with other digests without a "written twice"
  // error. The pointers refer into record, which outlives both loops.
  std::vector<std::pair<const Value*, Outputs::Found>> found;
  for (const Value& lod : record.lods) {
    const auto where = outputs.find(*lod["glb"].as_string(), *lod["sha256"].as_string());
    if (where == Outputs::Found::Missing) return false;
    found.emplace_back(&lod, where);
  }
  for (const auto& [lod, where] : found) {
    if (auto adopted = outputs.adopt(*(*lod)["glb"].as_string(), *(*lod)["sha256"].as_string(), where); !adopted)
      return std::unexpected(adopted.error());
  }
  return true;
}

// The placed static models of one LOD entry: every part's source model (resolved for the LOD value),
// extracted in one batch, decoded once per file, its textures extracted in a second batch, and
// converted.
Result<std::vector<PlacedModel>> convert_parts(storage::AssetAccess& access, const std::vector<EnvPart>& parts,
                                               std::uint64_t lod, std::uint32_t edge_cap) {
  auto names = access.listing();
  if (!names) return std::unexpected(names.error());
  const storage::Listing& listing = **names;
  // Runs parallel to parts: paths[i] belongs to parts[i], repeats included. Three parts that use
  // two files give three paths but two entries in roots.
  std::vector<std::string> paths;
  for (const EnvPart& part : parts) {
    std::string path = resolve_lod_path(part.model_path, lod, listing);
    if (!unit::listing_contains(listing, path)) return fail(fmt::format("environment model missing: {}", path));
    paths.push_back(std::move(path));
  }
  if (auto fetched = access.prefetch(paths); !fetched) return std::unexpected(fetched.error());
  std::map<std::string, std::unique_ptr<Value>> roots;
  for (const std::string& path : paths) {
    if (roots.contains(path)) continue;
    auto root = unit_convert::load_granny_root(access, path);
    if (!root) return std::unexpected(root.error());
    roots.emplace(path, std::make_unique<Value>(std::move(*root)));
  }
  std::vector<const Value*> decoded;
  // Texture paths are only known from the decoded models, which is why the textures need a second
  // batch after the first has been extracted and read.
  for (const auto& [path, root] : roots) decoded.push_back(root.get());
  if (auto fetched = access.prefetch(unit_convert::texture_paths(decoded, listing)); !fetched)
    return std::unexpected(fetched.error());

  const model::TexturePng textures = model_texture_callback(access, listing, edge_cap);
  std::vector<PlacedModel> placed;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto output = static_model::build(parts[i].name, *roots.at(paths[i]), false, false, textures);
    if (!output) return std::unexpected(output.error());
    placed.push_back({parts[i], std::move(*output)});
  }
  return placed;
}

// Rejects infinite and NaN bounds, and also a scene without extent on an axis, since the
// comparison is strict: a minimum and maximum Y of 0 fails.
bool valid_bounds(const static_model::StaticOutput& scene) {
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (!std::isfinite(scene.bounds_min[axis]) || !std::isfinite(scene.bounds_max[axis]) ||
        !(scene.bounds_min[axis] < scene.bounds_max[axis]))
      return false;
  }
  return true;
}

// Every LOD entry of one model, staged, and the record of its manifest entry.
Result<ModelRecord> convert_model(storage::AssetAccess& access, Outputs& outputs, const std::string& key,
                                  const Value& table, std::span<const std::uint64_t> lods, std::uint32_t max_edge) {
  ModelRecord record;
  std::vector<Value> markers;
  std::vector<Value> facade;
  Bytes kept_glb;
  const bool cottage = key.starts_with("cottage");
  const Value& recenter_value = table["recenter"];
  // A missing or non-string value means "footprint". Any other string turns recentring off here;
  // those that are not "none" are refused after the loop.
  const bool recenter = !recenter_value.is_string() || *recenter_value.as_string() == "footprint";
  for (std::size_t i = 0; i < lods.size(); ++i) {
    const std::uint64_t lod = lods[i];
    const std::uint32_t edge = texture_edge_cap(table, max_edge);
    auto parts = part_list(table, access);
    if (!parts) return std::unexpected(parts.error());
    // Tested before the architecture is added, so even a model with an authored building needs at
    // least one part from its recipe.
    if (parts->empty()) return fail("environment recipe selects no models");
    auto placed = convert_parts(access, *parts, lod, edge);
    if (!placed) return std::unexpected(placed.error());
    if (const std::string* architecture = table["architecture"].as_string()) {
      if (*architecture != ARCHITECTURE) return fail(fmt::format("unknown architecture {}", *architecture));
      if (auto fetched = access.prefetch(cathedral::cathedral_texture_paths()); !fetched)
        return std::unexpected(fetched.error());
      auto built = cathedral::convert_cathedral(static_cast<std::uint32_t>(lod), access, edge);
      if (!built) return std::unexpected(built.error());
      // Markers come from the first LOD alone; taking them from each would repeat them in the
      // record.
      if (i == 0) markers = std::move(built->markers);
      // Joins the list as one more placed model, after the recipe's parts, so the scene builder
      // merges it like any other.
      placed->push_back({{"authored_cathedral", "authored", IDENTITY},
                         {std::move(built->glb), built->bounds_min, built->bounds_max, built->triangles}});
    }
    auto scene = build_environment_scene(*placed, recenter);
    if (!scene) return std::unexpected(scene.error());
    if (!valid_bounds(*scene)) return fail(fmt::format("{} has invalid bounds", key));
    // The first entry's name has no suffix, whatever its LOD value. For key "well" with LODs 0 and
    // 2 the paths are "env/models/well.glb" and "env/models/well_lod2.glb".
    const std::string path =
        i == 0 ? fmt::format("env/models/{}.glb", key) : fmt::format("env/models/{}_lod{}.glb", key, lod);
    const std::string digest = digest::sha256_hex(scene->glb);
    if (i == 0 && cottage) {
      auto sockets = sockets::generate_facade_sockets(scene->glb);
      if (!sockets) return std::unexpected(sockets.error());
      facade = std::move(*sockets);
    }
    // Only these models get a door measurement. Whether this copy is filled is also the condition
    // for that step after the loop.
    if (i == 0 && (cottage || key == "cathedral")) kept_glb = scene->glb;
    if (auto staged = outputs.write_relative_output(path, scene->glb); !staged) return std::unexpected(staged.error());
    record.lods.push_back(lod_entry(path, scene->triangles, digest, static_cast<double>(i) * LOD_DISTANCE_TILES));
    // The record's own file, digest and bounds are those of the first LOD, so its glb and sha256
    // equal those in lods[0].
    if (i == 0) {
      record.glb = path;
      record.sha256 = digest;
      record.bounds_min = scene->bounds_min;
      record.bounds_max = scene->bounds_max;
    }
  }
  if (recenter_value.is_string() && *recenter_value.as_string() != "none" && *recenter_value.as_string() != "footprint")
    return fail("invalid pivot policy");
  record.authored_pivot = recenter_value.is_string() && *recenter_value.as_string() == "none";

  auto sockets = recipe_sockets(table);
  if (!sockets) return std::unexpected(sockets.error());
  record.sockets = std::move(*sockets);
  record.sockets.insert(record.sockets.end(), markers.begin(), markers.end());
  // Generated facade sockets are a fallback: one socket from the recipe or the markers is enough
  // to leave them out.
  if (cottage && record.sockets.empty()) record.sockets.insert(record.sockets.end(), facade.begin(), facade.end());
  if (!kept_glb.empty()) {
    // Apertures already listed are dropped before measuring, so the record ends with at most the
    // measured one, and with none if the measurement returns null.
    std::erase_if(record.sockets, [](const Value& s) {
      const std::string* purpose = s["purpose"].as_string();
      return purpose != nullptr && *purpose == "aperture";
    });
    auto aperture = sockets::measure_door_aperture(kept_glb, record.bounds_min, record.bounds_max, record.sockets);
    if (!aperture) return std::unexpected(aperture.error());
    if (!aperture->is_null()) {
      // Ties the aperture to the exact GLB it was measured on, the first LOD.
      aperture->set("source_glb_sha256", record.sha256);
      record.sockets.push_back(std::move(*aperture));
    }
  }
  return record;
}

}  // namespace

std::expected<void, Error> check_relative_output(std::string_view relative) {
  std::size_t start = 0;
  for (;;) {
    const auto end = relative.find_first_of("/\\", start);
    // Without a further separator the rest of the text is the last component. Empty components
    // cover several cases: "" itself, "/a", "a//b" and "a/" all fail, while "env/a.glb" passes as
    // "env" and "a.glb". The colon test refuses "C:a".
    const std::string_view part = relative.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string_view::npos)
      return fail(fmt::format("Invalid output path {}", relative));
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
}

std::expected<Value, Error> convert_environment(storage::AssetAccess& access, std::string_view recipe_text,
                                                std::string_view game_build, std::uint32_t max_texture_edge,
                                                const fs::path& glb_root) {
  auto recipe = read_recipe(recipe_text);
  if (!recipe) return std::unexpected(recipe.error());
  auto scale = recipe_scale(*recipe);
  if (!scale) return std::unexpected(scale.error());
  const value::Object* models = (*recipe)["models"].as_object();
  if (models == nullptr) return fail("missing environment model recipes");

  Outputs outputs(glb_root);
  Value entries = Value::object();
  for (const auto& [key, table] : *models) {
    if (!plain_key(key)) return fail("invalid model key");
    // Read even when a record may be reused, so a bad LOD list is an error on every run.
    auto lods = lod_list(table);
    if (!lods) return std::unexpected(lods.error());
    // The recipe's scale is not part of the identity because it does not reach convert_model; it
    // only enters the manifest entry. A changed scale therefore keeps the converted files.
    const std::string identity = model_identity(key, table, game_build, max_texture_edge);
    std::optional<ModelRecord> record = read_record(outputs, key, identity);
    if (record) {
      auto reused = reuse_model(outputs, *record);
      if (!reused) return std::unexpected(reused.error());
      if (!*reused) record.reset();
    }
    if (!record) {
      auto converted = convert_model(access, outputs, key, table, *lods, max_texture_edge);
      if (!converted) return std::unexpected(converted.error());
      // Written only after all LOD files of the model are staged, so a run that stops midway
      // leaves no record for an unfinished model.
      if (auto written = outputs.write_record(key, record_value(*converted, identity)); !written)
        return std::unexpected(written.error());
      record = std::move(*converted);
    }
    entries.set(key, model_entry(*record, *scale));
  }

  const value::Object* materials = (*recipe)["materials"].as_object();
  if (materials == nullptr) return fail("missing material recipes");
  Value converted_materials = Value::object();
  for (const auto& [key, table] : *materials) {
    auto material = convert_terrain_material(access, table, max_texture_edge);
    if (!material) return std::unexpected(material.error());
    for (const auto& [path, bytes] : material->files) {
      // Materials have no records and are converted on each run. Two materials may name the same
      // file as long as its bytes are equal.
      if (auto staged = outputs.write_relative_output(path, bytes); !staged) return std::unexpected(staged.error());
    }
    converted_materials.set(key, std::move(material->material));
  }

  const Value& levels = (*recipe)["levels"];
  // Must come after both loops, whose results it is given, and before commit, so that a bad level
  // stops the run while the final files are still untouched.
  if (auto checked = check_levels(levels, converted_materials, entries); !checked)
    return std::unexpected(checked.error());
  if (auto committed = outputs.commit(); !committed) return std::unexpected(committed.error());
  return build_manifest(game_build, recipe_text, *scale, levels, std::move(converted_materials), std::move(entries));
}

}  // namespace v2a_convert::environment
