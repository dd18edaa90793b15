#pragma once
// The first-person lower body's pose and the colour of its closed waist.
//   pose_lower_body_legs(names, joint matrices, inverse binds, yaw)
//       new inverse binds that move the pelvis (every joint that is no leg bone) forward along the view's
//       horizontal direction and down by up to (0.12 k, 0.06 k), k = clamp(shorter leg / 0.29, 0.5, 2),
//       keep the feet and re-aim each thigh and calf with the two-bone solver so the legs still reach the
//       feet; the offset is the largest share (bisected, 20 steps) that both legs can reach. The source
//       inverse binds unchanged when a leg joint is missing, a leg has no usable length or a solve fails.
//   compute_cap_colour(material, images, source UVs)
//       the upper median of the base-colour texture under the UVs, per channel (sRGB texels decoded to
//       linear), times the base colour; the base colour alone without UVs or texture; none while the
//       texture cannot be read (not loaded, not in main memory, a format without texel reads).
//   cap_material(colour)    the rough, double-sided, unculled material of the closed waist
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/asset/assets.hpp"
#include "engine/asset/image.hpp"
#include "engine/math/math.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::first_person {

// The nominal leg length (hip to knee to ankle) that the offset is scaled for.
inline constexpr float kNominalLegLength = 0.29f;

std::vector<engine::Mat4> pose_lower_body_legs(std::span<const std::string> joint_names,
                                               std::span<const engine::Mat4> joint_matrices,
                                               std::span<const engine::Mat4> inverse_binds, float yaw);

std::optional<engine::Color> compute_cap_colour(const engine::StandardMaterial* material,
                                                const engine::Assets<engine::Image>& images,
                                                std::span<const engine::Vec2> source_uvs);

engine::StandardMaterial cap_material(engine::Color colour);

}  // namespace skarvendel_host::app::first_person
