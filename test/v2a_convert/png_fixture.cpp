/*
 * Turns a pixel description into the bytes of a one-row PNG held in memory. Header, palette and
 * transparency are set first, then libpng writes them out, followed by the packed row and the end
 * chunk, with each piece appended to the result through a write callback.
 */
#include "png_fixture.hpp"

namespace v2a_convert_test {

using Bytes = std::vector<std::uint8_t>;

Bytes write_png(const PngSpec& spec) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  // One entry in pixels is one column, so the width follows from the list.
  const auto width = static_cast<png_uint_32>(spec.pixels.size());
  png_set_IHDR(png, info, width, 1, spec.bit_depth, spec.colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  if (!spec.palette_alpha.empty())
    png_set_tRNS(png, info, spec.palette_alpha.data(), static_cast<int>(spec.palette_alpha.size()), nullptr);
  if (spec.transparent_colour) {
    png_color_16 c = *spec.transparent_colour;
    png_set_tRNS(png, info, nullptr, 0, &c);
  }
  // Writes the chunks set so far, so the palette and transparency must be in place before this
  // call.
  png_write_info(png, info);
  std::vector<png_byte> row;
  for (const auto& pixel : spec.pixels) {
    for (std::uint16_t sample : pixel) {
      // PNG stores 16-bit samples high byte first: 0x1234 becomes 0x12, 0x34. At 8 bits only the
      // low byte is kept.
      if (spec.bit_depth == 16) row.push_back(static_cast<png_byte>(sample >> 8));
      row.push_back(static_cast<png_byte>(sample));
    }
  }
  // libpng takes the row length from the header, so each pixel needs as many samples as its colour
  // type calls for.
  png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace v2a_convert_test
