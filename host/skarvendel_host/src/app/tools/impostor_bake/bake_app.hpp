#pragma once
// The bake app of the baking mode: one offscreen scene in which the model stands once for every cell of
// a clip's sheet (8 facings x the most frames per clip), posed per clip and captured whole.
//   run_bake_app(job, validation): a windowless app on the GPU (SKARVENDEL_GPU_BACKEND may choose), with
//     the validation layers where asked, updated at most every 16 ms until the bake ends; its exit
//     status (0 success, 1 failure).
//   spawn_bake_scene, drive_impostor_bake: the start-up and per-update systems.
//   prepare_bake_materials: every named material of every copy replaced by a double-sided copy (with the
//     variant's texture), once every copy has its meshes.
//   on_bake_capture(bake, image, now): checks a captured sheet cell by cell, retries an empty cell up to
//     12 times at least 750 ms apart, fails on a covered pixel within 4 pixels of a cell's border, and
//     saves the clip's sheet (cropped by assemble_clip_atlas to its frame count).
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/tools/impostor_bake/bake_job.hpp"
#include "engine/animation/graph.hpp"
#include "engine/asset/image.hpp"
#include "engine/engine.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::impostor_bake {

inline constexpr std::uint32_t kSettleUpdates = 5;
inline constexpr std::uint8_t kEmptyRetries = 12;
inline constexpr auto kRetryDelay = std::chrono::milliseconds(750);
inline constexpr std::uint32_t kCellMargin = 4;

struct ClipAnimation {
  engine::Handle<engine::AnimationGraph> graph;
  std::uint32_t node = 0;
  float duration = 0.0f;
};

// The bake systems' own state, empty when the app starts.
struct BakeState {
  engine::Handle<engine::Image> target;
  std::optional<engine::Handle<engine::Gltf>> model;
  std::vector<ecs::Entity> instances;  // facing-major: facing x frames + column
  std::vector<ecs::Entity> players;
  std::vector<v2a_impostor::ImpostorClipEntry> clip_entries;
  std::optional<std::string> pending_error;
  std::optional<std::chrono::steady_clock::time_point> retry_deadline;
  std::map<std::string, engine::Handle<engine::Image>> override_images;
  std::map<std::string, ClipAnimation> clip_animations;
  std::size_t current_clip = 0;
  std::uint32_t frames_since_posing = 0;
  bool materials_prepared = false;
  bool capture_in_flight = false;
  std::uint8_t empty_captures = 0;
  std::optional<int> exit_status;  // set when the bake ends
};

struct ImpostorBake {
  ImpostorBakeJob job;
  BakeState state;
};

int run_bake_app(ImpostorBakeJob job, bool validation = false);

void spawn_bake_scene(ecs::World& world);
void drive_impostor_bake(ecs::World& world);
// True once done (materials prepared set) or failed (pending error set); false: try again next update.
bool prepare_bake_materials(ecs::World& world, ImpostorBake& bake);
engine::Handle<engine::StandardMaterial> clone_bake_material(ecs::World& world, const ImpostorBake& bake,
                                                             const engine::Handle<engine::StandardMaterial>& source,
                                                             const std::string& material_name);
bool materials_pending(const ecs::World& world, const std::vector<ecs::Entity>& meshes);

void on_bake_capture(ImpostorBake& bake, const engine::Image& image, std::chrono::steady_clock::time_point now);
// The left `frames` cells of every facing row of a capture, as a new image frames x cell wide.
engine::Image assemble_clip_atlas(const engine::Image& capture, std::uint32_t frames, std::uint32_t cell);

}  // namespace skarvendel_host::app::impostor_bake
