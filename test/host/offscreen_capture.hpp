#pragma once
// The next frame an offscreen host app renders, read back from its offscreen target: a screenshot request
// and the frames until it is captured (at most 20).
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/world/camera/camera.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/screenshot.hpp"

inline engine::Image capture_next_frame(engine::App& app) {
  auto& w = app.world();
  const auto* target = w.get_resource<skarvendel_host::app::camera::OffscreenTarget>();
  EXPECT_TRUE(target && target->image);
  if (!target || !target->image) return {};
  auto shot = std::make_shared<std::optional<engine::Image>>();
  const ecs::Entity request = w.spawn(engine::Screenshot::image(*target->image));
  w.add_entity_observer(request, [shot](ecs::On<engine::ScreenshotCaptured> c) { *shot = c->image; });
  for (int i = 0; i < 20 && !*shot; ++i) app.update();
  EXPECT_TRUE(shot->has_value());
  return shot->value_or(engine::Image{});
}
