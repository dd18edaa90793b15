/*
 * Turns the renderer's adapter record into a GPU description and hands its context to the crash
 * reporter. The plugin's finish step reads the adapter from the main world, passes the context on
 * as JSON and then stores the description as a resource; without a named adapter it does neither.
 */
#include "app/host/program/gpu_report.hpp"

#include <fmt/format.h>

#include "crash/report.hpp"

namespace skarvendel_host::gpu_report {

// The width of 6 counts the "0x" prefix, so 5 becomes "0x0005"; a longer id is not cut.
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
  d.tags = {{"gpu.name", c.name}, {"gpu.vendor_id", c.vendor_id}, {"gpu.backend", c.api_type}};
  return d;
}

nlohmann::json gpu_context_json(const GpuContext& c) {
  nlohmann::json out = {{"name", c.name}, {"id", c.id}, {"vendor_id", c.vendor_id}, {"api_type", c.api_type}};
  if (c.driver_version) out["driver_version"] = *c.driver_version;
  for (const auto& [key, value] : c.extra) out[key] = value;
  return out;
}

void GpuReportPlugin::finish(engine::App& app) {
  if (auto d = describe_gpu(app.world().get_resource<engine::RenderAdapterInfo>())) {
    // A crash from here on carries the GPU context.
    crash::set_context("gpu", gpu_context_json(d->context));
    // Moved only after the JSON was built from it, since the move may empty its strings.
    app.insert_resource(std::move(*d));
  }
  crash::crash_if_requested();
}

}  // namespace skarvendel_host::gpu_report
