#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/camera/camera.hpp"
#include "log.hpp"

namespace skarvendel_host::app::camera {

namespace {

// The engine writes screenshots as PNG only; any other extension would name a format the file lacks.
bool names_png(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".png";
}

}  // namespace

void queue_screenshot_save(ecs::Commands& commands, const std::optional<engine::Handle<engine::Image>>& target,
                           std::string path) {
  if (!names_png(path)) {
    module_logger("skarvendel_host::app::camera")
        ->error("cannot save screenshot to {}: the extension names no image format this build writes (use .png)", path);
    return;
  }
  // The handle is shared, so the image stays alive until the capture has been read back.
  auto request = target ? engine::Screenshot::image(*target) : engine::Screenshot::primary_window();
  commands.spawn(std::move(request)).observe(engine::save_to_disk(std::move(path)));
}

}  // namespace skarvendel_host::app::camera
