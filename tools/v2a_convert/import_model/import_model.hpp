// Two routines of the unit conversion beside the storage interface (storage::AssetAccess): the parse
// of a dye colour written in place of an albedo map ("#RRGGBB"), and the animation name filter through
// which the chained animation files of a unit pass before the model build takes them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "granny/animations.hpp"
#include "model/animation_sequence.hpp"

namespace v2a_convert::import_model {

// Red, green and blue of "#RRGGBB"; a pair may also be "+" and one digit. "Invalid dye color".
std::expected<std::array<std::uint8_t, 3>, Error> parse_dye(std::string_view text);

// Byte-wise, case-sensitive match of a whole name: "?" is any one byte, "*" any run of bytes.
bool name_matches(std::string_view pattern, std::string_view name);

// The animations of several files in file order. With patterns, only names that match one of them
// pass; under the first-of-each-name rule a name passes once. Decoding errors always pass.
class AnimationFilter final : public model::AnimationSequence {
 public:
  AnimationFilter(std::vector<granny::Animations> sources, std::vector<std::string> patterns, bool first_of_each_name);
  std::optional<std::expected<value::Value, Error>> next() override;

 private:
  std::vector<granny::Animations> sources_;
  std::size_t current_ = 0;
  std::vector<std::string> patterns_;
  bool first_of_each_name_;
  std::set<std::string, std::less<>> seen_;
};

}  // namespace v2a_convert::import_model
