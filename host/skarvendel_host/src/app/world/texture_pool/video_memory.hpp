#pragma once
// Video memory for the texture pool: the measurement (from the GPU layer's memory report, or simulated
// with "SKARVENDEL_VRAM_MB"), the budgets derived from it once, the pressure cap re-measured every
// second, and the texts that describe a measurement in logs.
//   - Budget: 25 % of video memory, clamped to 96..1536 MiB, and never above the profile's model texture
//     budget; "SKARVENDEL_MODEL_TEXTURE_BUDGET_MB" keeps the profile's. Without a report the profile's
//     budget stays.
//   - Pressure: over 90 % of the reported budget in use, the pool's target falls so that use comes back
//     to 85 %; under 75 % it relaxes by half the room per check, and the cap goes once it reaches the
//     base budget. A simulated budget never sets the cap.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/world/texture_pool/texture_pool.hpp"
#include "gpu/renderer.hpp"

namespace skarvendel_host::app::texture_pool {

// "SKARVENDEL_VRAM_MB" as a positive whole number of MiB (trimmed, one leading "+" allowed), in bytes.
std::optional<std::uint64_t> read_vram_override(const EnvLookup& env);

// The GPU layer's report as a measurement: the largest device-local heap (the later one on equal sizes).
VideoMemoryReport video_memory_from_gpu(const std::optional<gpu::MemoryReport>& memory, bool with_allocator,
                                        std::optional<std::uint64_t> override_bytes);

std::string format_memory_heap(std::size_t index, const MemoryHeapInfo& heap);
std::string describe_video_memory(const VideoMemoryReport& report);
std::string describe_memory_heaps(const VideoMemoryReport& report);

struct TextureBudgetDecision {
  std::uint64_t model_budget = 0;  // the model texture budget (0: none)
  std::uint64_t base_budget = 0;   // the pool's (kNoBudget for none)
  std::string message;             // the INFO line
};
// model_budget: the profile's budget; budget_switch: "SKARVENDEL_MODEL_TEXTURE_BUDGET_MB" holds a number;
// adapter: "{name} ({backend})", empty when unknown.
TextureBudgetDecision decide_texture_budget(const VideoMemoryReport& report, std::uint64_t model_budget,
                                            bool budget_switch, const std::string& adapter);
// Sets the model texture budget and the pool's base budget once, logs them and keeps the report.
void init_texture_budget(TexturePool& pool, model_mips::ModelTextureStats& stats, const VideoMemoryReport& report,
                         bool budget_switch, const std::string& adapter);

// Step 3 of the per-second check: the pressure cap from one report; a WARN when the target falls by
// more than 8 MiB. Returns the WARN text, if any.
std::optional<std::string> apply_video_memory_pressure(TexturePool& pool, const VideoMemoryReport& report);
// The per-second check: measure(full) takes a report (full: with the allocator figure, at most every 5 s
// and only while the backend reports no usage).
using MeasureVideoMemory = std::function<VideoMemoryReport(bool full)>;
void check_video_memory(TexturePool& pool, double now, const MeasureVideoMemory& measure);

}  // namespace skarvendel_host::app::texture_pool
