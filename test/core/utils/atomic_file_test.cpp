/*
 * Checks that a file is replaced as a whole or not at all. AtomicFile hands out a stream on a
 * temporary file through Open, and Commit puts that file in the target's place; an object
 * destroyed without a successful Commit leaves the target as it was. The tests look at the results
 * in a folder of their own, and rely on POSIX processes and file size limits.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures/faults/file_size_limit.hpp"
#include "utils/atomic_file.hpp"

namespace morvellian {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Process id and test name together keep test processes that run at the same time out of
		// each other's folder.
		dir_ = fs::temp_directory_path() / ("sk_atomic_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
		fs::remove_all(dir_);
		fs::create_directories(dir_);
	}
	void TearDown() override { fs::remove_all(dir_); }

	[[nodiscard]] std::string Read(const std::string &name) const
	{
		// A missing file reads as an empty string, just like an empty one.
		std::ifstream in(dir_ / name, std::ios::binary);
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}
	void Write(const std::string &name, const std::string &text) const { std::ofstream(dir_ / name, std::ios::binary) << text; }
	[[nodiscard]] std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }
	[[nodiscard]] std::string Path(const std::string &name) const { return (dir_ / name).string(); }

	fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesWholeOnCommitAndKeepsTheOldFileOtherwise)
{
	Write("hero.sv", "old");
	{
		AtomicFile file(Path("hero.sv"));
		std::FILE *stream = file.Open();
		ASSERT_NE(stream, nullptr);
		std::fputs("new", stream);
		EXPECT_EQ(Read("hero.sv"), "old") << "the target is untouched until the commit";
		ASSERT_TRUE(file.Commit());
	}
	EXPECT_EQ(Read("hero.sv"), "new");
	{
		AtomicFile file(Path("hero.sv"));
		std::fputs("abandoned", file.Open());
	}
	EXPECT_EQ(Read("hero.sv"), "new");
	{
		// Declared before the file, so the limit still holds while the AtomicFile is destroyed.
		// The text has 22 bytes against a limit of 4, and the failure has to come out of Commit
		// with errno still telling the cause.
		const test_faults::FileSizeLimit limit(4);
		AtomicFile file(Path("hero.sv"));
		std::fputs("too long for the limit", file.Open());
		EXPECT_FALSE(file.Commit());
		EXPECT_EQ(errno, EFBIG);
	}
	EXPECT_EQ(Read("hero.sv"), "new");
	EXPECT_EQ(Entries(), 1u) << "no temporary file is left";
}

TEST_F(AtomicFileTest, TargetsThatDifferOnlyInExtensionWriteSideBySide)
{
	AtomicFile first(Path("x.sv"));
	AtomicFile second(Path("x.hsv"));
	EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
	// Searching backwards from position 0 can match only at the start, so this is a prefix test:
	// the temporary name keeps the whole target name, extension included.
	EXPECT_EQ(first.TemporaryPath().rfind(Path("x.sv") + ".", 0), 0u) << first.TemporaryPath();
	std::fputs("first", first.Open());
	std::fputs("second", second.Open());
	ASSERT_TRUE(first.Commit());
	ASSERT_TRUE(second.Commit());
	EXPECT_EQ(Read("x.sv"), "first");
	EXPECT_EQ(Read("x.hsv"), "second");
	EXPECT_NE(AtomicFile(Path("x.sv")).TemporaryPath(), first.TemporaryPath()) << "two writes of one target never share one";
}

// A writer killed mid-write leaves its temporary file: the next write in that folder removes the
// temporaries of this naming whose process is gone.
TEST_F(AtomicFileTest, StaleTemporariesOfEndedProcessesAreRemoved)
{
	// A child that has ended supplies a process id that was real but no longer runs. It leaves
	// through _exit, which skips the exit handlers and stream buffers copied from the parent.
	const pid_t child = ::fork();
	if (child == 0)
		::_exit(0);
	// The child has to be waited for: until then it stays a zombie and its id still counts as
	// existing.
	int status = 0;
	::waitpid(child, &status, 0);
	const std::string stale = "vhorak.ini." + std::to_string(child) + "-0.tmp";
	Write(stale, "partial");
	// Process 1 runs as long as the system does, so its file must be left alone.
	Write("vhorak.ini.1-0.tmp", "a running process's");
	AtomicFile file(Path("vhorak.ini"));
	std::fputs("[Audio]\n", file.Open());
	ASSERT_TRUE(file.Commit());
	EXPECT_FALSE(fs::exists(dir_ / stale));
	EXPECT_TRUE(fs::exists(dir_ / "vhorak.ini.1-0.tmp"));
}

TEST_F(AtomicFileTest, TheLongestNamesAreWrittenThroughAShortTemporaryName)
{
	for (const size_t length : { 200U, 244U, 255U }) {
		SCOPED_TRACE(length);
		// The name is exactly `length` bytes long, and 255 is the usual limit for one name. A
		// suffix such as .12345-0.tmp adds 12 bytes: it fits after 200 but makes 256 after 244, so
		// the long targets need a shorter temporary name.
		const std::string name = std::string(length - 3, 's') + ".sv";
		AtomicFile file(Path(name));
		EXPECT_LE(fs::path(file.TemporaryPath()).filename().string().size(), 255U);
		std::FILE *stream = file.Open();
		ASSERT_NE(stream, nullptr);
		std::fputs("whole", stream);
		ASSERT_TRUE(file.Commit());
		EXPECT_EQ(Read(name), "whole");
	}
}

} // namespace
} // namespace morvellian
