// Compact JSON text of a value tree: no whitespace, keys in the tree's byte order, integers in plain
// decimal, floats in the shortest form that reads back to the same value (plain decimal with at least
// one fractional digit for decimal exponents -5 to 15, else scientific as 1e+16 or 2.5e-7).
#pragma once

#include <string>

#include "value/value.hpp"

namespace v2a_convert::value {

std::string to_json(const Value& v);
// Pretty JSON text: one member or element per line, two blanks of indent per level, ": " after a key,
// "{}" and "[]" for empty containers, no line end after the last bracket.
std::string to_pretty_json(const Value& v);
// Appends the JSON text of v to out.
void write_json(const Value& v, std::string& out);
// The float form used by the writer, for a finite value.
std::string format_float(double d);

}  // namespace v2a_convert::value
