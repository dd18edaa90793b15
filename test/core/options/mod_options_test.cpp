/*
 * Checks how the list of mods is put together from the built-in ones, the installed folders and
 * archives, and the [Mods] section of the settings file. The fixture replaces the discovery hooks
 * with ones that read three globals, so a test sets those globals and its files first and then
 * calls Load. Load and Save work on a ModOptions object of the test's own, while one test goes
 * through LoadOptions and SaveOptions instead. Tests then compare mod ids, their order, their
 * switches and the saved text.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "options/mod_list.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "settings_fixture.hpp"

namespace morvellian {
namespace {

// What the discovery hooks answer with. The hooks capture nothing and read these on each call, so
// a test may change them between two loads. SetUp clears them because they outlive a single test.
std::map<std::string, ModManifest> Manifests;
bool ExpansionFound = false;
std::string SoundFolder;

class ModOptionsTest : public test::SettingsFolderTest {
protected:
	void SetUp() override
	{
		test::SettingsFolderTest::SetUp();
		Manifests.clear();
		ExpansionFound = false;
		SoundFolder.clear();
		ModDiscoveryHooks hooks;
		hooks.isAshmournArchiveFound = [] { return ExpansionFound; };
		// The view points into the global string, so that string must outlive the call; a view of
		// a local string would dangle.
		hooks.soundDirectoryPath = [] { return std::string_view(SoundFolder); };
		// An id without an entry gets an empty manifest, which is how a mod without manifest texts
		// is played.
		hooks.readModManifest = [](std::string_view id) {
			auto it = Manifests.find(std::string(id));
			return it != Manifests.end() ? it->second : ModManifest {};
		};
		// The hooks are shared by the whole process, so the previous set is kept here and put back
		// in TearDown.
		previous_ = SetModDiscoveryHooks(hooks);
	}
	void TearDown() override
	{
		SetModDiscoveryHooks(previous_);
		test::SettingsFolderTest::TearDown();
	}

	// Creates the missing parent folders first. Each file gets the same small text, even those
	// named as archives or scripts, as these tests turn on names and places.
	void MakeFile(const std::filesystem::path &path) const
	{
		std::filesystem::create_directories(path.parent_path());
		std::ofstream(path) << "[mod]\n";
	}

	/// The settings file's part of LoadOptions and SaveOptions for one mod category.
	static void Load(ModOptions &mods)
	{
		// The order matters: the file must be read before the mod list is refreshed, because
		// stored ids affect the list, and the entries must exist before their values can be
		// loaded.
		LoadIniFile();
		RefreshModOptions(mods);
		for (OptionEntryBase *entry : mods.GetEntries())
			entry->LoadFromIni(mods.GetKey());
	}
	static void Save(ModOptions &mods)
	{
		// The entries first store their values in the settings held in memory; only SaveIniFile
		// then puts them on disk.
		for (OptionEntryBase *entry : mods.GetEntries())
			entry->SaveToIni(mods.GetKey());
		SaveIniFile();
	}

	// Copies the views into strings, so that the result can be compared and kept after the mod
	// list changes.
	static std::vector<std::string> Ids(const std::vector<std::string_view> &views) { return { views.begin(), views.end() }; }

private:
	ModDiscoveryHooks previous_;
};

TEST_F(ModOptionsTest, AFirstStartListsTheBuiltInModsNewestFirst)
{
	// Without this "am" would not be listed, leaving five built-in mods instead of six.
	ExpansionFound = true;
	ModOptions mods;
	Load(mods);
	EXPECT_EQ(Ids(mods.GetModList()), (std::vector<std::string> { "am", "Floating Numbers - XP", "Floating Numbers - Damage", "permanent_cathedral_portal", "riziv_refills_mana", "clock" }));
	// With no settings file the defaults decide, and the portal is the one mod that starts
	// switched on.
	EXPECT_EQ(Ids(mods.GetActiveModList()), (std::vector<std::string> { "permanent_cathedral_portal" }));
	std::vector<OptionEntryBase *> entries = mods.GetEntries();
	ASSERT_EQ(entries.size(), 6U);
	EXPECT_EQ(entries[0]->GetKey(), "am");
	EXPECT_EQ(entries[0]->GetFlags(), OptionEntryFlags::RecreateUi);

	mods.SetAshmournModEnabled(true);
	EXPECT_EQ(Ids(mods.GetActiveModList()), (std::vector<std::string> { "am", "permanent_cathedral_portal" }));
	Save(mods);
	EXPECT_NE(ReadIni().find("[Mods]\r\nam=1\r\nFloating Numbers - XP=0\r\n"), std::string::npos);
}

TEST_F(ModOptionsTest, InstalledModsAreFoundInTheModsAndSoundFolders)
{
	// The names cover both accepted and refused layouts: a manifest, a script in lua/mods/<id>, a
	// script one level too high, an empty folder, and archives whose names differ in case or
	// cannot serve as a key.
	const std::filesystem::path mods = folder_ / "mods";
	MakeFile(mods / "withmanifest" / "manifest.ini");
	MakeFile(mods / "withlua" / "lua" / "mods" / "withlua" / "init.lua");
	MakeFile(mods / "misplacedlua" / "lua" / "init.lua");
	std::filesystem::create_directories(mods / "empty");
	MakeFile(mods / "cool.mpq");
	// The upper-case extension is the point here: this archive must not be listed.
	MakeFile(mods / "COOL2.MPQ");
	MakeFile(mods / ".mpq");
	MakeFile(mods / "[broken].mpq");
	MakeFile(mods / "v2sounds" / "manifest.ini");
	MakeFile(mods / "v2a-sounds-advanced.mpq");
	// Once this is set, sound packs are looked for here. "v2sounds" lies in both places and must
	// be listed once.
	SoundFolder = (folder_ / "sounds").string() + "/";
	MakeFile(folder_ / "sounds" / "v2sounds" / "manifest.ini");
	std::filesystem::create_directories(folder_ / "sounds" / "v2a-sounds-classic");

	ModOptions modOptions;
	Load(modOptions);
	std::vector<std::string> ids = Ids(modOptions.GetModList());
	auto has = [&ids](const char *id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
	EXPECT_TRUE(has("withmanifest"));
	EXPECT_TRUE(has("withlua"));
	EXPECT_TRUE(has("cool"));
	EXPECT_TRUE(has("v2sounds"));
	EXPECT_FALSE(has("misplacedlua"));
	EXPECT_FALSE(has("empty"));
	EXPECT_FALSE(has("COOL2"));
	EXPECT_FALSE(has("v2a-sounds-classic")) << "a sound pack needs its manifest";
	EXPECT_FALSE(has("v2a-sounds-advanced")) << "with a sound folder, sound packs in the mods folder are ignored";
	EXPECT_FALSE(has("")) << "a name that cannot be a settings key is not a mod";
	EXPECT_FALSE(has("[broken]"));
	// Five built-in mods without "am", plus "withmanifest", "withlua", "cool" and "v2sounds", make
	// nine. The count also catches unexpected or doubled ids.
	EXPECT_EQ(ids.size(), 9U);
}

TEST_F(ModOptionsTest, StoredSwitchesWinAndRemovedModsDisappear)
{
	// Both stored switches oppose the defaults: the clock is normally off and the portal on.
	// "gone" matches no built-in or installed mod.
	WriteIni("[Mods]\r\ngone=1\r\nclock=1\r\npermanent_cathedral_portal=0\r\n");
	ModOptions mods;
	Load(mods);
	std::vector<std::string> ids = Ids(mods.GetModList());
	EXPECT_EQ(std::find(ids.begin(), ids.end(), "gone"), ids.end());
	EXPECT_EQ(Ids(mods.GetActiveModList()), (std::vector<std::string> { "clock" }));
	EXPECT_EQ(ids, (std::vector<std::string> { "Floating Numbers - XP", "Floating Numbers - Damage", "riziv_refills_mana", "clock", "permanent_cathedral_portal" }))
	    << "new mods come first; those kept from the file stay in file order";
	Save(mods);
	EXPECT_EQ(ReadIni().find("gone"), std::string::npos);
}

TEST_F(ModOptionsTest, SavingTheSettingsDropsTheKeysOfRemovedMods)
{
	// Uses the full load and save, to show that the clean-up also happens when the test never
	// touches the mod list itself. The portal is not in this file, so its default of 1 must be
	// added.
	WriteIni("[Mods]\r\ngone=1\r\nclock=1\r\n");
	LoadOptions();
	SaveOptions();
	const std::string text = ReadIni();
	EXPECT_EQ(text.find("gone"), std::string::npos);
	EXPECT_NE(text.find("\r\nclock=1\r\n"), std::string::npos);
	EXPECT_NE(text.find("\r\npermanent_cathedral_portal=1\r\n"), std::string::npos);
}

TEST_F(ModOptionsTest, SwitchesShowTheManifestTexts)
{
	// The four manifests cover the fallbacks. A missing name gives way to the id, and a missing
	// description to a line made of version and author, or of whichever of the two is there. With
	// none of them the description stays empty.
	ModManifest named;
	named.name = "Clock";
	named.description = "Shows the time.";
	Manifests["clock"] = named;
	ModManifest versioned;
	versioned.version = "1.2.0";
	versioned.author = "Mod Team";
	Manifests["riziv_refills_mana"] = versioned;
	ModManifest authored;
	authored.author = "Someone";
	Manifests["Floating Numbers - XP"] = authored;
	ModManifest onlyVersion;
	onlyVersion.version = "3";
	Manifests["Floating Numbers - Damage"] = onlyVersion;

	ModOptions mods;
	Load(mods);
	std::map<std::string, std::pair<std::string, std::string>> shown;
	for (const ModOptions::ModEntry &entry : mods.GetModEntries())
		shown[entry.id] = { entry.enabled.GetRawName(), entry.enabled.GetRawDescription() };
	EXPECT_EQ(shown["clock"], (std::pair<std::string, std::string> { "Clock", "Shows the time." }));
	EXPECT_EQ(shown["riziv_refills_mana"], (std::pair<std::string, std::string> { "riziv_refills_mana", "Version 1.2.0 by Mod Team" }));
	EXPECT_EQ(shown["Floating Numbers - XP"].second, "By Someone");
	EXPECT_EQ(shown["Floating Numbers - Damage"].second, "Version 3");
	EXPECT_EQ(shown["permanent_cathedral_portal"], (std::pair<std::string, std::string> { "permanent_cathedral_portal", "" }));
}

TEST_F(ModOptionsTest, TheExpansionSwitchIsLeftAloneWhenMissingOrLocked)
{
	ModOptions mods;
	Load(mods);
	// The expansion is not found, so there is no "am" entry to switch; the call must neither add
	// one nor fail.
	mods.SetAshmournModEnabled(true);
	EXPECT_EQ(Ids(mods.GetActiveModList()), (std::vector<std::string> { "permanent_cathedral_portal" }));

	ExpansionFound = true;
	Load(mods);
	// Iterates by reference, so that the lock lands on the entry inside the list and not on a
	// copy.
	for (ModOptions::ModEntry &entry : mods.GetModEntries()) {
		if (entry.id == "am")
			entry.enabled.LockValue(false, "Locked");
	}
	// The entry exists now, but its lock refuses the change, so "am" stays out of the active list.
	mods.SetAshmournModEnabled(true);
	EXPECT_EQ(Ids(mods.GetActiveModList()), (std::vector<std::string> { "permanent_cathedral_portal" }));

	// A mod added by hand goes to the front, ahead of "am".
	mods.AddModEntry("v2sounds");
	EXPECT_EQ(mods.GetModList().front(), "v2sounds");
}

} // namespace
} // namespace morvellian
