#pragma once
// `HostInit` starts the core once per process: tests that start it run their body in a child process,
// which prints its failed assertions and exits 0 when there were none.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace fresh_process {

template <typename Body>
[[noreturn]] void Run(Body body)
{
	// The child's assertions are collected and printed, so the parent shows them with its output.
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
	std::_Exit(failed ? 1 : 0);
}

} // namespace fresh_process

#define IN_FRESH_PROCESS(...)                                                           \
	do {                                                                                \
		auto freshBody = [&] __VA_ARGS__;                                               \
		GTEST_FLAG_SET(death_test_style, "threadsafe");                                 \
		EXPECT_EXIT(::fresh_process::Run(freshBody), ::testing::ExitedWithCode(0), ""); \
	} while (false)
