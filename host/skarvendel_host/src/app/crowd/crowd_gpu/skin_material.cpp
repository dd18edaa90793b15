/*
 * Mirrors on the CPU how the crowd's vertex stages blend a pose and move a normal, and registers
 * the crowd shaders and material with the app. The two maths functions depend only on their
 * arguments.
 */
#include "app/crowd/crowd_gpu/skin_material.hpp"

#include <algorithm>
#include <cmath>

#include "engine/asset/asset.hpp"
#include "gpu/shader.hpp"

namespace skarvendel_host::app::crowd_gpu {

// Generated from shaders/ by the build.
void register_crowd_shader_sources(gpu::ShaderRegistry& registry);

engine::Mat4 pose_matrix(std::span<const engine::Mat4> poses, std::uint32_t slots_per_frame, std::uint32_t slot,
                         std::uint16_t code) {
  if (poses.empty()) return engine::Mat4::identity();
  // Code 37 is frame 2, step 5, so t is 1/3; with 10 slots a frame, slot 3 blends entries 23 and
  // 33.
  const std::uint32_t frame = code >> 4;
  const float t = static_cast<float>(code & 15u) / static_cast<float>(kCrowdBlendSteps);
  const std::uint64_t last = poses.size() - 1;
  const engine::Mat4& a = poses[std::min(crowd_pose_entry(slots_per_frame, frame, slot), last)];
  // In the final frame, frame + 1 lies past the end and is clamped to the buffer's last matrix,
  // whichever slot was asked for.
  const engine::Mat4& b = poses[std::min(crowd_pose_entry(slots_per_frame, frame + 1, slot), last)];
  auto mix = [t](engine::Vec4 x, engine::Vec4 y) { return x + (y - x) * t; };
  engine::Mat4 m;
  m.x_axis = mix(a.x_axis, b.x_axis);
  m.y_axis = mix(a.y_axis, b.y_axis);
  m.z_axis = mix(a.z_axis, b.z_axis);
  m.w_axis = mix(a.w_axis, b.w_axis);
  return m;
}

engine::Vec3 deform_normal(const engine::Mat4& m, engine::Vec3 n) {
  const engine::Vec3 c0 = m.x_axis.truncate(), c1 = m.y_axis.truncate(), c2 = m.z_axis.truncate();
  // The cross products are the cofactor matrix's columns, and c2 · (c0 × c1) is the determinant,
  // so one set serves both.
  const engine::Vec3 x = c1.cross(c2), y = c2.cross(c0), z = c0.cross(c1);
  const float det = c2.dot(z);
  // Nearly singular for its size: |det| against the cube of its longest column, so that a pose's overall
  // scale (a rig authored in centimetres) does not decide which rule a vertex takes.
  const float longest = std::max({c0.dot(c0), c1.dot(c1), c2.dot(c2)});
  // `longest` is a squared length, so times its root it is the cube. Scaling a pose by 100
  // multiplies both sides by a million.
  if (std::abs(det) > 0.000001f * longest * std::sqrt(longest)) return (x * n.x + y * n.y + z * n.z) * (1.0f / det);
  const engine::Vec3 f = c0 * n.x + c1 * n.y + c2 * n.z;
  if (f.dot(f) > 0.000000000001f) return f * (1.0f / f.length());
  return n;
}

void register_crowd_shaders() { register_crowd_shader_sources(gpu::ShaderRegistry::global()); }

void add_crowd_material(engine::App& app) {
  register_crowd_shaders();
  if (app.is_plugin_added(engine::MaterialPlugin<engine::StandardMaterial>::kName)) {
    if (!app.is_plugin_added(engine::MaterialPlugin<CrowdMaterial>::kName))
      app.add_plugins(engine::MaterialPlugin<CrowdMaterial>{});
  } else {
    engine::init_asset<CrowdMaterial>(app);
  }
}

}  // namespace skarvendel_host::app::crowd_gpu
