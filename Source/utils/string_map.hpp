#pragma once
// A hash map keyed by owned strings that is searched with string views (no temporary string per lookup).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace morvellian {

struct TransparentStringHash {
	using is_transparent = void;
	std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view> {}(s); }
};

template <typename T>
using StringMap = std::unordered_map<std::string, T, TransparentStringHash, std::equal_to<>>;

} // namespace morvellian
