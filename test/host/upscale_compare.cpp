// Compares a reduced-size run's screenshot with a native run at the reduced size upscaled on the CPU by
// the composite's own filter: the share of the output's pixels, over its top rows (the 3D view above the
// interface), whose every channel lies within the tolerance.
//   Usage: sk_compare_upscaled NATIVE.png OUTPUT.png TOP_FRACTION [SHARPNESS [TOLERANCE [SHARE]]]
//   Prints the count and share, exits 0 when the share is at least SHARE (0.99), 1 when below, 2 on bad input.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "upscale_reference.hpp"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 7) {
    std::fprintf(stderr, "usage: %s NATIVE.png OUTPUT.png TOP_FRACTION [SHARPNESS [TOLERANCE [SHARE]]]\n", argv[0]);
    return 2;
  }
  const double fraction = std::atof(argv[3]);
  const float sharpness = argc > 4 ? float(std::atof(argv[4])) : 0.8f;
  const float tolerance = argc > 5 ? float(std::atof(argv[5])) : 2.0f;
  const double share_wanted = argc > 6 ? std::atof(argv[6]) : 0.99;
  int nw = 0, nh = 0, ow = 0, oh = 0, channels = 0;
  const std::unique_ptr<stbi_uc, void (*)(void*)> native(stbi_load(argv[1], &nw, &nh, &channels, 3), stbi_image_free);
  const std::unique_ptr<stbi_uc, void (*)(void*)> output(stbi_load(argv[2], &ow, &oh, &channels, 3), stbi_image_free);
  if (!native || !output || !(fraction > 0 && fraction <= 1)) {
    std::fprintf(stderr, "%s: unreadable picture or bad fraction\n", argv[0]);
    return 2;
  }
  const auto source = skarvendel_host::test::UpscaleSource::from_srgb(native.get(), nw, nh, 3, ow, oh);
  const int rows = int(oh * fraction);
  long long within = 0, total = 0;
  float worst = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < ow; ++x) {
      const auto want = source.sharpened((x + 0.5f) / ow, (y + 0.5f) / oh, sharpness);
      const stbi_uc* got = output.get() + (std::size_t(y) * ow + x) * 3;
      float difference = 0;
      for (int c = 0; c < 3; ++c)
        difference = std::max(difference, std::abs(skarvendel_host::test::srgb_encode(want[c]) - got[c]));
      worst = std::max(worst, difference);
      within += difference <= tolerance;
      ++total;
    }
  }
  const double share = total == 0 ? 0 : double(within) / double(total);
  std::printf(
      "%lld of %lld pixels (%.3f %%) of the top %d rows within %.1f levels of the %dx%d picture upscaled "
      "to %dx%d (worst %.1f)\n",
      within, total, share * 100, rows, tolerance, nw, nh, ow, oh, worst);
  return share >= share_wanted ? 0 : 1;
}
