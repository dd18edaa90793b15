// Small helpers of model assembly: typed reading of value-tree members with fixed error texts, the
// Granny flag rule, vector normalisation, index arrays, float accessors whose bounds are those of the
// stored 32-bit values, node parenting and a finiteness test. Every error is one text that the builders
// pass on unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "gltf/gltf.hpp"
#include "value/value.hpp"

namespace v2a_convert::model {

template <class T>
using Result = std::expected<T, Error>;

inline constexpr std::uint32_t ARRAY_BUFFER = 34962;
inline constexpr std::uint32_t ELEMENT_ARRAY_BUFFER = 34963;

// Whether an object value has the key, also when its value is null.
bool has_key(const value::Value& v, std::string_view key);

// The array under the key; "missing {key} array".
Result<const value::Array*> arr(const value::Value& v, std::string_view key);
// The text under the key; "missing {key} string".
Result<std::string> name(const value::Value& v, std::string_view key);
// Any number form as a 64-bit float; "expected number".
Result<double> number(const value::Value& v);
// A boolean as itself, a number as "not 0", everything else false.
bool flag(const value::Value& v);
// The elements of an array through number; "expected vector", "expected number".
Result<std::vector<double>> vector(const value::Value& v);
// vector of the member, which must have the given length; "missing {key}", "invalid {key} vector".
Result<std::vector<double>> field_vec(const value::Value& v, std::string_view key, std::size_t length);
// Index entries as their low 32 bits; an object entry stands for its first member's value.
// "missing indices", "empty index", "invalid index".
Result<std::vector<std::uint32_t>> scalar_array(const value::Value& v);

// Divides by the Euclidean length when that is above 1e-8; otherwise leaves the values unchanged.
void norm(std::span<double> v);
// Appends the child to the parent node's "children", creating the array when the node has none.
void children(gltf::Gltf& g, std::size_t parent, std::size_t child);
// Each value rounded to the nearest 32-bit float, 4 little-endian bytes each.
std::vector<std::uint8_t> f32bytes(std::span<const double> values);
// A float accessor over rows of `components` values laid one after another in `values`; bounds, when
// asked for, are the extremes of the rounded values. "invalid float accessor" for no rows, a partial
// row, or a value that is not finite as a 64-bit or as the rounded 32-bit float.
Result<std::size_t> accessor_f32(gltf::Gltf& g, std::span<const double> values, std::uint32_t components, bool bounds,
                                 std::optional<std::uint32_t> target);
// The same over separate rows, each of which must hold exactly `components` values.
Result<std::size_t> accessor_f32(gltf::Gltf& g, std::span<const std::vector<double>> rows, std::uint32_t components,
                                 bool bounds, std::optional<std::uint32_t> target);
// True as soon as a value of the first run, then of the second, is infinite or NaN.
bool any_non_finite(std::span<const double> first, std::span<const double> second);

}  // namespace v2a_convert::model
