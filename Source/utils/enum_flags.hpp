#pragma once
// Flag sets kept in scoped enums.

#include <type_traits>
#include <utility>

namespace morvellian {

template <typename E>
concept FlagEnum = std::is_enum_v<E>;

/// True when `flags` has any of the flags of `test`.
template <FlagEnum E>
[[nodiscard]] constexpr bool HasAnyOf(E flags, E test)
{
	return (std::to_underlying(flags) & std::to_underlying(test)) != 0;
}

} // namespace morvellian
