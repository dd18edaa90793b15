#include "engine/render/screenshot.hpp"

#include <spdlog/spdlog.h>

#include "files/atomic_write.hpp"

namespace engine::inline render {

std::expected<void, std::string> save_png(const Image& image, const std::filesystem::path& path) {
  auto fail = [&](std::string why) -> std::expected<void, std::string> {
    spdlog::error("engine::render: cannot save screenshot to {}: {}", path.string(), why);
    return std::unexpected(std::move(why));
  };
  auto png = encode_png(image);
  if (!png) return fail(png.error());
  // Written beside the target, flushed and renamed over it, so that a failed write leaves any old file whole.
  if (auto written = files::write_file_atomic(path, *png); !written) return fail(written.error());
  spdlog::info("engine::render: screenshot saved to {}", path.string());
  return {};
}

void ScreenshotPlugin::build(App&) {}

}  // namespace engine::inline render
