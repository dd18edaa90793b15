#pragma once
// Screenshots: spawn an entity with Screenshot and observe ScreenshotCaptured on it.
//   commands.spawn(Screenshot::primary_window()).observe(save_to_disk("shot.png"));
// The render layer reads the target back after the frame's passes, triggers ScreenshotCaptured (an
// Image with the target's texels, level 0) on the entity and despawns it. A target that cannot be read
// (a window without a surface, an image that is not on the GPU) is logged and the entity despawned.
// save_to_disk writes the image as PNG (to a temporary name, then renamed over the path) and logs the
// outcome.

#include <filesystem>
#include <expected>
#include <functional>
#include <string>

#include "ecs/system.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/image.hpp"

namespace engine::inline render {

struct Screenshot {
  enum class Kind : std::uint8_t { PrimaryWindow, Window, Image };
  Kind kind = Kind::PrimaryWindow;
  ecs::Entity window{};
  Handle<Image> target_image;
  static Screenshot primary_window() { return {}; }
  static Screenshot window_entity(ecs::Entity w) { return {Kind::Window, w, {}}; }
  static Screenshot image(Handle<Image> h) { return {Kind::Image, {}, std::move(h)}; }
};

struct ScreenshotCaptured {
  Image image;
};

// Writes the image as PNG; the error text says why not.
std::expected<void, std::string> save_png(const Image& image, const std::filesystem::path& path);

// An observer that saves the captured image to `path` and logs the outcome.
inline auto save_to_disk(std::filesystem::path path) {
  return [path = std::move(path)](ecs::On<ScreenshotCaptured> captured) { (void)save_png(captured->image, path); };
}

// The capture runs in the render sub-app (RenderPlugin); this plugin stands for the feature in plugin
// groups and checks.
struct ScreenshotPlugin : NamedPlugin<ScreenshotPlugin> {
  static constexpr std::string_view kName = "engine::render::ScreenshotPlugin";
  void build(App& app) override;
};

}  // namespace engine::inline render
