#pragma once
// The host's entry: the command line, the app assembly and the run.
//   return skarvendel_host::host_main(argc, argv);
// Exit codes: 0 when the game ended or the window was closed, 1 when the core could not start or the
// app ended with an error, 2 for a command-line error.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "engine/engine.hpp"
#include "app/frame/error.hpp"
#include "gpu/types.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host {

// The GPU back-ends the renderer may use. The GPU layer's override variable (SKARVENDEL_GPU_BACKEND)
// wins and nothing is probed. Otherwise the default Direct3D 12 adapter is asked for: one made by the
// vendor 0x8086 gets Direct3D 12 alone, every other case (another vendor, no adapter) all back-ends.
enum class BackendRule : std::uint8_t { Override, Direct3d12Only, AllBackends };
struct RenderBackendChoice {
  BackendRule rule = BackendRule::AllBackends;
  gpu::Backends backends;
  friend bool operator==(const RenderBackendChoice&, const RenderBackendChoice&) = default;
};
inline constexpr std::uint32_t kDirect3d12OnlyVendor = 0x8086;
// Every back-end of the GPU layer that draws on a device (the Null back-end only records, for tests).
inline constexpr gpu::Backends kAllDeviceBackends = gpu::Backends::vulkan();

// Asks for the default adapter of an instance restricted to Direct3D 12 (no fallback adapter, no
// surface), waiting for the answer, and releases both before it returns.
using Direct3d12AdapterProbe = std::function<std::optional<gpu::AdapterInfo>(gpu::PowerPreference)>;
// The probe of this GPU layer: it has no Direct3D 12 back-end, so there is never such an adapter.
std::optional<gpu::AdapterInfo> probe_direct3d12_adapter(gpu::PowerPreference preference);

RenderBackendChoice choose_render_backends(const std::optional<gpu::Backends>& override_backends,
                                           gpu::PowerPreference preference, const Direct3d12AdapterProbe& probe);

// Where compiled shaders and the driver's pipeline cache are kept between runs: skarvendel/pipelines.bin
// in the user's cache folder (an absolute XDG_CACHE_HOME, else ~/.cache); none without either.
std::optional<std::filesystem::path> host_pipeline_cache_path(const char* xdg_cache_home, const char* home);

// The engine's default plugin group with its render plugin set to the chosen back-ends and the pipeline
// cache file (other settings at their defaults), and the host's GPU report plugin directly after it.
engine::PluginGroup configure_render_plugin(engine::PluginGroup group,
                                            const Direct3d12AdapterProbe& probe = probe_direct3d12_adapter);

// Assembles the engine app: the default plugins with the window (headless when offscreen) and the
// host's top plugin, which starts the core. An error when the look cannot be built from the options (before
// the window opens) or the core could not start.
std::expected<std::unique_ptr<engine::App>, Error> build_host_app(const HostOptions& options,
                                                                  const std::filesystem::path& program_dir);
// The same with the look already built from the options.
std::expected<std::unique_ptr<engine::App>, Error> build_host_app(const HostOptions& options,
                                                                  const std::filesystem::path& program_dir,
                                                                  app::look::LookSettings look);

// The fixed frame rate of an offline capture: SKARVENDEL_CAPTURE_FPS (`env_value`) when it is a finite
// rate from 1 to 120 and the run is offscreen with a script; none otherwise.
std::optional<double> offline_capture_rate(const HostOptions& options, const char* env_value);

int host_main(int argc, char** argv);

// The program's folder: that of /proc/self/exe, else of argv[0].
std::filesystem::path program_folder(const char* argv0);

}  // namespace skarvendel_host
