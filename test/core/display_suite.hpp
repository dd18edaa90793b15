#pragma once
// A test suite over the core's display at 640 x 480: the palette and back buffer made once for the suite
// and the display shut down after it.
#include <gtest/gtest.h>

#include "engine/back_buffer.hpp"
#include "panels/panel_layout.hpp"

namespace morvellian::test {

class DisplaySuiteTest : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		SetScreenSize(640, 480);
		InitPaletteAndBackBuffer();
	}
	static void TearDownTestSuite() { ShutdownDisplay(); }
};

} // namespace morvellian::test
