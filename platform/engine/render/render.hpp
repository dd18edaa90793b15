#pragma once
// The render layer: a render sub-app with its own world, fed each frame from the main world.
//   app.add_plugins(RenderPlugin{{.backends = gpu::Backends::vulkan()}});
// RenderPlugin picks the back-end (SKARVENDEL_GPU_BACKEND overrides the settings' back-ends), creates
// the renderer, and adds the render sub-app: after the main schedules, ExtractSchedule copies what
// the frame draws out of the main world (RenderStartup runs once before the first), then Render runs
// the sets RenderSet::ExtractCommands ... Cleanup in order. The main world gets RenderAdapterInfo.
// Images (Assets<Image>) go to the GPU when added or changed; a change made with write_region uploads
// only its rectangles. A block-compressed image goes up compressed where the device takes its format,
// else decoded on the CPU to RGBA8 (BC1 to BC5; BC6H and BC7 images are then not shown). Meshes
// (Assets<Mesh>) go up when added or changed and their buffers are freed when removed; a mesh whose
// attributes differ in length or whose indices pass its vertices is refused with a warning. Each mesh
// also gets interleaved slices in the mesh allocator's shared slabs (mesh_allocator.hpp). A camera's
// Msaa sets its pass's samples. The render world's shared resources are in render_world.hpp. Windows with a RawWindowHandle get a swapchain (on the Null back-end every
// window gets a recording surface); a camera's target that is not there is skipped.
// Pipelines are compiled on a worker thread (GpuSettings::async_pipelines) and, with
// GpuSettings::pipeline_cache_path, kept on disk between runs (see gpu/renderer.hpp); a frame that
// takes a screenshot finishes the pipelines it needs first.
// RenderAssetUploadBudget (main world, unlimited by default) caps the bytes of images and meshes sent to
// the GPU in one frame: changes wait past it for the next frame in the order they arrived, and one
// larger than the whole budget goes alone in a frame of its own.
// Errors of the GPU (and validation messages, with GpuSettings::validation) go to the handler set
// with set_render_error_handler, which chooses to ignore them, stop rendering, or end the app; the
// default logs and ends the app on lost devices and exhausted memory.
// Main-world entities that the render world mirrors map to their render entities (MainEntity on the
// render side, RenderEntityMap to look up either way).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/app/app.hpp"
#include "engine/default_plugins.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/color.hpp"
#include "engine/window/window.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render/ui.hpp"
#include "gpu/renderer.hpp"

namespace engine::inline render {

using gpu::Backend;
using gpu::Backends;
using gpu::PowerPreference;

struct GpuSettings {
  Backends backends = Backends::vulkan();
  PowerPreference power_preference = PowerPreference::HighPerformance;
  bool validation = false;  // the validation layers, reported as RenderErrorKind::Validation
  // The file that keeps compiled shaders and the driver's pipeline cache between runs (none: memory).
  std::optional<std::filesystem::path> pipeline_cache_path = std::nullopt;
  // Pipelines compiled on a worker thread, so that no frame waits for one (off: in the frame).
  bool async_pipelines = true;
};

// Resource: the bytes of render assets (image texels, mesh vertices and indices) uploaded per frame;
// none: every change goes up in the frame it arrives.
struct RenderAssetUploadBudget {
  std::optional<std::uint64_t> bytes_per_frame;
  static RenderAssetUploadBudget unlimited() { return {}; }
  static RenderAssetUploadBudget bytes(std::uint64_t n) { return {n}; }
  friend bool operator==(const RenderAssetUploadBudget&, const RenderAssetUploadBudget&) = default;
};

struct RenderAdapterInfo {
  std::string name, driver;
  std::uint32_t vendor_id = 0, device_id = 0;
  Backend backend = Backend::Null;
  std::string driver_name = {}, driver_info = {};  // the two parts of `driver`
};

// Main-world resource: the renderer's memory report (reserved and used bytes, the device's heaps with
// their budget and usage where it reports them); none when there is no renderer.
struct RenderMemory {
  std::function<std::optional<gpu::MemoryReport>()> query;
};

enum class RenderErrorKind : std::uint8_t { Internal, OutOfMemory, Validation, DeviceLost };
struct RenderError {
  RenderErrorKind kind = RenderErrorKind::Internal;
  std::string message;
};
enum class RenderErrorPolicy : std::uint8_t { Ignore, StopRendering, Shutdown };
using RenderErrorHandler = std::function<RenderErrorPolicy(const RenderError&, ecs::World&)>;
void set_render_error_handler(App& app, RenderErrorHandler handler);
RenderErrorPolicy default_render_error_policy(const RenderError& error, ecs::World& main_world);

// On render-world entities: the main-world entity they mirror.
struct MainEntity {
  ecs::Entity entity{};
  friend bool operator==(const MainEntity&, const MainEntity&) = default;
};
// Render-world resource: main entity to render entity, for the entities extracted this frame.
struct RenderEntityMap {
  std::unordered_map<std::uint64_t, ecs::Entity> to_render;
  std::optional<ecs::Entity> get(ecs::Entity main) const {
    auto it = to_render.find(main.bits);
    if (it == to_render.end()) return std::nullopt;
    return it->second;
  }
};

// Render-world resource during extraction and rendering: the main world of this frame.
struct MainWorld {
  ecs::World* world = nullptr;
};

// Render-world resource: the renderer (null when none could be created).
struct RenderDevice {
  std::shared_ptr<gpu::Renderer> renderer;
  gpu::Renderer* operator->() const { return renderer.get(); }
};

struct RenderPlugin : NamedPlugin<RenderPlugin> {
  static constexpr std::string_view kName = "engine::render::RenderPlugin";
  GpuSettings settings;
  RenderPlugin() = default;
  explicit RenderPlugin(GpuSettings s) : settings(s) {}
  void build(App& app) override;
};

// The renderer of an app with the render plugin (for tests and tools); null without one.
gpu::Renderer* app_renderer(App& app);

// Every program that includes this header gets Input, Window, Asset, Image and Mesh (where not there
// yet), then Render, Camera, Ui and Screenshot in default_plugins().
namespace detail {
void add_render_default_plugins(PluginGroup& group);
inline const bool kRenderDefaultPlugins = register_default_plugins(300, &add_render_default_plugins);
}  // namespace detail

}  // namespace engine::inline render
