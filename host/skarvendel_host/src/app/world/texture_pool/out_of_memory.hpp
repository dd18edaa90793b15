#pragma once
// Out-of-video-memory handling. The render-error handler that the model-mip plugin installs first
// writes the low-video-memory marker for a real out-of-memory error (so that the next launch starts with
// the low-memory texture profile), then lets the texture pool recover in place: the pool's target drops
// to half of what is resident (at least 24 MiB), textures may shrink to 32 px, a forced pass drops
// levels and uploads recent images again. Up to six errors within 60 s are absorbed (one arriving before
// the forced pass only counts); validation errors within 10 s of a recovery are ignored. Anything else
// ends the application with exit code 1 after the advice texts.
// "SKARVENDEL_INJECT_OOM" = "start[,interval[,count]]" injects out-of-memory errors (marked
// " (injected)", never writing the marker) for tests.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/world/texture_pool/texture_pool.hpp"
#include "engine/render/render.hpp"

namespace skarvendel_host::app::texture_pool {

inline constexpr std::string_view kInjectedMessage = "injected by SKARVENDEL_INJECT_OOM";
inline constexpr std::string_view kMarkerContent =
    "The graphics card ran out of video memory; delete this file to use full V2A textures again.\n";

enum class PoolErrorResult : std::uint8_t { Ignore, NotHandled };

// The pool's step for one device error at time `now`. fresh: a report taken for this error, if any;
// marker: the marker path when this error wrote it.
PoolErrorResult handle_texture_pool_oom(const engine::RenderError& error, TexturePool* pool, double now,
                                        std::optional<VideoMemoryReport> fresh,
                                        const std::optional<std::filesystem::path>& marker);

// Writes the marker (creating its folders); false when that fails.
bool write_low_video_memory_marker(const std::filesystem::path& path);

// The handler's message when the pool cannot absorb an out-of-memory error.
std::string out_of_memory_advice(const model_mips::ModelTextureStats* stats, bool marker_written);

// Main-world resource: the simulated video memory ("SKARVENDEL_VRAM_MB"), read when the pool's plugin
// is built.
struct VideoMemorySettings {
  std::optional<std::uint64_t> override_bytes;
};
// A measurement through the renderer's memory report; none without a renderer.
std::optional<VideoMemoryReport> measure_video_memory(const ecs::World& world, bool full);

// The whole handler over the main world: marker, pool, then the advice and the quit (exit code 1).
engine::RenderErrorPolicy handle_render_error(const engine::RenderError& error, ecs::World& world,
                                              const std::optional<std::filesystem::path>& marker_path);

struct OomInjection {
  double start = 0;
  double interval = INFINITY;
  std::uint32_t count = 1;
  friend bool operator==(const OomInjection&, const OomInjection&) = default;
};
std::optional<OomInjection> read_oom_injection(const std::optional<std::string>& value);
// How many injections are due at `elapsed`, given `made` so far: 0 or 1.
bool oom_injection_due(const OomInjection& schedule, std::uint32_t made, double elapsed);

// Main-world resource: the installed handler, so that injected errors take the same road.
struct RenderErrorHandlerCopy {
  engine::RenderErrorHandler handler;
};

}  // namespace skarvendel_host::app::texture_pool
