/*
 * Describes the adapter the renderer chose and stores the result as an app resource. Without an
 * adapter, or with an unnamed one, no resource is inserted.
 */
#include "gpu/gpu_report.hpp"

#include <fmt/format.h>

namespace skarvendel_host::gpu_report {

// The width of 6 includes the "0x": 26 gives "0x001a", and longer ids are not cut.
std::string gpu_id_text(std::uint32_t id) { return fmt::format("{:#06x}", id); }

std::string_view backend_name(engine::Backend backend) {
  return backend == engine::Backend::Vulkan ? "vulkan" : "noop";
}

std::optional<GpuDescription> describe_gpu(const engine::RenderAdapterInfo* adapter) {
  if (!adapter || adapter->name.empty()) return std::nullopt;
  GpuDescription d;
  GpuContext& c = d.context;
  c.name = adapter->name;
  if (!adapter->driver_info.empty()) c.driver_version = adapter->driver_info;
  c.id = gpu_id_text(adapter->device_id);
  c.vendor_id = gpu_id_text(adapter->vendor_id);
  c.api_type = backend_name(adapter->backend);
  if (!adapter->driver_name.empty()) c.extra.emplace_back("driver", adapter->driver_name);
  // The tags repeat context values, so they are built after those are set.
  d.tags = {{"gpu.name", c.name}, {"gpu.vendor_id", c.vendor_id}, {"gpu.backend", c.api_type}};
  return d;
}

void GpuReportPlugin::finish(engine::App& app) {
  if (auto d = describe_gpu(app.world().get_resource<engine::RenderAdapterInfo>())) app.insert_resource(std::move(*d));
}

}  // namespace skarvendel_host::gpu_report
