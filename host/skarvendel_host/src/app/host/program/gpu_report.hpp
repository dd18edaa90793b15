#pragma once
// `GpuReportPlugin`, placed directly after the engine's render plugin when the host app is assembled, so
// that it runs once the renderer has chosen its adapter. Its build registers nothing; its finish step
// describes the GPU for crash reports: the GPU context (name, driver version, device and vendor ids as
// "0x" and at least four lowercase hex digits, API type, and the driver's name as the extra entry
// "driver") and the tags "gpu.name", "gpu.vendor_id" and "gpu.backend", kept in the main world as
// `GpuDescription` for the crash report to carry, and hands the context to the run's crash report.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.hpp"
#include "engine/render/render.hpp"

// The namespace is not `gpu`, which would hide the GPU layer's `::gpu` inside the host's namespace.
namespace skarvendel_host::gpu_report {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

struct GpuContext {
  std::string name;
  std::optional<std::string> driver_version;  // the driver's information text, when there is one
  std::string id, vendor_id, api_type;
  TextPairs extra;
};

struct GpuDescription {
  GpuContext context;
  TextPairs tags;  // in the order a crash report sets them
};

// "0x10de", "0x0005": at least four lowercase hex digits.
std::string gpu_id_text(std::uint32_t id);
// "vulkan" or "noop".
std::string_view backend_name(engine::Backend backend);
// The description of the renderer's adapter; none without an adapter (no renderer was made).
std::optional<GpuDescription> describe_gpu(const engine::RenderAdapterInfo* adapter);
// The context as a crash report's "gpu" member: name, id, vendor_id, api_type, driver_version and the extras.
nlohmann::json gpu_context_json(const GpuContext& context);

struct GpuReportPlugin : engine::NamedPlugin<GpuReportPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::gpu::GpuReportPlugin";
  void build(engine::App&) override {}
  void finish(engine::App& app) override;
};

}  // namespace skarvendel_host::gpu_report
