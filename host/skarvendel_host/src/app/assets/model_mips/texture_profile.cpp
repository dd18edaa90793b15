/*
 * Settles the texture limits of a session from an environment lookup, a marker path and a memory
 * size. The base limits come from the first rule that applies: an explicit profile, the marker's
 * presence, then the memory size. Single limits are overridden afterwards, so an override holds
 * under either profile. The decision reads the environment only through the given lookup, while
 * process_environment and total_physical_memory supply the real machine's values.
 * texture_profile_message turns the result into one line of text.
 */
#include "app/assets/model_mips/texture_profile.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

#include "files/utf8.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace skarvendel_host::app::model_mips {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;
// The values follow the member order of ModelTextureLimits: budget, scenery_max, model_max.
constexpr ModelTextureLimits kFull{1536 * kMiB, 512, 0};
constexpr ModelTextureLimits kLowMemory{640 * kMiB, 256, 1024};

std::optional<std::uint32_t> side_override(const EnvLookup& env, const char* name) {
  auto text = env(name);
  if (!text) return std::nullopt;
  auto value = parse_env_u64(*text);
  if (!value) return std::nullopt;
  // Clamped, not cut to 32 bits: 4294967296 would otherwise become 0, which means no limit.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*value, 0xFFFFFFFFu));
}

}  // namespace

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr || !files::is_valid_utf8(v)) return std::nullopt;
    // The text is copied because a later change of the environment may overwrite what getenv
    // points to.
    return std::string(v);
  };
}

// Spaces are trimmed first, then a single "+" is dropped: " +42 " gives 42, while "+", "++5", "-1"
// and "1 2" give none.
std::optional<std::uint64_t> parse_env_u64(std::string text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && space(text[begin])) ++begin;
  while (end > begin && space(text[end - 1])) --end;
  if (begin < end && text[begin] == '+') ++begin;
  if (begin == end) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    // Both steps are checked, as either can overflow: for 18446744073709551616 the last product
    // still fits and adding the 6 does not.
    if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value))
      return std::nullopt;
  }
  return value;
}

// Only builds the path; whether the marker exists is looked up in choose_texture_profile.
std::optional<std::filesystem::path> low_video_memory_marker_path(const EnvLookup& env) {
  auto base = env("LOCALAPPDATA");
  if (!base) return std::nullopt;
  return std::filesystem::path(*base) / "skarvendel" / "host" / "low-video-memory";
}

std::optional<std::filesystem::path> low_video_memory_marker_path() {
  return low_video_memory_marker_path(process_environment());
}

std::uint64_t total_physical_memory() {
#if defined(_WIN32)
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless the structure's size is set beforehand.
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 for a value it cannot give. The resulting 0 makes choose_texture_profile
  // skip its memory rule.
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
#endif
}

TextureProfile choose_texture_profile(const EnvLookup& env, const std::optional<std::filesystem::path>& marker,
                                      std::uint64_t total_memory) {
  TextureProfile profile;
  profile.limits = kFull;
  std::string choice;
  if (auto v = env("SKARVENDEL_TEXTURE_PROFILE")) {
    choice = *v;
    for (char& c : choice)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto low = [&](std::string reason) {
    profile.limits = kLowMemory;
    profile.low_memory = true;
    profile.reason = std::move(reason);
  };
  std::error_code ec;
  if (choice == "low") {
    low("SKARVENDEL_TEXTURE_PROFILE=low");
  } else if (choice == "full") {
  } else if (marker && std::filesystem::status(*marker, ec).type() != std::filesystem::file_type::not_found && !ec) {
    low(
        fmt::format("the graphics card ran out of video memory in an earlier session ({}; delete it or set "
                    "SKARVENDEL_TEXTURE_PROFILE=full to try full textures again)",
                    marker->string()));
  } else if (total_memory != 0) {
    // The size in GiB, rounded to the nearest whole GiB.
    const std::uint64_t gib = total_memory / kGiB + (total_memory % kGiB >= kGiB / 2 ? 1 : 0);
    // 11.4 GiB rounds to 11 and gets the low limits, 11.5 GiB rounds to 12 and keeps the full
    // ones.
    if (gib <= 11) low(fmt::format("{} GiB of system memory", gib));
  }

  if (auto v = side_override(env, "SKARVENDEL_SCENERY_TEXTURE_MAX")) profile.limits.scenery_max = *v;
  if (auto v = side_override(env, "SKARVENDEL_MODEL_TEXTURE_MAX")) profile.limits.model_max = *v;
  if (auto text = env("SKARVENDEL_MODEL_TEXTURE_BUDGET_MB"))
    if (auto mb = parse_env_u64(*text))
      profile.limits.budget = *mb > 17'592'186'044'415ull ? ~std::uint64_t{0} : *mb * kMiB;
  return profile;
}

std::string texture_profile_message(const TextureProfile& profile) {
  const ModelTextureLimits& l = profile.limits;
  // A limit of 0 is printed as 0, meaning that there is none; the budget is rounded down to whole
  // MiB.
  std::string text = fmt::format("model textures: scenery max {} px, model max {} px, budget {} MiB", l.scenery_max,
                                 l.model_max, l.budget / kMiB);
  if (profile.low_memory) text += fmt::format(" (low-memory limits: {})", profile.reason);
  return text;
}

}  // namespace skarvendel_host::app::model_mips
