// Screenshots on the core's back buffer: the names of shots in one second, the picture's colours with the
// red flash undone, a folder that cannot be written, and the hold of 300 ms on an injected clock.
#include "game/screenshot.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_image.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/host_interface/log_capture.hpp"
#include "core/display_suite.hpp"
#include "engine/back_buffer.hpp"
#include "engine/lifecycle.hpp"
#include "game/input_services.hpp"
#include "palette/palette.hpp"
#include "panels/panel_layout.hpp"
#include "utils/display.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

// Shared at file scope so that the lambdas installed in SetUp reach it without a capture. It
// outlives each test, so SetUp has to reset it.
uint32_t clockMs = 0;
// Each wait requested through the injected clock, in milliseconds and in call order.
std::vector<uint32_t> delays;
std::optional<std::tm> localTime;
/// The colour of index 5 at every presented frame.
std::vector<SDL_Color> presentedColours;

std::optional<std::tm> At(int year, int month, int day, int hour, int minute, int second)
{
	std::tm time {};
	// std::tm counts years from 1900 and months from 0, so 2024 and 3 are stored as 124 and 2.
	time.tm_year = year - 1900;
	time.tm_mon = month - 1;
	time.tm_mday = day;
	time.tm_hour = hour;
	time.tm_min = minute;
	time.tm_sec = second;
	return time;
}

class ScreenshotTest : public test::DisplaySuiteTest {
protected:
	void SetUp() override
	{
		// The process id keeps test processes that run at the same time out of each other's
		// folder.
		folder_ = std::filesystem::temp_directory_path() / ("screenshot-test-" + std::to_string(::getpid()));
		std::filesystem::create_directories(folder_);
		previousPref_ = GetPrefPath();
		SetPrefPath(folder_.string());
		clockMs = 1000;
		delays.clear();
		presentedColours.clear();
		localTime = At(2024, 3, 9, 7, 5, 3);
		// The wait returns at once but moves clockMs forward, so code that reads the time
		// afterwards sees it as passed and no test really sleeps.
		previousClock_ = SetScreenshotClock({ [] { return clockMs; }, [](uint32_t ms) {
			                                     delays.push_back(ms);
			                                     clockMs += ms; },
		    [] { return localTime; } });
		// A frame takes 25 ms to present.
		previousPresenter_ = SetFramePresenter([] {
			presentedColours.push_back(GetPaletteObject()->colors[5]);
			clockMs += 25;
		});
		// Every pixel gets index 5, so a picture can be checked at any position against a single
		// palette entry.
		SDL_FillRect(GetBackBufferSdlSurface(), nullptr, 5);
		// Three different channel values, so that swapped channels would show up in the
		// comparison.
		SystemPalette[5] = { 10, 200, 30, 255 };
		UpdateSystemPalette(0, 256);
	}
	void TearDown() override
	{
		SetFramePresenter(previousPresenter_);
		SetScreenshotClock(previousClock_);
		SetPrefPath(previousPref_);
		std::filesystem::remove_all(folder_);
	}

	std::vector<std::string> Files() const
	{
		std::vector<std::string> names;
		for (const auto &entry : std::filesystem::directory_iterator(folder_))
			names.push_back(entry.path().filename().string());
		// directory_iterator gives entries in no specified order.
		std::sort(names.begin(), names.end());
		return names;
	}

	std::filesystem::path folder_;
	std::string previousPref_;
	ScreenshotClock previousClock_;
	FramePresenter previousPresenter_ = nullptr;
};

TEST_F(ScreenshotTest, ShotsInOneSecondCountUpAndTheNameFollowsTheLocalTime)
{
	for (int i = 0; i < 3; ++i)
		GetInputServices().RequestScreenshot();
	// The local time stands still, so the second and third shots take the suffixes -1 and -2. The
	// first shot is listed last because '-' sorts before '.'.
	EXPECT_EQ(Files(), (std::vector<std::string> { "Screenshot from 2024-03-09-07-05-03-1.png", "Screenshot from 2024-03-09-07-05-03-2.png", "Screenshot from 2024-03-09-07-05-03.png" }));

	localTime = At(2025, 12, 31, 23, 59, 0);
	TakeScreenshot();
	EXPECT_TRUE(std::filesystem::exists(folder_ / "Screenshot from 2025-12-31-23-59-00.png"));
	EXPECT_EQ(ScreenshotName(std::nullopt), "Screenshot") << "without a local time";
}

TEST_F(ScreenshotTest, ThePictureHasTheNormalColoursAfterTheRedFlash)
{
	LogCapture log;
	TakeScreenshot();
	const std::string path = (folder_ / "Screenshot from 2024-03-09-07-05-03.png").string();
	EXPECT_TRUE(log.Contains("Screenshot saved at " + path));
	// An assertion rather than an expectation, because back() on an empty vector is undefined.
	ASSERT_GE(presentedColours.size(), 2u);
	const SDL_Color flash = presentedColours.back();
	EXPECT_EQ(flash.r, 10);
	EXPECT_EQ(flash.g, 0);
	EXPECT_EQ(flash.b, 0) << "the flash keeps only red";
	EXPECT_EQ(GetPaletteObject()->colors[5].g, 200) << "and is undone";

	SDL_Surface *picture = IMG_Load(path.c_str());
	ASSERT_NE(picture, nullptr) << IMG_GetError();
	EXPECT_EQ(picture->w, 640);
	EXPECT_EQ(picture->h, 480);
	SDL_LockSurface(picture);
	Uint32 pixel = 0;
	// Samples x = 33, y = 17. Rows are stepped by pitch, which may include padding, and only
	// BytesPerPixel bytes are copied, so the rest of the pixel stays zero.
	std::memcpy(&pixel, static_cast<const uint8_t *>(picture->pixels) + 17 * picture->pitch + 33 * picture->format->BytesPerPixel,
	    picture->format->BytesPerPixel);
	SDL_UnlockSurface(picture);
	uint8_t r = 0;
	uint8_t g = 0;
	uint8_t b = 0;
	SDL_GetRGB(pixel, picture->format, &r, &g, &b);
	EXPECT_EQ(std::vector<int>({ r, g, b }), std::vector<int>({ 10, 200, 30 }));
	SDL_FreeSurface(picture);
}

TEST_F(ScreenshotTest, AFolderThatCannotBeWrittenIsLoggedAndLeavesNoFile)
{
	// Never created, while its parent folder_ exists, so Files() can still list the parent below.
	const std::filesystem::path missing = folder_ / "gone";
	SetPrefPath(missing.string());
	LogCapture log;
	TakeScreenshot();
	const std::string path = (missing / "Screenshot from 2024-03-09-07-05-03.png").string();
	// Only the start is matched; the reason after the colon is left open.
	EXPECT_THAT(log.Lines(), testing::Contains(testing::StartsWith("Failed to open " + path + " for writing: ")));
	EXPECT_FALSE(std::filesystem::exists(missing));
	EXPECT_TRUE(Files().empty());
	EXPECT_TRUE(presentedColours.empty()) << "no frame and no flash";
	EXPECT_STREQ(SDL_GetError(), "");
}

TEST_F(ScreenshotTest, TheGameIsHeldForThreeHundredMilliseconds)
{
	// Two presented frames take 50 ms: the rest of the 300 ms is waited.
	TakeScreenshot();
	EXPECT_EQ(presentedColours.size(), 2u);
	// 300 - 2 * 25 = 250, requested as a single wait.
	EXPECT_EQ(delays, (std::vector<uint32_t> { 250 }));

	// A shot that took longer waits no more.
	delays.clear();
	// Two frames now take 400 ms, past the 300 ms hold. An unsigned 300 - 400 would wrap to a huge
	// wait. previousPresenter_ is left alone here, so TearDown still restores the presenter from
	// before the test.
	SetFramePresenter([] { clockMs += 200; });
	TakeScreenshot();
	EXPECT_TRUE(delays.empty());
}

} // namespace
} // namespace morvellian
