#pragma once
// Tests of the host app over the fake core: each starts from a reset fake with a small interface layer,
// renders on the Null GPU back-end (audio on SDL's dummy driver) and removes the run's scratch folder afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/host/program/core_args.hpp"
#include "fake_core.hpp"
#include "app/host/program/runner.hpp"

class FakeCoreAppTest : public ::testing::Test {
 public:
  void SetUp() override {
    fake_core::reset(8, 4);
    setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  void TearDown() override {
    app_.reset();
    unsetenv("SKARVENDEL_GPU_BACKEND");
    unsetenv("SDL_AUDIODRIVER");
    std::filesystem::remove_all(skarvendel_host::scratch_run_folder());
  }
  // An offscreen run with a window of w x h and an interface layer of ui_w x ui_h.
  static skarvendel_host::HostOptions offscreen(std::uint32_t w = 32, std::uint32_t h = 16, std::int32_t ui_w = 8,
                                                std::int32_t ui_h = 4) {
    skarvendel_host::HostOptions o;
    o.offscreen = true;
    o.window_width = w;
    o.window_height = h;
    o.ui_width = ui_w;
    o.ui_height = ui_h;
    return o;
  }
  // Builds the app into `app_`.
  engine::App& build(const skarvendel_host::HostOptions& options) {
    auto built = skarvendel_host::build_host_app(options, "/nowhere");
    EXPECT_TRUE(built) << built.error().message;
    app_ = std::move(*built);
    return *app_;
  }
  std::unique_ptr<engine::App> app_;
};
