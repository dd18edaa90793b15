#pragma once
// `GpuReportPlugin`, placed directly after the engine's render plugin when the host app is assembled, so
// that it runs once the renderer has chosen its adapter. Its build registers nothing; the description
// of the GPU for crash reports joins it with the host's crash-report client.
#include "engine/engine.hpp"

// The namespace is not `gpu`, which would hide the GPU layer's `::gpu` inside the host's namespace.
namespace skarvendel_host::gpu_report {

struct GpuReportPlugin : engine::NamedPlugin<GpuReportPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::gpu::GpuReportPlugin";
  void build(engine::App&) override {}
};

}  // namespace skarvendel_host::gpu_report
