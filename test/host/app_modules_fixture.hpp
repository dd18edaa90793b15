#pragma once
// A headless app with the host's camera and interface overlay modules over the given options, and the
// queries of its entities and of its one main camera.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "app/frame/options/host_options.hpp"
#include "app/interface/ui_overlay/ui_overlay.hpp"
#include "app/world/camera/camera.hpp"
#include "engine/render/world_query.hpp"
#include "headless_app.hpp"

namespace skarvendel_host::app::app_modules_fixture {

inline std::unique_ptr<engine::App> module_app(const HostOptions& options,
                                               std::function<void(engine::App&)> before = {}) {
  auto app = std::make_unique<engine::App>();
  app->add_plugins(host_test::headless_plugins());
  app->insert_resource(options);
  if (before) before(*app);
  app->add_plugins(camera::CameraPlugin{}, ui_overlay::UiOverlayPlugin{});
  return app;
}

template <class... Items, class F>
void each(engine::App& app, F&& fn) {
  engine::render::detail::for_each<Items...>(app.world(), std::forward<F>(fn));
}

inline ecs::Entity main_camera(engine::App& app) {
  ecs::Entity out{};
  int count = 0;
  each<ecs::Entity, ecs::With<camera::MainCamera>>(app, [&](ecs::Entity e) {
    out = e;
    ++count;
  });
  EXPECT_EQ(count, 1) << "exactly one main camera";
  return out;
}

}  // namespace skarvendel_host::app::app_modules_fixture
