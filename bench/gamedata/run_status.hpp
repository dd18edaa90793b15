#pragma once
// The exit status of a bench program: a benchmark that ends with an error (its scene did not come) or a
// filter that leaves none fails the program, so that a script running it sees the failure.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace morvellian::bench {

/// Passes everything on to the reporter that shows it, noting whether a run ended with an error.
class ErrorWatchingReporter final : public benchmark::BenchmarkReporter {
public:
	explicit ErrorWatchingReporter(benchmark::BenchmarkReporter &shown)
	    : shown_(shown)
	{
	}
	bool ReportContext(const Context &context) override { return shown_.ReportContext(context); }
	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const Run &run : runs)
			failed_ = failed_ || run.error_occurred;
		shown_.ReportRuns(runs);
	}
	void Finalize() override { shown_.Finalize(); }
	[[nodiscard]] bool Failed() const { return failed_; }

private:
	benchmark::BenchmarkReporter &shown_;
	bool failed_ = false;
};

/// Runs the registered benchmarks that the filter (the library's --benchmark_filter, when `filter` is
/// empty) selects: 0 when every one ran, 1 when one ended with an error or none was selected.
inline int RunBenchmarksForStatus(const std::string &filter = {})
{
	ErrorWatchingReporter reporter(*benchmark::CreateDefaultDisplayReporter());
	const std::size_t ran = filter.empty() ? benchmark::RunSpecifiedBenchmarks(&reporter) : benchmark::RunSpecifiedBenchmarks(&reporter, filter);
	if (ran == 0)
		std::fprintf(stderr, "no benchmark matched the filter\n");
	return ran == 0 || reporter.Failed() ? 1 : 0;
}

} // namespace morvellian::bench
