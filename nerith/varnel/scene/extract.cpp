#include "varnel/scene/extract.hpp"

#include <spdlog/spdlog.h>

#include <atomic>

#include "varnel/scene/binder/records.hpp"

namespace varnel::scene::extract {

namespace {
std::atomic<bool> g_environment_warning{true};

bool same_light(const EnvironmentLightValue& a, const EnvironmentLightValue& b) {
  // Float comparisons: a NaN never matches.
  return a.intensity == b.intensity && a.image == b.image && a.rotation.x == b.rotation.x &&
         a.rotation.y == b.rotation.y && a.rotation.z == b.rotation.z && a.rotation.w == b.rotation.w;
}
}  // namespace

void extract_material_assets(ecs::MessageCursor<engine::AssetEvent<engine::StandardMaterial>>& cursor,
                             const ecs::Messages<engine::AssetEvent<engine::StandardMaterial>>& events,
                             const engine::Assets<engine::StandardMaterial>& materials,
                             binder::ExtractedMaterials& out) {
  using Kind = engine::AssetEvent<engine::StandardMaterial>::Kind;
  out.changed.clear();
  out.removed.clear();
  for (const auto* event : cursor.read(events)) {
    switch (event->kind) {
      case Kind::Added:
      case Kind::Modified:
        if (const auto* material = materials.get(event->id)) {
          out.copies.insert_or_assign(event->id, *material);
          out.changed.push_back(event->id);
        }
        break;
      case Kind::Removed:
        out.copies.erase(event->id);
        out.removed.push_back(event->id);
        break;
      case Kind::Unused:
      case Kind::LoadedWithDependencies: break;
    }
  }
}

void update_raytracing_instance_transforms(std::span<const MovedInstance> moved,
                                           binder::instances::SceneInstances& instances) {
  if (instances.instances().empty()) return;
  for (const auto& m : moved) {
    const auto* record = instances.record(m.entity);
    if (!record) continue;
    instances.transforms().set(record->slot, binder::instance_transform(m.world));
    instances.previous_frame_transforms().set(record->slot,
                                              binder::instance_transform(m.previous_world.value_or(m.world)));
  }
}

void extract_environment_map_light(std::span<const CameraEnvironment> cameras, ExtractedEnvironmentMapLight& out) {
  std::optional<EnvironmentLightValue> chosen;
  for (const auto& camera : cameras) {
    if (!camera.active) continue;
    const auto& candidate = camera.generated ? camera.generated : camera.prepared;
    if (!candidate) continue;
    if (!chosen) {
      chosen = candidate;
    } else if (!same_light(*chosen, *candidate) && g_environment_warning.exchange(false)) {
      spdlog::warn("{}", kMultipleEnvironmentLightsWarning);
    }
  }
  out.light = chosen;
}

}  // namespace varnel::scene::extract
