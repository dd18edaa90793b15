/*
 * Reads members of the value tree as checked C++ values and packs numbers into the glTF document
 * for the build steps. The readers build on each other: field_vec goes through vector and vector
 * through number, and the innermost error text comes back unchanged. Float data takes one path, in
 * which rows are flattened, each value is checked and f32bytes makes the payload that is handed to
 * the Gltf object. No state is kept here; the document changes only through the Gltf reference
 * that a caller passes in.
 */
#include "model/helpers.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <limits>

namespace v2a_convert::model {

using value::Kind;
using value::Value;

namespace {
std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }
}  // namespace

bool has_key(const Value& v, std::string_view key) {
  const value::Object* o = v.as_object();
  return o != nullptr && o->find(key) != o->end();
}

// The pointer refers into v and is valid only as long as that tree lives and is not changed.
Result<const value::Array*> arr(const Value& v, std::string_view key) {
  if (const value::Array* a = v[key].as_array()) return a;
  return fail(fmt::format("missing {} array", key));
}

Result<std::string> name(const Value& v, std::string_view key) {
  if (const std::string* s = v[key].as_string()) return *s;
  return fail(fmt::format("missing {} string", key));
}

Result<double> number(const Value& v) {
  if (auto d = v.as_f64()) return *d;
  return fail("expected number");
}

bool flag(const Value& v) {
  if (auto b = v.as_bool()) return *b;
  if (auto d = v.as_f64()) return *d != 0;
  return false;
}

Result<std::vector<double>> vector(const Value& v) {
  const value::Array* a = v.as_array();
  if (a == nullptr) return fail("expected vector");
  std::vector<double> out;
  out.reserve(a->size());
  for (const Value& e : *a) {
    auto d = number(e);
    if (!d) return std::unexpected(d.error());
    out.push_back(*d);
  }
  return out;
}

Result<std::vector<double>> field_vec(const Value& v, std::string_view key, std::size_t length) {
  // Tested apart from the read so that the texts differ: an absent key is "missing ...", while a
  // present null passes here and fails in vector with "expected vector".
  if (!has_key(v, key)) return fail(fmt::format("missing {}", key));
  auto out = vector(v[key]);
  if (!out) return out;
  if (out->size() != length) return fail(fmt::format("invalid {} vector", key));
  return out;
}

Result<std::vector<std::uint32_t>> scalar_array(const Value& v) {
  const value::Array* a = v.as_array();
  if (a == nullptr) return fail("missing indices");
  std::vector<std::uint32_t> out;
  out.reserve(a->size());
  for (const Value& e : *a) {
    const Value* x = &e;
    if (const value::Object* o = e.as_object()) {
      if (o->empty()) return fail("empty index");
      x = &o->begin()->second;
    }
    // Unsigned values are tried first; a negative integer reaches the next branch and keeps its
    // two's complement low 32 bits, so -1 becomes 4294967295.
    if (auto u = x->as_u64()) {
      out.push_back(static_cast<std::uint32_t>(*u));
    } else if (x->kind() == Kind::Int) {
      out.push_back(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*x->as_i64())));
    } else {
      return fail("invalid index");
    }
  }
  return out;
}

void norm(std::span<double> v) {
  double sum = -0.0;
  for (double x : v) sum += x * x;
  const double length = std::sqrt(sum);
  // Near-zero vectors are left alone because dividing by such a length would give NaN or huge
  // components; callers test for a zero vector afterwards and choose a replacement.
  if (length > 1e-8) {
    for (double& x : v) x /= length;
  }
}

void children(gltf::Gltf& g, std::size_t parent, std::size_t child) {
  // The document must already have its "nodes" array and parent must be a position in it; neither
  // is checked here.
  value::Array* nodes = g.doc.as_object()->at("nodes").as_array();
  Value& node = (*nodes)[parent];
  value::Object* members = node.as_object();
  auto it = members->find("children");
  if (it == members->end()) it = members->emplace("children", Value::array()).first;
  it->second.push(Value(static_cast<std::uint64_t>(child)));
}

std::vector<std::uint8_t> f32bytes(std::span<const double> values) {
  std::vector<std::uint8_t> out(values.size() * 4);
  std::uint8_t* p = out.data();
  for (double d : values) {
    // Shifting the bit pattern out byte by byte makes the order independent of the host: 1.0 is
    // 0x3F800000 and is written as 00 00 80 3F.
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(d));
    *p++ = static_cast<std::uint8_t>(bits);
    *p++ = static_cast<std::uint8_t>(bits >> 8);
    *p++ = static_cast<std::uint8_t>(bits >> 16);
    *p++ = static_cast<std::uint8_t>(bits >> 24);
  }
  return out;
}

Result<std::size_t> accessor_f32(gltf::Gltf& g, std::span<const double> values, std::uint32_t components, bool bounds,
                                 std::optional<std::uint32_t> target) {
  // The test for zero components comes first because the remainder below would otherwise divide by
  // zero.
  if (components == 0 || values.empty() || values.size() % components != 0) return fail("invalid float accessor");
  std::optional<gltf::Bounds> box;
  if (bounds) {
    box.emplace();
    // Starting from opposite infinities lets the first row set both ends; since at least one full
    // row exists, no infinity remains in the result.
    box->min.assign(components, std::numeric_limits<double>::infinity());
    box->max.assign(components, -std::numeric_limits<double>::infinity());
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A finite value beyond the 32-bit range would be stored as an infinity; it is refused like one.
    const double stored = static_cast<double>(static_cast<float>(values[i]));
    if (!std::isfinite(values[i]) || !std::isfinite(stored)) return fail("invalid float accessor");
    if (box) {
      // Values are laid out row by row, so i % components is the column: with 3 components, value
      // 7 belongs to column 1 of row 2.
      double& lo = box->min[i % components];
      double& hi = box->max[i % components];
      if (stored < lo) lo = stored;
      if (stored > hi) hi = stored;
    }
  }
  const std::vector<std::uint8_t> payload = f32bytes(values);
  return g.accessor(payload, gltf::FLOAT, values.size() / components, components, false, box, target);
}

Result<std::size_t> accessor_f32(gltf::Gltf& g, std::span<const std::vector<double>> rows, std::uint32_t components,
                                 bool bounds, std::optional<std::uint32_t> target) {
  std::vector<double> flat;
  flat.reserve(rows.size() * components);
  for (const std::vector<double>& row : rows) {
    // Checked per row because two wrong lengths could add up to a valid total, as rows of 2 and 4
    // values do for 3 components.
    if (row.size() != components) return fail("invalid float accessor");
    flat.insert(flat.end(), row.begin(), row.end());
  }
  return accessor_f32(g, std::span<const double>(flat), components, bounds, target);
}

bool any_non_finite(std::span<const double> first, std::span<const double> second) {
  for (double d : first) {
    if (!std::isfinite(d)) return true;
  }
  for (double d : second) {
    if (!std::isfinite(d)) return true;
  }
  return false;
}

}  // namespace v2a_convert::model
