/*
 * Implements the value tree's conversions, look-ups and changes over one variant. Reading never
 * alters a value and answers a miss with null or an empty optional, while set and push replace a
 * value of the wrong kind by a new container.
 */
#include "value/value.hpp"

#include <cmath>
#include <limits>

namespace v2a_convert::value {

namespace {
const Value& null_value() {
  // One null shared by all misses; being static, it outlives any reference handed out.
  static const Value null;
  return null;
}
}  // namespace

Value::Value(double d) {
  if (std::isfinite(d)) v_ = d;
}

std::optional<bool> Value::as_bool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
  if (auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_i64() const {
  if (auto* u = std::get_if<std::uint64_t>(&v_)) {
    // 9223372036854775808 is one too large for the signed form and gives nothing.
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(*u);
    return std::nullopt;
  }
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  return std::nullopt;
}

std::optional<double> Value::as_f64() const {
  // Integers beyond 2^53 may be rounded here.
  if (auto* u = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*u);
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(&v_)) return *d;
  return std::nullopt;
}

const Value& Value::operator[](std::string_view key) const {
  if (auto* o = as_object()) {
    auto it = o->find(key);
    if (it != o->end()) return it->second;
  }
  return null_value();
}

const Value& Value::operator[](std::size_t index) const {
  if (auto* a = as_array(); a && index < a->size()) return (*a)[index];
  return null_value();
}

Value& Value::set(std::string_view key, Value v) {
  if (!is_object()) v_ = Object{};
  auto& o = std::get<Object>(v_);
  auto it = o.find(key);
  if (it != o.end()) {
    it->second = std::move(v);
    return it->second;
  }
  // The reference survives later insertions, since map nodes do not move.
  return o.emplace(std::string(key), std::move(v)).first->second;
}

Value& Value::push(Value v) {
  if (!is_array()) v_ = Array{};
  auto& a = std::get<Array>(v_);
  a.push_back(std::move(v));
  // Valid only until the next push, which may move the elements.
  return a.back();
}

std::size_t Value::size() const {
  if (auto* a = as_array()) return a->size();
  if (auto* o = as_object()) return o->size();
  return 0;
}

}  // namespace v2a_convert::value
