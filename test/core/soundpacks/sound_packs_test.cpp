// The sound packs: where they live, their manifests, relative paths from the sound maps that cannot
// leave the pack folder, and the directory sink's writes.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/datatree/text_files.hpp"
#include "discovery/archive_discovery.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "soundpacks/import_log.hpp"
#include "soundpacks/sound_packs.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

using test::ReadText;
using test::WriteText;

// Shared setup for tests that run pack names, joined paths and the directory sink against real
// folders under a scratch preference path. The sound directory is process-wide state that several
// tests set, so it is reset to empty after each one. Without that, a later test would look for
// packs in a folder belonging to an earlier one.
class SoundPackTest : public ::testing::Test {
protected:
	void TearDown() override { SetSoundDirectoryPath(""); }
	test::ScratchPrefPath prefPath;
};

// The order matters: the first checks need the sound directory unset, so that the pack folder
// falls back to "mods" under the preference path. Only then is a directory set and the root
// checked again.
TEST_F(SoundPackTest, PacksLiveInTheSoundFolderOrTheUsersMods)
{
	EXPECT_EQ(SoundPackFolder(SoundPackKind::AscendantClassic), GetPrefPath() + "mods\\v2a-sounds-classic\\");
	EXPECT_TRUE(IsSoundPackInstalled(SoundPackKind::None)) << "no pack is always installed";
	EXPECT_FALSE(IsSoundPackInstalled(SoundPackKind::Sequel));
	SetSoundDirectoryPath((prefPath.Folder() / "sounds").string());
	EXPECT_EQ(SoundPackRoot(), (prefPath.Folder() / "sounds").string() + "\\");
	EXPECT_EQ(SoundPackFolderName(SoundPackKind::None), "");
	// A value cast from a plain number must give the empty name, just as None does, rather than
	// index past a table or return some pack's folder.
	EXPECT_EQ(SoundPackFolderName(static_cast<SoundPackKind>(7)), "");
	EXPECT_EQ(SoundPackVariant(SoundPackKind::Sequel), 0);
	EXPECT_EQ(SoundPackVariant(SoundPackKind::AscendantAdvanced), 1);
	EXPECT_EQ(SoundPackManifest(SoundPackKind::AscendantAdvanced, "/games/v2a"),
	    "[mod]\nname=Vhorak II Ascendant Sounds (Advanced)\ndescription=Sounds imported from Vhorak II: Ascendant (remastered).\n"
	    "author=Imported from /games/v2a\n");
	EXPECT_EQ(SoundPackManifest(SoundPackKind::None, "x"), "");
}

// Each case gives either the exact joined path or null for a refusal. Both slash kinds separate
// parts and doubled ones collapse, so "sfx\\misc" and "sfx/misc" join alike.
TEST_F(SoundPackTest, RelativePathsNeverLeaveThePack)
{
	using namespace std::string_view_literals;
	// The limit applies to each part, not to the whole path: "sfx\" plus 255 letters is 259
	// characters and still joins, while one more letter in the same part is refused.
	const std::string overlong = "sfx\\" + std::string(256, 'a');
	const std::string longest = "sfx\\" + std::string(255, 'a');
	// The table keeps only a pointer into this string, so it has to be a named variable that
	// outlives the loop.
	const std::string longestJoined = "/root/v2sounds/sfx/" + std::string(255, 'a');
	// Cases holding a NUL need the sv suffix, since a view built from a plain literal would stop
	// at the NUL and test a shorter name. U+0085 is refused as a control character while U+00E9
	// passes, so text beyond ASCII is not refused wholesale.
	const struct {
		std::string_view relative;
		const char *joined; // null: refused
	} cases[] = {
		{ "sfx\\misc\\walk1.wav", "/root/v2sounds/sfx/misc/walk1.wav" },
		{ "sfx\\\\misc\\\\walk1.wav", "/root/v2sounds/sfx/misc/walk1.wav" },
		{ "sfx/misc/walk1.wav", "/root/v2sounds/sfx/misc/walk1.wav" },
		{ "..\\..\\etc\\passwd", nullptr },
		{ "sfx\\..\\..\\x.wav", nullptr },
		{ "sfx/../../x.wav", nullptr },
		{ ".\\x.wav", nullptr },
		{ "\\abs\\x.wav", nullptr },
		{ "/abs/x.wav", nullptr },
		{ "c:\\x.wav", nullptr },
		// A NUL would end the name where the system opens it; other control characters are refused alike.
		{ "..\0\\x.wav"sv, nullptr },
		{ "sfx\\..\0.wav\\x.wav"sv, nullptr },
		{ "sfx\\a\x01"
		  "b.wav",
		    nullptr },
		{ "sfx\\a\tb.wav", nullptr },
		{ "sfx\\a\x7f.wav", nullptr },
		{ "sfx\\a\u0085.wav", nullptr },
		{ "sfx\\caf\u00e9.wav", "/root/v2sounds/sfx/caf\u00e9.wav" },
		// A part longer than a folder entry holds can never be made.
		{ overlong, nullptr },
		{ std::string_view(longest), longestJoined.c_str() },
	};
	for (const auto &c : cases) {
		const std::optional<std::string> joined = JoinPackPath("/root/", "v2sounds", c.relative);
		if (c.joined == nullptr) {
			EXPECT_FALSE(joined) << testing::PrintToString(std::string(c.relative));
		} else {
			// The fallback word turns an unexpected refusal into a readable mismatch instead of a
			// read from an empty optional.
			EXPECT_EQ(joined.value_or("refused"), c.joined) << testing::PrintToString(std::string(c.relative));
		}
	}
	EXPECT_FALSE(JoinPackPath("/root/", "..", "x.wav")) << "the pack itself is one plain name";
	EXPECT_FALSE(JoinPackPath("/root/", "a\\b", "x.wav"));
	EXPECT_FALSE(JoinPackPath("/root/", "..\0.importing"sv, ""));
	EXPECT_FALSE(JoinPackPath("/root/", "v2sounds\n", "x.wav"));
	EXPECT_FALSE(JoinPackPath("/root/", std::string(256, 'p'), "x.wav"));
}

// The steps build on each other in one root: direct writes create the pack, a cancelled import
// must leave it alone, and a committed one must replace it.
TEST_F(SoundPackTest, TheSinkWritesFilesAndRefusesEscapes)
{
	const std::filesystem::path root = prefPath.Folder() / "packs";
	V2SoundDirectorySink sink(root.string());
	const std::vector<uint8_t> bytes { 'R', 'I', 'F', 'F' };
	// No BeginPack came before, so these writes land directly in the pack folder. The empty byte
	// list of the second write must still create a file, of size zero.
	ASSERT_TRUE(sink.WriteFile("v2sounds", "sfx\\\\misc\\walk1.wav", bytes));
	ASSERT_TRUE(sink.WriteFile("v2sounds", "sfx\\misc\\walk2.wav", {}));
	EXPECT_EQ(ReadText(root / "v2sounds/sfx/misc/walk1.wav"), "RIFF");
	EXPECT_TRUE(std::filesystem::exists(root / "v2sounds/sfx/misc/walk2.wav"));
	EXPECT_EQ(std::filesystem::file_size(root / "v2sounds/sfx/misc/walk2.wav"), 0u);
	EXPECT_EQ(sink.OutputPath("v2sounds", "a\\b.wav"), (root / "v2sounds/a/b.wav").string());

	// From packs/v2sounds two steps up is the scratch folder itself, which is where the next line
	// looks for a stray file.
	EXPECT_FALSE(sink.WriteFile("v2sounds", "..\\..\\outside.wav", bytes));
	EXPECT_FALSE(std::filesystem::exists(prefPath.Folder() / "outside.wav"));
	EXPECT_EQ(sink.OutputPath("v2sounds", "..\\x.wav"), "");

	const std::string manifest = SoundPackManifest(SoundPackKind::Sequel, "/games/v2");
	ASSERT_TRUE(sink.WriteFile("v2sounds", "manifest.ini", { reinterpret_cast<const uint8_t *>(manifest.data()), manifest.size() }));
	// The sink was given its root directly, but the installed check goes through the process-wide
	// sound directory, so both must name the same folder.
	SetSoundDirectoryPath(root.string());
	EXPECT_TRUE(IsSoundPackInstalled(SoundPackKind::Sequel));
	// An import under way writes beside the pack: the installed pack stays whole until the import commits.
	const std::string fresh = "fresh";
	// The span only views the string's bytes, so "fresh" has to live until the last write that
	// uses it.
	const std::span<const uint8_t> freshBytes { reinterpret_cast<const uint8_t *>(fresh.data()), fresh.size() };
	sink.BeginPack("v2sounds");
	ASSERT_TRUE(sink.WriteFile("v2sounds", "sfx\\misc\\new.wav", freshBytes));
	EXPECT_TRUE(IsSoundPackInstalled(SoundPackKind::Sequel));
	EXPECT_TRUE(std::filesystem::exists(root / "v2sounds/sfx/misc/walk1.wav"));
	EXPECT_FALSE(std::filesystem::exists(root / "v2sounds/sfx/misc/new.wav"));
	// Cancelling counts as success: the call returns true, removes the folder beside the pack and
	// leaves the old files in place.
	ASSERT_TRUE(sink.EndPack("v2sounds", false));
	EXPECT_FALSE(std::filesystem::exists(root / "v2sounds.importing"));
	EXPECT_TRUE(std::filesystem::exists(root / "v2sounds/sfx/misc/walk1.wav"));
	// A committed import replaces the pack whole: the old files go with it.
	sink.BeginPack("v2sounds");
	ASSERT_TRUE(sink.WriteFile("v2sounds", "sfx\\misc\\new.wav", freshBytes));
	ASSERT_TRUE(sink.EndPack("v2sounds", true));
	EXPECT_TRUE(std::filesystem::exists(root / "v2sounds/sfx/misc/new.wav"));
	EXPECT_FALSE(std::filesystem::exists(root / "v2sounds/sfx/misc/walk1.wav"));
	// A commit must clean up both side folders, the one the import wrote to and the one for the
	// pack it replaced.
	EXPECT_FALSE(std::filesystem::exists(root / "v2sounds.importing"));
	EXPECT_FALSE(std::filesystem::exists(root / "v2sounds.previous"));
}

// Marker files above the root and inside an existing pack reveal any damage, and a log callback
// collects the refusals, so each bad name is checked both by its effects on disk and by its
// messages.
TEST_F(SoundPackTest, HostileNamesTouchNothingOutsideThePacks)
{
	using namespace std::string_view_literals;
	const std::filesystem::path outer = prefPath.Folder() / "outer";
	const std::filesystem::path root = outer / "packs";
	WriteText(outer / "keep.txt", "kept");
	WriteText(root / "v2sounds/manifest.ini", "[mod]\n");
	V2SoundDirectorySink sink(root.string());
	const std::vector<uint8_t> bytes { 'R', 'I', 'F', 'F' };
	// A pack name whose NUL would end it at "..": its import folder and the pack itself would be the
	// folder above the root, cleared when the import begins and replaced when it ends.
	// Each refusal is an error line that names the pack, its control characters shown.
	std::vector<std::string> errors;
	// The callback receives a view, so the text is copied into a string of its own. Lines of other
	// levels are left out because the list is later compared exactly.
	const ImportLogCallback previous = SetImportLogCallback([&](int level, std::string_view text) {
		if (level == 3)
			errors.emplace_back(text);
	});
	const std::string overlong(300, 'p');
	// Control characters are shown as \x and two hex digits, so a line feed becomes \x0a. A
	// backslash in the name stays as it is, which is why "..", NUL, "\x" is shown as "..\x00\x".
	const struct {
		std::string_view pack;
		std::string shown;
	} packs[] = {
		{ "..\0"sv, "..\\x00" },
		{ "..\0x"sv, "..\\x00x" },
		{ "..\0\\x"sv, "..\\x00\\x" },
		{ ".\0"sv, ".\\x00" },
		{ "a\nb"sv, "a\\x0ab" },
		{ "v2sounds\x01"sv, "v2sounds\\x01" },
		{ overlong, overlong },
	};
	// The whole cycle of begin, write and end runs with each name, asking for a commit, since that
	// is the step that would replace a folder. The list is cleared first so that only this name's
	// lines are compared.
	for (const auto &[pack, shown] : packs) {
		errors.clear();
		sink.BeginPack(pack);
		EXPECT_FALSE(sink.WriteFile(pack, "sfx\\a.wav", bytes)) << testing::PrintToString(std::string(pack));
		EXPECT_FALSE(sink.EndPack(pack, true)) << testing::PrintToString(std::string(pack));
		EXPECT_EQ(sink.OutputPath(pack, "sfx\\a.wav"), "");
		ASSERT_EQ(ReadText(outer / "keep.txt"), "kept") << testing::PrintToString(std::string(pack));
		ASSERT_EQ(ReadText(root / "v2sounds/manifest.ini"), "[mod]\n") << testing::PrintToString(std::string(pack));
		// Exactly two lines are expected and the failed write is the last, so EndPack and
		// OutputPath refuse the name without adding a line of their own.
		EXPECT_EQ(errors,
		    (std::vector<std::string> { "Refused the sound pack name \"" + shown + "\"",
		        "Failed to write sfx\\a.wav in the sound pack \"" + shown + "\": the name is refused" }))
		    << testing::PrintToString(std::string(pack));
	}
	// The lambda holds a reference to the local error list, so the earlier callback is put back
	// before that list goes away.
	SetImportLogCallback(previous);
	std::vector<std::string> above;
	for (const auto &entry : std::filesystem::directory_iterator(outer))
		above.push_back(entry.path().filename().string());
	// Directory iteration has no fixed order, so the names are sorted before the comparison.
	std::sort(above.begin(), above.end());
	EXPECT_EQ(above, (std::vector<std::string> { "keep.txt", "packs" })) << "nothing new beside the root";
	// Control characters in a file name inside the pack are refused too.
	EXPECT_FALSE(sink.WriteFile("v2sounds", "sfx\\a\x01"
	                                        "b.wav",
	    bytes));
	// Cut at the NUL, this path would end in "..", so the part must be judged at its full length.
	EXPECT_FALSE(sink.WriteFile("v2sounds", "sfx\\..\0\\b.wav"sv, bytes));
	// Even the "sfx" folder must be absent: a refused path is turned down before any folder is
	// made for it.
	EXPECT_FALSE(std::filesystem::exists(root / "v2sounds/sfx"));
	EXPECT_FALSE(std::filesystem::exists(root / "b.wav"));
}

} // namespace
} // namespace morvellian
