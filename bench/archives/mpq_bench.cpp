// Archive lookups, opens, read and explode throughput: the project's reader and codec against StormLib on
// the same data.
#include <StormLib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/assets.hpp"
#include "fixtures/mpq/storm_fixture.hpp"
#include "archives/archive.hpp"
#include "archives/implode.hpp"
#include "archives/mpq_archive.hpp"

using namespace morvellian;
using namespace morvellian::test;

namespace {

struct BenchArchive {
	std::filesystem::path path;
	std::vector<std::string> names;
	// Sum of the unpacked sizes, 64 files of 256 KiB or 16 MiB. The read benchmarks report it as
	// the bytes of one pass.
	uint64_t totalBytes = 0;
};

// The name is fixed, so the exit handler can work out the path again without being handed it.
std::filesystem::path BenchArchivePath()
{
	return std::filesystem::temp_directory_path() / "sk_mpq_bench.mpq";
}

void RemoveBenchArchive()
{
	// The error_code overload does not throw, which matters in an exit handler; a file that is
	// already gone is ignored.
	std::error_code ec;
	std::filesystem::remove(BenchArchivePath(), ec);
}

// One archive written by StormLib: imploded files (the classic data archives' form), PKWARE-compressed
// sectors, zlib sectors and plain files, 256 KiB each.
const BenchArchive &Archive()
{
	// Built on the first call and shared afterwards. The benchmarks make that call before their
	// timed loop, so writing the archive is not measured.
	static const BenchArchive archive = [] {
		BenchArchive a;
		a.path = BenchArchivePath();
		// The file has to outlive the single benchmark, because several of them open it by path,
		// so it is removed at process exit.
		std::atexit(RemoveBenchArchive);
		std::vector<StormFile> files;
		for (int i = 0; i < 64; ++i) {
			StormFile f;
			f.name = "data\\file" + std::to_string(i) + ".bin";
			f.data = TextBytes(256 * 1024, static_cast<uint32_t>(i));
			// Cycles through four storage forms, 16 files of each: file0 is imploded, file1 and
			// file2 are compressed with different methods, file3 is imploded and encrypted, file4
			// is imploded again.
			switch (i % 4) {
			case 0: f.flags = MpqFileExists | MpqFileImplode; break;
			case 1:
				f.flags = MpqFileExists | MpqFileCompress;
				f.compression = 0x08;
				break;
			case 2:
				f.flags = MpqFileExists | MpqFileCompress;
				f.compression = 0x02;
				break;
			// Reading these files costs decryption on top of the explode.
			default: f.flags = MpqFileExists | MpqFileImplode | MpqFileEncrypted; break;
			}
			// The size and the name are taken before the move below empties f.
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
	const BenchArchive &a = Archive();
	// This benchmark opens a handle of its own and closes it at the end, apart from the shared
	// ones in Handles(). Both steps lie outside the timed loop.
	MpqArchiveHandle *archive = nullptr;
	if (MpqOpenArchive(a.path.c_str(), &archive) != MpqSuccess) {
		state.SkipWithError("open failed");
		return;
	}
	// Exactly the size of one file, so a short read shows as got differing from buffer.size().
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
	// The flags keep StormLib from loading the archive's internal list and attributes files on
	// opening.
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

// Names that the bench archive does not hold.
const std::vector<std::string> &MissingNames()
{
	// The names share the folder, extension and numbering of the stored ones and differ in the
	// stem, so the lookups hash strings of similar length.
	static const std::vector<std::string> names = [] {
		std::vector<std::string> out;
		for (int i = 0; i < 64; ++i)
			out.push_back("data\\absent" + std::to_string(i) + ".bin");
		return out;
	}();
	return names;
}

// Both readers' handles on the bench archive, for the per-call benchmarks.
struct OpenHandles {
	// Both handles stay open until the process ends. Benchmarks borrow them and must not close
	// them, since later ones use the same pair.
	MpqArchiveHandle *ours = nullptr;
	HANDLE storm = nullptr;
};

const OpenHandles &Handles()
{
	// Opened on first use, after Archive() has written the file. A failure aborts, so callers need
	// no null check.
	static const OpenHandles handles = [] {
		OpenHandles h;
		const BenchArchive &a = Archive();
		if (MpqOpenArchive(a.path.c_str(), &h.ours) != MpqSuccess)
			std::abort();
		if (!SFileOpenArchive(a.path.c_str(), 0, MPQ_OPEN_READ_ONLY | MPQ_OPEN_NO_LISTFILE | MPQ_OPEN_NO_ATTRIBUTES, &h.storm))
			std::abort();
		return h;
	}();
	return handles;
}

// One lookup per iteration, cycling through the names.
void LookupOurs(benchmark::State &state, const std::vector<std::string> &names, bool expected)
{
	// Fetched before the loop, which keeps the check of the static's initialisation out of the
	// timing.
	MpqArchiveHandle *archive = Handles().ours;
	std::size_t i = 0;
	for (auto _ : state) {
		const bool found = MpqHasFile(archive, names[i].c_str());
		// A wrong answer marks the run as failed, so a fast but incorrect lookup does not pass as
		// a result.
		if (found != expected)
			state.SkipWithError("wrong lookup result");
		benchmark::DoNotOptimize(found);
		// Wraps from the last name to the first: with 64 names, 63 is followed by 0.
		i = (i + 1) % names.size();
	}
}

void LookupStormLib(benchmark::State &state, const std::vector<std::string> &names, bool expected)
{
	HANDLE archive = Handles().storm;
	std::size_t i = 0;
	for (auto _ : state) {
		const bool found = SFileHasFile(archive, names[i].c_str());
		if (found != expected)
			state.SkipWithError("wrong lookup result");
		benchmark::DoNotOptimize(found);
		i = (i + 1) % names.size();
	}
}

void BM_LookupHitOurs(benchmark::State &state) { LookupOurs(state, Archive().names, true); }
void BM_LookupHitStormLib(benchmark::State &state) { LookupStormLib(state, Archive().names, true); }
void BM_LookupMissOurs(benchmark::State &state) { LookupOurs(state, MissingNames(), false); }
void BM_LookupMissStormLib(benchmark::State &state) { LookupStormLib(state, MissingNames(), false); }
BENCHMARK(BM_LookupHitOurs);
BENCHMARK(BM_LookupHitStormLib);
BENCHMARK(BM_LookupMissOurs);
BENCHMARK(BM_LookupMissStormLib);

// Open by name and close, reading nothing.
void BM_OpenFileOurs(benchmark::State &state)
{
	MpqArchiveHandle *archive = Handles().ours;
	const std::vector<std::string> &names = Archive().names;
	std::size_t i = 0;
	for (auto _ : state) {
		MpqFileHandle *file = nullptr;
		if (MpqOpenFileByName(archive, names[i].c_str(), &file) != MpqSuccess)
			state.SkipWithError("open failed");
		// The close is timed with the open, as in the StormLib counterpart, so the figure is for
		// the pair.
		MpqCloseFile(file);
		i = (i + 1) % names.size();
	}
}
BENCHMARK(BM_OpenFileOurs);

void BM_OpenFileStormLib(benchmark::State &state)
{
	HANDLE archive = Handles().storm;
	const std::vector<std::string> &names = Archive().names;
	std::size_t i = 0;
	for (auto _ : state) {
		HANDLE file = nullptr;
		if (!SFileOpenFileEx(archive, names[i].c_str(), 0, &file))
			state.SkipWithError("open failed");
		SFileCloseFile(file);
		i = (i + 1) % names.size();
	}
}
BENCHMARK(BM_OpenFileStormLib);

// The layered asset lookup: a name misses in three higher-priority archives (mods, language,
// expansion), each holding one other file, and is found in the main one.
std::filesystem::path LayerPath(int layer)
{
	return std::filesystem::temp_directory_path() / ("sk_mpq_bench_layer" + std::to_string(layer) + ".mpq");
}

void RemoveLayers()
{
	std::error_code ec;
	for (int layer = 0; layer < 3; ++layer)
		std::filesystem::remove(LayerPath(layer), ec);
}

bool WriteLayers()
{
	// Written once for both layered benchmarks. A failure is remembered as well, and each later
	// call returns false without trying again.
	static const bool written = [] {
		// Registered before the first write, so layers already written are removed at exit even if
		// a later one fails.
		std::atexit(RemoveLayers);
		StormArchiveOptions options;
		options.maxFileCount = 128;
		for (int layer = 0; layer < 3; ++layer) {
			// None of the looked-up names is data\other.bin, so each lookup has to miss in all
			// three layers before it reaches the main archive.
			if (!WriteStormArchive(LayerPath(layer), { { "data\\other.bin", TextBytes(64, 1), MpqFileExists, 0 } }, options))
				return false;
		}
		return true;
	}();
	return written;
}

void BM_LayeredLookupOurs(benchmark::State &state)
{
	const BenchArchive &a = Archive();
	if (!WriteLayers())
		return state.SkipWithError("write failed");
	for (int layer = 0; layer < 3; ++layer) {
		auto opened = MpqArchiveOpen(LayerPath(layer).c_str());
		if (!opened)
			return state.SkipWithError("open failed");
		// The key is the priority: layers 0, 1 and 2 get 3000, 2000 and 1000, above the main
		// archive's 0.
		LoadedMpqArchives.emplace(1000 * (3 - layer), std::move(*opened));
	}
	auto main = MpqArchiveOpen(a.path.c_str());
	if (!main)
		return state.SkipWithError("open failed");
	LoadedMpqArchives.emplace(0, std::move(*main));
	std::size_t i = 0;
	for (auto _ : state) {
		AssetLocator locator;
		// Comparing the address with the entry at key 0 proves that the name came from the main
		// archive and not from a layer.
		if (!FindAssetInArchives(a.names[i], locator) || locator.archive != &LoadedMpqArchives.at(0))
			state.SkipWithError("wrong lookup result");
		benchmark::DoNotOptimize(locator.fileNumber);
		i = (i + 1) % a.names.size();
	}
	// The table is shared state outside this function, and the library may call the function
	// several times while it settles the iteration count. Each call must find the table empty
	// before adding its four archives.
	LoadedMpqArchives.clear();
}
BENCHMARK(BM_LayeredLookupOurs);

void BM_LayeredLookupStormLib(benchmark::State &state)
{
	const BenchArchive &a = Archive();
	if (!WriteLayers())
		return state.SkipWithError("write failed");
	std::vector<HANDLE> layers;
	for (int layer = 0; layer < 3; ++layer) {
		HANDLE mpq = nullptr;
		if (!SFileOpenArchive(LayerPath(layer).c_str(), 0, MPQ_OPEN_READ_ONLY | MPQ_OPEN_NO_LISTFILE | MPQ_OPEN_NO_ATTRIBUTES, &mpq))
			return state.SkipWithError("open failed");
		layers.push_back(mpq);
	}
	// Added last, so it is searched last, like priority 0 in BM_LayeredLookupOurs. The handle is
	// borrowed from Handles().
	layers.push_back(Handles().storm);
	std::size_t i = 0;
	for (auto _ : state) {
		// The value 4, one past the last index, stands for not found. A correct search stops at 3,
		// the main archive.
		std::size_t found = layers.size();
		for (std::size_t layer = 0; layer < layers.size(); ++layer) {
			if (SFileHasFile(layers[layer], a.names[i].c_str())) {
				found = layer;
				break;
			}
		}
		if (found != layers.size() - 1)
			state.SkipWithError("wrong lookup result");
		benchmark::DoNotOptimize(found);
		i = (i + 1) % a.names.size();
	}
	// Stops before the last entry: the three layers were opened here, but the main handle is
	// shared and must stay open.
	for (std::size_t layer = 0; layer + 1 < layers.size(); ++layer)
		SFileCloseArchive(layers[layer]);
}
BENCHMARK(BM_LayeredLookupStormLib);

// 64 sectors of 4096 bytes imploded by StormLib (4096-byte dictionary, full reach).
const std::vector<std::vector<uint8_t>> &Sectors()
{
	// Packed once, so both explode benchmarks unpack identical bytes.
	static const std::vector<std::vector<uint8_t>> sectors = [] {
		std::vector<std::vector<uint8_t>> out;
		for (uint32_t i = 0; i < 64; ++i) {
			std::vector<uint8_t> in = TextBytes(4096, i);
			// Twice the input size, which leaves room for a sector that does not shrink. n passes
			// this room in and brings the packed size back.
			std::vector<uint8_t> packed(8192);
			int n = static_cast<int>(packed.size());
			SCompImplode(packed.data(), &n, in.data(), static_cast<int>(in.size()));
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
			// Reset for each sector, because the call replaces the room with the size produced.
			std::size_t n = out.size();
			if (PkExplode(sector.data(), sector.size(), out.data(), &n) != PkSuccess || n != out.size())
				state.SkipWithError("explode failed");
			benchmark::DoNotOptimize(out.data());
		}
	}
	// One iteration unpacks 64 sectors of 4,096 bytes, 262,144 bytes in all; unpacked bytes are
	// counted, not packed ones.
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Sectors().size() * 4096));
}
BENCHMARK(BM_ExplodeOurs);

void BM_ExplodeStormLib(benchmark::State &state)
{
	std::vector<uint8_t> out(4096);
	for (auto _ : state) {
		for (const auto &sector : Sectors()) {
			int n = static_cast<int>(out.size());
			// StormLib takes the input through a non-const pointer, hence the cast on the shared
			// sectors.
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
