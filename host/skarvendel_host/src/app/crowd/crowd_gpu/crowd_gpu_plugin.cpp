/*
 * Decides from the environment whether the host adds the GPU crowd, and wires the crowd into the
 * app. build lets the parts of the crowd register their own systems; the one system added here
 * directly is present_actors, ordered behind prepare_models so that it works from what the
 * registry prepared in the same frame.
 */
#include "app/crowd/crowd_gpu/crowd_gpu_plugin.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "app/crowd/crowd_gpu/actor_passes.hpp"
#include "app/crowd/crowd_gpu/gameplay.hpp"
#include "app/crowd/crowd_gpu/present.hpp"
#include "app/crowd/crowd_gpu/readiness.hpp"
#include "app/crowd/crowd_gpu/registry.hpp"
#include "app/crowd/v2a_impostor/v2a_impostor.hpp"
#include "app/world/entities/clips.hpp"
#include "app/frame/env_switch.hpp"

namespace skarvendel_host::app::crowd_gpu {

bool gpu_crowd_enabled(const char* model_stress_gpu, const char* gpu_crowd, const char* experimental_gpu_crowd) {
  if (model_stress_gpu && std::string_view(model_stress_gpu) == "1") return true;
  // A set SKARVENDEL_GPU_CROWD hides the experimental variable even when it says off: "0" together
  // with an experimental "1" gives false.
  return parse_env_bool(gpu_crowd ? gpu_crowd : experimental_gpu_crowd, false);
}

bool gpu_crowd_enabled() {
  return gpu_crowd_enabled(std::getenv("SKARVENDEL_MODEL_STRESS_GPU"), std::getenv("SKARVENDEL_GPU_CROWD"),
                           std::getenv("SKARVENDEL_EXPERIMENTAL_GPU_CROWD"));
}

void CrowdGpuPlugin::build(engine::App& app) {
  // The crowd draws its bake's frames as they are, and the models it takes over show the same frames.
  app.insert_resource(entities::ClipFrameGrid{std::string(v2a_impostor::kAssetSource), bake::kBakeFramesPerSecond});
  add_crowd_preparation(app);
  app.add_systems(
      engine::Update,
      ecs::system(&present_actors, "skarvendel_host::app::crowd_gpu::present_actors").after(&prepare_models));
  add_crowd_passes(app);
  add_crowd_readiness(app);
  gameplay::add_crowd_gameplay(app);
}

}  // namespace skarvendel_host::app::crowd_gpu
