#pragma once
// The environment details' shared asset set: eleven materials and twenty-eight meshes made from code (no files read),
// built once per filling of the level art application's slot (EnvApplication::detail_assets) and handed to the
// placers as a copy of the record of handles.
//   build_box_mesh         one triangle-list mesh of oriented boxes (six faces of four vertices each, face
//                          normals, texture coordinates following the box's size)
//   build_pier_boxes       a column of stacked blocks: base, seven courses and a cap; broken, the two upper
//                          courses are narrower and shifted, one turned slightly, and the cap is left off
//   build_arch_boxes       an arched frame: per side a jamb and five segments along the arch curve
//   chip_scatter_boxes     a disc of small chips on a 7 x 7 jittered lattice
//   debris_boxes           a heap of seven masonry pieces, each resting on y = 0
//   masonry_course_boxes   a bay's two side walls and six brick courses in running bond on its back wall
#include <cstdint>
#include <span>
#include <vector>

#include "app/look/v2a_env_art/details_layout.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::v2a_env_art {

engine::Mesh build_box_mesh(std::span<const BoxEntry> boxes);
std::vector<BoxEntry> build_pier_boxes(bool broken);
std::vector<BoxEntry> build_arch_boxes(float half_width, float spring_height, float rise, float depth);
std::vector<BoxEntry> chip_scatter_boxes();
std::vector<BoxEntry> debris_boxes(std::uint32_t variant);
std::vector<BoxEntry> masonry_course_boxes();
// The pointed glass pane of the lancet window: five vertices at z = 0.02 facing +Z, three triangles.
engine::Mesh lancet_glass_mesh();

struct EnvironmentDetailAssets {
  engine::Handle<engine::Mesh> hooked_stand, upright_block, bracket_basket, flat_block, chip_scatter, lancet_frame,
      lancet_glass;
  engine::Handle<engine::StandardMaterial> iron, flame_warm, flame_hot, crimson_glass, moonlight_glass;
  engine::Handle<engine::Mesh> block_column, broken_block_column, opening_lintel, arch_wide, arch_medium, arch_small;
  std::vector<engine::Handle<engine::Mesh>> debris_variants;  // three heaps
  engine::Handle<engine::Mesh> fallen_timbers;
  engine::Handle<engine::StandardMaterial> stone, timber, soot;
  engine::Handle<engine::Mesh> masonry_courses, bay_floor, bay_shell;
  engine::Handle<engine::StandardMaterial> ember, ember_deep;
  // The houses' details: the forge's ember heap, the cathedral's lancet reveal, the doorway chamber's
  // returns and threshold (a unit box: x -0.5..0.5, y 0..1, z -1..0) and the votive basket's cores.
  engine::Handle<engine::Mesh> ember_heap, lancet_reveal, chamber_returns, votive_core_cottage, votive_core_cathedral;
  // The physical light fixtures: a wall bracket and basket (`bracket_basket`) with a flame core, and the
  // torch's own bracket, flame and flame material.
  engine::Handle<engine::Mesh> fixture_flame, torch_bracket, torch_flame;
  engine::Handle<engine::StandardMaterial> flame_torch;
};

// Adds every asset of the set to its store; the same geometry and materials on every call.
EnvironmentDetailAssets build_environment_detail_assets(engine::Assets<engine::Mesh>& meshes,
                                                        engine::Assets<engine::StandardMaterial>& materials);

}  // namespace skarvendel_host::app::v2a_env_art
