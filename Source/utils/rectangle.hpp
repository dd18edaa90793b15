#pragma once
// Points and rectangles in pixels (32-bit signed).
#include <cstdint>

namespace morvellian {

struct Point {
	int32_t x = 0;
	int32_t y = 0;
	bool operator==(const Point &) const = default;
};

struct Rectangle {
	int32_t x = 0;
	int32_t y = 0;
	int32_t width = 0;
	int32_t height = 0;
	bool operator==(const Rectangle &) const = default;
};

} // namespace morvellian
