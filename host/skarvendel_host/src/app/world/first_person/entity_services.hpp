#pragma once
// What the lower body's cap colour takes from the entity visuals' helpers: the upper median of a list.
#include <utility>
#include <vector>

#include "app/world/entities/lookup.hpp"

namespace skarvendel_host::app::first_person {

inline float channel_median(std::vector<float> values) { return entities::axis_median(std::move(values)); }

}  // namespace skarvendel_host::app::first_person
