/*
 * Places the main panel and the left and right side panels, and converts points between the panels
 * and the screen. SetScreenSize stores the size, refreshes the UI layout and only then calls
 * ComputePanelLayout, which reads both. Only the main panel's rectangle is kept; the side panels
 * are worked out from the current layout on each call.
 */
#include "panels/panel_layout.hpp"

#include "engine/ui_layout.hpp"
#include "utils/display.hpp"

namespace morvellian {

namespace {

constexpr int32_t MainPanelWidth = 640;
constexpr int32_t MainPanelHeight = 128;
constexpr int32_t SidePanelWidth = 320;
constexpr int32_t SidePanelHeight = 352;

Rectangle mainPanel { 0, 0, MainPanelWidth, MainPanelHeight };

} // namespace

void SetScreenSize(int32_t width, int32_t height)
{
	StoreScreenSize(width, height);
	UpdateUiLayout();
	ComputePanelLayout();
}

void ComputePanelLayout()
{
	const UiLayout &layout = GetUiLayout();
	// Centred at the bottom edge: a canvas of 1280 by 720 puts the panel at 320, 592.
	mainPanel = { (layout.canvasWidth - MainPanelWidth) / 2, layout.canvasHeight - MainPanelHeight, MainPanelWidth, MainPanelHeight };
	const int height = GetScreenHeight();
	// On a canvas no wider than the panel, the panel fills the whole bottom, so the viewport ends
	// above it: a height of 480 leaves 352. On a wider canvas the view keeps the full height.
	SetViewportHeight(static_cast<uint16_t>(layout.canvasWidth <= MainPanelWidth ? height - MainPanelHeight : height));
}

const Rectangle &MainPanelRect()
{
	return mainPanel;
}

int GetMainPanelHeight()
{
	return mainPanel.height;
}

Point SidePanelOrigin(SidePanel panel)
{
	(void)panel;
	const Rectangle &ui = GetUiLayout().uiRectangle;
	// Every panel value gets the same origin, the right half of a 640-wide area.
	return { ui.x + 640 - SidePanelWidth, ui.y };
}

Rectangle LeftPanelRect()
{
	const Rectangle &ui = GetUiLayout().uiRectangle;
	return { ui.x, ui.y, SidePanelWidth, SidePanelHeight };
}

Point LeftPanelPoint(Point screen)
{
	const Rectangle panel = LeftPanelRect();
	return { screen.x - panel.x, screen.y - panel.y };
}

Rectangle LeftPanelScreenRect(const Rectangle &relative)
{
	const Rectangle panel = LeftPanelRect();
	return { panel.x + relative.x, panel.y + relative.y, relative.width, relative.height };
}

Rectangle RightPanelRect()
{
	const Point origin = SidePanelOrigin(SidePanel::Inventory);
	return { origin.x, origin.y, SidePanelWidth, SidePanelHeight };
}

Point PanelScreenPosition(SidePanel panel, Point point)
{
	const Point origin = SidePanelOrigin(panel);
	const Point canvas { origin.x + point.x, origin.y + point.y };
	const UiLayout &layout = GetUiLayout();
	if (layout.scale <= 4)
		return canvas;
	return { UiSpanStart(layout, 0, canvas.x), UiSpanStart(layout, 1, canvas.y) };
}

} // namespace morvellian
