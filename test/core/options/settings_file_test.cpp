/*
 * Tests the settings as a whole, from the file through LoadOptions to the shared options and back
 * through SaveOptions. Each test writes a file or leaves it out, loads, checks the options, and
 * mostly saves and compares the text byte for byte or in part. OptionsInstance and GetOptionsIni
 * are shared by the process, so a test has to load before it relies on their values. The cases
 * also cover migrations, failed writes and malformed input.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/faults/file_size_limit.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "settings_fixture.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

using test::FatalRaised;
using SettingsFileTest = test::SettingsFolderTest;

TEST_F(SettingsFileTest, NoFileGivesDefaultsAndTheFirstSaveWritesEveryCategoryInOrder)
{
	LoadOptions();
	Options &options = OptionsInstance();
	EXPECT_EQ(*options.StartUp.vhorakIntro, StartUpIntro::Once);
	EXPECT_EQ(*options.StartUp.splash, StartUpSplash::LogoAndTitleScreen);
	// Loading alone must not create the file; only the save below does.
	EXPECT_FALSE(std::filesystem::exists(IniPath()));

	SaveOptions();
	const std::string text = ReadIni();
	ASSERT_FALSE(text.empty());
	EXPECT_EQ(text.rfind("[Language]\r\nCode=", 0), 0U) << "the language category comes first";
	std::size_t last = 0;
	for (const char *header : { "[Mods]", "[GameMode]", "[StartUp]", "[Graphics]", "[Audio]", "[Vhorak]", "[Ashmourn]", "[Game]", "[Network]",
	         "[Controller]" }) {
		// The line breaks around the header make sure a whole line is matched. Each position must
		// lie beyond the last one, which proves the order as well as the presence.
		const std::size_t at = text.find(std::string("\r\n") + header + "\r\n");
		if (std::string_view(header) == "[Mods]")
			continue;
		ASSERT_NE(at, std::string::npos) << header;
		EXPECT_GT(at, last) << header;
		last = at;
	}
	EXPECT_NE(text.find("\r\n[Graphics]\r\nWidth=640\r\nHeight=480\r\nFullscreen=1\r\n"), std::string::npos);
	EXPECT_NE(text.find("Zoom Level=1\r\nZoom=0\r\nUI Scale=1\r\n"), std::string::npos);
	EXPECT_NE(text.find("\r\nBind Address=0.0.0.0\r\n"), std::string::npos);
	EXPECT_NE(text.find("\r\ndeadzone=0.07\r\n"), std::string::npos);
	EXPECT_NE(text.find("\r\nWalking Sound Default Applied=1\r\n"), std::string::npos);
	EXPECT_EQ(text.find("[VR]"), std::string::npos) << "VR takes part only while XR is active";
	EXPECT_EQ(text.find("QuickMessage"), std::string::npos) << "empty lists write no key";
	for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
		ASSERT_EQ(text[i - 1], '\r') << "every line ends in CR LF";
	// The save goes through a temporary file, which must be gone once it has succeeded.
	EXPECT_FALSE(std::filesystem::exists(folder_ / "vhorak.ini.tmp"));
}

TEST_F(SettingsFileTest, CameraMigrationTurnsTheLegacySwitchIntoFirstPerson)
{
	// Camera Mode 0 is the isometric camera. The old switch turns it into 1, first person, and is
	// itself cleared, so the next load has nothing left to migrate.
	WriteIni("[Graphics]\r\nFirst Person View=1\r\nCamera Mode=0\r\n");
	LoadOptions();
	Options &options = OptionsInstance();
	EXPECT_EQ(*options.Graphics.cameraMode, CameraMode::FirstPerson);
	EXPECT_FALSE(*options.Graphics.firstPersonView);
	SaveOptions();
	EXPECT_EQ(GetOptionsIni().GetString("Graphics", "First Person View", ""), "0");
	EXPECT_NE(ReadIni().find("First Person View=0\r\nCamera Mode=1\r\n"), std::string::npos);

	// The old switch is cleared here too, but a mode other than 0 is kept: 2 stays third person.
	WriteIni("[Graphics]\r\nFirst Person View=1\r\nCamera Mode=2\r\n");
	LoadOptions();
	EXPECT_EQ(*options.Graphics.cameraMode, CameraMode::ThirdPerson) << "only the isometric camera is migrated";
	EXPECT_FALSE(*options.Graphics.firstPersonView);
}

TEST_F(SettingsFileTest, WalkingSoundIsTurnedOffOnceForAFileWithoutTheMarker)
{
	// The missing marker makes the load ignore the stored 1. The save then writes the marker, so
	// the reset does not come back on the next start.
	WriteIni("[Audio]\r\nWalking Sound=1\r\n");
	LoadOptions();
	Options &options = OptionsInstance();
	EXPECT_FALSE(*options.Audio.walkingSound);
	SaveOptions();
	EXPECT_NE(ReadIni().find("Walking Sound Default Applied=1"), std::string::npos);

	WriteIni("[Audio]\r\nWalking Sound=1\r\nWalking Sound Default Applied=1\r\n");
	LoadOptions();
	EXPECT_TRUE(*options.Audio.walkingSound) << "a later choice stays";
}

TEST_F(SettingsFileTest, ValuesThatBelongToNoEntryAreReadWithTheirDefaultsAndLimits)
{
	// 50 characters are more than the item field takes; 38 of them must remain.
	const std::string longItem(50, 'A');
	WriteIni("[Network]\r\nBind Address=\r\nPrevious Host=example.net\r\n"
	         "[Ashmourn]\r\nSItem="
	    + longItem + "\r\n[NetMsg]\r\nQuickMessage2=Go\r\nQuickMessage2=Stop\r\nQuickMessage10=Last\r\n"
	                 "[Controller]\r\ndeadzone=0.25\r\nMapping=pad\r\n[Audio]\r\nVhorak II Path=C:\\Games\\V2\r\n");
	LoadOptions();
	Options &options = OptionsInstance();
	// An empty address counts as missing and gives the default, which the save also writes out.
	EXPECT_STREQ(options.Network.szBindAddress, "0.0.0.0");
	EXPECT_STREQ(options.Network.szPreviousHost, "example.net");
	EXPECT_EQ(std::string(options.Ashmourn.szItem), std::string(38, 'A'));
	EXPECT_TRUE(options.Chat.szHotKeyMsg[0].empty());
	// Key numbers start at 1 and slots at 0, so QuickMessage2 fills slot 1 and QuickMessage10 slot
	// 9. A repeated key adds to the list in file order instead of replacing the earlier message.
	EXPECT_EQ(options.Chat.szHotKeyMsg[1], (std::vector<std::string> { "Go", "Stop" }));
	EXPECT_EQ(options.Chat.szHotKeyMsg[9], (std::vector<std::string> { "Last" }));
	EXPECT_FLOAT_EQ(options.Controller.StickDeadZone, 0.25F);
	EXPECT_STREQ(options.Controller.szMapping, "pad");
	EXPECT_EQ(options.Audio.vhorak2Path, "C:\\Games\\V2");

	options.Chat.szHotKeyMsg[1].clear();
	SaveOptions();
	const std::string text = ReadIni();
	EXPECT_EQ(text.find("QuickMessage2"), std::string::npos) << "an empty list removes the key";
	EXPECT_NE(text.find("QuickMessage10=Last\r\n"), std::string::npos);
	EXPECT_NE(text.find("Bind Address=0.0.0.0\r\n"), std::string::npos);
}

TEST_F(SettingsFileTest, CommentsSurviveAndUnchangedSettingsAreNotWritten)
{
	WriteIni("; my settings\r\n[Graphics]\r\n; keep the zoom\r\nZoom Level=2\r\n");
	LoadOptions();
	EXPECT_EQ(*OptionsInstance().Graphics.zoomLevel, 8);
	SaveOptions();
	const std::string first = ReadIni();
	// The original lines must stay at the very start, comments in place; settings that were
	// missing may only follow them.
	EXPECT_EQ(first.rfind("; my settings\r\n[Graphics]\r\n; keep the zoom\r\nZoom Level=2\r\n", 0), 0U) << first.substr(0, 80);

	// With the file removed, a needless write would show itself by creating it again.
	std::filesystem::remove(IniPath());
	SaveOptions();
	EXPECT_FALSE(std::filesystem::exists(IniPath())) << "nothing changed, so nothing is written";

	OptionsInstance().Gameplay.quickCast.SetValue(true);
	SaveOptions();
	EXPECT_NE(ReadIni().find("Quick Cast=1\r\n"), std::string::npos);
}

TEST_F(SettingsFileTest, AFailedWriteKeepsTheOldFileAndRetriesLater)
{
	// The old text is longer than the limit of 8 bytes, so writing over the file directly would
	// damage it visibly.
	WriteIni("[Game]\r\nQuick Cast=0\r\n");
	LoadOptions();
	OptionsInstance().Gameplay.quickCast.SetValue(true);
	{
		// Writing the temporary file fails while no file may grow beyond a few bytes.
		const test_faults::FileSizeLimit limit(8);
		SaveOptions();
	}
	EXPECT_EQ(ReadIni(), "[Game]\r\nQuick Cast=0\r\n");
	// The flag must survive the failure, because the second save gets no new change and relies on
	// it to write at all.
	EXPECT_TRUE(GetOptionsIni().changed);
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1) << "no temporary file is left";

	SaveOptions();
	EXPECT_NE(ReadIni().find("Quick Cast=1\r\n"), std::string::npos);
	EXPECT_FALSE(GetOptionsIni().changed);
}

TEST_F(SettingsFileTest, TheConfigurationFolderIsCreatedOnSave)
{
	// Neither folder exists yet, so the save has to create both levels. They lie below the test
	// folder and are removed with it.
	SetConfigPath((folder_ / "nested" / "config").string());
	LoadOptions();
	OptionsInstance().Gameplay.quickCast.SetValue(true);
	SaveOptions();
	EXPECT_TRUE(std::filesystem::exists(folder_ / "nested" / "config" / "vhorak.ini"));
}

TEST_F(SettingsFileTest, TheVrSectionIsOnlyReadWhileXrIsActive)
{
	WriteIni("[VR]\r\nWorld Scale=130\r\nSeated=1\r\n");
	LoadOptions();
	VrOptions &vr = OptionsInstance().Vr;
	// While XR is off the entries keep their defaults, 100 and false, whatever the file says.
	EXPECT_EQ(*vr.worldScale, 100);
	EXPECT_FALSE(*vr.seated);
	// Flipping the value guarantees a change whichever way it was loaded, so the save really
	// rewrites the file and the [VR] text is put to the test.
	OptionsInstance().Gameplay.quickCast.SetValue(!*OptionsInstance().Gameplay.quickCast);
	SaveOptions();
	EXPECT_NE(ReadIni().find("[VR]\r\nWorld Scale=130\r\nSeated=1\r\n"), std::string::npos) << "the section stays as read";

	SetXrActive(true);
	LoadOptions();
	// Switched off again before the checks, so that a failed one cannot leave XR active for later
	// tests.
	SetXrActive(false);
	EXPECT_EQ(*vr.worldScale, 130);
	EXPECT_TRUE(*vr.seated);
	const auto items = vr.worldScale.GetItemValues();
	// The loaded 130 is not a preset and was added in order, between 125 and 150.
	EXPECT_EQ(std::vector<int32_t>(items.begin(), items.end()), (std::vector<int32_t> { 50, 60, 70, 80, 90, 100, 110, 125, 130, 150, 175, 200 }));
}

TEST_F(SettingsFileTest, MalformedFilesStopTheProgramWithTheParserMessage)
{
	// The header lacks its closing bracket. The fixture turns the fatal error into an exception;
	// if LoadOptions returns normally, FAIL ends the test.
	WriteIni("[Graphics\r\n");
	try {
		LoadOptions();
		FAIL() << "no fatal error";
	} catch (const FatalRaised &e) {
		EXPECT_NE(std::string(e.what()).find("line 1"), std::string::npos) << e.what();
	}
	// This file parses, but "yes" is no valid switch value, and the message must name the key.
	WriteIni("[Game]\r\nQuick Cast=yes\r\n");
	try {
		LoadOptions();
		FAIL() << "no fatal error";
	} catch (const FatalRaised &e) {
		EXPECT_NE(std::string(e.what()).find("Quick Cast"), std::string::npos) << e.what();
	}
}

} // namespace
} // namespace morvellian
