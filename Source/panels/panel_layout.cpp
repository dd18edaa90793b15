#include "panels/panel_layout.hpp"

#include "engine/ui_layout.hpp"
#include "utils/display.hpp"

namespace morvellian {

namespace {

constexpr int32_t MainPanelWidth = 640;
constexpr int32_t MainPanelHeight = 128;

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
	mainPanel = { (layout.canvasWidth - MainPanelWidth) / 2, layout.canvasHeight - MainPanelHeight, MainPanelWidth, MainPanelHeight };
	const int height = GetScreenHeight();
	SetViewportHeight(static_cast<uint16_t>(layout.canvasWidth <= MainPanelWidth ? height - MainPanelHeight : height));
}

const Rectangle &MainPanelRect()
{
	return mainPanel;
}

} // namespace morvellian
