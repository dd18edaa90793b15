/*
 * Checks how the command line is split between the host and the core, and how the hero it asks for
 * is chosen at the start. Parsing fills the global start options and a second argument list with
 * what is left over. ArmHostHeroRequest then turns the options into a pending request,
 * ConsumeHostStartRequest skips the main menu once, and ResolveHostHero finds, creates or resumes
 * a hero and writes the result to CurrentSaveSlot. The save slot and the multiplayer and edition
 * flags are global, so the hero tests reset them before each run.
 */
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/start_arguments.hpp"
#include "log_capture.hpp"
#include "options/options.hpp"

namespace morvellian {
namespace {

void Parse(std::vector<const char *> args)
{
	ParseHostArguments(static_cast<int32_t>(args.size()), args.data());
}

// Walks up to the closing null, which the list must therefore have, and copies the strings so that
// the tests compare text and not pointers.
std::vector<std::string> Argv()
{
	std::vector<std::string> result;
	for (char **p = HostGameArgv(); *p != nullptr; ++p)
		result.emplace_back(*p);
	return result;
}

TEST(HostArgumentsTest, HostSwitchesAreTakenAndEverythingElseGoesToTheCore)
{
	Parse({ "prog", "--host-hero", "Aldric", "--host-class", "SORCERER", "--set", "a=b" });
	EXPECT_EQ(GetHostStartOptions().heroName, "Aldric");
	EXPECT_EQ(GetHostStartOptions().className, "SORCERER");
	EXPECT_EQ(ParseHeroClassName(GetHostStartOptions().className), 2);
	EXPECT_EQ(Argv(), (std::vector<std::string> { "prog", "--set", "a=b" }));
	EXPECT_EQ(HostGameArguments().size(), 3u);

	Parse({ "game", "--host-assets-dir", "/a", "--host-hd-dir", "/hd", "--host-no-hd", "--host-continue",
	    "--host-resume-last", "--host-hide-cursor", "--host-foo", "1", "--host-hero", "A", "--host-hero", "B" });
	const HostStartOptions &options = GetHostStartOptions();
	EXPECT_EQ(options.assetsDir, "/a");
	EXPECT_EQ(options.hdDir, "/hd");
	EXPECT_TRUE(options.noHd);
	EXPECT_TRUE(options.continueGame);
	EXPECT_TRUE(options.resumeLast);
	EXPECT_TRUE(options.hideCursor);
	EXPECT_TRUE(IsHostCursorHidden());
	EXPECT_EQ(options.heroName, "B") << "a repeated switch overwrites";
	EXPECT_EQ(Argv(), (std::vector<std::string> { "game", "--host-foo", "1" })) << "unknown host switches pass on";

	// A new parse resets every field.
	Parse({ "prog", "--HOST-HIDE-CURSOR", "--host-hero" });
	EXPECT_FALSE(IsHostCursorHidden());
	EXPECT_TRUE(GetHostStartOptions().heroName.empty());
	EXPECT_EQ(Argv(), (std::vector<std::string> { "prog", "--HOST-HIDE-CURSOR", "--host-hero" }))
	    << "switches match case-sensitively; a value switch standing last passes on";
}

TEST(HostArgumentsTest, MissingProgramNamesAndNullEntries)
{
	ParseHostArguments(0, nullptr);
	EXPECT_EQ(Argv(), (std::vector<std::string> { "skarvendel" }));

	// The missing first entry gets the default program name and the null between x and y is
	// dropped, so four entries become three.
	const char *noName[] = { nullptr, "x", nullptr, "y" };
	ParseHostArguments(4, noName);
	EXPECT_EQ(Argv(), (std::vector<std::string> { "skarvendel", "x", "y" })) << "null entries are skipped";

	// The null leaves the switch without a value: z is not taken in its place, and the switch
	// passes on.
	const char *nullValue[] = { "prog", "--host-hd-dir", nullptr, "z" };
	ParseHostArguments(4, nullValue);
	EXPECT_TRUE(GetHostStartOptions().hdDir.empty());
	EXPECT_EQ(Argv(), (std::vector<std::string> { "prog", "--host-hd-dir", "z" }));

	const char *only[] = { "prog", "extra" };
	ParseHostArguments(1, only);
	EXPECT_EQ(Argv(), (std::vector<std::string> { "prog" })) << "argc bounds the scan";
}

// Case is ignored. An unknown name gives 0, the same number as the warrior, so the result alone
// does not reveal a misspelling; a trailing space is enough to miss.
TEST(HostArgumentsTest, HeroClassNames)
{
	// clang-format off
	const std::pair<const char *, uint8_t> cases[] = {
		{ "rogue", 1 }, { "Sorcerer", 2 }, { "sorceror", 2 }, { "MONK", 3 }, { "bard", 4 }, { "Barbarian", 5 },
		{ "warrior", 0 }, { "", 0 }, { "rogue ", 0 }, { "r\xC3\xB6gue", 0 },
	};
	// clang-format on
	for (const auto &[name, heroClass] : cases)
		EXPECT_EQ(ParseHeroClassName(name), heroClass) << name;
}

/// The heroes live in save archives of a scratch per-user folder; creating one needs the class tables.
class HostHeroTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		CurrentSaveSlot = {};
		MultiplayerFlag = false;
		AshmournActive = false;
	}

	static void Store(std::initializer_list<std::tuple<uint32_t, const char *, bool>> heroes)
	{
		for (const auto &[slot, name, saved] : heroes)
			test::WriteSavedHero(slot, name, 0, saved);
	}
	static std::vector<HeroSummary> Stored()
	{
		std::vector<HeroSummary> heroes;
		ListHeroes([&](const HeroSummary &hero) { heroes.push_back(hero); });
		return heroes;
	}

	static void Arm(std::vector<const char *> args)
	{
		Parse(args);
		ArmHostHeroRequest();
	}

	// Both members are built anew for each test, before SetUp runs, and are destroyed in the
	// reverse order.
	test::ScratchPrefPath prefPath;
	test::HeroTables tables;
};

TEST_F(HostHeroTest, TheMainMenuIsSkippedOnceAndSinglePlayerChosen)
{
	Arm({ "prog" });
	EXPECT_FALSE(ConsumeHostStartRequest()) << "nothing requested";

	Arm({ "prog", "--host-hero", "Aldric" });
	// Set on purpose, to show that using the request switches back to single player.
	MultiplayerFlag = true;
	EXPECT_TRUE(ConsumeHostStartRequest());
	EXPECT_FALSE(MultiplayerFlag);
	EXPECT_FALSE(ConsumeHostStartRequest());
}

TEST_F(HostHeroTest, ANamedHeroIsFoundExactlyAndItsGameContinuedOnlyWhenAsked)
{
	// Slot 0 differs only in case and must not match. Aldric is in slots 3 and 5, and the lower
	// one wins. Bryn has no saved game, so asking to continue changes nothing there.
	Store({ { 0, "aldric", true }, { 3, "Aldric", true }, { 5, "Aldric", false }, { 7, "Bryn", false } });
	struct Case {
		std::vector<const char *> args;
		uint32_t slot;
		bool continued;
	};
	const Case cases[] = {
		{ { "p", "--host-hero", "Aldric", "--host-continue" }, 3, true },
		{ { "p", "--host-hero", "Aldric" }, 3, false },
		{ { "p", "--host-hero", "Bryn", "--host-continue" }, 7, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args[2]);
		Arm(c.args);
		// Starts at 2 so that the check for 0 proves the difficulty was reset.
		NewGameSettings settings { 2 };
		ASSERT_TRUE(ResolveHostHero(&settings));
		EXPECT_EQ(CurrentSaveSlot.slot, c.slot);
		EXPECT_EQ(CurrentSaveSlot.ContinueSavedGame, c.continued);
		EXPECT_EQ(settings.difficulty, 0);
		EXPECT_FALSE(ResolveHostHero(&settings)) << "the request is used once";
	}
	EXPECT_EQ(Stored().size(), 4u) << "no hero was created";
}

TEST_F(HostHeroTest, AnUnknownHeroIsCreatedInTheFirstFreeSlotWithATruncatedName)
{
	Store({ { 0, "Someone", false }, { 1, "Other", false } });
	LogCapture log;
	// 14 ASCII bytes, then a two-byte character that would straddle the 15-byte limit, then more.
	const std::string longName = "ABCDEFGHIJKLMN\xC3\xA9XYZ";
	Arm({ "p", "--host-hero", longName.c_str(), "--host-class", "Monk", "--host-continue" });
	ASSERT_TRUE(ResolveHostHero(nullptr));
	const std::vector<HeroSummary> stored = Stored();
	ASSERT_EQ(stored.size(), 3u);
	const HeroSummary &created = stored.back();
	EXPECT_EQ(created.saveNumber, 2u);
	EXPECT_STREQ(created.name, "ABCDEFGHIJKLMN");
	EXPECT_EQ(created.heroClass, 3);
	EXPECT_EQ(CurrentSaveSlot.slot, 2u);
	EXPECT_FALSE(CurrentSaveSlot.ContinueSavedGame) << "a new hero has no saved game";
	EXPECT_TRUE(log.Contains("--host-hero: created ABCDEFGHIJKLMN"));

	// The stored name differs from the requested one, so the next start creates another hero.
	Arm({ "p", "--host-hero", longName.c_str() });
	ASSERT_TRUE(ResolveHostHero(nullptr));
	EXPECT_EQ(Stored().size(), 4u);
	EXPECT_EQ(CurrentSaveSlot.slot, 3u);
}

TEST_F(HostHeroTest, NoFreeSlotLeavesTheSelectionToThePlayer)
{
	// Fills slots 0 to 98 under another name, so the search finds neither the hero nor a place to
	// create it.
	for (uint32_t slot = 0; slot < 99; ++slot)
		test::WriteSavedHero(slot, "Full", 0, false);
	LogCapture log;
	Arm({ "p", "--host-hero", "Newcomer" });
	EXPECT_FALSE(ResolveHostHero(nullptr));
	EXPECT_TRUE(log.Contains("--host-hero: cannot create the hero Newcomer"));
	EXPECT_FALSE(ResolveHostHero(nullptr)) << "the request is used up";
}

TEST_F(HostHeroTest, ResumeLastLoadsTheRememberedSlotOfTheActiveEdition)
{
	// Each edition remembers its own slot. Slot 4 has a saved game and loads; slot 6 holds a hero
	// without one, so after the switch to the expansion the request fails and the cleared save
	// slot stays at 0.
	Options &options = OptionsInstance();
	options.Vhorak.lastSinglePlayerHero.SetValue(4);
	options.Ashmourn.lastSinglePlayerHero.SetValue(6);
	Store({ { 4, "Base", true }, { 6, "Expansion", false } });
	LogCapture log;

	Arm({ "p", "--host-resume-last" });
	NewGameSettings settings { 1 };
	ASSERT_TRUE(ResolveHostHero(&settings));
	EXPECT_EQ(CurrentSaveSlot.slot, 4u);
	EXPECT_TRUE(CurrentSaveSlot.ContinueSavedGame);
	EXPECT_EQ(settings.difficulty, 0);
	EXPECT_TRUE(log.Contains("--host-resume-last: loading single-player save slot 4"));

	AshmournActive = true;
	CurrentSaveSlot = {};
	Arm({ "p", "--host-resume-last" });
	EXPECT_FALSE(ResolveHostHero(nullptr));
	EXPECT_TRUE(log.Contains("--host-resume-last: no saved game for slot 6; opening character selection"));
	EXPECT_EQ(CurrentSaveSlot.slot, 0u);
}

TEST_F(HostHeroTest, AMultiplayerStartLeavesTheRequestAlone)
{
	// The multiplayer call returns false without using up the request. No hero was stored here, so
	// the later single-player call has to create Aldric.
	Arm({ "p", "--host-hero", "Aldric" });
	MultiplayerFlag = true;
	EXPECT_FALSE(ResolveHostHero(nullptr));
	MultiplayerFlag = false;
	EXPECT_TRUE(ResolveHostHero(nullptr)) << "still pending";
}

} // namespace
} // namespace morvellian
