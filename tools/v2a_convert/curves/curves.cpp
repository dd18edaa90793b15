/*
 * Decodes one compressed animation curve, held as a parsed JSON object, into key times and a list
 * of numbers per key. decode finds the format name in the object's header key and looks it up in
 * FORMATS; decode_format then reads the fields that the format's group uses. The quantised groups
 * share split_knots_controls, which separates times from raw values, and then apply their own
 * scales and offsets. Every malformed field comes back as an Error, and no state is kept between
 * calls.
 */
#include "curves/curves.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

namespace v2a_convert::curves {

using value::Value;

namespace {

template <class T>
using Result = std::expected<T, Error>;

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

constexpr std::string_view HEADER = "CurveDataHeader_";

// Formats in one group are stored alike and share a decoding branch; the bit width matters only to
// the packed quaternions.
enum class Group { Identity, Constant, Float, Generic, ThreeComponent, OneChannel, UniformScale, PackedQuaternion };

struct Format {
  // The name as it stands after the header prefix has been removed.
  std::string_view name;
  Group group;
  unsigned bits;  // packed quaternions only
};

// clang-format off
constexpr Format FORMATS[] = {
    {"DaIdentity", Group::Identity, 0},          {"D3Constant32f", Group::Constant, 0},
    {"D4Constant32f", Group::Constant, 0},       {"DaConstant32f", Group::Constant, 0},
    {"DaK32fC32f", Group::Float, 0},             {"DaK16uC16u", Group::Generic, 0},
    {"DaK8uC8u", Group::Generic, 0},             {"D3K16uC16u", Group::ThreeComponent, 0},
    {"D3K8uC8u", Group::ThreeComponent, 0},      {"D9I3K16uC16u", Group::ThreeComponent, 0},
    {"D9I3K8uC8u", Group::ThreeComponent, 0},    {"D3I1K16uC16u", Group::OneChannel, 0},
    {"D3I1K8uC8u", Group::OneChannel, 0},        {"D3I1K32fC32f", Group::OneChannel, 0},
    {"D9I1K16uC16u", Group::UniformScale, 0},    {"D9I1K8uC8u", Group::UniformScale, 0},
    {"D4nK16uC15u", Group::PackedQuaternion, 15}, {"D4nK8uC7u", Group::PackedQuaternion, 7},
};
// clang-format on

// Selector-indexed scale and offset of the packed quaternion components.
constexpr double QUAT_SCALE[16] = {1.4142135,   0.70710677,  0.35355338,  0.35355338,  0.35355338,  0.17677669,
                                   0.17677669,  0.17677669,  -1.4142135,  -0.70710677, -0.35355338, -0.35355338,
                                   -0.35355338, -0.17677669, -0.17677669, -0.17677669};
// Uses the same index as QUAT_SCALE, and in both tables entries 8 to 15 are entries 0 to 7
// negated. Entry 0 stretches 0..1 to about -0.707..0.707, while entry 7 gives 0..0.177.
constexpr double QUAT_OFFSET[16] = {
    -0.70710677, -0.35355338, -0.53033006, -0.17677669, 0.17677669,  -0.17677669, -0.088388346, 0,
    0.70710677,  0.35355338,  0.53033006,  0.17677669,  -0.17677669, 0.17677669,  0.088388346,  0};

// Accepts a plain number or an object whose first member is a number, so 5 and {"x": 5} both give
// 5. The empty object is refused before its first member is read.
Result<double> element_number(const Value& e) {
  if (auto d = e.as_f64()) return *d;
  if (const value::Object* o = e.as_object()) {
    if (o->empty()) return fail("empty curve element");
    if (auto d = o->begin()->second.as_f64()) return *d;
  }
  return fail("expected curve number");
}

Result<std::vector<double>> curve_array_field(const Value& curve, std::string_view key) {
  // The pointer is not tested: decode has already made sure that the curve is an object.
  // curve_number_field relies on the same check.
  const value::Object* o = curve.as_object();
  auto it = o->find(key);
  if (it == o->end()) return fail(fmt::format("missing curve field {}", key));
  const value::Array* a = it->second.as_array();
  if (a == nullptr) return fail("expected curve array");
  std::vector<double> out;
  out.reserve(a->size());
  for (const Value& e : *a) {
    auto d = element_number(e);
    if (!d) return std::unexpected(d.error());
    out.push_back(*d);
  }
  return out;
}

Result<double> curve_number_field(const Value& curve, std::string_view key) {
  const value::Object* o = curve.as_object();
  auto it = o->find(key);
  if (it == o->end()) return fail(fmt::format("missing curve field {}", key));
  // Unlike the array elements, a single field must be a plain number; one wrapped in an object is
  // refused.
  if (auto d = it->second.as_f64()) return *d;
  return fail("expected curve number");
}

// Saturating conversion to 32 bits: negative gives 0, fractions are dropped.
std::uint32_t saturate_u32(double d) {
  // Written as a negation so that NaN gives 0 as well. Casting NaN or an out-of-range value to an
  // integer would be undefined.
  if (!(d > 0)) return 0;
  if (d >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(d);
}

// The upper 16 bits of a single-precision float, or 1 when absent.
Result<double> truncated_knot_scale(const Value& curve) {
  const value::Object* o = curve.as_object();
  auto it = o->find("OneOverKnotScaleTrunc");
  if (it == o->end()) return 1.0;
  auto d = it->second.as_f64();
  if (!d) return fail("expected curve number");
  // Puts the stored half back in the upper 16 bits and leaves the lower ones zero: 16256 is
  // 0x3F80, which becomes 0x3F800000, the float 1.0.
  const std::uint32_t bits = saturate_u32(*d) << 16;
  return static_cast<double>(std::bit_cast<float>(bits));
}

// Knots first, then d control entries per key.
Result<DecodedCurve> split_knots_controls(std::span<const double> all, std::size_t d, double s) {
  // Each key takes one time and d values, so the length must divide by d + 1. A zero or non-finite
  // scale would spoil the division below. An empty array passes and gives a curve without keys.
  if (d < 1 || !std::isfinite(s) || s == 0 || all.size() % (d + 1) != 0)
    return fail("invalid compressed curve dimensions or knot scale");
  const std::size_t n = all.size() / (d + 1);
  DecodedCurve c;
  c.times.reserve(n);
  c.values.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    c.times.push_back(all[i] / s);
    // The values start after all n times. With d = 3 and 8 numbers, n is 2: entries 0 and 1 are
    // times, 2 to 4 belong to the first key and 5 to 7 to the second.
    const double* first = all.data() + n + i * d;
    c.values.emplace_back(first, first + d);
  }
  return c;
}

Result<DecodedCurve> split_quantised(const Value& curve, std::size_t d) {
  auto all = curve_array_field(curve, "KnotsControls");
  if (!all) return std::unexpected(all.error());
  auto s = truncated_knot_scale(curve);
  if (!s) return std::unexpected(s.error());
  return split_knots_controls(*all, d, *s);
}

// Control scales and offsets of the three-component and one-channel formats.
Result<std::pair<std::vector<double>, std::vector<double>>> control_transform(const Value& curve) {
  auto scales = curve_array_field(curve, "ControlScales");
  if (!scales) return std::unexpected(scales.error());
  auto offsets = curve_array_field(curve, "ControlOffsets");
  if (!offsets) return std::unexpected(offsets.error());
  // The callers index both lists from 0 to 2 without a test of their own.
  if (scales->size() != 3 || offsets->size() != 3) return fail("invalid curve control transform");
  return std::pair{std::move(*scales), std::move(*offsets)};
}

// Each key holds three packed words. Their low bits carry three components of a unit quaternion,
// and their top bits tell which component was left out and its sign; the missing one is rebuilt
// from the unit length.
Result<DecodedCurve> decode_d4n_curve(const Value& curve, unsigned bits) {
  auto all = curve_array_field(curve, "KnotsControls");
  if (!all) return std::unexpected(all.error());
  auto s = curve_number_field(curve, "OneOverKnotScale");
  if (!s) return std::unexpected(s.error());
  auto c = split_knots_controls(*all, 3, *s);
  if (!c) return c;
  auto entries = curve_number_field(curve, "ScaleOffsetTableEntries");
  if (!entries) return std::unexpected(entries.error());
  const std::uint32_t table = saturate_u32(*entries);
  unsigned sel[4];
  // Four bits for each output component, lowest first: a table of 0x4321 gives the selectors 1, 2,
  // 3 and 4.
  for (unsigned k = 0; k < 4; ++k) sel[k] = (table >> (4 * k)) & 15u;
  const std::uint32_t mask = (1u << bits) - 1;
  // Brings the largest masked value to about 1: 127 * 0.0078740157 for 7 bits, 32767 *
  // 3.0518509e-05 for 15.
  const double q = bits == 7 ? 0.0078740157 : 3.0518509e-05;
  auto bit = [bits](std::uint32_t v) { return (v >> bits) & 1u; };
  for (std::vector<double>& v : c->values) {
    const std::uint32_t u1 = saturate_u32(v[0]), u2 = saturate_u32(v[1]), u3 = saturate_u32(v[2]);
    // The top bits of the second and third words form the index of the missing component. With 15
    // value bits, the words 32773 and 7 have top bits 1 and 0, so m is 2 and the stored components
    // go to 3, 0 and 1.
    const unsigned m = 2 * bit(u2) + bit(u3);
    const unsigned i1 = (m + 1) % 4, i2 = (m + 2) % 4, i3 = (m + 3) % 4;
    // The table entry is chosen by the component's place in the quaternion, not by the word's
    // place in the key.
    const double c1 = static_cast<double>(u1 & mask) * QUAT_SCALE[sel[i1]] * q + QUAT_OFFSET[sel[i1]];
    const double c2 = static_cast<double>(u2 & mask) * QUAT_SCALE[sel[i2]] * q + QUAT_OFFSET[sel[i2]];
    const double c3 = static_cast<double>(u3 & mask) * QUAT_SCALE[sel[i3]] * q + QUAT_OFFSET[sel[i3]];
    // Rounding can push the sum of squares slightly above 1; the lower bound of 0 keeps the square
    // root from giving NaN.
    double w = std::sqrt(std::max(0.0, ((1 - c1 * c1) - c2 * c2) - c3 * c3));
    if (bit(u1)) w = -w;
    std::vector<double> quat(4);
    quat[m] = w;
    quat[i1] = c1;
    quat[i2] = c2;
    quat[i3] = c3;
    v = std::move(quat);
  }
  return c;
}

// Scale curves keep the diagonal of 3 x 3 scale-shear values.
void scale_step(DecodedCurve& c, Kind kind) {
  if (kind != Kind::Scale) return;
  for (std::vector<double>& v : c.values) {
    // Needed where the number of values per key comes from the data. Keys of another size stay as
    // they are.
    if (v.size() == 9) v = {v[0], v[4], v[8]};
  }
}

Result<DecodedCurve> decode_format(const Value& curve, const Format& format, Kind kind) {
  switch (format.group) {
    case Group::Identity: {
      DecodedCurve c;
      // One key at time 0 with the neutral value of the kind; the orientation has its 1 in the
      // last place.
      c.times = {0.0};
      switch (kind) {
        case Kind::Position: c.values = {{0, 0, 0}}; break;
        case Kind::Orientation: c.values = {{0, 0, 0, 1}}; break;
        case Kind::Scale: c.values = {{1, 1, 1}}; break;
      }
      return c;
    }
    case Group::Constant: {
      auto controls = curve_array_field(curve, "Controls");
      if (!controls) return std::unexpected(controls.error());
      DecodedCurve c;
      c.times = {0.0};
      c.values = {std::move(*controls)};
      scale_step(c, kind);
      return c;
    }
    case Group::Float: {
      auto knots = curve_array_field(curve, "Knots");
      if (!knots) return std::unexpected(knots.error());
      auto controls = curve_array_field(curve, "Controls");
      if (!controls) return std::unexpected(controls.error());
      const std::size_t k = knots->size(), m = controls->size();
      // The test for no knots comes first because the remainder would otherwise divide by zero. No
      // controls at all would pass the remainder test, so that case has its own check below.
      if (k == 0 || m % k != 0) return fail("invalid uncompressed curve");
      if (m == 0) return fail("empty curve controls");
      // Values per key follow from the counts: 4 knots and 12 controls give 3.
      const std::size_t d = m / k;
      DecodedCurve c;
      c.times = std::move(*knots);
      for (std::size_t i = 0; i < k; ++i)
        c.values.emplace_back(controls->begin() + i * d, controls->begin() + (i + 1) * d);
      scale_step(c, kind);
      return c;
    }
    case Group::Generic: {
      auto so = curve_array_field(curve, "ControlScaleOffsets");
      if (!so) return std::unexpected(so.error());
      if (so->empty() || so->size() % 2 != 0) return fail("invalid generic curve transform");
      // The list holds d scales followed by d offsets, so 8 entries mean 4 values per key.
      const std::size_t d = so->size() / 2;
      auto c = split_quantised(curve, d);
      if (!c) return c;
      for (std::vector<double>& v : c->values) {
        // A raw value of 100 with scale 0.01 and offset -0.5 becomes 0.5.
        for (std::size_t i = 0; i < d; ++i) v[i] = v[i] * (*so)[i] + (*so)[d + i];
      }
      scale_step(*c, kind);
      return c;
    }
    case Group::ThreeComponent: {
      auto c = split_quantised(curve, 3);
      if (!c) return c;
      auto t = control_transform(curve);
      if (!t) return std::unexpected(t.error());
      for (std::vector<double>& v : c->values) {
        for (std::size_t k = 0; k < 3; ++k) v[k] = v[k] * t->first[k] + t->second[k];
      }
      return c;
    }
    case Group::OneChannel: {
      auto c = split_quantised(curve, 1);
      if (!c) return c;
      auto t = control_transform(curve);
      if (!t) return std::unexpected(t.error());
      for (std::vector<double>& v : c->values) {
        // One stored number drives all three components through their own scale and offset. A
        // component with scale 0 therefore stays at its offset.
        const double e = v[0];
        v = {e * t->first[0] + t->second[0], e * t->first[1] + t->second[1], e * t->first[2] + t->second[2]};
      }
      return c;
    }
    case Group::UniformScale: {
      auto c = split_quantised(curve, 1);
      if (!c) return c;
      auto scale = curve_number_field(curve, "ControlScale");
      if (!scale) return std::unexpected(scale.error());
      auto offset = curve_number_field(curve, "ControlOffset");
      if (!offset) return std::unexpected(offset.error());
      for (std::vector<double>& v : c->values) {
        // The same result fills all three axes, so the curve has three values per key like the
        // other scale curves.
        const double t = v[0] * *scale + *offset;
        v = {t, t, t};
      }
      return c;
    }
    case Group::PackedQuaternion: return decode_d4n_curve(curve, format.bits);
  }
  return fail("unsupported curve format");
}

}  // namespace

std::expected<std::optional<DecodedCurve>, Error> decode(const Value& data, Kind kind) {
  // A null curve is a success without a value, which callers must tell apart from an error.
  if (data.is_null()) return std::nullopt;
  const value::Object* members = data.as_object();
  if (members == nullptr) return fail("expected curve object");
  const std::string* header = nullptr;
  for (const auto& [key, ignored] : *members) {
    if (key.size() >= HEADER.size() && std::string_view(key).starts_with(HEADER)) {
      header = &key;
      break;
    }
  }
  if (header == nullptr) return fail("missing curve format header");
  // A view into the key, which lives as long as data does. The prefix is removed as often as it
  // repeats, so that the rest can match a table name exactly.
  std::string_view format = *header;
  while (format.starts_with(HEADER)) format.remove_prefix(HEADER.size());
  for (const Format& f : FORMATS) {
    if (f.name == format) {
      auto c = decode_format(data, f, kind);
      if (!c) return std::unexpected(c.error());
      return std::optional<DecodedCurve>(std::move(*c));
    }
  }
  return fail(fmt::format("unsupported curve format {}", format));
}

}  // namespace v2a_convert::curves
