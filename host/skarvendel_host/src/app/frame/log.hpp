#pragma once
// One spdlog logger per module path (for example "skarvendel_host::app::ui_overlay"), all writing to the
// default logger's sinks.
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace skarvendel_host {

// Threads may ask for a module's logger at once (the background prefetch threads do): the lookup and the
// registration are one step under a lock.
inline std::shared_ptr<spdlog::logger> module_logger(std::string_view module_path) {
  static std::mutex registering;
  const std::string name(module_path);
  if (auto existing = spdlog::get(name)) return existing;
  const std::lock_guard lock(registering);
  if (auto existing = spdlog::get(name)) return existing;
  const auto& sinks = spdlog::default_logger()->sinks();
  auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
  logger->set_level(spdlog::default_logger()->level());
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace skarvendel_host
