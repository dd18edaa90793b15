#include "engine/render/screenshot.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <fstream>
#include <system_error>

namespace engine::inline render {

std::expected<void, std::string> save_png(const Image& image, const std::filesystem::path& path) {
  auto fail = [&](std::string why) -> std::expected<void, std::string> {
    spdlog::error("engine::render: cannot save screenshot to {}: {}", path.string(), why);
    return std::unexpected(std::move(why));
  };
  auto png = encode_png(image);
  if (!png) return fail(png.error());
  // Written beside the target and renamed over it, so that a failed write leaves any old file whole.
  auto tmp = path;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return fail("cannot open " + tmp.string());
    f.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    if (!f.flush()) {
      f.close();
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return fail("write failed");
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return fail(ec.message());
  }
  spdlog::info("engine::render: screenshot saved to {}", path.string());
  return {};
}

void ScreenshotPlugin::build(App&) {}

}  // namespace engine::render
