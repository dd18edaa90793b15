// Decoding of one Granny animation curve, as the GRFL reader gives it (a value tree whose first member
// named "CurveDataHeader_..." names the format), into key times in seconds and one value per key. Keys
// are neither resampled, sorted nor clamped: each stored knot becomes one key, in stored order. The
// caller chooses the Kind; it decides the identity value and whether 3 x 3 scale-shear values are
// reduced to their diagonal.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "error.hpp"
#include "value/value.hpp"

namespace v2a_convert::curves {

enum class Kind { Position, Orientation, Scale };

struct DecodedCurve {
  std::vector<double> times;
  // One value per key; quaternions are x, y, z, w.
  std::vector<std::vector<double>> values;
};

// Nothing for a null value (no curve), else the decoded curve or an error text.
std::expected<std::optional<DecodedCurve>, Error> decode(const value::Value& data, Kind kind);

}  // namespace v2a_convert::curves
