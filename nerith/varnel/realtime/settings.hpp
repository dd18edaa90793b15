#pragma once
// VarnelLighting: the per-camera settings of real-time ray-traced lighting. A camera that carries it is
// lit by the lighting plugin's passes (varnel/realtime/plugin.hpp) on a capable device; inserting it
// adds the HDR-output, deferred, depth and motion-vector prepass markers where the camera lacks them.
// `reset` is a one-frame request to drop temporal history: the extraction clears it in the main world
// after copying it. `half_resolution` has the plain path trace one pixel of each 2 x 2 block a frame, the
// four in turn (traced_pixels()), for a denoiser that fills in the others from their traced neighbours;
// the ReSTIR path traces every pixel. Pathtracer is the path tracer's camera marker; no pass here reads it.
//   commands.spawn(Camera3d{}, VarnelLighting{});
// Each frame the render-world copy becomes the 48-byte uniform VarnelLightingSettings: the first ten
// storage fields as they are, then frame_rng (frame counter x 5782582, wrapping) and reset (0 or 1).
// Reflection: the fields by name in the reflected order (restir first, reset last), and construction
// from a reflected value in which missing or mistyped fields take their defaults.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/render/color.hpp"

namespace varnel::realtime {

struct VarnelLighting {
  using Required = std::tuple<engine::Hdr, engine::DeferredPrepass, engine::DepthPrepass, engine::MotionVectorPrepass>;
  // Storage order: the first ten fields are copied byte for byte into the GPU constants.
  float confidence_weight_cap = 8.0f;
  std::uint32_t primary_di_samples = 8;
  std::uint32_t secondary_di_samples = 4;
  std::uint32_t max_bounces = 3;
  float world_cache_max_temporal_samples = 32.0f;
  std::uint32_t world_cache_direct_light_sample_count = 32;
  float world_cache_max_gi_ray_distance = 50.0f;
  std::uint32_t world_cache_cell_updates_soft_target = 40000;
  float world_cache_position_base_cell_size = 0.15f;
  float world_cache_position_lod_scale = 15.0f;
  bool restir = false;
  bool half_resolution = false;
  bool reset = true;
  friend bool operator==(const VarnelLighting&, const VarnelLighting&) = default;
};

// A lit camera's constant ambient light, in the units of the engine's AmbientLight (linear colour times
// brightness is its radiance). The lighting adds it, times the directional albedo and the diffuse occlusion
// of the pixel's surface, to what it traces there, as the raster shading adds its ambient light; it does not
// light the bounces.
// Without this component, or at brightness 0, the lighting adds none: the engine's AmbientLight is the
// raster shading's and the lighting does not read it.
struct LightingAmbient {
  engine::Color color = engine::Color::white();
  float brightness = 0.0f;
  friend bool operator==(const LightingAmbient&, const LightingAmbient&) = default;
};
// Its radiance: the colour's linear channels times the brightness; a negative or not-a-number channel or
// brightness counts as 0.
std::array<float, 3> ambient_radiance(const LightingAmbient& ambient);

namespace pathtracer {
struct Pathtracer {
  using Required = std::tuple<engine::Hdr>;
  bool reset = false;
  friend bool operator==(const Pathtracer&, const Pathtracer&) = default;
};
}  // namespace pathtracer

// The uniform at binding 9 of the lighting passes, in the shaders' field order.
struct VarnelLightingSettings {
  float confidence_weight_cap = 0;
  std::uint32_t primary_di_samples = 0;
  std::uint32_t secondary_di_samples = 0;
  std::uint32_t max_bounces = 0;
  float world_cache_max_temporal_samples = 0;
  std::uint32_t world_cache_direct_light_sample_count = 0;
  float world_cache_max_gi_ray_distance = 0;
  std::uint32_t world_cache_cell_updates_soft_target = 0;
  float world_cache_position_base_cell_size = 0;
  float world_cache_position_lod_scale = 0;
  std::uint32_t frame_rng = 0;
  std::uint32_t reset = 0;
};
static_assert(sizeof(VarnelLightingSettings) == 48);

inline constexpr std::uint32_t kFrameRngMultiplier = 5782582u;  // 0x583C36

// The per-frame random offset of every lighting shader: the frame counter times 5782582, wrapping.
constexpr std::uint32_t frame_rng(std::uint32_t frame_count) { return frame_count * kFrameRngMultiplier; }

// Which pixels the lighting traces in frame `frame_count`, as the lighting and the denoiser shaders read
// it: 0 every pixel; at half resolution 1 + the traced pixel of each 2 x 2 block (x + 2 y), the four in
// turn over four frames, the diagonal ones first.
constexpr std::uint32_t traced_pixels(const VarnelLighting& settings, std::uint32_t frame_count) {
  constexpr std::uint32_t kOrder[4] = {0, 3, 1, 2};
  return settings.half_resolution && !settings.restir ? 1 + kOrder[frame_count % 4] : 0;
}

// The uniform of one frame: the settings' first ten fields, frame_rng, and reset = 1 when the settings
// ask for it or the view's resources were made this frame.
VarnelLightingSettings lighting_uniforms(const VarnelLighting& settings, std::uint32_t frame_count,
                                         bool resources_created);
// Its 48 little-endian bytes.
std::array<std::uint8_t, 48> uniform_bytes(const VarnelLightingSettings& u);

// ---- reflection

// A reflected value: a struct of named fields, or one scalar.
struct ReflectedStruct;
using ReflectedValue = std::variant<bool, float, std::uint32_t, std::string, ReflectedStruct>;
struct ReflectedStruct {
  std::string type_path;
  std::vector<std::pair<std::string, ReflectedValue>> fields;
  const ReflectedValue* field(std::string_view name) const;
};

struct ReflectedField {
  std::string_view name;
  std::string_view type_name;  // "bool", "f32" or "u32"
};

inline constexpr std::string_view kVarnelLightingTypePath = "varnel::realtime::VarnelLighting";
inline constexpr std::string_view kPathtracerTypePath = "varnel::pathtracer::Pathtracer";

// The reflected fields of VarnelLighting by index: restir, the ten tuning fields, half_resolution, reset.
const std::array<ReflectedField, 13>& varnel_lighting_fields();
// The value as a reflected struct, fields in the reflected order.
ReflectedStruct reflect(const VarnelLighting& v);
ReflectedStruct reflect(const pathtracer::Pathtracer& v);
// Nothing for a value that is not a struct; each missing or mistyped field takes its default.
std::optional<VarnelLighting> varnel_lighting_from_reflect(const ReflectedValue& value);
std::optional<pathtracer::Pathtracer> pathtracer_from_reflect(const ReflectedValue& value);

}  // namespace varnel::realtime
