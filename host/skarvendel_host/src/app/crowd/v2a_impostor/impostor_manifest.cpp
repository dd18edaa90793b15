/*
 * Reads and writes the impostor manifest and works out how a clip is spread over its sheet's
 * columns. The writer fills ordered JSON objects member by member, so the order of the assignments
 * is the order in the text. clip_frame_count decides how many columns a clip gets, and
 * clip_sample_time says which moment each column shows.
 */
#include "app/crowd/v2a_impostor/impostor_manifest.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace skarvendel_host::app::v2a_impostor {

namespace {
// Members in insertion order and numbers as 32-bit floats, which the serialiser prints in their
// shortest form that reads back to the same float, always with a fractional part (45.0, 0.73).
using ManifestJson =
    nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;
}  // namespace

std::expected<Manifest, manifest::ReadError> read_impostor_manifest(std::string_view text) {
  return manifest::read_json<Manifest>(text);
}

std::string impostor_manifest_text(const Manifest& m) {
  ManifestJson clips = ManifestJson::array();
  for (const BakedClip& clip : m.clips) {
    ManifestJson c = ManifestJson::object();
    c["name"] = clip.name;
    c["sheet"] = clip.sheet;
    c["duration_seconds"] = clip.duration_seconds;
    c["frames"] = clip.frames;
    c["facings"] = clip.facings;
    c["looping"] = clip.looping;
    clips.push_back(std::move(c));
  }
  ManifestJson textures = ManifestJson::object();
  for (const auto& [name, texture] : m.textures) {  // std::map: ascending byte order of the names
    ManifestJson t = ManifestJson::object();
    t["path"] = texture.path;
    t["sha256"] = texture.sha256;
    textures[name] = std::move(t);
  }
  ManifestJson out = ManifestJson::object();
  out["version"] = m.version;
  out["model"] = m.model;
  out["source_sha256"] = m.source_sha256;
  out["cell_px"] = m.cell_px;
  out["extent_world"] = m.extent_world;
  out["ground_pivot_px"] = ManifestJson::array({m.ground_pivot_px[0], m.ground_pivot_px[1]});
  out["camera_yaw_degrees"] = m.camera_yaw_degrees;
  out["camera_pitch_degrees"] = m.camera_pitch_degrees;
  out["model_scale"] = m.model_scale;
  out["clips"] = std::move(clips);
  out["textures"] = std::move(textures);
  return out.dump(2);
}

std::uint32_t clip_frame_count(std::uint32_t most_frames, std::optional<float> adaptive_rate, float duration_seconds,
                               bool looping) {
  if (!adaptive_rate) return most_frames;
  // At rate 10 and 1.25 seconds this is ceil(12.5) = 13; a once clip then gets 14, and a
  // most_frames of 12 brings either down to 12.
  const float raw = std::ceil(*adaptive_rate * duration_seconds);
  std::uint32_t n = 0;
  // NaN, negative and too large values are sorted out first, because converting them to an
  // unsigned integer is undefined.
  if (std::isnan(raw) || raw <= 0.0f)
    n = 0;
  else if (raw >= 4294967295.0f)
    n = std::numeric_limits<std::uint32_t>::max();
  else
    n = static_cast<std::uint32_t>(raw);
  if (!looping && n < std::numeric_limits<std::uint32_t>::max()) ++n;
  // The inner max keeps the upper bound at 1 or more, which std::clamp needs when most_frames is
  // 0.
  return std::clamp<std::uint32_t>(n, 1, std::max<std::uint32_t>(most_frames, 1));
}

float clip_sample_time(std::uint32_t column, std::uint32_t frames, float duration_seconds, bool looping) {
  // Zero frames are caught before the subtraction, which would wrap around. With 8 frames over 2
  // seconds, column 7 is posed at 1.748 s when looping (7 x 2 / 8 x 0.999) and at 1.998 s when not
  // (7 x 2 / 7 x 0.999).
  const std::uint32_t divisor = looping ? frames : (frames == 0 ? 0 : frames - 1);
  if (divisor == 0) return 0.0f;
  const auto c = static_cast<float>(std::min(column, frames - 1));
  return c * duration_seconds / static_cast<float>(divisor) * 0.999f;
}

}  // namespace skarvendel_host::app::v2a_impostor
