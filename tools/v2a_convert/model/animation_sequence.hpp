// The unit model build's animation input: a sequence pulled one item at a time, each item one decoded
// animation (a value tree) or an error text, ending with nothing. The build owns it once handed over.
#pragma once

#include <expected>
#include <optional>

#include "error.hpp"
#include "value/value.hpp"

namespace v2a_convert::model {

class AnimationSequence {
 public:
  virtual ~AnimationSequence() = default;
  virtual std::optional<std::expected<value::Value, Error>> next() = 0;
};

}  // namespace v2a_convert::model
