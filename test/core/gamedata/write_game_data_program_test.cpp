// The data folder writer as a program: its usage for --help, and an unknown option refused, neither
// writing a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process/process.hpp"

namespace {

namespace fs = std::filesystem;

// One run of the program: the arguments after its name, the exact exit code, whether standard
// output must begin with the usage, and a piece of text that standard error must hold.
struct Case {
	std::vector<std::string> args;
	std::uint32_t code;
	bool usageOnOutput;
	std::string errorHas;
};

TEST(WriteGameDataProgram, HelpAndUnknownOptionsWriteNoFolder)
{
	const fs::path folder = fs::path(::testing::TempDir()) / "write-game-data-options";
	// Files left by an earlier run would fail the emptiness check below, so the folder is made
	// anew.
	fs::remove_all(folder);
	fs::create_directories(folder);
	const std::vector<Case> cases = {
		{ { "--help" }, 0, true, "" },
		{ { "-h" }, 0, true, "" },
		{ { "out", "--help" }, 0, true, "" },
		{ { "--bogus" }, 2, false, "unknown option --bogus" },
		{ { "out", "--town-hose" }, 2, false, "unknown option --town-hose" },
		{ { "out", "1", "-x" }, 2, false, "unknown option -x" },
	};
	for (const Case &c : cases) {
		process::Command command;
		command.program = SK_WRITE_GAME_DATA;
		command.args = c.args;
		// A relative "out" resolves against this folder, so a data folder written by mistake would
		// show up in it.
		command.working_folder = folder;
		command.output = process::Output::Pipe;
		command.error = process::Output::Pipe;
		const auto ran = process::run(command);
		ASSERT_TRUE(ran) << ran.error().text;
		const std::string shown = c.args.front() + " " + c.args.back();
		EXPECT_EQ(ran->status, process::ExitStatus::exited(c.code)) << shown << "\n"
		                                                            << ran->error;
		EXPECT_EQ(ran->output.starts_with("usage: "), c.usageOnOutput) << shown << ": " << ran->output;
		EXPECT_NE(ran->error.find(c.errorHas), std::string::npos) << shown << ": " << ran->error;
		// A refused option still prints the usage, but on standard error.
		if (!c.usageOnOutput) {
			EXPECT_NE(ran->error.find("usage: "), std::string::npos) << shown << ": " << ran->error;
		}
		// The message is built only when the check fails, so the iterator is read only when the
		// folder has an entry.
		EXPECT_TRUE(fs::is_empty(folder)) << shown << " wrote " << fs::directory_iterator(folder)->path();
	}
}

} // namespace
