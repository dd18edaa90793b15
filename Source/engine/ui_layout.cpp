#include "engine/ui_layout.hpp"

#include <algorithm>

#include "utils/display.hpp"

namespace morvellian {

int32_t UiScaleSetting = 4;

namespace {

UiLayout layout;

int32_t CeilDiv4(int64_t value)
{
	return static_cast<int32_t>((value + 3) / 4);
}

} // namespace

const UiLayout &GetUiLayout()
{
	return layout;
}

void UpdateUiLayout()
{
	const int32_t w = GetScreenWidth();
	const int32_t h = GetScreenHeight();
	int32_t n = UiScaleSetting;
	if (n <= 4) {
		n = 4;
	} else {
		while (n > 4 && (w * 4 / n < 641 || h * 4 / n < 480))
			--n;
	}
	layout.scale = n;
	layout.canvasWidth = std::max(1, w * 4 / n);
	layout.canvasHeight = std::max(1, h * 4 / n);
	layout.offsetX = w - CeilDiv4(int64_t { layout.canvasWidth } * n);
	layout.offsetY = h - CeilDiv4(int64_t { layout.canvasHeight } * n);
	layout.screenWidth = w;
	layout.screenHeight = h;
	layout.uiRectangle = { (layout.canvasWidth - 640) / 2, (layout.canvasHeight - 480) / 2, 640, 480 };
}

} // namespace morvellian
