// The frame counter: the rate text of each update and the "Show FPS" option switching it.
#include <cstdint>

#include <gtest/gtest.h>

#include "options/options.hpp"
#include "view/frame_counter.hpp"

namespace morvellian {
namespace {

TEST(FrameCounter, TheRateShowsOneDecimalBelowAHundred)
{
	struct Row {
		uint32_t frames;
		uint32_t milliseconds;
		const char *text;
	};
	const Row rows[] = {
		{ 299, 5000, "59.8 FPS" },
		{ 144, 1000, "144 FPS" },
		{ 100, 1000, "100 FPS" },
		{ 1, 1000, "1.0 FPS" },
		{ 3, 3000, "1.0 FPS" },
	};
	constexpr uint32_t Start = 50000;
	for (const Row &row : rows) {
		StartFrameCounterAt(Start);
		// All but the last frame within the first second, which updates nothing.
		for (uint32_t i = 1; i < row.frames; ++i)
			CountFrame(Start + i);
		CountFrame(Start + row.milliseconds);
		EXPECT_EQ(FrameCounterText(), row.text);
	}
	// Less than a second: the text stays.
	StartFrameCounterAt(Start);
	CountFrame(Start + 999);
	EXPECT_EQ(FrameCounterText(), "1.0 FPS");

	OptionsInstance().Graphics.showFPS.SetValueChangedCallback(ApplyShowFpsOption);
	OptionsInstance().Graphics.showFPS.SetValue(false);
	EXPECT_FALSE(IsFrameCounterOn());
	OptionsInstance().Graphics.showFPS.SetValue(true);
	EXPECT_TRUE(IsFrameCounterOn());
	StopFrameCounter();
}

} // namespace
} // namespace morvellian
