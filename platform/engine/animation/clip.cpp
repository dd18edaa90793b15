#include "engine/animation/clip.hpp"

#include <algorithm>

namespace engine::inline animation {

namespace {

// Two 64-bit FNV-1a hashes with different offsets over the names, each preceded by its length, so that
// ("ab", "c") and ("a", "bc") differ.
struct Hash128 {
  std::uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
  void byte(std::uint8_t v) {
    a = (a ^ v) * 0x100000001b3ull;
    b = (b ^ v) * 0x100000001b3ull;
    b ^= b >> 29;
  }
  void text(std::string_view s) {
    const std::uint64_t n = s.size();
    for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(n >> (8 * i)));
    for (char c : s) byte(static_cast<std::uint8_t>(c));
  }
};

std::size_t components(AnimatedProperty p) { return p == AnimatedProperty::Rotation ? 4 : 3; }

// The key interval that holds t: the index of its first key and the position in it (0 to 1); `clamped`
// is set when t lies before the first key or after the last one, with the index of the key that holds.
struct Segment {
  std::size_t key = 0;
  float u = 0, span = 0;
  bool clamped = false;
};
Segment find_segment(const std::vector<float>& times, float t) {
  if (times.size() == 1 || !(t > times.front())) return {0, 0, 0, true};
  if (t >= times.back()) return {times.size() - 1, 0, 0, true};
  const auto it = std::upper_bound(times.begin(), times.end(), t);
  const std::size_t k = static_cast<std::size_t>(it - times.begin()) - 1;
  const float span = times[k + 1] - times[k];
  return {k, span > 0 ? (t - times[k]) / span : 0.0f, span, false};
}

// Value j (of n floats) of key k: the value itself, or for cubic splines the in-tangent (part 0), value
// (part 1) or out-tangent (part 2).
const float* value_at(const VariableCurve& c, std::size_t k, int part) {
  const std::size_t n = components(c.property);
  const std::size_t per_key = c.interpolation == Interpolation::CubicSpline ? 3 : 1;
  const std::size_t slot = c.interpolation == Interpolation::CubicSpline ? static_cast<std::size_t>(part) : 0;
  return c.values.data() + (k * per_key + slot) * n;
}

template <std::size_t N>
std::array<float, N> sample(const VariableCurve& c, float t) {
  std::array<float, N> out{};
  // A curve's values have as many floats as its property: none are read past them.
  if (c.times.empty() || !c.is_valid() || N > components(c.property)) return out;
  const auto s = find_segment(c.times, t);
  auto load = [&](std::size_t k, int part) {
    std::array<float, N> v;
    std::copy_n(value_at(c, k, part), N, v.begin());
    return v;
  };
  if (s.clamped || c.interpolation == Interpolation::Step) return load(s.key, 1);
  const auto a = load(s.key, 1), b = load(s.key + 1, 1);
  if (c.interpolation == Interpolation::Linear) {
    if constexpr (N == 4) {
      const Quat q = Quat::slerp({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, s.u);
      return {q.x, q.y, q.z, q.w};
    } else {
      for (std::size_t i = 0; i < N; ++i) out[i] = a[i] + (b[i] - a[i]) * s.u;
      return out;
    }
  }
  // Cubic Hermite spline between the two keys; the tangents are scaled by the interval's length.
  const auto out_tangent = load(s.key, 2), in_tangent = load(s.key + 1, 0);
  const float u = s.u, u2 = u * u, u3 = u2 * u;
  const float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
  for (std::size_t i = 0; i < N; ++i)
    out[i] = h00 * a[i] + h10 * s.span * out_tangent[i] + h01 * b[i] + h11 * s.span * in_tangent[i];
  return out;
}

}  // namespace

AnimationTargetId AnimationTargetId::from_names(std::span<const std::string> names) {
  Hash128 h;
  for (auto& n : names) h.text(n);
  return {Uuid{h.a, h.b}};
}

AnimationTargetId AnimationTargetId::from_name(std::string_view name) {
  Hash128 h;
  h.text(name);
  return {Uuid{h.a, h.b}};
}

bool VariableCurve::is_valid() const {
  const std::size_t per_key = components(property) * (interpolation == Interpolation::CubicSpline ? 3 : 1);
  return !times.empty() && values.size() == times.size() * per_key;
}

Vec3 VariableCurve::sample_vec3(float t) const {
  const auto v = sample<3>(*this, t);
  return {v[0], v[1], v[2]};
}

Quat VariableCurve::sample_quat(float t) const {
  const auto v = sample<4>(*this, t);
  return Quat{v[0], v[1], v[2], v[3]}.normalize();
}

void AnimationClip::add_curve_to_target(AnimationTargetId target, VariableCurve curve) {
  if (!curve.times.empty()) duration_ = std::max(duration_, curve.times.back());
  curves_[target].push_back(std::move(curve));
}

const std::vector<VariableCurve>* AnimationClip::curves_for_target(AnimationTargetId target) const {
  auto it = curves_.find(target);
  return it == curves_.end() ? nullptr : &it->second;
}

}  // namespace engine::inline animation
