#pragma once
// The base of the host's app tests: a headless app on the GPU's Null back-end (SKARVENDEL_GPU_BACKEND is
// "null" from SetUp to TearDown), with a manual frame clock on request and a module's log kept in a ring
// buffer while the test runs.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/time/time.hpp"
#include "headless_app.hpp"
#include "app/frame/log.hpp"

namespace host_test {

class HeadlessAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
    app = std::make_unique<engine::App>();
    app->add_plugins(headless_plugins());
  }
  void TearDown() override {
    if (log_) {
      auto logger = skarvendel_host::module_logger(log_->module);
      auto& sinks = logger->sinks();
      sinks.erase(std::remove(sinks.begin(), sinks.end(), log_->sink), sinks.end());
      if (log_->level) logger->set_level(*log_->level);
      log_.reset();
    }
    app.reset();
    unsetenv("SKARVENDEL_GPU_BACKEND");
  }
  // Each update advances the app's time by `step`.
  void add_manual_clock(std::chrono::milliseconds step) {
    engine::ManualTimePlugin clock;
    clock.step = step;
    app->add_plugins(std::move(clock));
  }
  // The last 64 messages of a module's logger until TearDown; at `level` and above when given (the
  // logger's own level comes back at TearDown).
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> keep_module_log(
      const std::string& module, std::optional<spdlog::level::level_enum> level = std::nullopt) {
    auto logger = skarvendel_host::module_logger(module);
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    logger->sinks().push_back(sink);
    log_ = KeptLog{module, sink, std::nullopt};
    if (level) {
      log_->level = logger->level();
      logger->set_level(*level);
    }
    return sink;
  }

  std::unique_ptr<engine::App> app;

 private:
  struct KeptLog {
    std::string module;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
    std::optional<spdlog::level::level_enum> level;
  };
  std::optional<KeptLog> log_;
};

}  // namespace host_test
