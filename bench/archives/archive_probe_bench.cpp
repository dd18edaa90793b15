// The archive reader on archives written by the project's own writer: name lookups that miss in a
// nearly full hash table (2,016 names in 2,048 slots) and at a normal load (64 names), the probe loop
// alone on names hashed beforehand, reading every file whole, and explode over sectors the project's
// implode wrote. The two lookup benchmarks are repeated with StormLib on the same archive files, side by
// side, as the reference.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <StormLib.h>
#include <benchmark/benchmark.h>

#include "archives/archive.hpp"
#include "archives/crypto.hpp"
#include "archives/implode.hpp"
#include "archives/writer.hpp"

using namespace morvellian;

namespace {

// Words of the game's text files, in a pseudo-random order: they implode as the data archives do.
std::vector<uint8_t> Text(std::size_t n, uint32_t seed)
{
	static const char *words[] = { "the ", "dungeon ", "level ", "monster ", "gold ", "\t", "\r\n", "sword ", "of ", "fire ", "1234 " };
	std::vector<uint8_t> out;
	out.reserve(n);
	uint32_t x = seed * 2654435761U + 1;
	while (out.size() < n) {
		x = x * 1103515245U + 12345U;
		for (const char *p = words[(x >> 16) % (sizeof(words) / sizeof(words[0]))]; *p != '\0' && out.size() < n; ++p)
			out.push_back(static_cast<uint8_t>(*p));
	}
	return out;
}

struct WrittenArchive {
	std::filesystem::path path;
	std::vector<std::string> names;
	MpqArchiveHandle *handle = nullptr;
	HANDLE storm = nullptr;
};

// An archive of `files` files of `size` bytes in a hash table of 2,048 slots.
WrittenArchive Write(const char *stem, int files, std::size_t size)
{
	WrittenArchive a;
	a.path = std::filesystem::temp_directory_path() / (std::string(stem) + std::to_string(getpid()) + ".mpq");
	MpqWriterHandle *writer = nullptr;
	if (MpqWriterOpen(a.path.c_str(), 2048, &writer) != MpqSuccess)
		std::abort();
	for (int i = 0; i < files; ++i) {
		a.names.push_back("data\\file" + std::to_string(i) + ".bin");
		const std::vector<uint8_t> data = Text(size, static_cast<uint32_t>(i));
		if (MpqWriterAddFile(writer, a.names.back().c_str(), data.data(), data.size()) != MpqSuccess)
			std::abort();
	}
	if (MpqWriterClose(writer) != MpqSuccess || MpqOpenArchive(a.path.c_str(), &a.handle) != MpqSuccess
	    || !SFileOpenArchive(a.path.c_str(), 0, STREAM_FLAG_READ_ONLY, &a.storm))
		std::abort();
	std::error_code ec;
	std::filesystem::remove(a.path, ec); // the open handle keeps the bytes
	return a;
}

const WrittenArchive &Full()
{
	static const WrittenArchive a = Write("sk_probe_full", 2016, 16);
	return a;
}

const WrittenArchive &Normal()
{
	static const WrittenArchive a = Write("sk_probe_normal", 64, 256 * 1024);
	return a;
}

const std::vector<std::string> &Missing()
{
	static const std::vector<std::string> names = [] {
		std::vector<std::string> out;
		for (int i = 0; i < 64; ++i)
			out.push_back("data\\absent" + std::to_string(i) + ".bin");
		return out;
	}();
	return names;
}

// Looks up the absent names in turn through `has_file(name)`: the project's reader or the reference.
template <class HasFile>
void LookupMiss(benchmark::State &state, HasFile has_file)
{
	std::size_t i = 0;
	for (auto _ : state) {
		const bool found = has_file(Missing()[i].c_str());
		if (found)
			state.SkipWithError("an absent name was found");
		benchmark::DoNotOptimize(found);
		i = (i + 1) % Missing().size();
	}
}

void LookupMissOurs(benchmark::State &state, const WrittenArchive &a)
{
	LookupMiss(state, [&a](const char *name) { return MpqHasFile(a.handle, name); });
}
void LookupMissStormLib(benchmark::State &state, const WrittenArchive &a)
{
	LookupMiss(state, [&a](const char *name) { return SFileHasFile(a.storm, name); });
}

void BM_LookupMissFullTable(benchmark::State &state) { LookupMissOurs(state, Full()); }
void BM_LookupMissNormalLoad(benchmark::State &state) { LookupMissOurs(state, Normal()); }
void BM_LookupMissFullTableStormLib(benchmark::State &state) { LookupMissStormLib(state, Full()); }
void BM_LookupMissNormalLoadStormLib(benchmark::State &state) { LookupMissStormLib(state, Normal()); }
BENCHMARK(BM_LookupMissFullTable);
BENCHMARK(BM_LookupMissFullTableStormLib);
BENCHMARK(BM_LookupMissNormalLoad);
BENCHMARK(BM_LookupMissNormalLoadStormLib);

// The probe loop alone: every absent name hashed beforehand, the slots it walks counted once.
void BM_ProbeMissFullTable(benchmark::State &state)
{
	const WrittenArchive &a = Full();
	std::vector<MpqNameHashes> hashes;
	for (const std::string &name : Missing())
		hashes.push_back(MpqHashName(name.c_str()));
	std::size_t i = 0;
	for (auto _ : state) {
		const uint32_t slot = MpqGetHashIndexOfHashes(a.handle, hashes[i]);
		if (slot != MpqEmptySlot)
			state.SkipWithError("an absent name was found");
		benchmark::DoNotOptimize(slot);
		i = (i + 1) % hashes.size();
	}
}
BENCHMARK(BM_ProbeMissFullTable);

// Every file of the normal archive read whole (imploded sectors, as the writer stores text).
void BM_ReadAll(benchmark::State &state)
{
	const WrittenArchive &a = Normal();
	std::vector<uint8_t> buffer(256 * 1024);
	for (auto _ : state) {
		for (const std::string &name : a.names) {
			MpqFileHandle *file = nullptr;
			std::size_t got = 0;
			if (MpqOpenFileByName(a.handle, name.c_str(), &file) != MpqSuccess
			    || MpqReadFile(file, buffer.data(), buffer.size(), &got) != MpqSuccess || got != buffer.size())
				state.SkipWithError("read failed");
			benchmark::DoNotOptimize(buffer.data());
			MpqCloseFile(file);
		}
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.names.size() * buffer.size()));
}
BENCHMARK(BM_ReadAll)->Unit(benchmark::kMillisecond);

// 64 sectors of 4,096 bytes imploded with the full 4,096-byte dictionary.
void BM_Explode(benchmark::State &state)
{
	std::vector<std::vector<uint8_t>> sectors;
	for (uint32_t i = 0; i < 64; ++i) {
		const std::vector<uint8_t> in = Text(4096, i);
		std::vector<uint8_t> packed(8192);
		std::size_t n = packed.size();
		if (PkImplode(in.data(), in.size(), packed.data(), &n, 6) != PkSuccess)
			return state.SkipWithError("implode failed");
		packed.resize(n);
		sectors.push_back(std::move(packed));
	}
	std::vector<uint8_t> out(4096);
	for (auto _ : state) {
		for (const auto &sector : sectors) {
			std::size_t n = out.size();
			if (PkExplode(sector.data(), sector.size(), out.data(), &n) != PkSuccess || n != out.size())
				state.SkipWithError("explode failed");
			benchmark::DoNotOptimize(out.data());
		}
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sectors.size() * 4096));
}
BENCHMARK(BM_Explode);

} // namespace

BENCHMARK_MAIN();
