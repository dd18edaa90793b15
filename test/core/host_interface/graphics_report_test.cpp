// The graphics capability report: the host's "key=value" lines with their ranges and exact words, the
// text and token sanitising, the vendor from the id or the name, the line limit and the sound pack word.
#include <string>

#include <gtest/gtest.h>

#include "host_interface/graphics_report.hpp"
#include "host_interface/host_api.hpp"
#include "options/options.hpp"

namespace morvellian {
namespace {

// Parses into a fresh report, so a refused value shows up in the tests as the field's default,
// such as 0 for the window width, 100 for the render scale or "none" for the frame limit.
GraphicsReport Parsed(std::string_view text)
{
	GraphicsReport report;
	ParseHostGraphicsReport(report, text);
	return report;
}

// A refused value leaves the field as it was, so a bad line after a good one does no damage, while
// a later good line replaces an earlier one. The range must be checked before the value is
// narrowed: 70000 would wrap to 4464 in 16 bits and look valid.
TEST(GraphicsReport, NumbersAreTakenOnlyWhenTheyAreDecimalAndInRange)
{
	struct Case {
		const char *text;
		uint16_t windowWidth;
	};
	for (const Case c : { Case { "windowWidth=16384", 16384 }, Case { "windowWidth=16385", 0 }, Case { "windowWidth=70000", 0 },
	         Case { "windowWidth=", 0 }, Case { "windowWidth=12a", 0 }, Case { "windowWidth=+12", 0 }, Case { "windowWidth=800", 800 },
	         Case { "windowWidth=800\nwindowWidth=12a", 800 }, Case { "windowWidth=800\nwindowWidth=1024", 1024 },
	         Case { "WindowWidth=800", 0 } })
		EXPECT_EQ(Parsed(c.text).windowWidth, c.windowWidth) << c.text;

	// The accepted range is 1 to 100 and the default is 100. Narrowed unchecked to 8 bits, 300
	// would become 44 and pass.
	struct ScaleCase {
		const char *text;
		uint8_t renderScale;
	};
	for (const ScaleCase c : { ScaleCase { "renderScale=0", 100 }, ScaleCase { "renderScale=101", 100 }, ScaleCase { "renderScale=300", 100 },
	         ScaleCase { "renderScale=50", 50 }, ScaleCase { "renderScale=50\nrenderScale=100", 100 } })
		EXPECT_EQ(Parsed(c.text).renderScale, c.renderScale) << c.text;
	// The upper limit itself is accepted, and one more is refused, not clamped.
	EXPECT_EQ(Parsed("refreshHz=1000").refreshHz, 1000);
	EXPECT_EQ(Parsed("refreshHz=1001").refreshHz, 0);
}

// A flag is set by exactly "1" and can be cleared again by "0". Words are compared with their
// case, and an unknown one leaves the default in place.
TEST(GraphicsReport, FlagsAndWordsMustMatchExactly)
{
	EXPECT_FALSE(Parsed("fullscreen=true").fullscreen);
	EXPECT_TRUE(Parsed("fullscreen=1").fullscreen);
	EXPECT_FALSE(Parsed("fullscreen=1\nfullscreen=0").fullscreen);
	EXPECT_TRUE(Parsed("v2aModels=1").v2aModels);
	EXPECT_EQ(Parsed("frameLimit=vsync").frameLimit, "vsync");
	EXPECT_EQ(Parsed("frameLimit=VSync").frameLimit, "none");
	EXPECT_EQ(Parsed("upscale=fsr").upscale, "fsr");
	EXPECT_EQ(Parsed("rayTracing=ultra").rayTracing, "ultra");
	EXPECT_EQ(Parsed("rayTracing=max").rayTracing, "off");
	// A line without an equals sign, with an unknown key or with an empty key is passed over
	// without an error.
	EXPECT_EQ(Parsed("no equals sign\nunknownKey=1\n=1").windowWidth, 0);
}

// A known id wins over the name, as 4318 does over "Radeon RX". An unknown id such as 1234, or one
// that is not a number, falls back on the name: 32902 alone would mean intel, but with the x
// behind it the Mali name decides. A name that matches nothing gives "other", and no name and no
// id give "unknown".
TEST(GraphicsReport, TheVendorComesFromAKnownIdElseFromTheName)
{
	struct Case {
		const char *text;
		const char *vendor;
	};
	for (const Case c : { Case { "gpuVendorId=4318\ngpuName=Radeon RX", "nvidia" }, Case { "gpuVendorId=1234\ngpuName=Radeon RX", "amd" },
	         Case { "gpuName=Microsoft Basic Render Driver", "software" }, Case { "gpuName=Generic Adapter", "other" },
	         Case { "gpuVendorId=65541\ngpuName=llvmpipe (LLVM 15.0.6, 256 bits)", "software" }, Case { "", "unknown" },
	         Case { "gpuName=ATI Rage", "amd" }, Case { "gpuName=Corsair", "other" }, Case { "gpuVendorId=4098", "amd" },
	         Case { "gpuVendorId=32902x\ngpuName=Mali-G78", "arm" } })
		EXPECT_EQ(Parsed(c.text).gpuVendor, c.vendor) << c.text;
	EXPECT_EQ(GpuVendorFromPciId(0x10005), "software");
	EXPECT_EQ(GpuVendorFromPciId(0x8086), "intel");
	// An unknown id gives no value instead of "other", which lets the caller go on to the name.
	EXPECT_FALSE(GpuVendorFromPciId(0x1234).has_value());
}

// Texts are trimmed, runs of spaces become one, and a character that is not allowed vanishes
// without leaving a gap. Tokens also lose punctuation, turn to lower case and end after 16
// characters; one with nothing left becomes "unknown".
TEST(GraphicsReport, TextsAndTokensAreSanitised)
{
	EXPECT_EQ(Parsed("gpuName=  NVIDIA   GeForce!RTX  ").gpuName, "NVIDIA GeForceRTX");
	EXPECT_EQ(Parsed("gpuApi=Direct3D-12").gpuApi, "direct3d12");
	EXPECT_EQ(Parsed("gpuApi=----").gpuApi, "unknown");
	EXPECT_EQ(SanitizeReportToken("ABCDEFGHIJKLMNOPQRSTUV"), "abcdefghijklmnop");
	EXPECT_EQ(SanitizeReportText("abcdef", 3), "abc");
	// The cut at three characters leaves "ab " and the space at its end is removed after that, so
	// a result can be shorter than the limit.
	EXPECT_EQ(SanitizeReportText("ab cdef", 3), "ab");
	EXPECT_EQ(SanitizeReportText("\"x\\y\"", 64), "xy");
	// The version text is cut to 16 characters, which is why it stops in the middle of the word.
	EXPECT_EQ(Parsed("hdPackVersion=1.2.3-beta (build 77)").hdPackVersion, "1.2.3-beta (buil");
	EXPECT_EQ(Parsed(std::string("gpuDriver=") + std::string(100, 'd')).gpuDriver, std::string(64, 'd'));
}

// Lines with unknown keys count towards the limit too, so a host has to put what matters early.
TEST(GraphicsReport, OnlyThe32FirstLinesAreRead)
{
	std::string text;
	for (int i = 0; i < 32; ++i)
		text += "unknown=" + std::to_string(i) + "\n";
	EXPECT_EQ(Parsed(text + "windowWidth=640").windowWidth, 0) << "the 33rd line";
	// Dropping one of the 32 filler lines moves the width up to the last line that is still read.
	text.erase(0, text.find('\n') + 1);
	EXPECT_EQ(Parsed(text + "windowWidth=640").windowWidth, 640) << "the 32nd line without a final line feed";
	EXPECT_EQ(Parsed(text + "windowWidth=640\n").windowWidth, 640);
}

TEST(GraphicsReport, TheProbeCombinesTheSettingsWithTheHostReport)
{
	// The options are shared by the whole test process, so the chosen pack is kept here and set
	// again after the loop.
	const SoundPack previous = *OptionsInstance().Audio.soundPack;
	// The option's own reaction (importing the sequel's sounds) is not under test here.
	OptionsInstance().Audio.soundPack.SetValueChangedCallback({});
	struct Case {
		SoundPack pack;
		const char *word;
	};
	for (const Case c : { Case { SoundPack::Original, "off" }, Case { SoundPack::Vhorak2, "off" },
	         Case { SoundPack::Vhorak2AscendantClassic, "classic" }, Case { SoundPack::Vhorak2AscendantAdvanced, "remastered" } }) {
		OptionsInstance().Audio.soundPack.SetValue(c.pack);
		EXPECT_EQ(ProbeGraphics().v2aSounds, c.word);
	}
	OptionsInstance().Audio.soundPack.SetValue(previous);

	// The report is longer than the limit on purpose. The useful lines come first and survive the
	// cut, and the tail of x has no equals sign, so what is left of it is ignored.
	const std::string host = "windowWidth=1280\ngpuName=llvmpipe\ngpuVendorId=65541\n" + std::string(5000, 'x');
	HostSetGraphicsReport(host.data(), static_cast<uint32_t>(host.size()));
	EXPECT_EQ(GetHostGraphicsReport().size(), MaxHostGraphicsReportSize);
	const GraphicsReport report = ProbeGraphics();
	EXPECT_EQ(report.runtime, "nerith");
	EXPECT_FALSE(report.hdPack) << "no pack chosen";
	EXPECT_EQ(report.windowWidth, 1280);
	EXPECT_EQ(report.gpuVendor, "software");
	const std::string json = HostGetGraphicsReportJson();
	EXPECT_NE(json.find("\"gpuName\":\"llvmpipe\""), std::string::npos) << json;
	EXPECT_NE(json.find("\"windowWidth\":1280,"), std::string::npos) << json;
	EXPECT_EQ(json.front(), '{');
	EXPECT_EQ(json.back(), '}');
	// Clears the stored report, so that later tests in this process do not probe with this one's
	// values.
	HostSetGraphicsReport(nullptr, 0);
	EXPECT_TRUE(GetHostGraphicsReport().empty());
}

// The fields are set directly, without the parser's checks, so the builder has to enforce the
// ranges itself. It clamps where the parser refuses: 20000 is sent as 16384 and not as 0.
TEST(GraphicsReport, TheUsageObjectKeepsValuesInTheirRanges)
{
	struct Case {
		const char *name;
		uint16_t width;
		uint16_t refresh;
		uint8_t scale;
		const char *expected;
	};
	const Case cases[] = {
		{ "in range", 1920, 60, 75, R"("displayWidth":1920,"displayHeight":1080,"refreshHz":60,)" },
		{ "too wide", 20000, 60, 100, R"("displayWidth":16384,"displayHeight":1080,"refreshHz":60,)" },
		{ "too fast", 640, 1200, 100, R"("displayWidth":640,"displayHeight":1080,"refreshHz":1000,)" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		GraphicsReport report;
		report.displayWidth = c.width;
		report.displayHeight = 1080;
		report.refreshHz = c.refresh;
		report.windowWidth = 20000;
		const std::string json = BuildGraphicsJson(report);
		EXPECT_NE(json.find(c.expected), std::string::npos) << json;
		EXPECT_NE(json.find(R"("windowWidth":16384,)"), std::string::npos) << json;
	}
	// A scale of 0 is raised to 1 and 250 is lowered to 100, so the number sent stays within 1 to
	// 100.
	for (const auto &[reported, sent] : { std::pair { 0, 1 }, std::pair { 250, 100 }, std::pair { 1, 1 }, std::pair { 100, 100 } }) {
		GraphicsReport report;
		report.renderScale = static_cast<uint8_t>(reported);
		// The comma belongs to the searched text: without it, an expected 1 would also be found at
		// the start of 100.
		EXPECT_NE(BuildGraphicsJson(report).find("\"renderScale\":" + std::to_string(sent) + ","), std::string::npos) << reported;
	}
	// Strings are cleaned again while the JSON is built. The version stops after 16 characters,
	// the interface name becomes a token, and the name stops after 64, which also drops the quote
	// that would otherwise end the JSON string early.
	GraphicsReport report;
	report.hdPackVersion = "1.2.3-beta.long.version";
	report.gpuApi = "Vulkan 1.3";
	report.gpuName = std::string(80, 'g') + "\"";
	const std::string json = BuildGraphicsJson(report);
	EXPECT_NE(json.find(R"("hdPackVersion":"1.2.3-beta.long.")"), std::string::npos) << json;
	EXPECT_NE(json.find(R"("gpuApi":"vulkan13")"), std::string::npos) << json;
	EXPECT_NE(json.find("\"gpuName\":\"" + std::string(64, 'g') + "\""), std::string::npos) << json;
}

} // namespace
} // namespace morvellian
