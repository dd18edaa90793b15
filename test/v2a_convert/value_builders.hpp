#pragma once
// Short ways to write value trees in tests: obj({{"key", value}, ...}) and list({value, ...}).
#include <initializer_list>
#include <string_view>
#include <utility>

#include "value/value.hpp"

namespace v2a_convert_test {

inline v2a_convert::value::Value obj(
    std::initializer_list<std::pair<std::string_view, v2a_convert::value::Value>> members) {
  v2a_convert::value::Value out = v2a_convert::value::Value::object();
  for (const auto& [key, v] : members) out.set(key, v);
  return out;
}

inline v2a_convert::value::Value list(std::initializer_list<v2a_convert::value::Value> items) {
  return v2a_convert::value::Value(v2a_convert::value::Array(items));
}

}  // namespace v2a_convert_test
