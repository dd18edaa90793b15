#pragma once
// The GPU crowd module's plugin: the crowd skin material and its shaders, the registry's preparation of
// requested models (registry.hpp) and, after it in Update, the presentation of the crowd's actors
// (present.hpp), the readiness probes' extraction and judgement in the render world (readiness.hpp), and
// the gameplay step (gameplay.hpp): the takeover of sprite-drawn monsters with its hidden billboard
// material and phase hand-over recorder, and the periodic gameplay line. Needs
// the asset and glTF plugins; draws with the standard material's renderer when the
// app has one.
//   gpu_crowd_enabled  whether the host adds the plugin: SKARVENDEL_MODEL_STRESS_GPU exactly "1", or the GPU
//                      crowd switch SKARVENDEL_GPU_CROWD (else SKARVENDEL_EXPERIMENTAL_GPU_CROWD) on ("1", "on",
//                      "yes" or "true", trimmed, in any case; off when unset or anything else)
#include <string_view>

#include "engine/app/app.hpp"

namespace skarvendel_host::app::crowd_gpu {

// The rule on the three variables' values (null when unset).
bool gpu_crowd_enabled(const char* model_stress_gpu, const char* gpu_crowd, const char* experimental_gpu_crowd);
// The same on the process environment.
bool gpu_crowd_enabled();

struct CrowdGpuPlugin : engine::NamedPlugin<CrowdGpuPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::crowd_gpu::CrowdGpuPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::crowd_gpu
