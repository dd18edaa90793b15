#pragma once
// Starting the embedded game core: `start_game_core` turns the host's argument list into the core's
// argument vector, starts the core through `HostInit` (the current contract version) and returns a `CoreHandle`
// that owns that memory for as long as the core runs. Only one start may be under way or running per
// process; releasing the handle stops the core with `HostShutdown`.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "app/frame/error.hpp"

namespace skarvendel_host::core {

inline constexpr const char* kProgramName = "skarvendel_host";

// Owns the argument copies (program name first) and the null-terminated pointer array given to
// `HostInit`. Move-only; the last owner's release shuts the core down.
class CoreHandle {
 public:
  CoreHandle(CoreHandle&& other) noexcept;
  CoreHandle& operator=(CoreHandle&& other) noexcept;
  CoreHandle(const CoreHandle&) = delete;
  CoreHandle& operator=(const CoreHandle&) = delete;
  ~CoreHandle();

  // The arguments the core was started with, program name first.
  const std::vector<std::string>& arguments() const { return copies_; }
  // The argv array (argc + 1 entries, the last null).
  std::span<char* const> argv() const { return pointers_; }

 private:
  friend std::expected<CoreHandle, Error> start_game_core(std::span<const std::string>, std::int32_t, std::int32_t);
  CoreHandle(std::vector<std::string> copies, std::vector<char*> pointers);
  void release();

  std::vector<std::string> copies_;
  std::vector<char*> pointers_;
  bool owns_core_ = false;
};

// Starts the core with "skarvendel_host" followed by `args` and the interface layer size. Errors:
// another start under way or running, an argument with a NUL byte, or the core's own start failure.
std::expected<CoreHandle, Error> start_game_core(std::span<const std::string> args, std::int32_t width,
                                                 std::int32_t height);

// A start is under way or a CoreHandle exists.
bool game_core_running();

}  // namespace skarvendel_host::core
