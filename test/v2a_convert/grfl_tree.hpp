#pragma once
// A GRFL image whose root object decodes to the given value tree: objects become types with one member
// per key (strings, 32-bit integers, floats, inline arrays of numbers, object references, arrays of
// inline objects). An object member is a variant reference with a type of its own, so objects in one
// array may hold differently shaped members; the elements of an array share one type made from all
// their keys. A number array becomes an inline array as long as the longest one of its member (at least
// 2 elements, since a one-element inline array decodes as a single value); floats where any is a float.
// An object with "flags" and "scale_shear" becomes a bone transform member.
#include <cstdint>
#include <vector>

#include "value/value.hpp"

namespace v2a_convert_test {

std::vector<std::uint8_t> grfl_of(const v2a_convert::value::Value& root);

}  // namespace v2a_convert_test
