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
	/// x <= point.x < x + width and y <= point.y < y + height.
	[[nodiscard]] constexpr bool contains(Point point) const { return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height; }
};

} // namespace morvellian
