// A sound pack replaced by an import that is killed at any moment between its moves of folders: the
// previous pack or the new one stays installed, whole, and the next import goes on from there.
//
// The import runs in a child process that this one traces: it stops at each system call, and right after
// the child's n-th rename returned it is killed with SIGKILL, for n = 1, 2, ... until the child ends by itself.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "discovery/archive_discovery.hpp"
#include "fixtures/datatree/text_files.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "soundpacks/sound_packs.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

using test::ReadText;

bool IsRename(unsigned long long number)
{
#ifdef SYS_rename
	if (number == SYS_rename)
		return true;
#endif
	return number == SYS_renameat || number == SYS_renameat2;
}

enum class ChildEnd : uint8_t {
	Killed,
	Finished,
	Failed,
};

/// Runs `body` in a traced child and kills it right after its `renames`-th rename returned; `Finished` when
/// the child ended by itself first, `Failed` (with `why`) when tracing did not work or the child failed.
ChildEnd KillAfterRename(int renames, const std::function<bool()> &body, std::string &why)
{
	const pid_t child = fork();
	if (child < 0) {
		why = "fork failed";
		return ChildEnd::Failed;
	}
	if (child == 0) {
		if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
			_exit(3);
		raise(SIGSTOP);
		_exit(body() ? 0 : 1);
	}
	int status = 0;
	if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
		why = "the child did not stop for its tracer (exit status " + std::to_string(status) + ")";
		return ChildEnd::Failed;
	}
	ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void *>(static_cast<intptr_t>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)));
	int seen = 0;
	unsigned long long entered = ~0ULL;
	int deliver = 0;
	while (true) {
		if (ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void *>(static_cast<intptr_t>(deliver))) != 0) {
			why = "PTRACE_SYSCALL failed";
			kill(child, SIGKILL);
			waitpid(child, &status, 0);
			return ChildEnd::Failed;
		}
		deliver = 0;
		if (waitpid(child, &status, 0) != child) {
			why = "waitpid failed";
			return ChildEnd::Failed;
		}
		if (WIFEXITED(status)) {
			why = "the child exited with " + std::to_string(WEXITSTATUS(status));
			return WEXITSTATUS(status) == 0 ? ChildEnd::Finished : ChildEnd::Failed;
		}
		if (WIFSIGNALED(status)) {
			why = "the child died of signal " + std::to_string(WTERMSIG(status));
			return ChildEnd::Failed;
		}
		if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
			deliver = WSTOPSIG(status); // a signal of the child's own: it gets it
			continue;
		}
		__ptrace_syscall_info info {};
		if (ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void *>(sizeof(info)), &info) <= 0)
			continue;
		if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
			entered = info.entry.nr;
		} else if (info.op == PTRACE_SYSCALL_INFO_EXIT && IsRename(entered) && ++seen == renames) {
			kill(child, SIGKILL);
			waitpid(child, &status, 0);
			return ChildEnd::Killed;
		}
	}
}

/// One generation of the pack: its manifest and a file of its own, both naming it.
bool WriteGeneration(V2SoundDirectorySink &sink, std::string_view pack, const std::string &generation)
{
	const std::string manifest = "[mod]\nname=" + generation + "\n";
	return sink.WriteFile(pack, "sfx\\misc\\" + generation + ".wav", { reinterpret_cast<const uint8_t *>(generation.data()), generation.size() })
	    && sink.WriteFile(pack, "manifest.ini", { reinterpret_cast<const uint8_t *>(manifest.data()), manifest.size() });
}

/// The generation installed whole in the pack folder, or empty.
std::string InstalledGeneration(const std::filesystem::path &folder)
{
	const std::string manifest = ReadText(folder / "manifest.ini");
	const std::string prefix = "[mod]\nname=";
	if (!manifest.starts_with(prefix) || !manifest.ends_with("\n"))
		return {};
	const std::string generation = manifest.substr(prefix.size(), manifest.size() - prefix.size() - 1);
	return ReadText(folder / "sfx/misc" / (generation + ".wav")) == generation ? generation : std::string();
}

class SoundPackKillTest : public ::testing::Test {
protected:
	void TearDown() override { SetSoundDirectoryPath(""); }
	test::ScratchPrefPath prefPath;
};

TEST_F(SoundPackKillTest, AKilledCommitLeavesTheOldOrTheNewPackInstalled)
{
	const std::filesystem::path root = prefPath.Folder() / "packs";
	const std::string pack(SoundPackFolderName(SoundPackKind::Sequel));
	SetSoundDirectoryPath(root.string());
	int kills = 0;
	bool sawNew = false;
	for (int renames = 1;; ++renames) {
		ASSERT_LT(renames, 20) << "the import never ended by itself";
		std::filesystem::remove_all(root);
		{
			V2SoundDirectorySink sink(root.string());
			sink.BeginPack(pack);
			ASSERT_TRUE(WriteGeneration(sink, pack, "old"));
			ASSERT_TRUE(sink.EndPack(pack, true));
			ASSERT_EQ(InstalledGeneration(root / pack), "old");
		}
		std::string why;
		const ChildEnd end = KillAfterRename(
		    renames, [&] {
			    V2SoundDirectorySink sink(root.string());
			    sink.BeginPack(pack);
			    return WriteGeneration(sink, pack, "new") && sink.EndPack(pack, true);
		    },
		    why);
		ASSERT_NE(end, ChildEnd::Failed) << why;
		const std::string installed = InstalledGeneration(root / pack);
		if (end == ChildEnd::Finished) {
			EXPECT_EQ(installed, "new") << "the import ran to its end";
			EXPECT_FALSE(std::filesystem::exists(root / (pack + ".importing")));
			EXPECT_FALSE(std::filesystem::exists(root / (pack + ".previous")));
			break;
		}
		++kills;
		ASSERT_TRUE(installed == "old" || installed == "new") << "killed after rename " << renames << ": no whole pack installed";
		ASSERT_TRUE(IsSoundPackInstalled(SoundPackKind::Sequel)) << "killed after rename " << renames;
		sawNew = sawNew || installed == "new";
		// The next import starts from what the kill left and replaces it.
		V2SoundDirectorySink sink(root.string());
		sink.BeginPack(pack);
		EXPECT_EQ(InstalledGeneration(root / pack), installed) << "killed after rename " << renames << ": the next import begins";
		ASSERT_TRUE(WriteGeneration(sink, pack, "newer"));
		ASSERT_TRUE(sink.EndPack(pack, true)) << "killed after rename " << renames;
		EXPECT_EQ(InstalledGeneration(root / pack), "newer") << "killed after rename " << renames;
		EXPECT_FALSE(std::filesystem::exists(root / (pack + ".importing"))) << "killed after rename " << renames;
		EXPECT_FALSE(std::filesystem::exists(root / (pack + ".previous"))) << "killed after rename " << renames;
	}
	EXPECT_GT(kills, 0) << "the commit moved no folder";
	EXPECT_TRUE(sawNew) << "a kill after the last move leaves the new pack";
}

TEST_F(SoundPackKillTest, APackLeftAsideIsPutBackWhenTheNextImportBegins)
{
	// What a commit in two moves leaves when it is killed between them: the pack only aside, beside the
	// unfinished import.
	const std::filesystem::path root = prefPath.Folder() / "packs";
	const std::string pack(SoundPackFolderName(SoundPackKind::Sequel));
	{
		V2SoundDirectorySink sink(root.string());
		sink.BeginPack(pack);
		ASSERT_TRUE(WriteGeneration(sink, pack, "old"));
		ASSERT_TRUE(sink.EndPack(pack, true));
	}
	std::filesystem::rename(root / pack, root / (pack + ".previous"));
	test::WriteText(root / (pack + ".importing/manifest.ini"), "[mod]\nname=new\n");

	V2SoundDirectorySink sink(root.string());
	sink.BeginPack(pack);
	EXPECT_EQ(InstalledGeneration(root / pack), "old");
	EXPECT_FALSE(std::filesystem::exists(root / (pack + ".previous")));
	ASSERT_TRUE(sink.EndPack(pack, false));
	EXPECT_EQ(InstalledGeneration(root / pack), "old") << "a cancelled import keeps the pack it found";
}

} // namespace
} // namespace morvellian
