// Compressing a 4 KiB multiplayer message in place against calling the implode codec directly on the
// same bytes into a buffer of its own, and restoring it in place against exploding it directly.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "archives/implode.hpp"

using namespace morvellian;

namespace {

// A world-state message: records of a few changing fields among repeated ones.
std::vector<uint8_t> Message()
{
	std::vector<uint8_t> out(4096);
	uint32_t x = 12345;
	for (std::size_t i = 0; i < out.size(); ++i) {
		// The fixed starting value gives all four benchmarks identical bytes. The generator steps
		// on every byte, even where its value goes unused.
		x = x * 1103515245U + 12345U;
		// Offsets 0 to 9 of each 16-byte record hold their own offset, the last six a
		// pseudo-random value from 0 to 31. Byte 35 gives 35 % 16 = 3; byte 42 falls on offset 10
		// and takes bits of x.
		out[i] = i % 16 < 10 ? static_cast<uint8_t>(i % 16) : static_cast<uint8_t>((x >> 16) & 0x1F);
	}
	return out;
}

void BM_CompressInPlace(benchmark::State &state)
{
	const std::vector<uint8_t> message = Message();
	std::vector<uint8_t> buffer(message.size());
	for (auto _ : state) {
		// The last iteration left packed bytes here, so the message is put back first. This copy
		// is timed too.
		buffer = message;
		benchmark::DoNotOptimize(CompressBufferInPlace(buffer.data(), static_cast<uint32_t>(buffer.size())));
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_CompressInPlace);

void BM_ImplodeDirectly(benchmark::State &state)
{
	const std::vector<uint8_t> message = Message();
	std::vector<uint8_t> buffer(message.size());
	std::vector<uint8_t> output(2 * message.size() + 64);
	for (auto _ : state) {
		// PkImplode writes to output, but the copy gives this loop the same extra cost as
		// BM_CompressInPlace.
		buffer = message;
		// Holds the room on entry and the packed size on return, so it is set again each time.
		std::size_t length = output.size();
		benchmark::DoNotOptimize(PkImplode(buffer.data(), buffer.size(), output.data(), &length, 6));
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_ImplodeDirectly);

void BM_DecompressInPlace(benchmark::State &state)
{
	std::vector<uint8_t> packed = Message();
	const uint32_t length = CompressBufferInPlace(packed.data(), static_cast<uint32_t>(packed.size()));
	packed.resize(length);
	std::vector<uint8_t> buffer(4096);
	for (auto _ : state) {
		// Only the packed bytes are restored; the rest of buffer is room for the result to grow
		// into.
		std::copy(packed.begin(), packed.end(), buffer.begin());
		benchmark::DoNotOptimize(DecompressBufferInPlace(buffer.data(), length, buffer.size()));
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_DecompressInPlace);

void BM_ExplodeDirectly(benchmark::State &state)
{
	std::vector<uint8_t> packed = Message();
	const uint32_t length = CompressBufferInPlace(packed.data(), static_cast<uint32_t>(packed.size()));
	// The packed bytes go to PkExplode as they are, with no header skipped.
	packed.resize(length);
	std::vector<uint8_t> output(4096);
	for (auto _ : state) {
		std::size_t produced = output.size();
		benchmark::DoNotOptimize(PkExplode(packed.data(), packed.size(), output.data(), &produced));
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output.size()));
}
BENCHMARK(BM_ExplodeDirectly);

} // namespace

BENCHMARK_MAIN();
