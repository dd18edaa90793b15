#pragma once
// A GRFL image whose root object decodes to the given value tree: objects become types with one member
// per key (strings, 32-bit integers, floats, object pointers, arrays of inline objects). The elements of
// an array share one type made from all their keys.
#include <cstdint>
#include <vector>

#include "value/value.hpp"

namespace v2a_convert_test {

std::vector<std::uint8_t> grfl_of(const v2a_convert::value::Value& root);

}  // namespace v2a_convert_test
