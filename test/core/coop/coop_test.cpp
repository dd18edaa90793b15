// The co-op storage: the folder and its authority lock (against another process and the shell's flock),
// file names from keys (equal to sha256sum of the secret), links refused, whole-file hashing; checkpoints
// with a fault after each stage ending in the old or the new files, never a mix; the journal's refusals;
// identities, ledgers carried between processes, and the ground.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "coop/coop_checkpoint.hpp"
#include "coop/coop_ledger.hpp"
#include "coop/coop_storage.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "player_actions/hero_creation.hpp"
#include "saves/world_state.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_util.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

namespace fs = std::filesystem;

// Reads in binary, so the bytes come back unchanged. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string ReadText(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

// Replaces the whole content. The stream is a temporary that closes at the end of the statement,
// so the bytes can be read by other processes once this returns. A failed write is not reported.
void WriteBytes(const fs::path &path, const std::string &bytes)
{
	std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Collects what the shell command prints to standard output. The exit status is dropped, so a
// caller who needs it has to let the command print it, as with `echo $?`. If the pipe cannot be
// opened the result is empty.
std::string CommandOutput(const std::string &command)
{
	std::string output;
	if (FILE *pipe = popen(command.c_str(), "r"); pipe != nullptr) {
		char buffer[256];
		while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
			output += buffer;
		pclose(pipe);
	}
	return output;
}

// Consecutive bytes counting up from the seed and wrapping after 255: seed 200 gives 200, 201, 202
// and so on. Two different seeds differ in every byte, so their secrets never collide.
CoopSecret SecretOf(uint8_t seed)
{
	CoopSecret secret;
	for (std::size_t i = 0; i < secret.size(); ++i)
		secret[i] = static_cast<uint8_t>(seed + i);
	return secret;
}

// Runs each test in a scratch preference folder with four heroes in the player table. The
// environment variable, the authority lock, the fault hook, the buyback lists and the two game
// flags are process-wide, so they are reset around the tests.
class CoopTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		unsetenv(CoopSharedFolderVariable);
		ReleaseCoopAuthorityLock();
		SetCheckpointFaultHook(nullptr);
		ClearBuybackLists();
		for (int i = 0; i < 4; ++i) {
			CreatePlayer(PlayerTable[i], 0);
			// Names run from Hunter0 to Hunter3 and gold from 100 to 103, so a ledger that ends up
			// with the wrong hero can be told apart.
			std::snprintf(PlayerTable[i]._pName, sizeof(PlayerTable[i]._pName), "Hunter%d", i);
			PlayerTable[i]._pActive = true;
			PlayerTable[i]._pGold = 100 + i;
		}
	}
	// Runs even when a test stopped at an ASSERT, and so undoes a hook, a lock or a variable that
	// the test had no chance to take back.
	void TearDown() override
	{
		SetCheckpointFaultHook(nullptr);
		ReleaseCoopAuthorityLock();
		unsetenv(CoopSharedFolderVariable);
		SurvivorsModeActive = false;
		MultiplayerFlag = false;
		ClearBuybackLists();
	}
	// Kept out of SetUp because commits are refused outside a co-op Survivors game and one test
	// checks that refusal first.
	static void InCoopGame()
	{
		SurvivorsModeActive = true;
		MultiplayerFlag = true;
	}
	fs::path Folder() const { return prefPath.Folder(); }
	static std::vector<uint8_t> Bytes(const std::string &path)
	{
		const std::string text = ReadText(path);
		return { text.begin(), text.end() };
	}

	test::ScratchPrefPath prefPath;
	test::SampleItemWorld items;
};

TEST_F(CoopTest, TheSharedFolderIsTakenOnlyWhenAbsoluteRealAndUnlocked)
{
	const std::string pref = PlatformPath(GetPrefPath());
	EXPECT_TRUE(AcquireCoopAuthorityLock()) << "no shared folder: the per-user folder, no lock";
	EXPECT_EQ(CoopStorageFolder(), pref);

	const fs::path shared = Folder() / "shared";
	const fs::path other = Folder() / "other";
	fs::create_directories(shared);
	fs::create_directories(other);
	WriteBytes(Folder() / "plain-file", "x");
	fs::create_directory_symlink(shared, Folder() / "link");
	// The first two values are relative paths, then come a path that does not exist, a regular
	// file, and a link to a folder that would itself be accepted.
	const struct {
		std::string value;
		bool taken;
	} refused[] = {
		{ "shared", false },
		{ "./shared", false },
		{ (Folder() / "missing").string(), false },
		{ (Folder() / "plain-file").string(), false },
		{ (Folder() / "link").string(), false },
	};
	for (const auto &c : refused) {
		setenv(CoopSharedFolderVariable, c.value.c_str(), 1);
		EXPECT_EQ(AcquireCoopAuthorityLock(), c.taken) << c.value;
		EXPECT_FALSE(IsCoopSharedFolderActive()) << c.value << ": nothing remembered";
	}

	setenv(CoopSharedFolderVariable, shared.c_str(), 1);
	ASSERT_TRUE(AcquireCoopAuthorityLock());
	// The folder is reported in canonical form with a slash at the end, so file names can be
	// appended directly.
	EXPECT_EQ(CoopStorageFolder(), fs::canonical(shared).string() + "/");
	const std::string lockFile = CoopStorageFolder() + CoopLockFileName;

	// The shell's flock cannot take it either.
	const std::string script = "flock -n " + lockFile + " true";
	EXPECT_NE(std::system(script.c_str()), 0) << "flock -n fails while the game holds the lock";
	// std::system returns a wait status, not the plain exit code, so the exact code 1 of `flock
	// -n` is read from the shell's own output.
	const std::string second = "flock -n " + lockFile + " true; echo $?";
	EXPECT_EQ(CommandOutput(second), "1\n");

	// Once taken, the folder is fixed until it is released. Another value or no value makes the
	// call fail, and the first value makes it succeed again, without the held folder changing.
	setenv(CoopSharedFolderVariable, other.c_str(), 1);
	EXPECT_FALSE(AcquireCoopAuthorityLock()) << "a changed variable";
	setenv(CoopSharedFolderVariable, shared.c_str(), 1);
	EXPECT_TRUE(AcquireCoopAuthorityLock()) << "set back to the first value";
	unsetenv(CoopSharedFolderVariable);
	EXPECT_FALSE(AcquireCoopAuthorityLock()) << "clearing the variable does not give the folder up";

	ReleaseCoopAuthorityLock();
	EXPECT_EQ(CoopStorageFolder(), pref);
	EXPECT_TRUE(fs::exists(lockFile)) << "the lock file stays";
	EXPECT_EQ(std::system(script.c_str()), 0) << "released: flock takes it";
}

TEST_F(CoopTest, ASecondProcessCannotTakeTheLockWhileTheGameHoldsIt)
{
	const fs::path shared = Folder() / "shared";
	fs::create_directories(shared);
	setenv(CoopSharedFolderVariable, shared.c_str(), 1);
	ASSERT_TRUE(AcquireCoopAuthorityLock());
	// The lock is taken before the fork, so the child inherits both the lock state in memory and
	// the open descriptor. A flock belongs to the open file description that both processes share,
	// so unlocking in the child would free the parent's lock too.
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		// The child starts from the parent's state: it forgets it without unlocking (the lock stays the
		// parent's) and tries as another host would.
		ForgetCoopAuthorityLockAfterFork();
		// Exit status 0 means the lock was refused, which is the wanted outcome. _exit keeps the
		// child from running the parent's test teardown and from flushing copied output buffers a
		// second time.
		_exit(AcquireCoopAuthorityLock() ? 1 : 0);
	}
	int status = 0;
	waitpid(child, &status, 0);
	// Checked first, because the exit status means nothing if the child was ended by a signal.
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0) << "the second process was refused at once";
}

TEST_F(CoopTest, NamesComeFromKeysAndLedgerNamesAreTheSecretsSha256)
{
	const CoopKey zero {};
	EXPECT_EQ(CoopFilePathForKey(zero), CoopStorageFolder() + "survivors-coop-ground.sv");
	CoopKey counting;
	// Each byte becomes two lowercase hex digits in the file name: byte 10 is written 0a and byte
	// 31 is 1f, so 32 bytes give 64 digits.
	for (std::size_t i = 0; i < counting.size(); ++i)
		counting[i] = static_cast<uint8_t>(i);
	EXPECT_EQ(CoopFilePathForKey(counting), CoopStorageFolder() + "survivors-coop-ledger-000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f.sv");
	EXPECT_EQ(CheckpointJournalPath(), CoopStorageFolder() + "survivors-coop-checkpoint.journal");

	for (uint8_t seed : { 1, 77, 200 }) {
		const CoopSecret secret = SecretOf(seed);
		const fs::path file = Folder() / "secret.bin";
		WriteBytes(file, std::string(secret.begin(), secret.end()));
		// sha256sum prints the 64 hex digits followed by the file name, so the first 64 characters
		// are the digest. Without the tool the text is empty and the comparison fails.
		const std::string sum = CommandOutput("sha256sum " + file.string()).substr(0, 64);
		EXPECT_EQ(CoopLedgerPathForSecret(secret), CoopStorageFolder() + "survivors-coop-ledger-" + sum + ".sv");
	}
}

TEST_F(CoopTest, WholeFilesAreHashedUpTo4MiB)
{
	const struct {
		// The limit is inclusive: 4 * 1024 * 1024 = 4194304 bytes are still hashed, one byte more
		// is not. An empty file gives no digest either.
		std::size_t size;
		bool hashed;
	} cases[] = { { 0, false }, { 1, true }, { 4194304, true }, { 4194305, false } };
	for (const auto &c : cases) {
		const fs::path file = Folder() / "hashed";
		WriteBytes(file, std::string(c.size, 'a'));
		EXPECT_EQ(HashCoopFileSha256(file.string()).has_value(), c.hashed) << c.size;
	}
	EXPECT_FALSE(HashCoopFileSha256((Folder() / "absent").string()));
	fs::create_symlink(Folder() / "hashed", Folder() / "link");
	EXPECT_FALSE(HashCoopFileSha256((Folder() / "link").string())) << "a link is not followed";
}

/// Digests of the given files, empty text for an absent one.
std::vector<std::string> DigestsOf(const std::vector<std::string> &paths)
{
	// Keeps the order of the paths, so two lists made from the same paths can be compared as a
	// whole. An empty file or one above the size limit also gives empty text.
	std::vector<std::string> digests;
	for (const std::string &path : paths) {
		const std::optional<Sha256Digest> digest = HashCoopFileSha256(path);
		digests.push_back(digest ? ToLowerHex(*digest) : "");
	}
	return digests;
}

// Each round commits revision 1, interrupts the commit of revision 2 at one stage, lets the
// storage recover, and then looks at which revision the files hold. Gold and the number of ground
// items differ between the two commits, so the old and new files have different digests.
TEST_F(CoopTest, ACheckpointInterruptedAfterAnyStageEndsInTheOldOrTheNewFiles)
{
	InCoopGame();
	const Item cap = test::GenerateSampleItem(test::SampleItem::Cap, 42, 3);
	const std::vector<Item> oldGround { cap };
	const std::vector<Item> newGround { cap, cap };
	const CoopSecret a = SecretOf(1);
	const CoopSecret b = SecretOf(2);
	const std::vector<std::string> targets { CoopLedgerPathForSecret(a), CoopLedgerPathForSecret(b), CoopFilePathForKey({}) };

	const CheckpointStage stages[] = { CheckpointStage::StagedCopies, CheckpointStage::JournalWritten, CheckpointStage::JournalInPlace,
		CheckpointStage::FirstTargetMoved };
	for (const CheckpointStage stage : stages) {
		SCOPED_TRACE(testing::Message() << "stop after stage " << static_cast<int>(stage));
		// Without this, the second round would find ledgers at a higher revision from the round
		// before, and the commit of revision 1 would be refused as older.
		for (const std::string &target : targets)
			fs::remove(target);
		PlayerTable[0]._pGold = 100;
		PlayerTable[1]._pGold = 101;
		const CoopHunterCheckpoint first[] = { { &PlayerTable[0], a, 1 }, { &PlayerTable[1], b, 1 } };
		ASSERT_TRUE(CommitCoopCheckpoint(first, { oldGround, true }));
		const std::vector<std::string> before = DigestsOf(targets);

		PlayerTable[0]._pGold = 900;
		PlayerTable[1]._pGold = 901;
		const CoopHunterCheckpoint second[] = { { &PlayerTable[0], a, 2 }, { &PlayerTable[1], b, 2 } };
		// The hook is a captureless lambda and can read a static but not the loop variable. The
		// value is assigned on its own line because a static initializer would run in the first
		// round only.
		static CheckpointStage stopAt;
		stopAt = stage;
		SetCheckpointFaultHook([](CheckpointStage reached) { return reached == stopAt; });
		EXPECT_FALSE(CommitCoopCheckpoint(second, { newGround, true })) << "stopped as by a crash";
		// Removed before the recovery below, so that nothing stops the recovery itself.
		SetCheckpointFaultHook(nullptr);

		// This call does the recovery. It must come before the digests are taken, as the files may
		// still be partly moved until then.
		ASSERT_TRUE(IsCoopStorageReady()) << "the next co-op operation finishes or leaves the checkpoint";
		EXPECT_FALSE(fs::exists(CheckpointJournalPath()));
		const std::vector<std::string> after = DigestsOf(targets);
		// True only when all three digests are unchanged. False alone could still be a mix, which
		// is why the new case below checks both ledgers and the ground separately.
		const bool old = after == before;
		uint64_t revision = 0;
		ASSERT_EQ(LoadCoopLedger(PlayerTable[0], a, revision), CoopLoadResult::Loaded);
		std::vector<Item> ground;
		ASSERT_EQ(LoadCoopGround(ground), CoopLoadResult::Loaded);
		// Putting the journal in place is the turning point. A stop before it drops the staged
		// copies and keeps revision 1; a stop at it or after it is carried through to revision 2.
		if (stage == CheckpointStage::StagedCopies || stage == CheckpointStage::JournalWritten) {
			EXPECT_TRUE(old) << "before the journal is in place the old files stay";
			EXPECT_EQ(revision, 1u);
			EXPECT_EQ(ground.size(), 1u);
		} else {
			EXPECT_FALSE(old);
			EXPECT_EQ(revision, 2u) << "the journal was rolled forward";
			EXPECT_EQ(PlayerTable[0]._pGold, 900);
			EXPECT_EQ(ground.size(), 2u);
			// With a stop after the first target has moved, the remaining targets are still old.
			// Reading the second hunter's ledger shows that recovery moved more than the first
			// one.
			uint64_t otherRevision = 0;
			EXPECT_EQ(LoadCoopLedger(PlayerTable[1], b, otherRevision), CoopLoadResult::Loaded);
			EXPECT_EQ(otherRevision, 2u) << "no mix";
		}
	}
}

/// Runs `body` in a child process and waits for it; the child's exit status, or 128 + its signal.
template <typename Body>
int InChild(Body body)
{
	// The child works on a copy of the memory, so the parent sees its effects in files and in the
	// exit status but not in variables such as PlayerTable.
	const pid_t child = fork();
	if (child == 0) {
		body();
		_exit(0);
	}
	int status = 0;
	waitpid(child, &status, 0);
	// A child killed by SIGKILL, signal 9, gives 128 + 9 = 137, which no body here returns as its
	// own exit status.
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Directory iteration has no defined order, so the names are sorted to make two lists comparable.
// Subfolders are listed but not entered.
std::vector<std::string> NamesIn(const fs::path &folder)
{
	std::vector<std::string> names;
	for (const fs::directory_entry &entry : fs::directory_iterator(folder))
		names.push_back(entry.path().filename().string());
	std::sort(names.begin(), names.end());
	return names;
}

// A host killed while it wrote a checkpoint leaves its staged copies, the journal's temporary file and the
// temporary file of a copy it was writing; the next start removes them all and keeps the old files.
TEST_F(CoopTest, WhatAKilledCommitLeftIsRemovedAtTheNextStart)
{
	InCoopGame();
	const Item cap = test::GenerateSampleItem(test::SampleItem::Cap, 42, 3);
	const std::vector<Item> ground { cap };
	const CoopSecret a = SecretOf(1);
	const CoopSecret b = SecretOf(2);
	const std::vector<std::string> targets { CoopLedgerPathForSecret(a), CoopLedgerPathForSecret(b), CoopFilePathForKey({}) };
	// Each process is a run of the game: this one, the next start, writes nothing before its first co-op call.
	ASSERT_EQ(InChild([&] {
		const CoopHunterCheckpoint first[] = { { &PlayerTable[0], a, 1 }, { &PlayerTable[1], b, 1 } };
		if (!CommitCoopCheckpoint(first, { ground, true }))
			_exit(1);
	}),
	    0);
	const std::vector<std::string> before = DigestsOf(targets);
	const int status = InChild([&] {
		// Stands for a copy that was still being written. It is opened but never completed, and
		// the kill keeps its destructor from running, so its temporary file stays in the folder.
		AtomicFile copy(CoopLedgerPathForSecret(b) + ".stage");
		if (copy.Open() == nullptr)
			_exit(1);
		const CoopHunterCheckpoint second[] = { { &PlayerTable[0], a, 2 }, { &PlayerTable[1], b, 2 } };
		// SIGKILL cannot be caught, so the process ends inside the hook without any cleanup. At
		// the earlier stage the hook returns false and the commit goes on.
		SetCheckpointFaultHook([](CheckpointStage reached) {
			if (reached == CheckpointStage::JournalWritten)
				raise(SIGKILL);
			return false;
		});
		CommitCoopCheckpoint(second, { ground, true });
		// Reached only if the kill did not happen; status 1 then fails the check for 137.
		_exit(1);
	});
	ASSERT_EQ(status, 128 + SIGKILL);
	const std::vector<std::string> left = NamesIn(Folder());
	// The three counters do not overlap. A name such as `x.sv.stage.123-0.tmp` ends in .tmp, so it
	// counts as temporary and not as staged.
	std::size_t staged = 0, temporary = 0, journal = 0;
	for (const std::string &name : left) {
		staged += name.ends_with(".stage") ? 1 : 0;
		temporary += name.find(".stage.") != std::string::npos && name.ends_with(".tmp") ? 1 : 0;
		journal += name == std::string(CoopJournalFileName) + ".tmp" ? 1 : 0;
	}
	// Two ledgers and the ground make three staged copies, one for each target.
	ASSERT_EQ(staged, 3u) << "the kill came after the copies were staged";
	ASSERT_EQ(temporary, 1u);
	ASSERT_EQ(journal, 1u);

	ASSERT_TRUE(IsCoopStorageReady());
	std::vector<std::string> kept;
	for (const std::string &target : targets)
		kept.push_back(fs::path(target).filename().string());
	std::sort(kept.begin(), kept.end());
	// The comparison covers the whole folder, so any extra file left behind fails it, not just the
	// kinds counted above.
	EXPECT_EQ(NamesIn(Folder()), kept) << "only the ledgers and the ground are left";
	EXPECT_EQ(DigestsOf(targets), before);
	uint64_t revision = 0;
	EXPECT_EQ(LoadCoopLedger(PlayerTable[1], b, revision), CoopLoadResult::Loaded);
	EXPECT_EQ(revision, 1u);
}

// Staged copies are removed only while no commit can be writing them: under the storage folder's lock,
// which a commit holds from its first copy until its journal is rolled forward. Temporary files of a
// process that still runs stay, and so does every name that is not a staged copy.
TEST_F(CoopTest, OnlyCopiesNoCommitIsWritingAreRemoved)
{
	// Provides the number of a process that has ended. It also has to be waited for, because a
	// zombie keeps its process number and could still look alive.
	const pid_t ended = fork();
	if (ended == 0)
		_exit(0);
	waitpid(ended, nullptr, 0);
	const std::string ledger = "survivors-coop-ledger-" + std::string(64, 'a') + ".sv";
	const std::vector<std::string> stale { ledger + ".stage", ledger + ".incoming", "survivors-coop-ground.sv.stage",
		"survivors-coop-checkpoint.journal.tmp", ledger + ".stage." + std::to_string(ended) + "-0.tmp" };
	// The names kept are near misses: a temporary file of the running parent process, a key in
	// capital letters, a key that is too short, a longer suffix, a staged name of an unrelated
	// file, and the finished files themselves.
	const std::vector<std::string> kept { ledger, ledger + ".stage." + std::to_string(getppid()) + "-0.tmp",
		"survivors-coop-ledger-" + std::string(64, 'A') + ".sv.stage", "survivors-coop-ledger-abc.sv.stage", ledger + ".stagex",
		"hero_0.sv.stage", "survivors-coop-ground.sv" };
	for (const std::string &name : stale)
		WriteBytes(Folder() / name, "x");
	for (const std::string &name : kept)
		WriteBytes(Folder() / name, "x");

	// The lock is on the folder itself through a descriptor of its own. A flock conflicts between
	// separately opened descriptions even inside one process, so no second process is needed to
	// play the other commit.
	const int lock = ::open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	ASSERT_GE(lock, 0);
	ASSERT_EQ(::flock(lock, LOCK_EX), 0) << "as a commit of another process holds it";
	// A held lock makes the call return false and leave everything alone. Removing copies here
	// could destroy files that another commit is about to move into place.
	EXPECT_FALSE(IsCoopStorageReady()) << "the storage is busy";
	for (const std::string &name : stale)
		EXPECT_TRUE(fs::exists(Folder() / name)) << name << ": it may be another process's copy";
	::close(lock);

	ASSERT_TRUE(IsCoopStorageReady());
	for (const std::string &name : stale)
		EXPECT_FALSE(fs::exists(Folder() / name)) << name;
	for (const std::string &name : kept)
		EXPECT_TRUE(fs::exists(Folder() / name)) << name;
}

TEST_F(CoopTest, CommitsRefuseBadHuntersAndOlderRevisions)
{
	const CoopSecret a = SecretOf(1);
	const CoopHunterCheckpoint one[] = { { &PlayerTable[0], a, 7 } };
	EXPECT_FALSE(CommitCoopCheckpoint(one, {})) << "outside a co-op Survivors game";
	InCoopGame();
	EXPECT_FALSE(CommitCoopCheckpoint({}, {})) << "no hunters and no ground";
	Player extra;
	const CoopHunterCheckpoint five[] = { { &PlayerTable[0], SecretOf(1), 1 }, { &PlayerTable[1], SecretOf(2), 1 }, { &PlayerTable[2], SecretOf(3), 1 },
		{ &PlayerTable[3], SecretOf(4), 1 }, { &PlayerTable[0], SecretOf(5), 1 } };
	EXPECT_FALSE(CommitCoopCheckpoint(five, {}));
	// One hero may not appear with two secrets; the next case is the reverse, two heroes sharing
	// one secret, which would send both to the same ledger file.
	const CoopHunterCheckpoint twice[] = { { &PlayerTable[0], SecretOf(1), 1 }, { &PlayerTable[0], SecretOf(2), 1 } };
	EXPECT_FALSE(CommitCoopCheckpoint(twice, {}));
	const CoopHunterCheckpoint sameSecret[] = { { &PlayerTable[0], SecretOf(1), 1 }, { &PlayerTable[1], SecretOf(1), 1 } };
	EXPECT_FALSE(CommitCoopCheckpoint(sameSecret, {}));
	EXPECT_FALSE(CommitCoopLedger(PlayerTable[0], CoopSecret {}, 1)) << "a zero secret";
	EXPECT_FALSE(CommitCoopLedger(extra, a, 1)) << "not a record of the player table";
	// SecretOf(1) is part of the refused commits above, so its ledger would exist if one of them
	// had written before checking.
	EXPECT_FALSE(fs::exists(CoopLedgerPathForSecret(SecretOf(1)))) << "nothing written";

	// The stored revision is now 7. Revision 7 again is accepted and 6 is not, while 8 is newer
	// but still refused because it comes from a different hero.
	ASSERT_TRUE(CommitCoopLedger(PlayerTable[0], a, 7));
	EXPECT_TRUE(CommitCoopLedger(PlayerTable[0], a, 7)) << "the same revision is rewritten";
	EXPECT_FALSE(CommitCoopLedger(PlayerTable[0], a, 6)) << "an older revision";
	EXPECT_FALSE(CommitCoopLedger(PlayerTable[1], a, 8)) << "another hero's ledger";

	const std::vector<Item> none;
	// The flag set to true makes an empty list count as a ground to store. With the default value,
	// as in the refused call near the top, there is nothing to commit.
	ASSERT_TRUE(CommitCoopCheckpoint({}, { none, true }));
	// Starts with one item, so the check that follows proves that loading replaces the list and
	// does not add to it.
	std::vector<Item> ground { Item {} };
	EXPECT_EQ(LoadCoopGround(ground), CoopLoadResult::Loaded);
	EXPECT_TRUE(ground.empty());
	const std::vector<Item> withEmpty { Item {} };
	EXPECT_FALSE(CommitCoopCheckpoint({}, { withEmpty, true }));
}

TEST_F(CoopTest, ABadJournalBlocksEveryCoopOperationUntilRemoved)
{
	InCoopGame();
	const CoopSecret a = SecretOf(1);
	// A good ledger is stored first, so the failed loads below come from the journal and not from
	// the ledger.
	ASSERT_TRUE(CommitCoopLedger(PlayerTable[0], a, 1));
	CheckpointEntry entry;
	entry.key = Sha256(a);
	// The builder does not check its entries, which lets the test produce journals with no
	// entries, too many or repeated ones for the reader to refuse.
	const std::vector<uint8_t> good = BuildCheckpointJournal({ &entry, 1 });
	std::vector<uint8_t> wrongTrailer = good;
	wrongTrailer.back() ^= 1;
	const std::vector<CheckpointEntry> six(6, entry);
	CheckpointEntry second = entry;
	second.key[0] ^= 1;
	const CheckpointEntry pair[] = { entry, entry };
	const struct {
		const char *what;
		std::vector<uint8_t> bytes;
	} cases[] = {
		{ "365 bytes", std::vector<uint8_t>(365, 0) },
		{ "45 bytes", std::vector<uint8_t>(good.begin(), good.end() - 63) },
		{ "no entries", BuildCheckpointJournal({}) },
		{ "six entries", BuildCheckpointJournal(six) },
		{ "a wrong trailer", wrongTrailer },
		{ "two equal keys", BuildCheckpointJournal(pair) },
	};
	for (const auto &c : cases) {
		WriteBytes(CheckpointJournalPath(), std::string(c.bytes.begin(), c.bytes.end()));
		std::vector<CheckpointEntry> entries;
		EXPECT_FALSE(ReadCheckpointJournal(entries)) << c.what;
		EXPECT_FALSE(IsCoopStorageReady()) << c.what;
		uint64_t revision = 0;
		// The result is Failed although the ledger is intact. Reporting it as absent would let a
		// caller treat the hunter as new.
		EXPECT_EQ(LoadCoopLedger(PlayerTable[0], a, revision), CoopLoadResult::Failed) << c.what;
		EXPECT_FALSE(CommitCoopLedger(PlayerTable[0], a, 2)) << c.what;
		EXPECT_TRUE(fs::exists(CheckpointJournalPath())) << c.what << ": nothing is deleted";
	}
	// Nothing else was damaged, so taking the bad journal away is enough to make the storage
	// usable again.
	fs::remove(CheckpointJournalPath());
	EXPECT_TRUE(IsCoopStorageReady());

	// A stage changed after its journal was written: recovery leaves both where they are.
	PlayerTable[0]._pGold = 5;
	static bool stop;
	stop = true;
	// Stopping here leaves a complete journal and its staged copy, a state that the next operation
	// would normally roll forward.
	SetCheckpointFaultHook([](CheckpointStage reached) { return stop && reached == CheckpointStage::JournalInPlace; });
	EXPECT_FALSE(CommitCoopLedger(PlayerTable[0], a, 2));
	SetCheckpointFaultHook(nullptr);
	const std::string stage = CoopLedgerPathForSecret(a) + ".stage";
	ASSERT_TRUE(fs::exists(stage));
	std::string text = ReadText(stage);
	// One changed bit with the length unchanged is enough to stop the roll forward. Both files
	// stay, so the state can still be examined.
	text[text.size() / 2] ^= 1;
	WriteBytes(stage, text);
	EXPECT_FALSE(IsCoopStorageReady());
	EXPECT_TRUE(fs::exists(stage));
	EXPECT_TRUE(fs::exists(CheckpointJournalPath()));
}

TEST_F(CoopTest, IdentitiesAreCreatedOnceAndNeverReplaced)
{
	Player &hero = PlayerTable[0];
	// The first call for a hero creates the identity file and its secret; later calls read the
	// file back.
	const std::optional<CoopSecret> secret = ReadCoopIdentity(hero);
	ASSERT_TRUE(secret);
	const std::string path = CoopIdentityPath(hero);
	EXPECT_EQ(fs::file_size(path), 105u);
	EXPECT_EQ(ReadCoopIdentity(hero), secret) << "the second call reads the same secret";

	hero._pClass = 1;
	const std::optional<CoopSecret> otherClass = ReadCoopIdentity(hero);
	ASSERT_TRUE(otherClass);
	EXPECT_NE(CoopIdentityPath(hero), path);
	EXPECT_NE(*otherClass, *secret) << "the same name in another class has its own identity";
	// Puts the class back so that the hero's identity path is again the one stored in `path`.
	hero._pClass = 0;

	const std::string original = ReadText(path);
	std::string changedClass = original;
	changedClass[8] = 3;
	const std::string longer = original + "x";
	// One variant keeps the length of 105 bytes but changes byte 8, the other has 106 bytes.
	for (const std::string &bytes : { changedClass, longer }) {
		WriteBytes(path, bytes);
		EXPECT_FALSE(ReadCoopIdentity(hero));
		// A damaged identity must not be replaced by a new one. Ledger names come from the secret,
		// so a fresh secret would cut the hero off from the stored ledger.
		EXPECT_EQ(ReadText(path), bytes) << "the file is left as it is";
	}
	std::string wrongDigest = original;
	// Byte 104 is the last of the 105, so everything before it is still as it was written.
	wrongDigest[104] ^= 1;
	WriteBytes(path, wrongDigest);
	EXPECT_FALSE(ReadCoopIdentity(hero));
	hero._pName[0] = '\0';
	EXPECT_FALSE(ReadCoopIdentity(hero)) << "no name";
}

TEST_F(CoopTest, ReceivedLedgersAreInstalledOnlyWhenNewerAndTheirOwn)
{
	InCoopGame();
	Player &hero = PlayerTable[0];
	const CoopSecret secret = SecretOf(9);
	const std::string target = CoopLedgerPathForSecret(secret);
	uint64_t revision = 0;
	hero._pGold = 40;
	EXPECT_EQ(LoadCoopLedger(hero, secret, revision), CoopLoadResult::Absent);
	EXPECT_EQ(hero._pGold, 40) << "untouched";
	// No ledger is an empty vector inside a filled optional. A file that is refused gives an empty
	// optional instead, as the size and link checks further down show.
	EXPECT_EQ(ReadCoopLedgerFile(secret), std::vector<uint8_t> {}) << "no ledger yet";

	// The target is removed first because a commit never goes down in revision; without that,
	// revision 4 could not be written after 6.
	const auto ledgerOf = [&](uint64_t rev, int32_t gold) {
		fs::remove(target);
		hero._pGold = gold;
		EXPECT_TRUE(CommitCoopLedger(hero, secret, rev));
		return *ReadCoopLedgerFile(secret);
	};
	const std::vector<uint8_t> five = ledgerOf(5, 1);
	const std::vector<uint8_t> fiveOther = ledgerOf(5, 2);
	const std::vector<uint8_t> six = ledgerOf(6, 3);
	const std::vector<uint8_t> four = ledgerOf(4, 4);
	// The incoming bytes are the same in every case: revision 5 with 1 gold. What varies is the
	// stored ledger and the expected revision, where 0 accepts any revision and another number has
	// to match.
	const struct {
		const char *what;
		const std::vector<uint8_t> *stored;
		uint64_t expected;
		IncomingLedgerResult result;
	} cases[] = {
		{ "the same revision and bytes", &five, 0, IncomingLedgerResult::AlreadyPresent },
		{ "the same revision, other bytes", &fiveOther, 0, IncomingLedgerResult::Conflict },
		{ "a newer stored ledger", &six, 0, IncomingLedgerResult::Stale },
		{ "an older stored ledger", &four, 0, IncomingLedgerResult::Installed },
		{ "no stored ledger", nullptr, 0, IncomingLedgerResult::Installed },
		{ "expected revision 6", nullptr, 6, IncomingLedgerResult::Refused },
		{ "expected revision 5", nullptr, 5, IncomingLedgerResult::Installed },
	};
	for (const auto &c : cases) {
		fs::remove(target);
		if (c.stored != nullptr)
			WriteBytes(target, std::string(c.stored->begin(), c.stored->end()));
		EXPECT_EQ(AcceptIncomingCoopLedger(hero, secret, five, c.expected), c.result) << c.what;
		// Holds for each result, refusals included: the working copy does not stay behind.
		EXPECT_FALSE(fs::exists(target + ".incoming")) << c.what;
	}
	ASSERT_EQ(LoadCoopLedger(hero, secret, revision), CoopLoadResult::Loaded);
	// The last case installed the incoming ledger, so its 1 gold replaces the 4 that the hero
	// still had from building the test ledgers.
	EXPECT_EQ(revision, 5u);
	EXPECT_EQ(hero._pGold, 1);

	// Bytes of another hero's ledger, bytes that are no archive, and the size limits.
	Player &other = PlayerTable[1];
	EXPECT_EQ(AcceptIncomingCoopLedger(other, secret, five, 0), IncomingLedgerResult::Refused);
	other._pClass = 0;
	// Name and class both have to match. The name is now equal to the hero's, so the class is what
	// causes the refusal below.
	std::strcpy(other._pName, hero._pName);
	other._pClass = 1;
	EXPECT_EQ(AcceptIncomingCoopLedger(other, secret, five, 0), IncomingLedgerResult::Refused) << "same name, another class";
	const std::vector<uint8_t> junk(64, 'M');
	EXPECT_EQ(AcceptIncomingCoopLedger(hero, secret, junk, 0), IncomingLedgerResult::Refused);
	// An MPQ header takes 32 bytes, so 31 bytes cannot hold one.
	EXPECT_FALSE(IsPlausibleMpqImage(std::vector<uint8_t>(five.begin(), five.begin() + 31)));
	EXPECT_TRUE(IsPlausibleMpqImage(five));
	// The bytes are a valid ledger of this very hero, but they were written for SecretOf(9).
	EXPECT_EQ(AcceptIncomingCoopLedger(hero, SecretOf(10), five, 0), IncomingLedgerResult::Refused) << "another secret";
	// 1048577 is one byte more than 1 MiB. An existing file of size 0 is refused too, unlike a
	// path with no file.
	for (const std::size_t size : { std::size_t { 0 }, std::size_t { 1048577 } }) {
		WriteBytes(target, std::string(size, 'a'));
		EXPECT_FALSE(ReadCoopLedgerFile(secret)) << size;
	}

	// A link at the ledger's place is refused.
	fs::remove(target);
	// The link leads to a valid ledger with the right owner, so the refusals below are due to the
	// link alone.
	WriteBytes(Folder() / "elsewhere.sv", std::string(five.begin(), five.end()));
	fs::create_symlink(Folder() / "elsewhere.sv", target);
	EXPECT_EQ(LoadCoopLedger(hero, secret, revision), CoopLoadResult::Failed);
	EXPECT_FALSE(ReadCoopLedgerFile(secret));
	EXPECT_EQ(AcceptIncomingCoopLedger(hero, secret, five, 0), IncomingLedgerResult::Refused);
	// Revision 9 would be new enough. Writing through the link or over it would change a file
	// chosen by whoever made the link, so the link has to survive as it is.
	EXPECT_FALSE(CommitCoopLedger(hero, secret, 9));
	EXPECT_TRUE(fs::is_symlink(target));
}

TEST_F(CoopTest, NoGroundFileIsAnEmptyGround)
{
	// Starts with an item so that the list is seen to be cleared even though there is no file to
	// read.
	std::vector<Item> ground { Item {} };
	EXPECT_EQ(LoadCoopGround(ground), CoopLoadResult::Absent);
	EXPECT_TRUE(ground.empty());
	WriteBytes(CoopFilePathForKey({}), "not an archive");
	EXPECT_EQ(LoadCoopGround(ground), CoopLoadResult::Failed);
}

} // namespace
} // namespace morvellian
