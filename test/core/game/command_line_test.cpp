/*
 * Feeds ParseCommandLine and ApplyRememberedLaunchOptions made-up argument lists and checks the
 * printed text, the exit status and the state the options leave behind. Parse and Apply capture
 * stdout and turn an ExitCalled exception into a ParseResult, so a run that ends in an exit can be
 * checked like a returned value. The fixture clears the launch options, installs its own service
 * objects and points the pref and config paths at a scratch folder, where the demo and
 * remembered-options files are written. Ini overrides, forced modes and SDL's log settings lie
 * outside that reset, so a test that touches them compares with an earlier count or puts them back
 * itself.
 */
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "discovery/archive_discovery.hpp"
#include "menus/engine_services.hpp"
#include "game/command_line.hpp"
#include "core/game/game_test_support.hpp"
#include "engine/demo_file.hpp"
#include "engine/gameplay_services.hpp"
#include "lobby/lobby_services.hpp"
#include "options/language_code_entry.hpp"
#include "options/settings_file.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

using test::Args;
using test::ExitCalled;

// status has a meaning only when exited is true: it stays 0 for a parse that returns, which is
// also the status of --help.
struct ParseResult {
	bool exited = false;
	int status = 0;
	std::string output;
};

ParseResult Parse(std::vector<std::string> arguments)
{
	// Owns the strings behind argv, so it has to live until ParseCommandLine has returned or
	// thrown.
	Args args(std::move(arguments));
	ParseResult result;
	testing::internal::CaptureStdout();
	try {
		ParseCommandLine(args.argc(), args.argv());
	} catch (const ExitCalled &exit) {
		result.exited = true;
		result.status = exit.status;
	}
	// Reached on both paths. GoogleTest allows one stdout capture at a time, so this one has to
	// end before the next Parse starts another.
	result.output = testing::internal::GetCapturedStdout();
	return result;
}

// Binary mode keeps every CR and LF as stored. A file that cannot be opened reads as an empty
// string.
std::string ReadFile(const std::filesystem::path &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

class CommandLineTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// All tests share this one object; without the reset an option set by an earlier test
		// would still be seen here.
		GetLaunchOptions() = {};
		SetGameplayServices(&gameplay);
		SetEngineServices(&engine);
		SetLobbyServices(&lobby);
		SetPrefPath(scratch.folder());
		SetConfigPath(scratch.folder());
	}
	void TearDown() override
	{
		// The service pointers refer to members of this fixture, which is destroyed after the
		// test, so they are taken out first.
		SetGameplayServices(nullptr);
		SetEngineServices(nullptr);
		SetLobbyServices(nullptr);
	}
	test::ExitGuard exitGuard;
	test::ScratchFolder scratch;
	GameplayServices gameplay;
	EngineServices engine;
	LobbyServices lobby;
};

// output is a prefix because some cases print more after it, such as the whole usage text after an
// unrecognized option.
struct ErrorCase {
	std::vector<std::string> args;
	std::string output; // the start of what is printed
	int status;
};

// Wrong usage ends with 64, a demo file that is not there with 1, and --version and --help with 0,
// all through the same exit path.
TEST_F(CommandLineTest, ErrorsPrintTheirTextAndEndWithTheirStatus)
{
	// A game id has 64 characters. The two links below carry 63 and 63 + 2 = 65, one on either
	// side of the accepted length, and both fall through to the unrecognized option error.
	const std::string hex63(63, 'a');
	const std::vector<ErrorCase> cases = {
		{ { "--data-dir" }, "--data-dir requires an argument\r\n", 64 },
		{ { "--vhorak", "--log-to-file" }, "--log-to-file requires an argument\r\n", 64 },
		{ { "--set" }, "--set requires an argument\r\n", 64 },
		{ { "--set", "Graphics" }, "--set requires Section.Key=Value\r\n", 64 },
		{ { "--set", ".Key=1" }, "--set requires Section.Key=Value\r\n", 64 },
		{ { "--set", "Graphics.=2" }, "--set requires Section.Key=Value\r\n", 64 },
		{ { "--set", "Graphics.Zoom" }, "--set requires Section.Key=Value\r\n", 64 },
		{ { "--demo", "abc" }, "--demo must be a number\r\n", 64 },
		{ { "--demo", "2147483648" }, "--demo must be a number\r\n", 64 },
		{ { "--record", "-" }, "--record must be a number\r\n", 64 },
		{ { "--import-v2-sounds", "V2" }, "--import-v2-sounds must be v2 or v2a\r\n", 64 },
		{ { "--log-to-file", "/nonexistent-folder/sub/log.txt" }, "Failed to open log file for writing", 64 },
		{ { "--bogus" }, "unrecognized option '--bogus'\r\nOptions:\r\n", 64 },
		{ { "--check-lobbyx" }, "unrecognized option '--check-lobbyx'\r\n", 64 },
		{ { "--Check-Lobby" }, "unrecognized option '--Check-Lobby'\r\n", 64 },
		{ { "skarvendel://join/" + hex63 }, "unrecognized option 'skarvendel://join/" + hex63 + "'\r\n", 64 },
		{ { "skarvendel://join/" + hex63 + "aa" }, "unrecognized option", 64 },
		{ { "--demo", "7" }, "Demo file not found\r\n", 1 },
		{ { "--version" }, "MorvellianZ v0.1.0\r\n", 0 },
		{ { "--help" }, "Options:\r\n", 0 },
	};
	for (const ErrorCase &c : cases) {
		SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : std::string()));
		const ParseResult result = Parse(c.args);
		EXPECT_TRUE(result.exited);
		EXPECT_EQ(result.status, c.status);
		// When less was printed than expected, substr returns what there is, and the comparison
		// fails instead of throwing.
		EXPECT_EQ(result.output.substr(0, c.output.size()), c.output);
	}
	// The log file error has no line end of its own.
	EXPECT_EQ(Parse({ "--log-to-file", "/nonexistent-folder/sub/log.txt" }).output, "Failed to open log file for writing");
}

// Parsing stops at -h. The two arguments behind it would each end the run with 64, --bogus as
// unknown and --data-dir for its missing value, so status 0 shows that they were not looked at.
TEST_F(CommandLineTest, HelpEndsTheParseWithOptionsBeforeItApplied)
{
	const ParseResult result = Parse({ "-f", "--vanilla", "-h", "--bogus", "--data-dir" });
	EXPECT_TRUE(result.exited);
	EXPECT_EQ(result.status, 0);
	EXPECT_TRUE(engine.IsFrameCounterEnabled());
	EXPECT_TRUE(GetLaunchOptions().plainSave);
	EXPECT_EQ(result.output.find("unrecognized"), std::string::npos);
}

TEST_F(CommandLineTest, UsageTextLayout)
{
	const ParseResult result = Parse({ "--help" });
	std::vector<std::string> lines;
	std::string text = result.output;
	// Cuts the text at each CR LF and steps over both characters. Two pairs in a row give an empty
	// entry, and text after the last pair would fail the assertion.
	for (size_t start = 0; start < text.size();) {
		const size_t end = text.find("\r\n", start);
		ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
		lines.push_back(text.substr(start, end - start));
		start = end + 2;
	}
	// Has to stop the test when it fails, since the checks below index up to lines[25].
	ASSERT_EQ(lines.size(), 26u);
	EXPECT_EQ(lines[0], "Options:");
	// The trailing spaces belong to the layout: a name is padded to 20 characters and followed by
	// a space, a description is padded to 30. "Print this message and exit" has 27 characters and
	// gets 3 spaces; a longer name or description simply runs on.
	EXPECT_EQ(lines[1], "    -h, --help           Print this message and exit   ");
	EXPECT_EQ(lines[2], "    --version            Print the version and exit    ");
	EXPECT_EQ(lines[8], "    --set                Set a vhorak.ini value, e.g. \"Graphics.Zoom Level=2\"");
	EXPECT_EQ(lines[13], "    skarvendel://join/<gameId> Join that public lobby game   ");
	EXPECT_EQ(lines[18], "    --timedemo           Disable all frame limiting during demo playback");
	EXPECT_EQ(lines[19], "");
	EXPECT_EQ(lines[20], "Game selection:");
	EXPECT_EQ(lines[21], "    --vhorak             Force Vhorak mode             ");
	EXPECT_EQ(lines[22], "    --ashmourn           Force Ashmourn mode           ");
	EXPECT_EQ(lines[23], "Ashmourn options:");
	EXPECT_EQ(lines[24], "");
	EXPECT_EQ(lines[25], std::string("Report bugs at ") + std::string(IssueTrackerAddress));
}

// An optional minus and then digits are read up to the first other character, so "12abc" gives 12.
// No digit at all, a leading blank or plus, or a value outside the 32-bit range is a failure.
TEST_F(CommandLineTest, NumbersParseLikeTheOptionsTakeThem)
{
	// clang-format off
	const struct {
		const char *text;
		bool ok;
		// Compared only when ok is true; what a failed parse leaves in the number is not checked.
		int32_t value;
	} cases[] = {
		{ "12", true, 12 }, { "12abc", true, 12 }, { "-5", true, -5 }, { "007", true, 7 },
		{ "2147483647", true, INT32_MAX }, { "-2147483648", true, INT32_MIN },
		{ "2147483648", false, 0 }, { "-2147483649", false, 0 }, { "99999999999999999999", false, 0 },
		{ "abc", false, 0 }, { "-", false, 0 }, { "", false, 0 }, { " 1", false, 0 }, { "+1", false, 0 },
	};
	// clang-format on
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		int32_t value = 0;
		EXPECT_EQ(ParseOptionNumber(c.text, value), c.ok);
		if (c.ok) {
			EXPECT_EQ(value, c.value);
		}
	}
}

TEST_F(CommandLineTest, OptionsSetWhatTheyName)
{
	// The override list outlives a test and parses append to it, so the entries of this parse are
	// found by counting from the old size.
	const size_t overridesBefore = GetIniOverrides().size();
	// --lang is given twice to show that the last one counts. "A.b=c=d.e" is split at its first
	// equals sign, which leaves the later one and the dot behind it in the value.
	const ParseResult result = Parse({ "--data-dir", "data/", "--sound-dir", "packs/", "--save-dir", scratch.folder() + "saves",
	    "--set", "Graphics.Zoom Level=2", "--set", "Audio.Device=", "--set", "A.b=c=d.e", "--lang", "pt_BR", "--lang", "en",
	    "--timedemo", "--record", "-1", "--create-reference", "-n", "--ashmourn", "--verbose", "--import-v2-sounds", "v2a",
	    "SKARVENDEL://JOIN/" + std::string(64, 'F') + "/" });
	ASSERT_FALSE(result.exited) << result.output;
	const LaunchOptions &options = GetLaunchOptions();
	// The base path gets a backslash even after a slash, while the sound directory below keeps
	// "packs/" as given.
	EXPECT_EQ(GetBasePath(), "data/\\");
	EXPECT_EQ(GetSoundDirectoryPath(), "packs/");
	EXPECT_EQ(GetPrefPath(), scratch.folder() + "saves\\");
	EXPECT_EQ(CurrentLanguageCode(), "en");
	SetForcedLanguageCode("");
	EXPECT_TRUE(IsAshmournForced);
	// This flag is a global of its own, not part of the launch options, so SetUp would not clear
	// it for the next test.
	IsAshmournForced = false;
	EXPECT_TRUE(options.timedemo);
	// An argument that starts with a dash is still taken as the value when the option before it
	// needs one.
	EXPECT_EQ(options.recordNumber, -1);
	EXPECT_TRUE(options.createReference);
	EXPECT_FALSE(options.startupVideo);
	EXPECT_TRUE(options.forceAshmourn);
	EXPECT_FALSE(options.forceVhorak);
	EXPECT_TRUE(options.soundImport);
	EXPECT_EQ(options.soundImportVariant, 1);
	// The scheme and "join" are matched without regard to case and the closing slash is dropped,
	// but the id keeps its capitals.
	EXPECT_EQ(lobby::PeekLobbyInviteLink(), std::string(64, 'F'));
	EXPECT_EQ(SDL_LogGetPriority(SDL_LOG_CATEGORY_APPLICATION), SDL_LOG_PRIORITY_VERBOSE);
	// --verbose changed the log priorities of the whole process.
	SDL_LogResetPriorities();

	const std::vector<IniOverride> &overrides = GetIniOverrides();
	// One entry for each of the three --set options, in the order given; the lines below index
	// them by that order.
	ASSERT_EQ(overrides.size(), overridesBefore + 3);
	const IniOverride &zoom = overrides[overridesBefore];
	EXPECT_EQ(zoom.section, "Graphics");
	EXPECT_EQ(zoom.key, "Zoom Level");
	EXPECT_EQ(zoom.value, "2");
	// Nothing after the equals sign is a valid, empty value. Only a missing sign, section or key
	// is refused.
	EXPECT_EQ(overrides[overridesBefore + 1].value, "");
	EXPECT_EQ(overrides[overridesBefore + 2].key, "b");
	EXPECT_EQ(overrides[overridesBefore + 2].value, "c=d.e");

	EXPECT_FALSE(Parse({ "--sound-dir", "packs" }).exited);
	// A backslash is added only when the name ends in neither a slash nor a backslash: "packs"
	// gets one, and "packs\\" below is not given a second.
	EXPECT_EQ(GetSoundDirectoryPath(), "packs\\");
	EXPECT_FALSE(Parse({ "--sound-dir", "packs\\" }).exited);
	EXPECT_EQ(GetSoundDirectoryPath(), "packs\\");
	SetSoundDirectoryPath("");
}

TEST_F(CommandLineTest, DemoPlaybackChecksTheFile)
{
	// Writes to the scratch folder under the name that --demo with this number looks for.
	auto writeDemo = [&](int number, std::vector<uint8_t> bytes) {
		std::ofstream out(scratch.path / ("demo_" + std::to_string(number) + ".dmo"), std::ios::binary);
		out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	};
	std::vector<uint8_t> header;
	// The real writer makes the header, so the damaged files below differ from a good one only in
	// the bytes changed on purpose.
	AppendDemoHeader(header, {});
	auto withMessages = [&](std::vector<uint8_t> messages) {
		std::vector<uint8_t> bytes = header;
		bytes.insert(bytes.end(), messages.begin(), messages.end());
		return bytes;
	};
	std::vector<uint8_t> version9 = header;
	// The version is the first byte of the file, which is why the error names offset 0.
	version9[0] = 9;
	writeDemo(3, withMessages({ 0, 128, 8, 0 }));
	writeDemo(4, version9);
	// Keeps the first 12 bytes only, so the header is cut short and the error gives 12 as the
	// place where it ends.
	writeDemo(5, std::vector<uint8_t>(header.begin(), header.begin() + 12));
	writeDemo(6, withMessages({ 0, 128, 9, 0, 1 }));
	writeDemo(7, withMessages({ 0, 128, 13 }));
	writeDemo(8, withMessages({ 0, 128, 33, 0 }));

	// A damaged file is refused at the start, naming where it is damaged.
	// File 8's unknown type is the third byte after the header.
	const std::string unknownType = "Demo file 8 is damaged: unknown message type 33 at offset " + std::to_string(header.size() + 2) + "\r\n";
	const std::pair<const char *, std::string> refused[] = {
		{ "4", "Demo file 4 is damaged: unsupported version 9 at offset 0\r\n" },
		{ "5", "Demo file 5 is damaged: the header ends at offset 12\r\n" },
		{ "8", unknownType },
	};
	for (const auto &[number, output] : refused) {
		const ParseResult result = Parse({ "--demo", number });
		EXPECT_TRUE(result.exited) << number;
		EXPECT_EQ(result.status, 1) << number;
		EXPECT_EQ(result.output, output);
		EXPECT_FALSE(gameplay.IsDemoActive());
	}

	// Digits followed by letters play the demo of the digits; -1 is no demo.
	ParseResult result = Parse({ "--demo", "3rd", "--record", "9", "--demo", "-1" });
	EXPECT_FALSE(result.exited) << result.output;
	EXPECT_FALSE(gameplay.IsDemoActive());
	// The second --demo replaced the 3 given before it, though file 3 could be played; the
	// recording number between the two is kept.
	EXPECT_EQ(gameplay.DemoRecordNumber(), 9);

	result = Parse({ "--demo", "3rd" });
	EXPECT_FALSE(result.exited) << result.output;
	EXPECT_TRUE(gameplay.IsDemoActive());
	EXPECT_EQ(GetLaunchOptions().demoNumber, 3);
	// Starting a replay also switches the start-up video off, without -n being given.
	EXPECT_FALSE(GetLaunchOptions().startupVideo);

	// A file whose last message is cut (a recording that was killed) is played up to that message.
	for (const char *number : { "6", "7" }) {
		const ParseResult result = Parse({ "--demo", number });
		EXPECT_FALSE(result.exited) << number << ": " << result.output;
		EXPECT_TRUE(gameplay.IsDemoActive()) << number;
	}
}

TEST_F(CommandLineTest, LogToFileWritesEveryLineWithItsPriority)
{
	SDL_LogOutputFunction previousOutput;
	void *previousData;
	// --log-to-file replaces SDL's log output for the whole process, so the current one is kept to
	// be put back at the end.
	SDL_LogGetOutputFunction(&previousOutput, &previousData);

	const std::filesystem::path path = scratch.path / "core.log";
	ASSERT_FALSE(Parse({ "--log-to-file", path.string() }).exited);
	SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "hello %d", 5);
	SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "bad");
	// The file is read while it is still the log output, so each message has to be written out by
	// the time its log call returns.
	EXPECT_EQ(ReadFile(path), "INFO: hello 5\nERROR: bad\n");

	SDL_LogSetOutputFunction(previousOutput, previousData);
}

// Adds the remembered options file to the fixture. It holds one item a line: an option, then its
// value on the next line if it takes one.
class RememberedOptionsTest : public CommandLineTest {
protected:
	std::filesystem::path File() const { return scratch.path / "launch-options.txt"; }
	void WriteFile(const std::string &text) const
	{
		std::ofstream out(File(), std::ios::binary);
		out << text;
	}
	// Does for ApplyRememberedLaunchOptions what Parse does for ParseCommandLine.
	ParseResult Apply(std::vector<std::string> arguments)
	{
		Args args(std::move(arguments));
		ParseResult result;
		testing::internal::CaptureStdout();
		try {
			ApplyRememberedLaunchOptions(args.argc(), args.argv());
		} catch (const ExitCalled &exit) {
			result.exited = true;
			result.status = exit.status;
		}
		result.output = testing::internal::GetCapturedStdout();
		return result;
	}
};

TEST_F(RememberedOptionsTest, RemembersOnlyWhatTheParserTookAsOptions)
{
	const struct {
		std::vector<std::string> args;
		// The whole file expected afterwards. The first case also gives "--lang en", which is not
		// among the options that are stored.
		std::string file;
	} cases[] = {
		{ { "--remember-launch-options", "--data-dir", "d", "--set", "A.b=1", "--vhorak", "--lang", "en", "--sound-dir", "s/" },
		    "--data-dir\nd\n--set\nA.b=1\n--vhorak\n--sound-dir\ns/\n" },
		// A value of another option is not an option.
		{ { "--lang", "--vhorak", "--remember-launch-options" }, "" },
		{ { "--lang", "--set", "--remember-launch-options", "--set", "X.y=2" }, "--set\nX.y=2\n" },
		// A value that cannot be stored on one line is left out with its option.
		{ { "--remember-launch-options", "--data-dir", "a\nb", "--vhorak" }, "--vhorak\n" },
		// Nothing collected forgets the remembered options.
		{ { "--remember-launch-options" }, "" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		// Each case starts with an option already remembered, so the check also shows that the old
		// content is replaced and not added to.
		WriteFile("--vhorak\n");
		EXPECT_FALSE(Apply(c.args).exited);
		EXPECT_EQ(ReadFile(File()), c.file);
	}
}

TEST_F(RememberedOptionsTest, RestoresForRunsThatGiveNoneOfThem)
{
	SetBasePath("before");
	WriteFile("--data-dir\nrestored\n\n--vhorak\n");

	// "--set" without remembering: the file is neither read nor written.
	EXPECT_FALSE(Apply({ "--set", "X.y=1" }).exited);
	// SetBasePath added the backslash; "restored" would stand here if the file had been applied.
	EXPECT_EQ(GetBasePath(), "before\\");
	EXPECT_EQ(ReadFile(File()), "--data-dir\nrestored\n\n--vhorak\n");

	// Only "--lang": the remembered options are parsed.
	EXPECT_FALSE(Apply({ "--lang", "en" }).exited);
	// The empty line in the file is passed over: the option before it and the one after it both
	// take effect.
	EXPECT_EQ(GetBasePath(), "restored\\");
	EXPECT_TRUE(GetLaunchOptions().forceVhorak);
}

TEST_F(RememberedOptionsTest, AFileThatCannotBeParsedNeverEndsTheRun)
{
	// Written by hand or by an older build: nothing in it may make every later start fail.
	const std::string withNul("--set\n\0A.b=2\n", 13);
	// These fail in different ways: unknown options, a CR left before the line end, --data-dir
	// consumed as the value of --set, a missing value, and a NUL character. withNul is built with
	// its length, 13, because the text would otherwise end at the NUL.
	for (const std::string &text : { std::string("--hd\n--hd-dir\nx\n--bogus\n"), std::string("--vhorak\r\n"),
	         std::string("--set\n--data-dir\n"), std::string("--data-dir"), withNul }) {
		SCOPED_TRACE(text);
		WriteFile(text);
		// Cleared for each text, so that an option set by one cannot show up in the check of the
		// next.
		GetLaunchOptions() = {};
		SetBasePath("before");
		const ParseResult result = Apply({});
		EXPECT_FALSE(result.exited) << result.output;
		EXPECT_EQ(GetBasePath(), "before\\");
		EXPECT_FALSE(GetLaunchOptions().forceVhorak);
	}
	// The well-formed part of a mixed file still applies.
	WriteFile("--bogus\n--vhorak\n--set\nbad\n");
	// On the command line either --bogus or "--set bad" would end the run with 64; from the file
	// they are dropped and --vhorak between them still counts.
	EXPECT_FALSE(Apply({}).exited);
	EXPECT_TRUE(GetLaunchOptions().forceVhorak);
}

} // namespace
} // namespace morvellian
