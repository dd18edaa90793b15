// The look library's light weighting against the formulas evaluated in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "nerith_look/light_weighting.hpp"

namespace nerith_look {
namespace {

// Colour defaults to white, whose luminance is 1, so the expected values in the white-light cases
// need no colour factor.
engine::PointLight light(float lumens, float range, engine::Color colour = engine::Color::white()) {
  engine::PointLight l;
  l.intensity = lumens;
  l.range = range;
  l.color = colour;
  return l;
}

// The windowed illuminance of a white light in double precision.
double reference(double lumens, double range, double d) {
  const double d2 = d * d;
  // At or past the range the window is zero. Returning here also keeps a zero range from reaching
  // the division below.
  if (d2 >= range * range) return 0;
  const double ratio = d2 / (range * range);
  const double w = std::max(1 - ratio * ratio, 0.0);
  // The squared distance is floored at 0.25, so inside half a unit the falloff stops growing: at 0
  // the result is lumens / pi, not infinity.
  return lumens * w * w / (4 * std::numbers::pi * std::max(d2, 0.25));
}

TEST(LightWeighting, PointIlluminanceAndImportanceFollowTheirFormulas) {
  struct Case {
    float distance;
    double illuminance, importance;
  };
  // The fill term is 30 / (4 pi (1 + d²)); at distance 20 the bracket is 1 + 400 = 401. It has no
  // window, so it outlives the light's range.
  const double fill20 = 30.0 / (4 * std::numbers::pi * 401);
  // The rows cover a point inside the range, the light's own position, the exact range edge, a
  // point beyond it, and one under the half-unit floor.
  const Case cases[] = {
      {2.0f, reference(1000, 10, 2), reference(1000, 10, 2) + 30.0 / (4 * std::numbers::pi * 5)},
      {0.0f, 1000 / std::numbers::pi, 1000 / std::numbers::pi + 30.0 / (4 * std::numbers::pi)},
      {10.0f, 0.0, 30.0 / (4 * std::numbers::pi * 101)},
      {20.0f, 0.0, fill20},
      {0.3f, reference(1000, 10, 0.3), reference(1000, 10, 0.3) + 30.0 / (4 * std::numbers::pi * 1.09)},
  };
  const auto l = light(1000, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    const engine::Vec3 at{c.distance, 0, 0};
    // The tolerance is relative above 1 and absolute below it, so small expected values do not
    // demand more than float precision.
    EXPECT_NEAR(point_light_illuminance(l, {0, 0, 0}, at), c.illuminance, 1e-5 * std::max(1.0, c.illuminance));
    EXPECT_NEAR(light_importance_at(l, {0, 0, 0}, at), c.importance, 1e-5 * std::max(1.0, c.importance));
  }
  // Worked by hand: the ratio is 4 / 100 = 0.04, the window 1 - 0.0016 = 0.9984, and 1000 x 0.9968
  // / (4 pi x 4) = 19.83.
  EXPECT_NEAR(point_light_illuminance(l, {0, 0, 0}, {2, 0, 0}), 19.83, 0.005);
  EXPECT_NEAR(light_importance_at(l, {0, 0, 0}, {20, 0, 0}), 0.005953, 0.0000005);
}

TEST(LightWeighting, InvalidLightsAndPositionsGiveZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    engine::PointLight light;
    engine::Vec3 at;
  };
  const Case cases[] = {
      {"zero intensity", light(0, 10), {1, 0, 0}},         {"negative intensity", light(-1000, 10), {1, 0, 0}},
      {"NaN intensity", light(nan, 10), {1, 0, 0}},        {"NaN position", light(1000, 10), {nan, 0, 0}},
      {"infinite position", light(1000, 10), {inf, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Exact equality also catches a NaN leaking through, since NaN equals nothing.
    EXPECT_EQ(point_light_illuminance(c.light, {0, 0, 0}, c.at), 0.0f);
    EXPECT_EQ(light_importance_at(c.light, {0, 0, 0}, c.at), 0.0f);
  }
  // An invalid range drops the windowed term only: the fill term still ranks the light.
  for (const float range : {0.0f, -5.0f, nan, inf}) {
    EXPECT_EQ(point_light_illuminance(light(1000, range), {0, 0, 0}, {2, 0, 0}), 0.0f) << range;
    EXPECT_NEAR(light_importance_at(light(1000, range), {0, 0, 0}, {2, 0, 0}), 30.0 / (4 * std::numbers::pi * 5), 1e-6)
        << range;
  }
}

TEST(LightWeighting, LuminanceWeightsTheLinearColour) {
  const auto blue = light(1000, 10, engine::Color::linear_rgba(0, 0, 1));
  EXPECT_NEAR(point_light_illuminance(blue, {0, 0, 0}, {2, 0, 0}), 0.0722 * reference(1000, 10, 2), 1e-4);
  // An sRGB colour is weighted by its linear values: sRGB 0.5 grey is 0.214 linear.
  const auto grey = light(1000, 10, engine::Color::srgb(0.5f, 0.5f, 0.5f));
  // The luminance weights sum to 1, so a grey's luminance is its linear value.
  EXPECT_NEAR(point_light_illuminance(grey, {0, 0, 0}, {2, 0, 0}), 0.21404 * reference(1000, 10, 2), 1e-3);
}

TEST(LightWeighting, FadesEaseAndStepAtMostAThirtiethOfASecond) {
  EXPECT_EQ(smooth_fade(-1.0f), 0.0f);
  EXPECT_EQ(smooth_fade(0.5f), 0.5f);
  EXPECT_EQ(smooth_fade(2.0f), 1.0f);
  // Smoothstep, 3t² - 2t³: 0.1875 - 0.03125 = 0.15625. The 0.5 case alone could not tell this
  // curve from a straight line.
  EXPECT_NEAR(smooth_fade(0.25f), 0.15625f, 1e-7);
  // The 0.1 s frame is cut to 1/30 s before it is divided by the 0.18 s fade time.
  EXPECT_NEAR(fade_toward(0.0f, 1.0f, 0.1f, 0.18f), (1.0 / 30.0) / 0.18, 1e-6);
  EXPECT_NEAR(fade_toward(0.0f, 1.0f, 0.1f, 0.18f), 0.185, 0.0005);
  EXPECT_NEAR(fade_toward(0.0f, 1.0f, 0.01f, 0.18f), 0.01 / 0.18, 1e-6);
  EXPECT_EQ(fade_toward(0.0f, 1.0f, -1.0f, 0.18f), 0.0f) << "a negative frame time does not step";
  // A zero fade time jumps straight to the target.
  EXPECT_EQ(fade_toward(0.3f, 1.0f, 0.1f, 0.0f), 1.0f);
  // The capped step of 0.185 would overshoot to -0.085, so the result stops at 0.
  EXPECT_EQ(fade_toward(0.1f, 0.0f, 0.1f, 0.18f), 0.0f) << "never past the target";
  EXPECT_EQ(fade_toward(0.95f, 1.0f, 0.1f, 0.18f), 1.0f);
  EXPECT_EQ(fade_toward(0.4f, 0.4f, 0.1f, 0.18f), 0.4f);
}

}  // namespace
}  // namespace nerith_look
