/*
 * Turns render errors into a decision to carry on or to quit. The handler first writes the marker
 * for a genuine out-of-memory error, then takes a fresh memory report and offers the error to the
 * texture pool. The pool only lowers its cap and sets `force`; the shrinking itself happens later,
 * in `update_texture_pool`. An error the pool does not take is logged, with advice when memory ran
 * out, and ends in a shutdown. The last functions parse the injection schedule and tell when the
 * next simulated error is due.
 */
#include "app/world/texture_pool/out_of_memory.hpp"

#include <fmt/format.h>

#include <charconv>
#include <fstream>
#include <system_error>

#include "app/world/texture_pool/video_memory.hpp"
#include "engine/time/time.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::texture_pool {

namespace {

constexpr std::string_view kPoolModule = "skarvendel_host::app::texture_pool";
constexpr std::string_view kMipsModule = "skarvendel_host::app::model_mips";
// The test runs before the new error is stored, so six are absorbed inside the window and the
// seventh is refused.
constexpr std::size_t kErrorsAllowed = 6;
constexpr double kWindowSecs = 60;
constexpr double kGraceSecs = 10;
constexpr std::uint64_t kMinCap = 24 * kMiB;
// Bounds the old target in the log text only; the budget arithmetic does not use it.
constexpr std::uint64_t kShownAtMost = std::uint64_t{1} << 50;

std::string_view kind_name(engine::RenderErrorKind kind) {
  switch (kind) {
    case engine::RenderErrorKind::Internal: return "Internal";
    case engine::RenderErrorKind::OutOfMemory: return "OutOfMemory";
    case engine::RenderErrorKind::Validation: return "Validation";
    case engine::RenderErrorKind::DeviceLost: return "DeviceLost";
  }
  return "Internal";
}

// std::from_chars takes no leading plus, so it is skipped by hand. The whole text has to be
// consumed: "+2.5" gives 2.5, "5s" gives none.
std::optional<double> parse_seconds(std::string_view s) {
  if (s.empty()) return std::nullopt;
  double v = 0;
  const char* first = s.data();
  if (*first == '+') ++first;
  auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The range is tested after each digit, so the 64-bit value cannot overflow however long the text
// is: "4294967295" passes, "4294967296" gives none.
std::optional<std::uint32_t> parse_count(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

PoolErrorResult handle_texture_pool_oom(const engine::RenderError& error, TexturePool* pool, double now,
                                        std::optional<VideoMemoryReport> fresh,
                                        const std::optional<std::filesystem::path>& marker) {
  if (!pool || !pool->enabled) return PoolErrorResult::NotHandled;
  auto log = module_logger(kPoolModule);
  if (error.kind == engine::RenderErrorKind::OutOfMemory) {
    // The forced pass requested by an earlier error has not run yet, so the lowered cap had no
    // effect so far. Halving again would punish the same shortage twice.
    if (pool->force) {
      pool->absorbed_errors += 1;
      return PoolErrorResult::Ignore;
    }
    // An error exactly 60 s old no longer counts, and the negated comparison also removes a NaN
    // time.
    std::erase_if(pool->out_of_memory_times, [&](double t) { return !(now - t < kWindowSecs); });
    if (pool->out_of_memory_times.size() >= kErrorsAllowed) {
      log->error(
          "texture pool: the graphics card ran out of video memory {} times in {} s even with smaller textures; "
          "giving up. {}",
          pool->out_of_memory_times.size() + 1, kWindowSecs, texture_pool_summary(*pool));
      return PoolErrorResult::NotHandled;
    }
    pool->out_of_memory_times.push_back(now);
    // Read before the cap changes, because the new cap and the log line both need the former
    // target.
    const std::uint64_t old = effective_budget(*pool);
    // With 1000 MiB resident and a target of 800 MiB the candidate is 400 MiB. With 30 MiB
    // resident half would be 15, so the floor of 24 MiB applies.
    const std::uint64_t candidate = std::max(std::min(pool->resident_bytes, old) / 2, kMinCap);
    // Only a lower value replaces the cap, so repeated errors never loosen it.
    if (!pool->out_of_memory_cap || candidate < *pool->out_of_memory_cap) pool->out_of_memory_cap = candidate;
    pool->minimum_side = 32;
    // Makes `gate_texture_pool_pass` open the next pass without waiting for its one-second
    // interval.
    pool->force = true;
    pool->grace_end = now + kGraceSecs;
    pool->out_of_memory_count += 1;
    const bool injected = error.message == kInjectedMessage;
    std::string memory = fresh ? describe_video_memory(*fresh) : std::string("unknown");
    if (fresh) memory += describe_memory_heaps(*fresh);
    log->warn(
        "texture pool: graphics card out of video memory{}; recovering ({} of {} allowed per {} s): texture target "
        "{} -> {} MiB, smaller textures from now on, recent uploads redone. {}. Video memory: {}{}",
        injected ? " (injected)" : "", pool->out_of_memory_times.size(), kErrorsAllowed, kWindowSecs,
        std::min(old, kShownAtMost) / kMiB, effective_budget(*pool) / kMiB, texture_pool_summary(*pool), memory,
        marker ? fmt::format(". The next launch starts with smaller textures ({})", marker->string()) : std::string());
    // Moved into the pool only after the log text has been built from it.
    if (fresh) pool->report = std::move(fresh);
    return PoolErrorResult::Ignore;
  }
  // A resource that failed to allocate can surface later as a validation error. The end of the
  // grace period is exclusive.
  if (error.kind == engine::RenderErrorKind::Validation && now < pool->grace_end) {
    pool->absorbed_errors += 1;
    log->warn(
        "texture pool: ignoring a render validation error within {} s of an out-of-memory recovery (a resource that "
        "failed to allocate)",
        kGraceSecs);
    return PoolErrorResult::Ignore;
  }
  return PoolErrorResult::NotHandled;
}

bool write_low_video_memory_marker(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(kMarkerContent.data(), static_cast<std::streamsize>(kMarkerContent.size()));
  // Closing flushes the buffer, so a write failure may show up only here; the stream is tested
  // afterwards. A failed open also ends as false, since it sets the fail state.
  out.close();
  return static_cast<bool>(out);
}

std::string out_of_memory_advice(const model_mips::ModelTextureStats* stats, bool marker_written) {
  const std::uint64_t bytes = stats ? stats->bytes_on_gpu : 0;
  const std::size_t images = stats ? stats->bytes.size() : 0;
  const model_mips::ModelTextureLimits low{640 * kMiB, 256, 1024};
  // When the low limits are already in force, the next launch would bring no further reduction, so
  // the sentence promising it is left out. Without statistics the sentence stays and the figures
  // read 0.
  const bool low_already = stats && stats->limits == low;
  return fmt::format(
      "The graphics card ran out of video memory (model textures: {} MiB in {} textures). {}Close other programs "
      "that use the GPU, lower the resolution, or reduce V2A texture memory further, for example "
      "SKARVENDEL_MODEL_TEXTURE_BUDGET_MB=384 or SKARVENDEL_SCENERY_TEXTURE_MAX=128.",
      bytes / kMiB, images, marker_written && !low_already ? "The next launch uses smaller V2A textures. " : "");
}

// Gives none unless the memory query and the adapter info are both present and the query delivers
// a report. The settings resource is optional and only supplies the override.
std::optional<VideoMemoryReport> query_video_memory(const ecs::World& world, bool full) {
  const auto* memory = world.get_resource<engine::RenderMemory>();
  if (!memory || !memory->query || !world.get_resource<engine::RenderAdapterInfo>()) return std::nullopt;
  auto report = memory->query();
  if (!report) return std::nullopt;
  const auto* settings = world.get_resource<VideoMemorySettings>();
  return video_memory_from_gpu(report, full, settings ? settings->override_bytes : std::nullopt);
}

engine::RenderErrorPolicy handle_render_error(const engine::RenderError& error, ecs::World& world,
                                              const std::optional<std::filesystem::path>& marker_path) {
  const bool real_oom = error.kind == engine::RenderErrorKind::OutOfMemory && error.message != kInjectedMessage;
  std::optional<std::filesystem::path> written;
  // Done before any recovery, so the marker is on disk even if the process does not survive this
  // error. `written` is set only on success, because the log and the advice promise a changed next
  // launch on the strength of it.
  if (real_oom && marker_path && write_low_video_memory_marker(*marker_path)) written = marker_path;
  const auto* time = world.get_resource<engine::Time>();
  const double now = time ? time->elapsed_secs_f64() : 0.0;
  std::optional<VideoMemoryReport> fresh;
  if (error.kind == engine::RenderErrorKind::OutOfMemory) fresh = query_video_memory(world, true);
  if (handle_texture_pool_oom(error, world.get_resource_mut<TexturePool>(), now, std::move(fresh), written) ==
      PoolErrorResult::Ignore)
    return engine::RenderErrorPolicy::Ignore;
  auto log = module_logger(kMipsModule);
  if (error.kind == engine::RenderErrorKind::OutOfMemory)
    log->error("{}", out_of_memory_advice(world.get_resource<model_mips::ModelTextureStats>(), written.has_value()));
  if (!error.message.empty()) log->error("render error: {}", error.message);
  log->error("Quitting the application due to {} RenderError", kind_name(error.kind));
  return engine::RenderErrorPolicy::Shutdown;
}

// "5" means once at 5 s, "5,2" every 2 s without a practical limit, and "5,2,3" three times. An
// unreadable count falls back to the two-piece meaning. An interval that is unreadable or not
// positive keeps the infinite default, so "5,0,3" fires once. Pieces after the third are ignored.
std::optional<OomInjection> read_oom_injection(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::vector<std::string_view> pieces;
  std::string_view rest = *value;
  while (true) {
    const auto comma = rest.find(',');
    pieces.push_back(trim_white_space(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  OomInjection s;
  // The split loop pushes at least one piece, so index 0 exists even for an empty value.
  auto start = parse_seconds(pieces[0]);
  if (!start) return std::nullopt;
  s.start = *start;
  auto two_pieces = [&] {
    if (auto interval = parse_seconds(pieces[1]); interval && *interval > 0) {
      s.interval = *interval;
      s.count = 0xFFFFFFFFu;
    }
  };
  if (pieces.size() == 2) {
    two_pieces();
  } else if (pieces.size() >= 3) {
    if (auto count = parse_count(pieces[2])) {
      s.count = *count;
      if (auto interval = parse_seconds(pieces[1]); interval && *interval > 0) s.interval = *interval;
    } else {
      two_pieces();
    }
  }
  return s;
}

// The first injection is a separate case because 0 times the default infinite interval is NaN, and
// the comparison would never hold. With start 5 and interval 2, the fourth (`made` = 3) is due at
// 11 s.
bool oom_injection_due(const OomInjection& s, std::uint32_t made, double elapsed) {
  if (made >= s.count) return false;
  return made == 0 ? elapsed >= s.start : elapsed >= s.start + static_cast<double>(made) * s.interval;
}

}  // namespace skarvendel_host::app::texture_pool
