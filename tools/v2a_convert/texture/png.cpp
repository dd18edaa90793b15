#include "texture/png.hpp"

#include <png.h>

#include <cstring>
#include <string>

namespace v2a_convert::texture {

Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (image.width == 0 || image.height == 0 || image.rgba.size() != pixels * 4) {
    return std::unexpected(Error("Invalid image dimensions"));
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  auto failure = [&] {
    std::string why = png.message;
    png_image_free(&png);
    return std::unexpected(Error("Cannot encode PNG: " + why));
  };
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr)) return failure();
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgba.data(), 0, nullptr)) return failure();
  out.resize(size);
  return out;
}

}  // namespace v2a_convert::texture
