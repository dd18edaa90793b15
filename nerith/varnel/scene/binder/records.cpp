/*
 * Converts engine materials, transforms and directional lights into the records the scene shaders
 * read. The functions are independent of one another and keep no state; field order and padding
 * come from the record types, so only the values are worked out here.
 */
#include "varnel/scene/binder/records.hpp"

#include <algorithm>
#include <cmath>

namespace varnel::scene::binder {
namespace {

// Into [0, 1]; a NaN becomes 0 so that no shader reads it.
float clamp_unit(float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

}  // namespace

Material material_record(const engine::StandardMaterial& m, const MaterialTextureIds& textures) {
  Material r;
  r.normal_map_texture_id = textures[0];
  r.base_color_texture_id = textures[1];
  r.emissive_texture_id = textures[2];
  r.metallic_roughness_texture_id = textures[3];
  r.base_color = {m.base_color.r, m.base_color.g, m.base_color.b};  // Color holds linear components
  r.perceptual_roughness = clamp_unit(m.perceptual_roughness);
  r.emissive = {m.emissive.r, m.emissive.g, m.emissive.b};
  r.metallic = clamp_unit(m.metallic);
  r.normal_map_factors = {1.0f, m.flip_normal_map_y ? -1.0f : 1.0f, 1.0f};
  r.reflectance = m.reflectance;
  return r;
}

bool emits_light(const engine::Color& e) { return !(e.r == 0.0f) || !(e.g == 0.0f) || !(e.b == 0.0f); }

// Turns the affine's columns into rows: a translation of (5, 6, 7) ends up as the last elements of
// rows 0, 1 and 2.
InstanceTransform instance_transform(const engine::Affine3& t) {
  InstanceTransform r;
  r.rows[0] = {t.x_axis.x, t.y_axis.x, t.z_axis.x, t.translation.x};
  r.rows[1] = {t.x_axis.y, t.y_axis.y, t.z_axis.y, t.translation.y};
  r.rows[2] = {t.x_axis.z, t.y_axis.z, t.z_axis.z, t.translation.z};
  return r;
}

DirectionalLight directional_light_record(const engine::Affine3& world, const engine::Color& color, float illuminance,
                                          float angular_size) {
  constexpr float kTwoPi = 6.2831855f;
  const engine::Vec3 z = world.z_axis;
  const float inv_len = 1.0f / std::sqrt(z.x * z.x + z.y * z.y + z.z * z.z);
  DirectionalLight r;
  r.direction_to_light = {z.x * inv_len, z.y * inv_len, z.z * inv_len};
  r.cos_theta_max = std::cos(angular_size * 0.5f);
  // Solid angle of a cone, 2 pi (1 - cos half-angle): an angular size of 60 degrees gives about
  // 0.842 sr. It divides the illuminance below, so the angle must be above zero.
  const float solid_angle = (1.0f - r.cos_theta_max) * kTwoPi;
  r.luminance = {color.r * illuminance / solid_angle, color.g * illuminance / solid_angle,
                 color.b * illuminance / solid_angle};
  r.inverse_pdf = solid_angle;
  return r;
}

}  // namespace varnel::scene::binder
