/*
 * Builds the tone curve whose output equals its input, from 0 at knot 0 to 1 at knot 15.
 */
#include "nerith_look/grade.hpp"

namespace nerith_look {

ToneCurve identity_curve() {
  ToneCurve curve{};
  for (int i = 0; i < 16; ++i) curve[static_cast<std::size_t>(i)] = static_cast<float>(i) / 15.0f;
  return curve;
}

}  // namespace nerith_look
