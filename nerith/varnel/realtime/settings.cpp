/*
 * Turns a camera's lighting settings into the bytes the shaders read, and carries settings to and
 * from reflected named values. For the GPU, lighting_uniforms builds one frame's record and
 * uniform_bytes copies it out as it lies in memory. For reflection, the name list in each_field
 * drives both directions, so writing and reading agree on every VarnelLighting name.
 */
#include "varnel/realtime/settings.hpp"

#include <cstring>

namespace varnel::realtime {

// restir and half_resolution have no field in the record, so changing them does not change this
// uniform.
VarnelLightingSettings lighting_uniforms(const VarnelLighting& s, std::uint32_t frame_count, bool resources_created) {
  VarnelLightingSettings u;
  u.confidence_weight_cap = s.confidence_weight_cap;
  u.primary_di_samples = s.primary_di_samples;
  u.secondary_di_samples = s.secondary_di_samples;
  u.max_bounces = s.max_bounces;
  u.world_cache_max_temporal_samples = s.world_cache_max_temporal_samples;
  u.world_cache_direct_light_sample_count = s.world_cache_direct_light_sample_count;
  u.world_cache_max_gi_ray_distance = s.world_cache_max_gi_ray_distance;
  u.world_cache_cell_updates_soft_target = s.world_cache_cell_updates_soft_target;
  u.world_cache_position_base_cell_size = s.world_cache_position_base_cell_size;
  u.world_cache_position_lod_scale = s.world_cache_position_lod_scale;
  // The product wraps modulo 2^32: frame 3 gives 17347746, and frame 743 is the first to wrap,
  // giving 1491130.
  u.frame_rng = frame_rng(frame_count);
  u.reset = (s.reset || resources_created) ? 1u : 0u;
  return u;
}

std::array<float, 3> ambient_radiance(const LightingAmbient& ambient) {
  // Written so that a value that is not a number counts as none.
  const auto positive = [](float v) { return v > 0.0f ? v : 0.0f; };
  const float b = positive(ambient.brightness);
  // Channels (0.5, -1, 1) at brightness 200 give {100, 0, 200}. Both factors are clamped before
  // the product, so two negatives cannot make a positive.
  return {positive(ambient.color.r) * b, positive(ambient.color.g) * b, positive(ambient.color.b) * b};
}

std::array<std::uint8_t, 48> uniform_bytes(const VarnelLightingSettings& u) {
  // Every field is a 4-byte value and the targets are little-endian, as the shaders read them.
  std::array<std::uint8_t, 48> out{};
  // The length comes from the array, and the header's static_assert keeps the struct at the same
  // size.
  std::memcpy(out.data(), &u, out.size());
  return out;
}

// The first of duplicate names wins. The pointer leads into fields, so it holds only until that
// vector changes or dies.
const ReflectedValue* ReflectedStruct::field(std::string_view name) const {
  for (const auto& [n, v] : fields)
    if (n == name) return &v;
  return nullptr;
}

// Kept in step with each_field by hand: a new setting needs an entry at the same place in both,
// and a larger array size here.
const std::array<ReflectedField, 13>& varnel_lighting_fields() {
  static const std::array<ReflectedField, 13> fields{{
      {"restir", "bool"},
      {"confidence_weight_cap", "f32"},
      {"primary_di_samples", "u32"},
      {"secondary_di_samples", "u32"},
      {"max_bounces", "u32"},
      {"world_cache_max_temporal_samples", "f32"},
      {"world_cache_direct_light_sample_count", "u32"},
      {"world_cache_max_gi_ray_distance", "f32"},
      {"world_cache_cell_updates_soft_target", "u32"},
      {"world_cache_position_base_cell_size", "f32"},
      {"world_cache_position_lod_scale", "f32"},
      {"half_resolution", "bool"},
      {"reset", "bool"},
  }};
  return fields;
}

namespace {

// The members of VarnelLighting by name, in the reflected order.
template <class F>
void each_field(VarnelLighting& v, F&& f) {
  f("restir", v.restir);
  f("confidence_weight_cap", v.confidence_weight_cap);
  f("primary_di_samples", v.primary_di_samples);
  f("secondary_di_samples", v.secondary_di_samples);
  f("max_bounces", v.max_bounces);
  f("world_cache_max_temporal_samples", v.world_cache_max_temporal_samples);
  f("world_cache_direct_light_sample_count", v.world_cache_direct_light_sample_count);
  f("world_cache_max_gi_ray_distance", v.world_cache_max_gi_ray_distance);
  f("world_cache_cell_updates_soft_target", v.world_cache_cell_updates_soft_target);
  f("world_cache_position_base_cell_size", v.world_cache_position_base_cell_size);
  f("world_cache_position_lod_scale", v.world_cache_position_lod_scale);
  f("half_resolution", v.half_resolution);
  f("reset", v.reset);
}

// Leaves out untouched when the name is absent or holds another type. Numbers are not converted:
// an unsigned 16 under confidence_weight_cap leaves the float at its default 8.
template <class T>
void take(const ReflectedStruct& s, std::string_view name, T& out) {
  const ReflectedValue* v = s.field(name);
  if (!v) return;
  if (const T* typed = std::get_if<T>(v)) out = *typed;
}

}  // namespace

ReflectedStruct reflect(const VarnelLighting& v) {
  ReflectedStruct s{std::string(kVarnelLightingTypePath), {}};
  // each_field takes a mutable reference, so it walks a copy of the const argument.
  VarnelLighting copy = v;
  each_field(copy, [&](std::string_view name, auto& field) { s.fields.emplace_back(std::string(name), field); });
  return s;
}

ReflectedStruct reflect(const pathtracer::Pathtracer& v) {
  return ReflectedStruct{std::string(kPathtracerTypePath), {{"reset", v.reset}}};
}

std::optional<VarnelLighting> varnel_lighting_from_reflect(const ReflectedValue& value) {
  const auto* s = std::get_if<ReflectedStruct>(&value);
  if (!s) return std::nullopt;
  // Begins with the member defaults, so a struct without reset yields reset = true here, but false
  // for the path tracer.
  VarnelLighting out;
  each_field(out, [&](std::string_view name, auto& field) { take(*s, name, field); });
  return out;
}

std::optional<pathtracer::Pathtracer> pathtracer_from_reflect(const ReflectedValue& value) {
  const auto* s = std::get_if<ReflectedStruct>(&value);
  if (!s) return std::nullopt;
  pathtracer::Pathtracer out;
  take(*s, "reset", out.reset);
  return out;
}

}  // namespace varnel::realtime
