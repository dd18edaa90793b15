// The settings screen's actions: an action runs at once or, while the settings menu runs, waits for the
// menu; the two sound imports and the sound-pack switch go through it. The switch imports a missing pack,
// falls back to the pack in effect when the import gave nothing, and turns exactly the chosen pack's mod
// switch on.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/archive_discovery.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "game/game_loop.hpp"
#include "game/option_callbacks.hpp"
#include "menus/menu_services.hpp"
#include "menus/settings_action.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "sound/effects.hpp"
#include "soundpacks/sound_packs.hpp"

namespace morvellian {
namespace {

namespace fs = std::filesystem;

constexpr SoundPackKind SequelKinds[] { SoundPackKind::Sequel, SoundPackKind::AscendantClassic, SoundPackKind::AscendantAdvanced };

/// Records the imports; an import can install its pack as the real one would.
class ImportRecorder final : public MenuServices {
public:
	void RunSettingsSoundImport(int variant) override
	{
		imports.push_back(variant);
		if (installs != SoundPackKind::None)
			Install(installs);
	}
	void Install(SoundPackKind kind) const
	{
		const fs::path folder = root / std::string(SoundPackFolderName(kind));
		fs::create_directories(folder);
		std::ofstream(folder / "manifest.ini") << SoundPackManifest(kind, "/games");
	}
	std::vector<int> imports;
	SoundPackKind installs = SoundPackKind::None;
	fs::path root;
};

class SettingsActionTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		InstallOptionCallbacks();
		recorder_.root = prefPath_.Folder() / "sounds";
		fs::create_directories(recorder_.root);
		SetSoundDirectoryPath(recorder_.root.string());
		previous_ = SetMenuServices(&recorder_);
		for (const SoundPackKind kind : SequelKinds) {
			if (Mod(kind) == nullptr)
				OptionsInstance().Mods.AddModEntry(std::string(SoundPackFolderName(kind)));
			Mod(kind)->enabled.SetValue(false);
		}
	}
	void TearDown() override
	{
		SetSettingsMenuRunning(false);
		SetMenuServices(previous_);
		SetSoundDirectoryPath("");
	}
	static ModOptions::ModEntry *Mod(SoundPackKind kind)
	{
		for (ModOptions::ModEntry &entry : OptionsInstance().Mods.GetModEntries()) {
			if (entry.id == SoundPackFolderName(kind))
				return &entry;
		}
		return nullptr;
	}
	/// The mod switches of the three packs, in kind order.
	static std::vector<bool> Switches()
	{
		std::vector<bool> on;
		for (const SoundPackKind kind : SequelKinds)
			on.push_back(*Mod(kind)->enabled);
		return on;
	}

	test::ScratchPrefPath prefPath_;
	ImportRecorder recorder_;
	MenuServices *previous_ = nullptr;
};

TEST_F(SettingsActionTest, RunSettingsActionRunsAtOnceOrLeavesTheActionToTheRunningMenu)
{
	std::vector<int> ran;
	RunSettingsAction([&] { ran.push_back(1); });
	EXPECT_EQ(ran, std::vector<int> { 1 }) << "no settings menu: at once";

	SetSettingsMenuRunning(true);
	RunSettingsAction([&] { ran.push_back(2); });
	RunSettingsAction([&] { ran.push_back(3); });
	EXPECT_EQ(ran, std::vector<int> { 1 }) << "kept while the menu runs";
	RunPendingSettingsAction();
	EXPECT_EQ(ran, (std::vector<int> { 1, 3 })) << "the newer action replaced the kept one";
	RunPendingSettingsAction();
	EXPECT_EQ(ran, (std::vector<int> { 1, 3 })) << "a kept action runs once";

	RunSettingsAction([&] { ran.push_back(4); });
	SetSettingsMenuRunning(false);
	EXPECT_EQ(ran, (std::vector<int> { 1, 3, 4 })) << "closing the menu runs what it still kept";
	EXPECT_FALSE(IsSettingsMenuRunning());
}

TEST_F(SettingsActionTest, TheImportEntriesGoThroughRunSettingsAction)
{
	Options &options = OptionsInstance();
	options.Audio.importVhorak2Sounds.Activate();
	options.Audio.importVhorak2AscendantSounds.Activate();
	EXPECT_EQ(recorder_.imports, (std::vector<int> { 0, 1 }));

	SetSettingsMenuRunning(true);
	options.Audio.importVhorak2AscendantSounds.Activate();
	EXPECT_EQ(recorder_.imports.size(), 2U) << "left to the menu";
	RunPendingSettingsAction();
	EXPECT_EQ(recorder_.imports, (std::vector<int> { 0, 1, 1 }));
}

TEST_F(SettingsActionTest, TheSoundPackSwitchTurnsOnlyTheChosenPackOn)
{
	auto &pack = OptionsInstance().Audio.soundPack;
	recorder_.Install(SoundPackKind::Sequel);
	recorder_.Install(SoundPackKind::AscendantClassic);

	pack.SetValue(SoundPack::Vhorak2);
	EXPECT_EQ(Switches(), (std::vector<bool> { true, false, false }));
	pack.SetValue(SoundPack::Vhorak2AscendantClassic);
	EXPECT_EQ(Switches(), (std::vector<bool> { false, true, false }));
	pack.SetValue(SoundPack::Original);
	EXPECT_EQ(Switches(), (std::vector<bool> { false, false, false })) << "the classic sounds: no pack";
	EXPECT_TRUE(recorder_.imports.empty()) << "every pack was installed";

	// While the settings menu runs the switch waits for it.
	SetSettingsMenuRunning(true);
	pack.SetValue(SoundPack::Vhorak2);
	EXPECT_EQ(Switches(), (std::vector<bool> { false, false, false }));
	RunPendingSettingsAction();
	EXPECT_EQ(Switches(), (std::vector<bool> { true, false, false }));
}

TEST_F(SettingsActionTest, AnInstalledPackWithNoModEntryGetsOneThatIsSwitchedOn)
{
	auto &pack = OptionsInstance().Audio.soundPack;
	recorder_.Install(SoundPackKind::AscendantClassic);
	const std::string_view folder = SoundPackFolderName(SoundPackKind::AscendantClassic);
	OptionsInstance().Mods.GetModEntries().remove_if([folder](const ModOptions::ModEntry &entry) { return entry.id == folder; });
	ASSERT_EQ(Mod(SoundPackKind::AscendantClassic), nullptr);

	pack.SetValue(SoundPack::Vhorak2AscendantClassic);
	ASSERT_NE(Mod(SoundPackKind::AscendantClassic), nullptr) << "the pack's mod joins the list";
	EXPECT_EQ(Switches(), (std::vector<bool> { false, true, false }));
	EXPECT_TRUE(recorder_.imports.empty()) << "the pack was installed";
}

TEST_F(SettingsActionTest, AMissingPackIsImportedAndWhenItStaysMissingTheOptionGoesBack)
{
	auto &pack = OptionsInstance().Audio.soundPack;
	recorder_.Install(SoundPackKind::Sequel);
	pack.SetValue(SoundPack::Vhorak2);
	ASSERT_EQ(Switches(), (std::vector<bool> { true, false, false }));

	// The import gives nothing: the option returns to the pack in effect, the switches stay.
	pack.SetValue(SoundPack::Vhorak2AscendantAdvanced);
	EXPECT_EQ(recorder_.imports, std::vector<int> { 1 });
	EXPECT_EQ(*pack, SoundPack::Vhorak2);
	EXPECT_EQ(recorder_.imports.size(), 1U) << "setting the option back starts no second switch";
	EXPECT_EQ(Switches(), (std::vector<bool> { true, false, false }));

	// The import installs the pack: it becomes the one in effect.
	recorder_.installs = SoundPackKind::AscendantAdvanced;
	pack.SetValue(SoundPack::Vhorak2AscendantAdvanced);
	EXPECT_EQ(recorder_.imports, (std::vector<int> { 1, 1 }));
	EXPECT_EQ(*pack, SoundPack::Vhorak2AscendantAdvanced);
	EXPECT_EQ(Switches(), (std::vector<bool> { false, false, true }));
}

TEST_F(SettingsActionTest, AtStartUpAPackThatIsNotInstalledGivesWayToThePackInEffect)
{
	auto &pack = OptionsInstance().Audio.soundPack;
	recorder_.Install(SoundPackKind::Sequel);
	pack.SetValue(SoundPack::Vhorak2);
	ASSERT_EQ(Switches(), (std::vector<bool> { true, false, false }));
	SelectDefaultSoundPack();
	EXPECT_EQ(*pack, SoundPack::Vhorak2) << "an installed pack is kept";

	// The settings name a pack whose folder is gone: the option takes the pack whose switch is on, and
	// nothing is imported or switched.
	const std::vector<int> imports = recorder_.imports;
	GetOptionsIni().SetString("Audio", "Sound Pack", "3");
	pack.LoadFromIni("Audio");
	ASSERT_EQ(*pack, SoundPack::Vhorak2AscendantAdvanced);
	SelectDefaultSoundPack();
	EXPECT_EQ(*pack, SoundPack::Vhorak2);
	EXPECT_EQ(recorder_.imports, imports);
	EXPECT_EQ(Switches(), (std::vector<bool> { true, false, false }));
	Mod(SoundPackKind::Sequel)->enabled.SetValue(false);
	SelectDefaultSoundPack();
	EXPECT_EQ(*pack, SoundPack::Vhorak2) << "installed: kept even with its switch off";
	GetOptionsIni().SetString("Audio", "Sound Pack", "2");
	pack.LoadFromIni("Audio");
	SelectDefaultSoundPack();
	EXPECT_EQ(*pack, SoundPack::Original) << "no switch on: the game's own sounds";
}

/// A language chosen in the Settings menu reloads the effect table at once, in the front end and during a
/// game: the host finds every effect's record right after (it looks records up without reading the file).
TEST_F(SettingsActionTest, ALanguageChangeLeavesEveryEffectPlayable)
{
	test::InMemoryDataFiles files;
	files.Set(std::string(SoundEffectsFile), "name\tflags\tpath\nwalk\tMisc\tsfx\\misc\\walk1.wav\nmove\tUi\tsfx\\items\\titlemov.wav\n");
	OptionEntryLanguageCode &language = OptionsInstance().Language.code;
	const std::size_t before = language.GetActiveListIndex();
	ASSERT_GE(language.GetListSize(), 3U);
	for (const bool running : { false, true }) {
		GameRunning = running;
		UnloadEffectSamples(true);
		ASSERT_NE(GetEffectRecord(1), nullptr);
		language.SetActiveListIndex((language.GetActiveListIndex() + 1) % language.GetListSize());
		const SoundEffectRecord *move = FindLoadedEffectRecord(1);
		ASSERT_NE(move, nullptr) << (running ? "in a game" : "in the front end");
		EXPECT_EQ(move->path, "sfx\\items\\titlemov.wav");
	}
	GameRunning = false;
	language.SetActiveListIndex(before);
	UnloadEffectSamples(true);
}

} // namespace
} // namespace morvellian
