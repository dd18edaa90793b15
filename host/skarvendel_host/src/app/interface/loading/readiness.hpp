#pragma once
// The asset readiness census of the loading screen: how many models of the level have spawned, which
// meshes and textures the scene uses and what failed to load (`take_census`, main world), and how many of
// those meshes and textures the render world has prepared (`GpuReadiness`, shared with the render world's
// `count_gpu_ready`, which answers a request one or more frames later).
//   ReadyWorld            on an entity whose scene copy finished spawning (observer `mark_ready_world`)
//   exchange_gpu_readiness  publishes the census's sets (a change starts a new request) and reads the
//                           answer; complete only when the render world answered the current request
//                           with every id prepared (always, without a render world); settled when the
//                           render world's last frame had no pipeline being compiled, drew no shadow map
//                           for the first time and had no scene texture left to read out (the first
//                           frames' one-time GPU work is done)
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/light.hpp"
#include "engine/pbr/material.hpp"
#include "engine/scene/scene.hpp"

namespace skarvendel_host::app::loading {

using MeshId = engine::AssetId<engine::Mesh>;
using ImageId = engine::AssetId<engine::Image>;

struct ReadyWorld {
  engine::AssetId<engine::Scene> scene;
};

// Ids in the order first added, each once.
template <class Id>
struct IdSet {
  std::vector<Id> order;
  std::unordered_set<Id> members;
  bool insert(const Id& id) {
    if (!members.insert(id).second) return false;
    order.push_back(id);
    return true;
  }
  bool contains(const Id& id) const { return members.contains(id); }
  std::size_t size() const { return order.size(); }
};

struct Census {
  std::uint64_t models_total = 0, models_ready = 0;
  IdSet<MeshId> meshes;
  IdSet<ImageId> textures;
  std::vector<std::string> failures;  // in the order found, each text once
  void fail(std::string text);
};

inline constexpr std::string_view kRejectedModelText = "a model whose path was rejected (see the log)";

// The base colour, normal map, metallic-roughness, occlusion and emissive images of a material.
void collect_material_textures(const engine::StandardMaterial& material, IdSet<ImageId>& textures);

Census take_census(ecs::World& world);

struct GpuReadiness {
  std::mutex mutex;
  std::vector<MeshId> meshes;
  std::vector<ImageId> textures;
  std::uint64_t request = 0, answered = 0;
  std::uint64_t meshes_ready = 0, textures_ready = 0;
  bool render_present = false;
  bool active = false;
  bool render_settled = true;
  std::vector<engine::ShadowViewsDrawn::View> shadow_views_seen;  // the render world's: drawn in its last frame, sorted
};
// The record as the main and the render world hold it.
struct SharedGpuReadiness {
  std::shared_ptr<GpuReadiness> record = std::make_shared<GpuReadiness>();
};

struct GpuAnswer {
  std::uint64_t meshes_ready = 0, textures_ready = 0;
  bool complete = false;
  bool sets_changed = false;  // the census differed from the last request (the stable count starts over)
  bool settled = false;
};
GpuAnswer exchange_gpu_readiness(GpuReadiness& record, const Census& census);
void deactivate_gpu_readiness(GpuReadiness& record);

// Hands the record to the render world and adds `count_gpu_ready` after its asset preparation; sets
// `render_present`. Nothing without a render world.
void add_gpu_readiness(engine::App& app, const SharedGpuReadiness& shared);

void mark_ready_world(ecs::On<engine::SceneInstanceReady> ready, ecs::Commands commands,
                      ecs::Query<const engine::SceneRoot&> roots);

}  // namespace skarvendel_host::app::loading
