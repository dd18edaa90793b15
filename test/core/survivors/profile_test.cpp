// The Survivors profile file: its text form and checksum, the backup and the atomic write, the hunt,
// gift and setting rules, the status messages, and a file that survives being killed mid-save.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures/datatree/text_files.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "survivors/survivors_profile.hpp"
#include "utils/fnv1a.hpp"

namespace morvellian {
namespace {

// The checksum covers each byte of the body, its last line break included, so a body must end in
// "\n" before it is signed. A test that changes text after this call leaves the old checksum
// behind and gets a file that must be refused.
std::string Signed(std::string body)
{
	return body + "checksum " + std::to_string(Fnv1a32(body)) + "\n";
}

// Fifteen values follow the version line. By position, counted from 0: 0 is the soul shards (500),
// 5 the victories, 8 and 9 the unlocked and the selected difficulty, 10 to 13 the four gift ranks
// (2 0 0 10) and 14 auto melee. The refused cases below each alter one part of this text.
const std::string Version2Body = "SkarvendelSurvivors 2\n500 12 3 2 1 1 600 12 1 1 2 0 0 10 1\n";

using test::ReadText;
using test::WriteText;

// The profile module keeps its state for the whole process, so it is reset on both sides of each
// test: before, so that nothing from an earlier test is loaded, and after, so that nothing is left
// to the next one. The folder is a member and therefore outlives TearDown.
class ProfileTest : public ::testing::Test {
protected:
	void SetUp() override { ResetSurvivorsProfileState(); }
	void TearDown() override { ResetSurvivorsProfileState(); }
	std::filesystem::path File() const { return prefPath.Folder() / "survivors-profile.dat"; }
	std::filesystem::path Backup() const { return prefPath.Folder() / "survivors-profile.dat.bak"; }

	test::ScratchPrefPath prefPath;
};

TEST(ProfileTextTest, ParseRefusesWhatIsNotAValidFile)
{
	const std::string valid = Signed(Version2Body);
	std::string changed = valid;
	// The magic word takes indexes 0 to 18, the version is at 20 and the values start at 22, so
	// index 30 is the blank between "3" and "2". It becomes '1', while the checksum line still
	// belongs to the unchanged body.
	changed[30] = changed[30] == '1' ? '2' : '1';
	// Blanks after the checksum number are allowed, so padding is the way to reach the size limit
	// with a text that is otherwise valid: 4,096 bytes pass, and one more blank is refused for its
	// length alone.
	const std::string padded = valid + std::string(4096 - valid.size(), ' ');
	// The checksum plus 2^32 has the same low 32 bits as the right one, so a reader that cuts the
	// number down to 32 bits would wrongly accept it. The cases with bad values go through Signed,
	// so their checksum is right and the refusal has to come from the value rules.
	const struct {
		const char *what;
		std::string text;
		bool valid;
	} cases[] = {
		{ "the version 2 file", valid, true },
		{ "8 bytes", valid.substr(0, 8), false },
		{ "empty", "", false },
		{ "exactly 4,096 bytes", padded, true },
		{ "4,097 bytes", padded + " ", false },
		{ "a byte changed before the checksum", changed, false },
		{ "checksum plus 2^32", Version2Body + "checksum " + std::to_string(uint64_t { Fnv1a32(Version2Body) } + (uint64_t { 1 } << 32)) + "\n", false },
		{ "blanks and line breaks after the number", Version2Body + "checksum " + std::to_string(Fnv1a32(Version2Body)) + " \n\t\n", true },
		{ "another character after the number", Version2Body + "checksum " + std::to_string(Fnv1a32(Version2Body)) + "x\n", false },
		{ "no checksum line", Version2Body, false },
		{ "values separated by any whitespace", Signed("  SkarvendelSurvivors\t2\n\n500 12\t3 2 1 1 600 12 1 1\n2 0 0 10 1 \n"), true },
		{ "version 1", Signed("SkarvendelSurvivors 1\n500 12 3 2 1 1 600 12 1 1 2 0 0 10\n"), true },
		{ "version 3", Signed("SkarvendelSurvivors 3\n500 12 3 2 1 1 600 12 1 1 2 0 0 10 1\n"), false },
		{ "version 0", Signed("SkarvendelSurvivors 0\n500 12 3 2 1 1 600 12 1 1 2 0 0 10 1\n"), false },
		{ "victories above hunts", Signed("SkarvendelSurvivors 2\n500 12 3 2 1 4 600 12 1 1 2 0 0 10 1\n"), false },
		{ "selected above unlocked", Signed("SkarvendelSurvivors 2\n500 12 3 2 1 1 600 12 1 2 2 0 0 10 1\n"), false },
		{ "a gift rank of 11", Signed("SkarvendelSurvivors 2\n500 12 3 2 1 1 600 12 1 1 2 0 0 11 1\n"), false },
		{ "auto melee 2", Signed("SkarvendelSurvivors 2\n500 12 3 2 1 1 600 12 1 1 2 0 0 10 2\n"), false },
		{ "a sixteenth value", Signed("SkarvendelSurvivors 2\n500 12 3 2 1 1 600 12 1 1 2 0 0 10 1 7\n"), false },
		{ "a signed value", Signed("SkarvendelSurvivors 2\n+500 12 3 2 1 1 600 12 1 1 2 0 0 10 1\n"), false },
		{ "another magic word", Signed("SkarvendelSurvivor 2\n500 12 3 2 1 1 600 12 1 1 2 0 0 10 1\n"), false },
	};
	for (const auto &c : cases)
		EXPECT_EQ(ParseSurvivorsProfile(c.text).has_value(), c.valid) << c.what;

	// Index 11 is the version 1 case, so a case added or removed above it changes which text is
	// read here. That text has fourteen values: the fifteenth, auto melee, came with version 2.
	const std::optional<SurvivorsProfile> v1 = ParseSurvivorsProfile(cases[11].text);
	ASSERT_TRUE(v1);
	EXPECT_TRUE(v1->autoMelee) << "version 1 has no auto melee value: it is on";
	const std::optional<SurvivorsProfile> v2 = ParseSurvivorsProfile(valid);
	ASSERT_TRUE(v2);
	EXPECT_EQ(v2->soulShards, 500u);
	EXPECT_EQ(v2->giftRank[3], 10u);
	// Reading and writing must be exact inverses for a file in the current version; only then can
	// the tests below compare whole files with the serialised profile.
	EXPECT_EQ(SerializeSurvivorsProfile(*v2), valid) << "writing gives the same bytes back";
}

TEST(ProfileTextTest, InvalidProfilesSerialiseToNothing)
{
	SurvivorsProfile p;
	// One above the 10,000,000 cap on shards. An invalid profile gives an empty text instead of a
	// clamped one, so a caller has to treat an empty result as a refusal.
	p.soulShards = 10000001;
	EXPECT_EQ(SerializeSurvivorsProfile(p), "");
	p = {};
	EXPECT_EQ(SerializeSurvivorsProfile(p), Signed("SkarvendelSurvivors 2\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n"));
}

TEST(ProfileTextTest, RewardsCostsAndBonuses)
{
	// The same 12, 2, 1 and win are recorded as a hunt further down and must add the same 182
	// shards there; the hunter's level and the time are no part of the reward.
	EXPECT_EQ(SurvivorsHuntReward(12, 2, 1, true), 182u);
	EXPECT_EQ(SurvivorsHuntReward(UINT32_MAX, UINT32_MAX, UINT32_MAX, true), 10000000u) << "capped without wrapping";
	SurvivorsProfile p;
	// The tested prices fit 25 x (rank + 1)^2: rank 0 costs 25 x 1 = 25 and rank 9 costs 25 x 100
	// = 2,500. A cost of 0 means "not for sale", either because the gift is at rank 10 or because
	// its index is outside 0 to 3; it does not mean free.
	EXPECT_EQ(SurvivorsGiftCost(p, 0), 25u);
	p.giftRank[1] = 9;
	EXPECT_EQ(SurvivorsGiftCost(p, 1), 2500u);
	p.giftRank[1] = 10;
	EXPECT_EQ(SurvivorsGiftCost(p, 1), 0u);
	EXPECT_EQ(SurvivorsGiftCost(p, 4), 0u);
	// Adds up the ten steps from rank 0 to rank 10. The squares from 1 to 100 sum to 385, and 25 x
	// 385 = 9,625.
	uint32_t path = 0;
	for (uint32_t rank = 0; rank < 10; ++rank) {
		p.giftRank[2] = rank;
		path += SurvivorsGiftCost(p, 2);
	}
	EXPECT_EQ(path, 9625u);
}

TEST_F(ProfileTest, NoFileGivesANewCampAndWritesNothing)
{
	// A missing file with no backup counts as a successful load of a default profile, unlike a
	// file that is there but cannot be read. The load must not create the file either, so a player
	// who never hunts leaves nothing on the disk.
	EXPECT_TRUE(LoadSurvivorsProfile());
	EXPECT_EQ(GetSurvivorsProfile(), SurvivorsProfile {});
	EXPECT_EQ(GetSurvivorsProfileStatus(), "New camp. Earn Soul Shards by hunting.");
	EXPECT_FALSE(std::filesystem::exists(File()));
	const SurvivorsGiftBonuses bonuses = GetSurvivorsGiftBonuses();
	EXPECT_EQ(bonuses.rerollBonus, 1);
	EXPECT_TRUE(bonuses.autoMelee);
}

TEST_F(ProfileTest, SavesCreateTheFolderThenKeepTheLastFileAsBackup)
{
	// Two folder levels are missing, so the writer has to create the whole chain and not just the
	// last folder.
	const std::filesystem::path nested = prefPath.Folder() / "deeper" / "still";
	const std::string path = (nested / "survivors-profile.dat").string();
	SurvivorsProfile first;
	first.soulShards = 7;
	ASSERT_TRUE(WriteSurvivorsProfileFile(path, first));
	EXPECT_FALSE(std::filesystem::exists(path + ".bak")) << "the first save writes no backup";
	SurvivorsProfile second = first;
	second.soulShards = 9;
	ASSERT_TRUE(WriteSurvivorsProfileFile(path, second));
	EXPECT_EQ(ReadText(path + ".bak"), SerializeSurvivorsProfile(first));
	EXPECT_EQ(ReadText(path), SerializeSurvivorsProfile(second));
}

TEST_F(ProfileTest, HuntsAddUpUnlockAndAnIndependentScriptAgreesWithTheChecksum)
{
	// The 90,000 seconds are cut to 86,400, one day. A win on difficulty 0 opens difficulty 1, and
	// the shards come to the 182 of the reward test.
	ASSERT_TRUE(RecordSurvivorsHunt(12, 14, 2, 1, 90000, true, 0));
	EXPECT_EQ(GetSurvivorsProfileStatus(), "Progress saved.");
	SurvivorsProfile p = GetSurvivorsProfile();
	EXPECT_EQ(p.soulShards, 182u);
	EXPECT_EQ(p.bestSeconds, 86400u);
	EXPECT_EQ(p.unlockedDifficulty, 1u) << "a win on Normal unlocks Nightmare";
	// A loss on difficulty 1 opens nothing, and its level 3 does not lower the best level of 14:
	// the best values only rise, while the hunt is still counted.
	ASSERT_TRUE(RecordSurvivorsHunt(0, 3, 0, 0, 10, false, 1));
	EXPECT_EQ(GetSurvivorsProfile().unlockedDifficulty, 1u) << "losing unlocks nothing";
	EXPECT_EQ(GetSurvivorsProfile().bestLevel, 14u);
	// Two wins on difficulty 2 must leave the unlocked value at 2, because there is no difficulty
	// 3 to open. With the first win they make three victories in four hunts.
	ASSERT_TRUE(RecordSurvivorsHunt(0, 3, 0, 0, 10, true, 2));
	ASSERT_TRUE(RecordSurvivorsHunt(0, 3, 0, 0, 10, true, 2));
	EXPECT_EQ(GetSurvivorsProfile().unlockedDifficulty, 2u) << "Hell stays the highest";
	EXPECT_EQ(GetSurvivorsProfile().hunts, 4u);
	EXPECT_EQ(GetSurvivorsProfile().victories, 3u);

	// The script computes the checksum outside the C++ code, so an error shared by the writer and
	// the reader here would still show. It exits with 0 when the file's checksum agrees.
	const std::string script = std::string("python3 ") + SK_FNV1A_SCRIPT + " ";
	EXPECT_EQ(std::system((script + File().string()).c_str()), 0);
	std::string text = ReadText(File());
	// The first blank is at index 19, so this is index 22, the first digit of the shards. Flipping
	// its lowest bit turns it into a neighbouring digit, so the text keeps its form and only the
	// checksum can tell.
	text[text.find(' ') + 3] ^= 1;
	WriteText(File(), text);
	EXPECT_NE(std::system((script + File().string()).c_str()), 0) << "the script sees a changed byte";
}

TEST_F(ProfileTest, ABrokenFileLoadsItsBackupAndAVersion1FileIsRewrittenAsVersion2)
{
	// Fourteen values, as version 1 has them. The first gift costs 25 of the 40 shards, which
	// gives the 15 and the gift rank of 1 at position 10 in the file the purchase writes.
	WriteText(File(), Signed("SkarvendelSurvivors 1\n40 0 0 0 0 0 0 0 0 0 0 0 0 0\n"));
	ASSERT_TRUE(LoadSurvivorsProfile());
	EXPECT_TRUE(GetSurvivorsProfile().autoMelee);
	EXPECT_EQ(GetSurvivorsProfileStatus(), "Progress loaded. Campaign saves remain separate.");
	ASSERT_TRUE(PurchaseSurvivorsGift(0));
	EXPECT_EQ(GetSurvivorsProfileStatus(), "Permanent gift purchased and saved.");
	// A reverse search limited to position 0 can match only at the start, so a result of 0 means
	// "begins with"; the checksum line that follows is not spelled out.
	EXPECT_EQ(ReadText(File()).rfind("SkarvendelSurvivors 2\n15 0 0 0 0 0 0 0 0 0 1 0 0 0 1\n", 0), 0u);
	EXPECT_EQ(ReadText(Backup()).rfind("SkarvendelSurvivors 2\n40 ", 0), 0u) << "the backup is the old file in version 2";

	// A damaged file: the backup is loaded and said to be, and the damaged file goes aside whole, where
	// the next purchase cannot overwrite it; a second damage goes aside under the next free name.
	const std::string damaged = File().string() + ".damaged";
	for (const std::string &aside : { damaged, damaged + "-1" }) {
		std::string text = ReadText(File());
		// Index 22 is the first digit of the shards: "15" becomes "95" under an unchanged
		// checksum. The form stays valid, so the checksum is what exposes the damage.
		text[22] = '9';
		WriteText(File(), text);
		// Stands for a restart: the state in memory is forgotten, so the load has to judge the
		// files on the disk.
		ResetSurvivorsProfileState();
		ASSERT_TRUE(LoadSurvivorsProfile());
		EXPECT_NE(GetSurvivorsProfile().soulShards, 0u) << "the backup's copy";
		EXPECT_EQ(GetSurvivorsProfileStatus(),
		    "Profile damaged: progress loaded from its backup. The damaged file is kept as " + std::filesystem::path(aside).filename().string() + ".");
		EXPECT_EQ(ReadText(aside), text);
		EXPECT_FALSE(std::filesystem::exists(File()));
		// In the first pass the backup's 40 shards pay the 25. The damaged file has been moved
		// away by then, so the save finds no current file to turn into a backup.
		ASSERT_TRUE(PurchaseSurvivorsGift(0));
		EXPECT_EQ(ReadText(aside), text) << "the purchase leaves the damaged file as it was";
		EXPECT_EQ(ReadSurvivorsProfileFile(File().string())->giftRank[0], GetSurvivorsProfile().giftRank[0]);
	}
	// A missing file with its backup: the backup is loaded and said to be.
	std::filesystem::remove(File());
	ResetSurvivorsProfileState();
	ASSERT_TRUE(LoadSurvivorsProfile());
	EXPECT_EQ(GetSurvivorsProfileStatus(), "Profile missing: progress loaded from its backup.");
}

// The alarm ends the process after 20 seconds if an open does block on the pipe, so a mistake
// shows as a failed run and not as one that hangs.
TEST_F(ProfileTest, OnlyARegularFileIsReadAsTheProfile)
{
	// A named pipe in the profile's place is never opened for reading (the open would wait for a writer):
	// alone it leaves the profile unreadable and untouched; beside a good backup it goes aside.
	alarm(20);
	ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
	EXPECT_FALSE(ReadSurvivorsProfileFile(File().string()));
	EXPECT_FALSE(LoadSurvivorsProfile());
	EXPECT_EQ(GetSurvivorsProfileStatus(), "Profile unreadable. Files preserved; restore a backup or retry loading.");
	EXPECT_FALSE(PurchaseSurvivorsGift(0));
	EXPECT_TRUE(std::filesystem::is_fifo(File()));
	// With a valid backup the same pipe is handled like a damaged file: it is renamed, still a
	// pipe, and the backup's 500 shards are loaded.
	WriteText(Backup(), Signed(Version2Body));
	ResetSurvivorsProfileState();
	EXPECT_TRUE(LoadSurvivorsProfile());
	EXPECT_EQ(GetSurvivorsProfile().soulShards, 500u);
	EXPECT_TRUE(std::filesystem::is_fifo(File().string() + ".damaged"));
	// A folder is no profile either.
	std::filesystem::create_directory(prefPath.Folder() / "folder.dat");
	EXPECT_FALSE(ReadSurvivorsProfileFile((prefPath.Folder() / "folder.dat").string()));
	// Without this the pending alarm would end the process in the middle of a later test.
	alarm(0);
}

TEST_F(ProfileTest, AnUnreadableProfileIsNeverWritten)
{
	WriteText(File(), "SkarvendelSurvivors 2\ngarbage\n");
	EXPECT_FALSE(LoadSurvivorsProfile());
	EXPECT_EQ(GetSurvivorsProfileStatus(), "Profile unreadable. Files preserved; restore a backup or retry loading.");
	// After a refused load each way of changing the profile must fail, even choosing difficulty 0,
	// because a save would replace a file that might still be repaired. The missing .bak and .tmp
	// show that no write was even begun.
	EXPECT_FALSE(PurchaseSurvivorsGift(0));
	EXPECT_FALSE(RecordSurvivorsHunt(10, 1, 1, 1, 1, true, 0));
	EXPECT_FALSE(SetSurvivorsDifficulty(0));
	EXPECT_FALSE(SetSurvivorsAutoMelee(false));
	EXPECT_FALSE(SaveSurvivorsProfile());
	EXPECT_EQ(ReadText(File()), "SkarvendelSurvivors 2\ngarbage\n");
	EXPECT_FALSE(std::filesystem::exists(Backup()));
	EXPECT_FALSE(std::filesystem::exists(File().string() + ".tmp"));
}

TEST_F(ProfileTest, GiftsAndSettingsChangeOnlyWhenSaved)
{
	// Exactly one purchase is possible: rank 9 to 10 costs 2,500, which leaves 100 shards. The
	// second attempt fails because rank 10 is the last.
	SurvivorsProfile rich;
	rich.soulShards = 2600;
	rich.giftRank[1] = 9;
	rich.unlockedDifficulty = 1;
	ASSERT_TRUE(WriteSurvivorsProfileFile(File().string(), rich));
	ASSERT_TRUE(LoadSurvivorsProfile());
	ASSERT_TRUE(PurchaseSurvivorsGift(1));
	EXPECT_EQ(GetSurvivorsProfile().soulShards, 100u);
	EXPECT_EQ(GetSurvivorsProfile().giftRank[1], 10u);
	EXPECT_FALSE(PurchaseSurvivorsGift(1)) << "mastered";
	EXPECT_EQ(GetSurvivorsProfileStatus(), "Not enough Soul Shards, or this gift is already mastered.");
	EXPECT_FALSE(PurchaseSurvivorsGift(4));
	EXPECT_FALSE(SetSurvivorsDifficulty(2)) << "not unlocked";
	EXPECT_TRUE(SetSurvivorsDifficulty(1));
	EXPECT_EQ(GetSurvivorsSelectedDifficulty(), 1u);

	// A folder in the temporary file's place makes every write fail.
	std::filesystem::create_directory(File().string() + ".tmp");
	// The 100 shards would cover the price of 25, so only the failed write stops this purchase.
	// Purchases and settings are undone in memory when the save fails.
	EXPECT_FALSE(PurchaseSurvivorsGift(0));
	EXPECT_EQ(GetSurvivorsProfileStatus(), "Purchase canceled: profile could not be saved. No shards spent.");
	EXPECT_EQ(GetSurvivorsProfile().soulShards, 100u);
	EXPECT_FALSE(SetSurvivorsAutoMelee(false));
	EXPECT_TRUE(GetSurvivorsProfile().autoMelee) << "the old value is put back";

	// A hunt differs from a purchase: what it earned stays in memory when the save fails, and a
	// load is refused until a later save succeeds. Otherwise the older file would wipe out the 50
	// kills.
	EXPECT_FALSE(RecordSurvivorsHunt(50, 2, 0, 0, 5, false, 1));
	EXPECT_EQ(GetSurvivorsProfileStatus(), "Progress could not be saved. Retry before closing the game.");
	EXPECT_FALSE(LoadSurvivorsProfile()) << "unsaved progress is not replaced by the older file";
	EXPECT_EQ(GetSurvivorsProfile().kills, 50u);
	std::filesystem::remove(File().string() + ".tmp");
	ASSERT_TRUE(SaveSurvivorsProfile());
	EXPECT_EQ(ReadSurvivorsProfileFile(File().string())->kills, 50u);
}

TEST_F(ProfileTest, AProfileKilledMidSaveLeavesTheFileOrItsBackupValid)
{
	// Puts a valid file in place before the first kill; a child stopped before it has written
	// anything would otherwise leave neither a file nor a backup.
	ASSERT_TRUE(RecordSurvivorsHunt(1, 1, 0, 0, 1, false, 0));
	std::mt19937 random(11);
	for (int round = 0; round < 200; ++round) {
		// The child starts with a copy of the parent's profile state and saves without end. It
		// never returns from the loop, so it never runs the rest of the test or the fixture's
		// cleanup in the shared folder.
		const pid_t child = fork();
		ASSERT_GE(child, 0);
		if (child == 0) {
			for (uint32_t i = 0;; ++i)
				RecordSurvivorsHunt(i % 50, 1, 1, 0, 1, false, 0);
		}
		// The fixed seed repeats the series of delays, from 0 to 2 milliseconds, but where in a
		// save the kill lands still depends on scheduling; the 200 rounds are there to spread it
		// over many points.
		usleep(std::uniform_int_distribution<useconds_t>(0, 2000)(random));
		::kill(child, SIGKILL);
		// Waiting until the child is gone matters for more than cleaning up the process:
		// afterwards nothing writes any more, so both files are read in their final state.
		int status = 0;
		waitpid(child, &status, 0);
		const bool fileValid = ReadSurvivorsProfileFile(File().string()).has_value();
		const bool backupValid = ReadSurvivorsProfileFile(Backup().string()).has_value();
		ASSERT_TRUE(fileValid || backupValid) << "kill " << round;
	}
	// A later start removes the staged copies the killed writes left.
	ResetSurvivorsProfileState();
	EXPECT_TRUE(LoadSurvivorsProfile());
	for (const auto &entry : std::filesystem::directory_iterator(prefPath.Folder()))
		EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
}

TEST_F(ProfileTest, ALoadRemovesTheStagedCopiesAKilledSaveLeft)
{
	SurvivorsProfile saved;
	saved.soulShards = 40;
	ASSERT_TRUE(WriteSurvivorsProfileFile(File().string(), saved));
	// A save killed while it staged the backup, and one killed while it staged the profile.
	WriteText(Backup().string() + ".tmp", SerializeSurvivorsProfile(saved).substr(0, 10));
	// The first leftover is cut off after 10 bytes and this one is complete and valid. Both must
	// go: a staged copy counts only once it has been renamed into place.
	WriteText(File().string() + ".tmp", SerializeSurvivorsProfile(saved));
	ASSERT_TRUE(LoadSurvivorsProfile());
	EXPECT_EQ(GetSurvivorsProfile().soulShards, 40u);
	EXPECT_FALSE(std::filesystem::exists(Backup().string() + ".tmp"));
	EXPECT_FALSE(std::filesystem::exists(File().string() + ".tmp"));
	EXPECT_EQ(ReadText(File()), SerializeSurvivorsProfile(saved)) << "the profile itself is left alone";
}

TEST_F(ProfileTest, APrivateProfileAndItsBackupStayPrivate)
{
	const std::string path = File().string();
	SurvivorsProfile first;
	first.soulShards = 7;
	ASSERT_TRUE(WriteSurvivorsProfileFile(path, first));
	// Two modes show that the bits come from the file being replaced and are not a fixed 0600.
	// chmod sets them exactly, since the umask has no part in it.
	for (const mode_t mode : { mode_t { 0600 }, mode_t { 0640 } }) {
		ASSERT_EQ(::chmod(path.c_str(), mode), 0);
		// A leftover staged copy with wider bits does not hand them on either.
		WriteText(path + ".bak.tmp", "left by a killed save");
		// The widest leftover possible for reading and writing: a writer that reused this file, or
		// kept its mode, would leave the backup open to everyone.
		ASSERT_EQ(::chmod((path + ".bak.tmp").c_str(), 0666), 0);
		first.soulShards += 1;
		ASSERT_TRUE(WriteSurvivorsProfileFile(path, first));
		for (const std::string &written : { path, path + ".bak" }) {
			struct stat status { };
			ASSERT_EQ(::stat(written.c_str(), &status), 0);
			EXPECT_EQ(status.st_mode & 0777, mode) << written;
		}
	}
}

} // namespace
} // namespace morvellian
