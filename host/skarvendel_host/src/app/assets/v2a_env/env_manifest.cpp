/*
 * Loads the environment manifest in stages, each of which can stop the load. load_env_contract
 * calls read_env_manifest, which reads the text under a size cap, parses it with read_env_file and
 * passes the records to check_env_file. Errors travel upwards as text until load_env_contract logs
 * them and returns none. The small predicates each judge one part of a record, and check_env_file
 * adds the name of the entry that failed.
 */
#include "app/assets/v2a_env/env_manifest.hpp"

#include <cmath>
#include <set>

#include "app/frame/manifest/text_file.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_env {

// This has to stay one of the two conventions material_ok accepts, or every material that leaves
// the field out would be refused.
std::string default_normal_convention() { return "v2a_directx"; }

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env";

template <std::size_t N>
bool all_finite(const std::array<float, N>& v) {
  for (float x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// Checks the form only, 64 digits in either letter case; nothing is hashed here.
bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Every axis needs a real extent, so a flat box with equal minimum and maximum is refused.
bool bounds_ok(const EnvModel& m) {
  if (!all_finite(m.bounds_min) || !all_finite(m.bounds_max)) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (!(m.bounds_max[i] > m.bounds_min[i])) return false;
  return true;
}

bool placement_ok(const EnvModelContract& c) {
  return c.units == "metres" && c.up == "+Y" && c.forward == "+Z" &&
         (c.pivot == "authored" || c.pivot == "ground_footprint") && c.rt_representation == "triangles" &&
         all_finite(c.footprint);
}

bool sockets_ok(const EnvModelContract& c) {
  // The views point into the names held by `c`, which outlives the set.
  std::set<std::string_view> names;
  for (const EnvSocket& s : c.sockets) {
    if (s.name.empty() || !names.insert(s.name).second) return false;
    if (!all_finite(s.at) || !all_finite(s.direction)) return false;
    const auto& d = s.direction;
    // This is the squared length, so the shortest direction accepted is about 0.01 long: (0.02, 0,
    // 0) gives 0.0004 and passes, (0.005, 0, 0) does not. It need not be a unit vector.
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < 0.0001f) return false;
  }
  return true;
}

bool lods_ok(const EnvModelContract& c) {
  // Starting below zero lets the first level have distance 0. After that distances must rise
  // strictly: 0, 12, 12 is refused. An empty list passes.
  float previous = -1.0f;
  for (const EnvLod& lod : c.lods) {
    if (lod.triangles == 0) return false;
    if (!std::isfinite(lod.distance_tiles) || !(lod.distance_tiles > previous)) return false;
    if (!is_hex_digest(lod.sha256) || lod.glb.empty()) return false;
    previous = lod.distance_tiles;
  }
  return true;
}

bool material_ok(const EnvMaterial& m) {
  return (m.normal_convention == "v2a_directx" || m.normal_convention == "tangent_positive_y") &&
         std::isfinite(m.repeat_m) && m.repeat_m > 0.0f && std::isfinite(m.roughness) && m.roughness >= 0.0f &&
         m.roughness <= 1.0f && all_finite(m.tint) && m.tint[0] >= 0.0f && m.tint[1] >= 0.0f && m.tint[2] >= 0.0f;
}

}  // namespace

std::expected<EnvFile, manifest::ReadError> read_env_file(std::string_view text) {
  return manifest::read_json<EnvFile>(text);
}

// Stops at the first failure, so the text names one entry even when several are bad, for instance
// "barrel: invalid model bounds".
std::expected<void, std::string> check_env_file(const EnvFile& file) {
  auto refuse = [](std::string_view name, std::string_view what) {
    return std::unexpected(std::string(name) + ": " + std::string(what));
  };
  // Written as !(x > 0) so that zero and negative scales are refused alike.
  if (!std::isfinite(file.scale) || !(file.scale > 0.0f))
    return std::unexpected(std::string("invalid tiles-per-metre scale"));
  for (const auto& [name, model] : file.models) {
    if (!bounds_ok(model)) return refuse(name, "invalid model bounds");
    // A model without a contract needs valid bounds and nothing else.
    if (!model.contract) continue;
    if (!placement_ok(*model.contract)) return refuse(name, "unsupported placement/RT contract");
    if (!sockets_ok(*model.contract)) return refuse(name, "invalid or duplicate socket");
    if (!lods_ok(*model.contract)) return refuse(name, "invalid LOD/hash contract");
  }
  for (const auto& [name, material] : file.materials)
    if (!material_ok(material)) return refuse(name, "invalid PBR contract");
  return {};
}

std::expected<std::optional<EnvFile>, std::string> read_env_manifest(const std::filesystem::path& path) {
  std::error_code ec;
  // Only a clear "does not exist" counts as no manifest. If the query itself fails, the read below
  // is still tried and its error is the one reported.
  if (!std::filesystem::exists(path, ec) && !ec) return std::optional<EnvFile>{};
  auto text = manifest::read_text_file(path, manifest::kEnvContractCap);
  if (!text) return std::unexpected(text.error());
  auto file = read_env_file(*text);
  if (!file) return std::unexpected(file.error().text());
  if (auto checked = check_env_file(*file); !checked) return std::unexpected(checked.error());
  return std::optional<EnvFile>(std::move(*file));
}

// Callers get none both for a missing manifest and for a refused one; only the refused one leaves
// a warning.
std::optional<EnvFile> load_env_contract(const std::filesystem::path& path) {
  auto result = read_env_manifest(path);
  if (!result) {
    module_logger(kModule)->warn("V2A environment ignored: {}: {}", path.string(), result.error());
    return std::nullopt;
  }
  return std::move(*result);
}

bool level_uses_material(const EnvFile& file, std::string_view material) {
  for (const auto& [level_name, level] : file.levels) {
    if (level_name == "town") continue;
    // The optional is tested before its value is compared; names must match exactly, including
    // letter case.
    if (level.walls && *level.walls == material) return true;
    for (const auto& layer : level.ground)
      if (layer.material == material) return true;
  }
  return false;
}

}  // namespace skarvendel_host::app::v2a_env
