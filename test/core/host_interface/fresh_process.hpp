#pragma once
// `HostInit` starts the core once per process: tests that start it run their body in a child process,
// which prints its failed assertions and exits 0 when there were none.
//
// `IN_FRESH_PROCESS` runs the body as a death test and ends the child at once. `RunWithDeadline` forks the
// child itself, lets it end through `std::exit` (so that the process's own end, its static destructors,
// is part of the run) and kills it when it has not ended in time: a run that hangs fails instead of
// holding up the whole test run.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace fresh_process {

/// Runs the body with its assertions collected, prints the failed ones; true when there were any.
template <typename Body>
bool RunCollectingFailures(Body &body)
{
	::testing::TestPartResultArray results;
	{
		::testing::ScopedFakeTestPartResultReporter reporter(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
		body();
	}
	bool failed = false;
	for (int i = 0; i < results.size(); ++i) {
		const ::testing::TestPartResult &result = results.GetTestPartResult(i);
		if (!result.failed())
			continue;
		failed = true;
		std::fprintf(stderr, "%s:%d: %s\n", result.file_name() != nullptr ? result.file_name() : "?", result.line_number(), result.message());
	}
	std::fflush(nullptr);
	return failed;
}

template <typename Body>
[[noreturn]] void Run(Body body)
{
	// The child's assertions are collected and printed, so the parent shows them with its output.
	std::_Exit(RunCollectingFailures(body) ? 1 : 0);
}

/// Appends what can be read from the non-blocking descriptor now.
inline void ReadAvailable(int fd, std::string &text)
{
	char buffer[4096];
	for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;)
		text.append(buffer, static_cast<size_t>(n));
}

/// Runs the body in a child process that must have ended, with status 0, within the deadline; its output
/// (stdout and stderr, the failed assertions among them) is shown when it did not.
template <typename Body>
void RunWithDeadline(std::chrono::milliseconds deadline, Body body)
{
	int output[2];
	ASSERT_EQ(pipe(output), 0);
	std::fflush(nullptr);
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		close(output[0]);
		dup2(output[1], STDOUT_FILENO);
		dup2(output[1], STDERR_FILENO);
		close(output[1]);
		std::exit(RunCollectingFailures(body) ? 1 : 0);
	}
	close(output[1]);
	fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);

	std::string text;
	int status = 0;
	bool ended = false;
	const auto end = std::chrono::steady_clock::now() + deadline;
	while (!ended && std::chrono::steady_clock::now() < end) {
		ReadAvailable(output[0], text);
		ended = waitpid(child, &status, WNOHANG) == child;
		if (!ended)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	if (!ended) {
		kill(child, SIGKILL);
		waitpid(child, &status, 0);
	}
	ReadAvailable(output[0], text);
	close(output[0]);
	if (!ended)
		ADD_FAILURE() << "the child process did not end within " << deadline.count() << " ms; its output:\n"
		              << text;
	else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		ADD_FAILURE() << "the child process ended with wait status " << status << "; its output:\n"
		              << text;
}

} // namespace fresh_process

#define IN_FRESH_PROCESS(...)                                                           \
	do {                                                                                \
		auto freshBody = [&] __VA_ARGS__;                                               \
		GTEST_FLAG_SET(death_test_style, "threadsafe");                                 \
		EXPECT_EXIT(::fresh_process::Run(freshBody), ::testing::ExitedWithCode(0), ""); \
	} while (false)
