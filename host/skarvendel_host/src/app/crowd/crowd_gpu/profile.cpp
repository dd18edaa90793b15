/*
 * Measures one system run at a time and folds the samples into a profile the caller owns, logging
 * mean and maximum when a window ends. Without the variable the start is empty, and record then
 * returns before it reads the clock or touches the profile.
 */
#include "app/crowd/crowd_gpu/profile.hpp"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "app/frame/log.hpp"

namespace skarvendel_host::app::crowd_gpu {

namespace {

std::atomic<std::uint64_t> clock_reads{0};

CrowdClock::time_point read_clock() {
  clock_reads.fetch_add(1, std::memory_order_relaxed);
  return CrowdClock::now();
}

}  // namespace

std::uint64_t crowd_profile_clock_reads() { return clock_reads.load(std::memory_order_relaxed); }

std::optional<CrowdClock::time_point> crowd_profile_start() {
  if (!std::getenv(kCrowdProfileVariable)) return std::nullopt;
  return read_clock();
}

void record(CrowdCpuProfile& profile, std::string_view system, std::optional<CrowdClock::time_point> start) {
  if (!start) return;
  record_until(profile, system, start, read_clock());
}

void record_until(CrowdCpuProfile& p, std::string_view system, std::optional<CrowdClock::time_point> start,
                  CrowdClock::time_point now) {
  if (!start) return;
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *start);
  // Checked before any field changes, so a throw leaves the profile as it was.
  if (elapsed.count() > 0 && p.total.count() > std::numeric_limits<std::int64_t>::max() - elapsed.count())
    throw std::overflow_error("overflow when adding durations");
  ++p.samples;
  p.total += elapsed;
  if (elapsed > p.maximum) p.maximum = elapsed;
  if (!p.window_start) p.window_start = *start;
  // The first window opens at its first sample's start, later ones at the end of the reporting
  // sample. Opened at 10.0 s, a sample ending at 11.9 s only adds, and one ending at 12.0 s
  // reports.
  if (now - *p.window_start < std::chrono::seconds(2)) return;
  auto log = module_logger(kCrowdLog);
  if (log->should_log(spdlog::level::info)) {
    const double mean_ms = std::chrono::duration<double>(p.total).count() * 1000.0 / static_cast<double>(p.samples);
    const double max_ms = std::chrono::duration<double>(p.maximum).count() * 1000.0;
    log->info("GPU crowd CPU: system={} samples={} mean_ms={:.3f} max_ms={:.3f}", system, p.samples, mean_ms, max_ms);
  }
  // The window restarts even when the log level hides the line.
  p.samples = 0;
  p.total = p.maximum = std::chrono::nanoseconds{0};
  p.window_start = now;
}

}  // namespace skarvendel_host::app::crowd_gpu
