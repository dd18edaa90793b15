/*
 * Scales images in two passes, first along the rows and then down the columns, with weights that
 * make_taps works out once per output column and row. Between the passes the values stay in
 * floating point. resize and fitted_size choose the target size; resize also runs the filter,
 * while fitted_size only returns numbers, and the two treat a limit of 0 differently.
 */
#include "texture/resample.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace v2a_convert::texture {
namespace {

double lanczos3(double x) {
  x = std::fabs(x);
  // At the centre the formula is 0 / 0, whose limit is 1.
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The weights of one output sample for consecutive source samples, starting at `first`. They are
// normalised to add up to 1, so a flat area keeps its value.
struct Taps {
  std::size_t first = 0;
  std::vector<float> weights;
};

// Filter taps of each output sample along one axis; the kernel widens by the shrink factor.
std::vector<Taps> make_taps(std::uint32_t src, std::uint32_t dst) {
  const double ratio = static_cast<double>(src) / dst;
  // When shrinking from 4096 to 1024 the ratio is 4 and the kernel reaches 12 source samples to
  // each side, which averages detail instead of skipping it. When enlarging the scale stays 1, so
  // the radius stays 3.
  const double filter_scale = std::max(ratio, 1.0);
  const double support = 3.0 * filter_scale;
  std::vector<Taps> taps(dst);
  for (std::uint32_t i = 0; i < dst; ++i) {
    // Samples sit at half positions: going from 4 to 2, output 0 is centred on 1.0, between source
    // samples 0 and 1.
    double centre = (i + 0.5) * ratio;
    auto left = static_cast<std::int64_t>(std::floor(centre - support));
    auto right = static_cast<std::int64_t>(std::ceil(centre + support));
    // Taps beyond the picture are cut off; dividing by the sum of the remaining ones keeps the
    // borders from darkening.
    left = std::max<std::int64_t>(left, 0);
    right = std::min<std::int64_t>(right, src);
    std::vector<double> w;
    double sum = 0;
    for (std::int64_t j = left; j < right; ++j) {
      double v = lanczos3((static_cast<double>(j) + 0.5 - centre) / filter_scale);
      w.push_back(v);
      sum += v;
    }
    taps[i].first = static_cast<std::size_t>(left);
    for (double v : w) taps[i].weights.push_back(static_cast<float>(sum != 0 ? v / sum : 0));
  }
  return taps;
}

}  // namespace

std::vector<std::uint8_t> resample(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t channels, std::uint32_t new_width, std::uint32_t new_height) {
  const std::size_t w = width, h = height, nw = new_width, nh = new_height, n = channels;
  const auto htaps = make_taps(width, new_width);
  const auto vtaps = make_taps(height, new_height);
  // Holds the new width but still the old height, since the second pass needs every source row its
  // taps reach.
  std::vector<float> mid(nw * h * n);
  std::vector<float> acc(n);
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* row = pixels.data() + y * w * n;
    for (std::size_t x = 0; x < nw; ++x) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      const auto& t = htaps[x];
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const std::uint8_t* p = row + (t.first + k) * n;
        for (std::size_t c = 0; c < n; ++c) acc[c] += t.weights[k] * p[c];
      }
      for (std::size_t c = 0; c < n; ++c) mid[(y * nw + x) * n + c] = acc[c];
    }
  }
  std::vector<std::uint8_t> out(nw * nh * n);
  for (std::size_t y = 0; y < nh; ++y) {
    const auto& t = vtaps[y];
    for (std::size_t x = 0; x < nw; ++x) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = mid.data() + ((t.first + k) * nw + x) * n;
        for (std::size_t c = 0; c < n; ++c) acc[c] += t.weights[k] * p[c];
      }
      // The kernel has negative lobes, so results next to hard edges can fall below 0 or rise
      // above 255. They are rounded and clamped only here, so the first pass loses nothing.
      for (std::size_t c = 0; c < n; ++c)
        out[(y * nw + x) * n + c] = static_cast<std::uint8_t>(std::clamp(std::round(acc[c]), 0.0f, 255.0f));
    }
  }
  return out;
}

Result<Image> resize(Image image, std::uint32_t limit) {
  const std::uint32_t longer = std::max(image.width, image.height);
  if (limit == 0 || longer <= limit) return image;
  // Multiplies in 64 bits before dividing. With a limit of 1024, 4096 x 16 becomes 1024 x 4, and
  // 4096 x 2 becomes 1024 x 1 because the short edge would otherwise come out as 0.
  const auto nw = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::uint64_t(image.width) * limit / longer));
  const auto nh = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::uint64_t(image.height) * limit / longer));
  std::uint64_t need = 0;
  if (__builtin_mul_overflow(std::uint64_t(image.width), std::uint64_t(image.height), &need) ||
      __builtin_mul_overflow(need, std::uint64_t{4}, &need) || image.rgba.size() < need)
    return std::unexpected(Error("Invalid image dimensions"));
  return Image{nw, nh, resample(image.rgba, image.width, image.height, 4, nw, nh)};
}

std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
  const std::uint32_t longer = std::max(width, height);
  // Also catches an image of 0 x 0, so the division below has a non-zero divisor. A limit of 0 is
  // not special here as it is in resize: any larger image gets 1 x 1.
  if (limit >= longer) return {width, height};
  const double ratio = static_cast<double>(limit) / longer;
  const auto edge = [ratio](std::uint32_t e) {
    const double scaled = std::floor(e * ratio);
    return static_cast<std::uint32_t>(std::clamp(scaled, 1.0, double(std::numeric_limits<std::uint32_t>::max())));
  };
  return {edge(width), edge(height)};
}

}  // namespace v2a_convert::texture
