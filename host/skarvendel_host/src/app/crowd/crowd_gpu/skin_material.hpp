#pragma once
// The crowd skin material: the standard material extended by CrowdSkinExtension, which binds a model's
// pose buffer (binding 100: the baked 4x4 matrices, frame after frame, `slots per frame` of them each)
// and its layout (binding 101: slots per frame, the skin's first slot, the rigid node's slot, unused).
// Its vertex stages pose every vertex from that buffer at the pose code in the low 16 bits of the part
// entity's engine::MeshTag (last frame's code in the high 16 bits, for motion vectors), then place it by
// the entity's transform; lighting and fragment work stay the standard material's. Crowd meshes carrying
// CrowdJointIndex and CrowdJointWeight (shader locations 8 and 9) get the skinned variant (the define
// CROWD_SKINNED: four weighted joints from the skin's first slot); other meshes the rigid one (the rigid
// node's slot).
//   crowd_pose_code(frame, step)      frame << 4 | step: step / 15 of the way from frame to frame + 1
//   crowd_mesh_tag(current, previous) the part's MeshTag
//   crowd_pose_entry, pose_matrix     the pose buffer as the shaders read it
//   deform_normal                     a normal moved by a pose as the vertex stages move it
//   add_crowd_material(app)           the shaders into the registry and the material plugin (with PBR)
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/app/app.hpp"
#include "engine/math/math.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/material_plugin.hpp"
#include "engine/render/storage_buffer.hpp"

namespace skarvendel_host::app::crowd_gpu {

inline constexpr std::string_view kCrowdVertexShader = "embedded://skarvendel_host/app/crowd_gpu/crowd.vert";
inline constexpr std::string_view kCrowdPrepassVertexShader =
    "embedded://skarvendel_host/app/crowd_gpu/crowd_prepass.vert";

// The crowd meshes' joint attributes, in place of the standard ones (shader locations 8 and 9).
inline constexpr engine::MeshVertexAttribute kCrowdJointIndex{"CrowdJointIndex", 0x6E19F5F1,
                                                              engine::VertexFormat::Uint16x4};
inline constexpr engine::MeshVertexAttribute kCrowdJointWeight{"CrowdJointWeight", 0x6E19F5F2,
                                                               engine::VertexFormat::Float32x4};
inline constexpr std::uint32_t kCrowdJointIndexLocation = 8, kCrowdJointWeightLocation = 9;

struct CrowdSkinExtension {
  engine::Handle<engine::ShaderStorageBuffer> crowd_poses;
  std::array<std::uint32_t, 4> crowd_layout{0, 0, 0, 0};
  static engine::MaterialShaders shaders() {
    const std::string vertex(kCrowdVertexShader), prepass(kCrowdPrepassVertexShader);
    return {.vertex = vertex,
            .prepass_vertex = prepass,
            .vertex_attributes = {
                {{kCrowdJointIndex, kCrowdJointIndexLocation}, {kCrowdJointWeight, kCrowdJointWeightLocation}},
                "CROWD_SKINNED"}};
  }
  void write_bindings(engine::MaterialBindings& b) const {
    b.storage(100, crowd_poses);
    b.uniform_value(101, crowd_layout);
  }
  friend bool operator==(const CrowdSkinExtension&, const CrowdSkinExtension&) = default;
};
using CrowdMaterial = engine::ExtendedMaterial<engine::StandardMaterial, CrowdSkinExtension>;

// The crowd form of another material extension E, for a pass an actor's model draws over its own mesh
// again (its occluded silhouette, its edge light): E's fragment stage, properties and bindings over the
// crowd skin's vertex stages, the pose buffer and layout moved to bindings 102 and 103 so that E keeps 100
// and 101.
inline constexpr std::uint32_t kCrowdFormPoseBinding = 102, kCrowdFormLayoutBinding = 103;
template <class E>
struct CrowdForm {
  E pass;
  engine::Handle<engine::ShaderStorageBuffer> crowd_poses;
  std::array<std::uint32_t, 4> crowd_layout{0, 0, 0, 0};
  static engine::MaterialShaders shaders() {
    engine::MaterialShaders s = E::shaders();
    const engine::MaterialShaders crowd = CrowdSkinExtension::shaders();
    s.vertex = crowd.vertex;
    s.prepass_vertex = crowd.prepass_vertex;
    s.vertex_attributes = crowd.vertex_attributes;
    s.defines.emplace_back("CROWD_POSE_BINDING", std::to_string(kCrowdFormPoseBinding));
    s.defines.emplace_back("CROWD_LAYOUT_BINDING", std::to_string(kCrowdFormLayoutBinding));
    return s;
  }
  void adjust_properties(engine::MaterialProperties& p) const {
    if constexpr (requires { pass.adjust_properties(p); }) pass.adjust_properties(p);
  }
  void write_bindings(engine::MaterialBindings& b) const {
    pass.write_bindings(b);
    b.storage(kCrowdFormPoseBinding, crowd_poses);
    b.uniform_value(kCrowdFormLayoutBinding, crowd_layout);
  }
  friend bool operator==(const CrowdForm&, const CrowdForm&) = default;
};
// The crowd form of `pass` over `base`, posed as the crowd material `skin` poses its part.
template <class E>
engine::ExtendedMaterial<engine::StandardMaterial, CrowdForm<E>> crowd_form(engine::StandardMaterial base, E pass,
                                                                            const CrowdMaterial& skin) {
  return {std::move(base), CrowdForm<E>{std::move(pass), skin.extension.crowd_poses, skin.extension.crowd_layout}};
}

inline constexpr std::uint32_t kCrowdBlendSteps = 15;  // the last step is the next frame itself

// Frame `frame` (below 4096) blended `step` fifteenths (0 to 15) towards the next.
constexpr std::uint16_t crowd_pose_code(std::uint32_t frame, std::uint32_t step) {
  return static_cast<std::uint16_t>(frame << 4 | (step & 15u));
}
constexpr std::uint32_t crowd_mesh_tag(std::uint16_t current, std::uint16_t previous) {
  return std::uint32_t{previous} << 16 | current;
}

// The pose buffer's entry of `slot` in `frame`, with `slots_per_frame` matrices a frame.
constexpr std::uint64_t crowd_pose_entry(std::uint32_t slots_per_frame, std::uint32_t frame, std::uint32_t slot) {
  return std::uint64_t{frame} * slots_per_frame + slot;
}

// The slot's matrix at a pose code, as the vertex stage blends it (column by column); entries past the
// buffer read its last one, as the shaders do. An empty buffer gives the identity.
engine::Mat4 pose_matrix(std::span<const engine::Mat4> poses, std::uint32_t slots_per_frame, std::uint32_t slot,
                         std::uint16_t code);

// The normal `n` moved by the upper 3x3 of `m` as the vertex stages move it: through the inverse transpose
// (the cofactor matrix over the determinant, so turned round when `m` mirrors), not normalised, as the
// engine's vertex stages leave their normals for the fragment stage to normalise after interpolation; when
// |det| is 1e-6 of the cube of its longest column's length or less (nearly singular whatever its scale), by
// the plain 3x3 product normalised; when that has a squared length of 1e-12 or less, `n` itself.
engine::Vec3 deform_normal(const engine::Mat4& m, engine::Vec3 n);

// Puts the crowd shaders into the shader registry (once is enough; again changes nothing).
void register_crowd_shaders();
// The shaders, Assets<CrowdMaterial> and, when the app draws standard materials, the crowd material's plugin.
void add_crowd_material(engine::App& app);

}  // namespace skarvendel_host::app::crowd_gpu
