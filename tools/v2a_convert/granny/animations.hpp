// Streaming reader of a combined animation file: animations consumes a GRFL reader, measures the root's
// members up to its "Animations" list (a packed array or a pointer table) and collects one (type, object)
// pointer pair per animation; Animations::next then decodes them one at a time, so that only one
// decoded animation is held at once. A failed decode is the result of that step only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "granny/granny.hpp"

namespace v2a_convert::granny {

class Animations {
 public:
  // Nothing once every animation has been decoded; otherwise the next animation or its error text.
  std::optional<Result<value::Value>> next();
  // Number of animations the list names (null table entries left out).
  std::size_t size() const { return pointers_.size(); }

 private:
  friend Result<Animations> animations(Granny reader);
  explicit Animations(Granny reader) : granny_(std::move(reader)) {}

  Granny granny_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pointers_;
  std::size_t next_ = 0;
};

// The image bytes must outlive the iterator.
Result<Animations> animations(Granny reader);

}  // namespace v2a_convert::granny
