// Archive read and explode throughput: the project's reader and codec against StormLib on the same data.
#include <StormLib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "fixtures/mpq/storm_fixture.hpp"
#include "mpq/archive.hpp"
#include "mpq/implode.hpp"

using namespace morvellian;
using namespace morvellian::test;

namespace {

// The uncompressed total serves both read benchmarks: one iteration reads every name once, so
// bytes processed is the iteration count times totalBytes. With 64 files of 256 KiB that is 16 MiB
// per iteration.
struct BenchArchive {
	std::filesystem::path path;
	std::vector<std::string> names;
	uint64_t totalBytes = 0;
};

std::filesystem::path BenchArchivePath()
{
	// The writer and the exit handler both take the path from here, so the file removed is the one
	// written.
	return std::filesystem::temp_directory_path() / "sk_mpq_bench.mpq";
}

void RemoveBenchArchive()
{
	// The error_code overload reports failure without throwing. This runs as an atexit handler,
	// where an escaping exception would call std::terminate.
	std::error_code ec;
	std::filesystem::remove(BenchArchivePath(), ec);
}

// One archive written by StormLib: imploded files (the classic data archives' form), PKWARE-compressed
// sectors, zlib sectors and plain files, 256 KiB each.
const BenchArchive &Archive()
{
	// The static initializer runs once, on the first call, so both readers work on the same file
	// and only the first caller waits for it to be written.
	static const BenchArchive archive = [] {
		BenchArchive a;
		a.path = BenchArchivePath();
		std::atexit(RemoveBenchArchive);
		std::vector<StormFile> files;
		for (int i = 0; i < 64; ++i) {
			StormFile f;
			f.name = "data\\file" + std::to_string(i) + ".bin";
			f.data = TextBytes(256 * 1024, static_cast<uint32_t>(i));
			// The form cycles with the index, 16 files each: file0 is imploded, file1 and file2
			// are sector-compressed with different codecs, and file3 is imploded and encrypted, so
			// its reads include decryption.
			switch (i % 4) {
			case 0: f.flags = MpqFileExists | MpqFileImplode; break;
			case 1: f.flags = MpqFileExists | MpqFileCompress; f.compression = 0x08; break;
			case 2: f.flags = MpqFileExists | MpqFileCompress; f.compression = 0x02; break;
			default: f.flags = MpqFileExists | MpqFileImplode | MpqFileEncrypted; break;
			}
			// Size and name must be taken before f is moved into files, because the move leaves
			// its members unspecified.
			a.totalBytes += f.data.size();
			a.names.push_back(f.name);
			files.push_back(std::move(f));
		}
		StormArchiveOptions options;
		options.maxFileCount = 128;
		if (!WriteStormArchive(a.path, files, options))
			std::abort();
		return a;
	}();
	return archive;
}

void BM_ReadArchiveOurs(benchmark::State &state)
{
	// Building and opening the archive stay ahead of the loop, so neither is timed; opening and
	// closing each file is.
	const BenchArchive &a = Archive();
	MpqArchiveHandle *archive = nullptr;
	if (MpqOpenArchive(a.path.c_str(), &archive) != MpqSuccess) {
		state.SkipWithError("open failed");
		return;
	}
	// The buffer is exactly one file long, so a complete read sets got to 262144 and anything
	// shorter counts as a failure.
	std::vector<uint8_t> buffer(256 * 1024);
	for (auto _ : state) {
		for (const std::string &name : a.names) {
			MpqFileHandle *file = nullptr;
			MpqOpenFileByName(archive, name.c_str(), &file);
			std::size_t got = 0;
			if (MpqReadFile(file, buffer.data(), buffer.size(), &got) != MpqSuccess || got != buffer.size())
				state.SkipWithError("read failed");
			benchmark::DoNotOptimize(buffer.data());
			MpqCloseFile(file);
		}
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.totalBytes));
	CloseMpqStream(archive);
}
BENCHMARK(BM_ReadArchiveOurs)->Unit(benchmark::kMillisecond);

void BM_ReadArchiveStormLib(benchmark::State &state)
{
	const BenchArchive &a = Archive();
	HANDLE mpq = nullptr;
	// Skipping the listfile and attributes is enough here, since files are opened by the names
	// kept in BenchArchive.
	if (!SFileOpenArchive(a.path.c_str(), 0, MPQ_OPEN_READ_ONLY | MPQ_OPEN_NO_LISTFILE | MPQ_OPEN_NO_ATTRIBUTES, &mpq)) {
		state.SkipWithError("open failed");
		return;
	}
	std::vector<uint8_t> buffer(256 * 1024);
	for (auto _ : state) {
		for (const std::string &name : a.names) {
			HANDLE file = nullptr;
			SFileOpenFileEx(mpq, name.c_str(), 0, &file);
			DWORD got = 0;
			if (!SFileReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) || got != buffer.size())
				state.SkipWithError("read failed");
			benchmark::DoNotOptimize(buffer.data());
			SFileCloseFile(file);
		}
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.totalBytes));
	SFileCloseArchive(mpq);
}
BENCHMARK(BM_ReadArchiveStormLib)->Unit(benchmark::kMillisecond);

// 64 sectors of 4096 bytes imploded by StormLib (4096-byte dictionary, full reach).
const std::vector<std::vector<uint8_t>> &Sectors()
{
	static const std::vector<std::vector<uint8_t>> sectors = [] {
		std::vector<std::vector<uint8_t>> out;
		for (uint32_t i = 0; i < 64; ++i) {
			std::vector<uint8_t> in = TextBytes(4096, i);
			std::vector<uint8_t> packed(8192);
			// n carries the output capacity in and the packed length out. The 8192 bytes leave
			// room for input that grows when imploded.
			int n = static_cast<int>(packed.size());
			SCompImplode(packed.data(), &n, in.data(), static_cast<int>(in.size()));
			// Trimming to n makes sector.size() the compressed length, which both explode
			// benchmarks pass as their input size.
			packed.resize(static_cast<std::size_t>(n));
			out.push_back(std::move(packed));
		}
		return out;
	}();
	return sectors;
}

void BM_ExplodeOurs(benchmark::State &state)
{
	std::vector<uint8_t> out(4096);
	for (auto _ : state) {
		for (const auto &sector : Sectors()) {
			// n is capacity on entry and the exploded length on return, so it is reset for each
			// sector; a full sector must give 4096.
			std::size_t n = out.size();
			if (PkExplode(sector.data(), sector.size(), out.data(), &n) != PkSuccess || n != out.size())
				state.SkipWithError("explode failed");
			benchmark::DoNotOptimize(out.data());
		}
	}
	// Throughput counts exploded bytes, 64 * 4096 = 262144 per iteration, not the packed input.
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Sectors().size() * 4096));
}
BENCHMARK(BM_ExplodeOurs);

void BM_ExplodeStormLib(benchmark::State &state)
{
	std::vector<uint8_t> out(4096);
	for (auto _ : state) {
		for (const auto &sector : Sectors()) {
			int n = static_cast<int>(out.size());
			// SCompExplode takes its input through a non-const pointer, hence the const_cast on
			// the shared sectors.
			if (!SCompExplode(out.data(), &n, const_cast<uint8_t *>(sector.data()), static_cast<int>(sector.size())))
				state.SkipWithError("explode failed");
			benchmark::DoNotOptimize(out.data());
		}
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Sectors().size() * 4096));
}
BENCHMARK(BM_ExplodeStormLib);

} // namespace

BENCHMARK_MAIN();
