#pragma once
// The CPU description of a colour grade: per-channel 16-knot tone curves on sRGB-encoded values (knot i
// is the output at input i / 15), contrast and lift, saturation, split toning, a focus falloff round a
// point of the screen and film grain. The default is an identity grade.
#include <array>

namespace nerith_look {

using ToneCurve = std::array<float, 16>;

// The 16 knots i / 15.
ToneCurve identity_curve();

struct LookGradeSettings {
  ToneCurve curve_r = identity_curve();
  ToneCurve curve_g = identity_curve();
  ToneCurve curve_b = identity_curve();
  std::array<float, 2> focus{0.5f, 0.5f};  // screen uv, (0, 0) top-left
  float curve_amount = 1.0f;
  float saturation = 1.0f;
  float contrast = 1.0f;
  float lift = 0.0f;
  std::array<float, 3> shadow_tint{0.5f, 0.5f, 0.5f};
  float shadow_tint_amount = 0.0f;
  std::array<float, 3> highlight_tint{0.5f, 0.5f, 0.5f};
  float highlight_tint_amount = 0.0f;
  float falloff_radius = 0.4f;    // fraction of the view height
  float falloff_softness = 0.4f;  // fraction of the view height
  float falloff_strength = 0.0f;  // 0..1
  float grain = 0.0f;
  friend bool operator==(const LookGradeSettings&, const LookGradeSettings&) = default;
};

}  // namespace nerith_look
