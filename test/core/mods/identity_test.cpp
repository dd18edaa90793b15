/*
 * Checks what a game takes from its list of mods: the SHA-256 digest of each archive, the
 * extension of its save files and its program id. Each test adds identities to one list shared by
 * the whole process, then asks the getters for the combined result. The fixture therefore empties
 * that list before and after each test and keeps the archive files in a temporary folder of its
 * own.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "mods/identity.hpp"

namespace morvellian {
namespace {

std::string Hex(const std::array<uint8_t, 32> &digest)
{
	std::string text;
	for (uint8_t b : digest)
		text += fmt::format("{:02x}", b);
	return text;
}

// Packs the first four characters with the first one in the highest byte, so "ABCD" gives
// 0x41424344. The inner cast to uint8_t keeps a character above 0x7F from being sign-extended over
// the other bytes. The text must hold at least four characters.
uint32_t Id(const char *text)
{
	return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16)
	    | (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

class ModIdentityTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// mkdtemp replaces the six X characters in place, so it needs a writable string, and the
		// same string afterwards holds the real folder name.
		std::string pattern = (std::filesystem::temp_directory_path() / "sk-mods-XXXXXX").string();
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		folder_ = pattern;
		ClearModIdentities();
	}
	void TearDown() override
	{
		ClearModIdentities();
		std::filesystem::remove_all(folder_);
	}

	std::string Archive(const std::string &name, const std::string &content) const
	{
		const std::filesystem::path path = folder_ / name;
		// The temporary stream closes at the end of this statement, so the content is on disk
		// before the path reaches the hashing code.
		std::ofstream(path, std::ios::binary) << content;
		return path.string();
	}

	/// Adds an archive mod whose manifest asks for the save extension and program id.
	void AddArchive(const std::string &name, const std::string &saveExtension, const std::string &programId = "")
	{
		// The manifest is filled in through the returned reference after the identity has joined
		// the list, so the getters must look at manifests when they are called.
		ModIdentity &identity = AddArchiveModIdentity(name, Archive(name + ".mpq", "MPQ").c_str());
		identity.manifest.saveExtension = saveExtension;
		identity.manifest.programId = programId;
	}

	std::filesystem::path folder_;
};

TEST_F(ModIdentityTest, ArchivesCarryTheirSha256Digest)
{
	std::array<uint8_t, 32> digest {};
	ASSERT_TRUE(HashFileSha256(Archive("abc.mpq", "abc").c_str(), digest));
	EXPECT_EQ(Hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
	// A million bytes take many reads of the buffer and end in a partial one.
	ASSERT_TRUE(HashFileSha256(Archive("big.mpq", std::string(1000000, 'a')).c_str(), digest));
	EXPECT_EQ(Hex(digest), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

	std::array<uint8_t, 32> untouched {};
	// A recognisable filler shows whether a failed hash writes to the caller's digest.
	untouched.fill(7);
	EXPECT_FALSE(HashFileSha256((folder_ / "missing.mpq").string().c_str(), untouched));
	EXPECT_EQ(untouched[0], 7);

	const ModIdentity &identity = AddArchiveModIdentity("abc", Archive("abc2.mpq", "abc").c_str());
	EXPECT_EQ(Hex(identity.digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
	EXPECT_FALSE(identity.missing);

	test::LogCapture log;
	const std::string vanished = (folder_ / "gone.mpq").string();
	const ModIdentity &gone = AddArchiveModIdentity("gone", vanished.c_str());
	EXPECT_EQ(gone.digest, (std::array<uint8_t, 32> {}));
	ASSERT_EQ(log.lines.size(), 1U);
	EXPECT_EQ(log.lines[0], "Failed to hash mod archive: " + vanished);
	EXPECT_EQ(ModIdentities().size(), 2U);
	EXPECT_EQ(GetModSaveExtension(), "msv") << "a zero digest still counts as an archive mod";
	EXPECT_EQ(GetGameProgramId(), Id("SKMD"));
}

TEST_F(ModIdentityTest, WithoutArchiveModsTheGameIsUnmodded)
{
	EXPECT_EQ(GetModSaveExtension(), "");
	EXPECT_EQ(GetGameProgramId(), Id("VRTL"));
	// A missing mod is listed but does not make the game modded: extension and program id stay at
	// their unmodded values.
	AddMissingModIdentity("ghost");
	ASSERT_EQ(ModIdentities().size(), 1U);
	EXPECT_TRUE(ModIdentities()[0].missing);
	EXPECT_EQ(GetModSaveExtension(), "");
	EXPECT_EQ(GetGameProgramId(), Id("VRTL"));
}

TEST_F(ModIdentityTest, SaveExtensionFollowsTheLastManifestThatNamesOne)
{
	// One leading dot is dropped and does not count towards the length, so "." plus 16 characters
	// still passes. "sv" is refused but "SV" is kept, so that comparison respects letter case. A
	// refused value falls back to "msv".
	struct Case {
		std::string extension;
		std::string expected;
	};
	// clang-format off
	const Case cases[] = {
		{ "", "msv" }, { ".sav", "sav" }, { "sav", "sav" }, { "sv", "msv" }, { ".sv", "msv" }, { ".", "msv" }, { "SV", "SV" },
		// Only letters and digits may become part of a save file's name.
		{ "..x", "msv" }, { "../../evil", "msv" }, { "a/b", "msv" }, { "x\\y", "msv" }, { "s v", "msv" }, { "v2", "v2" },
		// A long extension would make every save path too long for the system: at most 16 characters.
		{ std::string(16, 'x'), std::string(16, 'x') }, { "." + std::string(16, 'y'), std::string(16, 'y') },
		{ std::string(17, 'x'), "msv" }, { std::string(300, 'x'), "msv" },
	};
	// clang-format on
	for (const Case &c : cases) {
		ClearModIdentities();
		AddArchive("m", c.extension);
		EXPECT_EQ(GetModSaveExtension(), c.expected) << c.extension;
	}

	// The last usable extension wins. An empty, malformed or overlong one is passed over, so "a"
	// followed by "../x" still gives "a".
	ClearModIdentities();
	AddArchive("first", "a");
	AddArchive("second", "b");
	EXPECT_EQ(GetModSaveExtension(), "b");
	ClearModIdentities();
	AddArchive("first", "a");
	AddArchive("second", "");
	EXPECT_EQ(GetModSaveExtension(), "a");
	ClearModIdentities();
	AddArchive("first", "a");
	AddArchive("second", "../x");
	EXPECT_EQ(GetModSaveExtension(), "a");
	ClearModIdentities();
	AddArchive("first", "a");
	AddArchive("second", std::string(17, 'b'));
	EXPECT_EQ(GetModSaveExtension(), "a");
}

TEST_F(ModIdentityTest, ProgramIdComesFromTheManifests)
{
	// An id must be exactly four characters long. "VRTL", "VSHR" and four zero bytes have that
	// length but are refused too, and each refusal gives "SKMD".
	struct Case {
		std::string programId;
		uint32_t expected;
	};
	// clang-format off
	const Case cases[] = {
		{ "ABCD", Id("ABCD") }, { "VRTL", Id("SKMD") }, { "VSHR", Id("SKMD") }, { std::string(4, '\0'), Id("SKMD") }, { "abc", Id("SKMD") },
		{ "abcde", Id("SKMD") },
	};
	// clang-format on
	for (const Case &c : cases) {
		ClearModIdentities();
		AddArchive("m", "", c.programId);
		EXPECT_EQ(GetGameProgramId(), c.expected) << c.programId;
	}
	ClearModIdentities();
	// A later mod without a program id leaves the earlier choice standing; only a later valid id
	// replaces it.
	AddArchive("custom", "", "ABCD");
	AddArchive("plain", "");
	EXPECT_EQ(GetGameProgramId(), Id("ABCD"));
	AddArchive("later", "", "WXYZ");
	EXPECT_EQ(GetGameProgramId(), Id("WXYZ"));
}

} // namespace
} // namespace morvellian
