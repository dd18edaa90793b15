/*
 * Turns pixels into PNG bytes and back through two of libpng's interfaces. encode_png and
 * encode_png_grey share the simplified writer in encode_simple, while encode_png_fast and
 * decode_png drive the row interface through write_png and read_png with callbacks that work on
 * memory. In the row interface an error does not return: the handler stores libpng's message in
 * PngInput or PngOutput and jumps back to the setjmp at the top of read_png or write_png. The
 * public function then destroys the libpng structures and turns the stored message into an Error.
 */
#include "texture/png.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

namespace v2a_convert::texture {
namespace {

bool valid_image(const Image& image) {
  // One factor is widened first because the product can pass 32 bits: 70000 x 70000 is 4.9 billion
  // pixels.
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  return image.width != 0 && image.height != 0 && image.rgba.size() == pixels * 4;
}

// Serves libpng as both the read source and the error target, so one object carries the position
// and the failure text. `at` stays at or below bytes.size(), which the subtraction in read_bytes
// relies on.
struct PngInput {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  std::string message;
};

struct PngOutput {
  std::vector<std::uint8_t> bytes;
  std::string message;
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  // Compares with what is left instead of adding to `at`, so a huge length cannot wrap around.
  // png_error does not return, so the copy runs only when enough bytes remain.
  if (length > in->bytes.size() - in->at) png_error(png, "truncated PNG data");
  std::memcpy(out, in->bytes.data() + in->at, length);
  in->at += length;
}

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  out->bytes.insert(out->bytes.end(), data, data + length);
}

// Memory needs no flushing, but the function has to exist: given a null pointer, a libpng built
// with stdio falls back on its own flush, which treats the io pointer as a FILE.
void flush_nothing(png_structp) {}

// libpng requires that an error handler does not return. The text is copied before the jump,
// because the jump abandons the frames it may live in.
void on_read_error(png_structp png, png_const_charp message) {
  static_cast<PngInput*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void on_write_error(png_structp png, png_const_charp message) {
  static_cast<PngOutput*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

// Drops warnings, which libpng would otherwise print to stderr; coding goes on after them.
void on_warning(png_structp, png_const_charp) {}

// Holds the decoder's jump point; everything it fills lives in the caller's frame, so nothing local is
// changed between the jump point and a jump back to it.
bool read_png(png_structp png, png_infop info, PngInput& input, const PngLimits& limits, DecodedPng& out,
              std::vector<png_bytep>& rows) {
  // Returns 0 when the jump point is set and 1 when an error handler jumps here, so it has to come
  // before the libpng calls that can fail.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &input, read_bytes);
  // Both limits have to be in place before png_read_info, which reads the header and the chunks
  // ahead of the pixels.
  png_set_user_limits(png, limits.max_edge, limits.max_edge);
  png_set_chunk_malloc_max(png, limits.max_chunk);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_interlace_handling(png);
  // Applies the transformations requested above to the info structure, so the row size and channel
  // count read below describe the converted output and not the stored file.
  png_read_update_info(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const png_size_t row_bytes = png_get_rowbytes(png, info);
  // Divides rather than multiplies so the test cannot overflow. With the default limit of 2^28
  // bytes, an 8192 x 8192 RGBA image has 32768-byte rows and just fits its 8192 rows; at 16384
  // wide only 4096 rows fit.
  if (row_bytes == 0 || height > limits.max_pixel_bytes / row_bytes) png_error(png, "PNG image too large");
  out.width = png_get_image_width(png, info);
  out.height = height;
  out.channels = png_get_channels(png, info);
  out.pixels.resize(static_cast<std::size_t>(row_bytes) * height);
  rows.resize(height);
  // The row pointers lead into out.pixels, which must not be resized again before the read ends.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.pixels.data() + static_cast<std::size_t>(y) * row_bytes;
  png_read_image(png, rows.data());
  return true;
}

bool write_png(png_structp png, png_infop info, const Image& image, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  rows.resize(image.height);
  const std::size_t stride = std::size_t{image.width} * 4;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // libpng's signature wants non-const rows, though writing only reads them.
    rows[y] = const_cast<png_bytep>(image.rgba.data() + stride * y);
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

namespace {

// The simplified writer over tightly packed rows of the given format.
Result<std::vector<std::uint8_t>> encode_simple(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                                const std::uint8_t* pixels) {
  png_image png;
  // libpng requires the unused fields, its opaque pointer above all, to be zero before the first
  // call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  png.format = format;
  png_alloc_size_t size = 0;
  auto failure = [&] {
    // The message lives inside png, so it is copied before the structure is released.
    std::string why = png.message;
    png_image_free(&png);
    return std::unexpected(Error("Cannot encode PNG: " + why));
  };
  // With no buffer this call only works out the size; the second call fills a buffer of that size
  // and sets `size` to the bytes written. A row stride of 0 means tightly packed rows.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels, 0, nullptr)) return failure();
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels, 0, nullptr)) return failure();
  out.resize(size);
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
  if (!valid_image(image)) return std::unexpected(Error("Invalid image dimensions"));
  return encode_simple(image.width, image.height, PNG_FORMAT_RGBA, image.rgba.data());
}

Result<std::vector<std::uint8_t>> encode_png_grey(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> grey) {
  if (width == 0 || height == 0 || grey.size() != std::uint64_t{width} * height)
    return std::unexpected(Error("Invalid image dimensions"));
  return encode_simple(width, height, PNG_FORMAT_GRAY, grey.data());
}

Result<std::vector<std::uint8_t>> encode_png_fast(const Image& image) {
  if (!valid_image(image)) return std::unexpected(Error("Invalid image dimensions"));
  PngOutput output;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, on_write_error, on_warning);
  if (png == nullptr) return std::unexpected(Error("Cannot encode PNG: cannot start the PNG encoder"));
  png_set_write_fn(png, &output, write_bytes, flush_nothing);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  const bool ok = info != nullptr && write_png(png, info, image, rows);
  // Runs after success and failure alike, since a jump out of write_png leaves the structures
  // allocated.
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  if (!ok) {
    // An empty message means that no error handler ran, as when the info structure could not be
    // created.
    return std::unexpected(
        Error("Cannot encode PNG: " + (output.message.empty() ? std::string("out of memory") : output.message)));
  }
  return std::move(output.bytes);
}

Result<DecodedPng> decode_png(std::span<const std::uint8_t> bytes, const PngLimits& limits) {
  PngInput input{bytes, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, on_read_error, on_warning);
  if (png == nullptr) return std::unexpected(Error("cannot start the PNG decoder"));
  png_infop info = png_create_info_struct(png);
  DecodedPng out;
  std::vector<png_bytep> rows;
  const bool ok = info != nullptr && read_png(png, info, input, limits, out, rows);
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  if (!ok)
    return std::unexpected(Error(input.message.empty() ? std::string("cannot start the PNG decoder") : input.message));
  return out;
}

}  // namespace v2a_convert::texture
