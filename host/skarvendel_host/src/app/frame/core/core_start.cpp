/*
 * Starts and stops the core under one process-wide flag, which is claimed before anything else and
 * given back on each failure and on release. A start copies the arguments, builds the pointer
 * array over those copies and calls HostInit; on success both arrays move into the handle. The
 * handle's ownership flag moves with them, so one shutdown follows one successful start.
 */
#include "app/frame/core/core_start.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "files/utf8.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::core {

namespace {

std::atomic<bool> g_running{false};

constexpr const char* kFallbackError = "HostInit failed: game data missing or contract version mismatch";

// True for an empty text too, so a start that fails without an error message gets the fallback
// text. The unsigned char parameter matters: std::isspace is undefined for negative values.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

bool game_core_running() { return g_running.load(); }

CoreHandle::CoreHandle(std::vector<std::string> copies, std::vector<char*> pointers)
    : copies_(std::move(copies)), pointers_(std::move(pointers)), owns_core_(true) {}

// Moving a vector hands over its storage, so the strings stay at their addresses and the argv
// pointers into them, short strings included, remain valid. Copying the strings would break them.
CoreHandle::CoreHandle(CoreHandle&& other) noexcept
    : copies_(std::move(other.copies_)), pointers_(std::move(other.pointers_)), owns_core_(other.owns_core_) {
  other.owns_core_ = false;
}

CoreHandle& CoreHandle::operator=(CoreHandle&& other) noexcept {
  if (this != &other) {
    // A core this handle already owns is shut down before its argument memory is replaced.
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
  g_running.store(false, std::memory_order_release);
  pointers_.clear();
  copies_.clear();
}

std::expected<CoreHandle, Error> start_game_core(std::span<const std::string> args, std::int32_t width,
                                                 std::int32_t height) {
  // The exchange tests and claims the flag in one step, so of two simultaneous starts only one
  // goes on.
  if (g_running.exchange(true)) return std::unexpected(Error{"the game core is already running in this process"});

  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.emplace_back(kProgramName);
  for (const auto& arg : args) {
    // The core reads C strings, which would end at an inner NUL and silently lose the rest of the
    // argument.
    if (const auto nul = arg.find('\0'); nul != std::string::npos) {
      g_running.store(false, std::memory_order_release);
      return std::unexpected(Error{fmt::format("nul byte found in provided data at position: {}", nul)});
    }
    copies.push_back(arg);
  }
  std::vector<char*> pointers;
  pointers.reserve(copies.size() + 1);
  // Pointers are taken only once all copies are in place, since growing the vector later could
  // move them.
  for (auto& copy : copies) pointers.push_back(copy.data());
  pointers.push_back(nullptr);

  HostInitConfig config{};
  config.contractVersion = HostCurrentContractVersion;
  config.argc = static_cast<std::int32_t>(copies.size());
  config.argv = pointers.data();
  config.width = width;
  config.height = height;
  // No XR session presents the game: the settings leave the virtual-reality category out.
  HostSetXrActive(0);
  if (HostInit(&config)) return CoreHandle(std::move(copies), std::move(pointers));

  std::string text;
  if (const char* last = HostLastError()) text = files::lossy_utf8(last);
  if (is_blank(text)) text = kFallbackError;
  // Given back only after the error text is copied, so another start cannot replace it first.
  g_running.store(false, std::memory_order_release);
  return std::unexpected(Error{std::move(text)});
}

}  // namespace skarvendel_host::core
