#include "static_model/alpha_coverage.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "texture/ktx2_output.hpp"

namespace v2a_convert::static_model {

namespace {

// Larger images are refused before any pixel memory is taken.
constexpr png_uint_32 MAX_EDGE = 16384;
constexpr png_alloc_size_t MAX_CHUNK = 8u << 20;
constexpr png_size_t MAX_BYTES = png_size_t{1} << 28;

bool covered(std::uint64_t count, std::uint64_t transparent) { return count > 0 && transparent * 100 > count; }

std::uint64_t transparent_pixels(std::span<const std::uint8_t> pixels, std::size_t stride, std::size_t alpha) {
  std::uint64_t n = 0;
  for (std::size_t at = 0; at + stride <= pixels.size(); at += stride) n += pixels[at + alpha] < 128;
  return n;
}

struct PngInput {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  std::string message;
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (length > in->bytes.size() - in->at) png_error(png, "truncated PNG data");
  std::memcpy(out, in->bytes.data() + in->at, length);
  in->at += length;
}

void on_error(png_structp png, png_const_charp message) {
  static_cast<PngInput*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// The decoded first image with palette and low bit depths expanded and 16-bit samples stripped.
struct Decoded {
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  int colour_type = 0;
};

// Holds the decoder's jump point; everything it fills lives in the caller's frame, so nothing local is
// changed between the jump point and a jump back to it.
bool read_png(png_structp png, png_infop info, PngInput& input, Decoded& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &input, read_bytes);
  png_set_user_limits(png, MAX_EDGE, MAX_EDGE);
  png_set_chunk_malloc_max(png, MAX_CHUNK);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const png_size_t row_bytes = png_get_rowbytes(png, info);
  if (row_bytes == 0 || height > MAX_BYTES / row_bytes) png_error(png, "PNG image too large");
  out.colour_type = png_get_color_type(png, info);
  out.pixels.resize(static_cast<std::size_t>(row_bytes) * height);
  out.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) out.rows[y] = out.pixels.data() + static_cast<std::size_t>(y) * row_bytes;
  png_read_image(png, out.rows.data());
  return true;
}

std::expected<Decoded, Error> decode_png(std::span<const std::uint8_t> bytes) {
  PngInput input{bytes, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, on_error, on_warning);
  if (png == nullptr) return std::unexpected(Error("cannot start the PNG decoder"));
  png_infop info = png_create_info_struct(png);
  Decoded out;
  const bool ok = info != nullptr && read_png(png, info, input, out);
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  if (!ok) return std::unexpected(Error(input.message.empty() ? std::string("cannot start the PNG decoder") : input.message));
  return out;
}

}  // namespace

std::expected<bool, Error> alpha_coverage(std::span<const std::uint8_t> bytes) {
  if (texture::is_ktx2(bytes)) {
    auto image = texture::decode_ktx2(bytes);
    if (!image) return std::unexpected(image.error());
    return covered(image->rgba.size() / 4, transparent_pixels(image->rgba, 4, 3));
  }
  auto decoded = decode_png(bytes);
  if (!decoded) return std::unexpected(decoded.error());
  std::size_t stride = 0;
  if (decoded->colour_type == PNG_COLOR_TYPE_RGBA) stride = 4;
  else if (decoded->colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) stride = 2;
  else return false;
  return covered(decoded->pixels.size() / stride, transparent_pixels(decoded->pixels, stride, stride - 1));
}

}  // namespace v2a_convert::static_model
