/*
 * Shifts the lower body under the camera by rewriting inverse bind matrices, and finds a colour
 * and material for the closed waist. The pose first sorts joints into leg slots, then measures
 * both legs, picks one offset that both can reach, and solves each leg before any matrix is
 * changed. Each early exit hands back the source matrices, so a pose is applied whole or not at
 * all. The colour is sampled separately from the source mesh's texture and returns none when the
 * texture cannot be read.
 */
#include "app/world/first_person/leg_pose.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/world/first_person/bone_names.hpp"
#include "app/world/first_person/entity_services.hpp"
#include "app/world/first_person/joint_math.hpp"
#include "app/world/first_person/skinning.hpp"
#include "app/world/first_person/texture_services.hpp"
#include "app/world/first_person/two_bone_ik.hpp"

namespace skarvendel_host::app::first_person {

namespace {

using engine::Mat4;
using engine::Vec3;

Vec3 translation_of(const Mat4& m) { return m.w_axis.truncate(); }

struct Leg {
  Vec3 hip, knee, ankle;
  float length() const { return (hip - knee).length() + (knee - ankle).length(); }
  // The small margin keeps the moved leg just short of fully stretched, so the solver is not asked
  // for a target at the very limit of its reach.
  bool reaches(Vec3 offset) const { return (hip + offset - ankle).length() <= length() - 0.00001f; }
};

// Texture coordinate to texel index: wrapped into [0, 1), scaled, floored with saturation (NaN as 0).
std::uint32_t texel_index(float coordinate, std::uint32_t size) {
  // fmod keeps the sign, so negative coordinates need the added 1: with size 256, -0.25 becomes
  // 0.75 and gives texel 192, while 1.25 becomes 0.25 and gives 64.
  float wrapped = std::fmod(coordinate, 1.0f);
  if (wrapped < 0) wrapped += 1.0f;
  const float scaled = std::floor(wrapped * static_cast<float>(size));
  std::uint32_t index = 0;
  if (scaled >= 4294967295.0f)
    index = 4294967295u;
  else if (scaled > 0)
    index = static_cast<std::uint32_t>(scaled);
  // Adding 1 to a tiny negative remainder can round to exactly 1.0, which scales to size; the
  // clamp brings that back to the last texel. The size must not be zero, or size - 1 wraps around.
  return std::min(index, size - 1);
}

}  // namespace

std::vector<Mat4> pose_lower_body_legs(std::span<const std::string> joint_names, std::span<const Mat4> joint_matrices,
                                       std::span<const Mat4> inverse_binds, float yaw) {
  std::vector<Mat4> unchanged(inverse_binds.begin(), inverse_binds.end());
  const std::size_t n = joint_names.size();
  // The three lists are parallel, one element per joint, and are indexed together below.
  if (joint_matrices.size() != n || inverse_binds.size() != n) return unchanged;
  const float s = std::sin(yaw), c = std::cos(yaw);

  std::vector<LegJointClass> classes(n);
  std::array<std::array<std::optional<std::size_t>, 3>, 2> slots{};
  for (std::size_t j = 0; j < n; ++j) {
    classes[j] = classify_leg_bone(joint_names[j]);
    // A twist joint keeps its class but never fills a slot, so it cannot serve as the hip, knee or
    // ankle position. Among the other joints the first of each side and segment wins.
    if (!classes[j] || ascii_lowercase(joint_names[j]).find("twist") != std::string::npos) continue;
    auto& slot = slots[static_cast<std::size_t>(classes[j]->first)][static_cast<std::size_t>(classes[j]->second)];
    if (!slot) slot = j;
  }
  std::array<Leg, 2> legs{};
  for (std::size_t side = 0; side < 2; ++side) {
    for (const auto& slot : slots[side])
      if (!slot) return unchanged;
    legs[side] = {translation_of(joint_matrices[*slots[side][0]]), translation_of(joint_matrices[*slots[side][1]]),
                  translation_of(joint_matrices[*slots[side][2]])};
    const float length = legs[side].length();
    if (!std::isfinite(length) || !(length >= 0.00001f)) return unchanged;
  }

  // The shorter leg sets the scale for both: 0.29 gives k = 1 and a shift of 0.12 forward and 0.06
  // down, while 0.1 gives 0.34, clamped to 0.5, for 0.06 and 0.03.
  const float k = std::clamp(std::min(legs[0].length(), legs[1].length()) / kNominalLegLength, 0.5f, 2.0f);
  const Vec3 full = Vec3{0.12f * s, -0.06f, 0.12f * c} * k;
  auto both_reach = [&](float t) { return legs[0].reaches(full * t) && legs[1].reaches(full * t); };
  float t = 1.0f;
  if (!both_reach(1.0f)) {
    float lo = 0.0f, hi = 1.0f;
    for (int step = 0; step < 20; ++step) {
      const float mid = (lo + hi) * 0.5f;
      if (both_reach(mid))
        lo = mid;
      else
        hi = mid;
    }
    // lo is either 0 or a share that passed the test, so taking it rather than the midpoint never
    // overshoots; 20 halvings leave an error below one millionth of the full offset.
    t = lo;
  }
  const Vec3 offset = full * t;

  BodyLegMatrices corrections;
  corrections.body_offset = offset;
  for (std::size_t side = 0; side < 2; ++side) {
    const Leg& leg = legs[side];
    // Only the hip moves; the ankle is passed where it stands. One leg without a solution gives up
    // the pose for both, since they share the body offset.
    const auto solved = solve_two_bone_ik(leg.hip, leg.knee, leg.ankle, leg.hip + offset, Vec3{s, 0, c});
    if (!solved) return unchanged;
    corrections.upper[side] =
        translation_matrix(solved->end) * rotation_matrix(solved->lower) * translation_matrix(-leg.hip);
    corrections.lower[side] =
        translation_matrix(solved->middle) * rotation_matrix(solved->upper) * translation_matrix(-leg.knee);
  }
  // The matrices are changed in a copy, so a failure part of the way leaves nothing half posed in
  // the result.
  std::vector<Mat4> posed = unchanged;
  if (!body_joint_matrices(posed, classes, joint_matrices, corrections)) return unchanged;
  return posed;
}

std::optional<engine::Color> compute_cap_colour(const engine::StandardMaterial* material,
                                                const engine::Assets<engine::Image>& images,
                                                std::span<const engine::Vec2> source_uvs) {
  if (!material) return std::nullopt;
  const engine::Color base = material->base_color;
  if (source_uvs.empty() || !material->base_color_texture) return engine::Color::linear_rgba(base.r, base.g, base.b);
  const engine::Image* image = images.get(*material->base_color_texture);
  if (!image || !image->data || image->size.width == 0 || image->size.height == 0) return std::nullopt;
  const bool srgb = engine::format_info(image->format).srgb;
  std::array<std::vector<float>, 3> channels;
  for (auto& list : channels) list.reserve(source_uvs.size());
  for (const engine::Vec2 uv : source_uvs) {
    const auto texel = read_texel(*image, texel_index(uv.x, image->size.width), texel_index(uv.y, image->size.height));
    // One unreadable texel ends the whole attempt, so no colour is built from part of the samples.
    if (!texel) return std::nullopt;
    std::array<float, 3> rgb{texel->r / 255.0f, texel->g / 255.0f, texel->b / 255.0f};
    if (srgb)
      for (float& v : rgb) v = engine::Color::srgb_to_linear(v);
    for (std::size_t i = 0; i < 3; ++i) channels[i].push_back(rgb[i]);
  }
  // Each channel has its own median, so the result may be a colour that no single texel has.
  return engine::Color::linear_rgba(channel_median(channels[0]) * base.r, channel_median(channels[1]) * base.g,
                                    channel_median(channels[2]) * base.b);
}

engine::StandardMaterial cap_material(engine::Color colour) {
  engine::StandardMaterial m;
  // Only the three colour channels are taken over; alpha is set to 1 whatever the source had.
  m.base_color = engine::Color::linear_rgba(colour.r, colour.g, colour.b, 1.0f);
  m.perceptual_roughness = 0.95f;
  m.metallic = 0.0f;
  m.reflectance = 0.5f;
  m.double_sided = true;
  m.cull_mode = std::nullopt;
  return m;
}

}  // namespace skarvendel_host::app::first_person
