#pragma once
// The app the host's benches start from: the tests' headless plugins on the GPU back-ends given (Null by
// default) and the host's options of an offscreen 1280 x 720 window; each bench adds its modules.
#include <memory>

#include "host/headless_app.hpp"
#include "app/frame/options/host_options.hpp"

namespace host_bench {

inline std::unique_ptr<engine::App> headless_host_app(gpu::Backends backends = gpu::Backends::null()) {
  auto app = std::make_unique<engine::App>();
  app->add_plugins(host_test::headless_plugins(backends));
  skarvendel_host::HostOptions options;
  options.offscreen = true;
  options.window_width = 1280;
  options.window_height = 720;
  app->insert_resource(options);
  return app;
}

}  // namespace host_bench
