/*
 * Starts the game core, at most one per process, and ties its shutdown to a movable handle.
 * `start_game_core` claims the process-wide flag, builds an argv from its own copies of the
 * arguments and calls `HostInit`. On success the copies move into the `CoreHandle`, whose release
 * shuts the core down, reopens the flag and frees them. On failure the flag is reopened and the
 * core's error text is returned as valid UTF-8.
 */
#include "core/core_start.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "hostinterface/host_api.hpp"

namespace skarvendel_host::core {

namespace {

// Set before the core starts, so it is also true during `HostInit`. Whoever set it must clear it
// again: the failure paths below or the handle's `release`.
std::atomic<bool> g_running{false};

constexpr const char* kFallbackError = "HostInit failed: game data missing or contract version mismatch";

// Empty text counts as blank too. The unsigned parameter matters, as `isspace` is undefined for
// negative char values.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Length of the valid UTF-8 sequence at the start of `s`, 0 when it is not one.
std::size_t valid_sequence(std::string_view s) {
  // `b` does not check its index; `cont` does, so a sequence cut off at the end of the text is
  // rejected rather than read past.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  // Leads C0 and C1 could only encode ASCII in overlong form, so they fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (s.size() < 2) return 0;
    const unsigned char c1 = b(1);
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
    // surrogate.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;
    return cont(1) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (s.size() < 2) return 0;
    const unsigned char c1 = b(1);
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would lie beyond
    // U+10FFFF.
    if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// Length of the maximal prefix of a sequence that cannot be completed (at least 1); `s` does not start
// with a valid sequence.
std::size_t invalid_prefix(std::string_view s) {
  const unsigned char c = static_cast<unsigned char>(s[0]);
  unsigned char lo = 0x80, hi = 0xBF;
  std::size_t need = 0;
  if (c >= 0xC2 && c <= 0xDF) need = 2;
  else if (c >= 0xE0 && c <= 0xEF) need = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) need = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  else return 1;
  if (s.size() < 2 || static_cast<unsigned char>(s[1]) < lo || static_cast<unsigned char>(s[1]) > hi) return 1;
  // E2 82 41 stops here at 2, giving one replacement character and then "A". ED A0 80 already
  // returned 1 above, so its three bytes give three.
  std::size_t i = 2;
  while (i < need && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Ends for any input, because each pass removes at least one byte.
  while (!bytes.empty()) {
    if (const auto n = valid_sequence(bytes)) {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      continue;
    }
    // One replacement character per maximal ill-formed prefix of a sequence.
    const std::size_t skip = invalid_prefix(bytes);
    out.append("\xEF\xBF\xBD");
    bytes.remove_prefix(skip);
  }
  return out;
}

bool game_core_running() { return g_running.load(); }

// `pointers` point into the strings of `copies`. Moving a vector leaves its elements where they
// are, so the pointers stay valid, even for short strings stored inside the string object.
CoreHandle::CoreHandle(std::vector<std::string> copies, std::vector<char*> pointers)
    : copies_(std::move(copies)), pointers_(std::move(pointers)), owns_core_(true) {}

CoreHandle::CoreHandle(CoreHandle&& other) noexcept
    : copies_(std::move(other.copies_)), pointers_(std::move(other.pointers_)), owns_core_(other.owns_core_) {
  other.owns_core_ = false;
}

CoreHandle& CoreHandle::operator=(CoreHandle&& other) noexcept {
  if (this != &other) {
    // A core this handle already owns is shut down before the other's state is taken over.
    release();
    copies_ = std::move(other.copies_);
    pointers_ = std::move(other.pointers_);
    owns_core_ = other.owns_core_;
    other.owns_core_ = false;
  }
  return *this;
}

CoreHandle::~CoreHandle() { release(); }

void CoreHandle::release() {
  if (!owns_core_) return;
  owns_core_ = false;
  // The core may still read its arguments until its thread is gone: free them only after the shutdown.
  HostShutdown();
  // Reopened only once the shutdown has returned, so a new start cannot overlap the old core.
  g_running.store(false, std::memory_order_release);
  pointers_.clear();
  copies_.clear();
}

std::expected<CoreHandle, Error> start_game_core(std::span<const std::string> args, std::int32_t width,
                                                 std::int32_t height) {
  // The exchange tests and claims in one step, so of two simultaneous callers only one proceeds.
  // The refused caller must leave the flag alone, as it belongs to the other.
  if (g_running.exchange(true)) return std::unexpected(Error{"the game core is already running in this process"});

  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.emplace_back(kProgramName);
  for (const auto& arg : args) {
    if (const auto nul = arg.find('\0'); nul != std::string::npos) {
      g_running.store(false, std::memory_order_release);
      return std::unexpected(Error{fmt::format("nul byte found in provided data at position: {}", nul)});
    }
    copies.push_back(arg);
  }
  // Taken only once `copies` is complete, since growing it could move the strings. The closing
  // null is not counted in argc: two arguments give argc 3 and four pointers.
  std::vector<char*> pointers;
  pointers.reserve(copies.size() + 1);
  for (auto& copy : copies) pointers.push_back(copy.data());
  pointers.push_back(nullptr);

  HostInitConfig config{};
  config.contractVersion = HostCurrentContractVersion;
  config.argc = static_cast<std::int32_t>(copies.size());
  config.argv = pointers.data();
  config.width = width;
  config.height = height;
  if (HostInit(&config)) return CoreHandle(std::move(copies), std::move(pointers));

  std::string text;
  if (const char* last = HostLastError()) text = to_valid_utf8(last);
  if (is_blank(text)) text = kFallbackError;
  g_running.store(false, std::memory_order_release);
  return std::unexpected(Error{std::move(text)});
}

}  // namespace skarvendel_host::core
