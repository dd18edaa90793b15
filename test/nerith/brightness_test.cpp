// The display brightness curve on 8-bit pixels and as the camera pass's exponent.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "nerith_look/brightness.hpp"
#include "nerith_look/brightness_pass.hpp"

namespace nerith_look {
namespace {

// The expected values follow 255 * (v / 255) ^ (2 ^ -brightness), rounded. At brightness 1 the
// exponent is 0.5 and 64 becomes 127.75, so 128; at -1 it is 2 and 64 becomes 16.06, so 16.
// Brightness is limited to -1..1.
TEST(DisplayBrightnessCurve, ChannelsFollowThePowerLawAndAlphaStays) {
  struct Case {
    float brightness;
    std::vector<std::uint8_t> in, out;  // channel values, each as a grey pixel with alpha 77
  };
  const Case cases[] = {
      {1.0f, {0, 64, 128, 200, 255}, {0, 128, 181, 226, 255}},
      {-1.0f, {1, 64, 128, 200}, {0, 16, 64, 157}},
      {0.5f, {128}, {157}},
      {3.0f, {64, 128, 200}, {128, 181, 226}},                                // as 1
      {-7.0f, {64, 128, 200}, {16, 64, 157}},                                 // as -1
      {0.00009f, {1, 64, 128}, {1, 64, 128}},                                 // within 0.0001 of 0: untouched
      {std::numeric_limits<float>::quiet_NaN(), {1, 64, 128}, {1, 64, 128}},  // no brightness
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brightness);
    std::vector<std::uint8_t> pixels;
    // Alpha 77 is a value the curve would visibly change, to 140 at brightness 1, so a pass that
    // touched alpha would be noticed.
    for (std::uint8_t v : c.in) pixels.insert(pixels.end(), {v, v, v, 77});
    apply_brightness_rgba(pixels, c.brightness);
    for (std::size_t i = 0; i < c.in.size(); ++i) {
      EXPECT_EQ(pixels[4 * i], c.out[i]) << "input " << int(c.in[i]);
      EXPECT_EQ(pixels[4 * i + 1], c.out[i]);
      EXPECT_EQ(pixels[4 * i + 2], c.out[i]);
      EXPECT_EQ(pixels[4 * i + 3], 77) << "alpha";
    }
  }
}

// Whole groups of four bytes are processed. Six bytes make one pixel and a tail of two; ten make
// two pixels, whose alphas at index 3 and 7 stay 64, and a tail at 8 and 9.
TEST(DisplayBrightnessCurve, AnIncompleteLastPixelAndAnEmptyBufferAreLeftAlone) {
  std::vector<std::uint8_t> pixels{64, 64, 64, 255, 64, 64};
  apply_brightness_rgba(pixels, 1.0f);
  EXPECT_EQ(pixels, (std::vector<std::uint8_t>{128, 128, 128, 255, 64, 64}));
  std::vector<std::uint8_t> ten(10, 64);
  apply_brightness_rgba(ten, 1.0f);
  EXPECT_EQ(ten, (std::vector<std::uint8_t>{128, 128, 128, 64, 128, 128, 128, 64, 64, 64}));
  std::vector<std::uint8_t> none;
  apply_brightness_rgba(none, 1.0f);
  EXPECT_TRUE(none.empty());
}

// The first parameter is 2 ^ -brightness, the exponent behind the pixel values above: 0.25 gives
// 0.8409, and 9 is limited to 1 and gives 0.5. NaN gives 1, which leaves colours unchanged.
TEST(DisplayBrightnessCurve, TheCameraPassCarriesTheExponent) {
  EXPECT_FLOAT_EQ(brightness_gain(1.0f).params[0], 0.5f);
  EXPECT_FLOAT_EQ(brightness_gain(-1.0f).params[0], 2.0f);
  EXPECT_FLOAT_EQ(brightness_gain(0.0f).params[0], 1.0f);
  EXPECT_FLOAT_EQ(brightness_gain(0.5f).params[0], 0.70710677f);
  EXPECT_FLOAT_EQ(brightness_gain(9.0f).params[0], 0.5f);
  EXPECT_EQ(brightness_gain(0.5f).params[1], 0.0f);
  EXPECT_EQ(brightness_gain(std::numeric_limits<float>::quiet_NaN()).params[0], 1.0f);
  EXPECT_FLOAT_EQ(brightness_gain(0.25f).params[0], 0.8408964f);
  const auto bytes = brightness_gain(-1.0f).uniform();
  ASSERT_EQ(bytes.size(), 16u);
  float exponent = 0;
  // The uniform is a plain byte buffer, so the exponent is copied out of its first four bytes
  // instead of being read through a float pointer.
  std::memcpy(&exponent, bytes.data(), 4);
  EXPECT_EQ(exponent, 2.0f);
}

}  // namespace
}  // namespace nerith_look
