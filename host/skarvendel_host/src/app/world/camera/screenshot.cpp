/*
 * Queues a window or image capture and saves it as a PNG, along one of two routes. The path is
 * checked first, and a bad one is logged and spawns nothing. Without an output root the engine's
 * own saver observes the screenshot entity; with one, an observer encodes the captured image and
 * hands it to the run output writer. Either way the file is written only after the capture event,
 * so returning from here does not mean that it exists.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/world/camera/camera.hpp"
#include "engine/asset/image.hpp"
#include "app/frame/log.hpp"
#include "app/frame/run_output.hpp"

namespace skarvendel_host::app::camera {

namespace {

// The engine writes screenshots as PNG only; any other extension would name a format the file lacks.
bool names_png(const std::string& path) {
  // The case of the extension does not matter: "shot.PNG" passes. A path without an extension
  // fails, and so does a bare ".png", which counts as a file name with no extension.
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".png";
}

}  // namespace

void queue_screenshot_save(ecs::Commands& commands, const std::optional<engine::Handle<engine::Image>>& target,
                           std::string path, const std::optional<std::filesystem::path>& output_root) {
  auto log = module_logger("skarvendel_host::app::camera");
  if (!names_png(path)) {
    log->error("cannot save screenshot to {}: the extension names no image format this build writes (use .png)", path);
    return;
  }
  // Checked before the spawn, so a path the root does not accept costs no capture. Only the
  // verdict is used here; the writer gets the root and the original path again.
  if (output_root)
    if (auto below = output_path_below(*output_root, path); !below) {
      log->error("cannot save screenshot to {}: {}", path, below.error());
      return;
    }
  // The handle is shared, so the image stays alive until the capture has been read back.
  auto request = target ? engine::Screenshot::image(*target) : engine::Screenshot::primary_window();
  auto entity = commands.spawn(std::move(request));
  if (!output_root) {
    entity.observe(engine::save_to_disk(std::move(path)));
    return;
  }
  // Root and path are captured by value because the observer runs after this function has returned
  // and its reference parameters may be gone.
  entity.observe([root = *output_root, path = std::move(path)](ecs::On<engine::ScreenshotCaptured> captured) {
    auto log = module_logger("skarvendel_host::app::camera");
    auto png = engine::encode_png(captured->image);
    // An encoding error is put into the same result type as a write error, so the one test below
    // reports both.
    auto written = png ? write_run_output(root, path, std::span<const std::uint8_t>(*png))
                       : std::expected<void, std::string>(std::unexpected(png.error()));
    if (written)
      log->info("screenshot saved to {}", path);
    else
      log->error("cannot save screenshot to {}: {}", path, written.error());
  });
}

}  // namespace skarvendel_host::app::camera
