/*
 * Turns GPU memory readings into the pool's budget, once at the start and then as a cap that
 * follows the load. A reading becomes a VideoMemoryReport; decide_texture_budget derives the base
 * budget from it, and init_texture_budget stores that in the pool and in the model-mip limits.
 * Afterwards check_video_memory measures at most once a second and passes the report to
 * apply_video_memory_pressure, which moves video_memory_cap. The last report stays in the pool,
 * where it decides how thorough the next query is. The remaining functions put reports into words
 * for the log.
 */
#include "app/world/texture_pool/video_memory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/frame/log.hpp"
#include "app/world/texture_pool/heap_text_services.hpp"

namespace skarvendel_host::app::texture_pool {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::texture_pool";
// Bounds for the share taken from video memory: very small cards still get 96 MiB, large ones no
// more than 1536 MiB.
constexpr std::uint64_t kMinBudget = 96 * kMiB;
constexpr std::uint64_t kMaxBudget = 1536 * kMiB;
// Upper limit for a budget shown in the log, so that kNoBudget prints as 1073741824 MiB and not as
// the full 64-bit maximum.
constexpr std::uint64_t kShownAtMost = std::uint64_t{1} << 50;

// Here 0 means no limit, as in the model-mip limits; the pool itself uses kNoBudget for that.
std::string budget_text(std::uint64_t bytes) {
  return bytes == 0 ? std::string("none") : fmt::format("{} MiB", bytes / kMiB);
}

}  // namespace

std::optional<std::uint64_t> read_vram_override(const EnvLookup& env) {
  auto text = env("SKARVENDEL_VRAM_MB");
  if (!text) return std::nullopt;
  auto mib = model_mips::parse_env_u64(*text);
  // Zero would simulate a card without memory and counts as unset. The upper bound keeps the
  // multiplication below from overflowing 64 bits.
  if (!mib || *mib == 0 || *mib > kNoBudget / kMiB) return std::nullopt;
  return *mib * kMiB;
}

// Without a reading or without heaps the report keeps backend_state 2, "not reported". An override
// is recorded in any case but does not replace the measured values; the readers of the report
// choose between them.
VideoMemoryReport video_memory_from_gpu(const std::optional<gpu::MemoryReport>& memory, bool with_allocator,
                                        std::optional<std::uint64_t> override_bytes) {
  VideoMemoryReport r;
  r.override_bytes = override_bytes;
  if (!memory) return r;
  if (with_allocator) r.allocator_reserved = memory->reserved_bytes;
  if (memory->heaps.empty()) return r;
  r.unified = true;
  const gpu::MemoryHeap* chosen = nullptr;
  for (const gpu::MemoryHeap& h : memory->heaps) {
    // At most 16 heaps are looked at, which also limits the choice of heap and the unified flag to
    // those.
    if (r.heaps.size() == 16) break;
    r.heaps.push_back({memory->budget_query ? h.budget : std::nullopt, memory->budget_query ? h.usage : std::nullopt,
                       h.size, h.device_local});
    // Memory counts as unified only while each heap seen so far is device-local; one host heap
    // clears the flag for good.
    r.unified = r.unified && h.device_local;
    // The largest device-local heap stands for the card; of two equally large ones the later wins.
    if (h.device_local && (!chosen || h.size >= chosen->size)) chosen = &h;
  }
  if (!chosen) {
    r.backend_state = 0;
    r.source = "Vulkan device-local heap size";
    return r;
  }
  r.backend_state = 1;
  r.heap_size = chosen->size;
  if (memory->budget_query && chosen->budget) {
    r.budget = *chosen->budget;
    r.usage = chosen->usage;
    r.source = "VK_EXT_memory_budget";
  } else {
    // Without a reported budget the whole heap size takes its place and usage stays empty, so the
    // pressure check has to fall back on the allocator's figure.
    r.budget = chosen->size;
    r.source = "Vulkan device-local heap size";
  }
  return r;
}

// Sizes are cut to whole MiB and absent values left out, giving for example "heap 0: device-local
// 8192 MiB, budget 7400 MiB, used 900 MiB".
std::string format_memory_heap(std::size_t index, const MemoryHeapInfo& heap) {
  std::string text =
      fmt::format("heap {}: {} {} MiB", index, heap.device_local ? "device-local" : "host", heap.size / kMiB);
  if (heap.budget) text += fmt::format(", budget {} MiB", *heap.budget / kMiB);
  if (heap.usage) text += fmt::format(", used {} MiB", *heap.usage / kMiB);
  return text;
}

std::string describe_video_memory(const VideoMemoryReport& r) {
  std::string text;
  auto usage_part = [&] {
    if (r.usage) text += fmt::format(", {} MiB in use", *r.usage / kMiB);
  };
  if (r.override_bytes) {
    text = fmt::format("{} MiB (simulated by SKARVENDEL_VRAM_MB)", *r.override_bytes / kMiB);
    // Usage is a real measurement even when the size is simulated, so it is shown only if the
    // backend reported something.
    if (r.backend_state != 2) usage_part();
  } else if (r.backend_state == 2) {
    text = "not reported by this backend";
  } else {
    text = fmt::format("{} via {}", r.backend_state == 1 ? fmt::format("{} MiB budget", r.budget / kMiB) : "unknown",
                       r.source);
    if (r.heap_size) text += fmt::format(", {} MiB device-local heap", *r.heap_size / kMiB);
    if (r.unified) text += ", unified memory";
    usage_part();
  }
  if (r.allocator_reserved) text += fmt::format(", GPU layer allocator {} MiB", *r.allocator_reserved / kMiB);
  return text;
}

std::string describe_memory_heaps(const VideoMemoryReport& r) {
  // An empty result lets callers append the text without a check; otherwise it brings its own
  // leading space and brackets.
  if (r.backend_state == 2 || r.heaps.empty()) return {};
  std::string list;
  for (std::size_t i = 0; i < r.heaps.size(); ++i) {
    if (i > 0) list += "; ";
    list += describe_memory_heap(i, r.heaps[i]);
  }
  return " [" + list + "]";
}

TextureBudgetDecision decide_texture_budget(const VideoMemoryReport& report, std::uint64_t model_budget,
                                            bool budget_switch, const std::string& adapter) {
  TextureBudgetDecision d;
  d.model_budget = model_budget;
  const std::uint64_t video_memory = report.override_bytes.value_or(report.budget);
  std::string reason;
  // An explicit budget wins over any measurement: model_budget is kept as it came in.
  if (budget_switch) {
    reason = "SKARVENDEL_MODEL_TEXTURE_BUDGET_MB";
  } else if (report.override_bytes || report.backend_state == 1) {
    const double quarter = std::floor(static_cast<double>(video_memory) * 0.25);
    const std::uint64_t share = quarter >= 18446744073709551615.0 ? kNoBudget : static_cast<std::uint64_t>(quarter);
    // A quarter of the memory within the bounds: 4096 MiB gives 1024, 8192 MiB gives 2048 and is
    // cut to 1536, and 256 MiB gives 64 and is lifted to 96.
    const std::uint64_t cap = std::clamp(share, kMinBudget, kMaxBudget);
    // A limit already at or below the cap is kept, so this step can only tighten it. A model
    // budget of 0 means unlimited and therefore takes the cap.
    d.model_budget = model_budget != 0 && model_budget <= cap ? model_budget : cap;
    reason = d.model_budget < cap ? fmt::format(
                                        "25% of video memory would allow {} MiB; the low-memory profile "
                                        "keeps {} MiB",
                                        cap / kMiB, d.model_budget / kMiB)
                                  : std::string("25% of video memory");
  } else {
    reason = "system memory heuristic; the GPU does not report video memory";
  }
  // Translates "unlimited" from 0 to kNoBudget, so that taking the smallest of several budgets
  // works without a special case.
  d.base_budget = d.model_budget == 0 ? kNoBudget : d.model_budget;
  d.message = fmt::format("video memory: {}: {}; model texture budget {} ({})",
                          adapter.empty() ? std::string("unknown adapter") : adapter, describe_video_memory(report),
                          budget_text(d.model_budget), reason);
  return d;
}

void init_texture_budget(TexturePool& pool, model_mips::ModelTextureStats& stats, const VideoMemoryReport& report,
                         bool budget_switch, const std::string& adapter) {
  pool.budget_initialised = true;
  const TextureBudgetDecision d = decide_texture_budget(report, stats.limits.budget, budget_switch, adapter);
  // The old limit has been read by the decision above and is now replaced, so the model-mip module
  // and the pool work from the same figure.
  stats.limits.budget = d.model_budget;
  pool.base_budget = d.base_budget;
  module_logger(kModule)->info("{}", d.message);
  pool.report = report;
}

std::optional<std::string> apply_video_memory_pressure(TexturePool& pool, const VideoMemoryReport& report) {
  // A simulated size cannot be compared with real usage, and without a budget or any usage figure
  // there is nothing to compare, so the cap stays as it is.
  if (report.override_bytes || report.backend_state != 1 || (!report.usage && !report.allocator_reserved))
    return std::nullopt;
  const std::uint64_t p = report.budget / 100;
  const std::uint64_t used = report.usage ? *report.usage : *report.allocator_reserved;
  const std::uint64_t old = effective_budget(pool);
  // Above 90% the cap falls to what is resident now less the excess over 85%. With a budget of
  // 8000 MiB, 7600 in use and 1400 resident, the excess is 800 and the cap becomes 600 MiB. An
  // existing lower cap is kept.
  if (used > 90 * p) {
    const std::uint64_t over = used - 85 * p;
    const std::uint64_t cap = pool.resident_bytes > over ? pool.resident_bytes - over : 0;
    if (!pool.video_memory_cap || cap < *pool.video_memory_cap) pool.video_memory_cap = cap;
  } else if (used < 75 * p && pool.video_memory_cap) {
    const std::uint64_t raised = *pool.video_memory_cap + (75 * p - used) / 2;
    if (raised >= pool.base_budget)
      pool.video_memory_cap.reset();
    else
      pool.video_memory_cap = raised;
  }
  const std::uint64_t now_budget = effective_budget(pool);
  if (now_budget + 8 * kMiB >= old) return std::nullopt;
  std::string text =
      fmt::format("texture pool: video memory {} of {} MiB used; texture target {} -> {} MiB", used / kMiB,
                  report.budget / kMiB, std::min(old, kShownAtMost) / kMiB, now_budget / kMiB);
  module_logger(kModule)->warn("{}", text);
  return text;
}

void check_video_memory(TexturePool& pool, double now, const MeasureVideoMemory& measure) {
  if (now - pool.last_video_memory_check < 1.0) return;
  pool.last_video_memory_check = now;
  // A full query is wanted while there is no usage figure, since pressure then rests on the
  // allocator's total; it is made at most every five seconds.
  const bool want_full = !pool.report || pool.report->backend_state == 2 || !pool.report->usage;
  VideoMemoryReport report;
  if (want_full && now - pool.last_full_query >= 5.0) {
    pool.last_full_query = now;
    report = measure(true);
  } else {
    report = measure(false);
    // The light query brings no allocator figure, so the last known one is carried over; otherwise
    // pressure would have nothing to go by between full queries on devices that report no usage.
    report.allocator_reserved = pool.report ? pool.report->allocator_reserved : std::nullopt;
  }
  apply_video_memory_pressure(pool, report);
  pool.report = std::move(report);
}

}  // namespace skarvendel_host::app::texture_pool
